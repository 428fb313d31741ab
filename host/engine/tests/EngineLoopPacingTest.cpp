// The engine loop's pacing on a scripted platform clock: an engine whose update and drawing take
// a set time runs Engine::run over a System with a main window and a device, and every sleep is
// told apart by whether the frame's Present had already been called (the device's own wait for
// the vertical blank) or not (the loop's sleep). Three ways of pacing:
//   - a full-screen device that presents in step with the blank: the loop sleeps only until 6 ms
//     before the frame is due and Present waits for the blank, so each refresh shows one frame;
//   - a window: the frame controller sleeps until each frame is due;
//   - a machine that falls behind: frames that are due or late are not drawn, and when it keeps
//     falling behind, the forced-skip level rises one step at a time up to its limit.

#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombFrameController.h"
#include "foundation/omb/ombMsw.h"
#include "foundation/omb/ombTimer.h"
#include "host/engine/Engine.h"
#include "host/system/System.h"
#include "host/window/ombMswWindow.h"
#include "platform/d3d9/Profile.h"
#include "platform/kernel/Clock.h"
#include "testsupport/LogCapture.h"
#include "testsupport/host/HostUp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kFrequency = 10000000;  // ticks a second, like the system clock
constexpr uint64_t kMs = kFrequency / 1000;
// The frame controller's interval at 60 frames a second, 16.16 fixed point:
// 10,000,000 x 65,536 / 60 = 10,922,666,666 remainder 40, and 40 >= 30 rounds it up.
constexpr uint64_t kInterval = 10922666667;
// The simulated display of a 640 x 480 full-screen mode at 60 Hz: a refresh lasts
// 10,000,000 / 60 = 166,666 ticks over 480 + 24 + 1 = 505 lines, and the blank begins with line
// 480, at ceil(480 x 166,666 / 505) = 158,416 ticks into the refresh.
constexpr uint64_t kRefresh = 166666;
constexpr uint64_t kBlankStart = 158416;

// Ticks after the frame controller's restart at which its k-th update puts the next frame.
uint64_t dueAfter(uint64_t k) { return k * kInterval >> 16; }

// What happened in one frame of the loop.
struct Frame {
  uint64_t start = 0;  // the clock when the engine's update began
  bool drawn = false;
  bool presented = false;
  uint64_t loopSleep = 0;    // ticks slept by the loop before the frame's Present
  uint64_t presentWait = 0;  // ticks slept inside Present
  uint32_t level = 0;        // the frame controller's forced-skip level when the frame began
};

// Time moves only by the engine's scripted work and by sleeps (n ms moves n ms; a yield moves
// 0.1 ms, so polling loops end; a sleep until a deadline moves to it). A sleep counts for the frame
// in progress: as the device's wait once that frame's Present has reached the device, else as the
// loop's.
class LoopClock final : public platform::Clock {
 public:
  uint64_t counterFrequency() override { return kFrequency; }
  uint64_t counter() override { return now; }
  uint32_t milliseconds() override { return uint32_t(now / kMs); }
  void sleep(uint32_t milliseconds) override {
    pass(milliseconds == 0 ? kMs / 10 : uint64_t(milliseconds) * kMs);
  }
  void sleepUntil(uint64_t deadline) override { pass(deadline > now ? deadline - now : 0); }

  uint64_t now = 1000000;
  L3DDevice* device = nullptr;
  std::vector<Frame>* frames = nullptr;

 private:
  void pass(uint64_t ticks) {
    now += ticks;
    if (frames == nullptr || frames->empty()) return;
    d3d9::IDirect3DDevice9* d3d = device != nullptr ? device->GetDevice() : nullptr;
    const bool inPresent = d3d != nullptr && d3d->callLog().count("Present") != 0;
    (inPresent ? frames->back().presentWait : frames->back().loopSleep) += ticks;
  }
};

// An engine without scripts whose update and drawing take the given time; it records its frames
// and asks to quit after the given number.
class TimedEngine final : public Engine {
 public:
  TimedEngine(LoopClock& clock, uint64_t updateTicks, uint64_t drawTicks, size_t frames)
      : clock_(clock), updateTicks_(updateTicks), drawTicks_(drawTicks), total_(frames) {}

  void update() override {
    Engine::update();
    d3d9::IDirect3DDevice9* d3d = system()->device().GetDevice();
    if (!frames.empty() && d3d != nullptr) {
      frames.back().presented = d3d->callLog().count("Present") != 0;
    }
    if (d3d != nullptr) {
      d3d->callLog().clear();
      d3d->callLog().setEnabled(true);
    }
    Frame frame;
    frame.start = clock_.now;
    frame.level = frameController().forcedSkipLevel;
    frames.push_back(frame);
    clock_.now += updateTicks_;
    if (frames.size() == total_) requestExit();
  }
  void drawScene() override {
    frames.back().drawn = true;
    clock_.now += drawTicks_;
  }

  std::vector<Frame> frames;

 private:
  LoopClock& clock_;
  uint64_t updateTicks_;
  uint64_t drawTicks_;
  size_t total_;
};

