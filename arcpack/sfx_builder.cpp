/*
 * Joins a self-extractor program and an ARC archive into one executable file. The command settles
 * its options and operands, refuses an output that is also an input, and loads both files into
 * memory. BuildSfx then checks the two images and joins them without touching the disk. The
 * archive is walked on its own before anything is written, and that result is the reference for a
 * second walk over the finished temporary file. Only when both walks agree does the output replace
 * its target.
 */
#include "arcpack/sfx_builder.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arcpack/archive_test.h"
#include "arcpack/cli_util.h"
#include "arcpack/commands.h"
#include "arcpack/safe_write.h"

// The header's extern declaration gives this array external linkage; a const array at namespace
// scope would otherwise be private to its source file.
const uint8_t SfxOffsetMarker[16] = {0xA9, 'Q', 'V', '2', '1', 'U', 0x1F, 'A',
                                     'R',  'C', '-', 'O', 'F', 'F', 0xC7, 0x5A};

namespace {

constexpr size_t MarkerSize = sizeof SfxOffsetMarker;
constexpr size_t OffsetSize = 4;
constexpr uint8_t ArcHeaderMarker = 0x1A;

// Positions of the marker in the program; stops after the second.
std::vector<size_t> FindMarker(const std::vector<uint8_t>& program) {
  std::vector<size_t> found;
  auto it = program.begin();
  while (found.size() < 2) {
    it = std::search(it, program.end(), SfxOffsetMarker, SfxOffsetMarker + MarkerSize);
    if (it == program.end()) break;
    found.push_back(static_cast<size_t>(it - program.begin()));
    // Moves on by one byte, not by the marker's length, so the search cannot return the same hit
    // again and would also see an overlapping one.
    ++it;
  }
  return found;
}

const char SfxHelp[] =
    "usage: arcpack sfx [OPTION]... PROGRAM ARCHIVE OUT\n"
    "\n"
    "Makes a self-extracting file: a copy of the self-extractor PROGRAM\n"
    "(QV21U) with the ARC archive ARCHIVE appended, the program's archive\n"
    "offset set to the program's length; a bare name that is no file here is\n"
    "taken from the kit's program folder (see arcpack disk --help). OUT is\n"
    "made executable; it must be neither PROGRAM nor ARCHIVE, and it is\n"
    "replaced only once written whole.\n"
    "An OUT of - is standard output (never a terminal).\n"
    "\n"
    "  -q, --quiet    print problems only (the default)\n"
    "  -v, --verbose  tell what went into OUT\n"
    "  -h, --help     show this help;  --version  show the version\n"
    "  --             end of the options\n"
    "\n"
    "Exit codes: 0 written, 1 failure (OUT unchanged), 2 usage error.\n";

}  // namespace

bool BuildSfx(const std::vector<uint8_t>& program, const std::vector<uint8_t>& archive,
              std::vector<uint8_t>& out, std::string& error) {
  std::vector<size_t> found = FindMarker(program);
  if (found.empty()) {
    error = "the program holds no archive offset record (not the self-extractor?)";
    return false;
  }
  if (found.size() > 1) {
    error = "the program holds the archive offset record more than once";
    return false;
  }
  // The offset record starts right behind the marker: a marker found at 1000 puts it in bytes 1016
  // to 1019.
  size_t at = found[0] + MarkerSize;
  // Must come before the loops below, which read and later write four bytes from here without a
  // further bounds check.
  if (at + OffsetSize > program.size()) {
    error = "the program ends inside its archive offset record";
    return false;
  }
  uint32_t current = 0;
  // Reads the record low byte first. Widening each byte to uint32_t keeps the shift by 24
  // unsigned.
  for (size_t i = 0; i < OffsetSize; ++i) current |= uint32_t{program[at + i]} << (8 * i);
  if (current != 0) {
    error = "the program already has an archive attached";
    return false;
  }
  // Emptiness is tested first, as an empty vector has no element 0. Just the first byte is looked
  // at here; the members are walked by SfxCommand.
  if (archive.empty() || archive[0] != ArcHeaderMarker) {
    error = "the archive does not begin with an ARC header";
    return false;
  }
  if (program.size() > UINT32_MAX - archive.size()) {
    error = "the program and the archive are too large";
    return false;
  }
  // Nothing is stored in out until every check has passed, so a refusal leaves the caller's vector
  // as it was.
  out = program;
  uint32_t offset = static_cast<uint32_t>(program.size());
  // Low byte first, as it was read above: a program of 70000 bytes (0x11170) gets 70 11 01 00, and
  // the archive's first byte then lands at index 70000.
  for (size_t i = 0; i < OffsetSize; ++i) out[at + i] = static_cast<uint8_t>(offset >> (8 * i));
  out.insert(out.end(), archive.begin(), archive.end());
  return true;
}

