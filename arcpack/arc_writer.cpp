#include "arcpack/arc_writer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "arcpack/archive_test.h"
#include "arcpack/cli_util.h"
#include "arcpack/commands.h"
#include "arcpack/encoders.h"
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
  Packed best{10, LzwRleEncode(data, size)};
  std::vector<uint8_t> tree = TreeLzEncode(data, size);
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
    Packed p = Pack(member);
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
    "usage: arcpack create [-m auto|2|10|11] [-s] [-c COMMENTFILE] [-p]\n"
    "                      [-n NAME=COMMENTFILE]... ARCHIVE FILE...\n"
    "\n"
    "Writes an ARC archive with one member per FILE, named by its base name in\n"
    "upper case (it must be a DOS 8.3 name), dated with the file's time.\n"
    "\n"
    "  -m auto   pack each file with whichever of methods 10 and 11 is smaller (default)\n"
    "  -m 2|10|11  force one method (2 = stored); -m may also stand between\n"
    "            the FILEs and then applies to the files after it\n"
    "  -s        with -m auto, also store a file when that is smaller\n"
    "  -c FILE   the archive comment (shown by the self-extractor before it starts)\n"
    "  -n NAME=FILE  a comment for the member NAME\n"
    "  -p        record each FILE's relative folder as its path (DOCS/A.TXT: DOCS\\)\n"
    "\n"
    "ARCHIVE must not be one of the inputs, and no two FILEs may give the same\n"
    "member. It is replaced only once the new archive is written and tests good.\n"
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

}  // namespace

int CreateCommand(int argc, char** argv) {
  ArcPacking packing = ArcPacking::Smallest;
  bool allowStored = false, usePaths = false;
  std::string commentFile;
  std::vector<std::pair<std::string, std::string>> memberComments;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string opt = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (opt == "--help" || opt == "-h") {
      std::fputs(CreateHelp, stdout);
      return 0;
    } else if (opt == "-m") {
      if (!ParseMethod(value(), packing)) return Refuse("create", "-m takes auto, 2, 10 or 11");
    } else if (opt == "-s") {
      allowStored = true;
    } else if (opt == "-p") {
      usePaths = true;
    } else if (opt == "-c") {
      const char* v = value();
      if (!v) return Refuse("create", "-c needs a comment file");
      commentFile = v;
    } else if (opt == "-n") {
      const char* v = value();
      std::string spec = v ? v : "";
      size_t eq = spec.find('=');
      if (eq == std::string::npos || eq == 0) return Refuse("create", "-n takes NAME=COMMENTFILE");
      memberComments.push_back({spec.substr(0, eq), spec.substr(eq + 1)});
    } else {
      return Refuse("create", "unknown option " + opt + " (try --help)");
    }
  }
  if (argc - i < 2) {
    std::fputs(CreateHelp, stderr);
    return 2;
  }
  if (allowStored && packing == ArcPacking::Smallest) packing = ArcPacking::SmallestStored;
  std::string archivePath = argv[i++];
  std::string error;
  std::vector<ArcMemberSpec> members;
  std::vector<std::string> files, keys;
  for (; i < argc; ++i) {
    std::string file = argv[i];
    if (file == "-m") {  // a method for the files that follow
      if (!ParseMethod(i + 1 < argc ? argv[++i] : nullptr, packing)) {
        return Refuse("create", "-m takes auto, 2, 10 or 11");
      }
      if (allowStored && packing == ArcPacking::Smallest) packing = ArcPacking::SmallestStored;
      continue;
    }
    ArcMemberSpec member;
    size_t slash = file.rfind('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    if (!MakeDosName(base, member.Name)) {
      return Fail("create", "'" + base + "' is not a DOS 8.3 file name");
    }
    if (!ReadWholeFile(file, member.Data, error)) return Fail("create", error);
    if (member.Data.size() > 30081023)
      return Fail("create", file + " is too large for an ARC member");
    FileDosTime(file, member.Date, member.Time);
    member.Packing = packing;
    if (usePaths && !RelativeFolder(file, member.Path, error)) return Fail("create", error);
    files.push_back(file);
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
  std::vector<uint8_t> archive = BuildArcArchive(members, comment, &packed);
  AtomicWriteOptions write;
  write.Check = CheckWrittenArchive;
  if (!WriteFileAtomically(archivePath, archive, error, write)) return Fail("create", error);
  for (size_t k = 0; k < members.size(); ++k) {
    std::printf("  %-12s method %2d  %9u -> %9u\n", members[k].Name.c_str(), packed[k].Method,
                packed[k].ExpandedSize, packed[k].PackedSize);
  }
  std::printf("%s: %zu members, %zu bytes\n", archivePath.c_str(), members.size(), archive.size());
  return 0;
}
