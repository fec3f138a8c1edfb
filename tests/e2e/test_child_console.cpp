// A child program started while the screen is up writes into the parent's
// screen at the console cursor, reads the user's keys, and the parent goes
// on below its output: prog_child_console under a pty, read through libvterm.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/e2e/harness.h"

namespace {

// The window prog_child_console opens: columns 11-70, rows 6-20 (1-based).
constexpr int Left = 10;
constexpr int Top = 5;
constexpr int Width = 60;

TermSession* StartParent(const std::string& childPath) {
  TermLaunch launch;
  launch.Program = std::string(KIT_BIN_DIR) + "/prog_child_console";
  launch.Args = {childPath};
  launch.WorkDir = KIT_BIN_DIR;  // drive A: without a drive map
  launch.Unset = {"DOS_DRIVES"};
  launch.Env = {{"DOS_FAST_DELAY", "1"}};
  return TermStart(launch);
}

std::string WindowRow(TermSession* session, int row) {
  return TermRowText(session, Top + row).substr(Left, Width);
}

std::string Padded(std::string text) {
  text.resize(Width, ' ');
  return text;
}

TEST(ChildConsole, ChildWritesIntoTheParentsWindowAndReadsItsKeys) {
  TermSession* session = StartParent("A:\\PROG_CHILD_CONSOLE");
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(TermWaitText(session, "Go on? [Y/N]: ", Top + 6, Left)) << TermScreenDump(session);

  // The escapes the child wrote are not shown and cleared nothing.
  EXPECT_EQ(TermRowText(session, 0).substr(0, 18), "CHILD CONSOLE TEST");
  std::string digits;
  for (int i = 0; i < 62; ++i) digits.push_back(static_cast<char>('0' + i % 10));
  const std::string expected[] = {
      "PARENT",
      "Line one",
      "ac",                     // the backspace stepped back over "b"
      "Box \xC9\xCD\xBB \x01",  // CP437 glyphs came back as their bytes
      digits.substr(0, Width),  // wrapped at the window's edge...
      digits.substr(Width),     // ...into its next line
      "Go on? [Y/N]: ",
  };
  for (int row = 0; row < 7; ++row)
    EXPECT_EQ(WindowRow(session, row), Padded(expected[row])) << row << "\n"
                                                              << TermScreenDump(session);
  // The child's text is in the parent's text attribute, inside the window only.
  EXPECT_EQ(TermCellAttr(session, Left, Top + 1), 0x1F);
  EXPECT_EQ(TermCellAttr(session, Left - 1, Top + 1), 0x07);
  EXPECT_GE(TermBellCount(session), 1);

  TermSendText(session, "y");
  ASSERT_TRUE(TermWaitText(session, "BACK 5", Top + 7, Left)) << TermScreenDump(session);
  EXPECT_EQ(WindowRow(session, 6), Padded("Go on? [Y/N]: y"));  // echoed once, by the child
  TermSendText(session, " ");
  int code = -1;
  ASSERT_TRUE(TermWaitExit(session, code));
  EXPECT_EQ(code, 5);
  TermClose(session);
}

// The terminal's interrupt key reaches the child, not the parent.
TEST(ChildConsole, InterruptStopsTheChildOnly) {
  TermSession* session = StartParent("A:\\PROG_CHILD_CONSOLE");
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(TermWaitText(session, "Go on? [Y/N]: ", Top + 6, Left)) << TermScreenDump(session);
  TermSendText(session, "\x03");
  // The child ended its open line on the way out: the parent goes on below it.
  ASSERT_TRUE(TermWaitText(session, "BACK 130", Top + 7, Left)) << TermScreenDump(session);
  EXPECT_EQ(WindowRow(session, 6), Padded("Go on? [Y/N]: "));
  TermSendText(session, " ");
  int code = -1;
  ASSERT_TRUE(TermWaitExit(session, code));
  EXPECT_EQ(code, 130);
  TermClose(session);
}

// A terminal that goes away while the child waits for a key ends both.
TEST(ChildConsole, HangUpWhileTheChildWaitsEndsBoth) {
  TermSession* session = StartParent("A:\\PROG_CHILD_CONSOLE");
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(TermWaitText(session, "Go on? [Y/N]: ", Top + 6, Left)) << TermScreenDump(session);
  TermHangUp(session);
  int code = -1;
  EXPECT_TRUE(TermWaitExit(session, code));
  TermClose(session);
}

// A request to terminate the parent while the child waits ends both; the
// parent with its own code, once the child has gone.
TEST(ChildConsole, TerminateWhileTheChildWaitsEndsBoth) {
  TermSession* session = StartParent("A:\\PROG_CHILD_CONSOLE");
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(TermWaitText(session, "Go on? [Y/N]: ", Top + 6, Left)) << TermScreenDump(session);
  TermKill(session, SIGTERM);
  int code = -1;
  EXPECT_TRUE(TermWaitExit(session, code));
  EXPECT_EQ(code, 143);
  EXPECT_FALSE(TermWaitText(session, "BACK", -1, -1, 0)) << TermScreenDump(session);
  TermClose(session);
}

TEST(ChildConsole, ProgramThatCannotStartLeavesTheScreenAsItWas) {
  TermSession* session = StartParent("A:\\NOWHERE.EXE");
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(TermWaitText(session, "BACK ERR 2", Top + 1, Left)) << TermScreenDump(session);
  EXPECT_EQ(WindowRow(session, 0), Padded("PARENT"));
  EXPECT_EQ(TermRowText(session, 0).substr(0, 18), "CHILD CONSOLE TEST");
  TermSendText(session, " ");
  int code = -1;
  ASSERT_TRUE(TermWaitExit(session, code));
  EXPECT_EQ(code, 2);
  TermClose(session);
}

}  // namespace
