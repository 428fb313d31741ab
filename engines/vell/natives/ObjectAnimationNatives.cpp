// The object table's natives for models and animations: loading geometries, finding their
// animations, the current animation and the extend animations (extra models that follow the
// object at an offset of their own).

#include "engines/vell/Engine.h"
#include "engines/vell/natives/NativeTables.h"
#include "engines/vell/natives/ObjectNativeArgs.h"
#include "foundation/math/LQuat.h"
#include "model/L3DAnimData.h"
#include "model/anim/L3DAnimInstance.h"
#include "script/ScriptError.h"
#include "script/ScriptNative.h"
#include "script/Vec3.h"

namespace vell {

namespace {

// With no calling object nothing is loaded and the script gets 0, not a handle.
int32_t objectLoadGeometry(HSQUIRRELVM vm, const char16_t* name) {
  Object* o = callerObject(vm);
  if (o == nullptr) return 0;
  return scriptHandleOf(kGeometryHandleKind, o->loadGeometry(name));
}

int32_t objectGetAnimation(HSQUIRRELVM vm, GeometryArg geometry, const char16_t* name) {
  Object* o = callerObject(vm);
  // Another object's geometry is reported by ownGeometry and gives 0, like a missing caller; the
  // name is looked up only in a geometry the caller owns.
  ObjectGeometry* g = o != nullptr ? ownGeometry(*o, geometry) : nullptr;
  if (g == nullptr) return 0;
  return scriptHandleOf(kAnimationHandleKind, Object::getAnimation(*g, name));
}

int32_t objectGetAnimationDefault(HSQUIRRELVM vm, GeometryArg geometry) {
  Object* o = callerObject(vm);
  ObjectGeometry* g = o != nullptr ? ownGeometry(*o, geometry) : nullptr;
  return g != nullptr ? scriptHandleOf(kAnimationHandleKind, g->defaultAnim) : 0;
}

// 0 when there is no current animation.
int32_t objectGetCurrentAnimation(HSQUIRRELVM vm) {
  Object* o = callerObject(vm);
  return o != nullptr ? scriptHandleOf(kAnimationHandleKind, o->currentAnim) : 0;
}

void objectSetCurrentAnimation(HSQUIRRELVM vm, AnimationArg animation) {
  Object* o = callerObject(vm);
  if (o == nullptr) return;
  // An animation of another object is reported and dropped, and the object's current animation is
  // left unchanged.
  if (ObjectAnim* a = ownAnimation(*o, animation)) o->setCurrentAnimation(a);
}

void objectAddCurrentAnimation(HSQUIRRELVM vm, AnimationArg animation) {
  Object* o = callerObject(vm);
  if (o == nullptr) return;
  if (ObjectAnim* a = ownAnimation(*o, animation)) o->addCurrentAnimation(a);
}

// The animation's data, null for an empty animation (a model without "default" has one).
const L3DAnimData* animationData(HSQUIRRELVM vm, ObjectAnim* animation) {
  Object* o = callerObject(vm);
  const ObjectAnim* a = o != nullptr ? ownAnimation(*o, animation) : nullptr;
  // The ownership check and an animation without an anim object both end in null, which the two
  // frame natives below turn into 0.
  return a != nullptr && a->anim ? a->anim->data.Get() : nullptr;
}

int32_t objectGetAnimationLastFrame(HSQUIRRELVM vm, AnimationArg animation) {
  const L3DAnimData* data = animationData(vm, animation);
  return data != nullptr ? static_cast<int32_t>(data->endFrame) : 0;
}

// The frame a loop goes back to, never past the last frame (compared unsigned).
int32_t objectGetAnimationLoopFrame(HSQUIRRELVM vm, AnimationArg animation) {
  const L3DAnimData* data = animationData(vm, animation);
  if (data == nullptr) return 0;
  // Worked: loopFrame 10 with endFrame 30 gives 11; loopFrame 40 with endFrame 30 gives 30.
  const uint32_t loop = data->loopFrame + 1;
  return static_cast<int32_t>(data->endFrame < loop ? data->endFrame : loop);
}

// The count is the slot array's, unsigned: a negative one asks for billions of slots.
void objectSetExtendAnimationCount(HSQUIRRELVM vm, int32_t count) {
  Object* o = callerObject(vm);
  if (o == nullptr) return;
  // The cast keeps the bits, so -1 becomes 4294967295, and that is the count the error message
  // names.
  const auto slots = static_cast<uint32_t>(count);
  if (!o->setExtendCount(slots)) {
    scriptError(u"[%ls] Script Error: can't allocate %u extend animation slots", slots);
  }
}

void objectSetExtendAnimation(HSQUIRRELVM vm, int32_t slot, AnimationOrNull animation) {
  Object* o = callerObject(vm);
  // checkSlot runs before the cast to unsigned, so a negative or too large slot is an error here
  // and never indexes the extend records.
  if (o == nullptr || !checkSlot(slot, o->extend.size(), u"extend animation")) return;
  ObjectAnim* a = animation;
  // A null animation skips the ownership test and reaches setExtendAnimation as is; a foreign one
  // is reported and the slot is left alone.
  if (a != nullptr && ownAnimation(*o, a) == nullptr) return;
  o->setExtendAnimation(static_cast<uint32_t>(slot), a);
}

// (integer slot, animation), read here rather than by the binding's templates.
void objectAddExtendAnimation(HSQUIRRELVM vm) {
  const ScriptStack args = ownArguments(vm);
  int32_t slot = 0;
  // Both arguments are read before the caller is looked up, so a malformed call returns after the
  // reader's error with nothing changed.
  if (!args.readInteger(2, slot)) return;
  ObjectAnim* animation = nullptr;
  if (!ScriptNative::Argument<AnimationArg>::read(args, 3, animation)) {
    return;
  }
  Object* o = callerObject(vm);
  if (o == nullptr || !checkSlot(slot, o->extend.size(), u"extend animation")) return;
  // Unlike objectSetExtendAnimation, a null animation adds nothing here: ownAnimation hands the
  // null back and the branch is skipped.
  if (ObjectAnim* a = ownAnimation(*o, animation)) {
    o->addExtendAnimation(static_cast<uint32_t>(slot), a);
  }
}

// "rot": [axis, degrees, axis, degrees, ...], the pairs' rotations multiplied in order.
LQuat extendRotation(const ScriptObject& pairs) {
  const int32_t size = pairs.getSize();
  LQuat q = kQuatIdentity;
  if (size < 2) return q;
  // An odd trailing element is ignored: five elements use indices 0-1 and 2-3 and drop 4. A
  // missing axis reads as the zero vector, missing degrees as 0.
  for (int32_t i = 0; i + 1 < size; i += 2) {
    const LVec3 axis = vec3ArgumentOr(pairs.getSlotByIndex(i), LVec3{0.0f, 0.0f, 0.0f});
    const float degrees = pairs.getFloatSlotByIndex(i + 1, 0.0f);
    quatMultiply(q, q, quatFromAxisAngle(axis, degrees * kDegreesToRadians));
  }
  return q;
}

void objectSetExtendAnimationExtra(HSQUIRRELVM vm, int32_t slot, ScriptObject table) {
  Object* o = callerObject(vm);
  if (o == nullptr || !checkSlot(slot, o->extend.size(), u"extend animation")) return;
  ExtendSlot& s = o->extend[static_cast<uint32_t>(slot)];
  const OptionTable options(vm, table);
  // The current offset is the fallback, so a "pos" holding null is reported and the offset is
  // kept.
  if (options.contains(kKeyPos)) s.offset = options.requiredVec3At(kKeyPos, s.offset);
  if (options.contains(kKeyRot)) {
    const ScriptObject pairs = options.requiredAt(kKeyRot);
    // A given "rot" replaces the slot's rotation instead of composing with it; a null "rot" is
    // reported by requiredAt and the old rotation stays.
    if (!pairs.isNull()) s.rotation = extendRotation(pairs);
  }
  // "scale" has no required check: null or absent is silent, and a value that is no Vec3 keeps the
  // old scale.
  if (const ScriptObject scale = options.at(u"scale"); !scale.isNull()) {
    s.scale = vec3ArgumentOr(scale, s.scale);
  }
}

}  // namespace

std::span<const ScriptNativeEntry> objectAnimationNatives() {
  // Built once and kept for the program, so the returned span stays valid; objectNatives splices
  // it into its list with scriptNativePart.
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"objectLoadGeometry", &objectLoadGeometry),
      scriptNative(u"objectGetAnimation", &objectGetAnimation),
      scriptNative(u"objectGetAnimationDefault", &objectGetAnimationDefault),
      scriptNative(u"objectGetCurrentAnimation", &objectGetCurrentAnimation),
      scriptNative(u"objectSetCurrentAnimation", &objectSetCurrentAnimation),
      scriptNative(u"objectAddCurrentAnimation", &objectAddCurrentAnimation),
      scriptNative(u"objectGetAnimationLastFrame", &objectGetAnimationLastFrame),
      scriptNative(u"objectGetAnimationLoopFrame", &objectGetAnimationLoopFrame),
      scriptNative(u"objectSetExtendAnimationCount", &objectSetExtendAnimationCount),
      scriptNative(u"objectSetExtendAnimation", &objectSetExtendAnimation),
      scriptNative(u"objectAddExtendAnimation", &objectAddExtendAnimation),
      scriptNative(u"objectSetExtendAnimationExtra", &objectSetExtendAnimationExtra),
  };
  return natives;
}

}  // namespace vell
