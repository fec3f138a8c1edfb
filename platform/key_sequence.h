// What a terminal sends after ESC, read as one PC key. An ESC that arrives
// together with more bytes is never the ESC key: an Alt combination gives
// the BIOS code of Alt+that key, a function, cursor or editing key (in the
// forms of xterm, rxvt, vt100/vt220 and the Linux console, whatever TERM
// says) its BIOS code, and anything else is swallowed whole.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

enum class EscDecode {
  More,     // the sequence goes on: the next character belongs to it
  Key,      // a key: biosKey holds it
  Swallow,  // not a key the PC has: the characters are dropped
};

// Decodes the characters that followed an ESC (code points as read);
// ended is true when no more came in time, so that the sequence is what it
// is (nothing after the ESC: the ESC key). biosKey gets the ASCII code in
// its low byte, or 0 there and the scan code in its high byte.
EscDecode DecodeEscSequence(std::u32string_view rest, bool ended, uint16_t& biosKey);

}  // namespace platform
