// Tables, arrays and slots through the host interface.

#include "squirrel/api/ApiSupport.h"
#include "squirrel/vm/Array.h"
#include "squirrel/vm/UserData.h"
#include "squirrel/vm/WeakRef.h"

#include <algorithm>

using namespace sqvm;

void sq_pushroottable(HSQUIRRELVM v) { v->push(v->rootTable); }
void sq_pushregistrytable(HSQUIRRELVM v) { v->push(v->ss->registry); }
void sq_pushconsttable(HSQUIRRELVM v) { v->push(v->ss->constTable); }

// Accepts a table or null as the new root table and pops it only when accepted; with a wrong type
// the value stays on the stack.
SQRESULT sq_setroottable(HSQUIRRELVM v) {
  const Value& o = api::slotOrNull(v, -1);
  if (o._type != OT_TABLE && o._type != OT_NULL) return api::fail(v, "ivalid type");
  v->rootTable = o;
  v->pop(1);
  return SQ_OK;
}

// Unlike the root table, null is refused here: only a table replaces the constant table, and only
// then is it popped.
SQRESULT sq_setconsttable(HSQUIRRELVM v) {
  const Value& o = api::slotOrNull(v, -1);
  if (o._type != OT_TABLE) return api::fail(v, "ivalid type, expected table");
  v->ss->constTable = o;
  v->pop(1);
  return SQ_OK;
}

// Expects the key at -2 and the value at -1, above the target at idx; both are popped once the
// checks pass.
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
  Value self = api::slotOrNull(v, idx);
  if (self._type != OT_TABLE && self._type != OT_CLASS) return SQ_OK;
  // Fewer than two values above the frame's base means there is no key/value pair to read.
  if (v->top - v->base < 2) return api::fail(v, "not enough parameters in the stack");
  Value key = v->stack[v->top - 2];
  if (key._type == OT_NULL) return api::fail(v, "null is not a valid key");
  Value val = v->stack[v->top - 1];
  // The key and value are held in locals and taken off the stack before the slot is made, so the
  // stack ends the same whether or not newSlot succeeds.
  v->pop(2);
  // A refused slot (a locked class) is not reported here.
  if (!v->newSlot(self, key, val, bstatic != 0)) v->lastError.setNull();
  return SQ_OK;
}

// The key at the top is popped only when the delete succeeds; with pushval the removed value takes
// its place.
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  Value self = api::slotOrNull(v, idx);
  if (self._type != OT_TABLE) return api::fail(v, "the object is not a table");
  Value key = v->stackTop();
  if (key._type == OT_NULL) return api::fail(v, "null is not a valid key");
  Value removed;
  // On failure the error stays as deleteSlot raised it, and the key remains on the stack.
  if (!v->deleteSlot(self, key, removed)) return SQ_ERROR;
  v->pop(1);
  if (pushval) v->push(std::move(removed));
  return SQ_OK;
}

// Uses the VM's set with false as its last argument, the non-raw path, whereas sq_rawget passes
// true to get.
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx) {
  Value self = api::slotOrNull(v, idx);
  Value key = v->stack[v->top - 2];
  Value val = v->stack[v->top - 1];
  // Key and value are popped only on success; on failure both stay on the stack and an index error
  // naming the key is raised.
  if (v->set(self, key, val, false)) {
    v->pop(2);
    return SQ_OK;
  }
  v->raiseIndexError(key);
  return SQ_ERROR;
}

// On success the key at the top is overwritten by the value found, so the stack height is
// unchanged; on failure the key is popped and the shared index-missing error is raised.
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx) {
  Value self = api::slotOrNull(v, idx);
  Value key = v->stackTop();
  Value out;
  if (v->get(self, key, out, false)) {
    v->stackTop() = std::move(out);
    return SQ_OK;
  }
  v->pop(1);
  v->raise(v->ss->indexMissing);
  return SQ_ERROR;
}

// Has the same stack contract as sq_get but uses the raw lookup, and only for the four container
// types listed; any other target also pops the key before failing.
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx) {
  Value self = api::slotOrNull(v, idx);
  Value key = v->stackTop();
  Value out;
  switch (self._type) {
    case OT_TABLE:
    case OT_ARRAY:
    case OT_INSTANCE:
    case OT_CLASS:
      if (v->get(self, key, out, true)) {
        v->stackTop() = std::move(out);
        return SQ_OK;
      }
      v->pop(1);
      v->raise(v->ss->indexMissing);
      return SQ_ERROR;
    default:
      v->pop(1);
      return api::fail(v, "rawget works only on array/table/instance and class");
  }
}

