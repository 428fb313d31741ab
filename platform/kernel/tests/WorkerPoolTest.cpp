#include "platform/kernel/WorkerPool.h"

#include "platform/kernel/CurrentThread.h"
#include "platform/kernel/Processor.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace workerstest {

struct Tally {
  std::vector<std::atomic<uint32_t>> runs;
  explicit Tally(uint32_t items) : runs(items) {}
};

void count(void* context, uint32_t item, uint32_t) {
  static_cast<Tally*>(context)->runs[item].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace workerstest

// Every item runs exactly once, whatever the thread and item counts, job after job on one pool;
// the pool starts the helpers a job asks for and stops them when it goes.
TEST(WorkerPool, RunsEveryItemOnce) {
  platform::WorkerPool workers;
  struct Row {
    uint32_t threads, items;
  };
  for (const Row row :
       {Row{1, 5}, Row{4, 0}, Row{4, 1}, Row{3, 2}, Row{4, 1000}, Row{8, 7}, Row{2, 333}}) {
    for (int repeat = 0; repeat < 20; ++repeat) {
      workerstest::Tally tally(row.items);
      workers.run(row.threads, row.items, &workerstest::count, &tally);
      for (uint32_t i = 0; i < row.items; ++i) {
        ASSERT_EQ(tally.runs[i].load(), 1u)
            << row.threads << " threads, " << row.items << " items: item " << i;
      }
    }
  }
  EXPECT_EQ(workers.helpers(), 7u) << "the most threads asked for, less the caller";
}

#if defined(__SSE2__)
namespace workerstest {

struct Products {
  float tiny;
  std::vector<uint32_t> bits;
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<uint32_t> byHelpers{0};
};

void halve(void* context, uint32_t item, uint32_t) {
  auto& p = *static_cast<Products*>(context);
  // The caller's first item waits for a helper to run one, so that helpers surely take part
  // (the caller would otherwise often run every item before a helper wakes).
  if (std::this_thread::get_id() == p.caller) {
    while (p.byHelpers.load() == 0) std::this_thread::yield();
  }
  volatile float v = p.tiny;
  const float half = v * 0.5f;
  std::memcpy(&p.bits[item], &half, sizeof half);
  if (std::this_thread::get_id() != p.caller) p.byHelpers.fetch_add(1);
}

}  // namespace workerstest

// Helpers compute under the caller's floating-point control: with flush-to-zero a product too
// small for a normal float is zero on every thread, as on the caller.
TEST(WorkerPool, HelpersTakeTheCallersFloatControl) {
  platform::WorkerPool workers;
  const uint32_t saved = _mm_getcsr();
  for (const uint32_t control : {saved | 0x8040u, saved & ~0x8040u}) {
    _mm_setcsr(control);
    workerstest::Products p;
    p.tiny = 1.0e-38f;
    p.bits.assign(64, 0xFFFFFFFFu);
    workers.run(4, 64, &workerstest::halve, &p);
    _mm_setcsr(saved);
    EXPECT_GT(p.byHelpers.load(), 0u);
    const bool flush = (control & 0x8000u) != 0;
    for (uint32_t i = 0; i < 64; ++i) {
      EXPECT_EQ(p.bits[i] == 0u, flush) << "item " << i << ", control " << control;
    }
  }
}
#endif

// The count in force: a chosen count until 0 returns to the default, clamped to the most; the
// default is the variable's whole number when it holds one.
TEST(WorkerPool, ThreadCountCanBeChosen) {
  platform::WorkerCount threads("WORKER_POOL_TEST_THREADS");
  const uint32_t byDefault = threads.set(0);
  EXPECT_GE(byDefault, 1u);
  EXPECT_EQ(threads.set(3), 3u);
  EXPECT_EQ(threads.get(), 3u);
  EXPECT_EQ(threads.set(1000), platform::kMaxWorkerThreads);
  EXPECT_EQ(threads.set(0), byDefault);
  setenv("WORKER_POOL_TEST_COUNT", "5", 1);
  setenv("WORKER_POOL_TEST_BAD", "5x", 1);
  EXPECT_EQ(platform::WorkerCount("WORKER_POOL_TEST_COUNT").get(), 5u);
  EXPECT_EQ(platform::WorkerCount("WORKER_POOL_TEST_BAD").get(), byDefault);
  unsetenv("WORKER_POOL_TEST_COUNT");
  unsetenv("WORKER_POOL_TEST_BAD");
}

// The default by processors: one per processor, at most kMaxWorkerThreads or the kind's own most;
// one on two processors or fewer for a kind that does not take every processor there.
TEST(WorkerPool, DefaultCountFollowsTheProcessors) {
  using Few = platform::WorkerCount::FewProcessors;
  constexpr uint32_t kAll = platform::kMaxWorkerThreads;
  const struct {
    uint32_t processors;
    Few few;
    uint32_t most;
    uint32_t threads;
  } cases[] = {
      {1, Few::OneThread, kAll, 1},          {2, Few::OneThread, kAll, 1},
      {3, Few::OneThread, kAll, 3},          {8, Few::OneThread, kAll, 8},
      {1, Few::EveryProcessor, kAll, 1},     {2, Few::EveryProcessor, kAll, 2},
      {3, Few::EveryProcessor, kAll, 3},     {200, Few::EveryProcessor, kAll, kAll},
      {0, Few::EveryProcessor, kAll, 1},     {8, Few::EveryProcessor, 4, 4},
      {3, Few::EveryProcessor, 4, 3},        {2, Few::OneThread, 4, 1},
      {200, Few::EveryProcessor, 500, kAll}, {8, Few::EveryProcessor, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::WorkerCount::byProcessors(c.processors, c.few, c.most), c.threads)
        << c.processors << " processors, " << (c.few == Few::OneThread ? "one" : "every")
        << ", at most " << c.most;
  }
  // Without the variable a count takes its kind's default on this machine's processors.
  for (const Few few : {Few::OneThread, Few::EveryProcessor}) {
    EXPECT_EQ(platform::WorkerCount("WORKER_POOL_TEST_UNSET", few).get(),
              platform::WorkerCount::byProcessors(platform::processorCount(), few));
  }
}

// A job that starts right after another ends, with more items than the one before: a helper
// that ran the last item of the one before and looks for another must take nothing of the new
// job (it would run it with the old job's context, past that job's end, and count it finished in
// the new job, which then never ends). Two contexts, used in turn and kept alive, catch an item
// run under the wrong one; a finished count thrown off hangs the run.
TEST(WorkerPool, AJobRightAfterAnotherGetsNoneOfItsItemsRunUnderTheOldOne) {
  platform::WorkerPool workers;
  constexpr uint32_t kMostItems = 8;
  workerstest::Tally tallies[2] = {workerstest::Tally(kMostItems), workerstest::Tally(kMostItems)};
  uint32_t itemsOf[2] = {0, 0};
  auto exact = [&](uint32_t which) {
    for (uint32_t i = 0; i < kMostItems; ++i) {
      if (tallies[which].runs[i].load() != (i < itemsOf[which] ? 1u : 0u)) return false;
    }
    return true;
  };
  for (uint32_t round = 0; round < 20000; ++round) {
    const uint32_t which = round % 2, items = 2 + round % (kMostItems - 1);
    for (auto& r : tallies[which].runs) r.store(0);
    itemsOf[which] = items;
    workers.run(8, items, &workerstest::count, &tallies[which]);
    ASSERT_TRUE(exact(which)) << "round " << round << ", " << items << " items";
    if (round > 0) {
      ASSERT_TRUE(exact(1 - which)) << "the round before " << round;
    }
  }
}

// Two threads that start jobs on one pool at once (two engines in one process) each get every
// item of their own job run once.
TEST(WorkerPool, JobsFromTwoThreadsAtOnceEachRunWhole) {
  platform::WorkerPool workers;
  std::atomic<uint32_t> wrong{0};
  auto caller = [&] {
    for (int repeat = 0; repeat < 200; ++repeat) {
      workerstest::Tally tally(300);
      workers.run(4, 300, &workerstest::count, &tally);
      for (uint32_t i = 0; i < 300; ++i) {
        if (tally.runs[i].load() != 1u) wrong.fetch_add(1);
      }
    }
  };
  std::thread a(caller), b(caller);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0u);
}

