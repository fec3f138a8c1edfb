// ZIP archives as the expander reads them: local file headers only, one
// after the other from the start of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "expand/member_info.h"
#include "platform/files.h"

constexpr uint32_t ZipLocalSignature = 0x04034B50;
constexpr int ZipLocalHeaderSize = 30;

// 100 + method + ((flags & 6) >> 1).
uint16_t ZipMethodCode(uint16_t method, uint16_t flags);

// True when the first four bytes are the local header signature; leaves the
// position at 0. A read of fewer than four bytes is the I/O error stop.
bool IsZipArchive(platform::FileHandle archive);
// Reads a local header at the current position. True when a member was read;
// the archive then stands at its first data byte.
bool ReadZipMember(platform::FileHandle archive, MemberInfo& info);

// Parses a local header held in memory (for tools that read the whole
// archive): false when fewer than 30 + n bytes are given or the signature is
// wrong. dataOffset is where the member's data starts (30 + n + e), which may
// lie past size when the archive is cut short.
bool ParseZipLocalHeader(const uint8_t* data, size_t size, MemberInfo& info, uint32_t& dataOffset);
