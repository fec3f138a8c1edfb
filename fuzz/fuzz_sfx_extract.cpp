// The self-extractor's whole run on arbitrary bytes, extraction included.
// The first byte stands for the program image and holds the switches (bit 0
// /W, bit 1 /P, bit 2 /N) and the answers to the questions (bits 3-7, taken
// in turn, set = Yes); the archive follows it. Members are expanded by the
// real extraction into the current directory of drive C:, a folder with a
// budget of 512 KB, so that a large member ends on a full disk as on a
// floppy. The drive is emptied after each run, and a run must leave no file
// open.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_drive.h"
#include "platform/drives.h"
#include "platform/memory.h"
#include "sfx/console_out.h"
#include "sfx/extract.h"
#include "sfx/member_walk.h"
#include "sfx/sfx_state.h"

namespace {

std::string OwnFile, TargetFolder;
uint8_t Answers = 0;
int Asked = 0;

void Discard(uint8_t) {}
int AnswerKey() {
  bool yes = (Answers >> (Asked++ % 5)) & 1;
  return yes ? 'Y' : 'N';
}

void SetUp() {
  if (!OwnFile.empty()) return;
  std::string base = scratch::MakeBase("sfx");
  OwnFile = base + "/QV21U.EXE";
  TargetFolder = scratch::MakeFolder("C");
  platform::DriveMap map;
  std::string error;
  if (!platform::ParseDriveMap("C " + TargetFolder + " -freesize 512K", map, error)) std::abort();
  map.CurrentDrive = 2;
  platform::DrivesSetMap(map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUp();
  int descriptors = scratch::LowestFreeDescriptor();
  if (size < 1) return 0;
  scratch::WriteFile(OwnFile, data, size);
  ResetSfx();
  Sfx.OverwriteAll = data[0] & 1;
  Sfx.UsePaths = data[0] & 2;
  Sfx.NoPause = data[0] & 4;
  Answers = data[0] >> 3;
  Asked = 0;
  SetConsole(Discard, AnswerKey);
  MemberAction = ExtractMember;
  platform::DosMemSetTotal(40960);
  platform::DosMemResizeOwn(1024);
  OwnPath own{OwnFile, true};
  ExtractFrom(own, 1, "");
  if (Sfx.OutHandle != platform::NoFile) std::abort();  // an output file left open
  scratch::Empty(TargetFolder);
  scratch::CheckDescriptors(descriptors);
  return 0;
}
