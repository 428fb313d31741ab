/*
 * Global-table natives that act on the field engine that fieldEngine finds for the calling VM: the
 * frame counts of the last second, the input devices and controllers, and sprite images loaded
 * from the base directory. Both device natives go through deviceTracker, so a device exists, and
 * can be bound to a controller, only when it is in range and the System has created a tracker for
 * it.
 */
#include "engines/vell/natives/SystemNatives.h"

#include "engines/vell/Engine.h"
#include "foundation/omb/file/ombPath.h"
#include "foundation/omb/ombLog.h"
#include "host/system/System.h"
#include "net/controller/ControllerInput.h"
#include "render/sprite/ombSprite.h"
#include "render/sprite2/Sprite2Natives.h"
#include "script/ScriptHandle.h"

#include <memory>

namespace vell {

namespace {

// The System's tracker of a device, or null; negatives count as device 0.
ButtonStateHolder* deviceTracker(System* system, int32_t device) {
  const uint32_t d = device < 0 ? 0u : static_cast<uint32_t>(device);
  // A device past SYSTEM_PLAYERS, such as 6, or a device whose tracker was never created gives
  // null; -5 is read as 0.
  if (system == nullptr || d >= SYSTEM_PLAYERS || system->tracker(d) == nullptr) return nullptr;
  return system->trackerHolder(d);
}

}  // namespace

ScriptObject systemGetFps(HSQUIRRELVM vm) {
  const OMB_FRAMECONTROLLER& frames = fieldEngine(vm).frameController();
  // Two slots, [updated, drawn], each narrowed to int32.
  ScriptObject result = ScriptObject::newArray(vm, 2);
  result.setSlotByIndex(0,
                        ScriptObject::newInteger(vm, int32_t(frames.framesLastSecond)).getObject());
  result.setSlotByIndex(1,
                        ScriptObject::newInteger(vm, int32_t(frames.drawnLastSecond)).getObject());
  return result;
}

bool systemIsInputDeviceExist(HSQUIRRELVM vm, int32_t device) {
  return deviceTracker(fieldEngine(vm).system(), device) != nullptr;
}

void systemSetControllerInputDevice(HSQUIRRELVM vm, int32_t slot, int32_t device) {
  Engine& engine = fieldEngine(vm);
  const uint32_t s = slot < 0 ? 0u : static_cast<uint32_t>(slot);
  ButtonStateHolder* tracker = deviceTracker(engine.system(), device);
  // A slot of 4 or more, or a device without a tracker, leaves the slot's current controller in
  // place.
  if (s >= Engine::kPlayers || tracker == nullptr) return;
  engine.replaceController(s, std::make_unique<ControllerInput>(Controller::kRecordNone, tracker));
}

int32_t spriteImageLoadBase(HSQUIRRELVM vm, const char16_t* path) {
  Engine& engine = fieldEngine(vm);
  char16_t resolved[OMB_SPRITE_PATH_UNITS] = {};
  // For example, base "field/" and "pic/missing.png" give "field/pic/missing.png".
  ombPathResolve(resolved, engine.baseDirectory(), OMB_SPRITE_PATH_UNITS, path);
  OmbSpriteDeviceSet* set = engine.spriteEngine();
  OmbSpriteImage* image = set != nullptr ? ombSpriteLoadImage(resolved, set) : nullptr;
  if (image == nullptr) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] スプライトイメージの読み込みに失敗しました(%ls)",
                 "vell::`anonymous-namespace'::spriteImageLoadBase", resolved);
  }
  // A failed load still goes through scriptHandleOf with the null image, which the script sees as
  // 0.
  return scriptHandleOf(kSpriteImageHandle, image);
}

}  // namespace vell
