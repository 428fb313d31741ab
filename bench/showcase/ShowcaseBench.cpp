// The showcase (games/showcase) played as its whole-game checks play it, through its versus
// match and its field scene with their scripted pads (tests/match.*, tests/field.*), every frame
// the host loop's own frame (Engine::runFrame, as engine-run runs it) drawn and presented, not
// paced: as fast as it goes. Each iteration is one play of both scenes on fresh engines; the
// time of an iteration is the frames' time alone (each scene's set-up, a fresh engine with its
// models, map and scripts, and its teardown are timed apart as setup_ms).
// - Drawn/<size>: through the software rasteriser at 640 x 480 and 1280 x 960;
// - NullRaster/<size>: the same frames on the device's "noraster" profile, whose draws are
//   checked and answered but draw nothing: the game's, the renderer's and the device's own work;
// - Llvmpipe/<size>: the anchor, Mesa's multi-threaded software OpenGL drawing the same
//   triangles (DrawCapture.h: every tenth frame of a play taken from the device after its
//   vertex stage, with its textures and blending) at the same size.
// After the runs the frame times (minimum and median over the repetitions) are printed with the
// ratios drawn / anchor and drawn / null raster.

#include "bench/common/RunTimes.h"
#include "bench/gl_common/AnchorPlay.h"
#include "bench/gl_common/GamePlay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The showcase's host and its two scenes.
struct Showcase {
  static Showcase& get() {
    static Showcase s;
    return s;
  }

  // One play of the scene, every frame drawn and presented (2000 at the most).
  long play(System& system, GameScene& scene, double& setupSeconds, double& frameSeconds,
            FrameHook* hook = nullptr) {
    return playScene(system, scene, 2000, setupSeconds, frameSeconds, hook);
  }

  GameHost games{SHOWCASE_ARCHIVE.c_str()};
  std::vector<GameScene> scenes{loadGameScene(SHOWCASE_TESTS, "match", true),
                                loadGameScene(SHOWCASE_TESTS, "field", true)};
};

void report(benchmark::State& state, long frames, double setupSeconds, double frameSeconds) {
  const double iterations = double(state.iterations());
  state.counters["frames_per_play"] = double(frames) / iterations;
  state.counters["frames_per_s"] = double(frames) / frameSeconds;
  state.counters["ms_per_frame"] = 1000.0 * frameSeconds / double(frames);
  state.counters["setup_ms"] = 1000.0 * setupSeconds / iterations;
}

// Both scenes, every frame drawn on the profile's device at width x height.
void Play(benchmark::State& state, const char* profile, uint32_t width, uint32_t height) {
  Showcase& showcase = Showcase::get();
  System& system = showcase.games.host(width, height, profile);
  long frames = 0;
  double setupSeconds = 0, frameSeconds = 0;
  for (auto _ : state) {
    double seconds = 0;
    for (GameScene& scene : showcase.scenes)
      frames += showcase.play(system, scene, setupSeconds, seconds);
    frameSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  report(state, frames, setupSeconds, frameSeconds);
}

void Drawn(benchmark::State& state, uint32_t width, uint32_t height) {
  Play(state, "default", width, height);
}
void NullRaster(benchmark::State& state, uint32_t width, uint32_t height) {
  Play(state, "noraster", width, height);
}

// The anchor: one play of both scenes captured on the rasterising device (not timed), every tenth
// frame taken, then each iteration draws every captured frame with llvmpipe.
void Llvmpipe(benchmark::State& state, uint32_t width, uint32_t height) {
  std::unique_ptr<GlAnchor> anchor = anchorOrSkip(state, width, height);
  if (!anchor) return;
  Showcase& showcase = Showcase::get();
  System& system = showcase.games.host(width, height, "default");
  // BENCH_SHOWCASE_PICTURES=<folder>: every tenth taken frame as the device presented it and
  // as the anchor drew it, side by side in "<folder>/<size>-<frame>.ppm".
  const char* pictures = std::getenv("BENCH_SHOWCASE_PICTURES");
  const CapturedPlay captured =
      capturePlay(*system.device().GetDevice(), 10, pictures != nullptr, [&](FrameHook& hook) {
        double ignored = 0;
        for (GameScene& scene : showcase.scenes)
          showcase.play(system, scene, ignored, ignored, &hook);
      });
  std::string why;
  if (!anchor->setReplay(captured.replay, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const uint32_t frameCount = uint32_t(captured.replay.frames.size());
  for (uint32_t f = 0; pictures && f < frameCount && f < captured.pictures.size(); f += 10) {
    anchor->replayFrame(f);
    writeSideBySide(std::string(pictures) + "/" + std::to_string(width) + "x" +
                        std::to_string(height) + "-" + std::to_string(f * 10) + ".ppm",
                    width, height, captured.pictures[f], anchor->picture());
  }
  const ReplayRun run = timeReplay(state, *anchor, frameCount);
  report(state, run.frames, 0, run.seconds);
  const double frames = double(std::max<long>(run.frames, 1));
  state.counters["minflt_per_frame"] = double(run.faults.minor) / frames;
  state.counters["majflt_per_frame"] = double(run.faults.major) / frames;
  state.SetLabel(replayLabel(*anchor, captured));
}

BENCH_AT_BOTH_SIZES(Drawn);
BENCH_AT_BOTH_SIZES(NullRaster);
BENCH_AT_BOTH_SIZES(Llvmpipe);

}  // namespace

int main(int argc, char** argv) {
  const int code = runGameBenchmarks(argc, argv, [](const RunTimesReporter& reporter) {
    printDrawnRatios(reporter, {"640x480", "1280x960"}, {"Llvmpipe", "NullRaster"});
  });
  if (code == 0) Showcase::get().games.shutDown();
  return code;
}
