// arcpack test and list on damaged archives: each damage is reported with
// its own exit code, the walk goes on behind it, and names reach the
// terminal without their control characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arcpack/archive_test.h"
#include "arcpack/zip_writer.h"
#include "tests/sfx_harness.h"

namespace {

using namespace sfxtest;

// Exit codes of arcpack. Damaged is also what a file that does not exist gives, as the last check
// of DamagedArchives expects.
constexpr int Good = 0, Damaged = 1, Usage = 2, NotArchive = 3;

std::string Arcpack() {
  return std::string(KIT_BIN_DIR) + "/arcpack";
}

// Three members; offsets of the second header and of the end marker.
struct Sample {
  Bytes Arc;
  size_t Second = 0;
  size_t End = 0;
};

// The offsets are read off the growing archive, as the packed sizes for methods 10 and 11 are not
// known beforehand. End is taken before AddEnd, so cutting there drops the marker alone.
Sample ThreeMembers() {
  Sample s;
  AddMember(s.Arc, "ONE.TXT", 10, Text(700));
  s.Second = s.Arc.size();
  AddMember(s.Arc, "TWO.BIN", 2, Noise(300, 5));
  AddMember(s.Arc, "THREE.TXT", 11, Text(2000));
  s.End = s.Arc.size();
  AddEnd(s.Arc);
  return s;
}

Bytes Cut(const Bytes& data, size_t size) {
  return Bytes(data.begin(), data.begin() + static_cast<long>(size));
}

Bytes Insert(Bytes data, size_t at, const std::string& bytes) {
  data.insert(data.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
  return data;
}

// Extended records follow the end marker. The number after the type is 0 for the archive as a
// whole and 1 for the first member: Report finds the text in Comment and the folder in
// Members[0].Path.
Bytes WithComment() {
  Bytes arc;
  AddMember(arc, "A.TXT", 2, ToBytes("a"));
  AddEnd(arc);
  AddExt(arc, ArcExtComment, 0, ToBytes("About the samples\r\n"));
  AddExt(arc, ArcExtPath, 1, ToBytes("DOCS\\"));
  AddExtEnd(arc);
  return arc;
}

// Method 11 data that the decoder ends at once: no bytes for a header that
// promises 100 (whose CRC, 0, is the CRC of nothing).
Bytes ShortOutput() {
  Bytes data = {0xFF, 0xFF};
  data.resize(100, 0);
  Bytes arc;
  // Added as stored first, so the header gets 100 for both sizes; the method byte at offset 1 is
  // then changed to 11 without packing anything.
  AddMember(arc, "SHORT.TXT", 2, data);
  arc[1] = 11;
  // The CRC is the two bytes at 23 and 24 of the header. With 0 there the CRC agrees with the
  // empty output, and only the size is wrong.
  uint8_t zero[2] = {0, 0};
  std::copy(zero, zero + 2, arc.begin() + 23);  // CRC 0
  AddEnd(arc);
  return arc;
}

Bytes Method1() {
  Bytes arc;
  AddMember(arc, "OLD.TXT", 1, ToBytes("whatever it was"));
  AddEnd(arc);
  return arc;
}

Bytes BadCrc() {
  Sample s = ThreeMembers();
  // XOR with a value other than 0 always changes the byte, so the stored CRC of TWO.BIN cannot
  // match. The sizes stay right, which is why list still returns Good.
  s.Arc[s.Second + 23] ^= 0x55;
  return s.Arc;
}

struct ZipSample {
  Bytes Zip;
  size_t Second = 0;
  size_t Central = 0;
};

ZipSample TwoZipMembers() {
  std::vector<ZipMemberSpec> specs(2);
  specs[0].Name = "ONE.TXT";
  specs[0].Data = Text(900);
  specs[0].Packing = ZipPacking::Shrink;
  specs[1].Name = "TWO.TXT";
  specs[1].Data = Text(1500);
  specs[1].Packing = ZipPacking::Implode;
  std::vector<ZipPackedMember> packed;
  ZipSample s;
  s.Zip = BuildZipArchive(specs, &packed);
  // A ZIP local header has 30 fixed bytes, then the name, then the data: with the 7 characters of
  // ONE.TXT the second header starts at 37 plus the packed size. An extra field would shift this.
  s.Second = 30 + specs[0].Name.size() + packed[0].PackedSize;
  s.Central = s.Second + 30 + specs[1].Name.size() + packed[1].PackedSize;
  return s;
}

Bytes ZipWrongSize() {
  ZipSample s = TwoZipMembers();
  // 900 is 0x384; flipping the lowest bit of 0x84 gives 0x85, so the header says 901.
  s.Zip[22] ^= 1;  // the first member's uncompressed size
  return s.Zip;
}

// Program and archive, with the archive's first header byte damaged.
Bytes SfxFirstByteDamaged() {
  Sample s = ThreeMembers();
  Bytes out;
  std::string error;
  BuildSfx(ReadFile(QvProgram()), s.Arc, out, error);
  // The archive is the tail of the output, so its first byte lies its own length before the end.
  // The walk loses that member and goes on with the other two.
  out[out.size() - s.Arc.size()] = 'X';
  return out;
}

// Each text in TestSays must occur in the output of test. ListExit is kept apart because list
// returns Good where only unpacking shows the fault, such as a wrong CRC.
struct Case {
  const char* Name;
  Bytes Data;
  int TestExit;
  std::vector<const char*> TestSays;
  int ListExit;
};

std::vector<Case> Cases() {
  Sample s = ThreeMembers();
  ZipSample z = TwoZipMembers();
  Bytes noRecordHead = WithComment();
  // A.TXT has 29 header bytes and 1 data byte, and the end marker has 2, so index 32 is the first
  // byte of the first record.
  noRecordHead[29 + 1 + 2] = 0x00;  // the comment record's marker
  // The cuts leave known remainders: Second + 10 keeps 10 of the 29 header bytes, Second + 29 +
  // 100 keeps 100 of 300 data bytes. In the ZIP, Second + 20 stops within the 30 fixed bytes, and
  // Second + 50 is 13 bytes into the data, after 30 + 7 for header and name.
  return {
      {"good", s.Arc, Good, {"3 members: 3 OK, 0 failed", "all good"}, Good},
      {"records", WithComment(), Good, {"1 member: 1 OK"}, Good},
      {"output shorter than its size",
       ShortOutput(),
       Damaged,
       {"expands to 0 bytes, the header says 100"},
       Good},
      {"three bytes between members",
       Insert(s.Arc, s.Second, "xyz"),
       Damaged,
       {"damaged header, skipped 3 bytes", "3 members: 3 OK", "damage found"},
       Damaged},
      {"no end marker",
       Cut(s.Arc, s.End),
       Damaged,
       {"without an end marker", "3 members: 3 OK"},
       Damaged},
      {"damaged record head", noRecordHead, Damaged, {"damaged extended-record head"}, Damaged},
      {"empty", {}, NotArchive, {"not an archive (the file is empty)"}, NotArchive},
      {"text", ToBytes("just some text\n"), NotArchive, {"neither an ARC nor a ZIP"}, NotArchive},
      {"method the kit lacks", Method1(), Damaged, {"method 1: the kit has no decoder"}, Good},
      {"CRC", BadCrc(), Damaged, {"TWO.BIN        stored       FAILED: CRC mismatch"}, Good},
      {"cut in a header",
       Cut(s.Arc, s.Second + 10),
       Damaged,
       {"header cut short (10 of 29 bytes)", "1 member: 1 OK"},
       Damaged},
      {"cut in the data",
       Cut(s.Arc, s.Second + 29 + 100),
       Damaged,
       {"data cut short: 100 of 300 bytes"},
       Damaged},
      {"self-extractor, first header byte damaged",
       SfxFirstByteDamaged(),
       Damaged,
       {"self-extracting file", "damaged header", "2 members: 2 OK"},
       Damaged},
      {"zip", z.Zip, Good, {"2 members: 2 OK", "all good"}, Good},
      {"zip, three bytes between members",
       Insert(z.Zip, z.Second, "xyz"),
       Damaged,
       {"skipped 3 bytes", "2 members: 2 OK"},
       Damaged},
      {"zip, size", ZipWrongSize(), Damaged, {"expands to 900 bytes, the header says 901"}, Good},
      {"zip, cut in a header",
       Cut(z.Zip, z.Second + 20),
       Damaged,
       {"header cut short", "1 member: 1 OK"},
       Damaged},
      {"zip, cut in the data", Cut(z.Zip, z.Second + 50), Damaged, {"data cut short"}, Damaged},
      {"zip, no central directory",
       Cut(z.Zip, z.Central),
       Damaged,
       {"the central directory is missing"},
       Damaged},
  };
}

TEST(ArcpackTest, DamagedArchives) {
  TempDir dir;
  for (const Case& c : Cases()) {
    WriteFile(dir.Path / "CASE", c.Data);
    RunResult test = RunProgram(Arcpack(), {"test", "CASE"}, dir.Path, "");
    EXPECT_EQ(test.ExitCode, c.TestExit) << c.Name << "\n" << test.Output;
    for (const char* says : c.TestSays) {
      EXPECT_NE(test.Output.find(says), std::string::npos) << c.Name << "\n" << test.Output;
    }
    RunResult list = RunProgram(Arcpack(), {"list", "CASE"}, dir.Path, "");
    EXPECT_EQ(list.ExitCode, c.ListExit) << c.Name << "\n" << list.Output;
  }
  EXPECT_EQ(RunProgram(Arcpack(), {"test"}, dir.Path, "").ExitCode, Usage);
  EXPECT_EQ(RunProgram(Arcpack(), {"test", "MISSING"}, dir.Path, "").ExitCode, Damaged);
}

// The members and problems as a record, for the commands built on it.
TEST(ArcpackTest, Report) {
  Sample s = ThreeMembers();
  ArchiveTest result;
  std::string error;
  ASSERT_TRUE(TestArchiveBytes(Insert(s.Arc, s.Second, "xyz"), result, error)) << error;
  EXPECT_EQ(result.Outcome, TestOutcome::Damaged);
  ASSERT_EQ(result.Members.size(), 3u);
  EXPECT_TRUE(result.EndMarker);
  // The three inserted bytes push the header on, while the problem is reported where they begin,
  // at the old offset.
  EXPECT_EQ(result.Members[1].HeaderOffset, s.Second + 3);
  EXPECT_EQ(result.Members[2].OutputSize, 2000u);
  ASSERT_EQ(result.Problems.size(), 1u);
  EXPECT_EQ(result.Problems[0].Offset, s.Second);

  // The same result is used again, so the call has to clear it: 1 member is expected, not 4.
  ASSERT_TRUE(TestArchiveBytes(WithComment(), result, error)) << error;
  EXPECT_EQ(result.Outcome, TestOutcome::Good);
  EXPECT_EQ(result.Comment, "About the samples\r\n");
  ASSERT_EQ(result.Members.size(), 1u);
  EXPECT_EQ(result.Members[0].Path, "DOCS\\");
}

// An archive made by Debian's arc packs with methods the kit lacks.
TEST(ArcpackTest, ArchiveFromArc) {
  if (system("command -v arc >/dev/null 2>&1") != 0) GTEST_SKIP() << "arc is not installed";
  TempDir dir;
  WriteFile(dir.Path / "TEXT.TXT", Text(5000));
  std::string command = "cd '" + dir.Path.string() + "' && arc a PEER.ARC TEXT.TXT >/dev/null 2>&1";
  ASSERT_EQ(system(command.c_str()), 0);
  RunResult test = RunProgram(Arcpack(), {"test", "PEER.ARC"}, dir.Path, "");
  EXPECT_EQ(test.ExitCode, Damaged) << test.Output;
  EXPECT_NE(test.Output.find("the kit has no decoder"), std::string::npos) << test.Output;
}

TEST(ArcpackTest, ControlCharactersInNamesAreShownEscaped) {
  TempDir dir;
  Bytes arc;
  AddMember(arc, "A\x1b[2J.TXT", 2, ToBytes("a"));
  AddEnd(arc);
  // CR, BEL and an escape sequence in the first member's comment, so the checks below cover
  // comment text as well as names.
  AddExt(arc, ArcExtComment, 1, ToBytes("line\r\n\x07\x1b]0;t\x07"));
  AddExtEnd(arc);
  WriteFile(dir.Path / "NAMES.ARC", arc);
  for (const char* command : {"test", "list"}) {
    RunResult run = RunProgram(Arcpack(), {command, "NAMES.ARC"}, dir.Path, "");
    EXPECT_EQ(run.Output.find('\x1b'), std::string::npos) << command;
    EXPECT_EQ(run.Output.find('\x07'), std::string::npos) << command;
    EXPECT_EQ(run.Output.find('\r'), std::string::npos) << command;
    EXPECT_NE(run.Output.find("A\\x1B[2J.TXT"), std::string::npos) << run.Output;
  }
}

}  // namespace
