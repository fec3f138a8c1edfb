// The space warning, the per-file selection and the out-of-room prompt,
// driven through the real program on a C: drive of a given size.
#include "tests/e2e/install_session.h"

namespace {

// Each test sizes drive C: with -freesize and follows the installer from the accepted locations to
// its final message. The ten entries need 442k together; with less room the warning offers to
// continue, to select files or to quit, while /p leads to the selection without it. Continuing
// installs entries in order until one does not fit, and the second prompt then asks what to do.
// Tests that expect files to be expanded must make the archive first; the others work without it.
const char SpacePrompt[] = "Press  C to continue,  S for Selected files,  Q to Quit [C/S/Q]: ";
const char RoomPrompt[] = "Press  C  to Continue,  Q  to Abandon the Installation [C/Q]";

using SpacePlanTest = InstallTest;

TEST_F(SpacePlanTest, NoWarningWhenTheSetFits) {
  // 442K is exactly the sum of the ten entries, so this is the boundary: room equal to the need
  // gives no warning.
  Start("-freesize 442K");
  ASSERT_TRUE(AcceptLocations(Session));
  // The archive is missing: every entry is reported as not installed.
  ASSERT_TRUE(TermWaitText(Session, "ERROR! With Installation", 23)) << Screen();
  EXPECT_EQ(RowsShowing(Session, "insufficient"), 0);
  // QV.CFG is the last entry, so its line proves that the run went on past the earlier failures.
  EXPECT_TRUE(WaitLowerBox(Session, "QV.CFG - Could not open: A:\\QV21.FLS"));
}

TEST_F(SpacePlanTest, WarningShowsTheFiguresAndQuits) {
  Start("-freesize 300K");
  ASSERT_TRUE(AcceptLocations(Session));
  ASSERT_TRUE(WaitLowerBox(Session, SpacePrompt)) << Screen();
  std::string box = LowerBoxText(Session);
  EXPECT_NE(box.find("The installation program has detected that there is insufficient "),
            std::string::npos);
  EXPECT_NE(box.find("      Free on Current Disk:    300k"), std::string::npos) << box;
  EXPECT_NE(box.find("                  Required:    442k"), std::string::npos) << box;
  EXPECT_NE(box.find("disks when prompted to do so by the program..."), std::string::npos);
  // The x must be ignored, and the lower-case q must count as Q.
  Type("xq");
  EXPECT_TRUE(TermWaitText(Session, "Installation Aborted...", 23)) << Screen();
  EXPECT_EQ(WaitExitCode(Session), 0);
}

// The answers and the lines they give, on a drive of 20 KB.
struct SelectionStep {
  char Answer;
  // The whole row as it stands after the answer: the letter echoed and the room then left.
  const char* Line;
};
// A yes is taken only if the entry fits in what is left. From 20k, QV.EXE with 345k is turned into
// N behind the 0x1D mark and the room stays; QV.PCX takes 12k and leaves 8k; QV.LIN leaves 7k and
// KELDA.FNT 4k, so TARNE.FNT with 5k is refused. An accepted letter is echoed in the case it was
// typed in.
const SelectionStep SelectionSteps[] = {
    {'Y', "Extract File QV.EXE      345k   [Y/N]? \x1DN    Free:   20k"},
    {'y', "Extract File QV.PCX       12k   [Y/N]? y    Free:    8k"},
    {'N', "Extract File QV.PAT        3k   [Y/N]? N    Free:    8k"},
    {'Y', "Extract File QV.LIN        1k   [Y/N]? Y    Free:    7k"},
    {'Y', "Extract File QV.HLP       35k   [Y/N]? \x1DN    Free:    7k"},
    {'Y', "Extract File KELDA.FNT     3k   [Y/N]? Y    Free:    4k"},
    {'Y', "Extract File TARNE.FNT     5k   [Y/N]? \x1DN    Free:    4k"},
    {'n', "Extract File MOTIFS.SYM   26k   [Y/N]? n    Free:    4k"},
    {'Y', "Extract File KELDA.FOT     7k   [Y/N]? \x1DN    Free:    4k"},
    {'Y', "Extract File QV.CFG        5k   [Y/N]? \x1DN    Free:    4k"},
};

TEST_F(SpacePlanTest, PartialSwitchGoesStraightToTheSelection) {
  ASSERT_TRUE(MakeDistributionArchive(Folders));
  Start("-freesize 20K", {"/p"});
  ASSERT_TRUE(AcceptLocations(Session));
  for (const SelectionStep& step : SelectionSteps) {
    // Keys other than Y and N are ignored.
    Type(std::string("x") + step.Answer);
    ASSERT_TRUE(WaitLowerBox(Session, step.Line)) << step.Line << "\n" << Screen();
  }
  // 20K is far below 442k, so without /p the warning would have come.
  EXPECT_EQ(RowsShowing(Session, "insufficient"), 0);
  ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23)) << Screen();
  // Three chosen entries, and only they are installed.
  std::string box = LowerBoxText(Session);
  for (const char* name : {"QV.PCX", "QV.LIN", "KELDA.FNT"})
    EXPECT_NE(box.find(std::string("Expanding ") + name), std::string::npos) << name << "\n" << box;
  EXPECT_EQ(FileNames(Folders.Target / "QV21"), "KELDA.FNT QV.LIN QV.PCX");
}

