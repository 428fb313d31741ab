// The natives of the versus engine's common and system tables: the random draws, the system
// sound, the system and player parameters, the controller flags, the system sprite set. The
// guide table is in GuideNatives.cpp, the player table in PlayerNatives.cpp.

#include "engines/rond/NativeCaller.h"
#include "engines/rond/NativeTables.h"
#include "engines/rond/RondEngine.h"
#include "engines/rond/ScriptIndex.h"
#include "engines/rond/SharedNatives.h"
#include "foundation/omb/ombLog.h"
#include "host/binary/BinaryNatives.h"
#include "host/engine/EngineNatives.h"
#include "host/globals/GlobalNatives.h"
#include "model/math/EngineRandom.h"
#include "net/controller/Controller.h"
#include "render/sprite1/Sprite1Natives.h"
#include "script/ScriptNative.h"
#include "sound/se/LSeManager.h"

namespace rond {

namespace {

// --- common ---

void commonReload() {}

// A negative number, no sound manager or no systemCommon group makes this a silent no-op, so
// scripts need not check for sound first.
void systemPlaySe(HSQUIRRELVM vm, int32_t number) {
  Engine& engine = engineOf(vm);
  LSeManager* se = engine.seManager();
  if (number < 0 || se == nullptr || engine.systemCommonGroup() == nullptr) return;
  se->Play(uint32_t(number), engine.systemCommonGroup(), nullptr, nullptr);
}

// An index outside the size set by systemSetParameterCount returns 0, which a script cannot tell
// apart from a stored 0.
int32_t systemGetParameterValue(HSQUIRRELVM vm, int32_t index) {
  auto& table = engineOf(vm).parameterTables().system;
  if (!checkScriptIndex(index, int32_t(table.size()), u"parameter")) return 0;
  return table[uint32_t(index)].value;
}

// --- system ---

void systemSetTaskEnable(HSQUIRRELVM vm, bool enable) { engineOf(vm).setTaskEnable(enable); }

// The flag only sets single view through setSingleView; the engine's draw type is left as it is.
void systemSetDrawTypeNormal(HSQUIRRELVM vm, bool single) { engineOf(vm).setSingleView(single); }

// systemSetParameterDefine checks its index against this size, so the count must be set before any
// define.
void systemSetParameterCount(HSQUIRRELVM vm, int32_t n) {
  engineOf(vm).parameterTables().setSystemCount(n);
}

// Passes limits and a tag but no value, unlike playerSetParameterDefine, which writes the whole
// entry, starting value included.
void systemSetParameterDefine(HSQUIRRELVM vm, int32_t index, int32_t min, int32_t max,
                              int32_t tag) {
  auto& table = engineOf(vm).parameterTables().system;
  if (checkScriptIndex(index, int32_t(table.size()), u"parameter")) {
    table[uint32_t(index)].define(min, max, tag);
  }
}

void playerSetParameterCount(HSQUIRRELVM vm, int32_t n) {
  engineOf(vm).parameterTables().setPlayerCount(n);
}

// An index outside the size set by playerSetParameterCount changes nothing.
void playerSetParameterDefine(HSQUIRRELVM vm, int32_t index, int32_t value, int32_t min,
                              int32_t max, int32_t tag) {
  auto& table = engineOf(vm).parameterTables().player;
  if (checkScriptIndex(index, int32_t(table.size()), u"parameter")) {
    table[uint32_t(index)] = ParameterDefinition{value, min, max, tag};
  }
}

// Passed as a template argument so the shared sprite natives work on the system sprite set; it
// gives null in a headless match.
sprite1::System* systemSprites(HSQUIRRELVM vm) { return engineOf(vm).systemSprites(); }

// Paths resolve against the system directory.
int32_t spriteCreateImage(HSQUIRRELVM vm, const char16_t* path) {
  return imageOf<&systemSprites>(vm, engineOf(vm).systemDirectory(), path);
}

}  // namespace

// Each call advances the engine's seeded generator. addTip in ScoreTip.cpp draws from the same
// generator, so script calls and tip spawns must come in the same order on every runtime for a
// replay to match.
float commonGetRandomValue(HSQUIRRELVM vm) {
  return randomUnitFloat(ombRandomGetU32(engineOf(vm).seededRandom()));
}

int32_t commonGetRandomRange(HSQUIRRELVM vm, int32_t a, int32_t b) {
  return randomRange(a, b, engineOf(vm).seededRandom());
}

void systemSetParameterValue(HSQUIRRELVM vm, int32_t index, int32_t value) {
  auto& table = engineOf(vm).parameterTables().system;
  if (checkScriptIndex(index, int32_t(table.size()), u"parameter"))
    table[uint32_t(index)].set(value);
}

// The caller owns given, and setting it before logging keeps later calls for the same flag silent,
// so a view script that calls a match-changing native every frame logs one message.
void noteParting(bool& given, const char16_t* script, int32_t slot, const char16_t* native,
                 const char16_t* why) {
  if (given) return;
  given = true;
  ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] the %ls of slot %d changes the match (%ls), %ls",
               "rond", script, slot, native, why);
}

