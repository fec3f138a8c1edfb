// The installer's completion: the outcome, the diskette #1 check, the
// samples program and the closing screen, driven through the real program.
#include <fstream>
#include <sstream>

#include "installer/completion.h"
#include "installer/install_set.h"
#include "installer/installer_run.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "tests/e2e/install_session.h"

namespace {

const char DisketteOneLine[] = "* If Installing on Diskettes, Place Diskette #1 in Target Drive";
const char DiskTwoNotice[] = " If you are installing from 5.25\" (360k) disks, Insert Disk #2";
const char SearchPrompt[] = " Press Any Key to Continue, Press Q to Quit: ";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes the files out of the target folder: a diskette taken out or put in.
void MoveFiles(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from))
    fs::rename(entry.path(), to / entry.path().filename());
}

class CompletionTest : public InstallTest {
 protected:
  // A target that already holds the main executable, accepted with Y, no
  // file chosen at the selection (/P), and the run up to the disk #2 notice.
  void RunToDiskTwoNotice(InstallOptions options = {}) {
    fs::create_directories(Folders.Target / "QV21");
    WriteFile(Folders.Target / "QV21" / "QV.EXE", "MZ");
    options.Args = {"/P"};
    StartWith(options);
    ASSERT_TRUE(AcceptLocations(Session));
    ASSERT_TRUE(WaitLowerBox(Session, "Overwrite (Y/N)")) << Screen();
    Type("y");
    ChooseNothing();
    ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23)) << Screen();
    Key(TermKey::Esc);
    ASSERT_TRUE(WaitLowerBox(Session, DiskTwoNotice)) << Screen();
  }

  void ChooseNothing() {
    ASSERT_TRUE(WaitLowerBox(Session, "Extract File QV.EXE")) << Screen();
    Type("NNNNNNNNNN");
  }

  void ExpectFinishedScreen() {
    ASSERT_EQ(WaitExitCode(Session), 0) << Screen();
    ASSERT_TRUE(TermWaitText(Session, "Finished...", 1, 0)) << Screen();
    EXPECT_EQ(TermRowText(Session, 2).substr(0, 12), "~~~~~~~~~~~ ");
    EXPECT_EQ(TermRowText(Session, 4).find("  If the installation process was successful"), 0u);
    EXPECT_EQ(TermRowText(Session, 9).find("  (See the READ.ME file on the Corvane disk"), 0u);
    // Light grey on black is left in the terminal's own colours, and the
    // shell goes on at the cursor the program left, below the text.
    EXPECT_TRUE(TermCellDefaultColours(Session, 2, 1));
    EXPECT_TRUE(TermWaitCursor(Session, 0, 23));
  }

  void MakeSamplesProgram(bool executable) {
    fs::path program = Folders.Disk / "QV21U.EXE";
    if (executable)
      fs::copy_file(KIT_BIN_DIR "/prog_fake_samples", program);
    else
      WriteFile(program, "not a program");
    fs::permissions(program, executable ? fs::perms(0755) : fs::perms(0644));
  }
};

TEST_F(CompletionTest, AsksForDisketteOneUntilTheFirstFileIsThere) {
  Start("", {"/P"});
  ASSERT_TRUE(AcceptLocations(Session));
  ChooseNothing();
  ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23)) << Screen();
  Key(TermKey::Esc);
  ASSERT_TRUE(WaitLowerBox(Session, DisketteOneLine)) << Screen();
  ASSERT_TRUE(WaitLowerBox(Session, "* Press  C  to Continue, or  Q  to Quit:  "));
  Type("xc");
  for (int waited = 0; waited < 5000 && RowsShowing(Session, DisketteOneLine) < 2; waited += 50)
    TermPump(Session, 50);
  EXPECT_EQ(RowsShowing(Session, DisketteOneLine), 2) << Screen();
  WriteFile(Folders.Target / "QV21" / "QV.EXE", "MZ");
  Type("C");
  EXPECT_TRUE(WaitLowerBox(Session, DiskTwoNotice)) << Screen();
}

