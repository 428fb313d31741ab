#include "platform/kernel/WorkerPool.h"

#include "platform/kernel/CurrentThread.h"
#include "platform/kernel/Processor.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

// Rounds of looking for the end of a job before the caller sleeps.
constexpr uint32_t kCallerSpins = 3200;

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

uint32_t readDefault(const char* variable, WorkerCount::FewProcessors few, uint32_t most) {
  if (const char* env = variable ? std::getenv(variable) : nullptr; env && *env) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(env, &end, 10);
    if (end && *end == '\0' && n >= 1) {
      return uint32_t(std::min<unsigned long>(n, kMaxWorkerThreads));
    }
  }
  return WorkerCount::byProcessors(processorCount(), few, most);
}

// Where the calling thread's helpers run (see WorkerPool.h): on the process's processors other
// than the caller's when the caller is bound to one of several; none (every processor) else.
cpu_set_t helperPlace() {
  cpu_set_t place;
  CPU_ZERO(&place);
  cpu_set_t caller;
  CPU_ZERO(&caller);
  const cpu_set_t& usable = processAffinity();
  if (sched_getaffinity(0, sizeof caller, &caller) != 0 || CPU_COUNT(&caller) != 1 ||
      CPU_COUNT(&usable) < 2) {
    return place;
  }
  place = usable;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &caller)) CPU_CLR(cpu, &place);
  }
  return place;
}

// Adds a thread's time on a processor and its time ready to run without one (the first two
// fields of /proc/self/task/<id>/schedstat, in nanoseconds); false when they cannot be read.
bool addThreadScheduling(int32_t id, WorkerThrottle::Reading& reading) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(id));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[96];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  unsigned long long ran = 0, waited = 0;
  if (std::sscanf(text, "%llu %llu", &ran, &waited) != 2) return false;
  reading.ran += std::chrono::nanoseconds(ran);
  reading.waited += std::chrono::nanoseconds(waited);
  return true;
}

// Calls of threadsNow between looks at the clock: a draw costs microseconds, a look tens of
// nanoseconds.
constexpr uint32_t kCallsPerLook = 8;

}  // namespace

uint32_t WorkerCount::get() const {
  if (const uint32_t chosen = chosen_.load(std::memory_order_relaxed)) return chosen;
  uint32_t count = default_.load(std::memory_order_relaxed);
  if (count == 0) {
    count = readDefault(variable_, few_, most_);
    default_.store(count, std::memory_order_relaxed);
  }
  return count;
}

uint32_t WorkerCount::byProcessors(uint32_t processors, FewProcessors few, uint32_t most) {
  if (processors <= 2 && few == FewProcessors::OneThread) return 1u;
  return std::clamp<uint32_t>(processors, 1u, std::clamp<uint32_t>(most, 1u, kMaxWorkerThreads));
}

uint32_t WorkerCount::set(uint32_t count) {
  chosen_.store(std::min(count, kMaxWorkerThreads), std::memory_order_relaxed);
  return get();
}

namespace {

// Every pool of the process, for helpersAtWorkElsewhere. Never destroyed: a pool held by an
// object that outlives the other statics (a device kept in a global) leaves the list at exit.
std::mutex gPoolsMutex;
std::vector<const WorkerPool*>& pools() {
  static auto* all = new std::vector<const WorkerPool*>;
  return *all;
}

}  // namespace

WorkerPool::WorkerPool(std::chrono::microseconds helperSpin) : helperSpin_(helperSpin) {
  std::lock_guard<std::mutex> lock(gPoolsMutex);
  pools().push_back(this);
}

uint32_t WorkerPool::helpersAtWorkElsewhere() const {
  uint32_t helpers = 0;
  std::lock_guard<std::mutex> lock(gPoolsMutex);
  for (const WorkerPool* pool : pools()) {
    if (pool == this) continue;
    const uint32_t lanes = pool->jobLanes_.load(std::memory_order_relaxed);
    if (lanes > 1 && pool->finished_.load(std::memory_order_relaxed) !=
                         pool->available_.load(std::memory_order_relaxed)) {
      helpers += lanes - 1;
    }
  }
  return helpers;
}

