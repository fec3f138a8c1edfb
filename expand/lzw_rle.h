// Method 10 decoder: adaptive LZW (1 to 13-bit codes, a 7935-entry
// dictionary with age-based replacement, flag or shared code space) followed
// by the 0x90 run-length stage. All state lives in the caller's work area.
#pragma once

#include <cstdint>

constexpr uint16_t LzwRleWorkBytes = 40214;

uint16_t LzwRleWorkSize();
void LzwRleInit(uint8_t* work);
// inCount: in the bytes available, out the bytes consumed. outCount: in the
// room (at least 1), out the bytes produced. True when the member is done.
bool LzwRleDecode(const uint8_t* input, uint16_t& inCount, uint8_t* output, uint16_t& outCount,
                  uint8_t* work, bool lastBlock);
