// Method 11 decoder. The work area holds, in order: the 8192-byte history,
// the code tree (629 stored 16-bit entries), EntryCount, PositionCount, four
// words of saved decoding state, the fast loop's table of the tree, built
// once when the tree is in, and where the history ends: the history is a
// ring, so that a call adds its output without moving what is there. A call loads what it needs
// into a local record, runs the resume point it stopped at, and stores it once.
#include "expand/tree_lz.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "expand/lzw_rle.h"

namespace {

constexpr uint16_t HistorySize = 8192;
constexpr uint16_t MaxEntries = 629;
constexpr uint16_t LeafFlag = 0x8000;
constexpr uint16_t BadLeaf = 0xFFFF;  // stored for entries that cannot be decoded
constexpr uint16_t EndSymbol = 256;
constexpr uint16_t LastMatchSymbol = 509;
constexpr uint16_t MatchBase = 254;  // length = symbol - MatchBase
constexpr uint16_t PositionStart = 60;
constexpr uint16_t PositionHeld = 65535;
// The deepest leaf of a tree of 629 entries (314 pairs in a chain).
constexpr uint16_t MaxWalkDepth = 314;

constexpr size_t CodeTreeAt = HistorySize;
constexpr size_t EntryCountAt = CodeTreeAt + 2 * MaxEntries;
constexpr size_t PositionCountAt = EntryCountAt + 2;
constexpr size_t BitBufferAt = PositionCountAt + 2;
constexpr size_t TreePosAt = BitBufferAt + 2;
constexpr size_t PhaseAt = TreePosAt + 2;
constexpr size_t PendingAt = PhaseAt + 2;
constexpr size_t FastTableAt = PendingAt + 2;
constexpr unsigned FastBits = 12;  // tree bits the fast loop's table resolves at once
constexpr size_t HistoryEndAt = FastTableAt + 4 * (1u << FastBits);
static_assert(HistoryEndAt + 2 == TreeLzWorkBytes);
// The expander's one work area serves every decoder.
static_assert(TreeLzWorkBytes <= LzwRleWorkBytes);

// Where a call resumes; kept in the high byte of the phase word, the number
// of buffered bits in its low byte.
enum class Phase : uint8_t {
  Header0,        // waits for the low byte of EntryCount
  Header1,        // waits for the high byte of EntryCount
  Header2,        // waits for EntryWidth
  TreeEntries,    // TreePos entries read, BitBuffer holds part of the next
  TreeWalk,       // inside a walk: TreePos is the pair, Pending the depth
  NextSymbol,     // between symbols
  MatchNeedByte,  // length in Pending, waits for the byte that makes 8 bits
  MatchRoomTest,  // length in Pending, 8 bits in hand, waits for room
  DistanceLow,    // h in TreePos, waits for the byte of the low bits
  Done,           // sticky: the member is finished or cannot go on
};

uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void Store16(uint8_t* p, uint16_t v) {
  std::memcpy(p, &v, 2);
}

uint32_t Load32(const uint8_t* table, size_t index) {
  uint32_t v;
  std::memcpy(&v, table + 4 * index, 4);
  return v;
}

// The fixed prefix code of the distance's high part: code lengths by h, and
// for every 8-bit pattern (first bit read in bit 0) the h whose word it
// starts with. Words of one length are the consecutive canonical words,
// handed to increasing h in increasing order of their bit-reversed value.
struct DistanceTables {
  std::array<uint8_t, 256> High{};
  std::array<uint8_t, 64> Length{};
};

constexpr uint8_t DistanceLength(int h) {
  return h < 1 ? 3 : h < 4 ? 4 : h < 12 ? 5 : h < 24 ? 6 : h < 48 ? 7 : 8;
}

constexpr uint32_t Reverse(uint32_t v, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
  return r;
}

constexpr DistanceTables MakeDistanceTables() {
  DistanceTables t;
  uint32_t code = 0;
  int h = 0;
  for (int len = 3; len <= 8; ++len) {
    int first = h;
    while (h < 64 && DistanceLength(h) == len) ++h;
    int count = h - first;
    // The words of this length, as read (LSB first), sorted ascending.
    std::array<uint32_t, 64> words{};
    for (int i = 0; i < count; ++i) words[i] = Reverse(code + i, len);
    for (int i = 1; i < count; ++i)
      for (int j = i; j > 0 && words[j - 1] > words[j]; --j) {
        uint32_t w = words[j];
        words[j] = words[j - 1];
        words[j - 1] = w;
      }
    for (int i = 0; i < count; ++i) {
      t.Length[first + i] = static_cast<uint8_t>(len);
      for (uint32_t fill = words[i]; fill < 256; fill += 1u << len)
        t.High[fill] = static_cast<uint8_t>(first + i);
    }
    code = (code + count) << 1;
  }
  return t;
}

constexpr DistanceTables Distance = MakeDistanceTables();

// Both at once for the fast loop: h | code length << 8, by 8-bit pattern.
constexpr std::array<uint16_t, 256> MakeDistanceWords() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i)
    t[i] = static_cast<uint16_t>(Distance.High[i] | Distance.Length[Distance.High[i]] << 8);
  return t;
}
constexpr std::array<uint16_t, 256> DistanceWords = MakeDistanceWords();

