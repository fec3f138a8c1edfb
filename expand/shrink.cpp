// ZIP method 1 (shrink): LZW with codes of 9 to 13 bits read least
// significant bit first, control code 256 (then 1 = wider codes, anything
// else = partial clear) and free codes handed out lowest first.
#include "expand/shrink.h"

#include <bit>
#include <cstring>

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
// A parent word: the parent code in the low 13 bits, or FreeBit for a free
// code; Extended when a code in use from 257 up names this code as its
// parent, which is what a partial clear of the full table asks.
constexpr uint16_t FreeBit = 0x8000;
constexpr uint16_t Extended = 0x4000;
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
// string may have, which the decoder then refuses).
constexpr uint32_t KnownLenBits = 14;
constexpr uint32_t KnownLenMask = (1u << KnownLenBits) - 1;
// Keeping the strings pays off only on calls with this much room.
constexpr uint32_t KnownRoom = 1024;

// One decode call: the table in the work area, the output, and what the call
// learns on the way (not kept between calls).
struct Call {
  uint8_t* Stack;
  uint8_t* Parents;
  uint8_t* Bytes;
  ShrinkState S;
  uint8_t* Output;
  uint8_t* Out;
  uint8_t* OutEnd;
  // The free codes from the head up among the 64 codes from FreeBase.
  uint32_t FreeBase;
  uint64_t FreeMask;
  // The last string lies whole in this call's output from LastPos (-1 when
  // it began before the call or the table changed under it).
  int32_t LastPos;
  uint32_t LastLen;
  bool Remember;  // Known is kept
  uint32_t Known[TableSize];
};

uint16_t Word(const Call& c, uint32_t code) {
  uint16_t value;
  std::memcpy(&value, c.Parents + 2 * code, 2);
  return value;
}
void SetWord(Call& c, uint32_t code, uint16_t value) {
  std::memcpy(c.Parents + 2 * code, &value, 2);
}
bool IsFree(const Call& c, uint32_t code) {
  return code >= FirstFreeCode && (Word(c, code) & FreeBit) != 0;
}

