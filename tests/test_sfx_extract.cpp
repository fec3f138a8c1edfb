// QV21U run as a child on self-extracting files built in the test: members
// written byte for byte with their date and time, the overwrite question,
// paths, unsupported methods, damaged members, a full disk, unsafe names,
// and the program-level exits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "tests/sfx_harness.h"

namespace {

using namespace sfxtest;

// A blank, ten empty cells and ten backspaces, which put the cursor back on the first cell so that
// the progress is drawn over them.
const std::string Bar = " ░░░░░░░░░░\b\b\b\b\b\b\b\b\b\b";
// Ten filled cells and again ten backspaces, so the verdict is printed over the bar.
const std::string Full = "██████████\b\b\b\b\b\b\b\b\b\b";
// "Finished. " with its blank is ten characters long and covers the ten cells exactly.
const std::string Done = Full + "Finished. \r\n";

// The line for a member going to C:\OUT, up to the empty bar. Tests that write elsewhere spell the
// line out themselves.
std::string Expanding(const std::string& name) {
  return "Expanding C:\\OUT\\" + name + Bar;
}

// The host modification time as a DOS date and time.
std::pair<uint16_t, uint16_t> DosStamp(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  struct tm local {};
  // Local time, because a DOS stamp is wall-clock time with no zone.
  localtime_r(&info.st_mtime, &local);
  // tm_year counts from 1900 and DOS from 1980, hence the 80; tm_mon starts at 0 and the DOS month
  // at 1. For 15 June 1994 this is 14 * 512 + 6 * 32 + 15 = 7375.
  uint16_t date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                        local.tm_mday);
  // Seconds have five bits and are kept in steps of two: 13:45:30 is 13 * 2048 + 45 * 32 + 15 =
  // 28079, and 13:45:31 gives the same.
  uint16_t time =
      static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return {date, time};
}

// Covers methods 2, 10 and 11 with large inputs, and also the smallest ones: an empty member and a
// single byte.
TEST(SfxExtract, MethodsByteForByte) {
  struct Case {
    const char* Name;
    uint8_t Method;
    Bytes Data;
  } const cases[] = {
      {"STORED.BIN", 2, Noise(70000, 1)},  // more than one input chunk
      {"EMPTY.TXT", 2, {}},
      {"LZW.TXT", 10, Text(200000)},
      {"LZW1.TXT", 10, ToBytes("x")},
      {"TREE.TXT", 11, Text(150000)},
      {"TREE.BIN", 11, Noise(9000, 2)},
  };
  Bytes arc;
  std::string expected;
  // The archive and the expected output are built side by side, so their order cannot drift apart.
  for (const Case& c : cases) {
    AddMember(arc, c.Name, c.Method, c.Data);
    expected += Expanding(c.Name) + Done;
  }
  AddEnd(arc);
  SfxBed bed;
  ASSERT_EQ(bed.Build(arc), "");
  RunResult run = bed.Start({"C:\\OUT"});
  EXPECT_EQ(run.ExitCode, 0);
  // The comparison is exact, so an empty member too must show a full bar and "Finished."
  EXPECT_EQ(run.Output, expected);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ReadFile(bed.Out(c.Name)), c.Data);
    // The stamps are compared in DOS form, since the host's time is finer than the two-second
    // steps.
    EXPECT_EQ(DosStamp(bed.Out(c.Name)), std::make_pair(TestDate, TestTime));
  }
}

TEST(SfxExtract, ProgressOverManyChunks) {
  Bytes arc;
  AddMember(arc, "BIG.BIN", 2, Noise(200000, 3));
  AddEnd(arc);
  SfxBed bed;
  ASSERT_EQ(bed.Build(arc), "");
  // The memory setting decides the size of the input buffer, and with it the number of chunks.
  RunResult run = bed.Start({"C:\\OUT"}, "", {{"DOS_MEMORY_PARAS", "8000"}});
  EXPECT_EQ(run.ExitCode, 0);
  // A 29,696-byte input buffer: seven chunks, and ten cells in all.
  EXPECT_EQ(Count(run.Output, "█"), 10);
  EXPECT_NE(run.Output.find("Finished. "), std::string::npos);
}

