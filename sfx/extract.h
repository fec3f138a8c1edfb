// One member into one file: method check, the output name (kept inside the
// output directory), the overwrite question, creation with missing
// directories made, expansion, date and time; a failed member is dropped
// whole, and a file it was to replace keeps its old contents.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/files.h"

void ExtractMember(const char* outputDir);

// Creates the output file; on "path not found" makes the directories on the
// way and tries once more. Failures are reported.
bool CreateOutput(const std::string& fullName, platform::FileHandle& handle);

// True when a stored path and member name stay below the output directory:
// no drive, no leading separator, no component of dots only (such as ..),
// and no '/' inside the member name.
bool SafeMemberName(std::string_view storedPath, std::string_view name);
