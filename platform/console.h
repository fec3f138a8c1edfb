// The text console on the screen cells: a window in 1-based inclusive screen
// coordinates, a cursor relative to it, a text attribute, and writes where
// CR, LF, backspace and bell act as on the PC, wrapping and scrolling inside
// the window.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Starts the console: the whole screen as window; the text attribute is
// taken from the cell under the cursor, without the blink bit.
void ConsoleInit();

// A window with reversed or off-screen corners is ignored. Making a window
// puts the cursor on its top-left cell.
void Window(int x1, int y1, int x2, int y2);
void WindowGet(int& x1, int& y1, int& x2, int& y2);
void ClrScr();              // fills the window with blanks in the text attribute, cursor to 1,1
void ClrEol();              // blanks from the cursor to the window's right edge
void GotoXY(int x, int y);  // relative to the window; outside it is ignored
int WhereX();
int WhereY();
void TextColor(uint8_t foreground);       // 0-15 (bit 7 = blink kept as given)
void TextBackground(uint8_t background);  // 0-7
void HighVideo();                         // sets the intensity bit of the foreground
uint8_t TextAttr();
void SetTextAttr(uint8_t attr);

void ConWrite(std::string_view text);
void ConWriteLn(std::string_view text = {});
void ConWriteChar(uint8_t ch);
// Every byte as its glyph, CR, LF, backspace and bell included, so that a
// name taken from an archive cannot move the cursor or ring the bell.
void ConWriteGlyphs(std::string_view text);
// Pascal-style number output: right-aligned in at least width characters.
void ConWriteInt(long value, int width = 0);

}  // namespace platform