// Both key and value are popped on every path, success or failure, so a caller never has to clean
// up after an error.
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx) {
  Value self = api::slotOrNull(v, idx);
  Value key = v->stack[v->top - 2];
  Value val = v->stack[v->top - 1];
  if (key._type == OT_NULL) {
    v->pop(2);
    return api::fail(v, "null key");
  }
  bool ok = false;
  switch (self._type) {
    // A table's newSlot reports nothing back, so storing into a table always counts as success.
    case OT_TABLE:
      asTable(self)->newSlot(key, val);
      ok = true;
      break;
    case OT_CLASS:
      ok = asClass(self)->newSlot(key, val, false);
      break;
    case OT_INSTANCE:
      ok = asInstance(self)->set(key, val);
      break;
    // Arrays go through the VM's set, so a key that is not a valid index ends in the index error
    // below.
    case OT_ARRAY:
      ok = v->set(self, key, val, false);
      break;
    default:
      v->pop(2);
      return api::fail(v, "rawset works only on array/table/class and instance");
  }
  v->pop(2);
  if (!ok) {
    v->raiseIndexError(key);
    return SQ_ERROR;
  }
  return SQ_OK;
}

// Unlike sq_deleteslot, the key is always popped and an absent key is not an error: with pushval a
// null is pushed in place of the missing value.
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  Value self = api::slotOrNull(v, idx);
  if (self._type != OT_TABLE) return api::fail(v, "the object is not a table");
  Value key = v->stackTop();
  v->pop(1);
  Value removed;
  if (asTable(self)->get(key, removed)) asTable(self)->remove(key);
  if (pushval) v->push(std::move(removed));
  return SQ_OK;
}

// Raises the wrong-type error itself, so callers only have to turn nullptr into SQ_ERROR.
static Array* arrayAt(HSQUIRRELVM v, SQInteger idx) {
  const Value& o = api::slotOrNull(v, idx);
  if (o._type != OT_ARRAY) {
    api::wrongType(v, "array", o);
    return nullptr;
  }
  return asArray(o);
}

// Appends the value at the top and then pops it; the array at idx stays where it is.
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
  Array* a = arrayAt(v, idx);
  if (!a) return SQ_ERROR;
  a->values.push_back(v->stackTop());
  v->pop(1);
  return SQ_OK;
}

// The last element is moved out before pop_back; without pushval it is simply dropped.
SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  Array* a = arrayAt(v, idx);
  if (!a) return SQ_ERROR;
  if (a->values.empty()) return api::fail(v, "empty array");
  Value last = std::move(a->values.back());
  a->values.pop_back();
  if (pushval) v->push(std::move(last));
  return SQ_OK;
}

// Growing fills the new slots with default-constructed Values; shrinking drops the tail.
SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize) {
  Array* a = arrayAt(v, idx);
  if (!a) return SQ_ERROR;
  if (newsize < 0) return api::fail(v, "negative size");
  a->values.resize(static_cast<size_t>(newsize));
  return SQ_OK;
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx) {
  Array* a = arrayAt(v, idx);
  if (!a) return SQ_ERROR;
  std::reverse(a->values.begin(), a->values.end());
  return SQ_OK;
}

// The range check runs before erase; for example, with 3 elements the valid itemidx values are 0
// to 2.
SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx) {
  Array* a = arrayAt(v, idx);
  if (!a) return SQ_ERROR;
  if (itemidx < 0 || static_cast<size_t>(itemidx) >= a->values.size()) {
    return api::fail(v, "index out of range");
  }
  a->values.erase(a->values.begin() + itemidx);
  return SQ_OK;
}

// destpos may equal the size, which appends: with 3 elements, 0 to 3 are valid. The value at the
// top is popped only after it is inserted.
SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos) {
  Array* a = arrayAt(v, idx);
  if (!a) return SQ_ERROR;
  if (destpos < 0 || static_cast<size_t>(destpos) > a->values.size()) {
    return api::fail(v, "index out of range");
  }
  a->values.insert(a->values.begin() + destpos, v->stackTop());
  v->pop(1);
  return SQ_OK;
}

