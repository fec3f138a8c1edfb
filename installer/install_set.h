// The install set: everything product-specific that the installer uses, one
// record built into the program from the product's description file.
// Locations, SamplesProgram and EntrySelected change while the program runs.
#pragma once

#include <cstdint>

#include "platform/len_string.h"

constexpr int EntryCount = 10;

// One file of the set: its name, also the member name in the archive, and
// the kilobytes the installer plans for it.
struct InstallEntryRow {
  const char* Name;
  int16_t SizeKB;
};

// The product's values as the build reads them from its description file
// (code page 437 texts): the record below is loaded from them, arcpack checks
// a disk against them, and the installer's mark is made from them.
struct InstallSetValues {
  const char* Version;
  const char* MakersNotice;  // 27 characters
  const char* ArchiveName;
  InstallEntryRow Entries[EntryCount];
  const char* Destination;
  const char* MainExecutable;
  uint8_t SamplesEnabled;
  const char* SamplesProgram;
  const char* LookingForText;
  uint16_t TitleAttr;
  uint16_t FrameAttr;
  const char* SourceHelp[10];
  const char* DestinationHelp[10];
  const char* ClosingLines[7];
};

// Made by the build from the description file.
extern const InstallSetValues BuiltInSet;

struct InstallSetRecord {
  LenString<4> Version;
  LenString<12> ArchiveName;
  LenString<12> EntryNames[EntryCount + 1];  // indexed 1 to 10
  int16_t EntrySizes[EntryCount + 1];        // kilobytes, indexed 1 to 10
  uint8_t EntrySelected[EntryCount + 1];     // 1 = expand, indexed 1 to 10
  LenString<40> Locations[3];                // [1] Source, [2] Destination
  LenString<80> ClosingLines[8];             // indexed 1 to 7
  LenString<255> MainExecutable;
  uint8_t SamplesEnabled;
  LenString<10> SamplesProgram;
  LenString<70> HelpPages[4][11];  // [page 1..3][line 1..10]
  int16_t FieldRows[3];            // [1] Source, [2] Destination
  int16_t ColumnAdjust;
  int16_t RowAdjust;
  int16_t CursorColumnBase;
  uint16_t TitleAttr;
  uint16_t FrameAttr;
  LenString<15> LookingForText;
};

extern InstallSetRecord InstallSet;
// The 27-character maker's notice of the title row.
extern const char* const MakersNotice;

// Sets InstallSet to the built-in values (at start; tests call it again).
void LoadInstallSet();

// The installer's mark: a tag followed by a fingerprint of the archive name,
// the entries' names and sizes and the samples program's name. The install
// program carries it, so that a check of a disk can tell that a file is the
// installer of this install set and not some other program or an installer
// built for other files.
inline constexpr uint8_t InstallerMarkTag[16] = {0xB1, 'Q', 'V', '2', '1', ' ',  'I',  'N',
                                                 'S',  'T', 'A', 'L', 'L', 0x1F, 0x9C, 0x3D};
struct InstallerMarkRecord {
  uint8_t Tag[16];
  uint8_t Fingerprint[4];  // little-endian
  uint8_t Complement[4];   // the fingerprint's complement: a mark and not stray bytes
};

namespace install_set_detail {
constexpr uint32_t Crc32Step(uint32_t crc, uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  return crc;
}
constexpr uint32_t Crc32Text(uint32_t crc, const char* text) {
  for (; *text; ++text) crc = Crc32Step(crc, static_cast<uint8_t>(*text));
  return Crc32Step(crc, 0);
}
}  // namespace install_set_detail

constexpr uint32_t InstallSetFingerprint(const InstallSetValues& set) {
  using namespace install_set_detail;
  uint32_t crc = Crc32Text(0xFFFFFFFFu, set.ArchiveName);
  for (const InstallEntryRow& entry : set.Entries) {
    crc = Crc32Text(crc, entry.Name);
    crc = Crc32Step(crc, static_cast<uint8_t>(entry.SizeKB & 0xFF));
    crc = Crc32Step(crc, static_cast<uint8_t>((entry.SizeKB >> 8) & 0xFF));
  }
  return ~Crc32Text(crc, set.SamplesProgram);
}

constexpr InstallerMarkRecord MakeInstallerMark(const InstallSetValues& set) {
  InstallerMarkRecord mark{};
  for (int i = 0; i < 16; ++i) mark.Tag[i] = InstallerMarkTag[i];
  const uint32_t fingerprint = InstallSetFingerprint(set);
  for (int i = 0; i < 4; ++i) {
    mark.Fingerprint[i] = static_cast<uint8_t>(fingerprint >> (8 * i));
    mark.Complement[i] = static_cast<uint8_t>(~fingerprint >> (8 * i));
  }
  return mark;
}
