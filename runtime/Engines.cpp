/*
 * Wraps every registered engine factory so each engine it makes picks up the screenshot settings
 * from the environment. It installs an environment-based seed source only when GAME_RANDOM_SEED is
 * set and not empty. Finally it names the first engine.
 */
#include "runtime/Engines.h"

#include "host/engine/Engine.h"
#include "platform/text/Utf8.h"

#include <cstdlib>
#include <utility>

namespace {

void applyScreenshotSettings(Engine* engine) {
  const char* prefix = std::getenv("GAME_DRAW_SAVE");
  if (engine == nullptr || prefix == nullptr || prefix[0] == 0) return;
  const char* span = std::getenv("GAME_DRAW_SAVE_SPAN");
  // A missing or non-numeric span reads 0, and a negative one is clamped to 0, so "-5" gives 0.
  const long interval = span != nullptr ? std::strtol(span, nullptr, 10) : 0;
  engine->setScreenshots(platform::utf8ToUtf16(prefix), uint32_t(interval < 0 ? 0 : interval));
}

uint32_t environmentSeed() {
  const char* seed = std::getenv("GAME_RANDOM_SEED");
  // An unset variable is read as "0", so the seed is 0.
  return uint32_t(std::strtoul(seed != nullptr ? seed : "0", nullptr, 10));
}

// The engine of the game's first scripts: every run starts in its directory "start".
constexpr char16_t kFirstEngine[] = u"simple";

}  // namespace

void registerEngines() {
  if (const char* seed = std::getenv("GAME_RANDOM_SEED"); seed != nullptr && seed[0] != 0) {
    engineSetSeedSource(&environmentSeed);
  }
  for (EngineRegistration registration : engineRegistrations()) {
    // Each loop pass works on its own copy of the registration, and the lambda owns the moved
    // factory.
    registration.factory = [create = std::move(registration.factory)](System& system,
                                                                      EngineStart& start) {
      Engine* engine = create(system, start);
      applyScreenshotSettings(engine);
      return engine;
    };
    engineRegister(std::move(registration));
  }
  engineSetFirst(kFirstEngine);
}
