/*
 * Tests Wakeup, whose descriptor reads as ready to sleepUntilReadable while it is set. A second
 * set adds nothing, a sleep does not consume the set, clear ends it, and a set from another thread
 * ends a sleep that has already begun.
 */
#include "platform/kernel/Wakeup.h"

#include "platform/kernel/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr uint32_t kLong = 60000;  // a sleep that would fail the run if it were not cut short

TEST(Wakeup, SetEndsASleepOnItsDescriptorUntilCleared) {
  platform::Wakeup wakeup;
  ASSERT_GE(wakeup.descriptor(), 0);
  // A -1 entry in the list is passed beside the real descriptor.
  const int watched[] = {-1, wakeup.descriptor()};
  EXPECT_FALSE(wakeup.isSet());
  EXPECT_FALSE(platform::sleepUntilReadable(watched, 0));
  wakeup.set();
  wakeup.set();
  EXPECT_TRUE(wakeup.isSet());
  EXPECT_TRUE(platform::sleepUntilReadable(watched, kLong));
  EXPECT_TRUE(platform::sleepUntilReadable(watched, kLong));  // still set: not consumed by a sleep
  wakeup.clear();
  EXPECT_FALSE(wakeup.isSet());
  EXPECT_FALSE(platform::sleepUntilReadable(watched, 1));
}

TEST(Wakeup, AnotherThreadEndsASleepThatHasBegun) {
  platform::Wakeup wakeup;
  const int watched[] = {wakeup.descriptor()};
  std::atomic<bool> sleeping{false};
  std::atomic<bool> woken{false};
  std::thread sleeper([&] {
    // Raised just before the sleep, so the set below may come before or during it; either way the
    // sleep must return true.
    sleeping = true;
    woken = platform::sleepUntilReadable(watched, kLong);
  });
  while (!sleeping) std::this_thread::yield();
  wakeup.set();
  sleeper.join();
  EXPECT_TRUE(woken);
}

}  // namespace
