// Execution loops: one loop runs script frames until the frame that started it returns.
// Calls to script closures stay inside the loop; natives and metamethods nest a new one.

#include "squirrel/vm/Class.h"
#include "squirrel/vm/EnterFrame.h"
#include "squirrel/vm/Generator.h"
#include "squirrel/vm/VM.h"

#include <cassert>

namespace sqvm {

// Runs the loop until the root frame returns or suspends. Any pending error goes to handleError
// first, which either resumes at a trap or unwinds to rootIndex and ends with false. A successful
// exit clears `overflowing`.
[[gnu::always_inline]] inline bool VM::runFrames(size_t rootIndex, bool raiseError,
                                                 bool pendingError, Value& out) {
  try {
    for (;;) {
      if (pendingError) {
        pendingError = false;
        if (!handleError(rootIndex, raiseError)) return false;
      }
      switch (run(static_cast<int32_t>(rootIndex), out)) {
        case LoopExit::Return:
        case LoopExit::Suspend:
          overflowing = false;
          return true;
        case LoopExit::Error:
          pendingError = true;
          break;
      }
    }
  } catch (...) {
    while (calls.size() > rootIndex) leaveFrame();
    throw;
  }
}

bool VM::execute(const Value& closure, int32_t nargs, int32_t stackBase, Value& out,
                 bool raiseError, ExecType et) {
  // Refuses to nest deeper than nestingFits allows. NativeNesting then covers this native-level
  // nesting for the rest of the call.
  if (!nestingFits()) return false;
  NativeNesting nesting(*this);
  size_t rootIndex = calls.size();
  bool pendingError = false;
  // A host exception passing through (from a native, a hook or the first frame's entry) leaves
  // the frames of this loop, so the machine stays consistent for whoever catches it.
  try {
    switch (et) {
      case ExecType::Call: {
        Closure* c = asClosure(closure);
        // The fast entry is tried first. startCall handles everything it declines, such as growing
        // the stacks, binding environments and debug hooks.
        if (!enterFrameFast(c, ClosureRef::Owned, -1, nargs, stackBase, calls.end()) &&
            !startCall(c, -1, nargs, stackBase, false)) {
          // The error handler runs here only for an outermost call that asked for errors to be
          // raised.
          if (rootIndex == 0 && raiseError) callErrorHandler(lastError);
          return false;
        }
        // `root` marks the frame at which this loop stops. plainReturn is false, so the result
        // comes back through `out` rather than into a caller's register.
        calls.back().root = true;
        calls.back().plainReturn = false;
        // Calling a generator function only creates the generator, which captures the new frame.
        // No code runs until it is resumed.
        if (c->proto->generator) {
          Generator* g = new Generator(ss, closure);
          out = Value(OT_GENERATOR, g);
          g->capture(this);
          return true;
        }
        break;
      }
      case ExecType::ResumeGenerator:
        if (!asGenerator(closure)->resume(this, -1)) return false;
        calls.back().root = true;
        break;
      case ExecType::ResumeVM:
      case ExecType::ResumeThrowVM:
        // Resuming continues the loop that was suspended, from the root index and target register
        // that callInstruction recorded. ResumeThrowVM enters with an error pending, so the first
        // iteration handles lastError.
        rootIndex = static_cast<size_t>(suspendedRootIndex);
        suspended = false;
        if (suspendedTarget != -1) stack[base + suspendedTarget] = wakeupValue;
        wakeupValue.setNull();
        pendingError = et == ExecType::ResumeThrowVM;
        break;
    }
  } catch (...) {
    while (calls.size() > rootIndex) leaveFrame();
    throw;
  }
  return runFrames(rootIndex, raiseError, pendingError, out);
}

namespace {

Instruction internalInstruction(uint8_t op) {
  Instruction in;
  in.op = op;
  return in;
}

const Instruction kLeaveLoop = internalInstruction(OP_LEAVE_LOOP);
const Instruction kRepeatCall = internalInstruction(OP_REPEAT_CALL);

// Makes `repeat` the machine's driver of repeated calls until the scope ends, however it ends.
class RepeatingScope {
 public:
  // Installs `repeat` only when it is non-null; the destructor always restores the previous
  // driver.
  RepeatingScope(VM& v, RepeatedCall* repeat) : v_(v), outer_(v.repeating) {
    if (repeat) v.repeating = repeat;
  }
  ~RepeatingScope() { v_.repeating = outer_; }
  RepeatingScope(const RepeatingScope&) = delete;
  RepeatingScope& operator=(const RepeatingScope&) = delete;

