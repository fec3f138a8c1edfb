// The install set: everything product-specific that the installer uses, one
// record of constant data built into the program. Locations, SamplesProgram
// and EntrySelected change while the program runs.
#pragma once

#include <cstdint>

#include "platform/len_string.h"

constexpr int EntryCount = 10;

struct InstallSetRecord {
  LenString<4> Version;
  LenString<12> ArchiveName;
  LenString<12> EntryNames[EntryCount + 1];  // indexed 1 to 10
  int16_t EntrySizes[EntryCount + 1];        // kilobytes, indexed 1 to 10
  uint8_t EntrySelected[EntryCount + 1];     // 1 = expand, indexed 1 to 10
  LenString<40> Locations[3];                // [1] Source, [2] Destination
  LenString<80> ClosingLines[8];             // indexed 1 to 7
  LenString<255> MainExecutable;
  uint8_t SamplesEnabled;
  LenString<10> SamplesProgram;
  LenString<70> HelpPages[4][11];  // [page 1..3][line 1..10]
  int16_t FieldRows[3];            // [1] Source, [2] Destination
  int16_t ColumnAdjust;
  int16_t RowAdjust;
  int16_t CursorColumnBase;
  uint16_t TitleAttr;
  uint16_t FrameAttr;
  LenString<15> LookingForText;
};

extern InstallSetRecord InstallSet;
// The 27-character maker's notice of the title row.
extern const char MakersNotice[];

// Sets InstallSet to the built-in values (at start; tests call it again).
void LoadInstallSet();
