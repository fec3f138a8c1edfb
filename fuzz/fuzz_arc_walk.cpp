// The installer's ARC walk on arbitrary data: the archive is written to a
// file on a mapped drive and walked by the expander (no member matches the
// wanted name, so nothing is written); every member of a method the
// expander accepts is then decoded as the expander drives its decoders.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "arcpack/member_decode.h"
#include "expand/arc_format.h"
#include "expand/expander.h"
#include "fuzz/scratch_drive.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace {

std::string Folder;

void SetUp() {
  if (!Folder.empty()) return;
  Folder = scratch::MakeBase("arc");  // removed when the process ends
  platform::DriveMap map;
  std::string error;
  if (!platform::ParseDriveMap("A " + Folder, map, error)) std::abort();
  map.CurrentDrive = 0;
  platform::DrivesSetMap(map);
  platform::HeapInit();
  platform::ConsoleInit();
  WantedName = "\x01 never stored";  // longer than any ARC name field
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUp();
  // Fewer than four bytes is the format test's run-time stop, and ZIP data
  // has a walk of its own.
  if (size < 4 || (data[0] == 'P' && data[1] == 'K')) return 0;
  std::string path = Folder + "/FUZZ.ARC";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  BarStep = 10;
  BarCounter = 1.0;
  ExpandArchive(LenString<255>("A:\\FUZZ.ARC"));

  platform::FileHandle archive = platform::NoFile;
  if (platform::DosOpen("A:\\FUZZ.ARC", platform::OpenMode::Read, archive) != 0) std::abort();
  uint32_t next = 0, position = 0;
  for (;;) {
    platform::DosSeek(archive, next, platform::SeekFrom::Start, position);
    MemberInfo info;
    if (!ReadArcMember(archive, info)) break;
    platform::DosTell(archive, position);
    next = position + info.CompressedSize;
    if (next < position || next > size) break;
    if (info.MethodCode == 10 || info.MethodCode == 11) {
      DecodedMember decoded;
      DecodeMember(info.MethodCode, 0, data + position, info.CompressedSize, decoded);
    }
  }
  platform::DosClose(archive);
  return 0;
}