// From this PositionCount on, every distance has 7 low bits.
constexpr uint32_t LowBitsFullFrom = 4096;

// Low distance bits for a PositionCount.
unsigned LowBitCount(uint32_t position) {
  if (position < 64) return 0;
  unsigned n = static_cast<unsigned>(std::bit_width(position)) - 6;
  return n > 7 ? 7 : n;
}

// The call's working copy of the work area's state.
struct Decoder {
  const uint8_t* In;
  const uint8_t* InEnd;
  uint8_t* OutStart;
  uint8_t* Out;
  uint8_t* OutEnd;
  uint8_t* Work;
  uint8_t* History;
  uint8_t* Tree;  // stored entries, 16 bits each
  uint32_t Bits;  // buffered bits, clean above Count
  unsigned Count;
  uint16_t Pos;
  uint16_t Pending;
  uint16_t EntryCount;
  uint16_t PositionBase;  // PositionCount at the start of the call
  uint16_t HistoryEnd;    // ring index just past the newest history byte
  Phase At;
  bool LastBlock;
};

uint16_t Entry(const Decoder& d, unsigned index) {
  return Load16(d.Tree + 2 * index);
}

uint32_t Position(const Decoder& d) {
  uint32_t p = d.PositionBase + static_cast<uint32_t>(d.Out - d.OutStart);
  return p > PositionHeld ? PositionHeld : p;
}

// Consumes k bits; past the real bits (zeros padded at the end of the
// data) the buffer simply empties.
void Drop(Decoder& d, unsigned k) {
  if (k >= d.Count) {
    d.Bits = 0;
    d.Count = 0;
  } else {
    d.Bits >>= k;
    d.Count -= k;
  }
}

// Makes at least k (≤ 8) bits available by merging one byte. False when the
// input is used up and more may come; at the end of the data the missing
// bits read as 0.
bool Need(Decoder& d, unsigned k) {
  if (d.Count >= k) return true;
  if (d.In < d.InEnd) {
    d.Bits |= static_cast<uint32_t>(*d.In++) << d.Count;
    d.Count += 8;
    return true;
  }
  return d.LastBlock;
}

// EntryCount low byte, high byte, EntryWidth. False: stop the call.
bool ReadHeader(Decoder& d) {
  while (d.At != Phase::TreeEntries) {
    if (d.In == d.InEnd) {
      if (d.LastBlock) d.At = Phase::Done;
      return false;
    }
    uint8_t byte = *d.In++;
    if (d.At == Phase::Header0) {
      d.EntryCount = byte;
      d.At = Phase::Header1;
    } else if (d.At == Phase::Header1) {
      d.EntryCount = static_cast<uint16_t>(d.EntryCount | byte << 8);
      d.At = Phase::Header2;
    } else {
      if (d.EntryCount > MaxEntries || d.EntryCount < 2 || byte == 0 || byte > 16) {
        d.At = Phase::Done;  // not a tree that can be decoded
        return false;
      }
      d.Pending = byte;  // EntryWidth while the tree is read
      d.Pos = 0;
      d.Bits = 0;
      d.Count = 0;
      d.At = Phase::TreeEntries;
    }
  }
  return true;
}

