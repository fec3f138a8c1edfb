// Draws the screen cells in the terminal with ncursesw: DOS colours mapped to
// the terminal's (16 colours where it has them, bold for bright on 8-colour
// terminals), CP437 glyphs (without a UTF-8 locale: boxes and shades from
// the terminal's line-drawing set, the rest as ASCII), the cursor position
// and shape. The last screen stays visible on the normal screen when the
// program ends, and the shell goes on on a fresh line below it.
#pragma once

#include <string>

namespace platform {

// Starts full-screen mode. False with a one-line message when there is no
// terminal, or TERM is unset, unknown or cannot place the cursor.
bool TerminalInit(std::string& error);
bool TerminalActive();
// Draws what changed (cells, cursor) now.
void TerminalRefresh();
// Hands the terminal back in normal mode (before a child program) and takes it again.
void TerminalSuspend();
void TerminalResume();
// Leaves full-screen mode and prints the last screen on the normal screen.
void TerminalShutdown();
// Reads one terminal key as ncurses gives it (-1 at end of input;
// TerminalNoKey once an interrupt, hang-up or terminate signal is pending,
// see interrupt.h).
int TerminalGetKey();
// The same with a wait of at most timeoutMs (negative: no limit);
// TerminalNoKey when nothing arrived in time or a signal is pending.
int TerminalGetKeyTimeout(int timeoutMs);
// Keys are code points; ncurses function keys (KEY_F(10), KEY_UP, ...) come
// as TerminalFunctionKey + the ncurses code, apart from every character, and
// keys read from ESC sequences (F10, Alt+A, ...) as TerminalBiosKey + their
// BIOS code (scan code << 8). Keys typed while the terminal is too small for
// the screen are dropped, with a bell.
constexpr int TerminalFunctionKey = 0x200000;
constexpr int TerminalBiosKey = 0x400000;
constexpr int TerminalNoKey = -2;
void TerminalBell();
// Sets the bell's pitch where the terminal can (the Linux console).
void TerminalBellPitch(int hertz);
int TerminalColours();

// The colour order of the PC (1 = blue, 4 = red) against the terminal's
// ANSI order (1 = red, 4 = blue); bright colours 8-15 keep their offset.
int DosToTerminalColour(int dosColour);
int TerminalToDosColour(int terminalColour);

}  // namespace platform
