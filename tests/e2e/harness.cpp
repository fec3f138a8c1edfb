// Runs a program under a pseudo-terminal and reads its screen back with
// libvterm: glyphs as CP437, colours as DOS attributes, cursor and bells.
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/terminal.h"

struct TermSession {
  // The pty's master side; -1 once TermHangUp has closed it.
  int Fd = -1;
  pid_t Pid = -1;
  VTerm* Vt = nullptr;
  VTermScreen* Screen = nullptr;
  int Rows = 25;
  int Cols = 80;
  bool EightColours = false;  // bold with a colour below 8 is the bright colour
  int Bells = 0;
  bool CursorBlock = true;  // the terminal's default shape
  // Set once the child has been reaped. Its pid may then belong to another process, so no signal
  // may be sent to it.
  bool Exited = false;
  // Set when reading ends or after TermHangUp; from then on TermPump only looks for the exit
  // status.
  bool InputClosed = false;
  int ExitCode = -1;
};

namespace {

constexpr int PumpSliceMs = 50;

// Uses the monotonic clock, so that setting the system time cannot stretch or cut short a
// deadline.
long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

int OnBell(void* user) {
  ++static_cast<TermSession*>(user)->Bells;
  return 1;
}

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORSHAPE) {
    static_cast<TermSession*>(user)->CursorBlock = value->number == VTERM_PROP_CURSORSHAPE_BLOCK;
  }
  return 1;
}

// Bytes libvterm produces for keys (and answers to queries) go to the program.
void OnOutput(const char* bytes, size_t length, void* user) {
  TermSession* session = static_cast<TermSession*>(user);
  while (length > 0) {
    // A write may take only part of the bytes, so the loop carries on with the rest. On an error,
    // such as a closed Fd, what is left is dropped.
    ssize_t n = write(session->Fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

// Filled by position: the property callback has to stay in the fourth slot and the bell in the
// fifth.
const VTermScreenCallbacks ScreenCallbacks = {
    nullptr, nullptr, nullptr, OnTermProp, OnBell, nullptr, nullptr, nullptr,
};

void RecordExit(TermSession* session, int status) {
  session->Exited = true;
  if (WIFEXITED(status)) {
    session->ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Follows the shell's convention: a program ended by SIGTERM (15) gives 143.
    session->ExitCode = 128 + WTERMSIG(status);
  }
}

void CheckExit(TermSession* session) {
  if (session->Exited) return;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so this never blocks. A match also
  // reaps the child, which can happen only once; hence the test of Exited above.
  if (waitpid(session->Pid, &status, WNOHANG) == session->Pid) RecordExit(session, status);
}

// Runs in the forked child and ends in execv or _exit. _exit is used so that the copy of the test
// process neither flushes inherited stdio buffers nor runs exit handlers. The environment is built
// in layers: defaults, then Unset, then Env, so an entry in Env wins over both others.
[[noreturn]] void StartChild(const TermLaunch& launch) {
  bool langGiven = false;
  for (const auto& entry : launch.Env)
    langGiven |= entry.first == "LANG" || entry.first == "LC_ALL";
  if (!langGiven) {
    // LC_ALL would override LANG, so it has to go for the UTF-8 default to take effect.
    unsetenv("LC_ALL");
    setenv("LANG", "C.UTF-8", 1);
  }
  setenv("TERM", launch.Term.c_str(), 1);
  for (const std::string& name : launch.Unset) unsetenv(name.c_str());
  for (const auto& entry : launch.Env) setenv(entry.first.c_str(), entry.second.c_str(), 1);
  if (!launch.WorkDir.empty() && chdir(launch.WorkDir.c_str()) != 0) _exit(126);
  termios modes;
  // Done before execv, so the program already starts with these modes on its terminal.
  if (!launch.SignalKeys && tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_lflag &= static_cast<tcflag_t>(~ISIG);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.Program.c_str()));
  for (const std::string& arg : launch.Args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(launch.Program.c_str(), argv.data());
  _exit(127);
}

VTermScreenCell CellAt(TermSession* session, int column, int row) {
  VTermScreenCell cell;
  // Zeroed so that a position for which libvterm supplies no cell reads as a blank in the fallback
  // colours.
  std::memset(&cell, 0, sizeof cell);
  VTermPos pos = {row, column};
  vterm_screen_get_cell(session->Screen, pos, &cell);
  return cell;
}

// A colour as a DOS colour number (defaults: light grey on black).
int DosColour(const VTermColor& colour, int fallback) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return fallback;
  // Only the 16 base colours have a DOS number; higher palette indexes and RGB colours take the
  // fallback.
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    return platform::TerminalToDosColour(colour.indexed.idx);
  }
  return fallback;
}

}  // namespace