void BuildFastTable(const Decoder& d);

uint16_t StoredEntry(uint32_t value, uint16_t entryCount) {
  if (value + 1 < entryCount) return static_cast<uint16_t>(value);  // branch
  if (value < entryCount) return BadLeaf;  // a branch to the last entry: its pair would overrun
  uint32_t symbol = value - entryCount;
  return symbol > LastMatchSymbol ? BadLeaf : static_cast<uint16_t>(LeafFlag | symbol);
}

// EntryCount fields of EntryWidth bits, across byte boundaries.
bool ReadTree(Decoder& d) {
  unsigned width = d.Pending;
  uint32_t mask = (1u << width) - 1;
  while (d.Pos < d.EntryCount) {
    if (d.Count < width) {
      if (d.In == d.InEnd) {
        if (d.LastBlock) d.At = Phase::Done;
        return false;  // not enough input
      }
      d.Bits |= static_cast<uint32_t>(*d.In++) << d.Count;
      d.Count += 8;
      continue;
    }
    Store16(d.Tree + 2 * d.Pos, StoredEntry(d.Bits & mask, d.EntryCount));
    d.Bits >>= width;
    d.Count -= width;
    ++d.Pos;
  }
  std::memset(d.History, ' ', HistorySize);
  d.HistoryEnd = 0;
  BuildFastTable(d);
  d.At = Phase::NextSymbol;
  return true;
}

// Copies a match byte by byte; sources before this call's output come from
// the history window.
void CopyWithin(uint8_t*& out, unsigned length, unsigned distance, bool slack);

void CopyFromHistory(Decoder& d, unsigned length, unsigned distance) {
  std::ptrdiff_t from = (d.Out - d.OutStart) - static_cast<std::ptrdiff_t>(distance);
  unsigned early = static_cast<unsigned>(std::min<std::ptrdiff_t>(-from, length));
  unsigned at = static_cast<unsigned>(d.HistoryEnd + HistorySize + from) & (HistorySize - 1);
  unsigned first = std::min(early, HistorySize - at);  // up to the ring's end
  std::memcpy(d.Out, d.History + at, first);
  std::memcpy(d.Out + first, d.History, early - first);
  d.Out += early;
  // The rest starts at the first byte of this call's output.
  CopyWithin(d.Out, length - early, distance, false);
}