namespace workerstest {

void failOnFive(void* context, uint32_t item, uint32_t lane) {
  count(context, item, lane);
  if (item == 5) throw std::runtime_error("item 5");
}

}  // namespace workerstest

// An item's exception reaches the caller of Run, after the other items, whichever thread ran it;
// the pool goes on serving the next job.
TEST(WorkerPool, RaisesAnItemsExceptionOnTheCaller) {
  platform::WorkerPool workers;
  for (int repeat = 0; repeat < 20; ++repeat) {
    workerstest::Tally tally(100);
    EXPECT_THROW(workers.run(4, 100, &workerstest::failOnFive, &tally), std::runtime_error);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(tally.runs[i].load(), 1u) << i;
    workerstest::Tally after(50);
    workers.run(4, 50, &workerstest::count, &after);
    for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(after.runs[i].load(), 1u) << i;
  }
}

namespace workerstest {

// The processors each lane of a job on `threads` threads runs on, the job started from a new
// thread bound to the processors of `callerMask` (0: left unbound). Each of the `threads` items
// waits until all have begun, so that every thread takes exactly one.
std::vector<cpu_set_t> lanePlaces(uint64_t callerMask, uint32_t threads) {
  std::vector<cpu_set_t> places(threads);
  std::atomic<uint32_t> begun{0};
  std::thread([&] {
    if (callerMask) {
      ASSERT_TRUE(platform::setCurrentThreadAffinity(callerMask));
    }
    platform::WorkerPool workers;
    workers.run(threads, threads, [&](uint32_t, uint32_t lane) {
      CPU_ZERO(&places[lane]);
      sched_getaffinity(0, sizeof places[lane], &places[lane]);
      begun.fetch_add(1);
      while (begun.load() < threads) std::this_thread::yield();
    });
  }).join();
  return places;
}

}  // namespace workerstest

