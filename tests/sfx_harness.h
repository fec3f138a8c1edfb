// Helpers for the self-extractor's tests: ARC archives built byte by byte,
// the self-extracting file made from the built QV21U, and QV21U run as a
// child with a drive map, standard input from a string and its output read
// back (UTF-8, as the console shows it).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "arcpack/encoders.h"
#include "arcpack/sfx_builder.h"
#include "expand/arc_format.h"
#include "expand/crc.h"

namespace sfxtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

inline Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes data(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return data;
}

inline void WriteFile(const fs::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A fresh folder below the system's temporary folder, removed at the end.
struct TempDir {
  fs::path Path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sfxtest.XXXXXX").string();
    Path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(Path, ignored);
  }
};

constexpr uint16_t TestDate = (14 << 9) | (3 << 5) | 9;     // 1994-03-09
constexpr uint16_t TestTime = (13 << 11) | (45 << 5) | 10;  // 13:45:20

// Appends one member as given: its packed bytes and the header's size and
// CRC, which need not fit them.
inline void AddPackedMember(Bytes& arc, const std::string& name, uint8_t method,
                            const Bytes& packed, uint32_t expandedSize, uint16_t crc,
                            uint16_t date = TestDate, uint16_t time = TestTime) {
  ArcHeader header;
  header.Marker = ArcMarker;
  header.Method = method;
  for (size_t i = 0; i < name.size() && i < sizeof header.Name; ++i) header.Name[i] = name[i];
  header.PackedSize = static_cast<uint32_t>(packed.size());
  header.Date = date;
  header.Time = time;
  header.Crc = crc;
  header.ExpandedSize = expandedSize;
  uint8_t raw[ArcHeaderSize];
  FormatArcHeader(header, raw);
  arc.insert(arc.end(), raw, raw + ArcHeaderSize);
  arc.insert(arc.end(), packed.begin(), packed.end());
}

// Appends one member: its data packed by method (2 stored, 10 and 11
// encoded, any other method gets the bytes as they are).
inline void AddMember(Bytes& arc, const std::string& name, uint8_t method, const Bytes& data,
                      uint16_t date = TestDate, uint16_t time = TestTime) {
  Bytes packed = method == 10   ? LzwRleEncode(data.data(), data.size())
                 : method == 11 ? TreeLzEncode(data.data(), data.size())
                                : data;
  AddPackedMember(arc, name, method, packed, static_cast<uint32_t>(data.size()),
                  Crc16Arc(data.data(), static_cast<uint32_t>(data.size()), 0), date, time);
}

inline void AddEnd(Bytes& arc) {
  arc.push_back(ArcMarker);
  arc.push_back(0);
}

inline void AddExt(Bytes& arc, uint8_t type, uint16_t member, const Bytes& data) {
  ArcExtRecord record{ArcExtMarker, type, member, static_cast<uint32_t>(data.size())};
  uint8_t raw[ArcExtHeadSize];
  FormatArcExtRecord(record, raw);
  arc.insert(arc.end(), raw, raw + ArcExtHeadSize);
  arc.insert(arc.end(), data.begin(), data.end());
}

inline void AddExtEnd(Bytes& arc) {
  arc.push_back(ArcExtMarker);
  arc.push_back(0);
}

// Bytes that no method compresses well, from a seed.
inline Bytes Noise(size_t size, uint32_t seed) {
  Bytes data(size);
  for (auto& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return data;
}

inline Bytes Text(size_t size) {
  static const char words[] = "drawing layer block entity polyline circle arc text ";
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(words[(i * 7 + i / 53) % 52]);
  return data;
}

inline std::string QvProgram() {
  return std::string(KIT_PROGRAM_DIR) + "/QV21U";
}

// Writes program + archive as dir/QV21U.EXE (executable); "" when built.
inline std::string MakeSfx(const fs::path& file, const Bytes& archive) {
  Bytes out;
  std::string error;
  if (!BuildSfx(ReadFile(QvProgram()), archive, out, error)) return error;
  WriteFile(file, out);
  fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
  return "";
}

struct RunResult {
  int ExitCode = -1;
  std::string Output;  // standard output, and standard error unless kept apart
  std::string Errors;  // standard error when kept apart
};

// Runs a program in cwd with the arguments, extra environment entries and
// the given standard input; standard output and error are collected into
// Output, or into Output and Errors when apart is set.
inline RunResult RunProgramWith(const std::string& program, const std::vector<std::string>& args,
                                const fs::path& cwd, const std::string& input,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                bool apart) {
  TempDir scratch;
  fs::path inFile = scratch.Path / "stdin";
  fs::path outFile = scratch.Path / "stdout";
  fs::path errFile = scratch.Path / "stderr";
  WriteFile(inFile, ToBytes(input));
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(inFile.c_str(), O_RDONLY);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = apart ? open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : out;
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  Bytes output = ReadFile(outFile);
  result.Output.assign(output.begin(), output.end());
  if (apart) {
    Bytes errors = ReadFile(errFile);
    result.Errors.assign(errors.begin(), errors.end());
  }
  return result;
}

inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const fs::path& cwd, const std::string& input,
                            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return RunProgramWith(program, args, cwd, input, env, false);
}

// A test bed: a folder mapped as drive C: (the current drive) holding the
// self-extracting file, and an OUT folder below it.
struct SfxBed {
  TempDir Dir;
  fs::path Exe;
  SfxBed() {
    Exe = Dir.Path / "QV21U.EXE";
    fs::create_directory(Dir.Path / "OUT");
  }
  std::string Build(const Bytes& archive) { return MakeSfx(Exe, archive); }
  RunResult Start(const std::vector<std::string>& args, const std::string& input = "",
                  std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("DOS_DRIVES", "C " + Dir.Path.string() + extraDrive);
    return RunProgram(Exe.string(), args, Dir.Path, input, env);
  }
  fs::path Out(const std::string& name = "") const { return Dir.Path / "OUT" / name; }
  std::string extraDrive;  // more mount clauses, e.g. "; D /x -freesize 20K"
};

inline int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace sfxtest
