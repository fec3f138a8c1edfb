// The self-extracting file: the builder's checks and the patched offset,
// `arcpack sfx` on the command line, and archives made by Debian's arc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "sfx/own_file.h"
#include "tests/sfx_harness.h"

namespace {

using namespace sfxtest;

// The smallest useful archive: one member of one byte, stored with method 2, and the end mark.
Bytes SmallArchive() {
  Bytes arc;
  AddMember(arc, "A.TXT", 2, ToBytes("a"));
  AddEnd(arc);
  return arc;
}

// Stands in for a program image: some text, then the given number of offset records, each the
// 16-byte marker and a 32-bit offset. An offset of 0 means that no archive is attached yet.
Bytes FakeProgram(int markers, uint32_t offset = 0) {
  Bytes program = ToBytes("image start ");
  for (int i = 0; i < markers; ++i) {
    program.insert(program.end(), SfxOffsetMarker, SfxOffsetMarker + 16);
    // Low byte first, the order in which the patched offset is read back below: 1234 is 0x04D2 and
    // gives D2 04 00 00.
    for (int b = 0; b < 4; ++b) program.push_back(static_cast<uint8_t>(offset >> (8 * b)));
    program.push_back('-');
  }
  return program;
}

TEST(SfxBuilder, MarkerMatchesTheProgramImage) {
  // The builder finds the record by these 16 bytes, so its copy and the one compiled into the
  // program must stay equal.
  EXPECT_EQ(std::memcmp(SfxOffsetMarker, const_cast<const uint8_t*>(SfxImage.Marker), 16), 0);
}

// Uses the real program, so this also shows that its image holds exactly one record with a zero
// offset; the builder refuses others.
TEST(SfxBuilder, PatchesOffsetAndAppends) {
  Bytes program = ReadFile(QvProgram());
  ASSERT_FALSE(program.empty());
  Bytes out;
  std::string error;
  Bytes archive = SmallArchive();
  ASSERT_TRUE(BuildSfx(program, archive, out, error)) << error;
  ASSERT_EQ(out.size(), program.size() + archive.size());
  EXPECT_TRUE(std::equal(archive.begin(), archive.end(), out.begin() + long(program.size())));
  // Finds the marker and steps over its 16 bytes to the offset behind it.
  auto at = std::search(out.begin(), out.end(), SfxOffsetMarker, SfxOffsetMarker + 16) + 16;
  // The top byte is widened to unsigned first: shifted by 24 as an int, a value of 0x80 or more
  // would reach the sign bit.
  uint32_t offset = at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t(at[3]) << 24);
  // The archive follows the program directly, so its offset is the program's length.
  EXPECT_EQ(offset, program.size());
  // Nothing else changed.
  size_t differ = 0;
  for (size_t i = 0; i < program.size(); ++i) differ += out[i] != program[i];
  // Fewer than four bytes may differ, because a byte of the new offset can be 0 as before: a
  // length of 100,000 is 0x000186A0 and changes three.
  EXPECT_LE(differ, 4u);
}

TEST(SfxBuilder, Refusals) {
  // Error is the part of the message that must appear. In each row the other input is valid, so
  // the refusal has one cause.
  struct Case {
    Bytes Program;
    Bytes Archive;
    const char* Error;
  } const cases[] = {
      {FakeProgram(0), SmallArchive(), "no archive offset record"},
      {FakeProgram(2), SmallArchive(), "more than once"},
      {FakeProgram(1, 1234), SmallArchive(), "already has an archive"},
      {FakeProgram(1), ToBytes("PK\x03\x04"), "does not begin with an ARC header"},
      {FakeProgram(1), {}, "does not begin with an ARC header"},
  };
  for (const Case& c : cases) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(BuildSfx(c.Program, c.Archive, out, error)) << c.Error;
    EXPECT_NE(error.find(c.Error), std::string::npos) << error;
  }
  // The same program and archive that the rows above pair with faulty ones are accepted together.
  Bytes out;
  std::string error;
  EXPECT_TRUE(BuildSfx(FakeProgram(1), SmallArchive(), out, error)) << error;
}

