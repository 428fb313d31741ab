#include "platform/kernel/HeapRetention.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBlock = 16u * 1024 * 1024;

// In a child process of its own (the settings hold for the whole process): a 16 MB block,
// which the allocator's defaults give a mapping of its own and unmap when it is freed, comes
// from the heap, and once freed stays there as free memory of the heap.
void blockStaysInHeap() {
  if (!platform::keepFreedMemory()) std::_Exit(1);
  const struct mallinfo2 before = mallinfo2();
  void* block = std::malloc(kBlock);
  if (block == nullptr) std::_Exit(2);
  std::memset(block, 1, kBlock);
  const struct mallinfo2 held = mallinfo2();
  if (held.hblkhd != before.hblkhd) std::_Exit(3);  // a mapping of its own
  std::free(block);
  const struct mallinfo2 after = mallinfo2();
  if (after.fordblks < kBlock) std::_Exit(4);  // handed back to the system
  std::_Exit(0);
}

TEST(HeapRetention, FreedBlocksStayInTheHeap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(blockStaysInHeap(), testing::ExitedWithCode(0), "");
}

}  // namespace
