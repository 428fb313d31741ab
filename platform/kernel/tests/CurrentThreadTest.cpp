/*
 * Checks thread ids and processor binding: each thread gets its own nonzero id that stays the same
 * across calls, binding with 1 puts the thread on the first processor of the process's set while 0
 * is refused, and a thread that inherits a one-processor binding can widen back to the process's
 * set.
 */
#include "platform/kernel/CurrentThread.h"

#include "platform/kernel/Processor.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CurrentThread, IdsAreNonZeroAndDifferPerThread) {
  const uint32_t self = platform::currentThreadId();
  EXPECT_NE(self, 0u);
  EXPECT_EQ(platform::currentThreadId(), self);
  uint32_t other = 0;
  std::thread([&] { other = platform::currentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, self);
}

TEST(CurrentThread, AffinityIsBestEffort) {
  EXPECT_GE(platform::processorCount(), 1u);
  int first = 0;
  // The scan stops at 63, so first stays in range even if no lower processor is in the set.
  while (first < 63 && !CPU_ISSET(first, &platform::processAffinity())) {
    ++first;
  }
  // Binding happens on a separate thread so the test's own thread keeps its affinity.
  std::thread([first] {
    EXPECT_FALSE(platform::setCurrentThreadAffinity(0));
    EXPECT_TRUE(platform::setCurrentThreadAffinity(1));
    EXPECT_EQ(sched_getcpu(), first);
  }).join();
}

// A std::thread started by a thread bound to one processor inherits that binding; taking the
// process's set back undoes it.
TEST(CurrentThread, UseProcessAffinityUndoesAnInheritedBinding) {
  if (platform::processorCount() < 2) {
    GTEST_SKIP() << "one processor";
  }
  cpu_set_t inherited, widened;
  CPU_ZERO(&inherited);
  CPU_ZERO(&widened);
  std::thread([&] {
    ASSERT_TRUE(platform::setCurrentThreadAffinity(1));
    // Created while its parent is bound, so it starts with the single-processor set.
    std::thread([&] {
      sched_getaffinity(0, sizeof inherited, &inherited);
      EXPECT_TRUE(platform::useProcessAffinity());
      sched_getaffinity(0, sizeof widened, &widened);
    }).join();
  }).join();
  // The sets are checked after both joins, from values the inner thread recorded.
  EXPECT_EQ(CPU_COUNT(&inherited), 1);
  EXPECT_TRUE(CPU_EQUAL(&widened, &platform::processAffinity()));
}

}  // namespace
