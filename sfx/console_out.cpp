/*
 * Sends text byte by byte to the DOS console or to installed callbacks, and turns error codes into
 * messages and an exit code. Text, line, decimal and question output all pass through PrintChar,
 * so one write callback catches them; PrintName picks its own sink. Sfx.ExitCode is shared with
 * the member walk, which stops on high values.
 */
#include "sfx/console_out.h"

#include "platform/dos_stdio.h"
#include "sfx/sfx_state.h"

namespace {

ConsoleWriteFn WriteByte = nullptr;
ConsoleKeyFn ReadKey = nullptr;
ConsoleWriteFn WriteGlyph = nullptr;

// The error table: a code and its text; the closing entry (code 0) serves
// every other code.
struct ErrorEntry {
  uint8_t Code;
  const char* Text;
};
// The closing entry must stay last, because the lookup stops at the first code 0.
constexpr ErrorEntry ErrorTable[] = {
    {15, "Invalid drive"},
    {100, "Disk read error"},
    {101, "Disk full or write error"},
    {0, "Disk Error"},
};

}  // namespace

void SetConsole(ConsoleWriteFn write, ConsoleKeyFn key, ConsoleWriteFn glyph) {
  WriteByte = write;
  ReadKey = key;
  WriteGlyph = glyph;
}

void PrintChar(uint8_t byte) {
  if (WriteByte) {
    WriteByte(byte);
  } else {
    platform::StdWriteByte(byte);
  }
}

void PrintText(const char* text) {
  for (; *text; ++text) PrintChar(static_cast<uint8_t>(*text));
}

void PrintName(const char* text) {
  for (; *text; ++text) {
    uint8_t byte = static_cast<uint8_t>(*text);
    if (WriteGlyph) {
      WriteGlyph(byte);
    } else if (WriteByte) {
      WriteByte(byte);
    } else {
      platform::StdWriteGlyph(byte);
    }
  }
}

void PrintLine(const char* text) {
  PrintText(text);
  PrintText("\r\n");
}

void PrintDecimal(uint32_t value) {
  // Ten digits hold the largest value, 4294967295. They are stored lowest first, 402 as 2, 0, 4,
  // and printed backwards; the do loop gives 0 its one digit.
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) PrintChar(static_cast<uint8_t>(digits[--count]));
}

void ConsoleFlush() {
  if (!WriteByte) platform::StdFlush();
}

bool AskYesNo() {
  PrintText(" [Y/N]:");
  // The question must be out before the wait for a key.
  ConsoleFlush();
  bool yes = false;
  for (;;) {
    int key = ReadKey ? ReadKey() : platform::StdReadKeyEcho();
    if (key < 0) break;  // end of input counts as No
    if (key == 'Y' || key == 'y') {
      yes = true;
      break;
    }
    if (key == 'N' || key == 'n') break;
  }
  PrintText("\r\n");
  return yes;
}

void RaiseExitCode(uint8_t code) {
  if (Sfx.ExitCode < code) Sfx.ExitCode = code;
}

const char* DosErrorText(uint16_t code) {
  // 0x0164 has the low byte 100 and so gives "Disk read error".
  uint8_t low = static_cast<uint8_t>(code & 0xFF);
  for (const ErrorEntry& entry : ErrorTable) {
    if (entry.Code == low || entry.Code == 0) return entry.Text;
  }
  return "Disk Error";
}

void ReportDosError(uint16_t code) {
  RaiseExitCode(ExitDosError);
  PrintLine(DosErrorText(code));
}

void ReportOpenError(uint16_t code, const char* path) {
  // These codes leave the exit code alone, so one member that cannot be created does not by itself
  // end the walk.
  if (code >= 1 && code <= 5) {
    PrintText("Could not open ");
    PrintName(path);
    PrintText("\r\n");
    return;
  }
  ReportDosError(code);
}

void ReportNoMemory() {
  PrintLine("Insufficient Memory");
  RaiseExitCode(ExitNoMemory);
}
