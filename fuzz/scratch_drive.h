// Scratch folders for the fuzz targets that write files: made once (in
// memory-backed /dev/shm where there is one), emptied after every run and
// removed when the process ends; and a check that a run closed every
// descriptor it opened.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace scratch {

// Removes everything below folder; the folder itself stays.
inline void Empty(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(folder + "/" + name);
  }
  closedir(dir);
  for (const std::string& path : names) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      chmod(path.c_str(), 0700);
      Empty(path);
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }
}

inline std::string& Base() {
  static std::string base;
  return base;
}

inline void RemoveBase() {
  Empty(Base());
  rmdir(Base().c_str());
}

// A fresh folder for this process, removed at its end.
inline const std::string& MakeBase(const char* tag) {
  std::string root = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = root + "/kit-fuzz-" + tag + "-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  Base() = pattern;
  std::atexit(RemoveBase);
  return Base();
}

inline std::string MakeFolder(const std::string& name) {
  std::string path = Base() + "/" + name;
  if (mkdir(path.c_str(), 0700) != 0) std::abort();
  return path;
}

// The lowest descriptor number not in use: it rises when a run leaks one.
inline int LowestFreeDescriptor() {
  int fd = open("/dev/null", O_RDONLY);
  if (fd >= 0) close(fd);
  return fd;
}

// Aborts when a run changed the lowest free descriptor: it left a file
// open (or closed one it did not own).
inline void CheckDescriptors(int before) {
  if (LowestFreeDescriptor() != before) std::abort();
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace scratch
