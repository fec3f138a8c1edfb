#include "expand/crc.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

uint16_t Crc16Tabled(const uint8_t* buffer, uint32_t count, uint16_t crc) {
  const auto& t = Crc16Tables;
  for (; count >= 8; count -= 8, buffer += 8) {
    uint16_t x = static_cast<uint16_t>(crc ^ (buffer[0] | (buffer[1] << 8)));
    crc = t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][buffer[2]] ^ t[4][buffer[3]] ^ t[3][buffer[4]] ^
          t[2][buffer[5]] ^ t[1][buffer[6]] ^ t[0][buffer[7]];
  }
  for (; count > 0; --count) crc = t[0][(crc ^ *buffer++) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32Tabled(const uint8_t* buffer, uint32_t count, uint32_t crc) {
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

#if defined(__x86_64__)

// Folding with carry-less multiplication. The data are taken 16 bytes at a
// time as polynomials in the reflected bit order of both CRCs (bit 0 of the
// first byte is the highest power). A 16-byte accumulator congruent, modulo
// the CRC polynomial, to all the data so far is moved 128 (or 512) bits on
// by multiplying its halves with x^n mod P and added to the next block; at
// the end it stands for the data as if they were its 16 bytes after zeros,
// so the table CRC of those bytes (from 0) is the CRC of the data. The
// running CRC enters as it does in the tables: added to the first bytes.

// x^n mod P for the polynomial of degree width given by its low bits.
constexpr uint64_t PowerMod(unsigned n, uint64_t poly, unsigned width) {
  uint64_t top = uint64_t{1} << width;
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & top) r ^= top | poly;
  }
  return r;
}

// A polynomial of degree below 64 in the reflected order of a 64-bit half:
// x^d at bit 63 - d.
constexpr uint64_t Reflect64(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1) << (63 - i);
  return r;
}

// The multiplier of the first (low) and second (high) half of a block to
// move it `bits` on. A product of reflected halves gains one power of x,
// which the exponents give back.
struct FoldConstants {
  uint64_t Low;
  uint64_t High;
};

constexpr FoldConstants Fold(unsigned bits, uint64_t poly, unsigned width) {
  return {Reflect64(PowerMod(bits + 63, poly, width)), Reflect64(PowerMod(bits - 1, poly, width))};
}

struct ClmulConstants {
  FoldConstants By512;
  FoldConstants By128;
};

constexpr ClmulConstants Crc16Clmul = {Fold(512, 0x8005, 16), Fold(128, 0x8005, 16)};
constexpr ClmulConstants Crc32Clmul = {Fold(512, 0x04C11DB7, 32), Fold(128, 0x04C11DB7, 32)};

__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldBlock(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Folds all but the last count % 16 bytes; count is at least 64. Returns
// the 16 bytes that stand for them, the running CRC already added.
__attribute__((target("pclmul,sse4.1"))) void ClmulFold(const uint8_t*& buffer, uint32_t& count,
                                                        uint32_t crc, const ClmulConstants& k,
                                                        uint8_t folded[16]) {
  const __m128i* p = reinterpret_cast<const __m128i*>(buffer);
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = _mm_loadu_si128(p + 1);
  __m128i x2 = _mm_loadu_si128(p + 2);
  __m128i x3 = _mm_loadu_si128(p + 3);
  p += 4;
  count -= 64;
  const __m128i k512 =
      _mm_set_epi64x(static_cast<long long>(k.By512.High), static_cast<long long>(k.By512.Low));
  for (; count >= 64; count -= 64, p += 4) {
    x0 = _mm_xor_si128(FoldBlock(x0, k512), _mm_loadu_si128(p));
    x1 = _mm_xor_si128(FoldBlock(x1, k512), _mm_loadu_si128(p + 1));
    x2 = _mm_xor_si128(FoldBlock(x2, k512), _mm_loadu_si128(p + 2));
    x3 = _mm_xor_si128(FoldBlock(x3, k512), _mm_loadu_si128(p + 3));
  }
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(k.By128.High), static_cast<long long>(k.By128.Low));
  x1 = _mm_xor_si128(FoldBlock(x0, k128), x1);
  x2 = _mm_xor_si128(FoldBlock(x1, k128), x2);
  x3 = _mm_xor_si128(FoldBlock(x2, k128), x3);
  for (; count >= 16; count -= 16, ++p) x3 = _mm_xor_si128(FoldBlock(x3, k128), _mm_loadu_si128(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x3);
  buffer = reinterpret_cast<const uint8_t*>(p);
}

bool HaveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}

constexpr uint32_t ClmulMinimum = 64;

#endif

}  // namespace

uint16_t Crc16Arc(const uint8_t* buffer, uint32_t count, uint16_t crc) {
#if defined(__x86_64__)
  if (count >= ClmulMinimum && HaveClmul()) {
    uint8_t folded[16];
    ClmulFold(buffer, count, crc, Crc16Clmul, folded);
    crc = Crc16Tabled(folded, 16, 0);
  }
#endif
  return Crc16Tabled(buffer, count, crc);
}

uint32_t Crc32Zip(const uint8_t* buffer, uint32_t count, uint32_t crc) {
#if defined(__x86_64__)
  if (count >= ClmulMinimum && HaveClmul()) {
    uint8_t folded[16];
    ClmulFold(buffer, count, crc, Crc32Clmul, folded);
    crc = Crc32Tabled(folded, 16, 0);
  }
#endif
  return Crc32Tabled(buffer, count, crc);
}
