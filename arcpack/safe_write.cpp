/*
 * Writes an output so that its name gets either the whole checked content or keeps what it had. A
 * producer feeds a stream that is cut into fixed blocks, hashed and written to a temporary file.
 * For a regular file, that file is synced, read back, checked and renamed over the target; for a
 * device or pipe it is checked and then copied out. Signal handlers are in place for the whole
 * write, so that an interrupted run removes the temporary file. The remaining functions compare
 * files by identity, to refuse an output that is also an input, or inputs given twice.
 */
#include "arcpack/safe_write.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace {

// The temporary file being written, for the signal handlers: a fixed
// buffer, since they may only call async-signal-safe functions.
char TempName[PATH_MAX + 32];
// Set before mkstemp and cleared after the file is renamed or removed, so that a signal at any
// moment between finds the name. An unlink of a name that does not exist merely fails. There is
// one name for the process, so two writes must not overlap.
volatile sig_atomic_t TempActive = 0;

// The count must match Caught in SavedHandlers and the loops that run to 3.
constexpr int CaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

// _exit runs no exit handlers and flushes no stdio buffers, which would not be allowed in a
// handler. The code follows the shell's custom: SIGINT (2) gives 130.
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
  // The caught signals are blocked while the handler runs, so a second one cannot interrupt the
  // removal.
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

// Reads errno, so it must come before any call that could change it.
std::string Why() {
  return std::strerror(errno);
}

// write may take only part of the data: of 65536 bytes it may accept 40000, and the next round
// offers the other 25536. On false, errno holds the reason.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the message; going on could loop
      // for ever.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The output goes out in blocks of this size, so that reading it back in
// the same blocks gives the same hash.
constexpr size_t StreamBlock = size_t{1} << 16;

// A quick hash to notice changed bytes, not a cryptographic one. It takes whole 8-byte words, then
// single bytes: 20 bytes are two words and four bytes. The words are in the machine's own byte
// order, which is enough because both hashes are made in the same run.
uint64_t BlockHash(const uint8_t* p, size_t n) {
  constexpr uint64_t Multiplier = 0x9E3779B97F4A7C15u;
  uint64_t h = n * Multiplier;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * Multiplier;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * Multiplier;
  return h ^ (h >> 32);
}

bool FlushBlock(OutputStream& out) {
  // An error sticks: after one failed write nothing more is written, and every later flush fails
  // too.
  if (out.Buffer.empty() || out.Error) return out.Error == 0;
  // The running hash is multiplied before each block is added, so the order of the blocks counts,
  // and so does where they are cut.
  out.Hash = out.Hash * 0x100000001B3u + BlockHash(out.Buffer.data(), out.Buffer.size());
  if (!WriteAll(out.Fd, out.Buffer.data(), out.Buffer.size())) {
    out.Error = errno;
    return false;
  }
  out.Buffer.clear();
  return true;
}

