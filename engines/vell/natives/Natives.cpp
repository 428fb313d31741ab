// The natives of the field engine's tables that concern the engine itself, its bases, the
// camera and the map.

#include "engines/vell/Engine.h"
#include "engines/vell/bullet/BulletNatives.h"
#include "engines/vell/map/Map.h"
#include "engines/vell/natives/NativeTables.h"
#include "engines/vell/natives/SystemNatives.h"
#include "engines/vell/objects/FieldObject.h"
#include "engines/vell/objects/ObjectManager.h"
#include "foundation/lerr/lerr.h"
#include "host/binary/BinaryNatives.h"
#include "host/engine/ScriptEngine.h"
#include "host/globals/GlobalNatives.h"
#include "model/math/EngineRandom.h"
#include "render/sprite2/Sprite2Natives.h"
#include "script/ScriptContext.h"
#include "script/ScriptError.h"
#include "script/ScriptNative.h"
#include "script/Vec3.h"

#include <string>

namespace vell {

namespace {

// Caps the length of relativePath's result: "../" is added only while the result is under 125
// units, so one more "../" still fits, and the target's units are copied only while it is under
// 127, so the result never exceeds 127 units.
constexpr size_t kRelativeUnits = 127;

// Id 0 is the calling script's base; any other id must be a live base's.
Base* baseOf(HSQUIRRELVM vm, int32_t id) {
  if (id == 0) return fieldEngine(vm).currentBase();
  // Every caller below treats a null result as no base and falls back to its own default, such as
  // 0, null or an origin vector.
  return static_cast<Base*>(scriptHandles().get(id, kBaseHandleKind));
}

// The natives that reach the map refuse to run before the first map reset, instead of reading
// a map that is not there.
Map* requireMap(HSQUIRRELVM vm) {
  Map* map = fieldEngine(vm).map();
  // Callers still check for null after the error and return early, so nothing reads through a
  // missing map.
  if (map == nullptr) scriptError(u"[%ls] Script Error: no map");
  return map;
}

// The directory of the script that called the native.
const char16_t* callerDirectory(HSQUIRRELVM vm) {
  ScriptContext* context = scriptFindContext(vm);
  // With no context or no directory the caller counts as the root. relativePath then finds no
  // shared prefix and adds no "../", so the result is the target path itself, cut to 127 units.
  return context != nullptr && context->dir != nullptr ? context->dir : u"";
}

// A null target counts as empty. The result is a script string of the path from the caller's
// directory to the target.
ScriptObject pathFromCaller(HSQUIRRELVM vm, const char16_t* to) {
  const std::u16string path = relativePath(callerDirectory(vm), to != nullptr ? to : u"");
  return ScriptObject::newString(path.c_str(), vm);
}

// Bound to both systemReload and systemReloadBase, so scripts can call those names and nothing
// happens.
void systemNothing() {}

ScriptObject systemGetBaseDir(HSQUIRRELVM vm) {
  return pathFromCaller(vm, fieldEngine(vm).baseDirectory());
}
// Uses the engine's own directory field rather than a base's.
ScriptObject systemGetDir(HSQUIRRELVM vm) { return pathFromCaller(vm, fieldEngine(vm).directory); }
ScriptObject systemGetCameraDir(HSQUIRRELVM vm) {
  CameraRecord* camera = fieldEngine(vm).camera();
  // Without a camera the target is empty, so the result is only the climb out of the caller's
  // directory. A caller in "a/b/" gets "../../".
  return pathFromCaller(vm, camera != nullptr ? camera->base.directory : u"");
}
ScriptObject systemGetMapDir(HSQUIRRELVM vm) {
  Map* map = requireMap(vm);
  // The script gets null back after the no-map error.
  if (map == nullptr) return ScriptObject::newNull(vm);
  return pathFromCaller(vm, map->base.directory);
}

ScriptObject systemGetObjectDir(HSQUIRRELVM vm) {
  // The map is only a gate here; a missing object manager still gives the path to an empty target.
  if (requireMap(vm) == nullptr) return ScriptObject::newNull(vm);
  const ObjectManager* objects = fieldEngine(vm).objects();
  return pathFromCaller(vm, objects != nullptr ? objects->objectsDirectory() : u"");
}

// Both random natives draw from the engine's seeded generator, so results follow that generator's
// seed and the order of draws.
float systemGetRandomValue(HSQUIRRELVM vm) { return randomFloat(fieldEngine(vm).seededRandom()); }
int32_t systemGetRandomRange(HSQUIRRELVM vm, int32_t a, int32_t b) {
  return randomRange(a, b, fieldEngine(vm).seededRandom());
}

// The engine's root base, whichever script calls it.
int32_t systemGetBaseId(HSQUIRRELVM vm) { return fieldEngine(vm).rootBase()->id(); }
int32_t cameraGetBaseId(HSQUIRRELVM vm) {
  CameraRecord* camera = fieldEngine(vm).camera();
  // Returns 0 when there is no camera. Passing that 0 to a base native reaches the calling
  // script's own base, not the camera's.
  return camera != nullptr ? camera->base.id() : 0;
}
int32_t mapGetBaseId(HSQUIRRELVM vm) {
  Map* map = fieldEngine(vm).map();
  // As with the camera, 0 means no map, and as a base id it means the caller's base.
  return map != nullptr ? map->base.id() : 0;
}

ScriptObject systemGetDamageNotifies(HSQUIRRELVM vm) {
  const ScriptObject& notices = fieldEngine(vm).damageNotices();
  // Notices that were never bound to a VM come back as null; otherwise the script gets the
  // engine's notice table itself.
  if (notices.getVm() == nullptr) return ScriptObject::newNull(vm);
  return notices;
}

ScriptObject cameraCalcScreenPos(HSQUIRRELVM vm, ScriptObject p) {
  const std::optional<LVec3> v = vec3Argument(p);
  CameraRecord* camera = fieldEngine(vm).camera();
  // A non-vector argument or a missing camera gives (0, 0, 0) rather than an error.
  if (!v || camera == nullptr) return Vec3::create(vm, 0.0f, 0.0f, 0.0f);
  const LVec3 s = camera->camera.calcScreenPos(*v);
  return Vec3::create(vm, s.x, s.y, s.z);
}

// Objects are the only bases with a status, a reference count and a position; the other kinds
// answer 0 and ignore the references.
int32_t baseGetStatus(HSQUIRRELVM vm, int32_t id) {
  Object* o = objectOfBase(baseOf(vm, id));
  // Non-object bases and unknown ids both read as status 0.
  return o != nullptr ? int32_t(o->status) : 0;
}
void baseAddRef(HSQUIRRELVM vm, int32_t id) {
  // Adding a reference only increments the count. Releasing goes through releaseHandle, which owns
  // whatever happens when references run out.
  if (Object* o = objectOfBase(baseOf(vm, id))) o->references += 1;
}
void baseReleaseRef(HSQUIRRELVM vm, int32_t id) {
  if (Object* o = objectOfBase(baseOf(vm, id))) o->releaseHandle();
}
ScriptObject baseGetPos(HSQUIRRELVM vm, int32_t id) {
  Object* o = objectOfBase(baseOf(vm, id));
  if (o == nullptr) return Vec3::create(vm, 0.0f, 0.0f, 0.0f);
  // Fixed-point coordinates become script floats. The walking test's object at 4096 reads back as
  // 4.
  return Vec3::create(vm, fixedToFloat(o->position.x), fixedToFloat(o->position.y),
                      fixedToFloat(o->position.z));
}

ScriptObject baseGetArgsVar(HSQUIRRELVM vm, int32_t id) {
  Base* base = baseOf(vm, id);
  // Args and share values exist on every base kind, not only objects; an unknown id reads as null.
  return base != nullptr ? base->getArgs() : ScriptObject::newNull(vm);
}
ScriptObject baseGetShareVar(HSQUIRRELVM vm, int32_t id) {
  Base* base = baseOf(vm, id);
  return base != nullptr ? base->getShare() : ScriptObject::newNull(vm);
}
void baseSetShareVar(HSQUIRRELVM vm, int32_t id, ScriptObject value) {
  // Writing to an unknown id is silently ignored.
  if (Base* base = baseOf(vm, id)) base->setShare(value);
}

void systemRequestExit(HSQUIRRELVM vm) { fieldEngine(vm).requestExit(); }
bool systemIsTaskEnable(HSQUIRRELVM vm) { return fieldEngine(vm).taskEnabled(); }
void systemSetTaskEnable(HSQUIRRELVM vm, bool enable) { fieldEngine(vm).setTaskEnable(enable); }
void systemResetFrameController(HSQUIRRELVM vm) { globalResetFrameController(vm); }
// Z-sorted drawing is always reported as off.
bool systemIsDrawZsort() { return false; }
int32_t systemResetMap(HSQUIRRELVM vm, const char16_t* mapName, const char16_t* dataName) {
  // Creates the map that requireMap checks for. The script gets the new map's base id.
  return fieldEngine(vm).resetMap(mapName, dataName)->base.id();
}
void systemSetAudioVolume(HSQUIRRELVM vm, int32_t type, float volume) {
  globalSetAudioVolume(vm, type, volume);
}

// The camera natives act on the calling script's base, which is the camera's.
Camera* callerCamera(HSQUIRRELVM vm) {
  CameraRecord* camera = fieldEngine(vm).camera();
  // Each camera setter below does nothing when the engine has no camera.
  return camera != nullptr ? &camera->camera : nullptr;
}

void cameraSetPerspective(HSQUIRRELVM vm, float fov, float aspect, float zNear, float zFar) {
  if (Camera* c = callerCamera(vm)) c->setPerspective(fov, aspect, zNear, zFar);
}
void cameraSetOrthographic(HSQUIRRELVM vm, float height, float aspect, float zNear, float zFar) {
  if (Camera* c = callerCamera(vm)) c->setOrthographic(height, aspect, zNear, zFar);
}
void cameraSetView(HSQUIRRELVM vm, ScriptObject eye, ScriptObject target, ScriptObject up) {
  // A non-vector argument becomes the zero vector, so a bad eye, target or up is passed on as (0,
  // 0, 0) instead of raising an error.
  if (Camera* c = callerCamera(vm))
    c->setView(vec3ArgumentOr(eye, {}), vec3ArgumentOr(target, {}), vec3ArgumentOr(up, {}));
}
void cameraSetMapMode(HSQUIRRELVM vm, bool on) {
  if (Camera* c = callerCamera(vm)) c->mapMode = on;
}
void cameraSetMapPerspective(HSQUIRRELVM vm, float fov, float aspect, float zNear, float zFar) {
  if (Camera* c = callerCamera(vm)) c->setMapPerspective(fov, aspect, zNear, zFar);
}
void cameraSetMapOrthographic(HSQUIRRELVM vm, float height, float aspect, float zNear, float zFar) {
  if (Camera* c = callerCamera(vm)) c->setMapOrthographic(height, aspect, zNear, zFar);
}
void cameraSetMapView(HSQUIRRELVM vm, ScriptObject eye, ScriptObject target, ScriptObject up) {
  if (Camera* c = callerCamera(vm))
    c->setMapView(vec3ArgumentOr(eye, {}), vec3ArgumentOr(target, {}), vec3ArgumentOr(up, {}));
}

// The map natives act on the map whose script calls them.
Map* callerMap(HSQUIRRELVM vm) { return requireMap(vm); }

void mapUpdateCache(HSQUIRRELVM vm) {
  if (Map* m = callerMap(vm)) m->updateCache();
}
void mapSetLightPos(HSQUIRRELVM vm, float x, float y, float z) {
  if (Map* m = callerMap(vm)) {
    // Stored as given, without normalising.
    m->lightDirection[0] = x;
    m->lightDirection[1] = y;
    m->lightDirection[2] = z;
  }
}
// Writes four floats, so out must point to at least four.
void setColor(float* out, float r, float g, float b, float a) {
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = a;
}
void mapSetLightColor(HSQUIRRELVM vm, float r, float g, float b) {
  // Light colour gets alpha 0 and ambient gets alpha 1.
  if (Map* m = callerMap(vm)) setColor(m->lightColor, r, g, b, 0.0f);
}
void mapSetLightAmbient(HSQUIRRELVM vm, float r, float g, float b) {
  if (Map* m = callerMap(vm)) setColor(m->ambientColor, r, g, b, 1.0f);
}
void mapSetShow(HSQUIRRELVM vm, bool show) {
  if (Map* m = callerMap(vm)) m->setShow(show);
}
void mapSetBackDisable(HSQUIRRELVM vm) {
  // Clearing the flag turns the background colour off but leaves backColor's values as they were.
  if (Map* m = callerMap(vm)) m->flags &= ~kMapBackColor;
}
void mapSetBackColor(HSQUIRRELVM vm, float r, float g, float b) {
  if (Map* m = callerMap(vm)) {
    // The colour is written before the flag is raised, so it is in place by the time the flag is
    // set.
    setColor(m->backColor, r, g, b, 0.0f);
    m->flags |= kMapBackColor;
  }
}
ScriptObject mapGetEvent(HSQUIRRELVM vm, int32_t index) {
  Map* m = callerMap(vm);
  // Negative indices are rejected here; larger ones are left to eventTable.
  if (m == nullptr || index < 0) return ScriptObject::newNull(vm);
  return m->eventTable(uint32_t(index));
}
// An index outside the map's events changes nothing.
void mapSetEventEnable(HSQUIRRELVM vm, int32_t index, bool enable) {
  // Negative indices stop here before the cast to unsigned, which would otherwise turn them into
  // huge indices.
  if (Map* m = callerMap(vm); m != nullptr && index >= 0)
    m->setEventEnable(uint32_t(index), enable);
}

}  // namespace

std::u16string relativePath(std::u16string_view from, std::u16string_view to) {
  size_t f = 0, t = 0;
  // Only prefixes ending at a shared '/' count, so "ab/" and "ac/" share nothing even though their
  // first unit matches. Because i and j advance together, f and t always end equal.
  for (size_t i = 0, j = 0; i < from.size() && j < to.size() && from[i] == to[j]; ++i, ++j) {
    if (from[i] == u'/') {
      f = i + 1;
      t = j + 1;
    }
  }
  std::u16string out;
  for (size_t i = f; i < from.size(); ++i) {
    // Each '/' left in from is one directory to climb. From "a/b/c/" to "a/x/y.nut": the shared
    // prefix is "a/", so f = t = 2. "b/c/" holds two slashes, giving "../../", and then "x/y.nut"
    // is appended, for "../../x/y.nut". A last component of from with no trailing '/' is not
    // climbed.
    if (from[i] == u'/' && out.size() < kRelativeUnits - 2) out += u"../";
  }
  // Whatever does not fit under 127 units is cut off, which can leave a truncated path.
  for (size_t j = t; j < to.size() && out.size() < kRelativeUnits; ++j) out.push_back(to[j]);
  return out;
}

std::span<const ScriptNativeEntry> rootNatives() {
  // Entries are in the root table's order; each scriptNativePart splices in that part's whole list
  // at its position.
  static const ScriptNativeEntry natives[] = {
      scriptNativeGroup(u"registerBinaryApi", &registerBinaryApi),
      scriptNative(u"systemReload", &systemNothing),
      scriptNative(u"systemReloadBase", &systemNothing),
      scriptNative(u"systemGetBaseDir", &systemGetBaseDir),
      scriptNative(u"systemGetDir", &systemGetDir),
      scriptNative(u"systemGetCameraDir", &systemGetCameraDir),
      scriptNative(u"systemGetMapDir", &systemGetMapDir),
      scriptNative(u"systemGetObjectDir", &systemGetObjectDir),
      scriptNative(u"systemGetRandomValue", &systemGetRandomValue),
      scriptNative(u"systemGetRandomRange", &systemGetRandomRange),
      scriptNative(u"systemGetBaseId", &systemGetBaseId),
      scriptNativeGroup(u"registerPostEffectNatives", &registerPostEffectNatives),
      scriptNativePart(decalNatives()),
      scriptNative(u"systemGetDamageNotifies", &systemGetDamageNotifies),
      scriptNative(u"cameraGetBaseId", &cameraGetBaseId),
      scriptNative(u"cameraCalcScreenPos", &cameraCalcScreenPos),
      scriptNative(u"mapGetBaseId", &mapGetBaseId),
      scriptNativePart(mapDecalNatives()),
      scriptNative(u"baseGetStatus", &baseGetStatus),
      scriptNative(u"baseAddRef", &baseAddRef),
      scriptNative(u"baseReleaseRef", &baseReleaseRef),
      scriptNative(u"baseGetArgsVar", &baseGetArgsVar),
      scriptNative(u"baseGetShareVar", &baseGetShareVar),
      scriptNative(u"baseSetShareVar", &baseSetShareVar),
      scriptNative(u"baseGetPos", &baseGetPos),
      scriptNativePart(basePlaySeNatives()),
      scriptNativePart(controlNatives()),
      scriptNativePart(objectCreateNatives()),
      scriptNativePart(bulletNatives()),
      scriptNativePart(bgmNatives()),
  };
  return natives;
}

std::span<const ScriptNativeEntry> globalNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNativeGroup(u"registerSprite2Api",
                        [](const ScriptObject& t) { registerSprite2Api(t, &engineSpriteSet); }),
      scriptNativeGroup(u"registerGlobalApi", &registerGlobalApi),
      scriptNative(u"systemRequestExit", &systemRequestExit),
      scriptNative(u"systemIsTaskEnable", &systemIsTaskEnable),
      scriptNative(u"systemSetTaskEnable", &systemSetTaskEnable),
      scriptNative(u"systemResetFrameController", &systemResetFrameController),
      scriptNative(u"systemClearRuntimeResources", &systemClearRuntimeResources),
      scriptNative(u"systemIsDrawZsort", &systemIsDrawZsort),
      scriptNative(u"systemGetFps", &systemGetFps),
      scriptNative(u"systemResetMap", &systemResetMap),
      scriptNative(u"systemIsInputDeviceExist", &systemIsInputDeviceExist),
      scriptNative(u"systemSetControllerInputDevice", &systemSetControllerInputDevice),
      scriptNative(u"systemSetAudioVolume", &systemSetAudioVolume),
      scriptNative(u"spriteImageLoadBase", &spriteImageLoadBase),
  };
  return natives;
}

