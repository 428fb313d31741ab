// The natives of the camera table: the camera's view and projection, and what a camera script
// reads and writes of the players. A camera script runs only on runtimes that draw its slot;
// where that is not every runtime of the match (Engine::viewScriptsRunEverywhere), its first
// change of the match is noted (Camera.h).

#include "engines/rond/Camera.h"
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

// A camera of one view, or in a network session, runs only where its view is drawn: its first
// change of the match is noted.
void noteCameraChange(HSQUIRRELVM vm, const char16_t* native) {
  CameraPlayer& camera = cameraOf(vm);
  if (camera.engine()->viewScriptsRunEverywhere()) return;
  noteParting(camera.partingNoted, u"camera script", camera.slot(), native,
              u"but it runs only where its view is drawn: peers and replays that draw other "
              u"views may part ways");
}

void playerSetParameterValue(HSQUIRRELVM vm, int32_t slot, int32_t index, int32_t value) {
  noteCameraChange(vm, u"playerSetParameterValue");
  Player* player = playerOf(vm, slot);
  if (player == nullptr) return;
  if (checkScriptIndex(index, int32_t(player->parameters.size()), u"parameter")) {
    player->parameters[uint32_t(index)].set(value);
  }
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

}  // namespace

std::span<const ScriptNativeEntry> cameraNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"cameraSetPerspective", &cameraSetPerspective),
      scriptNative(u"cameraSetView", &cameraSetView),
      scriptNative(u"cameraGetPlayerId", &cameraGetPlayerId),
      scriptNative(u"playerGetParameterValue", &playerGetParameterValue),
      scriptNative(u"playerSetParameterValue", &playerSetParameterValue),
      scriptNative(u"playerGetCollMove", &playerGetCollMove),
      scriptNative(u"playerGetPos", &playerGetPos),
      scriptNative(u"playerGetRot", &playerGetRot),
      scriptNativePart(notedChangeNatives<&noteCameraChange>()),
  };
  return natives;
}

}  // namespace rond
