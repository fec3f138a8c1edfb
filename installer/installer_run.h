// The installer's run state, one instance for the life of the program.
#pragma once

#include <cstdint>

#include "platform/len_string.h"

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

// The progress step of an entry of sizeKB kilobytes: 10 up to 16 KB, else
// 10 div (size div 16), at least 1.
int16_t BarStepFor(int16_t sizeKB);
// The room test before each entry: it fits when its size is at most the
// free bytes of the target divided by 1024.
bool EntryFits(int16_t sizeKB, uint64_t freeBytes);
