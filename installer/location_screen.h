// The installer's main screen: title row, the Source and Destination fields
// in the upper box, ten lines of help in the lower box, and the field editor.
#pragma once

#include <cstdint>

#include "platform/len_string.h"

// The 1-based column of both location fields and the width they are shown in.
constexpr int16_t FieldColumn = 29;
constexpr int FieldWidth = 40;

// Writes a location text padded to the field width at field k's place
// (1 Source, 2 Destination) in the current ScreenAttr.
void DrawField(int16_t field, const LenString<40>& text);

// DrawMainScreen, EditLocations and ShowFieldHelp are declared with the
// rest of the flow in installer/installer_run.h.
