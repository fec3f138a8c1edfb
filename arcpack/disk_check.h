// arcpack check: whether a distribution disk folder will install. The disk is
// judged against the installer's own built-in install set: the installer
// program, the archive with the ten files under their names, packed with
// methods the installer expands and within the kilobytes it plans for each,
// every member intact, and the samples self-extractor with a sound archive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arcpack/cli_util.h"

struct DiskCheckReport {
  std::vector<std::string> Problems;  // one line each; none = the disk installs
  std::vector<std::string> Notes;     // what was found, for the closing lines
  std::vector<std::string> Details;   // each file of the set and each sample, for -v
};

// floppyKB > 0 also checks that the disk's files fit diskettes of that size.
void CheckDisk(const std::string& folder, long floppyKB, DiskCheckReport& report);

// Prints the report (problems one per line, then a summary unless quiet,
// with the details first when verbose) and returns the check's exit code:
// 0 the disk installs, 1 problems found.
int PrintDiskCheck(const std::string& folder, const DiskCheckReport& report, Verbosity verbosity);

// A disk file's name as the first column of the disk commands' help, which
// names the install set's own files: the text behind it starts at column 14,
// on a line of its own after a long name.
std::string HelpFileColumn(std::string_view name);
