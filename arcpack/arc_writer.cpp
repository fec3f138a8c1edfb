#include "arcpack/arc_writer.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "arcpack/archive_test.h"
#include "arcpack/cli_util.h"
#include "arcpack/commands.h"
#include "arcpack/encoders.h"
#include "arcpack/progress.h"
#include "arcpack/safe_write.h"
#include "expand/arc_format.h"
#include "expand/crc.h"

namespace {

struct Packed {
  uint8_t Method;
  std::vector<uint8_t> Data;
};

Packed Pack(const ArcMemberSpec& member) {
  const uint8_t* data = member.Data.data();
  size_t size = member.Data.size();
  switch (member.Packing) {
    case ArcPacking::Stored:
      return {2, member.Data};
    case ArcPacking::LzwRle:
      return {10, LzwRleEncode(data, size)};
    case ArcPacking::TreeLz:
      return {11, TreeLzEncode(data, size)};
    default:
      break;
  }
  ProgressShare whole = ProgressEnter(0, 2);
  Packed best{10, LzwRleEncode(data, size)};
  ProgressLeave(whole);
  ProgressEnter(1, 2);
  std::vector<uint8_t> tree = TreeLzEncode(data, size);
  ProgressLeave(whole);
  if (tree.size() < best.Data.size()) best = {11, std::move(tree)};
  if (member.Packing == ArcPacking::SmallestStored && member.Data.size() < best.Data.size()) {
    best = {2, member.Data};
  }
  return best;
}

void AppendExt(std::vector<uint8_t>& out, uint8_t type, uint16_t member,
               const std::vector<uint8_t>& data) {
  ArcExtRecord record{ArcExtMarker, type, member, static_cast<uint32_t>(data.size())};
  uint8_t raw[ArcExtHeadSize];
  FormatArcExtRecord(record, raw);
  out.insert(out.end(), raw, raw + ArcExtHeadSize);
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

std::vector<uint8_t> BuildArcArchive(const std::vector<ArcMemberSpec>& members,
                                     const std::vector<uint8_t>& archiveComment,
                                     std::vector<ArcPackedMember>* packed) {
  std::vector<uint8_t> out;
  for (const ArcMemberSpec& member : members) {
    ProgressBegin(member.Name, member.Data.size());
    Packed p = Pack(member);
    ProgressEnd();
    ArcHeader header;
    header.Marker = ArcMarker;
    header.Method = p.Method;
    std::strncpy(header.Name, member.Name.c_str(), ArcNameField - 1);
    header.PackedSize = static_cast<uint32_t>(p.Data.size());
    header.Date = member.Date;
    header.Time = member.Time;
    header.Crc = Crc16Arc(member.Data.data(), static_cast<uint32_t>(member.Data.size()), 0);
    header.ExpandedSize = static_cast<uint32_t>(member.Data.size());
    uint8_t raw[ArcHeaderSize];
    FormatArcHeader(header, raw);
    out.insert(out.end(), raw, raw + ArcHeaderSize);
    out.insert(out.end(), p.Data.begin(), p.Data.end());
    if (packed) packed->push_back({p.Method, header.PackedSize, header.ExpandedSize});
  }
  out.push_back(ArcMarker);
  out.push_back(0);

  bool anyExt = !archiveComment.empty();
  for (const ArcMemberSpec& member : members)
    anyExt = anyExt || !member.Path.empty() || !member.Comment.empty();
  if (!anyExt) return out;
  if (!archiveComment.empty()) AppendExt(out, ArcExtComment, 0, archiveComment);
  for (size_t i = 0; i < members.size(); ++i) {
    uint16_t number = static_cast<uint16_t>(i + 1);
    if (!members[i].Comment.empty()) AppendExt(out, ArcExtComment, number, members[i].Comment);
    if (!members[i].Path.empty()) {
      AppendExt(out, ArcExtPath, number,
                std::vector<uint8_t>(members[i].Path.begin(), members[i].Path.end()));
    }
  }
  out.push_back(ArcExtMarker);
  out.push_back(ArcExtEnd);
  return out;
}

namespace {

const char CreateHelp[] =
    "usage: arcpack create [OPTION]... ARCHIVE [-m METHOD] FILE...\n"
    "\n"
    "Writes an ARC archive with one member per FILE, named by its base name in\n"
    "upper case (it must be a DOS 8.3 name), dated with the file's time.\n"
    "\n"
    "  -m, --method auto|2|10|11  auto packs each file with whichever of methods\n"
    "                 10 and 11 is smaller (default); 2 (stored), 10 or 11 forces\n"
    "                 one. -m may also stand between the FILEs and then applies to\n"
    "                 the files after it\n"
    "  -s, --store    with -m auto, also store a file when that is smaller\n"
    "  -c, --comment FILE  the archive comment (shown by the self-extractor before\n"
    "                 it starts)\n"
    "  -n, --member-comment NAME=FILE  a comment for the member NAME\n"
    "  -p, --paths    record each FILE's relative folder as its path\n"
    "                 (DOCS/A.TXT: DOCS\\)\n"
    "  -q, --quiet    print problems only\n"
    "  -v, --verbose  also tell where each member comes from and what it saves\n"
    "  -h, --help     show this help;  --version  show the version\n"
    "  --             end of the options: every argument after it is a FILE\n"
    "\n"
    "An ARCHIVE of - is standard output (never a terminal); the member lines go\n"
    "to standard error then. ARCHIVE must not be one of the inputs, and no two\n"
    "FILEs may give the same member. It is replaced only once the new archive\n"
    "is written and tests good.\n"
    "Exit codes: 0 written, 1 failure (ARCHIVE unchanged), 2 usage error.\n";

// "DOCS/SUB/A.TXT" gives "DOCS\SUB\"; false for folders that are not DOS names.
bool RelativeFolder(const std::string& file, std::string& path, std::string& error) {
  path.clear();
  size_t slash = file.rfind('/');
  if (slash == std::string::npos || file[0] == '/') return true;
  std::string folders = file.substr(0, slash);
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find('/', start);
    if (end == std::string::npos) end = folders.size();
    std::string part = folders.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    std::string dos;
    if (part == ".." || !MakeDosName(part, dos)) {
      error = "folder '" + part + "' of " + file + " is not a DOS 8.3 name";
      return false;
    }
    path += dos + "\\";
  }
  if (path.size() > 79) {
    error = "the path of " + file + " is longer than 79 characters";
    return false;
  }
  return true;
}

bool ParseMethod(const char* text, ArcPacking& packing) {
  std::string m = text ? text : "";
  if (m == "auto") {
    packing = ArcPacking::Smallest;
  } else if (m == "2") {
    packing = ArcPacking::Stored;
  } else if (m == "10") {
    packing = ArcPacking::LzwRle;
  } else if (m == "11") {
    packing = ArcPacking::TreeLz;
  } else {
    return false;
  }
  return true;
}

// A FILE of the command line with the method in force where it stood.
struct GivenFile {
  std::string Path;
  ArcPacking Packing;
};

}  // namespace

int CreateCommand(int argc, char** argv) {
  static const option longOptions[] = {{"method", required_argument, nullptr, 'm'},
                                       {"store", no_argument, nullptr, 's'},
                                       {"comment", required_argument, nullptr, 'c'},
                                       {"member-comment", required_argument, nullptr, 'n'},
                                       {"paths", no_argument, nullptr, 'p'},
                                       {"quiet", no_argument, nullptr, 'q'},
                                       {"verbose", no_argument, nullptr, 'v'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, VersionOption},
                                       {nullptr, 0, nullptr, 0}};
  ArcPacking packing = ArcPacking::Smallest;
  bool allowStored = false, usePaths = false;
  Verbosity verbosity = Verbosity::Normal;
  std::string commentFile, archivePath;
  bool haveArchive = false;
  const char* lateMethod = nullptr;  // an -m after the last FILE so far
  std::vector<GivenFile> given;
  std::vector<std::pair<std::string, std::string>> memberComments;
  auto operand = [&](const char* arg) {
    if (!haveArchive) {
      archivePath = arg;
      haveArchive = true;
    } else {
      given.push_back({arg, packing});
      lateMethod = nullptr;
    }
  };
  opterr = 0;
  optind = 0;
  // Operands come back in order ("-" first in the option string), so that
  // an -m between the FILEs applies to the files after it.
  for (int c; (c = getopt_long(argc, argv, "-:m:sc:n:pqvh", longOptions, nullptr)) != -1;) {
    int exitCode = 0;
    switch (CommonOption(c, "create", CreateHelp, argv, verbosity, exitCode)) {
      case OptionStep::Exit:
        return exitCode;
      case OptionStep::Handled:
        continue;
      case OptionStep::Other:
        break;
    }
    if (c == 1) {
      operand(optarg);
    } else if (c == 'm') {
      if (!ParseMethod(optarg, packing)) return Refuse("create", "-m takes auto, 2, 10 or 11");
      if (haveArchive) lateMethod = optarg;
    } else if (c == 's') {
      allowStored = true;
    } else if (c == 'p') {
      usePaths = true;
    } else if (c == 'c') {
      commentFile = optarg;
    } else if (c == 'n') {
      std::string spec = optarg;
      size_t eq = spec.find('=');
      if (eq == std::string::npos || eq == 0) return Refuse("create", "-n takes NAME=COMMENTFILE");
      memberComments.push_back({spec.substr(0, eq), spec.substr(eq + 1)});
    }
  }
  for (; optind < argc; ++optind) operand(argv[optind]);  // the ones after --
  if (!haveArchive) return Refuse("create", "give the archive and the files to pack");
  if (given.empty()) return Refuse("create", "give the files to pack after " + archivePath);
  // An -m applies to the files after it; behind the last one it would
  // silently apply to nothing.
  if (lateMethod)
    return Refuse("create", std::string("-m ") + lateMethod + " comes after the last file");
  const bool toStdout = IsStandardOutput(archivePath);
  if (toStdout && isatty(STDOUT_FILENO))
    return Refuse("create", "will not write an archive to a terminal");
  FILE* report = toStdout ? stderr : stdout;
  std::string error;
  std::vector<ArcMemberSpec> members;
  std::vector<std::string> files, keys;
  for (const GivenFile& file : given) {
    ArcMemberSpec member;
    size_t slash = file.Path.rfind('/');
    std::string base = slash == std::string::npos ? file.Path : file.Path.substr(slash + 1);
    if (!MakeDosName(base, member.Name)) {
      return Fail("create", "'" + base + "' is not a DOS 8.3 file name");
    }
    if (!ReadWholeFile(file.Path, member.Data, error)) return Fail("create", error);
    if (member.Data.size() > 30081023)
      return Fail("create", file.Path + " is too large for an ARC member");
    FileDosTime(file.Path, member.Date, member.Time);
    member.Packing = file.Packing;
    if (allowStored && member.Packing == ArcPacking::Smallest)
      member.Packing = ArcPacking::SmallestStored;
    if (usePaths && !RelativeFolder(file.Path, member.Path, error)) return Fail("create", error);
    files.push_back(file.Path);
    keys.push_back(member.Path + member.Name);
    members.push_back(std::move(member));
  }
  std::vector<std::string> inputs = files;
  inputs.push_back(commentFile);
  for (const auto& entry : memberComments) inputs.push_back(entry.second);
  if (!OutputIsNoInput(archivePath, inputs, error)) return Refuse("create", error);
  if (!NoRepeatedInputs(files, keys, error)) return Refuse("create", error);
  for (const auto& [name, path] : memberComments) {
    std::string dos;
    MakeDosName(name, dos);
    bool found = false;
    for (ArcMemberSpec& member : members) {
      if (member.Name == dos) {
        std::vector<uint8_t> text;
        if (!ReadWholeFile(path, text, error)) return Fail("create", error);
        member.Comment = CommentBytes(text);
        found = true;
      }
    }
    if (!found) return Refuse("create", "-n names no member: " + name);
  }
  std::vector<uint8_t> comment;
  if (!commentFile.empty()) {
    std::vector<uint8_t> text;
    if (!ReadWholeFile(commentFile, text, error)) return Fail("create", error);
    comment = CommentBytes(text);
  }
  std::vector<ArcPackedMember> packed;
  ProgressEnable(verbosity != Verbosity::Quiet);
  std::vector<uint8_t> archive = BuildArcArchive(members, comment, &packed);
  ProgressEnable(false);
  AtomicWriteOptions write;
  write.Check = CheckWrittenArchive;
  if (!WriteFileAtomically(archivePath, archive, error, write)) return Fail("create", error);
  if (verbosity == Verbosity::Quiet) return 0;
  for (size_t k = 0; k < members.size(); ++k) {
    std::fprintf(report, "  %-12s method %2d  %9u -> %9u", members[k].Name.c_str(),
                 packed[k].Method, packed[k].ExpandedSize, packed[k].PackedSize);
    if (verbosity == Verbosity::Verbose) {
      std::fprintf(report, "  %3d%% saved, from %s",
                   SavedPercent(packed[k].ExpandedSize, packed[k].PackedSize), files[k].c_str());
      if (!members[k].Path.empty()) std::fprintf(report, ", path %s", members[k].Path.c_str());
      if (!members[k].Comment.empty()) std::fprintf(report, ", with a comment");
    }
    std::fputc('\n', report);
  }
  std::fprintf(report, "%s: %zu members, %zu bytes\n",
               toStdout ? "standard output" : archivePath.c_str(), members.size(), archive.size());
  return 0;
}
