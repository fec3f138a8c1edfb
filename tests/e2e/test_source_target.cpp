// The installer's source and target checks, driven through the real program.
#include "tests/e2e/install_session.h"

namespace {

// Each test edits the installer's Source and Destination fields, accepts them, and reads the
// outcome from the screen and from the target folder. No test here puts an archive on the disk, so
// "Could not open" with the archive's path is the sign that both locations passed their checks. It
// also shows the source path exactly as the program put it together. Refused locations give an
// error on the message row instead.
constexpr int MessageRow = 23;

using SourceTargetTest = InstallTest;

TEST_F(SourceTargetTest, ShortLocationsAreTestedAsRootsAndRootTargetNeedsNoQuestion) {
  fs::create_directories(Folders.Disk / "DISK1");
  Start("", {}, Folders.Disk / "DISK1");
  ASSERT_TRUE(TermWaitText(Session, "Source: A:\\DISK1", 4));
  // Overwrite A:\DISK1 with A: and delete the rest of it.
  Type("A:");
  // A:\DISK1 has 8 characters; typing A: replaces the first 2, which leaves 6 to delete.
  for (int i = 0; i < 6; ++i) Key(TermKey::Del);
  // A destination of C: is used as C:\, a root: no question is asked.
  ASSERT_TRUE(AcceptLocations(Session, "C:"));
  // The backslash after A: was not typed: the program added it when it took the drive as its root.
  ASSERT_TRUE(WaitLowerBox(Session, "Could not open: A:\\QV21.FLS")) << Screen();
  EXPECT_EQ(TermRowText(Session, 5).substr(8, 25), "       Destination: C:\\  ");
  EXPECT_EQ(LowerBoxText(Session).find("Already Exists"), std::string::npos);
  EXPECT_FALSE(fs::exists(Folders.Target / "$$$"));
}

TEST_F(SourceTargetTest, FinalBackslashOfLongSourceIsNotDoubled) {
  fs::create_directories(Folders.Disk / "DISK1");
  Start("", {}, Folders.Disk / "DISK1");
  ASSERT_TRUE(TermWaitText(Session, "Source: A:\\DISK1", 4));
  Key(TermKey::End);
  Type("\\");
  ASSERT_TRUE(AcceptLocations(Session));
  // A separator added without looking at the last character would show here as A:\DISK1\\QV21.FLS.
  ASSERT_TRUE(WaitLowerBox(Session, "Could not open: A:\\DISK1\\QV21.FLS")) << Screen();
  // The destination is made before the archive is opened, so it exists although the installation
  // failed.
  EXPECT_TRUE(fs::is_directory(Folders.Target / "QV21"));
}

TEST_F(SourceTargetTest, ExistingDestinationAsksBeforeInstallingIntoIt) {
  fs::create_directories(Folders.Target / "QV21");
  Start();
  ASSERT_TRUE(AcceptLocations(Session));
  const char question[] = "Directory C:\\QV21 Already Exists...  Overwrite (Y/N) ";
  ASSERT_TRUE(WaitLowerBox(Session, question)) << Screen();
  // Nothing may be put into the existing folder before the question is answered.
  EXPECT_FALSE(fs::exists(Folders.Target / "QV21" / "$$$"));
  int bells = TermBellCount(Session);

  // Other keys are ignored; N goes back to the screen with the cursor in Source.
  Type("xn");
  ASSERT_TRUE(TermWaitGone(Session, "Already Exists"));
  EXPECT_TRUE(TermWaitCursor(Session, 28, 4));
  EXPECT_GE(TermBellCount(Session), bells + 2);

  // The fields kept their contents, so F10 alone leads to the same question again.
  Key(TermKey::F10);
  ASSERT_TRUE(WaitLowerBox(Session, question));
  Type("Y");
  EXPECT_TRUE(WaitLowerBox(Session, "Could not open: A:\\QV21.FLS")) << Screen();
}

TEST_F(SourceTargetTest, DestinationIsCreatedOneLevelDeepOnly) {
  struct Case {
    bool ParentExists;
    bool Created;
  };
  for (Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.ParentExists ? "C:\\AS present" : "C:\\AS missing");
    // The first case leaves C:\AS behind, and the second needs it missing.
    fs::remove_all(Folders.Target / "AS");
    if (c.ParentExists) fs::create_directories(Folders.Target / "AS");
    Start();
    ASSERT_TRUE(AcceptLocations(Session, "C:\\AS\\PROG"));
    if (c.Created) {
      EXPECT_TRUE(WaitLowerBox(Session, "Could not open: A:\\QV21.FLS")) << Screen();
    } else {
      EXPECT_TRUE(TermWaitText(
          Session, "ERROR!  With Path:  C:\\AS\\PROG  ... Press [ESC] to Continue", MessageRow))
          << Screen();
    }
    EXPECT_EQ(fs::is_directory(Folders.Target / "AS" / "PROG"), c.Created);
    // The loop starts a new session in each pass, so this one is closed and the shared pointer
    // cleared first.
    TermClose(Session);
    Session = nullptr;
  }
}

TEST_F(SourceTargetTest, WriteProtectedTargetIsRefused) {
  Start("-ro");
  ASSERT_TRUE(AcceptLocations(Session, "C:\\"));
  ASSERT_TRUE(TermWaitText(
      Session, "ERROR! Target Disk is Write Protected... Press [ESC] to Continue", MessageRow))
      << Screen();
  // ESC gives the location screen back; ESC there ends the program.
  Key(TermKey::Esc);
  ASSERT_TRUE(TermWaitGone(Session, "Write Protected"));
  Key(TermKey::Esc);
  EXPECT_TRUE(TermWaitText(Session, "Installation Aborted...", 23));
  EXPECT_EQ(WaitExitCode(Session), 0);
}

TEST_F(SourceTargetTest, UnmappedSourceDriveIsNotReady) {
  Start();
  ASSERT_TRUE(TermWaitText(Session, "Source: A:\\", 4));
  // The cursor starts on the drive letter, so one key replaces it and leaves the colon and the
  // backslash.
  Type("B");  // A:\ becomes B:\, a drive without a folder
  ASSERT_TRUE(AcceptLocations(Session));
  ASSERT_TRUE(TermWaitText(
      Session, "ERROR! Source Drive/Directory Not Ready... Press [ESC] to Continue", MessageRow))
      << Screen();
  EXPECT_TRUE(TermWaitCursor(Session, 77, 23));
  // A source that is not ready must stop the program before it makes the destination.
  EXPECT_FALSE(fs::exists(Folders.Target / "QV21"));
  Key(TermKey::Esc);
  EXPECT_TRUE(TermWaitGone(Session, "Not Ready"));
  EXPECT_TRUE(TermWaitCursor(Session, 28, 4));
}

}  // namespace