TermSession* TermStart(const TermLaunch& launch) {
  // Tested before the fork, so that a missing program gives nullptr here instead of a child that
  // ends with 127.
  if (access(launch.Program.c_str(), X_OK) != 0) return nullptr;
  TermSession* session = new TermSession;
  session->Rows = launch.Rows;
  session->Cols = launch.Cols;
  session->EightColours = launch.Term.rfind("linux", 0) == 0 || launch.Term == "screen";
  winsize size = {};
  size.ws_row = static_cast<unsigned short>(launch.Rows);
  size.ws_col = static_cast<unsigned short>(launch.Cols);
  pid_t pid = forkpty(&session->Fd, nullptr, nullptr, &size);
  if (pid < 0) {
    delete session;
    return nullptr;
  }
  if (pid == 0) StartChild(launch);
  session->Pid = pid;
  // Keeps programs started later from inheriting this master side. An inherited copy would hold
  // the terminal open after TermHangUp, and the hang-up would not reach the program.
  fcntl(session->Fd, F_SETFD, FD_CLOEXEC);
  session->Vt = vterm_new(launch.Rows, launch.Cols);
  vterm_set_utf8(session->Vt, 1);
  vterm_output_set_callback(session->Vt, OnOutput, session);
  session->Screen = vterm_obtain_screen(session->Vt);
  vterm_screen_enable_altscreen(session->Screen, 1);
  vterm_screen_set_callbacks(session->Screen, &ScreenCallbacks, session);
  vterm_screen_reset(session->Screen, 1);
  return session;
}

void TermSendText(TermSession* session, std::string_view text) {
  // Goes straight to the pty, bypassing libvterm's key encoding.
  OnOutput(text.data(), text.size(), session);
}

void TermSendKey(TermSession* session, TermKey key) {
  VTermKey code = VTERM_KEY_NONE;
  switch (key) {
    case TermKey::F10:
      code = static_cast<VTermKey>(VTERM_KEY_FUNCTION(10));
      break;
    case TermKey::Up:
      code = VTERM_KEY_UP;
      break;
    case TermKey::Down:
      code = VTERM_KEY_DOWN;
      break;
    case TermKey::Left:
      code = VTERM_KEY_LEFT;
      break;
    case TermKey::Right:
      code = VTERM_KEY_RIGHT;
      break;
    case TermKey::Home:
      code = VTERM_KEY_HOME;
      break;
    case TermKey::End:
      code = VTERM_KEY_END;
      break;
    case TermKey::Ins:
      code = VTERM_KEY_INS;
      break;
    case TermKey::Del:
      code = VTERM_KEY_DEL;
      break;
    case TermKey::Enter:
      code = VTERM_KEY_ENTER;
      break;
    case TermKey::Backspace:
      code = VTERM_KEY_BACKSPACE;
      break;
    case TermKey::Esc:
      code = VTERM_KEY_ESCAPE;
      break;
    case TermKey::Tab:
      code = VTERM_KEY_TAB;
      break;
  }
  // libvterm encodes the key for the modes the program has set, for example an arrow as ESC [ A or
  // ESC O A, and passes the bytes to OnOutput.
  vterm_keyboard_key(session->Vt, code, VTERM_MOD_NONE);
}

