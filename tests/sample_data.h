// Deterministic sample data for decoder tests and benchmarks: text of
// drawing-program words, binary records as in a drawing file, and noise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace sample_data {

using Bytes = std::vector<uint8_t>;

// The same seed repeats the text only within one standard library, since the algorithm behind
// geometric_distribution is left to the implementation.
inline Bytes Text(size_t size, unsigned seed) {
  static const char* const words[] = {
      "the ",   "drawing ", "layer ",  "of ",     "and ",     "a ",    "line ", "to ",
      "point ", "is ",      "in ",     "circle ", "arc ",     "text ", "for ",  "with ",
      "scale ", "block ",   "insert ", "entity ", "command ", "menu ", "\r\n",  "grid ",
      "snap ",  "zoom ",    "pan ",    "view ",   "plot ",    "file ", "save ", "edit "};
  std::mt19937 rng(seed);
  // Index 0 comes up with probability 0.12 and each next one 0.88 times as often, so the table's
  // order sets the word frequencies.
  std::geometric_distribution<int> pick(0.12);
  Bytes out;
  while (out.size() < size) {
    // The distribution has no upper bound; the clamp gives its tail, about 2% of draws, to the
    // last of the 32 words.
    const char* word = words[std::min(pick(rng), 31)];
    out.insert(out.end(), word, word + std::strlen(word));
  }
  out.resize(size);
  return out;
}

inline Bytes Binary(size_t size, unsigned seed) {
  // Records of small counters, flags and coordinates, as in a drawing file.
  std::mt19937 rng(seed);
  Bytes out;
  for (uint32_t i = 0; out.size() < size; ++i) {
    // x climbs by 4 to 10 per record, y by 3 every 16 records: i = 40 gives x = 280 to 283 and y =
    // 6.
    uint32_t x = i * 7 + rng() % 4, y = (i / 16) * 3;
    uint8_t rec[12] = {static_cast<uint8_t>(i & 7),
                       0,
                       static_cast<uint8_t>(x),
                       static_cast<uint8_t>(x >> 8),
                       static_cast<uint8_t>(y),
                       static_cast<uint8_t>(y >> 8),
                       0xFF,
                       0,
                       static_cast<uint8_t>(rng() % 3),
                       0,
                       0,
                       0x40};
    out.insert(out.end(), rec, rec + sizeof rec);
  }
  // Cuts the last record when size is no multiple of 12: 30 bytes hold two and a half.
  out.resize(size);
  return out;
}

inline Bytes Random(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  // One draw per byte, so a shorter result is a prefix of a longer one with the same seed.
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace sample_data
