// The valley (the whole fixture field game of engines/vell) played as a person plays it: in a
// 1280 x 960 window of the SDL2 backend on an Xvfb display of its own, through the engine's own
// loop (Engine::run: paced at 60 frames a second, a frame skipped when the loop is late), the
// game thread on the first processor as the game's own start-up puts it, the keyboard scripted
// as the runtime's valley test scripts it (GAME_INPUT_SCRIPT), the sound mixed for SDL2's audio
// device (its "dummy" driver unless SDL_AUDIODRIVER names another). Each iteration is one whole
// game on a fresh host (window, device, sound, input), whose making and teardown are not timed:
// - Drawn: every frame the loop draws goes through the software rasteriser;
// - NullRaster: the same game on the device's "noraster" profile, whose draws are checked and
//   answered but draw nothing, the anchor.
// The time of an iteration is the wall-clock time of Engine::run (the engine's set-up and its
// frames); the counter `presents` counts the frames presented. After the runs the minimum and
// median of both are printed with the ratio drawn / null raster of the seconds (goal at most 1.05:
// the drawn game holds 60 frames a second) and of the presents (1.0: every frame drawn).
// BENCH_VALLEY_SIZE=<w>x<h> plays another window size.

#include "bench/common/RunTimes.h"
#include "engines/vell/Engine.h"
#include "foundation/omb/file/ombFile.h"
#include "host/config/Config.h"
#include "host/system/System.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/Profile.h"
#include "platform/dsound/sdl/SdlAudioOutput.h"
#include "platform/kernel/HeapRetention.h"
#include "platform/window/Window.h"
#include "platform/window/sdl/SdlBackend.h"
#include "render/device/l3dInit.h"
#include "testsupport/Text.h"
#include "testsupport/VirtualDisplay.h"
#include "tools/common/ToolHost.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The keyboard of the runtime's valley test (engines/vell/tests/run/valley_game.sh): Up, then
// Right held, and one stamp (Z).
constexpr char kKeyboard[] =
    "20 key 200 1; 100 key 200 0; 101 key 205 1; 200 key 205 0; 150 key 44 1; 152 key 44 0";

struct Size {
  uint32_t width = 1280;
  uint32_t height = 960;
};

