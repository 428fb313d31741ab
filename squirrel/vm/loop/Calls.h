#pragma once

// Handlers of the execution loop (included into VM::run, see Interpreter.cpp): calls, the
// fetches of the function to call, and the ends of the loops that natives run script functions
// in (callEntered, callRepeated).

HANDLERS {
L_OP_TAILCALL:
  SYNC_IP();
  {
    const Value& callee = R(in.arg1());
    if (callee._type == OT_CLOSURE && !asClosure(callee)->proto->generator) {
      bool entered;
      {
        Value clo = callee;
        for (int32_t i = 0; i < in.arg3(); ++i) R(i) = R(in.arg2() + i);
        entered = reuseFrameFast(asClosure(clo), in.arg3()) ||
                  startCall(asClosure(clo), c->target, in.arg3(), base, true);
      }
      if (!entered) return LoopExit::Error;
      RELOAD();
      NEXT();
    }
  }
L_OP_CALL:
  SYNC_IP();
  {
    const Value& callee = R(in.arg1());
    if (callee._type == OT_CLOSURE) {
      const ClosureRef ref = in.arg1() < in.arg2() ? ClosureRef::Borrowed : ClosureRef::Owned;
      // The new frame's first instruction and registers come from the closure and the base
      // at hand rather than back from the frame and the machine just written, so that
      // dispatching its first instruction does not wait on those stores.
      Closure* cl = asClosure(callee);
      const int32_t newBase = base + in.arg2();
      if (CallInfo* n = enterFrameFast(cl, ref, in.arg0(), in.arg3(), newBase, c + 1)) {
        c = n;
        ip = cl->code;
        regs = &stack[newBase];
        NEXT();
      }
    }
    // A native below its arguments: its frame cannot reach the register that holds it,
    // so the call borrows it there.
    if (callee._type == OT_NATIVECLOSURE && in.arg1() < in.arg2()) {
      // A number's tointeger() or tofloat() computed here where the call would succeed
      // (the native's frame and nesting fit), leaving what the call leaves: one step
      // charged, no failure pending, the slot the native returns its result in empty.
      const NativeClosure* nc = asNativeClosure(callee);
      if (nc->conversion != NumberConversion::None && in.arg3() == 1) {
        const int32_t newBase = base + in.arg2();
        const Value& self = stack[newBase];
        if ((self._type == OT_INTEGER || self._type == OT_FLOAT) &&
            newBase + 1 + kNativeStackOverhead <= static_cast<int32_t>(stack.size()) &&
            calls.roomForOneCommitted(calls.end()) && nativeCalls < kMaxNativeCalls &&
            ss->nativeCalls < kMaxNativeCallsAllThreads) [[likely]] {
          const bool isFloat = self._type == OT_FLOAT;
          const SQFloat f = self.f();
          const SQInteger i = self.i();
          budget::chargeStep();
          overflowing = false;
          stack[newBase + 1].setNull();
          if (nc->conversion == NumberConversion::ToInteger) {
            R(in.arg0()).setInteger(isFloat ? floatToInt(f) : i);
          } else {
            R(in.arg0()).setFloat(isFloat ? f : static_cast<SQFloat>(i));
          }
          NEXT();
        }
      }
      bool ok;
      bool suspend = false;
      {
        const int32_t target = in.arg0();
        Value ret;
        ok = callNative(asNativeClosure(callee), in.arg3(), base + in.arg2(), ret, suspend);
        if (ok && suspend) {
          suspended = true;
          suspendedTarget = target;
          suspendedRootIndex = rootIndex;
          out = std::move(ret);
        } else if (ok) {
          R(target) = std::move(ret);
        }
      }
      if (!ok) return LoopExit::Error;
      if (suspend) return LoopExit::Suspend;
      RELOAD();
      NEXT();
    }
    if (callee._type == OT_CLASS) {
      // An instance whose constructor is a plain script function, or that has none.
      enum class Made { No, Instance, Frame, Error } made = Made::No;
      {
        Class* cls = asClass(callee);
        Value ctor;
        cls->constructor(ctor);
        if (ctor._type == OT_NULL ||
            (ctor._type == OT_CLOSURE && !asClosure(ctor)->proto->generator)) {
          Value inst(OT_INSTANCE, cls->createInstance());
          const int32_t newBase = base + in.arg2();
          R(in.arg0()) = inst;
          made = Made::Instance;
          if (ctor._type == OT_CLOSURE) {
            stack[newBase] = std::move(inst);
            Closure* clo = asClosure(ctor);
            // The instance in the caller's target register holds its class, whose
            // constructor cannot change once the class is locked.
            const ClosureRef ref = in.arg0() < in.arg2() ? ClosureRef::Borrowed : ClosureRef::Owned;
            made = enterFrameFast(clo, ref, -1, in.arg3(), newBase, c + 1) ||
                           startCall(clo, -1, in.arg3(), newBase, false)
                       ? Made::Frame
                       : Made::Error;
          }
        }
      }
      if (made == Made::Error) return LoopExit::Error;
      if (made == Made::Frame) RELOAD();
      if (made != Made::No) NEXT();
    }
  }
L_OP_PLAIN_CALL : {
  SYNC_IP();
  bool suspend = false;
  if (!callInstruction(in, rootIndex, out, suspend)) return LoopExit::Error;
  if (suspend) return LoopExit::Suspend;
  RELOAD();
  NEXT();
}
L_OP_PLAIN_TAILCALL:
  SYNC_IP();
  {
    const Value& callee = R(in.arg1());
    if (callee._type == OT_CLOSURE && !asClosure(callee)->proto->generator) {
      bool entered;
      {
        Value clo = callee;
        for (int32_t i = 0; i < in.arg3(); ++i) R(i) = R(in.arg2() + i);
        entered = startCall(asClosure(clo), c->target, in.arg3(), base, true);
      }
      if (!entered) return LoopExit::Error;
      RELOAD();
      NEXT();
    }
  }
  goto L_OP_PLAIN_CALL;
  // A function in a slot of a table (a global through the root table as `this`) is fetched
  // straight away; everything else takes the general path with the constant key, which is
  // picked here, so that the constant form tests no opcode. `find` finds the key in a table.
#define PREPCALLK_FORM(find)                                                    \
  {                                                                             \
    const Value& self = R(in.arg2());                                           \
    if (self._type == OT_TABLE) {                                               \
      if (const Table::Node* n = find(asTable(self), c->literals[in.arg1()])) { \
        /* A closure first: the store then knows the slot's type. */            \
        if (n->val._type == OT_CLOSURE) [[likely]] {                            \
          takeTableSlot(asTable(self), n->val, R(in.arg0()), R(in.arg3()));     \
          NEXT();                                                               \
        }                                                                       \
        if (n->val._type != OT_WEAKREF) {                                       \
          takeTableSlot(asTable(self), n->val, R(in.arg0()), R(in.arg3()));     \
          NEXT();                                                               \
        }                                                                       \
      }                                                                         \
    }                                                                           \
    prepKey = &c->literals[in.arg1()];                                          \
    goto prepcall_key;                                                          \
  }
L_OP_PREPCALLK:
  PREPCALLK_FORM(findAnyKey)
L_OP_PREPCALLK_STRING:
  PREPCALLK_FORM(findStringLiteralKey)
#undef PREPCALLK_FORM
L_OP_PREPCALL:
  prepKey = &R(in.arg1());
prepcall_key : {
  SYNC_IP();
  const Value& key = *prepKey;
  // A table's own slot or an instance's member, or for an instance that is `this` a slot
  // of the root table: fetched here, with the object as `this`.
  bool found = false;
  {
    const Value& self = R(in.arg2());
    if (self._type == OT_TABLE) {
      if (const Table::Node* n = asTable(self)->find(key)) {
        if (n->val._type != OT_WEAKREF) [[likely]] {
          takeTableSlot(asTable(self), n->val, R(in.arg0()), R(in.arg3()));
        } else {
          Value fn = derefWeak(n->val);
          R(in.arg3()) = self;
          R(in.arg0()) = std::move(fn);
        }
        found = true;
      }
    } else if (self._type == OT_INSTANCE) {
      Value fn;
      if (in.op() == OP_PREPCALLK || in.op() == OP_PREPCALLK_STRING) {
        // A member (remembered per instruction), else, for a class known to lack it, the
        // root table's slot when the instance is `this`.
        const Instance* inst = asInstance(self);
        const Class* cls = inst->cls;
        MemberCache& member = c->proto->memberCacheAt(ip - 1);
        if (cls && member.cls == cls && member.serial == cls->serial) [[likely]] {
          const SQInteger i = member.member & kMemberIndexMask;
          const Value& m = (member.member & kMemberField) ? inst->fields[i] : cls->methods[i].val;
          if (m._type != OT_WEAKREF) [[likely]] {
            Value f(m);
            R(in.arg3()) = self;
            R(in.arg0()) = std::move(f);
            goto prepcall_done;
          }
          fn = derefWeak(m);
          found = true;
        } else if (cls) {
          CallSiteCache& site = c->proto->callSiteAt(ip - 1);
          if (site.noMemberClass != cls || site.noMemberSerial != cls->serial) {
            found = cachedMemberMiss(inst, key, member, fn);
            if (!found) noteNoMember(cls, site);
          }
          if (!found && site.noMemberClass == cls)
            found = rootThroughThis(self, key, site.slotHint, fn);
        }
      } else {
        found = asInstance(self)->get(key, fn);
      }
      if (found) {
        R(in.arg3()) = self;
        R(in.arg0()) = std::move(fn);
      }
    } else if (key._type == OT_STRING && (self._type == OT_INTEGER || self._type == OT_FLOAT ||
                                          self._type == OT_STRING || self._type == OT_ARRAY)) {
      // A method of a number, string or array by name: the type's default delegate
      // holds it (a name is never an index). Picked here: defaultDelegate, a call and a
      // switch over every type, cost a number method's call about 28 instructions.
      const Value& delegate = self._type == OT_STRING  ? ss->stringDelegate
                              : self._type == OT_ARRAY ? ss->arrayDelegate
                                                       : ss->numberDelegate;
      if (delegate._type == OT_TABLE) {
        if (const Table::Node* n = asTable(delegate)->findString(key)) {
          Value fn(n->val);
          R(in.arg3()) = self;
          R(in.arg0()) = std::move(fn);
          found = true;
        }
      }
    }
  }
  if (found) NEXT();
  goto prepcall_general;
prepcall_done:
  NEXT();
}
L_OP_PLAIN_PREPCALLK:
  prepKey = &c->literals[in.arg1()];
  goto prepcall_general;
L_OP_PLAIN_PREPCALL:
  prepKey = &R(in.arg1());
prepcall_general:
  SYNC_IP();
  if (!prepCall(in, Value(*prepKey))) return LoopExit::Error;
  continue;
L_OP_LEAVE_LOOP:
  out = std::move(stack[top]);
  return LoopExit::Return;
repeat_return : {
  // `c` is a plain frame of repeated calls that returned `repeatResult`. When the call
  // took the short path and its result is an integer, the driver takes it and writes the
  // next call's arguments over this call's, and the next call runs in this frame, which
  // is what leaving it and entering the next would make of it: the rest of its slots
  // released, the first instruction next. A tail call has changed the frame's function
  // (ncalls), and a debug hook set meanwhile wants frames of its own (fastFrameTop).
  RepeatedCall& rc = *repeating;
  const bool sameFrame = repeatResult._type == OT_INTEGER && c->ncalls == 1 &&
                         base + rc.closure->stackSize <= fastFrameTop;
  if (sameFrame) {
    releaseFewSlots(base + rc.closure->plainCallArgs, top);
    if (rc.next(rc, repeatResult.i())) {
      writeRepeatedArgs(rc, &stack[base]);
      overflowing = false;
      ip = rc.closure->code;
      c->ip = ip;
      NEXT();
    }
  }
  const int32_t callerBase = c->prevBase;
  const int32_t prevTop = c->prevTop;
  const int32_t oldTop = top;
  base = callerBase;
  top = prevTop;
  calls.popBack(c);
  releaseSlots(prevTop, oldTop);
  --c;
  ip = c->ip;
  regs = &stack[callerBase];
  // The driver has seen the result and stopped the calls: the loop ends with it.
  if (sameFrame) {
    out = std::move(repeatResult);
    return LoopExit::Return;
  }
  // Anything else goes to the native's frame, whose instruction hands it on.
  stack[prevTop] = std::move(repeatResult);
  NEXT();
}
L_OP_REPEAT_CALL : {
  // `c` is the native's frame. The next call's frame begins where the result lies, and it
  // is entered here as callRepeated would enter it, when it would take the short path.
  RepeatedCall& rc = *repeating;
  Value* const args = &stack[top];
  Closure* const callee = rc.closure;
  if (args->_type == OT_INTEGER && top + callee->stackSize <= fastFrameTop &&
      calls.roomForOneCommitted(c + 1) && rc.next(rc, args->i())) {
    writeRepeatedArgs(rc, args);
    // What the end of the loop of a separate call would have done.
    overflowing = false;
    CallInfo& n =
        enterFrameChecked(callee, ClosureRef::Borrowed, CallInfo::kRepeatTarget, top, c + 1);
    n.root = true;
    c = &n;
    ip = n.ip;
    regs = &stack[base];
    NEXT();
  }
  out = std::move(*args);
  return LoopExit::Return;
}
}
