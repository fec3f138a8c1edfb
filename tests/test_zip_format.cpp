// ZIP local headers: method codes, the header reader on files, and every
// shrunk and imploded member of the legacy archives decoded with its CRC.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "arcpack/commands.h"
#include "arcpack/zip_writer.h"
#include "expand/crc.h"
#include "expand/implode.h"
#include "expand/shrink.h"
#include "expand/zip_format.h"
#include "platform/files.h"
#include "tests/decode_driver.h"
#include "tests/outside_data.h"

namespace {

// Checks ZIP reading and writing from both ends. The fixture tests load whole archives into
// memory, parse their local headers, run the shrink and implode decoders and compare CRCs. The
// format tests build small archives byte by byte, put them in temporary files and walk them
// through the DOS-style file calls. The writer tests pack generated contents, then let unzip and
// the same walk judge the result. The tests share no variables, but temporary files made with the
// same tag overwrite one another.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// The running CRC starts as all ones and is inverted at the end, as ZIP's CRC-32 requires. Without
// the inversion the result would not match the value stored in a header.
uint32_t ZipCrc(const std::vector<uint8_t>& data) {
  return ~Crc32Zip(data.data(), static_cast<uint32_t>(data.size()), 0xFFFFFFFFu);
}

struct FixtureMember {
  std::string Archive;
  MemberInfo Info;
  // The compressed bytes as stored; shorter than Info.CompressedSize when the archive ends too
  // early.
  std::vector<uint8_t> Data;
};

std::filesystem::path LegacyDir() {
  return FixturesDir() / "zip-legacy";
}

// Every local header of the legacy archives, walked as the expander walks.
std::vector<FixtureMember> LegacyMembers() {
  std::vector<FixtureMember> members;
  std::filesystem::path dir = LegacyDir();
  // The iterator throws if the directory does not exist, so the tests put KIT_NEED_FIXTURE ahead
  // of this walk.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".zip") continue;
    std::vector<uint8_t> bytes = ReadFile(entry.path());
    size_t pos = 0;
    MemberInfo info;
    uint32_t dataOffset = 0;
    // The walk ends at the first bytes that do not parse as a local header, such as the central
    // directory. The size test comes first because bytes.size() - pos would wrap once pos has
    // passed the end.
    while (pos < bytes.size() &&
           ParseZipLocalHeader(bytes.data() + pos, bytes.size() - pos, info, dataOffset)) {
      size_t start = pos + dataOffset;
      // Clamps a member that claims more data than the file holds. With 100 bytes, start 90 and a
      // size of 30, end is 100 and 10 bytes are kept; pos then becomes 120 and the loop stops. The
      // std::min on start keeps the range valid when even the data's start lies past the end.
      size_t end = std::min(bytes.size(), start + info.CompressedSize);
      members.push_back(
          {entry.path().filename().string(), info,
           std::vector<uint8_t>(bytes.begin() + std::min(start, end), bytes.begin() + end)});
      pos = start + info.CompressedSize;
    }
  }
  return members;
}

// Valid for methods 1 and 6 only: whatever is not 1 goes to the implode decoder. The caller
// filters the members first.
DecodeRun DecodeFixture(const FixtureMember& m, int inChunk, int room) {
  if (m.Info.ZipMethod == 1) {
    return DriveDecoder(
        ShrinkDecode, [](uint8_t* w) { ShrinkInit(w); }, m.Data, ShrinkWorkBytes, inChunk, room);
  }
  // Codes 106 to 109 give 0 to 3. Bit 0 stands for the 8 KB window and bit 1 for three trees, so
  // 109 gives 3 and sets both.
  int variant = m.Info.MethodCode - 106;
  return DriveDecoder(
      ImplodeDecode, [&](uint8_t* w) { ImplodeInit(w, variant & 1, variant & 2); }, m.Data,
      ImplodeWorkBytes, inChunk, room, 4);
}

