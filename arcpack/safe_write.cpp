#include "arcpack/safe_write.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace {

// The temporary file being written, for the signal handlers: a fixed
// buffer, since they may only call async-signal-safe functions.
char TempName[PATH_MAX + 32];
volatile sig_atomic_t TempActive = 0;

constexpr int CaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal) {
  if (TempActive) unlink(TempName);
  _exit(128 + signal);
}

struct SavedHandlers {
  struct sigaction Caught[3];
  struct sigaction FileSize;
};

void CatchSignals(SavedHandlers& saved) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : CaughtSignals) sigaddset(&action.sa_mask, s);
  for (size_t i = 0; i < 3; ++i) sigaction(CaughtSignals[i], &action, &saved.Caught[i]);
  // A file size limit then fails the write (EFBIG) instead of killing the
  // program with the temporary file left behind.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &saved.FileSize);
}

void RestoreSignals(const SavedHandlers& saved) {
  for (size_t i = 0; i < 3; ++i) sigaction(CaughtSignals[i], &saved.Caught[i], nullptr);
  sigaction(SIGXFSZ, &saved.FileSize, nullptr);
}

std::string Why() {
  return std::strerror(errno);
}

bool WriteAll(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SameContents(const char* path, const std::vector<uint8_t>& data) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> back(data.size() + 1);
  size_t got = 0;
  for (;;) {
    ssize_t n = read(fd, back.data() + got, back.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == back.size()) break;
  }
  close(fd);
  return got == data.size() && std::memcmp(back.data(), data.data(), data.size()) == 0;
}

// A device, a pipe or a terminal cannot be read back: the check runs on a
// temporary copy first, so that nothing untested goes out.
bool CheckCopy(const std::vector<uint8_t>& data, std::string& error,
               const AtomicWriteOptions& options) {
  if (!options.Check) return true;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/arcpack-check.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    error = "cannot make a temporary file to test the output in: " + Why();
    return false;
  }
  bool ok = WriteAll(fd, data);
  if (!ok) error = "cannot write a temporary file to test the output in: " + Why();
  if (close(fd) != 0 && ok) {
    error = "cannot write a temporary file to test the output in: " + Why();
    ok = false;
  }
  if (ok) ok = options.Check(name.data(), error);
  unlink(name.data());
  return ok;
}

// A device, a pipe or a terminal: written as it is.
bool WriteDirectly(const std::string& path, const std::vector<uint8_t>& data, std::string& error,
                   const AtomicWriteOptions& options) {
  if (!CheckCopy(data, error, options)) return false;
  int fd = path == "-" ? STDOUT_FILENO : open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const std::string shown = path == "-" ? "standard output" : path;
  if (fd < 0) {
    error = "cannot open " + shown + ": " + Why();
    return false;
  }
  bool ok = WriteAll(fd, data);
  if (!ok) error = "cannot write " + shown + ": " + Why();
  if (fd != STDOUT_FILENO && close(fd) != 0 && ok) {
    error = "cannot write " + shown + ": " + Why();
    ok = false;
  }
  return ok;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Everything from the temporary file's creation to the rename.
bool WriteViaTemporary(const std::string& target, mode_t mode, const std::vector<uint8_t>& data,
                       std::string& error, const AtomicWriteOptions& options) {
  std::string folder = FolderOf(target);
  std::string base =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  std::string pattern = folder + "/." + base + ".XXXXXX";
  if (pattern.size() >= sizeof TempName) {
    error = "the path " + target + " is too long";
    return false;
  }
  std::memcpy(TempName, pattern.c_str(), pattern.size() + 1);
  TempActive = 1;
  int fd = mkstemp(TempName);
  if (fd < 0) {
    TempActive = 0;
    error = "cannot create a file in " + folder + ": " + Why();
    return false;
  }
  bool ok = WriteAll(fd, data);
  if (!ok) error = "cannot write " + target + ": " + Why();
  if (ok && fsync(fd) != 0) {
    error = "cannot write " + target + ": " + Why();
    ok = false;
  }
  if (ok && fchmod(fd, mode) != 0) {
    error = "cannot set the permissions of " + target + ": " + Why();
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    error = "cannot write " + target + ": " + Why();
    ok = false;
  }
  if (ok && !SameContents(TempName, data)) {
    error = "what was written to " + target + " does not read back the same";
    ok = false;
  }
  if (ok && options.Check && !options.Check(TempName, error)) ok = false;
  if (ok && rename(TempName, target.c_str()) != 0) {
    error = "cannot replace " + target + ": " + Why();
    ok = false;
  }
  if (!ok) unlink(TempName);
  TempActive = 0;
  if (ok) SyncFolder(folder);
  return ok;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data,
                         std::string& error, const AtomicWriteOptions& options) {
  if (path == "-") return WriteDirectly(path, data, error, options);
  std::string target = path;
  struct stat info {};
  bool exists = stat(path.c_str(), &info) == 0;
  struct stat link {};
  if (exists && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) target = resolved;
  }
  if (exists && S_ISDIR(info.st_mode)) {
    error = path + " is a folder";
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) return WriteDirectly(path, data, error, options);
  mode_t mode = exists ? info.st_mode & 07777 : NewFileMode();
  if (options.Executable) mode |= (mode & 0444) >> 2;
  SavedHandlers saved;
  CatchSignals(saved);
  bool ok = WriteViaTemporary(target, mode, data, error, options);
  RestoreSignals(saved);
  return ok;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool OutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs,
                     std::string& error) {
  const std::string named = output == "-" ? "/dev/stdout" : output;
  for (const std::string& input : inputs) {
    if (SameFile(named, input)) {
      error = "the output " + output + " is the input " + input + "; nothing written";
      return false;
    }
  }
  return true;
}

bool NoRepeatedInputs(const std::vector<std::string>& files, const std::vector<std::string>& keys,
                      std::string& error) {
  std::map<std::pair<dev_t, ino_t>, size_t> seenFiles;
  std::map<std::string, size_t> seenKeys;
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat info {};
    if (stat(files[i].c_str(), &info) == 0) {
      auto [at, fresh] = seenFiles.emplace(std::make_pair(info.st_dev, info.st_ino), i);
      if (!fresh) {
        error = files[at->second] + " and " + files[i] + " are the same file";
        return false;
      }
    }
    auto [at, fresh] = seenKeys.emplace(keys[i], i);
    if (!fresh) {
      error = files[at->second] + " and " + files[i] + " would both be the member " + keys[i];
      return false;
    }
  }
  return true;
}
