// ZIP method 1 encoder: LZW with codes of 9 to 13 bits, least significant
// bit first. The code size grows (256, 1) just before the first code that
// needs the wider size; once all codes up to 8191 are taken the table stays
// as it is, which every shrink decoder follows without a partial clear.
#include <cstring>
#include <vector>

#include "arcpack/encoders.h"

namespace {

constexpr uint32_t TableSize = 8192;
constexpr uint32_t ControlCode = 256;
constexpr uint32_t FirstStringCode = 257;
constexpr uint32_t GrowCode = 1;
constexpr int MinCodeSize = 9;
constexpr uint32_t HashSlots = 16384;  // twice the codes: probes stay short
constexpr uint32_t EmptySlot = 0xFFFFFFFF;

struct BitWriter {
  std::vector<uint8_t> Out;
  uint32_t Bits = 0;
  int Count = 0;
  void Put(uint32_t value, int width) {
    Bits |= value << Count;
    Count += width;
    while (Count >= 8) {
      Out.push_back(static_cast<uint8_t>(Bits));
      Bits >>= 8;
      Count -= 8;
    }
  }
  void Flush() {
    if (Count > 0) Out.push_back(static_cast<uint8_t>(Bits));
    Bits = 0;
    Count = 0;
  }
};

// The dictionary: (prefix code, byte) -> code, open addressing.
struct Dictionary {
  std::vector<uint32_t> Keys = std::vector<uint32_t>(HashSlots, EmptySlot);
  std::vector<uint16_t> Codes = std::vector<uint16_t>(HashSlots, 0);
  static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> 18; }
  int Find(uint32_t key) const {
    for (uint32_t s = Slot(key);; s = (s + 1) & (HashSlots - 1)) {
      if (Keys[s] == EmptySlot) return -1;
      if (Keys[s] == key) return Codes[s];
    }
  }
  void Add(uint32_t key, uint16_t code) {
    uint32_t s = Slot(key);
    while (Keys[s] != EmptySlot) s = (s + 1) & (HashSlots - 1);
    Keys[s] = key;
    Codes[s] = code;
  }
};

void EmitCode(BitWriter& bits, int& codeSize, uint32_t code) {
  while (code >= (1u << codeSize)) {
    bits.Put(ControlCode, codeSize);
    bits.Put(GrowCode, codeSize);
    ++codeSize;
  }
  bits.Put(code, codeSize);
}

}  // namespace

std::vector<uint8_t> ShrinkEncode(const uint8_t* data, size_t size) {
  BitWriter bits;
  if (size == 0) return bits.Out;
  Dictionary dictionary;
  int codeSize = MinCodeSize;
  uint32_t nextCode = FirstStringCode;
  uint32_t current = data[0];
  for (size_t i = 1; i < size; ++i) {
    uint32_t key = (current << 8) | data[i];
    int found = dictionary.Find(key);
    if (found >= 0) {
      current = static_cast<uint32_t>(found);
      continue;
    }
    EmitCode(bits, codeSize, current);
    if (nextCode < TableSize) dictionary.Add(key, static_cast<uint16_t>(nextCode++));
    current = data[i];
  }
  EmitCode(bits, codeSize, current);
  bits.Flush();
  return bits.Out;
}
