// DOS drives on host folders: the DOS_DRIVES map, current drive and
// directories, and DOS paths resolved onto host paths.
#include "platform/drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/process.h"

namespace platform {
namespace {

// A DOS path is resolved in stages: it is reduced to a drive and a list of components, each folder
// is then looked up on the host without regard to case, and links that lead out of the drive's
// folder are refused. The way back makes a host path absolute and picks the deepest drive that
// holds it. All of this rests on one shared map, read from the environment on first use or set by
// the caller, which also carries the current drive and each drive's current directory. Code that
// reads the map must make sure first that it has been filled.
DriveMap Map;
bool MapReady = false;

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * 1024;
// Larger -freesize figures make no sense for a DOS drive (and would overflow).
constexpr uint64_t MaxFreeSizeBytes = uint64_t{1} << 44;

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Case is folded for ASCII letters only; other bytes, such as those of UTF-8 letters, must match
// exactly.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The error text is dropped here; a caller that wants to report a bad setting has to call
// DrivesInit itself before anything else uses the map.
void EnsureMap() {
  if (MapReady) return;
  std::string error;
  DrivesInit(error);  // falls back to the default map on a bad DOS_DRIVES
}

// ---- DOS_DRIVES text -------------------------------------------------------

// Splits the text at ';' outside quotes.
bool SplitClauses(std::string_view text, std::vector<std::string>& clauses, std::string& error) {
  std::string cur;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      // An escaped quote or backslash is copied with its backslash, and quotes are copied too,
      // because SplitWords reads the clause again and removes them there. Here they matter just
      // for telling which ';' separates: c "/a;b"; d /x gives two clauses.
      if (quote == '"' && c == '\\' && i + 1 < text.size() &&
          (text[i + 1] == '"' || text[i + 1] == '\\')) {
        cur += c;
        cur += text[++i];
        continue;
      }
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      clauses.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (quote) {
    error = "DOS_DRIVES: a quote is not closed in \"" + std::string(text) + "\"";
    return false;
  }
  clauses.push_back(cur);
  return true;
}

// Splits a clause into words; "..." (with \" and \\) and '...' hold blanks.
void SplitWords(std::string_view clause, std::vector<std::string>& words) {
  std::string cur;
  // Kept apart from cur so that a quoted empty word "" still counts as a word, though cur is
  // empty.
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < clause.size(); ++i) {
    char c = clause[i];
    if (quote) {
      if (quote == '"' && c == '\\' && i + 1 < clause.size() &&
          (clause[i + 1] == '"' || clause[i + 1] == '\\')) {
        // Inside double quotes a backslash escapes just '"' and '\\'; before other characters it
        // stays as an ordinary character. Single quotes have no escapes.
        cur += clause[++i];
      } else if (c == quote) {
        quote = 0;
      } else {
        cur += c;
      }
    } else if (IsBlank(c)) {
      if (inWord) words.push_back(cur);
      cur.clear();
      inWord = false;
    } else {
      inWord = true;
      if (c == '"' || c == '\'')
        quote = c;
      else
        cur += c;
    }
  }
  if (inWord) words.push_back(cur);
}

// "360", "360K", "2M", "1440KB": KB for floppies and MB otherwise without a suffix.
bool ParseFreeSize(std::string_view word, bool floppy, int64_t& bytes) {
  size_t i = 0;
  uint64_t n = 0;
  while (i < word.size() && word[i] >= '0' && word[i] <= '9') {
    n = n * 10 + uint64_t(word[i] - '0');
    // Tested after each digit, so n is at most 2^44 before the next multiplication by 10 and a
    // long row of digits cannot wrap around.
    if (n > MaxFreeSizeBytes) return false;
    ++i;
  }
  if (i == 0) return false;
  std::string suffix;
  for (; i < word.size(); ++i) suffix += Upper(word[i]);
  int64_t unit;
  // A plain 360 gives 368640 bytes on a floppy and 377487360 on another drive.
  if (suffix.empty())
    unit = floppy ? KiB : MiB;
  else if (suffix == "K" || suffix == "KB")
    unit = KiB;
  else if (suffix == "M" || suffix == "MB")
    unit = MiB;
  else
    return false;
  if (n * uint64_t(unit) > MaxFreeSizeBytes) return false;
  bytes = int64_t(n) * unit;
  return true;
}

// Gives the path with links resolved, which RootHolds needs for its comparison by text. out is
// written only on success, so a caller may pass the same string for both arguments.
bool CanonicalFolder(const std::string& path, std::string& out) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return false;
  struct stat st;
  if (stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  out = buf;
  return true;
}

// The result is false in every case, so that ParseClause can report and fail in one return
// statement.
bool ClauseError(std::string_view clause, const std::string& why, std::string& error) {
  std::string c(clause);
  while (!c.empty() && IsBlank(c.front())) c.erase(c.begin());
  while (!c.empty() && IsBlank(c.back())) c.pop_back();
  error = "DOS_DRIVES: " + why + " in \"" + c + "\"";
  return false;
}

bool ParseClause(std::string_view clause, DriveMap& map, std::string& error) {
  std::vector<std::string> w;
  SplitWords(clause, w);
  if (w.empty()) return true;  // an empty clause, e.g. after a final ';'
  size_t i = 0;
  // The leading word is optional: "mount c /games" and "c: /games" mean the same.
  if (SameNoCase(w[0], "mount")) ++i;
  if (i >= w.size()) return ClauseError(clause, "a drive letter is missing", error);
  const std::string& letter = w[i++];
  // For an empty quoted word letter[0] is the NUL terminator, which the range test below refuses.
  char d = Upper(letter[0]);
  if (d < 'A' || d > 'Z' || letter.size() > 2 || (letter.size() == 2 && letter[1] != ':'))
    return ClauseError(clause, "\"" + letter + "\" is not a drive letter", error);
  if (i >= w.size()) return ClauseError(clause, "the host folder is missing", error);
  const std::string& folder = w[i++];
  DriveInfo info;
  info.Mapped = true;
  info.CurrentDir = "\\";
  std::string sizeWord;
  for (; i < w.size(); ++i) {
    std::string opt;
    for (char c : w[i]) opt += Upper(c);
    if (opt == "-RO") {
      // -t and -freesize match only when a word follows; as the last word they fall through to the
      // error branch as incomplete.
      info.ReadOnly = true;
    } else if (opt == "-T" && i + 1 < w.size()) {
      std::string type;
      for (char c : w[++i]) type += Upper(c);
      if (type == "FLOPPY")
        info.Floppy = true;
      else if (type != "DIR")
        return ClauseError(clause, "unknown drive type \"" + w[i] + "\" (floppy or dir)", error);
    } else if (opt == "-FREESIZE" && i + 1 < w.size()) {
      sizeWord = w[++i];
    } else {
      return ClauseError(clause, "unknown or incomplete option \"" + w[i] + "\"", error);
    }
  }
  // The unit of a plain -freesize figure depends on -t, which may come later.
  if (!sizeWord.empty() && !ParseFreeSize(sizeWord, info.Floppy, info.FreeSize))
    return ClauseError(clause, "bad -freesize \"" + sizeWord + "\"", error);
  if (!CanonicalFolder(folder, info.HostRoot))
    return ClauseError(clause, "the folder \"" + folder + "\" does not exist", error);
  // The map is touched last, after the whole clause has passed, so a failing clause leaves its
  // drive's slot as it was.
  DriveInfo& slot = map.Drives[d - 'A'];
  if (slot.Mapped)
    return ClauseError(clause, std::string("drive ") + d + ": is mapped twice", error);
  slot = info;
  return true;
}

// Writes a word so that SplitClauses and SplitWords give back the same text: /my docs comes out as
// "/my docs" with the quotes, and quotes or backslashes inside get a backslash.
std::string QuoteWord(const std::string& word) {
  bool plain = !word.empty() && word[0] != '-';
  for (char c : word)
    if (IsBlank(c) || c == ';' || c == '"' || c == '\'' || c == '\\') plain = false;
  if (plain) return word;
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// ---- paths -------------------------------------------------------------------

std::string JoinHost(const std::string& folder, const std::string& name) {
  // A folder that already ends in a slash, such as the root "/", must not get a second one:
  // RootHolds compares paths as text.
  if (folder.empty() || folder.back() != '/') return folder + "/" + name;
  return folder + name;
}

// Finds a name in a host folder: the exact name first, then any spelling
// that differs only in case. False when there is none.
bool FindEntry(const std::string& folder, const std::string& name, std::string& found) {
  struct stat st;
  // lstat does not follow links, so a dangling link also counts as an existing entry and is judged
  // later by CheckEntry.
  if (lstat(JoinHost(folder, name).c_str(), &st) == 0) {
    found = name;
    return true;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool ok = false;
  while (dirent* e = readdir(dir)) {
    // When several names differ from the wanted one only in case, the first that readdir returns
    // is taken, and that order is up to the host's file system.
    if (SameNoCase(e->d_name, name)) {
      found = e->d_name;
      ok = true;
      break;
    }
  }
  closedir(dir);
  return ok;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Components are added to what parts already holds, so a relative path can be laid over the
// current directory. Trailing blanks are cut before the tests for "." and "..", empty components
// vanish, and ".." on an empty list does nothing: A\B\..\C gives A and C.
void SplitDosParts(std::string_view path, std::vector<std::string>& parts) {
  std::string cur;
  auto flush = [&]() {
    while (!cur.empty() && cur.back() == ' ') cur.pop_back();
    if (cur.empty() || cur == ".") {
    } else if (cur == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (char c : path) {
    if (c == '\\' || c == '/')
      flush();
    else
      cur += c;
  }
  flush();
}

// The drive and the normalised components of a DOS path ('.' and '..'
// applied, never above the root), without touching the host.
uint16_t ParseDosPath(std::string_view dosPath, int& drive, std::vector<std::string>& parts) {
  EnsureMap();
  drive = Map.CurrentDrive;
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    char d = Upper(dosPath[0]);
    if (d < 'A' || d > 'Z') return dos::InvalidDrive;
    // "C:FOO" has no slash after the colon and is therefore taken from drive C's own current
    // directory, whichever drive is current.
    drive = d - 'A';
    dosPath.remove_prefix(2);
  }
  if (drive < 0 || drive >= DriveCount || !Map.Drives[drive].Mapped) return dos::InvalidDrive;
  bool absolute = !dosPath.empty() && (dosPath[0] == '\\' || dosPath[0] == '/');
  // The current directory has to go in first, so that ".." in the path can take parts of it away:
  // \GAMES with ..\DOS gives DOS.
  if (!absolute) SplitDosParts(Map.Drives[drive].CurrentDir, parts);
  SplitDosParts(dosPath, parts);
  return dos::Ok;
}

// Where a host link leads: its canonical target, or for a dangling link the
// canonical folder its target would be made in and the name it would take.
// False when that cannot be told (a loop, a missing folder on the way).
bool LinkTarget(const std::string& linkPath, std::string& target) {
  std::string path = linkPath;
  char buf[PATH_MAX];
  // Each round follows one link by hand, which is needed where realpath fails because the end does
  // not exist. The limit ends links that point at each other.
  for (int depth = 0; depth < 40; ++depth) {
    if (realpath(path.c_str(), buf)) {
      target = buf;
      return true;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      target = path;  // the name the last dangling link would bring into being
      return true;
    }
    // The entry exists and is no link, yet realpath failed, so there is nothing further to follow.
    if (!S_ISLNK(st.st_mode)) return false;
    char text[PATH_MAX];
    ssize_t n = readlink(path.c_str(), text, sizeof text - 1);
    if (n <= 0) return false;
    std::string next(text, size_t(n));
    // A relative link text counts from the folder the link is in: /a/b with the text ../c becomes
    // /a/../c, and realpath below cleans up the folder part.
    if (next[0] != '/') next = path.substr(0, path.rfind('/') + 1) + next;
    size_t slash = next.rfind('/');
    std::string folder = slash == 0 ? "/" : next.substr(0, slash);
    std::string name = next.substr(slash + 1);
    if (name.empty() || !realpath(folder.c_str(), buf)) return false;
    path = JoinHost(buf, name);
  }
  return false;
}

// The length of a root that holds the path, or -1.
int RootHolds(const std::string& root, const std::string& path) {
  if (root == "/") return 1;
  // The character after the root must be a slash or the end: /data holds /data and /data/x but not
  // /database.
  if (path.compare(0, root.size(), root) != 0) return -1;
  if (path.size() != root.size() && path[root.size()] != '/') return -1;
  return int(root.size());
}

// A link found on the way to a name is followed only when it leads to a place
// inside the drive's folder; one that leads out, or whose end cannot be told,
// is refused as access denied, so that no path ever resolves outside.
uint16_t CheckEntry(int drive, const std::string& entry, std::string* target = nullptr) {
  struct stat st;
  // A name that does not exist passes as well, since callers resolve names of files still to be
  // created.
  if (lstat(entry.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    if (target) *target = entry;
    return dos::Ok;
  }
  std::string to;
  if (!LinkTarget(entry, to) || RootHolds(Map.Drives[drive].HostRoot, to) < 0)
    return dos::AccessDenied;
  if (target) *target = to;
  return dos::Ok;
}

// Resolves the first `count` components on the host; each must be a folder.
uint16_t ResolveFolders(int drive, std::vector<std::string>& parts, size_t count,
                        std::string& host) {
  // host keeps the names as found, link names included, rather than the links' targets.
  host = Map.Drives[drive].HostRoot;
  for (size_t i = 0; i < count; ++i) {
    std::string found;
    if (!FindEntry(host, parts[i], found)) return dos::PathNotFound;
    host = JoinHost(host, found);
    // Must come before IsFolder, which uses stat and would follow a link out of the drive's
    // folder.
    if (uint16_t err = CheckEntry(drive, host)) return err;
    if (!IsFolder(host)) return dos::PathNotFound;
    // The host's spelling replaces the typed one, so that a directory stored later from parts
    // shows the real names.
    parts[i] = found;
  }
  return dos::Ok;
}

// followLast: a link at the last name comes back as its target (for opening
// an existing file); otherwise as the link's own entry, which creating,
// replacing and deleting act on without following it.
uint16_t ResolveParts(std::string_view dosPath, int& drive, std::vector<std::string>& parts,
                      std::string& hostPath, bool followLast = false) {
  uint16_t err = ParseDosPath(dosPath, drive, parts);
  if (err) return err;
  // The path is the drive's root, which has no last name to look up.
  if (parts.empty()) {
    hostPath = Map.Drives[drive].HostRoot;
    return dos::Ok;
  }
  err = ResolveFolders(drive, parts, parts.size() - 1, hostPath);
  if (err) return err;
  std::string found;
  // A missing last name is no error: it stays as typed and the result is Ok, so callers have to
  // test for existence themselves.
  if (FindEntry(hostPath, parts.back(), found)) parts.back() = found;
  hostPath = JoinHost(hostPath, parts.back());
  std::string target;
  // The check runs even when the link itself is wanted: a link that leads outside is refused in
  // both modes.
  if (uint16_t err = CheckEntry(drive, hostPath, &target)) return err;
  if (followLast) hostPath = target;
  return dos::Ok;
}

std::string DosDirText(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += "\\" + p;
  return out.empty() ? "\\" : out;
}

// Lexically normalised absolute host path (for names that need not exist).
std::string AbsoluteHost(std::string_view hostPath) {
  char buf[PATH_MAX];
  std::string path(hostPath);
  // Existing paths come back with their links resolved. Otherwise the text alone is normalised, so
  // /a/b/../c gives /a/c without asking the host what b is.
  if (realpath(path.c_str(), buf)) return buf;
  if (path.empty() || path[0] != '/') {
    if (getcwd(buf, sizeof buf)) path = std::string(buf) + "/" + path;
  }
  std::vector<std::string> parts;
  std::string cur;
  // Runs one step past the end so that the last component is handled like the others.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (cur == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!cur.empty() && cur != ".") {
        parts.push_back(cur);
      }
      cur.clear();
    } else {
      cur += path[i];
    }
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// The deepest mapped drive whose folder holds a host path (lowest letter on a tie).
int DeepestDrive(const DriveMap& map, const std::string& path) {
  int best = -1, bestLen = -1;
  for (int d = 0; d < DriveCount; ++d) {
    if (!map.Drives[d].Mapped) continue;
    int len = RootHolds(map.Drives[d].HostRoot, path);
    // The strict comparison keeps the lowest letter on a tie. With C on /home/u and Z on /, the
    // path /home/u/x gives lengths 7 and 1, so C wins; when no drive holds the path, -1 remains.
    if (len > bestLen) {
      best = d;
      bestLen = len;
    }
  }
  return best;
}

// root must hold path. For the root "/" nothing is cut, as its slash is also the leading one of
// the rest: /etc/x becomes \etc\x.
std::string DosRest(const std::string& root, const std::string& path) {
  std::string rest = path.substr(root == "/" ? 0 : root.size());
  for (char& c : rest)
    if (c == '/') c = '\\';
  return rest.empty() ? "\\" : rest;
}

}  // namespace

// Earlier drives are cleared first. After a failure the map may hold the clauses read before the
// bad one, so it should not be used then.
bool ParseDriveMap(std::string_view text, DriveMap& map, std::string& error) {
  for (DriveInfo& d : map.Drives) d = DriveInfo();
  std::vector<std::string> clauses;
  if (!SplitClauses(text, clauses, error)) return false;
  for (const std::string& c : clauses)
    if (!ParseClause(c, map, error)) return false;
  return true;
}

bool DrivesInit(std::string& error) {
  // Set before the work and kept on failure too, so that EnsureMap does not parse a bad setting
  // again on each call.
  MapReady = true;
  error.clear();
  char buf[PATH_MAX];
  std::string start = getcwd(buf, sizeof buf) ? AbsoluteHost(buf) : "/";
  DriveMap map;
  std::string text;
  if (GetEnv("DOS_DRIVES", text) && text.find_first_not_of(" \t;") != std::string::npos) {
    bool ok = ParseDriveMap(text, map, error);
    int d = ok ? DeepestDrive(map, start) : -1;
    // Valid clauses are not enough: the start folder must lie on some drive, because it becomes
    // the current directory.
    if (ok && d < 0) error = "DOS_DRIVES: no drive holds the start folder " + start;
    if (d >= 0) {
      map.CurrentDrive = d;
      map.Drives[d].CurrentDir = DosRest(map.Drives[d].HostRoot, start);
      Map = map;
      return true;
    }
    // Drops the drives of the rejected setting before the default ones are filled in.
    map = DriveMap();
  }
  // The default map has the start folder as A, the home folder as C if it exists, and the host's
  // root as Z, so each absolute host path has a DOS name.
  map.Drives[0] = DriveInfo{true, start, false, false, -1, "\\"};
  std::string home;
  if (GetEnv("HOME", home) && CanonicalFolder(home, home))
    map.Drives['C' - 'A'] = DriveInfo{true, home, false, false, -1, "\\"};
  map.Drives['Z' - 'A'] = DriveInfo{true, "/", false, false, -1, "\\"};
  map.CurrentDrive = 0;
  Map = map;
  // False means that DOS_DRIVES was rejected; the default map is in place all the same.
  return error.empty();
}

void DrivesSetMap(const DriveMap& map) {
  Map = map;
  MapReady = true;
}

const DriveMap& DrivesGetMap() {
  EnsureMap();
  return Map;
}

int CurrentDrive() {
  EnsureMap();
  return Map.CurrentDrive;
}

std::string CurrentDirectory(int drive) {
  EnsureMap();
  if (drive < 0) drive = Map.CurrentDrive;
  if (drive >= DriveCount || !Map.Drives[drive].Mapped) return "";
  std::vector<std::string> parts;
  // The stored directory is normalised again, since a map given to DrivesSetMap may hold it in
  // another form.
  SplitDosParts(Map.Drives[drive].CurrentDir, parts);
  return std::string(1, char('A' + drive)) + ":" + DosDirText(parts);
}

std::string CurrentHostFolder() {
  EnsureMap();
  std::string host;
  std::vector<std::string> parts;
  int drive;
  // "." adds no component, so this resolves the current directory itself. The result is empty if a
  // folder above it is gone or a link on the way is refused.
  if (ResolveParts(".", drive, parts, host) != dos::Ok) return "";
  return host;
}

uint16_t ResolveDosPath(std::string_view dosPath, std::string& hostPath, int* drive) {
  int d = 0;
  std::vector<std::string> parts;
  uint16_t err = ResolveParts(dosPath, d, parts, hostPath);
  // Filled in even when the path fails, so the caller can name the drive in its message.
  if (drive) *drive = d;
  return err;
}

uint16_t ResolveDosTarget(std::string_view dosPath, std::string& hostPath, int* drive) {
  int d = 0;
  std::vector<std::string> parts;
  uint16_t err = ResolveParts(dosPath, d, parts, hostPath, true);
  if (drive) *drive = d;
  return err;
}

bool LinkStaysInside(int drive, const std::string& linkPath, std::string& target) {
  EnsureMap();
  if (drive < 0 || drive >= DriveCount || !Map.Drives[drive].Mapped) return false;
  // An entry that is no link is accepted too and comes back as its own target.
  return CheckEntry(drive, linkPath, &target) == dos::Ok;
}

uint16_t ResolveDosParent(std::string_view dosPath, std::string& hostFolder, std::string& lastName,
                          int* drive) {
  int d = 0;
  std::vector<std::string> parts;
  uint16_t err = ParseDosPath(dosPath, d, parts);
  if (drive) *drive = d;
  if (err) return err;
  // The last name is passed on as typed, without a lookup on the host; for a drive's root it is
  // empty.
  lastName = parts.empty() ? "" : parts.back();
  return ResolveFolders(d, parts, parts.empty() ? 0 : parts.size() - 1, hostFolder);
}

uint16_t ChangeDirectory(std::string_view dosPath) {
  EnsureMap();
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    char d = Upper(dosPath[0]);
    if (d < 'A' || d > 'Z' || !Map.Drives[d - 'A'].Mapped) return dos::InvalidDrive;
    // The drive changes before the path is resolved and stays changed if the path then fails. A
    // bare "D:" resolves to the directory D already has.
    Map.CurrentDrive = d - 'A';
  }
  int drive;
  std::vector<std::string> parts;
  std::string host;
  uint16_t err = ResolveParts(dosPath, drive, parts, host);
  if (err) return err;
  // Needed because ResolveParts also accepts a last name that is missing or is a plain file.
  if (!IsFolder(host)) return dos::PathNotFound;
  Map.Drives[drive].CurrentDir = DosDirText(parts);
  return dos::Ok;
}

std::string HostToDosPath(std::string_view hostPath) {
  EnsureMap();
  // Links in an existing path are resolved first, so the drive is chosen by where the file really
  // is, not by the name it was reached through.
  std::string path = AbsoluteHost(hostPath);
  int d = DeepestDrive(Map, path);
  if (d < 0) return "";
  return std::string(1, char('A' + d)) + ":" + DosRest(Map.Drives[d].HostRoot, path);
}

std::string DriveMapText() {
  EnsureMap();
  std::string out;
  for (int d = 0; d < DriveCount; ++d) {
    const DriveInfo& info = Map.Drives[d];
    if (!info.Mapped) continue;
    if (!out.empty()) out += "; ";
    out += char('A' + d);
    out += " " + QuoteWord(info.HostRoot);
    if (info.Floppy) out += " -t floppy";
    // The K suffix is written out so that the figure reads the same with or without -t floppy:
    // 1474560 bytes give 1440K. A negative size means none was set.
    if (info.FreeSize >= 0) out += " -freesize " + std::to_string(info.FreeSize / KiB) + "K";
    if (info.ReadOnly) out += " -ro";
  }
  return out;
}

}  // namespace platform
