// Shrink: round trips through the encoder under every way of feeding the
// decoder, long inputs whose table fills and is partly cleared again and
// again (also checked by Debian's unzip), and hand-made code streams for the
// control codes, partial clears and damaged tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "arcpack/encoders.h"
#include "arcpack/zip_writer.h"
#include "expand/shrink.h"
#include "tests/decode_driver.h"
#include "tests/reference_decoders.h"
#include "tests/sample_data.h"

namespace {

DecodeRun Decode(const std::vector<uint8_t>& stream, int inChunk, int room, unsigned seed = 1) {
  return DriveDecoder(
      ShrinkDecode, [](uint8_t* w) { ShrinkInit(w); }, stream, ShrinkWorkBytes, inChunk, room, 1,
      seed);
}

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

std::vector<uint8_t> RandomBytes(size_t n, int alphabet, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng() % alphabet);
  return v;
}

// Codes least significant bit first, at the width the stream has reached.
struct CodeWriter {
  std::vector<uint8_t> Out;
  uint32_t Bits = 0;
  int Count = 0;
  int Width = 9;
  CodeWriter& Code(uint32_t code) {
    Bits |= code << Count;
    for (Count += Width; Count >= 8; Count -= 8, Bits >>= 8) Out.push_back(uint8_t(Bits));
    return *this;
  }
  CodeWriter& Grow() {
    Code(256).Code(1);
    ++Width;
    return *this;
  }
  std::vector<uint8_t> Done() {
    if (Count) Out.push_back(uint8_t(Bits));
    return Out;
  }
};

TEST(Shrink, RoundTripsEveryFeeding) {
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "line " + std::to_string(i * 7919 % 1000) + " of the file\n";
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      Bytes("x"),
      std::vector<uint8_t>(5000, 'a'),  // strings defined by their own code
      Bytes(text),
      RandomBytes(70000, 256, 3),  // the table fills up and is partly cleared
      RandomBytes(30000, 4, 4),    // every code size from 9 to 13
  };
  for (size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE("input " + std::to_string(k));
    std::vector<uint8_t> stream = ShrinkEncode(inputs[k].data(), inputs[k].size());
    struct {
      int InChunk, Room;
    } const feeds[] = {{32768, 32768}, {1, 32768}, {32768, 1}, {0, 0}};
    for (const auto& feed : feeds) {
      DecodeRun run = Decode(stream, feed.InChunk, feed.Room);
      EXPECT_TRUE(run.Done);
      EXPECT_EQ(run.Output, inputs[k]) << "in " << feed.InChunk << " room " << feed.Room;
    }
  }
}

// Counts the partial clears (256, 2) in an encoder stream.
int PartialClears(const std::vector<uint8_t>& stream) {
  int clears = 0, width = 9, count = 0;
  uint32_t bits = 0;
  bool control = false;
  for (size_t pos = 0;;) {
    while (count < width && pos < stream.size()) {
      bits |= static_cast<uint32_t>(stream[pos++]) << count;
      count += 8;
    }
    if (count < width) return clears;
    uint32_t code = bits & ((1u << width) - 1);
    bits >>= width;
    count -= width;
    if (control) {
      code == 1 ? static_cast<void>(++width) : static_cast<void>(++clears);
      control = false;
    } else {
      control = code == 256;
    }
  }
}

// Text of words drawn from a small vocabulary, and runs of random bytes of
// random length: both fill the table many times over. The runs make the
// encoder end strings on leaves just as the table fills.
std::vector<uint8_t> WordText(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int w = 0; w < 400; ++w) {
    std::string word;
    for (int k = 2 + static_cast<int>(rng() % 9); k-- > 0;)
      word += static_cast<char>('a' + rng() % 26);
    words.push_back(word);
  }
  std::vector<uint8_t> text;
  while (text.size() < n) {
    const std::string& word = words[rng() % words.size()];
    text.insert(text.end(), word.begin(), word.end());
    text.push_back(rng() % 9 ? ' ' : '\n');
  }
  text.resize(n);
  return text;
}
std::vector<uint8_t> Runs(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data;
  while (data.size() < n) data.insert(data.end(), 1 + rng() % 300, static_cast<uint8_t>(rng()));
  data.resize(n);
  return data;
}

