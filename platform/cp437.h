// Code page 437 to Unicode: one table for the terminal and the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The glyph of a CP437 byte (0x00-0x1F and 0x7F as their graphic glyphs:
// ☺ … ▼, ⌂; 0x00 as a blank).
char32_t Cp437ToUnicode(uint8_t byte);
// UTF-8 for one byte / a whole text.
std::string Cp437ToUtf8(uint8_t byte);
std::string Cp437ToUtf8(std::string_view text);
// The stand-in of a byte on a terminal without Unicode: for the box and
// shade glyphs (0xB0-0xDB) the VT100 line-drawing letter of the terminal's
// alternate character set ('l' for the top left corner, 'a' for the shades,
// acs true), for every other byte its nearest ASCII character.
char Cp437Narrow(uint8_t byte, bool& acs);
// The CP437 byte of a code point, or -1 when none.
int UnicodeToCp437(char32_t code);

}  // namespace platform
