// The installer's expander writing members, on arbitrary data. The input is
// the archive on drive A: (ZIP when it begins with a local header, else
// ARC), read through the expander's own file readers. The wanted name is
// that of the first member the expander can decode whose output stays small
// (decoded in memory first, so that no run fills a disk); every member of
// that name is written into the current directory, drive C:, the overwrite
// prompts answered in turn Y, N, Y, ... Both drives are emptied after each
// run, and a run must leave no file open and no heap block taken.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "expand/arc_format.h"
#include "expand/expander.h"
#include "expand/implode.h"
#include "expand/lzw_rle.h"
#include "expand/shrink.h"
#include "expand/tree_lz.h"
#include "expand/zip_format.h"
#include "fuzz/scratch_drive.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t BlockSize = 32768;
constexpr uint64_t OutputCap = 512u << 10;  // all members of the wanted name together
constexpr size_t NamesTried = 4;

std::string SourceFolder, TargetFolder;
uint32_t FreeHeap = 0;

void SetUp() {
  if (!SourceFolder.empty()) return;
  scratch::MakeBase("expander");
  SourceFolder = scratch::MakeFolder("A");
  TargetFolder = scratch::MakeFolder("C");
  platform::DriveMap map;
  std::string error;
  if (!platform::ParseDriveMap("A " + SourceFolder + "; C " + TargetFolder, map, error)) {
    std::abort();
  }
  map.CurrentDrive = 2;
  platform::DrivesSetMap(map);
  platform::HeapInit();
  platform::ConsoleInit();
  FreeHeap = platform::HeapMaxAvail();
}

struct Member {
  MemberInfo Info;
  uint32_t DataStart = 0;
};

bool Accepted(const MemberInfo& info, bool zip) {
  if (!zip) return info.MethodCode == 10 || info.MethodCode == 11;
  if (info.MethodCode == 101) return info.ZipMethod == 1;
  return info.MethodCode >= 106 && info.MethodCode <= 109 && info.ZipMethod == 6;
}

// The walk as the expander makes it, through the same header readers.
std::vector<Member> Members(bool& zip) {
  std::vector<Member> members;
  platform::FileHandle archive = platform::NoFile;
  if (platform::DosOpen("A:\\FUZZ.FLS", platform::OpenMode::Read, archive) != 0) std::abort();
  zip = IsZipArchive(archive);
  uint64_t next = 0;
  for (;;) {
    uint32_t position = 0;
    platform::DosSeek(archive, static_cast<int64_t>(next), platform::SeekFrom::Start, position);
    Member member;
    bool present = zip ? ReadZipMember(archive, member.Info) : ReadArcMember(archive, member.Info);
    platform::DosTell(archive, position);
    next = uint64_t(position) + member.Info.CompressedSize;
    if (!present) break;
    member.DataStart = position;
    members.push_back(member);
    if (next > UINT32_MAX) break;
  }
  platform::DosClose(archive);
  return members;
}

// The member's output size as the expander's loop would produce it, or
// more than cap once it passes cap. A decoder that stops moving is a fault.
uint64_t DecodedSize(const Member& member, bool zip, const uint8_t* data, size_t size,
                     uint64_t cap) {
  static std::vector<uint8_t> work(LzwRleWorkBytes), out(BlockSize);
  uint16_t code = member.Info.MethodCode;
  using DecodeFn = bool (*)(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t*, bool);
  DecodeFn decode;
  if (!zip) {
    decode = code == 10 ? LzwRleDecode : TreeLzDecode;
    code == 10 ? LzwRleInit(work.data()) : TreeLzInit(work.data());
  } else if (code == 101) {
    decode = ShrinkDecode;
    ShrinkInit(work.data());
  } else {
    decode = ImplodeDecode;
    ImplodeInit(work.data(), ((code - 106) & 1) != 0, ((code - 106) & 2) != 0);
  }
  size_t start = std::min<size_t>(member.DataStart, size);
  size_t length = std::min<size_t>(member.Info.CompressedSize, size - start);
  const uint8_t* input = data + start;
  uint64_t total = 0;
  size_t pos = 0;
  for (;;) {
    size_t n = std::min<size_t>(length - pos, BlockSize);
    bool last = pos + n == length;
    uint16_t in = static_cast<uint16_t>(n), produced = static_cast<uint16_t>(BlockSize);
    bool done = decode(input + pos, in, out.data(), produced, work.data(), last);
    pos += in;
    total += produced;
    if (done || total > cap) return total;
    if (in == 0 && produced == 0 && last) std::abort();  // would spin
  }
}

// The first accepted name whose members, all of them, decode small.
bool ChooseWanted(const std::vector<Member>& members, bool zip, const uint8_t* data, size_t size,
                  size_t& count) {
  std::vector<std::string> tried;
  for (const Member& candidate : members) {
    if (!Accepted(candidate.Info, zip)) continue;
    std::string name = candidate.Info.Name.Str();
    if (std::find(tried.begin(), tried.end(), name) != tried.end()) continue;
    if (tried.size() == NamesTried) break;
    tried.push_back(name);
    uint64_t total = 0;
    count = 0;
    for (const Member& m : members) {
      if (m.Info.Name.View() != name || !Accepted(m.Info, zip)) continue;
      ++count;
      total += DecodedSize(m, zip, data, size, OutputCap - total);
      if (total > OutputCap) break;
    }
    if (total <= OutputCap) {
      WantedName = name;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUp();
  int descriptors = scratch::LowestFreeDescriptor();
  // Fewer than four bytes is the format test's run-time stop.
  if (size < 4) return 0;
  scratch::WriteFile(SourceFolder + "/FUZZ.FLS", data, size);
  bool zip = false;
  std::vector<Member> members = Members(zip);
  size_t prompts = 0;
  if (!ChooseWanted(members, zip, data, size, prompts)) {
    WantedName = "\x01 never stored";  // longer than any ARC name field
  }
  std::string keys;
  for (size_t i = 0; i < prompts; ++i) keys.push_back(i % 2 ? 'N' : 'Y');
  platform::KeyboardFeed(keys);
  BarStep = static_cast<int16_t>(1 + data[size - 1] % 33);
  BarCounter = 1.0;
  ExpandArchive(LenString<255>("A:\\FUZZ.FLS"));
  platform::KeyboardClear();
  if (platform::HeapMaxAvail() != FreeHeap) std::abort();  // the expander kept memory
  scratch::Empty(TargetFolder);
  scratch::Empty(SourceFolder);
  scratch::CheckDescriptors(descriptors);
  return 0;
}
