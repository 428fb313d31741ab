#include "platform/kernel/WorkerThrottle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using platform::WorkerThrottle;
using std::chrono::milliseconds;

// One reading fed to the throttle: when (ms from the first), how much the helpers ran and
// waited for a processor since the reading before (ms), the threads asked for, and the threads
// the throttle should then answer.
struct Step {
  int64_t at;
  int64_t ran;
  int64_t waited;
  uint32_t wanted;
  uint32_t expected;
};

// The settings the steps below are written for: windows of 20 ms judged on 4 ms of the helpers'
// time, a limit past three tenths waiting in `windowsInRow` windows in a row (one unless a test
// asks for more), tries judged over three windows, rests from 250 ms to 8 s.
WorkerThrottle::Settings settings(uint32_t windowsInRow = 1) {
  WorkerThrottle::Settings s;
  s.window = milliseconds(20);
  s.evidence = milliseconds(4);
  s.waitShare = 0.3;
  s.windowsInRow = windowsInRow;
  s.trialWindows = 3;
  s.firstRest = milliseconds(250);
  s.longestRest = milliseconds(8000);
  return s;
}

void play(const std::vector<Step>& steps, const WorkerThrottle::Settings& with = settings()) {
  WorkerThrottle throttle(with);
  WorkerThrottle::Reading sum;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    sum.ran += milliseconds(s.ran);
    sum.waited += milliseconds(s.waited);
    throttle.observe(milliseconds(1000 + s.at), sum, s.wanted);
    ASSERT_EQ(throttle.threads(s.wanted), s.expected) << "step " << i << " at " << s.at << " ms";
  }
}

}  // namespace

// Helpers that get their processors (a few microseconds of waiting per wake-up) keep every
// thread asked for, however long the play and whatever the count.
TEST(WorkerThrottle, HelpersOnFreeProcessorsKeepEveryThread) {
  std::vector<Step> steps{{0, 0, 0, 2, 2}};
  for (int64_t t = 20; t <= 2000; t += 20) {
    const uint32_t wanted = t < 1000 ? 2 : 6;
    steps.push_back({t, 15, 1, wanted, wanted});
  }
  play(steps);
}

// Helpers waiting for a processor more than three tenths of their time take one thread off per
// window, down to the caller alone; the window needs its length and enough of the helpers' time
// before it judges (an idle helper's few wake-ups tell nothing), and after a change the next
// reading starts a window (it sums another set of helpers).
TEST(WorkerThrottle, HelpersKeptWaitingLoseOneThreadAWindowDownToTheCaller) {
  play({
      {0, 0, 0, 4, 4},
      {10, 5, 5, 4, 4},  // half the helpers' time waiting, but half a window
      {20, 0, 0, 4, 3},  // the window ends: 5 ms of 10 waited
      {40, 5, 5, 4, 3},  // starts a window: since the change the readings sum fewer helpers
      {60, 1, 2, 4, 3},  // 3 ms of the helpers' time: not enough to judge
      {80, 1, 1, 4, 2},  // 5 ms, 3 of them waiting
      {85, 0, 0, 4, 2},
      {105, 10, 2, 4, 2},  // a sixth waiting: the count stays
      {125, 6, 6, 4, 1},
      {130, 0, 0, 4, 1},
      {150, 0, 20, 4, 1},  // never below the caller
  });
}

// With two windows in a row asked for, a single window over the share (a burst of another
// process) takes no thread off, a window under it starts the count again, and so does a change of
// the count; a try fails at two over it in a row, and passes at three under it, whatever came
// between.
TEST(WorkerThrottle, TakesAThreadOffOnlyAfterWindowsInARowOverTheShare) {
  play(
      {
          {0, 0, 0, 2, 2},
          {20, 5, 5, 2, 2},   // one window over
          {40, 10, 0, 2, 2},  // one under: the count starts again
          {60, 5, 5, 2, 2},
          {80, 10, 1, 2, 2},
          {100, 5, 5, 2, 2},
          {120, 5, 5, 2, 1},  // two in a row: limited at 120, rest until 370
          {125, 0, 0, 2, 1},
          {369, 0, 0, 2, 1},
          {370, 0, 0, 2, 2},  // the try
          {375, 0, 0, 2, 2},
          {395, 5, 5, 2, 2},  // one over: the try goes on
          {415, 10, 0, 2, 2},
          {435, 5, 5, 2, 2},
          {455, 5, 5, 2, 1},  // two in a row: the try fails, rest 500, until 955
          {460, 0, 0, 2, 1},
          {935, 5, 5, 2, 1},  // over on the caller alone, just before the next try
          {955, 0, 0, 2, 2},  // the try, on another set of helpers
          {960, 0, 0, 2, 2},
          {980, 5, 5, 2, 2},  // the first over since the try: nothing carried from before it
          {1000, 10, 0, 2, 2},
          {1020, 10, 0, 2, 2},
          {1040, 10, 0, 2, 2},  // three under: the try passes, the rest is 250 again
          {1060, 5, 5, 2, 2},
          {1080, 5, 5, 2, 1},  // limited at 1,080: until 1,330
          {1085, 0, 0, 2, 1},
          {1329, 0, 0, 2, 1},
          {1330, 0, 0, 2, 2},
      },
      settings(2));
}

