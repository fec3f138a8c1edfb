// Process services: environment, command line, child programs and the
// ways the program ends.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/drives.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

TEST(Environment, NamesMatchWithoutRegardToCase) {
  setenv("KitMixedCase", "mixed", 1);
  setenv("KIT_TWICE", "upper", 1);
  setenv("Kit_Twice", "other", 1);
  std::string v;
  struct Case {
    const char* Name;
    bool Found;
    const char* Value;
  } cases[] = {
      {"KITMIXEDCASE", true, "mixed"}, {"kitmixedcase", true, "mixed"},
      {"KIT_TWICE", true, "upper"},    {"Kit_Twice", true, "other"},  // the exact name first
      {"KITMIXED", false, ""},         {"KitMixedCaseX", false, ""},
  };
  for (const Case& c : cases) {
    // Emptied each time so that a failed lookup can be seen to leave the value alone. The two
    // failing names are a shorter and a longer form of a set one, which rules out prefix matches.
    v.clear();
    EXPECT_EQ(GetEnv(c.Name, v), c.Found) << c.Name;
    EXPECT_EQ(v, c.Value) << c.Name;
  }
  // The fallback is used only when no spelling of the name is set; a match in another case still
  // wins.
  EXPECT_EQ(GetEnvOr("KIT_NOT_SET_ANYWHERE", "fallback"), "fallback");
  EXPECT_EQ(GetEnvOr("kitmixedcase", "fallback"), "mixed");
}

// The tail puts one space before each argument, even an empty one: "a\tb", "", "c" becomes "
// a\tb", " " and " c", hence the two spaces before c. The program name is in neither result.
TEST(CommandLine, FirstParamAndTail) {
  struct Case {
    std::vector<std::string> Argv;
    const char* First;
    const char* Tail;
  } cases[] = {
      {{"install"}, "", ""},
      {{"install", "/p"}, "/p", " /p"},
      {{"QV21U", "/W", "C:\\QV21"}, "/W", " /W C:\\QV21"},
      {{"QV21U", "a\tb", "", "c"}, "a\tb", " a\tb  c"},
  };
  for (Case& c : cases) {
    std::vector<char*> argv;
    for (std::string& a : c.Argv) argv.push_back(a.data());
    // Each call has to replace what the previous case stored.
    ProcessInit(int(argv.size()), argv.data());
    EXPECT_EQ(FirstParam(), c.First);
    EXPECT_EQ(CommandTail(), c.Tail);
  }
}

TEST(CommandLine, OwnHostPathIsTheRunningProgram) {
  EXPECT_EQ(OwnHostPath(), fs::canonical("/proc/self/exe").string());
}

class ChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name into it.
    char tmpl[] = "/tmp/kit_process_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char real[PATH_MAX];
    // Resolved through any links, so that it compares equal to what the child prints with pwd -P.
    Root = realpath(tmpl, real);
    fs::create_directories(Root + "/a/Tools");
    // The space in the folder name makes the drive map need quotes, and tests that they survive
    // being passed to the child.
    fs::create_directories(Root + "/c dir/Work");
    // The child writes what it was given into its current folder.
    Script(Root + "/a/Tools/report", 0755,
           "#!/bin/sh\n"
           "{ pwd -P; echo \"$PWD\"; echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done\n"
           "  echo \"$DOS_DRIVES\"; echo \"${dos_drives:-none}\"; } > child_report.txt\n"
           "exit 7\n");
    // A valid script without the execute bit, whereas garbage below has the bit but no valid
    // content. StartFailures expects the same error for both.
    Script(Root + "/a/Tools/plain.txt", 0644, "#!/bin/sh\nexit 0\n");
    Script(Root + "/a/Tools/garbage", 0755, "\x01\x02 not a program\n");
    DriveMap map;
    std::string error;
    ASSERT_TRUE(ParseDriveMap(
        "A " + Root + "/a -t floppy -freesize 360; C \"" + Root + "/c dir\" -ro", map, error))
        << error;
    DrivesSetMap(map);
    // C: is given its folder first and A: is made current last. A later change to a bare "C:" must
    // then land in WORK, which the tail test relies on.
    ASSERT_EQ(ChangeDirectory("C:\\WORK"), dos::Ok);
    ASSERT_EQ(ChangeDirectory("A:\\"), dos::Ok);
  }
  void TearDown() override {
    unsetenv("dos_drives");
    fs::remove_all(Root);
  }
  static void Script(const std::string& path, mode_t mode, const char* text) {
    // The temporary stream is closed before the mode is set; a file still open for writing could
    // not be executed. The chmod gives the exact mode whatever the umask.
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }
  std::vector<std::string> Report(const std::string& folder) {
    std::ifstream in(folder + "/child_report.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Root;
};

TEST_F(ChildTest, RunsWithTailFolderAndDriveMap) {
  setenv("dos_drives", "stale", 1);  // replaced, whatever its case
  ASSERT_EQ(ChangeDirectory("C:"), dos::Ok);
  int code = -1;
  // The trailing spaces of the program name are dropped. The tail splits at spaces only: the
  // double space yields no empty argument, and the tab stays inside "/W\tx", so the child counts
  // two.
  ASSERT_EQ(RunChild("A:\\TOOLS\\REPORT  ", " C:\\QV21  /W\tx", code), dos::Ok);
  EXPECT_EQ(code, 7);
  std::vector<std::string> lines = Report(Root + "/c dir/Work");
  // Three fixed lines, two arguments and two environment lines; the indexes 5 and 6 below depend
  // on this.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], Root + "/c dir/Work");
  EXPECT_EQ(lines[1], Root + "/c dir/Work");
  EXPECT_EQ(lines[2], "2");
  EXPECT_EQ(lines[3], "[C:\\QV21]");
  EXPECT_EQ(lines[4], "[/W\tx]");
  // The lower-case variable set above must not reach the child beside the new DOS_DRIVES.
  EXPECT_EQ(lines[6], "none");
  DriveMap passed;
  std::string error;
  // The map is compared after parsing, drive by drive, so the passed text may be worded
  // differently from the original.
  ASSERT_TRUE(ParseDriveMap(lines[5], passed, error)) << lines[5] << ": " << error;
  for (int d = 0; d < DriveCount; ++d) {
    const DriveInfo& want = DrivesGetMap().Drives[d];
    EXPECT_EQ(passed.Drives[d].Mapped, want.Mapped) << d;
    EXPECT_EQ(passed.Drives[d].HostRoot, want.HostRoot) << d;
    EXPECT_EQ(passed.Drives[d].FreeSize, want.FreeSize) << d;
    EXPECT_EQ(passed.Drives[d].ReadOnly, want.ReadOnly) << d;
  }
}

TEST_F(ChildTest, ProgramNamesResolveLikeDosPaths) {
  int code = -1;
  // Relative to the current directory, any case, and a .EXE the host lacks.
  ASSERT_EQ(ChangeDirectory("A:\\tools"), dos::Ok);
  // The host file is called report, without extension. An exit code of 7 shows that this script
  // ran.
  ASSERT_EQ(RunChild("Report.EXE", "", code), dos::Ok);
  EXPECT_EQ(code, 7);
  std::vector<std::string> lines = Report(Root + "/a/Tools");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], Root + "/a/Tools");
  EXPECT_EQ(lines[2], "0");
}

TEST_F(ChildTest, StartFailures) {
  struct Case {
    const char* Program;
    uint16_t Error;
  } cases[] = {
      {"A:\\TOOLS\\MISSING.EXE", dos::FileNotFound},
      {"A:\\NOWHERE\\REPORT", dos::PathNotFound},
      {"Q:\\REPORT", dos::InvalidDrive},
      {"A:\\TOOLS\\PLAIN.TXT", dos::BadFormat},  // not executable
      {"A:\\TOOLS\\GARBAGE", dos::BadFormat},    // executable, but no program
      {"A:\\TOOLS", dos::AccessDenied},
  };
  for (const Case& c : cases) {
    int code = -1;
    // The result is the start error, separate from the exit code of a program that did run.
    EXPECT_EQ(RunChild(c.Program, " X", code), c.Error) << c.Program;
  }
}

