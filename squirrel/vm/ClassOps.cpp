// Instructions that build things: closures, classes and class or table members.

#include "squirrel/vm/VM.h"

namespace sqvm {

// Builds a closure for the nested prototype at index arg1 of the running frame and captures each
// outer by its kind. A Local outer copies the register at base plus source. An Outer copies the
// enclosing closure's own captured value at that index. Any other kind looks the source key up
// through getWithRoot on the frame's `this` slot; a failed lookup raises an index error.
bool VM::createClosure(Instruction in) {
  CallInfo& c = calls.back();
  Closure* outer = asClosure(c.closure);
  FunctionProto* fp = c.proto->functions[in.arg1];
  Closure* clo = new Closure(ss, fp);
  // `result` owns the new closure from here on, so an early return on a failed lookup still
  // releases it.
  Value result(OT_CLOSURE, clo);
  clo->outers.reserve(fp->outers.size());
  for (const OuterInfo& o : fp->outers) {
    switch (o.kind) {
      case sqformat::OuterKind::Local:
        clo->outers.push_back(stack[base + o.source.i()]);
        break;
      case sqformat::OuterKind::Outer:
        clo->outers.push_back(outer->outers[o.source.i()]);
        break;
      default: {
        Value v;
        if (!getWithRoot(Value(stack[base]), o.source, v)) return raiseIndexError(o.source);
        clo->outers.push_back(std::move(v));
        break;
      }
    }
  }
  clo->defaults.reserve(fp->defaultParams.size());
  // Default parameter values are copied from the registers that defaultParams lists, each relative
  // to the current frame base.
  for (int32_t r : fp->defaultParams) clo->defaults.push_back(stack[base + r]);
  // The target is written only after every capture and default has been read, so a target register
  // that is also a source still gives its old value.
  stack[base + in.arg0] = std::move(result);
  return true;
}

// arg1 is the base class register, with -1 meaning no base. arg2 is the attributes register, with
// 0xFF meaning none. The new class goes to register arg0.
bool VM::declareClass(Instruction in) {
  Class* baseClass = nullptr;
  if (in.arg1 != -1) {
    const Value& b = stack[base + in.arg1];
    if (b._type != OT_CLASS)
      return raiseFormat("trying to inherit from a %s", typeNameAscii(b._type));
    baseClass = asClass(b);
  }
  Value attrs;
  if (in.arg2 != 0xFF) attrs = stack[base + in.arg2];
  Class* c = new Class(ss, baseClass);
  Value cv(OT_CLASS, c);
  // The _inherited hook is looked for only when there is a base. Its result is discarded, and its
  // failure stops the declaration only while the stack is overflowing.
  if (baseClass && c->metaMethods[MT_INHERITED]._type != OT_NULL) {
    Value ignored;
    if (!callWith(Value(c->metaMethods[MT_INHERITED]), ignored, cv, attrs) && overflowing)
      return false;
  }
  // Attributes are stored after the hook runs, so the hook gets them only as its argument.
  c->attributes = attrs;
  stack[base + in.arg0] = std::move(cv);
  return true;
}

bool VM::newSlotA(Instruction in) {
  Value self = stack[base + in.arg1];
  Value key = stack[base + in.arg2];
  Value val = stack[base + in.arg3];
  // arg0 packs two flags: bit 1 means attributes are given, bit 2 means static. For example, arg0
  // = 3 gives both.
  const bool hasAttrs = (in.arg0 & 1) != 0;
  const bool isStatic = (in.arg0 & 2) != 0;
  if (self._type != OT_CLASS) return newSlot(self, key, val, false);
  if (key._type == OT_NULL) return raise("null cannot be used as index");
  Value attrs;
  // When present, the attributes sit in the register just below the key.
  if (hasAttrs) attrs = stack[base + in.arg2 - 1];
  return addClassMember(self, key, val, hasAttrs ? &attrs : nullptr, isStatic);
}

bool VM::addClassMember(const Value& cls, const Value& key, const Value& val, const Value* attrs,
                        bool isStatic) {
  Class* c = asClass(cls);
  // A _newmember metamethod takes over the insertion when it succeeds. If it fails without an
  // overflow, the member is inserted the ordinary way.
  if (c->metaMethods[MT_NEWMEMBER]._type != OT_NULL) {
    Value ignored;
    if (callWith(Value(c->metaMethods[MT_NEWMEMBER]), ignored, cls, key, val,
                 attrs ? *attrs : Value(), Value::boolean(isStatic))) {
      return true;
    }
    if (overflowing) return false;
  }
  if (!c->newSlot(key, val, isStatic)) {
    return raise("trying to modify a class that has already been instantiated");
  }
  // Attributes are attached only once the member exists.
  if (attrs) c->setAttributes(key, *attrs);
  return true;
}

}  // namespace sqvm
