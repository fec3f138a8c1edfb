// Method 11 decoder: LZ77 with a transmitted code tree over literals, the end
// symbol and match lengths, a fixed prefix code for the distance's high bits
// and position-dependent low bits; history of 8192 bytes, spaces at first.
#pragma once

#include <cstdint>

// Beyond the format's 9462 bytes: a table of the tree and the history's ring index.
constexpr uint16_t TreeLzWorkBytes = 9462 + 16384 + 2;

uint16_t TreeLzWorkSize();
void TreeLzInit(uint8_t* work);
// Same contract as LzwRleDecode; the room must exceed 255 bytes.
bool TreeLzDecode(const uint8_t* input, uint16_t& inCount, uint8_t* output, uint16_t& outCount,
                  uint8_t* work, bool lastBlock);

// The fixed prefix code of a distance's high part h (0 to 63): the h whose
// code word starts the 8 bits given (first bit read in bit 0), and the
// length in bits of h's code word.
uint8_t TreeLzDistanceHigh(uint8_t bits);
uint8_t TreeLzDistanceLength(uint8_t high);