 private:
  VM& v_;
  RepeatedCall* const outer_;
};

}  // namespace

bool VM::callEntered(Closure* c, [[maybe_unused]] int32_t nargs, int32_t newBase, Value& out,
                     RepeatedCall* repeat) {
  NativeNesting nesting(*this);
  const size_t rootIndex = calls.size();
  // Called by a native (its frame has no code): the frame may return as any other plain one,
  // into the native's frame, which then points to the instruction that ends the loop (or
  // hands the result to the driver of repeated calls); the result goes to the slot of the
  // frame's base, the first above the top once it is left.
  const bool nativeCaller = rootIndex > 0 && calls.back().proto == nullptr;
  // The native's frame has no code, so its instruction pointer is aimed at an internal instruction
  // that either ends the loop or passes the result to the repeated-call driver.
  if (nativeCaller) calls.back().ip = repeat ? &kRepeatCall : &kLeaveLoop;
  const RepeatingScope driver(*this, repeat);
  assert(c->plainCallArgs == nargs);
  // For a native caller the target is relative to the native frame's base. For example, base 10
  // and newBase 13 give target 3, the slot at newBase.
  const int32_t target = !nativeCaller ? -1 : repeat ? CallInfo::kRepeatTarget : newBase - base;
  CallInfo& n = enterFrameChecked(c, ClosureRef::Borrowed, target, newBase, calls.end());
  n.root = true;
  n.plainReturn = nativeCaller;
  return runFrames(rootIndex, false, false, out);
}

// When notifyAllExceptions is set, the handler sees every error before traps are searched, which
// is why the final call is skipped in that case so it does not run twice.
bool VM::handleError(size_t rootIndex, bool raiseError) {
  Value err = lastError;
  if (notifyAllExceptions) callErrorHandler(err);
  bool hasTrap = false;
  // Scans frames from the top down to rootIndex for a frame with an active trap.
  for (size_t i = calls.size(); i-- > rootIndex;) {
    if (calls[i].ntraps > 0) {
      hasTrap = true;
      break;
    }
  }
  if (hasTrap) {
    while (calls.back().ntraps == 0) leaveFrame();
    CallInfo& c = calls.back();
    const Trap t = traps.back();
    traps.pop_back();
    --c.ntraps;
    const int32_t oldTop = top;
    base = t.stackBase;
    top = t.stackTop;
    // Slots between the restored top and the old top are nulled so they no longer hold references.
    for (int32_t i = oldTop - 1; i >= top; --i) stack[i].setNull();
    stack[base + t.target] = err;
    c.ip = t.handler;
    lastError = err;
    overflowing = false;  // the script has caught it
    return true;
  }
  if (raiseError && !notifyAllExceptions) callErrorHandler(err);
  while (calls.size() > rootIndex) leaveFrame();
  lastError = err;
  return false;
}

#define R(n) (stack[base + (n)])

// arg1 is the callee register, arg2 the offset of the first argument from base, arg3 the argument
// count and arg0 the result register. The callee is copied because writing the result may
// overwrite its register.
bool VM::callInstruction(Instruction in, int32_t rootIndex, Value& out, bool& suspend) {
  Value callee = R(in.arg1);
  const int32_t newBase = base + in.arg2;
  int32_t target = in.arg0;
  switch (callee._type) {
    case OT_CLOSURE: {
      Closure* clo = asClosure(callee);
      // The script closure gets a new frame and this loop continues in it. Its return writes the
      // target later.
      if (!startCall(clo, target, in.arg3, newBase, false)) return false;
      if (clo->proto->generator) {
        Generator* g = new Generator(ss, callee);
        Value gv(OT_GENERATOR, g);
        g->capture(this);
        R(target) = std::move(gv);
      }
      return true;
    }
    case OT_NATIVECLOSURE: {
      Value ret;
      if (!callNative(asNativeClosure(callee), in.arg3, newBase, ret, suspend)) return false;
      // A suspending native records the target register and root index that execute's ResumeVM
      // path reads back.
      if (suspend) {
        suspended = true;
        suspendedTarget = target;
        suspendedRootIndex = rootIndex;
        out = std::move(ret);
        return true;
      }
      R(target) = std::move(ret);
      return true;
    }
    case OT_CLASS: {
      Value inst, constructor;
      if (!createClassInstance(asClass(callee), inst, constructor)) return false;
      // The instance goes into the target before the constructor runs. The constructor is called
      // with target -1 and its `this` slot at newBase, so its return value never replaces the
      // instance.
      R(target) = inst;
      if (constructor._type == OT_CLOSURE) {
        stack[newBase] = inst;
        Closure* clo = asClosure(constructor);
        if (!startCall(clo, -1, in.arg3, newBase, false)) return false;
        if (clo->proto->generator) {
          Generator* g = new Generator(ss, constructor);
          Value keep(OT_GENERATOR, g);
          g->capture(this);
        }
      } else if (constructor._type == OT_NATIVECLOSURE) {
        stack[newBase] = inst;
        Value ignored;
        bool s = false;
        if (!callNative(asNativeClosure(constructor), in.arg3, newBase, ignored, s)) return false;
      }
      return true;
    }
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
      Value mm;
      if (getMetaMethod(callee, MT_CALL, mm)) {
        // The _call metamethod receives the callee itself followed by the arg3 arguments, so arg3
        // + 1 values are passed.
        push(callee);
        for (int32_t i = 0; i < in.arg3; ++i) push(Value(stack[newBase + i]));
        Value ret;
        if (!callMetaMethod(mm, in.arg3 + 1, ret)) return false;
        R(target) = std::move(ret);
        return true;
      }
      break;
    }
    default:
      break;
  }
  return raiseFormat("attempt to call '%s'", typeNameAscii(callee._type));
}

