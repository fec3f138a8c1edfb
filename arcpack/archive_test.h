// Testing one archive file as the kit's programs read it: an ARC archive (or
// a self-extracting file) walked as the self-extractor walks it, with its
// recovery from damaged headers, or a ZIP archive by its local headers; each
// member decoded with the kit's decoders and checked for length and CRC.
// Every damage found is reported, and the walk goes on behind it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TestOutcome : uint8_t {
  Good,        // every member decodes to its size and CRC, nothing is damaged
  Damaged,     // a member failed, or the walk met damage between members
  NotArchive,  // empty, or neither an ARC nor a ZIP archive
};

struct TestedMember {
  std::string Name;         // the stored name, raw bytes
  std::string Path;         // ARC: the path record, empty for none
  std::string Comment;      // ARC: the member comment as the self-extractor shows it
  uint16_t MethodCode = 0;  // the ARC method, or for ZIP 100 + method + flag bits 1 and 2
  uint16_t ZipMethod = 0;   // ZIP: the compression method itself
  uint32_t HeaderOffset = 0;
  uint32_t PackedSize = 0;
  uint32_t ExpandedSize = 0;  // as the header says
  uint16_t Date = 0;
  uint16_t Time = 0;
  uint32_t Crc = 0;         // ARC: CRC-16; ZIP: CRC-32
  bool Decoded = false;     // the data went through a decoder
  uint64_t OutputSize = 0;  // bytes the decoder produced
  bool Ok = false;
  std::string Problem;  // why not Ok
};

// Damage between or behind the members.
struct ArchiveProblem {
  uint32_t Offset = 0;
  std::string Text;
};

struct ArchiveTest {
  TestOutcome Outcome = TestOutcome::NotArchive;
  bool Zip = false;
  bool Sfx = false;            // a self-extracting file: program, then an ARC archive
  uint32_t ArchiveOffset = 0;  // where the archive starts in the file
  bool EndMarker = false;      // ARC: the walk ended at the end marker
  std::string Comment;         // ARC: the archive comment
  std::vector<TestedMember> Members;
  std::vector<ArchiveProblem> Problems;
  std::string Reason;  // NotArchive: why
};

// decode false only walks (a listing): members are checked for data cut
// short but not decoded. False with error when the file cannot be read.
bool TestArchiveFile(const std::string& path, ArchiveTest& result, std::string& error,
                     bool decode = true);
// The same over bytes in memory (they pass through a temporary file, since
// the self-extractor's walk reads a file).
bool TestArchiveBytes(const std::vector<uint8_t>& data, ArchiveTest& result, std::string& error,
                      bool decode = true);

// The check of a freshly written archive: true only when it tests good;
// otherwise error tells the first fault.
bool CheckWrittenArchive(const std::string& path, std::string& error);

// "ARC method 11", "shrink", "implode 8k/3", ...
std::string MethodName(const TestedMember& member, bool zip);
