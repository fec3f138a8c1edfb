// DOS file services over host file descriptors: a table of small DOS
// handles, DOS error codes, -ro drives and the -freesize budget.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/drives.h"
#include "platform/interrupt.h"

namespace platform {
namespace {

// DOS keeps handles 0-4 for its standard devices; 20 handles in all per program.
constexpr int FirstFileHandle = 5;
constexpr int HandleLimit = 20;
// The largest free figure DOS reports for a drive.
constexpr uint64_t FreeBytesCap = 2147483648ull - 32768ull;

struct OpenFile {
  bool InUse = false;
  int Fd = -1;
  int Drive = -1;  // -1: not on a DOS drive (the program's own file)
  bool CanRead = false;
  bool CanWrite = false;
  bool TimeSet = false;  // a DOS date and time to keep at close
  timespec MTime{};
};

OpenFile Files[HandleLimit];

// A file being written by DosCreate: its bytes go to a hidden file beside the
// target, which is renamed over the target when the handle is closed. Fixed
// buffers, so that a signal handler can close and unlink without allocating.
struct PendingWrite {
  volatile sig_atomic_t Active = 0;
  int Fd = -1;
  bool Replacing = false;  // a file of the target's name existed at the create
  char TempPath[PATH_MAX] = {};
  char TargetPath[PATH_MAX] = {};
};

PendingWrite Pending[HandleLimit];
unsigned TempCounter = 0;

OpenFile* Lookup(FileHandle h) {
  if (h < FirstFileHandle || h >= HandleLimit || !Files[h].InUse) return nullptr;
  return &Files[h];
}

uint16_t FromErrno(int e) {
  switch (e) {
    case ENOENT:
      return dos::FileNotFound;
    case ENOTDIR:
      return dos::PathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ELOOP:  // a link met where none is followed
      return dos::AccessDenied;
    case EBADF:
      return dos::InvalidHandle;
    case EROFS:
      return dos::WriteProtected;
    default:
      return dos::GeneralFailure;
  }
}

// A host file counts as read-only when no one may write it (mode bits, so
// that it holds for root too) or when this process may not.
bool HostReadOnly(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0;
}

bool DriveReadOnly(int drive) {
  return drive >= 0 && DrivesGetMap().Drives[drive].ReadOnly;
}

int FreeSlot() {
  for (int h = FirstFileHandle; h < HandleLimit; ++h)
    if (!Files[h].InUse) return h;
  return -1;
}

uint16_t AddHandle(int fd, int drive, bool canRead, bool canWrite, FileHandle& handle) {
  int h = FreeSlot();
  if (h < 0) {
    close(fd);
    return dos::TooManyOpenFiles;
  }
  Files[h] = OpenFile{true, fd, drive, canRead, canWrite, false, {}};
  handle = h;
  return dos::Ok;
}

bool HasFreeHandle() {
  return FreeSlot() >= 0;
}

// Opens a new hidden file beside target for the bytes of a replacement, its
// name recorded in the slot before it exists, so that an interruption at any
// point finds it. A name already taken (left by a process that had this
// process id) is passed over.
int OpenTempBeside(const std::string& target, PendingWrite& p) {
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  if (target.size() >= sizeof p.TargetPath) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[48];
    snprintf(name, sizeof name, ".~wr%ld.%u", long(getpid()), TempCounter++);
    std::string temp = folder + name;
    if (temp.size() >= sizeof p.TempPath) {
      errno = ENAMETOOLONG;
      return -1;
    }
    memcpy(p.TempPath, temp.c_str(), temp.size() + 1);
    memcpy(p.TargetPath, target.c_str(), target.size() + 1);
    p.Fd = -1;
    p.Active = 1;
    int fd = open(p.TempPath, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      p.Fd = fd;
      return fd;
    }
    p.Active = 0;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Ends a pending write without keeping it: the temporary file goes, the
// target is untouched.
void DropPending(PendingWrite& p) {
  if (!p.Active) return;
  int fd = p.Fd;
  p.Fd = -1;
  if (fd >= 0) close(fd);
  unlink(p.TempPath);
  p.Active = 0;
}

// Bytes of all regular files below a host folder (links not followed).
uint64_t FolderBytes(const std::string& folder, int depth) {
  if (depth > 64) return 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  uint64_t total = 0;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) total += uint64_t(st.st_size);
    if (S_ISDIR(st.st_mode)) total += FolderBytes(path, depth + 1);
  }
  closedir(dir);
  return total;
}

uint64_t HostFreeBytes(const std::string& folder) {
  struct statvfs vfs;
  if (statvfs(folder.c_str(), &vfs) != 0) return 0;
  return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
}

// How many of `count` bytes written at the handle's position still fit in
// the drive's -freesize budget (all of them on other drives).
uint32_t BudgetRoom(const OpenFile& f, uint32_t count) {
  if (f.Drive < 0) return count;
  const DriveInfo& info = DrivesGetMap().Drives[f.Drive];
  if (info.FreeSize < 0) return count;
  struct stat st;
  off_t pos = lseek(f.Fd, 0, SEEK_CUR);
  if (fstat(f.Fd, &st) != 0 || pos < 0) return count;
  uint64_t end = uint64_t(pos) + count;
  if (end <= uint64_t(st.st_size)) return count;
  uint64_t limit = uint64_t(st.st_size) + DosFreeBytes(f.Drive);  // the file may grow to here
  if (uint64_t(pos) >= limit) return 0;
  return uint32_t(std::min<uint64_t>(count, limit - uint64_t(pos)));
}

// Packed DOS date and time <-> host time, in local time.
time_t FromDosTime(uint16_t date, uint16_t time) {
  struct tm tm = {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

void ToDosTime(time_t t, uint16_t& date, uint16_t& time) {
  struct tm tm;
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
    date = (1 << 5) | 1;  // 1980-01-01, the earliest DOS date
    time = 0;
    return;
  }
  if (tm.tm_year > 80 + 127) {
    date = uint16_t((127 << 9) | (12 << 5) | 31);
    time = uint16_t((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// DOS wildcards without regard to case: '?' one character, '*' any run.
bool WildMatch(const char* p, const char* n) {
  for (; *p; ++p, ++n) {
    if (*p == '*') {
      for (const char* rest = n;; ++rest) {
        if (WildMatch(p + 1, rest)) return true;
        if (!*rest) return false;
      }
    }
    if (!*n || (*p != '?' && Upper(*p) != Upper(*n))) return false;
  }
  return *n == 0;
}

// "NAME.*" also matches a NAME without an extension, as on DOS.
bool NameMatches(const std::string& pattern, const std::string& name) {
  if (WildMatch(pattern.c_str(), name.c_str())) return true;
  size_t n = pattern.size();
  return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 && name.find('.') == std::string::npos &&
         WildMatch(pattern.substr(0, n - 2).c_str(), name.c_str());
}

uint8_t HostAttr(const std::string& name, const std::string& path, const struct stat& st) {
  uint8_t attr = 0;
  if (S_ISDIR(st.st_mode))
    attr |= AttrDirectory;
  else
    attr |= AttrArchive;
  if (!S_ISDIR(st.st_mode) && HostReadOnly(path, st)) attr |= AttrReadOnly;
  if (!name.empty() && name[0] == '.') attr |= AttrHidden;
  return attr;
}

}  // namespace

uint16_t DosOpen(std::string_view dosPath, OpenMode mode, FileHandle& handle) {
  handle = NoFile;
  std::string host;
  int drive = -1;
  // An existing file is opened where a link inside the drive leads; the
  // final open follows no further link, so one put there meanwhile fails.
  if (uint16_t err = ResolveDosTarget(dosPath, host, &drive)) return err;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return dos::FileNotFound;
  if (S_ISDIR(st.st_mode)) return dos::AccessDenied;
  bool wantWrite = mode != OpenMode::Read;
  if (wantWrite && HostReadOnly(host, st)) return dos::AccessDenied;
  if (!HasFreeHandle()) return dos::TooManyOpenFiles;
  // A file on a write-protected diskette still opens for writing, as under
  // DOS; its first write fails instead.
  bool hostWrite = wantWrite && !DriveReadOnly(drive);
  int flags = !hostWrite ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  int fd = open(host.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  return AddHandle(fd, drive, mode != OpenMode::Write, wantWrite, handle);
}

uint16_t DosOpenHost(std::string_view hostPath, FileHandle& handle) {
  handle = NoFile;
  if (!HasFreeHandle()) return dos::TooManyOpenFiles;
  int fd = open(std::string(hostPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return dos::AccessDenied;
  }
  return AddHandle(fd, -1, true, false, handle);
}

uint16_t DosCreate(std::string_view dosPath, FileHandle& handle) {
  handle = NoFile;
  std::string folder, name;
  int drive = -1;
  if (uint16_t err = ResolveDosParent(dosPath, folder, name, &drive)) return err;
  if (DriveReadOnly(drive)) return dos::WriteProtected;
  if (name.empty()) return dos::AccessDenied;  // the root itself
  std::string host;
  if (uint16_t err = ResolveDosPath(dosPath, host)) return err;
  struct stat st;
  bool replacing = stat(host.c_str(), &st) == 0;
  if (replacing && (S_ISDIR(st.st_mode) || HostReadOnly(host, st))) return dos::AccessDenied;
  int slot = FreeSlot();
  if (slot < 0) return dos::TooManyOpenFiles;
  // The bytes go to a hidden file beside the target, renamed over it at
  // DosClose: the target name never holds a partial file, and a replaced
  // file survives a failed write. The rename replaces the directory entry
  // itself, so a link standing at the target's name is never written through.
  int fd = OpenTempBeside(host, Pending[slot]);
  if (fd < 0) return FromErrno(errno);
  Pending[slot].Replacing = replacing;
  // The replacement keeps the permission bits of the file it replaces (never
  // its set-id bits, which belong to the old contents).
  if (replacing && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 0777);
  return AddHandle(fd, drive, true, true, handle);
}

uint16_t DosRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) {
  CheckInterrupt();  // an interrupt ends the program here, as DOS looks for Ctrl-Break
  got = 0;
  OpenFile* f = Lookup(handle);
  if (!f) return dos::InvalidHandle;
  if (!f->CanRead) return dos::AccessDenied;
  auto* p = static_cast<uint8_t*>(buffer);
  while (got < count) {
    ssize_t n = read(f->Fd, p + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) break;
    got += uint32_t(n);
  }
  return dos::Ok;
}

uint16_t DosWrite(FileHandle handle, const void* buffer, uint32_t count, uint32_t& written) {
  CheckInterrupt();  // the file being written is dropped on the way out
  written = 0;
  OpenFile* f = Lookup(handle);
  if (!f) return dos::InvalidHandle;
  if (!f->CanWrite) return dos::AccessDenied;
  if (DriveReadOnly(f->Drive)) return dos::WriteProtected;
  uint32_t room = BudgetRoom(*f, count);
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (written < room) {
    ssize_t n = write(f->Fd, p + written, room - written);
    if (n < 0 && errno == EINTR) continue;
    // A full host disk ends the write short, as a full DOS disk does.
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
    if (n < 0) return FromErrno(errno);
    if (n == 0) break;
    written += uint32_t(n);
  }
  return dos::Ok;
}

uint16_t DosSeek(FileHandle handle, int64_t offset, SeekFrom from, uint32_t& position) {
  OpenFile* f = Lookup(handle);
  if (!f) return dos::InvalidHandle;
  int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  off_t base = 0;
  if (whence != SEEK_SET) {
    struct stat st;
    base =
        whence == SEEK_CUR ? lseek(f->Fd, 0, SEEK_CUR) : (fstat(f->Fd, &st) == 0 ? st.st_size : -1);
    if (base < 0) return dos::GeneralFailure;
  }
  int64_t target = int64_t(base) + offset;
  // DOS positions are 32-bit; a position before the start is refused.
  if (target < 0 || target > int64_t(UINT32_MAX)) return dos::SeekError;
  if (lseek(f->Fd, off_t(target), SEEK_SET) < 0) return FromErrno(errno);
  position = uint32_t(target);
  return dos::Ok;
}

uint16_t DosTell(FileHandle handle, uint32_t& position) {
  OpenFile* f = Lookup(handle);
  if (!f) return dos::InvalidHandle;
  off_t pos = lseek(f->Fd, 0, SEEK_CUR);
  if (pos < 0) return FromErrno(errno);
  position = uint32_t(pos);
  return dos::Ok;
}

uint16_t DosClose(FileHandle handle) {
  OpenFile* f = Lookup(handle);
  if (!f) return dos::InvalidHandle;
  // A date and time set on the handle outlast the writes made after it.
  if (f->TimeSet) {
    timespec times[2] = {{0, UTIME_OMIT}, f->MTime};
    futimens(f->Fd, times);
  }
  PendingWrite& p = Pending[handle];
  uint16_t result = dos::Ok;
  if (p.Active) {
    // A replacement's contents reach the disk before the name points to
    // them, so that a crash leaves the old file or the new one, never an
    // empty one. A new file has nothing to lose and is left to the system's
    // own writeback (its sync costs as much as expanding a large member).
    int error = 0;
    if (p.Replacing && fsync(f->Fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
    p.Fd = -1;
    if (close(f->Fd) != 0 && errno != EINTR && !error) error = errno;
    if (!error && rename(p.TempPath, p.TargetPath) != 0) error = errno;
    if (error) {
      result = FromErrno(error);
      unlink(p.TempPath);
    }
    p.Active = 0;
  } else if (close(f->Fd) != 0 && errno != EINTR) {
    result = FromErrno(errno);
  }
  *f = OpenFile();
  return result;
}

uint16_t DosDiscard(FileHandle handle) {
  OpenFile* f = Lookup(handle);
  if (!f) return dos::InvalidHandle;
  if (Pending[handle].Active)
    DropPending(Pending[handle]);
  else
    close(f->Fd);
  *f = OpenFile();
  return dos::Ok;
}

void DosDiscardPendingWrites() {
  for (int h = FirstFileHandle; h < HandleLimit; ++h) {
    if (!Pending[h].Active) continue;
    DropPending(Pending[h]);
    Files[h].InUse = false;
    Files[h].Fd = -1;
  }
}

uint16_t DosDelete(std::string_view dosPath) {
  std::string host;
  int drive = -1;
  if (uint16_t err = ResolveDosPath(dosPath, host, &drive)) return err;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return dos::FileNotFound;
  if (DriveReadOnly(drive)) return dos::WriteProtected;
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && HostReadOnly(host, st)))
    return dos::AccessDenied;
  if (unlink(host.c_str()) != 0) return FromErrno(errno);
  return dos::Ok;
}

uint16_t DosSetFileTime(FileHandle handle, uint16_t date, uint16_t time) {
  OpenFile* f = Lookup(handle);
  if (!f) return dos::InvalidHandle;
  if (DriveReadOnly(f->Drive)) return dos::WriteProtected;
  time_t t = FromDosTime(date, time);
  if (t == time_t(-1)) return dos::InvalidFunction;
  f->TimeSet = true;
  f->MTime = timespec{t, 0};
  timespec times[2] = {{0, UTIME_OMIT}, f->MTime};
  if (futimens(f->Fd, times) != 0) return FromErrno(errno);
  return dos::Ok;
}

uint16_t DosGetFileTime(FileHandle handle, uint16_t& date, uint16_t& time) {
  OpenFile* f = Lookup(handle);
  if (!f) return dos::InvalidHandle;
  struct stat st;
  if (fstat(f->Fd, &st) != 0) return FromErrno(errno);
  ToDosTime(st.st_mtime, date, time);
  return dos::Ok;
}

uint16_t DosFindFirst(std::string_view dosPath, uint8_t attrMask, FindResult& result) {
  std::string folder, pattern;
  int drive = -1;
  if (uint16_t err = ResolveDosParent(dosPath, folder, pattern, &drive)) return err;
  if (pattern.empty()) return dos::NoMoreFiles;
  bool wild = pattern.find_first_of("*?") != std::string::npos;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return dos::PathNotFound;
  // The first match in name order (an exact spelling wins), so the result
  // does not depend on the host's directory order.
  std::string best;
  bool bestExact = false;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || !NameMatches(pattern, name)) continue;
    std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    // A link shows as what it leads to, and only when that lies inside the
    // drive: one that leads out is no file that could be read or replaced.
    std::string target;
    if (!LinkStaysInside(drive, path, target)) continue;
    struct stat st;
    if (stat(target.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) continue;
    uint8_t attr = HostAttr(name, target, st);
    uint8_t special = attr & (AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory);
    if ((special & attrMask) != special) continue;
    bool exact = name == pattern;
    if (!best.empty() && (bestExact || (!exact && name >= best))) continue;
    best = name;
    bestExact = exact;
    result.Name = name;
    result.Attr = attr;
    result.Size = S_ISDIR(st.st_mode) ? 0 : uint32_t(std::min<off_t>(st.st_size, UINT32_MAX));
    ToDosTime(st.st_mtime, result.Date, result.Time);
  }
  closedir(dir);
  if (best.empty()) return wild ? dos::NoMoreFiles : dos::FileNotFound;
  return dos::Ok;
}

uint16_t DosMakeDir(std::string_view dosPath) {
  std::string folder, name;
  int drive = -1;
  if (uint16_t err = ResolveDosParent(dosPath, folder, name, &drive)) return err;
  if (DriveReadOnly(drive)) return dos::WriteProtected;
  if (name.empty()) return dos::AccessDenied;
  std::string host;
  if (uint16_t err = ResolveDosPath(dosPath, host)) return err;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0) return dos::AccessDenied;
  if (mkdir(host.c_str(), 0777) != 0) return FromErrno(errno);
  return dos::Ok;
}

uint16_t DosRemoveDir(std::string_view dosPath) {
  std::string host;
  int drive = -1;
  if (uint16_t err = ResolveDosPath(dosPath, host, &drive)) return err;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos::PathNotFound;
  if (DriveReadOnly(drive)) return dos::WriteProtected;
  const DriveMap& map = DrivesGetMap();
  if (host == map.Drives[drive].HostRoot) return dos::AccessDenied;
  std::string current;
  if (ResolveDosPath(std::string(1, char('A' + drive)) + ":.", current) == dos::Ok &&
      current == host)
    return dos::RemoveCurrentDir;
  if (rmdir(host.c_str()) != 0) return FromErrno(errno);
  return dos::Ok;
}

uint64_t DosFreeBytes(int drive) {
  const DriveMap& map = DrivesGetMap();
  if (drive < 0) drive = map.CurrentDrive;
  if (drive >= DriveCount || !map.Drives[drive].Mapped) return 0;
  const DriveInfo& info = map.Drives[drive];
  uint64_t free;
  if (info.FreeSize >= 0) {
    uint64_t used = FolderBytes(info.HostRoot, 0);
    free = used >= uint64_t(info.FreeSize) ? 0 : uint64_t(info.FreeSize) - used;
  } else {
    free = HostFreeBytes(info.HostRoot);
  }
  return std::min(free, FreeBytesCap);
}

}  // namespace platform
