// arcpack list and arcpack test: read ARC and ZIP archives with the kit's
// own header readers and decoders.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arcpack/cli_util.h"
#include "arcpack/commands.h"
#include "arcpack/member_decode.h"
#include "arcpack/sfx_builder.h"
#include "expand/arc_format.h"
#include "expand/crc.h"
#include "expand/zip_format.h"

namespace {

struct ListedMember {
  MemberInfo Info;
  uint32_t DataOffset = 0;
  uint32_t ExpandedSize = 0;
  std::string Path;
  std::string Comment;
};

struct ListedArchive {
  bool Zip = false;
  std::vector<ListedMember> Members;
  std::string Comment;
  bool Truncated = false;  // a member's data runs past the end of the file
};

// A self-extracting file: the archive starts where the program's offset
// record says.
bool FindSelfExtractorArchive(const std::vector<uint8_t>& data, uint32_t& start) {
  const uint8_t* end = data.data() + data.size();
  const uint8_t* at = std::search(data.data(), end, SfxOffsetMarker, SfxOffsetMarker + 16);
  if (at == end || end - at < 20) return false;
  start = static_cast<uint32_t>(at[16] | at[17] << 8 | at[18] << 16 |
                                static_cast<uint32_t>(at[19]) << 24);
  return start > 0 && start < data.size() && data[start] == ArcMarker;
}

std::string AsText(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// ARC: member headers up to the end marker, then the extended records.
void ReadArc(const std::vector<uint8_t>& data, uint32_t start, ListedArchive& archive) {
  size_t pos = start;
  while (pos + ArcHeaderSize <= data.size() && data[pos] == ArcMarker && data[pos + 1] != 0) {
    ArcHeader header;
    ParseArcHeader(data.data() + pos, header);
    ListedMember member;
    member.Info.MethodCode = header.Method;
    member.Info.Name.Assign(
        std::string_view(header.Name, static_cast<size_t>(ArcNameLength(header))));
    member.Info.CompressedSize = header.PackedSize;
    member.Info.Date = header.Date;
    member.Info.Time = header.Time;
    member.Info.Crc = header.Crc;
    member.ExpandedSize = header.ExpandedSize;
    member.DataOffset = static_cast<uint32_t>(pos + ArcHeaderSize);
    archive.Members.push_back(member);
    pos += ArcHeaderSize + static_cast<size_t>(header.PackedSize);
  }
  if (pos > data.size()) archive.Truncated = true;
  if (pos + 2 > data.size() || data[pos] != ArcMarker) return;
  pos += 2;
  while (pos + ArcExtHeadSize <= data.size() && data[pos] == ArcExtMarker && data[pos + 1] != 0) {
    ArcExtRecord record;
    ParseArcExtRecord(data.data() + pos, record);
    pos += ArcExtHeadSize;
    size_t length = record.Length < data.size() - pos ? record.Length : data.size() - pos;
    std::string text = AsText(data.data() + pos, length);
    pos += length;
    if (record.Member == 0 && record.Type == ArcExtComment) archive.Comment += text;
    if (record.Member == 0 || record.Member > archive.Members.size()) continue;
    ListedMember& member = archive.Members[record.Member - 1];
    if (record.Type == ArcExtComment) member.Comment += text;
    if (record.Type == ArcExtPath) member.Path = text;
  }
}

// ZIP: local headers one after the other from the start.
void ReadZip(const std::vector<uint8_t>& data, ListedArchive& archive) {
  archive.Zip = true;
  size_t pos = 0;
  for (;;) {
    ListedMember member;
    uint32_t dataOffset = 0;
    if (pos >= data.size() ||
        !ParseZipLocalHeader(data.data() + pos, data.size() - pos, member.Info, dataOffset)) {
      break;
    }
    member.DataOffset = static_cast<uint32_t>(pos + dataOffset);
    member.ExpandedSize = data.size() - pos >= 26
                              ? data[pos + 22] | data[pos + 23] << 8 | data[pos + 24] << 16 |
                                    static_cast<uint32_t>(data[pos + 25]) << 24
                              : 0;
    archive.Members.push_back(member);
    pos = member.DataOffset + static_cast<size_t>(member.Info.CompressedSize);
  }
  if (pos > data.size()) archive.Truncated = true;
}

bool ReadArchive(const char* command, const std::string& path, std::vector<uint8_t>& data,
                 ListedArchive& archive) {
  std::string error;
  if (!ReadWholeFile(path, data, error)) return Fail(command, error), false;
  static const uint8_t zipSignature[4] = {0x50, 0x4B, 0x03, 0x04};
  if (data.size() >= 4 && std::memcmp(data.data(), zipSignature, 4) == 0) {
    ReadZip(data, archive);
  } else {
    uint32_t start = 0;
    if (!data.empty() && data[0] != ArcMarker && !FindSelfExtractorArchive(data, start)) {
      return Fail(command, path + " is neither an ARC nor a ZIP archive"), false;
    }
    ReadArc(data, start, archive);
  }
  return true;
}

std::string MethodName(const MemberInfo& info, bool zip) {
  if (!zip) {
    switch (info.MethodCode) {
      case 2:
        return "stored";
      case 10:
        return "lzw-rle";
      case 11:
        return "tree-lz";
      default:
        return "method " + std::to_string(info.MethodCode);
    }
  }
  if (info.ZipMethod == 1) return "shrink";
  if (info.ZipMethod == 6) {
    unsigned v = info.MethodCode - 106u;
    return std::string("implode ") + ((v & 1) ? "8k" : "4k") + ((v & 2) ? "/3" : "/2");
  }
  if (info.ZipMethod == 0) return "stored";
  if (info.ZipMethod == 8) return "deflate";
  return "zip method " + std::to_string(info.ZipMethod);
}

const char ListHelp[] =
    "usage: arcpack list ARCHIVE\n"
    "\n"
    "Lists the members of an ARC or ZIP archive (or of a self-extracting file):\n"
    "name, method, sizes, date, time and CRC, then comments and stored paths.\n";

const char TestHelp[] =
    "usage: arcpack test ARCHIVE\n"
    "\n"
    "Decodes every member of an ARC or ZIP archive with the kit's own decoders and\n"
    "checks its CRC, one line per member. Exits with 1 when any member is damaged.\n";

bool WantsHelp(int argc, char** argv, const char* help) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(help, stdout);
      return true;
    }
  }
  return false;
}

}  // namespace

