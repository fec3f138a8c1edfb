// The text-screen toolkit on the platform's screen cells.
#include "textscreen/textscreen.h"

#include <string>

#include "platform/keyboard.h"
#include "platform/sound.h"
#include "platform/video.h"

namespace {

// Draws text and boxes and reads keys through a small set of global variables. Output passes
// through WriteAt, which colours cells with the current ScreenAttr, so an attribute must be chosen
// before writing and stays in force until it is changed. DrawBox with a title, ShowInsMode and
// WaitForEsc switch it themselves and leave the normal attribute behind, not the caller's. Key
// input goes through ReadKeyCode, which also keeps InsertMode and the cursor shape in step.
constexpr uint16_t InitialAccentAttr = 0x34;
constexpr uint16_t InitialPromptAttr = 0x47;
constexpr uint16_t InitialNormalAttr = 0x1E;
constexpr uint16_t InsertCursorShape = 0x0107;     // scan lines 1-7, a tall block
constexpr uint16_t OverwriteCursorShape = 0x0507;  // scan lines 5-7
constexpr int InsModeColumn = 70;
constexpr int InsModeRow = 7;
constexpr int PromptWidth = 76;
constexpr int PromptColumn = 2;
constexpr uint8_t PromptCoverChar = 0xB1;
// Equipment-list video bits 4-5: 11 = 80-column monochrome, 10 = 80-column colour.
constexpr uint16_t EquipmentMono = 0x0030;
constexpr uint16_t EquipmentColour80 = 0x0020;

// Single-line box characters of code page 437.
constexpr uint8_t BoxTopLeft = 0xDA;
constexpr uint8_t BoxTopRight = 0xBF;
constexpr uint8_t BoxBottomLeft = 0xC0;
constexpr uint8_t BoxBottomRight = 0xD9;
constexpr uint8_t BoxHorizontal = 0xC4;
constexpr uint8_t BoxVertical = 0xB3;

// Builds a text of a row of a box: the end characters around w copies of fill.
ScreenText BoxRow(uint8_t left, uint8_t fill, uint8_t right, int w) {
  std::string row(1, static_cast<char>(left));
  // A negative w would turn into a huge size_t, so a box too narrow for an interior gets just its
  // end characters.
  if (w > 0) row.append(static_cast<size_t>(w), static_cast<char>(fill));
  row += static_cast<char>(right);
  return ScreenText(row);
}

}  // namespace

uint16_t VideoSegment = 0;
uint16_t ScreenAttr = 0;
bool InsertMode = false;
bool NoSnowWait = false;
// PadRight takes its blanks from here and can add no more than this holds.
ScreenText PadSpaces;
uint16_t LastKey = 0;
uint16_t AccentAttr = InitialAccentAttr;
uint16_t PromptAttr = InitialPromptAttr;
uint16_t NormalAttr = InitialNormalAttr;

// Resets the variables only; the cells and the cursor shape on the screen stay as they are.
void ResetTextScreen() {
  VideoSegment = 0;
  ScreenAttr = 0;
  InsertMode = false;
  NoSnowWait = false;
  PadSpaces = "";
  LastKey = 0;
  AccentAttr = InitialAccentAttr;
  PromptAttr = InitialPromptAttr;
  NormalAttr = InitialNormalAttr;
}

// No clipping: the cells follow one another, so a text past column 79 goes
// on at the start of the next row; cells past the screen are dropped.
void WriteAt(const ScreenText& text, int16_t column, int16_t row) {
  if (text.Empty()) return;
  // Only the low byte reaches the cell.
  const uint8_t attr = static_cast<uint8_t>(ScreenAttr & 0xFF);
  // With 80 columns, row 1 and column 78 give 158; a text of four characters fills 158 to 161, the
  // last two on row 2.
  int offset = row * platform::ScreenColumns + column;
  for (size_t i = 0; i < text.Size(); ++i, ++offset)
    platform::VideoPut(offset, static_cast<uint8_t>(text.Chars[i]), attr);
}

