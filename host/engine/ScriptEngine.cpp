/*
 * Gives the script-only engines their shared lifecycle. The directory is interned into the load
 * directory, which the sound-effect groups, the main script and the bgm natives resolve names
 * against. A sound group is loaded by name and replaced through switchSeGroup, which unloads the
 * old group before loading the new one. Each frame, update refreshes the controllers, resumes the
 * main thread, then runs the base engine update. Destruction deletes the thread, releases the
 * controllers and unloads the group.
 */
#include "host/engine/ScriptEngine.h"

#include "foundation/omb/ombLog.h"
#include "host/binary/BinaryNatives.h"
#include "host/globals/GlobalNatives.h"
#include "host/system/System.h"
#include "model/load/Da3dObject.h"
#include "net/controller/Controller.h"
#include "render/sprite2/Sprite2Natives.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"

#include <utility>

ScriptEngine::~ScriptEngine() {
  deleteMainThread();
  releaseControllers();
  unloadSeGroup();
}

void ScriptEngine::internLoadDirectory() {
  // A null directory is interned as the empty string.
  loadDirectory_ = scriptManager()->internDirectory(directory_ != nullptr ? directory_ : u"");
}

LSeManager::_GROUPINFO* ScriptEngine::loadGroup(const char16_t* name) {
  System* sys = system();
  // Without a system or sound manager no group is loaded, so seGroup_ stays null and enginePlaySe
  // then plays nothing.
  if (sys == nullptr || sys->seManager() == nullptr) return nullptr;
  return da3dLoadSeGroup(modelServices(), loadDirectory_, name, 1, nullptr);
}

void ScriptEngine::loadSeList() { seGroup_ = loadGroup(u"seList"); }

void ScriptEngine::unloadSeGroup() {
  // The member is cleared before unloading, so a later call, such as the destructor's after
  // switchSeGroup, finds null and does nothing; with no system the group is dropped without
  // UnloadGroup.
  LSeManager::_GROUPINFO* group = std::exchange(seGroup_, nullptr);
  if (group == nullptr || system() == nullptr) return;
  if (LSeManager* se = system()->seManager()) se->UnloadGroup(group);
}

void ScriptEngine::switchSeGroup(const char16_t* name) {
  unloadSeGroup();
  // A null or empty name leaves the engine with no group.
  if (name != nullptr && name[0] != 0) seGroup_ = loadGroup(name);
}

void ScriptEngine::deleteMainThread() { delete std::exchange(mainThread_, nullptr); }

void ScriptEngine::releaseControllers() {
  for (std::unique_ptr<Controller>& c : controllers_) {
    // Each slot is released, then destroyed, and is left empty.
    if (c) c->release();
    c.reset();
  }
}

ScriptObject ScriptEngine::newApiTable(std::span<const ScriptNativeEntry> natives) {
  ScriptObject table = scriptManager()->newTable(nullptr);
  registerNatives(table, natives);
  return table;
}

void ScriptEngine::startMain(const ScriptObject& table, const char* tag) {
  // Any earlier main thread is deleted before the new one takes its place.
  deleteMainThread();
  mainThread_ = new ScriptThread(scriptManager(), table);
  mainThread_->loadRelative(loadDirectory_, u"main", this, this);
  // Without the script the engine runs on: it draws, plays and reads input until it is closed.
  if (mainThread_->context.dir == nullptr) {
    ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] script \"%lsmain\" isn't exist", tag,
                 loadDirectory_);
  }
}

void ScriptEngine::update() {
  // Controllers are refreshed before the script resumes, so the natives read this frame's input.
  for (const std::unique_ptr<Controller>& c : controllers_) {
    if (c) c->refresh();
  }
  if (mainThread_ != nullptr) mainThread_->resume();
  Engine::update();
}

OmbSpriteDeviceSet* engineSpriteSet(HSQUIRRELVM vm) {
  // Null when the machine belongs to no engine.
  Engine* engine = Engine::fromVm(vm);
  return engine != nullptr ? engine->spriteEngine() : nullptr;
}
