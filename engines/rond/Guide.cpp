/*
 * Runs a guide's script and its sprites. start first calls stop to tear down any earlier thread
 * and sprite set. It then makes sprites only where the system has a renderer, and loads the
 * target's script on a new thread whose self is the guide.
 */
#include "engines/rond/Guide.h"

#include "engines/rond/RondEngine.h"
#include "host/engine/EngineSprite1.h"
#include "host/system/System.h"
#include "script/ScriptThread.h"

#include <utility>

namespace rond {

Guide::~Guide() { stop(); }

void Guide::stop() {
  // The exchange clears the field before the destroy, so a second stop does nothing.
  if (thread_ != nullptr) ScriptThread::destroy(std::exchange(thread_, nullptr));
  if (spritesMade_) {
    sprite1::systemDestroy(&sprites_);
    spritesMade_ = false;
  }
}

void Guide::start() {
  stop();
  System* system = engine_->system();
  if (system != nullptr && system->renderer() != nullptr) {
    sprite1::systemCreate(&sprites_, engineSprite1Config(*system));
    spritesMade_ = true;
  }
  // Cleared so that a restarted player guide notes its first change again.
  partingNoted = false;
  thread_ = new ScriptThread(engine_->scriptManager(), engine_->guideTable());
  thread_->loadRelative(engine_->systemDirectory(),
                        target_ == kNoSlot ? u"guideSystem" : u"guidePlayer",
                        static_cast<::Engine*>(engine_), this);
}

void Guide::resume() {
  if (thread_ != nullptr) thread_->resume();
}

void Guide::draw() {
  if (spritesMade_) sprite1::drawAll(&sprites_);
}

}  // namespace rond
