// Slot access of ScriptObject: lookups through sq_get, writes through sq_rawset, and the typed
// readers and writers built on them.
#include "script/ScriptError.h"
#include "script/ScriptObject.h"
#include "script/ScriptStackTop.h"

namespace {

// SQOBJECT_NUMERIC is a bit shared by the integer and float type codes, so one mask test accepts
// either.
bool isNumeric(const ScriptObject& value) { return (value.getType() & SQOBJECT_NUMERIC) != 0; }

// The typed readings of a found value: only numbers count as numbers, only bools as bools.
int32_t integerOr(const ScriptObject& value, int32_t fallback) {
  // Example: a slot holding 2.9 gives 2, while a string "3" or a missing slot gives the fallback.
  return isNumeric(value) ? value.toInteger() : fallback;
}

float floatOr(const ScriptObject& value, float fallback) {
  return isNumeric(value) ? value.toFloat() : fallback;
}

bool isTrue(const ScriptObject& value) {
  // Reads the bool's stored integer; any non-bool, including the integer 1, reads as false.
  return value.getType() == OT_BOOL && value.getObject()._unVal.nInteger != 0;
}

// The text of a string key for messages; null for any other key.
const char16_t* keyText(const HSQOBJECT& key) {
  // A copy, because sq_objtostring takes a non-const pointer; the text belongs to the key's
  // string.
  HSQOBJECT copy = key;
  return sq_objtostring(&copy);
}

// A length of -1 makes the name measured up to its terminator.
void pushName(HSQUIRRELVM vm, const char16_t* name) { sq_pushstring(vm, name, -1); }

// Self, then the key pushed by `pushKey`; on success the value replaces both.
template <class PushKey>
bool pushFound(HSQUIRRELVM vm, const HSQOBJECT& self, PushKey pushKey) {
  // Without a machine nothing is pushed, and callers treat the lookup as a miss.
  if (!vm) {
    return false;
  }
  sq_pushobject(vm, self);
  pushKey();
  // sq_get pops the key and pushes the value, leaving self below it; removing -2 leaves only the
  // value, so the top is one above where it started.
  if (SQ_SUCCEEDED(sq_get(vm, -2))) {
    sq_remove(vm, -2);
    return true;
  }
  // On failure sq_get has already popped the key; popping self restores the original top.
  sq_pop(vm, 1);
  return false;
}

// Self, the key and the value, then sq_rawset; the top is restored whatever happens.
template <class PushKey, class PushValue>
bool rawSet(HSQUIRRELVM vm, const HSQOBJECT& self, PushKey pushKey, PushValue pushValue) {
  if (!vm) {
    return false;
  }
  // The scope restores the top whether sq_rawset succeeds or fails, so callers never pop.
  ScriptStackTop top(vm);
  sq_pushobject(vm, self);
  pushKey();
  pushValue();
  // Self is at -3 under the key and value; a raw set bypasses delegates and metamethods.
  return SQ_SUCCEEDED(sq_rawset(vm, -3));
}

}  // namespace

bool ScriptObject::pushSlot(const char16_t* name) const {
  return pushFound(vm_, object_, [&] { pushName(vm_, name); });
}

bool ScriptObject::pushSlotByIndex(int32_t index) const {
  return pushFound(vm_, object_, [&] { sq_pushinteger(vm_, index); });
}

bool ScriptObject::pushSlotByKey(const HSQOBJECT& key) const {
  return pushFound(vm_, object_, [&] { sq_pushobject(vm_, key); });
}

ScriptObject ScriptObject::findSlot(const char16_t* name) const {
  if (!vm_) {
    return ScriptObject();
  }
  ScriptStackTop top(vm_);
  // The scope pops the found value after fromTop has taken its reference. A miss returns null
  // bound to this machine, and an unbound handle returns an unbound null; isNull is true for both.
  return pushSlot(name) ? fromTop(vm_) : newNull(vm_);
}

ScriptObject ScriptObject::findSlotByIndex(int32_t index) const {
  if (!vm_) {
    return ScriptObject();
  }
  ScriptStackTop top(vm_);
  return pushSlotByIndex(index) ? fromTop(vm_) : newNull(vm_);
}

ScriptObject ScriptObject::findSlotByKey(const HSQOBJECT& key) const {
  if (!vm_) {
    return ScriptObject();
  }
  ScriptStackTop top(vm_);
  return pushSlotByKey(key) ? fromTop(vm_) : newNull(vm_);
}

ScriptObject ScriptObject::getSlot(const char16_t* name) const {
  ScriptObject value = findSlot(name);
  // A slot holding null is reported like a missing one, because find returns null for both.
  if (value.isNull()) {
    scriptError(u"[%ls] Script Error: can't find object(%ls)", name);
  }
  return value;
}

ScriptObject ScriptObject::getSlotByIndex(int32_t index) const {
  ScriptObject value = findSlotByIndex(index);
  if (value.isNull()) {
    scriptError(u"[%ls] Script Error: can't find object(%d)", index);
  }
  return value;
}

// False also for a slot that exists but holds null.
bool ScriptObject::hasSlot(const char16_t* name) const { return !findSlot(name).isNull(); }

bool ScriptObject::hasSlotByKey(const HSQOBJECT& key) const { return !findSlotByKey(key).isNull(); }

