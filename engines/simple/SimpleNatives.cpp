#include "engines/simple/SimpleEngine.h"
#include "host/binary/BinaryNatives.h"
#include "host/engine/CallingEngine.h"
#include "host/globals/GlobalNatives.h"
#include "render/sprite1/Sprite1Natives.h"
#include "script/ScriptNative.h"

#include <algorithm>

// The simple engine's table: sprite layer 1's natives, those of both script-only engines, and the
// creating natives over the engine's sprite system.

namespace simple {

namespace {

// The sprite system of the engine whose machine called; fatal when that is no simple engine
// with its sprite system.
sprite1::System* callerSprites(HSQUIRRELVM vm, const char16_t** directory) {
  Engine& engine = callingEngine<Engine>(vm);
  sprite1::System* sprites = engine.sprites();
  if (sprites == nullptr) failNoCallingEngine(Engine::kKind);
  if (directory != nullptr) *directory = engine.loadDirectory();
  return sprites;
}

int32_t spriteCreateImage(HSQUIRRELVM vm, const char16_t* name) {
  const char16_t* directory = nullptr;
  sprite1::System* sprites = callerSprites(vm, &directory);
  return sprite1ImageHandle(sprite1::imageLoad(directory, sprites, name));
}

int32_t spriteCreateDynamicImage(HSQUIRRELVM vm, int32_t width, int32_t height) {
  return sprite1ImageHandle(sprite1::imageCreateDynamic(callerSprites(vm, nullptr),
                                                        std::max(width, 0), std::max(height, 0)));
}

int32_t spriteCreateFont(HSQUIRRELVM vm, int32_t size) {
  return sprite1FontHandle(sprite1::fontHandleCreate(callerSprites(vm, nullptr), size));
}

int32_t spriteCreateRenderer(HSQUIRRELVM vm, int32_t width, int32_t height, int32_t levels) {
  return sprite1RendererHandle(
      sprite1::rendererCreate(callerSprites(vm, nullptr), width, height, levels));
}

}  // namespace

std::span<const ScriptNativeEntry> simpleNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNativeGroup(u"registerSprite1Api", &registerSprite1Api),
      scriptNativeGroup(u"registerGlobalApi", &registerGlobalApi),
      scriptNativeGroup(u"registerBinaryApi", &registerBinaryApi),
      scriptNativeGroup(u"registerScriptEngineApi", &registerScriptEngineApi),
      scriptNative(u"spriteCreateImage", &spriteCreateImage),
      scriptNative(u"spriteCreateDynamicImage", &spriteCreateDynamicImage),
      scriptNative(u"spriteCreateFont", &spriteCreateFont),
      scriptNative(u"spriteCreateRenderer", &spriteCreateRenderer),
  };
  return natives;
}

}  // namespace simple
