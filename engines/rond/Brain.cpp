/*
 * Runs a brain controller's script and turns the analog values it writes into button flags. start
 * builds a thread on the engine's brain table that runs "main" from the brain's directory. Each
 * refresh clears the values, resumes that thread once, then derives held, pressed and third flags
 * against the previous frame before recording.
 */
#include "engines/rond/Brain.h"

#include "engines/rond/RondEngine.h"
#include "engines/rond/ScriptIndex.h"
#include "script/ScriptThread.h"

#include <utility>

namespace rond {

ControllerBrain::ControllerBrain(uint32_t recordKind, Engine* engine, const char16_t* directory,
                                 int32_t level, int32_t slot)
    : Controller(recordKind),
      engine_(engine),
      directory_(engine->internDirectory(directory)),
      level_(level),
      slot_(slot) {}

ControllerBrain::~ControllerBrain() { destroyThread(); }

void ControllerBrain::destroyThread() {
  if (thread_ != nullptr) ScriptThread::destroy(std::exchange(thread_, nullptr));
}

void ControllerBrain::release() {
  destroyThread();
  slot_ = 2;
  level_ = 0;
  directory_ = nullptr;
  engine_ = nullptr;
  Controller::release();
}

void ControllerBrain::start() {
  // A released brain has no engine, so start does nothing.
  if (engine_ == nullptr) return;
  destroyThread();
  previousHeld_.fill(0);
  previousAnalog_.fill(0.0f);
  partingNoted = false;
  thread_ = new ScriptThread(engine_->scriptManager(), engine_->brainTable());
  thread_->loadRelative(directory_, u"main", static_cast<::Engine*>(engine_), this);
}

void ControllerBrain::setValue(int32_t index, float value) {
  if (checkScriptIndex(index, kButtons, u"analog")) analog_[uint32_t(index)] = value;
}

void ControllerBrain::refresh() {
  if (engine_ != nullptr && engine_->taskEnabled()) {
    // Clearing first means a button the script does not set this frame reads as 0.
    analog_.fill(0.0f);
    if (thread_ != nullptr) thread_->resume();
    for (int i = 0; i < kButtons; ++i) {
      const float value = analog_[size_t(i)];
      const uint8_t down = value >= kHeldThreshold ? 1 : 0;
      held()[i] = down;
      // Pressed only on the frame the button goes down: values 0.2 then 0.7 then 0.7 give pressed
      // on the second frame only, and held on the second and third.
      pressed()[i] = down != 0 && previousHeld_[size_t(i)] == 0 ? 1 : 0;
      // Example: a previous value of 0.0 (below 0.01) followed by 1.0 (above 0.99) sets third; 0.5
      // followed by 1.0 does not.
      third()[i] = previousAnalog_[size_t(i)] < kThirdFrom && value > kThirdTo ? 1 : 0;
      previousHeld_[size_t(i)] = down;
    }
    previousAnalog_ = analog_;
  }
  record();
}

}  // namespace rond
