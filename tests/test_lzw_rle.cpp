// Method 10: round trips through the encoder and decoder under every way of
// feeding the decoder, the coding-state rules, the run stage, resume points
// and damaged streams built bit by bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arcpack/encoders.h"
#include "expand/crc.h"
#include "expand/lzw_rle.h"
#include "tests/decode_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// LSB-first bit writer for hand-made streams.
struct Bits {
  Bytes Out;
  unsigned Used = 0;
  Bits& Put(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i, ++Used) {
      if (Used % 8 == 0) Out.push_back(0);
      Out.back() |= static_cast<uint8_t>(((value >> i) & 1) << (Used % 8));
    }
    return *this;
  }
};

// Flag-mode codes of a member whose width follows the entries it makes:
// after k codes HighestCode is k - 1 and the width is the bits it needs.
struct FlagStream {
  Bits B;
  int Codes = 0;
  unsigned Width() const {
    unsigned highest = Codes > 1 ? static_cast<unsigned>(Codes - 1) : 0u, w = 1;
    while ((1u << w) <= highest) ++w;
    return w;
  }
  FlagStream& Literal(uint8_t c) {
    B.Put(0, 1).Put(c, 8);  // flag 0, literal byte
    ++Codes;
    return *this;
  }
  FlagStream& String(unsigned k) {
    B.Put(1, 1).Put(k, Width());  // flag 1, string code
    ++Codes;
    return *this;
  }
  Bytes End() {
    B.Put(1, 1).Put(0, Width());  // flag 1, end code
    return B.Out;
  }
};

Bytes TextSample(size_t size, unsigned seed) {
  static const char* words[] = {"the ",    "drawing ", "layer ", "of ",     "a ",   "line ", "and ",
                                "circle ", "to ",      "point ", "is ",     "set ", "with ", "CAD ",
                                "scale ",  "text\r\n", "block ", "insert ", "arc ", "zoom "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[rng() % 20];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

Bytes BinarySample(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  uint32_t x = 0;
  while (out.size() < size) {
    x += rng() % 5;
    uint8_t rec[12] = {uint8_t(x), uint8_t(x >> 8), 0,   0, 0x90, uint8_t(rng() % 3), 0, 0, 0,
                       0,          uint8_t(rng()),  0xFF};
    out.insert(out.end(), rec, rec + 12);
  }
  out.resize(size);
  return out;
}

Bytes NoiseSample(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

DecodeRun Drive(const Bytes& data, int inChunk, int room, unsigned seed = 1) {
  return DriveDecoder(LzwRleDecode, LzwRleInit, data, LzwRleWorkBytes, inChunk, room, 1, seed);
}

// Decodes with one call of plenty of room; returns output, done, consumed.
struct OneCall {
  Bytes Out;
  bool Done;
  uint16_t Consumed;
  LzwRleState State;
};
OneCall DecodeOnce(const Bytes& in, bool lastBlock, uint16_t room = 4096) {
  Bytes work(LzwRleWorkBytes);
  LzwRleInit(work.data());
  OneCall r;
  r.Out.resize(room);
  uint16_t inCount = static_cast<uint16_t>(in.size()), outCount = room;
  r.Done = LzwRleDecode(in.data(), inCount, r.Out.data(), outCount, work.data(), lastBlock);
  r.Out.resize(outCount);
  r.Consumed = inCount;
  r.State = LzwRleGetState(work.data());
  return r;
}

struct Sample {
  const char* Name;
  Bytes Data;
};

std::vector<Sample> Samples() {
  Bytes runs;
  for (int n : {1, 2, 3, 4, 5, 254, 255, 256, 257, 600, 100000})
    runs.insert(runs.end(), static_cast<size_t>(n), static_cast<uint8_t>('A' + n % 7));
  runs.insert(runs.end(), 3000, 0x90);
  Bytes big = TextSample(700000, 5);
  Bytes bin = BinarySample(400000, 6);
  big.insert(big.end(), bin.begin(), bin.end());
  Bytes noise = NoiseSample(100000, 7);
  big.insert(big.end(), noise.begin(), noise.end());
  return {{"empty", {}},
          {"one byte", {0x90}},
          {"runs", runs},
          {"text", TextSample(200000, 1)},
          {"binary", BinarySample(200000, 2)},
          {"noise", NoiseSample(60000, 3)},
          {"mixed 1.2 MB", big}};
}

TEST(LzwRle, RoundTripsUnderEveryFeeding) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.Name);
    Bytes packed = LzwRleEncode(s.Data.data(), s.Data.size());
    uint16_t crc = Crc16Arc(s.Data.data(), static_cast<uint32_t>(s.Data.size()), 0);
    struct Feed {
      int InChunk, Room;
      unsigned Seed;
    };
    for (Feed f : {Feed{32768, 32768, 1}, Feed{1, 32768, 1}, Feed{32768, 1, 1}, Feed{0, 0, 11},
                   Feed{0, 0, 12}}) {
      SCOPED_TRACE(testing::Message() << "in " << f.InChunk << " room " << f.Room);
      DecodeRun run = Drive(packed, f.InChunk, f.Room, f.Seed);
      EXPECT_TRUE(run.Done);
      ASSERT_EQ(run.Output.size(), s.Data.size());
      EXPECT_TRUE(run.Output == s.Data);
      EXPECT_EQ(Crc16Arc(run.Output.data(), static_cast<uint32_t>(run.Output.size()), 0), crc);
    }
  }
}

