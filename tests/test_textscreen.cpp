// The text-screen toolkit against the screen cells, with scripted keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/sound.h"
#include "platform/video.h"
#include "tests/key_script_guard.h"
#include "textscreen/textscreen.h"

namespace {

// Checks what the text-screen calls leave in the platform's character and attribute cells, and how
// they take keys fed in advance. The toolkit keeps its attributes, insert mode and last key in
// globals, so SetUp resets them, empties the keyboard queue and blanks the cells before a test
// runs. A test then sets attributes or feeds keys, calls the toolkit, and reads the result back
// through RowChars and AttrAt.
class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuardScriptedKeys();
    setenv("DOS_FAST_DELAY", "1", 1);
    ResetTextScreen();
    PadSpaces = Replicate(' ', 80);
    platform::KeyboardClear();
    // A default Cell reads back as a space with attribute 0x07; tests rely on that for cells that
    // must stay untouched.
    for (int i = 0; i < platform::ScreenCells; ++i) platform::VideoCells()[i] = platform::Cell{};
  }
};

// The row comes first here, while AttrAt and VideoGet take the column first; a swapped pair still
// compiles.
std::string RowChars(int row, int column, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c)
    text += static_cast<char>(platform::VideoGet(c, row).Char);
  return text;
}

uint8_t AttrAt(int column, int row) {
  return platform::VideoGet(column, row).Attr;
}

// Extended keys as the keyboard gives them: 0, then the scan code.
std::string Extended(uint8_t scan) {
  // The count of 1 keeps the zero byte, which a string made from a C literal would lose as its
  // terminator.
  return std::string(1, '\0') + static_cast<char>(scan);
}

