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
#include "bench/gl_common/DrawCapture.h"
#include "bench/gl_common/GlAnchor.h"
#include "engines/rond/EngineSetup.h"
#include "engines/vell/Engine.h"
#include "foundation/omb/file/ombFile.h"
#include "host/config/Config.h"
#include "host/engine/Engine.h"
#include "host/engine/EngineFactory.h"
#include "host/input/ButtonStateHolder.h"
#include "host/system/System.h"
#include "net/controller/ControllerInput.h"
#include "platform/d3d9/Profile.h"
#include "platform/kernel/HeapRetention.h"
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
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_showcase: %s\n", why.c_str());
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

  System& host(uint32_t width, uint32_t height, const std::string& profile) {
    if (system_ && width == width_ && height == height_ && profile == profile_) return *system_;
    system_.reset();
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
  // the seconds of set-up and of the frames added to the sums. With a capture, every tenth frame
  // is taken.
  long play(System& system, Scene& scene, double& setupSeconds, double& frameSeconds,
            DrawCapture* capture = nullptr) {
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
      if (capture) capture->beginFrame(frame % 10 == 0);
      engine->runFrame(Engine::FrameDraw::Draw);
      system.device().Present();
      if (capture) capture->endFrame();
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
  System& system = showcase.host(width, height, profile);
  long frames = 0;
  double setupSeconds = 0, frameSeconds = 0;
  for (auto _ : state) {
    double seconds = 0;
    for (Scene& scene : showcase.scenes)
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

// Two A8R8G8B8 pictures of width x height beside each other as a binary PPM.
void writeSideBySide(const std::string& path, uint32_t width, uint32_t height,
                     const std::vector<uint32_t>& left, const std::vector<uint32_t>& right) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << 2 * width << " " << height << "\n255\n";
  for (uint32_t y = 0; y < height; ++y) {
    for (const auto* picture : {&left, &right}) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t c = (*picture)[size_t(y) * width + x];
        const char rgb[3] = {char(c >> 16), char(c >> 8), char(c)};
        out.write(rgb, 3);
      }
    }
  }
}

// The anchor: one play of both scenes captured on the rasterising device (not timed), then each
// iteration draws every captured frame with llvmpipe.
void Llvmpipe(benchmark::State& state, uint32_t width, uint32_t height) {
  std::string why;
  std::unique_ptr<GlAnchor> anchor = makeGlAnchor(width, height, why);
  if (!anchor) {
    state.SkipWithError(("the anchor is missing: " + why).c_str());
    return;
  }
  Showcase& showcase = Showcase::get();
  System& system = showcase.host(width, height, "default");
  AnchorReplay replay;
  uint64_t made = 0, taken = 0;
  // BENCH_SHOWCASE_PICTURES=<folder>: every tenth taken frame as the device presented it and
  // as the anchor drew it, side by side in "<folder>/<size>-<frame>.ppm".
  const char* pictures = std::getenv("BENCH_SHOWCASE_PICTURES");
  std::vector<std::vector<uint32_t>> devicePictures;
  {
    DrawCapture capture(*system.device().GetDevice());
    if (pictures) capture.keepPictures();
    double ignored = 0;
    for (Scene& scene : showcase.scenes) showcase.play(system, scene, ignored, ignored, &capture);
    replay = capture.replay();
    made = capture.drawsMade();
    taken = capture.drawsTaken();
    devicePictures = capture.pictures();
  }
  if (!anchor->setReplay(replay, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const uint32_t frameCount = uint32_t(replay.frames.size());
  for (uint32_t f = 0; pictures && f < frameCount && f < devicePictures.size(); f += 10) {
    anchor->replayFrame(f);
    writeSideBySide(std::string(pictures) + "/" + std::to_string(width) + "x" +
                        std::to_string(height) + "-" + std::to_string(f * 10) + ".ppm",
                    width, height, devicePictures[f], anchor->picture());
  }
  long frames = 0;
  double frameSeconds = 0;
  const PageFaults before = PageFaults::now();
  for (auto _ : state) {
    const auto start = Clock::now();
    for (uint32_t f = 0; f < frameCount; ++f) anchor->replayFrame(f);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    frames += frameCount;
    frameSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  report(state, frames, 0, frameSeconds);
  const PageFaults faults = PageFaults::now().since(before);
  state.counters["minflt_per_frame"] = double(faults.minor) / double(std::max<long>(frames, 1));
  state.counters["majflt_per_frame"] = double(faults.major) / double(std::max<long>(frames, 1));
  state.SetLabel(anchor->renderer() + ", " + std::to_string(frameCount) + " frames, " +
                 std::to_string(taken) + " of " + std::to_string(made) + " draws, " +
                 std::to_string(replay.vertices.size() / 3 / std::max<uint32_t>(frameCount, 1)) +
                 " triangles a frame");
}

#define SIZES(function)                                                                           \
  BENCHMARK_CAPTURE(function, 640x480, 640, 480)->Unit(benchmark::kMillisecond)->UseManualTime(); \
  BENCHMARK_CAPTURE(function, 1280x960, 1280, 960)->Unit(benchmark::kMillisecond)->UseManualTime()

SIZES(Drawn);
SIZES(NullRaster);
SIZES(Llvmpipe);

void printRatios(const RunTimesReporter& r) {
  for (const char* size : {"640x480", "1280x960"}) {
    const auto drawn = r.times.find(std::string("Drawn/") + size);
    if (drawn == r.times.end()) continue;
    const std::vector<double>& t = drawn->second;
    const auto [tMin, tMedian] = minMedian(t);
    std::printf(
        "%s drawn: min %.2f ms, median %.2f ms a frame (%.1f and %.1f frames a second) "
        "over %zu runs\n",
        size, tMin, tMedian, 1000.0 / tMin, 1000.0 / tMedian, t.size());
    for (const char* other : {"Llvmpipe", "NullRaster"}) {
      const auto o = r.times.find(std::string(other) + "/" + size);
      if (o == r.times.end()) {
        std::printf("  %s missing\n", other);
        continue;
      }
      const auto [uMin, uMedian] = minMedian(o->second);
      std::printf("  %s: min %.2f ms, median %.2f ms; drawn / %s %.2f (min), %.2f (median)\n",
                  other, uMin, uMedian, other, tMin / uMin, tMedian / uMedian);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The game's frames and llvmpipe's both run with freed memory kept for reuse, as the runtime.
  platform::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Each run's milliseconds a frame (its counter).
  RunTimesReporter reporter([](const benchmark::BenchmarkReporter::Run& run) {
    const auto ms = run.counters.find("ms_per_frame");
    return ms != run.counters.end() ? std::optional<double>(ms->second.value) : std::nullopt;
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  Showcase::get().shutDown();
  return 0;
}
