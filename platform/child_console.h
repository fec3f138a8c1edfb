// A child program on the installer's own screen, as under DOS: the child
// runs on a pseudo-terminal, what it writes goes through the console at the
// shared cursor (CP437, in the current window and text attribute), and the
// keys the user presses go to the child as a terminal would send them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Decoding state kept across reads of the child's output.
struct ChildOutput {
  uint8_t State = 0;   // where the decoder stands: text, inside UTF-8, inside an escape
  uint8_t Need = 0;    // UTF-8 continuation bytes still to come
  char32_t Code = 0;   // code point gathered so far
  char32_t Least = 0;  // smallest code point the sequence may give (longer forms are damaged)
};

// Turns the child's UTF-8 output into CP437 bytes, appended to cp437.
// Characters without a CP437 byte and damaged UTF-8 come out as '?'.
// Escape sequences (CSI ... final, OSC and other strings up to BEL or ST,
// two-byte escapes) are dropped; so are NUL and DEL, which a terminal ignores.
// Other control bytes are kept for the console (CR, LF, BS, BEL act there).
void ChildOutputDecode(ChildOutput& state, std::string_view bytes, std::string& cp437);

// The bytes a terminal sends for a key as TerminalGetKey gives it: a
// character as its UTF-8, Enter as CR, Backspace as DEL. Empty for function
// and cursor keys and for "no key".
std::string ChildKeyBytes(int terminalKey);

// Shows what the child writes on the pseudo-terminal master and sends it
// the user's keys until the child has ended and its output is drained. A
// terminal interrupt or quit received meanwhile is passed on to the child;
// a hang-up or a request to terminate closes the child's terminal at once.
// Closes master; status gets the child's wait status.
void ChildConsoleRelay(int master, pid_t pid, int& status);

}  // namespace platform
