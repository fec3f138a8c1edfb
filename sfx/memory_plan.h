// The memory plan: the decoders' work area and the two buffers sized from
// the largest free block, in 16-byte paragraphs.
#pragma once

#include <cstdint>

constexpr uint16_t ParagraphBytes = 16;
constexpr uint16_t KeptFreeParas = 375;    // left free beside each buffer
constexpr uint16_t BufferStepParas = 32;   // buffers are multiples of 512 bytes
constexpr uint16_t MinBufferParas = 64;    // 1,024 bytes
constexpr uint16_t MaxBufferParas = 4064;  // 65,024 bytes

// The sizing rule: paragraphs for a buffer given the largest free block and
// the divisor, or 0 when there is not enough.
uint16_t BufferParagraphs(uint16_t largestFree, uint16_t divisor);

// Allocates a buffer by the sizing rule; on failure "Insufficient Memory".
bool AllocateBuffer(uint16_t divisor, uint8_t*& block, uint16_t& sizeBytes);

// Work area, SfxInput (half the rest) and SfxOutput (the rest); false after
// the memory report.
bool PlanMemory();
// Frees whatever PlanMemory took.
void ReleaseMemory();
