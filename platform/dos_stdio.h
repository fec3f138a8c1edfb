// The plain DOS console of a program without a screen of its own: bytes to
// standard output (CP437 shown in UTF-8) with CR, LF, backspace and bell,
// and a key read with echo (raw single keys on a terminal, bytes from
// standard input otherwise).
#pragma once

#include <cstdint>

namespace platform {

void StdWriteByte(uint8_t byte);
// The byte's glyph, also for CR, LF, backspace and bell.
void StdWriteGlyph(uint8_t byte);
void StdWrite(const char* text);  // NUL-terminated
void StdFlush();
// Reads one key with echo; -1 at the end of input.
int StdReadKeyEcho();

}  // namespace platform
