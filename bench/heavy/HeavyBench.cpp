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
//   (bench/showcase/DrawCapture.h: every fifth timed frame).
// The whole process runs with the allocator keeping freed memory (platform::keepFreedMemory,
// mallopt at the start of main), llvmpipe included; every run counts its page faults.

#include "bench/common/RunTimes.h"
#include "bench/gl_common/GlAnchor.h"
#include "bench/showcase/DrawCapture.h"
#include "engines/rond/EngineSetup.h"
#include "engines/vell/Engine.h"
#include "foundation/omb/file/ombFile.h"
#include "host/config/Config.h"
#include "host/engine/Engine.h"
#include "host/engine/EngineFactory.h"
#include "host/system/System.h"
#include "platform/d3d9/Profile.h"
#include "platform/d3d9/raster/RasterWorkers.h"
#include "platform/kernel/HeapRetention.h"
#include "platform/text/Utf8.h"
#include "render/L3DRenderer.h"
#include "render/device/l3dInit.h"
#include "runtime/Engines.h"
#include "tools/common/ToolHost.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

constexpr uint32_t kWidth = 1280, kHeight = 960;
// The frames before the timed ones: the storm's duelists fill their pools in their first ten,
// the crowd's walkers theirs in their first four.
constexpr long kFillFrames = 12;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_heavy: %s\n", why.c_str());
  std::exit(2);
}

long timedFrames() {
  const char* text = std::getenv("BENCH_HEAVY_FRAMES");
  const long n = text ? std::atol(text) : 60;
  return std::clamp(n, 1L, 280L);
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

uint32_t fixedSeed() { return 11; }

struct Faults {
  long minor = 0, major = 0;
  static Faults now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_minflt, usage.ru_majflt};
  }
};

// The host for one device profile; one at a time in the process.
class Heavy {
 public:
  static Heavy& get() {
    static Heavy h;
    return h;
  }

  System& host(const std::string& profile) {
    if (system_ && profile == profile_) return *system_;
    system_.reset();
    if (profile != profile_) {
      l3dTerm();
      d3d9::selectProfile(profile);
      l3dInit(nullptr);
      profile_ = profile;
    }
    config_ = std::make_unique<Config>();
    config_->display.mode = CONFIG_MODE_WINDOW;
    config_->display.width = int32_t(kWidth);
    config_->display.height = int32_t(kHeight);
    config_->gameVersion = 0;
    system_ = std::make_unique<System>(pack_);
    system_->init(config_.get());
    return *system_;
  }

  // One play of the scene on a fresh engine: the fill frames, then `frames` timed ones (fewer
  // when the scene ends first), whose count it answers; their seconds and page faults are added
  // to the sums. With a capture, every fifth timed frame is taken.
  long play(System& system, const std::string& scene, long frames, double& seconds, Faults& faults,
            DrawCapture* capture = nullptr) {
    const std::map<std::string, std::string> setup =
        readSetup(std::string(HEAVY_TESTS) + "/" + scene + ".setup");
    auto key = [&](const std::string& k) {
      const auto it = setup.find(k);
      return it != setup.end() ? it->second : std::string();
    };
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
    }
    EngineStart start;
    start.directory = platform::utf8ToUtf16(key("directory"));
    start.setup = rond;
    std::unique_ptr<Engine> engine(
        engineCreate(platform::utf8ToUtf16(key("engine")), system, start));
    if (!engine) fail("the " + scene + " engine cannot be made");
    engine->setupResources();
    if (L3DRenderer* renderer = system.renderer()) renderer->StopAll();
    long frame = 0;
    for (; frame < kFillFrames && !engine->quitRequested(); ++frame) {
      engine->runFrame(Engine::FrameDraw::Draw);
      system.device().Present();
    }
    const Faults before = Faults::now();
    const auto framesStart = Clock::now();
    long timed = 0;
    for (; timed < frames && !engine->quitRequested(); ++timed) {
      if (capture) capture->beginFrame(timed % 5 == 0);
      engine->runFrame(Engine::FrameDraw::Draw);
      system.device().Present();
      if (capture) capture->endFrame();
    }
    seconds += std::chrono::duration<double>(Clock::now() - framesStart).count();
    const Faults after = Faults::now();
    faults.minor += after.minor - before.minor;
    faults.major += after.major - before.major;
    return timed;
  }

  void shutDown() {
    system_.reset();
    config_.reset();
    tools::toolHostTerm();
  }

 private:
  Heavy() {
    pack_ = tools::toolHostInit(
        [] { ombFileRegistPack(platform::utf8ToUtf16(HEAVY_ARCHIVE).c_str()); });
    registerEngines();
    engineSetSeedSource(&fixedSeed);
  }

  int32_t pack_ = 0;
  std::unique_ptr<Config> config_;
  std::unique_ptr<System> system_;
  std::string profile_ = "default";
};

void report(benchmark::State& state, long frames, double seconds, const Faults& faults) {
  state.counters["frames_per_play"] = double(frames) / double(state.iterations());
  state.counters["ms_per_frame"] = 1000.0 * seconds / double(frames);
  state.counters["minflt_per_frame"] = double(faults.minor) / double(frames);
  state.counters["majflt_per_frame"] = double(faults.major) / double(frames);
  state.counters["raster_threads"] = double(d3d9::rasterThreads());
}

