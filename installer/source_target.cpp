// Source and target checks of the location loop: the source must be
// reachable, the destination must exist and be writable (with the user's
// consent to install into it) or be creatable one level deep.
#include <string>

#include "installer/install_set.h"
#include "installer/installer_run.h"
#include "installer/prompt.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/process.h"
#include "textscreen/textscreen.h"

namespace {

constexpr int16_t MessageRow = 23;
constexpr size_t RootLength = 3;  // a drive's root such as C:\ is three characters

// The lower box of the main screen, cleared.
void UseLowerBoxWindow() {
  platform::Window(8, 12, 74, 22);
  platform::ClrScr();
}

// Creates the write-test file in the existing destination and removes it
// again; false when it cannot be created.
bool TargetWritable(const std::string& destination) {
  std::string probe =
      destination + (!destination.empty() && destination.back() == '\\' ? "$$$" : "\\$$$");
  platform::FileHandle handle = platform::NoFile;
  if (platform::DosCreate(probe, handle) != 0) return false;
  if (uint16_t code = platform::DosClose(handle)) platform::RunTimeError(code);
  if (uint16_t code = platform::DosDelete(probe)) platform::RunTimeError(code);
  return true;
}

// The overwrite question for an existing destination; true for Y.
bool ConfirmOverwrite(const std::string& destination) {
  UseLowerBoxWindow();
  Beep();
  platform::ConWrite("Directory " + destination + " Already Exists...  Overwrite (Y/N) ");
  char key = ReadChoiceKey("YN");
  platform::ConWriteChar(static_cast<uint8_t>(key));
  platform::ConWriteLn();
  platform::ClrScr();
  return key == 'Y' || key == 'y';
}

}  // namespace

void CheckSource() {
  LenString<40> work = InstallSet.Locations[1];
  if (work.Size() <= RootLength) {
    if (work.Last() != '\\') work = work.Str() + "\\";
  } else {
    if (work.Last() == '\\') work = work.View().substr(0, work.Size() - 1);
    InstallSet.Locations[1] = work;
  }
  InstallerRun.LocationReady = false;
  if (platform::ChangeDirectory(work.View()) != 0) {
    platform::Window(1, 1, 80, 25);
    platform::GotoXY(78, 24);
    Beep();
    WaitForEsc("ERROR! Source Drive/Directory Not Ready", MessageRow);
    return;
  }
  InstallerRun.LocationReady = true;
}

void PrepareTarget() {
  std::string destination = InstallSet.Locations[2].Str();
  InstallerRun.TargetExists = platform::ChangeDirectory(destination) == 0;
  if (InstallerRun.TargetExists && !TargetWritable(destination)) {
    WaitForEsc("ERROR! Target Disk is Write Protected", MessageRow);
    InstallerRun.LocationReady = false;
  }
  if (!InstallerRun.LocationReady) return;

  if (InstallerRun.TargetExists) {
    if (destination.size() != RootLength)
      InstallerRun.LocationReady = ConfirmOverwrite(destination);
    return;
  }
  if (platform::DosMakeDir(destination) != 0) {
    InstallerRun.LocationReady = false;
    UseLowerBoxWindow();
    WaitForEsc(ScreenText("ERROR!  With Path:  " + destination + "  "), MessageRow);
    platform::ClrScr();
  }
}
