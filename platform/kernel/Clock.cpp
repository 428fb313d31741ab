/*
 * Supplies the clock in force: a system clock that counts 100-nanosecond ticks of CLOCK_MONOTONIC
 * and sleeps on system timers, plus base-class sleeps that a replacement clock inherits. clock()
 * reads an atomic pointer that setClock swaps, so the free helpers reach whichever clock was
 * installed last. The base sleepUntil uses only counter() and sleep(), so a fake clock that
 * scripts those two drives it.
 */
#include "platform/kernel/Clock.h"

#include "platform/kernel/CurrentThread.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <vector>

namespace platform {

namespace {

uint64_t monotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

class SystemClock final : public Clock {
 public:
  uint64_t counterFrequency() override { return 10000000; }
  // Nanoseconds divided by 100 give the 10,000,000 ticks a second that counterFrequency states.
  uint64_t counter() override { return monotonicNanoseconds() / 100; }
  uint32_t milliseconds() override {
    return static_cast<uint32_t>(monotonicNanoseconds() / 1000000);
  }
  void sleep(uint32_t milliseconds) override {
    if (milliseconds == 0) {
      yieldThread();
      return;
    }
    timespec rest{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000};
    // nanosleep writes the time left into rest, so an interrupted sleep resumes for only what
    // remains.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }
  void sleepUntil(uint64_t deadline) override {
    // An absolute deadline on the clock the counter reads: the wake-up lands on it however long
    // the thread waited to run before the call, and an interrupted sleep resumes to the same end.
    const timespec end{static_cast<time_t>(deadline / 10000000),
                       static_cast<long>(deadline % 10000000) * 100};
    // clock_nanosleep returns the error number instead of setting errno, hence the direct
    // comparison with EINTR.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
    }
  }
};

SystemClock systemClock;
std::atomic<Clock*> current{&systemClock};

}  // namespace

void Clock::sleepUntil(uint64_t deadline) {
  const uint64_t frequency = counterFrequency();
  if (frequency == 0) return;
  for (uint64_t now = counter(); now < deadline; now = counter()) {
    const uint64_t rest = deadline - now;
    // Whole milliseconds, rounded up (in two steps, so that a far deadline cannot overflow).
    const uint64_t milliseconds =
        rest / frequency * 1000 + ((rest % frequency) * 1000 + frequency - 1) / frequency;
    // At 10,000,000 ticks a second, 15,000 ticks left give 0 + (15,000,000 + 9,999,999) /
    // 10,000,000 = 2 milliseconds; the loop then reads the counter again in case a sleep woke
    // early.
    sleep(static_cast<uint32_t>(milliseconds > UINT32_MAX ? UINT32_MAX : milliseconds));
  }
}

bool Clock::sleepUntilReadable(std::span<const int> descriptors, uint32_t milliseconds) {
  std::vector<pollfd> watched;
  watched.reserve(descriptors.size());
  for (const int descriptor : descriptors) {
    if (descriptor >= 0) watched.push_back({descriptor, POLLIN, 0});
  }
  // poll takes an int and treats a negative timeout as endless, so larger waits are capped at
  // INT_MAX.
  const int timeout =
      milliseconds > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(milliseconds);
  return ::poll(watched.data(), watched.size(), timeout) > 0;
}

Clock& clock() { return *current.load(std::memory_order_acquire); }

void setClock(Clock* replacement) {
  current.store(replacement ? replacement : &systemClock, std::memory_order_release);
}

void sleepMilliseconds(uint32_t milliseconds) { clock().sleep(milliseconds); }

bool sleepUntilReadable(std::span<const int> descriptors, uint32_t milliseconds) {
  return clock().sleepUntilReadable(descriptors, milliseconds);
}

}  // namespace platform
