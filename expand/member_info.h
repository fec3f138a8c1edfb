// The expander's record of one archive member, filled by the ARC and ZIP
// header readers.
#pragma once

#include <cstdint>

#include "platform/len_string.h"

struct MemberInfo {
  uint16_t MethodCode = 0;  // ARC method byte, or 100 + ZIP method + flag bits 1 and 2 >> 1
  uint16_t ZipMethod = 0;   // ZIP: the compression method itself (keeps deflate apart from implode)
  LenString<80> Name;
  uint32_t CompressedSize = 0;
  uint32_t ExpandedSize = 0;  // what the member's output must come to
  uint16_t Date = 0;
  uint16_t Time = 0;
  uint32_t Crc = 0;
  // ZIP: flag bit 3 with no sizes in the local header; they follow the data
  // in a descriptor, so the walk cannot know where the data ends.
  bool SizesFollow = false;
};
