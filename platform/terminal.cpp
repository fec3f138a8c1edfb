// The screen cells drawn in the terminal through ncursesw.
#include "platform/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <strings.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/interrupt.h"
#include "platform/key_sequence.h"
#include "platform/process.h"
#include "platform/video.h"

namespace platform {
namespace {

// ANSI index of each PC colour 0-7 (PC order: black, blue, green, cyan, red,
// magenta, brown, light grey).
constexpr int DosToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum class ColourMode { Mono, Eight, Sixteen };

constexpr const char* TooSmallMessage =
    "The screen needs a terminal of at least 80 x 25: please make the window larger.";
constexpr const char* TooSmallKeysMessage = "Keys typed until then are ignored.";
// Consecutive failed reads without a key or a hang-up before input counts as ended.
constexpr int MaxFailedReads = 50;
constexpr int EscChar = 27;
constexpr int InterruptChar = 3;
// How long a key's sequence may take: the byte after an ESC comes at once
// (else the ESC was the ESC key), the rest of a started sequence may lag.
constexpr int LoneEscWaitMs = 30;
constexpr int SequenceWaitMs = 200;
constexpr int SwallowedKey = -3;

SCREEN* Screen = nullptr;
bool Active = false;
bool Suspended = false;
bool HookAdded = false;
ColourMode Mode = ColourMode::Mono;
int Colours = 0;
Cell Drawn[ScreenCells];
bool RedrawAll = true;
bool TooSmall = false;
int ShownShape = -1;                   // cursor shape last sent: 0 hidden, 1 underline, 2 block
const char* SetCursorStyle = nullptr;  // the Ss capability, or null
// Whether the locale is UTF-8; without it the box and shade glyphs come from
// the terminal's alternate character set and the others as ASCII.
bool Utf8 = true;
// Said after the last screen when the locale is not UTF-8 and one is at hand.
std::string LocaleAdvice;

void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void WriteAll(const std::string& text) {
  WriteAll(text.data(), text.size());
}

int PutByte(int c) {
  char byte = static_cast<char>(c);
  WriteAll(&byte, 1);
  return c;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

// The variable that decides the character set: LC_ALL, then LC_CTYPE, then LANG.
const char* DecidingLocaleVariable() {
  for (const char* name : {"LC_ALL", "LC_CTYPE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return name;
  }
  return "LANG";
}

// Advice only helps where the UTF-8 locale it names exists.
std::string AdviceForLocale() {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return {};
  freelocale(utf8);
  return std::string("The screen was drawn without UTF-8: ") + DecidingLocaleVariable() +
         "=C.UTF-8 shows all of its glyphs.";
}

// Kept short: with the program's name it fits one line of 80 columns.
std::string TermAdvice() {
  return "set TERM to your terminal, e.g. TERM=xterm";
}

void SetUpColours() {
  Colours = 0;
  Mode = ColourMode::Mono;
  if (!has_colors() || start_color() == ERR) return;
  Colours = COLORS;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    Mode = ColourMode::Sixteen;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        init_pair(static_cast<short>(bg * 16 + fg + 1), static_cast<short>(DosToTerminalColour(fg)),
                  static_cast<short>(DosToAnsi[bg]));
      }
    }
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    // Pair 0 cannot be changed: it is black on black through the assumed defaults.
    Mode = ColourMode::Eight;
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    for (int pair = 1; pair < 64; ++pair) {
      init_pair(static_cast<short>(pair), static_cast<short>(DosToAnsi[pair % 8]),
                static_cast<short>(DosToAnsi[pair / 8]));
    }
  }
}

void AttrToCurses(uint8_t attr, attr_t& attrs, short& pair) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
  pair = 0;
  switch (Mode) {
    case ColourMode::Sixteen:
      pair = static_cast<short>(bg * 16 + fg + 1);
      break;
    case ColourMode::Eight:
      pair = static_cast<short>(bg * 8 + (fg & 7));
      if (fg & 8) attrs |= A_BOLD;
      break;
    case ColourMode::Mono:
      // The monochrome adapter: reverse for a light background, bright, underline.
      if (bg == 7) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
      if ((fg & 7) == 1) attrs |= A_UNDERLINE;
      break;
  }
}

void DrawCell(int column, int row, Cell cell) {
  attr_t attrs;
  short pair;
  AttrToCurses(cell.Attr, attrs, pair);
  if (!Utf8) {
    bool acs = false;
    char c = Cp437Narrow(cell.Char, acs);
    chtype glyph = acs ? NCURSES_ACS(c) : static_cast<chtype>(static_cast<unsigned char>(c));
    mvaddch(row, column, glyph | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
    return;
  }
  wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.Char)), 0};
  cchar_t cc;
  setcchar(&cc, glyph, attrs, pair, nullptr);
  mvadd_wch(row, column, &cc);
}

