/*
 * Sets up and runs the simple engine. setupResources gives a ControllerInput to each player slot
 * whose tracker exists and then calls loadResources. loadResources first deletes the main thread,
 * the sound-effect group, the sprites and the subresources, then rebuilds them and starts the main
 * script over simpleNatives(), so it can run again. spritesMade_ gates drawing, destruction and
 * sprites(), which do nothing or return null until the sprite system exists.
 */
#include "engines/simple/SimpleEngine.h"

#include "host/engine/EngineSprite1.h"
#include "host/system/System.h"
#include "net/controller/ControllerInput.h"
#include "script/ScriptManager.h"

#include <memory>

namespace simple {

Engine::~Engine() {
  deleteMainThread();
  releaseControllers();
  unloadSeGroup();
  destroySprites();
}

void Engine::setupResources() {
  ::Engine::setupResources();
  internLoadDirectory();
  for (uint32_t slot = 0; slot < kPlayers; ++slot) {
    // The slot is emptied first, so a slot whose tracker has gone is left with no controller.
    controllers_[slot].reset();
    if (system()->tracker(slot) != nullptr) {
      controllers_[slot] =
          std::make_unique<ControllerInput>(Controller::kRecordNone, system()->trackerHolder(slot));
    }
  }
  loadResources();
}

void Engine::loadResources() {
  deleteMainThread();
  unloadSeGroup();
  destroySprites();
  releaseSubresources();
  setupSubresources();
  sprite1::systemCreate(&sprites_, engineSprite1Config(*system()));
  spritesMade_ = true;
  loadSeList();
  const ScriptObject table = newApiTable(simpleNatives());
  startMain(table, "simple::Engine::loadResources");
}

void Engine::drawScene() {
  if (spritesMade_) sprite1::drawAll(&sprites_);
}

void Engine::destroySprites() {
  if (!spritesMade_) return;
  sprite1::systemDestroy(&sprites_);
  spritesMade_ = false;
}

::Engine* createEngine(System& system, EngineStart& start) {
  auto* engine = new Engine();
  engine->setup(&system);
  engine->setDirectory(engine->scriptManager()->internDirectory(start.directory.c_str()));
  return engine;
}

}  // namespace simple