TEST(Shrink, FullTablesArePartlyCleared) {
  std::vector<ZipMemberSpec> members(3);
  members[0].Data = WordText(300000, 11);
  members[1].Data = Runs(400000, 12);
  // Random bytes first, then words: the first codes of the full table hang
  // from literals, most later ones from strings, which a clear that looks
  // at the first codes alone would take for the other kind of table.
  members[2].Data = RandomBytes(2000, 256, 13);
  const std::vector<uint8_t> words = WordText(100000, 14);
  members[2].Data.insert(members[2].Data.end(), words.begin(), words.end());
  for (size_t k = 0; k < members.size(); ++k) {
    SCOPED_TRACE("input " + std::to_string(k));
    members[k].Name = "FULL" + std::to_string(k) + ".DAT";
    members[k].Packing = ZipPacking::Shrink;
    const std::vector<uint8_t>& input = members[k].Data;
    std::vector<uint8_t> stream = ShrinkEncode(input.data(), input.size());
    EXPECT_GE(PartialClears(stream), 2);
    for (int feed : {32768, 1, 0}) {
      DecodeRun run = Decode(stream, feed, feed == 1 ? 32768 : feed);
      EXPECT_TRUE(run.Done);
      EXPECT_TRUE(run.Output == input) << "feed " << feed;
    }
    DecodeRun tight = Decode(stream, 32768, 1);
    EXPECT_TRUE(tight.Output == input);
  }
  if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
  std::vector<ZipPackedMember> packed;
  std::vector<uint8_t> zip = BuildZipArchive(members, &packed);
  for (const ZipPackedMember& p : packed) EXPECT_EQ(p.Method, 1);
  std::string path = testing::TempDir() + "h9_full_tables.zip";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  EXPECT_EQ(std::system(("unzip -tqq " + path).c_str()), 0);
}

// A code stream a shrinking encoder could send, with partial clears at any
// moment (the table full or not, so that free codes lie above used ones),
// code-size steps, and strings defined by their own code. The model follows
// every code, so later codes name entries in use.
std::vector<uint8_t> RandomShrinkStream(std::mt19937& rng, int codes, bool& fullClears) {
  RefShrinkModel m;
  CodeWriter w;
  std::vector<uint8_t> str;
  const int clearEvery = 1 + static_cast<int>(rng() % 3000);
  for (int i = 0; i < codes; ++i) {
    const int lowest = m.LowestFree();
    if (lowest == RefShrinkModel::Size) {
      fullClears = true;
      w.Code(256).Code(2);
      m.PartialClear();
      continue;
    }
    if (m.Previous >= 0 && (rng() % clearEvery == 0)) {
      w.Code(256).Code(2);
      m.PartialClear();
      continue;
    }
    if (m.CodeSize < 13 && lowest + 64 >= (1 << m.CodeSize)) {
      w.Grow();
      ++m.CodeSize;
    }
    int code = static_cast<int>(rng() % 256);
    const unsigned pick = rng() % 16;
    if (m.Previous >= 0 && pick == 0 && lowest < (1 << m.CodeSize)) {
      code = lowest;  // the string being defined
    } else if (m.Previous >= 0 && pick < 12) {
      for (int tries = 0; tries < 8; ++tries) {
        int c = 257 + static_cast<int>(rng() % ((1u << m.CodeSize) - 257));
        if (m.InUse[c] && m.String(c, str)) {
          code = c;
          break;
        }
      }
    }
    w.Code(static_cast<uint32_t>(code));
    if (!m.Apply(code, str)) break;
  }
  return w.Done();
}

