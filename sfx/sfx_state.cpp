/*
 * Defines the shared state object and restores it by assigning a default-constructed one.
 */
#include "sfx/sfx_state.h"

SfxGlobals Sfx;

void ResetSfx() {
  Sfx = SfxGlobals();
}
