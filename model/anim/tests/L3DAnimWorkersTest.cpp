#include "model/anim/L3DAnimWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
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

void count(void* context, uint32_t item) {
  static_cast<Tally*>(context)->runs[item].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace workerstest

// Every item runs exactly once, whatever the thread and item counts, job after job on one pool;
// the pool starts the helpers a job asks for and stops them when it goes.
TEST(AnimWorkers, RunsEveryItemOnce) {
  L3DAnimWorkers workers;
  struct Row {
    uint32_t threads, items;
  };
  for (const Row row :
       {Row{1, 5}, Row{4, 0}, Row{4, 1}, Row{3, 2}, Row{4, 1000}, Row{8, 7}, Row{2, 333}}) {
    for (int repeat = 0; repeat < 20; ++repeat) {
      workerstest::Tally tally(row.items);
      workers.Run(row.threads, row.items, &workerstest::count, &tally);
      for (uint32_t i = 0; i < row.items; ++i) {
        ASSERT_EQ(tally.runs[i].load(), 1u)
            << row.threads << " threads, " << row.items << " items: item " << i;
      }
    }
  }
  EXPECT_EQ(workers.Helpers(), 7u) << "the most threads asked for, less the caller";
}

#if defined(__SSE2__)
namespace workerstest {

struct Products {
  float tiny;
  std::vector<uint32_t> bits;
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<uint32_t> byHelpers{0};
};

void halve(void* context, uint32_t item) {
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
TEST(AnimWorkers, HelpersTakeTheCallersFloatControl) {
  L3DAnimWorkers workers;
  const uint32_t saved = _mm_getcsr();
  for (const uint32_t control : {saved | 0x8040u, saved & ~0x8040u}) {
    _mm_setcsr(control);
    workerstest::Products p;
    p.tiny = 1.0e-38f;
    p.bits.assign(64, 0xFFFFFFFFu);
    workers.Run(4, 64, &workerstest::halve, &p);
    _mm_setcsr(saved);
    EXPECT_GT(p.byHelpers.load(), 0u);
    const bool flush = (control & 0x8000u) != 0;
    for (uint32_t i = 0; i < 64; ++i) {
      EXPECT_EQ(p.bits[i] == 0u, flush) << "item " << i << ", control " << control;
    }
  }
}
#endif

// The count in force: a chosen count until 0 returns to the default, clamped to the most.
TEST(AnimWorkers, ThreadCountCanBeChosen) {
  const uint32_t byDefault = l3dSetAnimThreads(0);
  EXPECT_GE(byDefault, 1u);
  EXPECT_EQ(l3dSetAnimThreads(3), 3u);
  EXPECT_EQ(l3dAnimThreads(), 3u);
  EXPECT_EQ(l3dSetAnimThreads(1000), kL3DMaxAnimThreads);
  EXPECT_EQ(l3dSetAnimThreads(0), byDefault);
}

// Two threads that start jobs on one pool at once (two engines in one process) each get every
// item of their own job run once.
TEST(AnimWorkers, JobsFromTwoThreadsAtOnceEachRunWhole) {
  L3DAnimWorkers workers;
  std::atomic<uint32_t> wrong{0};
  auto caller = [&] {
    for (int repeat = 0; repeat < 200; ++repeat) {
      workerstest::Tally tally(300);
      workers.Run(4, 300, &workerstest::count, &tally);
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

void failOnFive(void* context, uint32_t item) {
  count(context, item);
  if (item == 5) throw std::runtime_error("item 5");
}

}  // namespace workerstest

// An item's exception reaches the caller of Run, after the other items, whichever thread ran it;
// the pool goes on serving the next job.
TEST(AnimWorkers, RaisesAnItemsExceptionOnTheCaller) {
  L3DAnimWorkers workers;
  for (int repeat = 0; repeat < 20; ++repeat) {
    workerstest::Tally tally(100);
    EXPECT_THROW(workers.Run(4, 100, &workerstest::failOnFive, &tally), std::runtime_error);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(tally.runs[i].load(), 1u) << i;
    workerstest::Tally after(50);
    workers.Run(4, 50, &workerstest::count, &after);
    for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(after.runs[i].load(), 1u) << i;
  }
}
