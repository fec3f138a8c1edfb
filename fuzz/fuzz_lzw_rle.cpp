// Method 10 fuzz target. The first byte chooses the feeding: bits 0-3 the
// input chunk, bits 4-6 the room per call, bit 7 a round trip of the rest
// through the encoder instead of decoding it as compressed data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arcpack/encoders.h"
#include "expand/lzw_rle.h"

namespace {

constexpr size_t OutputCap = 4u << 20;  // stop long outputs of damaged data there
constexpr uint16_t InChunks[16] = {1,  2,   3,   4,   5,    7,    16,    31,
                                   64, 100, 255, 512, 1000, 4096, 32768, 65535};
constexpr uint16_t Rooms[8] = {1, 2, 3, 8, 255, 501, 4096, 32768};

// Decodes the whole of data; aborts when a call makes no progress.
std::vector<uint8_t> Decode(const uint8_t* data, size_t size, uint16_t inChunk, uint16_t room) {
  std::vector<uint8_t> work(LzwRleWorkBytes, 0xA5);
  std::vector<uint8_t> out(room);
  std::vector<uint8_t> all;
  LzwRleInit(work.data());
  size_t pos = 0;
  bool done = false;
  while (!done && all.size() < OutputCap) {
    size_t chunk = size - pos < inChunk ? size - pos : inChunk;
    uint16_t inCount = static_cast<uint16_t>(chunk), outCount = room;
    done =
        LzwRleDecode(data + pos, inCount, out.data(), outCount, work.data(), pos + chunk == size);
    if (inCount > chunk || outCount > room) std::abort();
    if (!done && inCount == 0 && outCount == 0 && (chunk == 0 || pos + chunk == size)) {
      std::abort();  // no progress although everything was given
    }
    pos += inCount;
    all.insert(all.end(), out.begin(), out.begin() + outCount);
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t control = data[0];
  uint16_t inChunk = InChunks[control & 15];
  uint16_t room = Rooms[(control >> 4) & 7];
  if (control & 0x80) {
    std::vector<uint8_t> packed = LzwRleEncode(data + 1, size - 1);
    std::vector<uint8_t> back = Decode(packed.data(), packed.size(), inChunk, room);
    if (back.size() != size - 1 || (size > 1 && std::memcmp(back.data(), data + 1, size - 1))) {
      std::abort();  // the encoder and the decoder disagree
    }
  } else {
    Decode(data + 1, size - 1, inChunk, room);
  }
  return 0;
}