enum class Screen { FullScreen, Window };

class EngineLoopPacing : public ::testing::Test {
 protected:
  void SetUp() override { platform::setClock(&clock); }

  void TearDown() override {
    down();
    platform::setClock(nullptr);
  }

  // The engine, the capture and the host gone, for the next run.
  void down() {
    engine.reset();
    log.reset();
    if (host) ombTimerSetEnable64(false);
    host.reset();
  }

  // Runs the loop on a fresh host; returns the clock at the device's creation (where its beam
  // starts).
  uint64_t run(Screen screen, uint64_t updateTicks, uint64_t drawTicks, size_t frames) {
    down();
    HostOptions options;
    // The fixture game's archive holds the font that sprite layer 2 comes up with.
    options.archives = {TEST_GAMES_DIR + "/normal/system.dat"};
    // The window's loop waits for a blank at a restart by polling the beam, which this clock
    // never moves: the adapter does not read its scan line, so that wait returns at once.
    options.profile = d3d9::profileBySpec("noraster");
    for (d3d9::AdapterProfile& a : options.profile->adapters) {
      a.caps.Caps &= ~d3d9::D3DCAPS_READ_SCANLINE;
    }
    // The window and the device are the run's own, made below.
    options.window = HostWindow::None;
    host.emplace(options);
    ombTimerSetEnable64(false);
    ombTimerSetEnable64(true);
    // The window layer routes the log to its own output: the capture comes after it.
    log.emplace();
    System& system = host->system();
    OMB_MSW_WINDOW_DESC window;
    window.width = 640;
    window.height = 480;
    window.fullScreen = screen == Screen::FullScreen;
    EXPECT_TRUE(system.createMainWindow(window));
    const uint64_t epoch = clock.now;
    system.device().Create(0, system.mainWindow()->window->handle(), 32, 640, 480, 0,
                           screen == Screen::Window ? L3DDEV_CREATE_WINDOW : 0);
    engine = std::make_unique<TimedEngine>(clock, updateTicks, drawTicks, frames);
    engine->setup(&system);
    clock.device = &system.device();
    clock.frames = &engine->frames;
    engine->run();
    clock.frames = nullptr;
    clock.device = nullptr;
    return epoch;
  }

  LoopClock clock;
  std::optional<HostUp> host;
  std::optional<LogCapture> log;
  std::unique_ptr<TimedEngine> engine;
};

