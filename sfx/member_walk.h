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

// Plans memory, opens the own file twice and walks every member; frees the
// memory and closes the handles before it returns.
WalkEnd ExtractAll(const char* outputDir);
// The same over any file holding an archive at archiveOffset.
WalkEnd ExtractFrom(const OwnPath& file, uint32_t archiveOffset, const char* outputDir);
