// The text console on the screen cells: windows, cursor, wrapping and
// scrolling, control characters, clearing and colours; and the BIOS codes
// of terminal keys.
#include <curses.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/sound.h"
#include "platform/terminal.h"
#include "platform/video.h"

using namespace platform;

namespace {

// A screen of 'o' in attribute 0x07, so writes outside a window show.
void ResetScreen() {
  for (int i = 0; i < ScreenCells; ++i) VideoPut(i, 'o', 0x07);
  VideoSetCursor(0, 0);
  ConsoleInit();
}

// Characters of a row from a 1-based column, as long as the expected text.
std::string RowText(int row, int column, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text.push_back(static_cast<char>(VideoGet(column - 1 + static_cast<int>(i), row - 1).Char));
  }
  return text;
}

void ExpectCursor(int x, int y) {
  EXPECT_EQ(WhereX(), x);
  EXPECT_EQ(WhereY(), y);
}

TEST(Console, BadWindowsAreIgnored) {
  struct Case {
    int X1, Y1, X2, Y2;
    bool Accepted;
  };
  const Case cases[] = {
      {1, 1, 80, 25, true},  {10, 5, 10, 5, true},  {20, 5, 10, 8, false}, {10, 8, 20, 5, false},
      {0, 1, 80, 25, false}, {1, 0, 80, 25, false}, {1, 1, 81, 25, false}, {1, 1, 80, 26, false},
  };
  for (const Case& c : cases) {
    ResetScreen();
    Window(3, 3, 30, 12);
    GotoXY(2, 2);
    Window(c.X1, c.Y1, c.X2, c.Y2);
    int x1, y1, x2, y2;
    WindowGet(x1, y1, x2, y2);
    int column, row;
    VideoGetCursor(column, row);
    if (c.Accepted) {
      EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{c.X1, c.Y1, c.X2, c.Y2}));
      EXPECT_EQ(column, c.X1 - 1);  // the window's top-left cell
      EXPECT_EQ(row, c.Y1 - 1);
    } else {
      EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{3, 3, 30, 12}))
          << c.X1 << "," << c.Y1 << "," << c.X2 << "," << c.Y2;
      EXPECT_EQ(column, 3);
      EXPECT_EQ(row, 3);
    }
  }
}

TEST(Console, GotoOutsideTheWindowIsIgnored) {
  struct Case {
    int X, Y;
    int WantX, WantY;  // 1-based in the window after the move
  };
  // Window 10-20 by 5-8: 11 columns, 4 rows; the cursor starts at 3,2.
  const Case cases[] = {
      {1, 1, 1, 1}, {11, 4, 11, 4}, {12, 1, 3, 2},  {1, 5, 3, 2},
      {0, 1, 3, 2}, {1, 0, 3, 2},   {-1, -1, 3, 2},
  };
  for (const Case& c : cases) {
    ResetScreen();
    Window(10, 5, 20, 8);
    GotoXY(3, 2);
    GotoXY(c.X, c.Y);
    ExpectCursor(c.WantX, c.WantY);
    int column, row;
    VideoGetCursor(column, row);
    EXPECT_EQ(column, 9 + c.WantX - 1);  // the hardware cursor is the console's
    EXPECT_EQ(row, 4 + c.WantY - 1);
  }
}

TEST(Console, WritesWrapAndScrollInsideTheWindow) {
  ResetScreen();
  Window(3, 2, 6, 3);  // 4 columns, 2 rows
  SetTextAttr(0x1E);
  ClrScr();
  ConWrite("abcdefghijk");
  // "abcd" wrapped, "efgh" wrapped on the bottom line and scrolled up.
  EXPECT_EQ(RowText(2, 3, 4), "efgh");
  EXPECT_EQ(RowText(3, 3, 4), "ijk ");
  ExpectCursor(4, 2);
  EXPECT_EQ(VideoGet(5, 2).Attr, 0x1E);  // the scrolled-in line's blank
  // Nothing outside the window was touched.
  EXPECT_EQ(RowText(1, 1, 8), "oooooooo");
  EXPECT_EQ(RowText(2, 1, 2) + RowText(2, 7, 2), "oooo");
  EXPECT_EQ(RowText(4, 1, 8), "oooooooo");

  // A line feed on the bottom line scrolls too, keeping the column.
  ConWrite("\n");
  EXPECT_EQ(RowText(2, 3, 4), "ijk ");
  EXPECT_EQ(RowText(3, 3, 4), "    ");
  ExpectCursor(4, 2);
}

TEST(Console, ControlCharactersActOnTheCursor) {
  struct Case {
    const char* Text;
    const char* Row1;
    const char* Row2;
    int X, Y, Bells;
  };
  const Case cases[] = {
      {"ab\rX", "Xb  ", "    ", 2, 1, 0}, {"ab\bX", "aX  ", "    ", 3, 1, 0},
      {"\b\bX", "X   ", "    ", 2, 1, 0},  // not past the left edge
      {"a\nb", "a   ", " b  ", 3, 2, 0},  {"a\r\nb", "a   ", "b   ", 2, 2, 0},
      {"a\ab", "ab  ", "    ", 3, 1, 1},  // the bell sounds, nothing is shown
  };
  for (const Case& c : cases) {
    ResetScreen();
    Window(11, 11, 14, 14);
    ClrScr();
    int bells = BellCount();
    ConWrite(c.Text);
    EXPECT_EQ(RowText(11, 11, 4), c.Row1) << c.Text;
    EXPECT_EQ(RowText(12, 11, 4), c.Row2) << c.Text;
    ExpectCursor(c.X, c.Y);
    EXPECT_EQ(BellCount() - bells, c.Bells) << c.Text;
  }
}

