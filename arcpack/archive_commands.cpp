// arcpack list and arcpack test: ARC archives walked as the self-extractor
// walks them, ZIP archives by their local headers, members decoded with the
// kit's own decoders.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arcpack/archive_test.h"
#include "arcpack/cli_util.h"
#include "arcpack/commands.h"
#include "arcpack/progress.h"

namespace {

// Exit codes of list and test.
constexpr int ExitGood = 0;
constexpr int ExitDamaged = 1;
// 2, a usage error, is what Refuse returns.
constexpr int ExitNotArchive = 3;

const char ListHelp[] =
    "usage: arcpack list [OPTION]... ARCHIVE\n"
    "\n"
    "Lists the members of an ARC or ZIP archive (or of a self-extracting file):\n"
    "name, method, sizes, date, time and CRC, then comments and stored paths,\n"
    "and any damage the walk meets between the members. The last line has the\n"
    "totals: members, bytes packed and expanded, and what packing saved.\n"
    "\n"
    "  -q, --quiet    print the damage only\n"
    "  -v, --verbose  also show where each member's header lies and what it saves\n"
    "  -h, --help     show this help;  --version  show the version\n"
    "  --             end of the options\n"
    "\n"
    "Exit codes: 0 listed, 1 damage found (or the file cannot be read, or the\n"
    "listing cannot be written), 2 usage error, 3 not an archive.\n";

const char TestHelp[] =
    "usage: arcpack test [OPTION]... ARCHIVE\n"
    "\n"
    "Walks an ARC archive (or a self-extracting file) as the self-extractor does,\n"
    "or a ZIP archive by its local headers, decodes every member with the kit's\n"
    "own decoders and checks its length and CRC, one line per member. Damaged\n"
    "headers are reported with the bytes skipped, and the members behind them\n"
    "are tested too; a member of a method the kit cannot expand fails.\n"
    "\n"
    "  -q, --quiet    print the failures and the damage only\n"
    "  -v, --verbose  also show each member's size and CRC\n"
    "  -h, --help     show this help;  --version  show the version\n"
    "  --             end of the options\n"
    "\n"
    "Exit codes: 0 all good, 1 damage found (or the file cannot be read, or the\n"
    "report cannot be written), 2 usage error, 3 not an archive (empty, or\n"
    "neither ARC nor ZIP).\n";

// The options of list and test; false with exitCode when the command ends
// here (help, version, usage error), else path is the archive.
bool ParseCommandLine(int argc, char** argv, const char* command, const char* help,
                      Verbosity& verbosity, const char*& path, int& exitCode) {
  static const option longOptions[] = {{"quiet", no_argument, nullptr, 'q'},
                                       {"verbose", no_argument, nullptr, 'v'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, VersionOption},
                                       {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 0;
  // Without a leading "-" in the option string, glibc moves operands behind the options. For "list
  // a.arc -v" both words are taken, and optind then stands at a.arc.
  for (int c; (c = getopt_long(argc, argv, ":qvh", longOptions, nullptr)) != -1;) {
    if (CommonOption(c, command, help, argv, verbosity, exitCode) == OptionStep::Exit) return false;
  }
  if (argc - optind != 1) {
    exitCode = Refuse(command, "give one archive");
    return false;
  }
  path = argv[optind];
  return true;
}

// Runs the walk; an exit code when there is nothing to show.
bool RunTest(const char* command, const char* path, bool decode, ArchiveTest& result,
             int& exitCode) {
  std::string error;
  // False from here means that the file could not be tested at all. A damaged archive still
  // returns true from RunTest, so that the caller can show what was found.
  if (!TestArchiveFile(path, result, error, decode)) {
    exitCode = Fail(command, error);
    return false;
  }
  if (result.Outcome == TestOutcome::NotArchive) {
    // The value Fail returns is dropped, because this case has an exit code of its own.
    Fail(command, std::string(path) + ": not an archive (" + result.Reason + ")");
    exitCode = ExitNotArchive;
    return false;
  }
  return true;
}

// Prints the problems that lie before offset (all when offset is past them).
void PrintProblems(const ArchiveTest& result, size_t& next, uint64_t offset) {
  // Every problem is shown, quiet or not.
  for (; next < result.Problems.size() && result.Problems[next].Offset <= offset; ++next) {
    // The caller owns next, and it moves past each problem shown, so repeated calls print a
    // problem once. This needs Problems sorted by offset. With members at 0 and 500, a problem at
    // 300 comes out just before the second member.
    std::printf("  offset %u: %s\n", result.Problems[next].Offset,
                result.Problems[next].Text.c_str());
  }
}

// A comment for the listing: its last line end dropped, every line after the
// first indented.
std::string CommentText(const std::string& raw, const char* indent) {
  std::string text = VisibleText(raw, true), out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The indent goes in behind each line end left: "A\nB" becomes A, a line end, the indent and B.
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += indent;
  }
  return out;
}

void PrintFrame(const ArchiveTest& result) {
  if (result.Sfx) std::printf("self-extracting file, archive at offset %u\n", result.ArchiveOffset);
}

}  // namespace

// Parses the command line, walks the archive without decoding, then prints members and problems
// merged by offset, and the totals. In quiet mode a good archive prints nothing, and a damaged one
// gives its damage and the totals line.
int ListCommand(int argc, char** argv) {
  Verbosity verbosity = Verbosity::Normal;
  const char* path = nullptr;
  int exitCode = ExitGood;
  if (!ParseCommandLine(argc, argv, "list", ListHelp, verbosity, path, exitCode)) return exitCode;
  ArchiveTest result;
  // With decode false a member counts as bad when its data runs past the end of the file; its CRC
  // is printed but not compared.
  if (!RunTest("list", path, false, result, exitCode)) return exitCode;
  const bool quiet = verbosity == Verbosity::Quiet, verbose = verbosity == Verbosity::Verbose;
  const bool good = result.Outcome == TestOutcome::Good;
  if (!quiet) {
    PrintFrame(result);
    if (!result.Comment.empty())
      std::printf("comment:\n%s\n", CommentText(result.Comment, "").c_str());
    std::printf("%-14s %-12s %10s %10s %-10s %-8s %s", "name", "method", "packed", "size", "date",
                "time", "crc");
    // The padding brings "crc" to the width of the values below it: 3 + 5 is the 8 digits of a ZIP
    // CRC, 3 + 1 the 4 digits of an ARC one.
    if (verbose) std::printf("%*s  offset saved", result.Zip ? 5 : 1, "");
    std::printf("\n");
  }
  size_t problem = 0;
  for (const TestedMember& m : result.Members) {
    PrintProblems(result, problem, m.HeaderOffset);
    if (quiet) {
      if (!m.Ok) std::printf("%s: damaged: %s\n", VisibleText(m.Name).c_str(), m.Problem.c_str());
      continue;
    }
    std::printf("%-14s %-12s %10u %10u %-10s %-8s %0*X", VisibleText(m.Name).c_str(),
                MethodName(m, result.Zip).c_str(), m.PackedSize, m.ExpandedSize,
                FormatDosDate(m.Date).c_str(), FormatDosTime(m.Time).c_str(), result.Zip ? 8 : 4,
                m.Crc);
    if (verbose)
      std::printf("  %6u %4d%%", m.HeaderOffset, SavedPercent(m.ExpandedSize, m.PackedSize));
    std::printf("\n");
    if (!m.Path.empty()) std::printf("  path: %s\n", VisibleText(m.Path).c_str());
    if (!m.Comment.empty()) {
      std::printf("  comment: %s\n", CommentText(m.Comment, "           ").c_str());
    }
    if (!m.Ok) std::printf("  damaged: %s\n", m.Problem.c_str());
  }
  // Shows what lies behind the last member's header, such as a missing end marker.
  PrintProblems(result, problem, UINT64_MAX);
  if (!quiet || !good) {
    // The totals, in the columns of the sizes above.
    uint64_t packed = 0, expanded = 0;
    // Summed in 64 bits, since the 32-bit sizes of several members can add up to more than 32 bits
    // hold.
    for (const TestedMember& m : result.Members) packed += m.PackedSize, expanded += m.ExpandedSize;
    if (!quiet) std::printf("%-14s %-12s %10s %10s\n", "", "", "----------", "----------");
    // 27 is the name column of 14, a space and the method column of 12, which puts the sums under
    // the sizes.
    std::printf("%-27s %10llu %10llu  %d%% saved", Members(result.Members.size()).c_str(),
                static_cast<unsigned long long>(packed), static_cast<unsigned long long>(expanded),
                SavedPercent(expanded, packed));
    if (!good) std::printf(", damage found");
    std::printf("\n");
  }
  return good ? ExitGood : ExitDamaged;
}

// Decodes the members during the walk and prints the verdicts afterwards from the gathered result.
// The exit code follows the outcome for the whole archive, so damage between the members gives 1
// even when each member is OK.
int TestCommand(int argc, char** argv) {
  Verbosity verbosity = Verbosity::Normal;
  const char* path = nullptr;
  int exitCode = ExitGood;
  if (!ParseCommandLine(argc, argv, "test", TestHelp, verbosity, path, exitCode)) return exitCode;
  ArchiveTest result;
  ProgressEnable(verbosity != Verbosity::Quiet, "testing");
  bool walked = RunTest("test", path, true, result, exitCode);
  // Switched off before the early return and before the first line of the report, so that the
  // progress line does not mix with either.
  ProgressEnable(false);
  if (!walked) return exitCode;
  const bool quiet = verbosity == Verbosity::Quiet;
  const bool good = result.Outcome == TestOutcome::Good;
  if (!quiet) PrintFrame(result);
  size_t problem = 0, failed = 0;
  for (const TestedMember& m : result.Members) {
    PrintProblems(result, problem, m.HeaderOffset);
    failed += m.Ok ? 0 : 1;
    if (quiet && m.Ok) continue;
    std::string verdict = m.Ok ? "OK" : "FAILED: " + m.Problem;
    if (m.Ok && verbosity == Verbosity::Verbose) {
      char detail[64];
      // The buffer has room to spare: 20 digits for the largest 64-bit size, 8 for the CRC and 15
      // other characters make 43.
      std::snprintf(detail, sizeof detail, " (%llu bytes, CRC %0*X)",
                    static_cast<unsigned long long>(m.OutputSize), result.Zip ? 8 : 4, m.Crc);
      verdict += detail;
    }
    std::printf("  %-14s %-12s %s\n", VisibleText(m.Name).c_str(),
                MethodName(m, result.Zip).c_str(), verdict.c_str());
  }
  PrintProblems(result, problem, UINT64_MAX);
  if (quiet && good) return ExitGood;
  std::printf("%s: %zu OK, %zu failed", Members(result.Members.size()).c_str(),
              result.Members.size() - failed, failed);
  if (!result.Problems.empty()) {
    // Places between the members are counted apart from failed members: a member that fails sets
    // its own Problem and adds nothing to Problems.
    std::printf("; %zu damaged place%s outside the members", result.Problems.size(),
                result.Problems.size() == 1 ? "" : "s");
  }
  std::printf("\n%s\n", good ? "all good" : "damage found");
  return good ? ExitGood : ExitDamaged;
}