TEST_F(CompletionTest, SamplesSearchInTheSourceUntilQ) {
  RunToDiskTwoNotice();
  Type("x");
  const char firstPass[] = "Looking for  A:\\QV21U.EXE                 ";
  ASSERT_TRUE(WaitLowerBox(Session, SearchPrompt)) << Screen();
  int row = -1;
  for (int r = 11; r <= 21 && row < 0; ++r)
    if (TermRowText(Session, r).find(firstPass) == 8) row = r;
  ASSERT_GE(row, 0) << Screen();

  // Each pass writes the search line over itself.
  Type("z");
  EXPECT_TRUE(TermWaitText(Session, "Looking for  A:\\QV21U.EXE   Not Found...", row, 8))
      << Screen();
  EXPECT_TRUE(TermWaitText(Session, SearchPrompt + std::string("Z"), row + 1)) << Screen();
  Type("q");
  ASSERT_TRUE(TermWaitText(Session, "Sample Worksheets Not Found", 23)) << Screen();
  std::string box = LowerBoxText(Session);
  EXPECT_NE(box.find(" ** Error **"), std::string::npos) << box;
  EXPECT_NE(box.find(" The QV21U.EXE   file was not found.  The files contained in it "),
            std::string::npos)
      << box;
  EXPECT_NE(box.find(" in a drive, and at the DOS prompt type,  A:QV21U.EXE  if the disk"),
            std::string::npos)
      << box;
  Key(TermKey::Esc);
  ExpectFinishedScreen();
}

TEST_F(CompletionTest, SamplesProgramGetsTheDestinationAsItsTail) {
  MakeSamplesProgram(true);
  InstallOptions writeProtectedDisk;
  writeProtectedDisk.DiskFlags = "-ro";  // the program is found on an original diskette
  RunToDiskTwoNotice(writeProtectedDisk);
  Type("q");  // Q at the notice still lets the search open the program once
  // The program's line stays on the screen; the installer's prompt follows it.
  ASSERT_TRUE(TermWaitText(Session, "Press Any Key to Continue...", 2, 0)) << Screen();
  EXPECT_EQ(TermRowText(Session, 0).substr(0, 17), "samples expanded ");
  EXPECT_EQ(RowsShowing(Session, "** Attention **"), 0);
  EXPECT_EQ(ReadFile(Folders.Target / "QV21" / "SAMPLES.LOG"),
            "arg=C:\\QV21\ncwd=" + fs::canonical(Folders.Target / "QV21").string() + "\n");
  Type(" ");
  ExpectFinishedScreen();
}

TEST_F(CompletionTest, SamplesProgramThatCannotStartIsExplained) {
  MakeSamplesProgram(false);
  RunToDiskTwoNotice();
  Type(" ");
  ASSERT_TRUE(TermWaitText(Session, "      ** Attention **", 1, 0)) << Screen();
  // The notice is drawn from the top: its rule may arrive a moment later.
  EXPECT_TRUE(TermWaitText(Session, std::string(31, '-') + " ", 2, 0)) << Screen();
  EXPECT_TRUE(TermWaitText(
      Session, "   3. Copy the file QV21U.EXE  from the original diskette or directory"));
  EXPECT_TRUE(TermWaitText(
      Session, "   4. Type QV21U.EXE  press ENTER anf follow the on-screen instructions."));
  EXPECT_TRUE(TermWaitText(Session, "and perform the whole installation process again!", 18, 0));
  EXPECT_TRUE(TermWaitText(Session, "Press Any Key to Continue...", 20, 0));
  Type(" ");
  ExpectFinishedScreen();
}

TEST_F(CompletionTest, AbandoningAtTheFirstEntryEndsOnABlackScreen) {
  Start("-freesize 300K");
  ASSERT_TRUE(AcceptLocations(Session));
  ASSERT_TRUE(WaitLowerBox(Session, "[C/S/Q]: ")) << Screen();
  Type("c");
  ASSERT_TRUE(WaitLowerBox(Session, "[C/Q]")) << Screen();
  Type("q");
  ASSERT_TRUE(TermWaitText(Session, "ERROR! With Installation", 23)) << Screen();
  Key(TermKey::Esc);
  ASSERT_EQ(WaitExitCode(Session), 0);
  // Black on black is blank: on the normal screen it is left in the
  // terminal's own colours, which on a light theme are no black block.
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(TermRowText(Session, row), std::string(80, ' ')) << row;
    EXPECT_TRUE(TermCellDefaultColours(Session, 40, row)) << row;
  }
}

