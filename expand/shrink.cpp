// ZIP method 1 (shrink): LZW with codes of 9 to 13 bits read least
// significant bit first, control code 256 (then 1 = wider codes, anything
// else = partial clear) and free codes handed out lowest first.
#include "expand/shrink.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Work area: saved state, decode stack, parent words, last bytes.
constexpr uint32_t StateOffset = 0;
constexpr uint32_t StateBytes = 21;
constexpr uint32_t StackOffset = StateOffset + StateBytes;
constexpr uint32_t StackSize = 8192;
constexpr uint32_t ParentOffset = StackOffset + StackSize;
constexpr uint32_t TableSize = 8192;
constexpr uint32_t ByteOffset = ParentOffset + 2 * TableSize;
static_assert(ByteOffset + TableSize == ShrinkWorkBytes, "shrink work area layout");

constexpr uint16_t ControlCode = 256;
constexpr uint16_t FirstFreeCode = 256;
constexpr uint16_t FirstStringCode = 257;
// A parent word: the parent code, or FreeBit for a free code.
constexpr uint16_t FreeBit = 0x8000;
constexpr uint16_t ParentMask = TableSize - 1;
constexpr uint16_t NoFreeCode = TableSize;  // the table is full
constexpr uint16_t NoCode = 0xFFFF;         // no string code read yet
constexpr uint8_t MinCodeSize = 9;
constexpr uint8_t MaxCodeSize = 13;

enum class Phase : uint8_t {
  Codes,    // waiting for the next code
  Control,  // 256 was read: waiting for the control code
  Done,     // the member has ended (sticky)
};

struct ShrinkState {
  uint32_t BitBuffer;
  uint16_t PrevCode;  // last string code, NoCode before the first
  uint16_t FreeHead;  // lowest free code, NoFreeCode when full
  uint16_t StackPos;  // unwritten string bytes are stack[StackPos .. StackSize)
  uint8_t BitCount;
  uint8_t CodeSize;
  Phase Step;
  uint8_t FirstByte;  // first byte of the last string
};
static_assert(sizeof(ShrinkState) <= StateBytes, "shrink state fits its slot");

// Where a code's string was written earlier in this call: offset << 14 |
// length, 0 when not known. Lengths go up to StackSize + 1 (one more than a
// string may have, which the decoder then refuses). A known code's chain
// holds no free code; codes in use change only through a partial clear,
// which drops what it may have changed.
constexpr uint32_t KnownLenBits = 14;
constexpr uint32_t KnownLenMask = (1u << KnownLenBits) - 1;
// Keeping the strings pays off only on calls with this much room.
constexpr uint32_t KnownRoom = 1024;

uint16_t Word(const uint8_t* parents, uint32_t code) {
  uint16_t value;
  std::memcpy(&value, parents + 2 * code, 2);
  return value;
}
void SetWord(uint8_t* parents, uint32_t code, uint16_t value) {
  std::memcpy(parents + 2 * code, &value, 2);
}
bool IsFree(const uint8_t* parents, uint32_t code) {
  return code >= FirstFreeCode && (Word(parents, code) & FreeBit) != 0;
}

// The lowest free code and the free codes from it up among the 64 codes
// from Base.
struct FreeCodes {
  uint32_t Head;  // NoFreeCode when the table is full
  uint32_t Base;
  uint64_t Mask;
};

// The free bits of the 64 parent words from base, bit i for code base + i.
uint64_t FreeBits(const uint8_t* parents, uint32_t base) {
  uint64_t mask = 0;
#if defined(__SSE2__)
  // Packing the words to bytes with signed saturation keeps their sign,
  // which is the free bit.
  for (uint32_t i = 0; i < 64; i += 16) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(parents + 2 * (base + i)));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(parents + 2 * (base + i) + 16));
    uint64_t bits = static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    mask |= bits << i;
  }
#else
  for (uint32_t i = 0; i < 64; ++i)
    mask |= static_cast<uint64_t>(Word(parents, base + i) >> 15) << i;
#endif
  return mask;
}

