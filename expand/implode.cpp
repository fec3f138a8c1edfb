// ZIP method 6 (implode): tree descriptions at the start of the data, then
// tokens read least significant bit first: a flag bit, then a literal (raw
// or from the literal tree) or a match (low distance bits raw, high distance
// bits from the distance tree, length from the length tree).
#include "expand/implode.h"

#include <cstring>

namespace {

// Work area: history (scratch while the descriptions are read), the three
// trees, saved state.
constexpr uint32_t HistorySize = 8192;
constexpr uint32_t HistoryMask = HistorySize - 1;
constexpr uint32_t LiteralTreeOffset = HistorySize;
constexpr uint32_t LiteralEntries = 512;
constexpr uint32_t DistanceTreeOffset = LiteralTreeOffset + 2 * LiteralEntries;
constexpr uint32_t SmallEntries = 128;
constexpr uint32_t LengthTreeOffset = DistanceTreeOffset + 2 * SmallEntries;
constexpr uint32_t StateOffset = LengthTreeOffset + 2 * SmallEntries;
static_assert(StateOffset == 9728, "implode work area layout");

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
static_assert(sizeof(ImplodeState) <= ImplodeWorkBytes - StateOffset, "implode state fits");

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

// Places one code (first bit read = most significant) in the tree. False
// when it collides with another code or the node space is used up.
bool InsertCode(uint8_t* tree, uint32_t maxNodes, uint32_t& nextNode, uint32_t code, int length,
                uint16_t symbol) {
  uint32_t node = 0;
  for (int depth = length - 1; depth > 0; --depth) {
    uint32_t slot = 2 * node + ((code >> depth) & 1);
    uint16_t entry = Entry(tree, slot);
    if (entry & LeafBit) return false;
    if (entry == 0) {
      if (nextNode >= maxNodes) return false;
      entry = static_cast<uint16_t>(nextNode++);
      SetEntry(tree, slot, entry);
    }
    node = entry;
  }
  uint32_t slot = 2 * node + (code & 1);
  if (Entry(tree, slot) != 0) return false;
  SetEntry(tree, slot, static_cast<uint16_t>(LeafBit | symbol));
  return true;
}

// Builds a tree from its description: bit lengths sorted by length and then
// symbol, codes assigned from the longest up. False when the description does
// not give exactly `symbols` lengths or the codes do not form a prefix code.
bool BuildTree(uint8_t* tree, uint32_t entries, uint32_t symbols, const uint8_t* desc,
               uint32_t descBytes) {
  uint8_t lengths[256];
  uint32_t count = 0;
  for (uint32_t i = 0; i < descBytes; ++i) {
    uint32_t repeat = (desc[i] >> 4) + 1u;
    if (count + repeat > symbols) return false;
    std::memset(lengths + count, (desc[i] & 15) + 1, repeat);
    count += repeat;
  }
  if (count != symbols) return false;
  uint16_t order[256];
  uint32_t filled = 0;
  for (int length = 1; length <= MaxCodeLength; ++length) {
    for (uint32_t symbol = 0; symbol < symbols; ++symbol) {
      if (lengths[symbol] == length) order[filled++] = static_cast<uint16_t>(symbol);
    }
  }
  std::memset(tree, 0, 2 * entries);
  uint32_t code = 0, increment = 0, nextNode = 1;
  int lastLength = 0;
  for (uint32_t i = symbols; i-- > 0;) {
    code += increment;
    int length = lengths[order[i]];
    if (length != lastLength) {
      lastLength = length;
      increment = 1u << (MaxCodeLength - length);
    }
    if (code > 0xFFFF) return false;
    if (!InsertCode(tree, entries / 2, nextNode, code >> (MaxCodeLength - length), length,
                    order[i])) {
      return false;
    }
  }
  return true;
}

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

// Copies what the room allows of the current match into history and output.
uint8_t* CopyMatch(uint8_t* history, ImplodeState& s, uint8_t* out, const uint8_t* limit) {
  uint32_t n = s.MatchLeft;
  if (n > static_cast<uint32_t>(limit - out)) n = static_cast<uint32_t>(limit - out);
  uint32_t pos = s.HistoryPos;
  uint32_t from = (pos - s.MatchDistance) & HistoryMask;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t byte = history[from];
    history[pos] = byte;
    *out++ = byte;
    from = (from + 1) & HistoryMask;
    pos = (pos + 1) & HistoryMask;
  }
  s.HistoryPos = static_cast<uint16_t>(pos);
  s.MatchLeft = static_cast<uint16_t>(s.MatchLeft - n);
  return out;
}

// The token loop. Returns the new output position; sets Done at the end of
// the data.
uint8_t* DecodeTokens(uint8_t* work, ImplodeState& s, const uint8_t*& in, const uint8_t* inEnd,
                      uint8_t* out, const uint8_t* limit, bool lastBlock) {
  uint64_t bits = s.BitBuffer;
  uint32_t bitCount = s.BitCount;
  for (;;) {
    if (s.MatchLeft) out = CopyMatch(work, s, out, limit);
    if (s.MatchLeft || out >= limit) break;  // out of room
    // A token takes at most 1 + 7 + 16 + 16 + 8 = 48 bits.
    while (bitCount <= 56 && in < inEnd) {
      bits |= static_cast<uint64_t>(*in++) << bitCount;
      bitCount += 8;
    }
    uint32_t used = 0;
    Token token;
    int result = DecodeToken(work, s, bits, bitCount, used, token);
    if (result == Unassigned) {  // dropped, then ends the call as if input were missing
      bits >>= used;
      bitCount -= used;
    }
    if (result != 0) {
      if (lastBlock) s.Step = Phase::Done;
      break;
    }
    bits >>= used;
    bitCount -= used;
    if (token.Length == 0) {
      work[s.HistoryPos] = static_cast<uint8_t>(token.Value);
      s.HistoryPos = static_cast<uint16_t>((s.HistoryPos + 1) & HistoryMask);
      *out++ = static_cast<uint8_t>(token.Value);
    } else {
      s.MatchLeft = static_cast<uint16_t>(token.Length);
      s.MatchDistance = static_cast<uint16_t>(token.Value);
    }
  }
  s.BitBuffer = bits;
  s.BitCount = static_cast<uint8_t>(bitCount);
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
  if (s.Step == Phase::Tokens) out = DecodeTokens(work, s, in, inEnd, out, limit, lastBlock);
  std::memcpy(work + StateOffset, &s, sizeof s);
  inCount = static_cast<uint16_t>(in - input);
  outCount = static_cast<uint16_t>(out - output);
  return s.Step == Phase::Done;
}
