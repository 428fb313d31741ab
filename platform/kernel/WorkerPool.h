#pragma once

// Threads a job is shared with. A job is a number of items; the caller's thread and the helper
// threads take items one at a time until none is left, and `run` returns when every item is
// done. Each thread has a lane number (0 for the caller, 1 up for helpers) so that it can use
// state of its own; which lane runs an item is left to chance, so items must give the same
// result on every lane and touch nothing another item touches. A helper that is slow to wake (on
// a busy machine) simply finds no item left: a job never waits for a thread to be scheduled, only
// for the items begun. Helpers run a job under the caller's floating-point control state
// (flush-to-zero, denormals-are-zero, rounding), so that an item gives the same bits on every
// lane.
//
// Where helpers run: a std::thread inherits its creator's binding, and the game thread binds
// itself to one processor, so the helpers of a thread bound to one processor of several run on
// all the others; an unbound caller's helpers run on every processor of the process. Helpers
// allowed on the caller's processor, woken after a light phase (frames whose draws stay on the
// caller), were often placed on it and took it from the caller, which then waited to run while
// other processors stood idle. Each helper bound to a processor of its own would keep them
// apart from one another too, but a helper could then not leave a processor that other work
// takes, and every item waiting on it would wait as long.
//
// Waking a helper costs the thread that wakes it a system call and, across processors, an
// interrupt: the thread that adds items wakes nobody while a helper is awake and looking for
// them, and a helper that stops looking to take one, the last to look, wakes a sleeper for what
// is left, so that the wake-ups fall on the helpers rather than on the caller. A helper woken
// looks for items a while again before it sleeps, also when another took the item it was woken
// for. Looking holds a processor, though, that the process's other threads and other programs
// (a window server copying the frame just shown) could use: a caller that knows nothing follows
// for a while says so (`rest`), and the helpers that find nothing then sleep at once.
//
// The helpers serve one job at a time: a job started on another thread while one runs (two
// engines in one process) runs on its caller alone. An exception an item throws never leaves a
// helper: the other items still run, and `run` raises the first one thrown on the caller once
// all are done (on the caller alone the exception ends the job). Starting a job allocates
// nothing once the helpers it asks for have started.

#include "platform/kernel/WorkerThrottle.h"

#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace platform {

// The most threads a job runs on.
constexpr uint32_t kMaxWorkerThreads = 64;

// A process-wide thread count for one kind of job: the number of processors the process may use
// by default, the environment variable named when it holds a whole number from 1, or what `set`
// chose last. On two processors or fewer a kind defaults to one thread unless it says it takes
// every processor there: the sound mixer and the session worker want the other one, and a job
// whose caller waits often for items a helper took pays dearly whenever that helper is held off
// its processor; a kind whose caller waits once a frame loses little then and gains the most.
// A kind may name the most threads its default takes on many processors (`most`): past that
// count its jobs gained nothing where they were measured and lost to the traffic between
// processors. The variable and `set` are not held to it.
class WorkerCount {
 public:
  enum class FewProcessors { OneThread, EveryProcessor };
  explicit constexpr WorkerCount(const char* variable, FewProcessors few = FewProcessors::OneThread,
                                 uint32_t most = kMaxWorkerThreads)
      : variable_(variable), few_(few), most_(most) {}
  // The count the next jobs use.
  uint32_t get() const;
  // Sets the count for the following jobs (clamped to kMaxWorkerThreads); 0 returns to the
  // default. Answers the count now in force.
  uint32_t set(uint32_t count);
  // The default on `processors` processors when the variable holds no count.
  static uint32_t byProcessors(uint32_t processors, FewProcessors few,
                               uint32_t most = kMaxWorkerThreads);

 private:
  const char* variable_;
  FewProcessors few_;
  uint32_t most_;
  std::atomic<uint32_t> chosen_{0};           // 0: the default
  mutable std::atomic<uint32_t> default_{0};  // 0: not read yet
};

class WorkerPool {
 public:
  using Job = void (*)(void* context, uint32_t item, uint32_t lane);

