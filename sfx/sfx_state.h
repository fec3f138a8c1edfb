// The self-extractor's program state: switches, output directory, exit code,
// the two handles on its own file, the current header and extended record,
// and the memory blocks of the plan.
#pragma once

#include <cstdint>

#include "expand/arc_format.h"
#include "platform/files.h"

constexpr int OutputDirField = 80;   // 78 characters, the backslash and the NUL
constexpr int StoredPathField = 80;  // 79 bytes and the NUL
constexpr uint16_t NoMoreRecords = 0xFFFF;

// Exit codes; a code only ever rises.
constexpr uint8_t ExitOk = 0;
constexpr uint8_t ExitCrcFailed = 1;
constexpr uint8_t ExitNoMemory = 2;
constexpr uint8_t ExitDosError = 7;  // also: members could not be created and none was written
// The interrupt key, a hang-up and a request to terminate end the program
// at once with 130, 129 and 143 (platform/interrupt.h).

struct SfxGlobals {
  bool OverwriteAll = false;
  bool UsePaths = false;
  bool NoPause = false;
  char OutputDir[OutputDirField] = {};
  uint8_t ExitCode = ExitOk;
  bool QuietScan = false;
  platform::FileHandle MemberHandle = platform::NoFile;
  platform::FileHandle ExtHandle = platform::NoFile;
  uint16_t ExtMemberNo = 0;
  ArcHeader Header;
  ArcExtRecord Record;
  char StoredPath[StoredPathField] = {};
  uint32_t ResumePos = 0;
  uint8_t* SfxWork = nullptr;
  uint8_t* SfxInput = nullptr;
  uint16_t SfxInputSize = 0;
  uint8_t* SfxOutput = nullptr;
  uint16_t SfxOutputSize = 0;
  platform::FileHandle OutHandle = platform::NoFile;
  // Set when the user answers No at "Continue?": the walk unwinds and the
  // program ends with 0.
  bool Declined = false;
  // Whether a member's file could not be created, and whether one was
  // written whole: a walk that could write none of its members fails.
  bool MemberNotOpened = false;
  bool MemberWritten = false;
};

extern SfxGlobals Sfx;

// Back to the start-up state (switches and directory included).
void ResetSfx();
