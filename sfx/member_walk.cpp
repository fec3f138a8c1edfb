/*
 * Walks the archive twice through Sfx. The quiet first pass hops from header to header to the end
 * marker, behind which the extended records start; that handle then becomes ExtHandle. A second
 * open of the same file gives MemberHandle its own position, so WalkMembers can read headers and
 * data while the records are read in step. ExtractFrom brackets both passes with the memory plan
 * and the cleanup.
 */
#include "sfx/member_walk.h"

#include <cstring>

#include "sfx/console_out.h"
#include "sfx/ext_records.h"
#include "sfx/extract.h"
#include "sfx/memory_plan.h"
#include "sfx/sfx_state.h"

MemberActionFn MemberAction = ExtractMember;

namespace {

constexpr const char BadHeaderWarning[] = "Warning!  Encountered bad archive header!";

// Reads into raw[from..29) after filling the buffer so that a short read
// fails the header test; false after a read error.
bool ReadHeaderBytes(uint8_t raw[ArcHeaderSize], int from) {
  // The scan has already read the marker byte, so with from 1 it is put back here. With from 0 the
  // zero makes an empty read lack the marker.
  raw[0] = from == 0 ? 0x00 : ArcMarker;
  std::memset(raw + 1, 0xFF, ArcHeaderSize - 1);
  uint32_t got = 0;
  uint16_t error = platform::DosRead(Sfx.MemberHandle, raw + from,
                                     static_cast<uint32_t>(ArcHeaderSize - from), got);
  if (error != 0) ReportDosError(error);
  return error == 0;
}

// Method 0 is the end marker and has no member data behind it.
HeaderRead Decide() {
  return Sfx.Header.Method == 0 ? HeaderRead::End : HeaderRead::Member;
}

// Byte scan for the next valid header from ResumePos.
HeaderRead ScanForHeader() {
  // ResumePos is one past the damaged header's first byte here and one past the found marker
  // later, so their difference is the true distance. A damaged header at 100 and a valid one at
  // 140 give 141 - 101 = 40 bytes skipped.
  uint32_t start = Sfx.ResumePos;
  if (!SeekTo(Sfx.MemberHandle, Sfx.ResumePos)) return HeaderRead::End;
  for (;;) {
    uint8_t byte = 0;
    uint32_t got = 0;
    uint16_t error = platform::DosRead(Sfx.MemberHandle, &byte, 1, got);
    if (error != 0) {
      ReportDosError(error);
      return HeaderRead::End;
    }
    if (got == 0) return HeaderRead::End;
    if (byte != ArcMarker) continue;
    if (!Position(Sfx.MemberHandle, Sfx.ResumePos)) return HeaderRead::End;
    uint8_t raw[ArcHeaderSize];
    if (!ReadHeaderBytes(raw, 1)) return HeaderRead::End;
    ParseArcHeader(raw, Sfx.Header);
    if (!CheckArcHeader(Sfx.Header)) {
      // Goes back to just behind the rejected marker, because the real header may begin within the
      // bytes just read.
      if (!SeekTo(Sfx.MemberHandle, Sfx.ResumePos)) return HeaderRead::End;
      continue;
    }
    if (!Sfx.QuietScan) {
      PrintText("Skipped ");
      PrintDecimal(Sfx.ResumePos - start);
      PrintLine(" bytes.");
    }
    return Decide();
  }
}

void CloseHandle(platform::FileHandle& handle) {
  if (handle != platform::NoFile) platform::DosClose(handle);
  handle = platform::NoFile;
}

// The member walk from the archive's first header.
WalkEnd WalkMembers(uint32_t archiveOffset, const char* outputDir) {
  int64_t next = archiveOffset;
  for (;;) {
    if (!SeekTo(Sfx.MemberHandle, next)) return WalkEnd::Finished;
    if (ReadMemberHeader() == HeaderRead::End) return WalkEnd::Finished;
    // Cleared before the records are taken, or a member without a path record would inherit the
    // path of the one before it.
    Sfx.StoredPath[0] = '\0';
    if (!TakeExtRecords()) return WalkEnd::Declined;
    uint32_t dataStart = 0;
    if (!Position(Sfx.MemberHandle, dataStart)) return WalkEnd::Finished;
    // Worked out before the action runs, so the action may leave MemberHandle anywhere. The sum
    // needs 64 bits: a huge PackedSize would wrap in 32 bits and lead back to an earlier header.
    next = static_cast<int64_t>(dataStart) + Sfx.Header.PackedSize;
    MemberAction(outputDir);
    // A reported DOS error or lack of memory ends the walk; a lower code, as after a CRC mismatch,
    // lets it go on.
    if (Sfx.ExitCode >= ExitNoMemory) return WalkEnd::Finished;
  }
}

// Everything after the memory plan: the two opens, the first pass, the walk.
WalkEnd OpenAndWalk(const OwnPath& file, uint32_t archiveOffset, const char* outputDir) {
  uint16_t error = OpenOwnFile(file, Sfx.MemberHandle);
  if (error != 0) {
    ReportOpenError(error, file.Path.c_str());
    return WalkEnd::Finished;
  }
  if (!SeekTo(Sfx.MemberHandle, archiveOffset)) return WalkEnd::Finished;
  if (!LocateExtRecords()) return WalkEnd::Declined;
  error = OpenOwnFile(file, Sfx.MemberHandle);
  if (error != 0) {
    // NoFile keeps the cleanup in ExtractFrom from closing a handle that was not opened.
    Sfx.MemberHandle = platform::NoFile;
    ReportOpenError(error, file.Path.c_str());
    return WalkEnd::Finished;
  }
  return WalkMembers(archiveOffset, outputDir);
}

}  // namespace

