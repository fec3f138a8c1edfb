// The archive expander under a real terminal: the wanted member with its bar,
// the overwrite prompt, unsupported methods, the CRC warning, the memory
// messages and the run-time error stops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arcpack/arc_writer.h"
#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

std::vector<uint8_t> SampleText(size_t size) {
  std::vector<uint8_t> out;
  for (size_t i = 0; out.size() < size; ++i) {
    std::string line = "line " + std::to_string(i * 7 % 1000) + " of the sample text\r\n";
    out.insert(out.end(), line.begin(), line.end());
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

struct Expander {
  fs::path Root, Disk, Target;
  TermSession* Session = nullptr;

  Expander() {
    char pattern[] = "/tmp/kit-expander-XXXXXX";
    Root = mkdtemp(pattern);
    Disk = Root / "disk";
    Target = Root / "target";
    fs::create_directories(Disk);
    fs::create_directories(Target);
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~Expander() {
    if (Session) TermClose(Session);
    fs::remove_all(Root);
  }

  void Start(const std::string& wanted, int barStep = 10, const std::string& targetOptions = "",
             std::vector<std::pair<std::string, std::string>> env = {}) {
    TermLaunch launch;
    launch.Program = KIT_BIN_DIR "/prog_expand";
    launch.Args = {"A:\\TEST.ARC", wanted, std::to_string(barStep)};
    launch.Env = {{"DOS_DRIVES",
                   "A \"" + Disk.string() + "\"; C \"" + Target.string() + "\" " + targetOptions},
                  {"TZ", "UTC"},
                  {"DOS_FAST_DELAY", "1"}};
    for (auto& e : env) launch.Env.push_back(e);
    launch.WorkDir = Target.string();
    Session = TermStart(launch);
    ASSERT_NE(Session, nullptr);
  }

  void Archive(const std::vector<ArcMemberSpec>& members) {
    WriteFile(Disk / "TEST.ARC", BuildArcArchive(members, {}));
  }

  int Finish() {
    EXPECT_TRUE(TermWaitText(Session, "EXPANDER DONE")) << TermScreenDump(Session);
    TermSendText(Session, " ");
    int code = -1;
    EXPECT_TRUE(TermWaitExit(Session, code));
    return code;
  }
};

ArcMemberSpec Member(const std::string& name, std::vector<uint8_t> data, ArcPacking packing) {
  ArcMemberSpec m;
  m.Name = name;
  m.Data = std::move(data);
  m.Date = static_cast<uint16_t>(((1994 - 1980) << 9) | (3 << 5) | 17);
  m.Time = static_cast<uint16_t>((13 << 11) | (45 << 5) | (22 / 2));
  m.Packing = packing;
  return m;
}

TEST(Expander, WritesTheWantedMemberWithBarAndDate) {
  for (ArcPacking packing : {ArcPacking::LzwRle, ArcPacking::TreeLz}) {
    Expander e;
    std::vector<uint8_t> data = SampleText(70000);
    e.Archive({Member("OTHER.DAT", Bytes("not wanted"), packing), Member("QV.HLP", data, packing)});
    e.Start("QV.HLP");
    ASSERT_EQ(e.Finish(), 0);
    EXPECT_EQ(ReadFile(e.Target / "QV.HLP"), data);
    EXPECT_FALSE(fs::exists(e.Target / "OTHER.DAT"));
    // "Expanding " at the window's left edge (screen column 7, row 11),
    // the closing text at window column 33.
    std::string row = TermRowText(e.Session, 11);
    EXPECT_EQ(row.substr(7, 24), "Expanding QV.HLP        ");
    EXPECT_EQ(row.substr(39, 21), std::string(14, '\xB0') + " = 100%");
    struct stat st;
    ASSERT_EQ(stat((e.Target / "QV.HLP").c_str(), &st), 0);
    struct tm t;
    gmtime_r(&st.st_mtime, &t);
    EXPECT_EQ(t.tm_year + 1900, 1994);
    EXPECT_EQ(t.tm_mon + 1, 3);
    EXPECT_EQ(t.tm_mday, 17);
    EXPECT_EQ(t.tm_hour, 13);
    EXPECT_EQ(t.tm_min, 45);
    EXPECT_EQ(t.tm_sec, 22);
  }
}

TEST(Expander, PercentagesOfThreeDecoderCalls) {
  // 70000 bytes of output at 32768 per call: three calls, BarStep 10.
  Expander e;
  std::vector<uint8_t> data = SampleText(70000);
  e.Archive({Member("A.TXT", data, ArcPacking::TreeLz)});
  e.Start("A.TXT", 10);
  ASSERT_EQ(e.Finish(), 0);
  std::string row = TermRowText(e.Session, 11);
  // Bar cells from window column 28 to 57 (screen 34 to 63), the closing
  // text over 33-53, and the last percentage "158%" right of the bar.
  EXPECT_EQ(row.substr(34, 5), std::string(5, '\xB0'));
  EXPECT_EQ(row.substr(60, 4), std::string(4, '\xB0'));
  EXPECT_EQ(row.substr(64, 4), "158%");
}

TEST(Expander, SecondMemberOfTheSameNamePrompts) {
  Expander e;
  e.Archive({Member("A.TXT", Bytes("first"), ArcPacking::LzwRle),
             Member("A.TXT", Bytes("second"), ArcPacking::LzwRle)});
  e.Start("A.TXT");
  ASSERT_TRUE(TermWaitText(e.Session, "A.TXT        exists.  Overwrite it [Y/N]:"))
      << TermScreenDump(e.Session);
  TermSendText(e.Session, "x");  // ignored
  TermSendText(e.Session, "n");
  ASSERT_EQ(e.Finish(), 0);
  EXPECT_EQ(ReadFile(e.Target / "A.TXT"), Bytes("first"));
}

TEST(Expander, ReportsUnsupportedMethodsAndSkipsOtherCase) {
  Expander e;
  e.Archive({Member("STORED.TXT", Bytes("stored"), ArcPacking::Stored),
             Member("A.TXT", Bytes("wanted"), ArcPacking::TreeLz)});
  e.Start("a.txt");  // differs in case only: not written, not reported
  ASSERT_EQ(e.Finish(), 0);
  EXPECT_TRUE(TermWaitText(e.Session, "STORED.TXT was packed with type 2", 11));
  EXPECT_TRUE(TermWaitText(e.Session, "This program cannot expand this file.", 12));
  EXPECT_FALSE(fs::exists(e.Target / "A.TXT"));
  EXPECT_FALSE(fs::exists(e.Target / "a.txt"));
}

TEST(Expander, CouldNotOpenTheArchive) {
  Expander e;
  e.Start("A.TXT");
  ASSERT_EQ(e.Finish(), 0);
  EXPECT_TRUE(TermWaitText(e.Session, "Could not open: A:\\TEST.ARC", 11));
}

// A member that fails its CRC is not kept: no damaged file passes for an
// installed one, and a file it was to replace keeps its old contents.
TEST(Expander, CrcMismatchDropsTheMember) {
  Expander e;
  std::vector<uint8_t> archive =
      BuildArcArchive({Member("A.TXT", SampleText(5000), ArcPacking::LzwRle)}, {});
  archive[23] ^= 0xFF;  // the stored CRC
  WriteFile(e.Disk / "TEST.ARC", archive);
  e.Start("A.TXT");
  ASSERT_EQ(e.Finish(), 0);
  // The warning follows the closing text and wraps at the window's edge.
  EXPECT_TRUE(TermWaitText(e.Session, " = 100% warning - CRC", 11)) << TermScreenDump(e.Session);
  EXPECT_TRUE(TermWaitText(e.Session, " mismatch!", 12, 7));
  EXPECT_FALSE(fs::exists(e.Target / "A.TXT"));
}

TEST(Expander, ArchiveShorterThanTheMemberEnds) {
  Expander e;
  std::vector<uint8_t> archive =
      BuildArcArchive({Member("A.TXT", SampleText(50000), ArcPacking::TreeLz)}, {});
  archive.resize(archive.size() / 2);
  WriteFile(e.Disk / "TEST.ARC", archive);
  e.Start("A.TXT");
  ASSERT_EQ(e.Finish(), 0);
  EXPECT_TRUE(TermWaitText(e.Session, " = 100% warning - CRC", 11)) << TermScreenDump(e.Session);
}

TEST(Expander, MemoryMessagesEndWithCodeTwo) {
  struct Case {
    int Heap;
    const char* Message;
  } const cases[] = {{40000, "Not enough memory for variables"},
                     {40214 + 30000, "Not enough memory for input buffer"},
                     {40214 + 32768 + 30000, "Not enough memory for output buffer"}};
  for (const Case& c : cases) {
    Expander e;
    e.Archive({Member("A.TXT", Bytes("x"), ArcPacking::LzwRle)});
    e.Start("A.TXT", 10, "", {{"DOS_HEAP_BYTES", std::to_string(c.Heap)}});
    int code = -1;
    ASSERT_TRUE(TermWaitExit(e.Session, code));
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(TermWaitText(e.Session, c.Message)) << TermScreenDump(e.Session);
  }
}

TEST(Expander, RunTimeErrorStops) {
  {  // a full target: the short write stops the program with 101
    Expander e;
    e.Archive({Member("BIG.DAT", SampleText(60000), ArcPacking::TreeLz)});
    e.Start("BIG.DAT", 10, "-freesize 20K");
    int code = -1;
    ASSERT_TRUE(TermWaitExit(e.Session, code));
    EXPECT_EQ(code, 101);
  }
  {  // an archive of fewer than four bytes: the format test's short read
    Expander e;
    WriteFile(e.Disk / "TEST.ARC", {0x1A, 0x00});
    e.Start("A.TXT");
    int code = -1;
    ASSERT_TRUE(TermWaitExit(e.Session, code));
    EXPECT_EQ(code, 100);
  }
}

// The installer's overwrite on a full target: the short write stops the
// program, and the file it was to replace is still there, whole, with
// nothing half-written beside it.
TEST(Expander, FailedReplacementKeepsTheOriginal) {
  Expander e;
  e.Archive({Member("BIG.DAT", SampleText(60000), ArcPacking::TreeLz)});
  std::vector<uint8_t> original = SampleText(10000);
  WriteFile(e.Target / "BIG.DAT", original);
  e.Start("BIG.DAT", 10, "-freesize 20K");
  ASSERT_TRUE(TermWaitText(e.Session, "BIG.DAT      exists.  Overwrite it [Y/N]:"))
      << TermScreenDump(e.Session);
  TermSendText(e.Session, "y");
  int code = -1;
  ASSERT_TRUE(TermWaitExit(e.Session, code));
  EXPECT_EQ(code, 101);
  EXPECT_EQ(ReadFile(e.Target / "BIG.DAT"), original);
  int entries = 0;
  for (auto it = fs::directory_iterator(e.Target); it != fs::directory_iterator(); ++it) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