// Finds the lowest free code from `from` up. Free codes are taken lowest
// first and only a partial clear frees codes, so between two clears the
// search only moves up, past each code once.
[[gnu::noinline]] FreeCodes FindFree(const uint8_t* parents, uint32_t from) {
  uint32_t base = from & ~63u;
  uint64_t skip = ~0ull << (from - base);
  for (; base < TableSize; base += 64, skip = ~0ull) {
    uint64_t mask = FreeBits(parents, base) & skip;
    if (mask != 0) return {base + std::countr_zero(mask), base, mask};
  }
  return {NoFreeCode, TableSize, 0};
}

// The head has been taken: the next free code.
void TakeFree(FreeCodes& free, const uint8_t* parents) {
  free.Mask &= free.Mask - 1;
  if (free.Mask != 0)
    free.Head = free.Base + std::countr_zero(free.Mask);
  else
    free = FindFree(parents, free.Base + 64);
}

// Marks the parents of the codes from 257 below limit, all in use; four
// parent words a load where the byte order allows.
void MarkParents(const uint8_t* __restrict parents, uint8_t* __restrict marks, uint32_t limit) {
  uint32_t code = FirstStringCode;
  if constexpr (std::endian::native == std::endian::little) {
    for (; code + 4 <= limit; code += 4) {
      uint64_t words;
      std::memcpy(&words, parents + 2 * code, 8);
      marks[words & ParentMask] = 1;
      marks[(words >> 16) & ParentMask] = 1;
      marks[(words >> 32) & ParentMask] = 1;
      marks[(words >> 48) & ParentMask] = 1;
    }
  }
  for (; code < limit; ++code) marks[Word(parents, code) & ParentMask] = 1;
}

// Which of the 64 codes from base hang from a string code (a parent above
// 256), bit i for code base + i; the words must all be in use.
uint64_t StringParents(const uint8_t* parents, uint32_t base) {
  uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i parentMask = _mm_set1_epi16(static_cast<int16_t>(ParentMask));
  const __m128i literals = _mm_set1_epi16(static_cast<int16_t>(FirstFreeCode));
  for (uint32_t i = 0; i < 64; i += 16) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(parents + 2 * (base + i)));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(parents + 2 * (base + i) + 16));
    low = _mm_cmpgt_epi16(_mm_and_si128(low, parentMask), literals);
    high = _mm_cmpgt_epi16(_mm_and_si128(high, parentMask), literals);
    uint64_t bits = static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    mask |= bits << i;
  }
#else
  for (uint32_t i = 0; i < 64; ++i)
    mask |= static_cast<uint64_t>((Word(parents, base + i) & ParentMask) > FirstFreeCode) << i;
#endif
  return mask;
}

// Up to this many codes that hang from a string code, a clear of the full
// table keeps their parents one at a time; above it, a pass marks every
// code's parent without a branch.
constexpr uint32_t FewStringParents = 2048;

// Clears a full table, all of whose string codes are in use, when few
// strings hang from a string code, as in data that does not compress; false
// when there are many, and nothing has changed. Literals (and code 256,
// nobody's parent) never become free, so only parents that are string codes
// count: the codes that have one are found 64 at a time, their parents'
// words are kept aside, every string code is freed, and the kept words are
// put back. The first codes tell which way pays before the rest are looked
// at.
bool ClearFewParents(uint8_t* parents) {
  constexpr uint32_t Groups = (TableSize - FirstFreeCode) / 64;
  constexpr uint32_t Sample = Groups / 8;
  uint64_t found[Groups];
  uint32_t count = 0;
  for (uint32_t g = 0; g < Groups; ++g) {
    found[g] = StringParents(parents, FirstFreeCode + 64 * g);
    count += static_cast<uint32_t>(std::popcount(found[g]));
    if (count > FewStringParents || (g + 1 == Sample && count > FewStringParents / 8)) return false;
  }
  uint32_t kept[FewStringParents];  // a parent code, then its word
  uint32_t n = 0;
  for (uint32_t g = 0; g < Groups; ++g) {
    for (uint64_t m = found[g]; m != 0; m &= m - 1, ++n) {
      uint32_t parent = Word(parents, FirstFreeCode + 64 * g + std::countr_zero(m)) & ParentMask;
      kept[n] = parent | static_cast<uint32_t>(Word(parents, parent)) << 16;
    }
  }
  for (uint32_t code = FirstStringCode; code < TableSize; ++code) SetWord(parents, code, FreeBit);
  for (uint32_t i = 0; i < n; ++i)
    SetWord(parents, kept[i] & 0xFFFF, static_cast<uint16_t>(kept[i] >> 16));
  return true;
}