uint32_t WorkerPool::threadsBesideOthers(uint32_t wanted) const {
  const uint32_t processors = processorCount();
  const uint32_t elsewhere = helpersAtWorkElsewhere();
  return std::clamp<uint32_t>(processors > elsewhere ? processors - elsewhere : 1u, 1u,
                              std::max(wanted, 1u));
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(gPoolsMutex);
    std::vector<const WorkerPool*>& all = pools();
    all.erase(std::find(all.begin(), all.end(), this));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    ++generation_;
    published_.store(generation_, std::memory_order_seq_cst);
  }
  wakeSleepers(true);
  jobWakes_.fetch_add(1, std::memory_order_seq_cst);
  jobWakes_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::wakeSleepers(bool all) {
  // A helper read the word before it counted itself asleep: it sleeps only while the word is
  // unchanged, so this change either keeps it awake or comes before the wake-up.
  wakes_.fetch_add(1, std::memory_order_seq_cst);
  if (all) {
    wakes_.notify_all();
  } else {
    wakes_.notify_one();
  }
}

uint32_t WorkerPool::helpers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uint32_t(threads_.size());
}

bool WorkerPool::helperScheduling(uint32_t threads, WorkerThrottle::Reading& reading) const {
  reading = {};
  for (uint32_t lane = 1; lane < std::min(threads, kMaxWorkerThreads); ++lane) {
    const int32_t tid = helperIds_[lane - 1].load(std::memory_order_acquire);
    if (tid != 0 && !addThreadScheduling(tid, reading)) return false;
  }
  return true;
}

void WorkerPool::takeSchedulingFrom(SchedulingSource source, void* context) {
  source_ = source;
  sourceContext_ = context;
}

uint32_t WorkerPool::threadsNow(uint32_t wanted) {
  if (wanted > 1 && ++throttleCalls_ % kCallsPerLook == 0) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    if (throttle_.due(now)) {
      // The helpers the jobs now use: one left out sleeps, and its scheduling says nothing.
      const uint32_t threads = throttle_.threads(wanted);
      WorkerThrottle::Reading reading;
      if (source_ ? source_(sourceContext_, reading) : helperScheduling(threads, reading)) {
        throttle_.observe(now, reading, wanted);
      }
    }
  }
  return throttle_.threads(wanted);
}

void WorkerPool::run(uint32_t threads, uint32_t items, Job job, void* context) {
  threads = std::clamp<uint32_t>(threads, 1, kMaxWorkerThreads);
  std::unique_lock<std::mutex> exclusive(running_, std::defer_lock);
  if (threads == 1 || items <= 1 ||
      openedBy_.load(std::memory_order_relaxed) == std::this_thread::get_id() ||
      !exclusive.try_lock()) {
    for (uint32_t i = 0; i < items; ++i) job(context, i, 0);
    return;
  }
  const uint64_t generation = begin(threads, items, job, context, false);
  work(job, context, generation, 0);
  waitAll();
}

bool WorkerPool::open(uint32_t threads, Job job, void* context) {
  threads = std::clamp<uint32_t>(threads, 1, kMaxWorkerThreads);
  if (threads == 1 || openedBy_.load(std::memory_order_relaxed) == std::this_thread::get_id() ||
      !running_.try_lock()) {
    return false;
  }
  openedBy_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  openGeneration_ = begin(threads, 0, job, context, true);
  return true;
}

void WorkerPool::rest() {
  if (!resting_.load(std::memory_order_relaxed)) resting_.store(true, std::memory_order_relaxed);
}

void WorkerPool::add(uint32_t count, Wake wake) {
  // More may follow: the helpers look for it again. Only a hint, without ordering: a helper that
  // still sees the rest sleeps as one whose look ended, and is woken below or by the helper that
  // takes these items.
  if (resting_.load(std::memory_order_relaxed)) resting_.store(false, std::memory_order_relaxed);
  // With a sleeping helper's store of sleepers_ and its load of available_, both sequentially
  // consistent: either it sees the items or this thread sees it asleep and wakes it.
  available_.fetch_add(count, std::memory_order_seq_cst);
  if (wake == Wake::None) return;
  // A helper looking for items takes them, or finds them once it stops looking (its count and
  // this load are sequentially consistent too); if it leaves some, it wakes a sleeper itself.
  if (wake == Wake::One && spinning_.load(std::memory_order_seq_cst) > 0) return;
  if (sleepers_.load(std::memory_order_seq_cst) > 0) wakeSleepers(wake == Wake::All);
}

