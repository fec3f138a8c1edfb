// Method 11: the decoder against hand-built streams and the encoder's
// output, fed in every way the two programs feed it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "arcpack/encoders.h"
#include "expand/crc.h"
#include "expand/tree_lz.h"
#include "tests/decode_driver.h"
#include "tests/sample_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The distance high part's code words as read, bit by bit, h = 0 upwards.
const char* const DistanceWords[64] = {
    "000",      "0100",     "0010",     "0011",     "10000",    "01100",    "01010",    "01110",
    "10001",    "01101",    "01011",    "01111",    "101000",   "100100",   "101100",   "101010",
    "100110",   "101110",   "101001",   "100101",   "101101",   "101011",   "100111",   "101111",
    "1100000",  "1110000",  "1101000",  "1100100",  "1110100",  "1101100",  "1100010",  "1110010",
    "1101010",  "1100110",  "1110110",  "1101110",  "1100001",  "1110001",  "1101001",  "1100101",
    "1110101",  "1101101",  "1100011",  "1110011",  "1101011",  "1100111",  "1110111",  "1101111",
    "11110000", "11111000", "11110100", "11111100", "11110010", "11111010", "11110110", "11111110",
    "11110001", "11111001", "11110101", "11111101", "11110011", "11111011", "11110111", "11111111"};

// LSB-first bit writer for building streams by hand.
struct BitWriter {
  Bytes Out;
  unsigned Used = 8;  // bits used in the last byte
  void Put(uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) Bit((value >> i) & 1);
  }
  void Bit(unsigned b) {
    if (Used == 8) Out.push_back(0), Used = 0;
    Out.back() |= static_cast<uint8_t>(b << Used++);
  }
  size_t BitCount() const { return Out.size() * 8 - (8 - Used); }
  void Word(const std::string& bits) {
    for (char c : bits) Bit(c == '1');
  }
};

// A balanced tree over the given symbols (halving the list), laid out with
// children before parents so the root is the last pair; codes as bit strings.
struct TestTree {
  std::vector<uint32_t> Entries;
  std::map<int, std::string> Code;
};

int Place(TestTree& t, const std::vector<int>& syms, size_t lo, size_t hi, std::string path,
          std::vector<std::pair<size_t, int>>& leafFix) {
  // Returns the pair index of the node over syms[lo, hi) (hi - lo >= 2).
  size_t mid = (lo + hi) / 2;
  int child[2] = {-1, -1};
  size_t range[2][2] = {{lo, mid}, {mid, hi}};
  for (int b = 0; b < 2; ++b)
    if (range[b][1] - range[b][0] > 1)
      child[b] = Place(t, syms, range[b][0], range[b][1], path + char('0' + b), leafFix);
  int at = static_cast<int>(t.Entries.size());
  t.Entries.resize(t.Entries.size() + 2);
  for (int b = 0; b < 2; ++b) {
    if (child[b] >= 0) {
      t.Entries[at + b] = static_cast<uint32_t>(child[b]);
    } else {
      int s = syms[range[b][0]];
      t.Code[s] = path + char('0' + b);
      leafFix.push_back({static_cast<size_t>(at + b), s});
    }
  }
  return at;
}

TestTree MakeTree(const std::vector<int>& syms) {
  TestTree t;
  std::vector<std::pair<size_t, int>> leaves;
  Place(t, syms, 0, syms.size(), "", leaves);
  for (auto [at, s] : leaves) t.Entries[at] = static_cast<uint32_t>(t.Entries.size() + s);
  return t;
}

// Header and tree entries in `width` bits each.
void PutTree(BitWriter& w, const std::vector<uint32_t>& entries, unsigned width) {
  w.Put(static_cast<uint32_t>(entries.size()), 16);  // EntryCount
  w.Put(width, 8);                                   // EntryWidth
  for (uint32_t e : entries) w.Put(e, width);        // CodeTree
}

// Low distance bits: one more for each of these PositionCount thresholds.
unsigned LowBits(size_t produced) {
  size_t p = std::min<size_t>(60 + produced, 65535);
  unsigned n = 0;
  for (size_t threshold : {64, 128, 256, 512, 1024, 2048, 4096}) n += p >= threshold;
  return n;
}

// What a match appends, with the 8192 spaces before the first byte.
void Expand(std::string& out, unsigned length, unsigned distance) {
  for (unsigned i = 0; i < length; ++i) {
    ptrdiff_t from = static_cast<ptrdiff_t>(out.size()) - distance;
    out += from < 0 ? ' ' : out[static_cast<size_t>(from)];
  }
}

// Writes a match: length symbol, h code word, n low bits.
void PutMatch(BitWriter& w, TestTree& t, unsigned length, unsigned distance, size_t produced) {
  w.Word(t.Code.at(static_cast<int>(length + 254)));
  unsigned n = LowBits(produced);
  w.Word(DistanceWords[(distance - 1) >> n]);
  w.Put((distance - 1) & ((1u << n) - 1), n);
}

