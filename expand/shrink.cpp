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
constexpr uint16_t FreeBit = 0x8000;
constexpr uint16_t LinkMask = 0x7FFF;
constexpr uint16_t NoFreeCode = TableSize;  // end of the free list: the table is full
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

uint8_t* Stack(uint8_t* work) {
  return work + StackOffset;
}
uint16_t Parent(const uint8_t* work, uint32_t code) {
  uint16_t value;
  std::memcpy(&value, work + ParentOffset + 2 * code, 2);
  return value;
}
void SetParent(uint8_t* work, uint32_t code, uint16_t value) {
  std::memcpy(work + ParentOffset + 2 * code, &value, 2);
}
uint8_t& LastByte(uint8_t* work, uint32_t code) {
  return work[ByteOffset + code];
}
bool IsFree(const uint8_t* work, uint32_t code) {
  return code >= FirstFreeCode && (Parent(work, code) & FreeBit) != 0;
}

// Frees the codes from 257 below the lowest free code (the whole table when
// it is full) that no code of that range extends, and links every free code
// from 256 up in increasing order. The stack is empty between codes and
// serves as the table of marks. Both passes are free of branches on the
// table's contents, which follow no pattern a predictor could learn.
void PartialClear(uint8_t* work, ShrinkState& s) {
  uint32_t limit = s.FreeHead == NoFreeCode ? TableSize : s.FreeHead;
  uint8_t* isParent = Stack(work);
  std::memset(isParent, 0, StackSize);
  uint8_t* parents = work + ParentOffset;
  for (uint32_t code = FirstStringCode; code < limit; ++code) {
    uint16_t parent;
    std::memcpy(&parent, parents + 2 * code, 2);  // every code below limit is in use
    isParent[parent & (TableSize - 1)] = 1;
  }
  // From the top down, so that each free code links to the next one up:
  // above limit only codes already free, within the range also the codes
  // no other extends, then 256.
  uint32_t head = NoFreeCode;
  auto link = [&](uint32_t code, uint32_t cleared) {
    uint16_t parent;
    std::memcpy(&parent, parents + 2 * code, 2);
    uint32_t mask = 0u - (cleared | static_cast<uint32_t>(parent >> 15));  // all ones when free
    parent = static_cast<uint16_t>(((FreeBit | head) & mask) | (parent & ~mask));
    head = (code & mask) | (head & ~mask);
    std::memcpy(parents + 2 * code, &parent, 2);
  };
  for (uint32_t code = TableSize; code-- > limit;) link(code, 0);
  for (uint32_t code = limit; code-- > FirstStringCode;) link(code, isParent[code] ^ 1u);
  link(FirstFreeCode, 0);
  s.FreeHead = static_cast<uint16_t>(head);
}

// Gives the lowest free code the string of prev followed by byte.
void AddEntry(uint8_t* work, ShrinkState& s, uint16_t prev, uint8_t byte) {
  if (s.FreeHead == NoFreeCode) return;
  uint16_t code = s.FreeHead;
  uint16_t next = Parent(work, code) & LinkMask;
  s.FreeHead = next <= NoFreeCode ? next : NoFreeCode;
  SetParent(work, code, prev);
  LastByte(work, code) = byte;
}

