// Process services: environment, command line, own path, child programs,
// ending the program.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Records argv; call first in main. Also opens descriptors 0, 1 and 2 onto
// /dev/null where they are closed, and catches the interrupt, hang-up and
// terminate signals (see interrupt.h).
void ProcessInit(int argc, char** argv);

// The value of an environment variable, the name matched without regard to case.
bool GetEnv(std::string_view name, std::string& value);
std::string GetEnvOr(std::string_view name, std::string_view fallback = "");

std::string FirstParam();   // argv[1] or ""
std::string CommandTail();  // the words of argv after the program, joined by blanks, with a leading
                            // blank when not empty
std::string OwnHostPath();  // /proc/self/exe

// Runs a child program given by its DOS path with a DOS command tail, and
// waits for it. With the screen up (TerminalActive) the child shares it, as
// under DOS: it runs on an 80x25 pseudo-terminal, what it writes goes
// through the console at the cursor (UTF-8 back to CP437, escape sequences
// dropped, the screen drawn as it comes), and the user's keys go to it;
// without the screen it writes to the program's own output. The child gets the drive map and its
// current folder from the current DOS directory. Returns 0 when the program ran (exitCode holds its
// code), else a DOS error (2 not found, 3 no such folder, 5 not a file, 8 not enough memory, 11 bad
// format or not executable, 15 unmapped drive). Trailing blanks of the name are dropped; a NAME.EXE
// or NAME.COM that is missing is also looked for as NAME, the way host programs are named.
// The terminal's interrupt key goes to the child alone; a hang-up or a request to terminate
// is passed on to it, and once it has ended the program ends too (see interrupt.h).
uint16_t RunChild(std::string_view dosProgram, std::string_view tail, int& exitCode);

// Hooks run before the process ends (the terminal restores itself).
using ExitHook = void (*)();
void AddExitHook(ExitHook hook);

// Ends the program with an exit code: the files still being written are
// dropped (DosDiscardPendingWrites), then the exit hooks run.
[[noreturn]] void EndProgram(int code);
// The run-time error stop: the files still being written dropped, the exit
// hooks run, then "Runtime error N" on a line of its own, exit code N.
[[noreturn]] void RunTimeError(int code);

}  // namespace platform
