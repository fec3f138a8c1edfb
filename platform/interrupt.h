// The terminal's interrupt key, a hang-up and a request to terminate
// (SIGINT, SIGHUP, SIGTERM). The handlers only note the signal; the program
// acts on it where it waits or works - in its key reads and at the start of
// every file read and write, the way DOS looks for Ctrl-Break during its
// calls - and ends through the same path as every other end: the files
// being written are dropped, the exit hooks run (the terminal restored),
// and the exit code is 128 + the signal: 130 for the interrupt key, 129
// for a hang-up, 143 for a request to terminate.
#pragma once

#include <termios.h>

namespace platform {

// Catches the three signals. Called by ProcessInit, before the screen
// starts, so that the screen library leaves them to the program.
void InterruptInit();

// The signal noted and not yet acted on, or 0.
int InterruptPending();
// Ends the program (128 + the signal) when a signal is pending; else nothing.
void CheckInterrupt();
// Ends the program as the signal would: a byte 3 read from a terminal
// whose interrupt key does not raise SIGINT counts as that key.
[[noreturn]] void EndOnSignal(int signal);

// A descriptor that becomes readable once a signal is pending: a wait polls
// it beside its input, so that a signal arriving just before the wait is
// not slept through.
int InterruptWaitFd();

// What a second signal, arriving before the first was acted on, puts right
// as it ends the program at once: terminal modes set back on standard input
// and bytes written to standard output (each nullptr: none). Both must stay
// valid until they are withdrawn.
void SetImmediateRestore(const termios* modes, const char* bytes);

}  // namespace platform
