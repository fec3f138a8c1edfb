// The plain reference decoders against the format's own examples, and the
// kit's method 10 and 11 decoders against the references: on the encoders'
// output and on streams built here straight from the format rules.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "arcpack/encoders.h"
#include "expand/lzw_rle.h"
#include "expand/tree_lz.h"
#include "tests/decode_driver.h"
#include "tests/reference_decoders.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// LSB-first bit writer: a field's bit 0 goes out first.
struct BitWriter {
  Bytes Out;
  size_t Bits = 0;
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++Bits) {
      if (Bits % 8 == 0) Out.push_back(0);
      Out.back() |= static_cast<uint8_t>(((value >> i) & 1u) << (Bits % 8));
    }
  }
  // A code word given in reading order as text, e.g. "0100".
  void PutWord(const std::string& word) {
    for (char c : word) Put(c == '1' ? 1 : 0, 1);
  }
};

constexpr int WholeChunk = 65535;
constexpr int RandomSize = 0;  // DriveDecoder picks 1 to 4096 per call

DecodeRun KitLzw(const Bytes& in, int inChunk, int room, unsigned seed = 1) {
  return DriveDecoder(LzwRleDecode, LzwRleInit, in, LzwRleWorkBytes, inChunk, room, 1, seed);
}

DecodeRun KitTree(const Bytes& in, int inChunk, int room, unsigned seed = 1) {
  return DriveDecoder(TreeLzDecode, TreeLzInit, in, TreeLzWorkBytes, inChunk, room, 256, seed);
}

// ------------------------------------------------ method 10 stream builder

// Writes code values as a decoder in the given state reads them, and moves
// the model on as the decoder would, so that later codes see the same
// dictionary, widths and flag mode.
struct LzwStream {
  RefLzwModel Model;
  BitWriter Writer;
  Bytes Str;

  bool Fits(int code) const {
    uint32_t coded =
        Model.FlagMode == 1 ? static_cast<uint32_t>(code) : static_cast<uint32_t>(code + 256);
    return coded < (1u << Model.CodeWidth);
  }
  void Put(int code) {
    if (Model.FlagMode == 1) {
      Writer.Put(code < 0 ? 0 : 1, 1);
      if (code < 0)
        Writer.Put(static_cast<uint32_t>(-code - 1), 8);
      else
        Writer.Put(static_cast<uint32_t>(code), Model.CodeWidth);
    } else {
      Writer.Put(static_cast<uint32_t>(code + 256), Model.CodeWidth);
    }
    if (code == 0) return;
    ASSERT_TRUE(RefLzwString(Model, code, Str));
    RefLzwUpdate(Model, code);
  }
};

int Lit(uint8_t c) {
  return -static_cast<int>(c) - 1;
}

Bytes LzwLiterals(const Bytes& bytes, bool endCode = true) {
  LzwStream s;
  for (uint8_t b : bytes) s.Put(Lit(b));
  if (endCode) s.Put(0);
  return s.Writer.Out;
}

// ------------------------------------------------ method 11 stream builder

struct TreeNode {
  int Symbol = -1;  // leaf symbol, or -1 for a branch
  int Child[2] = {-1, -1};
};

// A code tree in its transmitted form, with each symbol's path.
struct TreeCode {
  std::vector<uint32_t> Entries;
  int Width = 0;
  std::map<int, std::string> Path;  // symbol -> bits in reading order
};

// Lays out a tree of nodes (root last) into entries: every branch's children
// as a pair, the root's pair the last two entries, `spare` unused entries
// mixed in; then picks a width from the least that holds every value to 16.
TreeCode LayOutTree(const std::vector<TreeNode>& nodes, int spare, std::mt19937& rng) {
  const int root = static_cast<int>(nodes.size()) - 1;
  std::vector<int> branches;
  for (int i = 0; i < root; ++i)
    if (nodes[i].Symbol < 0) branches.push_back(i);
  std::vector<int> order = branches;
  order.insert(order.end(), static_cast<size_t>(spare), -1);
  std::shuffle(order.begin(), order.end(), rng);
  std::map<int, uint32_t> pairAt;
  std::vector<uint32_t> spareAt;
  uint32_t at = 0;
  for (int n : order) {
    if (n >= 0)
      pairAt[n] = at;
    else
      spareAt.push_back(at);
    at += n >= 0 ? 2 : 1;
  }
  pairAt[root] = at;
  const uint32_t count = at + 2;
  TreeCode t;
  t.Entries.assign(count, 0);
  uint32_t highest = 0;
  std::vector<std::pair<int, std::string>> todo{{root, ""}};
  while (!todo.empty()) {
    auto [n, path] = todo.back();
    todo.pop_back();
    for (int bit = 0; bit < 2; ++bit) {
      const int child = nodes[n].Child[bit];
      const TreeNode& c = nodes[child];
      uint32_t v = c.Symbol >= 0 ? count + static_cast<uint32_t>(c.Symbol) : pairAt[child];
      t.Entries[pairAt[n] + bit] = v;
      highest = std::max(highest, v);
      std::string p = path + static_cast<char>('0' + bit);
      if (c.Symbol >= 0)
        t.Path[c.Symbol] = p;
      else
        todo.push_back({child, p});
    }
  }
  int least = 1;
  while ((highest >> least) != 0) ++least;
  t.Width = std::uniform_int_distribution<int>(least, 16)(rng);
  for (uint32_t i : spareAt)  // never reached: any value
    t.Entries[i] = std::uniform_int_distribution<uint32_t>(0, (1u << t.Width) - 1)(rng);
  return t;
}

