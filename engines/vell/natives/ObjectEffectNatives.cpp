// The object table's natives for effects, the shadow and decals. Their option tables may be
// null (every value at its default); a key that is given must hold a value of its kind.

#include "engines/vell/Engine.h"
#include "engines/vell/map/Decal.h"
#include "engines/vell/natives/NativeTables.h"
#include "engines/vell/natives/ObjectNativeArgs.h"
#include "foundation/math/LQuat.h"
#include "foundation/math/Radians.h"
#include "script/RotationText.h"
#include "script/ScriptHandle.h"
#include "script/ScriptNative.h"
#include "script/Vec3.h"

namespace vell {

namespace {

constexpr LVec3 kZero{0.0f, 0.0f, 0.0f};
constexpr LVec3 kOne{1.0f, 1.0f, 1.0f};
// The largest finite float; the heightScale limits default to minus and plus it.
constexpr float kFloatMax = 3.4028235e38f;

// "rot", one text; without it "rots", an array of texts whose turns are multiplied in order;
// with neither the identity.
LQuat effectRotation(const OptionTable& options) {
  // "rot" is read without the required check, so one holding null falls through to "rots"; a given
  // "rot" wins even when "rots" is also there.
  if (const ScriptObject rot = options.at(kKeyRot); !rot.isNull()) {
    return rotationTextTurn(rot.toString());
  }
  LQuat q = kQuatIdentity;
  if (!options.contains(kKeyRots)) return q;
  const ScriptObject rots = options.requiredAt(kKeyRots);
  // A "rots" key holding null is reported by requiredAt and gives the identity.
  if (rots.isNull()) return q;
  const int32_t size = rots.getSize();
  for (int32_t i = 0; i < size; ++i) {
    quatMultiply(q, q, rotationTextTurn(rots.getStringSlotByIndex(i)));
  }
  return q;
}

void objectShowEffect(HSQUIRRELVM vm, int32_t id, ScriptObject table) {
  Object* o = callerObject(vm);
  if (o == nullptr) return;
  const EffectRequest r = effectRequest(OptionTable(vm, table));
  // The id is cast to unsigned as it stands; every other parameter comes from effectRequest.
  o->showEffect(r.offset, static_cast<uint32_t>(id), r.systemData, r.life, r.rotation, r.scale);
}

const DecalHandle* decalOf(int32_t id) {
  // Asked for the decal kind only, so both callers do nothing when no decal handle comes back.
  return static_cast<const DecalHandle*>(scriptHandles().get(id, kDecalHandleKind));
}

void objectSetShadow(HSQUIRRELVM vm, int32_t id, ScriptObject table) {
  Object* o = callerObject(vm);
  if (o == nullptr) return;
  const DecalHandle* handle = decalOf(id);
  if (handle == nullptr) return;
  const OptionTable options(vm, table);
  const float alpha = options.floatAt(u"alpha", 1.0f);
  // Here "rot" is a number of degrees, not the rotation text objectShowEffect reads under the same
  // key.
  const float degrees = options.floatAt(kKeyRot, 0.0f);
  const LVec3 size = options.requiredVec3At(kKeyScale, kOne);
  o->setShadow(handle, size, degrees * kDegreesToRadians, alpha,
               options.floatAt(u"heightScale", 0.0f),
               options.floatAt(u"heightScaleMin", -kFloatMax),
               options.floatAt(u"heightScaleMax", kFloatMax));
}

void objectClearShadow(HSQUIRRELVM vm) {
  if (Object* o = callerObject(vm)) o->clearShadow();
}

void objectRegistDecal(HSQUIRRELVM vm, int32_t id, ScriptObject table) {
  Object* o = callerObject(vm);
  if (o == nullptr) return;
  const DecalHandle* handle = decalOf(id);
  if (handle == nullptr) return;
  const OptionTable options(vm, table);
  DecalStamp stamp;
  stamp.alpha = options.floatAt(u"alpha", 1.0f);
  const LVec3 offset = options.requiredVec3At(kKeyPos, kZero);
  stamp.angle = options.floatAt(kKeyRot, 0.0f) * kDegreesToRadians;
  stamp.size = options.requiredVec3At(kKeyScale, kOne);
  // Frame counts are unsigned: a negative one is a very long time.
  stamp.fadeIn = static_cast<uint32_t>(options.integerAt(kKeyFrameStart, 0));
  // Without the keys a decal fades in over 0 frames, and fadeOut and life both default to 60.
  stamp.fadeOut = static_cast<uint32_t>(options.integerAt(kKeyFrameEnd, 60));
  stamp.life = static_cast<uint32_t>(options.integerAt(kKeyFrameDead, 60));
  o->addDecal(offset, handle, stamp);
}

}  // namespace

EffectRequest effectRequest(const OptionTable& options) {
  EffectRequest r;
  r.systemData = options.boolAt(kKeySystem);
  // integerAt takes floats too; a key that is no number leaves -1.
  r.life = options.integerAt(kKeyLife, -1);
  const LVec3 pos = options.requiredVec3At(kKeyPos, kZero);
  r.offset = ::vec3ToFixed(pos.x, pos.y, pos.z);
  r.rotation = effectRotation(options);
  // Unlike "pos", "scale" has no required check: null or absent keeps (1, 1, 1), and a value that
  // is no Vec3 gives (1, 1, 1) too.
  if (const ScriptObject s = options.at(kKeyScale); !s.isNull()) r.scale = vec3ArgumentOr(s, kOne);
  return r;
}

std::span<const ScriptNativeEntry> objectEffectNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"objectShowEffect", &objectShowEffect),
      scriptNative(u"objectSetShadow", &objectSetShadow),
      scriptNative(u"objectClearShadow", &objectClearShadow),
      scriptNative(u"objectRegistDecal", &objectRegistDecal),
  };
  return natives;
}

}  // namespace vell
