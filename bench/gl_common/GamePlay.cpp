/*
 * Reads a scene's set-up file into a key-to-value map (and, when asked, its scripted pads), builds
 * a fresh engine for the scene from those keys, and drives the host's draw-and-present loop with
 * optional per-frame hooks, timing one play as set-up and frames. GameHost must exist first: it
 * starts the tool host over the archive, registers the engines and installs the fixed seed source.
 * It then hands out one System at a time, rebuilt when the size or device profile changes. A
 * single `frame` counter is shared by reference: startScene points every pad at it and drawFrames
 * advances it, so it must outlive the scene's engine.
 */
#include "bench/gl_common/GamePlay.h"

#include "engines/rond/EngineSetup.h"
#include "engines/vell/Engine.h"
#include "foundation/omb/file/ombFile.h"
#include "host/config/Config.h"
#include "host/engine/EngineFactory.h"
#include "net/controller/ControllerInput.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/Profile.h"
#include "platform/text/Utf8.h"
#include "render/L3DRenderer.h"
#include "render/device/L3DDevice.h"
#include "render/device/l3dInit.h"
#include "runtime/Engines.h"
#include "tools/common/ToolHost.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

namespace {

// Strips spaces, tabs and carriage returns at both ends; for example "  a b\r" gives "a b", and an
// all-blank string gives "".
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  // When a non-blank character exists, find_last_not_of also finds one at or after b, so the
  // length is never negative.
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The "key = value" lines of a scene's set-up file, as engine-run reads them.
std::map<std::string, std::string> readSetup(const std::string& path) {
  std::ifstream in(path);
  // benchFail ends the process, so an unreadable file never yields an empty map.
  if (!in) benchFail("cannot read " + path);
  std::map<std::string, std::string> keys;
  std::string line;
  while (std::getline(in, line)) {
    // Text from the first '#' on is dropped before the '=' is looked for, so "a = 1 # b = 2" gives
    // key "a" and value "1".
    line = trim(line.substr(0, line.find('#')));
    const size_t eq = line.find('=');
    // Lines without '=' are skipped; a repeated key keeps its last value, and "k =" stores an
    // empty value.
    if (!line.empty() && eq != std::string::npos) {
      keys[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
  }
  return keys;
}

// The comma-separated items of a set-up value.
std::vector<std::string> splitList(std::string rest) {
  std::vector<std::string> out;
  // Each pass takes the text before the first comma, then erases through that comma. For example
  // "a, b,,c" gives "a", "b", "", "c": empty items between commas are kept.
  for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1)) {
    out.push_back(trim(rest.substr(0, comma)));
  }
  // A blank tail is dropped, so "a," gives only "a", and an empty value gives no items.
  if (!trim(rest).empty()) out.push_back(trim(rest));
  return out;
}

// Also the engines' seed source (GameHost) and the renderer's seed (startScene), so every play
// draws from the same numbers.
uint32_t fixedSeed() { return 11; }  // the seed of the games' whole-game checks

}  // namespace

void benchFail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
  std::exit(2);
}

double threadSeconds() {
  timespec t{};
  // Counts only this thread's processor time, so waits and sleeps between frames are not included.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string GameScene::key(const std::string& k) const {
  const auto it = setup.find(k);
  // Callers treat the empty result as "not set", for example for brain and brainLevel.
  return it != setup.end() ? it->second : std::string();
}

GameScene loadGameScene(const std::string& folder, const std::string& name, bool withPads) {
  GameScene s;
  s.name = name;
  s.setup = readSetup(folder + "/" + name + ".setup");
  std::string why;
  if (withPads && !tools::readScriptedPads(folder + "/" + name + ".input", s.pads, why)) {
    benchFail(why);
  }
  return s;
}

