#pragma once

// The threads a draw pipeline shares its work with: a worker pool (platform/kernel/WorkerPool.h)
// whose lanes each draw with state of their own, lane 0 being the caller's.
//
// How many threads take part is the process's raster thread count: the number of processors by
// default (two on two processors, one on one), the environment variable D3D9_RASTER_THREADS (a
// whole number from 1) when set, or what `setRasterThreads` chose last; while other work holds
// the helpers off their processors, the pool draws on fewer (`decide`). A count of 1 draws on
// the caller's thread alone, the reference every other count matches bit for bit.

#include "platform/kernel/WorkerPool.h"

#include <cstdint>

namespace d3d9 {

// The most threads a pipeline draws with.
constexpr uint32_t kMaxRasterThreads = platform::kMaxWorkerThreads;

// The thread count the next draws use.
uint32_t rasterThreads();

// Sets the thread count for the following draws (clamped to kMaxRasterThreads); 0 returns to
// the default (the environment variable, else the number of processors). Answers the count now
// in force.
uint32_t setRasterThreads(uint32_t count);

// The steps of a draw, and the draws of a frame, follow one another within a few dozen
// microseconds: an idle helper keeps looking for the next job or item for a while before it
// sleeps, as a helper asleep between them costs the caller a wake-up each. The batches of small
// draws come every 50 to 100 microseconds while a frame's draws are prepared (the storm's): a
// helper that looks for 400 finds the next batch awake, where one that looked for 20 was
// asleep at most batches and woke late. Once the device has handed over the last of a scene's
// work (EndScene, Present), and after a clear on the null raster profile, which hands no draw
// over, nothing comes for a while: it tells the helpers to rest (WorkerPool::rest), and they
// sleep as soon as they find nothing.
class RasterWorkers : public platform::WorkerPool {
 public:
  RasterWorkers() : WorkerPool(std::chrono::microseconds(400)) {}

  // Decides the thread count of the next draw or pass and answers it: rasterThreads(), fewer
  // while other work holds the helpers off their processors (WorkerPool::threadsNow).
  uint32_t decide() {
    decided_ = threadsNow(rasterThreads());
    return decided_;
  }
  // What the last `decide` answered.
  uint32_t decided() const { return decided_; }

 private:
  uint32_t decided_ = 1;
};

}  // namespace d3d9