TEST_F(EngineLoopPacing, TheLoopSleepsSkipsAndPresentsByItsThreeCases) {
  enum class Expect { VerticalBlank, Timer, Behind, ForcedSkips };
  struct Case {
    const char* name;
    Screen screen;
    uint64_t update;  // ticks the engine's update takes
    uint64_t draw;    // ticks drawing takes
    size_t frames;
    Expect expect;
    uint64_t loopSleep;  // the loop's sleep before the Present of a drawn frame (blank case)
  } cases[] = {
      // 12.6666 ms of the 16.6666 ms frame are left after drawing for 4 ms; the loop sleeps to
      // 6 ms before the frame is due: 166,666 - 40,000 - 60,000 = 66,666 ticks asked of the
      // timer, which wakes on that tick; then Present waits for the blank.
      {"blank, light frames", Screen::FullScreen, 0, 4 * kMs, 240, Expect::VerticalBlank, 66666},
      // 4.6666 ms left after drawing for 12 ms: no more than the 6 ms margin, so the loop does
      // not sleep.
      {"blank, heavy frames", Screen::FullScreen, 0, 12 * kMs, 240, Expect::VerticalBlank, 0},
      {"window", Screen::Window, 4 * kMs, 0, 240, Expect::Timer, 0},
      // Drawing takes 30 ms: every drawn frame is late, the next one is skipped and catches up.
      // Four seconds stay below the six slow seconds that raise the forced-skip level.
      {"window, behind", Screen::Window, 0, 30 * kMs, 240, Expect::Behind, 0},
      // Drawing takes 100 ms: about ten frames a second are drawn, fewer than any level asks.
      {"window, far behind", Screen::Window, 0, 100 * kMs, 60 * 28, Expect::ForcedSkips, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t epoch = run(c.screen, c.update, c.draw, c.frames);
    const std::vector<Frame>& frames = engine->frames;
    ASSERT_EQ(frames.size(), c.frames);
    // The first two frames are drawn and presented without the loop's sleep; the frame
    // controller restarts after the second, where the third frame begins.
    for (size_t n = 0; n < 2; ++n) {
      EXPECT_TRUE(frames[n].drawn) << n;
      EXPECT_TRUE(frames[n].presented) << n;
      EXPECT_EQ(frames[n].loopSleep, 0u) << n;
    }
    const uint64_t restart = frames[2].start;
    // A frame that is not drawn is not presented and does not sleep in the blank cases; in the
    // window it only waits when the frame controller decided to draw the next one.
    for (size_t n = 2; n + 1 < frames.size(); ++n) {
      SCOPED_TRACE("frame " + std::to_string(n));
      const Frame& f = frames[n];
      EXPECT_EQ(f.presented, f.drawn);
      if (c.screen == Screen::Window) {
        EXPECT_EQ(f.presentWait, 0u);
      }
      if (!f.drawn) {
        EXPECT_EQ(f.presentWait, 0u);
      }
    }

    switch (c.expect) {
      case Expect::VerticalBlank: {
        // Every present returns within a millisecond after a blank begins (the device wakes in
        // whole milliseconds), each in the refresh after the one before: sixty frames a second,
        // none shown twice and none lost.
        int64_t lastRefresh = -1;
        size_t drawn = 0;
        for (size_t n = 0; n + 1 < frames.size(); ++n) {
          SCOPED_TRACE("frame " + std::to_string(n));
          const Frame& f = frames[n];
          if (!f.drawn) {
            EXPECT_EQ(f.loopSleep, 0u);
            continue;
          }
          ++drawn;
          const uint64_t returned = frames[n + 1].start - epoch;
          if (returned < kBlankStart) {
            ADD_FAILURE() << "returned before the first blank, at " << returned;
            continue;
          }
          const uint64_t refresh = (returned - kBlankStart) / kRefresh;
          EXPECT_LT(returned - kBlankStart - refresh * kRefresh, kMs);
          if (lastRefresh >= 0) {
            EXPECT_EQ(int64_t(refresh), lastRefresh + 1);
          }
          lastRefresh = int64_t(refresh);
          if (n >= 2) {
            EXPECT_EQ(f.loopSleep, c.loopSleep);
          }
        }
        // The frame controller counts a frame due when its present returns a little later in the
        // blank than the one at its restart: it may skip one frame, and is then a frame ahead.
        EXPECT_GE(drawn, frames.size() - 3);
        break;
      }
      case Expect::Timer: {
        // Every frame is drawn and begins on the tick the frame controller's schedule puts it
        // (the timer wakes on its deadline).
        for (size_t n = 2; n < frames.size(); ++n) {
          SCOPED_TRACE("frame " + std::to_string(n));
          EXPECT_TRUE(frames[n].drawn);
          EXPECT_EQ(frames[n].start - restart, dueAfter(n - 2));
        }
        break;
      }
      case Expect::Behind: {
        // Drawn, skipped, drawn...: a drawn frame ends 30 ms after it began, past the next
        // frame's time, so that frame is skipped; the one after it is due later and waits.
        for (size_t n = 2; n < frames.size(); ++n) {
          SCOPED_TRACE("frame " + std::to_string(n));
          EXPECT_EQ(frames[n].drawn, n % 2 == 0);
          EXPECT_EQ(frames[n].level, 0u);
          if (n % 2 == 0 && n > 2) {
            EXPECT_EQ(frames[n].start - restart, dueAfter(n - 2));
          }
          // The drawn frame's update found it late and waits for nothing; the skipped one's
          // found the next frame due later and sleeps until then.
          if (n % 2 == 0) {
            EXPECT_EQ(frames[n].loopSleep, 0u);
          }
        }
        break;
      }
      case Expect::ForcedSkips: {
        // The level rises by one after six slow seconds from the restart, and again after every
        // six more (each rise starts the count again), and stops at four. At least one frame a
        // second is drawn whatever the level.
        std::vector<uint64_t> rises;
        uint32_t level = 0;
        uint64_t lastDrawn = restart;
        for (size_t n = 2; n < frames.size(); ++n) {
          SCOPED_TRACE("frame " + std::to_string(n));
          const Frame& f = frames[n];
          EXPECT_LE(f.level, OMB_FRAMECONTROLLER_MAX_LEVEL);
          EXPECT_TRUE(f.level == level || f.level == level + 1) << f.level;
          if (f.level != level) rises.push_back(f.start - restart);
          level = f.level;
          if (f.drawn) {
            EXPECT_LE(f.start - lastDrawn, kFrequency + 200 * kMs);
            lastDrawn = f.start;
          }
        }
        EXPECT_EQ(level, OMB_FRAMECONTROLLER_MAX_LEVEL);
        ASSERT_EQ(rises.size(), 4u);
        // Each rise comes with the first update after a whole second of the statistics, which
        // a 100 ms drawing may delay.
        for (size_t k = 0; k < rises.size(); ++k) {
          SCOPED_TRACE("rise " + std::to_string(k + 1));
          const uint64_t second = 6 * (k + 1) * kFrequency;
          EXPECT_GE(rises[k], second);
          EXPECT_LT(rises[k], second + 150 * kMs);
        }
        // At level four at most one frame in five is drawn by the timing, besides the frame a
        // second: over the last two seconds no more than 2 x 12 + 2.
        size_t drawnLate = 0;
        for (const Frame& f : frames) {
          const uint64_t at = f.start - restart;
          if (f.drawn && at >= 25 * kFrequency && at < 27 * kFrequency) ++drawnLate;
        }
        EXPECT_LE(drawnLate, 26u);
        EXPECT_GE(drawnLate, 2u);
        break;
      }
    }
    down();
  }
}

}  // namespace
