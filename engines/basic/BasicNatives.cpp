#include "engines/basic/BasicNatives.h"

#include "engines/basic/BasicEngine.h"
#include "host/globals/GlobalNatives.h"
#include "script/ScriptNative.h"

namespace basic {

namespace {

ScriptObject engineGetArgsVar(HSQUIRRELVM vm) {
  const auto* engine = dynamic_cast<const Engine*>(&callerEngine(vm));
  return engine != nullptr ? engine->argsValue(vm) : ScriptObject::newTable(vm);
}

}  // namespace

void registerBasicApi(const ScriptObject& table) {
  table.registerFunction(u"engineGetArgsVar", &engineGetArgsVar);
}

}  // namespace basic
