// The member walk in-process over archives built byte by byte: the first
// pass, comments and "Continue?", recovery from damaged member headers and
// extended-record heads, path records, missing end markers.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"
#include "sfx/console_out.h"
#include "sfx/extract.h"
#include "sfx/member_walk.h"
#include "sfx/sfx_state.h"
#include "tests/sfx_harness.h"

namespace {

using namespace sfxtest;

std::string Shown;
std::string Keys;
size_t KeyAt = 0;

void Capture(uint8_t byte) {
  Shown.push_back(static_cast<char>(byte));
}
int NextKey() {
  if (KeyAt >= Keys.size()) return -1;
  char key = Keys[KeyAt++];
  Shown.push_back(key);
  return static_cast<uint8_t>(key);
}
// Notes each member the walk hands over, with its path record.
void NoteMember(const char*) {
  Shown += "<" + std::string(Sfx.Header.Name) + "|" + Sfx.StoredPath + ">";
}

const std::string Warning = "Warning!  Encountered bad archive header!\r\n";

class SfxWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSfx();
    Shown.clear();
    Keys.clear();
    KeyAt = 0;
    SetConsole(Capture, NextKey);
    MemberAction = NoteMember;
    platform::DosMemSetTotal(40960);
    platform::DosMemResizeOwn(1024);
  }
  void TearDown() override {
    SetConsole(nullptr, nullptr);
    MemberAction = ExtractMember;
  }
  // Walks an archive placed behind a few bytes of "program".
  WalkEnd Walk(const Bytes& archive, bool noPause = true) {
    Sfx.NoPause = noPause;
    Bytes file = ToBytes("MZ-program-image");
    file.insert(file.end(), archive.begin(), archive.end());
    WriteFile(dir.Path / "SFX.EXE", file);
    OwnPath own{(dir.Path / "SFX.EXE").string(), true};
    return ExtractFrom(own, 16, "");
  }
  TempDir dir;
};

Bytes TwoMembers() {
  Bytes arc;
  AddMember(arc, "ONE.TXT", 2, ToBytes("first"));
  AddMember(arc, "TWO.TXT", 2, ToBytes("second"));
  AddEnd(arc);
  return arc;
}

