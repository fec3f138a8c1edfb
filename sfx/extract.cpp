/*
 * Turns the member described by Sfx.Header into one output file. ExtractMember checks the method
 * and the name, asks before replacing a file, then lets ExpandData write through Sfx.OutHandle and
 * closes or discards the result. The outcome goes into Sfx.MemberNotOpened and Sfx.MemberWritten,
 * which the member walk reads at its end.
 */
#include "sfx/extract.h"

#include "sfx/console_out.h"
#include "sfx/expand_data.h"
#include "sfx/sfx_state.h"

namespace {

constexpr uint8_t MethodStored = 2;
constexpr uint8_t MethodLzwRle = 10;
constexpr uint8_t MethodTreeLz = 11;
// A DOS search finds hidden and system files only when their bits are given; without them such a
// file would be replaced with no question.
constexpr uint8_t FindAnyFile =
    platform::AttrReadOnly | platform::AttrHidden | platform::AttrSystem;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// A component made of dots only (after the blanks DOS drops) climbs or
// stays; ".." and its look-alikes are refused.
bool DotsOnly(std::string_view part) {
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  // An empty component or a lone dot does not climb and passes; ".. " loses its blank and is
  // refused.
  if (part.size() < 2) return false;
  return part.find_first_not_of('.') == std::string_view::npos;
}

bool SafeRelative(std::string_view path) {
  if (path.empty()) return true;
  if (IsSeparator(path[0]) || path.find(':') != std::string_view::npos) return false;
  size_t start = 0;
  // After a trailing separator start equals the size, and substr there gives an empty component.
  // One step further it would throw.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (DotsOnly(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool Supported(uint8_t method) {
  return method == MethodStored || method == MethodLzwRle || method == MethodTreeLz;
}

}  // namespace

// Both checks are needed. The stored path "." and the name "." pass alone but join to "..", while
// "a" and "\b" join to a harmless-looking "a\b" although the name starts with a separator.
bool SafeMemberName(std::string_view storedPath, std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  std::string joined(storedPath);
  joined.append(name);
  return SafeRelative(joined) && SafeRelative(name);
}

bool CreateOutput(const std::string& fullName, platform::FileHandle& handle) {
  uint16_t error = platform::DosCreate(fullName, handle);
  if (error == 0) return true;
  if (error == dos::PathNotFound) {
    // For "out\sub\x.txt" this makes "out", then "out\sub". Results are ignored, since a directory
    // may already exist; the second create decides.
    for (size_t i = 1; i < fullName.size(); ++i) {
      if (IsSeparator(fullName[i])) platform::DosMakeDir(fullName.substr(0, i));
    }
    error = platform::DosCreate(fullName, handle);
    if (error == 0) return true;
  }
  handle = platform::NoFile;
  Sfx.MemberNotOpened = true;
  ReportOpenError(error, fullName.c_str());
  return false;
}

void ExtractMember(const char* outputDir) {
  const ArcHeader& header = Sfx.Header;
  if (!Supported(header.Method)) {
    PrintText("compression type ");
    PrintDecimal(header.Method);
    PrintLine(" not supported.");
    return;
  }
  std::string_view name(header.Name, static_cast<size_t>(ArcNameLength(header)));
  std::string_view stored = Sfx.UsePaths ? std::string_view(Sfx.StoredPath) : std::string_view();
  std::string relative(stored);
  relative.append(name);
  if (!SafeMemberName(stored, name)) {
    PrintText("Unsafe name, skipped: ");
    PrintName(relative.c_str());
    PrintText("\r\n");
    return;
  }
  std::string fullName = std::string(outputDir) + relative;
  platform::FindResult found;
  bool exists = platform::DosFindFirst(fullName, FindAnyFile, found) == 0;
  if (exists && !Sfx.OverwriteAll) {
    PrintName(fullName.c_str());
    PrintText(" exists.  Overwrite it?");
    if (!AskYesNo()) return;
  }
  if (!CreateOutput(fullName, Sfx.OutHandle)) return;
  PrintText("Expanding ");
  PrintName(fullName.c_str());
  bool ok = ExpandData();
  // A failed member is dropped whole: a file it was to replace keeps its
  // old contents, and a new name does not appear.
  if (ok) {
    platform::DosSetFileTime(Sfx.OutHandle, header.Date, header.Time);
    // The member counts as written only once the close has succeeded.
    if (platform::DosClose(Sfx.OutHandle) == 0) Sfx.MemberWritten = true;
  } else {
    platform::DosDiscard(Sfx.OutHandle);
  }
  Sfx.OutHandle = platform::NoFile;
}