// The symbols most hand-built streams use.
TestTree SmallTree() {
  return MakeTree({'A', 'B', 'C', 256, 257, 258, 259, 264, 509});
}

Bytes DecodeWhole(const Bytes& stream, size_t room, bool* done, int* calls = nullptr) {
  DecodeRun run = DriveDecoder(TreeLzDecode, TreeLzInit, stream, TreeLzWorkBytes, 65535,
                               static_cast<int>(room), 1);
  if (done) *done = run.Done;
  if (calls) *calls = run.Calls;
  return run.Output;
}

using sample_data::Binary;
using sample_data::Random;
using sample_data::Text;

TEST(TreeLzDistanceCode, TableMatchesTheCodeWords) {
  for (unsigned h = 0; h < 64; ++h) {
    std::string word = DistanceWords[h];
    unsigned value = 0;
    for (size_t i = 0; i < word.size(); ++i) value |= (word[i] == '1') << i;
    EXPECT_EQ(TreeLzDistanceLength(static_cast<uint8_t>(h)), word.size()) << h;
    for (unsigned rest = 0; rest < (256u >> word.size()); ++rest)
      ASSERT_EQ(TreeLzDistanceHigh(static_cast<uint8_t>(value | rest << word.size())), h)
          << "h " << h << " rest " << rest;
  }
}

struct Feed {
  const char* Name;
  int InChunk;  // 0: random
  int Room;     // 0: random, at least 256
};

TEST(TreeLzRoundTrip, EveryFeedGivesTheSameOutput) {
  struct Case {
    const char* Name;
    Bytes Data;
    bool ByteFeed;  // small enough to feed one byte per call
  };
  const Case cases[] = {
      {"empty", {}, true},
      {"one byte", {'x'}, true},
      {"all equal", Bytes(70000, 'z'), true},
      {"text", Text(60000, 1), true},
      {"binary", Binary(60000, 2), true},
      {"incompressible", Random(30000, 3), true},
      {"text 1.5 MB", Text(1500000, 4), false},
      {"binary 1.2 MB", Binary(1200000, 5), false},
  };
  const Feed feeds[] = {{"blocks", 32768, 32768},
                        {"one byte in", 1, 32768},
                        {"room 256", 32768, 256},
                        {"random", 0, 0}};
  for (const Case& c : cases) {
    Bytes packed = TreeLzEncode(c.Data.data(), c.Data.size());
    uint16_t crc = Crc16Arc(c.Data.data(), static_cast<uint32_t>(c.Data.size()), 0);
    for (const Feed& f : feeds) {
      if (f.InChunk == 1 && !c.ByteFeed) continue;
      DecodeRun run = DriveDecoder(TreeLzDecode, TreeLzInit, packed, TreeLzWorkBytes, f.InChunk,
                                   f.Room, 256, 7);
      SCOPED_TRACE(std::string(c.Name) + " / " + f.Name);
      EXPECT_TRUE(run.Done);
      ASSERT_EQ(run.Output.size(), c.Data.size());
      EXPECT_TRUE(run.Output == c.Data);
      EXPECT_EQ(Crc16Arc(run.Output.data(), static_cast<uint32_t>(run.Output.size()), 0), crc);
    }
  }
}

TEST(TreeLzRoundTrip, CompressesTextAndBinary) {
  Bytes text = Text(500000, 9);
  Bytes binary = Binary(500000, 9);
  EXPECT_LT(TreeLzEncode(text.data(), text.size()).size(), text.size() / 3);
  EXPECT_LT(TreeLzEncode(binary.data(), binary.size()).size(), binary.size() / 2);
  Bytes noise = Random(100000, 9);
  EXPECT_LT(TreeLzEncode(noise.data(), noise.size()).size(), noise.size() + noise.size() / 50);
}

TEST(TreeLzRoundTrip, EveryByteAndManyLengths) {
  // All 256 literals plus many distinct match lengths: the alphabet must be
  // cut to what a tree of 629 entries holds.
  std::mt19937 rng(11);
  Bytes data;
  data.reserve(401000);
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<uint8_t>(i));
  while (data.size() < 400000) {
    size_t len = 3 + rng() % 253, from = rng() % data.size();
    for (size_t i = 0; i < len; ++i) data.push_back(data[from + i]);
    data.push_back(static_cast<uint8_t>(rng()));
  }
  Bytes packed = TreeLzEncode(data.data(), data.size());
  ASSERT_GE(packed.size(), 3u);
  EXPECT_LE(packed[0] | packed[1] << 8, 629);
  bool done = false;
  EXPECT_TRUE(DecodeWhole(packed, 32768, &done) == data);
  EXPECT_TRUE(done);
}

