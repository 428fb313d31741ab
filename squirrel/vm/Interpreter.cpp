// The execution loop: one handler per opcode of the table (OpcodeTable.h), the handlers of each
// family in a file of its own (loop/), included into VM::run; everything that can nest a call is
// a helper.

#include "squirrel/vm/Array.h"
#include "squirrel/vm/Class.h"
#include "squirrel/vm/EnterFrame.h"
#include "squirrel/vm/Generator.h"
#include "squirrel/vm/OpcodeTable.h"
#include "squirrel/vm/RunBudget.h"
#include "squirrel/vm/VM.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace sqvm {

namespace {

// The instruction being executed, the one before the next (`ip`), so that dispatching keeps
// one pointer; its fields are read where it lies, a byte load each. A handler that moves `ip`
// reads its own instruction's fields before it does, and one that reloads the frame (RELOAD)
// reads them no more unless the frame stayed the same. The code stays while a handler reads it:
// the running frame holds its function (or its caller's register does).
struct CurrentInstruction {
  const Instruction* const& next;

  int32_t arg1() const { return next[-1].arg1; }
  uint8_t op() const { return next[-1].op; }
  uint8_t arg0() const { return next[-1].arg0; }
  uint8_t arg2() const { return next[-1].arg2; }
  uint8_t arg3() const { return next[-1].arg3; }
  operator Instruction() const { return next[-1]; }
};

// A float result whose payload's low half is stored straight from the float register and its
// high half apart: an instruction that reads the value at once takes it from the store without
// waiting for a move through an integer register.
[[gnu::always_inline]] inline void storeFloat(Value& v, SQFloat f) {
  if (ISREFCOUNTED(v._type)) [[unlikely]] {
    v.setFloat(f);
    return;
  }
  v._type = OT_FLOAT;
  const uint32_t zero = 0;
  std::memcpy(reinterpret_cast<char*>(&v._unVal) + sizeof(SQFloat), &zero, sizeof zero);
  std::memcpy(&v._unVal, &f, sizeof f);
}
static_assert(sizeof(SQFloat) == 4 && sizeof(SQObjectValue) == 8);

// integerArith on a constant right operand, which for / and % the loader joins only when it is
// neither 0 nor -1: the quotient and remainder need no test.
[[gnu::always_inline]] inline bool constantArith(uint8_t op, SQInteger x, SQInteger k,
                                                 SQInteger& r) {
  if (op == '/') {
    r = x / k;
    return true;
  }
  if (op == '%') {
    r = x % k;
    return true;
  }
  return integerArith(op, x, k, r);
}

// A table's own slot by a literal of the running function: a string tries the node where it
// was found last first (see literalKeyHint).
[[gnu::always_inline]] inline Table::Node* findLiteralKey(const Table* t, const Value& literal) {
  if (literal._type == OT_STRING) [[likely]]
    return t->findLiteralString(literal);
  return t->find(literal);
}

// The class of an operator form (SQ_OPERATOR_FORMS), which decides what its handler does.
enum class OperatorClass { Arith, Bitwise, Compare, CompareJump };

// An operator form on the registers of its instruction (arg2 the left operand, arg1 the right
// one, arg0 the target, which may be an operand): true when it is done here and, for a
// comparison joined with its jump, the JZ after it taken; false leaves it to the stream's
// instruction. The fields are read where they are used, as a handler's own code would read them.
template <OperatorClass kClass, uint8_t kCode>
[[gnu::always_inline]] inline bool operatorForm(Value* regs, const Instruction*& ip) {
  const Value& a = regs[ip[-1].arg2];
  const Value& b = regs[ip[-1].arg1];
  if constexpr (kClass == OperatorClass::Arith) {
    return fastArith(kCode, a, b, regs[ip[-1].arg0]);
  } else if constexpr (kClass == OperatorClass::Bitwise) {
    if (a._type != OT_INTEGER || b._type != OT_INTEGER) return false;
    SQInteger r;
    integerBitwise(kCode, a.i(), b.i(), r);
    regs[ip[-1].arg0].setInteger(r);
    return true;
  } else if constexpr (kClass == OperatorClass::Compare) {
    if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
      regs[ip[-1].arg0].setBool(compareResult(kCode, integerOrder(a.i(), b.i())));
      return true;
    }
    if (a._type == OT_FLOAT && b._type == OT_FLOAT) {
      regs[ip[-1].arg0].setBool(floatCompare(kCode, a.f(), b.f()));
      return true;
    }
    return false;
  } else {
    bool r;
    if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
      r = compareResult(kCode, integerOrder(a.i(), b.i()));
    } else if (a._type == OT_FLOAT && b._type == OT_FLOAT) {
      r = floatCompare(kCode, a.f(), b.f());
    } else if (a._type == OT_STRING && b._type == OT_STRING) {
      r = compareResult(kCode, stringOrder(a, b));
    } else {
      return false;
    }
    regs[ip[-1].arg0].setBool(r);
    budget::chargeStep();
    ++ip;
    if (!r) ip += ip[-1].arg1;  // the JZ's offset
    return true;
  }
}

