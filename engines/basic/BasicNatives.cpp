/*
 * Builds the basic engine's native table: four group entries register the sprite layer 2, global,
 * binary and script-engine APIs, and one native gives the script the value handed over by the
 * engine that queued it. The table is a function-local static, so each call returns a span over
 * the same entries.
 */
#include "engines/basic/BasicNatives.h"

#include "engines/basic/BasicEngine.h"
#include "host/binary/BinaryNatives.h"
#include "host/globals/GlobalNatives.h"
#include "render/sprite2/Sprite2Natives.h"
#include "script/ScriptNative.h"

namespace basic {

namespace {

ScriptObject engineGetArgsVar(HSQUIRRELVM vm) {
  // The cast yields null when the calling engine is not a basic::Engine, and then a new empty
  // table is returned instead.
  const auto* engine = dynamic_cast<const Engine*>(&callerEngine(vm));
  return engine != nullptr ? engine->argsValue(vm) : ScriptObject::newTable(vm);
}

}  // namespace

std::span<const ScriptNativeEntry> basicNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNativeGroup(
          u"registerSprite2Api",
          [](const ScriptObject& table) { registerSprite2Api(table, &engineSpriteSet); }),
      scriptNativeGroup(u"registerGlobalApi", &registerGlobalApi),
      scriptNativeGroup(u"registerBinaryApi", &registerBinaryApi),
      scriptNativeGroup(u"registerScriptEngineApi", &registerScriptEngineApi),
      scriptNative(u"engineGetArgsVar", &engineGetArgsVar),
  };
  return natives;
}

}  // namespace basic
