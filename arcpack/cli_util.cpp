/*
 * Gives arcpack's commands one way to read files, convert names, dates and texts between DOS and
 * host forms, word their output and handle shared options. The functions keep no state of their
 * own, but the option helpers read getopt's globals, so they belong directly after the getopt_long
 * call they report on. Fail and Refuse print a message and return the exit code, which lets a
 * command return their result. ProgramPath searches ProgramFolder, which starts from OwnFolder
 * unless the environment names a folder.
 */
#include "arcpack/cli_util.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "kit_version.h"
#include "platform/cp437.h"

std::string Members(size_t count) {
  return std::to_string(count) + (count == 1 ? " member" : " members");
}

// When the file cannot be opened, data keeps its old content; after a read error it holds the
// bytes read so far.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  data.clear();
  // Sized from the start, so that a large file is not held twice while the
  // buffer grows.
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    // The size is just a hint for the buffer: the loop below reads to the end of the file, so
    // input that cannot seek, such as a pipe, works too.
    if (size > 0) data.reserve(static_cast<size_t>(size));
    std::rewind(f);
  }
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  // The error flag must be taken before fclose, which ends the life of f.
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = "cannot read " + path;
  return ok;
}

// Splits at the first dot. A second dot passes the length test in "A.B.C", where the extension
// counts as "B.C", but is refused in the loop because a dot is not in the allowed set. Bytes from
// 0x80 up are kept as they are. After a refusal dosName may hold the part converted so far.
bool MakeDosName(std::string_view name, std::string& dosName) {
  static const char* const allowed = "!#$%&'()-@^_`{}~";
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  dosName.clear();
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (i == dot) {
      dosName += '.';
      continue;
    }
    if (std::isalnum(c)) {
      dosName += static_cast<char>(std::toupper(c));
    } else if (c >= 0x80 || std::strchr(allowed, c)) {
      dosName += static_cast<char>(c);
    } else {
      return false;
    }
  }
  return true;
}

bool FileDosTime(const std::string& path, uint16_t& date, uint16_t& time) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  struct tm local;
  localtime_r(&st.st_mtime, &local);
  int year = local.tm_year + 1900;
  // The year field has 7 bits counted from 1980, so it ends at 2107. An earlier file becomes 1
  // January 1980 but keeps its time of day; a later one keeps its month and day.
  if (year < 1980) year = 1980, local.tm_mon = 0, local.tm_mday = 1;
  if (year > 2107) year = 2107;
  // 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 0x586F. The time 13:45:30 gives 13 << 11 | 45 << 5 |
  // 15 = 0x6DAF; seconds are stored halved, so an odd second is lost.
  date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return true;
}

// The fields are printed without a range check: a date of 0 shows as 1980-00-00.
std::string FormatDosDate(uint16_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31);
  return text;
}

std::string FormatDosTime(uint16_t time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

namespace {

// Decodes one UTF-8 sequence at data[i]; -1 when it is not valid UTF-8.
long NextCodePoint(const std::vector<uint8_t>& data, size_t& i) {
  uint8_t b = data[i];
  int extra = b < 0x80             ? 0
              : (b & 0xE0) == 0xC0 ? 1
              : (b & 0xF0) == 0xE0 ? 2
              : (b & 0xF8) == 0xF0 ? 3
                                   : -1;
  if (extra < 0) return -1;
  // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 following bytes. C3 A9
  // gives 3, then 3 << 6 | 0x29 = 0xE9.
  long code = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= data.size() || (data[i + k] & 0xC0) != 0x80) return -1;
    code = (code << 6) | (data[i + k] & 0x3F);
  }
  // The index moves on success alone, by the whole sequence, which is what advances the loop in
  // CommentBytes.
  i += static_cast<size_t>(extra) + 1;
  return code;
}

}  // namespace

std::vector<uint8_t> CommentBytes(const std::vector<uint8_t>& text) {
  // Texts that are not valid UTF-8 are taken as code page 437 already.
  std::vector<uint8_t> bytes;
  bool utf8 = true;
  for (size_t i = 0; i < text.size();) {
    long code = NextCodePoint(text, i);
    if (code < 0) {
      utf8 = false;
      break;
    }
    int cp = code < 0x80 ? static_cast<int>(code)
                         : platform::UnicodeToCp437(static_cast<char32_t>(code));
    bytes.push_back(static_cast<uint8_t>(cp < 0 ? '?' : cp));
  }
  // One bad sequence drops the whole conversion, so a text is never half converted.
  if (!utf8) bytes = text;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A CR goes in just where none precedes the LF: "a\nb\r\n" becomes "a\r\nb\r\n".
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out.push_back('\r');
    out.push_back(bytes[i]);
  }
  return out;
}

