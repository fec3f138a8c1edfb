// ZIP method 6 encoder: LZ77 over a 4 KB or 8 KB window with hash chains and
// one step of lazy matching, then prefix codes of at most 16 bits for the
// length, distance and (optionally) literal symbols, sent as run-length tree
// descriptions. Codes are assigned the way the decoder rebuilds them: sorted
// by length and symbol, counted up from the longest.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "arcpack/encoders.h"
#include "arcpack/match_length.h"
#include "arcpack/progress.h"

namespace {

constexpr int MaxCodeLength = 16;
constexpr uint32_t LengthEscape = 63;
constexpr int MaxChain = 256;
constexpr uint32_t HashHeads = 65536;
constexpr uint32_t FarPairDistance = 512;  // a 2-byte match farther back costs more than 2 literals

struct Variant {
  bool BigWindow;
  bool LiteralTree;
  uint32_t Window() const { return BigWindow ? 8192 : 4096; }
  uint32_t LowBits() const { return BigWindow ? 7 : 6; }
  uint32_t MinMatch() const { return LiteralTree ? 3 : 2; }
  uint32_t MaxMatch() const { return MinMatch() + LengthEscape + 255; }
};

struct Token {
  uint16_t Length;  // 0 = literal
  uint16_t Value;   // literal byte or distance
};

// Hash heads by the next two bytes, and chains through a ring of the last
// ChainRing positions (enough for the 8 KB window: a candidate is followed
// only while it is within the window, long before its slot comes round).
// Both hold position + Base: whatever is below Base was left by an earlier
// input, so a new input starts with a new Base instead of clearing them.
constexpr uint32_t ChainRing = 16384;

struct ChainTables {
  std::vector<uint32_t> Head = std::vector<uint32_t>(HashHeads, 0);
  std::vector<uint32_t> Prev = std::vector<uint32_t>(ChainRing, 0);
  uint64_t NextBase = 1;
};

thread_local std::unique_ptr<ChainTables> Scratch;

struct Matcher {
  const uint8_t* Data;
  size_t Size;
  Variant V;
  uint32_t* Head;
  uint32_t* Prev;
  int64_t Base;

