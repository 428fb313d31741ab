#include "runtime/Engines.h"

#include "host/engine/Engine.h"
#include "host/system/System.h"
#include "platform/text/Utf8.h"
#include "render/L3DRenderer.h"

#include <cstdlib>
#include <utility>

namespace {

void applyScreenshotSettings(Engine* engine) {
  const char* prefix = std::getenv("GAME_DRAW_SAVE");
  if (engine == nullptr || prefix == nullptr || prefix[0] == 0) return;
  const char* span = std::getenv("GAME_DRAW_SAVE_SPAN");
  const long interval = span != nullptr ? std::strtol(span, nullptr, 10) : 0;
  engine->setScreenshots(platform::utf8ToUtf16(prefix), uint32_t(interval < 0 ? 0 : interval));
}

uint32_t environmentSeed() {
  const char* seed = std::getenv("GAME_RANDOM_SEED");
  return uint32_t(std::strtoul(seed != nullptr ? seed : "0", nullptr, 10));
}

// With GAME_RANDOM_SEED the renderer's generator, which scatters the effects' parts, starts
// every engine from that seed too (it is seeded from the clock when the device comes up), so
// that two plays draw the same pictures.
void applyRendererSeed(Engine* engine, System& system) {
  const char* seed = std::getenv("GAME_RANDOM_SEED");
  if (engine == nullptr || seed == nullptr || seed[0] == 0) return;
  if (L3DRenderer* renderer = system.renderer()) renderer->GetRandom().Seed(environmentSeed());
}

// The engine of the game's first scripts: every run starts in its directory "start".
constexpr char16_t kFirstEngine[] = u"simple";

}  // namespace

void registerEngines() {
  if (const char* seed = std::getenv("GAME_RANDOM_SEED"); seed != nullptr && seed[0] != 0) {
    engineSetSeedSource(&environmentSeed);
  }
  for (EngineRegistration registration : engineRegistrations()) {
    registration.factory = [create = std::move(registration.factory)](System& system,
                                                                      EngineStart& start) {
      Engine* engine = create(system, start);
      applyScreenshotSettings(engine);
      applyRendererSeed(engine, system);
      return engine;
    };
    engineRegister(std::move(registration));
  }
  engineSetFirst(kFirstEngine);
}
