// The installer's top-level sequence: start-up, the Windows 95 warning, the
// location loop, the switch to the target, the space plan, one expansion per
// selected entry, and the completion.
#include <cstdio>
#include <string>

#include "expand/expander.h"
#include "installer/install_set.h"
#include "installer/installer_run.h"
#include "installer/location_screen.h"
#include "installer/prompt.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "textscreen/textscreen.h"

InstallerRunRecord InstallerRun;

namespace {

constexpr uint8_t Yellow = 14;
constexpr uint8_t Black = 0;
constexpr uint8_t Blue = 1;
constexpr size_t PathSearchLength = 80;
constexpr char Dashes[] = "-------------------------------------------------------------------";

[[noreturn]] void StartFailure(const std::string& message) {
  std::fprintf(stderr, "install: %s\n", message.c_str());
  platform::EndProgram(1);
}

void StartUp() {
  std::string error;
  if (!platform::DrivesInit(error)) StartFailure(error);
  platform::HeapInit();
  if (!platform::TerminalInit(error)) StartFailure(error);
  platform::ConsoleInit();
}

// The C/Q prompt: the key is echoed as typed; returns it in upper case.
char AskContinueOrQuit() {
  char key = ReadChoiceKey("CQ");
  platform::ConWriteChar(static_cast<uint8_t>(key));
  platform::ConWriteLn();
  return UpperLetter(key);
}

void LocationLoop() {
  InstallerRunRecord& run = InstallerRun;
  while (!run.LocationReady) {
    EditLocations();
    LenString<40>& destination = InstallSet.Locations[2];
    if (destination.Size() <= 3 && destination.Last() != '\\')
      destination = destination.Str() + "\\";
    UseNormalAttr();
    DrawField(run.CurrentField, InstallSet.Locations[run.CurrentField]);
    platform::TextColor(Yellow);
    platform::TextBackground(Blue);
    run.CurrentField = 3;
    ShowFieldHelp();
    CheckSource();
    if (run.LocationReady) PrepareTarget();
    LenString<40>& source = InstallSet.Locations[1];
    if (source.Last() != '\\') source = source.Str() + "\\";
  }
}

void SwitchToTarget() {
  InstallerRunRecord& run = InstallerRun;
  UseNormalAttr();
  const uint16_t error = platform::ChangeDirectory(InstallSet.Locations[2].View());
  if (error != 0) platform::RunTimeError(error);
  platform::Window(8, 12, 74, 22);
  for (int i = 1; i <= EntryCount; ++i)
    run.RequiredKB = static_cast<int16_t>(run.RequiredKB + InstallSet.EntrySizes[i]);
  run.FreeKB = static_cast<int32_t>(platform::DosFreeBytes() / 1024);
  platform::ConWriteLn("Creating Directories...");
}

void ExpandEntry(int16_t index) {
  const int16_t size = InstallSet.EntrySizes[index];
  BarStep = BarStepFor(size);
  BarCounter = 1.0;
  ExpandArchive(LenString<255>(SourceFolder() + InstallSet.ArchiveName.Str()));
  InstallerRun.EntryOutcome[index] = LastOutcome;
  if (EntryFailed(LastOutcome)) ++InstallerRun.FailedCount;
  InstallerRun.LastHandled = index;
}

}  // namespace

bool PartialInstallRequested() {
  return UpperLetters(platform::FirstParam()) == "/P";
}

std::string SourceFolder() {
  std::string source = InstallSet.Locations[1].Str();
  if (source.empty() || source.back() != '\\') source += '\\';
  return source;
}

bool EntryFailed(ExpandOutcome outcome) {
  return outcome != ExpandOutcome::Written && outcome != ExpandOutcome::Kept;
}

int16_t BarStepFor(int16_t sizeKB) {
  if (sizeKB <= 16) return 10;
  const int16_t step = static_cast<int16_t>(10 / (sizeKB / 16));
  return step == 0 ? 1 : step;
}

bool EntryFits(int16_t sizeKB, uint64_t freeBytes) {
  return static_cast<uint64_t>(sizeKB < 0 ? 0 : sizeKB) <= freeBytes / 1024;
}

void ShowWin95Warning() {
  std::string path;
  platform::GetEnv("PATH", path);
  if (UpperLetters(path.substr(0, PathSearchLength)).find("WIN95") == std::string::npos) return;

  platform::TextColor(Yellow);
  platform::TextBackground(Black);
  platform::HighVideo();
  static const char* const Lines[] = {
      "",
      "",
      Dashes,
      "The Installation program has detected that you might be trying",
      "to install this application under Win95.  If that is true, then",
      "you should go to the DOS prompt (NOT a Win95 DOS Window, i.e, ",
      "from the main Win95 screen select Start, Shut Down, and Restart ",
      "the Computer in MS-DOS mode and then proceed with the installation!",
      Dashes,
      "",
  };
  for (const char* line : Lines) platform::ConWriteLn(line);
  platform::ConWrite("Press  C  to continue,  Q  to Quit [C/Q]: ");
  if (AskContinueOrQuit() == 'Q') {
    platform::ConWriteLn();
    platform::ConWriteLn();
    platform::EndProgram(0);
  }
}

// One pass per entry; AskNextDiskette lowers EntryIndex so that the same
// entry comes again, or sets it to the last entry to end the loop.
void ExpandSelected() {
  InstallerRunRecord& run = InstallerRun;
  for (run.EntryIndex = 1;; ++run.EntryIndex) {
    const int16_t index = run.EntryIndex;
    if (index >= 1 && index <= EntryCount && InstallSet.EntrySelected[index] == 1) {
      WantedName = InstallSet.EntryNames[index];
      if (!EntryFits(InstallSet.EntrySizes[index], platform::DosFreeBytes()))
        AskNextDiskette();
      else
        ExpandEntry(index);
    }
    if (run.EntryIndex >= EntryCount) break;
  }
}

[[noreturn]] void AbortInstallation() {
  platform::Window(1, 1, 80, 25);
  platform::ClrScr();
  platform::GotoXY(1, 24);
  platform::ConWrite("Installation Aborted...");
  platform::EndProgram(0);
}

[[noreturn]] void InstallerMain() {
  LoadInstallSet();
  StartUp();
  ShowWin95Warning();

  InstallerRunRecord& run = InstallerRun;
  run.EntryIndex = 1;
  InsertMode = false;
  run.LocationReady = false;
  run.Abandoned = false;
  DrawMainScreen();

  LocationLoop();
  SwitchToTarget();

  PlanSpace();
  run.SkipFinal = false;
  if (PartialInstallRequested() || run.SelectRequested) SelectEntries();

  ExpandSelected();
  FinishInstallation();
  platform::EndProgram(0);
}
