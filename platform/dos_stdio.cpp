// The plain DOS console: CP437 bytes to standard output in UTF-8, keys read
// with echo.
#include "platform/dos_stdio.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr size_t FlushThreshold = 4096;

std::string OutBuffer;

bool PassedThrough(uint8_t byte) {
  return byte == 7 || byte == 8 || byte == 10 || byte == 13;
}

int ReadByte() {
  unsigned char byte;
  for (;;) {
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
    if (next < 0) return -1;
    code = (code << 6) | static_cast<char32_t>(next & 0x3F);
  }
  int byte = extra == 0 ? -1 : UnicodeToCp437(code);
  return byte < 0 ? '?' : byte;
}

}  // namespace

void StdWriteByte(uint8_t byte) {
  if (PassedThrough(byte)) {
    OutBuffer.push_back(static_cast<char>(byte));
  } else {
    OutBuffer += Cp437ToUtf8(byte);
  }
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
  int key;
  termios saved;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
    // One key at a time, without the terminal's own echo.
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    key = ReadTerminalKey();
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  } else {
    key = ReadByte();
  }
  if (key < 0) return -1;
  StdWriteByte(static_cast<uint8_t>(key));
  StdFlush();
  return key;
}

}  // namespace platform
