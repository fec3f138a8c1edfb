/*
 * Converts ARC member headers and extended-record heads between raw little-endian bytes and
 * structs, one byte at a time, so neither host byte order nor struct padding matters. Each Parse
 * function and its Format partner use the same offsets and must change together. ReadArcMember
 * builds on the parser: it reads one header at the archive's current position and turns it into
 * the MemberInfo that the expander works from.
 */
#include "expand/arc_format.h"

#include <cstring>

#include "platform/process.h"

namespace {

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before its shift, since a top byte of 0x80 or more would reach the sign
  // bit of an int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The largest expanded size whose upper half passes the size limit.
constexpr uint16_t MaxExpandedHigh = 0x1CA;

}  // namespace

void ParseArcHeader(const uint8_t raw[ArcHeaderSize], ArcHeader& header) {
  header.Marker = raw[0];
  header.Method = raw[1];
  // All 13 bytes are copied, including those after the NUL, so parsing and then formatting gives
  // back the same header.
  std::memcpy(header.Name, raw + 2, ArcNameField);
  header.PackedSize = Get32(raw + 15);
  header.Date = Get16(raw + 19);
  header.Time = Get16(raw + 21);
  header.Crc = Get16(raw + 23);
  header.ExpandedSize = Get32(raw + 25);
}

void FormatArcHeader(const ArcHeader& header, uint8_t raw[ArcHeaderSize]) {
  raw[0] = header.Marker;
  raw[1] = header.Method;
  std::memcpy(raw + 2, header.Name, ArcNameField);
  Put32(raw + 15, header.PackedSize);
  Put16(raw + 19, header.Date);
  Put16(raw + 21, header.Time);
  Put16(raw + 23, header.Crc);
  Put32(raw + 25, header.ExpandedSize);
}

bool CheckArcHeader(const ArcHeader& header) {
  if (header.Marker != ArcMarker || header.Method > 11) return false;
  // An end marker carries no sizes, so it passes before they are looked at.
  if (header.Method == 0) return true;
  bool packedOk = static_cast<int16_t>(header.PackedSize >> 16) >= 0;
  // Only the upper half is compared: 0x01CAFFFF passes and 0x01CB0000 fails.
  bool expandedOk = (header.ExpandedSize >> 16) <= MaxExpandedHigh;
  return packedOk && expandedOk;
}

int ArcNameLength(const ArcHeader& header) {
  int n = 0;
  while (n < ArcNameField && header.Name[n] != '\0') ++n;
  return n;
}

void ParseArcExtRecord(const uint8_t raw[ArcExtHeadSize], ArcExtRecord& record) {
  record.Marker = raw[0];
  record.Type = raw[1];
  record.Member = Get16(raw + 2);
  record.Length = Get32(raw + 4);
}

void FormatArcExtRecord(const ArcExtRecord& record, uint8_t raw[ArcExtHeadSize]) {
  raw[0] = record.Marker;
  raw[1] = record.Type;
  Put16(raw + 2, record.Member);
  Put32(raw + 4, record.Length);
}

// On false, info keeps what the caller put in it.
bool ReadArcMember(platform::FileHandle archive, MemberInfo& info) {
  uint8_t raw[ArcHeaderSize];
  uint32_t got = 0;
  uint16_t error = platform::DosRead(archive, raw, ArcHeaderSize, got);
  if (error != 0) platform::RunTimeError(error);
  // A short read, a missing marker or the end marker all end the walk.
  if (got < ArcHeaderSize || raw[0] != ArcMarker || raw[1] == 0) return false;
  ArcHeader header;
  ParseArcHeader(raw, header);
  info.MethodCode = header.Method;
  info.ZipMethod = 0;
  // The length is passed explicitly because a 13-character name has no NUL.
  info.Name.Assign(std::string_view(header.Name, static_cast<size_t>(ArcNameLength(header))));
  info.CompressedSize = header.PackedSize;
  info.ExpandedSize = header.ExpandedSize;
  info.Date = header.Date;
  info.Time = header.Time;
  info.Crc = header.Crc;
  return true;
}
