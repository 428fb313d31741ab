#pragma once

// What the benchmarks that play whole games share (bench_showcase, bench_heavy,
// bench_glbackend): the scenes' set-up files as engine-run reads them, the host for one screen
// size and device profile, a fresh engine for a scene with its scripted pads, and the loop of the
// host's own drawn and presented frames.

#include "host/engine/Engine.h"
#include "host/input/ButtonStateHolder.h"
#include "host/system/System.h"
#include "tools/common/ScriptedPad.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct Config;

// Writes "<program>: <why>" on stderr and ends the process with 2.
[[noreturn]] void benchFail(const std::string& why);

// Processor seconds of the calling thread.
double threadSeconds();

// A scene: the "key = value" lines of "<folder>/<name>.setup" and, where the scene has them, the
// scripted pads of "<folder>/<name>.input".
struct GameScene {
  std::string name;
  std::map<std::string, std::string> setup;
  std::map<int, tools::ScriptedPad> pads;

  // The value of a set-up key, empty where the file has none.
  std::string key(const std::string& k) const;
};
GameScene loadGameScene(const std::string& folder, const std::string& name, bool withPads);

// A scene's engine, made fresh with its pads reading `frame`: the pads' button holders live as
// long as the engine.
struct SceneEngine {
  std::map<int, std::unique_ptr<ButtonStateHolder>> holders;
  std::unique_ptr<Engine> engine;
};
// Makes the engine, sets its resources up and stops the renderer's sounds, as engine-run does.
SceneEngine startScene(System& system, GameScene& scene, const long& frame);

// Called around each frame of drawFrames.
class FrameHook {
 public:
  virtual ~FrameHook() = default;
  virtual void before(long frame) = 0;
  // Between the frame's drawing and its presentation.
  virtual void presenting() {}
  virtual void after() = 0;
};

// The host loop's own frames (Engine::runFrame, drawn, then presented), from `frame` up to `end`
// or until the engine asks to quit; `frame` ends at the first frame not run. Returns once the
// last frame is drawn and shown.
void drawFrames(Engine& engine, System& system, long& frame, long end, FrameHook* hook = nullptr);

// One play of the scene on a fresh engine, up to `frames` frames drawn and presented (fewer when
// the game ends first), whose count it answers: the wall seconds of the set-up and teardown and
// of the frames are added to the sums.
long playScene(System& system, GameScene& scene, long frames, double& setupSeconds,
               double& frameSeconds, FrameHook* hook = nullptr);

// The tool host over one game archive with the engines registered and the fixed seed 11, and
// the host System for one screen size and device profile, one at a time in the process.
class GameHost {
 public:
  explicit GameHost(const char* archive);
  ~GameHost();
  GameHost(const GameHost&) = delete;
  GameHost& operator=(const GameHost&) = delete;

  // The host at width x height on the device profile; the one made before when they match.
  System& host(uint32_t width, uint32_t height, const std::string& profile);
  // The host goes; the next host() makes a new one.
  void dropHost();
  // The host goes before the modules it was made over.
  void shutDown();

 private:
  int32_t pack_ = 0;
  std::unique_ptr<Config> config_;
  std::unique_ptr<System> system_;
  uint32_t width_ = 0, height_ = 0;
  std::string profile_ = "default";
};

// Registers a benchmark of (state, width, height) at 640 x 480 and at 1280 x 960, in
// milliseconds of the time the benchmark sets.
#define BENCH_AT_BOTH_SIZES(function)                                                             \
  BENCHMARK_CAPTURE(function, 640x480, 640, 480)->Unit(benchmark::kMillisecond)->UseManualTime(); \
  BENCHMARK_CAPTURE(function, 1280x960, 1280, 960)->Unit(benchmark::kMillisecond)->UseManualTime()
