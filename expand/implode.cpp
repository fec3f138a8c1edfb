// ZIP method 6 (implode): tree descriptions at the start of the data, then
// tokens read least significant bit first: a flag bit, then a literal (raw
// or from the literal tree) or a match (low distance bits raw, high distance
// bits from the distance tree, length from the length tree).
//
// A call writes its bytes to the output only; matches that reach back past
// the call's first byte read the history, and the history takes the call's
// last 8192 bytes when the call ends.
#include "expand/implode.h"

#include <bit>
#include <cstring>

#include "expand/lzw_rle.h"

namespace {

// Work area: history (scratch while the descriptions are read), the three
// trees, saved state, then the fast loop's tables, built once when the trees
// are in: the literal tree's, the distance and length trees', the one that
// resolves a match's distance and length codes together, and the one that
// resolves a token's flag with its literal code.
constexpr uint32_t HistorySize = 8192;
constexpr uint32_t HistoryMask = HistorySize - 1;
constexpr uint32_t LiteralTreeOffset = HistorySize;
constexpr uint32_t LiteralEntries = 512;
constexpr uint32_t DistanceTreeOffset = LiteralTreeOffset + 2 * LiteralEntries;
constexpr uint32_t SmallEntries = 128;
constexpr uint32_t LengthTreeOffset = DistanceTreeOffset + 2 * SmallEntries;
constexpr uint32_t StateOffset = LengthTreeOffset + 2 * SmallEntries;
static_assert(StateOffset == 9728, "implode work area layout");
constexpr uint32_t LiteralTableBits = 10;
constexpr uint32_t DistanceTableBits = 8;
constexpr uint32_t LengthTableBits = 11;
constexpr uint32_t MatchTableBits = 13;
constexpr uint32_t LiteralTableOffset = 9760;
constexpr uint32_t DistanceTableOffset = LiteralTableOffset + (2u << LiteralTableBits);
constexpr uint32_t LengthTableOffset = DistanceTableOffset + (2u << DistanceTableBits);
constexpr uint32_t MatchTableOffset = LengthTableOffset + (2u << LengthTableBits);
constexpr uint32_t TokenTableBits = 11;
constexpr uint32_t TokenTableOffset = MatchTableOffset + (2u << MatchTableBits);
static_assert(TokenTableOffset + (2u << TokenTableBits) == ImplodeWorkBytes,
              "implode work area layout");
// The expander's one work area serves every decoder.
static_assert(ImplodeWorkBytes <= LzwRleWorkBytes, "implode work area fits the expander's");

// A tree entry: 0 = unassigned branch, LeafBit | symbol, or the index of the
// inner node whose two entries follow at 2 * index (the root is node 0).
constexpr uint16_t LeafBit = 0x8000;
constexpr int NeedMoreBits = -1;
constexpr int Unassigned = -2;
constexpr int MaxCodeLength = 16;
constexpr uint32_t LengthEscape = 63;

enum class Phase : uint8_t {
  Descriptions,  // reading the tree descriptions byte by byte
  Tokens,        // before a token, or inside a match still to copy
  Done,          // the member has ended (sticky)
};

enum Tree : uint8_t { LiteralTree = 0, LengthTree = 1, DistanceTree = 2 };

struct ImplodeState {
  uint64_t BitBuffer;
  uint16_t HistoryPos;
  uint16_t MatchLeft;  // bytes of the current match still to copy
  uint16_t MatchDistance;
  uint16_t DescNeed;  // bytes of this description after its count byte; 0 = count not read
  uint16_t DescGot;
  uint8_t BitCount;
  Phase Step;
  uint8_t NextTree;
  uint8_t BigWindow;
  uint8_t HasLiteralTree;
};
static_assert(sizeof(ImplodeState) <= LiteralTableOffset - StateOffset, "implode state fits");

uint16_t Entry(const uint8_t* tree, uint32_t index) {
  uint16_t value;
  std::memcpy(&value, tree + 2 * index, 2);
  return value;
}
void SetEntry(uint8_t* tree, uint32_t index, uint16_t value) {
  std::memcpy(tree + 2 * index, &value, 2);
}

uint8_t* TreeArea(uint8_t* work, uint8_t tree) {
  return work + (tree == LiteralTree  ? LiteralTreeOffset
                 : tree == LengthTree ? LengthTreeOffset
                                      : DistanceTreeOffset);
}

// Builds a tree from its description: bit lengths sorted by length and then
// symbol, codes assigned from the longest up. False when the description does
// not give exactly `symbols` lengths or the codes do not form a prefix code.
bool BuildTree(uint8_t* tree, uint32_t entries, uint32_t symbols, const uint8_t* desc,
               uint32_t descBytes) {
  uint8_t lengths[256];
  uint32_t count = 0;
  uint16_t first[MaxCodeLength + 2] = {};  // where each length begins in order
  for (uint32_t i = 0; i < descBytes; ++i) {
    uint32_t repeat = (desc[i] >> 4) + 1u;
    if (count + repeat > symbols) return false;
    uint32_t length = (desc[i] & 15) + 1u;
    std::memset(lengths + count, static_cast<int>(length), repeat);
    first[length + 1] = static_cast<uint16_t>(first[length + 1] + repeat);
    count += repeat;
  }
  if (count != symbols) return false;
  // A stable counting sort: by length, and by symbol within a length.
  for (int length = 1; length <= MaxCodeLength; ++length) first[length + 1] += first[length];
  uint16_t order[256];
  for (uint32_t symbol = 0; symbol < symbols; ++symbol)
    order[first[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  std::memset(tree, 0, 2 * entries);
  // Codes are placed in increasing order, each as a range of 16-bit values
  // (first bit read = most significant). A code shares its path with the
  // code before it as far as their bits agree and needs new nodes below; it
  // collides with an earlier code exactly when its range starts inside the
  // range of the code before it.
  uint16_t path[MaxCodeLength];  // the node at each depth of the last code's path
  path[0] = 0;
  uint32_t code = 0, increment = 0, nextNode = 1, prevStart = 0, prevEnd = 0;
  int lastLength = 0;
  for (uint32_t i = symbols; i-- > 0;) {
    code += increment;
    int length = lengths[order[i]];
    if (length != lastLength) {
      lastLength = length;
      increment = 1u << (MaxCodeLength - length);
    }
    if (code > 0xFFFF) return false;
    uint32_t start = code & ~(increment - 1);
    if (start < prevEnd) return false;
    int depth = prevEnd == 0 ? 0 : std::countl_zero(static_cast<uint16_t>(start ^ prevStart));
    if (depth > length - 1) depth = length - 1;
    for (; depth < length - 1; ++depth) {
      if (nextNode >= entries / 2) return false;  // the node space is used up
      SetEntry(tree, 2u * path[depth] + ((start >> (15 - depth)) & 1),
               static_cast<uint16_t>(nextNode));
      path[depth + 1] = static_cast<uint16_t>(nextNode++);
    }
    SetEntry(tree, 2u * path[depth] + ((start >> (15 - depth)) & 1),
             static_cast<uint16_t>(LeafBit | order[i]));
    prevStart = start;
    prevEnd = start + increment;
  }
  return true;
}

void BuildFastTables(uint8_t* work, bool literalTree);

// Reads the descriptions into the history, building each tree once its bytes
// are in. False when a description is damaged.
bool ReadDescriptions(uint8_t* work, ImplodeState& s, const uint8_t*& in, const uint8_t* inEnd) {
  while (in < inEnd && s.Step == Phase::Descriptions) {
    if (s.DescNeed == 0) {
      s.DescNeed = static_cast<uint16_t>(*in++ + 1);
      s.DescGot = 0;
      continue;
    }
    uint32_t take = static_cast<uint32_t>(inEnd - in);
    if (take > static_cast<uint32_t>(s.DescNeed - s.DescGot)) take = s.DescNeed - s.DescGot;
    std::memcpy(work + s.DescGot, in, take);
    in += take;
    s.DescGot = static_cast<uint16_t>(s.DescGot + take);
    if (s.DescGot < s.DescNeed) break;  // not enough input
    bool literal = s.NextTree == LiteralTree;
    if (!BuildTree(TreeArea(work, s.NextTree), literal ? LiteralEntries : SmallEntries,
                   literal ? 256 : 64, work, s.DescNeed)) {
      return false;
    }
    s.DescNeed = 0;
    if (++s.NextTree > DistanceTree) {
      BuildFastTables(work, s.HasLiteralTree);
      std::memset(work, 0, HistorySize);  // a distance before the start reads zeros
      s.HistoryPos = 0;
      s.Step = Phase::Tokens;
    }
  }
  return true;
}

// Walks the tree over the bits from `used` on: the symbol, NeedMoreBits or
// Unassigned (used then counts the bits up to the bad branch).
int DecodeSymbol(const uint8_t* tree, uint64_t bits, uint32_t available, uint32_t& used) {
  uint32_t node = 0;
  for (;;) {
    if (used >= available) return NeedMoreBits;
    uint16_t entry = Entry(tree, 2 * node + ((bits >> used) & 1));
    ++used;
    if (entry & LeafBit) return entry & 0xFF;
    if (entry == 0) return Unassigned;
    node = entry;
  }
}

struct Token {
  uint32_t Length;  // 0 = literal
  uint32_t Value;   // the literal byte or the match distance
};

// Decodes one token from the bit buffer without consuming it: 0 on success,
// else NeedMoreBits or Unassigned. `used` is the bits the token took.
int DecodeToken(uint8_t* work, const ImplodeState& s, uint64_t bits, uint32_t available,
                uint32_t& used, Token& token) {
  used = 0;
  if (available < 1) return NeedMoreBits;
  used = 1;
  if (bits & 1) {
    token.Length = 0;
    if (s.HasLiteralTree) {
      int symbol = DecodeSymbol(TreeArea(work, LiteralTree), bits, available, used);
      if (symbol < 0) return symbol;
      token.Value = static_cast<uint32_t>(symbol);
    } else {
      if (available < 9) return NeedMoreBits;
      token.Value = (bits >> 1) & 0xFF;
      used = 9;
    }
    return 0;
  }
  uint32_t lowBits = s.BigWindow ? 7 : 6;
  if (available < used + lowBits) return NeedMoreBits;
  uint32_t low = (bits >> used) & ((1u << lowBits) - 1);
  used += lowBits;
  int high = DecodeSymbol(TreeArea(work, DistanceTree), bits, available, used);
  if (high < 0) return high;
  int length = DecodeSymbol(TreeArea(work, LengthTree), bits, available, used);
  if (length < 0) return length;
  token.Length = static_cast<uint32_t>(length);
  if (token.Length == LengthEscape) {
    if (available < used + 8) return NeedMoreBits;
    token.Length += (bits >> used) & 0xFF;
    used += 8;
  }
  token.Length += s.HasLiteralTree ? 3 : 2;
  token.Value = ((static_cast<uint32_t>(high) << lowBits) | low) + 1;
  return 0;
}

// Where a call's output goes: `Start` is its first byte, and the history ends
// (at HistoryPos) with the byte just before it.
struct Sink {
  const uint8_t* History;
  uint32_t HistoryPos;
  uint8_t* Start;
};

// Copies n bytes from `distance` back, one at a time: from the history while
// the source lies before the call's output, then from the output.
uint8_t* CopyBytes(Sink sink, uint8_t* out, uint32_t distance, uint32_t n) {
  uint32_t produced = static_cast<uint32_t>(out - sink.Start);
  for (; n > 0 && distance > produced; --n, ++produced)
    *out++ = sink.History[(sink.HistoryPos + produced - distance) & HistoryMask];
  const uint8_t* from = out - distance;
  for (uint32_t i = 0; i < n; ++i) out[i] = from[i];
  return out + n;
}

// Appends the call's output to the history, keeping its last 8192 bytes.
void AppendHistory(uint8_t* history, ImplodeState& s, const uint8_t* data, uint32_t n) {
  uint32_t keep = n < HistorySize ? n : HistorySize;
  uint32_t pos = (s.HistoryPos + n - keep) & HistoryMask;
  uint32_t first = HistorySize - pos < keep ? HistorySize - pos : keep;
  std::memcpy(history + pos, data + n - keep, first);
  std::memcpy(history, data + n - keep + first, keep - first);
  s.HistoryPos = static_cast<uint16_t>((s.HistoryPos + n) & HistoryMask);
}

// The fast loop: a 64-bit bit buffer refilled 8 bytes at a time, so every
// token (at most 1 + 7 + 16 + 16 + 8 = 48 bits) finds its bits in the
// buffer, and the work area's tables that resolve the first bits of each tree walk.
// It runs only while FastInMargin bytes of input (a token's two 8-byte
// loads: one before its look-ups when the bits in hand are few, one after,
// up to 7 bytes further on) and FastRoomMargin bytes of room are left, so it
// never checks for input inside; a match copied 16 bytes at a time may
// overrun by 31, so one without that much room beyond it ends the loop.
// Anything unusual (an unassigned branch, a match near the end of the room)
// goes back, unconsumed, to the careful loop.
constexpr std::ptrdiff_t FastInMargin = 24;
constexpr std::ptrdiff_t CopyOverrun = 31;
constexpr std::ptrdiff_t FastRoomMargin = 2 + CopyOverrun;
// A table entry: 0 = the walk meets an unassigned branch (leave it to the
// careful loop), symbol << 8 | FastLeaf | bits, or node << 8 | bits when the
// walk goes on below the table's depth; the bits used come out with one mask.
constexpr uint16_t FastLeaf = 0x20;
constexpr uint32_t FastValueShift = 8;
constexpr uint32_t FastBitsMask = 0x1F;
// A match table entry: distance high part | length symbol << 6 | bits used
// << 12 when both codes end within MatchTableBits; MatchPending | the
// distance code's bits << 6 | distance high part when only the distance code
// does, so that the length comes from its own table; MatchWalk when the
// distance code goes on past the distance table.
constexpr uint32_t MatchUsedShift = 12;
constexpr uint32_t MatchWalk = 14u << MatchUsedShift;
constexpr uint32_t MatchPending = 15u << MatchUsedShift;
static_assert(MatchTableBits < 14, "the bits used leave the two marks free");

uint32_t TableEntry(const uint8_t* table, uint32_t index) {
  uint16_t value;
  std::memcpy(&value, table + 2 * index, 2);
  return value;
}

// For every tableBits-bit pattern (first bit read lowest): the leaf it
// reaches, the unassigned branch, or the node it reaches at full depth.
void BuildFastTable(const uint8_t* tree, uint8_t* table, uint32_t tableBits) {
  struct Pending {
    uint16_t Node;
    uint16_t Pattern;
    uint32_t Depth;
  };
  Pending stack[(LiteralTableBits > LengthTableBits ? LiteralTableBits : LengthTableBits) + 2];
  int top = 0;
  stack[top++] = {0, 0, 0};
  while (top > 0) {
    Pending p = stack[--top];
    for (uint32_t bit = 0; bit < 2; ++bit) {
      uint16_t e = Entry(tree, 2u * p.Node + bit);
      uint32_t depth = p.Depth + 1;
      uint32_t pattern = p.Pattern | bit << p.Depth;
      if ((e & LeafBit) || e == 0 || depth == tableBits) {
        uint16_t value =
            e == 0        ? 0
            : e & LeafBit ? static_cast<uint16_t>((e & 0xFF) << FastValueShift | FastLeaf | depth)
                          : static_cast<uint16_t>(e << FastValueShift | depth);
        for (uint32_t fill = pattern; fill < (1u << tableBits); fill += 1u << depth)
          SetEntry(table, fill, value);
      } else {
        stack[top++] = {e, static_cast<uint16_t>(pattern), depth};
      }
    }
  }
}

// The match table from the distance and length tables: every distance code
// of d bits resolved by its table, followed by every length code that ends
// within the MatchTableBits - d bits left, or else by the pending mark.
void BuildMatchTable(const uint8_t* distance, const uint8_t* length, uint8_t* match) {
  // The length codes the table resolves, each once (at most one per symbol):
  // pairing every distance code with every pattern of the length table would
  // cost more than the fills themselves for a small member.
  struct LengthCode {
    uint16_t Code, Entry;
  };
  constexpr uint32_t LengthSymbols = 64;
  LengthCode codes[LengthSymbols];
  uint32_t count = 0;
  for (uint32_t l = 0; l < (1u << LengthTableBits) && count < LengthSymbols; ++l) {
    uint32_t le = TableEntry(length, l);
    uint32_t lBits = le & FastBitsMask;
    if ((le & FastLeaf) && l >> lBits == 0 && lBits < MatchTableBits)
      codes[count++] = {static_cast<uint16_t>(l), static_cast<uint16_t>(le)};
  }
  for (uint32_t i = 0; i < (1u << MatchTableBits); ++i) SetEntry(match, i, MatchWalk);
  for (uint32_t d = 0; d < (1u << DistanceTableBits); ++d) {
    uint32_t de = TableEntry(distance, d);
    uint32_t dBits = de & FastBitsMask;
    // Only the pattern that is the code itself, with nothing above it.
    if (!(de & FastLeaf) || d >> dBits != 0 || dBits >= MatchTableBits) continue;
    uint16_t pending = static_cast<uint16_t>(MatchPending | dBits << 6 | (de >> FastValueShift));
    for (uint32_t fill = d; fill < (1u << MatchTableBits); fill += 1u << dBits)
      SetEntry(match, fill, pending);
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t l = codes[k].Code, le = codes[k].Entry;
      uint32_t lBits = le & FastBitsMask;
      if (dBits + lBits > MatchTableBits) continue;
      uint32_t bits = dBits + lBits;
      uint16_t value = static_cast<uint16_t>((de >> FastValueShift) | (le >> FastValueShift) << 6 |
                                             bits << MatchUsedShift);
      for (uint32_t fill = d | l << dBits; fill < (1u << MatchTableBits); fill += 1u << bits)
        SetEntry(match, fill, value);
    }
  }
}

// A token table entry, looked up by the TokenTableBits bits at a token: the
// literal symbol << 8 | TokenLiteral when the flag and the literal code fit,
// TokenNextMatch when the bit after them (or the flag itself) says a match
// comes next, and the bits the literal takes (0 without one). An entry with
// neither flag is a literal whose code is longer, or an unassigned branch.
constexpr uint32_t TokenLiteral = 0x80;
constexpr uint32_t TokenNextMatch = 0x40;
constexpr uint32_t TokenBitsMask = 0x0F;
static_assert(TokenTableBits <= TokenBitsMask, "the bits used fit the entry");
// The same field under the mask that a 64-bit shift applies to its count
// anyway, so that shifting by it needs no mask of its own.
constexpr uint32_t TokenShiftMask = 0x3F;
static_assert((TokenShiftMask & (TokenLiteral | TokenNextMatch)) == 0,
              "the flags lie above the shift's mask");

void BuildTokenTable(const uint8_t* tree, uint8_t* table) {
  for (uint32_t i = 0; i < (1u << TokenTableBits); ++i) {
    uint16_t value = 0;
    if (!(i & 1)) {
      value = TokenNextMatch;
    } else {
      uint32_t node = 0;
      for (uint32_t depth = 1; depth < TokenTableBits; ++depth) {
        uint16_t e = Entry(tree, 2 * node + ((i >> depth) & 1));
        if (e & LeafBit) {
          uint32_t used = depth + 1;
          value = static_cast<uint16_t>((e & 0xFF) << 8 | TokenLiteral | used);
          if (used < TokenTableBits && !((i >> used) & 1)) value |= TokenNextMatch;
          break;
        }
        if (e == 0) break;
        node = e;
      }
    }
    SetEntry(table, i, value);
  }
}

void BuildFastTables(uint8_t* work, bool literalTree) {
  if (literalTree) {
    BuildTokenTable(TreeArea(work, LiteralTree), work + TokenTableOffset);
    BuildFastTable(TreeArea(work, LiteralTree), work + LiteralTableOffset, LiteralTableBits);
  }
  BuildFastTable(TreeArea(work, DistanceTree), work + DistanceTableOffset, DistanceTableBits);
  BuildFastTable(TreeArea(work, LengthTree), work + LengthTableOffset, LengthTableBits);
  BuildMatchTable(work + DistanceTableOffset, work + LengthTableOffset, work + MatchTableOffset);
}

// One symbol from the bits at `used`: its table entry, then the walk on
// below the table. The symbol, or -1 for the careful loop.
// The same from the table entry e of the bits b (the buffer from `used` on).
inline int FastSymbolAt(uint32_t e, const uint8_t* tree, uint64_t b, uint32_t& used) {
  uint32_t depth = e & FastBitsMask;
  if (e & FastLeaf) {
    used += depth;
    return static_cast<int>(e >> FastValueShift);
  }
  if (e == 0) return -1;
  uint32_t node = e >> FastValueShift;
  for (; depth < MaxCodeLength; ++depth) {
    uint16_t next = Entry(tree, 2 * node + ((b >> depth) & 1));
    if (next & LeafBit) {
      used += depth + 1;
      return next & 0xFF;
    }
    if (next == 0) return -1;
    node = next;
  }
  return -1;  // deeper than any code: leave it to the careful loop
}

inline int FastSymbol(const uint8_t* table, uint32_t tableBits, const uint8_t* tree, uint64_t bits,
                      uint32_t& used) {
  uint64_t b = bits >> used;
  return FastSymbolAt(TableEntry(table, static_cast<uint32_t>(b & ((1u << tableBits) - 1))), tree,
                      b, used);
}

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Copies a whole match; the room margin allows copies that overrun by 31.
inline uint8_t* FastCopy(Sink sink, uint8_t* out, uint32_t distance, uint32_t length) {
  uint32_t produced = static_cast<uint32_t>(out - sink.Start);
  if (distance > produced) {
    // All from the history, 16 bytes at a time, when it does not wrap.
    uint32_t at = (sink.HistoryPos + HistorySize - (distance - produced)) & HistoryMask;
    if (distance - produced < length || at + length + 16 > HistorySize)
      return CopyBytes(sink, out, distance, length);
    for (uint32_t i = 0; i < length; i += 16) std::memcpy(out + i, sink.History + at + i, 16);
    return out + length;
  }
  const uint8_t* from = out - distance;
  if (distance >= 16) {
    // Most matches are done by the first two 16-byte moves.
    std::memcpy(out, from, 16);
    std::memcpy(out + 16, from + 16, 16);
    for (uint32_t i = 32; i < length; i += 16) std::memcpy(out + i, from + i, 16);
  } else if (distance >= 8) {
    for (uint32_t i = 0; i < length; i += 8) std::memcpy(out + i, from + i, 8);
  } else if (distance == 1) {
    std::memset(out, *from, length);
  } else {
    for (uint32_t i = 0; i < length; ++i) out[i] = from[i];
  }
  return out + length;
}

// The fast loop for raw literals, one instance per number of low distance
// bits.
template <uint32_t lowBits>
uint8_t* FastTokensRaw(uint8_t* work, ImplodeState& s, Sink sink, const uint8_t*& inRef,
                       const uint8_t* inEnd, uint8_t* out, const uint8_t* limit) {
  const uint8_t* distanceTree = TreeArea(work, DistanceTree);
  const uint8_t* lengthTree = TreeArea(work, LengthTree);
  const uint8_t* distanceTable = work + DistanceTableOffset;
  const uint8_t* lengthTable = work + LengthTableOffset;
  const uint8_t* matchTable = work + MatchTableOffset;
  constexpr uint32_t minMatch = 2;
  const uint8_t* in = inRef;
  const uint8_t* inLimit = inEnd - FastInMargin;
  const uint8_t* outLimit = limit - FastRoomMargin;
  uint64_t bits = s.BitBuffer;
  uint32_t count = s.BitCount;
  while (in <= inLimit && out <= outLimit) {
    // The first look-ups of a token need only the bits in hand, so that the
    // refill waits for nothing but its load; they fall short only after a
    // long run of literals.
    if (count < 1 + 7 + MatchTableBits) {
      bits |= Load64(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
    }
    const uint32_t m = TableEntry(
        matchTable, static_cast<uint32_t>(bits >> (1 + lowBits)) & ((1u << MatchTableBits) - 1));
    // The kind of token from the bits in hand too, so that a wrong guess
    // of it comes to light without waiting for the refill.
    const bool literal = bits & 1;
    bits |= Load64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
    uint32_t used = 1;
    if (literal) {
      // The run of literals that the buffer holds, up to 6 (54 bits), at
      // once: the flags at every ninth bit gathered by one multiply into
      // bits 40 to 45 (no two partial products meet, and none lands on bit
      // 46, so the run stops at 6), and all six bytes stored, of which the
      // run's count are kept.
      const uint64_t flags = ((bits & 0x0000201008040201) * 0x0000010101010101) >> 40;
      const uint32_t run = static_cast<uint32_t>(std::countr_zero(~flags));
      for (uint32_t i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(bits >> (1 + 9 * i));
      out += run;
      used = 9 * run;
    } else {  // a match
      uint32_t low = static_cast<uint32_t>(bits >> 1) & ((1u << lowBits) - 1);
      used += lowBits;
      int high = static_cast<int>(m & 63);
      uint32_t n = (m >> 6) & 63;
      if (m < MatchWalk) [[likely]] {
        used += m >> MatchUsedShift;
      } else {
        if (m >= MatchPending) {  // the length code goes on past the table
          used += n;
        } else {  // so does the distance code: one tree at a time
          high = FastSymbol(distanceTable, DistanceTableBits, distanceTree, bits, used);
          if (high < 0) break;
        }
        int length = FastSymbol(lengthTable, LengthTableBits, lengthTree, bits, used);
        if (length < 0) break;
        n = static_cast<uint32_t>(length);
      }
      if (n == LengthEscape) {
        n += static_cast<uint32_t>(bits >> used) & 0xFF;
        used += 8;
      }
      uint32_t distance = ((static_cast<uint32_t>(high) << lowBits) | low) + 1;
      if (limit - out < static_cast<std::ptrdiff_t>(n + minMatch) + CopyOverrun) break;
      out = FastCopy(sink, out, distance, n + minMatch);
    }
    bits >>= used;
    count -= used;
  }
  // Bits above the count stand for bytes not yet consumed: clear them.
  s.BitBuffer = count < 64 ? bits & ((uint64_t{1} << count) - 1) : bits;
  s.BitCount = static_cast<uint8_t>(count);
  inRef = in;
  return out;
}

// The fast loop for coded literals, one instance per number of low distance
// bits. Every round takes the literal that the token table may find at the
// bits without a branch (its byte is stored all the same and counted only
// when there is one), and then the match that follows it; a run of
// literals, or one whose code is longer than the table, goes round a loop of
// its own first. So the usual choice between literal and match is made by
// data, not by a branch.
template <uint32_t lowBits>
uint8_t* FastTokensCoded(uint8_t* work, ImplodeState& s, Sink sink, const uint8_t*& inRef,
                         const uint8_t* inEnd, uint8_t* out, const uint8_t* limit) {
  const uint8_t* literalTree = TreeArea(work, LiteralTree);
  const uint8_t* distanceTree = TreeArea(work, DistanceTree);
  const uint8_t* lengthTree = TreeArea(work, LengthTree);
  const uint8_t* literalTable = work + LiteralTableOffset;
  const uint8_t* distanceTable = work + DistanceTableOffset;
  const uint8_t* lengthTable = work + LengthTableOffset;
  const uint8_t* matchTable = work + MatchTableOffset;
  const uint8_t* tokenTable = work + TokenTableOffset;
  constexpr uint32_t minMatch = 3;
  constexpr uint32_t maxToken = 1 + lowBits + 2 * MaxCodeLength + 8;
  static_assert(1 + lowBits + DistanceTableBits + MaxCodeLength + 8 <= 56 - TokenTableBits,
                "a match with a short distance code fits the bits left after a literal");
  const uint8_t* in = inRef;
  const uint8_t* inLimit = inEnd - FastInMargin;
  const uint8_t* outLimit = limit - FastRoomMargin;
  uint64_t bits = s.BitBuffer;
  uint32_t count = s.BitCount;
  while (in <= inLimit && out <= outLimit) {
    // The look-up needs only the bits in hand, so that the refill waits
    // for nothing but its load.
    if (count < TokenTableBits) {
      bits |= Load64(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
    }
    uint32_t e = TableEntry(tokenTable, static_cast<uint32_t>(bits) & ((1u << TokenTableBits) - 1));
    bits |= Load64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
    *out = static_cast<uint8_t>(e >> 8);
    out += (e / TokenLiteral) & 1;
    bits >>= e & TokenShiftMask;
    count -= e & TokenBitsMask;
    if (!(e & TokenNextMatch)) {
      // A run of literals, two look-ups a round: the second one, at a
      // match, finds no literal and takes no bits, so that the run's end is
      // tested once a round. Each refill is checked against the limits:
      // between two refills at most 14 literals of 2 bits or more, which the
      // room margin holds.
      for (;;) {
        if (count < MaxCodeLength + 1 + 2 * TokenTableBits) {
          if (in > inLimit || out > outLimit) goto leave;
          bits |= Load64(in) << count;
          in += (63 - count) >> 3;
          count |= 56;
        }
        if (!(e & (TokenLiteral | TokenNextMatch))) {  // a long code, or unassigned
          uint32_t used = 1;
          int symbol = FastSymbol(literalTable, LiteralTableBits, literalTree, bits, used);
          if (symbol < 0) goto leave;
          *out++ = static_cast<uint8_t>(symbol);
          bits >>= used;
          count -= used;
        }
        e = TableEntry(tokenTable, static_cast<uint32_t>(bits) & ((1u << TokenTableBits) - 1));
        *out = static_cast<uint8_t>(e >> 8);
        out += (e / TokenLiteral) & 1;
        bits >>= e & TokenShiftMask;
        count -= e & TokenBitsMask;
        e = TableEntry(tokenTable, static_cast<uint32_t>(bits) & ((1u << TokenTableBits) - 1));
        *out = static_cast<uint8_t>(e >> 8);
        out += (e / TokenLiteral) & 1;
        bits >>= e & TokenShiftMask;
        count -= e & TokenBitsMask;
        if (e & TokenNextMatch) break;
      }
      if (in > inLimit) goto leave;
      bits |= Load64(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
    }
    {
      // A match: its flag is the bit in hand.
      const uint32_t m = TableEntry(
          matchTable, static_cast<uint32_t>(bits >> (1 + lowBits)) & ((1u << MatchTableBits) - 1));
      uint32_t used = 1;
      uint32_t low = static_cast<uint32_t>(bits >> 1) & ((1u << lowBits) - 1);
      used += lowBits;
      int high = static_cast<int>(m & 63);
      uint32_t n = (m >> 6) & 63;
      if (m < MatchWalk) [[likely]] {
        used += m >> MatchUsedShift;
      } else {
        if (m >= MatchPending) {  // the length code goes on past the table
          used += n;
        } else {  // so does the distance code: one tree at a time
          // After a literal taken straight away the buffer may hold less
          // than a whole match (a distance code that the table resolves
          // leaves enough).
          if (count < maxToken) {
            bits |= Load64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
          }
          high = FastSymbol(distanceTable, DistanceTableBits, distanceTree, bits, used);
          if (high < 0) break;
        }
        int length = FastSymbol(lengthTable, LengthTableBits, lengthTree, bits, used);
        if (length < 0) break;
        n = static_cast<uint32_t>(length);
      }
      if (n == LengthEscape) {
        n += static_cast<uint32_t>(bits >> used) & 0xFF;
        used += 8;
      }
      uint32_t distance = ((static_cast<uint32_t>(high) << lowBits) | low) + 1;
      if (limit - out < static_cast<std::ptrdiff_t>(n + minMatch) + CopyOverrun) break;
      out = FastCopy(sink, out, distance, n + minMatch);
      bits >>= used;
      count -= used;
    }
  }
leave:
  // Bits above the count stand for bytes not yet consumed: clear them.
  s.BitBuffer = count < 64 ? bits & ((uint64_t{1} << count) - 1) : bits;
  s.BitCount = static_cast<uint8_t>(count);
  inRef = in;
  return out;
}

// The careful token loop, for the rest of a call. Returns the new output
// position; sets Done at the end of the data.
uint8_t* DecodeTokens(uint8_t* work, ImplodeState& s, const Sink& sink, const uint8_t*& in,
                      const uint8_t* inEnd, uint8_t* out, const uint8_t* limit, bool lastBlock) {
  bool triedFast = false;
  for (;;) {
    if (s.MatchLeft) {
      uint32_t n = s.MatchLeft;
      if (n > static_cast<uint32_t>(limit - out)) n = static_cast<uint32_t>(limit - out);
      out = CopyBytes(sink, out, s.MatchDistance, n);
      s.MatchLeft = static_cast<uint16_t>(s.MatchLeft - n);
    }
    if (s.MatchLeft || out >= limit) break;  // out of room
    if (!triedFast && inEnd - in > FastInMargin && limit - out > FastRoomMargin) {
      triedFast = true;
      out = s.HasLiteralTree
                ? (s.BigWindow ? FastTokensCoded<7> : FastTokensCoded<6>)(work, s, sink, in, inEnd,
                                                                          out, limit)
                : (s.BigWindow ? FastTokensRaw<7> : FastTokensRaw<6>)(work, s, sink, in, inEnd, out,
                                                                      limit);
    }
    uint64_t bits = s.BitBuffer;
    uint32_t bitCount = s.BitCount;
    while (bitCount <= 56 && in < inEnd) {
      bits |= static_cast<uint64_t>(*in++) << bitCount;
      bitCount += 8;
    }
    uint32_t used = 0;
    Token token;
    int result = DecodeToken(work, s, bits, bitCount, used, token);
    if (result == Unassigned || result == 0) {  // an unassigned branch is dropped too
      bits >>= used;
      bitCount -= used;
    }
    s.BitBuffer = bits;
    s.BitCount = static_cast<uint8_t>(bitCount);
    if (result != 0) {  // ends the call as if input were missing
      if (lastBlock) s.Step = Phase::Done;
      break;
    }
    if (token.Length == 0) {
      *out++ = static_cast<uint8_t>(token.Value);
    } else {
      s.MatchLeft = static_cast<uint16_t>(token.Length);
      s.MatchDistance = static_cast<uint16_t>(token.Value);
    }
  }
  return out;
}

}  // namespace

void ImplodeInit(uint8_t* work, bool bigWindow, bool literalTree) {
  ImplodeState s{};
  s.Step = Phase::Descriptions;
  s.NextTree = literalTree ? LiteralTree : LengthTree;
  s.BigWindow = bigWindow;
  s.HasLiteralTree = literalTree;
  std::memcpy(work + StateOffset, &s, sizeof s);
}

bool ImplodeDecode(const uint8_t* input, uint16_t& inCount, uint8_t* output, uint16_t& outCount,
                   uint8_t* work, bool lastBlock) {
  ImplodeState s;
  std::memcpy(&s, work + StateOffset, sizeof s);
  const uint8_t* in = input;
  const uint8_t* inEnd = input + inCount;
  uint8_t* out = output;
  const uint8_t* limit = outCount > 3 ? output + outCount - 3 : output;
  if (s.Step == Phase::Descriptions) {
    if (!ReadDescriptions(work, s, in, inEnd)) {
      s.Step = Phase::Done;
    } else if (s.Step == Phase::Descriptions && lastBlock) {
      s.Step = Phase::Done;  // the data ended inside the descriptions
    }
  }
  if (s.Step == Phase::Tokens) {
    Sink sink{work, s.HistoryPos, output};
    out = DecodeTokens(work, s, sink, in, inEnd, out, limit, lastBlock);
    AppendHistory(work, s, output, static_cast<uint32_t>(out - output));
  }
  std::memcpy(work + StateOffset, &s, sizeof s);
  inCount = static_cast<uint16_t>(in - input);
  outCount = static_cast<uint16_t>(out - output);
  return s.Step == Phase::Done;
}