TEST(Console, ClearingUsesTheTextAttribute) {
  ResetScreen();
  Window(5, 5, 10, 6);
  GotoXY(3, 2);
  SetTextAttr(0x4F);
  ClrEol();
  EXPECT_EQ(RowText(6, 4, 8), "ooo    o");  // from the cursor to the right edge only
  EXPECT_EQ(VideoGet(6, 5).Attr, 0x4F);
  EXPECT_EQ(VideoGet(3, 5).Attr, 0x07);
  ExpectCursor(3, 2);

  SetTextAttr(0x30);
  ClrScr();
  ExpectCursor(1, 1);
  EXPECT_EQ(RowText(5, 4, 8) + RowText(6, 4, 8), "o      oo      o");
  EXPECT_EQ(VideoGet(4, 4).Attr, 0x30);
  EXPECT_EQ(VideoGet(9, 5).Attr, 0x30);
  EXPECT_EQ(VideoGet(10, 5).Attr, 0x07);
}

TEST(Console, ColoursSetTheirPartOfTheAttribute) {
  ResetScreen();
  struct Step {
    void (*Apply)();
    uint8_t Attr;
  };
  const Step steps[] = {
      {[] { TextColor(14); }, 0x0E},     {[] { TextBackground(1); }, 0x1E},
      {[] { TextColor(0x84); }, 0x94},   {[] { TextBackground(9); }, 0x94},
      {[] { TextColor(2); }, 0x12},      {[] { HighVideo(); }, 0x1A},
      {[] { TextBackground(0); }, 0x0A},
  };
  for (const Step& step : steps) {
    step.Apply();
    EXPECT_EQ(TextAttr(), step.Attr);
  }
  ConWrite("Z");
  EXPECT_EQ(VideoGet(0, 0).Char, 'Z');
  EXPECT_EQ(VideoGet(0, 0).Attr, 0x0A);

  // The start attribute comes from the cell under the cursor, without blink.
  VideoPut(2 * ScreenColumns + 7, 'x', 0x9E);
  VideoSetCursor(7, 2);
  ConsoleInit();
  EXPECT_EQ(TextAttr(), 0x1E);
}

TEST(Console, NumbersAreRightAligned) {
  const std::pair<std::pair<long, int>, const char*> cases[] = {
      {{42, 5}, "   42"}, {{-7, 0}, "-7"}, {{12345, 3}, "12345"}, {{0, 1}, "0"}};
  for (const auto& [input, text] : cases) {
    ResetScreen();
    ConWriteInt(input.first, input.second);
    EXPECT_EQ(RowText(1, 1, std::string(text).size() + 1), std::string(text) + "o");
  }
}

TEST(Video, WritesOffTheScreenAreDroppedAndMonoIsChosenByEnvironment) {
  ResetScreen();
  VideoPut(-1, 'x', 0x70);
  VideoPut(ScreenCells, 'x', 0x70);
  VideoPut(ScreenCells - 1, 'z', 0x1F);
  EXPECT_EQ(VideoGet(79, 24).Char, 'z');
  EXPECT_EQ(VideoGet(0, 0).Char, 'o');
  EXPECT_EQ(VideoGet(80, 0).Char, ' ');  // outside: a default cell
  EXPECT_EQ(VideoCursorShape(), 0x0607);

  unsetenv("DOS_MONO");
  EXPECT_TRUE(VideoIsColour());
  setenv("DOS_MONO", "1", 1);
  EXPECT_FALSE(VideoIsColour());
  unsetenv("DOS_MONO");
}

TEST(Keyboard, TerminalKeysGiveBiosCodes) {
  struct Case {
    int Key;
    uint8_t Code, Scan;
  };
  const int f = TerminalFunctionKey;
  const Case cases[] = {
      {f + KEY_F(10), 0, 0x44},
      {f + KEY_F(1), 0, 0x3B},
      {f + KEY_UP, 0, 0x48},
      {f + KEY_DOWN, 0, 0x50},
      {f + KEY_LEFT, 0, 0x4B},
      {f + KEY_RIGHT, 0, 0x4D},
      {f + KEY_HOME, 0, 0x47},
      {f + KEY_END, 0, 0x4F},
      {f + KEY_IC, 0, 0x52},
      {f + KEY_DC, 0, 0x53},
      {f + KEY_ENTER, 13, 0},
      {f + KEY_BACKSPACE, 8, 0},
      {'\n', 13, 0},
      {'\r', 13, 0},
      {127, 8, 0},
      {27, 27, 0},
      {'a', 'a', 0},
      {0xE9, 0x82, 0},  // é
      {0x2591, 0xB0, 0},
      {0x20AC, 0, 0},
      {f + KEY_MOUSE, 0, 0},
      {TerminalBiosKey + 0x4400, 0, 0x44},  // F10 read from its sequence
      {TerminalBiosKey + 0x1E00, 0, 0x1E},  // Alt+A
  };
  for (const Case& c : cases) {
    uint8_t scan = 0xFF;
    EXPECT_EQ(KeyboardTranslate(c.Key, scan), c.Code) << c.Key;
    EXPECT_EQ(scan, c.Scan) << c.Key;
  }
}

TEST(Keyboard, ScriptedKeysAreReadInOrder) {
  KeyboardClear();
  KeyboardFeed(std::string("\0\x44q\x1B", 4));
  EXPECT_TRUE(KeyPressed());
  const uint8_t expected[] = {0, 0x44, 'q', 27};
  for (uint8_t code : expected) EXPECT_EQ(ReadKey(), code);
  EXPECT_FALSE(KeyPressed());
}

TEST(KeyboardDeathTest, EndOfInputEndsTheProgramCleanly) {
  KeyboardClear();
  EXPECT_EXIT(ReadKey(), testing::ExitedWithCode(0), "");
}

}  // namespace
