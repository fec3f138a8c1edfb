// ZIP method 1 encoder: LZW with codes of 9 to 13 bits, least significant
// bit first. The code size grows (256, 1) just before the first code that
// needs the wider size. Once the last free code is taken, a partial clear
// (256, 2) follows the next code at once, as decoders in the field reject a
// code that finds the table full; the encoder then frees the same codes the
// decoder frees, so the table keeps adapting to the data.
#include <algorithm>
#include <vector>

#include "arcpack/encoders.h"
#include "arcpack/progress.h"

namespace {

constexpr uint32_t TableSize = 8192;
constexpr uint32_t ControlCode = 256;
constexpr uint32_t FirstStringCode = 257;
constexpr uint32_t GrowCode = 1;
constexpr uint32_t PartialClearCode = 2;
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

// The decoder's view of the code table, kept in step with it: the string
// codes with their parent and last byte, which codes are free, and the
// lowest free code (TableSize when the table is full).
struct CodeTable {
  std::vector<uint16_t> Parent = std::vector<uint16_t>(TableSize, 0);
  std::vector<uint8_t> LastByte = std::vector<uint8_t>(TableSize, 0);
  std::vector<uint8_t> Free = std::vector<uint8_t>(TableSize, 1);
  std::vector<uint16_t> Children = std::vector<uint16_t>(TableSize, 0);
  uint32_t FreeHead = ControlCode;
  Dictionary Lookup;
};

uint32_t Key(uint32_t parent, uint8_t byte) {
  return (parent << 8) | byte;
}

// Gives the lowest free code the string of parent followed by byte.
void AddEntry(CodeTable& t, uint32_t parent, uint8_t byte) {
  if (t.FreeHead == TableSize) return;
  uint32_t code = t.FreeHead;
  t.Free[code] = 0;
  t.Parent[code] = static_cast<uint16_t>(parent);
  t.LastByte[code] = byte;
  ++t.Children[parent];
  if (code >= FirstStringCode) t.Lookup.Add(Key(parent, byte), static_cast<uint16_t>(code));
  do ++t.FreeHead;
  while (t.FreeHead < TableSize && !t.Free[t.FreeHead]);
}

// Frees, among the codes from 257 below the lowest free one, every code that
// no code of that range extends, exactly as the decoder does on 256, 2; then
// rebuilds the lookup and the child counts from what is left.
void PartialClear(CodeTable& t) {
  uint32_t limit = t.FreeHead;
  std::vector<uint8_t> isParent(TableSize, 0);
  for (uint32_t code = FirstStringCode; code < limit; ++code) {
    if (!t.Free[code]) isParent[t.Parent[code]] = 1;
  }
  for (uint32_t code = FirstStringCode; code < limit; ++code) {
    if (!isParent[code]) t.Free[code] = 1;
  }
  t.Lookup = Dictionary();
  std::fill(t.Children.begin(), t.Children.end(), 0);
  t.FreeHead = TableSize;
  for (uint32_t code = TableSize; code-- > ControlCode;) {
    if (t.Free[code]) {
      t.FreeHead = code;
      continue;
    }
    ++t.Children[t.Parent[code]];
    if (code >= FirstStringCode) t.Lookup.Add(Key(t.Parent[code], t.LastByte[code]), code);
  }
}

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
  CodeTable table;
  int codeSize = MinCodeSize;
  uint32_t current = data[0];
  // The decoder gives code 256 to the first code's byte; it is never a string.
  AddEntry(table, 0, data[0]);
  for (size_t i = 1; i < size;) {
    ProgressAt(i, size);
    int found = table.Lookup.Find(Key(current, data[i]));
    if (found >= 0) {
      current = static_cast<uint32_t>(found);
      ++i;
      continue;
    }
    bool full = table.FreeHead == TableSize;
    if (full && current >= FirstStringCode && table.Children[current] == 0) {
      // The clear that must follow would free this leaf, and the decoder's
      // next entry would hang from a freed code; send its parent instead and
      // start the next string with the leaf's last byte.
      current = table.Parent[current];
      --i;
    }
    EmitCode(bits, codeSize, current);
    if (full) {
      bits.Put(ControlCode, codeSize);
      bits.Put(PartialClearCode, codeSize);
      PartialClear(table);
    }
    AddEntry(table, current, data[i]);
    current = data[i++];
  }
  EmitCode(bits, codeSize, current);
  bits.Flush();
  return bits.Out;
}
