// The speaker as the terminal bell, and real delays.
#include "platform/sound.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/terminal.h"

namespace platform {
namespace {

bool Sounding = false;
int Bells = 0;

bool FastDelay() {
  const char* fast = std::getenv("DOS_FAST_DELAY");
  return fast != nullptr && std::strcmp(fast, "1") == 0;
}

}  // namespace

void Sound(uint16_t hertz) {
  if (Sounding) return;
  Sounding = true;
  ++Bells;
  TerminalBellPitch(hertz);
  TerminalBell();
}

void NoSound() {
  Sounding = false;
}

void Delay(uint16_t milliseconds) {
  // What was written so far is on the screen during the pause, as on the PC.
  TerminalRefresh();
  if (milliseconds == 0 || FastDelay()) return;
  timespec wait = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

int BellCount() {
  return Bells;
}

}  // namespace platform
