/*
 * Turns the program's command tail into options and runs the extraction with them. ParseTail only
 * reads its string and fills a TailOptions, while ParseCommandTail acts on the result: it copies
 * the options into the shared Sfx state, which has to be set before ExtractAll runs. Each path
 * through ParseCommandTail flushes the console and ends the process, so it does not return to its
 * caller.
 */
#include "sfx/command_tail.h"

#include <cstring>
#include <string>

#include "platform/memory.h"
#include "platform/process.h"
#include "sfx/console_out.h"
#include "sfx/member_walk.h"
#include "sfx/sfx.h"

namespace {

constexpr char TailEnd = '\r';
constexpr uint16_t OwnBlockParas = 1024;  // the program keeps 16 KB

// A carriage return ends the tail like the end of the string does, so what follows it is ignored.
bool AtEnd(std::string_view tail, size_t i) {
  return i >= tail.size() || tail[i] == TailEnd;
}

// Lower case is folded by subtracting 0x20 ('w' 0x77 becomes 'W' 0x57); unknown letters change
// nothing.
void ApplySwitch(char letter, TailOptions& options) {
  if (letter >= 'a') letter = static_cast<char>(letter - 0x20);
  if (letter == 'W') options.OverwriteAll = true;
  if (letter == 'P') options.UsePaths = true;
  if (letter == 'N') options.NoPause = true;
}

// Copies a directory word into OutputDir; returns the index behind it.
size_t TakeDirWord(std::string_view tail, size_t i, TailOptions& options) {
  size_t start = i;
  while (!AtEnd(tail, i) && static_cast<uint8_t>(tail[i]) > 0x20) ++i;
  std::string_view word = tail.substr(start, i - start);
  // Set afresh for each directory word, so a later word that fits also lifts the refusal of an
  // earlier one that was too long.
  options.DirTooLong = word.size() > static_cast<size_t>(MaxDirWord);
  if (options.DirTooLong) {
    options.OutputDir[0] = '\0';
    return i;
  }
  std::memcpy(options.OutputDir, word.data(), word.size());
  size_t length = word.size();
  // The word has at least one character, because ParseTail calls this only at a character above a
  // blank.
  char last = word.back();
  if (last != '\\' && last != ':') options.OutputDir[length++] = '\\';
  options.OutputDir[length] = '\0';
  return i;
}

// Whether the word at i is exactly text.
bool WordIs(std::string_view tail, size_t i, std::string_view text) {
  if (tail.substr(i, text.size()) != text) return false;
  size_t end = i + text.size();
  return AtEnd(tail, end) || static_cast<uint8_t>(tail[end]) <= 0x20;
}

// The program's file name, as the user starts it.
std::string OwnName() {
  std::string path = platform::OwnHostPath();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void PrintUsage() {
  const std::string usage = "Usage: " + OwnName() + " [/W] [/P] [/N] [DIR]";
  PrintLine(usage.c_str());
  static const char* const Lines[] = {
      "Expands the files it carries into the directory DIR, or into the current",
      "directory when none is given (the last word that is not a switch counts).",
      "  /W  replace existing files without asking",
      "  /P  use the stored paths: the files go into their subdirectories",
      "  /N  do not ask \"Continue?\" after the archive's comment",
      "  /?  show this text and extract nothing (also --help)",
      "Exit codes: 0 all went well, or the answer was No; 1 a file failed its CRC",
      "check; 2 not enough memory; 7 a disk error, or no file could be created.",
  };
  for (const char* line : Lines) PrintLine(line);
}

TailOptions ParseTail(std::string_view tail) {
  TailOptions options;
  size_t i = 0;
  for (;;) {
    while (!AtEnd(tail, i) && static_cast<uint8_t>(tail[i]) <= 0x20) ++i;
    if (AtEnd(tail, i)) break;
    // Tested before the switches, which also begin with a slash. A longer word such as /?x is no
    // match and ends up as an unknown switch.
    if (WordIs(tail, i, "/?") || WordIs(tail, i, "--help")) {
      options.Help = true;
      while (!AtEnd(tail, i) && static_cast<uint8_t>(tail[i]) > 0x20) ++i;
    } else if (tail[i] == '/') {
      // Only the letter right after the slash counts: /WP sets OverwriteAll and skips the P.
      ++i;
      if (!AtEnd(tail, i)) ApplySwitch(tail[i], options);
      while (!AtEnd(tail, i) && tail[i] != ' ') ++i;
    } else {
      i = TakeDirWord(tail, i, options);
    }
  }
  return options;
}

void ParseCommandTail() {
  std::string tail = platform::CommandTail();
  TailOptions options = ParseTail(tail);
  if (options.Help) {
    PrintUsage();
    ConsoleFlush();
    platform::EndProgram(ExitOk);
  }
  if (options.DirTooLong) {
    // OutputDir holds 78 characters; a longer directory is refused before
    // anything is read or written.
    PrintLine("Output directory name too long.");
    ConsoleFlush();
    platform::EndProgram(ExitDosError);
  }
  Sfx.OverwriteAll = options.OverwriteAll;
  Sfx.UsePaths = options.UsePaths;
  Sfx.NoPause = options.NoPause;
  // Copies as many bytes as the target holds, so the array in TailOptions must be at least as
  // large.
  std::memcpy(Sfx.OutputDir, options.OutputDir, sizeof Sfx.OutputDir);
  platform::DosMemResizeOwn(OwnBlockParas);
  Sfx.ExitCode = ExitOk;
  WalkEnd end = ExtractAll(Sfx.OutputDir);
  ConsoleFlush();
  // A declined extraction ends with ExitOk whatever Sfx.ExitCode holds.
  platform::EndProgram(end == WalkEnd::Declined ? ExitOk : Sfx.ExitCode);
}