// Four members, one for each outcome: a file to decline, one to replace, a read-only one, and one
// that does not exist yet and so raises no question.
TEST(SfxExtract, ExistingFiles) {
  Bytes arc;
  AddMember(arc, "KEEP.TXT", 2, ToBytes("new keep"));
  AddMember(arc, "SWAP.TXT", 2, ToBytes("new swap"));
  AddMember(arc, "RO.TXT", 2, ToBytes("new ro"));
  AddMember(arc, "LAST.TXT", 2, ToBytes("last"));
  AddEnd(arc);
  struct Case {
    std::vector<std::string> Args;
    // The first row has two keys for three questions. The input is at its end when RO.TXT is asked
    // about, which counts as No and shows no letter. With /W nothing is asked, and the read-only
    // file fails on opening instead, without stopping the members after it.
    std::string Keys;
    const char* Keep;
    const char* Swap;
    std::string Shown;
  } const cases[] = {
      {{"C:\\OUT"},
       "nY",
       "old",
       "new swap",
       "C:\\OUT\\KEEP.TXT exists.  Overwrite it? [Y/N]:n\r\n"
       "C:\\OUT\\SWAP.TXT exists.  Overwrite it? [Y/N]:Y\r\n" +
           Expanding("SWAP.TXT") + Done + "C:\\OUT\\RO.TXT exists.  Overwrite it? [Y/N]:\r\n" +
           Expanding("LAST.TXT") + Done},
      {{"/W", "C:\\OUT"},
       "",
       "new keep",
       "new swap",
       Expanding("KEEP.TXT") + Done + Expanding("SWAP.TXT") + Done +
           "Could not open C:\\OUT\\RO.TXT\r\n" + Expanding("LAST.TXT") + Done},
  };
  for (const Case& c : cases) {
    // The rows differ in their number of arguments, so that is enough to tell them apart.
    SCOPED_TRACE(c.Args.size());
    SfxBed bed;
    ASSERT_EQ(bed.Build(arc), "");
    // LAST.TXT is left out on purpose, as the new file.
    for (const char* name : {"KEEP.TXT", "SWAP.TXT", "RO.TXT"})
      WriteFile(bed.Out(name), ToBytes("old"));
    fs::permissions(bed.Out("RO.TXT"), fs::perms::owner_read);
    RunResult run = bed.Start(c.Args, c.Keys);
    // A refused file does not make the run fail as long as another member was written.
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, c.Shown);
    EXPECT_EQ(ReadFile(bed.Out("KEEP.TXT")), ToBytes(c.Keep));
    EXPECT_EQ(ReadFile(bed.Out("SWAP.TXT")), ToBytes(c.Swap));
    EXPECT_EQ(ReadFile(bed.Out("RO.TXT")), ToBytes("old"));
  }
}

TEST(SfxExtract, StoredPaths) {
  Bytes arc;
  AddMember(arc, "A.TXT", 2, ToBytes("in sub"));
  AddMember(arc, "B.TXT", 2, ToBytes("in out"));
  AddEnd(arc);
  // Path records follow the archive's end mark and name their member by its number, counted from
  // 1. The path carries its own closing backslash, and an empty one puts the member straight into
  // the output folder.
  AddExt(arc, ArcExtPath, 1, ToBytes("SUB\\DEEP\\"));
  AddExt(arc, ArcExtPath, 2, {});
  AddExtEnd(arc);
  SfxBed bed;
  ASSERT_EQ(bed.Build(arc), "");
  RunResult run = bed.Start({"/P", "C:\\OUT"});
  EXPECT_EQ(run.ExitCode, 0);
  // The stored path appears in the printed name as well as on disk.
  EXPECT_EQ(run.Output, Expanding("SUB\\DEEP\\A.TXT") + Done + Expanding("B.TXT") + Done);
  EXPECT_EQ(ReadFile(bed.Out("SUB/DEEP/A.TXT")), ToBytes("in sub"));
  EXPECT_EQ(ReadFile(bed.Out("B.TXT")), ToBytes("in out"));

  SfxBed flat;  // without /P the path records are not used
  ASSERT_EQ(flat.Build(arc), "");
  EXPECT_EQ(flat.Start({"C:\\OUT"}).ExitCode, 0);
  EXPECT_EQ(ReadFile(flat.Out("A.TXT")), ToBytes("in sub"));
  // The flat run must not even create the folder.
  EXPECT_FALSE(fs::exists(flat.Out("SUB")));
}