// The game thread binds itself to one processor and starts the helpers: they must not inherit
// that binding (every helper would share the game thread's processor, and a job on several
// threads would be no faster than on one), nor run on that processor at all (woken after a light
// phase, they were placed on it and took it from the caller). They run on every other processor;
// the helpers of an unbound caller run on every processor of the process.
TEST(WorkerPool, HelpersOfABoundThreadRunOnEveryOtherProcessor) {
  const cpu_set_t& usable = platform::processAffinity();
  const uint32_t processors = uint32_t(CPU_COUNT(&usable));
  if (processors < 2) {
    GTEST_SKIP() << "one processor";
  }
  int first = 0;
  while (!CPU_ISSET(first, &usable)) ++first;
  cpu_set_t others = usable;
  CPU_CLR(first, &others);
  const uint32_t threads = std::min(processors + 1, platform::kMaxWorkerThreads);

  struct Case {
    const char* caller;
    uint64_t mask;  // the caller's binding (0: none)
    const cpu_set_t* helpers;
  };
  for (const Case& c :
       {Case{"bound to the first processor", 1, &others}, Case{"unbound", 0, &usable}}) {
    const std::vector<cpu_set_t> places = workerstest::lanePlaces(c.mask, threads);
    if (c.mask) {
      EXPECT_EQ(CPU_COUNT(&places[0]), 1) << c.caller;
      EXPECT_TRUE(CPU_ISSET(first, &places[0])) << c.caller;
    }
    for (uint32_t lane = 1; lane < threads; ++lane) {
      EXPECT_TRUE(CPU_EQUAL(&places[lane], c.helpers))
          << c.caller << ", helper " << lane << ": " << CPU_COUNT(&places[lane])
          << " processors, caller's " << (CPU_ISSET(first, &places[lane]) ? "among them" : "not");
    }
  }
}

namespace workerstest {

// Items of an open job: each reads what the caller wrote for it before adding it, and waits for
// the item before it, which a thread took first (items are taken in order).
struct Chain {
  std::vector<uint32_t> values;  // written by the caller before it adds the item
  std::vector<std::atomic<uint32_t>> runs;
  std::vector<std::atomic<bool>> done;
  std::atomic<uint32_t> wrong{0};
  std::atomic<uint32_t> badLane{0};
  uint32_t lanes = 0;
  explicit Chain(uint32_t items) : values(items), runs(items), done(items) {}
};

void chainItem(void* context, uint32_t item, uint32_t lane) {
  auto& c = *static_cast<Chain*>(context);
  if (c.values[item] != item * 7 + 1) c.wrong.fetch_add(1);
  if (lane >= c.lanes) c.badLane.fetch_add(1);
  if (item > 0) {
    while (!c.done[item - 1].load(std::memory_order_acquire)) std::this_thread::yield();
  }
  c.runs[item].fetch_add(1, std::memory_order_relaxed);
  c.done[item].store(true, std::memory_order_release);
}

}  // namespace workerstest

