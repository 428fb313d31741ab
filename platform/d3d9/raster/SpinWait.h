#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9 {

// Waits on the raster threads for a state another thread is about to reach: looks until
// `ready()` answers true, pausing the processor between looks and giving up the time slice
// every 1024 of them. `help()` runs first each time round and answers whether it did some other
// work meanwhile (then the next look comes at once).
template <class Ready, class Help>
void spinUntil(const Ready& ready, const Help& help) {
  for (uint32_t spin = 1; !ready(); ++spin) {
    if (help()) continue;
    if (spin % 1024 == 0) {
      std::this_thread::yield();
    } else {
#if defined(__SSE2__)
      _mm_pause();
#endif
    }
  }
}

template <class Ready>
void spinUntil(const Ready& ready) {
  spinUntil(ready, [] { return false; });
}

// A mark that one thread stores and others wait on, alone on its cache line: storing it takes
// no line from the threads reading its neighbours, and waiting on it slows no other store.
struct alignas(64) LineMark {
  std::atomic<uint64_t> value{0};
};

}  // namespace d3d9