// A random tree over the given symbols: merges of random pairs (deep,
// lopsided shapes) or of the two lightest of random weights (Huffman-like).
std::vector<TreeNode> RandomTree(const std::vector<int>& symbols, std::mt19937& rng) {
  std::vector<TreeNode> nodes;
  std::vector<std::pair<uint32_t, int>> open;  // weight, node
  for (int s : symbols) {
    TreeNode leaf;
    leaf.Symbol = s;
    nodes.push_back(leaf);
    open.push_back({std::uniform_int_distribution<uint32_t>(1, 1000)(rng),
                    static_cast<int>(nodes.size()) - 1});
  }
  const bool huffman = rng() % 2 == 0;
  auto take = [&]() {
    size_t at = 0;
    if (huffman) {
      at = static_cast<size_t>(std::min_element(open.begin(), open.end()) - open.begin());
    } else {
      at = rng() % open.size();
    }
    auto got = open[at];
    open[at] = open.back();
    open.pop_back();
    return got;
  };
  while (open.size() > 1) {
    auto a = take();
    auto b = take();
    TreeNode branch;
    branch.Child[0] = a.second;
    branch.Child[1] = b.second;
    nodes.push_back(branch);
    open.push_back({a.first + b.first, static_cast<int>(nodes.size()) - 1});
  }
  return nodes;
}

struct TreeStream {
  TreeCode Tree;
  BitWriter Writer;
  Bytes Expected;  // what the symbols written so far stand for
  std::array<RefDistanceWord, 64> Distance = RefDistanceCode();

  void Header() {
    Writer.Put(static_cast<uint32_t>(Tree.Entries.size()), 16);
    Writer.Put(static_cast<uint32_t>(Tree.Width), 8);
    for (uint32_t e : Tree.Entries) Writer.Put(e, Tree.Width);
  }
  void Literal(int c) {
    Writer.PutWord(Tree.Path.at(c));
    Expected.push_back(static_cast<uint8_t>(c));
  }
  void End() { Writer.PutWord(Tree.Path.at(RefTreeEndSymbol)); }
  void Match(int symbol, size_t distance) {
    Writer.PutWord(Tree.Path.at(symbol));
    const int n = RefLowBitCount(Expected.size());
    const size_t high = (distance - 1) >> n;
    Writer.Put(Distance[high].Bits, Distance[high].Length);
    Writer.Put(static_cast<uint32_t>((distance - 1) & ((1u << n) - 1)), n);
    for (int i = 0; i < symbol - 254; ++i) {
      size_t at = Expected.size();
      Expected.push_back(at >= distance ? Expected[at - distance] : uint8_t{0x20});
    }
  }
};

// A tree holding every literal, the end symbol and the given match symbols,
// each literal at depth 9 or so; good for hand-made streams.
TreeStream FullTreeStream(std::vector<int> matchSymbols, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::vector<int> symbols;
  for (int s = 0; s <= RefTreeEndSymbol; ++s) symbols.push_back(s);
  symbols.insert(symbols.end(), matchSymbols.begin(), matchSymbols.end());
  TreeStream ts;
  ts.Tree = LayOutTree(RandomTree(symbols, rng), 0, rng);
  ts.Header();
  return ts;
}

// ------------------------------------------------ the format's examples