// A null delegate passes nullptr, which detaches the current delegate; the delegate value is
// popped only on success.
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
  Value self = api::slotOrNull(v, idx);
  const Value& d = v->stackTop();
  if (d._type != OT_TABLE && d._type != OT_NULL) return api::fail(v, "invalid type");
  Table* dt = d._type == OT_TABLE ? asTable(d) : nullptr;
  if (self._type == OT_TABLE) {
    // A table refuses a delegate that would lead back to itself.
    if (!asTable(self)->setDelegate(dt)) return api::fail(v, "delagate cycle");
  } else if (self._type == OT_USERDATA) {
    asUserData(self)->setDelegate(dt);
  } else {
    return api::fail(v, "only table and userdata can have a delegate");
  }
  v->pop(1);
  return SQ_OK;
}

// Pushes the delegate, or null when there is none; the object at idx stays in place.
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
  const Value& self = api::slotOrNull(v, idx);
  Table* d = nullptr;
  if (self._type == OT_TABLE) {
    d = asTable(self)->delegate();
  } else if (self._type == OT_USERDATA) {
    d = asUserData(self)->delegate;
  } else {
    return api::fail(v, "wrong type");
  }
  v->push(d ? Value(OT_TABLE, d) : Value());
  return SQ_OK;
}

// On failure nothing is pushed, and the error stays as clone set it.
SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx) {
  Value self = api::slotOrNull(v, idx);
  Value out;
  if (!v->clone(self, out)) return SQ_ERROR;
  v->push(std::move(out));
  return SQ_OK;
}

// Empties the container in place; nothing is pushed or popped.
SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx) {
  const Value& o = api::slotOrNull(v, idx);
  if (o._type == OT_TABLE) {
    asTable(o)->clear();
  } else if (o._type == OT_ARRAY) {
    asArray(o)->values.clear();
  } else {
    return api::fail(v, "clear only works on table and array");
  }
  return SQ_OK;
}

// Performs one step of iteration: it reads the iterator at the top (a non-integer such as null
// means start at 0), advances it in place and pushes the key and the value above it. SQ_ERROR with
// nothing pushed marks the end.
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx) {
  Value o = api::slotOrNull(v, idx);
  Value& iter = v->stackTop();
  const SQInteger from = iter._type == OT_INTEGER ? iter.i() : 0;
  Value key, val;
  switch (o._type) {
    case OT_TABLE:
    case OT_CLASS: {
      Table* t = o._type == OT_TABLE ? asTable(o) : asClass(o)->members;
      // For tables and classes the iterator holds the slot position after the one returned, not a
      // count of entries; for example, if next returns 4, the iterator becomes 5.
      const int32_t n = from < 0 ? -1 : t->next(static_cast<uint32_t>(from), key, val);
      if (n < 0) return SQ_ERROR;
      // A class entry's value is read again through the class instead of being used as stored in
      // its member table.
      if (o._type == OT_CLASS) asClass(o)->get(key, val);
      iter.setInteger(n + 1);
      val = derefWeak(val);
      break;
    }
    case OT_ARRAY: {
      const auto& vals = asArray(o)->values;
      // Arrays and strings use the iterator as the index itself: with 3 elements, iterators 0, 1
      // and 2 yield entries and 3 ends the loop.
      if (from < 0 || static_cast<size_t>(from) >= vals.size()) return SQ_ERROR;
      key = Value::integer(from);
      val = derefWeak(vals[from]);
      iter.setInteger(from + 1);
      break;
    }
    case OT_STRING: {
      const String* s = asString(o);
      if (from < 0 || static_cast<uint32_t>(from) >= s->length) return SQ_ERROR;
      key = Value::integer(from);
      // Each character is yielded as its integer code.
      val = Value::integer(s->data[from]);
      iter.setInteger(from + 1);
      break;
    }
    case OT_GENERATOR:
      return api::fail(v, "cannot iterate a generator");
    default:
      return api::fail(v, "cannot iterate this type");
  }
  v->push(std::move(key));
  v->push(std::move(val));
  return SQ_OK;
}
