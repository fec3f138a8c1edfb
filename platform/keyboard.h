// BIOS-style keys from terminal input: ReadKey gives an ASCII code, or 0
// followed (at the next call) by a scan code: F10 0x44, Up 0x48, Down 0x50,
// Left 0x4B, Right 0x4D, Home 0x47, End 0x4F, Ins 0x52, Del 0x53.
// Enter is 13, Backspace 8, ESC 27 (without a delay); Alt+letter 0 and the
// letter's scan code (Alt+A 0x1E), never ESC. The screen is drawn
// before a key is waited for. End of input ends the program (exit code 0).
// The interrupt key (Ctrl-C, as SIGINT or as byte 3 from a terminal that
// does not raise the signal), a hang-up and a request to terminate end it
// through the interrupt path (see interrupt.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

uint8_t ReadKey();
bool KeyPressed();

// Scripted input for tests in-process: the BIOS codes are read before any
// terminal key (an extended key as 0 followed by its scan code). Without a
// terminal, an empty script is the end of input.
void KeyboardFeed(std::string_view codes);
void KeyboardClear();

// The BIOS code of one terminal key (as TerminalGetKey gives it): 0 when
// the key has none; scanCode gets the scan code of an extended key (else 0).
uint8_t KeyboardTranslate(int terminalKey, uint8_t& scanCode);

}  // namespace platform
