#include "foundation/omb/ombTimer.h"

#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombLog.h"
#include "foundation/omb/ombSpinlock.h"
#include "platform/kernel/Clock.h"

#include <atomic>

namespace {

bool timerReady = false;
// The timer resolution in milliseconds. Sleeps here are exact to the millisecond without asking
// for a resolution, so the period is only remembered.
uint32_t timerPeriod = 0;
// Written at start-up and shut-down, read by every thread that paces.
std::atomic<uint64_t> frequency{0};  // 0 while the counter is off

// The millisecond clock, extended past the 32-bit wrap. Frame controllers of several threads
// read it, so the update is serialised.
OMB_SPINLOCK millisecondLock;
uint32_t lastMilliseconds = 0;
uint64_t accumulatedMilliseconds = 0;

}  // namespace

void ombTimerInit() {
  if (timerReady) {
    return;
  }
  timerReady = true;
  if (timerPeriod == 0) {
    timerPeriod = 1;
  }
  {
    OmbSpinLockHold hold(millisecondLock);
    lastMilliseconds = platform::clock().milliseconds();
    accumulatedMilliseconds = 0;
  }
  ombTimerSetEnable64(true);
  ombRegisterUninit(ombTimerUninit);
}

void ombTimerUninit() {
  if (!timerReady) {
    return;
  }
  timerReady = false;
  ombTimerSetEnable64(false);
  timerPeriod = 0;
}

void ombTimerSetEnable64(bool enable) {
  if (enable) {
    if (frequency != 0) {
      return;
    }
    const uint64_t counted = platform::clock().counterFrequency();
    if (counted == 0 || counted > OMB_TIMER_MAX_FREQUENCY) {
      return;  // the millisecond clock stays in force
    }
    frequency = counted;
    ombLogPrintf(OMB_LOG_INFORMATION, u"Information: [%s] enable performance counter(%I64d)",
                 "ombTimerSetEnable64", static_cast<long long>(counted));
    return;
  }
  if (frequency != 0) {
    frequency = 0;
    ombLogPrintf(OMB_LOG_INFORMATION, u"Information: [%s] disable performance counter",
                 "ombTimerSetEnable64");
  }
}

uint64_t ombTimerGetFrequency64() {
  const uint64_t counted = frequency;
  return counted != 0 ? counted : 1000;
}

uint64_t ombTimerGetCount64() {
  if (frequency != 0) {
    return platform::clock().counter();
  }
  OmbSpinLockHold hold(millisecondLock);
  const uint32_t now = platform::clock().milliseconds();
  accumulatedMilliseconds += static_cast<uint32_t>(now - lastMilliseconds);
  lastMilliseconds = now;
  return accumulatedMilliseconds;
}

// Both sleeps wait for an absolute deadline on the platform clock's counter and wake once, on
// it: there is no early wake-up to finish by polling, and the thread uses no processor time
// while it waits.
uint32_t ombTimerSleepMilliseconds(uint32_t milliseconds) {
  if (milliseconds == 0) {
    return 0;
  }
  platform::Clock& clock = platform::clock();
  const uint64_t counted = clock.counterFrequency();
  const uint32_t start = clock.milliseconds();
  uint32_t elapsed;
  // The millisecond time and the counter are readings of one clock, so one sleep normally ends
  // it; the loop covers a clock whose millisecond time lags its counter.
  while ((elapsed = clock.milliseconds() - start) < milliseconds) {
    const uint64_t rest = milliseconds - elapsed;
    if (counted == 0) {
      clock.sleep(static_cast<uint32_t>(rest));
    } else {
      clock.sleepUntil(clock.counter() + rest * (counted / 1000) +
                       (rest * (counted % 1000) + 999) / 1000);
    }
  }
  return elapsed;
}

uint64_t ombTimerSleep64(int64_t ticks) {
  if (ticks <= 0) {
    return 0;
  }
  if (frequency == 0) {
    const uint64_t milliseconds = static_cast<uint64_t>(ticks);
    return ombTimerSleepMilliseconds(
        milliseconds > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(milliseconds));
  }
  platform::Clock& clock = platform::clock();
  const uint64_t target = static_cast<uint64_t>(ticks);
  const uint64_t start = ombTimerGetCount64();
  const uint64_t deadline = target > UINT64_MAX - start ? UINT64_MAX : start + target;
  uint64_t elapsed;
  while ((elapsed = ombTimerGetCount64() - start) < target) {
    clock.sleepUntil(deadline);
  }
  return elapsed;
}
