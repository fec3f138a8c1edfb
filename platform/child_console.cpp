// A child program's output on the shared console and the user's keys to it.
#include "platform/child_console.h"

#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"

namespace platform {
namespace {

enum DecodeState : uint8_t {
  Text,      // plain text
  Utf8,      // inside a multi-byte character
  Escape,    // after ESC
  EscInter,  // ESC and intermediate bytes, waiting for the final byte
  Csi,       // ESC [ and parameters, waiting for the final byte
  String,    // OSC, DCS and the like, up to BEL or ST
  StringEsc  // ESC inside a string: '\' ends it
};

constexpr char Unknown = '?';
constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Del = 0x7F;
// While output streams the screen is drawn at most this often.
constexpr long RefreshMs = 30;
// How long a child that has ended may still have output on its way.
constexpr int DrainIdleMs = 50;
// How often a running child is checked for its end while it is silent
// (a program it started may hold the terminal open after it).
constexpr int ExitCheckMs = 100;
constexpr size_t ReadChunk = 4096;

char32_t Finished(const ChildOutput& s) {
  bool damaged = s.Code < s.Least || s.Code > 0x10FFFF || (s.Code >= 0xD800 && s.Code <= 0xDFFF);
  return damaged ? 0 : s.Code;
}

void PutCodePoint(char32_t code, std::string& out) {
  int byte = code == 0 ? -1 : UnicodeToCp437(code);
  out.push_back(byte < 0 ? Unknown : static_cast<char>(byte));
}

// A byte in plain text: ASCII, a control, or the lead of a UTF-8 character.
void TextByte(ChildOutput& s, uint8_t b, std::string& out) {
  if (b == Esc) {
    s.State = Escape;
  } else if (b == 0 || b == Del) {
    // fill characters a terminal does not show
  } else if (b < 0x80) {
    out.push_back(static_cast<char>(b));
  } else if (b >= 0xC2 && b <= 0xF4) {
    s.Need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    s.Least = s.Need == 3 ? 0x10000 : s.Need == 2 ? 0x800 : 0x80;
    s.Code = b & (0x3F >> s.Need);
    s.State = Utf8;
  } else {
    out.push_back(Unknown);  // a stray continuation byte or a lead byte no character has
  }
}

// Handles one byte; false when it ended the state without being used, so
// it is to be taken again as plain text.
bool StateByte(ChildOutput& s, uint8_t b, std::string& out) {
  switch (s.State) {
    case Utf8:
      if ((b & 0xC0) != 0x80) {
        out.push_back(Unknown);  // cut short
        return false;
      }
      s.Code = (s.Code << 6) | (b & 0x3F);
      if (--s.Need == 0) {
        PutCodePoint(Finished(s), out);
        s.State = Text;
      }
      return true;
    case Escape:
      if (b == '[')
        s.State = Csi;
      else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_')
        s.State = String;
      else if (b >= 0x20 && b <= 0x2F)
        s.State = EscInter;
      else if (b >= 0x30 && b <= 0x7E)
        s.State = Text;
      else if (b < 0x20 && b != Esc)
        out.push_back(static_cast<char>(b));  // a control inside a sequence still acts
      else if (b != Esc)
        return false;
      return true;
    case Csi:
    case EscInter:
      if (b == Esc)
        s.State = Escape;
      else if (b < 0x20)
        out.push_back(static_cast<char>(b));  // a control inside a sequence still acts
      else if (b > 0x7E)
        return false;
      else if (b >= (s.State == Csi ? 0x40 : 0x30))
        s.State = Text;  // the final byte
      return true;
    case String:
      if (b == 7) s.State = Text;
      if (b == Esc) s.State = StringEsc;
      return true;
    case StringEsc:
      if (b == '\\') {
        s.State = Text;
        return true;
      }
      s.State = Escape;  // a new escape: take the byte in that state
      return StateByte(s, b, out);
    default:
      return false;
  }
}

long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd out = {fd, POLLOUT, 0};
      poll(&out, 1, ExitCheckMs);
      continue;
    }
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

volatile sig_atomic_t Interrupts = 0;
volatile sig_atomic_t Quits = 0;

void OnInterrupt(int) {
  Interrupts = Interrupts + 1;
}

void OnQuit(int) {
  Quits = Quits + 1;
}

// The terminal's interrupt and quit keys reach the parent as signals: the
// parent stays, and the child gets them as the characters its terminal
// turns into the same signals.
void PassSignals(int master) {
  std::string keys;
  while (Interrupts > 0) {
    Interrupts = Interrupts - 1;
    keys.push_back('\x03');
  }
  while (Quits > 0) {
    Quits = Quits - 1;
    keys.push_back('\x1C');
  }
  WriteAll(master, keys);
}

// Sends the keys waiting at the terminal; false when its input has ended.
bool PassKeys(int master) {
  for (;;) {
    int key = TerminalGetKeyTimeout(0);
    if (key == TerminalNoKey) return true;
    if (key < 0) return false;
    WriteAll(master, ChildKeyBytes(key));
  }
}

// Reads what the child wrote and puts it on the console; false once the
// child's side of the terminal is closed.
bool ShowOutput(int master, ChildOutput& decoder) {
  char buffer[ReadChunk];
  ssize_t n = read(master, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  std::string text;
  ChildOutputDecode(decoder, std::string_view(buffer, static_cast<size_t>(n)), text);
  for (char c : text) ConWriteChar(static_cast<uint8_t>(c));
  return true;
}

bool Reaped(pid_t pid, int& status) {
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    return r == pid || (r < 0 && errno == ECHILD);
  }
}

}  // namespace

