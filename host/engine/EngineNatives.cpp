/*
 * These are thin natives that resolve the calling engine or System from the script machine and
 * forward to its seeded generator, music player or input manager. They do nothing where the System
 * has no such player or manager.
 */
#include "host/engine/EngineNatives.h"

#include "host/engine/Engine.h"
#include "host/globals/GlobalNatives.h"
#include "host/system/System.h"
#include "model/math/EngineRandom.h"

int32_t engineGetRandomRange(HSQUIRRELVM vm, int32_t a, int32_t b) {
  return randomRange(a, b, callerEngine(vm).seededRandom());
}

void bgmStop(HSQUIRRELVM vm) {
  if (BgmPlayer* bgm = callerSystem(vm).bgmPlayer()) bgm->stop();
}

void bgmSetVolume(HSQUIRRELVM vm, float volume) {
  BgmPlayer* bgm = callerSystem(vm).bgmPlayer();
  if (bgm != nullptr && bgm->_GetStream()) bgm->_GetStream()->SetVolume(volume);
}

void bgmFadeout(HSQUIRRELVM vm, int32_t time) {
  BgmPlayer* bgm = callerSystem(vm).bgmPlayer();
  if (bgm == nullptr || !bgm->_GetStream()) return;
  // A negative time becomes 1, so -5 fades over 1 ms and 0 passes through as 0.
  bgm->_GetStream()->FadeOut(uint32_t(time < 0 ? 1 : time));
}

void inputCustomize(HSQUIRRELVM vm, const char16_t* name) {
  if (InputManager* input = callerSystem(vm).inputManager()) input->setScript(name);
}
