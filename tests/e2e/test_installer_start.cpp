// The installer's start: the drive map, the Windows 95 warning, the first
// parameter, and the room test before each entry; the progress step rule.
#include "installer/installer_run.h"
#include "platform/process.h"
#include "tests/e2e/install_session.h"

namespace {

// Most of the tests launch the installer in an emulated terminal and judge it by its screen, exit
// code and target folder, while the last three call the rule functions directly. The terminal
// tests share the fixture's Session: a launch fills it, and a wait for known text or for the exit
// comes before the screen is read. Tests that loop over cases close the session and clear the
// pointer before the next launch. Limits are tested from both sides, so a change of one kilobyte,
// byte or character shows up.
const char Dashes[] = "-------------------------------------------------------------------";
const char WarningPrompt[] = "Press  C  to continue,  Q  to Quit [C/Q]: ";

// The installer on the test folders with a PATH of our own (unset when null).
TermSession* StartWithPath(const InstallFolders& folders, const char* path) {
  TermLaunch launch;
  launch.Program = KIT_PROGRAM_DIR "/install";
  launch.Env = {{"DOS_DRIVES", "A " + folders.Disk.string() + "; C " + folders.Target.string()},
                {"DOS_FAST_DELAY", "1"},
                {"LANG", "C.UTF-8"}};
  // A null path is named in Unset, not just left out of Env, so the case without PATH does not
  // depend on the environment of the test run.
  if (path != nullptr)
    launch.Env.push_back({"PATH", path});
  else
    launch.Unset.push_back("PATH");
  launch.WorkDir = folders.Disk.string();
  return TermStart(launch);
}

// Returns the topmost of rows 0 to 24 that holds the text, or -1. It does not wait, so the text
// must already be on the screen.
int RowOf(TermSession* session, std::string_view text) {
  for (int row = 0; row < 25; ++row)
    if (TermRowText(session, row).find(text) != std::string::npos) return row;
  return -1;
}

using InstallerStartTest = InstallTest;

TEST_F(InstallerStartTest, Win95WarningLinesColourAndQuit) {
  Session = StartWithPath(Folders, "c:\\dos;c:\\win95");
  ASSERT_NE(Session, nullptr);
  ASSERT_TRUE(TermWaitText(Session, WarningPrompt)) << Screen();
  const char* const lines[] = {
      Dashes,
      "The Installation program has detected that you might be trying",
      "to install this application under Win95.  If that is true, then",
      "you should go to the DOS prompt (NOT a Win95 DOS Window, i.e, ",
      "from the main Win95 screen select Start, Shut Down, and Restart ",
      "the Computer in MS-DOS mode and then proceed with the installation!",
      Dashes,
      "",
      WarningPrompt,
  };
  // The search uses the first sentence because the dashes occur twice. If it is not found, first
  // becomes -2 and the next check stops the test before any row is read.
  const int first = RowOf(Session, lines[1]) - 1;
  ASSERT_GE(first, 2) << Screen();  // two empty lines above
  for (int i = 0; i < 9; ++i) {
    const std::string row = TermRowText(Session, first + i);
    EXPECT_EQ(row.substr(0, std::string_view(lines[i]).size()), lines[i]) << i;
    // The rest of the row must be blank. For the empty line the prefix is empty too, so this check
    // covers the whole row.
    EXPECT_EQ(row.find_first_not_of(' ', std::string_view(lines[i]).size()), std::string::npos)
        << i;
  }
  EXPECT_EQ(TermCellAttr(Session, 0, first), 0x0E);  // yellow on black
  EXPECT_EQ(TermCellAttr(Session, 0, first + 8), 0x0E);

  // Other keys are ignored, each with a beep; Q is echoed and ends with 0.
  const int bells = TermBellCount(Session);
  Type("xq");
  EXPECT_EQ(WaitExitCode(Session), 0);
  EXPECT_GE(TermBellCount(Session), bells + 2);
  // sizeof counts the terminating null, so the length is one more than the prompt's and takes in
  // the echoed key.
  EXPECT_EQ(TermRowText(Session, first + 8).substr(0, sizeof(WarningPrompt)),
            std::string(WarningPrompt) + "q");
}

TEST_F(InstallerStartTest, Win95WarningContinuesToTheMainScreen) {
  // Capitals here and small letters in the test above show that the search for the name ignores
  // case.
  Session = StartWithPath(Folders, "C:\\WIN95");
  ASSERT_NE(Session, nullptr);
  ASSERT_TRUE(TermWaitText(Session, WarningPrompt)) << Screen();
  Type("C");
  ASSERT_TRUE(TermWaitText(Session, "Destination: C:\\QV21", 5)) << Screen();
  EXPECT_TRUE(TermWaitGone(Session, "Win95")) << Screen();
}

TEST_F(InstallerStartTest, NoWarningWithoutWin95InTheFirst80Characters) {
  // Here "win95" starts at character 85, wholly past the limit.
  const std::string late = std::string(80, 'x') + ";c:\\win95";
  // Here "win95" takes characters 78 to 82, so only "win" lies within the first 80.
  const std::string straddling = std::string(77, 'x') + "win95";
  const char* paths[] = {late.c_str(), straddling.c_str(), "/usr/bin:/bin", nullptr};
  for (const char* path : paths) {
    Session = StartWithPath(Folders, path);
    ASSERT_NE(Session, nullptr);
    EXPECT_TRUE(TermWaitText(Session, "Destination: C:\\QV21", 5)) << (path ? path : "no PATH");
    // Checked only after the main screen was awaited, because the warning would come before it.
    EXPECT_EQ(RowsShowing(Session, "Win95"), 0) << (path ? path : "no PATH");
    TermClose(Session);
    Session = nullptr;
  }
}

TEST_F(InstallerStartTest, BadDriveMapEndsBeforeTheScreen) {
  TermLaunch launch;
  launch.Program = KIT_PROGRAM_DIR "/install";
  launch.Env = {{"DOS_DRIVES", "A " + (Folders.Root / "missing").string()}, {"LANG", "C.UTF-8"}};
  launch.WorkDir = Folders.Disk.string();
  Session = TermStart(launch);
  ASSERT_NE(Session, nullptr);
  const int code = WaitExitCode(Session);
  EXPECT_NE(code, 0);
  // The exact failure code is left open; only 0 and -1 are ruled out.
  EXPECT_NE(code, -1);
  EXPECT_EQ(RowsShowing(Session, "Destination:"), 0);
}

// With the set not fitting, /P in any case skips the space warning and asks
// file by file; other parameters give the warning.
TEST_F(InstallerStartTest, OnlySlashPInAnyCaseSelectsFiles) {
  const struct {
    const char* Param;
    bool Selects;
  } cases[] = {{"/p", true}, {"/P", true}, {"/PX", false}, {"P", false}};
  for (const auto& c : cases) {
    Start("-freesize 100K", {c.Param});
    ASSERT_TRUE(AcceptLocations(Session));
    const char* expected = c.Selects ? "Extract File QV.EXE" : "insufficient";
    EXPECT_TRUE(WaitLowerBox(Session, expected)) << c.Param << "\n" << Screen();
    TermClose(Session);
    Session = nullptr;
    // The next case must not find the directory left by this one.
    fs::remove_all(Folders.Target / "QV21");
  }
}

// Entry 1 is 345 KB: expanded with exactly that much room, the out-of-room
// prompt with one kilobyte less.
TEST_F(InstallerStartTest, RoomTestBeforeEachEntry) {
  ASSERT_TRUE(MakeDistributionArchive(Folders));
  const struct {
    const char* Room;
    const char* OutOfRoomFor;
    bool FirstExpanded;
  } cases[] = {{"-freesize 345K", "QV.PCX", true}, {"-freesize 344K", "QV.EXE", false}};
  for (const auto& c : cases) {
    Start(c.Room);
    ASSERT_TRUE(AcceptLocations(Session));
    // Both sizes are too small for the whole set, so the space warning comes first and has to be
    // answered with C to reach the test of each entry.
    ASSERT_TRUE(WaitLowerBox(Session, "[C/S/Q]")) << Screen();
    Type("c");
    const std::string prompt = std::string("while trying to install: ") + c.OutOfRoomFor + " ...";
    ASSERT_TRUE(WaitLowerBox(Session, prompt)) << c.Room << "\n" << Screen();
    // With 345K the first entry uses up all the room and the prompt names the second; with 344K
    // the first is refused and must leave no file.
    EXPECT_EQ(fs::exists(Folders.Target / "QV21" / "QV.EXE"), c.FirstExpanded) << c.Room;
    if (c.FirstExpanded) {
      EXPECT_EQ(fs::file_size(Folders.Target / "QV21" / "QV.EXE"), 345u * 1024);
    }
    TermClose(Session);
    Session = nullptr;
    fs::remove_all(Folders.Target / "QV21");
  }
}

TEST(ProgressStep, FollowsTheEntrySize) {
  // The expected steps agree with the whole-number result of 10 / (SizeKB / 16), held between 1
  // and 10: 48 gives 10 / 3 = 3, 95 gives 10 / 5 = 2 and 96 gives 10 / 6 = 1. Sizes below 16 would
  // divide by zero and expect 10; 345 would give 0 and expects 1.
  const struct {
    int16_t SizeKB, Step;
  } cases[] = {{1, 10}, {16, 10}, {17, 10}, {31, 10}, {32, 5}, {35, 5},
               {48, 3}, {95, 2},  {96, 1},  {345, 1}, {0, 10}};
  for (const auto& c : cases) EXPECT_EQ(BarStepFor(c.SizeKB), c.Step) << c.SizeKB;
}

TEST(RoomRule, EqualIsEnough) {
  // The entry size is in kilobytes and the room in bytes: 345 KB needs 353,280 bytes, and 353,279
  // is too little.
  EXPECT_TRUE(EntryFits(345, 345 * 1024));
  EXPECT_TRUE(EntryFits(345, 345 * 1024 + 1023));
  EXPECT_FALSE(EntryFits(345, 345 * 1024 - 1));
  EXPECT_TRUE(EntryFits(0, 0));
}

TEST(PartialInstall, FirstParameterOnly) {
  const struct {
    std::vector<std::string> Args;
    bool Partial;
  } cases[] = {{{"/p"}, true}, {{"/P"}, true},       {{"/PX"}, false},
               {{"P"}, false}, {{"x", "/P"}, false}, {{}, false}};
  for (const auto& c : cases) {
    std::vector<std::string> words = {"install"};
    words.insert(words.end(), c.Args.begin(), c.Args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must be complete before this loop and
    // outlive the call below.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The count comes from words because argv also holds the closing null. PartialInstallRequested
    // takes no arguments and relies on this call for the parameters, so it has to come first in
    // each case.
    platform::ProcessInit(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(PartialInstallRequested(), c.Partial) << words.size();
  }
}

}  // namespace
