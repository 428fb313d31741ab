#include "platform/kernel/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

// A sleep may overrun when the machine is busy (tests run in parallel, beside a build), and a busy
// machine can delay several wake-ups in a row: the upper bound is checked on the best of up to
// fifty tries, which stop at the first one under it; everything else must hold on every try.
TEST(Clock, SystemCounterIsTenMegahertzAndMonotonic) {
  platform::Clock& clock = platform::clock();
  EXPECT_EQ(clock.counterFrequency(), 10000000u);
  uint32_t best = UINT32_MAX;
  for (int attempt = 0; attempt < 50 && best >= 30u; ++attempt) {
    const uint64_t ticks = clock.counter();
    const uint32_t milliseconds = clock.milliseconds();
    const auto start = std::chrono::steady_clock::now();
    platform::sleepMilliseconds(15);
    const auto real = std::chrono::steady_clock::now() - start;
    EXPECT_GE(real, std::chrono::milliseconds(15));
    const uint64_t counted = clock.counter() - ticks;
    EXPECT_GE(counted, 150000u);
    EXPECT_NEAR(static_cast<double>(counted) / 1e7, std::chrono::duration<double>(real).count(),
                0.001);
    const uint32_t elapsed = clock.milliseconds() - milliseconds;
    EXPECT_GE(elapsed, 15u);
    best = std::min(best, elapsed);
  }
  EXPECT_LT(best, 30u);
}

TEST(Clock, ReplacementIsInForceUntilRemoved) {
  struct Stopped final : platform::Clock {
    uint64_t counterFrequency() override { return 1000; }
    uint64_t counter() override { return 5; }
    uint32_t milliseconds() override { return 5; }
    void sleep(uint32_t) override { ++sleeps; }
    int sleeps = 0;
  } stopped;
  platform::setClock(&stopped);
  EXPECT_EQ(platform::clock().counter(), 5u);
  platform::sleepMilliseconds(1000);
  EXPECT_EQ(stopped.sleeps, 1);
  platform::setClock(nullptr);
  EXPECT_EQ(platform::clock().counterFrequency(), 10000000u);
}

}  // namespace
