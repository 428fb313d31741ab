#pragma once

// A weak reference: watches one object without keeping it alive. There is at most one per
// object; when the object dies the reference reads as null.

#include "squirrel/vm/Value.h"

namespace sqvm {

struct WeakRef final : RefCounted {
  SQObject target;  // not counted

  explicit WeakRef(const SQObject& o) : target(o) {}
  ~WeakRef() override {
    if (ISREFCOUNTED(target._type)) target._unVal.pRefCounted->weakRef = nullptr;
  }
  void targetDied() {
    target._type = OT_NULL;
    target._unVal.raw = 0;
  }
  Value get() const { return Value(target); }
};

inline WeakRef* asWeakRef(const SQObject& o) { return static_cast<WeakRef*>(o._unVal.pRefCounted); }

// The weak reference of a value: the shared one for counted objects, the value itself otherwise.
Value makeWeakRef(const SQObject& o);

// A stored weak reference reads as its target.
inline Value derefWeak(const Value& v) {
  if (v._type == OT_WEAKREF) return asWeakRef(v)->get();
  return v;
}

// dest = derefWeak(v), without the temporary copy (and its count) for a plain value. A weak
// reference is counted, so a value that is not (a number, a boolean, null) is tested once.
[[gnu::always_inline]] inline void assignDerefWeak(Value& dest, const Value& v) {
  if (ISREFCOUNTED(v._type)) {
    if (v._type == OT_WEAKREF) [[unlikely]] {
      dest = asWeakRef(v)->get();
      return;
    }
    addRef(v._unVal.pRefCounted);
  }
  // As Value's assignment: the old value is released after the new one is in place.
  const SQObject old = dest;
  dest._type = v._type;
  dest._unVal = v._unVal;
  if (ISREFCOUNTED(old._type)) decRef(old._unVal.pRefCounted);
}

}  // namespace sqvm