uint32_t WorkerPool::untaken() const {
  const uint32_t taken = uint32_t(ticket_.load(std::memory_order_relaxed));
  const uint32_t added = available_.load(std::memory_order_relaxed);
  return added > taken ? added - taken : 0;
}

bool WorkerPool::underCallersFloatControl() const { return floatControl() == floatControl_; }

bool WorkerPool::helpOne(uint32_t end) {
  return work(job_, context_, openGeneration_, 0, 1, end) == 1;
}

void WorkerPool::finish() {
  work(job_, context_, openGeneration_, 0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }
  openedBy_.store(std::thread::id(), std::memory_order_relaxed);
  // The job is closed before the lock is given up, also when an item threw.
  std::unique_lock<std::mutex> exclusive(running_, std::adopt_lock);
  waitAll();
}

uint64_t WorkerPool::begin(uint32_t threads, uint32_t items, Job job, void* context, bool open) {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (threads_.size() + 1 < threads) {
      // A new helper waits for the jobs after those already run.
      const uint32_t lane = uint32_t(threads_.size()) + 1;
      const uint64_t seen = generation_;
      const cpu_set_t place = helperPlace();
      try {
        threads_.emplace_back([this, lane, seen, place] { loop(lane, seen, place); });
      } catch (const std::system_error&) {
        // No more threads to be had: the job runs on those there are.
        threads = uint32_t(threads_.size()) + 1;
        break;
      }
    }
    job_ = job;
    context_ = context;
    floatControl_ = floatControl();
    if (resting_.load(std::memory_order_relaxed)) resting_.store(false, std::memory_order_relaxed);
    lanes_ = threads;
    jobLanes_.store(threads, std::memory_order_relaxed);
    open_ = open;
    generation = ++generation_;
    // The ticket first: a helper still taking items of the job before (it finished its last
    // item and looks for another) must not see this job's count beside that job's ticket, take
    // an item past that job's end and count it finished in this one. Reading the count with
    // acquire, it then finds the ticket changed.
    ticket_.store(generation << 32, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    available_.store(items, std::memory_order_release);
    // Sequentially consistent with the loads of the sleepers' counts below, as a helper's count
    // and its load of this: either it sees the job or this thread sees it asleep.
    published_.store(generation, std::memory_order_seq_cst);
  }
  if (sleepers_.load(std::memory_order_seq_cst) > 0) wakeSleepers(true);
  if (leftSleepers_.load(std::memory_order_seq_cst) > 0) {
    jobWakes_.fetch_add(1, std::memory_order_seq_cst);
    jobWakes_.notify_all();
  }
  return generation;
}

