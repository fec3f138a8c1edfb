// BIOS key codes from the terminal's keys.
#include "platform/keyboard.h"

#include <curses.h>
#include <poll.h>
#include <signal.h>

#include <deque>

#include "platform/cp437.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// BIOS codes waiting to be read: scripted keys and the scan code half of an
// extended key.
std::deque<uint8_t> Pending;

struct ScanKey {
  int Curses;
  uint8_t Scan;
};

constexpr ScanKey ScanKeys[] = {
    {KEY_F(1), 0x3B},  {KEY_F(2), 0x3C},  {KEY_F(3), 0x3D}, {KEY_F(4), 0x3E}, {KEY_F(5), 0x3F},
    {KEY_F(6), 0x40},  {KEY_F(7), 0x41},  {KEY_F(8), 0x42}, {KEY_F(9), 0x43}, {KEY_F(10), 0x44},
    {KEY_F(11), 0x85}, {KEY_F(12), 0x86}, {KEY_UP, 0x48},   {KEY_DOWN, 0x50}, {KEY_LEFT, 0x4B},
    {KEY_RIGHT, 0x4D}, {KEY_HOME, 0x47},  {KEY_END, 0x4F},  {KEY_IC, 0x52},   {KEY_DC, 0x53},
    {KEY_PPAGE, 0x49}, {KEY_NPAGE, 0x51}, {KEY_BTAB, 0x0F}, {KEY_B2, 0x4C},   {KEY_A1, 0x47},
    {KEY_A3, 0x49},    {KEY_C1, 0x4F},    {KEY_C3, 0x51},
};

constexpr int InterruptKey = 3;  // Ctrl-C where the terminal does not turn it into SIGINT

[[noreturn]] void EndOfInput() {
  CheckInterrupt();  // a hang-up closes the input too: it ends as a hang-up
  // The keys come from a terminal, whose hang-up can be seen on the input
  // before its signal arrives: it ends the same way.
  // (Unless hang-ups are ignored, as under nohup.)
  struct sigaction hangUp {};
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN &&
      poll(&input, 1, 0) > 0 && (input.revents & POLLHUP))
    EndOnSignal(SIGHUP);
  EndProgram(0);
}

// Queues the BIOS code(s) of a terminal key; false when it has none. The
// interrupt key ends the program here, as a signal would.
bool QueueKey(int key) {
  if (key == InterruptKey) EndOnSignal(SIGINT);
  uint8_t scan = 0;
  uint8_t code = KeyboardTranslate(key, scan);
  if (code != 0) {
    Pending.push_back(code);
    return true;
  }
  if (scan != 0) {
    Pending.push_back(0);
    Pending.push_back(scan);
    return true;
  }
  return false;
}

// Waits for the next key that has a BIOS code and queues its code(s).
void WaitForKey() {
  for (;;) {
    CheckInterrupt();
    int key = TerminalActive() ? TerminalGetKey() : -1;
    if (key == TerminalNoKey) continue;  // a signal woke the wait
    if (key < 0) EndOfInput();
    if (QueueKey(key)) return;
  }
}

}  // namespace

uint8_t KeyboardTranslate(int terminalKey, uint8_t& scanCode) {
  scanCode = 0;
  if (terminalKey >= TerminalBiosKey) {
    scanCode = static_cast<uint8_t>(terminalKey >> 8);
    return static_cast<uint8_t>(terminalKey);
  }
  if (terminalKey >= TerminalFunctionKey) {
    int key = terminalKey - TerminalFunctionKey;
    if (key == KEY_ENTER) return 13;
    if (key == KEY_BACKSPACE) return 8;
    for (const ScanKey& entry : ScanKeys) {
      if (entry.Curses == key) scanCode = entry.Scan;
    }
    return 0;
  }
  switch (terminalKey) {
    case '\n':
    case '\r':
      return 13;
    case 127:
    case 8:
      return 8;
    default:
      break;
  }
  if (terminalKey > 0 && terminalKey < 0x80) return static_cast<uint8_t>(terminalKey);
  int byte = UnicodeToCp437(static_cast<char32_t>(terminalKey));
  return byte > 0 ? static_cast<uint8_t>(byte) : 0;
}

uint8_t ReadKey() {
  if (Pending.empty()) {
    TerminalRefresh();
    WaitForKey();
  }
  uint8_t code = Pending.front();
  Pending.pop_front();
  return code;
}

bool KeyPressed() {
  if (!Pending.empty()) return true;
  if (!TerminalActive()) return false;
  TerminalRefresh();
  for (;;) {
    CheckInterrupt();
    int key = TerminalGetKeyTimeout(0);
    if (key == TerminalNoKey) {
      CheckInterrupt();
      return false;
    }
    if (key < 0) EndOfInput();
    if (QueueKey(key)) return true;
  }
}

void KeyboardFeed(std::string_view codes) {
  for (char c : codes) Pending.push_back(static_cast<uint8_t>(c));
}

void KeyboardClear() {
  Pending.clear();
}

}  // namespace platform