TEST(SfxExtract, UnsupportedAndDamagedMembers) {
  Bytes arc;
  AddMember(arc, "OLD.TXT", 1, ToBytes("packed the old way"));
  // Where the header of BAD.TXT begins, noted before the member is added so that its CRC can be
  // reached afterwards.
  size_t damaged = arc.size();
  AddMember(arc, "BAD.TXT", 11, Text(5000));
  AddMember(arc, "GOOD.TXT", 2, ToBytes("good"));
  AddEnd(arc);
  // The CRC stands 23 bytes into the header, after the mark (1), the method (1), the name (13),
  // the packed size (4), the date (2) and the time (2). Flipping one bit leaves the packed data
  // itself intact.
  arc[damaged + 23] ^= 0x01;  // the CRC no longer matches
  SfxBed bed;
  ASSERT_EQ(bed.Build(arc), "");
  RunResult run = bed.Start({"C:\\OUT"});
  // Damage gives exit code 1 even though a later member is written.
  EXPECT_EQ(run.ExitCode, 1);
  // An unsupported method is reported before the "Expanding" line would be printed. A wrong CRC is
  // known after the last byte, so there the full bar comes first.
  EXPECT_EQ(run.Output, "compression type 1 not supported.\r\n" + Expanding("BAD.TXT") + Full +
                            "CRC mismatch, file damaged.\r\n" + Expanding("GOOD.TXT") + Done);
  EXPECT_FALSE(fs::exists(bed.Out("OLD.TXT")));
  // The bytes were expanded before the mismatch was found, and must not stay on disk.
  EXPECT_FALSE(fs::exists(bed.Out("BAD.TXT")));
  EXPECT_EQ(ReadFile(bed.Out("GOOD.TXT")), ToBytes("good"));
}

