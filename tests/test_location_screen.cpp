// The main screen and the location editor in-process: scripted keys, then
// the fields, the run state and the screen cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "installer/install_set.h"
#include "installer/installer_run.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/sound.h"
#include "platform/video.h"
#include "tests/key_script_guard.h"
#include "textscreen/textscreen.h"

namespace {

namespace fs = std::filesystem;

// The zero byte needs the count-and-character constructor, since a plain "\0" literal would
// convert to an empty string. The PC convention for extended keys is this zero followed by the
// scan code.
std::string Ext(uint8_t scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}
const std::string F10 = Ext(0x44), Up = Ext(0x48), Down = Ext(0x50), Right = Ext(0x4D),
                  Home = Ext(0x47), End = Ext(0x4F), Ins = Ext(0x52), Del = Ext(0x53);

// The row comes first here, while VideoGet and AttrAt take the column first. Columns and rows
// count from 0, and the cells come back as raw code page bytes, so frames compare as escapes such
// as \xB2.
std::string RowChars(int row, int column, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c)
    text += static_cast<char>(platform::VideoGet(c, row).Char);
  return text;
}

uint8_t AttrAt(int column, int row) {
  return platform::VideoGet(column, row).Attr;
}

// Each test gets its own mapped host directory and starts in colour; the tests then go through
// Draw or Edit, which reset the installer state.
class LocationScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuardScriptedKeys();
    setenv("DOS_FAST_DELAY", "1", 1);
    // A value inherited from the caller's environment would change the attributes the colour tests
    // expect.
    unsetenv("DOS_MONO");
    // The process id keeps test processes running at the same time out of each other's directory.
    Disk = fs::temp_directory_path() / ("kit_location_" + std::to_string(getpid()));
    fs::create_directories(Disk);
    platform::DriveMap map;
    map.Drives[0].Mapped = true;
    map.Drives[0].HostRoot = Disk.string();
    map.Drives[0].CurrentDir = "\\";
    platform::DrivesSetMap(map);
    platform::ConsoleInit();
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the monochrome setting would otherwise
    // reach later tests.
    unsetenv("DOS_MONO");
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(Disk, error);
  }
  // A fresh run up to the drawn main screen.
  void Draw() {
    // The defaults and the run record are renewed before drawing, so several cases can run in one
    // test without seeing earlier edits.
    LoadInstallSet();
    InstallerRun = InstallerRunRecord{};
    ResetTextScreen();
    platform::KeyboardClear();
    DrawMainScreen();
  }
  // Draws the screen, then edits with the keys (which must end with F10).
  void Edit(const std::string& keys) {
    Draw();
    // The keys go in after Draw, which clears the keyboard and would discard them.
    platform::KeyboardFeed(keys);
    EditLocations();
  }
  fs::path Disk;
};

TEST_F(LocationScreenTest, ColourLayout) {
  Draw();
  const std::string title = std::string("   Installation Pgm Ver 3.51d   ") + MakersNotice + "   ";
  // 62 characters from column 9 end at column 70, which is why the attribute changes between
  // columns 70 and 71 below.
  EXPECT_EQ(title.size(), 62u);
  EXPECT_EQ(RowChars(1, 9, 62), title);
  EXPECT_EQ(AttrAt(9, 1), 0x4E);
  EXPECT_EQ(AttrAt(70, 1), 0x4E);
  EXPECT_EQ(AttrAt(71, 1), 0x1E);
  EXPECT_EQ(RowChars(1, 0, 9), std::string(9, '\xB2'));
  EXPECT_EQ(RowChars(24, 0, 80), std::string(80, '\xB2'));
  EXPECT_EQ(AttrAt(0, 24), 0x1E);

  // Upper box with its title centred on the bottom border, in the frame attribute.
  EXPECT_EQ(RowChars(3, 5, 2) + RowChars(3, 73, 2), "\xDA\xC4\xC4\xBF");
  const std::string boxTitle =
      "  \x18\x19:Select Fields \xC4\xC4\xC4\xC4\xC4 ESC:Abort \xC4\xC4\xC4\xC4\xC4 F10:Install ";
  // Both halves round down: 5 + 34 - 26 puts the 53 characters at columns 13 to 65.
  const int titleColumn = 5 + 69 / 2 - static_cast<int>(boxTitle.size()) / 2;
  EXPECT_EQ(RowChars(7, titleColumn, static_cast<int>(boxTitle.size())), boxTitle);
  EXPECT_EQ(RowChars(7, 5, 1) + RowChars(7, 74, 1), "\xC0\xD9");
  EXPECT_EQ(AttrAt(titleColumn + 2, 7), 0x1E);

  // Both labels take 20 characters from column 8, so the values start at column 28, where the
  // later tests look for them.
  EXPECT_EQ(RowChars(4, 8, 23), "            Source: A:\\");
  EXPECT_EQ(RowChars(5, 8, 27), "       Destination: C:\\QV21");
  EXPECT_EQ(AttrAt(8, 4), 0x1E);
  EXPECT_EQ(InstallSet.Locations[1], std::string_view("A:\\"));

  EXPECT_EQ(RowChars(10, 4, 1) + RowChars(10, 75, 1) + RowChars(22, 4, 1) + RowChars(22, 75, 1),
            "\xDA\xBF\xC0\xD9");
  // Drawing alone leaves this row of the lower box blank; the help text is checked after editing.
  EXPECT_EQ(RowChars(15, 5, 70), std::string(70, ' '));
}

