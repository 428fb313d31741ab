// The brain table: what a brain script reads of the match (the players, the stage's move box)
// and its output, the analog values of its controller. Through the common table it also draws
// from the match's generator and writes the system parameters; a replay's playback never runs
// the brain, so its first change of the match is noted (see Brain.h).

#include "engines/rond/Brain.h"
#include "engines/rond/NativeTables.h"
#include "engines/rond/RondEngine.h"
#include "engines/rond/ScriptIndex.h"
#include "engines/rond/SharedNatives.h"
#include "foundation/lerr/lerr.h"
#include "foundation/omb/ombLog.h"
#include "script/ScriptContext.h"
#include "script/ScriptNative.h"
#include "script/Vec3.h"

namespace rond {

namespace {

ControllerBrain& brainOf(HSQUIRRELVM vm) {
  ScriptContext* context = scriptGetContext(vm);
  auto* brain = context != nullptr ? static_cast<ControllerBrain*>(context->self) : nullptr;
  if (brain == nullptr || brain->engine() == nullptr) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] the script runs for no brain", "rond");
    lerrThrow();
  }
  return *brain;
}

// The player of a slot; null (after the index error) for a slot outside 0 and 1, null without
// one for a slot that holds no player.
Player* playerOf(HSQUIRRELVM vm, int32_t slot) {
  ControllerBrain& brain = brainOf(vm);
  if (!checkScriptIndex(slot, 2, u"versus slot")) return nullptr;
  return brain.engine()->player(slot);
}

void setFloat(const ScriptObject& table, const char16_t* key, float value) {
  table.setSlot(key, ScriptObject::newFloat(table.getVm(), value).getObject());
}

int32_t brainGetLevel(HSQUIRRELVM vm) { return brainOf(vm).level(); }

int32_t brainGetPlayerId(HSQUIRRELVM vm) { return brainOf(vm).slot(); }

void ctrlSetValue(HSQUIRRELVM vm, int32_t index, float value) {
  brainOf(vm).setValue(index, value);
}

const char16_t* playerGetName(HSQUIRRELVM vm, int32_t slot) {
  const Player* p = playerOf(vm, slot);
  return p != nullptr ? p->directory() : u"";
}

int32_t playerGetParameterValue(HSQUIRRELVM vm, int32_t slot, int32_t index) {
  const Player* p = playerOf(vm, slot);
  if (p == nullptr || !checkScriptIndex(index, int32_t(p->parameters.size()), u"parameter")) {
    return 0;
  }
  return p->parameters[uint32_t(index)].value;
}

ScriptObject playerGetCollMove(HSQUIRRELVM vm, int32_t slot) {
  const Player* p = playerOf(vm, slot);
  ScriptObject result = ScriptObject::newTable(vm);
  const Extents extents = p != nullptr ? p->extents : Extents{};
  setFloat(result, u"radius", fixedToFloat(extents.radius));
  setFloat(result, u"top", fixedToFloat(extents.top));
  setFloat(result, u"bottom", fixedToFloat(extents.bottom));
  return result;
}

ScriptObject vec3Of(HSQUIRRELVM vm, const FixedVec3& v) {
  return Vec3::create(vm, fixedToFloat(v.x), fixedToFloat(v.y), fixedToFloat(v.z));
}

ScriptObject playerGetPos(HSQUIRRELVM vm, int32_t slot) {
  const Player* p = playerOf(vm, slot);
  return vec3Of(vm, p != nullptr ? p->position : FixedVec3{0, 0, 0});
}

float playerGetRot(HSQUIRRELVM vm, int32_t slot) {
  const Player* p = playerOf(vm, slot);
  return p != nullptr ? angleToDegrees(p->rotationAngle) : 0.0f;
}

ScriptObject playerGetDamageTarget(HSQUIRRELVM vm, int32_t slot) {
  const Player* p = playerOf(vm, slot);
  return vec3Of(vm, p != nullptr ? p->centre : FixedVec3{0, 0, 0});
}

ScriptObject stageGetCollMove(HSQUIRRELVM vm) {
  const Box& box = brainOf(vm).engine()->stage().moveBox;
  ScriptObject result = ScriptObject::newTable(vm);
  setFloat(result, u"minX", fixedToFloat(box.min.x));
  setFloat(result, u"minY", fixedToFloat(box.min.y));
  setFloat(result, u"minZ", fixedToFloat(box.min.z));
  setFloat(result, u"maxX", fixedToFloat(box.max.x));
  setFloat(result, u"maxY", fixedToFloat(box.max.y));
  setFloat(result, u"maxZ", fixedToFloat(box.max.z));
  return result;
}

// A brain never runs in a replay's playback, which drives its slot from the recorded stream:
// its first change of the match is noted.
void noteBrainChange(HSQUIRRELVM vm, const char16_t* native) {
  ControllerBrain& brain = brainOf(vm);
  noteParting(brain.partingNoted, u"brain", brain.slot(), native,
              u"but a replay's playback never runs its brain and may part ways");
}

}  // namespace

std::span<const ScriptNativeEntry> brainNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"brainGetLevel", &brainGetLevel),
      scriptNative(u"brainGetPlayerId", &brainGetPlayerId),
      scriptNative(u"ctrlSetValue", &ctrlSetValue),
      scriptNative(u"playerGetName", &playerGetName),
      scriptNative(u"playerGetParameterValue", &playerGetParameterValue),
      scriptNative(u"playerGetCollMove", &playerGetCollMove),
      scriptNative(u"playerGetPos", &playerGetPos),
      scriptNative(u"playerGetRot", &playerGetRot),
      scriptNative(u"playerGetDamageTarget", &playerGetDamageTarget),
      scriptNativePart(bulletReportNatives()),
      scriptNative(u"stageGetCollMove", &stageGetCollMove),
      scriptNativePart(notedChangeNatives<&noteBrainChange>()),
  };
  return natives;
}

}  // namespace rond
