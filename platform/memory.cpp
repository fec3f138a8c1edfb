// The installer's capped heap and DOS conventional memory in paragraphs,
// both backed by the host's allocator and kept only as figures here.
#include "platform/memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/process.h"

namespace platform {
namespace {

// Keeps two independent sets of memory figures and takes the storage behind them from malloc. The
// heap side is a byte count checked against a limit; the DOS side is a list of blocks on a pretend
// paragraph line, where free space is whatever lies between the program's own block, the listed
// blocks and the total. Each side reads its environment figure at first use unless a setter came
// earlier. DOS blocks can be had only after the program's own block has been shrunk.
constexpr uint32_t DefaultHeapBytes = 200000;
constexpr uint32_t DefaultDosParas = 40960;  // 640 KB
constexpr uint32_t ParagraphBytes = 16;
// Each heap block carries its size in front, aligned for any type.
constexpr size_t HeapHeader = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;

// Leaves value alone on failure, so callers store their default in it first. The whole text must
// be a decimal number; a leading minus is refused because strtoull would negate it into a large
// unsigned value.
bool EnvNumber(const char* name, uint32_t& value) {
  std::string text;
  if (!GetEnv(name, text) || text.empty()) return false;
  char* end = nullptr;
  unsigned long long n = strtoull(text.c_str(), &end, 10);
  if (*end != 0 || n > UINT32_MAX || text[0] == '-') return false;
  value = uint32_t(n);
  return true;
}

// ---- heap ----------------------------------------------------------------------

bool HeapReady = false;
uint32_t HeapLimit = DefaultHeapBytes;
// Counts the bytes asked for, without the headers.
uint32_t HeapInUse = 0;

void EnsureHeap() {
  if (!HeapReady) HeapInit();
}

// ---- DOS memory ----------------------------------------------------------------

struct DosBlock {
  uint32_t Start = 0;  // paragraph
  uint32_t Size = 0;   // paragraphs
  void* Memory = nullptr;
};

bool DosReady = false;
uint32_t DosTotal = DefaultDosParas;
uint32_t OwnSize = DefaultDosParas;  // the program's block starts at paragraph 0
std::vector<DosBlock> Blocks;        // sorted by Start

void EnsureDos() {
  if (!DosReady) DosMemInit();
}

void FreeAllBlocks() {
  for (DosBlock& b : Blocks) free(b.Memory);
  Blocks.clear();
}

// Visits the free gaps in address order; stops when visit returns true.
template <typename Visit>
void ForEachGap(Visit visit) {
  // With OwnSize 100, one block at 150 of 50 paragraphs and a total of 300, the gaps are 50
  // paragraphs at 100 and 100 paragraphs at 200.
  uint32_t at = OwnSize;
  for (const DosBlock& b : Blocks) {
    if (b.Start > at && visit(at, b.Start - at)) return;
    at = std::max(at, b.Start + b.Size);
  }
  if (DosTotal > at) visit(at, DosTotal - at);
}

}  // namespace

void HeapInit() {
  HeapReady = true;
  HeapLimit = DefaultHeapBytes;
  EnvNumber("DOS_HEAP_BYTES", HeapLimit);
}

void HeapSetLimit(uint32_t bytes) {
  HeapReady = true;
  HeapLimit = bytes;
}

uint32_t HeapMaxAvail() {
  EnsureHeap();
  // The limit can be set below what is already in use; the test keeps the unsigned subtraction
  // from wrapping.
  return HeapInUse >= HeapLimit ? 0 : HeapLimit - HeapInUse;
}

void* HeapAlloc(uint32_t bytes) {
  if (bytes > HeapMaxAvail()) return nullptr;
  auto* raw = static_cast<unsigned char*>(malloc(HeapHeader + bytes));
  if (!raw) return nullptr;
  *reinterpret_cast<uint32_t*>(raw) = bytes;
  HeapInUse += bytes;
  return raw + HeapHeader;
}

void HeapFree(void* block, uint32_t /*bytes*/) {
  // The size recorded at allocation counts, whatever the caller passes.
  if (!block) return;
  unsigned char* raw = static_cast<unsigned char*>(block) - HeapHeader;
  uint32_t size = *reinterpret_cast<uint32_t*>(raw);
  HeapInUse -= std::min(size, HeapInUse);
  free(raw);
}

void DosMemInit() {
  uint32_t total = DefaultDosParas;
  EnvNumber("DOS_MEMORY_PARAS", total);
  DosMemSetTotal(total);
}

// Frees every block, so pointers handed out earlier become invalid.
void DosMemSetTotal(uint32_t paragraphs) {
  DosReady = true;
  FreeAllBlocks();
  DosTotal = paragraphs;
  OwnSize = paragraphs;
}

uint16_t DosMemResizeOwn(uint16_t paragraphs) {
  EnsureDos();
  // The own block may grow again, but only up to the lowest allocated block.
  uint32_t limit = Blocks.empty() ? DosTotal : Blocks.front().Start;
  if (paragraphs > limit) return dos::InsufficientMemory;
  OwnSize = paragraphs;
  return dos::Ok;
}

uint16_t DosMemLargestFree() {
  EnsureDos();
  uint32_t largest = 0;
  ForEachGap([&](uint32_t, uint32_t size) {
    largest = std::max(largest, size);
    return false;
  });
  // The total may exceed 16 bits, so a larger gap is reported as 65535.
  return uint16_t(std::min<uint32_t>(largest, 0xFFFF));
}

uint16_t DosMemAlloc(uint16_t paragraphs, void*& block) {
  EnsureDos();
  block = nullptr;
  uint32_t start = 0;
  bool found = false;
  ForEachGap([&](uint32_t at, uint32_t size) {
    // First fit: the lowest gap that is large enough wins, even if a later one fits more closely.
    if (size < paragraphs) return false;
    start = at;
    found = true;
    return true;
  });
  if (!found) return dos::InsufficientMemory;
  // A request for 0 paragraphs still gets one byte, so that its block has a distinct address for
  // DosMemFree to find.
  void* memory = malloc(std::max<size_t>(1, size_t(paragraphs) * ParagraphBytes));
  if (!memory) return dos::InsufficientMemory;
  DosBlock b{start, paragraphs, memory};
  Blocks.insert(
      std::upper_bound(Blocks.begin(), Blocks.end(), b,
                       [](const DosBlock& x, const DosBlock& y) { return x.Start < y.Start; }),
      b);
  block = memory;
  return dos::Ok;
}

uint16_t DosMemFree(void* block) {
  EnsureDos();
  for (size_t i = 0; i < Blocks.size(); ++i) {
    if (Blocks[i].Memory != block) continue;
    free(block);
    Blocks.erase(Blocks.begin() + long(i));
    return dos::Ok;
  }
  return dos::InvalidBlock;
}

}  // namespace platform