// Puts the string of one code on the stack (last byte deepest) and records
// the new table entry. False when the data cannot be decoded further: a free
// code with no string to build it from, or a chain that runs into a free code
// or past the stack.
// The last eight bytes pushed are also gathered in `gathered`, first byte
// lowest, so that a short string can go out without reading back the bytes
// just stored one at a time (which stalls).
bool ExpandCode(uint8_t* work, ShrinkState& s, uint16_t code, uint64_t& gathered) {
  uint8_t* stack = Stack(work);
  uint32_t pos = StackSize;
  if (s.PrevCode == NoCode) {
    if (code >= FirstFreeCode) return false;
    stack[--pos] = static_cast<uint8_t>(code);
    gathered = code;
    AddEntry(work, s, 0, static_cast<uint8_t>(code));  // takes code 256, never read as a string
    s.PrevCode = code;
    s.FirstByte = static_cast<uint8_t>(code);
    s.StackPos = static_cast<uint16_t>(pos);
    return true;
  }
  uint32_t chain = code;
  if (IsFree(work, code)) {
    // The string being defined: the previous string and its first byte.
    if (IsFree(work, s.PrevCode)) return false;
    stack[--pos] = s.FirstByte;
    gathered = s.FirstByte;
    chain = s.PrevCode;
  }
  while (chain >= FirstFreeCode) {
    uint16_t parent = Parent(work, chain);
    if (pos == 0 || (parent & FreeBit)) return false;
    uint8_t byte = LastByte(work, chain);
    stack[--pos] = byte;
    gathered = gathered << 8 | byte;
    chain = parent;
  }
  if (pos == 0) return false;
  stack[--pos] = static_cast<uint8_t>(chain);
  gathered = gathered << 8 | static_cast<uint8_t>(chain);
  AddEntry(work, s, s.PrevCode, static_cast<uint8_t>(chain));
  s.PrevCode = code;
  s.FirstByte = static_cast<uint8_t>(chain);
  s.StackPos = static_cast<uint16_t>(pos);
  return true;
}

uint8_t* FlushStack(uint8_t* work, ShrinkState& s, uint8_t* out, uint8_t* outEnd) {
  uint32_t pending = StackSize - s.StackPos;
  uint32_t room = static_cast<uint32_t>(outEnd - out);
  uint32_t n = pending < room ? pending : room;
  std::memcpy(out, Stack(work) + s.StackPos, n);
  s.StackPos = static_cast<uint16_t>(s.StackPos + n);
  return out + n;
}

// Strings written earlier in the same call: a code walked in this call has
// its string in the output, and a code defined in this call is the previous
// string, which lies whole in the output, followed by the first byte of the
// next one; the next time such a code comes, its string is copied from there
// instead of walking its chain. Codes change only through a partial clear, which drops
// what is known. Len 0 = not known.
//
// A known code's chain holds no free code, and codes in use change only
// through a partial clear, so its string stays what it was when noted.
struct Recent {
  uint16_t Pos;
  uint16_t Len;
};
struct RecentStrings {
  Recent Code[TableSize];
  bool On;       // worth keeping in this call
  int32_t Last;  // output offset of the last string, -1 when it began before this call
  uint32_t LastLen;
};
// Keeping the strings pays off only on calls with this much room.
constexpr uint32_t RecentEntryRoom = 1024;

void Forget(RecentStrings& r) {
  if (r.On) std::memset(r.Code, 0, sizeof r.Code);
  r.Last = -1;
}

// Notes the entry just given to `added`: the last string and one byte more.
// Not when that string was of a free code, whose slot may later take another
// string, even the new entry itself (only on damaged data).
void Note(RecentStrings& r, uint16_t added, bool parentInUse) {
  if (!r.On || added == NoFreeCode) return;
  r.Code[added] = r.Last >= 0 && parentInUse
                      ? Recent{static_cast<uint16_t>(r.Last), static_cast<uint16_t>(r.LastLen + 1)}
                      : Recent{0, 0};
}

// A code known from this call whose string fits the room is copied from its
// earlier place. False when the code has to be walked.
bool CopyRecent(uint8_t* work, ShrinkState& s, RecentStrings& r, uint16_t code, uint8_t* output,
                uint8_t*& out, const uint8_t* outEnd) {
  if (!r.On || code < FirstStringCode || IsFree(work, code)) return false;
  Recent known = r.Code[code];
  if (known.Len == 0 || known.Len > StackSize || known.Len > outEnd - out) return false;
  const uint8_t* from = output + known.Pos;
  uint16_t added = s.FreeHead;
  bool parentInUse = s.PrevCode != NoCode && !IsFree(work, s.PrevCode);
  AddEntry(work, s, s.PrevCode, *from);
  Note(r, added, parentInUse);
  s.PrevCode = code;
  s.FirstByte = *from;
  std::memcpy(out, from, known.Len);
  r.Last = static_cast<int32_t>(out - output);
  r.LastLen = known.Len;
  out += known.Len;
  return true;
}

