// The plain DOS console of a program without a screen of its own: bytes to
// standard output (CP437 shown in UTF-8) with CR, LF, backspace and bell,
// and a key read with echo (raw single keys on a terminal, bytes from
// standard input otherwise). The interrupt key (SIGINT, or byte 3 from a
// terminal that does not raise the signal), a hang-up and a request to
// terminate end the program from the key read (see interrupt.h), the
// terminal's modes put back and an open line ended.
#pragma once

#include <cstdint>

namespace platform {

void StdWriteByte(uint8_t byte);
// The byte's glyph, also for CR, LF, backspace and bell.
void StdWriteGlyph(uint8_t byte);
void StdWrite(const char* text);  // NUL-terminated
void StdFlush();
// Reads one key with echo; -1 at the end of input. What is written is
// flushed when the program ends.
int StdReadKeyEcho();

}  // namespace platform
