// The speaker: a tone is the terminal bell (one bell each time the speaker
// goes from silent to sounding); delays are real.
#pragma once

#include <cstdint>

namespace platform {

void Sound(uint16_t hertz);
void NoSound();
void Delay(uint16_t milliseconds);
// Number of bells sounded so far (tests).
int BellCount();

}  // namespace platform