// Output shorter or longer than the header's size is damage, even with a
// matching CRC: a method 11 tree count out of range gives nothing, whose CRC
// is 0.
TEST(SfxExtract, OutputLengthOtherThanTheHeaderSays) {
  // The first two bytes are the tree count, here out of range; zeros fill the member up to 100
  // bytes.
  Bytes noTree = {0xFF, 0xFF};
  noTree.resize(100, 0);
  const Bytes ab = ToBytes("AB");
  // The true CRC of "AB". The rows pair it with a wrong size so that the length is the sole thing
  // that does not match; the rows with the right size show that the same data passes.
  const uint16_t abCrc = Crc16Arc(ab.data(), 2, 0);
  struct Case {
    const char* What;
    uint8_t Method;
    Bytes Packed;
    uint32_t Size;
    uint16_t Crc;
    bool Damaged;
  } const cases[] = {
      {"method 11, 0 of 100 bytes", 11, noTree, 100, 0, true},
      {"method 10, 2 bytes, size 1", 10, LzwRleEncode(ab.data(), 2), 1, abCrc, true},
      {"method 10, 2 bytes, size 3", 10, LzwRleEncode(ab.data(), 2), 3, abCrc, true},
      {"method 10, right size", 10, LzwRleEncode(ab.data(), 2), 2, abCrc, false},
      {"stored, size 1", 2, ab, 1, abCrc, true},
      {"stored, right size", 2, ab, 2, abCrc, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes arc;
    // Takes size and CRC as given instead of working them out from the data, which lets a header
    // disagree with its member.
    AddPackedMember(arc, "DATA.TXT", c.Method, c.Packed, c.Size, c.Crc);
    AddEnd(arc);
    SfxBed bed;
    ASSERT_EQ(bed.Build(arc), "");
    RunResult run = bed.Start({"C:\\OUT"});
    // The line up to the bar's last backspace, then the verdict.
    const std::string bar = run.Output.substr(0, run.Output.rfind('\b') + 1);
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test. How many cells are drawn is left open, as it depends on the lengths. Output without a
    // backspace would leave bar empty (npos + 1 is 0) and fail here.
    EXPECT_EQ(bar.rfind(Expanding("DATA.TXT"), 0), 0u) << run.Output;
    if (c.Damaged) {
      EXPECT_EQ(run.ExitCode, 1);
      EXPECT_EQ(run.Output, bar + "CRC mismatch, file damaged.\r\n");
      // Bytes that were produced before the length proved wrong are not kept.
      EXPECT_FALSE(fs::exists(bed.Out("DATA.TXT")));
    } else {
      EXPECT_EQ(run.ExitCode, 0);
      EXPECT_EQ(run.Output, bar + "Finished. \r\n");
      EXPECT_EQ(ReadFile(bed.Out("DATA.TXT")), ab);
    }
  }
}

TEST(SfxExtract, FullDisk) {
  // A stored member is written chunk by chunk, so the short write comes
  // before any cell; decoded output waits in the output buffer until the
  // end, so the whole bar stands in front of the error.
  struct Case {
    uint8_t Method;
    Bytes Data;
    std::string Shown;
  } const cases[] = {
      {2, Noise(40000, 4), Bar + "Disk full or write error\r\n"},
      {11, Text(40000), Bar + Full + "Disk full or write error\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Method));
    Bytes arc;
    AddMember(arc, "HUGE.BIN", c.Method, c.Data);
    // Must never be reached: a full disk ends the run, where a damaged member would let it go on.
    AddMember(arc, "NEXT.TXT", 2, ToBytes("never"));
    AddEnd(arc);
    SfxBed bed;
    fs::create_directory(bed.Dir.Path / "floppy");
    // A second drive with 20 KB free, 20,480 bytes, against 40,000 bytes of output in both rows.
    bed.extraDrive = "; D " + (bed.Dir.Path / "floppy").string() + " -t floppy -freesize 20K";
    ASSERT_EQ(bed.Build(arc), "");
    RunResult run = bed.Start({"D:\\"});
    EXPECT_EQ(run.ExitCode, 7);
    // Equality also shows that NEXT.TXT was not started.
    EXPECT_EQ(run.Output, "Expanding D:\\HUGE.BIN" + c.Shown);
    // The part that did fit is removed again.
    EXPECT_TRUE(fs::is_empty(bed.Dir.Path / "floppy"));
  }
}

// A member that fails over an existing file leaves that file as it was: the
// new bytes are written beside it and take its name only when complete.
// On a 2 KB floppy holding a 1 KB file there is no room for both.
TEST(SfxExtract, FailedReplacementKeepsTheOriginal) {
  // Two ways to fail: the floppy fills up while writing, before a cell is drawn, and the CRC turns
  // out wrong after the whole bar.
  struct Case {
    const char* What;
    bool Floppy;
    bool DamagedCrc;
    int Exit;
    std::string Shown;
  } const cases[] = {
      {"full floppy", true, false, 7,
       "Expanding D:\\ALPHA.TXT" + Bar + "Disk full or write error\r\n"},
      {"CRC mismatch", false, true, 1,
       "Expanding C:\\OUT\\ALPHA.TXT" + Bar + Full + "CRC mismatch, file damaged.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes arc;
    // 1500 bytes would fit on the 2 KB floppy alone, but not beside the 1024 already there: 2524
    // is more than 2048. Freeing the old file first would make the floppy row succeed, and with it
    // lose the original on a later failure.
    AddMember(arc, "ALPHA.TXT", 2, Noise(1500, 5));
    AddEnd(arc);
    // The first header begins at 0, so its CRC is at 23.
    if (c.DamagedCrc) arc[23] ^= 0x01;
    SfxBed bed;
    fs::path folder = bed.Out();
    if (c.Floppy) {
      folder = bed.Dir.Path / "floppy";
      fs::create_directory(folder);
      bed.extraDrive = "; D " + folder.string() + " -t floppy -freesize 2K";
    }
    Bytes original = Noise(1024, 6);
    WriteFile(folder / "ALPHA.TXT", original);
    ASSERT_EQ(bed.Build(arc), "");
    // /W skips the question, so the replacement is really tried.
    RunResult run = bed.Start({"/W", c.Floppy ? "D:\\" : "C:\\OUT"});
    EXPECT_EQ(run.ExitCode, c.Exit);
    EXPECT_EQ(run.Output, c.Shown);
    EXPECT_EQ(ReadFile(folder / "ALPHA.TXT"), original);
    int entries = 0;
    for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, 1);  // nothing half-written beside it
  }
}

// Members that could not be created, with none written at all, end with
// the disk-error code; a member the user declined is no failure.
TEST(SfxExtract, NothingWrittenIsADiskError) {
  // A.TXT is read-only in each row; the rows vary whether B.TXT is too, and what is answered.
  Bytes arc;
  AddMember(arc, "A.TXT", 2, ToBytes("new a"));
  AddMember(arc, "B.TXT", 2, ToBytes("new b"));
  AddEnd(arc);
  struct Case {
    // In the second row "y" lets A.TXT be tried and refused while "n" declines B.TXT: nothing is
    // written and one member failed, so the code is 7. In the last row nothing was tried, hence 0.
    const char* What;
    bool Overwrite;
    bool ReadOnlyB;
    const char* Keys;
    int Refused;
    int Exit;
  } const cases[] = {
      {"every member refused", true, true, "", 2, 7},
      {"one refused, one declined", false, false, "yn", 1, 7},
      {"one refused, one written", true, false, "", 1, 0},
      {"every member declined", false, false, "nn", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SfxBed bed;
    ASSERT_EQ(bed.Build(arc), "");
    WriteFile(bed.Out("A.TXT"), ToBytes("old"));
    WriteFile(bed.Out("B.TXT"), ToBytes("old"));
    fs::permissions(bed.Out("A.TXT"), fs::perms::owner_read);
    if (c.ReadOnlyB) fs::permissions(bed.Out("B.TXT"), fs::perms::owner_read);
    std::vector<std::string> args = {"C:\\OUT"};
    // The switch comes after the folder here, so both orders are covered by these tests.
    if (c.Overwrite) args.push_back("/W");
    RunResult run = bed.Start(args, c.Keys);
    EXPECT_EQ(run.ExitCode, c.Exit) << run.Output;
    // A declined member prints the question but not this message, so the count separates the two.
    EXPECT_EQ(Count(run.Output, "Could not open "), c.Refused) << run.Output;
    EXPECT_EQ(ReadFile(bed.Out("A.TXT")), ToBytes("old"));
  }
}

// The first three members carry the bad path in their own name, the next three in a path record.
// FINE.TXT comes last to show that a skipped member does not stop the run.
TEST(SfxExtract, UnsafeNamesSkipped) {
  Bytes arc;
  AddMember(arc, "..\\UP.TXT", 2, ToBytes("x"));
  AddMember(arc, "C:ROOT.TXT", 2, ToBytes("x"));
  AddMember(arc, "/tmp/X", 2, ToBytes("x"));
  AddMember(arc, "ABS.TXT", 2, ToBytes("x"));
  AddMember(arc, "DRV.TXT", 2, ToBytes("x"));
  AddMember(arc, "CLIMB.TXT", 2, ToBytes("x"));
  AddMember(arc, "FINE.TXT", 2, ToBytes("fine"));
  AddEnd(arc);
  // Numbers 4 to 6 are ABS.TXT, DRV.TXT and CLIMB.TXT: a path from the root, one with a drive, and
  // one that goes down one folder and up two, ending above the output folder.
  AddExt(arc, ArcExtPath, 4, ToBytes("\\"));
  AddExt(arc, ArcExtPath, 5, ToBytes("C:\\"));
  AddExt(arc, ArcExtPath, 6, ToBytes("SUB\\..\\..\\"));
  AddExtEnd(arc);
  SfxBed bed;
  ASSERT_EQ(bed.Build(arc), "");
  // Without /P the path records would be ignored and these three names would be acceptable.
  RunResult run = bed.Start({"/P", "C:\\OUT"});
  // Skipping a name counts as neither damage nor a disk error.
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output,
            "Unsafe name, skipped: ..\\UP.TXT\r\n"
            "Unsafe name, skipped: C:ROOT.TXT\r\n"
            "Unsafe name, skipped: /tmp/X\r\n"
            "Unsafe name, skipped: \\ABS.TXT\r\n"
            "Unsafe name, skipped: C:\\DRV.TXT\r\n"
            "Unsafe name, skipped: SUB\\..\\..\\CLIMB.TXT\r\n" +
                Expanding("FINE.TXT") + Done);
  // Nothing but the one file and the program landed anywhere.
  int files = 0;
  // Walks the whole temporary folder, so a file placed beside OUT would be counted as well. The
  // two expected are the program and FINE.TXT.
  for (const auto& entry : fs::recursive_directory_iterator(bed.Dir.Path))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 2);
}

// CR, BS, BEL and DEL in a name show as their glyphs (♪ ◘ • ⌂) wherever the
// name is printed; none of them moves the cursor or rings.
TEST(SfxExtract, ControlCharactersInNamesShowAsGlyphs) {
  Bytes arc;
  AddMember(arc, "A\rB\bC\a\x7f", 2, ToBytes("x"));
  AddMember(arc, "R\a", 2, ToBytes("new"));
  AddMember(arc, "..\\\rX", 2, ToBytes("x"));
  AddEnd(arc);
  SfxBed bed;
  ASSERT_EQ(bed.Build(arc), "");
  // This file exists and is read-only, so its name goes through both the question and the "Could
  // not open" message.
  WriteFile(bed.Out("R\a"), ToBytes("old"));
  fs::permissions(bed.Out("R\a"), fs::perms::owner_read);
  RunResult run = bed.Start({"C:\\OUT"}, "Y");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, Expanding("A♪B◘C•⌂") + Done +
                            "C:\\OUT\\R• exists.  Overwrite it? [Y/N]:Y\r\n"
                            "Could not open C:\\OUT\\R•\r\n"
                            "Unsafe name, skipped: ..\\♪X\r\n");
  // The glyphs are for display: the file on disk keeps the member's raw bytes as its name.
  EXPECT_EQ(ReadFile(bed.Out("A\rB\bC\a\x7f")), ToBytes("x"));
}

