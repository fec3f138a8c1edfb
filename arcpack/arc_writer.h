// Writing ARC archives: members packed with method 2, 10 or 11, the end
// marker, then the extended records (archive comment, member comments and
// paths) grouped by member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class ArcPacking : uint8_t {
  Smallest,        // the smaller of methods 10 and 11
  SmallestStored,  // the smallest of methods 2, 10 and 11
  Stored,          // method 2
  LzwRle,          // method 10
  TreeLz,          // method 11
};

// The largest file an ARC member holds: the header check of the kit's
// readers allows no larger expanded size.
inline constexpr uint64_t ArcMemberLimit = 30081023;

struct ArcMemberSpec {
  std::string Name;  // stored as given (8.3, upper case)
  std::vector<uint8_t> Data;
  uint16_t Date = 0;
  uint16_t Time = 0;
  ArcPacking Packing = ArcPacking::Smallest;
  std::string Path;              // path record ("DOCS\"), empty for none
  std::vector<uint8_t> Comment;  // member comment, empty for none
  std::string Source;            // when set, the file read for the data (only while it is packed)
};

struct ArcPackedMember {
  uint8_t Method = 0;
  uint32_t PackedSize = 0;
  uint32_t ExpandedSize = 0;
};

// Takes the archive's bytes in order; false stops the writing.
using ArcSink = std::function<bool(const uint8_t* data, size_t size)>;

// Packs the members on `threads` threads and hands the archive to put piece
// by piece; the bytes are the same whatever the number of threads. Only a
// few members are held at a time. False with error set when a Source cannot
// be read or is too large by now, or when put fails (error left as it is).
bool WriteArcArchive(const std::vector<ArcMemberSpec>& members,
                     const std::vector<uint8_t>& archiveComment, const ArcSink& put,
                     std::vector<ArcPackedMember>* packed, std::string& error, unsigned threads);

// The whole archive in memory; packed tells what each member became.
std::vector<uint8_t> BuildArcArchive(const std::vector<ArcMemberSpec>& members,
                                     const std::vector<uint8_t>& archiveComment,
                                     std::vector<ArcPackedMember>* packed = nullptr);
