// Decodes one member's data with the kit's decoders, as the expander drives
// them (32768-byte blocks in, 32768 bytes of room per call).
#pragma once

#include <cstdint>
#include <vector>

enum class DecodeResult : uint8_t { Done, Unsupported, Damaged };

// methodCode: 2, 10 or 11 for ARC; 101 or 106-109 for ZIP (zipMethod 1 or 6).
// Damaged when the decoder stops making progress or gives up.
DecodeResult DecodeMember(uint16_t methodCode, uint16_t zipMethod, const uint8_t* data,
                          uint32_t size, std::vector<uint8_t>& output);
