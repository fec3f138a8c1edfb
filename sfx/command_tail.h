// The command tail: the switches /W, /P, /N and one output directory.
#pragma once

#include <string_view>

#include "sfx/sfx_state.h"

struct TailOptions {
  bool OverwriteAll = false;
  bool UsePaths = false;
  bool NoPause = false;
  char OutputDir[OutputDirField] = {};
  // A directory word too long for OutputDir (more than 78 characters).
  bool DirTooLong = false;
  // A word "/?" or "--help": the usage is shown and nothing is extracted.
  bool Help = false;
};

// Parses a tail up to its CR (or its end). A switch word ends only at a
// blank or the end; the last directory word counts and gets a backslash
// unless it ends in a backslash or a colon.
TailOptions ParseTail(std::string_view tail);

// The usage: the switches, the directory word and the exit codes.
void PrintUsage();

constexpr int MaxDirWord = OutputDirField - 2;