TEST_F(SpacePlanTest, SelectingNothingExpandsNothing) {
  Start("-freesize 300K");
  ASSERT_TRUE(AcceptLocations(Session));
  ASSERT_TRUE(WaitLowerBox(Session, SpacePrompt)) << Screen();
  Type("s");
  ASSERT_TRUE(WaitLowerBox(Session, "Extract File QV.EXE")) << Screen();
  EXPECT_EQ(LowerBoxText(Session).find("insufficient"), std::string::npos);
  // One N for each of the ten entries.
  Type("NNNNNNNNNN");
  ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23)) << Screen();
  // No archive was made for this test, so any attempt to open it would show here.
  EXPECT_EQ(LowerBoxText(Session).find("Could not open"), std::string::npos);
}

// Abandoning at the out-of-room prompt: the drive is sized so that the
// entries before the given one fit and it does not.
struct AbandonCase {
  int FreeKB;
  const char* Entry;
  const char* Count;
  const char* Names;
  // The total size of the entries not extracted, padded to four places, and not just the shortfall
  // on the drive.
  const char* Additional;
};

TEST_F(SpacePlanTest, AbandoningReportsTheFilesNotExtracted) {
  // With 360K, QV.EXE, QV.PCX and QV.PAT use 345 + 12 + 3 = 360k, so even QV.LIN with 1k fails;
  // the seven entries left need 82k. With 436K, the first eight use 430k and the remaining 6k are
  // too few for KELDA.FOT with 7k; it and QV.CFG need 12k. When not even the first entry fits, the
  // count reads ALL.
  const AbandonCase cases[] = {
      {300, "QV.EXE", "[ALL]",
       "QV.EXE, QV.PCX, QV.PAT, QV.LIN, QV.HLP, KELDA.FNT, TARNE.FNT, MOTIFS.SYM, KELDA.FOT, "
       "QV.CFG",
       " 442k"},
      {360, "QV.LIN", "[ 7]", "QV.LIN, QV.HLP, KELDA.FNT, TARNE.FNT, MOTIFS.SYM, KELDA.FOT, QV.CFG",
       "  82k"},
      {436, "KELDA.FOT", "[ 2]", "KELDA.FOT, QV.CFG", "  12k"},
  };
  ASSERT_TRUE(MakeDistributionArchive(Folders));
  for (const AbandonCase& c : cases) {
    SCOPED_TRACE(c.Entry);
    // A QV21 folder left by the previous case would bring up the overwrite question instead of the
    // space warning.
    fs::remove_all(Folders.Target);
    fs::create_directories(Folders.Target);
    Start("-freesize " + std::to_string(c.FreeKB) + "K");
    ASSERT_TRUE(AcceptLocations(Session));
    ASSERT_TRUE(WaitLowerBox(Session, SpacePrompt)) << Screen();
    Type("c");
    std::string outOfRoom =
        std::string(">> Disk out of room while trying to install: ") + c.Entry + " ...";
    // The entries that fit are expanded before this message, hence the longer wait.
    ASSERT_TRUE(WaitLowerBox(Session, outOfRoom, 30000)) << Screen();
    ASSERT_TRUE(WaitLowerBox(Session, RoomPrompt));
    // Continuing on the same disk asks again for the same entry.
    Type("c");
    // The first prompt is still on the screen, so waiting for its text would succeed at once.
    // Counting the rows that show it, for up to 5 seconds, proves that it was asked a second time.
    for (int waited = 0; waited < 5000 && RowsShowing(Session, RoomPrompt) < 2; waited += 50)
      TermPump(Session, 50);
    EXPECT_EQ(RowsShowing(Session, RoomPrompt), 2) << Screen();
    Type("q");
    ASSERT_TRUE(TermWaitText(Session, "ERROR! With Installation", 23)) << Screen();
    std::string box = LowerBoxText(Session);
    EXPECT_NE(box.find("Finished with Archive: QV21.FLS..."), std::string::npos) << box;
    EXPECT_NE(box.find(std::string("# of Files Not Extracted: ") + c.Count), std::string::npos)
        << box;
    EXPECT_NE(box.find(c.Names), std::string::npos) << box;
    EXPECT_NE(box.find(std::string("Required Additional Space = ") + c.Additional),
              std::string::npos)
        << box;
    TermClose(Session);
    Session = nullptr;
  }
}

}  // namespace
