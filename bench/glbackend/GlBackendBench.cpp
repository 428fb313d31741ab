// The cost of each drawer of the device on whole games, every frame the host loop's own frame
// drawn and presented, not paced:
// - the showcase (games/showcase): its versus match and its field scene played with their
//   scripted pads as bench_showcase plays them (tests/match.*, tests/field.*, seed 11), 480
//   frames each, at 640 x 480 and 1280 x 960;
// - the heavy scenes (games/heavy, as bench_heavy plays them): the versus storm and the field
//   crowd at 1280 x 960, their first 12 frames untimed, the next BENCH_HEAVY_FRAMES (default 60)
//   timed.
// Drawers:
// - Software: the software rasteriser (its raster threads as D3D9_RASTER_THREADS says);
// - Gl: the OpenGL back end (platform/d3d9gl) on EGL without a window: Mesa's llvmpipe where no
//   GPU is, or the GPU's driver;
// - NullRaster: the "noraster" profile: draws checked and answered, nothing drawn.
// Counters: ms_per_frame, the whole frame (wall time: the game, the submission and the drawing,
// the picture read back at presentation); cpu_ms_per_frame, the game thread's processor time a
// frame (for OpenGL with what the driver does on the caller's thread); submit_cpu_ms_per_frame,
// the part of it before the presentation: the game's, the renderer's and the device's work and
// the submission of the draws (with a GPU, what remains on the processor). After the runs a
// table gives the three per drawer and scene (minimum and median over the repetitions).
//
// One game archive is open in a process at a time: the heavy scenes run in a child process
// first, then the showcase in this one.

#include "bench/common/RunTimes.h"
#include "bench/gl_common/GamePlay.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9gl/GlBackend.h"

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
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

// Adds the game thread's processor seconds of each frame, and of its part before the
// presentation, to sums.
class ThreadTime final : public FrameHook {
 public:
  ThreadTime(double& seconds, double& submitSeconds)
      : seconds_(seconds), submitSeconds_(submitSeconds) {}
  void before(long) override { start_ = threadSeconds(); }
  void presenting() override { submitSeconds_ += threadSeconds() - start_; }
  void after() override { seconds_ += threadSeconds() - start_; }

 private:
  double& seconds_;
  double& submitSeconds_;
  double start_ = 0;
};

// BENCH_GLBACKEND_PICTURES=<folder>: the last timed frame of each heavy scene as it stands in
// the back buffer before its presentation, "<folder>/<drawer>-<scene>.bmp" (24 bits a pixel).
class LastPicture final : public FrameHook {
 public:
  LastPicture(FrameHook& inner, System& system, long last, std::string path)
      : inner_(inner), system_(system), last_(last), path_(std::move(path)) {}
  void before(long frame) override {
    frame_ = frame;
    inner_.before(frame);
  }
  void presenting() override {
    inner_.presenting();
    if (frame_ == last_) save();
  }
  void after() override { inner_.after(); }

