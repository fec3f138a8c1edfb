// Writing ZIP archives: local headers and data, then the central directory
// and the end record. Members are shrunk or imploded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  int Window = 0;      // implode dictionary in KB: 4, 8, or 0 for either
  int Trees = 0;       // implode trees: 2, 3, or 0 for either
  std::string Source;  // when set, the file read for the data (only while it is packed)
};

struct ZipPackedMember {
  uint16_t Method = 0;
  uint16_t Flags = 0;  // bit 1: 8 KB dictionary, bit 2: three trees (implode)
  uint32_t PackedSize = 0;
  uint32_t ExpandedSize = 0;
};

// Takes the archive's bytes in order; false stops the writing.
using ZipSink = std::function<bool(const uint8_t* data, size_t size)>;

// Packs the members on `threads` threads and hands the archive to put piece
// by piece; the bytes are the same whatever the number of threads. Only a
// few members are held at a time. False with error set when a Source cannot
// be read or is too large by now, or the archive would pass 4 GB, or when
// put fails (error left as it is).
bool WriteZipArchive(const std::vector<ZipMemberSpec>& members, const ZipSink& put,
                     std::vector<ZipPackedMember>* packed, std::string& error, unsigned threads);
// The whole archive in memory; packed tells what each member became.
std::vector<uint8_t> BuildZipArchive(const std::vector<ZipMemberSpec>& members,
                                     std::vector<ZipPackedMember>* packed = nullptr);
