// A small program of the platform's screen side for the terminal tests:
// draws every attribute and glyph, then echoes the code of each key.
//   rows 1-8:  bg 0-7, columns 0-15: fg 0-15, glyph 0x80 + bg * 16 + fg
//   row 10:    glyphs 0x01-0x1F and 0x7F in attribute 0x1E, blinking 0x9E at column 40
//   row 19:    "KEY n A=xx" for an ASCII code, "KEY n S=xx" for a scan code
// Keys: q ends with exit code 3, b sounds the speaker, g writes a BEL
// through the console, i / u make the cursor a block / an underline, s hands
// the terminal back in normal mode for a line of output, as around a child
// program, and takes it again.
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/sound.h"
#include "platform/terminal.h"
#include "platform/video.h"

using namespace platform;

namespace {

void DrawTable() {
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      VideoPut((1 + bg) * ScreenColumns + fg, static_cast<uint8_t>(0x80 + bg * 16 + fg),
               static_cast<uint8_t>(bg << 4 | fg));
    }
  }
  for (int ch = 1; ch < 0x20; ++ch) VideoPut(10 * ScreenColumns + ch - 1, ch, 0x1E);
  VideoPut(10 * ScreenColumns + 31, 0x7F, 0x1E);
  VideoPut(10 * ScreenColumns + 40, 'X', 0x9E);
}

void Echo(int count, char kind, uint8_t code) {
  char line[32];
  std::snprintf(line, sizeof line, "KEY %d %c=%02X", count, kind, code);
  GotoXY(1, 20);
  ClrEol();
  ConWrite(line);
}

}  // namespace

int main(int argc, char** argv) {
  ProcessInit(argc, argv);
  std::string error;
  if (!TerminalInit(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ConsoleInit();
  DrawTable();
  TerminalRefresh();  // the table is out before "READY" is shown
  GotoXY(1, 1);
  ConWrite("READY");
  for (int count = 1;; ++count) {
    uint8_t key = ReadKey();
    if (key == 0) {
      Echo(count, 'S', ReadKey());
      continue;
    }
    Echo(count, 'A', key);
    switch (key) {
      case 'q':
        EndProgram(3);
      case 'b':
        Sound(440);
        Delay(20);
        NoSound();
        break;
      case 'g':
        ConWriteChar(7);
        break;
      case 'i':
        VideoSetCursorShape(0x0107);
        break;
      case 'u':
        VideoSetCursorShape(0x0607);
        break;
      case 's':
        TerminalSuspend();
        std::fputs("OUTSIDE\r\n", stdout);
        std::fflush(stdout);
        TerminalResume();
        break;
      default:
        break;
    }
  }
}