TEST_F(TextScreenTest, TextBuildersPadCentreAndCut) {
  // An odd spare blank goes to the right: 3 letters in 6 columns leave 3 blanks, 1 before and 2
  // after. Widths above 80 are cut to 80, and upper-casing changes only a to z, not their
  // neighbours or high characters.
  struct Case {
    std::string Got;
    std::string Want;
  } cases[] = {
      {CenterText("abc", 6).Str(), " abc  "},
      {CenterText("abc", 7).Str(), "  abc  "},
      {CenterText("abcdef", 6).Str(), "abcdef"},
      {CenterText("abcdefg", 6).Str(), "abcdef"},
      {CenterText("", 3).Str(), "   "},
      {PadRight("abc", 0).Str(), ""},
      {PadRight("abc", 5).Str(), "abc  "},
      {PadRight("abcdef", 3).Str(), "abc"},
      {PadRight("abc", 200).Str(), "abc" + std::string(77, ' ')},
      {Replicate('x', 200).Str(), std::string(80, 'x')},
      {Replicate('x', 0).Str(), ""},
      {UpperText("a:\\z{\x84`q").Str(), "A:\\Z{\x84`Q"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Want);
}

TEST_F(TextScreenTest, WriteAtRunsOnToTheNextRowAndDropsPastTheScreen) {
  SetAttr(0x1234);
  WriteAt("abcd", 78, 0);
  EXPECT_EQ(RowChars(0, 78, 2), "ab");
  EXPECT_EQ(RowChars(1, 0, 2), "cd");
  EXPECT_EQ(AttrAt(1, 1), 0x34);  // the low byte only

  WriteAt("xyz", 79, 24);  // the last cell, then nothing
  EXPECT_EQ(RowChars(24, 79, 1), "x");
  EXPECT_EQ(RowChars(0, 0, 2), "  ");

  // The current attribute is still 0x34, so even a single stray cell write would show.
  WriteAt("", 0, 0);
  EXPECT_EQ(AttrAt(0, 0), 0x07);
}

TEST_F(TextScreenTest, DrawBoxWithoutTitleKeepsTheAttribute) {
  SetAttr(0x1E);
  NormalAttr = 0x07;
  // Both corners are inclusive: columns 2 to 7 make the box 6 wide, rows 1 to 4 make it 4 high.
  DrawBox(2, 1, 7, 4, "", 10, 0);
  EXPECT_EQ(RowChars(1, 2, 6), "\xDA\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(RowChars(2, 2, 6), "\xB3    \xB3");
  EXPECT_EQ(RowChars(3, 2, 6), "\xB3    \xB3");
  EXPECT_EQ(RowChars(4, 2, 6), "\xC0\xC4\xC4\xC4\xC4\xD9");
  EXPECT_EQ(RowChars(1, 8, 1), " ");
  EXPECT_EQ(AttrAt(7, 4), 0x1E);
  EXPECT_EQ(ScreenAttr, 0x1E);
}

TEST_F(TextScreenTest, DrawBoxTitlePlacesAndAttributes) {
  // Box from column 10 to 30; the title "ab" is drawn as " ab ".
  struct Case {
    int16_t Mode, Alignment;
    int Row, Column;  // where " ab " starts; column -1: no title
    uint8_t Attr;
  } cases[] = {
      {0, 0, 2, 18, 0x1E},                     // 10 + 20 div 2 - 4 div 2
      {0, -1, 2, 11, 0x1E},                    // just inside the left corner
      {10, 1, 6, 27, 0x1E},                    // closing blank on the right border column
      {11, 0, 6, 18, 0x34},                    // not a multiple of 10: accent
      {3, -1, 2, 11, 0x34}, {0, 2, 2, -1, 0},  // unknown alignment: no title
  };
  for (const Case& c : cases) {
    // The fixture runs SetUp once per test, so each case repeats it; otherwise the previous box
    // and title would still be in the cells.
    SetUp();
    SetAttr(0x1E);
    NormalAttr = 0x07;
    DrawBox(10, 2, 30, 6, "ab", c.Mode, c.Alignment);
    // Given a title, the box leaves NormalAttr current, even when the alignment is unknown and no
    // title is drawn.
    EXPECT_EQ(ScreenAttr, 0x07) << c.Mode << "/" << c.Alignment;
    if (c.Column < 0) {
      EXPECT_EQ(RowChars(2, 10, 21), "\xDA" + std::string(19, '\xC4') + "\xBF");
      continue;
    }
    EXPECT_EQ(RowChars(c.Row, c.Column, 4), " ab ") << c.Mode << "/" << c.Alignment;
    EXPECT_EQ(AttrAt(c.Column + 1, c.Row), c.Attr) << c.Mode << "/" << c.Alignment;
  }
}

TEST_F(TextScreenTest, ReadKeyCodeGivesScanCodesAndTogglesInsert) {
  platform::KeyboardFeed("a" + Extended(0x44) + Extended(0x52) + Extended(0x52));
  uint16_t code = 0;
  ReadKeyCode(code);
  EXPECT_EQ(code, 'a');
  ReadKeyCode(code);
  EXPECT_EQ(code, KeyF10);
  EXPECT_FALSE(InsertMode);
  ReadKeyCode(code);
  EXPECT_EQ(code, KeyIns);
  EXPECT_TRUE(InsertMode);
  EXPECT_EQ(platform::VideoCursorShape(), 0x0107);
  ReadKeyCode(code);
  EXPECT_FALSE(InsertMode);
  EXPECT_EQ(platform::VideoCursorShape(), 0x0507);
}

TEST_F(TextScreenTest, WaitForEscBeepsBeforeEachKeyAndCoversThePrompt) {
  NormalAttr = 0x1E;
  // Two Ins presses toggle insert mode on and off again without ending the wait; with Esc that
  // makes three keys and three beeps.
  platform::KeyboardFeed(Extended(0x52) + Extended(0x52) + "\x1B");
  const int bells = platform::BellCount();
  WaitForEsc("Disk full", 23);
  EXPECT_EQ(platform::BellCount() - bells, 3);
  EXPECT_FALSE(InsertMode);
  EXPECT_EQ(platform::VideoCursorShape(), 0x0507);
  EXPECT_EQ(LastKey, KeyEsc);
  // The cover spans columns 2 to 77, leaving two blank columns at either edge.
  EXPECT_EQ(RowChars(23, 2, 76), std::string(76, '\xB1'));
  EXPECT_EQ(RowChars(23, 0, 2) + RowChars(23, 78, 2), "    ");
  EXPECT_EQ(AttrAt(2, 23), 0x1E);
  EXPECT_EQ(ScreenAttr, 0x1E);
}

TEST_F(TextScreenTest, ShowInsModeAndEquipment) {
  AccentAttr = 0x70;
  NormalAttr = 0x07;
  ShowInsMode();
  EXPECT_EQ(RowChars(7, 70, 3), "Ovr");
  EXPECT_EQ(AttrAt(70, 7), 0x70);
  EXPECT_EQ(ScreenAttr, 0x07);

  uint16_t equipment = 0;
  // Cleared first so a value inherited from the environment cannot decide the result. The later
  // call must see the change, so the variable has to be read on each call.
  unsetenv("DOS_MONO");
  GetEquipment(equipment);
  EXPECT_NE(equipment & 0x30, 0x30);
  setenv("DOS_MONO", "1", 1);
  GetEquipment(equipment);
  EXPECT_EQ(equipment & 0x30, 0x30);
  unsetenv("DOS_MONO");
}

}  // namespace
