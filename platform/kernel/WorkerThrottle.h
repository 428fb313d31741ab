#pragma once

// How many threads a worker pool's jobs use while other work takes processors from its
// helpers. A helper that the scheduler holds off its processor (another process wants it) keeps
// the items it began, and whatever waits for them (the caller, or items after them) waits a time
// slice of the other process each time: with one busy process beside them, two threads on two
// processors drew a frame three to eleven times slower than one thread.
//
// The throttle is fed readings of the helpers' scheduling: how long they ran, and how long they
// were ready to run but waited for a processor, both summed over the helpers since they started
// (on Linux the first two fields of each thread's schedstat). Over each window of at least
// `window` with at least `evidence` of the helpers' time in it (idle helpers tell nothing), a
// helper time of which more than `waitShare` went to waiting means they share their processors:
// the jobs then use one thread fewer, down to the caller alone, for a rest, once `windowsInRow`
// windows in a row have been over that share. A busy process beside the helpers shows in every
// window; another that takes a processor in bursts (a window server copying each frame it is
// shown, a millisecond or so) can put a single window over the share, and a rest on fewer
// threads then costs a second of frames drawn at the slower rate. Such a burst weighs most where
// the helpers have little to do: a game's light frames give a helper a few milliseconds each,
// and windows judged on 4 ms of its time went over the share about one in thirty, now and then two
// in a row, and the rest that followed reached into the game's heavy frames. A window is
// therefore judged on 16 ms of the helpers' time: a busy helper gives that in one window as
// before, a lightly used one over a few frames, whose bursts and quiet stretches then share a
// window. Once the rest is over they try one thread more (at the count asked for, the throttle
// lets go), and climb no faster than a step a rest. A try passes once `trialWindows` windows
// under the share have followed it and fails at the next step down before that: the kernel
// counts a wait for a processor only once the thread gets one, so a helper held off its
// processor may show its wait a window late. A try that fails doubles the rest (up to
// `longestRest`), one that passes returns it to `firstRest`. On free processors a helper waits
// a few microseconds a wake-up (a few per cent of its time), far below `waitShare`; beside one
// busy process the storm's helper waited 40 to 70 per cent of its time.

#include <chrono>
#include <cstdint>

namespace platform {

class WorkerThrottle {
 public:
  using Duration = std::chrono::nanoseconds;

  struct Settings {
    Duration window = std::chrono::milliseconds(20);
    Duration evidence = std::chrono::milliseconds(16);
    double waitShare = 0.3;
    uint32_t windowsInRow = 2;
    uint32_t trialWindows = 3;
    Duration firstRest = std::chrono::seconds(1);
    Duration longestRest = std::chrono::seconds(8);
  };

  // The helpers' scheduling summed since they started: time on a processor and time ready to
  // run without one.
  struct Reading {
    Duration ran{0};
    Duration waited{0};
  };

  WorkerThrottle() : WorkerThrottle(Settings{}) {}
  explicit WorkerThrottle(const Settings& settings)
      : settings_(settings), rest_(settings.firstRest) {}

  // The threads the next jobs use of the `wanted` asked for.
  uint32_t threads(uint32_t wanted) const {
    return limit_ != 0 && limit_ < wanted ? limit_ : wanted;
  }

  // True when a reading at `now` may change the count: a window or a rest has ended. A window
  // short of evidence (idle helpers) runs on, and is looked at again a window after the last
  // look, not at every call: each reading opens and reads a file per helper.
  bool due(Duration now) const {
    return !started_ || (limit_ != 0 && now >= restUntil_) || now - lastLook_ >= settings_.window;
  }

  // Takes a reading made at `now` (any clock that only moves forward) while `wanted` threads are
  // asked for, summed over the helpers of the lanes below threads(wanted) (a helper left out
  // only sleeps). A change of the count starts a window at the next reading.
  void observe(Duration now, const Reading& reading, uint32_t wanted);

  // True while the jobs use fewer threads than asked for.
  bool limiting(uint32_t wanted) const { return threads(wanted) < wanted; }

 private:
  void startWindow(Duration now, const Reading& reading);

  Settings settings_;
  bool started_ = false;
  Duration windowStart_{0};
  Duration lastLook_{0};
  Reading atStart_;
  uint32_t limit_ = 0;      // 0: none
  uint32_t trialLeft_ = 0;  // windows left to judge the last step up
  uint32_t overInRow_ = 0;  // windows in a row over the wait share
  Duration restUntil_{0};
  Duration rest_;
};

}  // namespace platform