// Walks one code's string onto the stack, noting it and the entry it defines.
// A string of up to eight bytes goes straight out when the room has eight
// bytes to spare.
bool WalkCode(uint8_t* work, ShrinkState& s, RecentStrings& r, uint16_t code, uint8_t* output,
              uint8_t*& out, const uint8_t* outEnd) {
  uint16_t added = s.FreeHead;
  bool parentInUse = s.PrevCode != NoCode && !IsFree(work, s.PrevCode);
  uint64_t gathered = 0;
  if (!ExpandCode(work, s, code, gathered)) return false;
  Note(r, added, parentInUse);
  r.Last = static_cast<int32_t>(out - output);
  r.LastLen = StackSize - s.StackPos;
  // The code's string is about to be written at `out`: the next time it
  // comes in this call, it is copied from there.
  if (r.On && code >= FirstStringCode && !IsFree(work, code))
    r.Code[code] = {static_cast<uint16_t>(r.Last), static_cast<uint16_t>(r.LastLen)};
  if (r.LastLen <= 8 && outEnd - out >= 8) {
    if constexpr (std::endian::native == std::endian::big) gathered = __builtin_bswap64(gathered);
    std::memcpy(out, &gathered, 8);
    out += r.LastLen;
    s.StackPos = StackSize;
  }
  return true;
}

}  // namespace

void ShrinkInit(uint8_t* work) {
  ShrinkState s{};
  for (uint32_t code = 0; code < FirstFreeCode; ++code) {
    SetParent(work, code, 0);
    LastByte(work, code) = static_cast<uint8_t>(code);
  }
  for (uint32_t code = FirstFreeCode; code < TableSize; ++code) {
    SetParent(work, code, static_cast<uint16_t>(FreeBit | (code + 1)));
    LastByte(work, code) = 0;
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
  ShrinkState s;
  std::memcpy(&s, work + StateOffset, sizeof s);
  const uint8_t* in = input;
  const uint8_t* inEnd = input + inCount;
  uint8_t* out = output;
  uint8_t* outEnd = output + outCount;
  uint32_t bits = s.BitBuffer;
  uint32_t bitCount = s.BitCount;
  RecentStrings recent;
  recent.On = outCount >= RecentEntryRoom;
  recent.LastLen = 0;
  Forget(recent);
  while (s.Step != Phase::Done) {
    out = FlushStack(work, s, out, outEnd);
    if (s.StackPos != StackSize) break;  // out of room
    while (bitCount <= 24 && in < inEnd) {
      bits |= static_cast<uint32_t>(*in++) << bitCount;
      bitCount += 8;
    }
    if (bitCount < s.CodeSize) {  // not enough input
      if (lastBlock) s.Step = Phase::Done;
      break;
    }
    uint16_t code = static_cast<uint16_t>(bits & ((1u << s.CodeSize) - 1));
    bits >>= s.CodeSize;
    bitCount -= s.CodeSize;
    if (s.Step == Phase::Control) {
      if (code == 1) {
        if (s.CodeSize < MaxCodeSize) ++s.CodeSize;
      } else {
        PartialClear(work, s);
        Forget(recent);
      }
      s.Step = Phase::Codes;
    } else if (code == ControlCode) {
      s.Step = Phase::Control;
    } else if (!CopyRecent(work, s, recent, code, output, out, outEnd) &&
               !WalkCode(work, s, recent, code, output, out, outEnd)) {
      s.Step = Phase::Done;
    }
  }
  s.BitBuffer = bits;
  s.BitCount = static_cast<uint8_t>(bitCount);
  std::memcpy(work + StateOffset, &s, sizeof s);
  inCount = static_cast<uint16_t>(in - input);
  outCount = static_cast<uint16_t>(out - output);
  return s.Step == Phase::Done;
}