TEST(LzwRle, EncoderCompressesRedundantData) {
  Bytes text = TextSample(200000, 1);
  Bytes runs(50000, 'x');
  EXPECT_LT(LzwRleEncode(text.data(), text.size()).size(), text.size() / 2);
  EXPECT_LT(LzwRleEncode(runs.data(), runs.size()).size(), 1000u);
  Bytes noise = NoiseSample(60000, 3);
  EXPECT_LT(LzwRleEncode(noise.data(), noise.size()).size(), noise.size() * 5 / 4);
}

// Decodes one byte of input and 1 to 3 bytes of room at a time, recording
// where each call stopped and how far the coding state got.
TEST(LzwRle, EveryResumePointIsReachedAndResumed) {
  Bytes data = TextSample(300000, 9);
  for (size_t i = 0; i + 400 < data.size(); i += 997) {
    data[i] = 0x90;                               // a literal 0x90
    std::memset(&data[i + 5], '-', 3 + i % 300);  // and a run behind it
  }
  Bytes packed = LzwRleEncode(data.data(), data.size());
  Bytes work(LzwRleWorkBytes);
  LzwRleInit(work.data());
  std::mt19937 rng(4);
  std::set<LzwRlePhase> seen;
  bool sawFull = false, sawShared = false, done = false;
  Bytes out;
  size_t pos = 0;
  while (!done) {
    uint16_t inCount = pos < packed.size() ? 1 : 0;
    uint8_t room[3];
    uint16_t outCount = static_cast<uint16_t>(1 + rng() % 3);
    done = LzwRleDecode(packed.data() + pos, inCount, room, outCount, work.data(),
                        pos + inCount == packed.size());
    pos += inCount;
    out.insert(out.end(), room, room + outCount);
    LzwRleState s = LzwRleGetState(work.data());
    if (!done) seen.insert(s.Phase);
    sawFull |= s.HighestCode == 7935;
    sawShared |= s.FlagMode == 0;
    ASSERT_LE(out.size(), data.size());
  }
  EXPECT_TRUE(out == data);
  EXPECT_EQ(seen.size(), 7u);  // every phase but Done
  EXPECT_TRUE(sawFull);
  EXPECT_TRUE(sawShared);
}

