// The platform's screen side in a real terminal: prog_screen under a pty,
// read back through libvterm.
#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "tests/e2e/harness.h"

namespace {

// The tests start prog_screen, wait for READY on row 0, send keys, and read cells, cursor and
// bells back from the emulated screen. Rows 1 to 8 hold a table of glyphs and colours, row 10 the
// control characters, and row 19 the echo of the latest key with its running number. Waiting for
// that echo is how a test knows that a key has been handled before it looks at anything else. One
// test runs the installer itself, for its message about TERM.
const std::string ScreenProgram = std::string(KIT_BIN_DIR) + "/prog_screen";
const char* const Terminals[] = {"xterm-256color", "tmux-256color", "screen", "linux"};

// Returns without waiting for any output, which the test with a too small terminal needs, as READY
// must not appear there at first.
TermSession* StartScreen(const std::string& term, int rows = 25) {
  TermLaunch launch;
  launch.Program = ScreenProgram;
  launch.Term = term;
  launch.Rows = rows;
  launch.Env = {{"DOS_FAST_DELAY", "1"}};
  return TermStart(launch);
}

// Starts prog_screen and waits for its first screen.
TermSession* StartReady(const std::string& term) {
  TermSession* session = StartScreen(term);
  if (session != nullptr && !TermWaitText(session, "READY", 0, 0)) {
    ADD_FAILURE() << "no first screen under " << term << "\n" << TermScreenDump(session);
  }
  return session;
}

// The monotonic clock keeps a change of the system time out of measured durations.
long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Builds the echo expected on row 19: S marks a scan code, A a character code, in two upper-case
// hex digits. F10 as the first key gives "KEY 1 S=44". The number tells a repeated key from an old
// echo, so callers must count each key they send in a session.
std::string EchoText(int count, char kind, int code) {
  char text[32];
  snprintf(text, sizeof text, "KEY %d %c=%02X", count, kind, code);
  return text;
}

// Checks the table cell by cell: the row gives the background, the column the foreground, and the
// glyphs run from 0x80 to 0xFF. Background 3 with foreground 5 is column 5 of row 4, glyph 0xB5
// with attribute 0x35.
void ExpectColourTable(TermSession* session, const std::string& term) {
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      int row = 1 + bg;
      EXPECT_EQ(TermCellChar(session, fg, row), 0x80 + bg * 16 + fg)
          << term << " column " << fg << " row " << row;
      EXPECT_EQ(TermCellAttr(session, fg, row), bg << 4 | fg)
          << term << " column " << fg << " row " << row;
    }
  }
  // Code 0 is left out, so each control code stands one column to the left of its value, and 0x7F
  // takes column 31 after 0x1F.
  for (int ch = 1; ch < 0x20; ++ch) {
    EXPECT_EQ(TermCellChar(session, ch - 1, 10), ch) << term;
    EXPECT_EQ(TermCellAttr(session, ch - 1, 10), 0x1E) << term;
  }
  EXPECT_EQ(TermCellChar(session, 31, 10), 0x7F) << term;
  // This is 0x1E with the high bit set, which the table does not reach because its backgrounds end
  // at 7.
  EXPECT_EQ(TermCellAttr(session, 40, 10), 0x9E) << term;
}

TEST(Terminal, CellsShowTheirGlyphAndAttributeOnEveryTerminal) {
  for (const char* term : Terminals) {
    TermSession* session = StartReady(term);
    ASSERT_NE(session, nullptr);
    ExpectColourTable(session, term);
    TermClose(session);
  }
}

