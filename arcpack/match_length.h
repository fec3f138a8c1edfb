// The length of a match, for the encoders that search their input for
// earlier copies of what follows.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// How many bytes, up to limit, a and b have in common (8 at a time while
// the limit allows).
inline size_t CommonLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t len = 0;
  while (len + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little)
        return len + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
      break;
    }
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}
