// Method 10 decoder on arbitrary data. The first byte chooses how the rest
// is fed in pieces: bits 0-3 the input chunk, bits 4-6 the room per call;
// bit 7 starts the decoder from a full dictionary instead of a fresh one.
// The data is decoded once whole and once in those pieces; both must agree,
// neither may run past its areas, and every call must make progress.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arcpack/encoders.h"
#include "expand/lzw_rle.h"
#include "tests/sample_data.h"

namespace {

// Damaged data can expand a great deal: the whole decode stops near
// WholeCap bytes of output, the piecewise one near PieceCap or after
// CallCap calls, so that every input is quick whatever its room. Noise of
constexpr size_t WholeCap = 16u << 10;
constexpr size_t PieceCap = 8u << 10;
constexpr int CallCap = 2048;
constexpr uint16_t InChunks[16] = {1,  2,   3,   4,   5,    7,    16,    31,
                                   64, 100, 255, 512, 1000, 4096, 32768, 65535};
constexpr uint16_t Rooms[8] = {1, 2, 3, 8, 255, 501, 4096, 32768};

std::vector<uint8_t> Work(LzwRleWorkBytes);
std::vector<uint8_t> Area(32768);

// A work area whose dictionary is full: packed text decoded up to a few
// bytes short of its end code. Inputs that start from it reach the
// replacement scan and the shared code space without 9 KB of codes each.
const std::vector<uint8_t>& FullDictionary() {
  static const std::vector<uint8_t> full = [] {
    std::vector<uint8_t> text = sample_data::Text(60000, 11);
    std::vector<uint8_t> packed = LzwRleEncode(text.data(), text.size());
    std::vector<uint8_t> work(LzwRleWorkBytes);
    LzwRleInit(work.data());
    size_t pos = 0, end = packed.size() - 3;
    while (pos < end) {
      uint16_t inCount = static_cast<uint16_t>(std::min<size_t>(end - pos, 65535));
      uint16_t outCount = static_cast<uint16_t>(Area.size());
      LzwRleDecode(packed.data() + pos, inCount, Area.data(), outCount, work.data(), false);
      pos += inCount;
    }
    if (LzwRleGetState(work.data()).HighestCode != 7935) std::abort();
    return work;
  }();
  return full;
}

// Decodes data in chunks of inChunk with room bytes per call; true when the
// decoder reported done before a cap was reached.
bool Decode(const uint8_t* data, size_t size, bool full, uint16_t inChunk, uint16_t room,
            size_t cap, std::vector<uint8_t>& out) {
  if (full) {
    Work = FullDictionary();
  } else {
    std::fill(Work.begin(), Work.end(), 0xA5);  // no reliance on a cleared area
    LzwRleInit(Work.data());
  }
  out.clear();
  size_t pos = 0;
  for (int calls = 0; calls < CallCap && out.size() < cap; ++calls) {
    size_t chunk = std::min<size_t>(size - pos, inChunk);
    bool last = pos + chunk == size;
    uint16_t inCount = static_cast<uint16_t>(chunk), outCount = room;
    bool done = LzwRleDecode(data + pos, inCount, Area.data(), outCount, Work.data(), last);
    if (inCount > chunk || outCount > room) std::abort();
    out.insert(out.end(), Area.begin(), Area.begin() + outCount);
    pos += inCount;
    if (done) return true;
    if (inCount == 0 && outCount == 0 && last) std::abort();  // neither done nor moving
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t control = data[0];
  ++data;
  --size;
  static std::vector<uint8_t> whole, pieces;
  bool full = control & 0x80;
  bool wholeDone = Decode(data, size, full, 65535, 32768, WholeCap, whole);
  bool piecesDone =
      Decode(data, size, full, InChunks[control & 15], Rooms[(control >> 4) & 7], PieceCap, pieces);
  size_t common = std::min(whole.size(), pieces.size());
  if (wholeDone && piecesDone && whole.size() != pieces.size()) std::abort();
  if (common > 0 && std::memcmp(whole.data(), pieces.data(), common) != 0) std::abort();
  return 0;
}