TEST(ReferenceDistanceCode, RuleGivesTheListedWords) {
  const std::vector<std::string> listed = {
      "000",     "0100",    "0010",    "0011",    "10000",   "01100",   "01010",   "01110",
      "10001",   "01101",   "01011",   "01111",   "101000",  "100100",  "101100",  "101010",
      "100110",  "101110",  "101001",  "100101",  "101101",  "101011",  "100111",  "101111",
      "1100000", "1110000", "1101000", "1100100", "1110100", "1101100", "1100010", "1110010",
      "1101010", "1100110", "1110110", "1101110", "1100001", "1110001", "1101001", "1100101",
      "1110101", "1101101", "1100011", "1110011", "1101011", "1100111", "1110111", "1101111"};
  const auto code = RefDistanceCode();
  for (int h = 0; h < 64; ++h) {
    std::string word = h < 48 ? listed[static_cast<size_t>(h)] : "1111";
    for (int i = 0; h >= 48 && i < 4; ++i) word += ((h - 48) >> i) & 1 ? '1' : '0';
    std::string got;
    for (int i = 0; i < code[h].Length; ++i) got += (code[h].Bits >> i) & 1 ? '1' : '0';
    EXPECT_EQ(got, word) << "h " << h;
    EXPECT_EQ(TreeLzDistanceLength(static_cast<uint8_t>(h)), code[h].Length) << "h " << h;
  }
  // The kit's lookup gives h for every 8-bit pattern that starts with h's word.
  for (int bits = 0; bits < 256; ++bits) {
    int want = -1;
    for (int h = 0; h < 64; ++h)
      if ((bits & ((1 << code[h].Length) - 1)) == static_cast<int>(code[h].Bits)) want = h;
    EXPECT_EQ(TreeLzDistanceHigh(static_cast<uint8_t>(bits)), want) << "bits " << bits;
  }
}

TEST(ReferenceTreeLz, LowBitCountFollowsBytesProduced) {
  const std::vector<std::pair<size_t, int>> table = {
      {0, 0},    {3, 0},    {4, 1},    {67, 1},    {68, 2},    {195, 2},  {196, 3},
      {451, 3},  {452, 4},  {963, 4},  {964, 5},   {1987, 5},  {1988, 6}, {4035, 6},
      {4036, 7}, {8132, 7}, {8133, 7}, {65475, 7}, {200000, 7}};
  for (auto [produced, n] : table) EXPECT_EQ(RefLowBitCount(produced), n) << produced;
}

// A match right after 3, 4 and 4036 literals reads 0, 1 and 7 low bits: each
// stream is only right when the decoder reads exactly that many.
TEST(ReferenceTreeLz, MatchesReadTheLowBitsOfTheirPosition) {
  struct Case {
    size_t Before;  // literals "abcdabcd..." before the match
    size_t Distance;
    std::string Copied;  // the match's 3 bytes
  };
  const std::vector<Case> cases = {{3, 1, "ccc"}, {4, 2, "cdc"}, {4036, 134, "cda"}};
  for (const Case& c : cases) {
    TreeStream ts = FullTreeStream({257});
    for (size_t i = 0; i < c.Before; ++i) ts.Literal("abcd"[i % 4]);
    ts.Match(257, c.Distance);
    ts.Literal('z');
    ts.End();
    EXPECT_EQ(Bytes(ts.Expected.end() - 4, ts.Expected.end() - 1), B(c.Copied)) << c.Before;
    RefResult ref = ReferenceTreeLzRun(ts.Writer.Out);
    EXPECT_EQ(ref.Ending, RefEnding::EndCode);
    EXPECT_EQ(ref.Output, ts.Expected) << c.Before;
    EXPECT_EQ(KitTree(ts.Writer.Out, WholeChunk, 32768).Output, ts.Expected) << c.Before;
  }
}

TEST(ReferenceTreeLz, MatchesReachIntoTheSpacesBeforeTheStart) {
  TreeStream ts = FullTreeStream({257, 260});
  ts.Match(257, 50);  // three spaces
  ts.Literal('q');
  ts.Match(260, 1);    // six more q
  ts.Match(257, 128);  // one low bit now; reaches 118 bytes before the start
  ts.End();
  EXPECT_EQ(ts.Expected, B("   qqqqqqq   "));
  EXPECT_EQ(ReferenceTreeLz(ts.Writer.Out), ts.Expected);
  EXPECT_EQ(KitTree(ts.Writer.Out, 1, 256).Output, ts.Expected);
}

