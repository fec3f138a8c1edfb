// arcpack: builds the archives and the self-extracting file that the kit reads.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "arcpack/cli_util.h"
#include "arcpack/commands.h"
#include "kit_version.h"

// The stream is the caller's choice: help that was asked for goes to standard output, where Finish
// can tell whether it was written whole.
static void Usage(FILE* out) {
  std::fputs(
      "usage: arcpack COMMAND [OPTION]... ARGS...\n"
      "\n"
      "Builds distribution archives for the installation kit.\n"
      "\n"
      "commands:\n"
      "  create   write an ARC archive (methods 2, 10 and 11, comments, paths)\n"
      "  zip      write a ZIP archive (shrink and implode)\n"
      "  sfx      make a self-extracting file from QV21U and an ARC archive\n"
      "  list     list the members of an ARC or ZIP archive\n"
      "  test     decode every member and check its length and CRC\n"
      "  disk     build a whole distribution disk from the ten files and the samples\n"
      "  check    check that a distribution disk folder will install\n"
      "\n"
      "Every command takes -h/--help (its options and exit codes), --version,\n"
      "-q/--quiet and -v/--verbose; -- ends the options.\n"
      "\n"
      "  -h, --help  show this help\n"
      "  --version   show the version\n",
      out);
}

// Listings and help that could not be written whole (a full disk, say) fail
// the run: a message and exit code 1, unless the command failed already.
static int Finish(const char* command, int exitCode) {
  // Cleared first, so that a code left by an earlier call is not taken for the reason of this
  // failure.
  errno = 0;
  bool flushed = std::fflush(stdout) == 0;
  int error = errno;
  // The flush alone is not enough: ferror also remembers a write that failed earlier, when the
  // buffer filled. In that case errno may still be 0, and the message falls back to EIO.
  if (flushed && !std::ferror(stdout)) return exitCode;
  std::fprintf(stderr, "arcpack%s%s: cannot write to standard output: %s\n", command ? " " : "",
               command ? command : "", std::strerror(error ? error : EIO));
  // A command that ended with 2 still ends with 2; only a 0 becomes 1.
  return exitCode != 0 ? exitCode : 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("arcpack: give a command (try 'arcpack --help')\n", stderr);
    return 2;
  }
  const char* command = argv[1];
  if (!std::strcmp(command, "--help") || !std::strcmp(command, "-h") ||
      !std::strcmp(command, "help")) {
    Usage(stdout);
    return Finish(nullptr, 0);
  }
  if (!std::strcmp(command, "--version")) {
    std::printf("%s\n", ArcpackVersion);
    return Finish(nullptr, 0);
  }
  if (!std::strcmp(command, "--version")) {
    std::printf("arcpack (%s) %s\n", KitName, KitVersion);
    return 0;
  }
  // A new command needs a row here and a line in Usage; nothing ties the two together.
  struct {
    const char* Name;
    int (*Run)(int, char**);
  } const commands[] = {{"create", CreateCommand}, {"zip", ZipCommand},   {"sfx", SfxCommand},
                        {"list", ListCommand},     {"test", TestCommand}, {"disk", DiskCommand},
                        {"check", CheckCommand}};
  for (const auto& entry : commands) {
    // The command sees its own name as argv[0]: for 'arcpack list a.arc' it gets argc 2, with
    // 'list' and 'a.arc'.
    if (!std::strcmp(command, entry.Name)) return Finish(entry.Name, entry.Run(argc - 1, argv + 1));
  }
  // Nothing has gone to standard output on this path, so it returns 2 without Finish.
  std::fprintf(stderr, "arcpack: unknown %s '%s' (try 'arcpack --help')\n",
               command[0] == '-' ? "option" : "command", command);
  return 2;
}
