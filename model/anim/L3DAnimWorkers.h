#pragma once

// The threads that step animations beside the game thread: a worker pool
// (foundation/dbtl/DWorkerPool.h, which says how jobs are shared, how exceptions reach the
// caller and how a second caller is served). Items must give the same result on every thread
// and touch nothing another item touches.
//
// How many threads take part is the process's animation thread count: the number of processors
// by default (two processors included), the environment variable
// L3D_ANIM_THREADS (a whole number from 1) when set, or what `l3dSetAnimThreads` chose last. A
// count of 1 steps on the caller's thread alone, the reference every other count matches bit for
// bit.

#include "foundation/dbtl/DWorkerPool.h"

#include <cstdint>

// The most threads a job runs on.
constexpr uint32_t kL3DMaxAnimThreads = dbtl::kDMaxWorkerThreads;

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

  // The process's pool, which the frame steps of object instances share; its helpers start when
  // a job first needs them and stop when the process ends.
  static L3DAnimWorkers& Shared();

  // Runs job(context, item) for items 0 to items - 1 on up to `threads` threads and returns when
  // all are done (DWorkerPool::run).
  void Run(uint32_t threads, uint32_t items, Job job, void* context) {
    pool_.run(threads, items, [&](uint32_t item, uint32_t) { job(context, item); });
  }

  // An open job (DWorkerPool::open, add, finish): items added one by one run on the helpers
  // while the caller goes on with other work, and Finish runs what no helper took on the caller,
  // waits for the rest and raises the first exception an item threw. Open answers false when the
  // job cannot be shared (one thread, or the helpers serve another job); the caller then runs
  // its items itself. The job is given with its lane, as the pool calls it.
  using OpenJob = dbtl::DWorkerPool::Job;
  bool Open(uint32_t threads, OpenJob job, void* context) {
    return pool_.open(threads, job, context);
  }
  // The threads of `wanted` that the next jobs should use: fewer while other work holds the
  // helpers off their processors (DWorkerPool::threadsNow).
  uint32_t ThreadsNow(uint32_t wanted) { return pool_.threadsNow(wanted); }
  // `wanted` threads, or fewer when other pools' helpers at work (the raster's, drawing the
  // frame before) leave fewer processors (DWorkerPool::threadsBesideOthers).
  uint32_t ThreadsBesideOthers(uint32_t wanted) const { return pool_.threadsBesideOthers(wanted); }
  // One more item, a sleeping helper woken for it.
  void AddOne() { pool_.add(1, dbtl::DWorkerPool::Wake::One); }
  // More items, one sleeping helper woken for them: a helper that takes one and leaves some wakes
  // the next.
  void Add(uint32_t count) { pool_.add(count, dbtl::DWorkerPool::Wake::One); }
  // Items added and not yet taken by a thread (a hint).
  uint32_t Untaken() const { return pool_.untaken(); }
  void Finish() { pool_.finish(); }

  // The helper threads started so far.
  uint32_t Helpers() const { return pool_.helpers(); }

 private:
  // A frame runs one job, so helpers sleep between frames soon after a job.
  dbtl::DWorkerPool pool_;
};