int ListCommand(int argc, char** argv) {
  if (WantsHelp(argc, argv, ListHelp)) return 0;
  if (argc != 2) {
    std::fputs(ListHelp, stderr);
    return 2;
  }
  std::vector<uint8_t> data;
  ListedArchive archive;
  if (!ReadArchive("list", argv[1], data, archive)) return 1;
  if (!archive.Comment.empty()) std::printf("comment:\n%s\n", archive.Comment.c_str());
  std::printf("%-14s %-12s %10s %10s %-10s %-8s %s\n", "name", "method", "packed", "size", "date",
              "time", "crc");
  for (const ListedMember& m : archive.Members) {
    std::printf("%-14s %-12s %10u %10u %-10s %-8s %0*X\n", m.Info.Name.Str().c_str(),
                MethodName(m.Info, archive.Zip).c_str(), m.Info.CompressedSize, m.ExpandedSize,
                FormatDosDate(m.Info.Date).c_str(), FormatDosTime(m.Info.Time).c_str(),
                archive.Zip ? 8 : 4, m.Info.Crc);
    if (!m.Path.empty()) std::printf("  path: %s\n", m.Path.c_str());
    if (!m.Comment.empty()) std::printf("  comment: %s\n", m.Comment.c_str());
  }
  std::printf("%zu members%s\n", archive.Members.size(),
              archive.Truncated ? " (the last one runs past the end of the file)" : "");
  return archive.Truncated ? 1 : 0;
}

int TestCommand(int argc, char** argv) {
  if (WantsHelp(argc, argv, TestHelp)) return 0;
  if (argc != 2) {
    std::fputs(TestHelp, stderr);
    return 2;
  }
  std::vector<uint8_t> data;
  ListedArchive archive;
  if (!ReadArchive("test", argv[1], data, archive)) return 1;
  int bad = 0, skipped = 0;
  for (const ListedMember& m : archive.Members) {
    const char* verdict = "OK";
    uint32_t available =
        m.DataOffset <= data.size() ? static_cast<uint32_t>(data.size() - m.DataOffset) : 0;
    uint32_t size = m.Info.CompressedSize < available ? m.Info.CompressedSize : available;
    DecodedMember decoded;
    DecodeResult result = DecodeMember(m.Info.MethodCode, archive.Zip ? m.Info.ZipMethod : 0,
                                       data.data() + m.DataOffset, size, decoded);
    if (result == DecodeResult::Unsupported) {
      verdict = "not expandable by the kit";
      ++skipped;
    } else if (result == DecodeResult::Damaged || size < m.Info.CompressedSize) {
      verdict = "damaged";
      ++bad;
    } else if (decoded.Crc != m.Info.Crc) {
      verdict = "CRC mismatch";
      ++bad;
    }
    std::printf("  %-14s %-12s %s\n", m.Info.Name.Str().c_str(),
                MethodName(m.Info, archive.Zip).c_str(), verdict);
  }
  std::printf("%zu members: %zu OK, %d damaged, %d not expandable\n", archive.Members.size(),
              archive.Members.size() - static_cast<size_t>(bad + skipped), bad, skipped);
  return bad ? 1 : 0;
}
