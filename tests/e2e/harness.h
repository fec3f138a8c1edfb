// End-to-end test harness: runs a real program under a pseudo-terminal of
// 25 rows by 80 columns and reads the screen back through libvterm.
// A plain record and free functions; every wait has a timeout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TermLaunch {
  std::string Program;                                   // host path of the binary
  std::vector<std::string> Args;                         // argv[1..]
  std::vector<std::pair<std::string, std::string>> Env;  // added to / replacing the environment
  std::vector<std::string> Unset;                        // names removed from the environment
  std::string WorkDir;                                   // start folder ("" = current)
  std::string Term = "xterm-256color";
  int Rows = 25;
  int Cols = 80;
  bool SignalKeys = true;  // false: the terminal's ISIG is off, Ctrl-C arrives as byte 3
};

struct TermSession;  // opaque: pty, child pid, libvterm state

enum class TermKey { F10, Up, Down, Left, Right, Home, End, Ins, Del, Enter, Backspace, Esc, Tab };

// Starts the program; nullptr when it cannot be started.
TermSession* TermStart(const TermLaunch& launch);
// Sends raw bytes (typed text) or one special key.
void TermSendText(TermSession* session, std::string_view text);
void TermSendKey(TermSession* session, TermKey key);
// Reads what the program has written so far without waiting long.
void TermPump(TermSession* session, int waitMs = 0);
// Waits until text appears (as CP437 bytes) at a 0-based row and column, or
// anywhere on the row (column -1), or anywhere on the screen (row -1).
bool TermWaitText(TermSession* session, std::string_view cp437Text, int row = -1, int column = -1,
                  int timeoutMs = 10000);
// Waits until the text is no longer shown anywhere.
bool TermWaitGone(TermSession* session, std::string_view cp437Text, int timeoutMs = 10000);
// Waits for the program to end; false on timeout. exitCode gets its code
// (128 + signal when killed).
bool TermWaitExit(TermSession* session, int& exitCode, int timeoutMs = 10000);
// The screen as it is now.
uint8_t TermCellChar(TermSession* session, int column, int row);  // CP437 byte of the glyph
uint8_t TermCellAttr(TermSession* session, int column, int row);  // DOS attribute (bg << 4 | fg)
std::string TermRowText(TermSession* session, int row);           // 80 CP437 bytes
std::string TermScreenDump(TermSession* session);                 // 25 rows of UTF-8, for messages
// True when the cell is in the terminal's own colours (default foreground and background).
bool TermCellDefaultColours(TermSession* session, int column, int row);
int TermBellCount(TermSession* session);
void TermCursor(TermSession* session, int& column, int& row);
// Waits until the cursor stands at a 0-based column and row.
bool TermWaitCursor(TermSession* session, int column, int row, int timeoutMs = 5000);
bool TermCursorBlock(TermSession* session);  // true for a block cursor, false for underline/bar
// Sends the program a signal (as kill does); its process id.
void TermKill(TermSession* session, int signal);
int TermPid(TermSession* session);
// The terminal's local modes (termios c_lflag) as they are now, also after the program ended.
unsigned TermLocalModes(TermSession* session);
// Closes the terminal's master side: the program sees its input end (a hang-up).
void TermHangUp(TermSession* session);
// Changes the terminal's size (the program gets SIGWINCH).
void TermResize(TermSession* session, int rows, int cols);
// Stops the program if still running and frees everything.
void TermClose(TermSession* session);