HeaderRead ReadMemberHeader() {
  uint32_t position = 0;
  if (!Position(Sfx.MemberHandle, position)) return HeaderRead::End;
  // Resuming one byte on keeps the scan from finding the same damaged header again.
  Sfx.ResumePos = position + 1;
  uint8_t raw[ArcHeaderSize];
  if (!ReadHeaderBytes(raw, 0)) return HeaderRead::End;
  ParseArcHeader(raw, Sfx.Header);
  if (CheckArcHeader(Sfx.Header)) return Decide();
  if (!Sfx.QuietScan) PrintLine(BadHeaderWarning);
  return ScanForHeader();
}

bool LocateExtRecords() {
  Sfx.QuietScan = true;
  while (ReadMemberHeader() == HeaderRead::Member) {
    // ResumePos lies one past the marker, so the rest of the header is one byte short of its size.
    // A header at 100 with 50 data bytes gives 101 + 50 + 28 = 179, the next header.
    int64_t next =
        static_cast<int64_t>(Sfx.ResumePos) + Sfx.Header.PackedSize + (ArcHeaderSize - 1);
    if (!SeekTo(Sfx.MemberHandle, next)) break;
  }
  Sfx.QuietScan = false;
  Sfx.ExtHandle = Sfx.MemberHandle;
  Sfx.MemberHandle = platform::NoFile;
  Sfx.ExtMemberNo = 0;
  // Steps over the method byte of the end marker: with the marker at 500, ResumePos is 501 and the
  // records start at 502.
  if (!SeekTo(Sfx.ExtHandle, static_cast<int64_t>(Sfx.ResumePos) + 1)) {
    Sfx.Record.Member = NoMoreRecords;
  } else {
    ReadExtRecord();
  }
  // Takes the records numbered 0, which belong to the archive itself, and leaves ExtMemberNo at 1
  // for the first member.
  return TakeExtRecords();
}

WalkEnd ExtractFrom(const OwnPath& file, uint32_t archiveOffset, const char* outputDir) {
  Sfx.Declined = false;
  Sfx.MemberNotOpened = false;
  Sfx.MemberWritten = false;
  WalkEnd end = WalkEnd::Finished;
  if (PlanMemory()) end = OpenAndWalk(file, archiveOffset, outputDir);
  // Members that could not be created while none could be written is a
  // failure, not a run with nothing to do: it ends with the disk-error code.
  if (end == WalkEnd::Finished && Sfx.MemberNotOpened && !Sfx.MemberWritten)
    RaiseExitCode(ExitDosError);
  ReleaseMemory();
  CloseHandle(Sfx.MemberHandle);
  CloseHandle(Sfx.ExtHandle);
  return end;
}

WalkEnd ExtractAll(const char* outputDir) {
  uint32_t offset = ArchiveOffset();
  if (offset == 0) {
    // A bare program without an archive would walk its own image.
    PrintLine("No archive attached.");
    RaiseExitCode(ExitDosError);
    return WalkEnd::Finished;
  }
  return ExtractFrom(FindOwnPath(), offset, outputDir);
}