void ShowCursorShape() {
  uint16_t shape = VideoCursorShape();
  int start = (shape >> 8) & 0x1F;
  // Start line bit 5 hides the cursor; a shape from the top lines is a block.
  int wanted = (shape & 0x2000) ? 0 : (start < 4 ? 2 : 1);
  if (wanted == ShownShape) return;
  ShownShape = wanted;
  if (wanted == 0) {
    curs_set(0);
  } else if (SetCursorStyle != nullptr) {
    curs_set(1);
    tputs(tiparm(SetCursorStyle, wanted == 2 ? 2 : 4), 1, PutByte);
  } else {
    curs_set(wanted == 2 ? 2 : 1);
  }
}

void DrawTooSmall() {
  erase();
  attrset(A_NORMAL);
  mvaddnstr(0, 0, TooSmallMessage, COLS);
  mvaddnstr(1, 0, TooSmallKeysMessage, COLS);
  refresh();
}

void ShutdownHook() {
  TerminalShutdown();
}

// The terminal as the shell had it, and what puts the screen back, for a
// second signal that ends the program before the first was acted on.
termios ShellModes;
std::string ImmediateRestoreBytes;

void PrepareImmediateRestore(bool haveModes) {
  ImmediateRestoreBytes.clear();
  if (exit_ca_mode != nullptr) ImmediateRestoreBytes += exit_ca_mode;
  if (cursor_normal != nullptr) ImmediateRestoreBytes += cursor_normal;
  if (SetCursorStyle != nullptr) ImmediateRestoreBytes += "\033[0 q";
  ImmediateRestoreBytes += "\033[0m\r\n";
  SetImmediateRestore(haveModes ? &ShellModes : nullptr, ImmediateRestoreBytes.c_str());
}

// Waits for input or a signal, at most timeoutMs (negative: no limit): 1
// when input is there, 0 when the time ran out, -1 when a signal came.
int AwaitInput(int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {InterruptWaitFd(), POLLIN, 0}};
  int ready = poll(fds, 2, timeoutMs);
  if (ready == 0) return 0;
  if (ready < 0 || fds[1].revents != 0 || InterruptPending() != 0) return -1;
  return 1;
}

bool IsBlank(uint8_t c) {
  return c == 0 || c == ' ' || c == 0xFF;
}

// SGR codes that give a cell's attribute on the normal screen. Light grey
// on black, the PC's own text colour, and blanks on black are left in the
// terminal's own colours, as they are its screen around the program's.
std::string AttrEscape(uint8_t attr, uint8_t c) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  std::string out = "\033[0";
  if ((attr & 0x7F) == 0x07 || (bg == 0 && IsBlank(c))) {
    if ((attr & 0x80) && !IsBlank(c)) out += ";5";
    return out + "m";
  }
  if (Mode == ColourMode::Mono) {
    if (bg == 7) out += ";7";
    if (fg & 8) out += ";1";
    if ((fg & 7) == 1) out += ";4";
  } else {
    int ansiFg = DosToAnsi[fg & 7];
    if ((fg & 8) && Mode == ColourMode::Sixteen) {
      out += ";" + std::to_string(90 + ansiFg);
    } else {
      if (fg & 8) out += ";1";
      out += ";" + std::to_string(30 + ansiFg);
    }
    out += ";" + std::to_string(40 + DosToAnsi[bg]);
  }
  if (attr & 0x80) out += ";5";
  return out + "m";
}

// A capability string without its padding ("$<5>"), as it is written here
// directly; empty when the terminal has none.
std::string Capability(const char* value) {
  std::string out;
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return out;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      while (*p != '\0' && *p != '>') ++p;
      if (*p == '\0') break;
      continue;
    }
    out.push_back(*p);
  }
  return out;
}

// One row of the last screen: SGR codes where the colours change, glyphs as
// UTF-8, or without it through the alternate character set and ASCII.
void AppendRow(std::string& out, const Cell* cells, int row) {
  const std::string enterAcs = Utf8 ? "" : Capability(enter_alt_charset_mode);
  const std::string exitAcs = Utf8 ? "" : Capability(exit_alt_charset_mode);
  std::string lastSgr;
  bool inAcs = false;
  for (int column = 0; column < ScreenColumns; ++column) {
    Cell cell = cells[row * ScreenColumns + column];
    std::string sgr = AttrEscape(cell.Attr, cell.Char);
    if (sgr != lastSgr) {
      out += sgr;
      lastSgr = sgr;
    }
    if (Utf8) {
      out += Cp437ToUtf8(cell.Char);
      continue;
    }
    bool acs = false;
    char c = Cp437Narrow(cell.Char, acs);
    bool useAcs = false;
    if (acs) {
      chtype glyph = NCURSES_ACS(c);
      c = static_cast<char>(glyph & A_CHARTEXT);
      useAcs = (glyph & A_ALTCHARSET) != 0 && !enterAcs.empty();
    }
    if (useAcs != inAcs) out += useAcs ? enterAcs : exitAcs;
    inAcs = useAcs;
    out.push_back(c);
  }
  if (inAcs) out += exitAcs;
  out += "\033[0m";
}