// An operator form whose right operand is the constant of the load joined with it (its arg1: an
// integer, or a float's bits with kFloat), on the left operand in the load's arg2 when that has
// the constant's type: true when it is done here, the result in the register of the load's arg3,
// a joined jump taken and `ip` past the form; false leaves the load and the form to run as they
// stand. Bitwise operators take no float. The fields are read where they are used, as a
// handler's own code would read them.
template <bool kFloat, OperatorClass kClass, uint8_t kCode>
[[gnu::always_inline]] inline bool constantForm(Value* regs, const Instruction*& ip) {
  if constexpr (kFloat && kClass == OperatorClass::Bitwise) {
    return false;
  } else {
    const Value& a = regs[ip[-1].arg2];
    if (a._type != (kFloat ? OT_FLOAT : OT_INTEGER)) return false;
    if constexpr (kClass == OperatorClass::Compare || kClass == OperatorClass::CompareJump) {
      const bool r = kFloat ? floatCompare(kCode, a.f(), std::bit_cast<float>(ip[-1].arg1))
                            : compareResult(kCode, integerOrder(a.i(), ip[-1].arg1));
      regs[ip[-1].arg3].setBool(r);
      if constexpr (kClass == OperatorClass::CompareJump) {
        budget::chargeStep();
        const int32_t skip = r ? 0 : ip[1].arg1;
        ip += 1 + skip;
      }
    } else if constexpr (kFloat) {
      SQFloat f;
      if (!floatArith(kCode, a.f(), std::bit_cast<float>(ip[-1].arg1), f)) return false;
      storeFloat(regs[ip[-1].arg3], f);
    } else if constexpr (kClass == OperatorClass::Arith) {
      SQInteger i;
      if (!constantArith(kCode, a.i(), ip[-1].arg1, i)) return false;
      regs[ip[-1].arg3].setInteger(i);
    } else {
      SQInteger i;
      integerBitwise(kCode, a.i(), ip[-1].arg1, i);
      regs[ip[-1].arg3].setInteger(i);
    }
    ++ip;
    budget::chargeStep();
    return true;
  }
}

// constantForm for arithmetic on a float constant whose left operand is an integer, made a float
// first as the general path makes it (`i * 0.125`, `x.tointeger() / 16.0`); tried once the
// float operand's form has failed. The barrier makes the operand's type be read again here:
// when the compiler kept the type that constantForm tested in a register for this test, the
// float's path compared it after a load of its own, an instruction more on every float operand.
template <OperatorClass kClass, uint8_t kCode>
[[gnu::always_inline]] inline bool integerOnFloatConstant(Value* regs, const Instruction*& ip) {
  if constexpr (kClass != OperatorClass::Arith) {
    return false;
  } else {
    asm volatile("" ::: "memory");
    const Value& a = regs[ip[-1].arg2];
    if (a._type != OT_INTEGER) return false;
    SQFloat f;
    if (!floatArith(kCode, static_cast<SQFloat>(a.i()), std::bit_cast<float>(ip[-1].arg1), f))
      return false;
    storeFloat(regs[ip[-1].arg3], f);
    ++ip;
    budget::chargeStep();
    return true;
  }
}

