/*
 * Implements the helpers the object natives share: finding the calling object, reading option
 * tables by interned key or by text, exposing a hand-read argument list, checking slot numbers and
 * refusing handles that belong to another object. Every OptionTable reader goes through at or
 * contains; the typed readers add a fallback, and the required ones report a key that is present
 * but null.
 */
#include "engines/vell/natives/ObjectNativeArgs.h"

#include "engines/vell/Engine.h"
#include "script/ScriptError.h"
#include "script/ScriptHandle.h"
#include "script/ScriptIndex.h"
#include "script/ScriptStackTop.h"
#include "script/Vec3.h"

namespace vell {

Object* callerObject(HSQUIRRELVM vm) { return objectOfBase(fieldEngine(vm).currentBase()); }

OptionTable::OptionTable(HSQUIRRELVM vm, const ScriptObject& table) : vm_(vm) {
  // A null table leaves table_ without a machine, which every lookup below tests first to answer
  // null or false without touching the script.
  if (!table.isNull()) table_ = table;
}

const HSQOBJECT& OptionTable::key(uint32_t index) const {
  return fieldEngine(vm_).scriptKeys().values[index].getObject();
}

ScriptObject OptionTable::at(uint32_t k) const {
  return table_.getVm() != nullptr ? table_.findSlotByKey(key(k)) : ScriptObject::newNull(vm_);
}

ScriptObject OptionTable::at(const char16_t* name) const {
  return table_.getVm() != nullptr ? table_.findSlot(name) : ScriptObject::newNull(vm_);
}

bool OptionTable::contains(uint32_t k) const {
  if (table_.getVm() == nullptr) return false;
  // The guard puts the stack top back after the probe, since a successful push leaves the slot's
  // value on the stack.
  ScriptStackTop top(vm_);
  return table_.pushSlotByKey(key(k));
}

bool OptionTable::contains(const char16_t* name) const {
  if (table_.getVm() == nullptr) return false;
  ScriptStackTop top(vm_);
  return table_.pushSlot(name);
}

namespace {

float floatOr(const ScriptObject& v, float fallback) {
  const SQObjectType type = v.getType();
  return type == OT_FLOAT || type == OT_INTEGER ? v.toFloat() : fallback;
}

int32_t integerOr(const ScriptObject& v, int32_t fallback) {
  const SQObjectType type = v.getType();
  return type == OT_FLOAT || type == OT_INTEGER ? v.toInteger() : fallback;
}

}  // namespace

float OptionTable::floatAt(uint32_t k, float fallback) const { return floatOr(at(k), fallback); }
float OptionTable::floatAt(const char16_t* name, float fallback) const {
  return floatOr(at(name), fallback);
}
int32_t OptionTable::integerAt(uint32_t k, int32_t fallback) const {
  return integerOr(at(k), fallback);
}
int32_t OptionTable::integerAt(const char16_t* name, int32_t fallback) const {
  return integerOr(at(name), fallback);
}

bool OptionTable::boolAt(uint32_t k) const {
  const ScriptObject v = at(k);
  // Only a bool with a nonzero payload counts, so an integer 1 is false.
  return v.getType() == OT_BOOL && v.getObject()._unVal.nInteger != 0;
}

ScriptObject OptionTable::requiredAt(uint32_t k) const {
  ScriptObject v = at(k);
  // contains is asked only after a null value, to tell an absent key (silent) from a key holding
  // null (the error).
  if (v.isNull() && contains(k)) {
    scriptError(u"[%ls] Script Error: can't find object(%ls)", ScriptKeys::kNames[k]);
  }
  return v;
}

LVec3 OptionTable::requiredVec3At(uint32_t k, const LVec3& fallback) const {
  const ScriptObject v = requiredAt(k);
  return v.isNull() ? fallback : vec3ArgumentOr(v, fallback);
}

LVec3 OptionTable::requiredVec3At(const char16_t* name, const LVec3& fallback) const {
  const ScriptObject v = at(name);
  if (v.isNull()) {
    if (contains(name)) scriptError(u"[%ls] Script Error: can't find object(%ls)", name);
    return fallback;
  }
  return vec3ArgumentOr(v, fallback);
}

ScriptStack ownArguments(HSQUIRRELVM vm) {
  // Dropping the top slot leaves, for example, a top of 5 as 4, so the readers see slots 2 to 4
  // and never the free variable.
  return ScriptStack{vm, static_cast<int32_t>(sq_gettop(vm)) - 1};
}

bool checkSlot(int32_t slot, std::size_t count, const char16_t* what) {
  // Widening the count to 64 bits compares a negative slot and a large count without truncation.
  return checkScriptIndex(slot, static_cast<int64_t>(count), what, ScriptIndexText::kInvalidSlot);
}

ObjectGeometry* ownGeometry(const Object& self, ObjectGeometry* geometry) {
  // A null handle comes back unchanged, so each caller decides what null means.
  if (geometry == nullptr || geometry->owner == &self) return geometry;
  ScriptHandleTable::reportInvalid(geometry->handle, kGeometryHandleKind);
  return nullptr;
}

ObjectAnim* ownAnimation(const Object& self, ObjectAnim* animation) {
  if (animation == nullptr || animation->geometry->owner == &self) return animation;
  ScriptHandleTable::reportInvalid(animation->handle, kAnimationHandleKind);
  return nullptr;
}

}  // namespace vell
