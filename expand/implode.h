// ZIP method 6 (implode) decoder: 4 KB or 8 KB sliding dictionary with two or
// three Shannon-Fano trees. Work area: the format's 9757 bytes, then the
// look-up tables of the trees. At most outCount - 3 bytes are produced per
// call (room of at least 4 bytes).
#pragma once

#include <cstdint>

constexpr uint16_t ImplodeWorkBytes = 9760 + 2048 + 512 + 4096 + 16384 + 4096;

void ImplodeInit(uint8_t* work, bool bigWindow, bool literalTree);
bool ImplodeDecode(const uint8_t* input, uint16_t& inCount, uint8_t* output, uint16_t& outCount,
                   uint8_t* work, bool lastBlock);
