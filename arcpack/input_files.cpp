/*
 * Turns names from the command line into one ordered list of files to pack, and stored paths into
 * DOS member names. GatherPackInputs rules on the output, then GatherInputFiles sends names, given
 * or read from a list, through AddMatches for wildcards, AddName and, for folders, WalkFolder.
 * They append to one vector and stop at the first failure, so after false it may hold a partial
 * result. A file named twice is listed twice.
 */
#include "arcpack/input_files.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "arcpack/cli_util.h"
#include "arcpack/safe_write.h"

namespace fs = std::filesystem;

namespace {

bool IsWildcard(const std::string& name) {
  return name.find_first_of("*?[") != std::string::npos;
}

// Every regular file below folder (links to files count, links to folders
// are not followed), sorted by path.
bool WalkFolder(const std::string& folder, const InputWalk& walk, size_t origin,
                std::vector<InputFile>& files, std::string& error) {
  std::error_code ec;
  std::vector<InputFile> found;
  // Below a folder given by its absolute path, -p keeps the folders below it.
  const bool absolute = !folder.empty() && folder[0] == '/';
  // The overloads taking ec do not throw, and ec outlives the loop to tell a failure from the end:
  // one unreadable subfolder fails the whole walk.
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A separate code, so that a dangling link is passed over without ending the walk.
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    std::string path = it->path().string();
    if (!walk.Output.empty() && SameFile(path, walk.Output)) continue;
    // Given "/in", the file "/in/docs/a.txt" is stored as "docs/a.txt"; given "in",
    // "in/docs/a.txt" stays whole.
    std::string stored = absolute ? it->path().lexically_relative(folder).string() : path;
    found.push_back({path, stored, origin});
  }
  if (ec) {
    error = "cannot read the folder " + folder + ": " + ec.message();
    return false;
  }
  // Directory order is unspecified; sorting makes it repeatable. Earlier inputs' files are not in
  // found, so they keep their places.
  std::sort(found.begin(), found.end(),
            [](const InputFile& a, const InputFile& b) { return a.Path < b.Path; });
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

// One name that stands for no wildcard: a file, or a folder to walk.
bool AddName(const std::string& path, const InputWalk& walk, size_t origin,
             std::vector<InputFile>& files, std::string& error, InputFault& fault) {
  // stat follows links, so a link to a folder named here counts as a folder, unlike one met during
  // a walk.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    fault = InputFault::Failure;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    files.push_back({path, path, origin});
    return true;
  }
  if (!walk.Recursive) {
    error = path + " is a folder (-r adds the files in it)";
    fault = InputFault::Usage;
    return false;
  }
  fault = InputFault::Failure;
  return WalkFolder(path, walk, origin, files, error);
}

bool AddMatches(const std::string& name, const InputWalk& walk, size_t origin,
                std::vector<InputFile>& files, std::string& error, InputFault& fault) {
  struct stat st;
  // An existing "a[1].txt" is that file, not a pattern. lstat also finds a dangling link, which
  // AddName then reports as one it cannot open.
  if (!IsWildcard(name) || lstat(name.c_str(), &st) == 0)
    return AddName(name, walk, origin, files, error, fault);
  glob_t matches{};
  int result = glob(name.c_str(), 0, nullptr, &matches);
  if (result != 0) {
    globfree(&matches);
    error = result == GLOB_NOMATCH ? "no file matched " + name : "cannot search for " + name;
    fault = InputFault::Failure;
    return false;
  }
  bool ok = true;
  // A failure ends the loop through ok, not a return, so that globfree still runs. Matched folders
  // go through AddName too: without -r, "*" fails at the first one.
  for (size_t i = 0; ok && i < matches.gl_pathc; ++i) {
    std::string path = matches.gl_pathv[i];
    if (!walk.Output.empty() && SameFile(path, walk.Output)) continue;
    ok = AddName(path, walk, origin, files, error, fault);
  }
  globfree(&matches);
  return ok;
}

}  // namespace

