// The game thread binds itself to one processor and starts the raster helpers: they must not
// inherit that binding, or every helper shares the game thread's processor and drawing on
// several threads is no faster than on one.

#include "platform/d3d9/raster/RasterWorkers.h"
#include "platform/kernel/CurrentThread.h"
#include "platform/kernel/Processor.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <thread>

namespace d3d9 {
namespace {

TEST(D3dRasterWorkers, HelpersOfABoundThreadRunOnEveryProcessor) {
  if (platform::processorCount() < 2) {
    GTEST_SKIP() << "one processor";
  }
  std::atomic<bool> helperSeen{false};
  std::atomic<int> helperProcessors{0};
  std::atomic<bool> helperWidened{false};
  std::thread([&] {
    ASSERT_TRUE(platform::setCurrentThreadAffinity(1));
    RasterWorkers workers;
    // The caller's item waits until a helper has run one, so that a helper takes part.
    workers.run(4, 2, [&](uint32_t, uint32_t lane) {
      if (lane == 0) {
        while (!helperSeen.load()) std::this_thread::yield();
        return;
      }
      cpu_set_t set;
      CPU_ZERO(&set);
      sched_getaffinity(0, sizeof set, &set);
      helperProcessors.store(CPU_COUNT(&set));
      helperWidened.store(CPU_EQUAL(&set, &platform::processAffinity()));
      helperSeen.store(true);
    });
  }).join();
  ASSERT_TRUE(helperSeen.load());
  EXPECT_TRUE(helperWidened.load()) << helperProcessors.load() << " processors";
  EXPECT_EQ(helperProcessors.load(), CPU_COUNT(&platform::processAffinity()));
}

}  // namespace
}  // namespace d3d9
