// Process services: environment, command line, own path, child programs
// and the ways the program ends.
#include "platform/process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/child_console.h"
#include "platform/dos_errors.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "platform/video.h"

extern char** environ;

namespace platform {
namespace {

std::vector<std::string> Args;

constexpr int MaxExitHooks = 16;
ExitHook Hooks[MaxExitHooks];
int HookCount = 0;

// Each hook runs once, the last registered first; a hook that ends the
// program itself does not run the others twice.
void RunExitHooks() {
  while (HookCount > 0) {
    ExitHook hook = Hooks[--HookCount];
    if (hook) hook();
  }
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The length of the name part of a "NAME=VALUE" entry when it equals name
// without regard to case, else 0.
size_t EnvNameMatch(const char* entry, std::string_view name) {
  size_t i = 0;
  for (; i < name.size(); ++i)
    if (!entry[i] || Upper(entry[i]) != Upper(name[i])) return 0;
  return entry[i] == '=' ? i : 0;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Upper(s[s.size() - n + i]) != suffix[i]) return false;
  return true;
}

// The host file of a DOS program. Host programs carry no .EXE or .COM, so a
// missing NAME.EXE is also looked for as NAME.
uint16_t FindProgram(const std::string& dosName, std::string& host) {
  if (uint16_t err = ResolveDosPath(dosName, host)) return err;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 &&
      (EndsWithNoCase(dosName, ".EXE") || EndsWithNoCase(dosName, ".COM"))) {
    std::string bare;
    if (ResolveDosPath(dosName.substr(0, dosName.size() - 4), bare) == dos::Ok &&
        stat(bare.c_str(), &st) == 0)
      host = bare;
  }
  if (stat(host.c_str(), &st) != 0) return dos::FileNotFound;
  if (!S_ISREG(st.st_mode)) return dos::AccessDenied;
  return dos::Ok;
}

// The parent's environment with the drive map, and PWD naming the folder
// the child starts in.
std::vector<std::string> ChildEnvironment(const std::string& folder) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (!EnvNameMatch(*e, "DOS_DRIVES") && strncmp(*e, "PWD=", 4) != 0) env.push_back(*e);
  env.push_back("DOS_DRIVES=" + DriveMapText());
  env.push_back("PWD=" + folder);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// What the child reports through the pipe when it cannot start.
struct StartFailure {
  int Stage;  // 0 = folder, 1 = program
  int Errno;
};

uint16_t StartError(const StartFailure& f) {
  if (f.Stage == 0) return dos::PathNotFound;
  switch (f.Errno) {
    case ENOENT:
      return dos::FileNotFound;
    case ENOTDIR:
      return dos::PathNotFound;
    case EACCES:
    case EPERM:
    case ENOEXEC:
      return dos::BadFormat;
    case ENOMEM:
    case E2BIG:
      return dos::InsufficientMemory;
    default:
      return dos::GeneralFailure;
  }
}

[[noreturn]] void ChildStart(int reportFd, const std::string& folder, const std::string& program,
                             char** argv, char** envp) {
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  StartFailure f{0, 0};
  if (chdir(folder.c_str()) == 0) {
    execve(program.c_str(), argv, envp);
    f.Stage = 1;
  }
  f.Errno = errno;
  ssize_t n = write(reportFd, &f, sizeof f);
  (void)n;
  _exit(127);
}

// Reads the child's start report: true when it could not start. The pipe
// closes without a report once the program runs.
bool StartFailed(int reportFd, StartFailure& failure) {
  size_t got = 0;
  auto* p = reinterpret_cast<char*>(&failure);
  while (got < sizeof failure) {
    ssize_t n = read(reportFd, p + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return got == sizeof failure;
}

// Waits for the child; a hang-up or a request to terminate meanwhile is
// passed on to it, and the program acts on it once the child has ended.
void AwaitChild(pid_t pid, int& status) {
  bool passed = false;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    int signal = InterruptPending();
    if (signal != 0 && !passed) {
      kill(pid, signal);
      passed = true;
    }
  }
}

// Descriptors 0, 1 and 2 open, onto /dev/null where they are not: a file
// the program opens never takes the place of its input or output.
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// The child's own terminal: the screen's size, and typed keys not echoed
// before the program reads them, as with DOS's type-ahead.
[[noreturn]] void ChildStartOnScreen(int reportFd, const std::string& folder,
                                     const std::string& program, char** argv, char** envp) {
  termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
  ChildStart(reportFd, folder, program, argv, envp);
}

// Starts the child on a pseudo-terminal whose output is shown on the screen.
pid_t ForkOnScreen(int& master, int reportFd, const std::string& folder, const std::string& program,
                   char** argv, char** envp) {
  winsize size{};
  size.ws_row = ScreenRows;
  size.ws_col = ScreenColumns;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) ChildStartOnScreen(reportFd, folder, program, argv, envp);
  return pid;
}

}  // namespace