 private:
  void save() {
    d3d9::IDirect3DDevice9* device = system_.device().GetDevice();
    d3d9::IDirect3DSurface9* back = nullptr;
    if (!device ||
        device->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &back) != d3d9::D3D_OK) {
      return;
    }
    d3d9::D3DSURFACE_DESC desc{};
    d3d9::D3DLOCKED_RECT r{};
    back->GetDesc(&desc);
    // The back buffer is not lockable: its pixels are copied into a surface in memory.
    d3d9::IDirect3DSurface9* copy = nullptr;
    if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                            d3d9::D3DPOOL_SYSTEMMEM, &copy,
                                            nullptr) != d3d9::D3D_OK) {
      back->Release();
      return;
    }
    if (device->GetRenderTargetData(back, copy) == d3d9::D3D_OK &&
        copy->LockRect(&r, nullptr, d3d9::D3DLOCK_READONLY) == d3d9::D3D_OK) {
      const uint32_t w = desc.Width, h = desc.Height, row = (w * 3 + 3) & ~3u;
      std::vector<uint8_t> file(54 + size_t(row) * h);
      const auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = uint8_t(v >> (8 * i));
      };
      file[0] = 'B';
      file[1] = 'M';
      put(2, uint32_t(file.size()), 4);
      put(10, 54, 4);
      put(14, 40, 4);
      put(18, w, 4);
      put(22, h, 4);
      put(26, 1, 2);
      put(28, 24, 2);
      for (uint32_t y = 0; y < h; ++y) {
        const auto* src = static_cast<const uint8_t*>(r.pBits) + size_t(y) * r.Pitch;
        uint8_t* dst = file.data() + 54 + size_t(h - 1 - y) * row;
        for (uint32_t x = 0; x < w; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
      }
      copy->UnlockRect();
      if (FILE* f = std::fopen(path_.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
      }
    }
    copy->Release();
    back->Release();
  }
  FrameHook& inner_;
  System& system_;
  long last_;
  std::string path_;
  long frame_ = -1;
};

struct Sums {
  long frames = 0;
  double setup = 0, wall = 0, cpu = 0, submit = 0;
};

// A game's host, and whether the host's device draws with OpenGL.
struct Game {
  explicit Game(const char* archive) : games(archive) {}

  System& host(uint32_t width, uint32_t height, const std::string& profile, bool gl) {
    if (gl != gl_) games.dropHost();
    gl_ = gl;
    gUseGl = gl;
    return games.host(width, height, profile);
  }

  GameHost games;
  bool gl_ = false;
};
std::unique_ptr<Game> gGame;

// The showcase: both scenes, each played from its first frame (up to 2,000, the scripts end
// sooner).
void PlayShowcase(benchmark::State& state, const char* profile, bool gl, uint32_t width,
                  uint32_t height) {
  static std::vector<GameScene> scenes{loadGameScene(SHOWCASE_TESTS, "match", true),
                                       loadGameScene(SHOWCASE_TESTS, "field", true)};
  System& system = gGame->host(width, height, profile, gl);
  Sums sums;
  for (auto _ : state) {
    double seconds = 0;
    for (GameScene& scene : scenes) {
      ThreadTime cpu(sums.cpu, sums.submit);
      sums.frames += playScene(system, scene, 2000, sums.setup, seconds, &cpu);
    }
    sums.wall += seconds;
    state.SetIterationTime(seconds);
  }
  const double iterations = double(state.iterations()), frames = double(sums.frames);
  state.counters["frames_per_play"] = frames / iterations;
  state.counters["ms_per_frame"] = 1000.0 * sums.wall / frames;
  state.counters["cpu_ms_per_frame"] = 1000.0 * sums.cpu / frames;
  state.counters["submit_cpu_ms_per_frame"] = 1000.0 * sums.submit / frames;
  state.counters["setup_ms"] = 1000.0 * sums.setup / iterations;
}

// A heavy scene at 1280 x 960: its first frames fill the pools (untimed), the next ones are
// timed.
void PlayHeavy(benchmark::State& state, const char* drawer, const char* profile, bool gl,
               const char* name) {
  const char* pictures = std::getenv("BENCH_GLBACKEND_PICTURES");
  constexpr long kFillFrames = 12;
  const char* text = std::getenv("BENCH_HEAVY_FRAMES");
  const long timed = std::clamp(text ? std::atol(text) : 60L, 1L, 280L);
  System& system = gGame->host(1280, 960, profile, gl);
  GameScene scene = loadGameScene(HEAVY_TESTS, name, false);
  Sums sums;
  for (auto _ : state) {
    long frame = 0;
    SceneEngine started = startScene(system, scene, frame);
    drawFrames(*started.engine, system, frame, kFillFrames);
    ThreadTime cpu(sums.cpu, sums.submit);
    long played = 0;
    const auto start = std::chrono::steady_clock::now();
    LastPicture picture(cpu, system, timed - 1,
                        std::string(pictures ? pictures : "") + "/" + drawer + "-" + name + ".bmp");
    drawFrames(*started.engine, system, played, timed,
               pictures ? static_cast<FrameHook*>(&picture) : &cpu);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sums.frames += played;
    sums.wall += seconds;
    state.SetIterationTime(seconds);
  }
  const double frames = double(sums.frames);
  state.counters["frames_per_play"] = frames / double(state.iterations());
  state.counters["ms_per_frame"] = 1000.0 * sums.wall / frames;
  state.counters["cpu_ms_per_frame"] = 1000.0 * sums.cpu / frames;
  state.counters["submit_cpu_ms_per_frame"] = 1000.0 * sums.submit / frames;
}

