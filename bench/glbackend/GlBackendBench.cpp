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
#include "engines/rond/EngineSetup.h"
#include "engines/vell/Engine.h"
#include "foundation/omb/file/ombFile.h"
#include "host/config/Config.h"
#include "host/engine/Engine.h"
#include "host/engine/EngineFactory.h"
#include "host/input/ButtonStateHolder.h"
#include "host/system/System.h"
#include "net/controller/ControllerInput.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/Profile.h"
#include "platform/d3d9gl/GlBackend.h"
#include "platform/text/Utf8.h"
#include "render/L3DRenderer.h"
#include "render/device/l3dInit.h"
#include "runtime/Engines.h"
#include "tools/common/ScriptedPad.h"
#include "tools/common/ToolHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The OpenGL back end on the devices the host makes while this is set.
bool gUseGl = false;

void putGl(d3d9::IDirect3DDevice9& device) {
  std::string why;
  if (gUseGl && !d3d9::gl::useGl(device, why)) {
    std::fprintf(stderr, "bench_glbackend: no OpenGL: %s\n", why.c_str());
    std::exit(2);
  }
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_glbackend: %s\n", why.c_str());
  std::exit(2);
}

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The "key = value" lines of a scene's set-up file, as engine-run reads them.
std::map<std::string, std::string> readSetup(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::map<std::string, std::string> keys;
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line.substr(0, line.find('#')));
    const size_t eq = line.find('=');
    if (!line.empty() && eq != std::string::npos) {
      keys[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
  }
  return keys;
}

uint32_t fixedSeed() { return 11; }  // the seed of the showcase's checks

struct Scene {
  std::string name;
  std::map<std::string, std::string> setup;
  std::map<int, tools::ScriptedPad> pads;
};

Scene loadScene(const std::string& name) {
  Scene s;
  s.name = name;
  s.setup = readSetup(std::string(SHOWCASE_TESTS) + "/" + name + ".setup");
  std::string why;
  if (!tools::readScriptedPads(std::string(SHOWCASE_TESTS) + "/" + name + ".input", s.pads, why)) {
    fail(why);
  }
  return s;
}

// The host for one screen size and device profile; one at a time in the process.
class Showcase {
 public:
  static Showcase& get() {
    static Showcase s;
    return s;
  }

  System& host(uint32_t width, uint32_t height, const std::string& profile, bool gl) {
    if (system_ && width == width_ && height == height_ && profile == profile_ && gl == gl_) {
      return *system_;
    }
    system_.reset();
    gl_ = gl;
    gUseGl = gl;
    if (profile != profile_) {
      // The device's profile is the Direct3D object's, made anew without a device alive.
      l3dTerm();
      d3d9::selectProfile(profile);
      l3dInit(nullptr);
      profile_ = profile;
    }
    config_ = std::make_unique<Config>();
    config_->display.mode = CONFIG_MODE_WINDOW;
    config_->display.width = int32_t(width);
    config_->display.height = int32_t(height);
    config_->gameVersion = 0;
    system_ = std::make_unique<System>(pack_);
    system_->init(config_.get());
    width_ = width;
    height_ = height;
    return *system_;
  }