int SfxCommand(int argc, char** argv) {
  static const option longOptions[] = {{"quiet", no_argument, nullptr, 'q'},
                                       {"verbose", no_argument, nullptr, 'v'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, VersionOption},
                                       {nullptr, 0, nullptr, 0}};
  Verbosity verbosity = Verbosity::Normal;
  opterr = 0;
  // With the GNU getopt, 0 restarts the scan completely, whatever an earlier scan in this process
  // left behind.
  optind = 0;
  for (int c; (c = getopt_long(argc, argv, ":qvh", longOptions, nullptr)) != -1;) {
    int exitCode = 0;
    if (CommonOption(c, "sfx", SfxHelp, argv, verbosity, exitCode) == OptionStep::Exit)
      return exitCode;
  }
  if (argc - optind != 3) return Refuse("sfx", "give PROGRAM, ARCHIVE and OUT");
  // For "sfx -v P A O", optind is 2, so argv moves by one and argv[1] is P.
  argv += optind - 1;  // argv[1..3]: the operands
  const bool toStdout = IsStandardOutput(argv[3]);
  if (toStdout && isatty(STDOUT_FILENO))
    return Refuse("sfx", "will not write a self-extracting file to a terminal");
  std::vector<uint8_t> program, archive, out;
  std::string error;
  std::string programPath = ProgramPath(argv[1]);
  // Compares the resolved program path, not the operand as typed, since that is the file read
  // below.
  if (!OutputIsNoInput(argv[3], {programPath, argv[2]}, error)) return Refuse("sfx", error);
  if (!ReadWholeFile(programPath, program, error) || !ReadWholeFile(argv[2], archive, error)) {
    return Fail("sfx", error);
  }
  if (!BuildSfx(program, archive, out, error)) return Fail("sfx", programPath + ": " + error);
  // The self-extractor's walk over the file written must meet the members
  // that a walk over the archive alone meets.
  ArchiveTest alone;
  if (!TestArchiveFile(argv[2], alone, error, false)) return Fail("sfx", error);
  AtomicWriteOptions write;
  write.Executable = true;
  // Captures alone by reference, which holds because the check runs inside the WriteFileAtomically
  // call below, while alone still exists.
  write.Check = [&alone](const std::string& path, std::string& why) {
    ArchiveTest written;
    if (!TestArchiveFile(path, written, why, false)) return false;
    // The counts are compared first, so the loop can index both member lists with the same k.
    bool same = written.Sfx && written.Members.size() == alone.Members.size();
    for (size_t k = 0; same && k < alone.Members.size(); ++k) {
      same = written.Members[k].Name == alone.Members[k].Name &&
             written.Members[k].Crc == alone.Members[k].Crc;
    }
    if (!same) why = "the self-extractor's walk over the file written does not find the archive";
    return same;
  };
  if (!WriteFileAtomically(argv[3], out, error, write)) return Fail("sfx", error);
  if (verbosity == Verbosity::Verbose) {
    // When the output itself goes to standard output, the report moves to standard error so that
    // it does not mix with the file's bytes.
    std::fprintf(toStdout ? stderr : stdout, "%s: %s, %zu bytes, with %s, %s, %zu bytes\n",
                 toStdout ? "standard output" : argv[3], programPath.c_str(), program.size(),
                 argv[2], Members(alone.Members.size()).c_str(), archive.size());
  }
  return 0;
}
