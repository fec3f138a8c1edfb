#include "sfx/ext_records.h"

#include <algorithm>
#include <cstdint>

#include "platform/files.h"
#include "sfx/console_out.h"
#include "sfx/member_walk.h"
#include "sfx/own_file.h"
#include "sfx/sfx_state.h"

namespace {

constexpr const char BadHeaderWarning[] = "Warning!  Encountered bad archive header!";

void NoMore() {
  Sfx.Record.Member = NoMoreRecords;
}

// A head found by the scan is taken when it looks like a comment or path
// record of this member or a later one whose data fit in the file.
bool PlausibleHead(const ArcExtRecord& record, uint32_t headEnd, uint32_t fileSize) {
  if (record.Type != ArcExtComment && record.Type != ArcExtPath) return false;
  if (record.Member < Sfx.ExtMemberNo || record.Member == NoMoreRecords) return false;
  return record.Length <= fileSize - std::min(headEnd, fileSize);
}

// Scans from ResumePos for a plausible record head after a damaged one that
// began at damagedStart. True with the head in Sfx.Record and the file
// behind it; false at the end of the file or on an error.
bool ScanForHead(uint32_t damagedStart) {
  platform::FileHandle h = Sfx.ExtHandle;
  uint32_t fileSize = 0;
  if (platform::DosSeek(h, 0, platform::SeekFrom::End, fileSize) != 0) return false;
  uint32_t candidate = Sfx.ResumePos;
  for (;; ++candidate) {
    if (!SeekTo(h, candidate)) return false;
    uint8_t raw[ArcExtHeadSize];
    uint32_t got = 0;
    uint16_t error = platform::DosRead(h, raw, 1, got);
    if (error != 0) {
      ReportDosError(error);
      return false;
    }
    if (got == 0) return false;
    if (raw[0] != ArcExtMarker) continue;
    error = platform::DosRead(h, raw + 1, ArcExtHeadSize - 1, got);
    if (error != 0) {
      ReportDosError(error);
      return false;
    }
    if (got < ArcExtHeadSize - 1) return false;  // not 7 bytes behind it
    ArcExtRecord record;
    ParseArcExtRecord(raw, record);
    if (!PlausibleHead(record, candidate + ArcExtHeadSize, fileSize)) continue;
    TellWalkWatch(WalkEvent::RecordFound, candidate, candidate - damagedStart);
    PrintText("Skipped ");
    PrintDecimal(candidate - damagedStart);
    PrintLine(" bytes.");
    Sfx.Record = record;
    return true;
  }
}

// Moves forward over record data. A length that reaches past the largest
// file position belongs to a damaged record, not to a failing disk: it
// ends the records without a report.
bool PassOver(uint32_t distance) {
  uint32_t position = 0;
  if (!Position(Sfx.ExtHandle, position)) return false;
  if (uint64_t(position) + distance > UINT32_MAX) return false;
  return SeekBy(Sfx.ExtHandle, distance);
}

// Handles a head in Sfx.Record: true when it is a record to hand over,
// false with the file positioned behind a passed-over record.
bool Deliverable(bool& ended) {
  ended = false;
  if (Sfx.Record.Type == ArcExtEnd) {
    ended = true;
    return false;
  }
  if (Sfx.Record.Type == ArcExtComment || Sfx.Record.Type == ArcExtPath) return true;
  if (!PassOver(Sfx.Record.Length)) ended = true;
  return false;
}

}  // namespace

void ReadExtRecord() {
  for (;;) {
    uint32_t headStart = 0;
    if (!Position(Sfx.ExtHandle, headStart)) return NoMore();
    Sfx.ResumePos = headStart + 1;
    uint8_t raw[ArcExtHeadSize];
    uint32_t got = 0;
    uint16_t error = platform::DosRead(Sfx.ExtHandle, raw, ArcExtHeadSize, got);
    if (error != 0) {
      ReportDosError(error);
      return NoMore();
    }
    if (got < ArcExtHeadSize) return NoMore();
    ParseArcExtRecord(raw, Sfx.Record);
    if (Sfx.Record.Marker != ArcExtMarker) {
      TellWalkWatch(WalkEvent::BadRecordHead, headStart, 0);
      PrintLine(BadHeaderWarning);
      if (!ScanForHead(headStart)) return NoMore();
    }
    bool ended = false;
    if (Deliverable(ended)) return;
    if (ended) return NoMore();
  }
}

namespace {

constexpr uint32_t StoredPathMax = StoredPathField - 1;

// Reads len bytes; false after reporting a read error.
bool ReadData(void* buffer, uint32_t count, uint32_t& got) {
  uint16_t error = platform::DosRead(Sfx.ExtHandle, buffer, count, got);
  if (error != 0) ReportDosError(error);
  return error == 0;
}

bool TakePath() {
  uint32_t length = Sfx.Record.Length;
  uint32_t keep = std::min(length, StoredPathMax);
  uint32_t got = 0;
  if (!ReadData(Sfx.StoredPath, keep, got)) return false;
  Sfx.StoredPath[got] = '\0';
  if (length == keep || PassOver(length - keep)) return true;
  NoMore();
  return false;
}

// Shows a comment in chunks of the input buffer; a NUL ends its chunk.
bool TakeComment() {
  TellWalkWatch(WalkEvent::CommentStart, 0, Sfx.Record.Member);
  uint32_t left = Sfx.Record.Length;
  uint32_t chunkMax = Sfx.SfxInputSize - 1u;
  while (left > 0) {
    uint32_t got = 0;
    if (!ReadData(Sfx.SfxInput, std::min(left, chunkMax), got)) return false;
    if (got == 0) break;
    Sfx.SfxInput[got] = 0;
    PrintText(reinterpret_cast<const char*>(Sfx.SfxInput));
    left -= got;
  }
  PrintText("\r\n");
  return true;
}

}  // namespace

bool TakeExtRecords() {
  while (Sfx.Record.Member == Sfx.ExtMemberNo && Sfx.Record.Member != NoMoreRecords) {
    bool ok = Sfx.Record.Type == ArcExtPath ? TakePath() : TakeComment();
    if (!ok) break;
    if (Sfx.Record.Type == ArcExtComment && Sfx.Record.Member == 0 && !Sfx.NoPause) {
      PrintText("Continue?");
      if (!AskYesNo()) {
        Sfx.Declined = true;
        return false;
      }
    }
    ReadExtRecord();
  }
  ++Sfx.ExtMemberNo;
  return true;
}
