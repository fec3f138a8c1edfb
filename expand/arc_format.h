// The ARC archive format: 29-byte member headers, the 0x1A 0x00 end marker,
// extended records (comments, paths) behind it, and the self-extracting
// layout (program image, then the archive at archiveOffset).
#pragma once

#include <cstdint>

#include "expand/member_info.h"
#include "platform/files.h"

constexpr uint8_t ArcMarker = 0x1A;
constexpr int ArcHeaderSize = 29;
constexpr int ArcNameField = 13;

struct ArcHeader {
  uint8_t Marker = 0;
  uint8_t Method = 0;
  char Name[ArcNameField] = {};
  uint32_t PackedSize = 0;
  uint16_t Date = 0;
  uint16_t Time = 0;
  uint16_t Crc = 0;
  uint32_t ExpandedSize = 0;
};

void ParseArcHeader(const uint8_t raw[ArcHeaderSize], ArcHeader& header);
void FormatArcHeader(const ArcHeader& header, uint8_t raw[ArcHeaderSize]);
// The self-extractor's validity test of a header just read.
bool CheckArcHeader(const ArcHeader& header);
// The name up to its first NUL, at most 13 characters.
int ArcNameLength(const ArcHeader& header);

// Extended records: an 8-byte head, then length bytes of data.
constexpr uint8_t ArcExtMarker = 0xFE;
constexpr int ArcExtHeadSize = 8;
constexpr uint8_t ArcExtEnd = 0;
constexpr uint8_t ArcExtComment = 1;
constexpr uint8_t ArcExtPath = 2;

struct ArcExtRecord {
  uint8_t Marker = 0;
  uint8_t Type = 0;
  uint16_t Member = 0;  // 0 = the archive; n = the n-th member header
  uint32_t Length = 0;
};
void ParseArcExtRecord(const uint8_t raw[ArcExtHeadSize], ArcExtRecord& record);
void FormatArcExtRecord(const ArcExtRecord& record, uint8_t raw[ArcExtHeadSize]);

// The installer's reader: reads 29 bytes at the current position. True for a
// present member (MemberInfo filled, position at its data); false ends the
// walk (short read, no marker, method 0). A failed read is the I/O error stop.
bool ReadArcMember(platform::FileHandle archive, MemberInfo& info);