// The deepest tree that 629 entries hold: 315 leaves in a chain, the last
// two at depth 314, where a walk one branch deeper would mean a damaged tree.
TEST(ReferenceTreeLz, DeepestTree) {
  std::mt19937 rng(3);
  std::vector<TreeNode> nodes;
  for (int s = 0; s < 315; ++s) {
    TreeNode leaf;
    leaf.Symbol = s == 0 ? RefTreeEndSymbol : s == 1 ? 300 : s + 40;
    nodes.push_back(leaf);
  }
  int deepest = 0;
  for (int s = 1; s < 315; ++s) {
    TreeNode branch;
    branch.Child[0] = deepest;
    branch.Child[1] = s;
    nodes.push_back(branch);
    deepest = static_cast<int>(nodes.size()) - 1;
  }
  TreeStream ts;
  ts.Tree = LayOutTree(nodes, 1, rng);
  ASSERT_EQ(ts.Tree.Entries.size(), 629u);
  ASSERT_EQ(ts.Tree.Path.at(RefTreeEndSymbol).size(), 314u);
  ts.Header();
  ts.Literal(42);
  ts.Match(300, 1);
  ts.Literal(255);
  ts.End();
  RefResult ref = ReferenceTreeLzRun(ts.Writer.Out);
  EXPECT_EQ(ref.Ending, RefEnding::EndCode);
  EXPECT_EQ(ref.Output, ts.Expected);
  EXPECT_EQ(KitTree(ts.Writer.Out, 1, 256).Output, ts.Expected);
}

TEST(ReferenceTreeLz, HeaderEndings) {
  TreeStream endOnly = FullTreeStream({});
  endOnly.End();
  BitWriter tooMany;
  tooMany.Put(630, 16);
  tooMany.Put(12, 8);
  tooMany.Put(0xFFFF, 16);
  struct Case {
    const char* Name;
    Bytes Data;
    RefEnding Ending;
  };
  const std::vector<Case> cases = {
      {"end symbol only", endOnly.Writer.Out, RefEnding::EndCode},
      {"630 entries", tooMany.Out, RefEnding::Refused},
      {"cut in the header", Bytes{0x05, 0x00}, RefEnding::InputEnded},
      {"no data", Bytes{}, RefEnding::InputEnded},
      {"width 0", Bytes{0x05, 0x00, 0x00, 0xFF}, RefEnding::Damaged},
      {"width 17", Bytes{0x05, 0x00, 0x11, 0xFF}, RefEnding::Damaged},
      {"one entry", Bytes{0x01, 0x00, 0x08, 0xFF}, RefEnding::Damaged},
  };
  for (const Case& c : cases) {
    RefResult ref = ReferenceTreeLzRun(c.Data);
    EXPECT_EQ(ref.Ending, c.Ending) << c.Name;
    EXPECT_TRUE(ref.Output.empty()) << c.Name;
    DecodeRun kit = KitTree(c.Data, WholeChunk, 32768);
    EXPECT_TRUE(kit.Done) << c.Name;
    EXPECT_TRUE(kit.Output.empty()) << c.Name;
    EXPECT_EQ(kit.Calls, 1) << c.Name;
  }
}

TEST(ReferenceLzwRle, EndCodeOnlyMemberIsEmpty) {
  RefResult ref = ReferenceLzwRleRun(Bytes{0x01});
  EXPECT_EQ(ref.Ending, RefEnding::EndCode);
  EXPECT_TRUE(ref.Output.empty());
  DecodeRun kit = KitLzw(Bytes{0x01}, WholeChunk, 100);
  EXPECT_TRUE(kit.Done);
  EXPECT_TRUE(kit.Output.empty());
}

TEST(ReferenceLzwRle, RunStageSequences) {
  const std::vector<std::pair<Bytes, Bytes>> table = {
      {{0x41, 0x90, 0x05}, {0x41, 0x41, 0x41, 0x41, 0x41}},
      {{0x41, 0x90, 0x00}, {0x41, 0x90}},
      {{0x41, 0x90, 0x00, 0x90, 0x03}, {0x41, 0x90, 0x41, 0x41}},
      {{0x41, 0x90, 0x01}, {0x41}},
      {{0x41, 0x90, 0x01, 0x42}, {0x41, 0x42}},
      {{0x90, 0x01, 0x42, 0x90, 0x02}, {0x42, 0x42}},
      {{0x90, 0x00, 0x90, 0x02}, {0x90}},  // a count with no byte before it
  };
  for (const auto& [lzwOut, want] : table) {
    Bytes stream = LzwLiterals(lzwOut);
    bool damaged = false;
    EXPECT_EQ(ReferenceLzwRle(stream, &damaged), want);
    if (!damaged) {
      EXPECT_EQ(KitLzw(stream, WholeChunk, 1).Output, want);
    }
  }
}

