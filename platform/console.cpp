// The text console on the screen cells: window, cursor, attribute, and
// character output with the PC's control characters.
#include "platform/console.h"

#include <string>

#include "platform/sound.h"
#include "platform/video.h"

namespace platform {
namespace {

// Output ends up as cells and a cursor position held by the video layer; here live just the window
// edges and the attribute, shared by the functions below. Each write reads the cursor, stores a
// cell or acts on a control byte, and sets the cursor again. Cursor columns and rows count from 0
// on the whole screen while the window edges count from 1, hence the many "- 1" terms.
constexpr uint8_t BlinkBit = 0x80;
constexpr uint8_t IntensityBit = 0x08;
constexpr uint16_t BellHertz = 800;

// The window in 1-based inclusive screen coordinates.
int Left = 1;
int Top = 1;
int Right = ScreenColumns;
int Bottom = ScreenRows;
uint8_t Attr = 0x07;

// row counts from 0 on the screen, unlike Top and Bottom; cells left and right of the window are
// not touched.
void FillRow(int row, uint8_t attr) {
  for (int column = Left - 1; column < Right; ++column) {
    VideoPut(row * ScreenColumns + column, ' ', attr);
  }
}

// Moves the window's lines up by one; the new bottom line is blank.
void ScrollUp() {
  Cell* cells = VideoCells();
  // Going from the top down reads each line before it is overwritten. In a window one line high
  // nothing is copied and the line is just blanked.
  for (int row = Top - 1; row < Bottom - 1; ++row) {
    for (int column = Left - 1; column < Right; ++column) {
      cells[row * ScreenColumns + column] = cells[(row + 1) * ScreenColumns + column];
    }
  }
  FillRow(Bottom - 1, Attr);
}

void LineFeed(int column, int row) {
  // The column is kept, so a bare LF goes straight down. With Bottom = 25, row 24 is the last line
  // and scrolls instead of moving.
  if (row + 1 > Bottom - 1) {
    ScrollUp();
    row = Bottom - 1;
  } else {
    ++row;
  }
  VideoSetCursor(column, row);
}

// Puts the character into the cell at the cursor and moves on, wrapping
// and scrolling at the window's edge.
void PutGlyph(uint8_t ch) {
  int column, row;
  VideoGetCursor(column, row);
  VideoPut(row * ScreenColumns + column, ch, Attr);
  // The wrap comes at once, not with the next character: filling the bottom right cell already
  // scrolls the window.
  if (column + 1 > Right - 1) {
    LineFeed(Left - 1, row);
  } else {
    VideoSetCursor(column + 1, row);
  }
}

}  // namespace

void ConsoleInit() {
  Left = 1;
  Top = 1;
  Right = ScreenColumns;
  Bottom = ScreenRows;
  int column, row;
  VideoGetCursor(column, row);
  Attr = VideoGet(column, row).Attr & ~BlinkBit;
}

void Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > ScreenColumns || y2 > ScreenRows) return;
  Left = x1;
  Top = y1;
  Right = x2;
  Bottom = y2;
  VideoSetCursor(Left - 1, Top - 1);
}

void WindowGet(int& x1, int& y1, int& x2, int& y2) {
  x1 = Left;
  y1 = Top;
  x2 = Right;
  y2 = Bottom;
}

void ClrScr() {
  for (int row = Top - 1; row < Bottom; ++row) FillRow(row, Attr);
  VideoSetCursor(Left - 1, Top - 1);
}

void ClrEol() {
  int column, row;
  VideoGetCursor(column, row);
  for (int c = column; c < Right; ++c) VideoPut(row * ScreenColumns + c, ' ', Attr);
}

void GotoXY(int x, int y) {
  // In a window with Left = 10, x = 3 gives screen column 11, counted from 0.
  int column = Left - 1 + x - 1;
  int row = Top - 1 + y - 1;
  if (x < 1 || y < 1 || column > Right - 1 || row > Bottom - 1) return;
  VideoSetCursor(column, row);
}

int WhereX() {
  int column, row;
  VideoGetCursor(column, row);
  return column - (Left - 1) + 1;
}

int WhereY() {
  int column, row;
  VideoGetCursor(column, row);
  return row - (Top - 1) + 1;
}

void TextColor(uint8_t foreground) {
  // The blink bit comes from the argument, so a plain colour turns blinking off: 0x97 with colour
  // 14 becomes 0x1E.
  Attr = (Attr & 0x70) | (foreground & 0x8F);
}

void TextBackground(uint8_t background) {
  Attr = (Attr & 0x8F) | static_cast<uint8_t>((background & 0x07) << 4);
}

void HighVideo() {
  Attr |= IntensityBit;
}

uint8_t TextAttr() {
  return Attr;
}

void SetTextAttr(uint8_t attr) {
  Attr = attr;
}

void ConWriteChar(uint8_t ch) {
  int column, row;
  VideoGetCursor(column, row);
  switch (ch) {
    case 7:
      Sound(BellHertz);
      NoSound();
      return;
    case 8:
      // Backspace moves without erasing and stops at the window's left edge.
      if (column > Left - 1) VideoSetCursor(column - 1, row);
      return;
    case 10:
      LineFeed(column, row);
      return;
    case 13:
      VideoSetCursor(Left - 1, row);
      return;
    default:
      PutGlyph(ch);
  }
}

void ConWriteGlyphs(std::string_view text) {
  for (char c : text) PutGlyph(static_cast<uint8_t>(c));
}

void ConWrite(std::string_view text) {
  for (char c : text) ConWriteChar(static_cast<uint8_t>(c));
}

void ConWriteLn(std::string_view text) {
  ConWrite(text);
  ConWriteChar(13);
  ConWriteChar(10);
}

void ConWriteInt(long value, int width) {
  std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()); i < width; ++i) ConWriteChar(' ');
  ConWrite(digits);
}

}  // namespace platform