struct Drawer {
  const char* name;
  const char* profile;
  bool gl;
};
constexpr Drawer kDrawers[] = {
    {"Software", "default", false}, {"Gl", "default", true}, {"NullRaster", "noraster", false}};

void registerShowcase() {
  for (const Drawer& d : kDrawers) {
    for (const auto& [w, h] : {std::pair{640u, 480u}, std::pair{1280u, 960u}}) {
      const std::string name =
          std::string(d.name) + "/showcase/" + std::to_string(w) + "x" + std::to_string(h);
      benchmark::RegisterBenchmark(name.c_str(),
                                   [d, w = w, h = h](benchmark::State& state) {
                                     PlayShowcase(state, d.profile, d.gl, w, h);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
    }
  }
}

void registerHeavy() {
  for (const Drawer& d : kDrawers) {
    for (const char* scene : {"storm", "crowd"}) {
      const std::string name = std::string(d.name) + "/" + scene;
      benchmark::RegisterBenchmark(
          name.c_str(),
          [d, scene](benchmark::State& state) { PlayHeavy(state, d.name, d.profile, d.gl, scene); })
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
    }
  }
}

// Runs the registered benchmarks and prints the table.
void runAndPrint() {
  std::map<std::string, std::vector<double>> cpu, submit;
  const RunTimesReporter::Pick whole = pickCounter("ms_per_frame");
  const RunTimesReporter::Pick thread = pickCounter("cpu_ms_per_frame");
  const RunTimesReporter::Pick submitted = pickCounter("submit_cpu_ms_per_frame");
  RunTimesReporter reporter([&](const benchmark::BenchmarkReporter::Run& run) {
    const std::string& args = run.run_name.args;
    const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
    if (const std::optional<double> c = thread(run)) cpu[name].push_back(*c);
    if (const std::optional<double> c = submitted(run)) submit[name].push_back(*c);
    return whole(run);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("%-30s %20s %20s %20s\n", "drawer/scene", "whole frame ms", "game thread cpu ms",
              "submission cpu ms");
  std::printf("%-30s %20s %20s %20s\n", "", "(min / median)", "(min / median)", "(min / median)");
  for (const auto& [name, times] : reporter.times) {
    const MinMedian w = minMedian(times);
    const auto c = cpu.find(name);
    const MinMedian t = c == cpu.end() ? MinMedian{} : minMedian(c->second);
    const auto s = submit.find(name);
    const MinMedian u = s == submit.end() ? MinMedian{} : minMedian(s->second);
    std::printf("%-30s %9.2f / %-8.2f %9.2f / %-8.2f %9.2f / %-8.2f\n", name.c_str(), w.min,
                w.median, t.min, t.median, u.min, u.median);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  d3d9::setDeviceCreatedHook(&putGl);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) benchFail("cannot start the heavy scenes' process");
  const bool heavy = child == 0;
  if (!heavy) {
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  gGame = std::make_unique<Game>((heavy ? HEAVY_ARCHIVE : SHOWCASE_ARCHIVE).c_str());
  if (heavy) {
    registerHeavy();
  } else {
    registerShowcase();
  }
  runAndPrint();
  benchmark::Shutdown();
  gGame->games.shutDown();
  gGame.reset();
  return 0;
}
