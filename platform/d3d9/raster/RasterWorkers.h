#pragma once

// The threads a draw pipeline shares its work with. A job is a number of items; the caller's
// thread and the helper threads take items one at a time until none is left, and `run` returns
// when every item is done. Each thread has a lane number (0 for the caller, 1 up for helpers)
// so that it can use state of its own; which lane runs an item is left to chance, so items
// must give the same result on every lane. A helper that is slow to wake (on a busy machine)
// simply finds no item left: a job never waits for a thread to be scheduled, only for the items
// begun. Helpers run a job under the caller's floating-point control state (flush-to-zero,
// denormals-are-zero, rounding), so that an item gives the same bits on every lane.
//
// How many threads take part is the process's raster thread count: the number of processors by
// default, the environment variable D3D9_RASTER_THREADS (a whole number from 1) when set, or
// what `setRasterThreads` chose last. A count of 1 draws on the caller's thread alone, the
// reference every other count matches bit for bit.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace d3d9 {

// The most threads a pipeline draws with.
constexpr uint32_t kMaxRasterThreads = 64;

// The thread count the next draws use.
uint32_t rasterThreads();

// Sets the thread count for the following draws (clamped to kMaxRasterThreads); 0 returns to
// the default (the environment variable, else the number of processors). Answers the count now
// in force.
uint32_t setRasterThreads(uint32_t count);

class RasterWorkers {
 public:
  using Job = std::function<void(uint32_t item, uint32_t lane)>;

  RasterWorkers() = default;
  RasterWorkers(const RasterWorkers&) = delete;
  RasterWorkers& operator=(const RasterWorkers&) = delete;
  ~RasterWorkers();

  // Runs job(item, lane) for items 0 to items - 1 on up to `threads` threads (lanes 0 to
  // threads - 1) and returns when all are done. Helper threads start when first needed.
  void run(uint32_t threads, uint32_t items, const Job& job);

 private:
  void loop(uint32_t lane, uint64_t seen);
  // Takes and runs items of job `generation` until none is left.
  void work(const Job& job, uint64_t generation, uint32_t items, uint32_t lane);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // The current job, read under the mutex together with its generation.
  const Job* job_ = nullptr;
  uint32_t lanes_ = 0;  // helpers with a lane below this take part
  uint32_t items_ = 0;
  uint32_t floatControl_ = 0;  // the caller's floating-point control register
  uint64_t generation_ = 0;
  bool stopping_ = false;
  std::atomic<uint64_t> published_{0};  // generation_, for waiting without the mutex
  // The next item to take, with the job's generation in the upper 32 bits, so that a helper
  // still holding an earlier job's number takes nothing from a later one.
  std::atomic<uint64_t> ticket_{0};
  std::atomic<uint32_t> finished_{0};
  std::atomic<uint32_t> sleepers_{0};  // helpers waiting on `wake_`
  std::atomic<bool> callerWaits_{false};
};

}  // namespace d3d9
