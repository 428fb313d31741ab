/*
 * Replaces the global operator new and delete so that every plain or aligned new, array or not,
 * adds one to a process-wide counter before taking memory from malloc or aligned_alloc.
 * benchAllocations reads the counter, and a benchmark subtracts two readings. Deletes only free
 * and are never counted.
 */
#include "bench/common/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> g_allocations{0};

void* countedAlloc(std::size_t size) {
  // Relaxed order is enough because the counter is only a tally and guards no other memory.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // A zero size still asks for one byte, so each new gets a distinct non-null pointer.
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

void* countedAlignedAlloc(std::size_t size, std::align_val_t align) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t a = static_cast<std::size_t>(align);
  // aligned_alloc wants a whole multiple of the alignment: 10 bytes at 64 round to 64, and 0 falls
  // back to 64.
  const std::size_t rounded = (size + a - 1) / a * a;
  if (void* p = std::aligned_alloc(a, rounded != 0 ? rounded : a)) return p;
  throw std::bad_alloc();
}

}  // namespace

uint64_t benchAllocations() { return g_allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  return countedAlignedAlloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return countedAlignedAlloc(size, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
