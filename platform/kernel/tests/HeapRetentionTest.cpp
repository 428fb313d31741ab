#include "platform/kernel/HeapRetention.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBlock = 16u * 1024 * 1024;

// The address sanitizer brings its own allocator, which takes none of the C library's settings.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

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
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps its own freed memory";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(blockStaysInHeap(), testing::ExitedWithCode(0), "");
}

}  // namespace
