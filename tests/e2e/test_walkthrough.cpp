// The whole kit on the demo distribution disk, as a user meets it: install
// from the disk onto C:, the samples self-extractor at the end, a second run
// over the installed files, diskettes that fill up, a write-protected source
// and a destination on a drive that does not exist.
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/install_session.h"

namespace {

const char* const SetFiles[] = {"QV.EXE",    "QV.PCX",    "QV.PAT",     "QV.LIN",    "QV.HLP",
                                "KELDA.FNT", "TARNE.FNT", "MOTIFS.SYM", "KELDA.FOT", "QV.CFG"};
// The self-extractor's members in their order and where the vendor keeps them.
const char* const SampleFiles[] = {"MANUAL.TXT", "SAMPLES/GEAR.QV", "SAMPLES/HOUSE.QV",
                                   "SAMPLES/SITEPLAN.QV"};

const char Title[] = "   Installation Pgm Ver 3.51d   Built with the install kit.   ";
const char SpacePrompt[] = "Press  C to continue,  S for Selected files,  Q to Quit [C/S/Q]: ";
const char RoomPrompt[] = "Press  C  to Continue,  Q  to Abandon the Installation [C/Q]";
const char DisketteOneLine[] = "* If Installing on Diskettes, Place Diskette #1 in Target Drive";
const char DiskTwoNotice[] = " If you are installing from 5.25\" (360k) disks, Insert Disk #2";
const char AnyKey[] = "Press Any Key to Continue...";
const char FullBar[] = "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0 = 100%";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Moves a folder's contents elsewhere: a diskette taken out or put back.
void MoveFiles(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from))
    fs::rename(entry.path(), to / entry.path().filename());
}

std::string Padded(std::string_view name, size_t width) {
  std::string text(name);
  text.resize(width, ' ');
  return text;
}

// The file equals the original, and its time is the original's as DOS
// keeps it: whole seconds, rounded down to an even number.
void ExpectSameFile(const fs::path& installed, const fs::path& original) {
  SCOPED_TRACE(installed.string());
  struct stat made, source;
  ASSERT_EQ(stat(installed.c_str(), &made), 0);
  ASSERT_EQ(stat(original.c_str(), &source), 0);
  EXPECT_TRUE(ReadFile(installed) == ReadFile(original));
  EXPECT_EQ(made.st_mtim.tv_sec, source.st_mtim.tv_sec & ~time_t{1});
  EXPECT_EQ(made.st_mtim.tv_nsec, 0);
}

