// The natives of the camera table: the camera's view and projection, and what a camera script
// may read and write of the players. A camera script runs only on runtimes that draw its slot:
// where both slots are drawn outside a network session it runs on every runtime of the match,
// so it may change parameters and draws from the match's generator; a camera of one view may
// not, and draws from the camera's own generator (Engine::camerasRunEverywhere).

#include "engines/rond/Camera.h"
#include "engines/rond/RondEngine.h"
#include "engines/rond/ScriptIndex.h"
#include "foundation/lerr/lerr.h"
#include "foundation/omb/ombLog.h"
#include "host/globals/GlobalNatives.h"
#include "model/math/EngineRandom.h"
#include "script/ScriptContext.h"
#include "script/ScriptError.h"
#include "script/ScriptNative.h"
#include "script/Vec3.h"

namespace rond {

namespace {

CameraPlayer& cameraOf(HSQUIRRELVM vm) {
  ScriptContext* context = scriptGetContext(vm);
  auto* camera = context != nullptr ? static_cast<CameraPlayer*>(context->self) : nullptr;
  if (camera == nullptr || camera->engine() == nullptr) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] the script drives no camera", "rond");
    lerrThrow();
  }
  return *camera;
}

// The player of a slot, after the shared index check; null for an empty slot.
Player* playerOf(HSQUIRRELVM vm, int32_t slot) {
  CameraPlayer& camera = cameraOf(vm);
  if (!checkScriptIndex(slot, 2, u"versus slot")) return nullptr;
  return camera.engine()->player(slot);
}

void cameraSetPerspective(HSQUIRRELVM vm, float fov, float aspect, float nearZ, float farZ) {
  cameraOf(vm).setProjection(fov, aspect, nearZ, farZ);
}

void cameraSetView(HSQUIRRELVM vm, ScriptObject eye, ScriptObject at, ScriptObject up) {
  CameraPlayer& camera = cameraOf(vm);
  std::optional<LVec3> e;
  std::optional<LVec3> t;
  std::optional<LVec3> u;
  if ((e = vec3Argument(eye)) && (t = vec3Argument(at)) && (u = vec3Argument(up))) {
    camera.setView(*e, *t, *u);
  }
}

int32_t cameraGetPlayerId(HSQUIRRELVM vm) { return cameraOf(vm).slot(); }

int32_t playerGetParameterValue(HSQUIRRELVM vm, int32_t slot, int32_t index) {
  const Player* player = playerOf(vm, slot);
  if (player == nullptr) return 0;
  if (!checkScriptIndex(index, int32_t(player->parameters.size()), u"parameter")) return 0;
  return player->parameters[uint32_t(index)].value;
}

// False, after the script error, where the camera's script does not run on every runtime.
bool mayChange(const CameraPlayer& camera, const char16_t* native) {
  if (camera.engine()->camerasRunEverywhere()) return true;
  scriptError(u"[%ls] Script Error: a camera script cannot change parameters(%ls)", native);
  return false;
}

void playerSetParameterValue(HSQUIRRELVM vm, int32_t slot, int32_t index, int32_t value) {
  if (!mayChange(cameraOf(vm), u"playerSetParameterValue")) return;
  Player* player = playerOf(vm, slot);
  if (player == nullptr) return;
  if (checkScriptIndex(index, int32_t(player->parameters.size()), u"parameter")) {
    player->parameters[uint32_t(index)].set(value);
  }
}

void systemSetParameterValue(HSQUIRRELVM vm, int32_t index, int32_t value) {
  CameraPlayer& camera = cameraOf(vm);
  if (!mayChange(camera, u"systemSetParameterValue")) return;
  auto& table = camera.engine()->parameterTables().system;
  if (checkScriptIndex(index, int32_t(table.size()), u"parameter"))
    table[uint32_t(index)].set(value);
}

ScriptObject playerGetCollMove(HSQUIRRELVM vm, int32_t slot) {
  const Player* player = playerOf(vm, slot);
  ScriptObject result = ScriptObject::newTable(vm);
  if (player != nullptr) {
    const float values[3] = {fixedToFloat(player->extents.radius),
                             fixedToFloat(player->extents.top),
                             fixedToFloat(player->extents.bottom)};
    const char16_t* names[3] = {u"radius", u"top", u"bottom"};
    for (int i = 0; i < 3; ++i) {
      result.setSlot(names[i], ScriptObject::newFloat(vm, values[i]).getObject());
    }
  }
  return result;
}

ScriptObject playerGetPos(HSQUIRRELVM vm, int32_t slot) {
  const Player* player = playerOf(vm, slot);
  const FixedVec3 p = player != nullptr ? player->position : FixedVec3{0, 0, 0};
  return Vec3::create(vm, fixedToFloat(p.x), fixedToFloat(p.y), fixedToFloat(p.z));
}

float playerGetRot(HSQUIRRELVM vm, int32_t slot) {
  const Player* player = playerOf(vm, slot);
  return player != nullptr ? angleToDegrees(player->rotationAngle) : 0.0f;
}

// The generator of a camera script's draws: the match's where the script runs on every runtime.
OMB_RANDOM* randomOf(HSQUIRRELVM vm) {
  CameraPlayer& camera = cameraOf(vm);
  return camera.engine()->camerasRunEverywhere() ? camera.engine()->seededRandom()
                                                 : camera.random();
}

float cameraRandomValue(HSQUIRRELVM vm) { return randomUnitFloat(ombRandomGetU32(randomOf(vm))); }

int32_t cameraRandomRange(HSQUIRRELVM vm, int32_t a, int32_t b) {
  return randomRange(a, b, randomOf(vm));
}

}  // namespace

void registerCameraApi(const ScriptObject& table) {
  table.registerFunction(u"cameraSetPerspective", &cameraSetPerspective)
      .registerFunction(u"cameraSetView", &cameraSetView)
      .registerFunction(u"cameraGetPlayerId", &cameraGetPlayerId)
      .registerFunction(u"playerGetParameterValue", &playerGetParameterValue)
      .registerFunction(u"playerSetParameterValue", &playerSetParameterValue)
      .registerFunction(u"playerGetCollMove", &playerGetCollMove)
      .registerFunction(u"playerGetPos", &playerGetPos)
      .registerFunction(u"playerGetRot", &playerGetRot);

  // These shadow the common table's natives of the same names for camera scripts.
  table.registerFunction(u"systemSetParameterValue", &systemSetParameterValue)
      .registerFunction(u"commonGetRandomValue", &cameraRandomValue)
      .registerFunction(u"commonGetRandomRange", &cameraRandomRange);
}

}  // namespace rond
