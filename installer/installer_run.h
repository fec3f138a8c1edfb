// The installer's run state, one instance for the life of the program.
#pragma once

#include <cstdint>
#include <string>

#include "expand/expander.h"
#include "installer/install_set.h"
#include "platform/len_string.h"

// The exit code of an installation that ended with entries not installed
// (missing from the archive, damaged, not expandable, not created): apart
// from 0, 1, 2, the DOS error codes and the run-time error numbers, so that
// a script can tell an incomplete installation from a complete one.
constexpr int IncompleteExitCode = 99;

struct InstallerRunRecord {
  int16_t CurrentField = 0;  // 1 Source, 2 Destination, 3 none
  int16_t CursorPos = 0;     // 1-based position in EditBuffer
  LenString<40> EditBuffer;
  bool DestEdited = false;
  bool LocationReady = false;
  bool TargetExists = false;
  int16_t RequiredKB = 0;
  int32_t FreeKB = 0;
  bool SelectRequested = false;
  int16_t EntryIndex = 0;
  int16_t LastHandled = 0;
  bool Abandoned = false;
  bool SkipFinal = false;
  double AdditionalKB = 0;
  LenString<35> SampleStatus = LenString<35>("               ");
  // What the expander made of each entry handed to it (indexed 1 to 10),
  // and how many of them did not install.
  ExpandOutcome EntryOutcome[EntryCount + 1] = {};
  int16_t FailedCount = 0;
};

extern InstallerRunRecord InstallerRun;

// The operations of the flow, in the order the installer calls them.
void ShowWin95Warning();
void DrawMainScreen();
void EditLocations();
void ShowFieldHelp();
void CheckSource();
void PrepareTarget();
void PlanSpace();
void SelectEntries();
void AskNextDiskette();
void ExpandSelected();
void FinishInstallation();
[[noreturn]] void AbortInstallation();

// The whole run, from start-up to the end (main calls it).
[[noreturn]] void InstallerMain();
// The first command-line parameter, upper-cased (letters a-z only), equals "/P".
bool PartialInstallRequested();

// The source text with exactly one "\" at its end, also when the field's
// 40 characters leave no room for it.
std::string SourceFolder();
// Whether an entry with this outcome is missing from the target.
bool EntryFailed(ExpandOutcome outcome);

// The progress step of an entry of sizeKB kilobytes: 10 up to 16 KB, else
// 10 div (size div 16), at least 1.
int16_t BarStepFor(int16_t sizeKB);
// The room test before each entry: it fits when its size is at most the
// free bytes of the target divided by 1024.
bool EntryFits(int16_t sizeKB, uint64_t freeBytes);