TEST(LzwRle, EndCodeOnlyMemberIsEmptyAndUsesAllInput) {
  OneCall r = DecodeOnce({0x01, 0xFF, 0x37}, false);
  EXPECT_TRUE(r.Done);
  EXPECT_TRUE(r.Out.empty());
  EXPECT_EQ(r.Consumed, 3);
  // Done is sticky.
  Bytes work(LzwRleWorkBytes);
  LzwRleInit(work.data());
  uint8_t in[2] = {0x01, 0x00}, out[4];
  uint16_t inCount = 1, outCount = 4;
  ASSERT_TRUE(LzwRleDecode(in, inCount, out, outCount, work.data(), true));
  inCount = 2;
  outCount = 4;
  EXPECT_TRUE(LzwRleDecode(in, inCount, out, outCount, work.data(), false));
  EXPECT_EQ(outCount, 0);
}

// Literal codes decoded with room 1: the state after each call is the state
// after that code's update.
TEST(LzwRle, EntriesKindHistoryAndWidthGrowth) {
  FlagStream fs;
  for (int i = 0; i < 300; ++i) fs.Literal(static_cast<uint8_t>('a' + i % 26));
  Bytes in = fs.End();
  Bytes work(LzwRleWorkBytes, 0xA5);
  LzwRleInit(work.data());
  size_t pos = 0;
  for (int code = 1; code <= 300; ++code) {
    uint8_t out;
    uint16_t inCount = static_cast<uint16_t>(in.size() - pos), outCount = 1;
    ASSERT_FALSE(LzwRleDecode(in.data() + pos, inCount, &out, outCount, work.data(), true));
    pos += inCount;
    ASSERT_EQ(outCount, 1);
    EXPECT_EQ(out, 'a' + (code - 1) % 26);
    LzwRleState s = LzwRleGetState(work.data());
    unsigned highest = static_cast<unsigned>(code - 1), w = 1;
    while ((1u << w) <= highest) ++w;
    ASSERT_EQ(s.HighestCode, highest) << code;
    ASSERT_EQ(s.CodeWidth, w) << code;  // 1->2 at entry 2, 2->3 at entry 4, ...
    ASSERT_EQ(s.WidthLimit, 1u << w) << code;
    ASSERT_EQ(s.HistoryIndex, code - 1) << code;  // the first code takes no slot
    ASSERT_EQ(s.PreviousCode, -('a' + (code - 1) % 26) - 1);
  }
  // Entry 1 is the first code's byte followed by the second's.
  int16_t prefix1;
  std::memcpy(&prefix1, work.data() + LzwRlePrefixOffset + 2, 2);
  EXPECT_EQ(prefix1, -'a' - 1);
  EXPECT_EQ(work[LzwRleSuffixOffset + 1], 'b');
  EXPECT_EQ(work[LzwRleAgeOffset + 1], 2);
  EXPECT_EQ(work[LzwRleHistoryOffset], 0);
}

