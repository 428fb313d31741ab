#include "platform/kernel/HeapRetention.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Whether the system faults pages in ahead on request (Linux 5.14 on).
bool canPopulate() {
#if defined(MADV_POPULATE_WRITE)
  const int advice = MADV_POPULATE_WRITE;
#else
  const int advice = 23;
#endif
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  const bool ok = madvise(p, page, advice) == 0 || errno != EINVAL;
  munmap(p, page);
  return ok;
}

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// In a child process of its own: after prepareHeapGrowth, blocks filling what it was asked
// for, each written whole, take not one page fault. Without it the same blocks come from memory
// of the heap never touched (at least one fault a huge page, or one a page), as they do when
// the preparation brings in the wrong pages. `beyondTop`: more is asked for than the heap has
// free at its top, so that it grows first.
void preparedBlocksTakeNoFault(bool beyondTop) {
  if (!platform::keepFreedMemory()) std::_Exit(1);
  constexpr size_t kMB = 1024 * 1024;
  constexpr size_t kPiece = 64 * 1024;
  // A free top of the heap of more than 16 MB (the heap's step), most of it never touched, and
  // small enough that a block of 8 MB more still comes from the heap (blocks from 32 MB on are
  // mapped apart).
  void* volatile room = std::malloc(4 * kMB);
  std::free(room);
  // Whatever the calls below fault in on their first use (the symbols they bind, the vector's
  // storage, getrusage's own pages) is faulted in here, before the count.
  std::vector<void*> blocks(1024);
  size_t count = 0;
  void* warm = std::malloc(kPiece);
  std::memset(warm, 1, kPiece);
  std::free(warm);
  (void)minorFaults();
  const size_t top = mallinfo2().keepcost;
  if (top < 16 * kMB || top + 8 * kMB >= 32 * kMB) std::_Exit(2);
  const size_t ahead = beyondTop ? top + 8 * kMB : 8 * kMB;
  if (!platform::prepareHeapGrowth(ahead)) std::_Exit(3);
  if (mallinfo2().keepcost < ahead) std::_Exit(4);  // not grown
  const long before = minorFaults();
  for (size_t done = kPiece; done + kPiece <= ahead; done += kPiece) {
    void* block = std::malloc(kPiece);
    if (block == nullptr) std::_Exit(5);
    std::memset(block, 1, kPiece);
    blocks[count++] = block;
  }
  const long faults = minorFaults() - before;
  for (size_t i = 0; i < count; ++i) std::free(blocks[i]);
  std::_Exit(faults == 0 ? 0 : 10 + int(std::min(faults, 100L)));
}

TEST(HeapRetention, PreparedGrowthIsInMemory) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator has a heap of its own";
  if (!canPopulate()) GTEST_SKIP() << "the system does not fault pages in ahead";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(preparedBlocksTakeNoFault(false), testing::ExitedWithCode(0), "")
      << "within what is free at the top";
  EXPECT_EXIT(preparedBlocksTakeNoFault(true), testing::ExitedWithCode(0), "")
      << "more than is free at the top: the heap grows";
}

}  // namespace
