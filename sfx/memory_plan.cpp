/*
 * Sizes, takes and returns the memory blocks recorded in Sfx. PlanMemory takes the work area
 * first, since each buffer is sized from the largest block still free. After a failed plan the
 * blocks already taken stay in Sfx until ReleaseMemory.
 */
#include "sfx/memory_plan.h"

#include "expand/lzw_rle.h"
#include "platform/memory.h"
#include "sfx/console_out.h"
#include "sfx/sfx_state.h"

uint16_t BufferParagraphs(uint16_t largestFree, uint16_t divisor) {
  uint16_t share = static_cast<uint16_t>(largestFree / divisor);
  // A share of 300 would otherwise give -64 below, wrap to 65472 and come out as the maximum.
  if (share < KeptFreeParas) return 0;
  // Rounds down to whole steps: a share of 1000 leaves 625, hence 608 paragraphs.
  uint16_t size =
      static_cast<uint16_t>((share - KeptFreeParas) / BufferStepParas * BufferStepParas);
  if (size < MinBufferParas) return 0;
  return size > MaxBufferParas ? MaxBufferParas : size;
}

bool AllocateBuffer(uint16_t divisor, uint8_t*& block, uint16_t& sizeBytes) {
  uint16_t paras = BufferParagraphs(platform::DosMemLargestFree(), divisor);
  void* memory = nullptr;
  if (paras == 0 || platform::DosMemAlloc(paras, memory) != 0) {
    ReportNoMemory();
    return false;
  }
  block = static_cast<uint8_t*>(memory);
  // Fits 16 bits because of the cap: 4064 * 16 = 65024.
  sizeBytes = static_cast<uint16_t>(paras * ParagraphBytes);
  return true;
}

bool PlanMemory() {
  uint16_t workParas =
      static_cast<uint16_t>((LzwRleWorkSize() + ParagraphBytes - 1) / ParagraphBytes);
  void* work = nullptr;
  if (platform::DosMemAlloc(workParas, work) != 0) {
    ReportNoMemory();
    return false;
  }
  Sfx.SfxWork = static_cast<uint8_t*>(work);
  return AllocateBuffer(2, Sfx.SfxInput, Sfx.SfxInputSize) &&
         AllocateBuffer(1, Sfx.SfxOutput, Sfx.SfxOutputSize);
}

void ReleaseMemory() {
  for (uint8_t** block : {&Sfx.SfxOutput, &Sfx.SfxInput, &Sfx.SfxWork}) {
    // Null blocks are skipped, so a half-made plan or a second call is fine.
    if (*block) platform::DosMemFree(*block);
    *block = nullptr;
  }
  Sfx.SfxInputSize = 0;
  Sfx.SfxOutputSize = 0;
}