// Frees the codes from 257 below limit that are not marked.
void FreeUnmarked(uint8_t* __restrict parents, const uint8_t* __restrict marks, uint32_t limit) {
  for (uint32_t code = FirstStringCode; code < limit; ++code) {
    uint16_t word;
    std::memcpy(&word, parents + 2 * code, 2);
    uint16_t stays = static_cast<uint16_t>(0u - marks[code]);
    word = static_cast<uint16_t>((word & stays) | (FreeBit & ~stays));
    std::memcpy(parents + 2 * code, &word, 2);
  }
}

// Frees the codes from 257 below the lowest free code (the whole table when
// it is full) that no code of that range extends. A full table with few
// strings that hang from a string code is cleared by ClearFewParents; else
// one pass marks the parents, on the stack, which is empty between codes,
// and one frees the codes not marked; neither branches on the table's
// contents, which follow no pattern a predictor could learn. With the table
// full, the strings of the codes that stay are unchanged, as their parents
// stay too. With a free code in the table the range ends early and codes
// above it do not count, so a code that stays may have lost a parent: the
// result is then true, and nothing known about strings holds.
[[gnu::noinline]] bool PartialClear(uint8_t* parents, uint8_t* marks, uint32_t* known,
                                    uint32_t freeHead) {
  uint32_t limit = freeHead;  // NoFreeCode is the table's end
  if (limit == NoFreeCode) {
    if (ClearFewParents(parents)) return false;
    std::memset(marks, 0, StackSize);
    MarkParents(parents, marks, TableSize);
    FreeUnmarked(parents, marks, TableSize);  // a fixed count, which vectorises
    return false;
  }
  std::memset(marks, 0, StackSize);
  MarkParents(parents, marks, limit);
  FreeUnmarked(parents, marks, limit);
  if (known) std::memset(known, 0, TableSize * sizeof *known);
  return true;
}

// Copies len bytes that lie before out, 16 at a time, up to 15 bytes past
// them (rewritten later). The 16 bytes may overlap the ones written: each
// byte that counts comes from before out, which the copy does not change.
void CopyChunks(uint8_t* out, const uint8_t* from, uint32_t len) {
  for (uint32_t i = 0; i < len; i += 16) {
    uint8_t chunk[16];
    std::memcpy(chunk, from + i, 16);
    std::memcpy(out + i, chunk, 16);
  }
}

// Copies len bytes that lie before out in the output; in chunks when the
// room allows writing 15 bytes past them.
void CopyEarlier(uint8_t* out, const uint8_t* from, uint32_t len, const uint8_t* outEnd) {
  if (static_cast<uint32_t>(outEnd - out) >= len + 16) {
    CopyChunks(out, from, len);
  } else {
    std::memcpy(out, from, len);
  }
}

// What a walk along a chain gave: the string's length (0 when the data
// cannot be decoded further), its first byte, the output's new end and the
// unwritten bytes left on the stack.
struct Walked {
  uint8_t* Out;
  uint32_t Len;
  uint32_t StackPos;
  uint8_t First;
};

