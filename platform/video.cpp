// The 80x25 text screen cells, the hardware cursor and its shape.
#include "platform/video.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/terminal.h"

namespace platform {
namespace {

constexpr uint16_t DefaultCursorShape = 0x0607;
// While a program writes without reading keys, the terminal is brought up
// to date at most this often, so progress stays visible.
constexpr long LiveRefreshNanoseconds = 50L * 1000 * 1000;

Cell Cells[ScreenCells];
int CursorColumn = 0;
int CursorRow = 0;
uint16_t CursorShape = DefaultCursorShape;
bool Dirty = true;
timespec LastLiveRefresh = {};

// A change within 50 ms of the last live draw is not drawn here; it waits in Cells until a later
// change or another call of TerminalRefresh.
void LiveRefresh() {
  if (!TerminalActive()) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and the seconds make up for it: 1.98 s to 2.01 s gives
  // 1000000000 - 970000000, or 30 ms, too soon to draw.
  long elapsed =
      (now.tv_sec - LastLiveRefresh.tv_sec) * 1000000000L + (now.tv_nsec - LastLiveRefresh.tv_nsec);
  if (elapsed < LiveRefreshNanoseconds) return;
  LastLiveRefresh = now;
  TerminalRefresh();
}

}  // namespace

// Writes through this pointer neither set the dirty flag nor start a live refresh; VideoMarkDirty
// does both.
Cell* VideoCells() {
  return Cells;
}

void VideoPut(int offset, uint8_t ch, uint8_t attr) {
  if (offset < 0 || offset >= ScreenCells) return;
  Cells[offset].Char = ch;
  Cells[offset].Attr = attr;
  VideoMarkDirty();
}

Cell VideoGet(int column, int row) {
  // Both coordinates are checked, as column 80 of row 0 would otherwise read the first cell of row
  // 1.
  if (column < 0 || column >= ScreenColumns || row < 0 || row >= ScreenRows) return Cell{};
  return Cells[row * ScreenColumns + column];
}

void VideoSetCursor(int column, int row) {
  if (column < 0) column = 0;
  if (column >= ScreenColumns) column = ScreenColumns - 1;
  if (row < 0) row = 0;
  if (row >= ScreenRows) row = ScreenRows - 1;
  CursorColumn = column;
  CursorRow = row;
  VideoMarkDirty();
}

void VideoGetCursor(int& column, int& row) {
  column = CursorColumn;
  row = CursorRow;
}

void VideoSetCursorShape(uint16_t shape) {
  CursorShape = shape;
  VideoMarkDirty();
}

uint16_t VideoCursorShape() {
  return CursorShape;
}

bool VideoDirty() {
  return Dirty;
}

void VideoMarkDirty() {
  // Set before the refresh, because a completed draw clears the flag again.
  Dirty = true;
  LiveRefresh();
}

void VideoClearDirty() {
  Dirty = false;
}

bool VideoIsColour() {
  const char* mono = std::getenv("DOS_MONO");
  if (mono != nullptr && std::strcmp(mono, "1") == 0) return false;
  // TerminalColours returns 0 without an active terminal, which would otherwise count as
  // monochrome.
  if (TerminalActive()) return TerminalColours() >= 8;
  return true;
}

}  // namespace platform
