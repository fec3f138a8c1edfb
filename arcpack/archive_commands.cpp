// arcpack list and arcpack test: ARC archives walked as the self-extractor
// walks them, ZIP archives by their local headers, members decoded with the
// kit's own decoders.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arcpack/archive_test.h"
#include "arcpack/cli_util.h"
#include "arcpack/commands.h"

namespace {

// Exit codes of list and test.
constexpr int ExitGood = 0;
constexpr int ExitDamaged = 1;
constexpr int ExitUsage = 2;
constexpr int ExitNotArchive = 3;

const char ListHelp[] =
    "usage: arcpack list ARCHIVE\n"
    "\n"
    "Lists the members of an ARC or ZIP archive (or of a self-extracting file):\n"
    "name, method, sizes, date, time and CRC, then comments and stored paths,\n"
    "and any damage the walk meets between the members.\n"
    "\n"
    "Exit codes: 0 listed, 1 damage found, 2 usage error, 3 not an archive.\n";

const char TestHelp[] =
    "usage: arcpack test ARCHIVE\n"
    "\n"
    "Walks an ARC archive (or a self-extracting file) as the self-extractor does,\n"
    "or a ZIP archive by its local headers, decodes every member with the kit's\n"
    "own decoders and checks its length and CRC, one line per member. Damaged\n"
    "headers are reported with the bytes skipped, and the members behind them\n"
    "are tested too; a member of a method the kit cannot expand fails.\n"
    "\n"
    "Exit codes: 0 all good, 1 damage found (or the file cannot be read),\n"
    "2 usage error, 3 not an archive (empty, or neither ARC nor ZIP).\n";

bool WantsHelp(int argc, char** argv, const char* help) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(help, stdout);
      return true;
    }
  }
  return false;
}

// Runs the walk; an exit code when there is nothing to show.
bool RunTest(const char* command, const char* path, bool decode, ArchiveTest& result,
             int& exitCode) {
  std::string error;
  if (!TestArchiveFile(path, result, error, decode)) {
    exitCode = Fail(command, error);
    return false;
  }
  if (result.Outcome == TestOutcome::NotArchive) {
    Fail(command, std::string(path) + ": not an archive (" + result.Reason + ")");
    exitCode = ExitNotArchive;
    return false;
  }
  return true;
}

// Prints the problems that lie before offset (all when offset is past them).
void PrintProblems(const ArchiveTest& result, size_t& next, uint64_t offset) {
  for (; next < result.Problems.size() && result.Problems[next].Offset <= offset; ++next) {
    std::printf("  offset %u: %s\n", result.Problems[next].Offset,
                result.Problems[next].Text.c_str());
  }
}

// A comment for the listing: its last line end dropped, every line after the
// first indented.
std::string CommentText(const std::string& raw, const char* indent) {
  std::string text = VisibleText(raw, true), out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += indent;
  }
  return out;
}

std::string Members(size_t count) {
  return std::to_string(count) + (count == 1 ? " member" : " members");
}

void PrintFrame(const ArchiveTest& result) {
  if (result.Sfx) std::printf("self-extracting file, archive at offset %u\n", result.ArchiveOffset);
}

}  // namespace

int ListCommand(int argc, char** argv) {
  if (WantsHelp(argc, argv, ListHelp)) return ExitGood;
  if (argc != 2) {
    std::fputs(ListHelp, stderr);
    return ExitUsage;
  }
  ArchiveTest result;
  int exitCode = ExitGood;
  if (!RunTest("list", argv[1], false, result, exitCode)) return exitCode;
  PrintFrame(result);
  if (!result.Comment.empty())
    std::printf("comment:\n%s\n", CommentText(result.Comment, "").c_str());
  std::printf("%-14s %-12s %10s %10s %-10s %-8s %s\n", "name", "method", "packed", "size", "date",
              "time", "crc");
  size_t problem = 0;
  for (const TestedMember& m : result.Members) {
    PrintProblems(result, problem, m.HeaderOffset);
    std::printf("%-14s %-12s %10u %10u %-10s %-8s %0*X\n", VisibleText(m.Name).c_str(),
                MethodName(m, result.Zip).c_str(), m.PackedSize, m.ExpandedSize,
                FormatDosDate(m.Date).c_str(), FormatDosTime(m.Time).c_str(), result.Zip ? 8 : 4,
                m.Crc);
    if (!m.Path.empty()) std::printf("  path: %s\n", VisibleText(m.Path).c_str());
    if (!m.Comment.empty()) {
      std::printf("  comment: %s\n", CommentText(m.Comment, "           ").c_str());
    }
    if (!m.Ok) std::printf("  damaged: %s\n", m.Problem.c_str());
  }
  PrintProblems(result, problem, UINT64_MAX);
  std::printf("%s", Members(result.Members.size()).c_str());
  if (result.Outcome != TestOutcome::Good) {
    std::printf(", damage found");
  }
  std::printf("\n");
  return result.Outcome == TestOutcome::Good ? ExitGood : ExitDamaged;
}

int TestCommand(int argc, char** argv) {
  if (WantsHelp(argc, argv, TestHelp)) return ExitGood;
  if (argc != 2) {
    std::fputs(TestHelp, stderr);
    return ExitUsage;
  }
  ArchiveTest result;
  int exitCode = ExitGood;
  if (!RunTest("test", argv[1], true, result, exitCode)) return exitCode;
  PrintFrame(result);
  size_t problem = 0, failed = 0;
  for (const TestedMember& m : result.Members) {
    PrintProblems(result, problem, m.HeaderOffset);
    std::string verdict = m.Ok ? "OK" : "FAILED: " + m.Problem;
    std::printf("  %-14s %-12s %s\n", VisibleText(m.Name).c_str(),
                MethodName(m, result.Zip).c_str(), verdict.c_str());
    failed += m.Ok ? 0 : 1;
  }
  PrintProblems(result, problem, UINT64_MAX);
  std::printf("%s: %zu OK, %zu failed", Members(result.Members.size()).c_str(),
              result.Members.size() - failed, failed);
  if (!result.Problems.empty()) {
    std::printf("; %zu damaged place%s outside the members", result.Problems.size(),
                result.Problems.size() == 1 ? "" : "s");
  }
  std::printf("\n%s\n", result.Outcome == TestOutcome::Good ? "all good" : "damage found");
  return result.Outcome == TestOutcome::Good ? ExitGood : ExitDamaged;
}
