// The root table's decal natives: making a decal handle, stamping it on the map and the map's
// decal offset.

#include "engines/vell/Engine.h"
#include "engines/vell/map/Decal.h"
#include "engines/vell/map/Map.h"
#include "engines/vell/natives/NativeTables.h"
#include "foundation/lerr/lerr.h"
#include "foundation/math/Radians.h"
#include "script/ScriptError.h"
#include "script/ScriptNative.h"
#include "script/Vec3.h"

namespace vell {

namespace {

// Before the first map reset there is no map to stamp on: a script error, not a null map.
Map* requireMap(HSQUIRRELVM vm) {
  Map* map = fieldEngine(vm).map();
  if (map == nullptr) scriptError(u"[%ls] Script Error: no map");
  return map;
}

// The option's value, or null when the table is null, lacks the key or holds null there.
ScriptObject option(const ScriptObject& options, const char16_t* key) {
  if (options.isNull() || !options.hasSlot(key)) return ScriptObject();
  return options.getSlot(key);
}

int32_t systemCreateDecal(HSQUIRRELVM vm, const char16_t* name, ScriptObject options) {
  const ScriptObject alpha = option(options, u"alpha");
  return fieldEngine(vm).createDecalHandle(name, alpha.isNull() ? 1.0f : alpha.toFloat())->handle;
}

// The map is looked for before the handle, so a script without a map hears of that first.
void mapRegistDecal(HSQUIRRELVM vm, int32_t id, ScriptObject options) {
  Map* map = requireMap(vm);
  if (map == nullptr) return;
  const auto* handle = static_cast<const DecalHandle*>(scriptHandles().get(id, kDecalHandleKind));
  if (handle == nullptr) return;
  DecalStamp stamp;
  if (!options.isNull()) {
    if (const ScriptObject v = option(options, u"alpha"); !v.isNull()) stamp.alpha = v.toFloat();
    if (const ScriptObject v = option(options, u"pos"); !v.isNull()) {
      stamp.centre = vec3ArgumentOr(v, stamp.centre);
    }
    if (const ScriptObject v = option(options, u"rot"); !v.isNull()) {
      stamp.angle = v.toFloat() * kDegreesToRadians;
    }
    if (const ScriptObject v = option(options, u"scale"); !v.isNull()) {
      stamp.size = vec3ArgumentOr(v, stamp.size);
    }
    const ScriptObject start = option(options, u"frameStart");
    stamp.fadeIn = start.isNull() ? 0u : static_cast<uint32_t>(start.toInteger());
    if (const ScriptObject v = option(options, u"frameEnd"); !v.isNull()) {
      stamp.fadeOut = static_cast<uint32_t>(v.toInteger());
    }
    if (const ScriptObject v = option(options, u"frameDead"); !v.isNull()) {
      stamp.life = static_cast<uint32_t>(v.toInteger());
    }
  }
  map->addDecal(handle, stamp);
}

void mapSetDecalOffset(HSQUIRRELVM vm, float x, float y, float z) {
  Map* map = requireMap(vm);
  if (map == nullptr) return;
  map->decalOffset[0] = x;
  map->decalOffset[1] = y;
  map->decalOffset[2] = z;
}

}  // namespace

std::span<const ScriptNativeEntry> decalNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"systemCreateDecal", &systemCreateDecal),
  };
  return natives;
}

std::span<const ScriptNativeEntry> mapDecalNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"mapRegistDecal", &mapRegistDecal),
      scriptNative(u"mapSetDecalOffset", &mapSetDecalOffset),
  };
  return natives;
}

}  // namespace vell