std::string VisibleText(std::string_view text, bool lines) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The CR of a CR LF pair is dropped and the LF ends the line; a CR standing alone falls
    // through and is shown as \x0D.
    if (lines && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (lines && (c == '\n' || c == '\t')) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else if (c >= 0x80) {
      out += platform::Cp437ToUtf8(c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

int Fail(const char* command, const std::string& message) {
  std::fprintf(stderr, "arcpack %s: %s\n", command, message.c_str());
  return 1;
}

int Refuse(const char* command, const std::string& message) {
  std::fprintf(stderr, "arcpack %s: %s (try 'arcpack %s --help')\n", command, message.c_str(),
               command);
  return 2;
}

int SavedPercent(uint64_t expanded, uint64_t packed) {
  if (expanded == 0) return 0;
  // Worked in double because the unsigned difference would wrap when packed is larger: 100 to 150
  // gives -50. The cast cuts towards zero, so 1000 to 1 shows 99, not 100.
  return static_cast<int>((static_cast<double>(expanded) - static_cast<double>(packed)) * 100 /
                          static_cast<double>(expanded));
}

std::string GroupedNumber(uint64_t value) {
  std::string digits = std::to_string(value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when a multiple of three digits is left: with 8 digits, before
    // index 2 (6 left) and index 5 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

bool FileSize(const std::string& path, uint64_t& size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

std::string ArcMethodName(unsigned method) {
  switch (method) {
    case 2:
      return "stored";
    case 10:
      return "lzw-rle";
    case 11:
      return "tree-lz";
    default:
      return "method " + std::to_string(method);
  }
}

std::string ZipMethodName(unsigned method, unsigned flags) {
  switch (method) {
    case 0:
      return "stored";
    case 1:
      return "shrink";
    case 6:
      // Flags 6 give "implode 8k/3", flags 0 give "implode 4k/2".
      return std::string("implode ") + ((flags & 2) ? "8k" : "4k") + ((flags & 4) ? "/3" : "/2");
    case 8:
      return "deflate";
    default:
      return "zip method " + std::to_string(method);
  }
}

std::string OptionText(char** argv) {
  // A long option as typed (without its value); a short one by its letter,
  // which may stand in a group such as -qx.
  std::string typed = optind > 0 ? argv[optind - 1] : "";
  // Long options are recognised first, since for one that lacks its value optopt holds its val,
  // which may be a letter the user did not type: disk's --samples has 's'.
  bool isLong = typed.size() > 2 && typed.compare(0, 2, "--") == 0;
  if (!isLong && optopt > 0 && optopt < VersionOption)
    return std::string("-") + static_cast<char>(optopt);
  size_t eq = typed.find('=');
  return eq == std::string::npos ? typed : typed.substr(0, eq);
}

// exitCode is set just when the result is Exit. The ':' case needs an option string that starts
// with a colon; without it getopt_long reports a missing value as '?'. When both -q and -v are
// given, the later one wins.
OptionStep CommonOption(int c, const char* command, const char* help, char** argv,
                        Verbosity& verbosity, int& exitCode) {
  switch (c) {
    case 'h':
      std::fputs(help, stdout);
      exitCode = 0;
      return OptionStep::Exit;
    case VersionOption:
      std::printf("%s\n", ArcpackVersion);
      exitCode = 0;
      return OptionStep::Exit;
    case 'q':
      verbosity = Verbosity::Quiet;
      return OptionStep::Handled;
    case 'v':
      verbosity = Verbosity::Verbose;
      return OptionStep::Handled;
    case ':':
      exitCode = Refuse(command, OptionText(argv) + " needs a value");
      return OptionStep::Exit;
    case '?':
      exitCode = Refuse(command, "unknown option " + OptionText(argv));
      return OptionStep::Exit;
    default:
      return OptionStep::Other;
  }
}

bool IsStandardOutput(const std::string& path) {
  if (path == "-") return true;
  struct stat out {
  }, named{};
  if (fstat(STDOUT_FILENO, &out) != 0 || stat(path.c_str(), &named) != 0) return false;
  // Device and inode together identify a file, so another name or a link to it is recognised as
  // well.
  return out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

std::string OwnFolder() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string self(buf, static_cast<size_t>(n));
  size_t slash = self.rfind('/');
  return slash == 0 ? "/" : self.substr(0, slash);
}

std::string ProgramFolder() {
  const char* named = std::getenv("ARCPACK_PROGRAMS");
  if (named != nullptr && *named != '\0') return named;
  // An installed arcpack's own folder is a bin folder, where "install" is
  // another program: the payload folder is looked for first.
  const std::string own = OwnFolder();
  for (const char* relative : {KitPayloadFromBin, KitPayloadInBuild}) {
    std::filesystem::path folder = std::filesystem::path(own) / relative;
    // With an error code, a folder that is missing or cannot be examined just moves the search on
    // instead of throwing.
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return folder.lexically_normal().string();
  }
  return own;
}

std::string ProgramPath(const std::string& given) {
  struct stat st;
  if (given.empty() || given.find('/') != std::string::npos || stat(given.c_str(), &st) == 0)
    return given;
  std::string beside = ProgramFolder() + "/" + given;
  // When neither place has the program, the name comes back as typed, so that a later message
  // shows what the user wrote.
  return stat(beside.c_str(), &st) == 0 ? beside : given;
}