TEST(TreeLzStream, HeaderTreeAndEndOnlyIsDoneInOneCall) {
  TestTree t = SmallTree();
  BitWriter w;
  PutTree(w, t.Entries, 10);
  w.Word(t.Code[256]);  // end symbol
  w.Put(0xFF, 8);       // ignored bytes after the end
  bool done = false;
  int calls = 0;
  EXPECT_TRUE(DecodeWhole(w.Out, 32768, &done, &calls).empty());
  EXPECT_TRUE(done);
  EXPECT_EQ(calls, 1);
}

TEST(TreeLzStream, MatchesReachIntoTheHistory) {
  TestTree t = SmallTree();
  BitWriter w;
  PutTree(w, t.Entries, 10);
  std::string expect;
  auto match = [&](unsigned length, unsigned distance) {
    PutMatch(w, t, length, distance, expect.size());
    Expand(expect, length, distance);
  };
  auto literal = [&](char c) {
    w.Word(t.Code[c]);
    expect += c;
  };
  match(5, 3);  // before the first byte: spaces
  literal('A');
  match(10, 1);  // distance 1 repeats the literal
  EXPECT_EQ(expect, "     " + std::string(11, 'A'));
  literal('B');
  literal('C');
  match(4, 3);     // overlapping: "ABC" then its first byte again
  match(10, 100);  // partly spaces, partly this member's first bytes
  for (int i = 0; i < 17; ++i) match(255, 1);
  literal('B');
  match(255, 8192);  // the farthest reach, again into the spaces
  for (int i = 0; i < 17; ++i) match(255, 1);
  literal('C');
  match(255, 8192);  // past 8192 bytes: entirely within the output
  w.Word(t.Code[256]);
  for (size_t room : {size_t{32768}, size_t{300}}) {
    bool done = false;
    Bytes out = DecodeWhole(w.Out, room, &done);
    EXPECT_TRUE(done);
    EXPECT_TRUE(std::string(out.begin(), out.end()) == expect) << room;
  }
}

TEST(TreeLzStream, LowBitCountFollowsThePosition) {
  // After 3, 4 and 4036 bytes the first match reads 0, 1 and 7 low bits; a
  // stream written with those counts must decode to the expected bytes.
  const size_t cases[] = {3, 4, 67, 68, 4035, 4036};
  for (size_t before : cases) {
    TestTree t = SmallTree();
    BitWriter w;
    PutTree(w, t.Entries, 10);
    Bytes expect;
    for (size_t i = 0; i < before; ++i) {
      uint8_t c = "ABC"[i % 3];
      w.Word(t.Code[c]);
      expect.push_back(c);
    }
    unsigned distance = before >= 4 ? 4 : 2;
    PutMatch(w, t, 3, distance, before);
    for (int i = 0; i < 3; ++i) expect.push_back(expect[expect.size() - distance]);
    w.Word(t.Code['C']);  // a literal after it shows the low bits were right
    expect.push_back('C');
    w.Word(t.Code[256]);
    bool done = false;
    EXPECT_TRUE(DecodeWhole(w.Out, 32768, &done) == expect) << before;
    EXPECT_TRUE(done);
  }
}

TEST(TreeLzStream, RoomEqualToAPendingMatchEndsTheCall) {
  TestTree t = SmallTree();
  BitWriter w;
  PutTree(w, t.Entries, 10);
  for (int i = 0; i < 100; ++i) w.Word(t.Code['B']);
  PutMatch(w, t, 255, 1, 100);
  w.Word(t.Code['C']);
  w.Word(t.Code[256]);
  std::vector<uint8_t> work(TreeLzWorkBytes);
  TreeLzInit(work.data());
  Bytes out(400);
  uint16_t in = static_cast<uint16_t>(w.Out.size());
  uint16_t room = 355;  // 100 literals, then exactly 255 left
  EXPECT_FALSE(TreeLzDecode(w.Out.data(), in, out.data(), room, work.data(), true));
  EXPECT_EQ(room, 100);
  uint16_t used = in;
  in = static_cast<uint16_t>(w.Out.size() - used);
  room = 256;  // the match first, then the literal fills the room
  EXPECT_FALSE(TreeLzDecode(w.Out.data() + used, in, out.data(), room, work.data(), true));
  EXPECT_EQ(room, 256);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 256), std::string(255, 'B') + "C");
  used += in;
  in = static_cast<uint16_t>(w.Out.size() - used);
  room = 256;
  EXPECT_TRUE(TreeLzDecode(w.Out.data() + used, in, out.data(), room, work.data(), true));
  EXPECT_EQ(room, 0);
}

