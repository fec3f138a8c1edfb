// The main screen and the location editor through the terminal: cells and
// colours on colour, 8-colour and monochrome displays, typing, the cursor,
// and ESC.
#include "tests/e2e/install_session.h"

namespace {

TermSession* StartOn(const InstallFolders& folders, const std::string& term, bool mono) {
  TermLaunch launch;
  launch.Program = KIT_PROGRAM_DIR "/install";
  launch.Env = {{"DOS_DRIVES", "A " + folders.Disk.string() + "; C " + folders.Target.string()},
                {"DOS_FAST_DELAY", "1"},
                {"LANG", "C.UTF-8"},
                {"PATH", "/usr/bin:/bin"}};
  if (mono) launch.Env.push_back({"DOS_MONO", "1"});
  launch.WorkDir = folders.Disk.string();
  launch.Term = term;
  return TermStart(launch);
}

using LocationScreenE2e = InstallTest;

// Attributes of the places of the layout: colour, and monochrome where the
// title and the upper box keep their colours.
TEST_F(LocationScreenE2e, LayoutAttributes) {
  struct Place {
    const char* What;
    int Column, Row;
    uint8_t Colour, Mono;
  };
  const Place places[] = {
      {"background", 0, 0, 0x1E, 0x07},   {"title", 9, 1, 0x4E, 0x4E},
      {"upper box", 5, 3, 0x1E, 0x1E},    {"box title", 40, 7, 0x1E, 0x1E},
      {"Source label", 8, 4, 0x1E, 0x07}, {"current field", 28, 4, 0x34, 0x70},
      {"other field", 28, 5, 0x1E, 0x07}, {"Ovr", 70, 7, 0x34, 0x70},
      {"lower box", 4, 10, 0x1E, 0x07},   {"help", 6, 11, 0x1E, 0x07},
  };
  const struct {
    const char* Term;
    bool Mono;
  } displays[] = {{"xterm-256color", false}, {"linux", false}, {"xterm-256color", true}};
  for (const auto& display : displays) {
    Session = StartOn(Folders, display.Term, display.Mono);
    ASSERT_NE(Session, nullptr);
    ASSERT_TRUE(TermWaitText(Session, "Ovr", 7, 70)) << Screen();
    ASSERT_TRUE(TermWaitCursor(Session, 28, 4)) << Screen();
    for (const Place& place : places)
      EXPECT_EQ(TermCellAttr(Session, place.Column, place.Row),
                display.Mono ? place.Mono : place.Colour)
          << display.Term << (display.Mono ? " mono " : " ") << place.What;

    EXPECT_EQ(TermRowText(Session, 1).substr(0, 41),
              "\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2   Installation Pgm Ver 3.51d   ");
    const std::string bottom = TermRowText(Session, 7);
    EXPECT_NE(
        bottom.find("  \x18\x19:Select Fields \xC4\xC4\xC4\xC4\xC4 ESC:Abort \xC4\xC4\xC4\xC4\xC4 "
                    "F10:Install "),
        std::string::npos)
        << bottom;
    EXPECT_EQ(TermRowText(Session, 4).substr(8, 60),
              "            Source: A:\\" + std::string(37, ' '));
    EXPECT_EQ(TermRowText(Session, 11).substr(6, 68),
              " Specify the Disk Drive and Directory where the original (source)   ");
    EXPECT_EQ(TermRowText(Session, 15).substr(6, 68), std::string(68, ' '));
    TermClose(Session);
    Session = nullptr;
  }
}

TEST_F(LocationScreenE2e, TypingMovesTheCursorAndShowsTheMode) {
  Start();
  ASSERT_TRUE(TermWaitText(Session, "Ovr", 7, 70));
  Key(TermKey::Down);
  Type("d");
  ASSERT_TRUE(TermWaitText(Session, "D" + std::string(39, ' '), 5, 28)) << Screen();
  EXPECT_TRUE(TermWaitCursor(Session, 29, 5));
  EXPECT_FALSE(TermCursorBlock(Session));

  Key(TermKey::Ins);
  ASSERT_TRUE(TermWaitText(Session, "Ins", 7, 70)) << Screen();
  EXPECT_TRUE(TermCursorBlock(Session));
  Key(TermKey::Home);
  Type(":\\qv");
  ASSERT_TRUE(TermWaitText(Session, ":\\QVD ", 5, 28)) << Screen();
  EXPECT_TRUE(TermWaitCursor(Session, 32, 5));

  // Up to 40 characters; the next one beeps and is not taken.
  Key(TermKey::End);
  Type(std::string(35, 'x'));
  ASSERT_TRUE(TermWaitText(Session, ":\\QVD" + std::string(35, 'X'), 5, 28)) << Screen();
  const int bells = TermBellCount(Session);
  Type("y");
  for (int waited = 0; waited < 5000 && TermBellCount(Session) == bells; waited += 50)
    TermPump(Session, 50);
  EXPECT_EQ(TermBellCount(Session), bells + 1);
  EXPECT_EQ(TermRowText(Session, 5).substr(28, 41), ":\\QVD" + std::string(35, 'X') + " ");
}

TEST_F(LocationScreenE2e, EscAbortsWithExitCodeZero) {
  Start();
  ASSERT_TRUE(TermWaitText(Session, "Ovr", 7, 70));
  Key(TermKey::Esc);
  EXPECT_EQ(WaitExitCode(Session), 0);
  TermPump(Session, 100);
  EXPECT_EQ(TermRowText(Session, 23), "Installation Aborted..." + std::string(57, ' '));
  EXPECT_TRUE(TermWaitCursor(Session, 0, 24));  // the shell's prompt on a fresh line
  EXPECT_EQ(TermRowText(Session, 1), std::string(80, ' '));
  EXPECT_EQ(TermRowText(Session, 24), std::string(80, ' '));
}

// Keys that come as ESC sequences, also under terminal types that do not
// describe them: Alt+letters and unknown sequences are no ESC and type
// nothing, and F10 in its xterm and vt100 forms installs.
TEST_F(LocationScreenE2e, EscSequencesNeverAbortAndF10InstallsUnderAnyTerm) {
  const std::pair<const char*, const char*> cases[] = {{"vt100", "\033[21~"},
                                                       {"vt100", "\033Ox"},
                                                       {"xterm-256color", "\033[[J"},
                                                       {"linux", "\033[21~"},
                                                       {"xterm-256color", "\033[21;2~"}};
  for (const auto& [term, f10] : cases) {
    SCOPED_TRACE(std::string(term) + " " + (f10 + 1));
    Session = StartOn(Folders, term, false);
    ASSERT_NE(Session, nullptr);
    ASSERT_TRUE(TermWaitText(Session, "Ovr", 7, 70)) << Screen();
    Key(TermKey::Down);
    for (const char* keys : {"C", "\033a", ":", "\033X", "\\", "\033[99~", "Q", "\033[1;5X",
                             "\033\033x", "\033\r", "V", "\033[?1;2c"})
      Type(keys);
    ASSERT_TRUE(TermWaitText(Session, "C:\\QV" + std::string(35, ' '), 5, 28)) << Screen();
    Type(f10);
    const bool installs =
        std::string_view(f10) != "\033[[J" && std::string_view(f10) != "\033[21;2~";
    if (installs) {
      EXPECT_TRUE(WaitLowerBox(Session, "Could not open: A:\\QV21.FLS")) << Screen();
    } else {
      // F6 of the Linux console, Shift+F10: other keys, which the editor ignores.
      Type("\033[D");
      EXPECT_TRUE(TermWaitCursor(Session, 32, 5)) << Screen();
      EXPECT_EQ(LowerBoxText(Session).find("Creating"), std::string::npos);
    }
    EXPECT_FALSE(TermWaitText(Session, "Installation Aborted", -1, -1, 0)) << Screen();
    TermClose(Session);
    Session = nullptr;
    fs::remove_all(Folders.Target / "QV");
  }
}

// While the terminal is smaller than the screen, keys are dropped with a
// bell (the user cannot see what they would act on); once it has grown
// back the screen returns as it was and keys act again.
TEST_F(LocationScreenE2e, KeysTypedWhileTheTerminalIsTooSmallAreDropped) {
  Start();
  ASSERT_TRUE(TermWaitText(Session, "Ovr", 7, 70)) << Screen();
  TermResize(Session, 24, 79);
  ASSERT_TRUE(TermWaitText(Session, "at least 80 x 25", 0)) << Screen();
  const int bells = TermBellCount(Session);
  Key(TermKey::F10);
  Type("x");
  Key(TermKey::Esc);
  for (int waited = 0; waited < 5000 && TermBellCount(Session) < bells + 3; waited += 50)
    TermPump(Session, 50);
  EXPECT_EQ(TermBellCount(Session), bells + 3) << Screen();
  TermResize(Session, 25, 80);
  ASSERT_TRUE(TermWaitText(Session, "Ovr", 7, 70)) << Screen();
  EXPECT_EQ(TermRowText(Session, 4).substr(28, 4), "A:\\ ");
  EXPECT_TRUE(TermWaitCursor(Session, 28, 4));
  EXPECT_FALSE(fs::exists(Folders.Target / "QV21"));
  Key(TermKey::Down);
  Type("D");
  EXPECT_TRUE(TermWaitText(Session, "D" + std::string(39, ' '), 5, 28)) << Screen();
}

// In the C locale the main screen still comes, in its colours: the boxes
// from the terminal's line-drawing set, the shades as its checkerboard and
// the arrows of the key line as ASCII.
TEST_F(LocationScreenE2e, MainScreenInTheCLocale) {
  TermLaunch launch;
  launch.Program = KIT_PROGRAM_DIR "/install";
  launch.Env = {{"DOS_DRIVES", "A " + Folders.Disk.string() + "; C " + Folders.Target.string()},
                {"DOS_FAST_DELAY", "1"},
                {"LANG", "C"},
                {"LC_ALL", "C"}};
  launch.WorkDir = Folders.Disk.string();
  // Without UTF-8 the screen library repeats a run of one glyph with the
  // terminal's REP where it has it (xterm); libvterm does not follow that
  // at the right edge, so this runs under a description without REP.
  launch.Term = "screen";
  Session = TermStart(launch);
  ASSERT_NE(Session, nullptr);
  ASSERT_TRUE(TermWaitText(Session, "Ovr", 7, 70)) << Screen();
  // The help box is drawn after the fields: wait for its corner.
  ASSERT_TRUE(TermWaitText(Session, "\xBF", 10, 75)) << Screen();
  EXPECT_EQ(TermRowText(Session, 3).substr(4, 3), "\xB1\xDA\xC4") << Screen();
  EXPECT_EQ(TermRowText(Session, 4).substr(5, 23), "\xB3              Source: ");
  EXPECT_EQ(TermRowText(Session, 10).substr(75, 1), "\xBF");
  EXPECT_NE(TermRowText(Session, 7).find("  ^v:Select Fields \xC4\xC4\xC4\xC4\xC4 ESC:Abort "),
            std::string::npos)
      << Screen();
  EXPECT_EQ(TermCellAttr(Session, 5, 3), 0x1E);
  EXPECT_EQ(TermCellAttr(Session, 28, 4), 0x34);
  Key(TermKey::Esc);
  EXPECT_EQ(WaitExitCode(Session), 0);
}

}  // namespace