// The first code makes no entry; the second makes entry 1 from the first
// code and the second's first byte, usable as the third code.
TEST(ReferenceLzwRle, EntriesLagOneCodeBehind) {
  LzwStream s;
  s.Put(Lit('A'));
  s.Put(Lit('B'));
  EXPECT_EQ(s.Model.HighestCode, 1);
  EXPECT_EQ(s.Model.CodeWidth, 1);
  s.Put(1);                         // "AB"
  EXPECT_EQ(s.Model.CodeWidth, 2);  // entry 2 assigned
  s.Put(2);                         // entry 2 = "B" + "A": "BA"
  s.Put(3);                         // entry 3 = "AB" + "B": "ABB"
  s.Put(0);
  EXPECT_EQ(ReferenceLzwRle(s.Writer.Out), B("ABABBAABB"));
  EXPECT_EQ(KitLzw(s.Writer.Out, 1, 1).Output, B("ABABBAABB"));
  // A code beyond the highest entry stands for 0xFF.
  LzwStream bad;
  bad.Put(Lit('A'));
  bad.Put(1);
  bad.Put(Lit('C'));
  bad.Put(2);  // entry 1 = "A"+0xFF, entry 2 = 1+"C" = "A\xFF" "C"
  bad.Put(0);
  EXPECT_EQ(ReferenceLzwRle(bad.Writer.Out), B("A\xFF"
                                               "CA\xFF"
                                               "C"));
  EXPECT_EQ(KitLzw(bad.Writer.Out, WholeChunk, 3).Output, B("A\xFF"
                                                            "CA\xFF"
                                                            "C"));
}

// ------------------------------------------------ differential tests

Bytes TestInput(const std::string& kind, size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  const char* words[] = {"the ", "drawing ", "layer ", "of ", "QV ", "and ", "line\r\n", "arc "};
  while (out.size() < size) {
    if (kind == "run") {
      out.insert(out.end(), 1 + rng() % 700, static_cast<uint8_t>(rng() % 3 == 0 ? 0x90 : rng()));
    } else if (kind == "text") {
      std::string w = words[rng() % 8];
      out.insert(out.end(), w.begin(), w.end());
    } else if (kind == "noise runs") {
      // Mostly literals, so that the flag bits stay; the runs become strings
      // of 0x90 255 pairs that repeat far more than a call has room for.
      out.push_back(static_cast<uint8_t>(rng()));
      if (rng() % 200 == 0) out.insert(out.end(), 256 + rng() % 1500, out.back());
    } else if (kind == "binary") {
      uint32_t v = static_cast<uint32_t>(out.size() / 4 * 37);
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    } else {
      out.push_back(static_cast<uint8_t>(rng()));
    }
  }
  out.resize(size);
  return out;
}

struct EncoderCase {
  std::string Kind;
  size_t Size;
};

const std::vector<EncoderCase> kEncoderCases = {
    {"random", 0},          {"random", 1},    {"text", 2},        {"run", 3},
    {"run", 300},           {"text", 5000},   {"binary", 20000},  {"random", 70000},
    {"run", 100000},        {"text", 100000}, {"binary", 200000}, {"mixed", 1050000},
    {"noise runs", 400000},
};

Bytes EncoderInput(const EncoderCase& c) {
  if (c.Kind != "mixed") return TestInput(c.Kind, c.Size, 11);
  Bytes out;
  for (unsigned part = 0; out.size() < c.Size; ++part) {
    Bytes p = TestInput(std::vector<std::string>{"text", "random", "run", "binary"}[part % 4],
                        90000, part);
    out.insert(out.end(), p.begin(), p.end());
  }
  out.resize(c.Size);
  return out;
}

TEST(DifferentialLzwRle, EncoderOutput) {
  for (const EncoderCase& c : kEncoderCases) {
    Bytes input = EncoderInput(c);
    Bytes packed = LzwRleEncode(input.data(), input.size());
    RefResult ref = ReferenceLzwRleRun(packed);
    EXPECT_EQ(ref.Ending, RefEnding::EndCode) << c.Kind << c.Size;
    EXPECT_TRUE(ref.Output == input) << c.Kind << c.Size;
    EXPECT_TRUE(KitLzw(packed, WholeChunk, WholeChunk).Output == ref.Output) << c.Kind << c.Size;
    EXPECT_TRUE(KitLzw(packed, RandomSize, RandomSize, c.Size).Output == ref.Output)
        << c.Kind << c.Size;
  }
}