// Finds the lowest free code from `from` up and the free codes beside it.
// Free codes are taken lowest first and only a partial clear frees codes,
// so between two clears the search only moves up, past each code once.
void FindFree(Call& c, uint32_t from) {
  uint32_t base = from & ~63u;
  uint64_t skip = ~0ull << (from - base);
  for (; base < TableSize; base += 64, skip = ~0ull) {
    uint64_t mask = 0;
    for (uint32_t i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(Word(c, base + i) >> 15) << i;
    mask &= skip;
    if (mask != 0) {
      c.FreeBase = base;
      c.FreeMask = mask;
      c.S.FreeHead = static_cast<uint16_t>(base + std::countr_zero(mask));
      return;
    }
  }
  c.FreeBase = TableSize;
  c.FreeMask = 0;
  c.S.FreeHead = NoFreeCode;
}

// Gives the lowest free code the string of prev followed by byte, and marks
// prev as extended.
void AddEntry(Call& c, uint32_t prev, uint8_t byte) {
  uint32_t code = c.S.FreeHead;
  if (code == NoFreeCode) return;
  SetWord(c, code, static_cast<uint16_t>(prev | (Word(c, code) & Extended)));
  c.Bytes[code] = byte;
  if (code >= FirstStringCode) SetWord(c, prev, static_cast<uint16_t>(Word(c, prev) | Extended));
  c.FreeMask &= c.FreeMask - 1;
  if (c.FreeMask != 0)
    c.S.FreeHead = static_cast<uint16_t>(c.FreeBase + std::countr_zero(c.FreeMask));
  else
    FindFree(c, c.FreeBase + 64);
}

// Frees the codes from 257 below the lowest free code (the whole table when
// it is full) that no code of that range extends. With the table full these
// are the codes without the Extended mark, and the strings of the codes that
// stay are unchanged (their parents stay too). With a free code in the table
// the range ends early and codes above it do not count, so the parents of
// the range are marked first; the codes that stay may then have lost a
// parent, and nothing known about their strings holds. The marks go on the
// stack, which is empty between codes. Every pass is free of branches on the
// table's contents, which follow no pattern a predictor could learn.
void PartialClear(Call& c) {
  uint8_t* marks = c.Stack;
  if (c.S.FreeHead == NoFreeCode) {
    for (uint32_t code = FirstStringCode; code < TableSize; ++code) {
      uint16_t word = Word(c, code);
      uint16_t stays = static_cast<uint16_t>(0u - ((word >> 14) & 1u));
      SetWord(c, code, static_cast<uint16_t>((word & ~Extended & stays) | (FreeBit & ~stays)));
    }
    if (c.Remember) {
      for (uint32_t code = FirstStringCode; code < TableSize; ++code)
        c.Known[code] &= 0u - ((Word(c, code) >> 15) ^ 1u);
    }
  } else {
    uint32_t limit = c.S.FreeHead;
    std::memset(marks, 0, StackSize);
    for (uint32_t code = FirstStringCode; code < limit; ++code)
      marks[Word(c, code) & ParentMask] = 1;
    for (uint32_t code = FirstFreeCode; code < TableSize; ++code) {
      bool freed = code >= FirstStringCode && code < limit && !marks[code];
      SetWord(c, code, freed ? FreeBit : static_cast<uint16_t>(Word(c, code) & ~Extended));
    }
    if (c.Remember) std::memset(c.Known, 0, sizeof c.Known);
    c.LastPos = -1;
  }
  // Extended anew: the parents of the codes in use from 257 up. A free code
  // can be named so (on damaged data) and keeps its mark when it is taken;
  // a free code itself marks code 0, whose word is never read.
  std::memset(marks, 0, StackSize);
  for (uint32_t code = FirstStringCode; code < TableSize; ++code) {
    uint16_t word = Word(c, code);
    marks[word & ParentMask & (0u - ((word >> 15) ^ 1u))] = 1;
  }
  for (uint32_t code = FirstFreeCode; code < TableSize; ++code)
    SetWord(c, code, static_cast<uint16_t>(Word(c, code) | marks[code] << 14));
  FindFree(c, FirstFreeCode);
}

// Copies len bytes that lie before out in the output; 16 at a time when the
// room allows writing up to 15 bytes past them (rewritten later).
void CopyEarlier(uint8_t* out, const uint8_t* from, uint32_t len, const uint8_t* outEnd) {
  if (static_cast<uint32_t>(outEnd - out) >= len + 16) {
    for (uint32_t i = 0; i < len; i += 16) std::memcpy(out + i, from + i, 16);
  } else {
    std::memcpy(out, from, len);
  }
}

// Writes a string of len bytes found at `from` earlier in the output; what
// does not fit the room goes on the stack.
void Emit(Call& c, const uint8_t* from, uint32_t len) {
  uint32_t room = static_cast<uint32_t>(c.OutEnd - c.Out);
  if (len <= room) {
    CopyEarlier(c.Out, from, len, c.OutEnd);
    c.Out += len;
    return;
  }
  std::memcpy(c.Out, from, room);
  c.Out += room;
  c.S.StackPos = static_cast<uint16_t>(StackSize - (len - room));
  std::memcpy(c.Stack + c.S.StackPos, from + room, len - room);
}

void FlushStack(Call& c) {
  uint32_t pending = StackSize - c.S.StackPos;
  uint32_t room = static_cast<uint32_t>(c.OutEnd - c.Out);
  uint32_t n = pending < room ? pending : room;
  std::memcpy(c.Out, c.Stack + c.S.StackPos, n);
  c.S.StackPos = static_cast<uint16_t>(c.S.StackPos + n);
  c.Out += n;
}

// Writes the string of `chain` followed by `tail` bytes of `tailBytes`
// (nothing or the one extra byte of a code not yet defined), walking the
// chain back to its first byte, or to a code whose string is known from
// earlier in this call. False when the chain meets a free code or the string
// would pass the stack.
bool Walk(Call& c, uint32_t chain, uint32_t tail, uint8_t tailByte, uint32_t& len, uint8_t& first) {
  uint8_t* stack = c.Stack;
  uint32_t pos = StackSize;
  // The last eight bytes pushed, first byte lowest, so that a short string
  // goes out without reading back the bytes just stored one at a time.
  uint64_t gathered = 0;
  if (tail) {
    stack[--pos] = tailByte;
    gathered = tailByte;
  }
  uint32_t prefix = 0;  // Known of the code where the walk stopped
  while (chain >= FirstFreeCode) {
    if (c.Remember && c.Known[chain] != 0) {
      prefix = c.Known[chain];
      break;
    }
    uint16_t word = Word(c, chain);
    if (pos == 0 || (word & FreeBit)) return false;
    uint8_t byte = c.Bytes[chain];
    stack[--pos] = byte;
    gathered = gathered << 8 | byte;
    chain = word & ParentMask;
  }
  uint32_t suffix = StackSize - pos;
  if (prefix != 0) {
    uint32_t known = prefix & KnownLenMask;
    const uint8_t* from = c.Output + (prefix >> KnownLenBits);
    if (known + suffix > StackSize) return false;
    len = known + suffix;
    first = *from;
    uint32_t room = static_cast<uint32_t>(c.OutEnd - c.Out);
    if (len <= room) {
      CopyEarlier(c.Out, from, known, c.OutEnd);
      std::memcpy(c.Out + known, stack + pos, suffix);
      c.Out += len;
    } else {
      pos -= known;
      std::memcpy(stack + pos, from, known);
      c.S.StackPos = static_cast<uint16_t>(pos);
      FlushStack(c);
    }
    return true;
  }
  if (pos == 0) return false;
  stack[--pos] = static_cast<uint8_t>(chain);
  gathered = gathered << 8 | static_cast<uint8_t>(chain);
  len = StackSize - pos;
  first = static_cast<uint8_t>(chain);
  if (len <= 8 && c.OutEnd - c.Out >= 8) {
    if constexpr (std::endian::native == std::endian::big) gathered = __builtin_bswap64(gathered);
    std::memcpy(c.Out, &gathered, 8);
    c.Out += len;
    return true;
  }
  c.S.StackPos = static_cast<uint16_t>(pos);
  FlushStack(c);
  return true;
}

void PutByte(Call& c, uint8_t byte) {
  if (c.Out < c.OutEnd) {
    *c.Out++ = byte;
  } else {
    c.S.StackPos = StackSize - 1;
    c.Stack[StackSize - 1] = byte;
  }
}

// Writes the string of one code (not 256) and gives the next free code the
// previous string and this one's first byte. False when the data cannot be
// decoded further: a free code with no string to build it from, or a chain
// that runs into a free code or past the stack.
bool DecodeCode(Call& c, uint32_t code) {
  ShrinkState& s = c.S;
  int32_t start = static_cast<int32_t>(c.Out - c.Output);
  uint32_t prev = s.PrevCode;
  if (prev == NoCode) {
    if (code >= FirstFreeCode) return false;
    PutByte(c, static_cast<uint8_t>(code));
    AddEntry(c, 0, static_cast<uint8_t>(code));  // takes code 256, never read as a string
    s.PrevCode = static_cast<uint16_t>(code);
    s.FirstByte = static_cast<uint8_t>(code);
    c.LastPos = start;
    c.LastLen = 1;
    return true;
  }
  // The last string is prev's string as the table gives it now, unless prev
  // has become free since.
  bool prevInUse = !IsFree(c, prev);
  uint32_t added = s.FreeHead;
  uint32_t len = 1;
  uint8_t first;
  if (code < FirstFreeCode) {
    first = static_cast<uint8_t>(code);
    PutByte(c, first);
  } else if (!(Word(c, code) & FreeBit)) {
    uint32_t known = c.Remember ? c.Known[code] : 0;
    if (known != 0 && (known & KnownLenMask) <= StackSize) {
      const uint8_t* from = c.Output + (known >> KnownLenBits);
      len = known & KnownLenMask;
      first = *from;
      Emit(c, from, len);
    } else {
      if (!Walk(c, code, 0, 0, len, first)) return false;
      if (c.Remember) c.Known[code] = static_cast<uint32_t>(start) << KnownLenBits | len;
    }
  } else {
    // The string being defined: the previous string and its first byte.
    if (!prevInUse) return false;
    if (c.LastPos >= 0) {
      len = c.LastLen + 1;
      if (len > StackSize) return false;
      const uint8_t* from = c.Output + c.LastPos;
      first = *from;
      if (len <= static_cast<uint32_t>(c.OutEnd - c.Out)) {
        CopyEarlier(c.Out, from, len - 1, c.OutEnd);
        c.Out[len - 1] = s.FirstByte;
        c.Out += len;
      } else {
        uint32_t pos = StackSize - len;
        std::memcpy(c.Stack + pos, from, len - 1);
        c.Stack[StackSize - 1] = s.FirstByte;
        s.StackPos = static_cast<uint16_t>(pos);
        FlushStack(c);
      }
    } else if (!Walk(c, prev, 1, s.FirstByte, len, first)) {
      return false;
    }
  }
  AddEntry(c, prev, first);
  if (c.Remember && added != NoFreeCode)
    c.Known[added] = c.LastPos >= 0 && prevInUse
                         ? static_cast<uint32_t>(c.LastPos) << KnownLenBits | (c.LastLen + 1)
                         : 0;
  c.LastPos = start;
  c.LastLen = len;
  s.PrevCode = static_cast<uint16_t>(code);
  s.FirstByte = first;
  return true;
}

}  // namespace

