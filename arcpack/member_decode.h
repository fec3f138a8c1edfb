// Decodes one member's data with the kit's decoders, as the expander drives
// them (32768-byte blocks in, 32768 bytes of room per call), keeping the
// member's CRC as it goes.
#pragma once

#include <cstdint>
#include <vector>

enum class DecodeResult : uint8_t { Done, Unsupported, Damaged };

struct DecodedMember {
  uint32_t Crc = 0;   // ARC: the CRC-16; ZIP: the final CRC-32
  uint64_t Size = 0;  // bytes produced
};

// methodCode: 2, 10 or 11 for ARC (zipMethod 0); for ZIP every shrunk
// member (zipMethod 1, whatever its flag bits) and 106-109 (zipMethod 6). output, when given,
// receives the bytes. Damaged when the decoder stops making progress.
DecodeResult DecodeMember(uint16_t methodCode, uint16_t zipMethod, const uint8_t* data,
                          uint32_t size, DecodedMember& result,
                          std::vector<uint8_t>* output = nullptr);