void ChildOutputDecode(ChildOutput& state, std::string_view bytes, std::string& cp437) {
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    if (state.State == Text || !StateByte(state, b, cp437)) {
      state.State = Text;
      TextByte(state, b, cp437);
    }
  }
}

std::string ChildKeyBytes(int terminalKey) {
  if (terminalKey < 0) return {};
  if (terminalKey >= TerminalFunctionKey) {
    int key = terminalKey - TerminalFunctionKey;
    if (key == KEY_ENTER) return "\r";
    if (key == KEY_BACKSPACE) return "\x7F";
    return {};
  }
  if (terminalKey == '\n' || terminalKey == '\r') return "\r";
  if (terminalKey == 8 || terminalKey == Del) return "\x7F";
  auto code = static_cast<char32_t>(terminalKey);
  std::string out;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return out;
}

void ChildConsoleRelay(int master, pid_t pid, int& status) {
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  struct sigaction pass {
  }, oldInt{}, oldQuit{};
  sigemptyset(&pass.sa_mask);
  pass.sa_handler = OnInterrupt;  // no restart: the wait wakes to pass it on
  sigaction(SIGINT, &pass, &oldInt);
  pass.sa_handler = OnQuit;
  sigaction(SIGQUIT, &pass, &oldQuit);
  Interrupts = 0;
  Quits = 0;

  ChildOutput decoder;
  bool exited = false, open = true, input = true, unshown = false;
  long drawn = 0, quiet = 0;  // when the screen was last drawn; when output last came
  while (open) {
    if (!exited && (exited = Reaped(pid, status))) quiet = NowMs();
    int wait = exited ? DrainIdleMs : ExitCheckMs;
    if (unshown) wait = static_cast<int>(RefreshMs - (NowMs() - drawn));
    pollfd fds[2] = {{master, POLLIN, 0}, {input ? STDIN_FILENO : -1, POLLIN, 0}};
    int ready = poll(fds, 2, wait < 0 ? 0 : wait);
    PassSignals(master);
    // A hang-up or a request to terminate: the child loses its terminal too.
    if (InterruptPending() != 0) break;
    if (ready < 0) continue;  // a signal
    if (fds[0].revents != 0) {
      // EIO once the child and all it started have closed the terminal.
      open = ShowOutput(master, decoder);
      unshown = true;
      quiet = NowMs();
    } else if (exited && NowMs() - quiet >= DrainIdleMs) {
      open = false;  // ended, and a program it left behind holds the terminal
    }
    if (input && fds[1].revents != 0) input = PassKeys(master);
    if (!input) open = false;  // the user's terminal is gone: so is the child's
    if (unshown && NowMs() - drawn >= RefreshMs) {
      TerminalRefresh();
      drawn = NowMs();
      unshown = false;
    }
  }
  TerminalRefresh();
  close(master);  // a child still running has lost its terminal
  if (!exited) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
}

}  // namespace platform
