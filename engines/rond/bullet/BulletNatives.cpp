// The script natives of the bullets and score tips: bullet types and motion programs defined by
// the player scripts, spawn requests, the system script's score-tip definitions and runtime
// clearing, and the nearest-bullet report of the brain scripts. Types and programs reach the
// scripts as handles of the engine's table; a program's binds and requests accept only live
// handles of the calling player's own side.

#include "engines/rond/NativeCaller.h"
#include "engines/rond/NativeTables.h"
#include "engines/rond/RondEngine.h"
#include "engines/rond/ScriptIndex.h"
#include "engines/rond/bullet/BulletRotation.h"
#include "foundation/lerr/lerr.h"
#include "foundation/omb/ombLog.h"
#include "host/globals/GlobalNatives.h"
#include "script/ScriptContext.h"
#include "script/ScriptError.h"
#include "script/ScriptNative.h"
#include "script/Vec3.h"

#include <optional>
#include <string>
#include <vector>

namespace rond {

namespace {

// Any value that is not a string, and a string whose text pointer is null, both read as an empty
// string.
std::u16string text(const ScriptObject& value) {
  if (value.getType() != OT_STRING) return {};
  const char16_t* s = value.toString();
  return s != nullptr ? s : u"";
}

// A live record of the handle's kind that belongs to the player's side; anything else is the
// invalid-handle script error.
template <class T>
T* ownRecord(Engine& engine, const Player& player, int32_t handle, const ScriptHandleKind& kind) {
  // A dead handle or one of another kind gives null here. A live record whose side is not the
  // player's slot is refused below with the invalid-handle report.
  auto* record = static_cast<T*>(engine.handles().get(handle, kind));
  if (record == nullptr) return nullptr;
  int32_t side;
  // Types carry their side directly; programs reach it through the type they belong to.
  if constexpr (std::is_same_v<T, BulletType>) {
    side = record->side;
  } else {
    side = record->type->side;
  }
  if (side != player.slot()) {
    ScriptHandleTable::reportInvalid(handle, kind);
    return nullptr;
  }
  return record;
}

std::vector<BulletBind> readBinds(Engine& engine, const Player& player, const ScriptObject& array) {
  std::vector<BulletBind> binds;
  if (array.isNull()) return binds;
  const int32_t size = array.getSize();
  // The array is read in groups of five slots: program handle, offset, axis, degrees, target
  // offset. An incomplete group at the end is ignored; with 12 slots, groups start at 0 and 5, and
  // slots 10 and 11 are dropped.
  for (int32_t i = 0; i + 4 < size; i += 5) {
    const int32_t handle = array.getIntegerSlotByIndex(i, 0);
    // A group whose handle is not a live program of this side is skipped, and the groups after it
    // are still read.
    if (ownRecord<BulletMotion>(engine, player, handle, kBulletMotionHandle) == nullptr) continue;
    const LVec3 offset = vec3IfPresent(array.findSlotByIndex(i + 1)).value_or(LVec3{});
    // The axis stays optional, so makeBulletBind can tell an absent axis from a given one; the
    // offsets default to zero vectors.
    const std::optional<LVec3> axis = vec3IfPresent(array.findSlotByIndex(i + 2));
    const float degrees = array.getFloatSlotByIndex(i + 3, 0.0f);
    const LVec3 targetOffset = vec3IfPresent(array.findSlotByIndex(i + 4)).value_or(LVec3{});
    binds.push_back(makeBulletBind(handle, offset, axis, degrees, targetOffset));
  }
  return binds;
}

// A null array gives nullopt, which is not the same as an empty list. Non-string entries become
// empty strings, so later entries keep their positions.
std::optional<std::vector<std::u16string>> texts(const ScriptObject& array) {
  if (array.isNull()) return std::nullopt;
  std::vector<std::u16string> out;
  const int32_t size = array.getSize();
  for (int32_t i = 0; i < size; ++i) out.push_back(text(array.findSlotByIndex(i)));
  return out;
}

BulletEventText readEvent(Engine& engine, const Player& player, const ScriptObject& event) {
  BulletEventText e;
  e.frame = event.getIntegerSlot(u"frame");
  e.move = text(event.findSlot(u"move"));
  e.lockon = text(event.findSlot(u"lockon"));
  // A single `rot` wins over the `rots` list, and `drot` likewise wins over `drots`.
  if (event.hasSlot(u"rot")) {
    e.rot = text(event.findSlot(u"rot"));
  } else {
    e.rots = texts(event.findSlot(u"rots"));
  }
  if (event.hasSlot(u"drot")) {
    e.drot = text(event.findSlot(u"drot"));
  } else {
    e.drots = texts(event.findSlot(u"drots"));
  }
  e.rotYTop = event.getBoolSlot(u"rotYTop");
  // Binds are checked against the calling player's side, so an event cannot spawn another side's
  // programs.
  e.binds = readBinds(engine, player, event.findSlot(u"binds"));
  e.genRand = text(event.findSlot(u"genRand"));
  e.genSet = text(event.findSlot(u"genSet"));
  e.genPat = text(event.findSlot(u"genPat"));
  e.genColl = text(event.findSlot(u"genColl"));
  return e;
}

// --- player table ---

int32_t bulletDefineType(HSQUIRRELVM vm, ScriptObject table) {
  Engine& engine = engineOf(vm);
  Player& player = scriptPlayer(vm);
  // The count is passed on unchecked. When defineType cannot allocate the bullets it returns null,
  // and the script gets 0 instead of a handle.
  const int32_t count = table.getIntegerSlot(u"count");
  const AttackDefinition attack = AttackDefinition::read(table, AttackInherit::No);
  const std::u16string name = text(table.findSlot(u"geometryName"));
  BulletType* type =
      engine.bullets().defineType(player.slot(), attack, count, player.directory(), name.c_str());
  if (type == nullptr) return 0;
  // The handle is stored on the type as well as returned, so the record and the script hold the
  // same value.
  type->handle = engine.handles().add(kBulletTypeHandle, type);
  return type->handle;
}

int32_t bulletDefineMotion(HSQUIRRELVM vm, ScriptObject table) {
  Engine& engine = engineOf(vm);
  Player& player = scriptPlayer(vm);
  // The named type must be a live type of this side; otherwise the script gets 0 and no program is
  // made.
  auto* type =
      ownRecord<BulletType>(engine, player, table.getIntegerSlot(u"type"), kBulletTypeHandle);
  if (type == nullptr) return 0;
  const auto flags = uint32_t(table.getIntegerSlot(u"flags"));
  const int32_t timeout = table.getIntegerSlot(u"timeout");
  // Unlike a type, a program's attack inherits: values it leaves unspecified come from the type.
  const AttackDefinition attack = AttackDefinition::read(table, AttackInherit::Yes);
  std::vector<BulletOp> ops;
  const ScriptObject events = table.findSlot(u"events");
  if (!events.isNull()) {
    const int32_t size = events.getSize();
    for (int32_t i = 0; i < size; ++i) {
      const ScriptObject event = events.findSlotByIndex(i);
      // Entries that are not tables are skipped. The ops of the other events are appended in event
      // order.
      if (event.getType() != OT_TABLE) continue;
      appendBulletEventOps(readEvent(engine, player, event), ops);
    }
  }
  BulletMotion* program =
      engine.bullets().defineMotion(type, flags, timeout, attack, std::move(ops));
  program->handle = engine.handles().add(kBulletMotionHandle, program);
  return program->handle;
}

bool bulletCanAdd(HSQUIRRELVM vm, int32_t handle) {
  Engine& engine = engineOf(vm);
  auto* program = ownRecord<BulletMotion>(engine, scriptPlayer(vm), handle, kBulletMotionHandle);
  // False covers two cases: a foreign or dead handle, and a type whose pool cannot hold one more
  // pending spawn.
  return program != nullptr && BulletManager::canAdd(*program);
}

bool bulletAdd(HSQUIRRELVM vm, int32_t handle, ScriptObject table) {
  Engine& engine = engineOf(vm);
  Player& player = scriptPlayer(vm);
  auto* program = ownRecord<BulletMotion>(engine, player, handle, kBulletMotionHandle);
  if (program == nullptr) return false;
  const LVec3 pos = vec3IfPresent(table.findSlot(u"pos")).value_or(LVec3{});
  LQuat rotation = kQuatIdentity;
  const std::optional<LVec3> axis = vec3IfPresent(table.findSlot(u"rotAxis"));
  // A rotation is built only when both the axis and the angle are present. The angle is given in
  // degrees and converted to radians.
  if (axis && table.hasSlot(u"rotAngle")) {
    rotation = quatFromAxisAngle(*axis, table.getFloatSlot(u"rotAngle") * kDegreesToRadians);
  }
  Object* target = nullptr;
  const ScriptObject targetSlot = table.findSlot(u"target");
  // Only an integer `target` names a player; any other value leaves the spawn without a target.
  if (targetSlot.getType() == OT_INTEGER) target = engine.player(targetSlot.toInteger());
  const LVec3 targetOffset = vec3IfPresent(table.findSlot(u"targetOffset")).value_or(LVec3{});
  // Natives queue only relative or tracking spawns, never the free mode.
  const int32_t mode = table.getBoolSlot(u"playerTrack") ? kSpawnTracking : kSpawnRelative;
  // Without `lockonBias` the homing rates are scaled by 1, so they are unchanged.
  const float bias = table.hasSlot(u"lockonBias") ? table.getFloatSlot(u"lockonBias") : 1.0f;
  // Both vectors go to fixed point here. The result is false when the type cannot take one more
  // request.
  return engine.bullets().requestSpawn(
      rotation, program, mode, vec3ToFixed(pos.x, pos.y, pos.z), target,
      vec3ToFixed(targetOffset.x, targetOffset.y, targetOffset.z), bias);
}

// --- system table ---

void systemClearRuntimeResources(HSQUIRRELVM vm) {
  Engine& engine = engineOf(vm);
  // Live bullets and queued requests go away, but the types keep their bullet pools; score tips
  // are then cleared too.
  engine.bullets().removeAll();
  engine.scoreTips().clearAll();
}

void systemSetScoretipDefineCount(HSQUIRRELVM vm, int32_t n) {
  Engine& engine = engineOf(vm);
  engine.scoreTips().setDefinitionCount(n);
}

void systemDefineScoretip(HSQUIRRELVM vm, int32_t index, ScriptObject table) {
  Engine& engine = engineOf(vm);
  ScoreTipValues v;
  v.geometryName = text(table.findSlot(u"geometryName"));
  v.count = table.getIntegerSlot(u"count");
  const ScriptObject pairs = table.findSlot(u"notifyPlayers");
  if (!pairs.isNull()) {
    const int32_t size = pairs.getSize();
    // The pairs come as a flat list: even index first, odd index second. With 5 slots the pairs
    // are (0,1) and (2,3), and slot 4 is dropped.
    for (int32_t i = 0; i + 1 < size; i += 2) {
      v.notifyPlayers.push_back(
          {pairs.getIntegerSlotByIndex(i, 0), pairs.getIntegerSlotByIndex(i + 1, 0)});
    }
  }
  const ScriptObject rise = table.findSlot(u"step0");
  // Each step table is optional. A missing one leaves those fields of ScoreTipValues at their
  // defaults.
  if (rise.getType() == OT_TABLE) {
    v.riseFrames = rise.getIntegerSlot(u"span");
    v.riseSpeed = rise.getFloatSlot(u"speed");
    v.yMin = rise.getFloatSlot(u"yMin");
    v.yMax = rise.getFloatSlot(u"yMax");
  }
  const ScriptObject wait = table.findSlot(u"step1");
  if (wait.getType() == OT_TABLE) v.waitFrames = wait.getIntegerSlot(u"span");
  const ScriptObject home = table.findSlot(u"step2");
  if (home.getType() == OT_TABLE) v.homeSpeed = home.getFloatSlot(u"speed");
  // Score-tip models load from the system directory, not from a player's directory.
  engine.scoreTips().define(index, v, engine.systemDirectory());
}

// --- brain table ---

ScriptObject bulletGetReport(HSQUIRRELVM vm, int32_t slot) {
  Engine& engine = engineOf(vm);
  ScriptObject result = ScriptObject::newTable(vm);
  // A slot outside the two versus slots gives no player. The report is then empty, with count 0
  // and an empty data array.
  const Player* player = checkScriptIndex(slot, 2, u"versus slot") ? engine.player(slot) : nullptr;
  const BulletReport* report =
      player != nullptr ? &engine.bullets().nearestReport(*player) : nullptr;
  const uint32_t count = report != nullptr ? report->count : 0;
  // Each entry takes four slots: position, forward, speed, distance. With count 3 the array has 12
  // slots, and entry 2 fills slots 8 to 11.
  const ScriptObject data = ScriptObject::newArray(vm, int32_t(4 * count));
  for (uint32_t i = 0; i < count; ++i) {
    const BulletReportEntry& e = report->entries[i];
    const int32_t at = int32_t(4 * i);
    data.setSlotByIndex(at, Vec3::create(vm, e.position.x, e.position.y, e.position.z).getObject());
    data.setSlotByIndex(at + 1,
                        Vec3::create(vm, e.forward.x, e.forward.y, e.forward.z).getObject());
    data.setFloatSlotByIndex(at + 2, e.speed);
    data.setFloatSlotByIndex(at + 3, e.distance);
  }
  result.setIntegerSlot(u"count", int32_t(count));
  result.setSlot(u"data", data.getObject());
  return result;
}

}  // namespace

std::span<const ScriptNativeEntry> bulletPlayerNatives() {
  // The entry tables are function statics, so the returned spans stay valid for the whole process.
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"bulletDefineType", &bulletDefineType),
      scriptNative(u"bulletDefineMotion", &bulletDefineMotion),
      scriptNative(u"bulletCanAdd", &bulletCanAdd),
      scriptNative(u"bulletAdd", &bulletAdd),
  };
  return natives;
}

std::span<const ScriptNativeEntry> runtimeResourceNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"systemClearRuntimeResources", &systemClearRuntimeResources),
      scriptNative(u"systemSetScoretipDefineCount", &systemSetScoretipDefineCount),
      scriptNative(u"systemDefineScoretip", &systemDefineScoretip),
  };
  return natives;
}

std::span<const ScriptNativeEntry> bulletReportNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"bulletGetReport", &bulletGetReport),
  };
  return natives;
}

}  // namespace rond
