// SIGINT, SIGHUP and SIGTERM: noted by the handler, acted on by the program.
#include "platform/interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr int CaughtSignals[] = {SIGINT, SIGHUP, SIGTERM};

volatile sig_atomic_t Pending = 0;
volatile sig_atomic_t Ending = 0;  // the end path is running
int WakePipe[2] = {-1, -1};
const termios* volatile RestoreModes = nullptr;
const char* volatile RestoreBytes = nullptr;

// Only async-signal-safe calls from here on: the handler runs them.
void WriteBytes(int fd, const char* text) {
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t n = write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// A second signal before the first was acted on: the user insists, or the
// program is stuck; end now, with no half-written file left behind.
[[noreturn]] void EndAtOnce(int signal) {
  DosDiscardPendingWrites();
  if (const termios* modes = RestoreModes) tcsetattr(STDIN_FILENO, TCSANOW, modes);
  if (const char* bytes = RestoreBytes) WriteBytes(STDOUT_FILENO, bytes);
  _exit(128 + signal);
}

void OnSignal(int signal) {
  int savedErrno = errno;
  if (Pending != 0) {
    // A terminal that went away may report it more than once.
    if (signal == SIGHUP) return;
    EndAtOnce(signal);
  }
  Pending = signal;
  if (WakePipe[1] >= 0) {
    ssize_t n = write(WakePipe[1], "!", 1);
    (void)n;
  }
  errno = savedErrno;
}

}  // namespace

void InterruptInit() {
  if (WakePipe[0] < 0 && pipe2(WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) WakePipe[0] = -1;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : CaughtSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;  // no restart: a blocked read returns, and the program looks
  for (int signal : CaughtSignals) {
    struct sigaction old = {};
    sigaction(signal, nullptr, &old);
    // A signal the program was started to ignore (nohup, a background job) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int InterruptPending() {
  return Pending;
}

void CheckInterrupt() {
  int signal = Pending;
  if (signal != 0 && !Ending) EndOnSignal(signal);
}

void EndOnSignal(int signal) {
  if (Pending == 0) Pending = signal;
  Ending = 1;
  EndProgram(128 + signal);
}

int InterruptWaitFd() {
  return WakePipe[0];
}

void SetImmediateRestore(const termios* modes, const char* bytes) {
  RestoreModes = modes;
  RestoreBytes = bytes;
}

}  // namespace platform
