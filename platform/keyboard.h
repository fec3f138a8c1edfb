// BIOS-style keys from terminal input: ReadKey gives an ASCII code, or 0
// followed (at the next call) by a scan code: F10 0x44, Up 0x48, Down 0x50,
// Left 0x4B, Right 0x4D, Home 0x47, End 0x4F, Ins 0x52, Del 0x53.
// Enter is 13, Backspace 8, ESC 27 (without a delay). The screen is drawn
// before a key is waited for. End of input ends the program (exit code 0).
#pragma once

#include <cstdint>

namespace platform {

uint8_t ReadKey();
bool KeyPressed();

}  // namespace platform