class WalkthroughTest : public InstallTest {
 protected:
  // One demo disk for all tests: nothing here writes to it.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/kit_demo_XXXXXX";
    Demo = new fs::path(mkdtemp(pattern));
    std::string command = std::string(KIT_SOURCE_DIR "/scripts/make-demo-disk ") + KIT_BIN_DIR +
                          " " + Demo->string() + " > /dev/null";
    DemoMade = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    std::error_code error;
    fs::remove_all(*Demo, error);
    delete Demo;
  }
  void SetUp() override {
    ASSERT_TRUE(DemoMade) << "scripts/make-demo-disk failed (are demo_files and arcpack built?)";
    InstallTest::SetUp();
    Folders.Disk = *Demo / "disk";
  }

  // Starts the disk's own install on A: (a floppy) and C:; the terminal type
  // follows TERM, so that the whole walk can also run on an 8-colour console.
  void StartFromDisk(const std::string& targetFlags = "", const std::string& diskFlags = "") {
    InstallOptions options;
    options.DiskFlags = "-t floppy " + diskFlags;
    options.TargetFlags = targetFlags;
    options.Program = Folders.Disk / "install";
    if (const char* term = getenv("TERM"); term != nullptr && *term != '\0') options.Term = term;
    StartWith(options);
  }

  // A row of the console window inside the lower box, 1-based as the
  // installer counts them.
  std::string BoxRow(int row) { return TermRowText(Session, row + 10).substr(7, 67); }

  // The box row that begins with the text, or 0.
  int BoxRowStarting(std::string_view text) {
    for (int row = 1; row <= 11; ++row)
      if (BoxRow(row).rfind(text, 0) == 0) return row;
    return 0;
  }

  // The finished line of an expanded file: its name, the dotted field
  // covered, the closing bar.
  void ExpectExpandedLine(std::string_view name) {
    int row = BoxRowStarting("Expanding " + Padded(name, 14) + " - ");
    ASSERT_NE(row, 0) << name << "\n" << Screen();
    EXPECT_EQ(BoxRow(row).substr(32, 21), FullBar) << name << "\n" << Screen();
  }

  // Presses F10 on the main screen as it comes up, after checking it.
  void AcceptMainScreen(std::string_view destination = {}) {
    ASSERT_TRUE(TermWaitText(Session, "Ovr", 7, 70)) << Screen();
    EXPECT_EQ(TermRowText(Session, 1).substr(9, sizeof Title - 1), Title);
    EXPECT_EQ(TermRowText(Session, 4).substr(8, 60), Padded("            Source: A:\\", 60));
    EXPECT_EQ(TermRowText(Session, 5).substr(8, 60), Padded("       Destination: C:\\QV21", 60));
    ASSERT_TRUE(AcceptLocations(Session, destination));
  }

  // From "Installation Completed" to the end: ESC, the disk #2 notice, the
  // samples program's comment answered Y (each existing member answered Y
  // when asked), and the closing screen.
  void FinishWithSamples(bool samplesExist = false) {
    ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23, -1, 30000)) << Screen();
    Key(TermKey::Esc);
    ASSERT_TRUE(WaitLowerBox(Session, DiskTwoNotice)) << Screen();
    ASSERT_TRUE(WaitLowerBox(Session, " Press Any Key to Continue...")) << Screen();
    Type("x");
    ASSERT_NO_FATAL_FAILURE(ExpectArchiveComment());
    Type("Y");
    if (samplesExist) {
      // While the self-extractor asks about a member, the one before it
      // shows its finished line.
      std::string previous;
      for (const char* sample : SampleFiles) {
        std::string name = fs::path(sample).filename().string();
        std::string question = "C:\\QV21\\" + name + " exists.  Overwrite it? [Y/N]:";
        ASSERT_TRUE(TermWaitText(Session, question, -1, 0)) << Screen();
        if (!previous.empty()) {
          EXPECT_TRUE(
              TermWaitText(Session, "Expanding C:\\QV21\\" + previous + " Finished. ", -1, 0))
              << Screen();
        }
        Type("y");
        previous = name;
      }
    }
    ASSERT_TRUE(TermWaitText(Session, AnyKey, -1, 0, 30000)) << Screen();
    // The self-extractor's report, up to its last line, stays readable while
    // the installer waits for the key.
    EXPECT_TRUE(TermWaitText(Session, "Expanding C:\\QV21\\SITEPLAN.QV Finished. ", -1, 0, 1000))
        << "the samples program's lines are gone\n"
        << Screen();
    Type(" ");
    ExpectFinishedScreen();
  }

  // The archive comment, line by line, then an empty line and the question.
  void ExpectArchiveComment() {
    ASSERT_TRUE(TermWaitText(Session, "Continue? [Y/N]:", -1, 0)) << Screen();
    std::istringstream comment(ReadFile(*Demo / "work" / "comment.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(comment, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    int row = 0;
    while (row < 25 && TermRowText(Session, row).rfind("Continue? [Y/N]:", 0) != 0) ++row;
    ASSERT_GE(row, static_cast<int>(lines.size()) + 1) << Screen();
    int first = row - 1 - static_cast<int>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(TermRowText(Session, first + static_cast<int>(i)), Padded(lines[i], 80));
    EXPECT_EQ(TermRowText(Session, row - 1), std::string(80, ' '));
  }

  void ExpectFinishedScreen() {
    ASSERT_EQ(WaitExitCode(Session, 20000), 0) << Screen();
    EXPECT_TRUE(TermWaitText(Session, "Finished...", 1, 0)) << Screen();
    EXPECT_EQ(TermRowText(Session, 2).substr(0, 12), "~~~~~~~~~~~ ");
    EXPECT_EQ(TermRowText(Session, 4).find("  If the installation process was successful"), 0u);
    EXPECT_EQ(TermRowText(Session, 9).find("  (See the READ.ME file on the Corvane disk"), 0u);
  }

  // Every set file and every sample in C:\QV21, straight in the folder:
  // the installer gives the self-extractor no /P, so stored paths are not used.
  void ExpectInstalled() {
    fs::path files = *Demo / "files";
    fs::path target = Folders.Target / "QV21";
    for (const char* name : SetFiles) ExpectSameFile(target / name, files / name);
    for (const char* sample : SampleFiles)
      ExpectSameFile(target / fs::path(sample).filename(), files / sample);
    EXPECT_FALSE(fs::exists(target / "SAMPLES"));
    EXPECT_FALSE(fs::exists(target / "$$$"));
  }

  // A first installation onto an empty C:, checked on the way.
  void InstallOnEmptyDrive() {
    StartFromDisk();
    ASSERT_NO_FATAL_FAILURE(AcceptMainScreen());
    ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23, -1, 30000)) << Screen();
    EXPECT_EQ(RowsShowing(Session, "insufficient"), 0);
    // The window scrolls; the last lines of the walk are still in view.
    EXPECT_EQ(BoxRowStarting("Finished with Archive: QV21.FLS..."), 10) << Screen();
    for (const char* name :
         {"QV.LIN", "QV.HLP", "KELDA.FNT", "TARNE.FNT", "MOTIFS.SYM", "KELDA.FOT", "QV.CFG"})
      ASSERT_NO_FATAL_FAILURE(ExpectExpandedLine(name));
    ASSERT_NO_FATAL_FAILURE(FinishWithSamples());
    TermClose(Session);
    Session = nullptr;
  }

  static fs::path* Demo;
  static bool DemoMade;
};