std::span<const ScriptNativeEntry> cameraNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"cameraSetPerspective", &cameraSetPerspective),
      scriptNative(u"cameraSetOrthographic", &cameraSetOrthographic),
      scriptNative(u"cameraSetView", &cameraSetView),
      scriptNative(u"cameraSetMapMode", &cameraSetMapMode),
      scriptNative(u"cameraSetMapPerspective", &cameraSetMapPerspective),
      scriptNative(u"cameraSetMapOrthographic", &cameraSetMapOrthographic),
      scriptNative(u"cameraSetMapView", &cameraSetMapView),
  };
  return natives;
}

std::span<const ScriptNativeEntry> mapNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"mapUpdateCache", &mapUpdateCache),
      scriptNative(u"mapSetLightPos", &mapSetLightPos),
      scriptNative(u"mapSetLightColor", &mapSetLightColor),
      scriptNative(u"mapSetLightAmbient", &mapSetLightAmbient),
      scriptNative(u"mapSetShow", &mapSetShow),
      scriptNative(u"mapSetBackDisable", &mapSetBackDisable),
      scriptNative(u"mapSetBackColor", &mapSetBackColor),
      scriptNative(u"mapGetEvent", &mapGetEvent),
      scriptNative(u"mapSetEventEnable", &mapSetEventEnable),
  };
  return natives;
}

}  // namespace vell
