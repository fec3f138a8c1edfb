// Shrink decoder on arbitrary data: the first byte picks the input chunk and
// the room per call; the decoder must end without touching memory outside
// its area, and every call must make progress.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "expand/shrink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t pick = data[0];
  size_t chunk = (pick & 15) * 37 + 1, room = (pick >> 4) * 611 + 1;
  ++data;
  --size;
  std::vector<uint8_t> work(ShrinkWorkBytes), out(room);
  ShrinkInit(work.data());
  size_t pos = 0;
  for (bool done = false; !done;) {
    size_t n = size - pos < chunk ? size - pos : chunk;
    uint16_t in = static_cast<uint16_t>(n), produced = static_cast<uint16_t>(room);
    done = ShrinkDecode(data + pos, in, out.data(), produced, work.data(), pos + n == size);
    if (in > n || produced > room) std::abort();
    if (!done && in == 0 && produced == 0 && pos + n == size) std::abort();  // would spin
    pos += in;
  }
  return 0;
}
