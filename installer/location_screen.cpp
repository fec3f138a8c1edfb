// The main screen and the location field editor.
#include "installer/location_screen.h"

#include <string>

#include "installer/install_set.h"
#include "installer/installer_run.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "textscreen/textscreen.h"

namespace {

constexpr uint16_t MonoSegment = 0xB000;
constexpr uint16_t ColourSegment = 0xB800;
constexpr uint16_t EquipmentVideoBits = 0x0030;  // both set: monochrome adapter
constexpr uint16_t MonoNormalAttr = 0x07;
constexpr uint16_t MonoHighlightAttr = 0x70;
constexpr uint8_t BackgroundChar = 0xB2;
constexpr int16_t TitleColumn = 9;
constexpr int16_t TitleRow = 1;
constexpr int16_t FieldLabelColumn = 8;
constexpr int HelpWidth = 68;
constexpr int16_t HelpColumn = 6;
constexpr int16_t HelpRowOffset = 10;
constexpr int HelpLines = 10;

// The upper box's bottom-border title: arrows 0x18 0x19 and lines of 0xC4.
constexpr char UpperBoxTitle[] =
    " \x18\x19:Select Fields \xC4\xC4\xC4\xC4\xC4 ESC:Abort \xC4\xC4\xC4\xC4\xC4 F10:Install";

int16_t FieldScreenColumn() {
  return static_cast<int16_t>(FieldColumn + InstallSet.ColumnAdjust);
}

int16_t FieldScreenRow(int16_t field) {
  return static_cast<int16_t>(InstallSet.FieldRows[field] + InstallSet.RowAdjust);
}

void PlaceCursor() {
  InstallerRunRecord& run = InstallerRun;
  platform::GotoXY(InstallSet.CursorColumnBase + run.CursorPos,
                   InstallSet.FieldRows[run.CurrentField]);
}

// An empty buffer is never committed: the field keeps its last value.
void CommitField() {
  InstallerRunRecord& run = InstallerRun;
  if (!run.EditBuffer.Empty()) InstallSet.Locations[run.CurrentField] = run.EditBuffer;
}

// Leaves the field as it is (unhighlighted) and loads the field now current.
void EnterField(int16_t field) {
  InstallerRunRecord& run = InstallerRun;
  CommitField();
  UseNormalAttr();
  DrawField(run.CurrentField, run.EditBuffer);
  run.CurrentField = field;
  run.EditBuffer = InstallSet.Locations[field];
  run.CursorPos = 1;
  ShowFieldHelp();
}

void DeleteAt(int16_t pos) {
  LenString<40>& buffer = InstallerRun.EditBuffer;
  if (pos < 1 || pos > static_cast<int16_t>(buffer.Size())) return;
  std::string text = buffer.Str();
  text.erase(static_cast<size_t>(pos - 1), 1);
  buffer = text;
}

void TypeCharacter(uint16_t code) {
  InstallerRunRecord& run = InstallerRun;
  // In overwrite mode the first key typed at the start of the Destination
  // replaces the whole default path.
  if (!InsertMode && run.CursorPos <= 1 && run.CurrentField == 2 && !run.DestEdited) {
    run.EditBuffer = "";
    run.DestEdited = true;
  }
  if (run.CurrentField == 2) run.DestEdited = true;
  if (run.EditBuffer.Size() >= FieldWidth) {
    Beep();
    return;
  }
  char ch = static_cast<char>(code);
  if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  std::string text = run.EditBuffer.Str();
  const size_t at = static_cast<size_t>(run.CursorPos < 1 ? 0 : run.CursorPos - 1);
  if (at >= text.size())
    text += ch;
  else if (InsertMode)
    text.insert(at, 1, ch);
  else
    text[at] = ch;
  run.EditBuffer = text;
  run.CursorPos = static_cast<int16_t>(run.CursorPos + 1);
}

void HandleKey(uint16_t key) {
  InstallerRunRecord& run = InstallerRun;
  const int16_t length = static_cast<int16_t>(run.EditBuffer.Size());
  switch (key) {
    case KeyUp:
      EnterField(run.CurrentField == 1 ? 2 : static_cast<int16_t>(run.CurrentField - 1));
      break;
    case KeyDown:
      EnterField(run.CurrentField >= 2 ? 1 : static_cast<int16_t>(run.CurrentField + 1));
      break;
    case KeyEnter:
      EnterField(run.CurrentField);
      break;
    case KeyBackspace:
      if (run.CursorPos > 1) {
        run.CursorPos = static_cast<int16_t>(run.CursorPos - 1);
        DeleteAt(run.CursorPos);
      }
      break;
    case KeyLeft:
      if (run.CursorPos > 1) run.CursorPos = static_cast<int16_t>(run.CursorPos - 1);
      break;
    case KeyRight:
      if (run.CursorPos < length + 1) run.CursorPos = static_cast<int16_t>(run.CursorPos + 1);
      break;
    case KeyHome:
      run.CursorPos = 1;
      break;
    case KeyEnd:
      run.CursorPos = static_cast<int16_t>(length + 1);
      break;
    case KeyDel:
      DeleteAt(run.CursorPos);
      break;
    case KeyEsc:
      AbortInstallation();
      break;
    default:
      if (key >= 32 && key <= 128) TypeCharacter(key);
      break;
  }
}

}  // namespace