// The last screen once more on the normal screen. The shell then goes on on
// a fresh line at or below the cursor's, and below every row that shows
// something, so that nothing it prints lands inside a box.
void PrintLastScreen() {
  std::string out;
  const Cell* cells = VideoCells();
  int lastShown = -1;
  for (int row = 0; row < ScreenRows; ++row) {
    AppendRow(out, cells, row);
    if (row + 1 < ScreenRows) out += "\r\n";
    for (int column = 0; column < ScreenColumns; ++column) {
      if (!IsBlank(cells[row * ScreenColumns + column].Char)) lastShown = row;
    }
  }
  int column, row;
  VideoGetCursor(column, row);
  int promptRow = column == 0 ? row : row + 1;
  if (promptRow <= lastShown) promptRow = lastShown + 1;
  if (promptRow >= ScreenRows) {
    out += "\r\n";
  } else {
    if (promptRow < ScreenRows - 1)
      out += "\033[" + std::to_string(ScreenRows - 1 - promptRow) + "A";
    out += "\r";
  }
  if (SetCursorStyle != nullptr) out += "\033[0 q";
  if (!LocaleAdvice.empty()) out += LocaleAdvice + "\r\n";
  WriteAll(out);
}

// One character from the terminal as ncurses gives it (a resize is acted
// on here): a code point, TerminalFunctionKey + an ncurses key code,
// TerminalNoKey when nothing came in time or a signal is pending, -1 at the
// end of input.
int NextChar(int timeoutMs) {
  int failed = 0;
  for (;;) {
    if (InterruptPending() != 0) return TerminalNoKey;
    // Keys the screen library holds already come without a wait; the wait
    // itself watches the input and the signals together, so that a signal
    // arriving just before it is not slept through.
    wtimeout(stdscr, 0);
    wint_t ch = 0;
    int result = wget_wch(stdscr, &ch);
    if (result == ERR && timeoutMs != 0) {
      int ready = AwaitInput(timeoutMs);
      if (ready == 0) return TerminalNoKey;
      if (ready < 0) continue;  // a signal: a pending one is seen above, a resize below
      wtimeout(stdscr, -1);
      result = wget_wch(stdscr, &ch);
    }
    if (result == KEY_CODE_YES) {
      if (ch == KEY_RESIZE) {
        RedrawAll = true;
        TerminalRefresh();
        if (timeoutMs >= 0) return TerminalNoKey;
        continue;
      }
      return TerminalFunctionKey + static_cast<int>(ch);
    }
    if (result == OK) return static_cast<int>(ch);
    // No key: a hang-up or closed input is the end; otherwise a timeout or a signal.
    if (InterruptPending() != 0) return TerminalNoKey;
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL))) return -1;
    if (timeoutMs >= 0) return TerminalNoKey;
    if (++failed >= MaxFailedReads) return -1;
  }
}

// The key of an ESC and of what came with it: the ESC key when nothing
// followed at once, else the key of the whole sequence (SwallowedKey when
// it names none).
int ReadEscKey() {
  std::u32string rest;
  for (;;) {
    int ch = NextChar(rest.empty() ? LoneEscWaitMs : SequenceWaitMs);
    if (ch == TerminalNoKey && InterruptPending() != 0) return TerminalNoKey;
    bool ended = ch < 0 || ch >= TerminalFunctionKey;
    if (!ended) rest.push_back(static_cast<char32_t>(ch));
    uint16_t bios = 0;
    switch (DecodeEscSequence(rest, ended, bios)) {
      case EscDecode::More:
        continue;
      case EscDecode::Key:
        return (bios & 0xFF) != 0 ? (bios & 0xFF) : TerminalBiosKey + bios;
      case EscDecode::Swallow:
        return SwallowedKey;
    }
  }
}

}  // namespace

int DosToTerminalColour(int dosColour) {
  return DosToAnsi[dosColour & 7] + (dosColour & 8);
}

int TerminalToDosColour(int terminalColour) {
  for (int i = 0; i < 8; ++i) {
    if (DosToAnsi[i] == (terminalColour & 7)) return i + (terminalColour & 8);
  }
  return 0;
}

