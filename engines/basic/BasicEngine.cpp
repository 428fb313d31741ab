/*
 * The basic engine holds the serialized start arguments until setup. Setup then decodes them into
 * a script value, frees the buffer, rebuilds the sound, subresources and one controller per player
 * slot, and starts the main script with the basic native API table. createEngine must call setup
 * before the script manager is used.
 */
#include "engines/basic/BasicEngine.h"

#include "engines/basic/BasicNatives.h"
#include "host/system/System.h"
#include "net/controller/ControllerInput.h"
#include "script/ScriptManager.h"
#include "script/ScriptValueSerial.h"

#include <utility>

namespace basic {

// args_ is cleared before the resources are released. The buffer is still set here only if
// setupResources never consumed it.
Engine::~Engine() {
  args_ = ScriptObject();
  releaseResources();
  freeScriptValueBuffer(std::exchange(argsBuffer_, nullptr));
}

// Takes ownership of buffer and frees whatever buffer was held before; null simply clears it.
void Engine::setArgs(OMB_ARRAY* buffer) {
  freeScriptValueBuffer(std::exchange(argsBuffer_, buffer));
}

void Engine::setupResources() {
  ::Engine::setupResources();
  internLoadDirectory();
  // Decoded only after the base setup, because that is where the script manager comes from. The
  // buffer is freed at once, so a second setup keeps the args_ already decoded.
  if (argsBuffer_ != nullptr) {
    args_ = deserializeScriptValue(argsBuffer_, *scriptManager());
    freeScriptValueBuffer(std::exchange(argsBuffer_, nullptr));
  }
  // Releases anything a previous setup left behind before rebuilding.
  releaseResources();
  setupSubresources();
  loadSeList();
  // A slot with a tracker gets live controller input; any other slot gets a ControllerNone.
  for (uint32_t slot = 0; slot < kPlayers; ++slot) {
    if (system()->tracker(slot) != nullptr) {
      controllers_[slot] =
          std::make_unique<ControllerInput>(Controller::kRecordNone, system()->trackerHolder(slot));
    } else {
      controllers_[slot] = std::make_unique<ControllerNone>(Controller::kRecordNone);
    }
  }
  const ScriptObject table = newApiTable(basicNatives());
  startMain(table, "basic::Engine::setupResources");
}

void Engine::releaseResources() {
  deleteMainThread();
  releaseControllers();
  unloadSeGroup();
  releaseSubresources();
}

// False for an empty slot and for a controller of the base type.
bool Engine::controllerExists(uint32_t slot) const {
  const Controller* c = controller(slot);
  return c != nullptr && c->getType() != Controller::kTypeBase;
}

ScriptObject Engine::argsValue(HSQUIRRELVM vm) const {
  // With no arguments, callers get a fresh empty table in vm instead of a null value.
  if (args_.getVm() == nullptr || args_.isNull()) return ScriptObject::newTable(vm);
  return args_;
}

::Engine* createEngine(System& system, EngineStart& start) {
  auto* engine = new Engine();
  engine->setup(&system);
  engine->setDirectory(engine->scriptManager()->internDirectory(start.directory.c_str()));
  // Moves the argument buffer out of start, leaving start.args null.
  engine->setArgs(std::exchange(start.args, nullptr));
  return engine;
}

}  // namespace basic