// Text with long runs in it: the dictionary fills and the codes share one
// space while strings that hold repeats write hundreds of copies, so that the
// room runs out inside them; and bytes after the end code, which the member
// does not use, wherever the end code is met.
TEST(DifferentialLzwRle, LongRunsInTextAndBytesAfterTheEnd) {
  std::mt19937 rng(21);
  const int rooms[] = {600, 1000, 4096, RandomSize};
  for (unsigned i = 0; i < 8; ++i) {
    Bytes input = TestInput("text", 200000, i);
    for (size_t at = rng() % 3000; at < input.size(); at += 1000 + rng() % 4000)
      input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), 300 + rng() % 900, input[at]);
    Bytes packed = LzwRleEncode(input.data(), input.size());
    for (int k = 0; k < 40; ++k) packed.push_back(static_cast<uint8_t>(rng()));
    RefResult ref = ReferenceLzwRleRun(packed);
    ASSERT_EQ(ref.Ending, RefEnding::EndCode) << i;
    ASSERT_TRUE(ref.Output == input) << i;
    DecodeRun kit = KitLzw(packed, i % 2 ? WholeChunk : RandomSize, rooms[i % 4], i);
    ASSERT_TRUE(kit.Done) << i;
    ASSERT_TRUE(kit.Output == input) << i << " sizes " << kit.Output.size() << " " << input.size();
  }
}

TEST(DifferentialTreeLz, EncoderOutput) {
  for (const EncoderCase& c : kEncoderCases) {
    Bytes input = EncoderInput(c);
    Bytes packed = TreeLzEncode(input.data(), input.size());
    RefResult ref = ReferenceTreeLzRun(packed);
    EXPECT_EQ(ref.Ending, RefEnding::EndCode) << c.Kind << c.Size;
    EXPECT_TRUE(ref.Output == input) << c.Kind << c.Size;
    EXPECT_TRUE(KitTree(packed, WholeChunk, WholeChunk).Output == ref.Output) << c.Kind << c.Size;
    EXPECT_TRUE(KitTree(packed, RandomSize, RandomSize, c.Size).Output == ref.Output)
        << c.Kind << c.Size;
  }
}

// A random stream of literals and matches over a random tree, ended by the
// end symbol (or cut short), with stray bits and bytes after it.
Bytes RandomTreeStream(std::mt19937& rng, size_t maxBytes, Bytes& expected, bool& cut) {
  std::uniform_int_distribution<int> pickSymbol(0, RefTreeMaxSymbol);
  const int leaves = rng() % 8 == 0 ? 315 : 2 + static_cast<int>(rng() % 60);
  std::vector<int> symbols{RefTreeEndSymbol};
  while (static_cast<int>(symbols.size()) < leaves) {
    int s = pickSymbol(rng);
    if (std::find(symbols.begin(), symbols.end(), s) == symbols.end()) symbols.push_back(s);
  }
  const int spare = std::uniform_int_distribution<int>(0, 629 - 2 * (leaves - 1))(rng) % 5;
  TreeStream ts;
  ts.Tree = LayOutTree(RandomTree(symbols, rng), spare, rng);
  ts.Header();
  std::vector<int> usable;
  for (int s : symbols)
    if (s != RefTreeEndSymbol) usable.push_back(s);
  const size_t target = std::uniform_int_distribution<size_t>(0, maxBytes)(rng);
  while (!usable.empty() && ts.Expected.size() < target) {
    int s = usable[rng() % usable.size()];
    if (s < 256) {
      ts.Literal(s);
    } else {
      const size_t reach = size_t{64} << RefLowBitCount(ts.Expected.size());
      ts.Match(s, std::uniform_int_distribution<size_t>(1, reach)(rng));
    }
  }
  cut = rng() % 8 == 0;
  if (!cut) ts.End();
  ts.Writer.Put(static_cast<uint32_t>(rng()), static_cast<int>(rng() % 24));
  expected = ts.Expected;
  return ts.Writer.Out;
}

