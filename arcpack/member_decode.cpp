#include "arcpack/member_decode.h"

#include <memory>

#include "arcpack/progress.h"
#include "expand/crc.h"
#include "expand/implode.h"
#include "expand/lzw_rle.h"
#include "expand/shrink.h"
#include "expand/tree_lz.h"

namespace {

constexpr uint32_t BlockSize = 32768;

using DecodeFn = bool (*)(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t*, bool);

// The decoder of a method, initialised on the work area; nullptr if none.
DecodeFn StartDecoder(uint16_t methodCode, uint16_t zipMethod, uint8_t* work) {
  if (zipMethod == 0 && methodCode == 10) return LzwRleInit(work), LzwRleDecode;
  if (zipMethod == 0 && methodCode == 11) return TreeLzInit(work), TreeLzDecode;
  // Shrink ignores the flag bits that its method code carries; the installer
  // accepts only 101, but a test of an archive decodes every shrunk member.
  if (zipMethod == 1) return ShrinkInit(work), ShrinkDecode;
  if (zipMethod == 6 && methodCode >= 106 && methodCode <= 109) {
    unsigned variant = methodCode - 106u;
    ImplodeInit(work, (variant & 1) != 0, (variant & 2) != 0);
    return ImplodeDecode;
  }
  return nullptr;
}

}  // namespace

DecodeResult DecodeMember(uint16_t methodCode, uint16_t zipMethod, const uint8_t* data,
                          uint32_t size, DecodedMember& result, std::vector<uint8_t>* output) {
  bool zip = zipMethod != 0 || methodCode >= 100;
  uint32_t crc = zip ? 0xFFFFFFFFu : 0;
  result = DecodedMember{};
  if (output) output->clear();
  auto account = [&](const uint8_t* bytes, uint32_t count) {
    crc = zip ? Crc32Zip(bytes, count, crc) : Crc16Arc(bytes, count, static_cast<uint16_t>(crc));
    result.Size += count;
    if (output) output->insert(output->end(), bytes, bytes + count);
  };
  if (methodCode == 2 && zipMethod == 0) {
    account(data, size);
    result.Crc = crc;
    return DecodeResult::Done;
  }
  auto work = std::make_unique<uint8_t[]>(LzwRleWorkSize());
  DecodeFn decode = StartDecoder(methodCode, zipMethod, work.get());
  if (!decode) return DecodeResult::Unsupported;
  auto room = std::make_unique<uint8_t[]>(BlockSize);
  uint32_t position = 0;
  int idleCalls = 0;
  for (;;) {
    uint32_t block = size - position < BlockSize ? size - position : BlockSize;
    bool last = position + block == size;
    uint16_t inCount = static_cast<uint16_t>(block);
    uint16_t outCount = static_cast<uint16_t>(BlockSize);
    bool done = decode(data + position, inCount, room.get(), outCount, work.get(), last);
    position += inCount;
    account(room.get(), outCount);
    ProgressAt(position, size);
    if (done) break;
    // A decoder that neither consumes nor produces twice in a row is stuck.
    idleCalls = (inCount == 0 && outCount == 0) ? idleCalls + 1 : 0;
    if (idleCalls > 1) return DecodeResult::Damaged;
  }
  result.Crc = zip ? ~crc : crc;
  return DecodeResult::Done;
}
