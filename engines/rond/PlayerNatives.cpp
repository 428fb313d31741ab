// The player table: the natives of a player's "main" script, acting on the calling player (the
// self object of its thread). Geometries, animation entries and attack nodes reach the script as
// handles of the engine's table, accepted back only from the player they were given to; slots,
// parameter indices and flag indices pass the engine's one index check.

#include "engines/rond/NativeCaller.h"
#include "engines/rond/NativeTables.h"
#include "engines/rond/RondEngine.h"
#include "engines/rond/ScriptIndex.h"
#include "foundation/lerr/lerr.h"
#include "foundation/math/Radians.h"
#include "foundation/omb/ombLog.h"
#include "host/globals/GlobalNatives.h"
#include "net/controller/Controller.h"
#include "script/RotationText.h"
#include "script/ScriptContext.h"
#include "script/ScriptError.h"
#include "script/ScriptNative.h"
#include "script/Vec3.h"

#include <algorithm>

namespace rond {

namespace {

// Looks up the calling player's parameter record. The index is checked against this player's own
// parameter count. On a failed check it returns null, after checkScriptIndex has handled the
// error. Every parameter native below, including the one reading another player, goes through this
// lookup.
PlayerParameter* parameterOf(Player& player, int32_t index) {
  if (!checkScriptIndex(index, int32_t(player.parameters.size()), u"parameter")) return nullptr;
  return &player.parameters[uint32_t(index)];
}

// Another (or the same) player; null after the index error, or when the slot holds none.
Player* otherPlayer(HSQUIRRELVM vm, int32_t slot) {
  Engine& engine = engineOf(vm);
  // Only slots 0 and 1 pass the check. For example, 2 or -1 return null here, and engine.player is
  // never asked.
  if (!checkScriptIndex(slot, 2, u"versus slot")) return nullptr;
  return engine.player(slot);
}

// Converts each fixed-point component to float and builds a new script Vec3. Positions and targets
// reach the script this way.
ScriptObject newVec3(HSQUIRRELVM vm, const FixedVec3& v) {
  return Vec3::create(vm, fixedToFloat(v.x), fixedToFloat(v.y), fixedToFloat(v.z));
}

// --- handles ---

bool ownsGeometry(const Player& player, const Geometry* geometry) {
  // Compares by pointer over this player's own geometries. A handle that resolves to the other
  // player's geometry fails here.
  for (const auto& own : player.geometries()) {
    if (own.get() == geometry) return true;
  }
  return false;
}

// A geometry of the calling player, or null after the handle error.
Geometry* geometryArgument(HSQUIRRELVM vm, int32_t handle) {
  // scriptHandleObject yields null for a handle that is not a live geometry handle. That case
  // returns without a second report.
  auto* geometry = scriptHandleObject<Geometry>(vm, handle, kGeometryHandle);
  if (geometry == nullptr) return nullptr;
  // A geometry of the other player is reported with the same invalid-handle error as a stale
  // handle.
  if (ownsGeometry(scriptPlayer(vm), geometry)) return geometry;
  ScriptHandleTable::reportInvalid(handle, kGeometryHandle);
  return nullptr;
}

// Owned entries are judged through the geometry they point to. So an entry is accepted exactly
// when its geometry belongs to the calling player.
AnimEntry* entryArgument(HSQUIRRELVM vm, int32_t handle) {
  auto* entry = scriptHandleObject<AnimEntry>(vm, handle, kAnimationHandle);
  if (entry == nullptr) return nullptr;
  // A foreign entry reports the invalid-animation-handle error and yields null.
  if (ownsGeometry(scriptPlayer(vm), entry->geometry)) return entry;
  ScriptHandleTable::reportInvalid(handle, kAnimationHandle);
  return nullptr;
}

// --- identity, geometry and animation ---

int32_t playerGetId(HSQUIRRELVM vm) { return scriptPlayer(vm).slot(); }

int32_t playerLoadGeometry(HSQUIRRELVM vm, const char16_t* name) {
  // Registers the geometry that loadGeometry returns in the engine's handle table and hands back
  // the integer handle.
  return engineOf(vm).handles().handleOf(kGeometryHandle, scriptPlayer(vm).loadGeometry(name));
}

int32_t playerGetAnimation(HSQUIRRELVM vm, int32_t geometry, const char16_t* name) {
  // A rejected geometry handle gives 0 without calling findAnimation.
  Geometry* g = geometryArgument(vm, geometry);
  return g != nullptr ? engineOf(vm).handles().handleOf(kAnimationHandle, g->findAnimation(name))
                      : 0;
}

int32_t playerGetAnimationDefault(HSQUIRRELVM vm, int32_t geometry) {
  Geometry* g = geometryArgument(vm, geometry);
  // The geometry's default entry, as an animation handle. It is 0 when the geometry handle is
  // rejected.
  return g != nullptr ? engineOf(vm).handles().handleOf(kAnimationHandle, g->defaultEntry) : 0;
}

int32_t playerGetCurrentAnimation(HSQUIRRELVM vm) {
  // The player's current animation, turned into an animation handle by the same table.
  return engineOf(vm).handles().handleOf(kAnimationHandle, scriptPlayer(vm).currentAnimation());
}

void playerSetCurrentAnimation(HSQUIRRELVM vm, int32_t entry) {
  // Replaces the current animation. A rejected entry handle leaves the animation unchanged.
  if (AnimEntry* e = entryArgument(vm, entry)) scriptPlayer(vm).setAnimation(e);
}

void playerAddCurrentAnimation(HSQUIRRELVM vm, int32_t entry) {
  // Same as the set above, but calls addAnimation instead of setAnimation.
  if (AnimEntry* e = entryArgument(vm, entry)) scriptPlayer(vm).addAnimation(e);
}

int32_t playerGetAnimationLastFrame(HSQUIRRELVM vm, int32_t entry) {
  const AnimEntry* e = entryArgument(vm, entry);
  // 0 stands for a rejected handle as well as for a real 0.
  return e != nullptr ? e->lastFrame() : 0;
}

int32_t playerGetAnimationLoopFrame(HSQUIRRELVM vm, int32_t entry) {
  const AnimEntry* e = entryArgument(vm, entry);
  // Same convention as the last-frame query: 0 after a rejected handle.
  return e != nullptr ? e->loopFrame() : 0;
}

// Reads an option table with the slots system, life, pos, rot or rots, and scale. Every slot is
// optional. The effect number is passed on as unsigned.
void playerShowEffect(HSQUIRRELVM vm, int32_t effect, ScriptObject table) {
  Player& p = scriptPlayer(vm);
  const bool system = table.getBoolSlot(u"system");
  const ScriptObject life = table.findSlot(u"life");
  FixedVec3 at{0, 0, 0};
  // A missing pos, or one that is not a vec3, leaves the effect at the origin.
  if (const ScriptObject pos = table.findSlot(u"pos"); !pos.isNull()) {
    if (const std::optional<LVec3> v = vec3Argument(pos)) at = vec3ToFixed(*v);
  }
  LQuat rotation = kQuatIdentity;
  // A "rot" string wins over a "rots" array. Each "rots" string becomes a turn that is multiplied
  // onto the running rotation, in array order, starting from identity. An empty array leaves
  // identity.
  if (table.hasSlot(u"rot")) {
    rotation = rotationTextTurn(table.getStringSlot(u"rot"));
  } else if (const ScriptObject rots = table.findSlot(u"rots"); !rots.isNull()) {
    for (int32_t i = 0; i < rots.getSize(); ++i) {
      quatMultiply(rotation, rotation, rotationTextTurn(rots.getStringSlotByIndex(i)));
    }
  }
  // Each axis defaults to 1.0. A missing or non-vec3 "scale" keeps all three.
  float scale[3] = {1.0f, 1.0f, 1.0f};
  if (const ScriptObject s = table.findSlot(u"scale"); !s.isNull()) {
    if (const std::optional<LVec3> v = vec3Argument(s)) {
      scale[0] = v->x;
      scale[1] = v->y;
      scale[2] = v->z;
    }
  }
  // Without a "life" slot the life is -1; otherwise the slot's integer is read.
  p.playEffect(at, uint32_t(effect), system, life.isNull() ? -1 : table.getIntegerSlot(u"life"),
               rotation, scale);
}

// Drawing means only the absence of the kObjectHidden bit.
bool playerIsDraw(HSQUIRRELVM vm) { return (scriptPlayer(vm).flags & kObjectHidden) == 0; }

void playerSetDraw(HSQUIRRELVM vm, bool draw) {
  Player& p = scriptPlayer(vm);
  // Only kObjectHidden is set or cleared; every other flag bit keeps its value.
  p.flags = draw ? p.flags & ~kObjectHidden : p.flags | kObjectHidden;
}

// --- parameters ---

int32_t playerGetParameterValue(HSQUIRRELVM vm, int32_t index) {
  const PlayerParameter* p = parameterOf(scriptPlayer(vm), index);
  // A rejected index yields 0, the same as a parameter whose value is 0.
  return p != nullptr ? p->value : 0;
}

void playerSetParameterValue(HSQUIRRELVM vm, int32_t index, int32_t value) {
  // PlayerParameter::set clamps into min..max when the range is non-zero.
  if (PlayerParameter* p = parameterOf(scriptPlayer(vm), index)) p->set(value);
}

void playerInitParameterValue(HSQUIRRELVM vm, int32_t index) {
  // The starting value comes from the engine's definition table. The index must pass both the
  // player's count and the definitions' count. Because of the short-circuit, only the first
  // failing check reports.
  PlayerParameter* p = parameterOf(scriptPlayer(vm), index);
  const auto& definitions = engineOf(vm).parameterTables().player;
  if (p == nullptr || !checkScriptIndex(index, int32_t(definitions.size()), u"parameter")) return;
  p->set(definitions[uint32_t(index)].value);
}

// With a non-zero new range, the current value is clamped at once.
void playerSetParameterRange(HSQUIRRELVM vm, int32_t index, int32_t min, int32_t max) {
  if (PlayerParameter* p = parameterOf(scriptPlayer(vm), index)) p->setRange(min, max);
}

void playerSetParameterFlag(HSQUIRRELVM vm, int32_t index, int32_t tag) {
  // Stores the tag as given; no check on its value.
  if (PlayerParameter* p = parameterOf(scriptPlayer(vm), index)) p->tag = tag;
}

// pairs is a flat array of (parameter id, factor) terms, and limit becomes the condition flag.
void playerSetParameterCondition(HSQUIRRELVM vm, int32_t index, ScriptObject pairs, int32_t limit) {
  Player& player = scriptPlayer(vm);
  PlayerParameter* p = parameterOf(player, index);
  if (p == nullptr) return;
  const int32_t size = pairs.getSize();
  // An odd trailing element is ignored. For example, size 5 gives 2 terms. Size 0 or an error size
  // gives 0 terms, which frees the terms and sets the flag to 1, ignoring limit.
  const uint32_t count = size > 0 ? uint32_t(size) / 2 : 0;
  p->resizeConditions(count, limit);
  for (uint32_t i = 0; i < count; ++i) {
    // A missing id defaults to 0, and a missing factor to 0.0.
    const int32_t id = pairs.getIntegerSlotByIndex(int32_t(2 * i), 0);
    // A term whose id fails the player's count is skipped. If the count changed it stays the fresh
    // default (id -1, factor 1.0); if the count is the same, the old term is kept.
    if (!checkScriptIndex(id, int32_t(player.parameters.size()), u"parameter")) continue;
    p->conditions[i] = ParameterCondition{id, pairs.getFloatSlotByIndex(int32_t(2 * i + 1), 0.0f)};
  }
}

int32_t otherGetParameterValue(HSQUIRRELVM vm, int32_t slot, int32_t index) {
  // The slot is checked first, then the index against that player's own count. It returns 0 when
  // either check fails or the slot is empty.
  Player* other = otherPlayer(vm, slot);
  const PlayerParameter* p = other != nullptr ? parameterOf(*other, index) : nullptr;
  return p != nullptr ? p->value : 0;
}

// --- position and movement ---

ScriptObject playerGetPos(HSQUIRRELVM vm) { return newVec3(vm, scriptPlayer(vm).position); }

void playerSetMoveFlags(HSQUIRRELVM vm, int32_t moveFlags) {
  // Stored as an unsigned bit pattern; negative values keep their bits.
  scriptPlayer(vm).moveFlags = uint32_t(moveFlags);
}

// The cast returns to the script the same integer that playerSetMoveResult stored.
int32_t playerGetMoveResult(HSQUIRRELVM vm) { return int32_t(scriptPlayer(vm).moveResult); }

void playerSetMoveResult(HSQUIRRELVM vm, int32_t result) {
  scriptPlayer(vm).moveResult = uint32_t(result);
}

void playerMove(HSQUIRRELVM vm, ScriptObject value) {
  Player& p = scriptPlayer(vm);
  // A value that is not a vec3 leaves the motion as it was.
  if (const std::optional<LVec3> v = vec3Argument(value)) p.setMotion(vec3ToFixed(*v));
}

// All three vectors must convert before anything is written, so a bad argument changes nothing.
// The accel form always resets the bias to one on each axis.
void playerMoveAccel(HSQUIRRELVM vm, ScriptObject velocity, ScriptObject target,
                     ScriptObject acceleration) {
  Player& p = scriptPlayer(vm);
  const std::optional<LVec3> v = vec3Argument(velocity);
  const std::optional<LVec3> t = vec3Argument(target);
  const std::optional<LVec3> a = vec3Argument(acceleration);
  if (!v || !t || !a) return;
  p.velocity = vec3ToFixed(*v);
  p.target = vec3ToFixed(*t);
  p.acceleration = vec3ToFixed(*a);
  // Unit bias on every axis, so only acceleration drives the approach to the target.
  p.bias = FixedVec3{kFixedOne, kFixedOne, kFixedOne};
}

// The bias form: acceleration is zeroed and the bias is taken from the script. Nothing is written
// unless all three vectors convert.
void playerMoveBias(HSQUIRRELVM vm, ScriptObject velocity, ScriptObject target, ScriptObject bias) {
  Player& p = scriptPlayer(vm);
  const std::optional<LVec3> v = vec3Argument(velocity);
  const std::optional<LVec3> t = vec3Argument(target);
  const std::optional<LVec3> b = vec3Argument(bias);
  if (!v || !t || !b) return;
  p.velocity = vec3ToFixed(*v);
  p.target = vec3ToFixed(*t);
  p.acceleration = FixedVec3{0, 0, 0};
  p.bias = vec3ToFixed(*b);
}

// Zero motion through setMotion, the same path as playerMove.
void playerMoveStop(HSQUIRRELVM vm) { scriptPlayer(vm).setMotion(FixedVec3{0, 0, 0}); }

// One axis of the velocity model: x side, y up, z forward.
enum Axis { kSide, kUp, kForward };

// Returns a reference to the chosen component, so setAxis can write one axis of each vector.
int32_t& axisOf(FixedVec3& v, Axis axis) { return axis == kSide ? v.x : axis == kUp ? v.y : v.z; }

// Writes the same component of all four motion vectors. The other two axes keep their values.
void setAxis(Player& p, Axis axis, int32_t velocity, int32_t target, int32_t acceleration,
             int32_t bias) {
  axisOf(p.velocity, axis) = velocity;
  axisOf(p.target, axis) = target;
  axisOf(p.acceleration, axis) = acceleration;
  axisOf(p.bias, axis) = bias;
}

template <Axis A>
void moveAxis(HSQUIRRELVM vm, float speed) {
  const int32_t s = floatToFixed(speed);
  setAxis(scriptPlayer(vm), A, s, s, 0, kFixedOne);
}

// One axis with the accel model: unit bias, like playerMoveAccel.
template <Axis A>
void moveAxisAccel(HSQUIRRELVM vm, float velocity, float target, float acceleration) {
  setAxis(scriptPlayer(vm), A, floatToFixed(velocity), floatToFixed(target),
          floatToFixed(acceleration), kFixedOne);
}

// One axis with the bias model: zero acceleration, like playerMoveBias.
template <Axis A>
void moveAxisBias(HSQUIRRELVM vm, float velocity, float target, float bias) {
  setAxis(scriptPlayer(vm), A, floatToFixed(velocity), floatToFixed(target), 0, floatToFixed(bias));
}

// All zero on the axis, with bias back to one, the resting state of the accel model.
template <Axis A>
void moveAxisStop(HSQUIRRELVM vm) {
  setAxis(scriptPlayer(vm), A, 0, 0, 0, kFixedOne);
}

// --- rotation ---

float playerGetRot(HSQUIRRELVM vm) { return angleToDegrees(scriptPlayer(vm).rotationAngle); }

void playerSetRot(HSQUIRRELVM vm, float degrees) {
  // Goes through setRotation, unlike the track below, which is stored directly after wrapAngle.
  scriptPlayer(vm).setRotation(degreesToAngle(degrees));
}

// The tracked angle converted to degrees.
float playerGetRotTrack(HSQUIRRELVM vm) { return angleToDegrees(scriptPlayer(vm).rotationTrack); }

void playerSetRotTrack(HSQUIRRELVM vm, float degrees) {
  // Wrapped before storing, so any degree value, say 450, lands in wrapAngle's range.
  scriptPlayer(vm).rotationTrack = wrapAngle(degreesToAngle(degrees));
}

// --- damage and attacks ---

bool playerIsDamageExist(HSQUIRRELVM vm) { return scriptPlayer(vm).damageFlag != 0; }

float playerGetDamageRot(HSQUIRRELVM vm) {
  // The stored damage angle converted to degrees.
  return angleToDegrees(scriptPlayer(vm).damageAngleValue);
}

// Reads the definition without inheritance and appends a node to this player's attacks. It returns
// the node's handle; the node does not become the active attack.
int32_t playerDefineAttack(HSQUIRRELVM vm, ScriptObject table) {
  Player& p = scriptPlayer(vm);
  AttackNode* node = p.addAttack(AttackDefinition::read(table, AttackInherit::No));
  return engineOf(vm).handles().handleOf(kAttackHandle, node);
}

int32_t playerGetAttackDefine(HSQUIRRELVM vm) {
  // The active attack's handle, looked up through the same table.
  return engineOf(vm).handles().handleOf(kAttackHandle, scriptPlayer(vm).activeAttack);
}

void playerSetAttackDefine(HSQUIRRELVM vm, int32_t handle) {
  Player& p = scriptPlayer(vm);
  auto* node = scriptHandleObject<AttackNode>(vm, handle, kAttackHandle);
  if (node == nullptr) return;
  // A node of the other player's list is not this player's attack.
  for (const auto& own : p.attacks()) {
    if (own.get() == node) {
      p.activeAttack = node;
      return;
    }
  }
  // A node that is not in this player's list reports the invalid-handle error and leaves the
  // active attack unchanged.
  ScriptHandleTable::reportInvalid(handle, kAttackHandle);
}

// With no active attack, Engine::stepPlayers skips this player's attack check.
void playerClearAttackDefine(HSQUIRRELVM vm) { scriptPlayer(vm).activeAttack = nullptr; }

ScriptObject otherGetDamageTarget(HSQUIRRELVM vm, int32_t slot) {
  // The other player's centre. It is the zero vector when the slot is rejected or empty.
  const Player* other = otherPlayer(vm, slot);
  return newVec3(vm, other != nullptr ? other->centre : FixedVec3{0, 0, 0});
}

// --- controller ---

// Flat flag index: 0 pressed, 16 held, 32 third, plus the button.
// The range is checked on the script's own index, so no sum can overflow.
uint8_t* flagOf(HSQUIRRELVM vm, int32_t base, int32_t index) {
  // pressed() holds 48 flags, in three banks of 16 that start at base 0, 16 and 32.
  Controller* controller = scriptPlayer(vm).controller();
  // The script's index must stay below 48 - base, so base + index stays below 48. For example,
  // status (base 16) accepts up to 31, which is flag 47. The index is checked, and its error
  // reported, before the controller is tested.
  if (!checkScriptIndex(index >= -base ? index : -1, 48 - base, u"flag") || controller == nullptr) {
    return nullptr;
  }
  return controller->pressed() + (base + index);
}

void ctrlClear(HSQUIRRELVM vm) {
  // Without a controller nothing is cleared.
  Controller* controller = scriptPlayer(vm).controller();
  if (controller == nullptr) return;
  // Clears all three banks, 48 flags, and every analog value.
  std::fill_n(controller->pressed(), 48, uint8_t(0));
  controller->analog().fill(0.0f);
}

// Reads false for a rejected index, a missing controller, or a zero flag.
template <int32_t Base>
bool ctrlGet(HSQUIRRELVM vm, int32_t index) {
  const uint8_t* flag = flagOf(vm, Base, index);
  return flag != nullptr && *flag != 0;
}

template <int32_t Base>
void ctrlSet(HSQUIRRELVM vm, int32_t index, bool value) {
  // Stores 1 or 0 whatever value the script passes.
  if (uint8_t* flag = flagOf(vm, Base, index)) *flag = value ? 1 : 0;
}

// --- match control ---

void systemRequestQuiescenceMode(HSQUIRRELVM vm, int32_t frames) {
  Player& p = scriptPlayer(vm);
  // Engine::requestQuiescence ignores the request while a quiescence runs. Otherwise
  // Engine::update takes it on a later frame.
  engineOf(vm).requestQuiescence(p.slot(), frames);
}

bool systemIsQuiesceneceOwner(HSQUIRRELVM vm) {
  // Compares the engine's current owner with this player's slot. It is false when there is no
  // quiescence.
  return engineOf(vm).quiescenceOwner() == scriptPlayer(vm).slot();
}

}  // namespace

std::span<const ScriptNativeEntry> playerNatives() {
  // Built once on first call. Engine::createTables registers it into the player table, and the
  // bullet natives are included through scriptNativePart.
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"playerGetId", &playerGetId),
      scriptNative(u"playerLoadGeometry", &playerLoadGeometry),
      scriptNative(u"playerGetAnimation", &playerGetAnimation),
      scriptNative(u"playerGetAnimationDefault", &playerGetAnimationDefault),
      scriptNative(u"playerGetCurrentAnimation", &playerGetCurrentAnimation),
      scriptNative(u"playerSetCurrentAnimation", &playerSetCurrentAnimation),
      scriptNative(u"playerAddCurrentAnimation", &playerAddCurrentAnimation),
      scriptNative(u"playerGetAnimationLastFrame", &playerGetAnimationLastFrame),
      scriptNative(u"playerGetAnimationLoopFrame", &playerGetAnimationLoopFrame),
      scriptNative(u"playerShowEffect", &playerShowEffect),
      scriptNative(u"playerIsDraw", &playerIsDraw),
      scriptNative(u"playerSetDraw", &playerSetDraw),
      scriptNative(u"playerGetParameterValue", &playerGetParameterValue),
      scriptNative(u"playerSetParameterValue", &playerSetParameterValue),
      scriptNative(u"playerInitParameterValue", &playerInitParameterValue),
      scriptNative(u"playerSetParameterRange", &playerSetParameterRange),
      scriptNative(u"playerSetParameterFlag", &playerSetParameterFlag),
      scriptNative(u"playerSetParameterCondition", &playerSetParameterCondition),
      scriptNative(u"otherGetParameterValue", &otherGetParameterValue),
      scriptNative(u"playerGetPos", &playerGetPos),
      scriptNative(u"playerSetMoveFlags", &playerSetMoveFlags),
      scriptNative(u"playerGetMoveResult", &playerGetMoveResult),
      scriptNative(u"playerSetMoveResult", &playerSetMoveResult),
      scriptNative(u"playerMove", &playerMove),
      scriptNative(u"playerMoveAccel", &playerMoveAccel),
      scriptNative(u"playerMoveBias", &playerMoveBias),
      scriptNative(u"playerMoveStop", &playerMoveStop),
      scriptNative(u"playerMoveForward", &moveAxis<kForward>),
      scriptNative(u"playerMoveSide", &moveAxis<kSide>),
      scriptNative(u"playerMoveUp", &moveAxis<kUp>),
      scriptNative(u"playerMoveForwardAccel", &moveAxisAccel<kForward>),
      scriptNative(u"playerMoveSideAccel", &moveAxisAccel<kSide>),
      scriptNative(u"playerMoveUpAccel", &moveAxisAccel<kUp>),
      scriptNative(u"playerMoveForwardBias", &moveAxisBias<kForward>),
      scriptNative(u"playerMoveSideBias", &moveAxisBias<kSide>),
      scriptNative(u"playerMoveUpBias", &moveAxisBias<kUp>),
      scriptNative(u"playerMoveForwardStop", &moveAxisStop<kForward>),
      scriptNative(u"playerMoveSideStop", &moveAxisStop<kSide>),
      scriptNative(u"playerMoveUpStop", &moveAxisStop<kUp>),
      scriptNative(u"playerGetRot", &playerGetRot),
      scriptNative(u"playerSetRot", &playerSetRot),
      scriptNative(u"playerGetRotTrack", &playerGetRotTrack),
      scriptNative(u"playerSetRotTrack", &playerSetRotTrack),
      scriptNative(u"playerIsDamageExist", &playerIsDamageExist),
      scriptNative(u"playerGetDamageRot", &playerGetDamageRot),
      scriptNative(u"playerDefineAttack", &playerDefineAttack),
      scriptNative(u"playerGetAttackDefine", &playerGetAttackDefine),
      scriptNative(u"playerSetAttackDefine", &playerSetAttackDefine),
      scriptNative(u"playerClearAttackDefine", &playerClearAttackDefine),
      scriptNative(u"otherGetDamageTarget", &otherGetDamageTarget),
      scriptNative(u"ctrlClear", &ctrlClear),
      scriptNative(u"ctrlGetEvent", &ctrlGet<0>),
      scriptNative(u"ctrlSetEvent", &ctrlSet<0>),
      scriptNative(u"ctrlGetStatus", &ctrlGet<16>),
      scriptNative(u"ctrlSetStatus", &ctrlSet<16>),
      scriptNative(u"ctrlGetIntr", &ctrlGet<32>),
      scriptNative(u"ctrlSetIntr", &ctrlSet<32>),
      scriptNativePart(bulletPlayerNatives()),
      scriptNative(u"systemRequestQuiescenceMode", &systemRequestQuiescenceMode),
      scriptNative(u"systemIsQuiesceneceOwner", &systemIsQuiesceneceOwner),
  };
  // A span over the static array, valid for the whole run.
  return natives;
}

}  // namespace rond
