// arcpack's command lines: every command takes --help, --version, -q and -v,
// stops its options at --, refuses a bad command line with exit code 2 and
// one line on standard error, and keeps standard output for its listings
// (or for the archive itself, written to "-").
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "arcpack/archive_test.h"
#include "tests/sfx_harness.h"

namespace {

using namespace sfxtest;

const char* const Commands[] = {"create", "zip", "sfx", "list", "test", "disk", "check"};

struct Bed {
  TempDir Dir;
  Bed() {
    WriteFile(Dir.Path / "A.TXT", Text(3000));
    WriteFile(Dir.Path / "B.TXT", Text(500));
    WriteFile(Dir.Path / "-x", Text(200));
    Bytes arc;
    AddMember(arc, "ONE.TXT", 2, ToBytes("one"));
    Bytes good = arc;
    AddEnd(good);
    WriteFile(Dir.Path / "GOOD.ARC", good);
    AddMember(arc, "TWO.TXT", 2, ToBytes("two"));
    AddEnd(arc);
    arc[arc.size() - 3] ^= 1;  // the second member's data: a CRC mismatch
    WriteFile(Dir.Path / "BAD.ARC", arc);
  }
  RunResult Run(const std::vector<std::string>& args) {
    return RunProgramWith(std::string(KIT_BIN_DIR) + "/arcpack", args, Dir.Path, "", {}, true);
  }
};

int Lines(const std::string& text) {
  return Count(text, "\n");
}

// Words of a large made-up vocabulary in a made-up order: text that takes
// the encoders about as long as real text does.
Bytes Words(size_t size) {
  const Bytes draws = Noise(2 * size, 7);
  Bytes out;
  for (size_t i = 0; out.size() < size; i += 2) {
    uint32_t word = (draws[i] << 8 | draws[i + 1]) % 3000;
    for (uint32_t w = word * 2654435761u, n = 2 + word % 7; n > 0; --n, w /= 10)
      out.push_back(static_cast<uint8_t>('a' + w % 10));
    out.push_back(' ');
  }
  out.resize(size);
  return out;
}

TEST(ArcpackCli, HelpVersionAndUsageErrors) {
  Bed bed;
  RunResult version = bed.Run({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  ASSERT_EQ(Lines(version.Output), 1) << version.Output;
  EXPECT_EQ(version.Output.rfind("arcpack ", 0), 0u) << version.Output;
  for (const char* command : Commands) {
    SCOPED_TRACE(command);
    const std::string hint = std::string("(try 'arcpack ") + command + " --help')";
    for (const char* help : {"-h", "--help"}) {
      RunResult run = bed.Run({command, help});
      EXPECT_EQ(run.ExitCode, 0);
      EXPECT_EQ(run.Output.rfind(std::string("usage: arcpack ") + command, 0), 0u) << run.Output;
      EXPECT_NE(run.Output.find("Exit codes"), std::string::npos) << run.Output;
      EXPECT_EQ(run.Errors, "");
    }
    RunResult own = bed.Run({command, "--version"});
    EXPECT_EQ(own.ExitCode, 0);
    EXPECT_EQ(own.Output, version.Output);
    // Each usage error: exit 2, nothing on standard output, one line with
    // the hint on standard error.
    struct Case {
      std::vector<std::string> Args;
      const char* Says;
    } const cases[] = {
        {{command, "--bogus", "A", "B", "C"}, "unknown option --bogus"},
        {{command, "-Z", "A", "B", "C"}, "unknown option -Z"},
        {{command}, "give "},
    };
    for (const Case& c : cases) {
      RunResult run = bed.Run(c.Args);
      EXPECT_EQ(run.ExitCode, 2) << run.Errors;
      EXPECT_EQ(run.Output, "");
      EXPECT_EQ(Lines(run.Errors), 1) << run.Errors;
      EXPECT_NE(run.Errors.find(c.Says), std::string::npos) << run.Errors;
      EXPECT_NE(run.Errors.find(hint), std::string::npos) << run.Errors;
    }
  }
  struct Case {
    std::vector<std::string> Args;
    const char* Says;
  } const cases[] = {
      {{}, "give a command (try 'arcpack --help')"},
      {{"pack", "A.ARC"}, "unknown command 'pack'"},
      {{"create", "-m", "12", "OUT.ARC", "A.TXT"}, "-m takes auto, 2, 10 or 11"},
      {{"create", "OUT.ARC", "A.TXT", "-m", "2"}, "-m 2 comes after the last file"},
      {{"create", "OUT.ARC", "-x"}, "unknown option -x"},
      {{"create", "--comment"}, "--comment needs a value"},
      {{"zip", "-d", "16k", "OUT.ZIP", "A.TXT"}, "-d takes 4k or 8k"},
      {{"check", "--floppy", "big", "."}, "--floppy takes a size in KB"},
      {{"test", "GOOD.ARC", "BAD.ARC"}, "give one archive"},
  };
  for (const Case& c : cases) {
    RunResult run = bed.Run(c.Args);
    EXPECT_EQ(run.ExitCode, 2) << run.Errors;
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(Lines(run.Errors), 1) << run.Errors;
    EXPECT_NE(run.Errors.find(c.Says), std::string::npos) << run.Errors;
  }
  EXPECT_FALSE(fs::exists(bed.Dir.Path / "OUT.ARC"));
  EXPECT_FALSE(fs::exists(bed.Dir.Path / "OUT.ZIP"));
}

// Options before, between and after the operands, and -- before a file
// whose name looks like an option.
TEST(ArcpackCli, OptionOrderAndDoubleDash) {
  Bed bed;
  struct Case {
    std::vector<std::string> Args;
    std::vector<const char*> Listed;  // in order
  } const cases[] = {
      {{"create", "-m", "2", "OUT.ARC", "A.TXT", "-m", "10", "B.TXT", "--", "-x"},
       {"A.TXT          stored", "B.TXT          lzw-rle", "-X             lzw-rle"}},
      {{"create", "OUT.ARC", "-m", "11", "A.TXT", "-m", "auto", "-s", "B.TXT"},
       {"A.TXT          tree-lz", "B.TXT"}},
      {{"zip", "OUT.ARC", "A.TXT", "-m", "shrink", "--", "-x"},
       {"A.TXT          shrink", "-X             shrink"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    RunResult made = bed.Run(c.Args);
    ASSERT_EQ(made.ExitCode, 0) << made.Errors;
    EXPECT_EQ(made.Errors, "");
    RunResult list = bed.Run({"list", "--", "OUT.ARC"});
    ASSERT_EQ(list.ExitCode, 0) << list.Errors;
    size_t at = 0;
    for (const char* line : c.Listed) {
      at = list.Output.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << "\n" << list.Output;
    }
    fs::remove(bed.Dir.Path / "OUT.ARC");
  }
  EXPECT_EQ(bed.Run({"test", "GOOD.ARC", "-q"}).ExitCode, 0);  // an option after the operand
}

// -q leaves only problems, -v adds to the usual lines, and problems are
// shown however quiet.
TEST(ArcpackCli, QuietAndVerbose) {
  Bed bed;
  fs::copy_file(QvProgram(), bed.Dir.Path / "QV21U");
  struct Case {
    std::vector<std::string> Args;
    int Exit;
    const char* Normal;   // in the usual output, and in -v's
    const char* Verbose;  // only in -v's
    const char* Quiet;    // what -q still prints; "" for nothing
  } const cases[] = {
      {{"create", "OUT.ARC", "A.TXT"}, 0, "OUT.ARC: 1 members", "from A.TXT", ""},
      {{"zip", "OUT.ZIP", "A.TXT"}, 0, "OUT.ZIP: 1 members", "from A.TXT", ""},
      {{"sfx", "QV21U", "GOOD.ARC", "OUT.EXE"}, 0, "", "1 members", ""},
      {{"test", "GOOD.ARC"}, 0, "ONE.TXT        stored       OK", "(3 bytes, CRC", ""},
      {{"list", "GOOD.ARC"}, 0, "ONE.TXT", "offset saved", ""},
      {{"test", "BAD.ARC"},
       1,
       "ONE.TXT        stored       OK",
       "",
       "TWO.TXT        stored       FAILED"},
      {{"list", "BAD.ARC"}, 0, "ONE.TXT", "offset saved", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Args;
    SCOPED_TRACE(args[0] + " " + args[1]);
    for (const char* level : {"", "-q", "-v", "--quiet", "--verbose"}) {
      std::vector<std::string> run = args;
      if (*level) run.insert(run.begin() + 1, level);
      RunResult result = bed.Run(run);
      EXPECT_EQ(result.ExitCode, c.Exit) << level << result.Errors;
      EXPECT_EQ(result.Errors, "") << level;
      const std::string name = level;
      const bool quiet = name == "-q" || name == "--quiet";
      const bool verbose = name == "-v" || name == "--verbose";
      if (quiet) {
        if (*c.Quiet) {
          EXPECT_NE(result.Output.find(c.Quiet), std::string::npos) << result.Output;
          EXPECT_EQ(result.Output.find(c.Normal), std::string::npos) << result.Output;
        } else {
          EXPECT_EQ(result.Output, "") << level;
        }
        continue;
      }
      EXPECT_NE(result.Output.find(c.Normal), std::string::npos) << level << "\n" << result.Output;
      if (*c.Verbose) {
        EXPECT_EQ(result.Output.find(c.Verbose) != std::string::npos, verbose) << level << "\n"
                                                                               << result.Output;
      }
    }
  }
}

// An archive written to standard output: nothing else goes there, the
// member lines go to standard error, and the bytes are the archive a file
// would get.
TEST(ArcpackCli, ArchiveOnStandardOutput) {
  Bed bed;
  for (const char* command : {"create", "zip"}) {
    SCOPED_TRACE(command);
    RunResult file = bed.Run({command, "FILE.OUT", "A.TXT", "B.TXT"});
    ASSERT_EQ(file.ExitCode, 0) << file.Errors;
    RunResult piped = bed.Run({command, "-", "A.TXT", "B.TXT"});
    ASSERT_EQ(piped.ExitCode, 0) << piped.Errors;
    const Bytes expected = ReadFile(bed.Dir.Path / "FILE.OUT");
    EXPECT_TRUE(Bytes(piped.Output.begin(), piped.Output.end()) == expected);
    EXPECT_NE(piped.Errors.find("A.TXT"), std::string::npos) << piped.Errors;
    EXPECT_NE(piped.Errors.find("standard output: 2 members"), std::string::npos) << piped.Errors;
    EXPECT_EQ(bed.Run({command, "-q", "-", "A.TXT"}).Errors, "");
  }
  EXPECT_FALSE(fs::exists(bed.Dir.Path / "-"));
}

// On a terminal, a large file gets a progress line on standard error that
// is erased before the member lines; standard output never sees it.
TEST(ArcpackCli, ProgressOnlyOnATerminal) {
  Bed bed;
  WriteFile(bed.Dir.Path / "BIG.TXT", Words(1 << 20));
  const std::string program = std::string(KIT_BIN_DIR) + "/arcpack";
  const fs::path out = bed.Dir.Path / "stdout";
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    if (chdir(bed.Dir.Path.c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), "zip", "OUT.ZIP", "BIG.TXT", nullptr);
    _exit(127);
  }
  std::string terminal;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) terminal.append(buf, n);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << terminal;
  size_t shown = terminal.find("packing BIG.TXT");
  EXPECT_NE(shown, std::string::npos) << terminal;
  EXPECT_NE(terminal.find('%', shown), std::string::npos) << terminal;
  EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\033[K") << terminal;
  Bytes listing = ReadFile(out);
  std::string text(listing.begin(), listing.end());
  EXPECT_NE(text.find("OUT.ZIP: 1 members"), std::string::npos) << text;
  EXPECT_EQ(text.find("packing"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
}

}  // namespace
