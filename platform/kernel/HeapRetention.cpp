#include "platform/kernel/HeapRetention.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

// Since Linux 5.14; older headers lack the name.
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// keepFreedMemory's settings hold: a block freed at the top of the heap stays there.
std::atomic<bool> retained{false};

}  // namespace

bool keepFreedMemory() {
  constexpr int kMB = 1024 * 1024;
  // 32 MB is the largest threshold the allocator takes on a 64-bit system.
  const bool mmap = mallopt(M_MMAP_THRESHOLD, 32 * kMB) == 1;
  const bool trim = mallopt(M_TRIM_THRESHOLD, 256 * kMB) == 1;
  const bool pad = mallopt(M_TOP_PAD, 16 * kMB) == 1;
  const bool all = mmap && trim && pad;
  retained = all;
  return all;
}

bool prepareHeapGrowth(size_t bytes) {
  if (bytes == 0 || !retained) return false;
  // A block of `bytes` is carved from the top of the heap unless a freed block fits it, and the
  // heap grows first when its top is smaller. Its pages are faulted in as writes would fault
  // them, without writing (the page that holds the allocator's own word before the block too:
  // it keeps what is in it); freed, the block joins the top again, and stays, as the heap is
  // trimmed only far above this.
  void* block = std::malloc(bytes);
  if (block == nullptr) return false;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t from = start & ~(page - 1);
  const uintptr_t to = (start + bytes + page - 1) & ~(page - 1);
  const bool done = madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
  std::free(block);
  return done;
}

}  // namespace platform