TEST(DifferentialTreeLz, GeneratedStreams) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 1500; ++i) {
    Bytes expected;
    bool cut = false;
    const size_t maxBytes = i % 250 == 0 ? 150000 : 1500;
    Bytes stream = RandomTreeStream(rng, maxBytes, expected, cut);
    RefResult ref = ReferenceTreeLzRun(stream);
    if (!cut) {
      ASSERT_EQ(ref.Ending, RefEnding::EndCode) << i;
      ASSERT_TRUE(ref.Output == expected) << i;
    } else {
      // Cut before the end symbol: the stray bits may still decode as a few
      // more symbols, but everything the stream said comes first.
      ASSERT_TRUE(ref.Output.size() >= expected.size() &&
                  std::equal(expected.begin(), expected.end(), ref.Output.begin()))
          << i;
    }
    const int inChunk = i % 3 == 0 ? WholeChunk : i % 3 == 1 ? RandomSize : 1 + i % 7;
    // The least room a match needs, the self-extractor's, the expander's
    // largest, and random.
    const int rooms[] = {256, 4096, WholeChunk, RandomSize};
    const int room = rooms[(maxBytes > 1500 ? i / 250 : i) % 4];
    DecodeRun kit = KitTree(stream, inChunk, room, static_cast<unsigned>(i));
    ASSERT_TRUE(kit.Done) << i;
    ASSERT_TRUE(kit.Output == ref.Output)
        << i << " sizes " << kit.Output.size() << " " << ref.Output.size();
  }
}

// Picks the next code of a stream a correct encoder could send: a literal
// (often 0x90 or a small count, to work the run stage) or a known entry whose
// chain is sound and whose coded value fits the current width.
int PickLzwCode(const LzwStream& s, std::mt19937& rng, double stringShare) {
  const RefLzwModel& m = s.Model;
  if (m.PreviousCode == 0) return Lit(static_cast<uint8_t>(0x20 + rng() % 0x60));
  if (rng() % 512 == 0) {
    // A code beyond the dictionary: defined as the byte 0xFF, decoding goes on.
    int k = m.HighestCode + 1 + static_cast<int>(rng() % 4 == 0 ? 0 : rng() % 100);
    if (s.Fits(k)) return k;
  }
  if (m.HighestCode > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < stringShare) {
    for (int tries = 0; tries < 8; ++tries) {
      // Mostly any entry (strings stay short); now and then a recent one.
      int k = rng() % 8 != 0 ? 1 + static_cast<int>(rng() % m.HighestCode)
                             : std::max(1, m.HighestCode - static_cast<int>(rng() % 64));
      if (s.Fits(k) && RefLzwChainSound(m, k)) return k;
    }
  }
  // 0x90 starts a run of up to 254 copies: not too often.
  switch (rng() % 32) {
    case 0:
      return Lit(0x90);
    case 1:
    case 2:
    case 3:
      return Lit(static_cast<uint8_t>(rng() % 4));
    default:
      return Lit(static_cast<uint8_t>(rng()));
  }
}

// Data that goes on after the end code: the member ends there, wherever the
// input is cut into calls.
TEST(DifferentialLzwRle, DataAfterTheEndCode) {
  for (const char* kind : {"random", "binary"}) {
    Bytes input = TestInput(kind, 150000, 3);
    Bytes packed = LzwRleEncode(input.data(), input.size());
    packed.insert(packed.end(), 40, 0xA7);
    EXPECT_TRUE(ReferenceLzwRleRun(packed).Output == input) << kind;
    for (int chunk : {WholeChunk, RandomSize}) {
      DecodeRun kit = KitLzw(packed, chunk, RandomSize);
      EXPECT_TRUE(kit.Done) << kind;
      EXPECT_TRUE(kit.Output == input) << kind << " " << chunk;
    }
  }
}

// Damaged streams: valid ones with bytes flipped, cut or spliced. Wherever the
// format defines the outcome the kit must match the reference exactly; past a
// point it leaves open, the kit may end as it likes but not before.
template <typename Ref>
void CompareOnDamage(const Bytes& valid, std::mt19937& rng, Ref ref, bool tree, int i) {
  Bytes bad = valid;
  const int edits = 1 + static_cast<int>(rng() % 3);
  for (int e = 0; e < edits && !bad.empty(); ++e) {
    size_t at = rng() % bad.size();
    switch (rng() % 3) {
      case 0:
        bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        bad[at] = static_cast<uint8_t>(rng());
        break;
      default:
        bad.resize(at);
        break;
    }
  }
  RefResult want = ref(bad);
  DecodeRun kit = tree ? KitTree(bad, RandomSize, RandomSize, static_cast<unsigned>(i))
                       : KitLzw(bad, RandomSize, RandomSize, static_cast<unsigned>(i));
  ASSERT_TRUE(kit.Done) << i;
  ASSERT_TRUE(AgreesWithReference(want, kit.Output))
      << i << " sizes " << kit.Output.size() << " " << want.Output.size();
}

