/*
 * Copies fields of a script's setup table into an EngineStart: the directory from "dir", and for
 * the engines that take them, "args" serialised through the calling context's thread machine.
 */
#include "host/engine/EngineSetupReaders.h"

#include "script/ScriptContext.h"
#include "script/ScriptThread.h"
#include "script/ScriptValueSerial.h"

std::u16string setupString(const ScriptObject& table, const char16_t* key) {
  const ScriptObject value = table.findSlot(key);
  // Any value that is not a string yields an empty directory.
  return value.getType() == OT_STRING ? std::u16string(value.toString()) : std::u16string();
}

bool setupIsTrue(const ScriptObject& value) {
  // Only a boolean true counts, so an integer 1 reads as false.
  return value.getType() == OT_BOOL && value.getObject()._unVal.nInteger != 0;
}

namespace {

OMB_ARRAY* serializedArgs(HSQUIRRELVM vm, const ScriptObject& table) {
  if (!table.hasSlot(u"args")) return nullptr;
  const ScriptObject value = table.findSlot(u"args");
  if (value.isNull()) return nullptr;
  ScriptContext* context = scriptGetContext(vm);
  // Without a context or thread, args stays null, as it does for a missing or null "args" slot.
  if (context == nullptr || context->thread == nullptr) return nullptr;
  return serializeScriptValue(context->thread->vm, value);
}

}  // namespace

void engineReadDirectory(HSQUIRRELVM, const ScriptObject& table, EngineStart& start) {
  start.directory = setupString(table, u"dir");
}

void engineReadDirectoryAndArgs(HSQUIRRELVM vm, const ScriptObject& table, EngineStart& start) {
  start.directory = setupString(table, u"dir");
  start.args = serializedArgs(vm, table);
}