TEST(Shrink, SameAsThePlainDecoder) {
  std::mt19937 rng(21);
  bool fullClears = false;
  for (int i = 0; i < 300; ++i) {
    const int codes = i % 50 == 0 ? 60000 : 1 + static_cast<int>(rng() % 3000);
    std::vector<uint8_t> stream = RandomShrinkStream(rng, codes, fullClears);
    if (i % 7 == 0 && !stream.empty()) stream[rng() % stream.size()] ^= 1u << (rng() % 8);
    RefResult want = ReferenceShrinkRun(stream);
    struct {
      int InChunk, Room;
    } const feeds[] = {{32768, 32768}, {1, 4096}, {0, 1}, {32768, 3}, {0, 0}};
    const auto& feed = feeds[(codes > 3000 ? i / 50 : i) % 5];
    DecodeRun kit = Decode(stream, feed.InChunk, feed.Room, static_cast<unsigned>(i));
    ASSERT_TRUE(kit.Done) << i;
    ASSERT_TRUE(AgreesWithReference(want, kit.Output))
        << i << " sizes " << kit.Output.size() << " " << want.Output.size();
  }
  EXPECT_TRUE(fullClears);  // the table did fill
}

// Real streams and damaged ones (bits flipped, cut short, codes that name
// free entries, junk) give the same output and the same end however the
// input and the room are split: rooms from 1 byte to past the size from
// which the decoder copies strings it wrote earlier in the call, and input
// cut anywhere, also inside a code.
TEST(Shrink, EverySplitGivesTheSameOutput) {
  std::mt19937 rng(33);
  std::vector<std::vector<uint8_t>> streams;
  const std::vector<uint8_t> samples[] = {sample_data::Text(150000, 5),
                                          sample_data::Binary(150000, 6),
                                          sample_data::Random(60000, 7), WordText(200000, 8)};
  for (const auto& sample : samples) {
    std::vector<uint8_t> stream = ShrinkEncode(sample.data(), sample.size());
    streams.push_back(stream);
    for (int damage = 0; damage < 3; ++damage) {
      std::vector<uint8_t> hurt = stream;
      for (int flips = 1 + damage * 2; flips-- > 0;)
        hurt[rng() % hurt.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      streams.push_back(hurt);
    }
    streams.emplace_back(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 3));
  }
  bool fullClears = false;
  for (int i = 0; i < 12; ++i) {
    std::vector<uint8_t> stream = RandomShrinkStream(rng, 4000 + 3000 * i, fullClears);
    if (i % 2) stream[rng() % stream.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    streams.push_back(stream);
  }
  std::vector<uint8_t> junk(5000);
  for (auto& b : junk) b = static_cast<uint8_t>(rng());
  streams.push_back(junk);

  for (size_t k = 0; k < streams.size(); ++k) {
    SCOPED_TRACE("stream " + std::to_string(k));
    const std::vector<uint8_t>& stream = streams[k];
    DecodeRun whole = Decode(stream, 65535, 65535);
    ASSERT_TRUE(whole.Done);
    for (unsigned seed = 1; seed <= 4; ++seed) {
      std::mt19937 pick(seed * 977 + static_cast<unsigned>(k));
      std::vector<uint8_t> work(ShrinkWorkBytes, 0x5A);
      ShrinkInit(work.data());
      std::vector<uint8_t> out, room;
      size_t pos = 0;
      bool done = false;
      for (int calls = 0; !done && calls < 10'000'000; ++calls) {
        size_t chunk = std::min<size_t>(stream.size() - pos, 1 + pick() % (seed == 1 ? 7 : 9000));
        const size_t rooms[] = {1 + pick() % 16, 1000 + pick() % 60, 1 + pick() % 65535};
        size_t size = rooms[pick() % 3];
        room.assign(size, 0);
        uint16_t in = static_cast<uint16_t>(chunk), made = static_cast<uint16_t>(size);
        done = ShrinkDecode(stream.data() + pos, in, room.data(), made, work.data(),
                            pos + chunk == stream.size());
        ASSERT_LE(in, chunk);
        ASSERT_LE(made, size);
        // A call that is not done used all its input or filled its room.
        if (!done) {
          ASSERT_TRUE(in == chunk || made == size);
        }
        pos += in;
        out.insert(out.end(), room.begin(), room.begin() + made);
      }
      ASSERT_TRUE(done);
      ASSERT_TRUE(out == whole.Output)
          << "seed " << seed << " sizes " << out.size() << " " << whole.Output.size();
    }
  }
}

TEST(Shrink, ControlCodes) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Stream;
    std::string Expected;
  };
  const Case cases[] = {
      {"256 then 1 before any string: 10-bit codes",
       CodeWriter().Grow().Code('A').Code('B').Code(257).Done(), "ABAB"},
      {"requests past 13 bits are ignored",
       CodeWriter().Grow().Grow().Grow().Grow().Code(256).Code(1).Code('Z').Code('z').Done(), "Zz"},
      // a b c give 257 = ab, 258 = bc; the clear frees both (neither extends
      // the other), so d gives 257 = cd.
      {"partial clear frees the leaves",
       CodeWriter().Code('a').Code('b').Code('c').Code(256).Code(2).Code('d').Code(257).Done(),
       "abcdcd"},
      // 257 = ab, 258 = ba, 259 = abb, 260 = bac: 257 and 258 extend others
      // and stay; 259 and 260 are free again and are defined anew.
      {"partial clear keeps parents",
       CodeWriter()
           .Code('a')
           .Code('b')
           .Code(257)
           .Code(258)
           .Code('c')
           .Code(256)
           .Code(2)
           .Code(259)
           .Code(260)
           .Code(258)
           .Done(),
       "ababbac"
       "cc"
       "ccc"
       "ba"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DecodeRun run = Decode(c.Stream, 32768, 32768);
    EXPECT_TRUE(run.Done);
    EXPECT_EQ(std::string(run.Output.begin(), run.Output.end()), c.Expected);
  }
}

