#include "engines/simple/SimpleEngine.h"
#include "host/engine/CallingEngine.h"
#include "render/sprite1/Sprite1Natives.h"
#include "script/ScriptNative.h"

#include <algorithm>

// The simple engine's own natives: sprite layer 1's natives and the creating natives over the
// engine's sprite system.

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

void Engine::registerSpriteApi(const ScriptObject& table) {
  registerSprite1Api(table);
  table.registerFunction(u"spriteCreateImage", &spriteCreateImage);
  table.registerFunction(u"spriteCreateDynamicImage", &spriteCreateDynamicImage);
  table.registerFunction(u"spriteCreateFont", &spriteCreateFont);
  table.registerFunction(u"spriteCreateRenderer", &spriteCreateRenderer);
}

}  // namespace simple
