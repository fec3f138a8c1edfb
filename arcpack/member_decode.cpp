#include "arcpack/member_decode.h"

#include <memory>

#include "expand/implode.h"
#include "expand/lzw_rle.h"
#include "expand/shrink.h"
#include "expand/tree_lz.h"

namespace {

constexpr uint32_t BlockSize = 32768;

using DecodeFn = bool (*)(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t*, bool);

}  // namespace

DecodeResult DecodeMember(uint16_t methodCode, uint16_t zipMethod, const uint8_t* data,
                          uint32_t size, std::vector<uint8_t>& output) {
  output.clear();
  if (methodCode == 2 && zipMethod == 0) {
    output.assign(data, data + size);
    return DecodeResult::Done;
  }
  auto work = std::make_unique<uint8_t[]>(LzwRleWorkSize());
  DecodeFn decode = nullptr;
  if (zipMethod == 0 && methodCode == 10) {
    LzwRleInit(work.get());
    decode = LzwRleDecode;
  } else if (zipMethod == 0 && methodCode == 11) {
    TreeLzInit(work.get());
    decode = TreeLzDecode;
  } else if (zipMethod == 1 && methodCode == 101) {
    ShrinkInit(work.get());
    decode = ShrinkDecode;
  } else if (zipMethod == 6 && methodCode >= 106 && methodCode <= 109) {
    unsigned variant = methodCode - 106u;
    ImplodeInit(work.get(), (variant & 1) != 0, (variant & 2) != 0);
    decode = ImplodeDecode;
  } else {
    return DecodeResult::Unsupported;
  }
  std::vector<uint8_t> room(BlockSize);
  uint32_t position = 0;
  int idleCalls = 0;
  for (;;) {
    uint32_t block = size - position < BlockSize ? size - position : BlockSize;
    bool last = position + block == size;
    uint16_t inCount = static_cast<uint16_t>(block);
    uint16_t outCount = static_cast<uint16_t>(BlockSize);
    bool done = decode(data + position, inCount, room.data(), outCount, work.get(), last);
    position += inCount;
    output.insert(output.end(), room.begin(), room.begin() + outCount);
    if (done) return DecodeResult::Done;
    // A decoder that neither consumes nor produces twice in a row is stuck.
    idleCalls = (inCount == 0 && outCount == 0) ? idleCalls + 1 : 0;
    if (idleCalls > 1) return DecodeResult::Damaged;
  }
}