void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const ScreenText& title,
             int16_t titleMode, int16_t alignment) {
  // Both corners belong to the box: x1 = 10 and x2 = 20 leave 9 inner columns, and the row is 11
  // characters wide.
  const int w = x2 - x1 - 1;
  WriteAt(BoxRow(BoxTopLeft, BoxHorizontal, BoxTopRight, w), x1, y1);
  for (int y = y1 + 1; y <= y2 - 1; ++y)
    WriteAt(BoxRow(BoxVertical, ' ', BoxVertical, w), x1, static_cast<int16_t>(y));
  WriteAt(BoxRow(BoxBottomLeft, BoxHorizontal, BoxBottomRight, w), x1, y2);
  // Without a title the caller's attribute stays in force.
  if (title.Empty()) return;

  const ScreenText t(" " + title.Str() + " ");
  // The tens of titleMode choose the row and the units the colour: 1 is the top edge in the accent
  // colour, 10 the bottom edge in the current one, 11 the bottom edge in the accent colour.
  const int16_t titleRow = titleMode < 10 ? y1 : y2;
  if (titleMode % 10 != 0) UseAccentAttr();
  const int len = static_cast<int>(t.Size());
  // For x1 = 10, x2 = 30 and "Menu", which is 6 long with its blanks, the title starts at 10 + 10
  // - 3 = 17. An alignment other than -1, 0 or 1 writes no title.
  if (alignment == 0)
    WriteAt(t, static_cast<int16_t>(x1 + (x2 - x1) / 2 - len / 2), titleRow);
  else if (alignment == -1)
    WriteAt(t, static_cast<int16_t>(x1 + 1), titleRow);
  else if (alignment == 1)
    WriteAt(t, static_cast<int16_t>(x2 - len + 1), titleRow);
  UseNormalAttr();
}

ScreenText Replicate(uint8_t ch, int n) {
  // Clamped to 0-80 before the cast, as a negative count would become enormous.
  if (n < 0) n = 0;
  return ScreenText(std::string(static_cast<size_t>(n > 80 ? 80 : n), static_cast<char>(ch)));
}

ScreenText PadRight(const ScreenText& text, int n) {
  std::string padded = text.Str() + PadSpaces.Str();
  if (n < 0) n = 0;
  // Cuts as well as pads: "ABC" with 10 blanks is 13 long and is cut to 8 for n = 8, while n = 2
  // leaves "AB".
  if (static_cast<size_t>(n) < padded.size()) padded.resize(static_cast<size_t>(n));
  return ScreenText(padded);
}

// The odd blank of the margin goes to the right.
ScreenText CenterText(const ScreenText& text, int n) {
  const int len = static_cast<int>(text.Size());
  if (len > n) return ScreenText(text.View().substr(0, static_cast<size_t>(n < 0 ? 0 : n)));
  // "ABC" in 8 columns gets (8 - 3) / 2 = 2 blanks on the left and 3 on the right.
  const int p = (n - len) / 2;
  std::string centred(static_cast<size_t>(p), ' ');
  centred += text.Str();
  centred.append(static_cast<size_t>(n - len - p), ' ');
  return ScreenText(centred);
}

// Changes a-z only; accented letters of the code page stay as they are.
ScreenText UpperText(const ScreenText& text) {
  ScreenText upper = text;
  for (size_t i = 0; i < upper.Size(); ++i)
    if (upper.Chars[i] >= 'a' && upper.Chars[i] <= 'z') upper.Chars[i] -= 'a' - 'A';
  return upper;
}

void ReadKeyCode(uint16_t& code) {
  uint16_t key = platform::ReadKey();
  // Extended keys arrive as 0 followed by a scan code, which goes into the high byte: 0x52 becomes
  // 0x5200, KeyIns. Without the second read the scan code would pass for the next key.
  if (key == 0) key = static_cast<uint16_t>(platform::ReadKey() << 8);
  code = key;
  if (key == KeyIns) {
    InsertMode = !InsertMode;
    SetCursorShape(InsertMode ? InsertCursorShape : OverwriteCursorShape);
  }
}

void ShowInsMode() {
  UseAccentAttr();
  // Both words have three letters, so one fully covers the other.
  WriteAt(InsertMode ? "Ins" : "Ovr", InsModeColumn, InsModeRow);
  UseNormalAttr();
}

void Beep() {
  platform::Sound(200);
  platform::Delay(60);
  platform::Sound(250);
  platform::Delay(45);
  // The tone would otherwise go on after the return.
  platform::NoSound();
}

void WaitForEsc(const ScreenText& message, int16_t row) {
  SetAttr(PromptAttr);
  WriteAt(CenterText(ScreenText(message.Str() + "... Press [ESC] to Continue"), PromptWidth),
          PromptColumn, row);
  // Beeps before each key, so a wrong key sounds the prompt again. Ins still toggles the insert
  // mode here.
  do {
    Beep();
    ReadKeyCode(LastKey);
  } while (LastKey != KeyEsc);
  UseNormalAttr();
  WriteAt(Replicate(PromptCoverChar, PromptWidth), PromptColumn, row);
}

void GetEquipment(uint16_t& equipment) {
  equipment = platform::VideoIsColour() ? EquipmentColour80 : EquipmentMono;
}

void SetCursorShape(uint16_t shape) {
  platform::VideoSetCursorShape(shape);
}

void SetAttr(uint16_t attr) {
  ScreenAttr = attr;
}

void UseAccentAttr() {
  ScreenAttr = AccentAttr;
}

void UseNormalAttr() {
  ScreenAttr = NormalAttr;
}
