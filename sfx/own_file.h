// The program's own file: the record in the image that carries the
// archive's start (patched by the builder of a self-extracting file) and
// the fallback name, and the path the program opens.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

constexpr int ImageMarkerSize = 16;
constexpr int FallbackNameField = 13;

// Laid out in the program image as: 16 marker bytes, the 32-bit offset
// (little-endian), the 13-byte NUL-terminated fallback name.
struct SfxImageRecord {
  uint8_t Marker[ImageMarkerSize];
  uint32_t ArchiveOffset;
  char FallbackName[FallbackNameField];
};
extern const volatile SfxImageRecord SfxImage;

// The archive's start in the own file; 0 while no archive is attached.
uint32_t ArchiveOffset();

struct OwnPath {
  std::string Path;
  bool Host = false;  // a host path (DosOpenHost) or a DOS path (DosOpen)
};
// The own host path, or the fallback name when the platform cannot tell.
OwnPath FindOwnPath();
uint16_t OpenOwnFile(const OwnPath& path, platform::FileHandle& handle);

// Positioning on a handle of the own file; a failure is reported through
// the error table and gives false.
bool SeekTo(platform::FileHandle handle, int64_t position);
bool SeekBy(platform::FileHandle handle, int64_t distance);
bool Position(platform::FileHandle handle, uint32_t& position);