void DrawField(int16_t field, const LenString<40>& text) {
  WriteAt(PadRight(text, FieldWidth), FieldScreenColumn(), FieldScreenRow(field));
}

void DrawMainScreen() {
  platform::ClrScr();
  uint16_t equipment = 0;
  GetEquipment(equipment);
  const bool mono = (equipment & EquipmentVideoBits) == EquipmentVideoBits;
  VideoSegment = mono ? MonoSegment : ColourSegment;
  if (mono) {
    NormalAttr = MonoNormalAttr;
    AccentAttr = MonoHighlightAttr;
    PromptAttr = MonoHighlightAttr;
    ScreenAttr = MonoNormalAttr;
  } else {
    ScreenAttr = InstallSet.FrameAttr;
  }
  NoSnowWait = true;
  PadSpaces = Replicate(' ', 80);

  for (int16_t row = 0; row < 25; ++row) WriteAt(Replicate(BackgroundChar, 80), 0, row);

  ScreenAttr = InstallSet.TitleAttr;
  WriteAt(ScreenText("   Installation Pgm Ver " + InstallSet.Version.Str() + "d" + "   " +
                     MakersNotice + "   "),
          TitleColumn, TitleRow);

  ScreenAttr = InstallSet.FrameAttr;
  DrawBox(5, 3, 74, 7, UpperBoxTitle, 10, 0);
  DrawBox(4, 10, 75, 22, "", 0, 0);

  platform::Window(1, 1, 80, 24);
  InstallSet.Locations[1] = platform::CurrentDirectory();
  UseNormalAttr();
  platform::GotoXY(5, 2);
  WriteAt(ScreenText("            Source: " + InstallSet.Locations[1].Str()), FieldLabelColumn,
          FieldScreenRow(1));
  WriteAt(ScreenText("       Destination: " + InstallSet.Locations[2].Str()), FieldLabelColumn,
          FieldScreenRow(2));
}

void ShowFieldHelp() {
  const int16_t page = InstallerRun.CurrentField;
  if (page < 1 || page > 3) return;
  for (int line = 1; line <= HelpLines; ++line)
    WriteAt(PadRight(InstallSet.HelpPages[page][line], HelpWidth), HelpColumn,
            static_cast<int16_t>(line + HelpRowOffset));
}

void EditLocations() {
  InstallerRunRecord& run = InstallerRun;
  ShowInsMode();
  run.CurrentField = 1;
  ShowFieldHelp();
  platform::Window(1, 1, 75, 25);
  UseAccentAttr();
  DrawField(1, InstallSet.Locations[1]);
  run.EditBuffer = InstallSet.Locations[1];
  platform::GotoXY(FieldColumn, InstallSet.FieldRows[1]);
  run.CursorPos = 1;

  do {
    ReadKeyCode(LastKey);
    ShowInsMode();
    HandleKey(LastKey);
    UseAccentAttr();
    DrawField(run.CurrentField, run.EditBuffer);
    PlaceCursor();
  } while (LastKey != KeyF10);

  CommitField();
  UseNormalAttr();
}
