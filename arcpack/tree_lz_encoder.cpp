// Method 11 encoder: lazy LZ77 matching with hash chains over an 8192-byte
// window, one Huffman tree per member over the literals that occur, the end
// symbol and the match lengths chosen for the member (at most 315 symbols,
// so the tree has at most 629 entries), the fixed distance code for the
// distance's high part and position-dependent low bits.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <numeric>

#include "arcpack/encoders.h"
#include "arcpack/match_length.h"
#include "arcpack/progress.h"
#include "expand/tree_lz.h"

namespace {

constexpr int WindowSize = 8192;
constexpr int MinMatch = 3;
constexpr int MaxMatch = 255;
constexpr int HashBits = 15;
// Candidates tried per position: by the cost-driven parse, and by the quick
// parse that only prices the symbols for it; a quarter once a match is long.
constexpr int MaxChain = 256;
constexpr int LazyChain = 16;
constexpr int GoodLength = 32;
constexpr int NiceLength = 128;
// What a symbol's place in the tree costs, in eighths of a bit: about two
// entries of ten bits.
constexpr uint32_t UnusedSymbolCost = 8 * 20;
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

// A whole parse, compactly: a literal is its byte (0xFF as FF 00), a match
// is FF, its length - 2 and its distance (low byte first); the end symbol
// is left out. About a byte per literal and four per match.
using TokenStream = std::vector<uint8_t>;
constexpr uint8_t Escape = 0xFF;

void Append(TokenStream& out, const Token& t) {
  if (t.Distance == 0) {
    out.push_back(static_cast<uint8_t>(t.Symbol));
    if (t.Symbol == Escape) out.push_back(0);
    return;
  }
  uint8_t bytes[4] = {Escape, static_cast<uint8_t>(t.Symbol - MatchBase - 2),
                      static_cast<uint8_t>(t.Distance), static_cast<uint8_t>(t.Distance >> 8)};
  out.insert(out.end(), bytes, bytes + 4);
}

// Calls visit(token) for each token of the stream, then for the end.
template <typename Visit>
void ForEachToken(const TokenStream& in, Visit visit) {
  for (size_t i = 0; i < in.size();) {
    uint8_t b = in[i];
    if (b != Escape) {
      visit(Token{b, 0});
      ++i;
    } else if (in[i + 1] == 0) {
      visit(Token{Escape, 0});
      i += 2;
    } else {
      visit(Token{static_cast<uint16_t>(in[i + 1] + 2 + MatchBase),
                  static_cast<uint16_t>(in[i + 2] | in[i + 3] << 8)});
      i += 4;
    }
  }
  visit(Token{EndSymbol, 0});
}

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

// The hash heads and chains hold position + Base; whatever is below Base
// was left by an earlier input. They are kept per thread, so that a new
// input starts with a new Base instead of clearing them.
struct ChainTables {
  std::vector<uint32_t> Head = std::vector<uint32_t>(size_t{1} << HashBits, 0);
  std::vector<uint32_t> Prev = std::vector<uint32_t>(WindowSize, 0);
  uint64_t NextBase = 1;
};

struct Matcher {
  const uint8_t* Data;
  size_t Size;
  uint32_t* Head;
  uint32_t* Prev;
  int64_t Base;
  const uint8_t* LengthFloor;  // usable length for each raw match length
  size_t Inserted;             // positions below this are in the chains
};

thread_local std::unique_ptr<ChainTables> Scratch;

Matcher NewMatcher(const uint8_t* data, size_t size, const uint8_t* lengthFloor) {
  if (!Scratch) Scratch = std::make_unique<ChainTables>();
  ChainTables& tables = *Scratch;
  if (tables.NextBase + size + 1 > UINT32_MAX) {
    std::fill(tables.Head.begin(), tables.Head.end(), 0);
    tables.NextBase = 1;
  }
  Matcher m{data,
            size,
            tables.Head.data(),
            tables.Prev.data(),
            static_cast<int64_t>(tables.NextBase),
            lengthFloor,
            0};
  tables.NextBase += size + 1;
  return m;
}

uint32_t Hash3(const uint8_t* p) {
  uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
  return (v * 0x9E3779B1u) >> (32 - HashBits);
}

// Adds every position up to and including pos to the hash chains.
void Insert(Matcher& m, size_t pos) {
  for (; m.Inserted <= pos && m.Inserted + MinMatch <= m.Size; ++m.Inserted) {
    uint32_t h = Hash3(m.Data + m.Inserted);
    m.Prev[m.Inserted & (WindowSize - 1)] = m.Head[h];
    m.Head[h] = static_cast<uint32_t>(m.Base + static_cast<int64_t>(m.Inserted));
  }
}

struct Match {
  int Length = 0;
  unsigned Distance = 0;
};

// Every candidate at pos (already inserted) that is longer than the ones
// nearer to it, nearest first, as raw lengths up to `limit`.
int FindMatches(const Matcher& m, size_t pos, size_t limit, Match* found, int chainLimit) {
  limit = std::min<size_t>({limit, MaxMatch, m.Size - pos});
  if (limit < MinMatch) return 0;
  unsigned maxDist = MaxDistance(pos);
  const uint8_t* cur = m.Data + pos;
  int64_t cand = static_cast<int64_t>(m.Prev[pos & (WindowSize - 1)]) - m.Base;
  int rawBest = MinMatch - 1, count = 0;
  for (int chain = chainLimit; cand >= 0 && chain > 0; --chain) {
    unsigned dist = static_cast<unsigned>(pos - static_cast<size_t>(cand));
    if (dist > maxDist) break;
    const uint8_t* old = m.Data + cand;
    if (old[rawBest] == cur[rawBest] && old[0] == cur[0]) {
      size_t len = CommonLength(old, cur, limit);
      if (static_cast<int>(len) > rawBest) {
        if (rawBest < GoodLength && static_cast<int>(len) >= GoodLength) chain /= 4;
        rawBest = static_cast<int>(len);
        found[count++] = {rawBest, dist};
        if (rawBest >= NiceLength || len == limit) break;
      }
    }
    int64_t next =
        static_cast<int64_t>(m.Prev[static_cast<size_t>(cand) & (WindowSize - 1)]) - m.Base;
    if (next >= cand) break;
    cand = next;
  }
  return count;
}

// The longest usable match at pos for the lazy parse.
Match FindMatch(const Matcher& m, size_t pos) {
  Match found[MaxMatch + 1];
  int count = FindMatches(m, pos, MaxMatch, found, LazyChain);
  Match best;
  for (int i = 0; i < count; ++i) {
    int usable = m.LengthFloor[found[i].Length];
    if (usable > best.Length && (usable > MinMatch || found[i].Distance <= FarLength3))
      best = {usable, found[i].Distance};
  }
  return best;
}

// One quick parse of the whole input into literals and matches; only how
// often each symbol came is kept.
std::vector<uint64_t> QuickParse(const uint8_t* data, size_t size, const uint8_t* lengthFloor) {
  Matcher m = NewMatcher(data, size, lengthFloor);
  std::vector<uint64_t> freq(SymbolCount, 0);
  size_t pos = 0;
  Insert(m, 0);
  Match cur = size > 0 ? FindMatch(m, 0) : Match{};
  while (pos < size) {
    ProgressAt(pos, size);
    if (cur.Length < MinMatch) {
      ++freq[data[pos]];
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
      ++freq[data[pos]];
      ++pos;
      cur = next;
      continue;
    }
    ++freq[cur.Length + MatchBase];
    pos += static_cast<size_t>(cur.Length);
    Insert(m, pos);
    cur = pos < size ? FindMatch(m, pos) : Match{};
  }
  ++freq[EndSymbol];
  return freq;
}

// Symbol costs in eighths of a bit; lengths without a symbol are left out
// (0).
struct Costs {
  uint32_t Symbol[SymbolCount];
  uint8_t DistanceBits[64];
};

// Symbol costs from the code lengths a tree over these frequencies gives;
// a usable symbol that did not occur costs more than the longest code, as
// it would also take a place in the tree.
Costs CodeCosts(const std::vector<uint64_t>& freq, const uint8_t* floor);

// The cheapest parse of each block of input under the given costs: every
// position relaxes its literal and every match length its candidates offer.
// Inside a match of NiceLength or more no further candidates are sought.
TokenStream OptimalParse(const uint8_t* data, size_t size, const Costs& costs) {
  constexpr size_t Block = size_t{1} << 16;
  Matcher m = NewMatcher(data, size, nullptr);
  std::vector<uint32_t> cost(std::min(Block, size) + 1);
  std::vector<Token> step(std::min(Block, size) + 1);  // the token that reaches each position
  std::vector<Token> reversed;
  TokenStream tokens;
  tokens.reserve(size / 2 + 16);
  Match found[MaxMatch + 1];
  for (size_t start = 0; start < size; start += Block) {
    size_t len = std::min(Block, size - start);
    std::fill(cost.begin(), cost.begin() + static_cast<ptrdiff_t>(len) + 1, UINT32_MAX);
    cost[0] = 0;
    size_t skipTo = 0;
    ProgressAt(start, size);
    for (size_t i = 0; i < len; ++i) {
      size_t p = start + i;
      uint32_t here = cost[i];
      uint32_t lit = here + costs.Symbol[data[p]];
      if (lit < cost[i + 1]) cost[i + 1] = lit, step[i + 1] = {data[p], 0};
      Insert(m, p);
      if (p < skipTo) continue;
      int count = FindMatches(m, p, len - i, found, MaxChain);
      unsigned n = LowBitCount(p);
      int shorter = MinMatch - 1;
      for (int k = 0; k < count; ++k) {
        unsigned dist = found[k].Distance;
        uint32_t base = here + 8 * (costs.DistanceBits[(dist - 1) >> n] + n);
        for (int l = shorter + 1; l <= found[k].Length; ++l) {
          uint32_t symbolCost = costs.Symbol[l + MatchBase];
          if (symbolCost == 0) continue;
          uint32_t total = base + symbolCost;
          if (total < cost[i + l])
            cost[i + l] = total, step[i + l] = {static_cast<uint16_t>(l + MatchBase),
                                                static_cast<uint16_t>(dist)};
        }
        shorter = found[k].Length;
      }
      if (shorter >= NiceLength) skipTo = p + static_cast<size_t>(shorter);
    }
    reversed.clear();
    for (size_t i = len; i > 0;) {
      reversed.push_back(step[i]);
      i -= step[i].Distance == 0 ? 1 : static_cast<size_t>(step[i].Symbol - MatchBase);
    }
    for (size_t k = reversed.size(); k-- > 0;) Append(tokens, reversed[k]);
  }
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

// Limits the match lengths to `budget` when the alphabet could otherwise
// exceed what a tree holds: length 3, then the lengths worth most by `freq`,
// then the shortest others. floor[len] becomes the longest
// kept length not above len.
// How much a length is worth keeping: how often it came, weighed by the
// square of its length, as a long match saves more for each byte it covers
// than the shorter match and literals that would stand for it.
uint64_t Worth(const std::vector<uint64_t>& freq, int length) {
  return freq[length + MatchBase] * static_cast<uint64_t>(length * length);
}

void ChooseLengths(const std::vector<uint64_t>& freq, int budget, uint8_t* floor) {
  constexpr int AllLengths = MaxMatch - MinMatch + 1;
  if (budget >= AllLengths) return;
  std::vector<int> order(AllLengths);
  std::iota(order.begin(), order.end(), MinMatch);
  std::stable_sort(order.begin() + 1, order.end(),
                   [&](int a, int b) { return Worth(freq, a) > Worth(freq, b); });
  std::vector<bool> keep(MaxMatch + 1, false);
  for (int i = 0; i < budget; ++i) keep[order[i]] = true;
  int last = 0;
  for (int len = 0; len <= MaxMatch; ++len) {
    if (len >= MinMatch && keep[len]) last = len;
    floor[len] = static_cast<uint8_t>(last);
  }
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

std::vector<uint8_t> Write(const TokenStream& tokens, const CodeTree& tree) {
  static const DistanceWords distance = MakeDistanceWords();
  BitWriter w;
  size_t entryCount = tree.Entries.size();
  uint16_t maxValue = *std::max_element(tree.Entries.begin(), tree.Entries.end());
  unsigned width = static_cast<unsigned>(std::bit_width(maxValue));
  w.Out = {static_cast<uint8_t>(entryCount), static_cast<uint8_t>(entryCount >> 8),
           static_cast<uint8_t>(width)};
  for (uint16_t e : tree.Entries) PutBits(w, e, width);
  size_t produced = 0;
  ForEachToken(tokens, [&](const Token& t) {
    PutBits(w, tree.Code[t.Symbol], tree.Bits[t.Symbol]);
    if (t.Symbol <= EndSymbol) {
      ++produced;
      return;
    }
    unsigned n = LowBitCount(produced);
    unsigned v = t.Distance - 1u;
    unsigned h = v >> n;
    PutBits(w, distance.Word[h], distance.Bits[h]);
    PutBits(w, v & ((1u << n) - 1), n);
    produced += static_cast<size_t>(t.Symbol - MatchBase);
  });
  PutBits(w, 0, 7);  // flush the last partial byte
  return w.Out;
}

Costs CodeCosts(const std::vector<uint64_t>& freq, const uint8_t* floor) {
  CodeTree tree = MakeCodeTree(freq);
  uint32_t longest = *std::max_element(tree.Bits.begin(), tree.Bits.end());
  Costs c{};
  for (int s = 0; s < SymbolCount; ++s) {
    bool usable =
        s <= EndSymbol || (s <= MaxMatch + MatchBase && floor[s - MatchBase] == s - MatchBase);
    if (!usable) continue;
    c.Symbol[s] = freq[s] > 0 ? 8 * tree.Bits[s] : 8 * (longest + 1) + UnusedSymbolCost;
    // A length pays for its place in the tree over its uses: the rarer it
    // is, the more each use costs, so that a shorter length and a literal
    // win where it would be used only once or twice.
    if (s > EndSymbol && freq[s] > 0)
      c.Symbol[s] += static_cast<uint32_t>(UnusedSymbolCost / freq[s]);
  }
  for (int h = 0; h < 64; ++h) c.DistanceBits[h] = TreeLzDistanceLength(static_cast<uint8_t>(h));
  return c;
}

std::vector<uint64_t> Frequencies(const TokenStream& tokens) {
  std::vector<uint64_t> freq(SymbolCount, 0);
  ForEachToken(tokens, [&](const Token& t) { ++freq[t.Symbol]; });
  return freq;
}

}  // namespace

void TreeLzRelease() {
  Scratch.reset();
}

std::vector<uint8_t> TreeLzEncode(const uint8_t* data, size_t size) {
  uint8_t floor[MaxMatch + 1];
  std::iota(floor, floor + MaxMatch + 1, 0);
  // The quick parse and each cost-driven one take about the same time.
  ProgressShare whole = ProgressEnter(0, 2);
  std::vector<uint64_t> freq = QuickParse(data, size, floor);
  ProgressLeave(whole);
  TokenStream tokens;
  // Any byte of the input may become a literal in a later parse, so the
  // lengths get what the tree has left after all of them and the end.
  bool present[256] = {};
  for (size_t i = 0; i < size; ++i) present[data[i]] = true;
  int budget = MaxTreeSymbols - 1 - static_cast<int>(std::count(present, present + 256, true));
  ChooseLengths(freq, budget, floor);
  // The codes the quick parse would get price the symbols for the
  // cost-driven parse.
  ProgressEnter(1, 2);
  tokens = OptimalParse(data, size, CodeCosts(freq, floor));
  ProgressLeave(whole);
  return Write(tokens, MakeCodeTree(Frequencies(tokens)));
}