  // `helperSpin`: how long an idle helper keeps looking for the next job before it sleeps, so
  // that jobs following one another closely do not each pay for waking it.
  explicit WorkerPool(std::chrono::microseconds helperSpin = std::chrono::microseconds(20));
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Runs job(context, item, lane) for items 0 to items - 1 on up to `threads` threads (lanes 0
  // to threads - 1) and returns when all are done. Helper threads start when first needed; when
  // no more can be started the job runs on those there are. Never called from inside a job.
  void run(uint32_t threads, uint32_t items, Job job, void* context);

  // The same with a callable taking (item, lane).
  template <class F>
  void run(uint32_t threads, uint32_t items, F&& f) {
    using Callable = std::remove_reference_t<F>;
    run(
        threads, items,
        [](void* context, uint32_t item, uint32_t lane) {
          (*static_cast<Callable*>(context))(item, lane);
        },
        const_cast<void*>(static_cast<const void*>(&f)));
  }

  // An open job: the caller adds items while the helpers run those added before, and goes on
  // with its own work meanwhile. Items are numbered from 0 in the order they are added and taken
  // in that order, so an item may wait for earlier ones. `open` answers false when the job cannot
  // be shared (one thread, or the helpers serve another caller's job): the caller then runs its
  // items itself. Until `finish` the helpers serve this job alone: a `run` meanwhile, also the
  // opener's, runs on its caller alone, and another `open` answers false.
  bool open(uint32_t threads, Job job, void* context);
  // Makes `count` more items of the open job available; what the caller wrote for them before
  // is visible to the thread that runs them. `wake` says whether helpers asleep are woken for
  // them: a helper awake takes them in any case, and `helpOne` and `finish` run on the caller
  // whatever no helper took, so items added without waking anyone still run.
  enum class Wake { All, One, None };
  void add(uint32_t count, Wake wake = Wake::All);
  // Items of the open job added and not yet taken by a thread (read without ordering: a hint).
  uint32_t untaken() const;
  // True while a helper is awake and looking for items (read without ordering: a hint).
  bool helperLooking() const { return spinning_.load(std::memory_order_relaxed) > 0; }
  // Says that no job and no item follows soon (the last of a frame's work was handed over):
  // the helpers that find nothing to take sleep at once rather than look for the next, until
  // a job starts or items are added. Nothing that was handed over is left untaken: a helper
  // still takes what it finds, and `finish` and the wait of `run` run the rest on the caller.
  void rest();
  // Runs the next item of the open job on the caller's thread (lane 0) when one is left to take
  // and its number is below `end`; false when none is.
  bool helpOne(uint32_t end = UINT32_MAX);
  // Runs the items left on the caller too, waits until every item added is done and closes the
  // job; raises the first exception an item threw.
  void finish();
  // True when the caller's floating-point control is still the one the open job's helpers took
  // when it opened (items added after a change would run under the old one).
  bool underCallersFloatControl() const;
  bool isOpen() const { return openedBy_.load(std::memory_order_relaxed) != std::thread::id(); }

  // The helper threads started so far.
  uint32_t helpers() const;

  // The threads of `wanted` that the next jobs should use: fewer while other work holds the
  // helpers off their processors, as the throttle (WorkerThrottle.h) judges from their
  // scheduling, read every few calls once a window or a rest has ended. Called by the thread
  // that starts the jobs.
  uint32_t threadsNow(uint32_t wanted);
  // The helpers of the process's other pools whose jobs have items added and not yet finished
  // (each such pool's lanes but the caller's): they hold processors now, as a drawn frame's
  // raster helpers do while the game thread steps the next frame. Read without ordering: a hint.
  uint32_t helpersAtWorkElsewhere() const;
  // `wanted` threads, or fewer when the helpers at work in other pools leave fewer of the
  // process's processors (at least one: the caller's).
  uint32_t threadsBesideOthers(uint32_t wanted) const;
  // The scheduling of the helpers of lanes below `threads` summed since they started (each
  // one's schedstat); false when the system does not tell it.
  bool helperScheduling(uint32_t threads, WorkerThrottle::Reading& reading) const;
  // Where `threadsNow` takes its readings from: the helpers' own scheduling by default, or a
  // function given here (with its context; null returns to the default).
  using SchedulingSource = bool (*)(void* context, WorkerThrottle::Reading& reading);
  void takeSchedulingFrom(SchedulingSource source, void* context);

 private:
  // `place`: the processors the helper runs on; none: every processor of the process.
  void loop(uint32_t lane, uint64_t seen, const cpu_set_t& place);
  // Starts job `job` with `items` items (more may be added to an open job); answers its
  // generation.
  uint64_t begin(uint32_t threads, uint32_t items, Job job, void* context, bool open);
  // Takes and runs items of job `generation` numbered below `end` until none is left or `limit`
  // have run; answers how many ran.
  uint32_t work(Job job, void* context, uint64_t generation, uint32_t lane,
                uint32_t limit = UINT32_MAX, uint32_t end = UINT32_MAX);
  // True when an item of job `generation` is available and not yet taken.
  bool itemLeft(uint64_t generation) const;
  // Waits until every item added to the current job is done, then raises its first exception.
  void waitAll();
  // Wakes one helper of the current job asleep on `wakes_`, or all of them.
  void wakeSleepers(bool all);

  const std::chrono::microseconds helperSpin_;
  std::mutex running_;  // held by the caller whose job the helpers serve
  std::vector<std::thread> threads_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  // The current job, read under the mutex together with its generation.
  Job job_ = nullptr;
  void* context_ = nullptr;
  uint32_t lanes_ = 0;                 // helpers with a lane below this take part
  std::atomic<uint32_t> jobLanes_{0};  // lanes_, for other pools' looks without the mutex
  bool open_ = false;
  uint32_t floatControl_ = 0;  // the caller's floating-point control register
  uint64_t generation_ = 0;
  bool stopping_ = false;
  std::atomic<uint64_t> published_{0};  // generation_, for waiting without the mutex
  // The next item to take, with the job's generation in the upper 32 bits, so that a helper
  // still holding an earlier job's number takes nothing from a later one. Taking an item and
  // counting it finished write this and `finished_` once an item each: each has a cache line
  // of its own, apart from the counts every thread reads (available_, sleepers_, callerWaits_).
  alignas(64) std::atomic<uint64_t> ticket_{0};
  alignas(64) std::atomic<uint32_t> finished_{0};
  alignas(64) std::atomic<uint32_t> available_{0};  // items of the current job that may be taken
  // Helpers asleep sleep on a word that whoever wakes them changes first (a futex: no mutex
  // between the thread that wakes and the one woken): those of the current job on `wakes_`, those
  // it leaves out on `jobWakes_`, which only a new job changes, so that a wake meant for an item
  // never falls to a helper that may not take it.
  std::atomic<uint32_t> sleepers_{0};      // helpers of the current job asleep on `wakes_`
  std::atomic<uint32_t> leftSleepers_{0};  // helpers left out of it, asleep on `jobWakes_`
  std::atomic<bool> callerWaits_{false};
  // Helpers awake and looking for a job or an item: written each time a helper starts and stops
  // looking, so on a line of its own, apart from the count of items every take reads.
  alignas(64) std::atomic<uint32_t> spinning_{0};
  // Set by `rest`, cleared by the next job or items: read at every look, written only when it
  // changes, so on a line of its own too.
  alignas(64) std::atomic<bool> resting_{false};
  alignas(64) std::atomic<uint32_t> wakes_{0};
  std::atomic<uint32_t> jobWakes_{0};
  alignas(64) std::mutex errorMutex_;
  std::exception_ptr error_;                 // the first exception an item of the current job threw
  std::atomic<std::thread::id> openedBy_{};  // the caller of an open job; none otherwise
  uint64_t openGeneration_ = 0;
  // The helpers' thread ids (by lane - 1), 0 until a helper has started.
  std::array<std::atomic<int32_t>, kMaxWorkerThreads> helperIds_{};
  WorkerThrottle throttle_;
  uint32_t throttleCalls_ = 0;
  SchedulingSource source_ = nullptr;
  void* sourceContext_ = nullptr;
};

}  // namespace platform