TEST(ZipLegacyFixtures, EveryShrunkAndImplodedMemberDecodesWithItsCrc) {
  KIT_NEED_FIXTURE(LegacyDir());
  int shrunk = 0, imploded = 0;
  for (const FixtureMember& m : LegacyMembers()) {
    // The archives may hold other methods, which DecodeFixture would take for imploded data.
    if (m.Info.ZipMethod != 1 && m.Info.ZipMethod != 6) continue;
    (m.Info.ZipMethod == 1 ? shrunk : imploded)++;
    SCOPED_TRACE(m.Archive + ": " + m.Info.Name.Str());
    DecodeRun whole = DecodeFixture(m, 32768, 32768);
    // Fatal, since comparing the other feeds with an unfinished output would prove nothing.
    ASSERT_TRUE(whole.Done);
    EXPECT_EQ(ZipCrc(whole.Output), m.Info.Crc);
    // The decoders must be able to stop and resume anywhere: the first feed hands over one input
    // byte at a time, the second leaves very little output room, 1 byte for shrink and 4 for
    // implode.
    struct {
      int InChunk, Room;
    } const feeds[] = {{1, 32768}, {32768, m.Info.ZipMethod == 1 ? 1 : 4}, {0, 0}};
    for (const auto& feed : feeds) {
      EXPECT_EQ(DecodeFixture(m, feed.InChunk, feed.Room).Output, whole.Output)
          << "in " << feed.InChunk << " room " << feed.Room;
    }
  }
  // Lower bounds, so that the test cannot pass by finding few members or none.
  EXPECT_GE(shrunk, 7);
  EXPECT_GE(imploded, 140);
}

TEST(ZipLegacyFixtures, ShrunkMemberWithFlagBitsGetsItsOwnCode) {
  KIT_NEED_FIXTURE(LegacyDir());
  for (const FixtureMember& m : LegacyMembers()) {
    // The first match settles the test through the return below; the failure after the loop is
    // reached only when no member has this name.
    if (m.Info.Name == std::string_view("moby.122")) {
      EXPECT_EQ(m.Info.ZipMethod, 1);
      EXPECT_EQ(m.Info.MethodCode, 104);
      return;
    }
  }
  ADD_FAILURE() << "moby.122 not found";
}

// The rows fit 100 + method + ((flags >> 1) & 3). Method 6 with flags 6 gives 100 + 6 + 3 = 109;
// flags 0x2008 have bits 1 and 2 clear and give 106. The sum makes implode and deflate overlap at
// 108 and 109, so a code alone does not identify the method.
TEST(ZipFormat, MethodCodes) {
  struct {
    uint16_t Method, Flags, Code;
  } const cases[] = {
      {0, 0, 100}, {1, 0, 101},      {1, 6, 104},  // shrink with bits 1 and 2: not accepted
      {6, 0, 106}, {6, 2, 107},                    // 8 KB, two trees
      {6, 4, 108},                                 // 4 KB, three trees
      {6, 6, 109}, {6, 0x2008, 106},               // other bits do not count
      {8, 0, 108}, {8, 2, 109},                    // deflate: same codes, ZipMethod differs
  };
  for (const auto& c : cases) EXPECT_EQ(ZipMethodCode(c.Method, c.Flags), c.Code);
}

// Local header bytes: method, flags, CRC, sizes, name, extra.
std::vector<uint8_t> LocalHeader(uint16_t method, uint16_t flags, uint32_t size,
                                 const std::string& name, uint16_t extra = 0) {
  // Signature and version, 6 bytes. The twelve 16-bit values below bring the fixed part to 30
  // bytes, the number that the expected positions in the tests rely on.
  std::vector<uint8_t> h = {0x50, 0x4B, 3, 4, 10, 0};
  // Low byte first, as ZIP stores numbers. 32-bit fields are therefore written as two calls, low
  // half first.
  auto put16 = [&](uint32_t v) {
    h.push_back(uint8_t(v));
    h.push_back(uint8_t(v >> 8));
  };
  put16(flags);
  put16(method);
  put16(0x6000);  // time 12:00
  put16(0x2E21);  // date 2003-01-01
  put16(0x5678);  // CRC
  put16(0x1234);
  put16(size & 0xFFFF);
  put16(size >> 16);
  put16(size & 0xFFFF);
  put16(size >> 16);
  put16(static_cast<uint32_t>(name.size()));
  put16(extra);
  h.insert(h.end(), name.begin(), name.end());
  h.insert(h.end(), extra, 0xEE);
  return h;
}

