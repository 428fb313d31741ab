#include "platform/d3d9/raster/RasterWorkers.h"

#include "platform/kernel/CurrentThread.h"
#include "platform/kernel/Processor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9 {
namespace {

std::atomic<uint32_t> gChosen{0};  // 0: the default

uint32_t defaultThreads() {
  static const uint32_t count = [] {
    if (const char* env = std::getenv("D3D9_RASTER_THREADS"); env && *env) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(env, &end, 10);
      if (end && *end == '\0' && n >= 1) {
        return uint32_t(std::min<unsigned long>(n, kMaxRasterThreads));
      }
    }
    // On two processors or fewer the game thread draws alone: the sound device's mixer and the
    // session worker want the other one, and a helper held off its core makes the game thread
    // wait for the rows it took.
    const uint32_t processors = platform::processorCount();
    if (processors <= 2) return 1u;
    return std::min<uint32_t>(processors, kMaxRasterThreads);
  }();
  return count;
}

// Rounds of looking for the end of a job before the caller sleeps.
constexpr uint32_t kSpins = 400;

// How long a helper keeps looking for the next job before it sleeps: the steps of a draw, and
// the draws of a frame, follow one another within a few dozen microseconds, and a helper that
// sleeps between them costs the caller a wake-up each. An idle helper sleeps after this long.
constexpr auto kHelperSpin = std::chrono::microseconds(250);

// The caller's floating-point control (flush-to-zero, denormals-are-zero, rounding), which the
// helpers take on for its jobs: the game thread runs under its own, and a helper under another
// would round some results differently.
inline uint32_t floatControl() {
#if defined(__SSE2__)
  return _mm_getcsr();
#else
  return 0;
#endif
}

inline void setFloatControl(uint32_t bits) {
#if defined(__SSE2__)
  if (_mm_getcsr() != bits) _mm_setcsr(bits);
#else
  (void)bits;
#endif
}

inline void pause() {
#if defined(__SSE2__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

uint32_t rasterThreads() {
  const uint32_t chosen = gChosen.load(std::memory_order_relaxed);
  return chosen ? chosen : defaultThreads();
}

uint32_t setRasterThreads(uint32_t count) {
  gChosen.store(std::min(count, kMaxRasterThreads), std::memory_order_relaxed);
  return rasterThreads();
}

RasterWorkers::~RasterWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    ++generation_;
    published_.store(generation_, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void RasterWorkers::run(uint32_t threads, uint32_t items, const Job& job) {
  threads = std::clamp<uint32_t>(threads, 1, kMaxRasterThreads);
  if (threads == 1 || items <= 1) {
    for (uint32_t i = 0; i < items; ++i) job(i, 0);
    return;
  }
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (threads_.size() + 1 < threads) {
      // A new helper waits for the jobs after those already run.
      const uint32_t lane = uint32_t(threads_.size()) + 1;
      const uint64_t seen = generation_;
      threads_.emplace_back([this, lane, seen] { loop(lane, seen); });
    }
    job_ = &job;
    floatControl_ = floatControl();
    lanes_ = threads;
    items_ = items;
    generation = ++generation_;
    finished_.store(0, std::memory_order_relaxed);
    ticket_.store(generation << 32, std::memory_order_relaxed);
    published_.store(generation, std::memory_order_release);
  }
  if (sleepers_.load(std::memory_order_acquire) > 0) wake_.notify_all();
  work(job, generation, items, 0);
  // What is left are items other threads have begun.
  for (uint32_t spin = 0; spin < kSpins * 8; ++spin) {
    if (finished_.load(std::memory_order_seq_cst) == items) return;
    pause();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  callerWaits_.store(true, std::memory_order_seq_cst);
  done_.wait(lock, [&] { return finished_.load(std::memory_order_seq_cst) == items; });
  callerWaits_.store(false, std::memory_order_relaxed);
}

void RasterWorkers::work(const Job& job, uint64_t generation, uint32_t items, uint32_t lane) {
  // The job stays alive for as long as one of its items is unfinished: it is called only with
  // an item taken.
  uint64_t ticket = ticket_.load(std::memory_order_acquire);
  for (;;) {
    if (ticket >> 32 != (generation & 0xFFFFFFFFu)) return;
    const uint32_t item = uint32_t(ticket);
    if (item >= items) return;
    if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) continue;
    job(item, lane);
    // With the caller's store of callerWaits_ and its load of finished_, both sequentially
    // consistent: either it sees this item finished or this thread sees it waiting.
    const uint32_t done = finished_.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (done == items && lane != 0 && callerWaits_.load(std::memory_order_seq_cst)) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
    ticket = ticket_.load(std::memory_order_acquire);
  }
}

void RasterWorkers::loop(uint32_t lane, uint64_t seen) {
  // The game thread that starts the helpers is bound to one processor; they draw on the others.
  platform::useProcessAffinity();
  for (;;) {
    const auto until = std::chrono::steady_clock::now() + kHelperSpin;
    for (uint32_t spin = 1; published_.load(std::memory_order_acquire) == seen; ++spin) {
      pause();
      if (spin % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    uint64_t generation;
    const Job* job;
    uint32_t items;
    uint32_t control;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (generation_ == seen) {
        sleepers_.fetch_add(1, std::memory_order_acq_rel);
        wake_.wait(lock, [&] { return generation_ != seen; });
        sleepers_.fetch_sub(1, std::memory_order_acq_rel);
      }
      seen = generation = generation_;
      if (stopping_) return;
      if (lane >= lanes_) continue;
      job = job_;
      items = items_;
      control = floatControl_;
    }
    setFloatControl(control);
    work(*job, generation, items, lane);
  }
}

}  // namespace d3d9