// Waits up to waitMs for the first output only, then drains what is ready and checks for the exit.
// Feeding libvterm also makes it answer the program's queries through OnOutput, so a program
// waiting for such an answer needs the session pumped.
void TermPump(TermSession* session, int waitMs) {
  if (session->InputClosed) {
    CheckExit(session);
    return;
  }
  char buffer[8192];
  int wait = waitMs;
  for (;;) {
    pollfd fd = {session->Fd, POLLIN, 0};
    int ready = poll(&fd, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = read(session->Fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // On Linux a master whose other side is closed fails with EIO rather than giving 0; both end
    // up here.
    if (n <= 0) {
      // The program closed its terminal (it ended).
      session->InputClosed = true;
      break;
    }
    vterm_input_write(session->Vt, buffer, static_cast<size_t>(n));
    wait = 0;  // take what else is ready without waiting again
  }
  CheckExit(session);
}

namespace {

// A row holds one byte per cell, so the string index is the screen column. With row -1 and a
// column given, the text may start at that column on any row.
bool TextShown(TermSession* session, std::string_view text, int row, int column) {
  int firstRow = row < 0 ? 0 : row;
  int lastRow = row < 0 ? session->Rows - 1 : row;
  for (int r = firstRow; r <= lastRow && r < session->Rows; ++r) {
    std::string line = TermRowText(session, r);
    if (column >= 0) {
      // compare throws when the start lies beyond the end of the string.
      if (static_cast<size_t>(column) > line.size()) return false;
      if (line.compare(static_cast<size_t>(column), text.size(), text) == 0) return true;
    } else if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Pumps until the condition holds or the time is up.
template <typename Condition>
bool WaitFor(TermSession* session, int timeoutMs, Condition condition) {
  long deadline = NowMs() + timeoutMs;
  for (;;) {
    // Pumping and testing come before the clock is read, so even a timeout of 0 gets one full
    // check.
    TermPump(session, 0);
    if (condition()) return true;
    long left = deadline - NowMs();
    if (left <= 0) return false;
    if (session->InputClosed) {
      // Nothing more can arrive; only the exit status may still change.
      CheckExit(session);
      if (session->Exited) return condition();
      // TermPump returns at once when the input is closed; the 5 ms pause keeps this loop from
      // spinning.
      timespec pause = {0, 5 * 1000000L};
      nanosleep(&pause, nullptr);
      continue;
    }
    // Short slices let a change that brings no output, such as the exit, be noticed within about
    // 50 ms. With 30 ms left the slice is 30.
    TermPump(session, static_cast<int>(left < PumpSliceMs ? left : PumpSliceMs));
  }
}

}  // namespace

bool TermWaitText(TermSession* session, std::string_view cp437Text, int row, int column,
                  int timeoutMs) {
  return WaitFor(session, timeoutMs, [&] { return TextShown(session, cp437Text, row, column); });
}

bool TermWaitGone(TermSession* session, std::string_view cp437Text, int timeoutMs) {
  // Also true at once when the text has not been drawn yet, so wait for it to appear before
  // waiting for it to go.
  return WaitFor(session, timeoutMs, [&] { return !TextShown(session, cp437Text, -1, -1); });
}

bool TermWaitExit(TermSession* session, int& exitCode, int timeoutMs) {
  bool ended = WaitFor(session, timeoutMs, [&] { return session->Exited; });
  // What the program wrote last may still be on its way through the pty:
  // read until its side is closed.
  if (ended) WaitFor(session, 1000, [&] { return session->InputClosed; });
  TermPump(session, 0);
  exitCode = session->ExitCode;
  return ended;
}

uint8_t TermCellChar(TermSession* session, int column, int row) {
  VTermScreenCell cell = CellAt(session, column, row);
  // A cell that was never written or was erased holds no character.
  if (cell.chars[0] == 0) return ' ';
  int byte = platform::UnicodeToCp437(cell.chars[0]);
  return byte < 0 ? '?' : static_cast<uint8_t>(byte);
}

uint8_t TermCellAttr(TermSession* session, int column, int row) {
  VTermScreenCell cell = CellAt(session, column, row);
  int fg = DosColour(cell.fg, 7);
  int bg = DosColour(cell.bg, 0);
  // Swapped before the bold rule, so that bold brightens the colour the glyph is really drawn in.
  if (cell.attrs.reverse) std::swap(fg, bg);
  if (session->EightColours && cell.attrs.bold && fg < 8) fg += 8;
  // The background keeps three bits because bit 7 means blinking. Bold light grey (7) on blue (1)
  // with EightColours gives 15 and 1, hence 0x1F, or 0x9F when blinking.
  int attr = ((bg & 7) << 4) | (fg & 15);
  if (cell.attrs.blink) attr |= 0x80;
  return static_cast<uint8_t>(attr);
}

// Tells cells left in the terminal's colours from cells explicitly set to light grey on black;
// TermCellAttr gives 0x07 for both.
bool TermCellDefaultColours(TermSession* session, int column, int row) {
  VTermScreenCell cell = CellAt(session, column, row);
  return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) &&
         !cell.attrs.reverse;
}

std::string TermRowText(TermSession* session, int row) {
  std::string line;
  for (int column = 0; column < session->Cols; ++column) {
    line.push_back(static_cast<char>(TermCellChar(session, column, row)));
  }
  return line;
}

std::string TermScreenDump(TermSession* session) {
  std::string dump;
  for (int row = 0; row < session->Rows; ++row) {
    dump += platform::Cp437ToUtf8(TermRowText(session, row));
    dump += '\n';
  }
  return dump;
}

int TermBellCount(TermSession* session) {
  return session->Bells;
}

void TermCursor(TermSession* session, int& column, int& row) {
  // Reads the state as of the last pump; it does not fetch new output itself.
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(session->Vt), &pos);
  column = pos.col;
  row = pos.row;
}

bool TermWaitCursor(TermSession* session, int column, int row, int timeoutMs) {
  // Time is counted in rounds of a nominal 50 ms, so 5000 allows 101 of them; a round ends sooner
  // when output arrives.
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    TermPump(session, 50);
    int x = -1, y = -1;
    TermCursor(session, x, y);
    if (x == column && y == row) return true;
  }
  return false;
}

bool TermCursorBlock(TermSession* session) {
  return session->CursorBlock;
}

void TermClose(TermSession* session) {
  if (session == nullptr) return;
  CheckExit(session);
  if (!session->Exited) {
    kill(session->Pid, SIGTERM);
    long deadline = NowMs() + 2000;
    while (!session->Exited && NowMs() < deadline) {
      // Keeps reading while the program shuts down, since one blocked on writing to a full pty
      // could not end.
      TermPump(session, 20);
      if (session->InputClosed) {
        timespec pause = {0, 5 * 1000000L};
        nanosleep(&pause, nullptr);
      }
    }
    if (!session->Exited) {
      kill(session->Pid, SIGKILL);
      int status = 0;
      // Blocks until the killed child is reaped, so that no zombie is left behind.
      waitpid(session->Pid, &status, 0);
    }
  }
  if (session->Fd >= 0) close(session->Fd);
  // Freed after the last pump; Screen belongs to Vt and goes with it.
  vterm_free(session->Vt);
  delete session;
}

void TermKill(TermSession* session, int signal) {
  // Reaps a child that has already ended first, so that the signal cannot hit a reused pid.
  CheckExit(session);
  if (!session->Exited) kill(session->Pid, signal);
}

int TermPid(TermSession* session) {
  return session->Pid;
}

unsigned TermLocalModes(TermSession* session) {
  termios modes;
  // Asked through the master side, which stays open after the program has ended. A result of 0
  // also stands for a failed query.
  if (session->Fd < 0 || tcgetattr(session->Fd, &modes) != 0) return 0;
  return static_cast<unsigned>(modes.c_lflag);
}

void TermHangUp(TermSession* session) {
  if (session->Fd >= 0) close(session->Fd);
  session->Fd = -1;
  // Stops TermPump from polling the closed handle. The screen keeps its last contents, and the
  // exit can still be waited for.
  session->InputClosed = true;
}

void TermResize(TermSession* session, int rows, int cols) {
  winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (session->Fd >= 0) ioctl(session->Fd, TIOCSWINSZ, &size);
  session->Rows = rows;
  session->Cols = cols;
  // The pty, the session's own size and libvterm must agree, or row reads and the program's
  // drawing would use different dimensions.
  vterm_set_size(session->Vt, rows, cols);
}
