// Extended records behind the end marker, read through ExtHandle in step
// with the member walk: comments (shown) and paths (kept in StoredPath).
#pragma once

// Reads the next type 1 or 2 record head into Sfx.Record; other types are
// passed over. When none remain, Record.Member becomes NoMoreRecords.
void ReadExtRecord();
// Takes every record of member ExtMemberNo, then counts ExtMemberNo on.
// False when the user declined at "Continue?" (Sfx.Declined is set).
bool TakeExtRecords();
