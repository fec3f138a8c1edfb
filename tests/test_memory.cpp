// The installer's heap figures and the DOS memory blocks in paragraphs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "platform/dos_errors.h"
#include "platform/memory.h"

using namespace platform;

namespace {

TEST(Heap, LargestFreeFollowsAllocations) {
  HeapSetLimit(200000);
  EXPECT_EQ(HeapMaxAvail(), 200000u);
  // The expander's work area and two buffers.
  void* work = HeapAlloc(40214);
  void* in = HeapAlloc(32768);
  void* out = HeapAlloc(32768);
  ASSERT_TRUE(work && in && out);
  memset(work, 1, 40214);  // the blocks are real memory of that size
  memset(in, 2, 32768);
  memset(out, 3, 32768);
  EXPECT_EQ(HeapMaxAvail(), 200000u - 40214 - 2 * 32768);

  EXPECT_EQ(HeapAlloc(HeapMaxAvail() + 1), nullptr);
  EXPECT_EQ(HeapMaxAvail(), 200000u - 40214 - 2 * 32768);

  HeapFree(in, 32768);
  EXPECT_EQ(HeapMaxAvail(), 200000u - 40214 - 32768);
  HeapFree(work, 40214);
  HeapFree(out, 32768);
  EXPECT_EQ(HeapMaxAvail(), 200000u);
  HeapFree(nullptr, 0);

  void* all = HeapAlloc(200000);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(HeapMaxAvail(), 0u);
  HeapFree(all, 200000);
}

TEST(Heap, LimitFromTheEnvironment) {
  struct Case {
    const char* Env;  // nullptr = unset
    uint32_t Limit;
  } cases[] = {{nullptr, 200000}, {"50000", 50000}, {"0", 0}, {"junk", 200000}, {"", 200000}};
  for (const Case& c : cases) {
    if (c.Env)
      setenv("DOS_HEAP_BYTES", c.Env, 1);
    else
      unsetenv("DOS_HEAP_BYTES");
    HeapInit();
    EXPECT_EQ(HeapMaxAvail(), c.Limit) << (c.Env ? c.Env : "unset");
  }
  unsetenv("DOS_HEAP_BYTES");
  HeapInit();
}

TEST(DosMemory, OwnBlockThenAllocations) {
  DosMemSetTotal(40960);
  EXPECT_EQ(DosMemLargestFree(), 0u);  // the program's block holds it all
  void* block = nullptr;
  EXPECT_EQ(DosMemAlloc(1, block), dos::InsufficientMemory);
  EXPECT_EQ(block, nullptr);

  ASSERT_EQ(DosMemResizeOwn(1024), dos::Ok);
  EXPECT_EQ(DosMemLargestFree(), 40960u - 1024);

  void *work, *input, *output;
  ASSERT_EQ(DosMemAlloc(2514, work), dos::Ok);
  ASSERT_EQ(DosMemAlloc(4064, input), dos::Ok);
  ASSERT_EQ(DosMemAlloc(4064, output), dos::Ok);
  memset(input, 0xAA, 4064 * 16);
  uint16_t rest = 40960 - 1024 - 2514 - 2 * 4064;
  EXPECT_EQ(DosMemLargestFree(), rest);
  EXPECT_EQ(DosMemAlloc(rest + 1, block), dos::InsufficientMemory);

  // A freed block in the middle is a gap of its own size.
  ASSERT_EQ(DosMemFree(input), dos::Ok);
  EXPECT_EQ(DosMemLargestFree(), rest);
  ASSERT_EQ(DosMemAlloc(4000, block), dos::Ok);  // first fit: the gap
  EXPECT_EQ(DosMemLargestFree(), rest);
  ASSERT_EQ(DosMemFree(block), dos::Ok);
  EXPECT_EQ(DosMemFree(block), dos::InvalidBlock);

  // The own block grows only into free room behind it.
  EXPECT_EQ(DosMemResizeOwn(2000), dos::InsufficientMemory);
  ASSERT_EQ(DosMemFree(work), dos::Ok);
  EXPECT_EQ(DosMemResizeOwn(2000), dos::Ok);
  ASSERT_EQ(DosMemFree(output), dos::Ok);
  EXPECT_EQ(DosMemLargestFree(), 40960u - 2000);
}

TEST(DosMemory, TotalFromTheEnvironment) {
  setenv("DOS_MEMORY_PARAS", "8000", 1);
  DosMemInit();
  ASSERT_EQ(DosMemResizeOwn(1024), dos::Ok);
  EXPECT_EQ(DosMemLargestFree(), 8000u - 1024);
  unsetenv("DOS_MEMORY_PARAS");
  DosMemInit();
  ASSERT_EQ(DosMemResizeOwn(0), dos::Ok);
  EXPECT_EQ(DosMemLargestFree(), 40960u);
  // More than 1 MB of paragraphs still reports what a 16-bit figure holds.
  DosMemSetTotal(100000);
  ASSERT_EQ(DosMemResizeOwn(0), dos::Ok);
  EXPECT_EQ(DosMemLargestFree(), 0xFFFFu);
  DosMemInit();
}

}  // namespace
