// Method 11 decoder under arbitrary data: the first byte picks how the rest
// is fed. Bit 7 set: the rest is plain data, packed by the encoder and
// decoded again, which must give it back. Otherwise the rest is a member's
// compressed data, decoded once whole and once in small pieces with small
// room; both must agree and neither may run past its areas.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arcpack/encoders.h"
#include "expand/tree_lz.h"

namespace {

constexpr size_t OutputCap = 1 << 21;  // keeps long runs of matches quick

std::vector<uint8_t> Decode(const uint8_t* data, size_t size, size_t inChunk, uint16_t room) {
  std::vector<uint8_t> work(TreeLzWorkBytes), area(room), out;
  TreeLzInit(work.data());
  size_t pos = 0;
  for (int calls = 0; calls < 1000000 && out.size() < OutputCap; ++calls) {
    size_t chunk = std::min(inChunk, size - pos);
    bool last = pos + chunk == size;
    uint16_t in = static_cast<uint16_t>(chunk), produced = room;
    bool done = TreeLzDecode(data + pos, in, area.data(), produced, work.data(), last);
    if (in > chunk || produced > room) abort();
    out.insert(out.end(), area.begin(), area.begin() + produced);
    pos += in;
    if (done) return out;
    if (in == 0 && produced == 0 && last) abort();  // neither done nor moving
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0];
  ++data;
  --size;
  if (mode & 0x80) {
    std::vector<uint8_t> packed = TreeLzEncode(data, size);
    std::vector<uint8_t> back = Decode(packed.data(), packed.size(), 1 + (mode & 15), 256 + mode);
    if (back.size() != size || (size > 0 && std::memcmp(back.data(), data, size) != 0)) abort();
    return 0;
  }
  if (size > 65535) return 0;
  std::vector<uint8_t> whole = Decode(data, size, 65535, 32768);
  std::vector<uint8_t> pieces =
      Decode(data, size, 1 + (mode & 7), static_cast<uint16_t>(256 + mode));
  size_t common = std::min(whole.size(), pieces.size());
  if (common < OutputCap - 32768 && whole.size() != pieces.size()) abort();
  if (common > 0 && std::memcmp(whole.data(), pieces.data(), common) != 0) abort();
  return 0;
}