// A whole installation onto a target that fills up after three files; the
// second diskette is the emptied folder, and diskette #1 comes back at the end.
TEST_F(CompletionTest, InstallationAcrossTwoDiskettes) {
  ASSERT_TRUE(MakeDistributionArchive(Folders));
  MakeSamplesProgram(true);
  fs::path firstDisk = Folders.Root / "first_disk";
  Start("-freesize 360K");
  ASSERT_TRUE(AcceptLocations(Session, "C:\\"));
  ASSERT_TRUE(WaitLowerBox(Session, "[C/S/Q]: ")) << Screen();
  Type("C");
  ASSERT_TRUE(
      WaitLowerBox(Session, ">> Disk out of room while trying to install: QV.LIN ...", 30000))
      << Screen();
  MoveFiles(Folders.Target, firstDisk);
  Type("C");
  ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23, -1, 30000)) << Screen();
  Key(TermKey::Esc);
  ASSERT_TRUE(WaitLowerBox(Session, DisketteOneLine)) << Screen();
  fs::path secondDisk = Folders.Root / "second_disk";
  MoveFiles(Folders.Target, secondDisk);
  MoveFiles(firstDisk, Folders.Target);
  Type("C");
  ASSERT_TRUE(WaitLowerBox(Session, DiskTwoNotice)) << Screen();
  Type(" ");
  ASSERT_TRUE(TermWaitText(Session, "Press Any Key to Continue...", 2, 0)) << Screen();
  Type(" ");
  ExpectFinishedScreen();

  fs::path files = Folders.Root / "files";
  for (const char* name : {"QV.EXE", "QV.PCX", "QV.PAT"})
    EXPECT_EQ(ReadFile(Folders.Target / name), ReadFile(files / name)) << name;
  for (const char* name :
       {"QV.LIN", "QV.HLP", "KELDA.FNT", "TARNE.FNT", "MOTIFS.SYM", "KELDA.FOT", "QV.CFG"})
    EXPECT_EQ(ReadFile(secondDisk / name), ReadFile(files / name)) << name;
  EXPECT_EQ(ReadFile(Folders.Target / "SAMPLES.LOG").substr(0, 12), "arg=C:\\\ncwd=");
}

// In-process: with the built-in set, entry 1 and the main executable are one
// file, so the real program never reaches a missing main executable.
TEST(MainExecutableCheck, MissingFileIsReportedAndSkipsTheClosingScreen) {
  setenv("DOS_FAST_DELAY", "1", 1);
  InstallFolders folders = MakeInstallFolders();
  platform::DriveMap map;
  std::string error;
  ASSERT_TRUE(platform::ParseDriveMap("C " + folders.Target.string(), map, error)) << error;
  platform::DrivesSetMap(map);
  ASSERT_EQ(platform::ChangeDirectory("C:\\"), 0);
  LoadInstallSet();
  const std::string report = "File QV.EXE Not Found.  Check Installation or Re-Install.";
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "present" : "missing");
    if (present)
      WriteFile(folders.Target / "QV.EXE", "MZ");
    else
      fs::remove(folders.Target / "QV.EXE");
    InstallerRun = InstallerRunRecord{};
    platform::ConsoleInit();
    platform::Window(8, 12, 74, 22);
    platform::KeyboardFeed("x\x1b");  // ignored, then ESC ends the prompt
    CheckMainExecutable();
    platform::KeyboardClear();
    EXPECT_EQ(InstallerRun.SkipFinal, !present);
    std::string row;
    for (int column = 7; column < 7 + static_cast<int>(report.size()); ++column)
      row += static_cast<char>(platform::VideoGet(column, 12).Char);
    EXPECT_EQ(row == report, !present) << row;
  }
  fs::remove_all(folders.Root);
}

