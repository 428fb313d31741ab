// The natives of the two script-only engines (registerScriptEngineApi, ScriptEngine.h).
#include "foundation/lerr/lerr.h"
#include "foundation/omb/ombLog.h"
#include "host/engine/CallingEngine.h"
#include "host/engine/EngineNatives.h"
#include "host/engine/ScriptEngine.h"
#include "host/globals/GlobalNatives.h"
#include "host/system/System.h"
#include "net/controller/Controller.h"
#include "script/ScriptNative.h"

namespace {

ScriptEngine& caller(HSQUIRRELVM vm) { return callingEngine<ScriptEngine>(vm); }

// Does nothing; the name is registered so scripts can call it.
void engineReload() {}

void engineSwitchSeGroup(HSQUIRRELVM vm, const char16_t* name) { caller(vm).switchSeGroup(name); }

void enginePlaySe(HSQUIRRELVM vm, int32_t index) {
  ScriptEngine& engine = caller(vm);
  // A negative index or no loaded group plays nothing, e.g. after switchSeGroup with an empty
  // name.
  if (index < 0 || engine.seGroup() == nullptr) return;
  if (LSeManager* se = engine.system()->seManager()) {
    se->Play(uint32_t(index), engine.seGroup(), nullptr, nullptr);
  }
}

// The controller of a player slot (a negative player counts as 0); null for a slot above 3.
Controller* slotController(ScriptEngine& engine, int32_t player) {
  if (player < 0) player = 0;
  // Player 4 or more gives null; 0..3 gives that slot's controller, which is itself null for an
  // empty slot.
  return player < int32_t(ScriptEngine::kPlayers) ? engine.controller(uint32_t(player)) : nullptr;
}

bool ctrlIsExist(HSQUIRRELVM vm, int32_t player) {
  ScriptEngine& engine = caller(vm);
  // Same clamping as slotController, but existence comes from the engine's controllerExists, not
  // from whether the slot holds a controller.
  if (player < 0) player = 0;
  return player < int32_t(ScriptEngine::kPlayers) && engine.controllerExists(uint32_t(player));
}

// Players above 3 and buttons outside 0..15 have no flags: false.
bool buttonFlag(HSQUIRRELVM vm, int32_t player, int32_t button, bool held) {
  Controller* c = slotController(caller(vm), player);
  // An empty slot also reads false.
  if (c == nullptr || button < 0 || button >= Controller::kButtons) return false;
  // ctrlGetStatus reads the held flags and ctrlGetEvent the pressed flags of the same button.
  return (held ? c->held() : c->pressed())[button] != 0;
}

bool ctrlGetStatus(HSQUIRRELVM vm, int32_t player, int32_t button) {
  return buttonFlag(vm, player, button, true);
}

bool ctrlGetEvent(HSQUIRRELVM vm, int32_t player, int32_t button) {
  return buttonFlag(vm, player, button, false);
}

void bgmPlay(HSQUIRRELVM vm, const char16_t* intro, const char16_t* loop, bool looping) {
  ScriptEngine& engine = caller(vm);
  if (BgmPlayer* bgm = engine.system()->bgmPlayer()) {
    // The intro and loop names go to the player with the load directory; with no bgm player the
    // call does nothing.
    bgm->play(engine.loadDirectory(), intro, loop, looping);
  }
}

void bgmPlaySound(HSQUIRRELVM vm, int32_t type, const char16_t* name) {
  ScriptEngine& engine = caller(vm);
  // A negative type becomes a large one, which plays nothing.
  if (BgmPlayer* bgm = engine.system()->bgmPlayer()) {
    bgm->playSound(uint32_t(type), engine.loadDirectory(), name);
  }
}

}  // namespace

std::span<const ScriptNativeEntry> scriptEngineNatives() {
  // A function-local static, so the returned span refers to the same array on every call; its
  // order is the one listed in ScriptEngine.h.
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"engineRequestExit", &globalRequestExit),
      scriptNative(u"engineReload", &engineReload),
      scriptNative(u"engineResetFrameController", &globalResetFrameController),
      scriptNative(u"engineSetAudioVolume", &globalSetAudioVolume),
      scriptNative(u"engineSwitchSeGroup", &engineSwitchSeGroup),
      scriptNative(u"enginePlaySe", &enginePlaySe),
      scriptNative(u"engineGetRandomValue", &globalGetRandomValue),
      scriptNative(u"engineGetRandomRange", &engineGetRandomRange),
      scriptNative(u"inputCustomize", &inputCustomize),
      scriptNative(u"ctrlIsExist", &ctrlIsExist),
      scriptNative(u"ctrlGetStatus", &ctrlGetStatus),
      scriptNative(u"ctrlGetEvent", &ctrlGetEvent),
      scriptNative(u"bgmPlay", &bgmPlay),
      scriptNative(u"bgmStop", &bgmStop),
      scriptNative(u"bgmSetVolume", &bgmSetVolume),
      scriptNative(u"bgmFadeout", &bgmFadeout),
      scriptNative(u"bgmPlaySound", &bgmPlaySound),
  };
  return natives;
}

void registerScriptEngineApi(const ScriptObject& table) {
  // Adds every entry of scriptEngineNatives to the given table; newApiTable's list holds these
  // natives along with the family's others.
  registerNatives(table, scriptEngineNatives());
}
