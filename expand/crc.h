// The two checksums: the ARC CRC-16 (reflected 0xA001, start 0, no final
// complement) and the ZIP CRC-32 (reflected 0xEDB88320; the caller starts
// with 0xFFFFFFFF and complements the result). Both are running updates.
#pragma once

#include <cstdint>

uint16_t Crc16Arc(const uint8_t* buffer, uint32_t count, uint16_t crc);
uint32_t Crc32Zip(const uint8_t* buffer, uint32_t count, uint32_t crc);