// Runs that leave entries out never end with "Installation Completed": the
// entries that did not install are listed in its place, the run ends there
// (no diskette #1 prompt, no samples, no closing screen) with exit code 99,
// and no damaged file is left in the target.
TEST_F(CompletionTest, EntriesThatDidNotInstallAreReportedWithTheirOwnExitCode) {
  const std::vector<std::string> allNames = {"QV.EXE",    "QV.PCX",    "QV.PAT",    "QV.LIN",
                                             "QV.HLP",    "KELDA.FNT", "TARNE.FNT", "MOTIFS.SYM",
                                             "KELDA.FOT", "QV.CFG"};
  enum class Archive { Missing, WithoutHelp, Stored, CutInTheFirstMember };
  struct Case {
    const char* What;
    Archive Kind;
    const char* Count;
    std::vector<std::string> Lines;
    std::string Installed;  // the target's files afterwards
  };
  auto linesFor = [&](const std::string& reason) {
    std::vector<std::string> lines;
    for (const std::string& name : allNames) lines.push_back(name + " - " + reason);
    return lines;
  };
  std::vector<std::string> cutLines = linesFor("not found in the archive");
  cutLines[0] = "QV.EXE - damaged in the archive (CRC mismatch), not installed";
  const Case cases[] = {
      {"no archive", Archive::Missing, "[10]", linesFor("Could not open: A:\\QV21.FLS"), ""},
      {"a member missing",
       Archive::WithoutHelp,
       "[ 1]",
       {"QV.HLP - not found in the archive"},
       "KELDA.FNT KELDA.FOT MOTIFS.SYM QV.CFG QV.EXE QV.LIN QV.PAT QV.PCX TARNE.FNT"},
      {"stored members", Archive::Stored, "[10]",
       linesFor("packed in a way this program cannot expand"), ""},
      {"archive cut short", Archive::CutInTheFirstMember, "[10]", cutLines, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Folders.Disk);
    fs::remove_all(Folders.Target);
    fs::create_directories(Folders.Disk);
    fs::create_directories(Folders.Target);
    switch (c.Kind) {
      case Archive::Missing:
        break;
      case Archive::WithoutHelp:
        ASSERT_TRUE(MakeDistributionArchive(Folders, "", "QV.HLP"));
        break;
      case Archive::Stored:
        ASSERT_TRUE(MakeDistributionArchive(Folders, "-m 2"));
        break;
      case Archive::CutInTheFirstMember:
        ASSERT_TRUE(MakeDistributionArchive(Folders));
        fs::resize_file(Folders.Disk / "QV21.FLS", 29 + 100);
        break;
    }
    MakeSamplesProgram(true);
    Start();
    ASSERT_TRUE(AcceptLocations(Session));
    ASSERT_TRUE(TermWaitText(Session, "ERROR! With Installation", 23, -1, 30000)) << Screen();
    std::string box = LowerBoxText(Session);
    EXPECT_NE(box.find("# of Files Not Installed: " + std::string(c.Count)), std::string::npos)
        << box;
    for (const std::string& line : c.Lines)
      EXPECT_NE(box.find(line), std::string::npos) << line << "\n" << Screen();
    EXPECT_EQ(RowsShowing(Session, "Installation Completed"), 0);
    Key(TermKey::Esc);
    EXPECT_EQ(WaitExitCode(Session), 99) << Screen();
    EXPECT_EQ(RowsShowing(Session, "Place Diskette #1"), 0);
    EXPECT_EQ(RowsShowing(Session, "Finished..."), 0);
    EXPECT_NE(Screen().find("# of Files Not Installed"), std::string::npos) << Screen();
    EXPECT_EQ(FileNames(Folders.Target / "QV21"), c.Installed);
    TermClose(Session);
    Session = nullptr;
  }
}

// A source of exactly 40 characters has no room in its field for the "\"
// that ends it; the archive and the samples program are still looked for
// inside it, and the installation completes.
TEST_F(CompletionTest, FortyCharacterSourceKeepsItsSeparator) {
  const fs::path deep = fs::path("ABCDEFGH") / "ABCDEFGH" / "ABCDEFGH" / "ABCDEFGH" / "X";
  ASSERT_TRUE(MakeDistributionArchive(Folders));
  fs::create_directories(Folders.Disk / deep);
  fs::rename(Folders.Disk / "QV21.FLS", Folders.Disk / deep / "QV21.FLS");
  Start("", {}, Folders.Disk / deep);
  const std::string source = "A:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\X";
  ASSERT_EQ(source.size(), 40u);
  ASSERT_TRUE(TermWaitText(Session, "Source: " + source, 4)) << Screen();
  ASSERT_TRUE(AcceptLocations(Session));
  ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23, -1, 30000)) << Screen();
  Key(TermKey::Esc);
  ASSERT_TRUE(WaitLowerBox(Session, DiskTwoNotice)) << Screen();
  Type(" ");
  EXPECT_TRUE(WaitLowerBox(Session, "Looking for  " + source + "\\QV21U.EXE")) << Screen();
  EXPECT_EQ(FileNames(Folders.Target / "QV21"),
            "KELDA.FNT KELDA.FOT MOTIFS.SYM QV.CFG QV.EXE QV.HLP QV.LIN QV.PAT QV.PCX TARNE.FNT");
}

// An end inside the lower box (too little memory for the expander): the
// shell's next line comes on a fresh line below the whole last screen,
// never inside its box.
TEST_F(CompletionTest, EndInsideTheBoxLeavesTheShellBelowTheScreen) {
  ASSERT_TRUE(MakeDistributionArchive(Folders));
  InstallOptions options;
  options.Env = {{"DOS_HEAP_BYTES", "40000"}};
  StartWith(options);
  ASSERT_TRUE(AcceptLocations(Session));
  EXPECT_EQ(WaitExitCode(Session), 2);
  TermPump(Session, 100);
  EXPECT_TRUE(TermWaitCursor(Session, 0, 24)) << Screen();
  EXPECT_EQ(TermRowText(Session, 24), std::string(80, ' ')) << Screen();
  // The full screen moved up a row to make room for it.
  EXPECT_NE(TermRowText(Session, 0).find("Installation Pgm"), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("Not enough memory for variables"), std::string::npos) << Screen();
}

}  // namespace
