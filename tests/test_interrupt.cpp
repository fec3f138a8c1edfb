// Interrupt, hang-up and terminate signals: noted by the handler, acted on
// at the next file read or write, a second one ending the program at once;
// and every way the program ends drops the file it was writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

void MarkHook() {
  fputs("hook\n", stdout);
}

enum class Then { Write, Read, EndProgram, RunTimeError, Nothing };

struct EndCase {
  const char* Name;
  int IgnoredAtStart;  // a signal ignored before the handlers are set (0: none)
  int Raised[2];       // signals raised while the file is being written (0: none)
  Then Action;         // what the program does next (a write before its own end)
  int Code;            // the exit code
  const char* Out;     // what it printed
};

const EndCase EndCases[] = {
    {"terminate, acted on at the next write", 0, {SIGTERM, 0}, Then::Write, 143, "hook\n"},
    {"interrupt, acted on at the next read", 0, {SIGINT, 0}, Then::Read, 130, "hook\n"},
    {"a hang-up reported twice counts once", 0, {SIGHUP, SIGHUP}, Then::Write, 129, "hook\n"},
    {"a second signal ends at once", 0, {SIGTERM, SIGINT}, Then::Nothing, 130, ""},
    {"an interrupt ignored from the start", SIGINT, {SIGINT, 0}, Then::EndProgram, 0, "hook\n"},
    {"the program's own end", 0, {0, 0}, Then::EndProgram, 0, "hook\n"},
    {"the run-time error stop", 0, {0, 0}, Then::RunTimeError, 101, "hook\nRuntime error 101\n"},
};

// Runs one case in a child process: a file half written on C:, then the
// signals and the action. The exit code and what the child printed.
std::pair<int, std::string> RunCase(const EndCase& c) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (c.IgnoredAtStart) signal(c.IgnoredAtStart, SIG_IGN);
    InterruptInit();
    AddExitHook(MarkHook);
    FileHandle part = NoFile, other = NoFile;
    char data[1000] = {};
    uint32_t done = 0;
    if (DosCreate("C:\\PART.DAT", part) || DosWrite(part, data, sizeof data, done) ||
        DosCreate("C:\\DONE.DAT", other) || DosClose(other) ||
        DosOpen("C:\\DONE.DAT", OpenMode::Read, other))
      _exit(98);
    for (int s : c.Raised)
      if (s) raise(s);
    switch (c.Action) {
      case Then::Write:
        DosWrite(part, data, sizeof data, done);
        break;
      case Then::Read:
        DosRead(other, data, sizeof data, done);
        break;
      case Then::EndProgram:
        DosWrite(part, data, sizeof data, done);
        EndProgram(0);
      case Then::RunTimeError:
        RunTimeError(101);
      case Then::Nothing:
        break;
    }
    fflush(stdout);
    _exit(99);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

TEST(Interrupt, EveryEndDropsTheFileBeingWritten) {
  char tmpl[] = "/tmp/kit_interrupt_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  char real[PATH_MAX];
  std::string root = realpath(tmpl, real);
  DriveMap map;
  std::string error;
  ASSERT_TRUE(ParseDriveMap("C " + root, map, error)) << error;
  DrivesSetMap(map);
  for (const EndCase& c : EndCases) {
    SCOPED_TRACE(c.Name);
    auto [code, out] = RunCase(c);
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(out, c.Out);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"DONE.DAT"});
    fs::remove(root + "/DONE.DAT");
  }
  fs::remove_all(root);
}

}  // namespace
