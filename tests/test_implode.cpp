// Implode: round trips of all four variants under every way of feeding the
// decoder, and hand-made streams for the tree rules and the token fields.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "arcpack/encoders.h"
#include "expand/implode.h"
#include "tests/decode_driver.h"

namespace {

DecodeRun Decode(const std::vector<uint8_t>& stream, bool big, bool literal, int inChunk, int room,
                 unsigned seed = 1) {
  return DriveDecoder(
      ImplodeDecode, [&](uint8_t* w) { ImplodeInit(w, big, literal); }, stream, ImplodeWorkBytes,
      inChunk, room, 4, seed);
}

std::vector<uint8_t> RandomText(size_t n, unsigned seed) {
  static const char* const words[] = {"the ",  "kit ",     "installs ", "files ", "from ",
                                      "disk ", "archive ", "\r\n",      "QV21 ",  "drawing "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const char* w = words[rng() % 10];
    v.insert(v.end(), w, w + std::strlen(w));
    if (rng() % 7 == 0) v.push_back(static_cast<uint8_t>(rng()));
  }
  v.resize(n);
  return v;
}

TEST(Implode, RoundTripsEveryVariantAndFeeding) {
  std::mt19937 rng(9);
  std::vector<uint8_t> noise(20000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {'x'},
      std::vector<uint8_t>(3000, 0),  // long matches: length symbol 63 and its extra byte
      RandomText(40000, 1),           // distances across the whole 8 KB window
      noise,                          // literals with long codes
  };
  for (int variant = 0; variant < 4; ++variant) {
    bool big = variant & 1, literal = variant & 2;
    for (size_t k = 0; k < inputs.size(); ++k) {
      SCOPED_TRACE("variant " + std::to_string(variant) + " input " + std::to_string(k));
      std::vector<uint8_t> stream = ImplodeEncode(inputs[k].data(), inputs[k].size(), big, literal);
      struct {
        int InChunk, Room;
      } const feeds[] = {{32768, 32768}, {1, 32768}, {32768, 4}, {32768, 4096}, {0, 0}};
      for (const auto& feed : feeds) {
        DecodeRun run = Decode(stream, big, literal, feed.InChunk, feed.Room);
        EXPECT_TRUE(run.Done);
        EXPECT_EQ(run.Output, inputs[k]) << "in " << feed.InChunk << " room " << feed.Room;
      }
    }
  }
}

// The best variant is the smallest of the four packed one by one (the
// first of 4k/2, 4k/3, 8k/2, 8k/3 among equals), with one parse serving both
// windows up to 4 KB and a byte; it decodes as the variant it names.
TEST(Implode, BestIsTheSmallestVariant) {
  std::mt19937 rng(4);
  std::vector<uint8_t> noise(6000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {'x'},
      RandomText(4096, 3),
      RandomText(4097, 3),
      RandomText(4098, 3),
      noise,
      RandomText(30000, 5),
      std::vector<uint8_t>(9000, 7),
  };
  for (size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE("input " + std::to_string(k));
    const std::vector<uint8_t>& in = inputs[k];
    std::vector<uint8_t> smallest;
    int smallestVariant = -1;
    for (int variant : {0, 2, 1, 3}) {  // 4k/2, 4k/3, 8k/2, 8k/3
      std::vector<uint8_t> s = ImplodeEncode(in.data(), in.size(), variant & 1, variant & 2);
      if (smallestVariant < 0 || s.size() < smallest.size())
        smallest = s, smallestVariant = variant;
    }
    bool big = false, literal = false;
    std::vector<uint8_t> best = ImplodeEncodeBest(in.data(), in.size(), 0, 0, big, literal);
    EXPECT_EQ(best, smallest);
    EXPECT_EQ((big ? 1 : 0) | (literal ? 2 : 0), smallestVariant);
    EXPECT_EQ(Decode(best, big, literal, 32768, 32768).Output, in);
    // A fixed window or tree count chooses among the rest only.
    for (int window : {4, 8}) {
      for (int trees : {2, 3}) {
        std::vector<uint8_t> one =
            ImplodeEncodeBest(in.data(), in.size(), window, trees, big, literal);
        EXPECT_EQ(big, window == 8);
        EXPECT_EQ(literal, trees == 3);
        EXPECT_EQ(one, ImplodeEncode(in.data(), in.size(), window == 8, trees == 3));
      }
    }
  }
}

TEST(Implode, VariantsAreNotInterchangeable) {
  std::vector<uint8_t> text = RandomText(20000, 2);
  std::vector<uint8_t> stream = ImplodeEncode(text.data(), text.size(), true, false);
  EXPECT_EQ(Decode(stream, true, false, 32768, 32768).Output, text);
  EXPECT_NE(Decode(stream, false, true, 32768, 32768).Output, text);
  EXPECT_NE(Decode(stream, false, false, 32768, 32768).Output, text);
}

// Bits least significant first; tree codes go most significant bit first.
struct BitWriter {
  std::vector<uint8_t> Out;
  uint64_t Bits = 0;
  int Count = 0;
  BitWriter& Byte(uint8_t b) {
    Out.push_back(b);
    return *this;
  }
  BitWriter& Raw(uint32_t v, int width) {
    Bits |= static_cast<uint64_t>(v) << Count;
    for (Count += width; Count >= 8; Count -= 8, Bits >>= 8) Out.push_back(uint8_t(Bits));
    return *this;
  }
  BitWriter& Code(uint32_t code, int width) {
    for (int b = width - 1; b >= 0; --b) Raw((code >> b) & 1, 1);
    return *this;
  }
  std::vector<uint8_t> Done() {
    if (Count) Out.push_back(uint8_t(Bits));
    return Out;
  }
};

// 64 symbols of 6 bits: one byte per 16 symbols, (16 - 1) << 4 | (6 - 1).
BitWriter& Flat64(BitWriter& w) {
  return w.Byte(3).Byte(0xF5).Byte(0xF5).Byte(0xF5).Byte(0xF5);
}
// With all lengths equal, codes count up from the highest symbol: symbol s
// has the code 63 - s.
uint32_t FlatCode(uint32_t symbol) {
  return 63 - symbol;
}

TEST(Implode, TokensOfTheTwoTreeVariant) {
  BitWriter w;
  Flat64(w);  // length tree
  Flat64(w);  // distance tree
  // A match 100 back, before the start: length symbol 3 + 2 = 5 zeros.
  w.Raw(0, 1).Raw((100 - 1) & 63, 6).Code(FlatCode((100 - 1) >> 6), 6).Code(FlatCode(3), 6);
  w.Raw(1, 1).Raw('A', 8);  // literal
  // A match 1 back of length 63 + 2 + 10 = 75.
  w.Raw(0, 1).Raw(0, 6).Code(FlatCode(0), 6).Code(FlatCode(63), 6).Raw(10, 8);
  std::vector<uint8_t> stream = w.Done();
  std::vector<uint8_t> expected(5, 0);
  expected.insert(expected.end(), 76, 'A');
  for (int inChunk : {32768, 1}) {
    DecodeRun run = Decode(stream, false, false, inChunk, 4);
    EXPECT_TRUE(run.Done);
    EXPECT_EQ(run.Output, expected);
  }
}

// Literal tokens of 2 bits, 'q' with a 1-bit code: the fast loops take many
// of them between two room tests, so rooms that end the loop at every point
// of such a run must still give every byte once.
TEST(Implode, LongRunsOfShortLiteralsAtTheEndOfTheRoom) {
  BitWriter w;
  // Literal tree: symbols 0 to 112 and 114 to 254 of 9 bits, 255 of 8 and
  // 'q' (113) of 1.
  w.Byte(18);
  for (int k = 0; k < 7; ++k) w.Byte(0xF8);
  w.Byte(0x08).Byte(0x00);
  for (int k = 0; k < 8; ++k) w.Byte(0xF8);
  w.Byte(0xC8).Byte(0x07);
  Flat64(w);  // length tree
  Flat64(w);  // distance tree
  for (int k = 0; k < 3000; ++k) w.Raw(1, 1).Code(1, 1);
  std::vector<uint8_t> stream = w.Done();
  const std::vector<uint8_t> expected(3000, 'q');
  for (int room = 30; room < 100; ++room) {
    DecodeRun run = Decode(stream, false, true, 32768, room);
    EXPECT_TRUE(run.Done) << "room " << room;
    EXPECT_EQ(run.Output, expected) << "room " << room;
  }
}

TEST(Implode, DamagedDescriptionsEndWithNothing) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Stream;
    bool ThenValidTrees;  // the stream goes on with a sound distance tree and a literal
  };
  const Case cases[] = {
      {"63 symbols", BitWriter().Byte(3).Byte(0xF5).Byte(0xF5).Byte(0xF5).Byte(0xE5).Done(), true},
      {"65 symbols",
       BitWriter().Byte(4).Byte(0xF5).Byte(0xF5).Byte(0xF5).Byte(0xF5).Byte(0x05).Done(), true},
      // 64 codes of 1 bit cannot be told apart.
      {"oversubscribed", BitWriter().Byte(3).Byte(0xF0).Byte(0xF0).Byte(0xF0).Byte(0xF0).Done(),
       true},
      {"cut inside a description", BitWriter().Byte(3).Byte(0xF5).Done(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> stream = c.Stream;
    if (c.ThenValidTrees) {
      BitWriter tail;
      std::vector<uint8_t> more = Flat64(tail).Raw(1, 1).Raw('A', 8).Done();
      stream.insert(stream.end(), more.begin(), more.end());
    }
    DecodeRun run = Decode(stream, false, false, 32768, 32768);
    EXPECT_TRUE(run.Done);
    EXPECT_TRUE(run.Output.empty());
  }
}

TEST(Implode, UnassignedBranchEndsTheCall) {
  // A length tree of 64 codes of 7 bits fills only the half starting with 0.
  BitWriter w;
  w.Byte(3).Byte(0xF6).Byte(0xF6).Byte(0xF6).Byte(0xF6);
  Flat64(w);
  w.Raw(1, 1).Raw('A', 8);                               // literal
  w.Raw(0, 1).Raw(0, 6).Code(FlatCode(0), 6).Raw(1, 1);  // length code starting with 1
  BitWriter last = w;
  std::vector<uint8_t> head = last.Done();
  // With the last block the member ends there.
  DecodeRun run = Decode(head, false, false, 32768, 32768);
  EXPECT_TRUE(run.Done);
  EXPECT_EQ(run.Output, std::vector<uint8_t>{'A'});

  // Otherwise the call ends and the next one goes on with the bits that
  // follow: here a literal 'B'.
  std::vector<uint8_t> stream = w.Raw(1, 1).Raw('B', 8).Done();
  std::vector<uint8_t> work(ImplodeWorkBytes);
  ImplodeInit(work.data(), false, false);
  std::vector<uint8_t> out(64);
  uint16_t in = static_cast<uint16_t>(stream.size()), room = 64;
  EXPECT_FALSE(ImplodeDecode(stream.data(), in, out.data(), room, work.data(), false));
  ASSERT_EQ(room, 1);
  EXPECT_EQ(out[0], 'A');
  uint16_t rest = static_cast<uint16_t>(stream.size() - in);
  const uint8_t* next = stream.data() + in;
  room = 64;
  EXPECT_TRUE(ImplodeDecode(next, rest, out.data(), room, work.data(), true));
  ASSERT_EQ(room, 1);
  EXPECT_EQ(out[0], 'B');
}

// The fast loop hands whatever it does not take (an unassigned branch, a code
// longer than its tables) back to the careful loop, so damaged data decodes
// alike whether or not the room lets the fast loop run: a room of 4 never
// enters it, larger ones do. Every stream fits one block, so that every call
// has the last block.
TEST(Implode, DamagedStreamsDecodeAlikeWithAndWithoutTheFastLoop) {
  std::mt19937 rng(11);
  std::vector<uint8_t> noise(20000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  const std::vector<std::vector<uint8_t>> inputs = {RandomText(60000, 2), noise};
  for (int i = 0; i < 320; ++i) {
    bool big = i & 1, literal = i & 2;
    const std::vector<uint8_t>& data = inputs[(i >> 2) & 1];
    std::vector<uint8_t> stream = ImplodeEncode(data.data(), data.size(), big, literal);
    ASSERT_LE(stream.size(), 32768u);
    size_t at = rng() % stream.size();
    switch (i % 4) {
      case 0:  // flipped bits
        for (int k = 0; k < 4; ++k)
          stream[rng() % stream.size()] ^= static_cast<uint8_t>(1 << rng() % 8);
        break;
      case 1:  // cut short
        stream.resize(at);
        break;
      case 2:  // noise from a point on
        for (size_t k = at; k < stream.size(); ++k) stream[k] = static_cast<uint8_t>(rng());
        break;
      default: {  // some codes of one tree one bit longer: it has unassigned branches
        size_t pos = 0;
        for (int tree = static_cast<int>(rng() % (literal ? 3 : 2)); tree > 0; --tree)
          pos += stream[pos] + 2u;
        size_t pick = pos + 1 + rng() % (stream[pos] + 1u);
        if ((stream[pick] & 15) < 15) ++stream[pick];
      }
    }
    SCOPED_TRACE("stream " + std::to_string(i));
    DecodeRun careful = Decode(stream, big, literal, 32768, 4);
    for (int room : {32768, 4096, 0}) {
      DecodeRun run = Decode(stream, big, literal, 32768, room, static_cast<unsigned>(i));
      EXPECT_EQ(run.Done, careful.Done) << "room " << room;
      EXPECT_EQ(run.Output, careful.Output) << "room " << room;
    }
  }
}

TEST(Implode, ProducesAtMostRoomLessThree) {
  std::vector<uint8_t> data(1000, 'q');
  std::vector<uint8_t> stream = ImplodeEncode(data.data(), data.size(), false, true);
  std::vector<uint8_t> work(ImplodeWorkBytes);
  ImplodeInit(work.data(), false, true);
  std::vector<uint8_t> out(10);
  uint16_t in = static_cast<uint16_t>(stream.size()), room = 10;
  EXPECT_FALSE(ImplodeDecode(stream.data(), in, out.data(), room, work.data(), true));
  EXPECT_EQ(room, 7);
  room = 3;
  uint16_t none = 0;
  EXPECT_FALSE(ImplodeDecode(stream.data() + in, none, out.data(), room, work.data(), true));
  EXPECT_EQ(room, 0);
}

}  // namespace
