// The cost of each drawer of the device on the showcase (games/showcase), its versus match and
// its field scene played with their scripted pads as bench_showcase plays them (tests/match.*,
// tests/field.*, seed 11), every frame the host loop's own frame drawn and presented, not paced:
// - Software/<size>: the software rasteriser (its raster threads as D3D9_RASTER_THREADS says);
// - Gl/<size>: the OpenGL back end (platform/d3d9gl) on EGL without a window: Mesa's llvmpipe
//   where no GPU is, or the GPU's driver;
// - NullRaster/<size>: the "noraster" profile: draws checked and answered, nothing drawn.
// Counters: ms_per_frame, the whole frame (wall time: the game, the submission and the drawing,
// the picture read back at presentation), and cpu_ms_per_frame, the game thread's processor time
// a frame: the game's, the renderer's and the device's work, and for OpenGL what the driver does
// on the caller's thread (with a GPU, what remains on the processor). After the runs a table
// gives both per drawer and size (minimum and median over the repetitions).

#include "bench/common/RunTimes.h"
#include "bench/gl_common/GamePlay.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9gl/GlBackend.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The OpenGL back end on the devices the host makes while this is set.
bool gUseGl = false;

void putGl(d3d9::IDirect3DDevice9& device) {
  std::string why;
  if (gUseGl && !d3d9::gl::useGl(device, why)) {
    std::fprintf(stderr, "bench_glbackend: no OpenGL: %s\n", why.c_str());
    std::exit(2);
  }
}

// Adds the game thread's processor seconds of each frame to a sum.
class ThreadTime final : public FrameHook {
 public:
  explicit ThreadTime(double& seconds) : seconds_(seconds) {}
  void before(long) override { start_ = threadSeconds(); }
  void after() override { seconds_ += threadSeconds() - start_; }

 private:
  double& seconds_;
  double start_ = 0;
};

// The showcase's host, its two scenes, and whether the host's device draws with OpenGL.
struct Showcase {
  static Showcase& get() {
    static Showcase s;
    return s;
  }

  System& host(uint32_t width, uint32_t height, const std::string& profile, bool gl) {
    if (gl != gl_) games.dropHost();
    gl_ = gl;
    gUseGl = gl;
    return games.host(width, height, profile);
  }

  // One play of the scene on a fresh engine, every frame drawn and presented; the frames, with
  // the seconds of set-up and of the frames, and the game thread's processor seconds of the
  // frames, added to the sums.
  long play(System& system, GameScene& scene, double& setupSeconds, double& frameSeconds,
            double& cpuSeconds) {
    ThreadTime cpu(cpuSeconds);
    return playScene(system, scene, 2000, setupSeconds, frameSeconds, &cpu);
  }

  GameHost games{SHOWCASE_ARCHIVE};
  std::vector<GameScene> scenes{loadGameScene(SHOWCASE_TESTS, "match", true),
                                loadGameScene(SHOWCASE_TESTS, "field", true)};
  bool gl_ = false;
};

void Play(benchmark::State& state, const char* profile, bool gl, uint32_t width, uint32_t height) {
  Showcase& showcase = Showcase::get();
  System& system = showcase.host(width, height, profile, gl);
  long frames = 0;
  double setupSeconds = 0, frameSeconds = 0, cpuSeconds = 0;
  for (auto _ : state) {
    double seconds = 0;
    for (GameScene& scene : showcase.scenes) {
      frames += showcase.play(system, scene, setupSeconds, seconds, cpuSeconds);
    }
    frameSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double iterations = double(state.iterations());
  state.counters["frames_per_play"] = double(frames) / iterations;
  state.counters["ms_per_frame"] = 1000.0 * frameSeconds / double(frames);
  state.counters["cpu_ms_per_frame"] = 1000.0 * cpuSeconds / double(frames);
  state.counters["setup_ms"] = 1000.0 * setupSeconds / iterations;
}

void Software(benchmark::State& state, uint32_t width, uint32_t height) {
  Play(state, "default", false, width, height);
}
void Gl(benchmark::State& state, uint32_t width, uint32_t height) {
  Play(state, "default", true, width, height);
}
void NullRaster(benchmark::State& state, uint32_t width, uint32_t height) {
  Play(state, "noraster", false, width, height);
}

BENCH_AT_BOTH_SIZES(Software);
BENCH_AT_BOTH_SIZES(Gl);
BENCH_AT_BOTH_SIZES(NullRaster);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  d3d9::setDeviceCreatedHook(&putGl);
  std::map<std::string, std::vector<double>> cpu;
  const RunTimesReporter::Pick whole = pickCounter("ms_per_frame");
  const RunTimesReporter::Pick thread = pickCounter("cpu_ms_per_frame");
  RunTimesReporter reporter([&](const benchmark::BenchmarkReporter::Run& run) {
    if (const std::optional<double> c = thread(run)) {
      const std::string& args = run.run_name.args;
      cpu[run.run_name.function_name + (args.empty() ? "" : "/" + args)].push_back(*c);
    }
    return whole(run);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("%-22s %22s %26s\n", "drawer/size", "whole frame ms (min/med)",
              "game thread cpu ms (min/med)");
  for (const auto& [name, times] : reporter.times) {
    const MinMedian whole = minMedian(times);
    const auto c = cpu.find(name);
    const MinMedian thread = c == cpu.end() ? MinMedian{} : minMedian(c->second);
    std::printf("%-22s %10.2f / %-10.2f %12.2f / %-10.2f\n", name.c_str(), whole.min, whole.median,
                thread.min, thread.median);
  }
  benchmark::Shutdown();
  Showcase::get().games.shutDown();
  return 0;
}