// A limited count holds for the rest; then one thread more is tried and judged by its first
// three windows. A try the helpers are kept waiting in, also one whose first window passed (the
// kernel counts a wait once the helper runs again), doubles the rest; one that passes ends the
// throttling once the count is back to the one asked for, and the next limit rests the first
// length again.
TEST(WorkerThrottle, TriesOneMoreThreadAfterARestThatDoublesWhileTriesFail) {
  play({
      {0, 0, 0, 2, 2},     {20, 5, 5, 2, 1},                        // limited at 20: rest until 270
      {30, 0, 0, 2, 1},    {260, 0, 0, 2, 1},   {270, 0, 0, 2, 2},  // the try
      {275, 0, 0, 2, 2},   {295, 5, 5, 2, 1},                       // fails: rest 500, until 795
      {300, 0, 0, 2, 1},   {794, 0, 0, 2, 1},   {795, 0, 0, 2, 2},  // the second try
      {800, 0, 0, 2, 2},   {820, 10, 0, 2, 2},                      // passes its first window
      {840, 10, 10, 2, 1},  // fails in its second: rest 1,000, until 1,840
      {845, 0, 0, 2, 1},   {1839, 0, 0, 2, 1},  {1840, 0, 0, 2, 2},  // the third try
      {1845, 0, 0, 2, 2},  {1865, 10, 0, 2, 2}, {1885, 10, 0, 2, 2},
      {1905, 10, 0, 2, 2},  // passes its three windows: the rest is 250 again
      {1925, 5, 5, 2, 1},   // limited at 1,925: until 2,175
      {1930, 0, 0, 2, 1},  {2174, 0, 0, 2, 1},  {2175, 0, 0, 2, 2},
  });
}

// The rest stops doubling at its longest (8 s).
TEST(WorkerThrottle, TheRestStopsGrowingAtItsLongest) {
  std::vector<Step> steps{{0, 0, 0, 2, 2}, {20, 5, 5, 2, 1}};
  int64_t failed = 20, rest = 250;
  for (int tries = 0; tries < 8; ++tries) {
    const int64_t retry = failed + rest;
    steps.push_back({failed + 5, 0, 0, 2, 1});
    steps.push_back({retry - 1, 0, 0, 2, 1});
    steps.push_back({retry, 0, 0, 2, 2});
    steps.push_back({retry + 5, 0, 0, 2, 2});
    failed = retry + 25;
    steps.push_back({failed, 5, 5, 2, 1});
    rest = std::min<int64_t>(rest * 2, 8000);
  }
  play(steps);
}

// From a limit, the tries climb one thread at a time, a rest apart; fewer threads asked for
// than the limit are taken as asked.
TEST(WorkerThrottle, ClimbsBackOneThreadAtATime) {
  play({
      {0, 0, 0, 3, 3},
      {20, 5, 5, 3, 2},
      {25, 0, 0, 3, 2},
      {45, 5, 5, 3, 1},  // until 295
      {50, 0, 0, 3, 1},
      {100, 0, 0, 1, 1},  // one asked for
      {295, 0, 0, 3, 2},  // the try of two, the next step at 545
      {300, 0, 0, 3, 2},
      {320, 10, 0, 3, 2},
      {340, 10, 0, 3, 2},
      {360, 10, 0, 3, 2},  // passed
      {544, 0, 0, 3, 2},
      {545, 0, 0, 3, 3},
  });
}

// Idle helpers give no evidence, and the window runs on; it is still looked at once a window, not
// at every call (a look reads a file per helper), and judges the time summed since it began.
TEST(WorkerThrottle, AWindowShortOfEvidenceIsLookedAtOnceAWindow) {
  WorkerThrottle throttle(settings());
  WorkerThrottle::Reading sum;
  const auto look = [&](int64_t at, int64_t ran, int64_t waited) {
    sum.ran += milliseconds(ran);
    sum.waited += milliseconds(waited);
    throttle.observe(milliseconds(1000 + at), sum, 2);
  };
  look(0, 0, 0);
  EXPECT_FALSE(throttle.due(milliseconds(1019)));
  EXPECT_TRUE(throttle.due(milliseconds(1020)));
  look(20, 1, 1);  // 2 ms of the helpers' time: short of the 4 ms the window needs
  EXPECT_FALSE(throttle.due(milliseconds(1021)));
  EXPECT_FALSE(throttle.due(milliseconds(1039)));
  EXPECT_TRUE(throttle.due(milliseconds(1040)));
  look(40, 1, 1);  // 4 ms since the window began, half of it waiting: one thread off
  EXPECT_EQ(throttle.threads(2), 1u);
}

// With the default settings: a helper with little to do a frame (6 ms of its time every 20 ms)
// whose processor another process takes in short bursts, two looks in a row now and then with a
// third of the helper's time waiting, keeps its thread, as the bursts share their windows with
// the looks around them; a helper kept waiting half its time while it has work for every
// window loses its thread after two windows, as before.
TEST(WorkerThrottle, DefaultsRideOutBurstsBesideLightWorkButNotABusyNeighbour) {
  std::vector<Step> light{{0, 0, 0, 2, 2}};
  for (int64_t look = 1; look <= 100; ++look) {
    const bool burst = look % 5 == 3 || look % 5 == 4;
    light.push_back({20 * look, burst ? 4 : 6, burst ? 2 : 0, 2, 2});
  }
  play(light, WorkerThrottle::Settings{});
  play({{0, 0, 0, 2, 2}, {20, 10, 10, 2, 2}, {40, 10, 10, 2, 1}}, WorkerThrottle::Settings{});
}
