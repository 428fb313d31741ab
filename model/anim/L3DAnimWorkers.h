#pragma once

// The threads that step animations beside the game thread. A job is a number of items; the
// caller's thread and the helper threads take items one at a time until none is left, and `Run`
// returns when every item is done. Which thread runs an item is left to chance, so items must
// give the same result on every thread and touch nothing another item touches. A helper that is
// slow to wake (on a busy machine) simply finds no item left: a job never waits for a thread to
// be scheduled, only for the items begun. Helpers run a job under the caller's floating-point
// control state (flush-to-zero, denormals-are-zero, rounding), so that an item gives the same
// bits on every thread.
//
// How many threads take part is the process's animation thread count: the number of processors
// by default (one on a machine of two processors or fewer), the environment variable
// L3D_ANIM_THREADS (a whole number from 1) when set, or what `l3dSetAnimThreads` chose last. A
// count of 1 steps on the caller's thread alone, the reference every other count matches bit for
// bit.

#include "foundation/omb/ombThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

// The most threads a job runs on.
constexpr uint32_t kL3DMaxAnimThreads = 64;

// The thread count the next jobs use.
uint32_t l3dAnimThreads();

// Sets the thread count for the following jobs (clamped to kL3DMaxAnimThreads); 0 returns to the
// default (the environment variable, else by the number of processors). Answers the count now in
// force.
uint32_t l3dSetAnimThreads(uint32_t count);

class L3DAnimWorkers {
 public:
  // Runs item `item` of the job; context is what Run was given. A plain function and a pointer,
  // so that starting a job allocates nothing.
  using Job = void (*)(void* context, uint32_t item);

  L3DAnimWorkers() = default;
  L3DAnimWorkers(const L3DAnimWorkers&) = delete;
  L3DAnimWorkers& operator=(const L3DAnimWorkers&) = delete;
  ~L3DAnimWorkers();

  // The process's pool, which the frame steps of object instances share; its helpers start when
  // a job first needs them and stop when the process ends.
  static L3DAnimWorkers& Shared();

  // Runs job(context, item) for items 0 to items - 1 on up to `threads` threads and returns when
  // all are done. Helper threads start when first needed. The helpers serve one job at a time: a
  // job started on another thread while one runs (two engines stepping in one process) runs on
  // its caller alone. Never called from inside a job. An exception that an item throws (the
  // fatal error) never leaves a helper: the other items still run, and Run raises the first one
  // thrown on the caller once all are done. (On the caller alone the exception ends the job.)
  void Run(uint32_t threads, uint32_t items, Job job, void* context);

  // The helper threads started so far.
  uint32_t Helpers() const;

 private:
  struct Start {
    L3DAnimWorkers* pool;
    uint32_t lane;
    uint64_t seen;
  };
  static uint32_t Entry(void* start);
  void Loop(uint32_t lane, uint64_t seen);
  // Takes and runs items of job `generation` until none is left.
  void Work(Job job, void* context, uint64_t generation, uint32_t items);

  std::mutex running_;  // held by the caller whose job the helpers serve
  std::vector<OMB_THREAD*> threads_;
  std::vector<Start> starts_;  // each helper's start record, reserved up front
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // The current job, read under the mutex together with its generation.
  Job job_ = nullptr;
  void* context_ = nullptr;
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
  std::mutex errorMutex_;
  std::exception_ptr error_;  // the first exception an item of the current job threw
};