TEST(Terminal, KeysArriveAsBiosCodes) {
  struct KeyCase {
    TermKey Key;
    char Kind;
    int Code;
  };
  const KeyCase cases[] = {
      {TermKey::F10, 'S', 0x44},  {TermKey::Up, 'S', 0x48},     {TermKey::Down, 'S', 0x50},
      {TermKey::Left, 'S', 0x4B}, {TermKey::Right, 'S', 0x4D},  {TermKey::Home, 'S', 0x47},
      {TermKey::End, 'S', 0x4F},  {TermKey::Ins, 'S', 0x52},    {TermKey::Del, 'S', 0x53},
      {TermKey::Enter, 'A', 13},  {TermKey::Backspace, 'A', 8}, {TermKey::Tab, 'A', 9},
      {TermKey::Esc, 'A', 27},
  };
  for (const char* term : Terminals) {
    TermSession* session = StartReady(term);
    ASSERT_NE(session, nullptr);
    // Numbering starts again with each session, as each one runs a new program.
    int count = 1;
    for (const KeyCase& entry : cases) {
      TermSendKey(session, entry.Key);
      std::string echo = EchoText(count, entry.Kind, entry.Code);
      EXPECT_TRUE(TermWaitText(session, echo, 19, 0, 5000)) << term << ": " << echo << "\n"
                                                            << TermScreenDump(session);
      ++count;
    }
    // Printable keys, ASCII and a CP437 letter typed as UTF-8.
    const std::pair<std::string, int> typed[] = {
        {"a", 'a'}, {"Z", 'Z'}, {"7", '7'}, {"\xC3\xA9", 0x82}, {"\xE2\x96\x91", 0xB0}};
    // The last two entries are two and three bytes long but must arrive as one key each; a key per
    // byte would give other codes and put the numbering out.
    for (const auto& [text, code] : typed) {
      TermSendText(session, text);
      std::string echo = EchoText(count++, 'A', code);
      EXPECT_TRUE(TermWaitText(session, echo, 19, 0, 5000)) << term << ": " << echo;
    }
    TermClose(session);
  }
}

TEST(Terminal, RawHomeEndInsDelSequencesAreKeys) {
  // As xterm inside tmux sends them, whatever the terminal description says;
  // then F10 of the vt100, F1 of the Linux console and Alt+A, after an
  // unknown sequence that gives no key at all.
  const std::pair<const char*, int> cases[] = {
      {"\033[1~", 0x47},        {"\033[4~", 0x4F}, {"\033[2~", 0x52}, {"\033[3~", 0x53},
      {"\033[99~\033Ox", 0x44}, {"\033[[A", 0x3B}, {"\033a", 0x1E}};
  TermSession* session = StartReady("xterm-256color");
  ASSERT_NE(session, nullptr);
  int count = 1;
  for (const auto& [bytes, scan] : cases) {
    TermSendText(session, bytes);
    // The number also proves that the unknown sequence gives no key: F10 follows four keys and
    // must be number 5, where a stray key would make it a later one.
    EXPECT_TRUE(TermWaitText(session, EchoText(count++, 'S', scan), 19, 0, 5000))
        << TermScreenDump(session);
  }
  TermClose(session);
}