void ShrinkInit(uint8_t* work) {
  ShrinkState s{};
  uint8_t* parents = work + ParentOffset;
  for (uint32_t code = 0; code < TableSize; ++code) {
    uint16_t word = code < FirstFreeCode ? 0 : FreeBit;
    std::memcpy(parents + 2 * code, &word, 2);
    work[ByteOffset + code] = code < FirstFreeCode ? static_cast<uint8_t>(code) : 0;
  }
  s.FreeHead = FirstFreeCode;
  s.PrevCode = NoCode;
  s.StackPos = StackSize;
  s.CodeSize = MinCodeSize;
  s.Step = Phase::Codes;
  std::memcpy(work + StateOffset, &s, sizeof s);
}

bool ShrinkDecode(const uint8_t* input, uint16_t& inCount, uint8_t* output, uint16_t& outCount,
                  uint8_t* work, bool lastBlock) {
  Call c;
  std::memcpy(&c.S, work + StateOffset, sizeof c.S);
  ShrinkState& s = c.S;
  if (s.Step == Phase::Done) {
    inCount = 0;
    outCount = 0;
    return true;
  }
  c.Stack = work + StackOffset;
  c.Parents = work + ParentOffset;
  c.Bytes = work + ByteOffset;
  c.Output = output;
  c.Out = output;
  c.OutEnd = output + outCount;
  c.LastPos = -1;
  c.LastLen = 0;
  c.Remember = outCount >= KnownRoom;
  if (c.Remember) std::memset(c.Known, 0, sizeof c.Known);
  FindFree(c, s.FreeHead);
  const uint8_t* in = input;
  const uint8_t* inEnd = input + inCount;
  // Bits above `count` are those of the next input bytes or zero.
  uint64_t bits = s.BitBuffer;
  uint32_t count = s.BitCount;
  for (;;) {
    if (s.StackPos != StackSize) {
      FlushStack(c);
      if (s.StackPos != StackSize) break;  // out of room
    }
    if (count < 32) {
      if (inEnd - in >= 8) {
        uint64_t next;
        std::memcpy(&next, in, 8);
        if constexpr (std::endian::native == std::endian::big) next = __builtin_bswap64(next);
        bits |= next << count;
        in += (63 - count) >> 3;
        count |= 56;
      } else {
        for (; count <= 56 && in < inEnd; count += 8) bits |= static_cast<uint64_t>(*in++) << count;
      }
    }
    if (count < s.CodeSize) {  // not enough input
      if (lastBlock) s.Step = Phase::Done;
      break;
    }
    uint32_t code = static_cast<uint32_t>(bits) & ((1u << s.CodeSize) - 1);
    bits >>= s.CodeSize;
    count -= s.CodeSize;
    if (s.Step == Phase::Control) {
      if (code == 1) {
        if (s.CodeSize < MaxCodeSize) ++s.CodeSize;
      } else {
        PartialClear(c);
      }
      s.Step = Phase::Codes;
    } else if (code == ControlCode) {
      s.Step = Phase::Control;
    } else if (!DecodeCode(c, code)) {
      s.Step = Phase::Done;
      break;
    }
  }
  // The saved buffer holds at most 32 bits: whole bytes beyond them are
  // handed back, all of them read in this call.
  for (; count > 32; count -= 8) --in;
  s.BitBuffer = static_cast<uint32_t>(bits & ((1ull << count) - 1));
  s.BitCount = static_cast<uint8_t>(count);
  std::memcpy(work + StateOffset, &s, sizeof s);
  inCount = static_cast<uint16_t>(in - input);
  outCount = static_cast<uint16_t>(c.Out - output);
  return s.Step == Phase::Done;
}
