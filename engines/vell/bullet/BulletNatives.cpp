// The bullet natives of the root table (types, motions, dynamic attack definitions, launches,
// removal and its history), systemClearRuntimeResources of the global table and the object
// table's dynamic attack natives. Types, motions and dynamic attacks reach scripts as checked
// handles: one of a released map, of another kind or a made-up number is a script error.

#include "engines/vell/bullet/BulletNatives.h"

#include "engines/vell/Base.h"
#include "engines/vell/Engine.h"
#include "engines/vell/bullet/BulletManager.h"
#include "engines/vell/bullet/ScriptValues.h"
#include "engines/vell/natives/NativeTables.h"
#include "engines/vell/objects/FieldObject.h"
#include "foundation/math/DetMath.h"
#include "foundation/math/LVec3.h"
#include "foundation/math/Radians.h"
#include "model/math/FixedPoint.h"
#include "script/ScriptContext.h"
#include "script/ScriptError.h"
#include "script/ScriptManager.h"
#include "script/ScriptNative.h"
#include "script/Vec3.h"

#include <cmath>
#include <utility>
#include <vector>

namespace vell {

namespace {

// Before the first map reset there is no bullet manager: the engine's "no map" script error.
BulletManager* requireBullets(HSQUIRRELVM vm) {
  BulletManager* bullets = fieldEngine(vm).bullets();
  // scriptError is raised and null is still returned, so every caller must check for null and back
  // out with its own neutral result (0, false or nothing).
  if (bullets == nullptr) scriptError(u"[%ls] Script Error: no map");
  return bullets;
}

ScriptObject keyed(const ScriptObject& table, const ScriptObject& key) {
  // A params value that is not a table reads every key as null, so each native falls back to its
  // defaults when called without a table.
  return table.getType() == OT_TABLE ? table.findSlotByKey(key.getObject()) : ScriptObject();
}

ScriptObject named(const ScriptObject& table, const char16_t* name) {
  return table.getType() == OT_TABLE ? table.findSlot(name) : ScriptObject();
}

// True only for the boolean true.
bool isTrue(const ScriptObject& table, const ScriptObject& key) {
  return table.getType() == OT_TABLE && table.getBoolSlotByKey(key.getObject());
}

int32_t integerOr(const ScriptObject& v, int32_t fallback) {
  // Only null takes the fallback; any other value, of whatever type, goes through toInteger.
  return v.isNull() ? fallback : v.toInteger();
}

float floatOr(const ScriptObject& v, float fallback) { return v.isNull() ? fallback : v.toFloat(); }

// A string value's text; any other value reads as the empty text.
const char16_t* textOf(const ScriptObject& v) {
  return v.getType() == OT_STRING ? v.toString() : u"";
}

// The cast truncates toward zero, so the ±0.5 rounds halves away from zero: 2.5 gives 3.0 and then
// 3, and -2.5 gives -3.0 and then -3, while 1.4 gives 1.9 and then 1.
int32_t roundHalfAway(float v) { return static_cast<int32_t>(v < 0.0f ? v - 0.5f : v + 0.5f); }

// The object of a base id (0: the calling script's base); null for a base of another kind.
Object* objectOfId(Engine& engine, int32_t id) {
  // Id 0 means the calling script's own base; any other id must be a live handle of the base kind,
  // or the lookup yields null.
  Base* base =
      id == 0 ? engine.currentBase() : static_cast<Base*>(scriptHandles().get(id, kBaseHandleKind));
  return objectOfBase(base);
}

Object* self(HSQUIRRELVM vm) { return objectOfBase(fieldEngine(vm).currentBase()); }

// The "notifies" value held by the engine's machine: the calling script's thread may end long
// before the definition does.
ScriptObject notifiesOf(const ScriptObject& params, const Engine& engine) {
  const ScriptObject v = keyed(params, engine.scriptKeys().values[kKeyNotifies]);
  const HSQUIRRELVM vm = engine.scriptManager()->vm.vm;
  // A null becomes a fresh null of the engine's machine, and any other value is re-referenced
  // there, so the definition does not keep the calling thread's object.
  return v.isNull() ? ScriptObject::newNull(vm) : ScriptObject::reference(vm, v.getObject());
}

int32_t bulletDefineType(HSQUIRRELVM vm, ScriptObject params) {
  BulletManager* bullets = requireBullets(vm);
  if (bullets == nullptr) return 0;
  Engine& engine = fieldEngine(vm);
  const ScriptKeys& keys = engine.scriptKeys();
  TypeDefinition d;
  d.directory = textOf(named(params, u"baseDir"));
  // An empty or missing baseDir falls back to the calling script's directory, or to the empty text
  // when there is no context or it has no directory.
  if (d.directory[0] == 0) {
    ScriptContext* context = scriptFindContext(vm);
    d.directory = context != nullptr && context->dir != nullptr ? context->dir : u"";
  }
  d.geometryName = textOf(named(params, u"geometryName"));
  d.notifies = notifiesOf(params, engine);
  d.count = integerOr(keyed(params, keys.values[kKeyCount]), 0);
  // The handle is what scripts pass back to bulletShareType and as a motion's "type".
  return bullets->defineType(d)->handle;
}

void bulletShareType(HSQUIRRELVM vm, int32_t type) {
  BulletManager* bullets = requireBullets(vm);
  if (bullets == nullptr) return;
  // An unknown, released or wrong-kind handle makes the share a silent no-op.
  if (auto* t = static_cast<BulletType*>(scriptHandles().get(type, kBulletTypeHandleKind))) {
    bullets->shareType(*t);
  }
}

// "rot" as one text, or else "rots" as an array of texts.
std::vector<const char16_t*> rotationTexts(const ScriptObject& frame, const char16_t* one,
                                           const char16_t* many) {
  std::vector<const char16_t*> texts;
  const ScriptObject single = named(frame, one);
  // A present "rot" wins over "rots". A non-string "rot" still gives one entry, the empty text.
  if (!single.isNull()) {
    texts.push_back(textOf(single));
    return texts;
  }
  const ScriptObject list = named(frame, many);
  if (list.isNull()) return texts;
  // A "rots" that is not an array gives no texts at all.
  const int32_t n = list.getType() == OT_ARRAY ? list.getSize() : 0;
  for (int32_t i = 0; i < n; ++i) texts.push_back(textOf(list.findSlotByIndex(i)));
  return texts;
}

// The flat "binds" array in groups of 5, 6 or 7 elements; an incomplete last group is left out.
std::vector<BindRecord> bindRecords(const ScriptObject& binds) {
  std::vector<BindRecord> out;
  const int32_t m = binds.getType() == OT_ARRAY ? binds.getSize() : 0;
  // Each group is motion, flags, position, rotation, target offset, then the angle if kBindAngle
  // is set, then the timeout if kBindTimeout is set. For flags 12 (4|8) a group takes 7 elements,
  // with the angle at i+5 and the timeout at i+6; for flags 8 alone it takes 6, with the timeout
  // at i+5.
  for (int32_t i = 0; i + 5 <= m;) {
    // Flags are read before anything else because they decide the group's size, and with it
    // whether the group fits.
    const int32_t flags = binds.getIntegerSlotByIndex(i + 1, 0);
    int32_t g = 5;
    if (flags & kBindAngle) {
      // A group that does not fit ends the whole scan, so no later group is read either.
      if (i + 6 > m) break;
      g = 6;
    }
    if (flags & kBindTimeout) {
      if (i + g + 1 > m) break;
      g += 1;
    }
    BindRecord r;
    r.motion = binds.getIntegerSlotByIndex(i, 0);
    // A child's motion is a motion already defined; it lives as long as this one.
    if (scriptHandles().get(r.motion, kBulletMotionHandleKind) == nullptr) r.motion = 0;
    r.flags = flags;
    r.position = textOf(binds.findSlotByIndex(i + 2));
    const ScriptObject rotation = binds.findSlotByIndex(i + 3);
    // Rotation is an array of texts or a single value; a single non-string value becomes one empty
    // text.
    if (rotation.getType() == OT_ARRAY) {
      const int32_t n = rotation.getSize();
      for (int32_t k = 0; k < n; ++k) r.rotations.push_back(textOf(rotation.findSlotByIndex(k)));
    } else {
      r.rotations.push_back(textOf(rotation));
    }
    r.targetOffset = textOf(binds.findSlotByIndex(i + 4));
    if (flags & kBindAngle) {
      const ScriptObject degrees = binds.findSlotByIndex(i + 5);
      // A null angle element reads as 360 degrees before the conversion.
      r.trackRotLimit = floatToFixed(floatOr(degrees, 360.0f) * kDegreesToRadians);
    }
    if (flags & kBindTimeout) {
      // The timeout sits right after the optional angle; a null element leaves -1.
      r.timeout = binds.getIntegerSlotByIndex(i + ((flags & kBindAngle) ? 6 : 5), -1);
    }
    out.push_back(std::move(r));
    i += g;
  }
  return out;
}

int32_t bulletDefineMotion(HSQUIRRELVM vm, ScriptObject params) {
  BulletManager* bullets = requireBullets(vm);
  if (bullets == nullptr) return 0;
  Engine& engine = fieldEngine(vm);
  const ScriptKeys& keys = engine.scriptKeys();
  MotionDefinition d;
  const int32_t typeId = integerOr(keyed(params, keys.values[kKeyType]), 0);
  d.type = static_cast<BulletType*>(scriptHandles().get(typeId, kBulletTypeHandleKind));
  // An unknown type handle fails the definition with 0 and raises no script error.
  if (d.type == nullptr) return 0;
  d.flags = integerOr(keyed(params, keys.common->flag), 0);
  d.timeout = integerOr(keyed(params, keys.values[kKeyTimeout]), 0);
  d.notifies = notifiesOf(params, engine);
  const ScriptObject events = named(params, u"events");
  // The frames' tables hold the texts the records point into until the motion is parsed.
  std::vector<ScriptObject> frames;
  if (!events.isNull()) {
    const int32_t n = events.getSize();
    for (int32_t k = 0; k < n; ++k) {
      const ScriptObject frame = events.findSlotByIndex(k);
      // Any non-table entry aborts the whole definition with a script error naming its index k.
      if (frame.getType() != OT_TABLE) {
        scriptError(u"[%ls] Script Error: can't find object(%d)", k);
        return 0;
      }
      frames.push_back(frame);
      KeyFrameRecord r;
      r.frame = integerOr(named(frame, u"frame"), 0);
      // Negative frames are clamped to 0 rather than rejected.
      if (r.frame < 0) r.frame = 0;
      r.move = textOf(named(frame, u"move"));
      r.lockon = textOf(named(frame, u"lockon"));
      r.rotations = rotationTexts(frame, u"rot", u"rots");
      r.turns = rotationTexts(frame, u"drot", u"drots");
      r.rotYTop = frame.getBoolSlot(u"rotYTop");
      const ScriptObject binds = named(frame, u"binds");
      if (!binds.isNull()) r.binds = bindRecords(binds);
      r.genRand = textOf(named(frame, u"genRand"));
      r.genSet = textOf(named(frame, u"genSet"));
      r.genPat = textOf(named(frame, u"genPat"));
      r.genColl = textOf(named(frame, u"genColl"));
      r.genTimeout = textOf(named(frame, u"genTimeout"));
      d.keyFrames.push_back(std::move(r));
    }
  }
  // `frames` is still in scope here, so the texts the records point to stay valid while
  // defineMotion parses them.
  return bullets->defineMotion(d)->handle;
}

int32_t bulletDefineDynamic(HSQUIRRELVM vm, ScriptObject params) {
  BulletManager* bullets = requireBullets(vm);
  if (bullets == nullptr) return 0;
  Engine& engine = fieldEngine(vm);
  const ScriptKeys& keys = engine.scriptKeys();
  const int32_t flags = integerOr(keyed(params, keys.common->flag), 0);
  const int32_t timeout = integerOr(keyed(params, keys.values[kKeyTimeout]), 0);
  return bullets->defineDynamic(flags, timeout, notifiesOf(params, engine))->handle;
}

bool bulletAdd(HSQUIRRELVM vm, int32_t motion, ScriptObject params) {
  BulletManager* bullets = requireBullets(vm);
  if (bullets == nullptr) return false;
  Engine& engine = fieldEngine(vm);
  const ScriptKeys& keys = engine.scriptKeys();
  Launch launch;
  launch.motion = static_cast<BulletMotion*>(scriptHandles().get(motion, kBulletMotionHandleKind));
  // An invalid motion handle makes the launch fail quietly with false.
  if (launch.motion == nullptr) return false;
  launch.position = vec3IfPresent(keyed(params, keys.values[kKeyPos])).value_or(LVec3{});
  const ScriptObject axisValue = keyed(params, keys.values[kKeyRotAxis]);
  // The rotation is set only when an axis is given; a missing angle is 0, which gives (0, 0, 0,
  // 1). For axis (0, 1, 0) and 90 degrees, half is 45 degrees and the rotation is about (0,
  // 0.7071, 0, 0.7071).
  if (!axisValue.isNull()) {
    const float degrees = floatOr(keyed(params, keys.values[kKeyRotAngle]), 0.0f);
    const LVec3 given = vec3ArgumentOr(axisValue, LVec3{});
    LVec3 axis;
    // The axis is normalized first so that the quaternion built from it is a unit one.
    vec3Normalize(axis, given);
    const float half = degrees * kDegreesToRadians * 0.5f;
    const float s = detmath::sin(half);
    launch.rotation = {axis.x * s, axis.y * s, axis.z * s, detmath::cos(half)};
  }
  // As with objectOfId, a missing owner (0) is the calling script's own object.
  launch.owner = objectOfId(engine, integerOr(keyed(params, keys.values[kKeyOwner]), 0));
  launch.mode = isTrue(params, keys.values[kKeyOwnerTrack]) ? kLaunchTrackOwner : kLaunchRelative;
  launch.collAttackMask = integerOr(keyed(params, keys.values[kKeyCollAttackMask]), 0);
  // Degrees are turned into 1/1024 radian. The default of 360 gives 2π × 1024 ≈ 6433.98, which
  // rounds to 6434, the same as kFullTrackRotLimit.
  launch.trackRotLimit = roundHalfAway(
      floatOr(keyed(params, keys.values[kKeyTrackRotLimit]), 360.0f) * kDegreesToRadians * 1024.0f);
  // The owner's track angle is copied once, at launch.
  launch.ownerTrackAngle = launch.owner != nullptr ? launch.owner->trackAngle : 0;
  const int32_t target = integerOr(keyed(params, keys.values[kKeyTarget]), 0);
  // Unlike the owner, a target id of 0 means no target, not the calling object.
  if (target != 0) launch.target = objectOfId(engine, target);
  launch.targetOffset =
      vec3IfPresent(keyed(params, keys.values[kKeyTargetOffset])).value_or(LVec3{});
  // Offset fixing is an extra bit on top of the track or relative mode.
  if (isTrue(params, keys.values[kKeyTargetOffsetFix])) launch.mode |= kLaunchOffsetFix;
  launch.lockonBias = floatOr(keyed(params, keys.values[kKeyLockonBias]), 1.0f);
  // A missing timeout is -1 here, while for type and motion definitions it is 0.
  launch.timeout = integerOr(keyed(params, keys.values[kKeyTimeout]), -1);
  return bullets->add(launch);
}

// Always 0, whatever bullets exist.
int32_t bulletGetTaskCount() { return 0; }

void bulletRemoveAll(HSQUIRRELVM vm, bool notify) {
  if (BulletManager* bullets = requireBullets(vm)) {
    bullets->removeAll(notify ? RemoveNotify::Yes : RemoveNotify::No);
  }
}

ScriptObject bulletGetRemoveHistory(HSQUIRRELVM vm) {
  BulletManager* bullets = requireBullets(vm);
  // A manager with no history yields a fresh null of the calling machine, not the stored value.
  if (bullets == nullptr || bullets->history().isNull()) return ScriptObject::newNull(vm);
  return bullets->history();
}

}  // namespace

void systemClearRuntimeResources(HSQUIRRELVM vm) {
  // Bullets are cleared without removal notifications.
  if (BulletManager* bullets = requireBullets(vm)) bullets->removeAll(RemoveNotify::No);
}

void objectSetAttackDynamic(HSQUIRRELVM vm, int32_t id, int32_t on) {
  Object* o = self(vm);
  if (o == nullptr) return;
  const DynamicDefinition* definition = nullptr;
  // Only the low byte of `on` decides whether a definition is needed; with it zero, the id is
  // ignored and no manager is required.
  if ((on & 0xFF) != 0) {
    // Enabling needs the manager, and then a live handle of the dynamic attack kind; either
    // failing leaves the object unchanged.
    if (requireBullets(vm) == nullptr) return;
    definition =
        static_cast<const DynamicDefinition*>(scriptHandles().get(id, kDynamicAttackHandleKind));
    if (definition == nullptr) return;
  }
  // `on` is passed through whole, upper bits included.
  o->setAttackDynamic(definition, on);
}

void objectClearAttackDynamic(HSQUIRRELVM vm) {
  // Clearing goes through the same setter with no definition and 0.
  if (Object* o = self(vm)) o->setAttackDynamic(nullptr, 0);
}

std::span<const ScriptNativeEntry> bulletNatives() {
  // The table is a function-local static, so the returned span stays valid for the rest of the
  // program.
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"bulletDefineType", &bulletDefineType),
      scriptNative(u"bulletShareType", &bulletShareType),
      scriptNative(u"bulletDefineMotion", &bulletDefineMotion),
      scriptNative(u"bulletDefineDynamic", &bulletDefineDynamic),
      scriptNative(u"bulletAdd", &bulletAdd),
      scriptNative(u"bulletGetTaskCount", &bulletGetTaskCount),
      scriptNative(u"bulletRemoveAll", &bulletRemoveAll),
      scriptNative(u"bulletGetRemoveHistory", &bulletGetRemoveHistory),
  };
  return natives;
}

}  // namespace vell