// Writes the string of an in-use code, back along its chain onto the stack,
// the last byte deepest, or only back to a code whose string is known from
// earlier in the call. The chain breaks at a free code or when the string
// would pass the stack. What does not fit the room stays on the stack.
[[gnu::noinline]] Walked WalkChain(uint8_t* work, const uint32_t* known, const uint8_t* output,
                                   uint8_t* out, const uint8_t* outEnd, uint32_t chain) {
  uint8_t* stack = work + StackOffset;
  const uint8_t* parents = work + ParentOffset;
  const uint8_t* bytes = work + ByteOffset;
  uint32_t pos = StackSize;
  // The last eight bytes pushed are also gathered, first byte lowest, so
  // that a short string goes out without reading back the bytes just stored
  // one at a time (which stalls).
  uint64_t gathered = 0;
  uint32_t where = 0;  // of the code at which the walk stopped
  while (chain >= FirstFreeCode) {
    uint16_t word = Word(parents, chain);
    if (word & FreeBit) return {out, 0, StackSize, 0};
    if (known[chain] != 0) {
      where = known[chain];
      break;
    }
    if (pos == 0) return {out, 0, StackSize, 0};
    uint8_t byte = bytes[chain];
    stack[--pos] = byte;
    gathered = gathered << 8 | byte;
    chain = word & ParentMask;
  }
  uint32_t suffix = StackSize - pos;
  uint32_t room = static_cast<uint32_t>(outEnd - out);
  uint8_t first;
  if (where != 0) {
    uint32_t prefix = where & KnownLenMask;
    const uint8_t* from = output + (where >> KnownLenBits);
    if (prefix + suffix > StackSize) return {out, 0, StackSize, 0};
    first = *from;
    if (prefix + suffix <= room) {
      CopyEarlier(out, from, prefix, outEnd);
      std::memcpy(out + prefix, stack + pos, suffix);
      return {out + prefix + suffix, prefix + suffix, StackSize, first};
    }
    pos -= prefix;
    std::memcpy(stack + pos, from, prefix);
  } else {
    if (pos == 0) return {out, 0, StackSize, 0};
    first = static_cast<uint8_t>(chain);
    stack[--pos] = first;
    gathered = gathered << 8 | first;
    uint32_t len = StackSize - pos;
    if (len <= 8 && room >= 8) {
      if constexpr (std::endian::native == std::endian::big) gathered = __builtin_bswap64(gathered);
      std::memcpy(out, &gathered, 8);
      return {out + len, len, StackSize, first};
    }
  }
  uint32_t len = StackSize - pos;
  uint32_t n = len < room ? len : room;
  std::memcpy(out, stack + pos, n);
  return {out + n, len, pos + n, first};
}

}  // namespace

void ShrinkInit(uint8_t* work) {
  ShrinkState s{};
  uint8_t* parents = work + ParentOffset;
  for (uint32_t code = 0; code < TableSize; ++code) {
    SetWord(parents, code, code < FirstFreeCode ? 0 : FreeBit);
    work[ByteOffset + code] = code < FirstFreeCode ? static_cast<uint8_t>(code) : 0;
  }
  s.FreeHead = FirstFreeCode;
  s.PrevCode = NoCode;
  s.StackPos = StackSize;
  s.CodeSize = MinCodeSize;
  s.Step = Phase::Codes;
  std::memcpy(work + StateOffset, &s, sizeof s);
}

