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
#include "arcpack/encoders.h"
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
      {{"create", "OUT.ARC", "A.TXT"}, 0, "OUT.ARC: 1 member,", "from A.TXT", ""},
      {{"zip", "OUT.ZIP", "A.TXT"}, 0, "OUT.ZIP: 1 member,", "from A.TXT", ""},
      {{"sfx", "QV21U", "GOOD.ARC", "OUT.EXE"}, 0, "", "1 member,", ""},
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

// Runs arcpack with standard error on a terminal and standard output into
// a file; what the terminal showed, the exit code and standard output.
struct TerminalRun {
  int ExitCode = -1;
  std::string Terminal;
  std::string Output;
};

TerminalRun RunOnTerminal(Bed& bed, const std::vector<std::string>& args) {
  const std::string program = std::string(KIT_BIN_DIR) + "/arcpack";
  const fs::path out = bed.Dir.Path / "stdout";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  TerminalRun run;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    if (chdir(bed.Dir.Path.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) run.Terminal.append(buf, n);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  Bytes listing = ReadFile(out);
  run.Output.assign(listing.begin(), listing.end());
  return run;
}

// On a terminal, each large file gets a progress line with its percentage
// on standard error, while it is packed or tested, erased before the member
// lines; standard output never sees it, and -q keeps the terminal quiet.
TEST(ArcpackCli, ProgressOnlyOnATerminal) {
  Bed bed;
  WriteFile(bed.Dir.Path / "BIG.TXT", Words(1 << 20));
  ASSERT_EQ(bed.Run({"create", "-m", "10", "BIG.ARC", "BIG.TXT", "A.TXT"}).ExitCode, 0);
  struct Case {
    std::vector<std::string> Args;
    const char* Shown;   // on the terminal, followed by a percentage; "" for nothing
    const char* Listed;  // on standard output
  } const cases[] = {
      {{"zip", "OUT.ZIP", "BIG.TXT"}, "packing BIG.TXT (1 of 1)", "OUT.ZIP: 1 member,"},
      {{"create", "-m", "10", "OUT.ARC", "BIG.TXT", "A.TXT"},
       "packing BIG.TXT (1 of 2)",
       "OUT.ARC: 2 members"},
      {{"test", "BIG.ARC"}, "testing BIG.TXT", "all good"},
      {{"zip", "-q", "QUIET.ZIP", "BIG.TXT"}, "", ""},
      {{"test", "-q", "BIG.ARC"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    TerminalRun run = RunOnTerminal(bed, c.Args);
    EXPECT_EQ(run.ExitCode, 0) << run.Terminal;
    if (!*c.Shown) {
      EXPECT_EQ(run.Terminal, "");
      EXPECT_EQ(run.Output, "");
      continue;
    }
    size_t shown = run.Terminal.find(c.Shown);
    EXPECT_NE(shown, std::string::npos) << run.Terminal;
    EXPECT_NE(run.Terminal.find('%', shown), std::string::npos) << run.Terminal;
    ASSERT_GE(run.Terminal.size(), 4u);
    EXPECT_EQ(run.Terminal.substr(run.Terminal.size() - 4), "\r\033[K") << run.Terminal;
    EXPECT_NE(run.Output.find(c.Listed), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("ing BIG.TXT"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find('\r'), std::string::npos) << run.Output;
  }
}

// What the command line names: folders with -r (and their folders kept with
// -p), lists with -@, wildcards, and the refusals when a name stands for
// nothing it can pack. Also output that cannot be written.
TEST(ArcpackCli, FilesFoldersListsAndWriteErrors) {
  struct Case {
    std::vector<std::string> Args;
    int Exit;
    const char* Says;                      // in the one line on standard error; "" for none
    const char* Archive = "";              // the archive written, listed afterwards
    std::vector<const char*> Listed = {};  // in its listing, in this order
    std::vector<const char*> Absent = {};  // not in it
    const char* Input = "";                // standard input
    bool FullDisk = false;                 // standard output is /dev/full
  } const cases[] = {
      {.Args = {"create", "-r", "-p", "OUT.ARC", "TREE"},
       .Exit = 0,
       .Says = "",
       .Archive = "OUT.ARC",
       .Listed = {"OLD.ARC", "path: TREE\\\n", "Z.TXT", "path: TREE\\SUB\\DEEP\\\n", "Y.TXT",
                  "path: TREE\\SUB\\\n", "X.TXT", "path: TREE\\\n", "4 members"}},
      // Without -p no path; the archive itself is passed over in its folder.
      {.Args = {"create", "-r", "TREE/OLD.ARC", "./TREE/"},
       .Exit = 0,
       .Says = "",
       .Archive = "TREE/OLD.ARC",
       .Listed = {"Z.TXT", "Y.TXT", "X.TXT", "3 members"},
       .Absent = {"path:", "OLD.ARC"}},
      // The folders as given; below an absolute one, the folders below it.
      {.Args = {"zip", "-r", "-p", "OUT.ZIP", "TREE/SUB"},
       .Exit = 0,
       .Says = "",
       .Archive = "OUT.ZIP",
       .Listed = {"TREE/SUB/DEEP/Z.TXT", "TREE/SUB/Y.TXT", "2 members"}},
      {.Args = {"create", "-r", "-p", "OUT.ARC", "$DIR/TREE/SUB/"},
       .Exit = 0,
       .Says = "",
       .Archive = "OUT.ARC",
       .Listed = {"Z.TXT", "path: DEEP\\\n", "Y.TXT", "2 members"},
       .Absent = {"SUB\\"}},
      {.Args = {"zip", "-r", "OUT.ZIP", "TREE/SUB"},
       .Exit = 0,
       .Says = "",
       .Archive = "OUT.ZIP",
       .Listed = {"Z.TXT", "Y.TXT"},
       .Absent = {"SUB/"}},
      {.Args = {"create", "-p", "OUT.ARC", "A.TXT", "-@", "NAMES"},
       .Exit = 0,
       .Says = "",
       .Archive = "OUT.ARC",
       .Listed = {"A.TXT", "B.TXT", "Y.TXT", "path: TREE\\SUB\\", "3 members"}},
      {.Args = {"zip", "-p", "OUT.ZIP", "-@", "-", "A.TXT"},
       .Exit = 0,
       .Says = "",
       .Archive = "OUT.ZIP",
       .Listed = {"TREE/X.TXT", "B.TXT", "A.TXT", "3 members"},
       .Input = "TREE/X.TXT\nB.TXT"},
      // A wildcard the shell left alone: matched here, in order.
      {.Args = {"create", "-m", "2", "OUT.ARC", "TREE/*/*.TXT", "-m", "11", "?.TXT"},
       .Exit = 0,
       .Says = "",
       .Archive = "OUT.ARC",
       .Listed = {"Y.TXT          stored", "A.TXT          tree-lz", "B.TXT          tree-lz"},
       .Absent = {"Z.TXT"}},
      {.Args = {"create", "OUT.ARC", "TREE"},
       .Exit = 2,
       .Says = "arcpack create: TREE is a folder (-r adds the files in it) (try 'arcpack "
               "create --help')"},
      {.Args = {"zip", "OUT.ZIP", "A.TXT", "TREE/*"}, .Exit = 2, .Says = "TREE/SUB is a folder"},
      // A missing file is missing, whatever its name.
      {.Args = {"zip", "OUT.ZIP", "A.TXT", "NO-SUCH.FILE"},
       .Exit = 1,
       .Says = "cannot open NO-SUCH.FILE: No such file"},
      {.Args = {"create", "OUT.ARC", "*.QQQ"},
       .Exit = 1,
       .Says = "arcpack create: no file matched *.QQQ"},
      {.Args = {"zip", "OUT.ZIP", "-@", "NAMES", "TREE/*.QQQ"},
       .Exit = 1,
       .Says = "no file matched TREE/*.QQQ"},
      {.Args = {"zip", "OUT.ZIP", "-@", "MISSING"},
       .Exit = 1,
       .Says = "cannot open the list MISSING"},
      {.Args = {"create", "OUT.ARC", "-@"}, .Exit = 2, .Says = "-@ needs a value"},
      {.Args = {"create", "-r", "OUT.ARC", "EMPTY"}, .Exit = 1, .Says = "nothing to pack"},
      {.Args = {"create", "-r", "OUT.ARC", "TREE", "TREE/X.TXT"},
       .Exit = 2,
       .Says = "TREE/X.TXT and TREE/X.TXT are the same file"},
      {.Args = {"create", "OUT.ARC", "HUGE.BIN"},
       .Exit = 1,
       .Says =
           "arcpack create: HUGE.BIN: 31,457,280 bytes; an ARC member holds at most 30,081,023"},
      {.Args = {"list", "--", "--bogus"}, .Exit = 1, .Says = "cannot open --bogus"},
      {.Args = {"list", "GOOD.ARC"},
       .Exit = 1,
       .Says = "arcpack list: cannot write to standard output: No space left on device",
       .FullDisk = true},
      {.Args = {"test", "BAD.ARC"},
       .Exit = 1,
       .Says = "arcpack test: cannot write to standard output",
       .FullDisk = true},
      {.Args = {"create", "--help"},
       .Exit = 1,
       .Says = "arcpack create: cannot write to standard output",
       .FullDisk = true},
      {.Args = {"--version"}, .Exit = 1, .Says = "arcpack: cannot write", .FullDisk = true},
      {.Args = {"zip", "-", "A.TXT"}, .Exit = 1, .Says = "No space left", .FullDisk = true},
  };
  const std::string arcpack = std::string(KIT_BIN_DIR) + "/arcpack";
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.Args) line += arg + " ";
    SCOPED_TRACE(line);
    Bed bed;
    fs::create_directories(bed.Dir.Path / "TREE/SUB/DEEP");
    fs::create_directories(bed.Dir.Path / "EMPTY/NONE");
    WriteFile(bed.Dir.Path / "TREE/X.TXT", Text(300));
    WriteFile(bed.Dir.Path / "TREE/SUB/Y.TXT", Text(200));
    WriteFile(bed.Dir.Path / "TREE/SUB/DEEP/Z.TXT", Text(100));
    fs::copy_file(bed.Dir.Path / "GOOD.ARC", bed.Dir.Path / "TREE/OLD.ARC");
    WriteFile(bed.Dir.Path / "NAMES", ToBytes("B.TXT\r\n\nTREE/SUB/Y.TXT\n"));
    WriteFile(bed.Dir.Path / "HUGE.BIN", {});
    fs::resize_file(bed.Dir.Path / "HUGE.BIN", 31457280);  // sparse: refused before it is read
    std::vector<std::string> args = c.Args;
    for (std::string& arg : args)
      if (arg.compare(0, 4, "$DIR") == 0) arg = bed.Dir.Path.string() + arg.substr(4);
    std::string program = arcpack;
    if (c.FullDisk) {
      args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" >/dev/full", arcpack});
      program = "/bin/sh";
    }
    RunResult run = RunProgramWith(program, args, bed.Dir.Path, c.Input, {}, true);
    EXPECT_EQ(run.ExitCode, c.Exit) << run.Errors;
    if (*c.Says) {
      EXPECT_EQ(Lines(run.Errors), 1) << run.Errors;
      EXPECT_NE(run.Errors.find(c.Says), std::string::npos) << run.Errors;
    } else {
      EXPECT_EQ(run.Errors, "");
    }
    if (c.Exit != 0 && !c.FullDisk) {
      EXPECT_EQ(run.Output, "");
      EXPECT_FALSE(fs::exists(bed.Dir.Path / "OUT.ARC"));
      EXPECT_FALSE(fs::exists(bed.Dir.Path / "OUT.ZIP"));
    }
    if (!*c.Archive) continue;
    RunResult list = bed.Run({"list", c.Archive});
    EXPECT_EQ(list.ExitCode, 0) << list.Errors;
    size_t at = 0;
    for (const char* listed : c.Listed) {
      at = list.Output.find(listed, at);
      EXPECT_NE(at, std::string::npos) << listed << "\n" << list.Output;
    }
    for (const char* absent : c.Absent)
      EXPECT_EQ(list.Output.find(absent), std::string::npos) << absent << "\n" << list.Output;
  }
}