  static uint32_t Key(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
  void Insert(size_t pos) {
    if (pos + 1 >= Size) return;
    uint32_t key = Key(Data + pos);
    Prev[pos & (ChainRing - 1)] = Head[key];
    Head[key] = static_cast<uint32_t>(Base + static_cast<int64_t>(pos));
  }
  // The longest match at pos within the window (ties: the nearest). A
  // candidate that differs at the best length so far cannot be longer, so
  // it is passed over before its bytes are compared.
  Token Longest(size_t pos) const {
    Token best{0, 0};
    if (pos + V.MinMatch() > Size) return best;
    size_t maxLength = std::min<size_t>(V.MaxMatch(), Size - pos);
    const uint8_t* cur = Data + pos;
    int64_t candidate = static_cast<int64_t>(Head[Key(cur)]) - Base;
    for (int chain = 0; chain < MaxChain && candidate >= 0; ++chain) {
      size_t distance = pos - static_cast<size_t>(candidate);
      if (distance > V.Window()) break;
      const uint8_t* old = Data + candidate;
      if (best.Length == 0 || old[best.Length] == cur[best.Length]) {
        size_t length = CommonLength(old, cur, maxLength);
        if (length > best.Length) {
          best = {static_cast<uint16_t>(length), static_cast<uint16_t>(distance)};
          if (length == maxLength) break;
        }
      }
      candidate =
          static_cast<int64_t>(Prev[static_cast<size_t>(candidate) & (ChainRing - 1)]) - Base;
    }
    if (best.Length < V.MinMatch() || (best.Length == 2 && best.Value > FarPairDistance)) {
      best = {0, 0};
    }
    return best;
  }
};

Matcher NewMatcher(const uint8_t* data, size_t size, Variant v) {
  if (!Scratch) Scratch = std::make_unique<ChainTables>();
  ChainTables& t = *Scratch;
  if (t.NextBase + size + 1 > UINT32_MAX) {
    std::fill(t.Head.begin(), t.Head.end(), 0);
    t.NextBase = 1;
  }
  Matcher m{data, size, v, t.Head.data(), t.Prev.data(), static_cast<int64_t>(t.NextBase)};
  t.NextBase += size + 1;
  return m;
}

std::vector<Token> Parse(const uint8_t* data, size_t size, Variant v) {
  Matcher m = NewMatcher(data, size, v);
  std::vector<Token> tokens;
  tokens.reserve(size / 4 + 16);
  size_t pos = 0;
  // The match at a position depends on that position alone (every earlier
  // one is in the chains by then), so the look one byte ahead is kept for
  // the next step when the byte becomes a literal.
  Token ahead{0, 0};
  bool haveAhead = false;
  while (pos < size) {
    ProgressAt(pos, size);
    Token here = haveAhead ? ahead : m.Longest(pos);
    haveAhead = false;
    m.Insert(pos);
    if (here.Length && pos + 1 < size) {
      ahead = m.Longest(pos + 1);
      if (ahead.Length > here.Length + 1) {
        here = {0, 0};  // a literal, then the longer match
        haveAhead = true;
      }
    }
    if (!here.Length) {
      tokens.push_back({0, data[pos]});
      ++pos;
      continue;
    }
    tokens.push_back(here);
    for (size_t end = pos + here.Length; ++pos < end;) m.Insert(pos);
  }
  return tokens;
}

// Code lengths of a prefix code over every symbol (each weighs at least 1, so
// the code is complete), limited to 16 bits by flattening the weights.
std::vector<uint8_t> CodeLengths(std::vector<uint32_t> weights) {
  size_t n = weights.size();
  for (uint32_t& w : weights) ++w;
  for (;;) {
    // Two queues, the leaves sorted and the merged nodes as they come
    // (they come in order of weight): the two lightest are always at their
    // fronts. Equal weights go to the lower node number, leaves first.
    std::vector<uint64_t> weight(2 * n);
    std::vector<int> parent(2 * n, -1), leaves(n);
    for (size_t i = 0; i < n; ++i) {
      weight[i] = weights[i];
      leaves[i] = static_cast<int>(i);
    }
    std::stable_sort(leaves.begin(), leaves.end(),
                     [&](int a, int b) { return weight[a] < weight[b]; });
    size_t leaf = 0, merged = n, next = n;
    auto take = [&] {
      bool fromLeaves = leaf < n && (merged == next || weight[leaves[leaf]] <= weight[merged]);
      return fromLeaves ? leaves[leaf++] : static_cast<int>(merged++);
    };
    while ((n - leaf) + (next - merged) > 1) {
      int a = take(), b = take();
      weight[next] = weight[a] + weight[b];
      parent[a] = parent[b] = static_cast<int>(next++);
    }
    // A parent is numbered after its children: depths from the root down.
    std::vector<uint8_t> depth(2 * n, 0);
    for (size_t i = next - 1; i-- > 0;) depth[i] = static_cast<uint8_t>(depth[parent[i]] + 1);
    std::vector<uint8_t> lengths(depth.begin(), depth.begin() + static_cast<ptrdiff_t>(n));
    int longest = *std::max_element(lengths.begin(), lengths.end());
    if (longest <= MaxCodeLength) return lengths;
    for (uint32_t& w : weights) w = (w >> 1) | 1;
  }
}

// The tree description: a count byte, then runs of (repeat - 1) << 4 | (length - 1).
void PutDescription(const std::vector<uint8_t>& lengths, std::vector<uint8_t>& out) {
  std::vector<uint8_t> runs;
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 1;
    while (run < 16 && i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    runs.push_back(static_cast<uint8_t>(((run - 1) << 4) | (lengths[i] - 1)));
    i += run;
  }
  out.push_back(static_cast<uint8_t>(runs.size() - 1));
  out.insert(out.end(), runs.begin(), runs.end());
}

struct Code {
  uint16_t Bits;  // in the order they are written, first bit lowest
  uint8_t Length;
};

// The codes the decoder derives from the lengths.
std::vector<Code> AssignCodes(const std::vector<uint8_t>& lengths) {
  std::vector<uint16_t> order(lengths.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint16_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint16_t a, uint16_t b) { return lengths[a] < lengths[b]; });
  std::vector<Code> codes(lengths.size());
  uint32_t code = 0, increment = 0;
  int lastLength = 0;
  for (size_t i = order.size(); i-- > 0;) {
    code += increment;
    int length = lengths[order[i]];
    if (length != lastLength) {
      lastLength = length;
      increment = 1u << (MaxCodeLength - length);
    }
    uint32_t value = code >> (MaxCodeLength - length), reversed = 0;
    for (int b = 0; b < length; ++b) reversed |= ((value >> b) & 1) << (length - 1 - b);
    codes[order[i]] = {static_cast<uint16_t>(reversed), static_cast<uint8_t>(length)};
  }
  return codes;
}

struct BitWriter {
  std::vector<uint8_t>& Out;
  uint64_t Bits = 0;
  int Count = 0;
  void Put(uint32_t value, int width) {
    Bits |= static_cast<uint64_t>(value) << Count;
    Count += width;
    while (Count >= 8) {
      Out.push_back(static_cast<uint8_t>(Bits));
      Bits >>= 8;
      Count -= 8;
    }
  }
  void Put(const Code& code) { Put(code.Bits, code.Length); }
  void Flush() {
    if (Count > 0) Out.push_back(static_cast<uint8_t>(Bits));
  }
};

std::vector<uint8_t> Encode(const std::vector<Token>& tokens, Variant v) {
  const bool literalTree = v.LiteralTree;
  std::vector<uint32_t> literalWeights(256), lengthWeights(64), distanceWeights(64);
  for (const Token& t : tokens) {
    if (!t.Length) {
      ++literalWeights[t.Value];
      continue;
    }
    ++lengthWeights[std::min<uint32_t>(t.Length - v.MinMatch(), LengthEscape)];
    ++distanceWeights[(t.Value - 1u) >> v.LowBits()];
  }
  std::vector<uint8_t> out;
  std::vector<Code> literalCodes;
  if (literalTree) {
    std::vector<uint8_t> lengths = CodeLengths(literalWeights);
    PutDescription(lengths, out);
    literalCodes = AssignCodes(lengths);
  }
  std::vector<uint8_t> lengthLengths = CodeLengths(lengthWeights);
  std::vector<uint8_t> distanceLengths = CodeLengths(distanceWeights);
  PutDescription(lengthLengths, out);
  PutDescription(distanceLengths, out);
  std::vector<Code> lengthCodes = AssignCodes(lengthLengths);
  std::vector<Code> distanceCodes = AssignCodes(distanceLengths);
  BitWriter bits{out};
  for (const Token& t : tokens) {
    if (!t.Length) {
      bits.Put(1, 1);
      if (literalTree) {
        bits.Put(literalCodes[t.Value]);
      } else {
        bits.Put(t.Value, 8);
      }
      continue;
    }
    uint32_t distance = t.Value - 1u, length = t.Length - v.MinMatch();
    bits.Put(0, 1);
    bits.Put(distance & ((1u << v.LowBits()) - 1), static_cast<int>(v.LowBits()));
    bits.Put(distanceCodes[distance >> v.LowBits()]);
    bits.Put(lengthCodes[std::min(length, LengthEscape)]);
    if (length >= LengthEscape) bits.Put(length - LengthEscape, 8);
  }
  bits.Flush();
  return out;
}

}  // namespace