void ProcessInit(int argc, char** argv) {
  OpenStandardDescriptors();
  InterruptInit();
  Args.assign(argv, argv + argc);
}

bool GetEnv(std::string_view name, std::string& value) {
  if (const char* v = getenv(std::string(name).c_str())) {
    value = v;
    return true;
  }
  for (char** e = environ; e && *e; ++e) {
    if (size_t n = EnvNameMatch(*e, name)) {
      value = *e + n + 1;
      return true;
    }
  }
  return false;
}

std::string GetEnvOr(std::string_view name, std::string_view fallback) {
  std::string value;
  return GetEnv(name, value) ? value : std::string(fallback);
}

std::string FirstParam() {
  return Args.size() > 1 ? Args[1] : "";
}

std::string CommandTail() {
  std::string tail;
  for (size_t i = 1; i < Args.size(); ++i) tail += " " + Args[i];
  return tail;
}

std::string OwnHostPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return Args.empty() ? "" : Args[0];
  return std::string(buf, size_t(n));
}

uint16_t RunChild(std::string_view dosProgram, std::string_view tail, int& exitCode) {
  exitCode = 0;
  std::string name(dosProgram);
  while (!name.empty() && name.back() == ' ') name.pop_back();  // as DOS drops them
  std::string program;
  if (uint16_t err = FindProgram(name, program)) return err;
  std::vector<std::string> args{program};
  std::string word;
  for (size_t i = 0; i <= tail.size(); ++i) {
    if (i < tail.size() && tail[i] != ' ') {
      word += tail[i];
    } else if (!word.empty()) {
      args.push_back(word);
      word.clear();
    }
  }
  std::string folder = CurrentHostFolder();
  std::vector<std::string> env = ChildEnvironment(folder);
  std::vector<char*> argv = Pointers(args), envp = Pointers(env);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return dos::InsufficientMemory;

  // With the screen up the child writes into it at the console's cursor, as
  // under DOS; otherwise it gets the terminal as it is.
  bool onScreen = TerminalActive();
  fflush(nullptr);
  // As a shell does, the parent ignores the terminal's interrupt while it waits.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  int master = -1;
  pid_t pid = onScreen ? ForkOnScreen(master, report[1], folder, program, argv.data(), envp.data())
                       : fork();
  if (pid == 0) ChildStart(report[1], folder, program, argv.data(), envp.data());
  close(report[1]);
  StartFailure failure{0, 0};
  int status = 0;
  bool failed = pid > 0 && StartFailed(report[0], failure);
  close(report[0]);
  if (pid > 0 && master >= 0 && !failed)
    ChildConsoleRelay(master, pid, status);
  else if (pid > 0)
    AwaitChild(pid, status);
  if (master >= 0 && failed) close(master);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);

  CheckInterrupt();  // a hang-up or termination while the child ran
  if (pid < 0) return dos::InsufficientMemory;
  if (failed) return StartError(failure);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return dos::Ok;
}

void AddExitHook(ExitHook hook) {
  if (HookCount < MaxExitHooks) Hooks[HookCount++] = hook;
}

void EndProgram(int code) {
  DosDiscardPendingWrites();
  RunExitHooks();
  exit(code);
}

void RunTimeError(int code) {
  DosDiscardPendingWrites();
  // The screen, when it was up, leaves the cursor on a fresh line below its
  // last screen; other output on a terminal may have left it anywhere.
  const bool freshLine = TerminalActive();
  RunExitHooks();
  if (isatty(STDOUT_FILENO))
    printf("%sRuntime error %d\033[K\r\n", freshLine ? "\r" : "\r\n", code);
  else
    printf("Runtime error %d\n", code);
  fflush(stdout);
  exit(code);
}

}  // namespace platform