fs::path* WalkthroughTest::Demo = nullptr;
bool WalkthroughTest::DemoMade = false;

TEST_F(WalkthroughTest, InstallsTheDemoDiskOntoAnEmptyDrive) {
  ASSERT_NO_FATAL_FAILURE(InstallOnEmptyDrive());
  ExpectInstalled();
}

// Over an earlier installation every file is asked about, and the answers
// Y leave the same files.
TEST_F(WalkthroughTest, SecondRunAsksBeforeEachFile) {
  ASSERT_NO_FATAL_FAILURE(InstallOnEmptyDrive());
  StartFromDisk();
  ASSERT_NO_FATAL_FAILURE(AcceptMainScreen());
  ASSERT_TRUE(WaitLowerBox(Session, "Directory C:\\QV21 Already Exists...  Overwrite (Y/N) "))
      << Screen();
  Type("Y");
  std::string previous;
  for (const char* name : SetFiles) {
    ASSERT_TRUE(WaitLowerBox(Session, Padded(name, 12) + " exists.  Overwrite it [Y/N]:", 30000))
        << name << "\n"
        << Screen();
    if (!previous.empty()) {
      ASSERT_NO_FATAL_FAILURE(ExpectExpandedLine(previous));
    }
    Type("x");  // ignored
    Type("Y");
    previous = name;
  }
  ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23, -1, 30000)) << Screen();
  ASSERT_NO_FATAL_FAILURE(ExpectExpandedLine(previous));
  ASSERT_NO_FATAL_FAILURE(FinishWithSamples(true));
  ExpectInstalled();
}

