// The valley, the whole fixture field game, played from its set-up to the end it asks for
// (600 frames) with the scripted pad of engines/vell/tests/run/valley.input: each iteration is
// one whole game on a fresh engine, every frame the host loop's own frame (Engine::runFrame, as
// engine-run runs it, without pacing):
// - ValleyUpdates: no frame drawn, all on the game's thread; goal at least 120 frames a second;
// - ValleyDrawn: every frame drawn at 640 x 480 (BENCH_VALLEY_SIZE=<width>x<height> for another
//   size, as 1280x960) through the software rasteriser, which draws on raster_threads threads (the
//   game's and its helpers; D3D9_RASTER_THREADS); goal 60.
// frames_per_s counts the frames alone: each game's set-up (a fresh engine with its map, models
// and scripts) and its teardown are timed apart and reported as setup_ms, and
// frames_per_s_with_setup is the rate over both, which is what the benchmark's own time per
// iteration gives. Measured in the same run, a memcpy anchor (1 MiB copies per second), with the
// ratios of frames_per_s to its goal and to the anchor.

#include "bench/common/Anchors.h"
#include "engines/vell/Engine.h"
#include "foundation/omb/file/ombFile.h"
#include "host/config/Config.h"
#include "host/input/ButtonStateHolder.h"
#include "host/system/System.h"
#include "net/controller/ControllerInput.h"
#include "platform/d3d9/raster/RasterWorkers.h"
#include "render/L3DRenderer.h"
#include "testsupport/Text.h"
#include "tools/common/ScriptedPad.h"
#include "tools/common/ToolHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// The host as the game brings it up (window, device, sound, renderer, input, on the headless
// backends), with the valley's archive read as the game reads its archives.
struct Valley {
  Valley() {
    pack = tools::toolHostInit([] { ombFileRegistPack(testsupport::u16(VALLEY_ARCHIVE).c_str()); });
    config.display.mode = CONFIG_MODE_WINDOW;
    config.display.width = 640;
    config.display.height = 480;
    if (const char* size = std::getenv("BENCH_VALLEY_SIZE")) {
      unsigned width = 0, height = 0;
      if (std::sscanf(size, "%ux%u", &width, &height) != 2 || width == 0 || height == 0) {
        std::fprintf(stderr, "BENCH_VALLEY_SIZE \"%s\" is not <width>x<height>\n", size);
        std::abort();
      }
      config.display.width = width;
      config.display.height = height;
    }
    system = std::make_unique<System>(pack);
    system->init(&config);
    std::string why;
    if (!tools::readScriptedPads(VALLEY_INPUT, pads, why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      std::abort();
    }
    pads[0].frame = &frame;
  }

  // One whole game: set-up, then the host loop's frames (drawn or not) until the game asks to
  // end. The frame count; the seconds of set-up and of the frames are added to the two sums.
  long play(Engine::FrameDraw draw, double& setupSeconds, double& frameSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto setupStart = Clock::now();
    EngineStart s;
    s.directory = u"valley";
    std::unique_ptr<Engine> engine(vell::createEngine(*system, s));
    engine->setupResources();
    if (L3DRenderer* renderer = system->renderer()) renderer->StopAll();
    ButtonStateHolder holder;
    holder.create(pads[0].source(), 20, 10);
    static_cast<vell::Engine&>(*engine).replaceController(
        0, std::make_unique<ControllerInput>(Controller::kRecordNone, &holder));
    const auto framesStart = Clock::now();
    setupSeconds += std::chrono::duration<double>(framesStart - setupStart).count();
    for (frame = 0; !engine->quitRequested() && frame < 1000; ++frame) {
      engine->runFrame(draw);
      if (draw == Engine::FrameDraw::Draw) system->device().Present();
    }
    const auto framesEnd = Clock::now();
    frameSeconds += std::chrono::duration<double>(framesEnd - framesStart).count();
    engine.reset();
    setupSeconds += std::chrono::duration<double>(Clock::now() - framesEnd).count();
    return frame;
  }

  int32_t pack = 0;
  Config config;
  std::unique_ptr<System> system;
  std::map<int, tools::ScriptedPad> pads;
  long frame = 0;
};

Valley& valley() {
  static Valley v;
  return v;
}

void run(benchmark::State& state, Engine::FrameDraw draw, double goal) {
  Valley& v = valley();
  long frames = 0;
  double setupSeconds = 0.0;
  double frameSeconds = 0.0;
  for (auto _ : state) frames += v.play(draw, setupSeconds, frameSeconds);
  const double perSecond = double(frames) / frameSeconds;
  const double anchor = memcpyMiBPerSecond();
  state.counters["frames_per_game"] = double(frames) / double(state.iterations());
  state.counters["frames_per_s"] = perSecond;
  state.counters["setup_ms"] = 1000.0 * setupSeconds / double(state.iterations());
  state.counters["frames_per_s_with_setup"] = double(frames) / (frameSeconds + setupSeconds);
  state.counters["raster_threads"] = double(d3d9::rasterThreads());
  state.counters["width"] = double(v.config.display.width);
  state.counters["height"] = double(v.config.display.height);
  state.counters["ratio_to_goal"] = perSecond / goal;
  state.counters["anchor_memcpy_MiB_per_s"] = anchor;
  state.counters["frames_per_memcpy_MiB"] = perSecond / anchor;
}

// Updates only: the goal is 120 a second.
void BM_ValleyUpdates(benchmark::State& state) { run(state, Engine::FrameDraw::Skip, 120.0); }
// Every frame drawn by the software rasteriser: the goal is the game's 60.
void BM_ValleyDrawn(benchmark::State& state) { run(state, Engine::FrameDraw::Draw, 60.0); }

BENCHMARK(BM_ValleyUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValleyDrawn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
