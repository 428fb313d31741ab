// The waits of the raster threads: a thread waiting for a state another thread reaches late
// sleeps instead of keeping its processor, and wakes for every change it waits for, however the
// change and the going to sleep fall together.

#include "platform/d3d9/raster/SpinWait.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace d3d9 {
namespace {

// The scheduler's state of thread `tid` of this process ('R' running or ready, 'S' asleep...).
char threadState(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The state follows the name, which is in parentheses and may hold spaces.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Waits until thread `tid` is asleep; false when it never is within `patience` (a waiter that
// keeps its processor: the test then fails instead of hanging).
bool becomesAsleep(pid_t tid, std::chrono::seconds patience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < end) {
    if (threadState(tid) == 'S') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(D3dWaitWord, AThreadWaitingLongSleepsAndWakesForTheValue) {
  struct Case {
    const char* what;
    bool counter;  // waits for a count others add to, else for a mark's value
  };
  for (const Case c : {Case{"mark", false}, Case{"counter", true}}) {
    SCOPED_TRACE(c.what);
    LineMark mark;
    WaitWord<uint32_t> count;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
      tid.store(pid_t(syscall(SYS_gettid)));
      if (c.counter) {
        waitUntil(count, [](uint32_t n) { return n == 3; });
      } else {
        waitForMark(mark, 7);
      }
      woke.store(true);
    });
    while (tid.load() == 0) std::this_thread::yield();
    // A value other than the one waited for wakes it, and it sleeps again.
    for (int step = 0; step < 2; ++step) {
      ASSERT_TRUE(becomesAsleep(tid.load(), std::chrono::seconds(30))) << "step " << step;
      EXPECT_FALSE(woke.load());
      if (c.counter) {
        count.add(1);
      } else {
        mark.store(6 - step);
      }
    }
    ASSERT_TRUE(becomesAsleep(tid.load(), std::chrono::seconds(30)));
    if (c.counter) {
      count.add(1);
    } else {
      mark.store(7);
    }
    waiter.join();
    EXPECT_TRUE(woke.load());
  }
}

// Two threads hand a turn back and forth through two marks, each waiting for its turn, many
// times: each turn is given either while the other spins or around the time it goes to sleep
// (one turn in a few is given late). A wake-up lost leaves both waiting for ever.
TEST(D3dWaitWord, NoTurnIsLostBetweenTwoThreads) {
  constexpr uint64_t kTurns = 4000;
  LineMark ping, pong;
  std::thread other([&] {
    for (uint64_t turn = 1; turn <= kTurns; ++turn) {
      waitForMark(ping, turn);
      if (turn % 5 == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(turn % 150));
      }
      pong.store(turn);
    }
  });
  for (uint64_t turn = 1; turn <= kTurns; ++turn) {
    if (turn % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(turn % 130));
    ping.store(turn);
    waitForMark(pong, turn);
  }
  other.join();
  EXPECT_EQ(pong.load(), kTurns);
}

// Several threads count into one word, now and then pausing, while another waits for the total
// with some work of its own to do meanwhile: the last add wakes it.
TEST(D3dWaitWord, AWaitForACountSeesTheLastAdd) {
  constexpr uint32_t kAdders = 4, kAdds = 2000;
  for (int round = 0; round < 20; ++round) {
    WaitWord<uint32_t> count;
    std::atomic<uint32_t> helped{0};
    std::vector<std::thread> adders;
    for (uint32_t a = 0; a < kAdders; ++a) {
      adders.emplace_back([&, a] {
        for (uint32_t i = 0; i < kAdds; ++i) {
          if ((i + a) % 500 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
          count.add(1);
        }
      });
    }
    waitUntil(
        count, [](uint32_t n) { return n == kAdders * kAdds; },
        [&] {
          if (helped.load(std::memory_order_relaxed) == 50) return false;
          helped.fetch_add(1, std::memory_order_relaxed);
          return true;
        });
    EXPECT_EQ(count.load(), kAdders * kAdds);
    for (std::thread& t : adders) t.join();
  }
}

}  // namespace
}  // namespace d3d9
