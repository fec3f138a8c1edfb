// The walk over the appended archive: the quiet first pass that finds the
// extended records and shows the archive comment, the header read with
// recovery from damaged headers, and the member walk.
#pragma once

#include <cstdint>

#include "sfx/own_file.h"

enum class WalkEnd : uint8_t { Finished, Declined };
enum class HeaderRead : uint8_t { Member, End };

// Reads the header at MemberHandle's position into Sfx.Header, scanning on
// for a valid one when it is damaged.
HeaderRead ReadMemberHeader();
// First pass over the headers, then ExtHandle at the extended records and
// the archive's own records taken.
bool LocateExtRecords();

// What the walk does with each member (ExtractMember; the fuzz target
// passes members over).
using MemberActionFn = void (*)(const char* outputDir);
extern MemberActionFn MemberAction;

// What the walk meets on its way, told to a caller that reports on an
// archive instead of expanding it (arcpack's test); unset in the program.
// Each is told before the walk prints its own line about it.
enum class WalkEvent : uint8_t {
  BadHeader,      // a damaged member header at position (second pass only)
  HeaderFound,    // the scan's header at position, count bytes after the damaged one
  BadRecordHead,  // a damaged extended-record head at position
  RecordFound,    // the scan's record head at position, count bytes after the damaged one
  CommentStart,   // a comment of member count; its text follows on the console
};
using WalkWatchFn = void (*)(WalkEvent event, uint32_t position, uint32_t count);
extern WalkWatchFn WalkWatch;
void TellWalkWatch(WalkEvent event, uint32_t position, uint32_t count);

// Plans memory, opens the own file twice and walks every member; frees the
// memory and closes the handles before it returns.
WalkEnd ExtractAll(const char* outputDir);
// The same over any file holding an archive at archiveOffset.
WalkEnd ExtractFrom(const OwnPath& file, uint32_t archiveOffset, const char* outputDir);