// The stream is a temporary that closes at the end of its statement, so the bytes are on disk
// before the path is returned. A repeated tag replaces the earlier file.
std::string TempFile(const std::string& tag, const std::vector<uint8_t>& bytes) {
  std::string path = testing::TempDir() + "h5_" + tag;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

struct Walked {
  std::string Name;
  uint16_t MethodCode;
  // File position of the compressed data, after the name and the extra field.
  uint32_t DataPos;
};

// The expander's walk: header, data position, next header at data + size.
std::vector<Walked> Walk(const std::string& path) {
  platform::FileHandle h = platform::NoFile;
  EXPECT_EQ(platform::DosOpenHost(path, h), 0);
  std::vector<Walked> seen;
  uint32_t next = 0, pos = 0;
  MemberInfo info;
  for (;;) {
    // The seek is absolute, so it does not matter where the previous read left the handle.
    platform::DosSeek(h, next, platform::SeekFrom::Start, pos);
    if (!ReadZipMember(h, info)) break;
    // Relies on ReadZipMember leaving the handle at the member's data; the position is both
    // recorded and used to find the next header.
    platform::DosTell(h, pos);
    seen.push_back({info.Name.Str(), info.MethodCode, pos});
    next = pos + info.CompressedSize;
  }
  platform::DosClose(h);
  return seen;
}

TEST(ZipFormat, WalkFindsEveryMemberAndEndsQuietly) {
  std::string longName(100, 'N');
  std::vector<uint8_t> zip;
  auto append = [&](const std::vector<uint8_t>& v) { zip.insert(zip.end(), v.begin(), v.end()); };
  // 30 fixed bytes, 10 of name and 5 of extra put the data at 45. Three data bytes follow, so the
  // next header starts at 48.
  append(LocalHeader(0, 0, 3, "STORED.TXT", 5));
  append({'a', 'b', 'c'});
  append(LocalHeader(6, 6, 2, longName));
  append({0, 0});
  append(LocalHeader(1, 0, 1, ""));  // an empty name
  append({7});
  // Sizes in a data descriptor: the next header is looked for at its data.
  append(LocalHeader(1, 8, 0, "DESC.DAT"));
  // This header starts at 211 and its data at 211 + 30 + 8 = 249. With a stored size of 0 the walk
  // looks for a header right there, finds these four bytes and stops at four members.
  append({1, 2, 3, 4});
  append(LocalHeader(1, 0, 0, "NEVER.SEEN"));
  std::vector<Walked> seen = Walk(TempFile("walk.zip", zip));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].Name, "STORED.TXT");
  EXPECT_EQ(seen[0].MethodCode, 100);
  EXPECT_EQ(seen[0].DataPos, 30u + 10 + 5);
  EXPECT_EQ(seen[1].Name, std::string(80, 'N'));  // the record keeps 80 characters
  EXPECT_EQ(seen[1].MethodCode, 109);
  EXPECT_EQ(seen[1].DataPos, 48u + 130);
  EXPECT_EQ(seen[2].Name, "");
  EXPECT_EQ(seen[2].DataPos, 48u + 130 + 2 + 30);
  EXPECT_EQ(seen[3].Name, "DESC.DAT");

  // Cut inside the fixed part or the name, the walk stops before the member;
  // the extra field is skipped, not read.
  for (size_t cut = 0; cut < 30 + 10 + 5; ++cut) {
    std::vector<uint8_t> part(zip.begin(), zip.begin() + static_cast<long>(cut));
    // Byte 40 is the end of the name. Cuts of 40 to 44 lose part of the extra field and still
    // report the member; both the file reader and the memory parser must agree on that limit.
    EXPECT_EQ(Walk(TempFile("cut.zip", part)).empty(), cut < 40) << cut;
    MemberInfo info;
    uint32_t offset = 0;
    EXPECT_EQ(ParseZipLocalHeader(part.data(), part.size(), info, offset), cut >= 40) << cut;
  }
}

// The signature counts only at offset 0, and the check must leave the handle there for the reads
// that follow.
TEST(ZipFormat, IsZipArchive) {
  struct {
    std::vector<uint8_t> Bytes;
    bool Zip;
  } const cases[] = {
      {{0x50, 0x4B, 3, 4, 0}, true},
      {{'M', 'Z', 0x50, 0x4B, 3, 4}, false},  // a program with a ZIP behind it
      {{0x1A, 8, 0x50, 0x4B}, false},
      {{0x50, 0x4B, 1, 2}, false},
  };
  for (const auto& c : cases) {
    platform::FileHandle h = platform::NoFile;
    ASSERT_EQ(platform::DosOpenHost(TempFile("sig", c.Bytes), h), 0);
    EXPECT_EQ(IsZipArchive(h), c.Zip);
    // A start value other than 0, so that a DosTell that stored nothing would be noticed.
    uint32_t pos = 99;
    platform::DosTell(h, pos);
    EXPECT_EQ(pos, 0u);
    platform::DosClose(h);
  }
}

// The statement runs in a child process, because the read error ends the program with code 100
// instead of returning.
TEST(ZipFormatDeathTest, ArchiveShorterThanFourBytesIsTheReadStop) {
  std::string path = TempFile("short", {0x50, 0x4B, 3});
  EXPECT_EXIT(
      {
        platform::FileHandle h = platform::NoFile;
        platform::DosOpenHost(path, h);
        IsZipArchive(h);
      },
      testing::ExitedWithCode(100), "");
}