// Without a UTF-8 locale the screen still comes: boxes and shades from the
// terminal's line-drawing set, the other glyphs as their nearest ASCII; the
// advice after the last screen names the variable that decides.
TEST(Terminal, WithoutAUtf8LocaleBoxesUseLineDrawingAndTheRestAscii) {
  // LC_ALL overrides LC_CTYPE, which overrides LANG. In the second case LANG already names UTF-8,
  // yet LC_ALL=C wins, so the advice must name LC_ALL.
  const struct {
    std::vector<std::pair<std::string, std::string>> Env;
    const char* Advice;
  } cases[] = {
      {{{"LANG", "C"}, {"LC_ALL", "C"}}, "LC_ALL=C.UTF-8"},
      {{{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}, "LC_ALL=C.UTF-8"},
      {{{"LANG", "C"}}, "LANG=C.UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Advice);
    TermLaunch launch;
    launch.Program = ScreenProgram;
    launch.Env = c.Env;
    launch.Env.push_back({"DOS_FAST_DELAY", "1"});
    // An inherited LC_ALL or LC_CTYPE would otherwise decide the last case, which sets LANG alone.
    launch.Unset = {"LC_ALL", "LC_CTYPE"};
    TermSession* session = TermStart(launch);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(TermWaitText(session, "READY", 0, 0)) << TermScreenDump(session);
    // Row 4 holds 0xB0-0xBF: shades and single and double lines.
    const uint8_t lines[16] = {0xB1, 0xB1, 0xB1, 0xB3, 0xB4, 0xB4, 0xB4, 0xBF,
                               0xBF, 0xB4, 0xB3, 0xBF, 0xD9, 0xD9, 0xD9, 0xBF};
    for (int column = 0; column < 16; ++column) {
      EXPECT_EQ(TermCellChar(session, column, 4), lines[column]) << "column " << column;
      EXPECT_EQ(TermCellAttr(session, column, 4), 0x30 | column) << "column " << column;
    }
    // Row 2 holds 0x90 to 0x9F, accented letters and currency signs for the most part, each
    // replaced by a single character so that the columns stay aligned.
    EXPECT_EQ(TermRowText(session, 2).substr(0, 16), "EaAooouuyOUcLYPf");
    EXPECT_EQ(TermRowText(session, 5).substr(9, 2), "\xDA\xC1");  // double lines drawn single
    TermSendText(session, "q");
    int exitCode = -1;
    ASSERT_TRUE(TermWaitExit(session, exitCode));
    // prog_screen ends with 3 after q, so this is its normal end and not a failure.
    EXPECT_EQ(exitCode, 3);
    EXPECT_TRUE(TermWaitText(session, c.Advice, 20, -1, 1000)) << TermScreenDump(session);
    EXPECT_EQ(TermCellChar(session, 4, 4), 0xB4) << "the last screen draws its lines too";
    TermClose(session);
  }
}

// TERM unset, unknown or of a terminal that cannot place the cursor: one
// line that says what to set, and exit code 1.
TEST(Terminal, WithoutAUsableTermTheProgramSaysWhatToSet) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "install: TERM is not set: "},
      {"dumb", "install: TERM=dumb draws no screen: "},
      {"nosuchterm", "install: TERM=nosuchterm is unknown: "}};
  for (const auto& [term, reason] : cases) {
    SCOPED_TRACE(term);
    TermLaunch launch;
    // The messages begin with "install:", so the installer is started here and not prog_screen.
    launch.Program = KIT_PROGRAM_DIR "/install";
    launch.Term = term;
    // An empty name stands for no TERM at all, so the variable is also listed for removal.
    if (*term == '\0') launch.Unset = {"TERM"};
    TermSession* session = TermStart(launch);
    ASSERT_NE(session, nullptr);
    int exitCode = -1;
    ASSERT_TRUE(TermWaitExit(session, exitCode));
    EXPECT_EQ(exitCode, 1);
    const std::string line = std::string(reason) + "set TERM to your terminal, e.g. TERM=xterm";
    EXPECT_TRUE(TermWaitText(session, line, 0, 0, 1000)) << TermScreenDump(session);
    // The longest message, the one for nosuchterm, takes 79 of the 80 columns, so a longer wording
    // would wrap and fill this row.
    EXPECT_EQ(TermRowText(session, 1), std::string(80, ' ')) << TermScreenDump(session);
    TermClose(session);
  }
}

TEST(Terminal, EscapeArrivesWithoutDelay) {
  TermSession* session = StartReady("xterm-256color");
  ASSERT_NE(session, nullptr);
  // Taken before the key is sent, so the limit covers the whole way from the key to its echo.
  long start = NowMs();
  TermSendKey(session, TermKey::Esc);
  // This wait is longer than the limit below, so a late echo fails on the measured time rather
  // than here.
  ASSERT_TRUE(TermWaitText(session, EchoText(1, 'A', 27), 19, 0, 3000));
  // ncurses alone would hold ESC back for a second.
  EXPECT_LT(NowMs() - start, 500);
  TermClose(session);
}

TEST(Terminal, SpeakerAndConsoleBellRingTheTerminalBell) {
  TermSession* session = StartReady("xterm-256color");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(TermBellCount(session), 0);
  TermSendText(session, "b");
  ASSERT_TRUE(TermWaitText(session, EchoText(1, 'A', 'b'), 19, 0));
  TermSendText(session, "g");
  ASSERT_TRUE(TermWaitText(session, EchoText(2, 'A', 'g'), 19, 0));
  TermSendText(session, "x");  // the bell of 'g' is out before this echo
  ASSERT_TRUE(TermWaitText(session, EchoText(3, 'A', 'x'), 19, 0));
  // One bell for b, one for g and none for x.
  EXPECT_EQ(TermBellCount(session), 2);
  TermClose(session);
}

