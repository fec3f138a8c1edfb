// arcpack: builds the archives and the self-extracting file that the kit reads.
#include <cstdio>
#include <cstring>

#include "arcpack/commands.h"
#include "kit_version.h"

static void Usage(FILE* out) {
  std::fputs(
      "usage: arcpack COMMAND [OPTIONS] ARGS...\n"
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
      "arcpack COMMAND --help shows the options of a command; arcpack --version shows\n"
      "the kit's version.\n",
      out);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  const char* command = argv[1];
  if (!std::strcmp(command, "--help") || !std::strcmp(command, "-h") ||
      !std::strcmp(command, "help")) {
    Usage(stdout);
    return 0;
  }
  if (!std::strcmp(command, "--version")) {
    std::printf("arcpack (%s) %s\n", KitName, KitVersion);
    return 0;
  }
  struct {
    const char* Name;
    int (*Run)(int, char**);
  } const commands[] = {{"create", CreateCommand}, {"zip", ZipCommand},   {"sfx", SfxCommand},
                        {"list", ListCommand},     {"test", TestCommand}, {"disk", DiskCommand},
                        {"check", CheckCommand}};
  for (const auto& entry : commands) {
    if (!std::strcmp(command, entry.Name)) return entry.Run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "arcpack: unknown command '%s' (try arcpack --help)\n", command);
  return 2;
}
