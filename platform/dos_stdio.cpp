// The plain DOS console: CP437 bytes to standard output in UTF-8, keys read
// with echo.
#include "platform/dos_stdio.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/cp437.h"
#include "platform/interrupt.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr size_t FlushThreshold = 4096;
constexpr int Interrupted = -2;  // a signal is pending: the read gave up
constexpr int InterruptKey = 3;  // Ctrl-C where the terminal does not turn it into SIGINT

std::string OutBuffer;
bool LineOpen = false;  // the last byte written did not end a line
bool HookAdded = false;
termios KeyModes;  // the terminal's modes around a raw key read

bool PassedThrough(uint8_t byte) {
  return byte == 7 || byte == 8 || byte == 10 || byte == 13;
}

// At the end: what is buffered goes out, and after an interrupt a line
// left open is ended, so that the shell's prompt starts on a line of its own.
void EndHook() {
  if (InterruptPending() != 0 && LineOpen) OutBuffer += "\r\n";
  StdFlush();
}

// A byte of input; -1 at the end of input, Interrupted once a signal is
// pending. The wait watches the input and the signals together.
int ReadByte() {
  unsigned char byte;
  for (;;) {
    if (InterruptPending() != 0) return Interrupted;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {InterruptWaitFd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0) continue;
    ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return -1;
    // Interrupted reads are retried; other errors end the input.
    if (errno != EINTR) return -1;
  }
}

// A key typed on a UTF-8 terminal: its CP437 byte, or '?' when it has none.
int ReadTerminalKey() {
  int first = ReadByte();
  if (first < 0x80) return first;
  int extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  char32_t code = static_cast<char32_t>(first & (0x3F >> extra));
  for (int i = 0; i < extra; ++i) {
    int next = ReadByte();
    if (next < 0) return next;
    code = (code << 6) | static_cast<char32_t>(next & 0x3F);
  }
  int byte = extra == 0 ? -1 : UnicodeToCp437(code);
  return byte < 0 ? '?' : byte;
}

}  // namespace

void StdWriteByte(uint8_t byte) {
  if (!HookAdded) {
    HookAdded = true;
    AddExitHook(EndHook);
  }
  if (PassedThrough(byte)) {
    OutBuffer.push_back(static_cast<char>(byte));
  } else {
    OutBuffer += Cp437ToUtf8(byte);
  }
  LineOpen = byte != 10;
  if (OutBuffer.size() >= FlushThreshold) StdFlush();
}

void StdWriteGlyph(uint8_t byte) {
  OutBuffer += Cp437ToUtf8(byte);
  if (OutBuffer.size() >= FlushThreshold) StdFlush();
}

void StdWrite(const char* text) {
  for (; *text != '\0'; ++text) StdWriteByte(static_cast<uint8_t>(*text));
}

void StdFlush() {
  const char* data = OutBuffer.data();
  size_t left = OutBuffer.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  OutBuffer.clear();
}

int StdReadKeyEcho() {
  StdFlush();
  CheckInterrupt();
  int key;
  bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &KeyModes) == 0;
  if (terminal) {
    // One key at a time, without the terminal's own echo; the modes come
    // back before the program acts on an interrupt, or at once on a second.
    termios raw = KeyModes;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    SetImmediateRestore(&KeyModes, "\r\n");
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    key = ReadTerminalKey();
    tcsetattr(STDIN_FILENO, TCSANOW, &KeyModes);
    SetImmediateRestore(nullptr, nullptr);
  } else {
    key = ReadByte();
  }
  if (key == Interrupted) CheckInterrupt();
  if (terminal && key == InterruptKey) EndOnSignal(SIGINT);
  if (key < 0) return -1;
  StdWriteByte(static_cast<uint8_t>(key));
  StdFlush();
  return key;
}

}  // namespace platform
