// Default delegates of tables and arrays.

#include "squirrel/baselib/ArraySort.h"
#include "squirrel/baselib/Support.h"
#include "squirrel/vm/Array.h"

#include <algorithm>

namespace sqvm::baselib {

namespace {

// Argument 1 is the object the delegate was called on, and every caller treats it as an array.
ArrayValues& values(HSQUIRRELVM v) { return asArray(arg(v, 1))->values; }

// Raw, but like every read a stored weak reference gives its target.
SQInteger tableRawGet(HSQUIRRELVM v) {
  Value out;
  if (!v->get(Value(arg(v, 1)), Value(arg(v, 2)), out, true))
    return error(v, "the index doesn't exist");
  return result(v, std::move(out));
}

// A null key is refused; any other key creates or overwrites the slot directly in the table.
SQInteger tableRawSet(HSQUIRRELVM v) {
  if (arg(v, 2)._type == OT_NULL) return error(v, "null key");
  asTable(arg(v, 1))->newSlot(arg(v, 2), arg(v, 3));
  return 0;
}

// Returns the removed value, or null when the key was absent; an absent key is not an error.
SQInteger tableRawDelete(HSQUIRRELVM v) {
  Table* t = asTable(arg(v, 1));
  Value out;
  if (t->get(arg(v, 2), out)) t->remove(arg(v, 2));
  return result(v, std::move(out));
}

SQInteger tableRawIn(HSQUIRRELVM v) {
  return result(v, Value::boolean(asTable(arg(v, 1))->find(arg(v, 2)) != nullptr));
}

SQInteger arrayAppend(HSQUIRRELVM v) {
  values(v).push_back(arg(v, 2));
  return 0;
}

// The other array's values are copied first, so extending an array with itself inserts its
// original elements from a stable copy.
SQInteger arrayExtend(HSQUIRRELVM v) {
  const ArrayValues other = asArray(arg(v, 2))->values;
  auto& vals = values(v);
  vals.insert(vals.end(), other.begin(), other.end());
  return 0;
}

SQInteger arrayPop(HSQUIRRELVM v) {
  auto& vals = values(v);
  if (vals.empty()) return error(v, "empty array");
  Value last = std::move(vals.back());
  vals.pop_back();
  return result(v, std::move(last));
}

// Returns the last element without removing it.
SQInteger arrayTop(HSQUIRRELVM v) {
  auto& vals = values(v);
  if (vals.empty()) return error(v, "top() on a empty array");
  return result(v, vals.back());
}

// i may equal the length, which appends: with 3 elements, 0 to 3 are valid.
SQInteger arrayInsert(HSQUIRRELVM v) {
  auto& vals = values(v);
  const SQInteger i = toInteger(arg(v, 2));
  if (i < 0 || static_cast<size_t>(i) > vals.size()) return error(v, "index out of range");
  vals.insert(vals.begin() + i, arg(v, 3));
  return 0;
}

// The element is moved out before erase so that it can be returned; for example, [a, b,
// c].remove(1) returns b and leaves [a, c].
SQInteger arrayRemove(HSQUIRRELVM v) {
  auto& vals = values(v);
  const SQInteger i = toInteger(arg(v, 2));
  if (i < 0 || static_cast<size_t>(i) >= vals.size()) return error(v, "idx out of range");
  Value removed = std::move(vals[i]);
  vals.erase(vals.begin() + i);
  return result(v, std::move(removed));
}

// The optional third argument fills the new slots, and without it they are null; shrinking drops
// the tail.
SQInteger arrayResize(HSQUIRRELVM v) {
  const SQInteger n = toInteger(arg(v, 2));
  if (n < 0) return error(v, "negative size");
  Value fill = argCount(v) > 2 ? arg(v, 3) : Value();
  values(v).resize(static_cast<size_t>(n), fill);
  return 0;
}

SQInteger arrayReverse(HSQUIRRELVM v) {
  auto& vals = values(v);
  std::reverse(vals.begin(), vals.end());
  return 0;
}

// heapSort raises its own error, so a failure here only reports SQ_ERROR.
SQInteger arraySort(HSQUIRRELVM v) {
  Value self = arg(v, 1);
  Value cmp = argCount(v) > 1 ? arg(v, 2) : Value();
  if (!heapSort(v, asArray(self), cmp)) return SQ_ERROR;
  return 0;
}

SQInteger arraySlice(HSQUIRRELVM v) {
  const auto& vals = values(v);
  SQInteger start, end;
  // sliceRange checks the arguments against the length and turns them into bounds; when it fails,
  // it has already raised the error.
  if (!sliceRange(v, static_cast<SQInteger>(vals.size()), start, end)) return SQ_ERROR;
  Array* a = new Array(v->ss, 0);
  // The new array is held by a Value before its elements are copied in.
  Value out(OT_ARRAY, a);
  a->values.assign(vals.begin() + start, vals.begin() + end);
  return result(v, std::move(out));
}

}  // namespace

void createContainerDelegates(SharedState& ss) {
  ss.tableDelegate = makeDelegate(ss, {
                                          {"len", delegateLen, 1, u"t"},
                                          {"rawget", tableRawGet, 2, u"t"},
                                          {"rawset", tableRawSet, 3, u"t"},
                                          {"rawdelete", tableRawDelete, 2, u"t"},
                                          {"rawin", tableRawIn, 2, u"t"},
                                          {"weakref", delegateWeakRef, 1, nullptr},
                                          {"tostring", delegateToString, 1, u"."},
                                          {"clear", delegateClear, 1, u"."},
                                      });
  // Both "append" and "push" map to arrayAppend, so the two names behave identically.
  ss.arrayDelegate = makeDelegate(ss, {
                                          {"len", delegateLen, 1, u"a"},
                                          {"append", arrayAppend, 2, u"a"},
                                          {"extend", arrayExtend, 2, u"aa"},
                                          {"push", arrayAppend, 2, u"a"},
                                          {"pop", arrayPop, 1, u"a"},
                                          {"top", arrayTop, 1, u"a"},
                                          {"insert", arrayInsert, 3, u"an"},
                                          {"remove", arrayRemove, 2, u"an"},
                                          {"resize", arrayResize, -2, u"an"},
                                          {"reverse", arrayReverse, 1, u"a"},
                                          {"sort", arraySort, -1, u"ac"},
                                          {"slice", arraySlice, -1, u"ann"},
                                          {"weakref", delegateWeakRef, 1, nullptr},
                                          {"tostring", delegateToString, 1, u"."},
                                          {"clear", delegateClear, 1, u"."},
                                      });
}

}  // namespace sqvm::baselib