TEST(TreeLzStream, CutShortEndsAfterTheLastCompleteSymbol) {
  TestTree t = SmallTree();
  BitWriter w;
  PutTree(w, t.Entries, 10);
  std::string expect;
  std::vector<size_t> endBit;  // where each literal's code ends
  for (int i = 0; i < 40; ++i) {
    w.Word(t.Code["ABC"[i % 3]]);
    expect += "ABC"[i % 3];
    endBit.push_back(w.BitCount());
  }
  w.Word(t.Code[256]);
  for (size_t cut = 0; cut < w.Out.size(); ++cut) {
    Bytes part(w.Out.begin(), w.Out.begin() + cut);
    size_t complete = 0;
    while (complete < endBit.size() && endBit[complete] <= 8 * cut) ++complete;
    for (int inChunk : {1, 32768}) {
      DecodeRun run =
          DriveDecoder(TreeLzDecode, TreeLzInit, part, TreeLzWorkBytes, inChunk, 32768, 256);
      EXPECT_TRUE(run.Done) << cut;
      EXPECT_EQ(std::string(run.Output.begin(), run.Output.end()), expect.substr(0, complete))
          << cut;
    }
  }
}

TEST(TreeLzStream, DistanceBitsPastTheEndReadAsZero) {
  // The data ends right after a match symbol: its distance reads as all
  // zeros (h 0, distance 1), and the zeros are not taken for more symbols.
  TestTree t = SmallTree();
  ASSERT_EQ(t.Code['A'].find('1'), std::string::npos);  // 'A' would decode from zeros
  BitWriter w;
  PutTree(w, t.Entries, 10);
  std::string expect;
  do {
    w.Word(t.Code['B']);
    expect += 'B';
  } while ((w.BitCount() + t.Code[257].size()) % 8 != 0);
  w.Word(t.Code[257]);  // length 3, nothing after it
  expect += "BBB";
  for (int inChunk : {1, 32768}) {
    DecodeRun run =
        DriveDecoder(TreeLzDecode, TreeLzInit, w.Out, TreeLzWorkBytes, inChunk, 32768, 256);
    EXPECT_TRUE(run.Done);
    EXPECT_EQ(std::string(run.Output.begin(), run.Output.end()), expect);
  }
}

TEST(TreeLzStream, DamagedHeadersAndTreesEndQuietly) {
  TestTree t = SmallTree();
  uint32_t n = static_cast<uint32_t>(t.Entries.size());
  auto withEntry = [&](size_t at, uint32_t value) {
    std::vector<uint32_t> e = t.Entries;
    e[at] = value;
    return e;
  };
  struct Case {
    const char* Name;
    uint32_t Count;  // EntryCount as written
    unsigned Width;
    std::vector<uint32_t> Entries;
  };
  const Case cases[] = {
      {"630 entries", 630, 10, {}},
      {"no entries", 0, 10, {}},
      {"one entry", 1, 10, {n + 'A'}},
      {"width 0", n, 0, {}},
      {"width 17", n, 17, t.Entries},
      {"branch to the last entry", n, 10, withEntry(n - 2, n - 1)},
      {"loop with no leaf", n, 10, withEntry(n - 2, n - 2)},
      {"symbol 510", n, 10, withEntry(n - 2, n + 510)},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.Put(c.Count, 16);
    w.Put(c.Width, 8);
    for (uint32_t e : c.Entries) w.Put(e, c.Width);
    for (int i = 0; i < 2000; ++i) w.Put(0, 8);  // bits that walk only the 0 side
    w.Put(0xFF, 8);
    for (int inChunk : {1, 32768}) {
      DecodeRun run = DriveDecoder(TreeLzDecode, TreeLzInit, w.Out, TreeLzWorkBytes, inChunk, 32768,
                                   256, 1, 100000);
      EXPECT_TRUE(run.Done) << c.Name;
      EXPECT_TRUE(run.Output.empty()) << c.Name;
    }
  }
}

TEST(TreeLzStream, DoneIsSticky) {
  TestTree t = SmallTree();
  BitWriter w;
  PutTree(w, t.Entries, 10);
  w.Word(t.Code['A']);
  w.Word(t.Code[256]);
  w.Word(t.Code['B']);
  std::vector<uint8_t> work(TreeLzWorkBytes);
  TreeLzInit(work.data());
  Bytes out(512);
  uint16_t in = static_cast<uint16_t>(w.Out.size()), room = 512;
  EXPECT_TRUE(TreeLzDecode(w.Out.data(), in, out.data(), room, work.data(), false));
  EXPECT_EQ(room, 1);
  in = 1;
  room = 512;
  EXPECT_TRUE(TreeLzDecode(w.Out.data(), in, out.data(), room, work.data(), false));
  EXPECT_EQ(room, 0);
  EXPECT_EQ(in, 0);
}

}  // namespace
