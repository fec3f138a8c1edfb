// The encoders behind arcpack: each turns a whole file into the compressed
// data of one member, readable by the kit's decoder of that method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> LzwRleEncode(const uint8_t* data, size_t size);  // ARC method 10
// Method 10 given up as soon as it would pass limit bytes: false, out empty.
bool LzwRleEncodeWithin(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out);
std::vector<uint8_t> TreeLzEncode(const uint8_t* data, size_t size);  // ARC method 11
std::vector<uint8_t> ShrinkEncode(const uint8_t* data, size_t size);  // ZIP method 1
std::vector<uint8_t> ImplodeEncode(const uint8_t* data, size_t size, bool bigWindow,
                                   bool literalTree);  // ZIP method 6
// The encoders keep their large tables per thread from one member to the
// next; these give this thread's back.
void LzwRleRelease();
void TreeLzRelease();

// The smallest of the implode variants allowed (window: 4 or 8 KB, or 0 for
// either; trees: 2 or 3, or 0 for either), the first of 4k/2, 4k/3, 8k/2
// and 8k/3 among equals; bigWindow and literalTree tell which it is.
std::vector<uint8_t> ImplodeEncodeBest(const uint8_t* data, size_t size, int window, int trees,
                                       bool& bigWindow, bool& literalTree);