bool GatherInputFiles(const std::vector<NamedInput>& inputs, const InputWalk& walk,
                      std::vector<InputFile>& files, std::string& error, InputFault& fault) {
  files.clear();
  for (size_t k = 0; k < inputs.size(); ++k) {
    std::vector<std::string> names;
    if (inputs[k].IsList) {
      if (!ReadNameList(inputs[k].Name, names, error)) {
        fault = InputFault::Failure;
        return false;
      }
    } else {
      names.push_back(inputs[k].Name);
    }
    // Names from a list may be wildcards or folders as well, and their files all carry the list's
    // own index k.
    for (const std::string& name : names)
      if (!AddMatches(name, walk, k, files, error, fault)) return false;
  }
  return true;
}

bool ReadNameList(const std::string& list, std::vector<std::string>& names, std::string& error) {
  const bool standardInput = list == "-";
  FILE* f = standardInput ? stdin : std::fopen(list.c_str(), "rb");
  if (!f) {
    error = "cannot open the list " + list + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  auto take = [&]() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(line);
    line.clear();
  };
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      take();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  // Takes a last line without a line feed; after a final line feed, line is empty and nothing is
  // added.
  take();
  // The error flag has to be read before fclose ends the use of f.
  bool ok = !std::ferror(f);
  if (!standardInput) std::fclose(f);
  if (!ok)
    error = "cannot read the list " + (standardInput ? std::string("on standard input") : list);
  return ok;
}

bool MemberNameAndFolder(const std::string& stored, bool folders, std::string& name,
                         std::string& folder, std::string& error) {
  size_t slash = stored.rfind('/');
  std::string base = slash == std::string::npos ? stored : stored.substr(slash + 1);
  if (!MakeDosName(base, name)) {
    error = (slash == std::string::npos ? "" : stored + ": ") + "'" + base +
            "' is not a DOS 8.3 file name";
    return false;
  }
  folder.clear();
  if (!folders || slash == std::string::npos || stored[0] == '/') return true;
  const std::string parts = stored.substr(0, slash);
  // For "./docs//sub/a.txt" the "." and the empty part are dropped, leaving "DOCS\SUB\". When no
  // slash is left, min turns npos into the length, so start passes it and the loop ends.
  for (size_t start = 0; start <= parts.size();) {
    size_t end = std::min(parts.find('/', start), parts.size());
    std::string part = parts.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    std::string dos;
    if (part == ".." || !MakeDosName(part, dos)) {
      error = "folder '" + part + "' of " + stored + " is not a DOS 8.3 name";
      return false;
    }
    folder += dos + "\\";
  }
  // The count includes the last backslash but not the member name.
  if (folder.size() > 79) {
    error = "the path of " + stored + " is longer than 79 characters";
    return false;
  }
  return true;
}

bool FitsMember(const std::string& path, uint64_t limit, const char* member, std::string& error) {
  uint64_t size = 0;
  // A size that cannot be read counts as fitting, so true does not prove the file readable.
  if (!FileSize(path, size) || size <= limit) return true;
  error = TooLargeText(path, size, limit, member);
  return false;
}

std::string TooLargeText(const std::string& path, uint64_t size, uint64_t limit,
                         const char* member) {
  return path + ": " + GroupedNumber(size) + " bytes; " + member + " holds at most " +
         GroupedNumber(limit);
}

bool GatherPackInputs(const char* command, const std::string& archivePath,
                      const std::vector<NamedInput>& given, InputWalk walk,
                      std::vector<InputFile>& found, int& exitCode) {
  const bool toStdout = IsStandardOutput(archivePath);
  // Tested before gathering, so a refusal comes before any list is read or folder walked.
  if (toStdout && isatty(STDOUT_FILENO)) {
    exitCode = Refuse(command, "will not write an archive to a terminal");
    return false;
  }
  walk.Output = toStdout ? "" : archivePath;
  std::string error;
  InputFault fault = InputFault::Failure;
  if (!GatherInputFiles(given, walk, found, error, fault)) {
    exitCode = fault == InputFault::Usage ? Refuse(command, error) : Fail(command, error);
    return false;
  }
  // Also reached when a wildcard matched just the archive, which AddMatches skips without an
  // error.
  if (found.empty()) {
    exitCode = Fail(command, "nothing to pack: the folders and lists hold no file");
    return false;
  }
  return true;
}