// The pads keep the address of `frame`, so the caller's variable must outlive the returned engine.
SceneEngine startScene(System& system, GameScene& scene, const long& frame) {
  rond::EngineSetup rond;
  rond.systemDirectory = platform::utf8ToUtf16(scene.key("system"));
  rond.seDirectory = platform::utf8ToUtf16(scene.key("se"));
  rond.stageDirectory = platform::utf8ToUtf16(scene.key("stage"));
  const std::vector<std::string> players = splitList(scene.key("players"));
  const std::vector<std::string> targets = splitList(scene.key("drawTargets"));
  // Only slots 0 and 1 are filled. A drawTargets item counts only when it is exactly "1".
  for (int slot = 0; slot < 2; ++slot) {
    if (size_t(slot) < players.size()) rond.players[slot] = platform::utf8ToUtf16(players[slot]);
    rond.drawTargets[slot] = size_t(slot) < targets.size() && targets[slot] == "1";
    const std::string brain = scene.key("brain" + std::to_string(slot));
    rond.controllers[slot].hasBrain = !brain.empty();
    rond.controllers[slot].brain = platform::utf8ToUtf16(brain);
    const std::string level = scene.key("brainLevel" + std::to_string(slot));
    // brainLevel keeps its default unless the key is present; a non-numeric value gives atoi's 0.
    if (!level.empty()) rond.controllers[slot].brainLevel = std::atoi(level.c_str());
  }
  SceneEngine made;
  // A holder is made for every scripted pad slot, but only slots 0 and 1 go into the set-up; all
  // of them reach a vell engine below.
  for (auto& [slot, pad] : scene.pads) {
    pad.frame = &frame;
    auto holder = std::make_unique<ButtonStateHolder>();
    if (!holder->create(pad.source(), 20, 10)) benchFail("cannot make the scripted pad");
    if (slot < 2) rond.controllers[slot].device = holder.get();
    // The holders move into the result. Its engine member is declared after the holders, so the
    // engine is destroyed first and never outlives the devices it reads.
    made.holders[slot] = std::move(holder);
  }
  EngineStart start;
  start.directory = platform::utf8ToUtf16(scene.key("directory"));
  start.setup = rond;
  made.engine.reset(engineCreate(platform::utf8ToUtf16(scene.key("engine")), system, start));
  if (!made.engine) benchFail("the " + scene.name + " engine cannot be made");
  // Resources are set up before the controllers are replaced, and only vell engines get the
  // recorded-input controllers.
  made.engine->setupResources();
  if (auto* field = dynamic_cast<vell::Engine*>(made.engine.get())) {
    for (auto& [slot, holder] : made.holders) {
      field->replaceController(
          uint32_t(slot), std::make_unique<ControllerInput>(Controller::kRecordNone, holder.get()));
    }
  }
  // Without a renderer, the stop and the reseed are skipped.
  if (L3DRenderer* renderer = system.renderer()) {
    renderer->StopAll();
    // The renderer's generator scatters the effects' parts and was seeded from the clock when
    // the device came up: every play starts it from the same seed, so that each draws the same
    // pictures.
    renderer->GetRandom().Seed(fixedSeed());
  }
  return made;
}

void drawFrames(Engine& engine, System& system, long& frame, long end, FrameHook* hook) {
  // The quit check comes before each frame. If the engine asks to quit after frame 299 of 0..479,
  // the loop leaves `frame` at 300, the count of frames run.
  for (; frame < end && !engine.quitRequested(); ++frame) {
    // Hooks run in the order before, frame drawn, presenting, Present, after.
    if (hook) hook->before(frame);
    engine.runFrame(Engine::FrameDraw::Draw);
    if (hook) hook->presenting();
    system.device().Present();
    if (hook) hook->after();
  }
  // The device shows a frame once its draws are done, which may be after Present returned: the
  // last frame's drawing belongs to the frames played.
  if (d3d9::IDirect3DDevice9* device = system.device().GetDevice()) device->finishDraws();
}

long playScene(System& system, GameScene& scene, long frames, double& setupSeconds,
               double& frameSeconds, FrameHook* hook) {
  using Clock = std::chrono::steady_clock;
  const auto setupStart = Clock::now();
  long frame = 0;
  // The pads read this local `frame`, which lives until the return, after the engine is reset.
  SceneEngine started = startScene(system, scene, frame);
  const auto framesStart = Clock::now();
  setupSeconds += std::chrono::duration<double>(framesStart - setupStart).count();
  drawFrames(*started.engine, system, frame, frames, hook);
  const auto framesEnd = Clock::now();
  frameSeconds += std::chrono::duration<double>(framesEnd - framesStart).count();
  // The engine is torn down here rather than at the return, so its teardown is timed into
  // setupSeconds.
  started.engine.reset();
  setupSeconds += std::chrono::duration<double>(Clock::now() - framesEnd).count();
  return frame;
}

GameHost::GameHost(const char* archive) {
  const std::string path = archive;
  // The lambda runs inside toolHostInit, while `path` is still alive, and registers the archive as
  // a pack.
  pack_ = tools::toolHostInit([&path] { ombFileRegistPack(platform::utf8ToUtf16(path).c_str()); });
  registerEngines();
  engineSetSeedSource(&fixedSeed);
}

GameHost::~GameHost() = default;

System& GameHost::host(uint32_t width, uint32_t height, const std::string& profile) {
  // Same size and profile: the existing System is returned unchanged.
  if (system_ && width == width_ && height == height_ && profile == profile_) return *system_;
  // The old System goes before any device re-initialisation and before the new one is made.
  system_.reset();
  if (profile != profile_) {
    // The device's profile is the Direct3D object's, made anew without a device alive.
    l3dTerm();
    d3d9::selectProfile(profile);
    l3dInit(nullptr);
    profile_ = profile;
  }
  // A fresh windowed configuration is made for each new System.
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

void GameHost::dropHost() { system_.reset(); }

void GameHost::shutDown() {
  // The System and its configuration go before toolHostTerm, which takes down the modules they
  // were made over.
  system_.reset();
  config_.reset();
  tools::toolHostTerm();
}