void WorkerPool::waitAll() {
  // What is left are items other threads have begun.
  const uint32_t items = available_.load(std::memory_order_seq_cst);
  bool finished = false;
  for (uint32_t spin = 0; spin < kCallerSpins && !finished; ++spin) {
    finished = finished_.load(std::memory_order_seq_cst) == items;
    if (!finished) pause();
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

bool WorkerPool::itemLeft(uint64_t generation) const {
  const uint64_t ticket = ticket_.load(std::memory_order_acquire);
  return ticket >> 32 == (generation & 0xFFFFFFFFu) &&
         uint32_t(ticket) < available_.load(std::memory_order_seq_cst);
}

uint32_t WorkerPool::work(Job job, void* context, uint64_t generation, uint32_t lane,
                          uint32_t limit, uint32_t end) {
  // The job stays alive for as long as one of its items is unfinished: it is called only with
  // an item taken.
  uint32_t ran = 0;
  uint64_t ticket = ticket_.load(std::memory_order_acquire);
  while (ran < limit) {
    if (ticket >> 32 != (generation & 0xFFFFFFFFu)) break;
    const uint32_t item = uint32_t(ticket);
    // Acquire: what the caller wrote for the item before adding it.
    if (item >= end || item >= available_.load(std::memory_order_acquire)) break;
    if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) continue;
    // No exception may leave a thread's entry: the caller raises it once the job is done.
    try {
      job(context, item, lane);
    } catch (...) {
      std::lock_guard<std::mutex> lock(errorMutex_);
      if (!error_) error_ = std::current_exception();
    }
    ++ran;
    // With the caller's store of callerWaits_ and its load of finished_, both sequentially
    // consistent: either it sees this item finished or this thread sees it waiting. The caller
    // waits only once no more items are added.
    const uint32_t done = finished_.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (lane != 0 && callerWaits_.load(std::memory_order_seq_cst) &&
        done == available_.load(std::memory_order_seq_cst)) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
    ticket = ticket_.load(std::memory_order_acquire);
  }
  return ran;
}

void WorkerPool::loop(uint32_t lane, uint64_t seen, const cpu_set_t& place) {
  helperIds_[lane - 1].store(int32_t(gettid()), std::memory_order_release);
  // The thread that starts the helpers may be bound to one processor (the game thread is); a
  // std::thread inherits that binding, and the helpers would all share its processor.
  if (CPU_COUNT(&place) == 0 || pthread_setaffinity_np(pthread_self(), sizeof place, &place) != 0) {
    useProcessAffinity();
  }
  Job job = nullptr;
  void* context = nullptr;
  uint32_t control = 0;
  bool open = false;  // the job `seen` is open and this helper takes part in it
  // The job `seen` runs on fewer lanes than this helper's: the jobs that follow it closely most
  // likely do too, and a helper looking for them would only take processor time from those
  // that take part.
  bool left = false;
  // A new job, or more items of the open one.
  auto ready = [&] {
    return published_.load(std::memory_order_acquire) != seen || (open && itemLeft(seen));
  };
  // The same, read sequentially consistent after the helper counted itself asleep.
  auto due = [&] {
    return published_.load(std::memory_order_seq_cst) != seen || (open && itemLeft(seen));
  };
  // The caller said nothing follows soon (rest): no look.
  auto resting = [&] { return resting_.load(std::memory_order_relaxed); };
  for (;;) {
    if (!left && !resting()) {
      spinning_.fetch_add(1, std::memory_order_seq_cst);
      const auto until = std::chrono::steady_clock::now() + helperSpin_;
      for (uint32_t spin = 1; !ready(); ++spin) {
        pause();
        if (spin % 64 == 0 && (resting() || std::chrono::steady_clock::now() >= until)) break;
      }
      spinning_.fetch_sub(1, std::memory_order_seq_cst);
    }
    if (!ready()) {
      // Woken or not, the helper looks again: for a while when it takes part in the job, at
      // once (for a new job) when it is left out.
      std::atomic<uint32_t>& word = left ? jobWakes_ : wakes_;
      std::atomic<uint32_t>& count = left ? leftSleepers_ : sleepers_;
      const uint32_t before = word.load(std::memory_order_seq_cst);
      count.fetch_add(1, std::memory_order_seq_cst);
      if (!due()) word.wait(before, std::memory_order_seq_cst);
      count.fetch_sub(1, std::memory_order_seq_cst);
    }
    if (published_.load(std::memory_order_acquire) != seen) {
      std::lock_guard<std::mutex> lock(mutex_);
      seen = generation_;
      if (stopping_) return;
      open = false;
      left = lane >= lanes_;
      if (left) continue;
      job = job_;
      context = context_;
      control = floatControl_;
      open = open_;
    }
    if (left) continue;
    // The last helper looking takes an item: a sleeper is woken for those it leaves, by this
    // helper rather than by the caller, which adds them without waking anyone while one looks.
    if (open && spinning_.load(std::memory_order_seq_cst) == 0 && untaken() > 1 &&
        sleepers_.load(std::memory_order_seq_cst) > 0) {
      wakeSleepers(false);
    }
    setFloatControl(control);
    work(job, context, seen, lane);
  }
}

}  // namespace platform