  // One play of the scene on a fresh engine, every frame drawn and presented; the frames, with
  // the seconds of set-up and of the frames, and the game thread's processor seconds of the
  // frames, added to the sums.
  long play(System& system, Scene& scene, double& setupSeconds, double& frameSeconds,
            double& cpuSeconds) {
    const auto setupStart = Clock::now();
    auto key = [&](const std::string& k) {
      const auto it = scene.setup.find(k);
      return it != scene.setup.end() ? it->second : std::string();
    };
    long frame = 0;
    rond::EngineSetup rond;
    rond.systemDirectory = platform::utf8ToUtf16(key("system"));
    rond.seDirectory = platform::utf8ToUtf16(key("se"));
    rond.stageDirectory = platform::utf8ToUtf16(key("stage"));
    std::vector<std::string> players, targets;
    for (const char* list : {"players", "drawTargets"}) {
      std::string rest = key(list);
      auto& out = std::string(list) == "players" ? players : targets;
      for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1)) {
        out.push_back(trim(rest.substr(0, comma)));
      }
      if (!trim(rest).empty()) out.push_back(trim(rest));
    }
    for (int slot = 0; slot < 2; ++slot) {
      if (size_t(slot) < players.size()) rond.players[slot] = platform::utf8ToUtf16(players[slot]);
      rond.drawTargets[slot] = size_t(slot) < targets.size() && targets[slot] == "1";
      const std::string brain = key("brain" + std::to_string(slot));
      rond.controllers[slot].hasBrain = !brain.empty();
      rond.controllers[slot].brain = platform::utf8ToUtf16(brain);
      const std::string level = key("brainLevel" + std::to_string(slot));
      if (!level.empty()) rond.controllers[slot].brainLevel = std::atoi(level.c_str());
    }
    std::map<int, std::unique_ptr<ButtonStateHolder>> holders;
    for (auto& [slot, pad] : scene.pads) {
      pad.frame = &frame;
      auto holder = std::make_unique<ButtonStateHolder>();
      if (!holder->create(pad.source(), 20, 10)) fail("cannot make the scripted pad");
      if (slot < 2) rond.controllers[slot].device = holder.get();
      holders[slot] = std::move(holder);
    }
    const std::u16string directory = platform::utf8ToUtf16(key("directory"));
    EngineStart start;
    start.directory = directory;
    start.setup = rond;
    std::unique_ptr<Engine> engine(
        engineCreate(platform::utf8ToUtf16(key("engine")), system, start));
    if (!engine) fail("the " + scene.name + " engine cannot be made");
    engine->setupResources();
    if (auto* field = dynamic_cast<vell::Engine*>(engine.get())) {
      for (auto& [slot, holder] : holders) {
        field->replaceController(uint32_t(slot), std::make_unique<ControllerInput>(
                                                     Controller::kRecordNone, holder.get()));
      }
    }
    if (L3DRenderer* renderer = system.renderer()) renderer->StopAll();
    const auto framesStart = Clock::now();
    setupSeconds += std::chrono::duration<double>(framesStart - setupStart).count();
    for (; frame < 2000 && !engine->quitRequested(); ++frame) {
      const double cpu = threadSeconds();
      engine->runFrame(Engine::FrameDraw::Draw);
      system.device().Present();
      cpuSeconds += threadSeconds() - cpu;
    }
    const auto framesEnd = Clock::now();
    frameSeconds += std::chrono::duration<double>(framesEnd - framesStart).count();
    engine.reset();
    setupSeconds += std::chrono::duration<double>(Clock::now() - framesEnd).count();
    return frame;
  }

  // The host goes before the modules it was made over.
  void shutDown() {
    system_.reset();
    config_.reset();
    tools::toolHostTerm();
  }

  std::vector<Scene> scenes;

 private:
  Showcase() {
    pack_ = tools::toolHostInit(
        [] { ombFileRegistPack(platform::utf8ToUtf16(SHOWCASE_ARCHIVE).c_str()); });
    registerEngines();
    engineSetSeedSource(&fixedSeed);
    scenes.push_back(loadScene("match"));
    scenes.push_back(loadScene("field"));
  }

  int32_t pack_ = 0;
  std::unique_ptr<Config> config_;
  std::unique_ptr<System> system_;
  uint32_t width_ = 0, height_ = 0;
  std::string profile_ = "default";
  bool gl_ = false;
};

void Play(benchmark::State& state, const char* profile, bool gl, uint32_t width, uint32_t height) {
  Showcase& showcase = Showcase::get();
  System& system = showcase.host(width, height, profile, gl);
  long frames = 0;
  double setupSeconds = 0, frameSeconds = 0, cpuSeconds = 0;
  for (auto _ : state) {
    double seconds = 0;
    for (Scene& scene : showcase.scenes) {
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

#define SIZES(function)                                                                           \
  BENCHMARK_CAPTURE(function, 640x480, 640, 480)->Unit(benchmark::kMillisecond)->UseManualTime(); \
  BENCHMARK_CAPTURE(function, 1280x960, 1280, 960)->Unit(benchmark::kMillisecond)->UseManualTime()

SIZES(Software);
SIZES(Gl);
SIZES(NullRaster);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  d3d9::setDeviceCreatedHook(&putGl);
  std::map<std::string, std::vector<double>> cpu;
  RunTimesReporter reporter([&](const benchmark::BenchmarkReporter::Run& run) {
    const auto c = run.counters.find("cpu_ms_per_frame");
    if (c != run.counters.end()) {
      const std::string& args = run.run_name.args;
      cpu[run.run_name.function_name + (args.empty() ? "" : "/" + args)].push_back(c->second.value);
    }
    const auto ms = run.counters.find("ms_per_frame");
    return ms != run.counters.end() ? std::optional<double>(ms->second.value) : std::nullopt;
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
  Showcase::get().shutDown();
  return 0;
}
