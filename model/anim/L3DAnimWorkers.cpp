#include "model/anim/L3DAnimWorkers.h"

#include "foundation/omb/ombCpu.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::atomic<uint32_t> gChosen{0};  // 0: the default

uint32_t defaultThreads() {
  static const uint32_t count = [] {
    if (const char* env = std::getenv("L3D_ANIM_THREADS"); env && *env) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(env, &end, 10);
      if (end && *end == '\0' && n >= 1) {
        return uint32_t(std::min<unsigned long>(n, kL3DMaxAnimThreads));
      }
    }
    // Until the core starts, the processor information reads as one processor; the count it
    // finds is the number of processors the process may use.
    ombCpuInit();
    // On two processors or fewer the game thread steps alone: the sound device's mixer and the
    // session worker want the other one, and a helper held off its core makes the game thread
    // wait for the instances it took.
    const uint32_t processors = ombCpuInfo.processorCount;
    if (processors <= 2) return 1u;
    return std::min<uint32_t>(processors, kL3DMaxAnimThreads);
  }();
  return count;
}

// Rounds of looking for the next job before a helper sleeps. A frame runs one job, so helpers
// sleep between frames; the spin only spares a wake-up when jobs follow closely (a test or a
// benchmark stepping frame after frame).
constexpr uint32_t kSpins = 400;

// The caller's floating-point control (flush-to-zero, denormals-are-zero, rounding), which the
// helpers take on for its jobs: a helper under another would round some results differently.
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

inline void spinPause() {
#if defined(__SSE2__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

uint32_t l3dAnimThreads() {
  const uint32_t chosen = gChosen.load(std::memory_order_relaxed);
  return chosen ? chosen : defaultThreads();
}

uint32_t l3dSetAnimThreads(uint32_t count) {
  gChosen.store(std::min(count, kL3DMaxAnimThreads), std::memory_order_relaxed);
  return l3dAnimThreads();
}

L3DAnimWorkers& L3DAnimWorkers::Shared() {
  static L3DAnimWorkers workers;
  return workers;
}

L3DAnimWorkers::~L3DAnimWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    ++generation_;
    published_.store(generation_, std::memory_order_release);
  }
  wake_.notify_all();
  for (OMB_THREAD* t : threads_) {
    t->wait(platform::kWaitForever);
    t->close();
  }
}

uint32_t L3DAnimWorkers::Helpers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(threads_.size());
}

uint32_t L3DAnimWorkers::Entry(void* raw) {
  const Start start = *static_cast<const Start*>(raw);
  start.pool->Loop(start.lane, start.seen);
  return 0;
}

void L3DAnimWorkers::Run(uint32_t threads, uint32_t items, Job job, void* context) {
  threads = std::clamp<uint32_t>(threads, 1, kL3DMaxAnimThreads);
  std::unique_lock<std::mutex> exclusive(running_, std::defer_lock);
  if (threads == 1 || items <= 1 || !exclusive.try_lock()) {
    for (uint32_t i = 0; i < items; ++i) job(context, i);
    return;
  }
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The start records never move: a helper reads its own after it starts.
    if (starts_.capacity() < kL3DMaxAnimThreads) starts_.reserve(kL3DMaxAnimThreads);
    while (threads_.size() + 1 < threads) {
      // A new helper waits for the jobs after those already run. The platform's threads may run
      // on every processor of the process, not only the game thread's.
      starts_.push_back({this, static_cast<uint32_t>(threads_.size()) + 1, generation_});
      OMB_THREAD* thread =
          OMB_THREAD::start(&Entry, &starts_.back(), 0, OMB_THREAD::Priority::Normal);
      if (thread == nullptr) {
        // No more threads to be had: the job runs on those there are.
        starts_.pop_back();
        threads = static_cast<uint32_t>(threads_.size()) + 1;
        break;
      }
      threads_.push_back(thread);
    }
    job_ = job;
    context_ = context;
    floatControl_ = floatControl();
    lanes_ = threads;
    items_ = items;
    generation = ++generation_;
    finished_.store(0, std::memory_order_relaxed);
    ticket_.store(generation << 32, std::memory_order_relaxed);
    published_.store(generation, std::memory_order_release);
  }
  if (sleepers_.load(std::memory_order_acquire) > 0) wake_.notify_all();
  Work(job, context, generation, items);
  // What is left are items other threads have begun.
  bool finished = false;
  for (uint32_t spin = 0; spin < kSpins * 8 && !finished; ++spin) {
    finished = finished_.load(std::memory_order_seq_cst) == items;
    if (!finished) spinPause();
  }
  if (!finished) {
    std::unique_lock<std::mutex> lock(mutex_);
    callerWaits_.store(true, std::memory_order_seq_cst);
    done_.wait(lock, [&] { return finished_.load(std::memory_order_seq_cst) == items; });
    callerWaits_.store(false, std::memory_order_relaxed);
  }
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(errorMutex_);
    error = std::exchange(error_, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

void L3DAnimWorkers::Work(Job job, void* context, uint64_t generation, uint32_t items) {
  // The job stays alive for as long as one of its items is unfinished: it is called only with
  // an item taken.
  uint64_t ticket = ticket_.load(std::memory_order_acquire);
  for (;;) {
    if (ticket >> 32 != (generation & 0xFFFFFFFFu)) return;
    const uint32_t item = uint32_t(ticket);
    if (item >= items) return;
    if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) continue;
    // A helper must not let an exception leave its thread: the caller raises it.
    try {
      job(context, item);
    } catch (...) {
      std::lock_guard<std::mutex> lock(errorMutex_);
      if (!error_) error_ = std::current_exception();
    }
    // With the caller's store of callerWaits_ and its load of finished_, both sequentially
    // consistent: either it sees this item finished or this thread sees it waiting.
    const uint32_t done = finished_.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (done == items && callerWaits_.load(std::memory_order_seq_cst)) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
    ticket = ticket_.load(std::memory_order_acquire);
  }
}

void L3DAnimWorkers::Loop(uint32_t lane, uint64_t seen) {
  for (;;) {
    for (uint32_t spin = 0; spin < kSpins; ++spin) {
      if (published_.load(std::memory_order_acquire) != seen) break;
      spinPause();
    }
    uint64_t generation;
    Job job;
    void* context;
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
      context = context_;
      items = items_;
      control = floatControl_;
    }
    setFloatControl(control);
    Work(job, context, generation, items);
  }
}