// Processor time used so far by the calling thread, the whole process, or another process (its
// schedstat: nanoseconds on a processor), in milliseconds; 0 when it cannot be read.
double clockMs(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0;
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double processMs(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  return in >> ns ? ns * 1e-6 : 0;
}

// What a play took of the processors, in milliseconds.
struct Usage {
  double game = 0;     // the game thread (the one that runs Engine::run)
  double process = 0;  // the whole process: the game thread, raster helpers, sound, window
  double server = 0;   // the display server, which copies every frame shown
};

Size windowSize() {
  Size size;
  if (const char* text = std::getenv("BENCH_VALLEY_SIZE")) {
    if (std::sscanf(text, "%ux%u", &size.width, &size.height) != 2 || size.width == 0 ||
        size.height == 0) {
      std::fprintf(stderr, "BENCH_VALLEY_SIZE \"%s\" is not <width>x<height>\n", text);
      std::exit(2);
    }
  }
  return size;
}

// The display, the SDL2 window backend and the host's modules over the valley's archive, once
// for the process; the device's profile is switched between the benchmarks.
class Valley {
 public:
  // Never destroyed: the display's server stays up while SDL2 still holds its connection at
  // the program's exit, and goes with the program (VirtualDisplay).
  static Valley& get() {
    static Valley* v = new Valley;
    return *v;
  }

  // Why the game cannot be played in a window here; empty when it can.
  const std::string& missing() const { return missing_; }

  // One whole game on a fresh host with the profile's device; the seconds of Engine::run and
  // the frames presented.
  void play(const std::string& profile, double& seconds, uint64_t& presents, Usage& usage) {
    if (profile != profile_) {
      // The device's profile is the Direct3D object's, made anew without a device alive.
      l3dTerm();
      d3d9::selectProfile(profile);
      l3dInit(nullptr);
      profile_ = profile;
    }
    Config config;
    config.display.mode = CONFIG_MODE_WINDOW;
    config.display.width = int32_t(size_.width);
    config.display.height = int32_t(size_.height);
    auto system = std::make_unique<System>(pack_);
    system->init(&config);
    EngineStart start;
    start.directory = u"valley";
    std::unique_ptr<Engine> engine(vell::createEngine(*system, start));
    const d3d9::IDirect3DDevice9* device = system->device().GetDevice();
    const uint64_t before = device ? device->presentCount() : 0;
    const Usage first{clockMs(CLOCK_THREAD_CPUTIME_ID), clockMs(CLOCK_PROCESS_CPUTIME_ID),
                      processMs(display_->pid())};
    const auto begin = std::chrono::steady_clock::now();
    engine->run();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    usage = {clockMs(CLOCK_THREAD_CPUTIME_ID) - first.game,
             clockMs(CLOCK_PROCESS_CPUTIME_ID) - first.process,
             processMs(display_->pid()) - first.server};
    presents = (device ? device->presentCount() : 0) - before;
    engine.reset();
  }

  Size size() const { return size_; }

  // The host goes before the modules it was made over.
  void shutDown() {
    if (!missing_.empty()) return;
    tools::toolHostTerm();
  }

 private:
  Valley() : size_(windowSize()) {
    display_ = std::make_unique<VirtualDisplay>("1600x1200x24");
    if (display_->name().empty()) {
      missing_ = display_->why();
      return;
    }
    setenv("DISPLAY", display_->name().c_str(), 1);
    setenv("GAME_INPUT", "scripted", 1);
    setenv("GAME_INPUT_SCRIPT", kKeyboard, 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::window::registerSdlBackend();
    dsound::registerSdlAudioOutput();
    platform::window::selectBackend("sdl");
    pack_ =
        tools::toolHostInit([] { ombFileRegistPack(testsupport::u16(VALLEY_ARCHIVE).c_str()); });
    if (std::string(platform::window::backend().name()) != "sdl") {
      missing_ = "the SDL2 window backend did not start on " + display_->name();
    }
  }

  std::unique_ptr<VirtualDisplay> display_;
  std::string missing_;
  Size size_;
  int32_t pack_ = 0;
  std::string profile_ = "default";
};

void Play(benchmark::State& state, const char* profile) {
  Valley& valley = Valley::get();
  if (!valley.missing().empty()) {
    state.SkipWithError(valley.missing().c_str());
    return;
  }
  uint64_t presents = 0;
  Usage used;
  for (auto _ : state) {
    double seconds = 0;
    uint64_t presented = 0;
    Usage usage;
    valley.play(profile, seconds, presented, usage);
    state.SetIterationTime(seconds);
    presents += presented;
    used.game += usage.game;
    used.process += usage.process;
    used.server += usage.server;
  }
  const double plays = double(state.iterations());
  state.counters["presents"] = double(presents) / plays;
  state.counters["game_ms"] = used.game / plays;
  state.counters["process_ms"] = used.process / plays;
  state.counters["server_ms"] = used.server / plays;
  state.counters["width"] = valley.size().width;
  state.counters["height"] = valley.size().height;
}

void Drawn(benchmark::State& state) { Play(state, "default"); }
void NullRaster(benchmark::State& state) { Play(state, "noraster"); }

BENCHMARK(Drawn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(NullRaster)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void printRatios(const RunTimesReporter& seconds, const RunTimesReporter::Values& presents) {
  const auto drawn = seconds.times.find("Drawn"), anchor = seconds.times.find("NullRaster");
  if (drawn == seconds.times.end() || anchor == seconds.times.end()) return;
  const auto [tMin, tMedian] = minMedian(drawn->second);
  const auto [uMin, uMedian] = minMedian(anchor->second);
  const auto [pMin, pMedian] = minMedian(presents.at("Drawn"));
  const auto [qMin, qMedian] = minMedian(presents.at("NullRaster"));
  std::printf(
      "valley in a %ux%u window over %zu and %zu runs: drawn min %.0f ms, median %.0f ms, "
      "presents min %.0f, median %.0f; null raster min %.0f ms, median %.0f ms, presents min "
      "%.0f, median %.0f\n",
      Valley::get().size().width, Valley::get().size().height, drawn->second.size(),
      anchor->second.size(), tMin, tMedian, pMin, pMedian, uMin, uMedian, qMin, qMedian);
  std::printf(
      "  drawn / null raster: time %.3f (min), %.3f (median); presents %.3f (min), %.3f "
      "(median)\n",
      tMin / uMin, tMedian / uMedian, pMin / qMedian, pMedian / qMedian);
}

}  // namespace

int main(int argc, char** argv) {
  // The game's own start-up keeps freed memory for reuse (runtime/main.cpp): the plays do too.
  platform::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RunTimesReporter::Values presents;
  RunTimesReporter reporter([&presents](const benchmark::BenchmarkReporter::Run& run) {
    const auto p = run.counters.find("presents");
    if (p != run.counters.end()) presents[run.run_name.function_name].push_back(p->second.value);
    return std::optional<double>(run.GetAdjustedRealTime());
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter, presents);
  benchmark::Shutdown();
  Valley::get().shutDown();
  return 0;
}
