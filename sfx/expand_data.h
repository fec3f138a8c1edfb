// The expansion loop of one member: read, decode (or copy), write, CRC and
// the ten-cell progress bar.
#pragma once

#include <cstdint>

// Expands the current member from MemberHandle into OutHandle; true when
// it was written whole and its CRC matched.
bool ExpandData();

// Writes fill bytes from source to OutHandle; 0, a DOS error, or 101 for a
// short write. fill is 0 afterwards either way.
uint16_t FlushOutput(const uint8_t* source, uint16_t& fill);

// Draws the cells from marks up to count/total of width.
void ShowProgress(uint32_t count, uint32_t total, uint16_t width, uint16_t& marks);

constexpr uint16_t BarCells = 10;
constexpr uint16_t FlushThreshold = 500;  // flush when this much room or less is left
constexpr uint16_t MaxDecodeRoom = 4096;