bool TerminalInit(std::string& error) {
  if (Active) return true;
  setlocale(LC_ALL, "");
  Utf8 = LocaleIsUtf8();
  LocaleAdvice = Utf8 ? std::string() : AdviceForLocale();
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "This program needs a terminal for its input and output.";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set: " + TermAdvice();
    return false;
  }
  // The program's own handlers are in place first: the screen library then
  // leaves the interrupt and terminate signals to it.
  InterruptInit();
  bool haveModes = tcgetattr(STDIN_FILENO, &ShellModes) == 0;
  // The description is looked at first, so that a terminal that is unknown
  // or cannot place the cursor is refused before the screen is touched.
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    error = std::string("TERM=") + term + " is unknown: " + TermAdvice();
    return false;
  }
  const bool placesCursor = cursor_address != nullptr;
  del_curterm(cur_term);
  if (!placesCursor) {
    error = std::string("TERM=") + term + " draws no screen: " + TermAdvice();
    return false;
  }
  Screen = newterm(nullptr, stdout, stdin);
  if (Screen == nullptr) {
    error = std::string("TERM=") + term + " is unknown: " + TermAdvice();
    return false;
  }
  set_term(Screen);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Key sequences are read here, not by the screen library: it would take
  // the ESC of any sequence it does not know for the ESC key.
  keypad(stdscr, FALSE);
  SetUpColours();
  char ssName[] = "Ss";
  char* ss = tigetstr(ssName);
  SetCursorStyle = (ss != nullptr && ss != reinterpret_cast<char*>(-1)) ? ss : nullptr;
  Active = true;
  Suspended = false;
  RedrawAll = true;
  ShownShape = -1;
  PrepareImmediateRestore(haveModes);
  if (!HookAdded) {
    HookAdded = true;
    AddExitHook(ShutdownHook);
    std::atexit(ShutdownHook);
  }
  TerminalRefresh();
  return true;
}

bool TerminalActive() {
  return Active;
}

void TerminalRefresh() {
  if (!Active || Suspended) return;
  bool small = LINES < ScreenRows || COLS < ScreenColumns;
  if (small) {
    if (!TooSmall) DrawTooSmall();
    TooSmall = true;
    RedrawAll = true;
    return;
  }
  if (TooSmall || RedrawAll) {
    erase();
    TooSmall = false;
  }
  Cell* cells = VideoCells();
  for (int i = 0; i < ScreenCells; ++i) {
    if (!RedrawAll && cells[i].Char == Drawn[i].Char && cells[i].Attr == Drawn[i].Attr) continue;
    DrawCell(i % ScreenColumns, i / ScreenColumns, cells[i]);
    Drawn[i] = cells[i];
  }
  RedrawAll = false;
  int column, row;
  VideoGetCursor(column, row);
  move(row, column);
  // The shape goes out before the cells, so it is in place once they show.
  ShowCursorShape();
  refresh();
  VideoClearDirty();
}

void TerminalSuspend() {
  if (!Active || Suspended) return;
  def_prog_mode();
  if (SetCursorStyle != nullptr) WriteAll("\033[0 q");
  endwin();
  Suspended = true;
}

void TerminalResume() {
  if (!Active || !Suspended) return;
  reset_prog_mode();
  Suspended = false;
  clearok(curscr, TRUE);
  RedrawAll = true;
  ShownShape = -1;
  TerminalRefresh();
}

void TerminalShutdown() {
  if (!Active) return;
  if (!Suspended) {
    TerminalRefresh();
    endwin();
  }
  PrintLastScreen();
  delscreen(Screen);
  Screen = nullptr;
  Active = false;
  Suspended = false;
}

int TerminalGetKeyTimeout(int timeoutMs) {
  if (!Active) return -1;
  for (;;) {
    int key = NextChar(timeoutMs);
    if (key == EscChar) key = ReadEscKey();
    if (key == SwallowedKey) continue;
    // Keys typed while the screen cannot be shown are dropped: they would
    // act on a screen the user does not see. The interrupt key still acts.
    if (TooSmall && key >= 0 && key != InterruptChar) {
      beep();
      continue;
    }
    return key;
  }
}

int TerminalGetKey() {
  return TerminalGetKeyTimeout(-1);
}

void TerminalBell() {
  if (!Active || Suspended) return;
  beep();
}

void TerminalBellPitch(int hertz) {
  if (!Active || Suspended || hertz <= 0) return;
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::strncmp(term, "linux", 5) != 0) return;
  refresh();
  WriteAll("\033[10;" + std::to_string(hertz) + "]");
}

int TerminalColours() {
  return Active ? Colours : 0;
}

}  // namespace platform