// What a generated stream went through.
struct LzwReach {
  bool BothModes = false;  // flag mode 0 and back to 1
  bool Replaced = false;   // codes after the dictionary was full
};

// Phases of mostly literals and mostly strings, so that the flag mode swings
// both ways; long streams fill the dictionary and go on replacing.
Bytes RandomLzwStream(std::mt19937& rng, int codes, size_t maxOut, LzwReach& reach) {
  LzwStream s;
  const double shares[] = {0.05, 0.5, 0.85, 0.97, 1.0};
  double share = 0.5;
  bool mode0 = false;
  size_t produced = 0;
  for (int i = 0; i < codes && produced < maxOut; ++i) {
    if (i % 400 == 0) share = shares[rng() % 5];
    if (s.Model.HighestCode == RefLzwMaxEntry) reach.Replaced = true;
    s.Put(PickLzwCode(s, rng, share));
    produced += s.Str.size();
    if (s.Model.FlagMode == 0) mode0 = true;
    if (mode0 && s.Model.FlagMode == 1) reach.BothModes = true;
  }
  if (rng() % 8 == 0) {
    // No end code: the data just stops, possibly inside the last code (the
    // zero bits that fill its last byte are too few to form a code).
    if (rng() % 2 == 0 && !s.Writer.Out.empty()) s.Writer.Out.pop_back();
    return s.Writer.Out;
  }
  s.Put(0);
  s.Writer.Put(static_cast<uint32_t>(rng()), static_cast<int>(rng() % 24));  // ignored
  return s.Writer.Out;
}

TEST(DifferentialLzwRle, GeneratedStreams) {
  std::mt19937 rng(99);
  int swings = 0, replacing = 0;
  for (int i = 0; i < 1500; ++i) {
    const bool longOne = i % 250 == 0;
    const int codes = longOne ? 16000 : 1 + static_cast<int>(rng() % 400);
    LzwReach reach;
    Bytes stream = RandomLzwStream(rng, codes, longOne ? 1000000 : 20000, reach);
    swings += reach.BothModes;
    replacing += reach.Replaced;
    RefResult ref = ReferenceLzwRleRun(stream);
    ASSERT_NE(ref.Ending, RefEnding::Damaged) << i;
    const int inChunk = i % 3 == 0 ? WholeChunk : i % 3 == 1 ? RandomSize : 1 + i % 5;
    const int rooms[] = {1, 3, 4096, WholeChunk, RandomSize};
    const int room = rooms[(longOne ? i / 250 : i) % 5];
    DecodeRun kit = KitLzw(stream, inChunk, room, static_cast<unsigned>(i));
    ASSERT_TRUE(kit.Done) << i;
    ASSERT_TRUE(kit.Output == ref.Output)
        << i << " sizes " << kit.Output.size() << " " << ref.Output.size();
  }
  // The generator did reach both flag modes and a full dictionary.
  EXPECT_GT(swings, 0);
  EXPECT_GT(replacing, 0);
}

TEST(DifferentialLzwRle, DamagedStreams) {
  std::mt19937 rng(5);
  for (int i = 0; i < 800; ++i) {
    LzwReach reach;
    Bytes stream = RandomLzwStream(rng, 1 + static_cast<int>(rng() % 600), 20000, reach);
    CompareOnDamage(stream, rng, ReferenceLzwRleRun, false, i);
  }
}

// Long encoder output damaged in a few bytes: the damage mostly meets a full
// dictionary that is replacing entries, so that chains through replaced or
// unassigned entries, stale string lengths and the replacement scan after
// them are compared too, under random input and room splits.
TEST(DifferentialLzwRle, DamagedLongStreams) {
  std::mt19937 rng(8);
  const EncoderCase cases[] = {
      {"text", 150000}, {"binary", 120000}, {"mixed", 300000}, {"random", 60000}, {"run", 150000}};
  for (int i = 0; i < 100; ++i) {
    const EncoderCase& c = cases[i % 5];
    Bytes input = EncoderInput(c);
    Bytes packed = LzwRleEncode(input.data(), input.size());
    CompareOnDamage(packed, rng, ReferenceLzwRleRun, false, i);
  }
}

TEST(DifferentialTreeLz, DamagedStreams) {
  std::mt19937 rng(6);
  for (int i = 0; i < 800; ++i) {
    Bytes expected;
    bool cut = false;
    CompareOnDamage(RandomTreeStream(rng, 1500, expected, cut), rng, ReferenceTreeLzRun, true, i);
  }
}

}  // namespace