// 375 string codes among the last 500 switch to the shared code space; a
// later literal that pushes the count below 375 switches back.
TEST(LzwRle, FlagModeFollowsStringCount) {
  FlagStream fs;
  fs.Literal('a').Literal('b');  // entry 1 = "ab"
  for (int i = 0; i < 375; ++i) fs.String(1);
  Bytes in = fs.B.Out;
  OneCall r = DecodeOnce(in, false, 2000);
  // 377 codes: HighestCode 376; the switch at the last update set the limit to
  // 512 - 256 first, then the new entry 376 grew the width to 10.
  EXPECT_EQ(r.State.StringCount, 375);
  EXPECT_EQ(r.State.FlagMode, 0);
  EXPECT_EQ(r.State.HighestCode, 376);
  EXPECT_EQ(r.State.CodeWidth, 10);
  EXPECT_EQ(r.State.WidthLimit, 1024 - 256);
  EXPECT_EQ(r.Out.size(), 2u + 2 * 375);

  // Shared space: literal c is 255 - c in CodeWidth bits. History slots 376
  // to 499 and 0 held literals; slot 1 held a string code.
  Bits b = fs.B;
  unsigned width = 10;
  for (int i = 0; i < 126; ++i) {
    b.Put(255 - 'z', width);  // literal 'z' in the shared space
    unsigned highest = 377 + static_cast<unsigned>(i);
    if (highest >= (i < 125 ? 768u : 1024u)) ++width;
  }
  b.Put(1, 1).Put(0, width);  // back in flag mode: flag 1, end code
  OneCall back = DecodeOnce(b.Out, true, 2000);
  EXPECT_TRUE(back.Done);
  EXPECT_EQ(back.Out.size(), 2u + 2 * 375 + 126);
  EXPECT_EQ(back.Out.back(), 'z');
  EXPECT_EQ(back.State.StringCount, 374);
  EXPECT_EQ(back.State.FlagMode, 1);
  EXPECT_EQ(back.State.WidthLimit, 1024);
  EXPECT_EQ(back.State.CodeWidth, 10);
}

// Puts a work area in the steady state: a full dictionary with 13-bit codes,
// in the flag-bit space (flagMode 1) or the shared one, every age 3.
void SetFullDictionary(uint8_t* w, uint8_t flagMode, int previousCode, uint16_t cursor) {
  LzwRleInit(w);
  LzwRleState s = LzwRleGetState(w);
  s.HighestCode = 7935;
  s.CodeWidth = 13;
  s.FlagMode = flagMode;
  s.WidthLimit = flagMode ? 8192 : 7936;
  s.StringCount = flagMode ? 0 : 500;
  s.PreviousCode = static_cast<int16_t>(previousCode);
  s.ReplaceCursor = cursor;
  LzwRleSetState(w, s);
  std::memset(w + LzwRleAgeOffset, 3, LzwRleEntries);
}

// Sets up a full dictionary whose previous code was the literal 'A', then
// decodes the literal 'B' and looks at where its entry went.
struct ScanCase {
  const char* Name;
  uint16_t Cursor;
  std::vector<std::pair<int, uint8_t>> Ages;  // all others 3
  int Slot;
  uint16_t CursorAfter;
  std::vector<std::pair<int, uint8_t>> AgesAfter;
};