// A table's own slot by a literal of any type, and by a string literal tried first at the node
// where it was found last.
[[gnu::always_inline]] inline Table::Node* findAnyKey(const Table* t, const Value& literal) {
  return t->find(literal);
}
[[gnu::always_inline]] inline Table::Node* findStringLiteralKey(const Table* t,
                                                                const Value& literal) {
  return t->findLiteralString(literal);
}

}  // namespace

[[gnu::always_inline]] inline bool VM::reuseFrameFast(Closure* cl, int32_t nargs) {
  FunctionProto* p = cl->proto;
  CallInfo& f = calls.back();
  if (cl->plainCallArgs != nargs || (f.ntraps | f.vargsCount) != 0) {
    return false;
  }
  // Within the slots made so far, and no debug hook (see fastFrameTop).
  const int32_t newTop = base + p->stackSize;
  if (newTop > fastFrameTop) [[unlikely]]
    return false;
  SQObject callee;
  callee._type = OT_CLOSURE;
  callee._unVal.raw = 0;
  callee._unVal.pRefCounted = cl;
  ++f.ncalls;
  f.setClosure(callee);
  f.proto = p;
  f.ip = p->code.data();
  f.literals = p->literals.data();
  const int32_t oldTop = top;
  top = newTop;
  if (newTop < oldTop) releaseSlots(newTop, oldTop);
  return true;
}

// A function found in a slot of table `t` goes to the call's function register and `t` to its
// `this` register. The table is counted first, so that the slot outlives the release of the
// function register's old value; that register may be the table's own.
// A closure, the common case, is stored without testing its type again.
[[gnu::always_inline]] inline void VM::takeTableSlot(Table* t, const Value& slot, Value& fn,
                                                     Value& thisReg) {
  addRef(t);
  if (slot._type == OT_CLOSURE) {
    addRef(slot._unVal.pRefCounted);
    fn.adoptReference(OT_CLOSURE, slot._unVal.pRefCounted);
  } else {
    fn = slot;
  }
  thisReg.adoptReference(OT_TABLE, t);
}

// The next repeated call's `this` and arguments, which `rc.next` has named, over what the
// slots from `args` on hold. The call before, run in the same frame, leaves the root table as
// `this` most often.
[[gnu::always_inline]] inline void VM::writeRepeatedArgs(const RepeatedCall& rc, Value* args) {
  if (args[0]._type != rootTable._type || args[0]._unVal.raw != rootTable._unVal.raw) {
    args[0] = rootTable;
  }
  args[1] = *rc.nextArgs[0];
  args[2] = *rc.nextArgs[1];
}

// A function's result, taken from its register before the frame is left. One in a slot that
// leaving releases (at or above the caller's top) is moved: the release would drop the slot's
// reference right after a copy took one.
[[gnu::always_inline]] inline void VM::takeResult(Value& src, int32_t prevTop, Value& res) {
  if (!ISREFCOUNTED(src._type)) {
    res._type = src._type;
    res._unVal = src._unVal;
  } else if (&src >= &stack[prevTop]) {
    res = std::move(src);
  } else {
    res = src;
  }
}

// The running frame, its next instruction and its registers live in locals. The value stack
// never moves, so `regs` stays valid until the frame changes: after anything that may enter or
// leave a frame (calls, returns, generators) the three are read again with RELOAD. The frame's
// own `ip` is brought up to date (SYNC_IP) by every instruction that may call out, so errors,
// hooks, generators, traps and returns into the frame see the instruction being executed.
#define R(n) (regs[(n)])
// clang-format off
#define RELOAD()          \
  do {                    \
    c = &calls.back();    \
    ip = c->ip;           \
    regs = &stack[base];  \
  } while (0)
// Each handler jumps straight to the next one (a computed goto, so every handler has its own
// indirect jump for the predictor). Such a jump runs no destructors: NEXT stands only where no
// value with one is alive (clang refuses it otherwise); everywhere else `continue` leaves the
// scopes and dispatches at the top of the loop.
// The opcode is read from memory, which takes one machine instruction, rather than from the
// loaded word.
#define NEXT()                             \
  do {                                     \
    budget::chargeStep();                  \
    const uint8_t nextOp = ip->op;         \
    ++ip;                                  \
    goto* kJump[nextOp];                   \
  } while (0)