TEST(SfxExtract, ProgramLevelExits) {
  Bytes arc;
  AddMember(arc, "A.TXT", 2, ToBytes("a"));
  AddEnd(arc);
  // A comment in the archive is shown first and brings up the "Continue?" question.
  AddExt(arc, ArcExtComment, 0, ToBytes("Hello"));
  AddExtEnd(arc);
  // /n suppresses the question but not the comment. Too little memory and an overlong folder, 3 +
  // 79 = 82 characters, end the run before the comment is shown.
  struct Case {
    std::vector<std::string> Args;
    std::string Keys;
    std::vector<std::pair<std::string, std::string>> Env;
    int Exit;
    std::string Shown;
    bool Written;
  } const cases[] = {
      {{"C:\\OUT"}, "N", {}, 0, "Hello\r\nContinue? [Y/N]:N\r\n", false},
      {{"C:\\OUT"}, "", {}, 0, "Hello\r\nContinue? [Y/N]:\r\n", false},
      {{"/n", "C:\\OUT"}, "", {}, 0, "Hello\r\n" + Expanding("A.TXT") + Done, true},
      {{"C:\\OUT"}, "", {{"DOS_MEMORY_PARAS", "2048"}}, 2, "Insufficient Memory\r\n", false},
      {{"C:\\" + std::string(79, 'D')}, "", {}, 7, "Output directory name too long.\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shown);
    SfxBed bed;
    ASSERT_EQ(bed.Build(arc), "");
    RunResult run = bed.Start(c.Args, c.Keys, c.Env);
    EXPECT_EQ(run.ExitCode, c.Exit);
    EXPECT_EQ(run.Output, c.Shown);
    EXPECT_EQ(fs::exists(bed.Out("A.TXT")), c.Written);
  }
  // Without an archive the program does not walk its own image.
  TempDir dir;
  // The plain program, with no archive appended and its offset still 0.
  RunResult bare =
      RunProgram(QvProgram(), {}, dir.Path, "", {{"DOS_DRIVES", "C " + dir.Path.string()}});
  EXPECT_EQ(bare.ExitCode, 7);
  EXPECT_EQ(bare.Output, "No archive attached.\r\n");
}

// With standard input closed the program's own file must not take its
// place: the questions meet the end of input, which counts as No.
TEST(SfxExtract, ClosedStandardInput) {
  Bytes arc;
  AddMember(arc, "A.TXT", 2, ToBytes("new"));
  AddEnd(arc);
  AddExt(arc, ArcExtComment, 0, ToBytes("Hello"));
  AddExtEnd(arc);
  // The first row stops at "Continue?"; /N passes that question and reaches the one about
  // overwriting.
  struct Case {
    std::vector<std::string> Args;
    std::string Shown;
  } const cases[] = {
      {{"C:\\OUT"}, "Hello\r\nContinue? [Y/N]:\r\n"},
      {{"/N", "C:\\OUT"}, "Hello\r\nC:\\OUT\\A.TXT exists.  Overwrite it? [Y/N]:\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shown);
    SfxBed bed;
    ASSERT_EQ(bed.Build(arc), "");
    // Needed for the second row, which has no overwrite question without an existing file.
    WriteFile(bed.Out("A.TXT"), ToBytes("old"));
    // The word after the script becomes $0 and the rest "$@", so the program and its arguments
    // need no quoting inside the script. "<&-" closes standard input, and exec replaces the shell,
    // so the exit code is the program's own.
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" <&-", bed.Exe.string()};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    RunResult run = RunProgram("/bin/sh", args, bed.Dir.Path, "",
                               {{"DOS_DRIVES", "C " + bed.Dir.Path.string()}});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, c.Shown);
    EXPECT_EQ(ReadFile(bed.Out("A.TXT")), ToBytes("old"));
  }
}

// With no folder given the members go to the current directory and are printed without drive or
// path, so the Expanding helper does not fit here.
TEST(SfxExtract, CurrentDirectoryWithoutWords) {
  Bytes arc;
  AddMember(arc, "HERE.TXT", 2, ToBytes("here"));
  AddEnd(arc);
  SfxBed bed;
  ASSERT_EQ(bed.Build(arc), "");
  RunResult run = bed.Start({});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, "Expanding HERE.TXT" + Bar + Done);
  EXPECT_EQ(ReadFile(bed.Dir.Path / "HERE.TXT"), ToBytes("here"));
}

}  // namespace