TEST(Shrink, DamagedTablesEndTheMember) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Stream;
    std::string Expected;
  };
  const Case cases[] = {
      {"a free code as the first code", CodeWriter().Code(300).Code('a').Done(), ""},
      // 300 is free: a then a (aa); it stays free, as 257 is the code defined.
      {"a free code after a free code",
       CodeWriter().Code('a').Code(300).Code(301).Code('b').Code('c').Done(), "aaa"},
      // After the clear the last code (258) is free and receives (258, x):
      // a chain that loops.
      {"a chain that loops",
       CodeWriter()
           .Code('a')
           .Code('b')
           .Code(257)
           .Code(258)
           .Code(256)
           .Code(2)
           .Code('x')
           .Code(258)
           .Code('y')
           .Done(),
       "ababbax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    for (int inChunk : {32768, 1}) {
      DecodeRun run = Decode(c.Stream, inChunk, 7);
      EXPECT_TRUE(run.Done);
      EXPECT_EQ(std::string(run.Output.begin(), run.Output.end()), c.Expected);
    }
  }
}

TEST(Shrink, DoneStaysDoneAndStopsBeforeTheLastBlock) {
  std::vector<uint8_t> work(ShrinkWorkBytes);
  ShrinkInit(work.data());
  std::vector<uint8_t> stream = CodeWriter().Code('a').Code(300).Code(301).Code('b').Done();
  std::vector<uint8_t> out(100);
  uint16_t in = static_cast<uint16_t>(stream.size()), room = 100;
  EXPECT_TRUE(ShrinkDecode(stream.data(), in, out.data(), room, work.data(), false));
  EXPECT_EQ(room, 3);
  in = static_cast<uint16_t>(stream.size());
  room = 100;
  EXPECT_TRUE(ShrinkDecode(stream.data(), in, out.data(), room, work.data(), true));
  EXPECT_EQ(in, 0);
  EXPECT_EQ(room, 0);
}

}  // namespace
