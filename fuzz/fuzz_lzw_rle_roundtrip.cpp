// Method 10 round trip: the rest of the input after the first byte is plain
// data, packed by the encoder and decoded again, which must give it back.
// The first byte chooses the feeding of the decoder: bits 0-3 the input
// chunk, bits 4-6 the room per call. Slower than the decoder's own target,
// since every input runs the encoder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arcpack/encoders.h"
#include "expand/lzw_rle.h"

namespace {

constexpr uint16_t InChunks[16] = {1,  2,   3,   4,   5,    7,    16,    31,
                                   64, 100, 255, 512, 1000, 4096, 32768, 65535};
constexpr uint16_t Rooms[8] = {1, 2, 3, 8, 255, 501, 4096, 32768};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t control = data[0];
  ++data;
  --size;
  uint16_t inChunk = InChunks[control & 15], room = Rooms[(control >> 4) & 7];
  std::vector<uint8_t> packed = LzwRleEncode(data, size);
  static std::vector<uint8_t> work(LzwRleWorkBytes), area(32768);
  std::vector<uint8_t> back;
  LzwRleInit(work.data());
  size_t pos = 0;
  for (bool done = false; !done;) {
    size_t chunk = std::min<size_t>(packed.size() - pos, inChunk);
    bool last = pos + chunk == packed.size();
    uint16_t inCount = static_cast<uint16_t>(chunk), outCount = room;
    done = LzwRleDecode(packed.data() + pos, inCount, area.data(), outCount, work.data(), last);
    if (inCount > chunk || outCount > room) std::abort();
    if (!done && inCount == 0 && outCount == 0 && last) std::abort();  // would spin
    back.insert(back.end(), area.begin(), area.begin() + outCount);
    if (back.size() > size) std::abort();  // more than was packed
    pos += inCount;
  }
  if (back.size() != size || (size > 0 && std::memcmp(back.data(), data, size) != 0)) {
    std::abort();  // the encoder and the decoder disagree
  }
  return 0;
}