// A bad slot, a flag index outside 0 to 47, an empty slot or a player without a controller all
// read as false.
bool ctrlGetEventOfSlot(HSQUIRRELVM vm, int32_t slot, int32_t index) {
  Engine& engine = engineOf(vm);
  if (!checkScriptIndex(slot, 2, u"versus slot") || !checkScriptIndex(index, 48, u"flag")) {
    return false;
  }
  Player* player = engine.player(slot);
  Controller* controller = player != nullptr ? player->controller() : nullptr;
  return controller != nullptr && controller->flags()[uint32_t(index)] != 0;
}

// Reads the value held by that slot's player, not the definition table. A bad slot, an empty slot
// or an index past that player's parameters gives 0.
int32_t playerParameterOfSlot(HSQUIRRELVM vm, int32_t slot, int32_t index) {
  Engine& engine = engineOf(vm);
  if (!checkScriptIndex(slot, 2, u"versus slot")) return 0;
  Player* player = engine.player(slot);
  if (player == nullptr) return 0;
  if (!checkScriptIndex(index, int32_t(player->parameters.size()), u"parameter")) return 0;
  return player->parameters[uint32_t(index)].value;
}

// The other tables delegate to the common table, so scripts in every table see the random draws
// and the system parameter getter and setter.
std::span<const ScriptNativeEntry> commonNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"commonReload", &commonReload),
      scriptNative(u"commonGetRandomValue", &commonGetRandomValue),
      scriptNative(u"commonGetRandomRange", &commonGetRandomRange),
      scriptNative(u"systemPlaySe", &systemPlaySe),
      scriptNative(u"systemGetParameterValue", &systemGetParameterValue),
      scriptNative(u"systemSetParameterValue", &systemSetParameterValue),
      scriptNativeGroup(u"registerBinaryApi", &registerBinaryApi),
  };
  // The array is static, so the returned span stays valid.
  return natives;
}

// Script names can differ from the C++ names: playerGetParameterValue and ctrlGetEvent map to the
// slot-taking functions above, and scriptNativePart adds the runtime resource natives in its place
// in the list.
std::span<const ScriptNativeEntry> systemNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"systemSetTaskEnable", &systemSetTaskEnable),
      scriptNative(u"systemSetDrawTypeNormal", &systemSetDrawTypeNormal),
      scriptNativePart(runtimeResourceNatives()),
      scriptNative(u"systemSetParameterCount", &systemSetParameterCount),
      scriptNative(u"systemSetParameterDefine", &systemSetParameterDefine),
      scriptNative(u"playerSetParameterCount", &playerSetParameterCount),
      scriptNative(u"playerSetParameterDefine", &playerSetParameterDefine),
      scriptNative(u"playerGetParameterValue", &playerParameterOfSlot),
      scriptNative(u"inputCustomize", &inputCustomize),
      scriptNative(u"ctrlGetEvent", &ctrlGetEventOfSlot),
      scriptNative(u"spriteCreateImage", &spriteCreateImage),
      scriptNative(u"spriteCreateDynamicImage", &spriteCreateDynamicImage<&systemSprites>),
      scriptNative(u"spriteCreateFont", &spriteCreateFont<&systemSprites>),
      scriptNative(u"spriteCreateRenderer", &spriteCreateRenderer<&systemSprites>),
      scriptNative(u"bgmFadeout", &bgmFadeout),
      scriptNative(u"bgmStop", &bgmStop),
      scriptNative(u"systemResetFrameController", &globalResetFrameController),
      scriptNative(u"systemRequestExit", &globalRequestExit),
      scriptNative(u"systemIsTaskEnable", &globalIsTaskEnable),
      scriptNativeGroup(u"registerGlobalApi", &registerGlobalApi),
      scriptNativeGroup(u"registerSprite1Api", &registerSprite1Api),
  };
  return natives;
}

}  // namespace rond
