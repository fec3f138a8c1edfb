// Memory figures: the installer's capped heap and the self-extractor's DOS
// memory blocks in 16-byte paragraphs. Tests set the figures through the
// environment (DOS_HEAP_BYTES, DOS_MEMORY_PARAS) or the setters below.
#pragma once

#include <cstdint>

namespace platform {

// Installer heap: at most 200,000 bytes by default (DOS_HEAP_BYTES).
void HeapInit();
void HeapSetLimit(uint32_t bytes);
uint32_t HeapMaxAvail();          // largest free block
void* HeapAlloc(uint32_t bytes);  // nullptr when it does not fit
void HeapFree(void* block, uint32_t bytes);

// DOS conventional memory: DOS_MEMORY_PARAS paragraphs in all (default
// 40960 = 640 KB). The program's own block first holds all of it.
void DosMemInit();
void DosMemSetTotal(uint32_t paragraphs);
uint16_t DosMemResizeOwn(uint16_t paragraphs);            // DOS error, 0 = ok
uint16_t DosMemLargestFree();                             // paragraphs
uint16_t DosMemAlloc(uint16_t paragraphs, void*& block);  // 8 when not enough
uint16_t DosMemFree(void* block);

}  // namespace platform
