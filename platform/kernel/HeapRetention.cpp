#include "platform/kernel/HeapRetention.h"

#include <malloc.h>

namespace platform {

bool keepFreedMemory() {
  constexpr int kMB = 1024 * 1024;
  // 32 MB is the largest threshold the allocator takes on a 64-bit system.
  const bool mmap = mallopt(M_MMAP_THRESHOLD, 32 * kMB) == 1;
  const bool trim = mallopt(M_TRIM_THRESHOLD, 256 * kMB) == 1;
  const bool pad = mallopt(M_TOP_PAD, 16 * kMB) == 1;
  return mmap && trim && pad;
}

}  // namespace platform