void ScriptObject::setSlot(const char16_t* name, const HSQOBJECT& value) const {
  // An unbound handle counts as a failure here, because rawSet returns false without a machine.
  if (!rawSet(
          vm_, object_, [&] { pushName(vm_, name); }, [&] { sq_pushobject(vm_, value); })) {
    scriptError(u"[%ls] Script Error: can't set value(%ls)", name);
  }
}

void ScriptObject::setSlotByIndex(int32_t index, const HSQOBJECT& value) const {
  if (!rawSet(
          vm_, object_, [&] { sq_pushinteger(vm_, index); }, [&] { sq_pushobject(vm_, value); })) {
    scriptError(u"[%ls] Script Error: can't set value(%d)", index);
  }
}

int32_t ScriptObject::getIntegerSlot(const char16_t* name) const {
  // 0 when absent, null or not a number.
  return integerOr(findSlot(name), 0);
}

int32_t ScriptObject::getIntegerSlotByIndex(int32_t index, int32_t fallback) const {
  return integerOr(findSlotByIndex(index), fallback);
}

int32_t ScriptObject::getIntegerSlotByKey(const HSQOBJECT& key, int32_t fallback) const {
  return integerOr(findSlotByKey(key), fallback);
}

float ScriptObject::getFloatSlot(const char16_t* name) const {
  return floatOr(findSlot(name), 0.0f);
}

float ScriptObject::getFloatSlotByIndex(int32_t index, float fallback) const {
  return floatOr(findSlotByIndex(index), fallback);
}

float ScriptObject::getFloatSlotByKey(const HSQOBJECT& key, float fallback) const {
  return floatOr(findSlotByKey(key), fallback);
}

// Absent, null or non-bool slots read as false.
bool ScriptObject::getBoolSlot(const char16_t* name) const { return isTrue(findSlot(name)); }

bool ScriptObject::getBoolSlotByIndex(int32_t index) const {
  return isTrue(findSlotByIndex(index));
}

bool ScriptObject::getBoolSlotByKey(const HSQOBJECT& key) const {
  return isTrue(findSlotByKey(key));
}

// The characters stay valid after the handle is dropped because the slot still holds the string.
const char16_t* ScriptObject::getStringSlot(const char16_t* name) const {
  // The empty string when absent or not a string.
  return findSlot(name).toString();
}

const char16_t* ScriptObject::getStringSlotByIndex(int32_t index) const {
  return findSlotByIndex(index).toString();
}

void* ScriptObject::getUserPointerSlot(const char16_t* name) const {
  if (!vm_) {
    scriptError(u"[%ls] Script Error: can't find slot(%ls) for user pointer", name);
    return nullptr;
  }
  ScriptStackTop top(vm_);
  // Unlike find, a miss is reported here. A found value that is not a user pointer is reported by
  // getUserPointer with its own message.
  if (!pushSlot(name)) {
    // Returns the stack to its entry top before the error hook runs.
    top.restore();
    scriptError(u"[%ls] Script Error: can't find slot(%ls) for user pointer", name);
    return nullptr;
  }
  // fromTop copies the pointer value before the scope pops the slot.
  return fromTop(vm_).getUserPointer();
}

void* ScriptObject::getUserPointerSlotByKey(const HSQOBJECT& key) const {
  if (!vm_) {
    // The key's text names the slot in the message.
    scriptError(u"[%ls] Script Error: can't find slot(%ls) for user pointer", keyText(key));
    return nullptr;
  }
  ScriptStackTop top(vm_);
  if (!pushSlotByKey(key)) {
    top.restore();
    scriptError(u"[%ls] Script Error: can't find slot(%ls) for user pointer", keyText(key));
    return nullptr;
  }
  return fromTop(vm_).getUserPointer();
}

void ScriptObject::setIntegerSlot(const char16_t* name, int32_t value) const {
  if (!rawSet(
          vm_, object_, [&] { pushName(vm_, name); }, [&] { sq_pushinteger(vm_, value); })) {
    scriptError(u"[%ls] Script Error: can't set value(%ls)", name);
  }
}

void ScriptObject::setIntegerSlotByKey(const HSQOBJECT& key, int32_t value) const {
  if (!rawSet(
          vm_, object_, [&] { sq_pushobject(vm_, key); }, [&] { sq_pushinteger(vm_, value); })) {
    scriptError(u"[%ls] Script Error: can't set value(%ls)", keyText(key));
  }
}

void ScriptObject::setFloatSlotByKey(const HSQOBJECT& key, float value) const {
  if (!rawSet(
          vm_, object_, [&] { sq_pushobject(vm_, key); }, [&] { sq_pushfloat(vm_, value); })) {
    scriptError(u"[%ls] Script Error: can't set value(%ls)", keyText(key));
  }
}

void ScriptObject::setFloatSlotByIndex(int32_t index, float value) const {
  if (!rawSet(
          vm_, object_, [&] { sq_pushinteger(vm_, index); }, [&] { sq_pushfloat(vm_, value); })) {
    scriptError(u"[%ls] Script Error: can't set value(%d)", index);
  }
}

void ScriptObject::setBoolSlotByKey(const HSQOBJECT& key, bool value) const {
  if (!rawSet(
          vm_, object_, [&] { sq_pushobject(vm_, key); },
          [&] { sq_pushbool(vm_, value ? SQTrue : SQFalse); })) {
    scriptError(u"[%ls] Script Error: can't set value(%ls)", keyText(key));
  }
}