// Reads the file back in the blocks it was written in.
bool ReadsBack(const char* path, const OutputStream& out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> block(StreamBlock);
  uint64_t size = 0, hash = 0;
  bool ok = true;
  for (;;) {
    size_t got = 0;
    // read may return less than asked, so the block is filled up first; a block cut elsewhere
    // would give another hash for the same bytes. A file of 100000 bytes must come back as 65536
    // and 34464.
    while (got < StreamBlock) {
      ssize_t n = read(fd, block.data() + got, StreamBlock - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == 0) break;
    size += got;
    hash = hash * 0x100000001B3u + BlockHash(block.data(), got);
    if (got < StreamBlock) break;
  }
  close(fd);
  return ok && size == out.Size && hash == out.Hash;
}

using Producer = std::function<bool(OutputStream&, std::string&)>;

// Runs produce into fd; false with error set (shown: the output's name).
bool Produce(int fd, const Producer& produce, OutputStream& out, const std::string& shown,
             std::string& error) {
  out.Fd = fd;
  out.Buffer.reserve(StreamBlock);
  if (!produce(out, error)) {
    // A failed write is the real cause, so its reason replaces whatever the producer reported;
    // otherwise the producer's own message stands.
    if (out.Error) error = "cannot write " + shown + ": " + std::strerror(out.Error);
    return false;
  }
  // Sends the last, partly filled block. It also catches a producer that returned true although
  // the stream had failed.
  if (!FlushBlock(out)) {
    error = "cannot write " + shown + ": " + std::strerror(out.Error);
    return false;
  }
  return true;
}

// Copies the checked temporary file to the device, pipe or terminal.
bool CopyOut(const char* from, int to, const std::string& shown, std::string& error) {
  int fd = open(from, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read back " + shown + ": " + Why();
    return false;
  }
  std::vector<uint8_t> block(StreamBlock);
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read back " + shown + ": " + Why();
      ok = false;
    }
    if (n <= 0) break;
    if (!WriteAll(to, block.data(), static_cast<size_t>(n))) {
      error = "cannot write " + shown + ": " + Why();
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

// A device, a pipe or a terminal cannot be read back: the output is made in
// a temporary file, checked there, and only then copied out, so that nothing
// untested goes out.
bool WriteDirectly(const std::string& path, const Producer& produce, std::string& error,
                   const AtomicWriteOptions& options) {
  const std::string shown = path == "-" ? "standard output" : path;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/arcpack-check.XXXXXX";
  // The path and its closing zero must both fit in the fixed buffer.
  if (pattern.size() >= sizeof TempName) {
    error = "cannot make a temporary file to test the output in: the path is too long";
    return false;
  }
  std::memcpy(TempName, pattern.c_str(), pattern.size() + 1);
  TempActive = 1;
  int fd = mkstemp(TempName);
  if (fd < 0) {
    TempActive = 0;
    error = "cannot make a temporary file to test the output in: " + Why();
    return false;
  }
  OutputStream out;
  bool ok = Produce(fd, produce, out, "a temporary file to test the output in", error);
  // The descriptor is closed in any case, but a failure here must not overwrite an earlier
  // message.
  if (close(fd) != 0 && ok) {
    error = "cannot write a temporary file to test the output in: " + Why();
    ok = false;
  }
  if (ok && options.Check) ok = options.Check(TempName, error);
  if (ok) {
    // Opened without O_CREAT or O_TRUNC, since this path is taken only for something that exists
    // and is not a regular file.
    int to = path == "-" ? STDOUT_FILENO : open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (to < 0) {
      error = "cannot open " + shown + ": " + Why();
      ok = false;
    } else {
      ok = CopyOut(TempName, to, shown, error);
      if (to != STDOUT_FILENO && close(to) != 0 && ok) {
        error = "cannot write " + shown + ": " + Why();
        ok = false;
      }
    }
  }
  unlink(TempName);
  TempActive = 0;
  return ok;
}

// The mask can only be read by setting it, so it is put back at once; in between, it is 0 for the
// whole process. A mask of 022 gives 0644.
mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives "." for "a.arc", "/" for "/a.arc" and "out" for "out/a.arc".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself last through a crash. Failures are ignored, because the new file is
// already in place by then.
void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Everything from the temporary file's creation to the rename.
bool WriteViaTemporary(const std::string& target, mode_t mode, const Producer& produce,
                       std::string& error, const AtomicWriteOptions& options) {
  std::string folder = FolderOf(target);
  std::string base =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  // The temporary file lies beside the target, because rename replaces a file in one step only
  // within a file system. For out/a.arc the pattern is out/.a.arc.XXXXXX.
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
  OutputStream out;
  bool ok = Produce(fd, produce, out, target, error);
  // Synced before the rename, so that a crash cannot leave the target's name on data that never
  // reached the disk.
  if (ok && fsync(fd) != 0) {
    error = "cannot write " + target + ": " + Why();
    ok = false;
  }
  // mkstemp creates the file for its owner alone, so the wanted mode is set before the target's
  // name points to it.
  if (ok && fchmod(fd, mode) != 0) {
    error = "cannot set the permissions of " + target + ": " + Why();
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    error = "cannot write " + target + ": " + Why();
    ok = false;
  }
  if (ok && !ReadsBack(TempName, out)) {
    error = "what was written to " + target + " does not read back the same";
    ok = false;
  }
  if (ok && options.Check && !options.Check(TempName, error)) ok = false;
  // Until this call the old target is untouched, so every failure above leaves it as it was.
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

// Full blocks go out as soon as they fill, so every block but the last has exactly StreamBlock
// bytes, as ReadsBack expects. From an empty buffer, 70000 bytes write 65536 and leave 4464 for a
// later call or the final flush.
bool OutputPut(OutputStream& out, const uint8_t* data, size_t size) {
  while (size > 0 && out.Error == 0) {
    size_t take = std::min(size, StreamBlock - out.Buffer.size());
    out.Buffer.insert(out.Buffer.end(), data, data + take);
    out.Size += take;
    data += take;
    size -= take;
    if (out.Buffer.size() == StreamBlock) FlushBlock(out);
  }
  return out.Error == 0;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data,
                         std::string& error, const AtomicWriteOptions& options) {
  return WriteStreamAtomically(
      path,
      [&](OutputStream& out, std::string&) { return OutputPut(out, data.data(), data.size()); },
      error, options);
}

bool WriteStreamAtomically(const std::string& path, const Producer& produce, std::string& error,
                           const AtomicWriteOptions& options) {
  std::string target = path;
  struct stat info {};
  bool exists = path != "-" && stat(path.c_str(), &info) == 0;
  struct stat link {};
  if (exists && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    // The rename then replaces the file that the link leads to, and the link itself stays.
    if (realpath(path.c_str(), resolved)) target = resolved;
  }
  // Returns before the handlers are changed, so there is nothing to restore.
  if (exists && S_ISDIR(info.st_mode)) {
    error = path + " is a folder";
    return false;
  }
  SavedHandlers saved;
  CatchSignals(saved);
  bool ok;
  if (path == "-" || (exists && !S_ISREG(info.st_mode))) {
    ok = WriteDirectly(path, produce, error, options);
  } else {
    mode_t mode = exists ? info.st_mode & 07777 : NewFileMode();
    // Adds execute permission wherever there is read permission: 0644 becomes 0755, and 0640
    // becomes 0750.
    if (options.Executable) mode |= (mode & 0444) >> 2;
    ok = WriteViaTemporary(target, mode, produce, error, options);
  }
  RestoreSignals(saved);
  return ok;
}

// Device and inode together identify a file, so links and different spellings of a path are seen
// through. A path that cannot be examined, such as an output not yet made, equals nothing.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool OutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs,
                     std::string& error) {
  // Lets an output redirected by the shell onto one of the inputs be recognised too.
  const std::string named = output == "-" ? "/dev/stdout" : output;
  for (const std::string& input : inputs) {
    if (SameFile(named, input)) {
      error = "the output " + output + " is the input " + input + "; nothing written";
      return false;
    }
  }
  return true;
}

// keys[i] is the member name for files[i], so keys needs at least as many entries as files. Keys
// are compared byte for byte.
bool NoRepeatedInputs(const std::vector<std::string>& files, const std::vector<std::string>& keys,
                      std::string& error) {
  std::map<std::pair<dev_t, ino_t>, size_t> seenFiles;
  std::map<std::string, size_t> seenKeys;
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat info {};
    // A file that cannot be examined is not reported here; only its key is compared.
    if (stat(files[i].c_str(), &info) == 0) {
      // emplace keeps an entry that is already there, so at leads to the first file of the pair
      // for the message.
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
