// Writing ZIP archives: local headers and data, then the central directory
// and the end record. Members are shrunk or imploded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ZipPacking : uint8_t {
  Smallest,  // the smallest of shrink and the allowed implode variants
  Shrink,    // method 1
  Implode,   // method 6, the smallest of the allowed variants
};

struct ZipMemberSpec {
  std::string Name;
  std::vector<uint8_t> Data;
  uint16_t Date = 0;
  uint16_t Time = 0;
  ZipPacking Packing = ZipPacking::Smallest;
  int Window = 0;  // implode dictionary in KB: 4, 8, or 0 for either
  int Trees = 0;   // implode trees: 2, 3, or 0 for either
};

struct ZipPackedMember {
  uint16_t Method = 0;
  uint16_t Flags = 0;  // bit 1: 8 KB dictionary, bit 2: three trees (implode)
  uint32_t PackedSize = 0;
  uint32_t ExpandedSize = 0;
};

// The compressed data of one member, packed as its record asks.
std::vector<uint8_t> PackZipMember(const ZipMemberSpec& member, ZipPackedMember& packed);
// The whole archive; packed tells what each member became.
std::vector<uint8_t> BuildZipArchive(const std::vector<ZipMemberSpec>& members,
                                     std::vector<ZipPackedMember>* packed = nullptr);