// The frame's `ip` is written by the handlers that may need it seen: every one that can call
// out of the loop (natives, metamethods, errors, hooks, generators, traps, calls) writes it
// first, while the short ones that only move values and jump leave it, and their general paths
// go through handlers that write it.
#define SYNC_IP() (c->ip = ip)
// Leaves a frame whose return is plain (CallInfo::plainReturn), giving `res` to the caller's
// target register; `prevTop`, `target` and `oldTop` are the frame's, read before.
// A frame of repeated calls (CallInfo::kRepeatTarget) goes to repeat_return instead; the
// common case, a result for a register, takes one test.
#define LEAVE_PLAIN_FRAME_SLOTS()           \
  do {                                      \
    const int32_t callerBase = c->prevBase; \
    base = callerBase;                      \
    top = prevTop;                          \
    calls.popBack(c);                       \
    releaseSlots(prevTop, oldTop);          \
    --c;                                    \
    ip = c->ip;                             \
    regs = &stack[callerBase];              \
  } while (0)
#define LEAVE_PLAIN_FRAME(res)                       \
  do {                                               \
    if (target >= 0) [[likely]] {                    \
      LEAVE_PLAIN_FRAME_SLOTS();                     \
      R(target) = std::move(res);                    \
    } else if (target == -1) {                       \
      LEAVE_PLAIN_FRAME_SLOTS();                     \
    } else {                                         \
      repeatResult = std::move(res);                 \
      goto repeat_return;                            \
    }                                                \
  } while (0)
// clang-format on
// Opens each family of handlers (loop/*.h), which stand in a block of their own in the loop.
#define HANDLERS

// The loop starts at a cache line, so that where its handlers fall against the processor's
// fetch blocks depends on its own code only: a change elsewhere in the library that moved its
// start by 48 bytes had made the integer loops of loops_math about a sixth slower.
[[gnu::aligned(64)]] VM::LoopExit VM::run(int32_t rootIndex, Value& out) {
  CallInfo* c;
  const Instruction* ip;
  Value* regs;
  const CurrentInstruction in{ip};
  // The key of a PREPCALL or PREPCALLK, set by the handler's entry for its form.
  const Value* prepKey;
  // The result of a frame of repeated calls, taken to repeat_return.
  Value repeatResult;
  // One jump table entry per value of the opcode byte, made from the opcode table; the values
  // after the last opcode are invalid, so that dispatching needs no range check.
#define JUMP_ROW(NAME, STREAM) &&L_OP_##NAME,
#define JUMP_FORM(KIND, FORM, STREAM, CLASS, CODE) &&L_OP_##KIND##_##FORM,
#define JUMP_KIND(KIND, STREAM) SQ_OPERATOR_FORMS(JUMP_FORM, KIND)
  // clang-format off
  static const void* const kJump[] = {
      SQ_OPCODE_TABLE(JUMP_ROW, JUMP_KIND)
      &&L_OP_INVALID, &&L_OP_INVALID, &&L_OP_INVALID, &&L_OP_INVALID,
      &&L_OP_INVALID, &&L_OP_INVALID, &&L_OP_INVALID};
  // clang-format on
#undef JUMP_KIND
#undef JUMP_FORM
#undef JUMP_ROW
  static_assert(sizeof(kJump) / sizeof(kJump[0]) == 256);
  RELOAD();
  for (;;) {
    NEXT();
#include "squirrel/vm/loop/Calls.h"
#include "squirrel/vm/loop/ConstantForms.h"
#include "squirrel/vm/loop/LoopSteps.h"
#include "squirrel/vm/loop/Operators.h"
#include "squirrel/vm/loop/Returns.h"
#include "squirrel/vm/loop/Slots.h"
#include "squirrel/vm/loop/Values.h"
  }
}

#undef HANDLERS
#undef LEAVE_PLAIN_FRAME
#undef LEAVE_PLAIN_FRAME_SLOTS
#undef NEXT
#undef SYNC_IP
#undef RELOAD
#undef R

}  // namespace sqvm
