// The space plan before the expansion, the per-file selection, and the
// out-of-room prompt of the expansion loop. All text is console text in the
// lower box of the main screen.
#include <initializer_list>
#include <string>

#include "expand/expander.h"
#include "installer/install_set.h"
#include "installer/installer_run.h"
#include "installer/prompt.h"
#include "platform/console.h"
#include "textscreen/textscreen.h"

namespace {

constexpr int EntryNameWidth = 12;
constexpr uint8_t RefusedMark = 29;  // shown as the two-headed arrow

void WriteLines(std::initializer_list<const char*> lines) {
  for (const char* line : lines) platform::ConWriteLn(line);
}

}  // namespace

void PlanSpace() {
  if (PartialInstallRequested()) return;
  if (InstallerRun.RequiredKB <= InstallerRun.FreeKB) return;

  WriteLines({"The installation program has detected that there is insufficient ",
              "space to install all the files on the target disk:   ", ""});
  platform::ConWrite("      Free on Current Disk:  ");
  platform::ConWriteInt(InstallerRun.FreeKB, 5);
  platform::ConWriteLn("k");
  platform::ConWrite("                  Required:  ");
  platform::ConWriteInt(InstallerRun.RequiredKB, 5);
  platform::ConWriteLn("k");
  WriteLines({"", "You may select to install only some files, at this time, or ",
              "continue with the installation and use additional blank formatted",
              "disks when prompted to do so by the program...", ""});
  Beep();
  Beep();
  platform::ConWrite("Press  C to continue,  S for Selected files,  Q to Quit [C/S/Q]: ");
  char key = UpperLetter(ReadChoiceKey("CSQ"));
  if (key == 'Q') AbortInstallation();
  if (key == 'S') InstallerRun.SelectRequested = true;
  platform::ConWriteChar(static_cast<uint8_t>(key));
  platform::ConWriteLn();
  platform::ConWriteLn();
  platform::ClrScr();
}

void SelectEntries() {
  InstallerRun.RequiredKB = 0;
  for (int entry = 1; entry <= EntryCount; ++entry) {
    int16_t size = InstallSet.EntrySizes[entry];
    platform::ConWrite("Extract File ");
    platform::ConWrite(PadRight(InstallSet.EntryNames[entry], EntryNameWidth));
    platform::ConWriteInt(size, 3);
    platform::ConWrite("k   [Y/N]? ");
    char key = ReadChoiceKey("YN");
    if (UpperLetter(key) == 'N') {
      InstallSet.EntrySelected[entry] = 0;
    } else {
      InstallerRun.RequiredKB = static_cast<int16_t>(InstallerRun.RequiredKB + size);
      if (InstallerRun.RequiredKB > InstallerRun.FreeKB) {
        // It no longer fits: the answer becomes N.
        key = 'N';
        InstallSet.EntrySelected[entry] = 0;
        platform::ConWriteChar(RefusedMark);
        InstallerRun.RequiredKB = static_cast<int16_t>(InstallerRun.RequiredKB - size);
      }
    }
    platform::ConWriteChar(static_cast<uint8_t>(key));
    platform::ConWrite("    Free:");
    platform::ConWriteInt(InstallerRun.FreeKB - InstallerRun.RequiredKB, 5);
    platform::ConWriteLn("k");
  }
}

void AskNextDiskette() {
  int16_t entry = InstallerRun.EntryIndex;
  platform::ConWriteLn();
  platform::ConWriteLn();
  platform::ConWriteLn(">> Disk out of room while trying to install: " + WantedName.Str() + " ...");
  // The next pass of the expansion loop handles the same entry again.
  InstallerRun.EntryIndex = static_cast<int16_t>(InstallerRun.EntryIndex - 1);
  WriteLines({"", "If you are Installing on Diskettes, Place the next Diskette in ",
              "the Target Drive and select the option to Continue.", ""});
  platform::ConWrite("Press  C  to Continue,  Q  to Abandon the Installation [C/Q]");
  char key = UpperLetter(ReadChoiceKey("CQ"));
  platform::ConWriteLn();
  if (key == 'Q') {
    InstallerRun.Abandoned = true;
    InstallerRun.LastHandled = entry;
    InstallerRun.EntryIndex = EntryCount;
  }
}
