// In-process screen tests feed scripted keys; when a script runs out the
// keyboard ends the program with exit code 0, which would pass the test
// binary with the rest of its tests unrun. This makes such an end fail.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"

inline void FailOnProgramEnd() {
  std::fputs("The program ended inside a test: its scripted keys ran out.\n", stderr);
  std::_Exit(1);
}

// Registers the guard once per test binary.
inline void GuardScriptedKeys() {
  static const bool guarded = (platform::AddExitHook(FailOnProgramEnd), true);
  (void)guarded;
}
