// ZIP local headers, read one after the other from the start of the archive.
#include "expand/zip_format.h"

#include <string_view>
#include <vector>

#include "platform/process.h"

namespace {

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16);
}

bool HasSignature(const uint8_t* p) {
  return Get32(p) == ZipLocalSignature;
}

// The fields of the fixed 30 bytes that the walk keeps.
void FillFromHeader(const uint8_t* header, MemberInfo& info) {
  uint16_t flags = Get16(header + 6);
  info.ZipMethod = Get16(header + 8);
  info.MethodCode = ZipMethodCode(info.ZipMethod, flags);
  info.Time = Get16(header + 10);
  info.Date = Get16(header + 12);
  info.Crc = Get32(header + 14);
  info.CompressedSize = Get32(header + 18);
  info.SizesFollow = (flags & 8) != 0 && info.CompressedSize == 0;
  info.ExpandedSize = Get32(header + 22);
}

// Reads exactly what is asked or reports the shortfall; a failed read is the
// I/O error stop.
uint32_t ReadOrStop(platform::FileHandle archive, void* buffer, uint32_t count) {
  uint32_t got = 0;
  uint16_t error = platform::DosRead(archive, buffer, count, got);
  if (error != 0) platform::RunTimeError(error);
  return got;
}

}  // namespace

uint16_t ZipMethodCode(uint16_t method, uint16_t flags) {
  return static_cast<uint16_t>(100 + method + ((flags & 6) >> 1));
}

bool IsZipArchive(platform::FileHandle archive) {
  uint8_t head[4];
  if (ReadOrStop(archive, head, 4) < 4) platform::RunTimeError(100);
  uint32_t position = 0;
  uint16_t error = platform::DosSeek(archive, 0, platform::SeekFrom::Start, position);
  if (error != 0) platform::RunTimeError(error);
  return HasSignature(head);
}

bool ReadZipMember(platform::FileHandle archive, MemberInfo& info) {
  uint8_t header[ZipLocalHeaderSize];
  if (ReadOrStop(archive, header, ZipLocalHeaderSize) < ZipLocalHeaderSize) return false;
  if (!HasSignature(header)) return false;
  // The whole name is read so that the data is found where it is; the record
  // keeps its first 80 characters.
  uint16_t nameLength = Get16(header + 26);
  std::vector<uint8_t> name(nameLength);
  if (ReadOrStop(archive, name.data(), nameLength) < nameLength) return false;
  info.Name = std::string_view(reinterpret_cast<const char*>(name.data()), nameLength);
  FillFromHeader(header, info);
  uint32_t position = 0;
  uint16_t error =
      platform::DosSeek(archive, Get16(header + 28), platform::SeekFrom::Current, position);
  if (error != 0) platform::RunTimeError(error);
  return true;
}

bool ParseZipLocalHeader(const uint8_t* data, size_t size, MemberInfo& info, uint32_t& dataOffset) {
  if (size < static_cast<size_t>(ZipLocalHeaderSize) || !HasSignature(data)) return false;
  uint16_t nameLength = Get16(data + 26);
  if (size < static_cast<size_t>(ZipLocalHeaderSize) + nameLength) return false;
  info.Name =
      std::string_view(reinterpret_cast<const char*>(data + ZipLocalHeaderSize), nameLength);
  FillFromHeader(data, info);
  dataOffset = static_cast<uint32_t>(ZipLocalHeaderSize) + nameLength + Get16(data + 28);
  return true;
}
