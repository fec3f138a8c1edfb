// Runs the archive expander by itself on the full-screen console, in the
// installer's window, for the end-to-end tests:
//   prog_expand ARCHIVE WANTED [BARSTEP]
// ARCHIVE is a DOS path; the member is written into the current directory.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "expand/expander.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  platform::ProcessInit(argc, argv);
  if (argc < 3) {
    std::fputs("usage: prog_expand ARCHIVE WANTED [BARSTEP]\n", stderr);
    return 2;
  }
  std::string error;
  if (!platform::DrivesInit(error) || !platform::TerminalInit(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  platform::HeapInit();
  platform::ConsoleInit();
  platform::Window(8, 12, 74, 22);
  platform::ClrScr();
  WantedName = argv[2];
  BarStep = static_cast<int16_t>(argc > 3 ? std::atoi(argv[3]) : 10);
  BarCounter = 1.0;
  ExpandArchive(LenString<255>(argv[1]));
  platform::ConWriteLn("EXPANDER DONE");
  platform::ReadKey();
  platform::EndProgram(0);
}