// create, zip, list and test call each method by the same name, and create
// takes the ARC ones by name as well as by number.
TEST(ArcpackCli, OneSetOfMethodNames) {
  Bed bed;
  struct Case {
    std::vector<std::string> Args;
    const char* Method;
  } const cases[] = {
      {{"create", "-m", "stored", "OUT.ARC", "A.TXT"}, "stored"},
      {{"create", "-m", "10", "OUT.ARC", "A.TXT"}, "lzw-rle"},
      {{"create", "-m", "tree-lz", "OUT.ARC", "A.TXT"}, "tree-lz"},
      {{"zip", "-m", "shrink", "OUT.ARC", "A.TXT"}, "shrink"},
      {{"zip", "-d", "8k", "-t", "3", "OUT.ARC", "A.TXT"}, "implode 8k/3"},
      {{"zip", "-d", "4k", "-t", "2", "OUT.ARC", "A.TXT"}, "implode 4k/2"},
  };
  // The line of A.TXT names the method as a word of its own.
  auto named = [](const std::string& text, const char* method) {
    size_t at = text.find("A.TXT");
    std::string line = at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
    return (line + " ").find(std::string(" ") + method + " ") != std::string::npos;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Method);
    RunResult made = bed.Run(c.Args);
    ASSERT_EQ(made.ExitCode, 0) << made.Errors;
    EXPECT_TRUE(named(made.Output, c.Method)) << made.Output;
    RunResult list = bed.Run({"list", "OUT.ARC"});
    EXPECT_TRUE(named(list.Output, c.Method)) << list.Output;
    RunResult test = bed.Run({"test", "OUT.ARC"});
    EXPECT_TRUE(named(test.Output, c.Method)) << test.Output;
    EXPECT_NE(test.Output.find("1 OK"), std::string::npos) << test.Output;
  }
}

