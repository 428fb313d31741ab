// The heavy scenes (games/heavy) played at 1280 x 960, every frame the host loop's own frame
// (Engine::runFrame, as engine-run runs it) drawn and presented, not paced: as fast as it goes.
// - the storm: the versus engine with both bullet pools of 1,000 full (glowing bullets with
//   trails, volleys that leave score tips);
// - the crowd: the field engine with 300 walkers with shadows and sparks, 1,000 bullets, eight
//   decals, the glow and the tint.
// Each iteration plays one scene on a fresh engine: its first frames fill the pools (untimed),
// the next BENCH_HEAVY_FRAMES (default 60) are timed.
// - Drawn/<scene>: through the software rasteriser on `raster_threads` threads;
// - NullRaster/<scene>: the same frames on the device's "noraster" profile (draws checked and
//   answered, nothing drawn): the game's, the renderer's and the device's own work;
// - Llvmpipe/<scene>: the anchor, Mesa's llvmpipe drawing the frames captured from the device
//   (bench/gl_common/DrawCapture.h: every fifth timed frame).
// The whole process runs with the allocator keeping freed memory (platform::keepFreedMemory,
// mallopt at the start of main), llvmpipe included; every run counts its page faults.

#include "bench/common/RunTimes.h"
#include "bench/gl_common/AnchorPlay.h"
#include "bench/gl_common/GamePlay.h"
#include "engines/rond/RondEngine.h"
#include "engines/vell/Engine.h"
#include "engines/vell/bullet/BulletManager.h"
#include "platform/d3d9/raster/RasterWorkers.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Processor time the whole process (the game's thread, the raster helpers, the animation
// workers, the sound) has used so far, in seconds.
double processSeconds() {
  timespec t{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr uint32_t kWidth = 1280, kHeight = 960;
// The frames before the timed ones: the storm's duelists fill their pools in their first ten,
// the crowd's walkers theirs in their first four.
constexpr long kFillFrames = 12;

long timedFrames() {
  const char* text = std::getenv("BENCH_HEAVY_FRAMES");
  const long n = text ? std::atol(text) : 60;
  return std::clamp(n, 1L, 280L);
}

// The heavy game's host.
struct Heavy {
  static Heavy& get() {
    static Heavy h;
    return h;
  }

  // One play of the scene on a fresh engine: the fill frames, then `frames` timed ones (fewer
  // when the scene ends first), whose count it answers; their seconds, the process's processor
  // seconds and page faults are added to the sums.
  long play(System& system, const std::string& name, long frames, double& seconds,
            double& processorSeconds, PageFaults& faults, FrameHook* hook = nullptr) {
    GameScene scene = loadGameScene(HEAVY_TESTS, name, false);
    long frame = 0;
    SceneEngine started = startScene(system, scene, frame);
    Engine& engine = *started.engine;
    drawFrames(engine, system, frame, kFillFrames);
    const PageFaults before = PageFaults::now();
    const double processorStart = processSeconds();
    const auto framesStart = Clock::now();
    long timed = 0;
    drawFrames(engine, system, timed, frames, hook);
    seconds += std::chrono::duration<double>(Clock::now() - framesStart).count();
    processorSeconds += processSeconds() - processorStart;
    // The bullets in play after the timed frames: 2,000 in the storm, 1,000 in the crowd.
    if (auto* versus = dynamic_cast<rond::Engine*>(&engine)) {
      liveBullets = versus->bullets().live(0).size() + versus->bullets().live(1).size();
    } else if (auto* field = dynamic_cast<vell::Engine*>(&engine)) {
      liveBullets = field->bullets() ? field->bullets()->live().count : 0;
    }
    const PageFaults after = PageFaults::now();
    faults.minor += after.minor - before.minor;
    faults.major += after.major - before.major;
    return timed;
  }

  size_t liveBullets = 0;  // after the last play
  GameHost games{HEAVY_ARCHIVE.c_str()};
};

void report(benchmark::State& state, long frames, double seconds, const PageFaults& faults) {
  state.counters["frames_per_play"] = double(frames) / double(state.iterations());
  state.counters["ms_per_frame"] = 1000.0 * seconds / double(frames);
  state.counters["minflt_per_frame"] = double(faults.minor) / double(frames);
  state.counters["majflt_per_frame"] = double(faults.major) / double(frames);
  state.counters["raster_threads"] = double(d3d9::rasterThreads());
  state.counters["live_bullets"] = double(Heavy::get().liveBullets);
}

void Play(benchmark::State& state, const char* profile, const std::string& scene) {
  Heavy& heavy = Heavy::get();
  System& system = heavy.games.host(kWidth, kHeight, profile);
  long frames = 0;
  double seconds = 0;
  double processor = 0;
  PageFaults faults;
  for (auto _ : state) {
    double s = 0;
    frames += heavy.play(system, scene, timedFrames(), s, processor, faults);
    seconds += s;
    state.SetIterationTime(s);
  }
  report(state, frames, seconds, faults);
  state.counters["process_ms_per_frame"] = 1000.0 * processor / double(frames);
}

void Drawn(benchmark::State& state, const char* scene) { Play(state, "default", scene); }
void NullRaster(benchmark::State& state, const char* scene) { Play(state, "noraster", scene); }

// The anchor: one play of the scene captured on the rasterising device (not timed), every fifth
// timed frame taken, then each iteration draws every captured frame with llvmpipe.
void Llvmpipe(benchmark::State& state, const char* scene) {
  std::unique_ptr<GlAnchor> anchor = anchorOrSkip(state, kWidth, kHeight);
  if (!anchor) return;
  Heavy& heavy = Heavy::get();
  System& system = heavy.games.host(kWidth, kHeight, "default");
  // BENCH_HEAVY_PICTURES=<folder>: every captured frame as the device presented it and as the
  // anchor drew it, side by side in "<folder>/<scene>-<frame>.ppm".
  const char* pictures = std::getenv("BENCH_HEAVY_PICTURES");
  const CapturedPlay captured =
      capturePlay(*system.device().GetDevice(), 5, pictures != nullptr, [&](FrameHook& hook) {
        double ignored = 0, ignoredProcessor = 0;
        PageFaults none;
        heavy.play(system, scene, timedFrames(), ignored, ignoredProcessor, none, &hook);
      });
  std::string why;
  if (!anchor->setReplay(captured.replay, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const uint32_t frameCount = uint32_t(captured.replay.frames.size());
  for (uint32_t f = 0; pictures && f < frameCount && f < captured.pictures.size(); ++f) {
    anchor->replayFrame(f);
    writeSideBySide(
        std::string(pictures) + "/" + scene + "-" + std::to_string(kFillFrames + 5 * f) + ".ppm",
        kWidth, kHeight, captured.pictures[f], anchor->picture());
  }
  const ReplayRun run = timeReplay(state, *anchor, frameCount);
  report(state, run.frames, run.seconds, run.faults);
  state.counters["draws_per_frame"] = double(captured.made) / std::max<uint32_t>(frameCount, 1);
  state.SetLabel(replayLabel(*anchor, captured));
}

#define SCENES(function)                                                                       \
  BENCHMARK_CAPTURE(function, storm, "storm")->Unit(benchmark::kMillisecond)->UseManualTime(); \
  BENCHMARK_CAPTURE(function, crowd, "crowd")->Unit(benchmark::kMillisecond)->UseManualTime()

SCENES(Drawn);
SCENES(NullRaster);
SCENES(Llvmpipe);

}  // namespace

int main(int argc, char** argv) {
  const int code = runGameBenchmarks(argc, argv, [](const RunTimesReporter& reporter) {
    std::printf("1280 x 960, %u raster threads (the game's thread and its helpers)\n",
                d3d9::rasterThreads());
    printDrawnRatios(reporter, {"storm", "crowd"}, {"NullRaster", "Llvmpipe"});
  });
  if (code == 0) Heavy::get().games.shutDown();
  return code;
}
