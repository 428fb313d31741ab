// One step of a foreach loop over each kind of container.

#include "squirrel/vm/Array.h"
#include "squirrel/vm/Generator.h"
#include "squirrel/vm/VM.h"
#include "squirrel/vm/WeakRef.h"

namespace sqvm {

// Register arg2 holds the key, the next register the value and the one after that the iterator. A
// non-integer iterator, such as the null of the first step, counts as position 0.
bool VM::foreachStep(Instruction in, ForeachStep& step) {
  Value container = stack[base + in.arg0];
  const int32_t k = base + in.arg2;  // key, value, iterator registers
  const Value& iter = stack[k + 2];
  const SQInteger from = iter._type == OT_INTEGER ? iter.i() : 0;
  step = ForeachStep::Produced;
  switch (container._type) {
    case OT_TABLE:
    case OT_CLASS: {
      Table* t = container._type == OT_TABLE ? asTable(container) : asClass(container)->members;
      Value key, val;
      // next returns the index it reached. The iterator keeps that index plus one, so the next
      // step resumes after it.
      const int32_t idx = from < 0 ? -1 : t->next(static_cast<uint32_t>(from), key, val);
      if (idx < 0) {
        step = ForeachStep::Ended;
        return true;
      }
      // A class's member table holds index-and-flag integers, so the value is replaced by the
      // field default or method that Class::get reads.
      if (container._type == OT_CLASS) {
        Value member;
        asClass(container)->get(key, member);
        val = std::move(member);
      }
      stack[k] = std::move(key);
      stack[k + 1] = derefWeak(val);
      stack[k + 2].setInteger(idx + 1);
      return true;
    }
    case OT_ARRAY: {
      const auto& vals = asArray(container)->values;
      if (from < 0 || static_cast<size_t>(from) >= vals.size()) {
        step = ForeachStep::Ended;
        return true;
      }
      stack[k].setInteger(from);
      stack[k + 1] = derefWeak(vals[from]);
      stack[k + 2].setInteger(from + 1);
      return true;
    }
    case OT_STRING: {
      const String* s = asString(container);
      if (from < 0 || static_cast<uint32_t>(from) >= s->length) {
        step = ForeachStep::Ended;
        return true;
      }
      stack[k].setInteger(from);
      // A string yields the code unit at each position as an integer, with the position as the
      // key.
      stack[k + 1].setInteger(s->data[from]);
      stack[k + 2].setInteger(from + 1);
      return true;
    }
    case OT_INSTANCE:
    case OT_USERDATA: {
      Value next;
      // _nexti receives the container and the previous iterator. A null result ends the loop, and
      // any other result becomes both the key and the new iterator.
      const Meta m = tryMeta(container, MT_NEXTI, next, container, Value(stack[k + 2]));
      if (m == Meta::Absent) return raise("_nexti failed");
      if (m == Meta::Failed) return false;
      if (next._type == OT_NULL) {
        step = ForeachStep::Ended;
        return true;
      }
      Value val;
      if (!get(container, next, val, false)) return raise("_nexti returned an invalid idx");
      stack[k] = next;
      stack[k + 1] = std::move(val);
      stack[k + 2] = std::move(next);
      return true;
    }
    case OT_GENERATOR: {
      Generator* g = asGenerator(container);
      if (g->state == Generator::State::Dead) {
        step = ForeachStep::Ended;
        return true;
      }
      // The key and iterator count resumptions, starting at 0 on the first step. The generator
      // resumes with register arg2 + 1 as its target, so the yielded value lands in the value
      // register.
      const SQInteger n = iter._type == OT_NULL ? 0 : from + 1;
      stack[k].setInteger(n);
      stack[k + 2].setInteger(n);
      if (!g->resume(this, in.arg2 + 1)) return false;
      step = ForeachStep::Generator;
      return true;
    }
    default:
      return raiseFormat("cannot iterate %s", typeNameAscii(container._type));
  }
}

}  // namespace sqvm
