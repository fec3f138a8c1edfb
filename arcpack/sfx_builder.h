// The self-extracting file: the QV21U program, then the archive without a
// gap, with the archive's start written into the program's offset record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The 16 bytes ahead of the 32-bit offset in the program image.
extern const uint8_t SfxOffsetMarker[16];

// Builds program + archive into out; false with a message when the program
// holds the marker not exactly once, already has an archive attached, or
// the archive does not begin with an ARC header.
bool BuildSfx(const std::vector<uint8_t>& program, const std::vector<uint8_t>& archive,
              std::vector<uint8_t>& out, std::string& error);
