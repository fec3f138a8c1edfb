// The encoders behind arcpack: each turns a whole file into the compressed
// data of one member, readable by the kit's decoder of that method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> LzwRleEncode(const uint8_t* data, size_t size);  // ARC method 10
std::vector<uint8_t> TreeLzEncode(const uint8_t* data, size_t size);  // ARC method 11
std::vector<uint8_t> ShrinkEncode(const uint8_t* data, size_t size);  // ZIP method 1
std::vector<uint8_t> ImplodeEncode(const uint8_t* data, size_t size, bool bigWindow,
                                   bool literalTree);  // ZIP method 6