// Each code's string goes straight to the output when it fits and to the
// stack (its unwritten bytes at the stack's end) when it does not; a string
// known from earlier in the call is copied from there, and a chain is walked
// only back to the first code on it whose string is known.
bool ShrinkDecode(const uint8_t* input, uint16_t& inCount, uint8_t* output, uint16_t& outCount,
                  uint8_t* work, bool lastBlock) {
  ShrinkState s;
  std::memcpy(&s, work + StateOffset, sizeof s);
  if (s.Step == Phase::Done) {
    inCount = 0;
    outCount = 0;
    return true;
  }
  uint8_t* const stack = work + StackOffset;
  uint8_t* const parents = work + ParentOffset;
  uint8_t* const bytes = work + ByteOffset;
  uint8_t* out = output;
  uint8_t* const outEnd = output + outCount;
  const bool remember = outCount >= KnownRoom;
  uint32_t known[TableSize];
  if (remember) std::memset(known, 0, sizeof known);
  FreeCodes free = FindFree(parents, s.FreeHead);
  uint32_t prev = s.PrevCode;
  uint8_t firstByte = s.FirstByte;
  uint32_t stackPos = s.StackPos;
  uint32_t codeSize = s.CodeSize;
  Phase step = s.Step;
  // The last string lies whole in this call's output from lastPos (-1 when
  // it began before the call or the table may have changed under it).
  int32_t lastPos = -1;
  uint32_t lastLen = 0;
  // The code stream of this call: the bits kept from the last call, then
  // the input. Codes are read at a bit position in it, so that reading one
  // does not wait for the one before.
  const uint32_t kept = s.BitCount;
  const uint32_t total = kept + 8u * inCount;
  uint32_t at = 0;
  auto peek = [&](uint32_t pos) -> uint32_t {
    uint32_t bit = pos - kept;
    if (pos >= kept && (bit >> 3) + 8 <= inCount) {
      uint64_t next;
      std::memcpy(&next, input + (bit >> 3), 8);
      if constexpr (std::endian::native == std::endian::big) next = __builtin_bswap64(next);
      return static_cast<uint32_t>(next >> (bit & 7));
    }
    // Near the ends: at most 13 bits kept, then up to three input bytes.
    uint64_t near = 0;
    uint32_t from = pos >= kept ? bit >> 3 : 0;
    for (uint32_t i = 0; i < 3 && from + i < inCount; ++i)
      near |= static_cast<uint64_t>(input[from + i]) << (8 * i);
    if (pos >= kept) return static_cast<uint32_t>(near >> (bit & 7));
    return static_cast<uint32_t>((s.BitBuffer | near << kept) >> pos);
  };
  auto flush = [&] {
    uint32_t pending = StackSize - stackPos;
    uint32_t room = static_cast<uint32_t>(outEnd - out);
    uint32_t n = pending < room ? pending : room;
    std::memcpy(out, stack + stackPos, n);
    stackPos += n;
    out += n;
  };
  // The common codes, while nothing is pending, the room is kept and a code
  // takes one load: a literal, a code whose string is known, or one walked.
  // Anything else leaves the code to the general steps. Size is the code
  // size, 0 when it is not fixed.
  auto inner = [&]<uint32_t Size>() {
    // A fixed code size makes the mask and the step constants.
    const uint32_t size = Size != 0 ? Size : codeSize;
    const uint32_t mask = (1u << size) - 1;
    const uint32_t fastEnd = inCount >= 8 ? 8 * (inCount - 7u) : 0;
    uint32_t bit = at - kept;  // in the input
    // The last string's place and length as Known gives them, 0 when
    // not known. Only the previous code may be free (then the entry it
    // starts is not known either); every code the loop takes is in use.
    uint32_t last = lastPos >= 0 && !IsFree(parents, prev)
                        ? static_cast<uint32_t>(lastPos) << KnownLenBits | lastLen
                        : 0;
    while (bit < fastEnd) {
      uint64_t next;
      std::memcpy(&next, input + (bit >> 3), 8);
      if constexpr (std::endian::native == std::endian::big) next = __builtin_bswap64(next);
      uint32_t code = static_cast<uint32_t>(next >> (bit & 7)) & mask;
      const uint32_t start = static_cast<uint32_t>(out - output);
      uint32_t len = 1;
      uint8_t first;
      bool stop = false;
      if (code < FirstFreeCode) {
        if (out == outEnd) break;
        first = static_cast<uint8_t>(code);
        *out++ = first;
      } else {
        if (code == ControlCode || (Word(parents, code) & FreeBit)) break;
        uint32_t where = known[code];
        if (where != 0) {
          len = where & KnownLenMask;
          if (len > StackSize || len + 16 > static_cast<uint32_t>(outEnd - out)) break;
          const uint8_t* from = output + (where >> KnownLenBits);
          first = *from;
          CopyChunks(out, from, len);
          out += len;
        } else {
          // One step back to a literal or to a code whose string is known
          // is taken here; longer walks go to WalkChain.
          uint32_t parent = Word(parents, code);
          uint32_t room = static_cast<uint32_t>(outEnd - out);
          uint32_t prefix =
              parent >= FirstFreeCode && !(Word(parents, parent) & FreeBit) ? known[parent] : 0;
          if (parent < FirstFreeCode && room >= 18) {
            first = static_cast<uint8_t>(parent);
            out[0] = first;
            out[1] = bytes[code];
            len = 2;
          } else if (prefix != 0 && (prefix & KnownLenMask) < StackSize &&
                     (prefix & KnownLenMask) + 17 <= room) {
            const uint8_t* from = output + (prefix >> KnownLenBits);
            len = (prefix & KnownLenMask) + 1;
            first = *from;
            CopyChunks(out, from, len - 1);
            out[len - 1] = bytes[code];
          } else {
            len = 0;
          }
          if (len != 0) {
            out += len;
            known[code] = start << KnownLenBits | len;
          } else {
            Walked w = WalkChain(work, known, output, out, outEnd, code);
            if (w.Len == 0) break;  // the general steps end the member
            out = w.Out;
            len = w.Len;
            first = w.First;
            stackPos = w.StackPos;
            stop = stackPos != StackSize;
            known[code] = start << KnownLenBits | len;
          }
        }
      }
      bit += size;
      uint32_t added = free.Head;
      if (added != NoFreeCode) {
        SetWord(parents, added, static_cast<uint16_t>(prev));
        bytes[added] = first;
        known[added] = last != 0 ? last + 1 : 0;
        TakeFree(free, parents);
      }
      last = start << KnownLenBits | len;
      prev = code;
      firstByte = first;
      if (stop) break;
    }
    at = kept + bit;
    lastPos = last != 0 ? static_cast<int32_t>(last >> KnownLenBits) : -1;
    lastLen = last & KnownLenMask;
  };
  for (;;) {
    if (remember && step == Phase::Codes && prev != NoCode && stackPos == StackSize && at >= kept) {
      if (codeSize == MaxCodeSize)
        inner.template operator()<MaxCodeSize>();
      else
        inner.template operator()<0>();
    }
    if (stackPos != StackSize) {
      flush();
      if (stackPos != StackSize) break;  // out of room
    }
    if (total - at < codeSize) {  // not enough input
      if (lastBlock) step = Phase::Done;
      break;
    }
    uint32_t code = peek(at) & ((1u << codeSize) - 1);
    at += codeSize;
    if (step == Phase::Control) {
      if (code == 1) {
        if (codeSize < MaxCodeSize) ++codeSize;
      } else {
        if (PartialClear(parents, stack, remember ? known : nullptr, free.Head)) lastPos = -1;
        free = FindFree(parents, FirstFreeCode);
      }
      step = Phase::Codes;
      continue;
    }
    if (code == ControlCode) {
      step = Phase::Control;
      continue;
    }
    const int32_t start = static_cast<int32_t>(out - output);
    if (prev == NoCode) {  // the member's first code
      if (code >= FirstFreeCode) {
        step = Phase::Done;
        break;
      }
      uint8_t byte = static_cast<uint8_t>(code);
      if (out < outEnd) {
        *out++ = byte;
      } else {
        stackPos = StackSize - 1;
        stack[stackPos] = byte;
      }
      // Code 256 takes the entry, never read as a string.
      if (free.Head != NoFreeCode) {
        SetWord(parents, free.Head, 0);
        bytes[free.Head] = byte;
        if (remember) known[free.Head] = 0;
        TakeFree(free, parents);
      }
      prev = code;
      firstByte = byte;
      lastPos = start;
      lastLen = 1;
      continue;
    }
    // The last string is prev's string as the table gives it now, unless
    // prev has become free since.
    const bool prevInUse = !IsFree(parents, prev);
    uint32_t len = 1;
    uint8_t first;
    bool walk = false;  // along `chain`, behind which `tail` bytes follow
    uint32_t chain = 0;
    uint32_t tail = 0;
    if (code < FirstFreeCode) {
      first = static_cast<uint8_t>(code);
      if (out < outEnd) {
        *out++ = first;
      } else {
        stackPos = StackSize - 1;
        stack[stackPos] = first;
      }
    } else if (!(Word(parents, code) & FreeBit)) {
      uint32_t where = remember ? known[code] : 0;
      if (where != 0 && (where & KnownLenMask) <= StackSize) {
        const uint8_t* from = output + (where >> KnownLenBits);
        len = where & KnownLenMask;
        first = *from;
        uint32_t room = static_cast<uint32_t>(outEnd - out);
        if (len <= room) {
          CopyEarlier(out, from, len, outEnd);
          out += len;
        } else {
          std::memcpy(out, from, room);
          out += room;
          stackPos = StackSize - (len - room);
          std::memcpy(stack + stackPos, from + room, len - room);
        }
      } else {
        walk = true;
        chain = code;
      }
    } else {
      // The string being defined: the previous string and its first byte.
      if (!prevInUse) {
        step = Phase::Done;
        break;
      }
      if (lastPos >= 0) {
        len = lastLen + 1;
        if (len > StackSize) {
          step = Phase::Done;
          break;
        }
        const uint8_t* from = output + lastPos;
        first = *from;
        if (len <= static_cast<uint32_t>(outEnd - out)) {
          CopyEarlier(out, from, len - 1, outEnd);
          out[len - 1] = firstByte;
          out += len;
        } else {
          stackPos = StackSize - len;
          std::memcpy(stack + stackPos, from, len - 1);
          stack[StackSize - 1] = firstByte;
          flush();
        }
      } else {
        walk = true;
        chain = prev;
        tail = 1;
      }
    }
    if (walk) {
      // Back along the chain onto the stack, the last byte deepest. The last
      // eight bytes pushed are also gathered, first byte lowest, so that a
      // short string goes out without reading back the bytes just stored
      // one at a time (which stalls).
      uint32_t pos = StackSize;
      uint64_t gathered = 0;
      if (tail) {
        stack[--pos] = firstByte;
        gathered = firstByte;
      }
      uint32_t where = 0;  // of the code at which the walk stopped
      bool broken = false;
      while (chain >= FirstFreeCode) {
        uint16_t word = Word(parents, chain);
        if (word & FreeBit) {
          broken = true;
          break;
        }
        if (remember && known[chain] != 0) {
          where = known[chain];
          break;
        }
        if (pos == 0) {
          broken = true;
          break;
        }
        uint8_t byte = bytes[chain];
        stack[--pos] = byte;
        gathered = gathered << 8 | byte;
        chain = word & ParentMask;
      }
      uint32_t suffix = StackSize - pos;
      uint32_t room = static_cast<uint32_t>(outEnd - out);
      if (broken) {
        step = Phase::Done;
        break;
      }
      if (where != 0) {
        uint32_t prefix = where & KnownLenMask;
        const uint8_t* from = output + (where >> KnownLenBits);
        len = prefix + suffix;
        if (len > StackSize) {
          step = Phase::Done;
          break;
        }
        first = *from;
        if (len <= room) {
          CopyEarlier(out, from, prefix, outEnd);
          std::memcpy(out + prefix, stack + pos, suffix);
          out += len;
        } else {
          stackPos = pos - prefix;
          std::memcpy(stack + stackPos, from, prefix);
          flush();
        }
      } else {
        if (pos == 0) {
          step = Phase::Done;
          break;
        }
        first = static_cast<uint8_t>(chain);
        stack[--pos] = first;
        gathered = gathered << 8 | first;
        len = StackSize - pos;
        if (len <= 8 && room >= 8) {
          if constexpr (std::endian::native == std::endian::big)
            gathered = __builtin_bswap64(gathered);
          std::memcpy(out, &gathered, 8);
          out += len;
        } else {
          stackPos = pos;
          flush();
        }
      }
      if (remember && !tail) known[code] = static_cast<uint32_t>(start) << KnownLenBits | len;
    }
    // The next free code takes prev's string and this one's first byte.
    uint32_t added = free.Head;
    if (added != NoFreeCode) {
      SetWord(parents, added, static_cast<uint16_t>(prev));
      bytes[added] = first;
      if (remember)
        known[added] = lastPos >= 0 && prevInUse
                           ? static_cast<uint32_t>(lastPos) << KnownLenBits | (lastLen + 1)
                           : 0;
      TakeFree(free, parents);
    }
    lastPos = start;
    lastLen = len;
    prev = code;
    firstByte = first;
  }
  // Kept for the next call: the bits from `at` up of the last byte read, or
  // all the bits left when they make no code. (A member that is done keeps
  // nothing.)
  uint32_t consumed = inCount;
  uint32_t rest = step == Phase::Done ? 0 : total - at;
  if (rest >= codeSize) {
    if (at >= kept) {
      consumed = (at - kept + 7) >> 3;
      rest = (kept + 8 * consumed - at);
    } else {
      consumed = 0;
      rest = kept - at;
    }
  }
  s.BitBuffer = rest == 0 ? 0 : peek(at) & ((1u << rest) - 1);
  s.BitCount = static_cast<uint8_t>(rest);
  s.PrevCode = static_cast<uint16_t>(prev);
  s.FreeHead = static_cast<uint16_t>(free.Head);
  s.StackPos = static_cast<uint16_t>(stackPos);
  s.CodeSize = static_cast<uint8_t>(codeSize);
  s.Step = step;
  s.FirstByte = firstByte;
  std::memcpy(work + StateOffset, &s, sizeof s);
  inCount = static_cast<uint16_t>(consumed);
  outCount = static_cast<uint16_t>(out - output);
  return step == Phase::Done;
}