TEST_F(LocationScreenTest, MonochromeLayoutAndHelp) {
  // SetUp has just unset this, so it must be set again before Edit draws the screen.
  setenv("DOS_MONO", "1", 1);
  Edit(Down + F10);
  EXPECT_EQ(AttrAt(0, 0), 0x07);   // background
  EXPECT_EQ(AttrAt(9, 1), 0x4E);   // title
  EXPECT_EQ(AttrAt(5, 3), 0x1E);   // upper box
  EXPECT_EQ(AttrAt(4, 10), 0x07);  // lower box
  EXPECT_EQ(AttrAt(28, 4), 0x07);  // the other field
  EXPECT_EQ(AttrAt(28, 5), 0x70);  // the current field
  EXPECT_EQ(AttrAt(70, 7), 0x70);  // Ovr
  EXPECT_EQ(RowChars(7, 70, 3), "Ovr");
  // Destination help, each line padded to 68 characters.
  EXPECT_EQ(RowChars(11, 6, 68), PadRight(InstallSet.HelpPages[2][1], 68).Str());
  EXPECT_EQ(RowChars(20, 6, 68), PadRight(InstallSet.HelpPages[2][10], 68).Str());
  EXPECT_EQ(AttrAt(6, 20), 0x07);
  EXPECT_EQ(RowChars(23, 0, 80), std::string(80, '\xB2'));
}

TEST_F(LocationScreenTest, EditingKeys) {
  // The default destination has 7 characters and a field holds 40. Of the 34 typed from this
  // string, 33 fit and the last, the 41st in the field, rings the bell.
  const std::string fortyOne(41, 'x');
  struct Case {
    const char* What;
    std::string Keys;
    std::string Source, Destination;
    int Bells;
  } cases[] = {
      {"first key clears the default", Down + "d" + F10, "A:\\", "D", 0},
      {"after Right only one is overwritten", Down + Right + "d" + F10, "A:\\", "CD\\QV21", 0},
      {"insert at the end", Ins + Down + End + "x" + F10, "A:\\", "C:\\QV21X", 0},
      {"insert at the start", Ins + Down + "e:" + F10, "A:\\", "E:C:\\QV21", 0},
      {"the 41st character beeps", Down + End + fortyOne.substr(0, 34) + F10, "A:\\",
       "C:\\QV21" + std::string(33, 'X'), 1},
      {"empty field keeps its value", Down + End + std::string(7, '\b') + Up + F10, "A:\\",
       "C:\\QV21", 0},
      {"Backspace, Del, Home, Enter", End + "\b\b" + "b:" + Home + Del + "\r" + F10,
       "B:", "C:\\QV21", 0},
      {"Source typing upper-cases", Home + Del + Del + Del + "a:\\q{" + F10, "A:\\Q{", "C:\\QV21",
       0},
      {"control and high codes are ignored", std::string("\x01\x81") + F10, "A:\\", "C:\\QV21", 0},
  };
  for (const Case& c : cases) {
    // The bell count runs on across cases, so only the difference belongs to this one.
    const int bells = platform::BellCount();
    Edit(c.Keys);
    EXPECT_EQ(InstallSet.Locations[1].Str(), c.Source) << c.What;
    EXPECT_EQ(InstallSet.Locations[2].Str(), c.Destination) << c.What;
    EXPECT_EQ(platform::BellCount() - bells, c.Bells) << c.What;
  }
}

TEST_F(LocationScreenTest, UpAndDownBothSwitchFields) {
  struct Case {
    std::string Keys;
    // Field 1 is Source and 2 is Destination, the same numbers that index Locations. With two
    // fields, Up from the first wraps to the second.
    int16_t Field;
  } cases[] = {
      {Up + F10, 2},          {Down + F10, 2},      {Up + Up + F10, 1},
      {Down + Down + F10, 1}, {Up + Down + F10, 1},
  };
  for (const Case& c : cases) {
    Edit(c.Keys);
    EXPECT_EQ(InstallerRun.CurrentField, c.Field);
    // Positions count from 1, and switching fields puts the cursor back on the first character.
    EXPECT_EQ(InstallerRun.CursorPos, 1);
  }
}

TEST_F(LocationScreenTest, CursorAndHighlightFollowTheField) {
  Edit(Down + End + F10);
  int column = 0, row = 0;
  platform::VideoGetCursor(column, row);
  // The cursor stands just after the 7 characters: 28 + 7, counted from 0.
  EXPECT_EQ(column, 35);  // console column 28 + 8
  EXPECT_EQ(row, 5);
  EXPECT_EQ(AttrAt(28, 5), 0x34);
  // Column 67 is the last of the field's 40 cells, so the highlight covers the blanks after the
  // text too.
  EXPECT_EQ(AttrAt(67, 5), 0x34);
  EXPECT_EQ(AttrAt(28, 4), 0x1E);
  EXPECT_EQ(ScreenAttr, NormalAttr);

  // The Source field emptied and left shows blanks until it is entered again.
  Edit(End + "\b\b\b" + Down + F10);
  EXPECT_EQ(RowChars(4, 28, 40), std::string(40, ' '));
  // The screen and the stored value differ on purpose here: the cells are blank, but the emptied
  // field has kept its old path.
  EXPECT_EQ(InstallSet.Locations[1].Str(), "A:\\");
}

}  // namespace
