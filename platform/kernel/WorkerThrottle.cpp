#include "platform/kernel/WorkerThrottle.h"

#include <algorithm>

namespace platform {

void WorkerThrottle::startWindow(Duration now, const Reading& reading) {
  windowStart_ = now;
  lastLook_ = now;
  atStart_ = reading;
}

void WorkerThrottle::observe(Duration now, const Reading& reading, uint32_t wanted) {
  if (!started_) {
    // A new set of helpers (or the first reading): nothing judged yet.
    started_ = true;
    overInRow_ = 0;
    startWindow(now, reading);
    return;
  }
  if (limit_ != 0 && now >= restUntil_) {
    // The rest is over: one thread more, on trial for the next windows, and the next step no
    // sooner than a rest from now. The readings then sum another set of helpers: the next one
    // starts a window.
    limit_ = limit_ + 1 >= wanted ? 0 : limit_ + 1;
    trialLeft_ = settings_.trialWindows;
    restUntil_ = now + rest_;
    started_ = false;
    return;
  }
  if (now - windowStart_ < settings_.window) return;
  const Duration ran = reading.ran - atStart_.ran;
  const Duration waited = reading.waited - atStart_.waited;
  if (ran + waited < settings_.evidence) {
    lastLook_ = now;
    return;
  }
  startWindow(now, reading);
  const uint32_t current = threads(wanted);
  if (double(waited.count()) > settings_.waitShare * double((ran + waited).count())) {
    if (++overInRow_ < settings_.windowsInRow) return;
    overInRow_ = 0;
    if (current > 1) {
      if (trialLeft_ > 0) rest_ = std::min(rest_ * 2, settings_.longestRest);
      limit_ = current - 1;
      restUntil_ = now + rest_;
      started_ = false;
    }
    trialLeft_ = 0;
    return;
  }
  overInRow_ = 0;
  if (trialLeft_ > 0 && --trialLeft_ == 0) {
    rest_ = settings_.firstRest;
    restUntil_ = std::min(restUntil_, now + rest_);
  }
}

}  // namespace platform
