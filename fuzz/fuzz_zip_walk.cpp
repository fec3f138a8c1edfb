// The ZIP walk on arbitrary data: local headers one after the other, each
// shrunk or imploded member decoded as the expander drives it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "expand/implode.h"
#include "expand/shrink.h"
#include "expand/zip_format.h"

namespace {

// Bounds both the input chunk and the output room of a call; it fits in uint16_t, so the casts
// below lose nothing.
constexpr uint16_t BlockSize = 32768;

void DecodeMember(const MemberInfo& info, const uint8_t* data, size_t size) {
  std::vector<uint8_t> work(40214), out(BlockSize);
  bool implode = info.ZipMethod == 6 && info.MethodCode >= 106 && info.MethodCode <= 109;
  if (info.ZipMethod == 1) {
    ShrinkInit(work.data());
  } else if (implode) {
    // Codes 106 to 109 become 0 to 3, and the two bits are the init flags: 107 sets only the
    // first, 108 only the second, 109 both.
    int variant = info.MethodCode - 106;
    ImplodeInit(work.data(), variant & 1, variant & 2);
  } else {
    return;
  }
  size_t pos = 0;
  for (bool done = false; !done;) {
    size_t n = size - pos < BlockSize ? size - pos : BlockSize;
    uint16_t in = static_cast<uint16_t>(n), produced = BlockSize;
    // Already true on the first call when the data fits in one block or is empty.
    bool last = pos + n == size;
    done = implode ? ImplodeDecode(data + pos, in, out.data(), produced, work.data(), last)
                   : ShrinkDecode(data + pos, in, out.data(), produced, work.data(), last);
    if (!done && in == 0 && produced == 0 && last) std::abort();  // would spin
    pos += in;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  MemberInfo info;
  uint32_t dataOffset = 0;
  while (pos < size && ParseZipLocalHeader(data + pos, size - pos, info, dataOffset)) {
    size_t start = pos + dataOffset;
    if (start > size) break;
    // The check above keeps this subtraction from wrapping. A header claiming 1000 bytes with 300
    // left still gets those 300 decoded, then the walk stops.
    size_t length = info.CompressedSize < size - start ? info.CompressedSize : size - start;
    DecodeMember(info, data + start, length);
    pos = start + length;
    if (length < info.CompressedSize) break;
  }
  return 0;
}