// Runs body in a child process; its exit code and standard output.
struct Outcome {
  // This is -1 when the child was ended by a signal instead of exiting.
  int Code;
  std::string Out;
};

template <typename Body>
Outcome RunForked(Body body) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  // Text still buffered here would be copied into the child and could turn up in the captured
  // output.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    body();
    // Reached only if body returns, so 99 marks an ending that did not happen. Using _exit keeps
    // the child from running the test program's own exit handlers.
    _exit(99);
  }
  // While the parent holds the write end open, the read loop would never see the end of the
  // output.
  close(out[1]);
  std::string text;
  char buf[256];
  // Reads to the end before waiting, since a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

void HookFirst() {
  // Goes through stdio, which buffers when writing to a pipe, so the text is captured only if the
  // program's ending flushes it.
  fputs("first hook\n", stdout);
}
void HookSecond() {
  fputs("second hook\n", stdout);
}

TEST(ProgramEnd, HooksRunOnceLastFirst) {
  struct Case {
    bool RunTime;
    int Code;
    const char* Out;
  } cases[] = {
      {false, 0, "second hook\nfirst hook\n"},
      {false, 3, "second hook\nfirst hook\n"},
      {true, 101, "second hook\nfirst hook\nRuntime error 101\n"},
      {true, 2, "second hook\nfirst hook\nRuntime error 2\n"},
  };
  for (const Case& c : cases) {
    // The hooks are added in the child, so the test process never gets them and each case starts
    // with the same list.
    Outcome o = RunForked([&] {
      AddExitHook(HookFirst);
      AddExitHook(HookSecond);
      // Must not return; the expected output has the error message after both hooks, and the error
      // number is also the exit code.
      if (c.RunTime) RunTimeError(c.Code);
      EndProgram(c.Code);
    });
    EXPECT_EQ(o.Code, c.Code);
    EXPECT_EQ(o.Out, c.Out);
  }
}

// A closed standard descriptor is opened onto /dev/null at start, so that
// the program's first file cannot take its place.
TEST(ProgramStart, ClosedStandardDescriptorsGetTheNullDevice) {
  struct stat null;
  ASSERT_EQ(stat("/dev/null", &null), 0);
  const std::vector<int> cases[] = {{0}, {1}, {2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    Outcome o = RunForked([&] {
      for (int fd : closed) close(fd);
      char name[] = "prog";
      char* argv[] = {name, nullptr};
      ProcessInit(1, argv);
      for (int fd : closed) {
        struct stat st;
        // Compares the device number with that of /dev/null. The verdict travels as an exit code,
        // because a failed expectation in the child would not reach the parent.
        if (fstat(fd, &st) != 0 || st.st_rdev != null.st_rdev || !S_ISCHR(st.st_mode)) _exit(1);
      }
      _exit(0);
    });
    EXPECT_EQ(o.Code, 0) << "closed: " << closed.size() << " from " << closed[0];
  }
}

void HookThatEnds() {
  fputs("ending hook\n", stdout);
  EndProgram(5);
}

// The hook added last runs first and calls EndProgram(5) in the middle of the ending. The
// remaining hook still runs once, code 5 replaces 100, and no runtime error line is printed.
TEST(ProgramEnd, AHookThatEndsTheProgramDoesNotLoop) {
  Outcome o = RunForked([] {
    AddExitHook(HookFirst);
    AddExitHook(HookThatEnds);
    RunTimeError(100);
  });
  EXPECT_EQ(o.Code, 5);
  EXPECT_EQ(o.Out, "ending hook\nfirst hook\n");
}

}  // namespace