// Copies a match whose source lies in this call's output; with slack, up to
// 31 bytes past the end of the match may be overwritten.
inline void CopyWithin(uint8_t*& out, unsigned length, unsigned distance, bool slack) {
  uint8_t* dst = out;
  const uint8_t* src = out - distance;
  out += length;
  if (slack && distance >= 16) {
    // Most matches are done by the first two 16-byte moves.
    std::memcpy(dst, src, 16);
    std::memcpy(dst + 16, src + 16, 16);
    for (unsigned i = 32; i < length; i += 16) std::memcpy(dst + i, src + i, 16);
  } else if (slack && distance >= 8) {
    for (unsigned i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
  } else if (distance == 1) {
    std::memset(dst, *src, length);
  } else if (distance >= 2) {
    unsigned i = 0;
    for (; i + 2 <= length; i += 2) std::memcpy(dst + i, src + i, 2);
    if (i < length) dst[i] = src[i];
  }
}

void CopyMatch(Decoder& d, unsigned length, unsigned distance) {
  if (distance > static_cast<unsigned>(d.Out - d.OutStart))
    CopyFromHistory(d, length, distance);
  else
    CopyWithin(d.Out, length, distance, false);
}

// The fast loop: a 64-bit bit buffer refilled 8 bytes at a time and a
// table that resolves the first FastBits bits of a walk at once. It runs
// only while FastInMargin bytes of input (the longest walk plus a distance
// plus the 8-byte load) are left, so it never checks for input inside, and
// while four literals fit; a match it has no room for ends the call in the
// room test, as the resumable path would.
constexpr std::ptrdiff_t FastInMargin = 72;
constexpr uint32_t FastBranch = 1u << 24;  // entry names a pair, walk goes on
constexpr unsigned FastUsedShift = 16;
// A match whose distance code ends within the table's bits too: its high
// part h << FastHighShift, and the bits used count both codes.
constexpr uint32_t FastHigh = 1u << 25;
constexpr unsigned FastHighShift = 26;
// A literal: its byte in the low 8 bits, and where the pattern holds the
// whole code of a second literal after it, that byte in the next 8 bits and
// FastTwoLiterals; the bits used count both codes.
constexpr uint32_t FastLiteral = 1u << 22;
constexpr uint32_t FastTwoLiterals = 1u << 23;
constexpr uint32_t FastUsedMask = 0x1F;

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

void Store32(uint8_t* table, size_t index, uint32_t v) {
  std::memcpy(table + 4 * index, &v, 4);
}

// For every FastBits-bit pattern: the leaf it reaches (symbol, bits used,
// and for a match the distance's high part where its code follows within
// the pattern) or the pair it reaches at depth FastBits.
void BuildFastTable(const Decoder& d) {
  uint8_t* const table = d.Work + FastTableAt;
  struct Node {
    uint16_t Pos;
    uint16_t Code;
    unsigned Depth;
  };
  Node stack[FastBits + 2];
  int top = 0;
  stack[top++] = {static_cast<uint16_t>(d.EntryCount - 2), 0, 0};
  while (top > 0) {
    Node node = stack[--top];
    for (unsigned bit = 0; bit < 2; ++bit) {
      uint16_t e = Entry(d, node.Pos + bit);
      unsigned depth = node.Depth + 1;
      unsigned code = node.Code | bit << node.Depth;
      if (e & LeafFlag) {
        uint32_t symbol = e == BadLeaf ? 0xFFFFu : e & 0x7FFFu;
        uint32_t value = symbol | depth << FastUsedShift;
        bool match = symbol > EndSymbol && symbol <= LastMatchSymbol;
        for (unsigned fill = code; fill < (1u << FastBits); fill += 1u << depth) {
          unsigned hWord = DistanceWords[(fill >> depth) & 0xFF];
          unsigned hBits = hWord >> 8;
          if (match && depth + hBits <= FastBits)
            Store32(table, fill,
                    symbol | (depth + hBits) << FastUsedShift | FastHigh |
                        (hWord & 0xFF) << FastHighShift);
          else
            Store32(table, fill, value);
        }
      } else if (depth == FastBits) {
        Store32(table, code, e | depth << FastUsedShift | FastBranch);
      } else {
        stack[top++] = {e, static_cast<uint16_t>(code), depth};
      }
    }
  }
  // Literals, and the second literal where the pattern holds its code too.
  // The pattern after a first code of k bits is the entry's index >> k, at
  // or below the index: going down, it is still a single entry.
  for (unsigned i = 1u << FastBits; i-- > 0;) {
    uint32_t e = Load32(table, i);
    if ((e & (FastBranch | FastHigh)) != 0 || (e & 0xFFFF) >= EndSymbol) continue;
    unsigned used = (e >> FastUsedShift) & FastUsedMask;
    uint32_t next = Load32(table, i >> used);
    unsigned nextUsed = (next >> FastUsedShift) & FastUsedMask;
    e |= FastLiteral;
    if ((next & (FastBranch | FastHigh)) == 0 && (next & 0xFFFF) < EndSymbol &&
        used + nextUsed <= FastBits)
      e = (e & 0xFF) | (next & 0xFF) << 8 | (used + nextUsed) << FastUsedShift | FastLiteral |
          FastTwoLiterals;
    Store32(table, i, e);
  }
}

#define KIT_REFILL()             \
  do {                           \
    bits |= Load64(in) << count; \
    in += (63 - count) >> 3;     \
    count |= 56;                 \
  } while (0)

void FastSymbols(Decoder& d) {
  if (d.InEnd - d.In < FastInMargin || d.OutEnd - d.Out < 4) return;
  const uint8_t* const table = d.Work + FastTableAt;  // 32-bit entries, maybe unaligned
  const uint8_t* in = d.In;
  const uint8_t* inLimit = d.InEnd - FastInMargin;
  uint8_t* out = d.Out;
  uint8_t* const outStart = d.OutStart;
  uint8_t* const outEnd = d.OutEnd;
  // Where the output reaches the PositionCount from which distances have 7
  // low bits.
  const uint8_t* const fullLowBits =
      outStart + (d.PositionBase >= LowBitsFullFrom ? 0 : LowBitsFullFrom - d.PositionBase);
  uint64_t bits = d.Bits;
  unsigned count = d.Count;
  while (in <= inLimit && outEnd - out >= 4) {
    // The look-up needs only the bits in hand, so the refill waits for
    // nothing but the load; it falls short of them only after a long walk.
    if (count < FastBits) KIT_REFILL();
    uint32_t e = Load32(table, bits & ((1u << FastBits) - 1));
    KIT_REFILL();
    unsigned used = (e >> FastUsedShift) & FastUsedMask;
    const uint64_t bitsAtSymbol = bits;
    bits >>= used;
    count -= used;
    if (e & FastLiteral) {
      // One or two literals, and as many again from the same refill: 56
      // bits were in hand, the table takes at most FastBits each time.
      Store16(out, static_cast<uint16_t>(e));
      out += 1 + ((e & FastTwoLiterals) != 0);
      uint32_t e2 = Load32(table, bits & ((1u << FastBits) - 1));
      if (e2 & FastLiteral) {
        Store16(out, static_cast<uint16_t>(e2));
        out += 1 + ((e2 & FastTwoLiterals) != 0);
        unsigned used2 = (e2 >> FastUsedShift) & FastUsedMask;
        bits >>= used2;
        count -= used2;
      }
      continue;
    }
    unsigned symbol = e & 0xFFFF;
    if (e & FastBranch) {
      // Deeper than the table: on bit by bit.
      for (unsigned depth = FastBits;; ++depth) {
        if (count == 0) KIT_REFILL();
        uint16_t next = Load16(d.Tree + 2 * (symbol + (bits & 1)));
        bits >>= 1;
        --count;
        if (next & LeafFlag) {
          symbol = next == BadLeaf ? 0xFFFF : next & 0x7FFF;
          break;
        }
        if (depth + 1 >= MaxWalkDepth) {
          symbol = 0xFFFF;  // a loop in the tree
          break;
        }
        symbol = next;
      }
      if (count < 16) KIT_REFILL();  // a distance's bits after a long walk
    }
    if (symbol < EndSymbol) {
      *out++ = static_cast<uint8_t>(symbol);  // a literal deeper than the table
      continue;
    }
    if (symbol > LastMatchSymbol || symbol == EndSymbol) {
      d.At = Phase::Done;
      break;
    }
    unsigned length = symbol - MatchBase;
    std::ptrdiff_t room = outEnd - out;
    unsigned h = e >> FastHighShift;
    if (room <= static_cast<std::ptrdiff_t>(length)) {
      if (e & FastHigh) {  // the distance's code goes back to the buffer
        unsigned hBits = Distance.Length[h];
        bits = bitsAtSymbol >> (used - hBits);
        count += hBits;
      }
      d.Pending = static_cast<uint16_t>(length);
      d.At = Phase::MatchRoomTest;  // not enough room
      break;
    }
    if (!(e & FastHigh)) {
      // At least 16 bits are in hand here: the refill left 56, the table
      // took at most FastBits, and a longer walk refilled after itself.
      unsigned hWord = DistanceWords[bits & 0xFF];
      h = hWord & 0xFF;
      unsigned hBits = hWord >> 8;
      bits >>= hBits;
      count -= hBits;
    }
    unsigned n = out >= fullLowBits
                     ? 7
                     : LowBitCount(d.PositionBase + static_cast<uint32_t>(out - outStart));
    unsigned distance = (h << n) + static_cast<unsigned>(bits & ((1u << n) - 1)) + 1;
    bits >>= n;
    count -= n;
    bool slack = room >= static_cast<std::ptrdiff_t>(length) + 32;
    if (distance > static_cast<unsigned>(out - outStart)) {
      // From the history: 16 bytes at a time where neither the ring's end
      // nor the room's is near, then the rest from this call's output.
      unsigned before = distance - static_cast<unsigned>(out - outStart);  // 1 to 8192
      unsigned early = std::min(before, length);
      unsigned at = (d.HistoryEnd + HistorySize - before) & (HistorySize - 1);
      if (slack && at + early + 16 <= HistorySize) {
        for (unsigned i = 0; i < early; i += 16) std::memcpy(out + i, d.History + at + i, 16);
        out += early;
        // The rest, if any, starts at the first byte of this call's output.
        if (length > early) CopyWithin(out, length - early, distance, true);
      } else {
        d.Out = out;
        CopyFromHistory(d, length, distance);
        out = d.Out;
      }
    } else {
      CopyWithin(out, length, distance, slack);
    }
  }
  // Hand back the whole bytes loaded but not used; keep at most 16 bits.
  unsigned giveBack = count > 16 ? (count - 9) / 8 : 0;
  in -= giveBack;
  count -= 8 * giveBack;
  d.Bits = static_cast<uint32_t>(bits & ((uint64_t{1} << count) - 1));
  d.Count = count;
  d.In = in;
  d.Out = out;
}

#undef KIT_REFILL

// One walk from the pair in Pos down to a leaf, a bit at a time. Returns the
// symbol, or -1 to stop the call (phase set accordingly).
int WalkTree(Decoder& d) {
  for (;;) {
    if (d.Count == 0) {
      std::ptrdiff_t left = d.InEnd - d.In;
      if (left == 0) {
        if (d.LastBlock) d.At = Phase::Done;
        return -1;  // not enough input
      }
      d.Bits = d.In[0];
      d.Count = 8;
      if (left >= 2) {
        d.Bits |= static_cast<uint32_t>(d.In[1]) << 8;
        d.Count = 16;
      }
      d.In += d.Count / 8;
    }
    uint16_t e = Entry(d, d.Pos + (d.Bits & 1));
    d.Bits >>= 1;
    --d.Count;
    ++d.Pending;
    if (e & LeafFlag) return e == BadLeaf ? (d.At = Phase::Done, -1) : e & 0x7FFF;
    if (d.Pending >= MaxWalkDepth) {
      d.At = Phase::Done;  // a loop in the tree
      return -1;
    }
    d.Pos = e;
  }
}

// The symbol loop, resuming at d.At. Returns when the call must stop.
void DecodeSymbols(Decoder& d) {
  bool triedFast = false;
  for (;;) {
    switch (d.At) {
      case Phase::NextSymbol:
        if (!triedFast) {
          triedFast = true;
          FastSymbols(d);
          if (d.At != Phase::NextSymbol || d.Out == d.OutEnd) return;  // output full
        }
        d.Pos = static_cast<uint16_t>(d.EntryCount - 2);
        d.Pending = 0;
        d.At = Phase::TreeWalk;
        [[fallthrough]];
      case Phase::TreeWalk: {
        int symbol = WalkTree(d);
        if (symbol < 0) return;
        if (symbol < EndSymbol) {
          *d.Out++ = static_cast<uint8_t>(symbol);
          d.At = Phase::NextSymbol;
          if (d.Out == d.OutEnd) return;  // output full
          continue;
        }
        if (symbol == EndSymbol) {
          d.At = Phase::Done;
          return;
        }
        d.Pending = static_cast<uint16_t>(symbol - MatchBase);
        d.At = Phase::MatchNeedByte;
        [[fallthrough]];
      }
      case Phase::MatchNeedByte:
      case Phase::MatchRoomTest: {
        unsigned length = d.Pending & 0xFF;
        if (!Need(d, 8)) return;  // not enough input
        d.At = Phase::MatchRoomTest;
        if (d.OutEnd - d.Out <= static_cast<std::ptrdiff_t>(length)) return;  // not enough room
        unsigned h = Distance.High[d.Bits & 0xFF];
        Drop(d, Distance.Length[h]);
        d.Pos = static_cast<uint16_t>(h);
        d.At = Phase::DistanceLow;
        [[fallthrough]];
      }
      case Phase::DistanceLow: {
        unsigned length = d.Pending & 0xFF;
        unsigned n = LowBitCount(Position(d));
        d.Pending = static_cast<uint16_t>(length | n << 8);
        if (!Need(d, n)) return;  // not enough input
        unsigned low = d.Bits & ((1u << n) - 1);
        Drop(d, n);
        CopyMatch(d, length, (static_cast<unsigned>(d.Pos) << n) + low + 1);
        d.At = Phase::NextSymbol;
        continue;
      }
      default:
        d.At = Phase::Done;
        return;
    }
  }
}

void Run(Decoder& d) {
  if (d.At < Phase::TreeEntries && !ReadHeader(d)) return;
  if (d.At == Phase::TreeEntries && !ReadTree(d)) return;
  if (d.At != Phase::Done) DecodeSymbols(d);
}

void LoadState(Decoder& d, uint8_t* work) {
  d.Work = work;
  d.History = work;
  d.Tree = work + CodeTreeAt;
  d.EntryCount = Load16(work + EntryCountAt);
  d.PositionBase = Load16(work + PositionCountAt);
  d.Bits = Load16(work + BitBufferAt);
  d.Pos = Load16(work + TreePosAt);
  uint16_t phase = Load16(work + PhaseAt);
  d.At = static_cast<Phase>(phase >> 8);
  d.Count = phase & 0xFF;
  d.Pending = Load16(work + PendingAt);
  d.HistoryEnd = Load16(work + HistoryEndAt) & (HistorySize - 1);
  if (d.At > Phase::Done || d.Count > 16) d.At = Phase::Done;
}

void StoreState(const Decoder& d) {
  uint8_t* work = d.Work;
  Store16(work + EntryCountAt, d.EntryCount);
  Store16(work + PositionCountAt, static_cast<uint16_t>(Position(d)));
  Store16(work + BitBufferAt, static_cast<uint16_t>(d.Bits));
  Store16(work + TreePosAt, d.Pos);
  Store16(work + PhaseAt, static_cast<uint16_t>(static_cast<unsigned>(d.At) << 8 | d.Count));
  Store16(work + PendingAt, d.Pending);
  Store16(work + HistoryEndAt, d.HistoryEnd);
}

// The last min(produced, 8192) bytes of the call's output join the history,
// in place of its oldest.
void AppendHistory(Decoder& d) {
  size_t n = std::min<size_t>(static_cast<size_t>(d.Out - d.OutStart), HistorySize);
  const uint8_t* from = d.Out - n;
  size_t first = std::min<size_t>(n, HistorySize - d.HistoryEnd);  // up to the ring's end
  std::memcpy(d.History + d.HistoryEnd, from, first);
  std::memcpy(d.History, from + first, n - first);
  d.HistoryEnd = static_cast<uint16_t>((d.HistoryEnd + n) & (HistorySize - 1));
}

}  // namespace

