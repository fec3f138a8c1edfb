// The installer's archive expander: walks an ARC or ZIP archive and writes
// the member named WantedName into the current directory, with a progress
// bar, the overwrite prompt and the CRC check.
#pragma once

#include "platform/len_string.h"

// Settings the installer makes before each call.
extern LenString<255> WantedName;
extern int16_t BarStep;
extern double BarCounter;

// What became of WantedName in the last ExpandArchive call (the last member
// of that name decides).
enum class ExpandOutcome {
  Written,      // expanded and its CRC matched
  Kept,         // the user kept the existing file at the overwrite prompt
  NotFound,     // no member of that name in the archive
  CannotOpen,   // the archive could not be opened
  Unsupported,  // packed with a method (or a layout) the expander cannot expand
  NotCreated,   // its file could not be created
  Damaged,      // its CRC did not match; the file was not kept
};
extern ExpandOutcome LastOutcome;

void ExpandArchive(const LenString<255>& archivePath);