// A 360 KB diskette as the target: the first holds three files, the rest go
// onto a second one, and the first comes back for the samples, which do not
// fit on it any more. Then an installation abandoned when the disk is full.
TEST_F(WalkthroughTest, InstallsOntoDiskettes) {
  const std::string floppy = "-t floppy -freesize 360";
  fs::path firstDisk = Folders.Root / "diskette1";
  fs::path secondDisk = Folders.Root / "diskette2";
  StartFromDisk(floppy);
  ASSERT_NO_FATAL_FAILURE(AcceptMainScreen("C:\\"));
  ASSERT_TRUE(WaitLowerBox(Session, SpacePrompt)) << Screen();
  EXPECT_NE(LowerBoxText(Session).find("      Free on Current Disk:    360k"), std::string::npos);
  Type("C");
  ASSERT_TRUE(
      WaitLowerBox(Session, ">> Disk out of room while trying to install: QV.LIN ...", 30000))
      << Screen();
  ASSERT_TRUE(WaitLowerBox(Session, RoomPrompt)) << Screen();
  MoveFiles(Folders.Target, firstDisk);
  Type("C");
  ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23, -1, 30000)) << Screen();
  Key(TermKey::Esc);
  ASSERT_TRUE(WaitLowerBox(Session, DisketteOneLine)) << Screen();
  MoveFiles(Folders.Target, secondDisk);
  MoveFiles(firstDisk, Folders.Target);
  Type("C");
  ASSERT_TRUE(WaitLowerBox(Session, DiskTwoNotice)) << Screen();
  Type("x");
  ASSERT_NO_FATAL_FAILURE(ExpectArchiveComment());
  Type("Y");
  ASSERT_TRUE(TermWaitText(Session, AnyKey, -1, 0, 30000)) << Screen();
  Type(" ");
  ASSERT_NO_FATAL_FAILURE(ExpectFinishedScreen());

  // Each file on exactly one diskette, intact; the first sample did not fit
  // and was not left behind half written.
  fs::path files = *Demo / "files";
  for (const char* name : SetFiles) {
    bool onFirst = fs::exists(Folders.Target / name);
    EXPECT_NE(onFirst, fs::exists(secondDisk / name)) << name;
    ExpectSameFile((onFirst ? Folders.Target : secondDisk) / name, files / name);
  }
  for (const char* name : {"QV.EXE", "QV.PCX", "QV.PAT"})
    EXPECT_TRUE(fs::exists(Folders.Target / name)) << name;
  EXPECT_EQ(std::distance(fs::directory_iterator(Folders.Target), fs::directory_iterator()), 3);
  TermClose(Session);
  Session = nullptr;

  // Abandoned at the full disk.
  fs::remove_all(Folders.Target);
  fs::create_directories(Folders.Target);
  StartFromDisk(floppy);
  ASSERT_NO_FATAL_FAILURE(AcceptMainScreen("C:\\"));
  ASSERT_TRUE(WaitLowerBox(Session, SpacePrompt)) << Screen();
  Type("c");
  ASSERT_TRUE(WaitLowerBox(Session, RoomPrompt, 30000)) << Screen();
  Type("Q");
  ASSERT_TRUE(TermWaitText(Session, "ERROR! With Installation", 23)) << Screen();
  std::string box = LowerBoxText(Session);
  EXPECT_NE(box.find("# of Files Not Extracted: [ 7]"), std::string::npos) << box;
  EXPECT_NE(box.find("QV.LIN, QV.HLP, KELDA.FNT, TARNE.FNT, MOTIFS.SYM, KELDA.FOT, QV.CFG"),
            std::string::npos)
      << box;
  EXPECT_NE(box.find("Required Additional Space =   82k"), std::string::npos) << box;
  // The three files on the disk are complete, so the samples step follows;
  // No at the comment leaves the disk as it is.
  Key(TermKey::Esc);
  ASSERT_TRUE(WaitLowerBox(Session, DiskTwoNotice)) << Screen();
  Type("x");
  ASSERT_NO_FATAL_FAILURE(ExpectArchiveComment());
  Type("n");
  ASSERT_TRUE(TermWaitText(Session, AnyKey, -1, 0, 30000)) << Screen();
  Type(" ");
  ASSERT_NO_FATAL_FAILURE(ExpectFinishedScreen());
  for (const char* name : {"QV.EXE", "QV.PCX", "QV.PAT"})
    ExpectSameFile(Folders.Target / name, files / name);
  EXPECT_EQ(std::distance(fs::directory_iterator(Folders.Target), fs::directory_iterator()), 3);
}

// The archive is only read, so a write-protected source serves; a
// destination on a drive that is not there cannot be made and is refused.
TEST_F(WalkthroughTest, WriteProtectedSourceAndMissingDrive) {
  StartFromDisk("", "-ro");
  ASSERT_NO_FATAL_FAILURE(AcceptMainScreen("Q:\\X"));
  ASSERT_TRUE(TermWaitText(Session, "ERROR!  With Path:  Q:\\X  ", 23, -1)) << Screen();
  Key(TermKey::Esc);
  ASSERT_TRUE(TermWaitGone(Session, "ERROR!  With Path:")) << Screen();
  EXPECT_TRUE(TermWaitText(Session, Padded("       Destination: Q:\\X", 60), 5, 8)) << Screen();
  EXPECT_FALSE(fs::exists(Folders.Target / "X"));
  // Typed over in overwrite mode, the field becomes the default again.
  Key(TermKey::Down);
  Type("C:\\QV21");
  Key(TermKey::F10);
  ASSERT_NO_FATAL_FAILURE(FinishWithSamples());
  ExpectInstalled();
}

}  // namespace
