// The 80x25 text screen as cells of {character, attribute}, the thing the
// toolkit's direct writes and the console write into. The terminal module
// draws them. Writes beyond the last cell are dropped.
#pragma once

#include <cstdint>

namespace platform {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenCells = ScreenColumns * ScreenRows;

struct Cell {
  uint8_t Char = ' ';
  uint8_t Attr = 0x07;
};

// The cell array (row-major, cell of column c and row r at r * 80 + c).
Cell* VideoCells();
// Stores one cell at a linear cell offset; offsets outside the screen are dropped.
void VideoPut(int offset, uint8_t ch, uint8_t attr);
Cell VideoGet(int column, int row);

// The hardware cursor: 0-based column and row, and its shape as BIOS scan
// lines (start in the high byte, end in the low byte; 0x0607 by default).
void VideoSetCursor(int column, int row);
void VideoGetCursor(int& column, int& row);
void VideoSetCursorShape(uint16_t shape);
uint16_t VideoCursorShape();

// The screen has changed since the terminal last drew it.
bool VideoDirty();
void VideoMarkDirty();
void VideoClearDirty();

// Is the display a colour display (false: monochrome attributes are used).
// Colour unless the terminal has fewer than 8 colours or DOS_MONO=1.
bool VideoIsColour();

}  // namespace platform
