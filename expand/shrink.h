// ZIP method 1 (shrink) decoder: LZW with 9 to 13-bit codes, control code
// 256 and partial clearing. Work area: 32789 bytes.
#pragma once

#include <cstdint>

constexpr uint16_t ShrinkWorkBytes = 32789;

void ShrinkInit(uint8_t* work);
bool ShrinkDecode(const uint8_t* input, uint16_t& inCount, uint8_t* output, uint16_t& outCount,
                  uint8_t* work, bool lastBlock);
