// The screen of a terminal session as an SVG picture: every cell with its
// CP437 glyph in its DOS colours, 9 by 16 pixels a cell.
#pragma once

#include <string>
#include <string_view>

#include "tests/e2e/harness.h"

// The picture of the screen as it is now; title is its accessible name.
std::string TermScreenSvg(TermSession* session, std::string_view title);