// A listing closes with the number of members, the bytes packed and
// expanded and what packing saved; damage is told on the same line, also
// with -q.
TEST(ArcpackCli, ListingClosesWithTotals) {
  Bed bed;
  Bytes arc;
  AddMember(arc, "ONE.TXT", 10, Text(4000));
  AddMember(arc, "TWO.TXT", 2, Text(1000));
  Bytes cut = arc;  // no end marker
  AddEnd(arc);
  WriteFile(bed.Dir.Path / "TWO.ARC", arc);
  WriteFile(bed.Dir.Path / "CUT.ARC", cut);
  const size_t packed = LzwRleEncode(Text(4000).data(), 4000).size() + 1000;
  const int saved = static_cast<int>((5000 - packed) * 100 / 5000);
  ASSERT_GT(saved, 0);
  struct Case {
    std::vector<std::string> Args;
    int Exit;
    std::string Last;  // the closing line, its figures as words
  } const cases[] = {
      {{"list", "TWO.ARC"},
       0,
       "2 members " + std::to_string(packed) + " 5000 " + std::to_string(saved) + "% saved"},
      {{"list", "-q", "CUT.ARC"},
       1,
       "2 members " + std::to_string(packed) + " 5000 " + std::to_string(saved) +
           "% saved, damage found"},
      {{"list", "GOOD.ARC"}, 0, "1 member 3 3 0% saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.back());
    RunResult run = bed.Run(c.Args);
    EXPECT_EQ(run.ExitCode, c.Exit) << run.Errors;
    std::string output = run.Output;
    ASSERT_FALSE(output.empty());
    output.pop_back();
    std::string last = output.substr(output.rfind('\n') + 1), words;
    for (size_t i = 0; i < last.size(); ++i)
      if (last[i] != ' ' || (i > 0 && last[i - 1] != ' ')) words.push_back(last[i]);
    EXPECT_EQ(words, c.Last) << run.Output;
  }
}

}  // namespace
