// The self-extractor's console: text, lines, decimals and the Y/N question
// through the DOS character output and key input with echo, the error
// reports and the rising exit code.
#pragma once

#include <cstdint>

// Where bytes go and keys come from; the DOS console unless a test or the
// fuzz target puts its own in. A key source echoes like the DOS one. Glyphs
// (PrintName) go to glyph when given, else to write like other bytes.
using ConsoleWriteFn = void (*)(uint8_t byte);
using ConsoleKeyFn = int (*)();  // -1 = end of input
// nullptr = the DOS console.
void SetConsole(ConsoleWriteFn write, ConsoleKeyFn key, ConsoleWriteFn glyph = nullptr);

void PrintChar(uint8_t byte);
void PrintText(const char* text);  // NUL-terminated
// A member name or path: every byte as its glyph, so that CR, LF, backspace
// and bell in a name show instead of moving the cursor or ringing.
void PrintName(const char* text);
void PrintLine(const char* text);  // then CR LF
void PrintDecimal(uint32_t value);
// " [Y/N]:", keys until Y/y/N/n (end of input = No), CR LF; true for Y.
bool AskYesNo();
void ConsoleFlush();

// The exit code only rises.
void RaiseExitCode(uint8_t code);
// Exit code 7 and the error table's text for the low byte of the code.
void ReportDosError(uint16_t code);
// "Could not open " and the path for DOS errors 1 to 5, else ReportDosError.
void ReportOpenError(uint16_t code, const char* path);
// "Insufficient Memory", exit code at least 2.
void ReportNoMemory();
// The error table's text for a DOS error code.
const char* DosErrorText(uint16_t code);