TEST(Terminal, CursorFollowsPositionAndShape) {
  TermSession* session = StartReady("xterm-256color");
  ASSERT_NE(session, nullptr);
  int column = -1, row = -1;
  TermCursor(session, column, row);
  EXPECT_EQ(column, 5);  // after "READY"
  EXPECT_EQ(row, 0);
  EXPECT_FALSE(TermCursorBlock(session));  // 0x0607: an underline
  TermSendText(session, "i");
  ASSERT_TRUE(TermWaitText(session, EchoText(1, 'A', 'i'), 19, 0));
  TermCursor(session, column, row);
  // The echo "KEY 1 A=69" is 10 characters long, so the cursor stands just behind it.
  EXPECT_EQ(column, 10);
  EXPECT_EQ(row, 19);
  EXPECT_TRUE(TermCursorBlock(session));  // 0x0107: a tall block
  TermSendText(session, "u");
  ASSERT_TRUE(TermWaitText(session, EchoText(2, 'A', 'u'), 19, 0));
  EXPECT_FALSE(TermCursorBlock(session));
  TermClose(session);
}

TEST(Terminal, ScreenComesBackAfterTheTerminalWasHandedBack) {
  TermSession* session = StartReady("xterm-256color");
  ASSERT_NE(session, nullptr);
  TermSendText(session, "s");
  ASSERT_TRUE(TermWaitText(session, EchoText(1, 'A', 's'), 19, 0)) << TermScreenDump(session);
  // A second key proves that input works again too, and not just the drawing.
  TermSendText(session, "x");
  ASSERT_TRUE(TermWaitText(session, EchoText(2, 'A', 'x'), 19, 0)) << TermScreenDump(session);
  EXPECT_EQ(TermRowText(session, 0).substr(0, 5), "READY");
  // With no waiting time this looks at the screen as it is now: text printed while the terminal
  // was handed back must be gone.
  EXPECT_FALSE(TermWaitText(session, "OUTSIDE", -1, -1, 0));
  ExpectColourTable(session, "after resume");
  TermClose(session);
}

TEST(Terminal, HangUpEndsTheProgramCleanly) {
  TermSession* session = StartReady("xterm-256color");
  ASSERT_NE(session, nullptr);
  TermHangUp(session);
  int exitCode = -1;
  ASSERT_TRUE(TermWaitExit(session, exitCode, 5000));
  EXPECT_EQ(exitCode, 129);  // 128 + SIGHUP, through the program's own end
  TermClose(session);
}

TEST(Terminal, LastScreenStaysOnTheNormalScreen) {
  for (const char* term : {"xterm-256color", "linux"}) {
    TermSession* session = StartReady(term);
    ASSERT_NE(session, nullptr);
    // The echo of q is the last thing drawn, so finding it after the exit proves that the final
    // state was kept and not an earlier one.
    TermSendText(session, "q");
    int exitCode = -1;
    ASSERT_TRUE(TermWaitExit(session, exitCode)) << term;
    EXPECT_EQ(exitCode, 3) << term;
    EXPECT_EQ(TermRowText(session, 0).substr(0, 5), "READY") << term << "\n"
                                                             << TermScreenDump(session);
    EXPECT_EQ(TermRowText(session, 19).substr(0, 10), EchoText(1, 'A', 'q')) << term;
    ExpectColourTable(session, term);
    // The shell goes on on the fresh line below the last row with text.
    int column = -1, row = -1;
    TermCursor(session, column, row);
    EXPECT_EQ(column, 0) << term;
    EXPECT_EQ(row, 20) << term;
    TermClose(session);
  }
}

TEST(Terminal, SmallTerminalShowsAMessageUntilLargeEnough) {
  // One row short of the 25 that the program needs.
  TermSession* session = StartScreen("xterm-256color", 24);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(TermWaitText(session, "at least 80 x 25", 0)) << TermScreenDump(session);
  // The 300 ms give a wrongly drawn first screen time to appear.
  EXPECT_FALSE(TermWaitText(session, "READY", 0, 0, 300));
  // The size is given as rows, then columns. The running program must notice it by itself, as no
  // key is sent.
  TermResize(session, 25, 80);
  EXPECT_TRUE(TermWaitText(session, "READY", 0, 0)) << TermScreenDump(session);
  // The last drawn cell of the table, then the whole of it.
  EXPECT_TRUE(TermWaitText(session, "X", 10, 40)) << TermScreenDump(session);
  ExpectColourTable(session, "xterm-256color after resize");
  TermClose(session);
}

}  // namespace