// Runs the rows in order in one folder, then runs the file that the first row made.
TEST(SfxBuilder, CommandLine) {
  TempDir dir;
  WriteFile(dir.Path / "A.ARC", SmallArchive());
  WriteFile(dir.Path / "NOTQV", ToBytes("just bytes"));
  std::string arcpack = std::string(KIT_BIN_DIR) + "/arcpack";
  struct Case {
    std::vector<std::string> Args;
    int Exit;
    const char* Says;
  } const cases[] = {
      {{"sfx", QvProgram(), "A.ARC", "OUT.EXE"}, 0, ""},
      // A bare program name that is no file here is the one beside arcpack.
      {{"sfx", "QV21U", "A.ARC", "BESIDE.EXE"}, 0, ""},
      {{"sfx", "./QV21U", "A.ARC", "BAD.EXE"}, 1, "QV21U"},
      {{"sfx", "NOTQV", "A.ARC", "BAD.EXE"}, 1, "no archive offset record"},
      {{"sfx", QvProgram(), "MISSING.ARC", "BAD.EXE"}, 1, "MISSING.ARC"},
      {{"sfx", QvProgram()}, 2, "(try 'arcpack sfx --help')"},
      {{"sfx", "--help"}, 0, "usage: arcpack sfx"},
  };
  for (const Case& c : cases) {
    RunResult run = RunProgram(arcpack, c.Args, dir.Path, "");
    // Args[1] names the row in the message, so each row needs at least two arguments.
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Args[1];
    // An empty Says is found in whatever was printed, so for those rows the exit code is the
    // check.
    EXPECT_NE(run.Output.find(c.Says), std::string::npos) << run.Output;
  }
  // The three rows that exit with 1 name this file as their output; none may leave it behind.
  EXPECT_FALSE(fs::exists(dir.Path / "BAD.EXE"));
  struct stat info {};
  ASSERT_EQ(stat((dir.Path / "OUT.EXE").c_str(), &info), 0);
  // The result must be executable by its owner, since it is started below.
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  // Equal bytes show that the bare name led to the same program as the full path.
  EXPECT_EQ(ReadFile(dir.Path / "BESIDE.EXE"), ReadFile(dir.Path / "OUT.EXE"));
  fs::create_directory(dir.Path / "OUT");
  // DOS_DRIVES makes the temporary folder drive C, so C:\OUT is the OUT folder just created.
  RunResult run = RunProgram((dir.Path / "OUT.EXE").string(), {"C:\\OUT"}, dir.Path, "",
                             {{"DOS_DRIVES", "C " + dir.Path.string()}});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_EQ(ReadFile(dir.Path / "OUT" / "A.TXT"), ToBytes("a"));
}

// An archive made by Debian's arc: its stored members expand byte for byte,
// its other methods are reported as not supported.
TEST(SfxBuilder, ArchiveFromArc) {
  if (system("command -v arc >/dev/null 2>&1") != 0) GTEST_SKIP() << "arc is not installed";
  TempDir dir;
  Bytes random = Noise(300, 9);
  Bytes text;
  // 200 lines of 16 bytes, 3200 in all, so repetitive that arc has every reason to pack them.
  for (int i = 0; i < 200; ++i) {
    for (char c : std::string("hello text line\n")) text.push_back(static_cast<uint8_t>(c));
  }
  WriteFile(dir.Path / "RAND.BIN", random);
  WriteFile(dir.Path / "TEXT.TXT", text);
  WriteFile(dir.Path / "TINY.TXT", ToBytes("ab"));
  std::string command =
      "cd '" + dir.Path.string() + "' && arc a PEER.ARC RAND.BIN TEXT.TXT TINY.TXT >/dev/null 2>&1";
  ASSERT_EQ(system(command.c_str()), 0);
  Bytes archive = ReadFile(dir.Path / "PEER.ARC");
  // arc stores the two incompressible files and packs the text another way.
  ASSERT_GT(archive.size(), 29u);
  // The first member takes a 29-byte header and its 300 stored bytes. The next header starts there
  // with its mark byte, and the method follows it, hence the + 1. RAND.BIN must therefore come
  // first on arc's command line and be stored unpacked.
  uint8_t textMethod = archive[29 + 300 + 1];
  ASSERT_NE(textMethod, 2);

  SfxBed bed;
  // Build returns its error text, so an empty string means success.
  ASSERT_EQ(bed.Build(archive), "");
  RunResult run = bed.Start({"C:\\OUT"});
  // A member with an unsupported method does not change the exit code when others are written.
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NE(run.Output.find("compression type " + std::to_string(textMethod) + " not supported."),
            std::string::npos)
      << run.Output;
  // arc keeps the names as it found them.
  for (const char* name : {"RAND.BIN", "rand.bin"}) {
    if (fs::exists(bed.Out(name))) {
      EXPECT_EQ(ReadFile(bed.Out(name)), random);
    }
  }
  // The host's file names may be case-sensitive, so either spelling counts. Without this check the
  // loops above would pass with no file at all.
  bool rand = fs::exists(bed.Out("RAND.BIN")) || fs::exists(bed.Out("rand.bin"));
  bool tiny = fs::exists(bed.Out("TINY.TXT")) || fs::exists(bed.Out("tiny.txt"));
  EXPECT_TRUE(rand && tiny) << run.Output;
  for (const char* name : {"TINY.TXT", "tiny.txt"}) {
    if (fs::exists(bed.Out(name))) {
      EXPECT_EQ(ReadFile(bed.Out(name)), ToBytes("ab"));
    }
  }
  // An unsupported member must not leave an empty file under its name.
  EXPECT_FALSE(fs::exists(bed.Out("TEXT.TXT")) || fs::exists(bed.Out("text.txt")));
}

}  // namespace
