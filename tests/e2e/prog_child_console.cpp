// A parent and child on one screen, for the end-to-end tests:
//   prog_child_console PROGRAM   the parent: draws a title, opens a window
//       in white on blue, writes "PARENT", starts the DOS path PROGRAM with
//       the tail " CHILD", then writes "BACK n" (n the child's exit code, or
//       "ERR n" for a start error) and ends with that number after a key.
//   prog_child_console CHILD     the child: writes lines through the plain
//       DOS console (a screen-clearing escape first, a backspace, a bell,
//       CP437 box glyphs, a line longer than the window) and asks Y/N; it
//       ends with 5 for Y and 6 otherwise.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/dos_stdio.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/terminal.h"

using namespace platform;

namespace {

int Child() {
  const char escapes[] = "\033[2J\033[H\033]0;title\007";
  if (write(STDOUT_FILENO, escapes, sizeof escapes - 1) < 0) return 1;
  StdWrite("Line one\r\n");
  StdWrite("ab\bc\a\r\n");
  StdWrite("Box \xC9\xCD\xBB \x01\r\n");
  for (int i = 0; i < 62; ++i) StdWriteByte(static_cast<uint8_t>('0' + i % 10));
  StdWrite("\r\nGo on? [Y/N]: ");
  int key = StdReadKeyEcho();
  StdWrite("\r\n");
  StdFlush();
  return key == 'Y' || key == 'y' ? 5 : 6;
}

}  // namespace

int main(int argc, char** argv) {
  ProcessInit(argc, argv);
  if (argc < 2) {
    std::fputs("usage: prog_child_console PROGRAM | CHILD\n", stderr);
    return 2;
  }
  if (std::string(argv[1]) == "CHILD") return Child();
  std::string error;
  if (!DrivesInit(error) || !TerminalInit(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ConsoleInit();
  SetTextAttr(0x07);
  ClrScr();
  ConWrite("CHILD CONSOLE TEST");
  Window(11, 6, 70, 20);
  SetTextAttr(0x1F);
  ClrScr();
  ConWriteLn("PARENT");
  int code = 0;
  uint16_t err = RunChild(argv[1], " CHILD", code);
  if (err != 0) {
    ConWrite("BACK ERR ");
    ConWriteInt(err);
    code = err;
  } else {
    ConWrite("BACK ");
    ConWriteInt(code);
  }
  ConWriteLn();
  ReadKey();
  EndProgram(code);
}