// An open job runs the items added while it runs, each once and on a lane of the job, in an
// order that lets an item wait for the one before it; the caller may run items itself meanwhile
// and `finish` waits for the rest, also those added without waking a helper asleep. A `run` from
// the opener meanwhile runs on the caller alone, and the pool serves plain and open jobs after it.
TEST(WorkerPool, AnOpenJobRunsTheItemsAddedWhileItRuns) {
  using Wake = platform::WorkerPool::Wake;
  constexpr Wake kWakes[3] = {Wake::All, Wake::One, Wake::None};
  platform::WorkerPool workers;
  for (const uint32_t threads : {2u, 4u, 8u}) {
    for (int repeat = 0; repeat < 10; ++repeat) {
      constexpr uint32_t kItems = 600;
      workerstest::Chain chain(kItems);
      chain.lanes = threads;
      ASSERT_TRUE(workers.open(threads, &workerstest::chainItem, &chain));
      EXPECT_TRUE(workers.isOpen());
      uint32_t added = 0;
      for (uint32_t batch = 1; added < kItems; ++batch) {
        const uint32_t n = std::min(kItems - added, batch % 7 * 13 + 1);
        for (uint32_t i = added; i < added + n; ++i) chain.values[i] = i * 7 + 1;
        workers.add(n, kWakes[batch % 3]);
        added += n;
        if (batch % 3 == 0) workers.helpOne();
        if (batch % 5 == 0) {
          // Another job from the opener while its open job runs: on the caller alone.
          std::vector<uint32_t> lanes;
          workers.run(threads, 5, [&](uint32_t, uint32_t lane) { lanes.push_back(lane); });
          EXPECT_EQ(lanes, std::vector<uint32_t>(5, 0u));
        }
      }
      workers.finish();
      EXPECT_FALSE(workers.isOpen());
      for (uint32_t i = 0; i < kItems; ++i) ASSERT_EQ(chain.runs[i].load(), 1u) << i;
      EXPECT_EQ(chain.wrong.load(), 0u);
      EXPECT_EQ(chain.badLane.load(), 0u);
      workerstest::Tally after(100);
      workers.run(threads, 100, &workerstest::count, &after);
      for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(after.runs[i].load(), 1u) << i;
    }
  }
  // One thread has nothing to share: the caller runs its items itself.
  int unused = 0;
  EXPECT_FALSE(workers.open(1, &workerstest::count, &unused));
}