// Writes the function to register arg0 and its `this` to register arg3. A member found on a class
// is called with the caller's `this` (R(0)), but a method from the class default delegate gets the
// class itself.
bool VM::prepCall(Instruction in, const Value& key) {
  Value self = R(in.arg2);
  Value fn;
  bool callerThis = self._type == OT_CLASS;
  if (!getWithRoot(self, key, fn)) {
    // A class's own members are called with the caller's `this` (base-class calls); the
    // class default delegate's methods get the class.
    if (self._type != OT_CLASS || !asTable(ss->classDelegate)->get(key, fn)) {
      return raiseIndexError(key);
    }
    callerThis = false;
  }
  R(in.arg3) = callerThis ? Value(R(0)) : self;
  R(in.arg0) = std::move(fn);
  return true;
}

void VM::noteNoMember(const Class* cls, CallSiteCache& site) {
  // Only a locked class without _get is recorded. The serial lets a later change to the class
  // invalidate the note.
  if (!cls || !cls->locked || cls->metaMethods[MT_GET]._type != OT_NULL) return;
  site.noMemberClass = cls;
  site.noMemberSerial = cls->serial;
}

bool VM::rootThroughThis(const Value& self, const Value& key, uint32_t& hint, Value& fn) {
  // Falls back to the root table only when `self` is the frame's own `this`, and gives way to any
  // key the instance delegate defines.
  if (overflowing || rootTable._type != OT_TABLE || !rawEqual(self, stack[base])) return false;
  const Value& delegate = ss->instanceDelegate;
  if (delegate._type == OT_TABLE && asTable(delegate)->find(key)) return false;
  const Table::Node* n = asTable(rootTable)->findHinted(key, hint);
  if (!n) return false;
  fn = derefWeak(n->val);
  return true;
}

bool VM::compoundSlot(Instruction in) {
  Value self, operand;
  uint8_t op;
  const uint8_t stream = streamOpcode(in.op);
  if (stream == OP_COMPARITH) {
    // The comparison form packs two registers into arg1: the high 16 bits select `self` and the
    // low 16 bits the operand. For example, 0x00030005 gives R(3) and R(5).
    self = R((in.arg1 >> 16) & 0xFFFF);
    operand = R(in.arg1 & 0xFFFF);
    op = in.arg3;
  } else {
    self = R(in.arg1);
    // The other forms add arg3 read as a signed byte, so 0xFF adds -1.
    operand = Value::integer(static_cast<int8_t>(in.arg3));
    op = '+';
  }
  Value key = R(in.arg2);
  Value old;
  if (!getWithRoot(self, key, old)) return raiseIndexError(key);
  Value res;
  if (!arith(op, res, old, operand)) return false;
  set(self, key, res, true);
  // The postfix form yields the old value and the others yield the new one.
  R(in.arg0) = stream == OP_PINC ? std::move(old) : std::move(res);
  return true;
}

#undef R

}  // namespace sqvm