void Play(benchmark::State& state, const char* profile, const std::string& scene) {
  Heavy& heavy = Heavy::get();
  System& system = heavy.host(profile);
  long frames = 0;
  double seconds = 0;
  Faults faults;
  for (auto _ : state) {
    double s = 0;
    frames += heavy.play(system, scene, timedFrames(), s, faults);
    seconds += s;
    state.SetIterationTime(s);
  }
  report(state, frames, seconds, faults);
}

void Drawn(benchmark::State& state, const char* scene) { Play(state, "default", scene); }
void NullRaster(benchmark::State& state, const char* scene) { Play(state, "noraster", scene); }

// Two A8R8G8B8 pictures of kWidth x kHeight beside each other as a binary PPM.
void writeSideBySide(const std::string& path, const std::vector<uint32_t>& left,
                     const std::vector<uint32_t>& right) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << 2 * kWidth << " " << kHeight << "\n255\n";
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (const auto* picture : {&left, &right}) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint32_t c = (*picture)[size_t(y) * kWidth + x];
        const char rgb[3] = {char(c >> 16), char(c >> 8), char(c)};
        out.write(rgb, 3);
      }
    }
  }
}

// The anchor: one play of the scene captured on the rasterising device (not timed), then each
// iteration draws every captured frame with llvmpipe.
void Llvmpipe(benchmark::State& state, const char* scene) {
  std::string why;
  std::unique_ptr<GlAnchor> anchor = makeGlAnchor(kWidth, kHeight, why);
  if (!anchor) {
    state.SkipWithError(("the anchor is missing: " + why).c_str());
    return;
  }
  Heavy& heavy = Heavy::get();
  System& system = heavy.host("default");
  AnchorReplay replay;
  uint64_t made = 0, taken = 0;
  // BENCH_HEAVY_PICTURES=<folder>: every captured frame as the device presented it and as the
  // anchor drew it, side by side in "<folder>/<scene>-<frame>.ppm".
  const char* pictures = std::getenv("BENCH_HEAVY_PICTURES");
  std::vector<std::vector<uint32_t>> devicePictures;
  {
    DrawCapture capture(*system.device().GetDevice());
    if (pictures) capture.keepPictures();
    double ignored = 0;
    Faults none;
    heavy.play(system, scene, timedFrames(), ignored, none, &capture);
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
  for (uint32_t f = 0; pictures && f < frameCount && f < devicePictures.size(); ++f) {
    anchor->replayFrame(f);
    writeSideBySide(
        std::string(pictures) + "/" + scene + "-" + std::to_string(kFillFrames + 5 * f) + ".ppm",
        devicePictures[f], anchor->picture());
  }
  long frames = 0;
  double seconds = 0;
  const Faults before = Faults::now();
  for (auto _ : state) {
    const auto start = Clock::now();
    for (uint32_t f = 0; f < frameCount; ++f) anchor->replayFrame(f);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    frames += frameCount;
    seconds += s;
    state.SetIterationTime(s);
  }
  const Faults after = Faults::now();
  report(state, frames, seconds, {after.minor - before.minor, after.major - before.major});
  state.counters["draws_per_frame"] = double(made) / std::max<uint32_t>(frameCount, 1);
  state.SetLabel(anchor->renderer() + ", " + std::to_string(frameCount) + " frames, " +
                 std::to_string(taken) + " of " + std::to_string(made) + " draws, " +
                 std::to_string(replay.vertices.size() / 3 / std::max<uint32_t>(frameCount, 1)) +
                 " triangles a frame");
}

#define SCENES(function)                                                                       \
  BENCHMARK_CAPTURE(function, storm, "storm")->Unit(benchmark::kMillisecond)->UseManualTime(); \
  BENCHMARK_CAPTURE(function, crowd, "crowd")->Unit(benchmark::kMillisecond)->UseManualTime()

SCENES(Drawn);
SCENES(NullRaster);
SCENES(Llvmpipe);

void printRatios(const RunTimesReporter& r) {
  std::printf("1280 x 960, %u raster threads (the game's thread and its helpers)\n",
              d3d9::rasterThreads());
  for (const char* scene : {"storm", "crowd"}) {
    const auto drawn = r.times.find(std::string("Drawn/") + scene);
    if (drawn == r.times.end()) continue;
    const auto [tMin, tMedian] = minMedian(drawn->second);
    std::printf(
        "%s drawn: min %.2f ms, median %.2f ms a frame (%.1f and %.1f frames a second) "
        "over %zu runs\n",
        scene, tMin, tMedian, 1000.0 / tMin, 1000.0 / tMedian, drawn->second.size());
    for (const char* other : {"NullRaster", "Llvmpipe"}) {
      const auto o = r.times.find(std::string(other) + "/" + scene);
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
  // Both the project's frames and llvmpipe's run with freed memory kept for reuse.
  platform::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RunTimesReporter reporter([](const benchmark::BenchmarkReporter::Run& run) {
    const auto ms = run.counters.find("ms_per_frame");
    return ms != run.counters.end() ? std::optional<double>(ms->second.value) : std::nullopt;
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  Heavy::get().shutDown();
  return 0;
}