TEST(LzwRle, ReplacementScan) {
  const ScanCase cases[] = {
      {"age 1 ends the scan", 10, {{11, 3}, {12, 1}}, 12, 12, {{11, 2}, {12, 2}, {13, 3}}},
      {"age 0 passed before wins", 10, {{11, 0}, {12, 1}}, 11, 12, {{11, 2}, {12, 0}}},
      {"first of equal minima", 10, {{11, 0}, {12, 0}, {13, 1}}, 11, 13, {{12, 255}, {13, 0}}},
      {"wraps from 7935 to 1", 7934, {{7935, 5}, {1, 1}}, 1, 1, {{7935, 4}, {1, 2}}},
      {"full round", 100, {}, 101, 100, {{100, 2}, {102, 2}, {7935, 2}, {1, 2}}},
      // Low ages part-way through the eight-entry words the scan steps over.
      {"low ages inside words",
       10,
       {{14, 0}, {25, 1}},
       14,
       25,
       {{13, 2}, {20, 2}, {24, 2}, {25, 0}, {26, 3}}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes work(LzwRleWorkBytes);
    SetFullDictionary(work.data(), 1, -'A' - 1, c.Cursor);
    for (auto [i, a] : c.Ages) work[LzwRleAgeOffset + static_cast<size_t>(i)] = a;
    Bytes in = Bits().Put(0, 1).Put('B', 8).Out;  // flag 0, literal 'B'
    uint8_t out[8];
    uint16_t inCount = static_cast<uint16_t>(in.size()), outCount = 8;
    EXPECT_FALSE(LzwRleDecode(in.data(), inCount, out, outCount, work.data(), false));
    ASSERT_EQ(outCount, 1);
    EXPECT_EQ(inCount, 2);  // the padding bits went into the next code
    LzwRleState s = LzwRleGetState(work.data());
    EXPECT_EQ(s.ReplaceCursor, c.CursorAfter);
    EXPECT_EQ(s.HighestCode, 7935);
    int16_t prefix;
    std::memcpy(&prefix, work.data() + LzwRlePrefixOffset + 2 * c.Slot, 2);
    EXPECT_EQ(prefix, -'A' - 1);
    EXPECT_EQ(work[LzwRleSuffixOffset + static_cast<size_t>(c.Slot)], 'B');
    EXPECT_EQ(work[LzwRleAgeOffset + static_cast<size_t>(c.Slot)], 2);
    for (auto [i, a] : c.AgesAfter)
      EXPECT_EQ(work[LzwRleAgeOffset + static_cast<size_t>(i)], a) << i;
  }
}

// The same rules in the shared space, where the scans go through windows of
// the 64 entries after the cursor: a window whose age-1 entries are used up
// is passed whole into the next one, but only where the rules would do the
// same. Two literals 'B' and 'C' follow 'A'; the first one's scan takes entry
// 101, the case is about the second one's.
TEST(LzwRle, SharedSpaceScanAcrossWindows) {
  const ScanCase cases[] = {
      {"slot in the next window",
       100,
       {{101, 1}, {170, 1}},
       170,
       170,
       {{101, 2}, {102, 2}, {164, 2}, {165, 2}, {169, 2}, {170, 2}, {171, 3}}},
      {"an age of 0 left in the window",
       100,
       {{101, 1}, {150, 0}, {170, 1}},
       150,
       170,
       {{149, 2}, {150, 2}, {151, 2}, {169, 2}, {170, 0}, {171, 3}}},
      // No age below 2 anywhere: a full round from entry 101, so that the
      // entries passed on the way lose one once.
      {"nothing in reach: a full round",
       100,
       {{101, 1}},
       101,
       101,
       {{102, 2}, {164, 2}, {165, 2}, {7935, 2}, {1, 2}, {100, 2}}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes work(LzwRleWorkBytes);
    uint8_t* w = work.data();
    SetFullDictionary(w, 0, -'A' - 1, c.Cursor);
    for (auto [i, a] : c.Ages) w[LzwRleAgeOffset + static_cast<size_t>(i)] = a;
    Bytes in = Bits().Put(255 - 'B', 13).Put(255 - 'C', 13).Put(256, 13).Put(0, 32).Put(0, 32).Out;
    in.resize(in.size() + 16);
    Bytes out(1024);
    uint16_t inCount = static_cast<uint16_t>(in.size()), outCount = 1024;
    EXPECT_TRUE(LzwRleDecode(in.data(), inCount, out.data(), outCount, w, false));
    out.resize(outCount);
    EXPECT_EQ(out, (Bytes{'B', 'C'}));
    LzwRleState s = LzwRleGetState(w);
    EXPECT_EQ(s.ReplaceCursor, c.CursorAfter);
    int16_t prefix;
    std::memcpy(&prefix, w + LzwRlePrefixOffset + 2 * c.Slot, 2);
    EXPECT_EQ(prefix, -'B' - 1);
    EXPECT_EQ(w[LzwRleSuffixOffset + static_cast<size_t>(c.Slot)], 'C');
    for (auto [i, a] : c.AgesAfter) EXPECT_EQ(w[LzwRleAgeOffset + static_cast<size_t>(i)], a) << i;
  }
}

TEST(LzwRle, RunStage) {
  struct Case {
    Bytes Lzw, Expected;
  };
  const Case cases[] = {
      {{0x41, 0x90, 0x05}, {0x41, 0x41, 0x41, 0x41, 0x41}},
      {{0x41, 0x90, 0x00}, {0x41, 0x90}},
      {{0x41, 0x90, 0x00, 0x90, 0x03}, {0x41, 0x90, 0x41, 0x41}},
      {{0x41, 0x90, 0x01}, {0x41}},
      {{0x90, 0x01}, {}},
      {{0x42, 0x90, 0xFF, 0x90, 0x90}, Bytes(255 + 143, 0x42)},
  };
  for (const Case& c : cases) {
    FlagStream fs;
    for (uint8_t b : c.Lzw) fs.Literal(b);
    Bytes in = fs.End();
    for (int room : {4096, 1}) {
      DecodeRun run = Drive(in, 1, room);
      EXPECT_TRUE(run.Done);
      EXPECT_TRUE(run.Output == c.Expected) << "room " << room << " first " << int(c.Lzw[0]);
    }
  }
}

// 'A', 'B' and the end code: bits 0-8, 9-17 and 18-19, fed a byte at a time.
TEST(LzwRle, BytesCountAsConsumedOnceAllBitsAreUsed) {
  Bytes in = FlagStream().Literal('A').Literal('B').End();
  ASSERT_EQ(in.size(), 3u);
  Bytes work(LzwRleWorkBytes);
  LzwRleInit(work.data());
  uint8_t out[8];
  struct Step {
    uint16_t Given, Room;
    bool Last;
    bool Done;
    uint16_t Consumed, Produced;
    LzwRlePhase Phase;
  };
  const Step steps[] = {
      {1, 8, false, false, 1, 0, LzwRlePhase::CodeLastBits},  // 'A' lacks its last bit
      {1, 1, false, false, 0, 1, LzwRlePhase::NextCode},      // byte 1 partly used
      {1, 8, false, false, 1, 0, LzwRlePhase::CodeLastBits},  // 'B' lacks 2 bits
      {1, 8, true, true, 1, 1, LzwRlePhase::Done},            // 'B', then the end
  };
  size_t pos = 0;
  for (const Step& st : steps) {
    uint16_t inCount = st.Given, outCount = st.Room;
    bool done = LzwRleDecode(in.data() + pos, inCount, out, outCount, work.data(), st.Last);
    EXPECT_EQ(done, st.Done);
    EXPECT_EQ(inCount, st.Consumed);
    EXPECT_EQ(outCount, st.Produced);
    EXPECT_EQ(LzwRleGetState(work.data()).Phase, st.Phase);
    pos += inCount;
  }
}

TEST(LzwRle, LastBlockEndsTheMemberWhereTheInputEnds) {
  // Eight literals fill exactly nine bytes: no end code, no spare bits.
  FlagStream fs;
  for (char c : std::string("abcdefgh")) fs.Literal(static_cast<uint8_t>(c));
  Bytes in = fs.B.Out;
  ASSERT_EQ(in.size(), 9u);
  OneCall last = DecodeOnce(in, true, 8);  // room runs out exactly at the end
  EXPECT_TRUE(last.Done);
  EXPECT_EQ(last.Out.size(), 8u);
  OneCall more = DecodeOnce(in, false, 8);
  EXPECT_FALSE(more.Done);
  EXPECT_EQ(more.Consumed, 9);
  // Cut inside the second code, or inside the first.
  Bytes cut(in.begin(), in.begin() + 2);
  OneCall mid = DecodeOnce(cut, true);
  EXPECT_TRUE(mid.Done);
  EXPECT_EQ(mid.Out, Bytes{'a'});
  EXPECT_TRUE(DecodeOnce({in[0]}, true).Done);
}

TEST(LzwRle, StringCodeAboveHighestCodeWritesFF) {
  Bytes in = FlagStream()
                 .Literal('A')
                 .String(1)  // no entry yet: 0xFF; entry 1 = 'A' 0xFF
                 .String(1)  // now "A\xFF"
                 .End();
  DecodeRun run = Drive(in, 1, 1);
  EXPECT_TRUE(run.Done);
  EXPECT_EQ(run.Output, (Bytes{'A', 0xFF, 'A', 0xFF}));
}

// A replaced entry that becomes its own prefix: decoding it stops the member
// instead of overrunning the decode stack, also with more data after it. In
// both code spaces, the shared one with input and room enough for whole codes
// to be read at once.
TEST(LzwRle, SelfLoopingChainEndsTheMember) {
  struct Case {
    const char* Name;
    uint8_t FlagMode;
    Bytes In;
  };
  const Case cases[] = {
      {"flag bits", 1,
       Bits()
           .Put(0, 1)
           .Put('B', 8)  // literal 'B': entry 12 = (12, 'B')
           .Put(1, 1)
           .Put(12, 13)  // string code 12: a chain that never ends
           .Put(0, 7)
           .Out},
      {"shared space", 0,
       Bits()
           .Put(255 - 'B', 13)  // literal 'B'
           .Put(12 + 256, 13)   // string code 12
           .Put(0, 6)
           .Put(0, 32)
           .Put(0, 32)
           .Put(0, 32)
           .Put(0, 32)
           .Out},
  };
  for (const Case& c : cases) {
    for (size_t more : {0, 24}) {
      SCOPED_TRACE(std::string(c.Name) + ", more " + std::to_string(more));
      Bytes work(LzwRleWorkBytes + 1);
      uint8_t* w = work.data() + 1;              // no alignment guarantee
      SetFullDictionary(w, c.FlagMode, 12, 11);  // the previous code was entry 12 ...
      w[LzwRleAgeOffset + 12] = 1;               // ... and the scan picks entry 12
      Bytes in = c.In;
      in.insert(in.end(), more, 0x5A);
      Bytes out(1024);  // room for the loops that take whole codes
      uint16_t inCount = static_cast<uint16_t>(in.size()), outCount = 1024;
      EXPECT_TRUE(LzwRleDecode(in.data(), inCount, out.data(), outCount, w, false));
      EXPECT_EQ(outCount, 1);
      EXPECT_EQ(out[0], 'B');
    }
  }
}

// In the shared space with a full dictionary, a string that ends in 0x90
// leaves its count byte to the next code; here that code is the entry the
// update has just made, whose string holds no 0x90 and whose length is known,
// and it must still go through the run stage.
TEST(LzwRle, CountByteDueFromTheEntryJustMade) {
  Bytes work(LzwRleWorkBytes);
  uint8_t* w = work.data();
  SetFullDictionary(w, 0, -'A' - 1, 11);
  w[LzwRleAgeOffset + 12] = 1;  // the scans pick entry 12, then entry 20
  w[LzwRleAgeOffset + 20] = 1;
  const int16_t y = -'Y' - 1;  // entry 30 is "Y" 0x90
  std::memcpy(w + LzwRlePrefixOffset + 2 * 30, &y, 2);
  w[LzwRleSuffixOffset + 30] = 0x90;
  Bytes in = Bits()
                 .Put(255 - 'C', 13)  // 'C'; entry 12 = "AC"
                 .Put(30 + 256, 13)   // "Y" and a count byte due; entry 20 = "CY"
                 .Put(20 + 256, 13)   // "CY": the count 'C', then 'Y'
                 .Put(256, 13)        // end
                 .Put(0, 12)
                 .Put(0, 32)
                 .Put(0, 32)
                 .Put(0, 32)
                 .Put(0, 32)
                 .Out;
  Bytes out(1024);
  uint16_t inCount = static_cast<uint16_t>(in.size()), outCount = 1024;
  EXPECT_TRUE(LzwRleDecode(in.data(), inCount, out.data(), outCount, w, false));
  out.resize(outCount);
  Bytes want = {'C'};
  want.insert(want.end(), 1 + ('C' - 1) + 1, 'Y');
  EXPECT_EQ(out, want);
}

}  // namespace
