#include "expand/crc.h"

#include <array>

namespace {

// Tables of the reflected polynomial: Tables[0] is the classic per-byte
// table; Tables[k][b] is the CRC of byte b followed by k zero bytes, so
// that eight bytes are folded in with eight independent lookups.
template <typename T, T Poly>
constexpr std::array<std::array<T, 256>, 8> MakeTables() {
  std::array<std::array<T, 256>, 8> tables{};
  for (unsigned i = 0; i < 256; ++i) {
    T crc = static_cast<T>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<T>((crc >> 1) ^ Poly) : static_cast<T>(crc >> 1);
    }
    tables[0][i] = crc;
  }
  for (int k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      T prev = tables[k - 1][i];
      tables[k][i] = static_cast<T>((prev >> 8) ^ tables[0][prev & 0xFF]);
    }
  }
  return tables;
}

constexpr auto Crc16Tables = MakeTables<uint16_t, 0xA001>();
constexpr auto Crc32Tables = MakeTables<uint32_t, 0xEDB88320u>();

}  // namespace

uint16_t Crc16Arc(const uint8_t* buffer, uint32_t count, uint16_t crc) {
  const auto& t = Crc16Tables;
  for (; count >= 8; count -= 8, buffer += 8) {
    uint16_t x = static_cast<uint16_t>(crc ^ (buffer[0] | (buffer[1] << 8)));
    crc = t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][buffer[2]] ^ t[4][buffer[3]] ^ t[3][buffer[4]] ^
          t[2][buffer[5]] ^ t[1][buffer[6]] ^ t[0][buffer[7]];
  }
  for (; count > 0; --count) crc = t[0][(crc ^ *buffer++) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32Zip(const uint8_t* buffer, uint32_t count, uint32_t crc) {
  const auto& t = Crc32Tables;
  for (; count >= 8; count -= 8, buffer += 8) {
    uint32_t x = crc ^ (buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) |
                        (static_cast<uint32_t>(buffer[3]) << 24));
    crc = t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][x >> 24] ^
          t[3][buffer[4]] ^ t[2][buffer[5]] ^ t[1][buffer[6]] ^ t[0][buffer[7]];
  }
  for (; count > 0; --count) crc = t[0][(crc ^ *buffer++) & 0xFF] ^ (crc >> 8);
  return crc;
}