// Debian's unzip checks every archive that the writer makes.
bool HaveUnzip() {
  // The shell's exit status is 0 only if unzip was found and ran; its output is thrown away.
  return std::system("unzip -v >/dev/null 2>&1") == 0;
}

TEST(ZipWriter, UnzipAcceptsEveryVariant) {
  if (!HaveUnzip()) GTEST_SKIP() << "unzip is not installed";
  // A fixed seed gives the same noise in each run.
  std::mt19937 rng(5);
  std::vector<uint8_t> noise(9000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng() % 16);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "entry " + std::to_string(i % 97) + " of the set\r\n";
  // Empty, one byte, repetitive text, noise of 16 values, and a run longer than 65535 bytes, whose
  // size needs the upper half of the size field.
  std::vector<std::vector<uint8_t>> contents = {{},
                                                {'x'},
                                                std::vector<uint8_t>(text.begin(), text.end()),
                                                noise,
                                                std::vector<uint8_t>(70000, 'z')};
  struct {
    ZipPacking Packing;
    int Window, Trees;
  } const kinds[] = {{ZipPacking::Shrink, 0, 0},  {ZipPacking::Implode, 4, 2},
                     {ZipPacking::Implode, 8, 2}, {ZipPacking::Implode, 4, 3},
                     {ZipPacking::Implode, 8, 3}, {ZipPacking::Smallest, 0, 0}};
  std::vector<ZipMemberSpec> members;
  // The contents vary fastest, so index / contents.size() gives back the kind: member 12 is 12 / 5
  // = 2, implode with 8 KB and two trees.
  for (size_t k = 0; k < std::size(kinds); ++k) {
    for (size_t c = 0; c < contents.size(); ++c) {
      ZipMemberSpec m;
      m.Name = "M" + std::to_string(k) + "_" + std::to_string(c) + ".DAT";
      m.Data = contents[c];
      m.Date = 0x2E21;
      m.Packing = kinds[k].Packing;
      m.Window = kinds[k].Window;
      m.Trees = kinds[k].Trees;
      members.push_back(m);
    }
  }
  std::vector<ZipPackedMember> packed;
  std::string path = TempFile("all.zip", BuildZipArchive(members, &packed));
  for (size_t k = 0; k < members.size(); ++k) {
    const auto& kind = kinds[k / contents.size()];
    // Smallest leaves the choice of method to the writer, so no method is expected for it.
    if (kind.Packing != ZipPacking::Smallest) {
      EXPECT_EQ(packed[k].Method, kind.Packing == ZipPacking::Shrink ? 1 : 6);
    }
    if (kind.Window) {
      // Flag bit 1 means 8 KB and bit 2 three trees; 8 KB with three trees gives 6.
      EXPECT_EQ(packed[k].Flags, (kind.Window == 8 ? 2 : 0) | (kind.Trees == 3 ? 4 : 0));
    }
  }
  // Testing unpacks the members and compares their CRCs; the exit code is 0 only if no error was
  // found.
  EXPECT_EQ(std::system(("unzip -tqq " + path).c_str()), 0);
  // The kit's own walk sees the same members.
  EXPECT_EQ(Walk(path).size(), members.size());
}

// The rows run in order on one archive path. The later, failing rows must leave the archive from
// the third row usable, since it is examined after the loop.
TEST(ZipWriter, Command) {
  std::string file = TempFile("R.TXT", std::vector<uint8_t>(5000, 'r'));
  std::string archive = testing::TempDir() + "h5_cmd.zip";
  struct {
    std::vector<std::string> Args;
    int Exit;
  } const cases[] = {
      {{"zip", "--help"}, 0},
      {{"zip", "-m", "implode", "-d", "8k", "-t", "2", archive, file}, 0},
      {{"zip", archive, file}, 0},
      {{"zip", "-m", "deflate", archive, file}, 1},
      {{"zip", "-m", "shrink", "-d", "4k", archive, file}, 1},
      {{"zip", archive, testing::TempDir() + "h5_missing.txt"}, 1},
      {{"zip", archive}, 2},
  };
  for (const auto& c : cases) {
    // A copy, because argv needs writable characters; it has to outlive the call, as argv only
    // points into it.
    std::vector<std::string> args = c.Args;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    EXPECT_EQ(ZipCommand(static_cast<int>(argv.size()), argv.data()) != 0, c.Exit != 0) << args[1];
  }
  if (HaveUnzip()) {
    EXPECT_EQ(std::system(("unzip -tqq " + archive).c_str()), 0);
  }
  std::vector<Walked> seen = Walk(archive);
  // One member although two runs succeeded: the second replaced the archive and did not append to
  // it.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Name, "H5_R.TXT");
}

}  // namespace