uint8_t TreeLzDistanceHigh(uint8_t bits) {
  return Distance.High[bits];
}
uint8_t TreeLzDistanceLength(uint8_t high) {
  return Distance.Length[high & 63];
}

uint16_t TreeLzWorkSize() {
  return TreeLzWorkBytes;
}

void TreeLzInit(uint8_t* work) {
  std::memset(work + CodeTreeAt, 0, TreeLzWorkBytes - CodeTreeAt);
  Store16(work + PositionCountAt, PositionStart);
  Store16(work + PhaseAt, static_cast<uint16_t>(static_cast<unsigned>(Phase::Header0) << 8));
}

bool TreeLzDecode(const uint8_t* input, uint16_t& inCount, uint8_t* output, uint16_t& outCount,
                  uint8_t* work, bool lastBlock) {
  Decoder d;
  LoadState(d, work);
  d.In = input;
  d.InEnd = input + inCount;
  d.OutStart = d.Out = output;
  d.OutEnd = output + outCount;
  d.LastBlock = lastBlock;
  Run(d);
  if (d.At != Phase::Done) AppendHistory(d);
  StoreState(d);
  inCount = static_cast<uint16_t>(d.In - input);
  outCount = static_cast<uint16_t>(d.Out - output);
  return d.At == Phase::Done;
}
