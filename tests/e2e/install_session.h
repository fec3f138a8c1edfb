// Shared steps of the installer's end-to-end tests: a disk folder (A:) and a
// target folder (C:), the installer started on them under the terminal
// harness, and reading the console window inside the lower box.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

// The host folders of one run.
struct InstallFolders {
  fs::path Root;
  fs::path Disk;    // A:
  fs::path Target;  // C:
};

inline InstallFolders MakeInstallFolders() {
  char pattern[] = "/tmp/kit_install_XXXXXX";
  InstallFolders folders;
  folders.Root = mkdtemp(pattern);
  folders.Disk = folders.Root / "disk";
  folders.Target = folders.Root / "target";
  fs::create_directories(folders.Disk);
  fs::create_directories(folders.Target);
  return folders;
}

struct InstallOptions {
  std::string TargetFlags;  // mount flags of C:, e.g. "-freesize 300K" or "-ro"
  std::string DiskFlags;    // mount flags of A:
  fs::path StartDir;        // the folder install starts in (default: the disk)
  std::vector<std::string> Args;
  fs::path Program;  // the install binary (default: the build's own)
  std::string Term;  // the terminal type (default: the harness's)
  std::vector<std::pair<std::string, std::string>> Env;  // more environment entries
};

inline TermSession* StartInstall(const InstallFolders& folders,
                                 const InstallOptions& options = {}) {
  TermLaunch launch;
  launch.Program = options.Program.empty() ? KIT_PROGRAM_DIR "/install" : options.Program.string();
  launch.Args = options.Args;
  launch.Env = {{"DOS_DRIVES", "A " + folders.Disk.string() + " " + options.DiskFlags + "; C " +
                                   folders.Target.string() + " " + options.TargetFlags},
                {"DOS_FAST_DELAY", "1"},
                {"LANG", "C.UTF-8"},
                {"PATH", "/usr/bin:/bin"}};
  for (const auto& entry : options.Env) launch.Env.push_back(entry);
  launch.WorkDir = options.StartDir.empty() ? folders.Disk.string() : options.StartDir.string();
  if (!options.Term.empty()) launch.Term = options.Term;
  return TermStart(launch);
}

// Waits for the main screen; optionally types a new destination (in
// overwrite mode the first key typed clears the default) and presses F10.
inline bool AcceptLocations(TermSession* session, std::string_view destination = {}) {
  if (!TermWaitText(session, "Destination:", 5)) return false;
  if (!destination.empty()) {
    TermSendKey(session, TermKey::Down);
    TermSendText(session, destination);
  }
  TermSendKey(session, TermKey::F10);
  return true;
}

// The console window inside the lower box (columns 8-74, rows 12-22 in
// console coordinates), its rows joined, so that wrapped lines read whole.
inline std::string LowerBoxText(TermSession* session) {
  std::string text;
  for (int row = 11; row <= 21; ++row) text += TermRowText(session, row).substr(7, 67);
  return text;
}

inline bool WaitLowerBox(TermSession* session, std::string_view text, int timeoutMs = 10000) {
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    TermPump(session, 50);
    if (LowerBoxText(session).find(text) != std::string::npos) return true;
  }
  return false;
}

// How many screen rows show the text.
inline int RowsShowing(TermSession* session, std::string_view text) {
  int rows = 0;
  for (int row = 0; row < 25; ++row)
    if (TermRowText(session, row).find(text) != std::string::npos) ++rows;
  return rows;
}

inline int WaitExitCode(TermSession* session, int timeoutMs = 10000) {
  int code = -1;
  if (!TermWaitExit(session, code, timeoutMs)) return -1;
  return code;
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names of the files in a folder, sorted, joined by blanks.
inline std::string FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// The ten install-set files, each exactly its install-set size in
// kilobytes, packed into disk/QV21.FLS with arcpack (with its options, and
// without the file named by leaveOut).
inline bool MakeDistributionArchive(const InstallFolders& folders, std::string_view options = "",
                                    std::string_view leaveOut = "") {
  static const std::pair<const char*, int> entries[] = {
      {"QV.EXE", 345},  {"QV.PCX", 12},   {"QV.PAT", 3},      {"QV.LIN", 1},    {"QV.HLP", 35},
      {"KELDA.FNT", 3}, {"TARNE.FNT", 5}, {"MOTIFS.SYM", 26}, {"KELDA.FOT", 7}, {"QV.CFG", 5}};
  fs::path files = folders.Root / "files";
  fs::create_directories(files);
  std::string command = KIT_BIN_DIR "/arcpack create " + std::string(options) + " " +
                        (folders.Disk / "QV21.FLS").string();
  for (const auto& [name, kb] : entries) {
    std::string bytes;
    for (int i = 0; i < kb * 1024; ++i) bytes += static_cast<char>("QV drawing data "[i % 16]);
    WriteFile(files / name, bytes);
    if (leaveOut != name) command += " " + (files / name).string();
  }
  command += " > /dev/null";
  return std::system(command.c_str()) == 0;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override { Folders = MakeInstallFolders(); }
  void TearDown() override {
    if (Session) TermClose(Session);
    std::error_code error;
    fs::remove_all(Folders.Root, error);
  }
  // Starts install; the test fails when it cannot be started.
  void Start(std::string targetFlags = "", std::vector<std::string> args = {},
             fs::path startDir = {}) {
    InstallOptions options;
    options.TargetFlags = std::move(targetFlags);
    options.Args = std::move(args);
    options.StartDir = std::move(startDir);
    StartWith(options);
  }
  void StartWith(const InstallOptions& options) {
    Session = StartInstall(Folders, options);
    ASSERT_NE(Session, nullptr);
  }
  void Key(TermKey key) { TermSendKey(Session, key); }
  void Type(std::string_view text) { TermSendText(Session, text); }
  std::string Screen() { return TermScreenDump(Session); }

  InstallFolders Folders;
  TermSession* Session = nullptr;
};
