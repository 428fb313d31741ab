#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9 {

// How long a raster thread looks for a state another thread is about to reach before it sleeps
// on it. The items of a draw wait for one another for a few microseconds when their threads all
// run; a thread whose partner waits for its processor (more threads than free processors) would
// otherwise spin through the partner's time slice and keep it off that processor the longer.
inline constexpr std::chrono::microseconds kWaitSpin{20};

// A value one thread changes and others wait on, alone on its cache line with the count of the
// threads asleep on it: storing it takes no line from the threads reading its neighbours, and
// the thread that changes it makes a system call only when one sleeps.
template <class T>
struct alignas(64) WaitWord {
  std::atomic<T> value{0};
  mutable std::atomic<uint32_t> sleepers{0};

  T load() const { return value.load(std::memory_order_acquire); }
  // Sets the value and wakes the threads asleep on it. The store and the load of `sleepers` are
  // sequentially consistent, as are a sleeper's count and its load of the value: either the
  // sleeper sees the new value or this thread sees it asleep.
  void store(T v) {
    value.store(v, std::memory_order_seq_cst);
    wake();
  }
  // Adds `n` and wakes the threads asleep on the value; answers the value before.
  T add(T n) {
    const T before = value.fetch_add(n, std::memory_order_seq_cst);
    wake();
    return before;
  }
  // The value as left by another thread, without waking anyone (no thread waits on it yet).
  void reset(T v) { value.store(v, std::memory_order_relaxed); }

 private:
  void wake() {
    if (sleepers.load(std::memory_order_seq_cst) != 0) value.notify_all();
  }
};

// A value a thread stores and others wait to find equal to the one they need.
using LineMark = WaitWord<uint64_t>;

// Waits until `ready(value)` answers true for the word's value: looks for kWaitSpin, pausing the
// processor between looks, then sleeps until the value changes and looks again. `help()` runs
// first each time round and answers whether it did some other work meanwhile (then the next
// look comes at once and the spin starts over); it must answer false for as long as the thread
// that is to change the word needs nothing from this one.
template <class T, class Ready, class Help>
void waitUntil(const WaitWord<T>& word, const Ready& ready, const Help& help) {
  if (ready(word.load())) return;
  std::chrono::steady_clock::time_point until{};
  bool timing = false;  // `until` holds the end of the current spin
  for (uint32_t look = 1;; ++look) {
    if (help()) {
      timing = false;
    } else if (look % 64 != 0) {
#if defined(__SSE2__)
      _mm_pause();
#else
      std::this_thread::yield();
#endif
    } else if (!timing) {
      until = std::chrono::steady_clock::now() + kWaitSpin;
      timing = true;
    } else if (std::chrono::steady_clock::now() >= until) {
      word.sleepers.fetch_add(1, std::memory_order_seq_cst);
      const T seen = word.value.load(std::memory_order_seq_cst);
      // Returns at once when the value is no longer `seen`: a change after the load above is
      // never missed.
      if (!ready(seen)) word.value.wait(seen, std::memory_order_acquire);
      word.sleepers.fetch_sub(1, std::memory_order_relaxed);
      timing = false;
    }
    if (ready(word.load())) return;
  }
}

template <class T, class Ready>
void waitUntil(const WaitWord<T>& word, const Ready& ready) {
  waitUntil(word, ready, [] { return false; });
}

// Waits until the mark holds `value`.
inline void waitForMark(const LineMark& mark, uint64_t value) {
  waitUntil(mark, [value](uint64_t v) { return v == value; });
}

}  // namespace d3d9
