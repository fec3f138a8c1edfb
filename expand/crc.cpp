#include "expand/crc.h"

#include <array>

namespace {

// Table of the reflected polynomial, one entry per byte value.
template <typename T, T Poly>
constexpr std::array<T, 256> MakeTable() {
  std::array<T, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    T crc = static_cast<T>(i);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<T>((crc >> 1) ^ Poly) : static_cast<T>(crc >> 1);
    table[i] = crc;
  }
  return table;
}

constexpr auto Crc16Table = MakeTable<uint16_t, 0xA001>();
constexpr auto Crc32Table = MakeTable<uint32_t, 0xEDB88320u>();

}  // namespace

uint16_t Crc16Arc(const uint8_t* buffer, uint32_t count, uint16_t crc) {
  for (uint32_t i = 0; i < count; ++i) crc = Crc16Table[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32Zip(const uint8_t* buffer, uint32_t count, uint32_t crc) {
  for (uint32_t i = 0; i < count; ++i) crc = Crc32Table[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}