std::vector<uint8_t> ImplodeEncode(const uint8_t* data, size_t size, bool bigWindow,
                                   bool literalTree) {
  Variant v{bigWindow, literalTree};
  return Encode(Parse(data, size, v), v);
}

std::vector<uint8_t> ImplodeEncodeBest(const uint8_t* data, size_t size, int window, int trees,
                                       bool& bigWindow, bool& literalTree) {
  std::vector<uint8_t> best;
  bool have = false;
  const int passes = (trees ? 1 : 2) * (window || size <= 4097 ? 1 : 2);
  int pass = 0;
  for (int t : {2, 3}) {
    if (trees && trees != t) continue;
    std::vector<Token> tokens;
    bool parsed = false;
    for (int w : {4, 8}) {
      if (window && window != w) continue;
      // Up to 4 KB and one byte every distance is within the small window,
      // so both windows find the same matches: one parse serves both.
      if (!parsed || size > 4097) {
        ProgressShare whole = ProgressEnter(pass++, passes);
        std::vector<Token>().swap(tokens);  // not held twice
        tokens = Parse(data, size, {w == 8, t == 3});
        ProgressLeave(whole);
      }
      parsed = true;
      std::vector<uint8_t> out = Encode(tokens, {w == 8, t == 3});
      // Among equals the first of 4k/2, 4k/3, 8k/2, 8k/3 is kept.
      bool better =
          !have || out.size() < best.size() || (out.size() == best.size() && w == 4 && bigWindow);
      if (!better) continue;
      best = std::move(out);
      bigWindow = w == 8;
      literalTree = t == 3;
      have = true;
    }
  }
  return best;
}