TEST_F(SfxWalk, ArchiveCommentAndContinue) {
  Bytes arc = TwoMembers();
  AddExt(arc, ArcExtComment, 0, ToBytes("Samples\r\nand manual \x82"));
  AddExtEnd(arc);
  struct Case {
    bool NoPause;
    const char* Keys;
    WalkEnd End;
    std::string Shown;
  } const cases[] = {
      {false, "xn", WalkEnd::Declined, "Samples\r\nand manual \x82\r\nContinue? [Y/N]:xn\r\n"},
      {false, "Y", WalkEnd::Finished,
       "Samples\r\nand manual \x82\r\nContinue? [Y/N]:Y\r\n<ONE.TXT|><TWO.TXT|>"},
      {false, "", WalkEnd::Declined, "Samples\r\nand manual \x82\r\nContinue? [Y/N]:\r\n"},
      {true, "", WalkEnd::Finished, "Samples\r\nand manual \x82\r\n<ONE.TXT|><TWO.TXT|>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    ResetSfx();
    Shown.clear();
    Keys = c.Keys;
    KeyAt = 0;
    EXPECT_EQ(Walk(arc, c.NoPause), c.End);
    EXPECT_EQ(Shown, c.Shown);
    EXPECT_EQ(Sfx.ExitCode, ExitOk);
  }
}

TEST_F(SfxWalk, MemberCommentsPathsAndUnknownRecords) {
  Bytes arc;
  AddMember(arc, "A.TXT", 2, ToBytes("a"));
  AddMember(arc, "B.TXT", 2, ToBytes("b"));
  AddMember(arc, "C.TXT", 2, ToBytes("c"));
  AddEnd(arc);
  AddExt(arc, 3, 0, ToBytes("12345"));  // unknown type: passed over
  AddExt(arc, ArcExtComment, 1, ToBytes("about A"));
  AddExt(arc, ArcExtPath, 1, ToBytes(std::string(100, 'P')));  // kept to 79 bytes
  AddExt(arc, ArcExtPath, 3, ToBytes("DOCS\\"));
  AddExt(arc, ArcExtComment, 3, ToBytes("about C"));
  AddExtEnd(arc);
  EXPECT_EQ(Walk(arc, false), WalkEnd::Finished);
  EXPECT_EQ(Shown,
            "about A\r\n<A.TXT|" + std::string(79, 'P') + "><B.TXT|>about C\r\n<C.TXT|DOCS\\>");
}

// Records are taken in step with the walk: one of a member already passed
// is never taken and holds up every record behind it.
TEST_F(SfxWalk, RecordOutOfOrderHoldsUpTheRest) {
  Bytes arc;
  AddMember(arc, "A.TXT", 2, ToBytes("a"));
  AddMember(arc, "B.TXT", 2, ToBytes("b"));
  AddMember(arc, "C.TXT", 2, ToBytes("c"));
  AddEnd(arc);
  AddExt(arc, ArcExtComment, 2, ToBytes("about B"));
  AddExt(arc, ArcExtComment, 1, ToBytes("about A"));
  AddExt(arc, ArcExtComment, 3, ToBytes("about C"));
  AddExtEnd(arc);
  EXPECT_EQ(Walk(arc), WalkEnd::Finished);
  EXPECT_EQ(Shown, "<A.TXT|>about B\r\n<B.TXT|><C.TXT|>");
}

// A record length reaching past the largest file position is damage, not a
// disk error: the records end there and every member is still walked.
TEST_F(SfxWalk, RecordLengthPastTheLastPosition) {
  Bytes comment;
  AddExt(comment, ArcExtComment, 2, ToBytes("never shown"));
  AddExtEnd(comment);
  struct Case {
    uint8_t Type;
    Bytes Behind;  // the bytes behind the damaged head
    std::string Shown;
  } const cases[] = {
      {3, comment, "<ONE.TXT|><TWO.TXT|>"},
      {ArcExtPath, ToBytes("DOCS\\"), "<ONE.TXT|DOCS\\><TWO.TXT|>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Type));
    ResetSfx();
    Shown.clear();
    Bytes arc = TwoMembers();
    ArcExtRecord record{ArcExtMarker, c.Type, uint16_t(c.Type == ArcExtPath), 0xFFFFFFF0u};
    uint8_t raw[ArcExtHeadSize];
    FormatArcExtRecord(record, raw);
    arc.insert(arc.end(), raw, raw + ArcExtHeadSize);
    arc.insert(arc.end(), c.Behind.begin(), c.Behind.end());
    EXPECT_EQ(Walk(arc), WalkEnd::Finished);
    EXPECT_EQ(Shown, c.Shown);
    EXPECT_EQ(Sfx.ExitCode, ExitOk);
  }
}

TEST_F(SfxWalk, NoExtendedRecordsShowsNothing) {
  EXPECT_EQ(Walk(TwoMembers(), false), WalkEnd::Finished);
  EXPECT_EQ(Shown, "<ONE.TXT|><TWO.TXT|>");
}

TEST_F(SfxWalk, EmptyArchive) {
  Bytes arc;
  AddEnd(arc);
  EXPECT_EQ(Walk(arc), WalkEnd::Finished);
  EXPECT_EQ(Shown, "");
}

TEST_F(SfxWalk, DamagedHeaderRecovery) {
  Bytes arc;
  AddMember(arc, "ONE.TXT", 2, ToBytes("first"));
  size_t second = arc.size();
  AddMember(arc, "TWO.TXT", 2, ToBytes("second"));
  AddEnd(arc);
  AddExt(arc, ArcExtComment, 2, ToBytes("found"));
  AddExtEnd(arc);
  // Three bytes inserted ahead of the second header, one of them a marker.
  arc.insert(arc.begin() + static_cast<long>(second), {0x1A, 0x55, 0x1A});
  EXPECT_EQ(Walk(arc), WalkEnd::Finished);
  // One warning, from the walk; the first pass is silent.
  EXPECT_EQ(Shown, "<ONE.TXT|>" + Warning + "Skipped 3 bytes.\r\nfound\r\n<TWO.TXT|>");
}

TEST_F(SfxWalk, MissingEndMarker) {
  Bytes arc;
  AddMember(arc, "ONE.TXT", 2, ToBytes("first"));
  AddMember(arc, "TWO.TXT", 2, ToBytes("second"));
  EXPECT_EQ(Walk(arc), WalkEnd::Finished);
  EXPECT_EQ(Shown, "<ONE.TXT|><TWO.TXT|>" + Warning);
}

TEST_F(SfxWalk, InvalidHeadersAreScannedPast) {
  // Method 12 and an oversized expanded size are invalid; the method 0
  // header ends the archive whatever else it holds.
  Bytes arc;
  AddMember(arc, "BAD12", 12, ToBytes("xx"));
  AddMember(arc, "OK.TXT", 2, ToBytes("ok"));
  ArcHeader big;
  uint8_t raw[ArcHeaderSize] = {};
  big.Marker = ArcMarker;
  big.Method = 2;
  big.ExpandedSize = 30081024;
  FormatArcHeader(big, raw);
  arc.insert(arc.end(), raw, raw + ArcHeaderSize);
  big.Method = 0;
  big.PackedSize = 0x80000000u;
  big.Name[0] = static_cast<char>(ArcExtMarker);  // the records behind it: none
  FormatArcHeader(big, raw);
  arc.insert(arc.end(), raw, raw + ArcHeaderSize);
  EXPECT_EQ(Walk(arc), WalkEnd::Finished);
  EXPECT_EQ(Shown, Warning + "Skipped 31 bytes.\r\n<OK.TXT|>" + Warning + "Skipped 29 bytes.\r\n");
}

TEST_F(SfxWalk, DamagedRecordHead) {
  Bytes arc = TwoMembers();
  arc.insert(arc.end(), {'j', 'u', 'n', 'k', 0xFE, 0x07});  // a 0xFE that starts no record
  AddExt(arc, ArcExtComment, 2, ToBytes("second's"));
  AddExtEnd(arc);
  EXPECT_EQ(Walk(arc), WalkEnd::Finished);
  EXPECT_EQ(Shown, Warning + "Skipped 6 bytes.\r\n<ONE.TXT|>second's\r\n<TWO.TXT|>");
}

TEST_F(SfxWalk, DamagedRecordHeadWithoutCandidate) {
  Bytes arc = TwoMembers();
  arc.insert(arc.end(), {'j', 'u', 'n', 'k', 0xFE, 0x01, 0x05, 0x00, 0x00});
  EXPECT_EQ(Walk(arc), WalkEnd::Finished);
  EXPECT_EQ(Shown, Warning + "<ONE.TXT|><TWO.TXT|>");
}

TEST_F(SfxWalk, LongCommentInChunksStopsAtNul) {
  // A 1,024-byte input buffer: the comment goes out 1,023 bytes at a time,
  // and a NUL ends the output of its chunk only.
  platform::DosMemSetTotal(1024 + 2514 + 878);
  platform::DosMemResizeOwn(1024);
  std::string comment(3000, 'c');
  comment[100] = '\0';
  comment[1023] = 'X';  // first byte of the second chunk
  Bytes arc = TwoMembers();
  AddExt(arc, ArcExtComment, 0, ToBytes(comment));
  AddExtEnd(arc);
  EXPECT_EQ(Walk(arc), WalkEnd::Finished);
  EXPECT_EQ(Shown, std::string(100, 'c') + "X" + std::string(3000 - 1024, 'c') +
                       "\r\n<ONE.TXT|><TWO.TXT|>");
}

TEST_F(SfxWalk, OwnFileMissing) {
  OwnPath own{(dir.Path / "NONE.EXE").string(), true};
  EXPECT_EQ(ExtractFrom(own, 16, ""), WalkEnd::Finished);
  EXPECT_EQ(Shown, "Could not open " + own.Path + "\r\n");
  EXPECT_EQ(Sfx.ExitCode, ExitOk);
}

}  // namespace