namespace workerstest {

// Items that wait until the test lets them go.
struct Gate {
  std::atomic<bool> open{false};
  Tally tally;
  explicit Gate(uint32_t items) : tally(items) {}
};

void gated(void* context, uint32_t item, uint32_t) {
  auto& g = *static_cast<Gate*>(context);
  while (!g.open.load(std::memory_order_acquire)) std::this_thread::yield();
  g.tally.runs[item].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace workerstest

// The items of an open job no thread took yet: those added, less the one a helper may hold
// (the items wait at the gate, so no helper takes a second); none once the job is finished.
TEST(WorkerPool, CountsTheItemsNoThreadTook) {
  platform::WorkerPool workers;
  workerstest::Gate gate(5);
  ASSERT_TRUE(workers.open(2, &workerstest::gated, &gate));
  EXPECT_EQ(workers.untaken(), 0u);
  workers.add(5, platform::WorkerPool::Wake::None);
  EXPECT_GE(workers.untaken(), 4u);
  EXPECT_LE(workers.untaken(), 5u);
  gate.open.store(true, std::memory_order_release);
  workers.finish();
  EXPECT_EQ(workers.untaken(), 0u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(gate.tally.runs[i].load(), 1u) << i;
}

namespace workerstest {

// Item 0 holds the thread that runs it until the test lets it go; every item records its lane.
struct Holding {
  std::atomic<bool> begun{false};
  std::atomic<bool> open{false};
  Tally tally;
  std::vector<std::atomic<uint32_t>> lanes;
  explicit Holding(uint32_t items) : tally(items), lanes(items) {}
};

void holding(void* context, uint32_t item, uint32_t lane) {
  auto& h = *static_cast<Holding*>(context);
  if (item == 0) {
    h.begun.store(true, std::memory_order_release);
    while (!h.open.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  h.lanes[item].store(lane, std::memory_order_relaxed);
  h.tally.runs[item].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace workerstest

// A pool sees the helpers of another pool's job while that job has items unfinished (its lanes
// but the caller's), and the threads that leaves of the process's processors; none once the job
// is done, nor for a job of one lane, nor for its own job.
TEST(WorkerPool, SeesTheHelpersAtWorkInOtherPools) {
  using Wake = platform::WorkerPool::Wake;
  const uint32_t processors = platform::processorCount();
  platform::WorkerPool drawing, stepping;
  EXPECT_EQ(stepping.helpersAtWorkElsewhere(), 0u);
  EXPECT_EQ(stepping.threadsBesideOthers(4), std::min(4u, processors));
  for (const uint32_t lanes : {2u, 3u}) {
    workerstest::Holding h(3);
    ASSERT_TRUE(drawing.open(lanes, &workerstest::holding, &h));
    // An open job with nothing added holds no processor.
    EXPECT_EQ(stepping.helpersAtWorkElsewhere(), 0u) << lanes;
    drawing.add(3, Wake::All);
    EXPECT_EQ(stepping.helpersAtWorkElsewhere(), lanes - 1) << lanes;
    EXPECT_EQ(drawing.helpersAtWorkElsewhere(), 0u) << lanes;
    const uint32_t left = processors > lanes - 1 ? processors - (lanes - 1) : 1u;
    EXPECT_EQ(stepping.threadsBesideOthers(8), std::clamp(left, 1u, 8u)) << lanes;
    EXPECT_EQ(stepping.threadsBesideOthers(1), 1u) << lanes;
    h.open.store(true, std::memory_order_release);
    drawing.finish();
    EXPECT_EQ(stepping.helpersAtWorkElsewhere(), 0u) << lanes;
  }
  // A job the caller runs alone (one lane) has no helper at work.
  workerstest::Tally tally(4);
  ASSERT_FALSE(drawing.open(1, &workerstest::count, &tally));
  EXPECT_EQ(stepping.helpersAtWorkElsewhere(), 0u);
}

// While the one helper is held in the first item (and so looks for none), the caller runs the
// items it is given an end for one at a time, those numbered below the end and no other; the
// finish runs the rest.
TEST(WorkerPool, TheCallerHelpsOnlyWithItemsBelowTheEndItGives) {
  using Wake = platform::WorkerPool::Wake;
  platform::WorkerPool workers;
  workerstest::Holding h(4);
  ASSERT_TRUE(workers.open(2, &workerstest::holding, &h));
  workers.add(1, Wake::All);
  while (!h.begun.load(std::memory_order_acquire)) std::this_thread::yield();
  EXPECT_FALSE(workers.helperLooking());
  workers.add(3, Wake::None);
  EXPECT_FALSE(workers.helpOne(1));
  EXPECT_TRUE(workers.helpOne(3));
  EXPECT_EQ(h.tally.runs[1].load(), 1u);
  EXPECT_EQ(h.tally.runs[2].load(), 0u);
  EXPECT_TRUE(workers.helpOne(3));
  EXPECT_FALSE(workers.helpOne(3));
  EXPECT_EQ(h.tally.runs[3].load(), 0u);
  EXPECT_EQ(h.lanes[1].load(), 0u);
  EXPECT_EQ(h.lanes[2].load(), 0u);
  h.open.store(true, std::memory_order_release);
  workers.finish();
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(h.tally.runs[i].load(), 1u) << i;
  EXPECT_NE(h.lanes[0].load(), 0u);
}

namespace workerstest {

// Items that each wait until all of them have begun: n of them end only on n threads at once.
struct Meeting {
  uint32_t expected = 0;
  std::atomic<uint32_t> arrived{0};
  std::atomic<uint64_t> lanes{0};  // a bit per lane that ran an item
};

void meet(void* context, uint32_t, uint32_t lane) {
  auto& m = *static_cast<Meeting*>(context);
  m.lanes.fetch_or(uint64_t(1) << lane, std::memory_order_relaxed);
  m.arrived.fetch_add(1, std::memory_order_acq_rel);
  while (m.arrived.load(std::memory_order_acquire) < m.expected) std::this_thread::yield();
}

// True when every thread of the process but the caller sleeps (the state in /proc/self/task).
bool othersAsleep() {
  const std::string self = std::to_string(gettid());
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return true;
  bool asleep = true;
  while (const dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.' || self == e->d_name) continue;
    const std::string path = std::string("/proc/self/task/") + e->d_name + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) continue;
    char text[256] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const char* close = n > 0 ? std::strrchr(text, ')') : nullptr;
    if (close && close[1] == ' ' && close[2] != 'S') asleep = false;
  }
  closedir(tasks);
  return asleep;
}

}  // namespace workerstest

// Items added to an open job while every helper sleeps reach as many helpers as there are items
// without the caller's help: with one sleeper woken per addition the others are woken by the
// helpers that take the items, and a wake-up never falls to a helper the job leaves out (one
// started by an earlier job on more threads), which would leave an item untaken. The items meet
// (each ends only once all have begun), so they end only on that many helpers at once; the caller
// takes none before they all began.
TEST(WorkerPool, ItemsAddedToSleepingHelpersReachAsManyHelpers) {
  using Wake = platform::WorkerPool::Wake;
  struct Case {
    uint32_t threadsBefore;  // of a job run first, which starts the helpers
    uint32_t threads;
    uint32_t items;
    Wake wake;
  };
  const Case cases[] = {
      {4, 4, 3, Wake::One}, {4, 4, 3, Wake::All}, {6, 3, 2, Wake::One},
      {6, 3, 2, Wake::All}, {2, 2, 1, Wake::One}, {5, 5, 2, Wake::One},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threadsBefore << " then " << c.threads << " threads, "
                                    << c.items << " items, wake " << int(c.wake));
    // Helpers that sleep as soon as they find nothing.
    platform::WorkerPool workers(std::chrono::microseconds(0));
    workerstest::Tally first(c.threadsBefore * 4);
    workers.run(c.threadsBefore, c.threadsBefore * 4, &workerstest::count, &first);
    workerstest::Meeting meeting;
    meeting.expected = c.items;
    ASSERT_TRUE(workers.open(c.threads, &workerstest::meet, &meeting));
    while (!workerstest::othersAsleep()) std::this_thread::yield();
    workers.add(c.items, c.wake);
    while (meeting.arrived.load(std::memory_order_acquire) < c.items) std::this_thread::yield();
    workers.finish();
    const uint64_t lanes = meeting.lanes.load();
    EXPECT_EQ(lanes & 1, 0u) << "the caller ran an item";
    EXPECT_EQ(uint32_t(__builtin_popcountll(lanes)), c.items);
    EXPECT_LT(lanes, uint64_t(1) << c.threads) << "a lane the job leaves out ran an item";
  }
}

// Helpers told that nothing follows (rest) sleep instead of looking, here where they would look
// for an hour; the items added next reach them without the caller's help (the meeting items end
// only on two helpers at once), and after those, and after a job started later, they look again.
TEST(WorkerPool, RestingHelpersSleepUntilTheNextItemsOrJob) {
  platform::WorkerPool workers(std::chrono::hours(1));
  workerstest::Meeting meeting;
  meeting.expected = 2;
  ASSERT_TRUE(workers.open(3, &workerstest::meet, &meeting));
  while (workers.helpers() < 2 || !workers.helperLooking()) std::this_thread::yield();
  workers.rest();
  while (!workerstest::othersAsleep()) std::this_thread::yield();
  workers.add(2, platform::WorkerPool::Wake::One);
  while (meeting.arrived.load(std::memory_order_acquire) < 2) std::this_thread::yield();
  while (!workers.helperLooking()) std::this_thread::yield();
  workers.finish();
  EXPECT_EQ(meeting.lanes.load(), 0b110u) << "both helpers, not the caller";

  workers.rest();
  while (!workerstest::othersAsleep()) std::this_thread::yield();
  workerstest::Tally tally(50);
  workers.run(3, 50, &workerstest::count, &tally);
  for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(tally.runs[i].load(), 1u) << i;
  while (!workers.helperLooking()) std::this_thread::yield();
}

// An item of an open job that throws: the other items still run, and `finish` raises it.
TEST(WorkerPool, AnOpenJobRaisesAnItemsExceptionAtTheFinish) {
  platform::WorkerPool workers;
  workerstest::Tally tally(100);
  ASSERT_TRUE(workers.open(4, &workerstest::failOnFive, &tally));
  workers.add(60);
  workers.add(40);
  EXPECT_THROW(workers.finish(), std::runtime_error);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(tally.runs[i].load(), 1u) << i;
  EXPECT_FALSE(workers.isOpen());
  workerstest::Tally after(50);
  workers.run(4, 50, &workerstest::count, &after);
  for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(after.runs[i].load(), 1u) << i;
}

namespace workerstest {

// Items that wait until every helper of a job of three threads has run one, so that both take
// part (the caller would otherwise often run them all before a helper wakes); the first item of
// lane 2 runs for 5 ms of its thread's processor time.
struct EveryLane {
  std::atomic<uint32_t> lanes{0};  // a bit per lane that ran an item
};

void markLane(void* context, uint32_t, uint32_t lane) {
  auto& e = *static_cast<EveryLane*>(context);
  if (lane == 2 && !(e.lanes.load() & 4u)) {
    timespec start{}, now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do {
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 5000000L);
  }
  e.lanes.fetch_or(1u << lane);
  while ((e.lanes.load() & 6u) != 6u) std::this_thread::yield();
}

// A reading that says the helpers waited for a processor half of their time, in steps of 10 ms:
// helpers with work for the whole of a 20 ms window, enough to judge it.
struct Waiting {
  uint32_t readings = 0;
  platform::WorkerThrottle::Reading sum;
};

bool halfWaiting(void* context, platform::WorkerThrottle::Reading& reading) {
  auto& w = *static_cast<Waiting*>(context);
  ++w.readings;
  w.sum.ran += std::chrono::milliseconds(10);
  w.sum.waited += std::chrono::milliseconds(10);
  reading = w.sum;
  return true;
}

}  // namespace workerstest

// The helpers' scheduling sums the time of the helpers of the lanes asked for.
TEST(WorkerPool, ReadsTheSchedulingOfTheHelpersOfTheLanesAskedFor) {
  platform::WorkerPool workers;
  platform::WorkerThrottle::Reading none;
  if (!workers.helperScheduling(3, none)) GTEST_SKIP() << "the system tells no thread's scheduling";
  EXPECT_EQ(none.ran.count(), 0) << "no helper yet";
  workerstest::EveryLane e;
  workers.run(3, 8, &workerstest::markLane, &e);
  // Lanes 1 and 2, then lane 1 alone: the second sum lacks the 5 ms lane 2 ran.
  platform::WorkerThrottle::Reading two, one;
  ASSERT_TRUE(workers.helperScheduling(3, two));
  ASSERT_TRUE(workers.helperScheduling(2, one));
  EXPECT_GT(one.ran.count(), 0);
  EXPECT_GE(two.ran - one.ran, std::chrono::milliseconds(4));
}

// Helpers that wait for a processor half of their time take a thread off the next jobs, once two
// windows of readings in a row have passed; a count of one reads nothing.
TEST(WorkerPool, TakesAThreadOffWhileTheHelpersWaitForAProcessor) {
  platform::WorkerPool workers;
  workerstest::Waiting w;
  workers.takeSchedulingFrom(&workerstest::halfWaiting, &w);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(workers.threadsNow(1), 1u);
  EXPECT_EQ(w.readings, 0u);
  uint32_t threads = 0;
  while (w.readings < 2) threads = workers.threadsNow(4);
  EXPECT_EQ(threads, 4u) << "one window";
  while (w.readings < 3) threads = workers.threadsNow(4);
  EXPECT_EQ(threads, 3u);
  EXPECT_EQ(workers.threadsNow(4), 3u);
}
