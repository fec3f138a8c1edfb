// Method 11 encoder: lazy LZ77 matching with hash chains over an 8192-byte
// window, one Huffman tree per member over the literals that occur, the end
// symbol and the match lengths chosen for the member (at most 315 symbols,
// so the tree has at most 629 entries), the fixed distance code for the
// distance's high part and position-dependent low bits.
#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "arcpack/encoders.h"
#include "expand/tree_lz.h"

namespace {

constexpr int WindowSize = 8192;
constexpr int MinMatch = 3;
constexpr int MaxMatch = 255;
constexpr int HashBits = 15;
constexpr int MaxChain = 512;
constexpr int NiceLength = 128;
// Length-3 matches farther than this cost more than three literals.
constexpr unsigned FarLength3 = 2048;
constexpr int SymbolCount = 510;
constexpr int MaxTreeSymbols = 315;
constexpr int EndSymbol = 256;
constexpr int MatchBase = 254;
constexpr uint32_t PositionStart = 60;
constexpr uint32_t PositionHeld = 65535;
// Codes longer than this are flattened so one bit-writer call holds a code.
constexpr int MaxCodeBits = 56;

struct Token {
  uint16_t Symbol;
  uint16_t Distance;  // 0 for a literal
};

unsigned LowBitCount(size_t produced) {
  size_t position = std::min<size_t>(PositionStart + produced, PositionHeld);
  if (position < 64) return 0;
  unsigned n = static_cast<unsigned>(std::bit_width(position)) - 6;
  return std::min(n, 7u);
}

// The farthest distance the decoder can form at this output position, kept
// within the bytes already produced.
unsigned MaxDistance(size_t produced) {
  size_t reach = size_t{64} << LowBitCount(produced);
  return static_cast<unsigned>(std::min({reach, produced, size_t{WindowSize}}));
}

struct Matcher {
  const uint8_t* Data;
  size_t Size;
  std::vector<int32_t> Head;
  std::vector<int32_t> Prev;
  const uint8_t* LengthFloor;  // usable length for each raw match length
  size_t Inserted;             // positions below this are in the chains
};

uint32_t Hash3(const uint8_t* p) {
  uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
  return (v * 0x9E3779B1u) >> (32 - HashBits);
}

// Adds every position up to and including pos to the hash chains.
void Insert(Matcher& m, size_t pos) {
  for (; m.Inserted <= pos && m.Inserted + MinMatch <= m.Size; ++m.Inserted) {
    uint32_t h = Hash3(m.Data + m.Inserted);
    m.Prev[m.Inserted & (WindowSize - 1)] = m.Head[h];
    m.Head[h] = static_cast<int32_t>(m.Inserted);
  }
}

struct Match {
  int Length = 0;
  unsigned Distance = 0;
};

// The longest usable match at pos (already inserted), nearest first.
Match FindMatch(const Matcher& m, size_t pos) {
  Match best;
  size_t limit = std::min<size_t>(MaxMatch, m.Size - pos);
  if (limit < MinMatch) return best;
  unsigned maxDist = MaxDistance(pos);
  const uint8_t* cur = m.Data + pos;
  int32_t cand = m.Prev[pos & (WindowSize - 1)];
  int rawBest = MinMatch - 1;
  for (int chain = MaxChain; cand >= 0 && chain > 0; --chain) {
    unsigned dist = static_cast<unsigned>(pos - static_cast<size_t>(cand));
    if (dist > maxDist) break;
    const uint8_t* old = m.Data + cand;
    if (old[rawBest] == cur[rawBest] && old[0] == cur[0]) {
      size_t len = 0;
      while (len < limit && old[len] == cur[len]) ++len;
      if (static_cast<int>(len) > rawBest) {
        rawBest = static_cast<int>(len);
        int usable = m.LengthFloor[len];
        if (usable > best.Length && (usable > MinMatch || dist <= FarLength3))
          best = {usable, dist};
        if (rawBest >= NiceLength || len == limit) break;
      }
    }
    int32_t next = m.Prev[static_cast<size_t>(cand) & (WindowSize - 1)];
    if (next >= cand) break;
    cand = next;
  }
  return best;
}

// One parse of the whole input into literals and matches.
std::vector<Token> Parse(const uint8_t* data, size_t size, const uint8_t* lengthFloor) {
  Matcher m{data,
            size,
            std::vector<int32_t>(size_t{1} << HashBits, -1),
            std::vector<int32_t>(WindowSize, -1),
            lengthFloor,
            0};
  std::vector<Token> tokens;
  tokens.reserve(size / 3 + 16);
  size_t pos = 0;
  Insert(m, 0);
  Match cur = size > 0 ? FindMatch(m, 0) : Match{};
  while (pos < size) {
    if (cur.Length < MinMatch) {
      tokens.push_back({data[pos], 0});
      Insert(m, ++pos);
      cur = pos < size ? FindMatch(m, pos) : Match{};
      continue;
    }
    // One step of lazy evaluation: a longer match one byte on wins.
    Match next;
    if (cur.Length < NiceLength && pos + 1 < size) {
      Insert(m, pos + 1);
      next = FindMatch(m, pos + 1);
    }
    if (next.Length > cur.Length) {
      tokens.push_back({data[pos], 0});
      ++pos;
      cur = next;
      continue;
    }
    tokens.push_back(
        {static_cast<uint16_t>(cur.Length + MatchBase), static_cast<uint16_t>(cur.Distance)});
    pos += static_cast<size_t>(cur.Length);
    Insert(m, pos);
    cur = pos < size ? FindMatch(m, pos) : Match{};
  }
  tokens.push_back({EndSymbol, 0});
  return tokens;
}

// Huffman code lengths and tree shape for the used symbols.
struct CodeTree {
  std::vector<uint16_t> Entries;  // in the stream's entry format
  std::vector<uint64_t> Code;     // by symbol, first bit in bit 0
  std::vector<uint8_t> Bits;      // by symbol, 0 when unused
};

struct HuffNode {
  uint64_t Weight;
  int Child[2];  // -1 - symbol for a leaf
};

// Builds the tree bottom-up from the two smallest weights each step.
std::vector<HuffNode> BuildHuffman(const std::vector<std::pair<uint64_t, int>>& leaves) {
  std::vector<HuffNode> nodes;
  std::vector<std::pair<uint64_t, int>> queue;  // weight, node (-1 - symbol for leaves)
  for (auto [w, s] : leaves) queue.push_back({w, -1 - s});
  auto greater = [](const auto& a, const auto& b) { return a.first > b.first; };
  std::make_heap(queue.begin(), queue.end(), greater);
  while (queue.size() > 1) {
    std::pop_heap(queue.begin(), queue.end(), greater);
    auto a = queue.back();
    queue.pop_back();
    std::pop_heap(queue.begin(), queue.end(), greater);
    auto b = queue.back();
    queue.pop_back();
    nodes.push_back({a.first + b.first, {a.second, b.second}});
    queue.push_back({a.first + b.first, static_cast<int>(nodes.size()) - 1});
    std::push_heap(queue.begin(), queue.end(), greater);
  }
  return nodes;
}

// Lays the tree out as pairs of entries, children before parents, so the
// root is the last pair; fills codes on the way down.
bool LayOut(const std::vector<HuffNode>& nodes, CodeTree& tree) {
  size_t pairs = nodes.size();
  uint16_t entryCount = static_cast<uint16_t>(2 * pairs);
  tree.Entries.assign(entryCount, 0);
  std::vector<int> pairOf(pairs, -1);
  int nextPair = 0;
  // Post-order over an explicit stack: a node gets its pair after its children.
  std::vector<std::pair<int, bool>> stack{{static_cast<int>(pairs) - 1, false}};
  while (!stack.empty()) {
    auto [node, expanded] = stack.back();
    stack.pop_back();
    if (expanded) {
      pairOf[node] = nextPair++;
      continue;
    }
    stack.push_back({node, true});
    for (int c : nodes[node].Child)
      if (c >= 0) stack.push_back({c, false});
  }
  struct Step {
    int Node;
    uint64_t Code;
    int Depth;
  };
  std::vector<Step> walk{{static_cast<int>(pairs) - 1, 0, 0}};
  while (!walk.empty()) {
    auto [node, code, depth] = walk.back();
    walk.pop_back();
    if (depth + 1 > MaxCodeBits) return false;
    for (int bit = 0; bit < 2; ++bit) {
      int c = nodes[node].Child[bit];
      size_t at = 2 * static_cast<size_t>(pairOf[node]) + bit;
      uint64_t childCode = bit ? code | uint64_t{1} << depth : code;
      if (c < 0) {
        int symbol = -1 - c;
        tree.Entries[at] = static_cast<uint16_t>(entryCount + symbol);
        tree.Code[symbol] = childCode;
        tree.Bits[symbol] = static_cast<uint8_t>(depth + 1);
      } else {
        tree.Entries[at] = static_cast<uint16_t>(2 * pairOf[c]);
        walk.push_back({c, childCode, depth + 1});
      }
    }
  }
  return true;
}

CodeTree MakeCodeTree(const std::vector<uint64_t>& freq) {
  std::vector<std::pair<uint64_t, int>> leaves;
  for (int s = 0; s < SymbolCount; ++s)
    if (freq[s] > 0) leaves.push_back({freq[s], s});
  // The root is a pair: a lone symbol gets a partner that is never used.
  if (leaves.size() == 1) leaves.push_back({1, leaves[0].second == 0 ? 1 : 0});
  CodeTree tree;
  for (int shift = 0;; shift += 2) {
    tree.Code.assign(SymbolCount, 0);
    tree.Bits.assign(SymbolCount, 0);
    std::vector<std::pair<uint64_t, int>> scaled = leaves;
    for (auto& leaf : scaled) leaf.first = (leaf.first >> shift) | 1;
    if (LayOut(BuildHuffman(scaled), tree)) return tree;
  }
}

// Limits the match lengths to the `budget` most used ones when the alphabet
// would exceed what a tree can hold. Returns false when no limit is needed.
bool ChooseLengths(const std::vector<uint64_t>& freq, int budget, uint8_t* floor) {
  std::vector<int> used;
  for (int len = MinMatch; len <= MaxMatch; ++len)
    if (freq[len + MatchBase] > 0) used.push_back(len);
  if (static_cast<int>(used.size()) <= budget) return false;
  // Weigh by the bytes each length covers; length 3 stays so short matches remain.
  std::sort(used.begin(), used.end(),
            [&](int a, int b) { return freq[a + MatchBase] * a > freq[b + MatchBase] * b; });
  std::vector<bool> keep(MaxMatch + 1, false);
  keep[MinMatch] = true;
  int kept = 1;
  for (int len : used)
    if (kept < budget && !keep[len]) keep[len] = true, ++kept;
  int last = 0;
  for (int len = 0; len <= MaxMatch; ++len) {
    if (len >= MinMatch && keep[len]) last = len;
    floor[len] = static_cast<uint8_t>(last);
  }
  return true;
}

struct BitWriter {
  std::vector<uint8_t> Out;
  uint64_t Acc = 0;
  unsigned Count = 0;
};

void PutBits(BitWriter& w, uint64_t value, unsigned bits) {
  while (bits > 0) {
    unsigned take = std::min(bits, 32u);
    w.Acc |= (value & ((uint64_t{1} << take) - 1)) << w.Count;
    w.Count += take;
    value >>= take;
    bits -= take;
    while (w.Count >= 8) {
      w.Out.push_back(static_cast<uint8_t>(w.Acc));
      w.Acc >>= 8;
      w.Count -= 8;
    }
  }
}

// Code word (first bit in bit 0) and length of each distance high part.
struct DistanceWords {
  uint8_t Word[64];
  uint8_t Bits[64];
};

DistanceWords MakeDistanceWords() {
  DistanceWords d{};
  for (unsigned pattern = 0; pattern < 256; ++pattern) {
    uint8_t h = TreeLzDistanceHigh(static_cast<uint8_t>(pattern));
    d.Bits[h] = TreeLzDistanceLength(h);
    d.Word[h] = static_cast<uint8_t>(pattern & ((1u << d.Bits[h]) - 1));
  }
  return d;
}

std::vector<uint8_t> Write(const std::vector<Token>& tokens, const CodeTree& tree) {
  static const DistanceWords distance = MakeDistanceWords();
  BitWriter w;
  size_t entryCount = tree.Entries.size();
  uint16_t maxValue = *std::max_element(tree.Entries.begin(), tree.Entries.end());
  unsigned width = static_cast<unsigned>(std::bit_width(maxValue));
  w.Out = {static_cast<uint8_t>(entryCount), static_cast<uint8_t>(entryCount >> 8),
           static_cast<uint8_t>(width)};
  for (uint16_t e : tree.Entries) PutBits(w, e, width);
  size_t produced = 0;
  for (const Token& t : tokens) {
    PutBits(w, tree.Code[t.Symbol], tree.Bits[t.Symbol]);
    if (t.Symbol <= EndSymbol) {
      ++produced;
      continue;
    }
    unsigned n = LowBitCount(produced);
    unsigned v = t.Distance - 1u;
    unsigned h = v >> n;
    PutBits(w, distance.Word[h], distance.Bits[h]);
    PutBits(w, v & ((1u << n) - 1), n);
    produced += static_cast<size_t>(t.Symbol - MatchBase);
  }
  PutBits(w, 0, 7);  // flush the last partial byte
  return w.Out;
}

std::vector<uint64_t> Frequencies(const std::vector<Token>& tokens) {
  std::vector<uint64_t> freq(SymbolCount, 0);
  for (const Token& t : tokens) ++freq[t.Symbol];
  return freq;
}

}  // namespace

std::vector<uint8_t> TreeLzEncode(const uint8_t* data, size_t size) {
  uint8_t floor[MaxMatch + 1];
  std::iota(floor, floor + MaxMatch + 1, 0);
  std::vector<Token> tokens = Parse(data, size, floor);
  std::vector<uint64_t> freq = Frequencies(tokens);
  int symbols =
      static_cast<int>(std::count_if(freq.begin(), freq.end(), [](uint64_t f) { return f > 0; }));
  if (symbols > MaxTreeSymbols) {
    // Any byte of the input may become a literal in a new parse.
    bool present[256] = {};
    for (size_t i = 0; i < size; ++i) present[data[i]] = true;
    int budget = MaxTreeSymbols - 1 - static_cast<int>(std::count(present, present + 256, true));
    if (ChooseLengths(freq, budget, floor)) {
      tokens = Parse(data, size, floor);
      freq = Frequencies(tokens);
    }
  }
  return Write(tokens, MakeCodeTree(freq));
}
