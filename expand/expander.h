// The installer's archive expander: walks an ARC or ZIP archive and writes
// the member named WantedName into the current directory, with a progress
// bar, the overwrite prompt and the CRC check.
#pragma once

#include "platform/len_string.h"

// Settings the installer makes before each call.
extern LenString<255> WantedName;
extern int16_t BarStep;
extern double BarCounter;

void ExpandArchive(const LenString<255>& archivePath);
