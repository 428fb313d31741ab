#pragma once

// One machine (the root machine or a thread): its value stack, call stack, exception traps and
// the execution loop. All threads of a state share one SharedState.

#include "squirrel/vm/CallInfo.h"
#include "squirrel/vm/Closure.h"
#include "squirrel/vm/Collectable.h"
#include "squirrel/vm/SharedState.h"
#include "squirrel/vm/StableStack.h"

#include <string>
#include <vector>

namespace sqvm {

inline constexpr int32_t kMaxNativeCalls = 100;
// The same for all threads of a state together: a thread that calls a new thread, which calls
// another, ... nests loops on the one native stack although each machine counts only its own.
inline constexpr int32_t kMaxNativeCallsAllThreads = 2 * kMaxNativeCalls;
// The slots a native's frame needs above its arguments and free variables: room a native may
// use without asking (sq_reservestack asks for more).
inline constexpr int32_t kNativeStackOverhead = 16;

// The most value slots and frames one machine may use. Both stacks reserve that much address
// space when the machine is made and never move (StableStack.h), so a reference to a register
// or a frame survives every call. A script frame that would not fit below the limits less a
// spare fails with "stack overflow"; the spare is left for the pushes of metamethod arguments,
// for natives and for the error handler that reports the overflow.
inline constexpr size_t kMaxStackSlots = size_t{1} << 20;
inline constexpr size_t kMaxCallFrames = size_t{1} << 18;
inline constexpr size_t kSpareStackSlots = size_t{1} << 14;
inline constexpr size_t kSpareCallFrames = 1024;

enum class ExecType { Call, ResumeGenerator, ResumeVM, ResumeThrowVM };

// A script closure that the machine's own code calls over and over with the same number of
// arguments (a sort's comparator), through VM::callRepeated. When a call that took the short
// path returns an integer, the execution loop hands it to `next` instead of leaving: `next`
// either takes it, points `nextArgs` at the next call's arguments after `this` (the root table)
// and returns true, and the loop writes them over what the slots hold (the last call's
// arguments when the next call runs in the same frame) and runs that call; or returns false,
// and the loop ends with that result. `next` runs only where the next frame fits, so it may
// change its caller's state; it must not call into the machine, and nothing runs between its
// return and the writes, so `nextArgs` may point into a container. `taken` tells the caller
// whether `next` took the result it was last given.
struct RepeatedCall {
  static constexpr int32_t kArgs = 2;
  Closure* closure;
  bool (*next)(RepeatedCall& self, SQInteger result);
  const Value* nextArgs[kArgs] = {};
  bool taken = false;
};
enum class RaiseError { No, Yes };

struct VM final : Collectable {
  StableStack<Value> stack;  // slots at or above `top` are null
  int32_t top = 0;
  int32_t base = 0;
  StableStack<CallInfo> calls;
  std::vector<Trap> traps;
  std::vector<Value> vargs;
  Value rootTable;
  Value errorHandler;
  Value debugHook;  // set by setDebugHook
  // The highest top a frame entered on the short path may reach: within the slots made so far
  // and below the spare room, or -1 (no frame) while a debug hook is set, since the short path
  // makes no hook calls, and under plain paths.
  int32_t fastFrameTop = -1;
  Value lastError;
  // The driver of the innermost callRepeated running on this machine.
  RepeatedCall* repeating = nullptr;
  SQUserPointer foreignPtr = nullptr;
  int32_t nativeCalls = 0;
  bool notifyAllExceptions = false;
  bool debugHookRunning = false;
  bool errorHandlerRunning = false;
  // Set from a stack overflow until a script catches the error, a call completes normally or
  // the outermost execution loop ends. Meanwhile no metamethod is called, a metamethod's failure
  // is not passed over for a fallback, and no other error replaces the overflow. Otherwise each
  // level of a recursion through metamethods would try its fallbacks (a failing `_get` falls
  // back to the root table, whose delegate may call `_get` again), and unwinding would take time
  // exponential in the depth instead of ending with the overflow.
  bool overflowing = false;
  // Suspension of the whole machine by a native (threads).
  bool suspended = false;
  int32_t suspendedTarget = -1;
  int32_t suspendedRootIndex = 0;
  bool suspendedRaiseError = false;
  Value wakeupValue;

  VM(SharedState* s, int32_t stackSize);
  ~VM() override;
  void finalize() override;
  void markChildren(Marker& m) override;

  // Stack access; indexes are absolute.
  void ensureStack(size_t n) {
    if (n > stack.size()) growStack(n);
  }
  void push(const Value& v) {
    if (static_cast<size_t>(top) >= stack.size()) growStack(top + 1);
    stack[top++] = v;
  }
  void push(Value&& v) {
    if (static_cast<size_t>(top) >= stack.size()) growStack(top + 1);
    stack[top++] = std::move(v);
  }
  void pushNull() { push(Value()); }
  void pop(int32_t n) {
    while (n-- > 0 && top > 0) stack[--top].setNull();
  }
  Value& stackTop() { return stack[top - 1]; }
  // Host index (1-based from the frame base, negative from the top) to absolute.
  int32_t absIndex(int32_t idx) const { return idx < 0 ? top + idx : base + idx - 1; }
  Value& at(int32_t idx) { return stack[absIndex(idx)]; }
  void setTop(int32_t newTop);

  // Errors: set the last error (always returns false, so `return raise(...)` reads well).
  bool raise(const Value& err);
  bool raise(const char* ascii);
  bool raiseFormat(const char* fmt, ...);
  bool raiseIndexError(const Value& key);
  bool raiseCompareError(const Value& a, const Value& b);
  bool raiseParamType(int param, SQObjectType got, int32_t expectedMask);
  bool raiseOverflow(const char* ascii);
  void callErrorHandler(const Value& err);

  // Calls.
  bool call(const Value& closure, int32_t nargs, int32_t stackBase, Value& out, bool raiseError);
  bool execute(const Value& closure, int32_t nargs, int32_t stackBase, Value& out, bool raiseError,
               ExecType et = ExecType::Call);
  bool startCall(Closure* c, int32_t target, int32_t nargs, int32_t newBase, bool tailCall);
  // False, with "stack overflow" raised, when a new frame whose slots end at `newTop` does not
  // fit. Natives and the error handler may use the spare, script frames may not; a tail call
  // reuses its frame.
  enum class FrameKind { Script, TailCall, Native };
  bool frameFits(int64_t newTop, FrameKind kind);
  bool callNative(NativeClosure* nc, int32_t nargs, int32_t newBase, Value& ret, bool& suspend);
  // Calls a metamethod whose `nparams` arguments (this first) are on top of the stack, and
  // pops them.
  bool callMetaMethod(const Value& fn, int32_t nparams, Value& out);
  bool getMetaMethod(const Value& obj, MetaMethod mm, Value& out) const;
  // Calls `fn` with the given arguments (the first is `this`). They are copied before the
  // first push: an argument may be a table slot or an array element that the call changes.
  template <typename... Args>
  bool callWith(const Value& fn, Value& out, const Args&... args) {
    Value copies[] = {Value(args)...};
    for (Value& a : copies) push(std::move(a));
    return callMetaMethod(fn, static_cast<int32_t>(sizeof...(Args)), out);
  }
  // Calls the script closure `c` from the machine's own code (a sort's comparator) with `args`
  // (this first), as call(closure, ..., false) would with them pushed. The caller's reference
  // keeps `c` alive. A plain call that fits goes by the short path: the arguments are copied
  // straight to the new frame's slots above the top, whose return releases them. Those slots
  // are assigned, not just written: above a native's top lie registers of the script frame that
  // called the native, which hold counted references.
  template <typename... Args>
  [[gnu::always_inline]] bool callClosure(Closure* c, Value& out, const Args&... args) {
    constexpr int32_t nargs = static_cast<int32_t>(sizeof...(Args));
    const int32_t newBase = top;
    if (c->plainCallArgs == nargs && newBase + c->stackSize <= fastFrameTop &&
        calls.roomForOneCommitted(calls.end()) && nativeCalls < kMaxNativeCalls &&
        ss->nativeCalls < kMaxNativeCallsAllThreads) [[likely]] {
      Value* slot = &stack[newBase];
      ((*slot++ = args), ...);
      return callEntered(c, nargs, newBase, out, nullptr);
    }
    const Value closure(OT_CLOSURE, c);
    return callWith(closure, out, args...);
  }
  // callClosure for the calls of `rc.closure` that `rc` drives: this call has `args`, and
  // while the calls take the short path and return integers, the next ones are made in the
  // same execution loop as `rc.next` asks. `out` is the result of the last call made, which
  // `rc.next` has taken when it set `rc.taken`. Errors, hooks and stack infos inside the calls
  // are those of callClosure's calls.
  template <typename... Args>
  [[gnu::always_inline]] bool callRepeated(RepeatedCall& rc, Value& out, const Args&... args) {
    constexpr int32_t nargs = static_cast<int32_t>(sizeof...(Args));
    static_assert(nargs == 1 + RepeatedCall::kArgs);
    Closure* c = rc.closure;
    const int32_t newBase = top;
    rc.taken = false;
    if (c->plainCallArgs == nargs && newBase + c->stackSize <= fastFrameTop &&
        calls.roomForOneCommitted(calls.end()) && nativeCalls < kMaxNativeCalls &&
        ss->nativeCalls < kMaxNativeCallsAllThreads) [[likely]] {
      Value* slot = &stack[newBase];
      ((*slot++ = args), ...);
      return callEntered(c, nargs, newBase, out, &rc);
    }
    const Value closure(OT_CLOSURE, c);
    return callWith(closure, out, args...);
  }
  enum class Meta { Absent, Failed, Done };
  // Calls the metamethod `mm` of `obj` if it has one.
  template <typename... Args>
  Meta tryMeta(const Value& obj, MetaMethod mm, Value& out, const Args&... args) {
    Value fn;
    if (!getMetaMethod(obj, mm, fn)) return Meta::Absent;
    if (overflowing) return Meta::Failed;
    return callWith(fn, out, args...) ? Meta::Done : Meta::Failed;
  }
  // Adds a member to a class: through its _newmember when it has one, else directly.
  bool addClassMember(const Value& cls, const Value& key, const Value& val, const Value* attrs,
                      bool isStatic);
  bool createClassInstance(Class* c, Value& inst, Value& constructor);
  void leaveFrame() {
    CallInfo& c = calls.back();
    if (c.ntraps || c.generator ||
        (c.ownsVargs() && vargs.size() != static_cast<size_t>(c.vargsBase))) [[unlikely]] {
      leaveFrameExtras(c);
    }
    const int32_t oldTop = top;
    base = c.prevBase;
    top = c.prevTop;
    calls.pop_back();
    releaseSlots(top, oldTop);
  }
  // Drops the counted references of the slots [from, to), the highest first, which is all a
  // slot at or above the top needs: a frame writes each of its registers before reading it,
  // and whoever raises the top over slots by other means (setTop) writes them. The stack never
  // moves, so the pointers hold while a released object's destructor runs. The number of slots
  // a return releases depends on the call site: a loop, whose exit the branch history predicts,
  // rather than a jump on the number, which is mispredicted whenever returns from different
  // sites alternate. Most returns have four slots or more, which go first without a loop.
  [[gnu::always_inline]] void releaseSlots(int32_t from, int32_t to) {
    Value* const low = stack.begin() + from;
    Value* v = stack.begin() + to;
    if (to - from >= 4) {
      v[-1].dropReference();
      v[-2].dropReference();
      v[-3].dropReference();
      v[-4].dropReference();
      v -= 4;
    }
    while (v > low) (--v)->dropReference();
  }
  // releaseSlots for the slots above the arguments of a frame kept for its next call (a
  // repeated call's): the same few every time, so each is tested without a loop, still the
  // highest first.
  [[gnu::always_inline]] void releaseFewSlots(int32_t from, int32_t to) {
    Value* const low = stack.begin() + from;
    switch (to - from) {
      case 4:
        low[3].dropReference();
        [[fallthrough]];
      case 3:
        low[2].dropReference();
        [[fallthrough]];
      case 2:
        low[1].dropReference();
        [[fallthrough]];
      case 1:
        low[0].dropReference();
        [[fallthrough]];
      case 0:
        return;
      default:
        releaseSlots(from, to);
    }
  }
  // leaveFrame for the frame of a native that ended, `c`, which has nothing but its slots to
  // release.
  [[gnu::always_inline]] void leaveNativeFrame(CallInfo& c) {
    const int32_t oldTop = top;
    base = c.prevBase;
    top = c.prevTop;
    calls.popBack(&c);
    releaseSlots(top, oldTop);
  }
  void enterNative();
  // False, with "Native stack overflow" raised, when no further loop or native may nest.
  bool nestingFits();

  // Values.
  bool get(const Value& self, const Value& key, Value& dest, bool raw);
  bool getWithRoot(const Value& self, const Value& key, Value& dest);
  bool set(const Value& self, const Value& key, const Value& val, bool fetchRoot);
  bool newSlot(const Value& self, const Value& key, const Value& val, bool isStatic);
  bool deleteSlot(const Value& self, const Value& key, Value& removed);
  bool exists(const Value& container, const Value& key);
  bool arith(uint8_t op, Value& target, const Value& a, const Value& b);
  bool bitwise(uint8_t op, Value& target, const Value& a, const Value& b);
  bool compare(const Value& a, const Value& b, int32_t& result);
  bool compareOp(uint8_t op, const Value& a, const Value& b, bool& result);
  bool negate(Value& target, const Value& a);
  bool toString(const Value& o, Value& out);
  bool typeOf(const Value& o, Value& out);
  bool clone(const Value& self, Value& out);
  bool stringConcat(const Value& a, const Value& b, Value& out);
  bool getVararg(const CallInfo& c, const Value& index, Value& out);
  bool getParent(const Value& o, Value& out);
  bool setDelegateOp(const Value& self, const Value& delegate);

  // Frames and debug information.
  CallInfo* ci() { return calls.empty() ? nullptr : &calls.back(); }
  int32_t frameLine(const CallInfo& c) const;
  void callDebugHook(int type, int32_t forcedLine = 0);
  // The frames running when a hook is set return through the hook's calls.
  void setDebugHook(const Value& hook) {
    debugHook = hook;
    if (hook._type != OT_NULL) {
      for (CallInfo& f : calls) f.plainReturn = false;
    }
    updateFastFrameTop();
  }

  SharedState& state() const { return *ss; }
  // Chooses the paths of the state's machines (SharedState::paths); on a new state only, before
  // anything is loaded or another thread made.
  void setPaths(Paths paths);

 private:
  enum class LoopExit { Error, Return, Suspend };
  enum class ForeachStep { Produced, Ended, Generator };
  LoopExit run(int32_t rootIndex, Value& out);
  bool handleError(size_t rootIndex, bool raiseError);
  // Runs the frames from `rootIndex` on until the first of them returns (execute's loop).
  bool runFrames(size_t rootIndex, bool raiseError, bool pendingError, Value& out);
  // callClosure's short path: enters the frame of `c`, whose arguments are in place from
  // `newBase`, and runs it. callClosure has made enterFrameFast's checks. With `repeat`
  // (callRepeated), the calls that follow are made in the same loop.
  bool callEntered(Closure* c, int32_t nargs, int32_t newBase, Value& out, RepeatedCall* repeat);
  void growStack(size_t n);
  void updateFastFrameTop();
  bool foreachStep(Instruction in, ForeachStep& step);
  // The traps, varargs and generator of a frame being left.
  void leaveFrameExtras(CallInfo& c);
  // startCall for the common case (a plain call with exactly the parameters, no bound
  // environment, no debug hook); null when that case does not apply and startCall must decide.
  // The frame is made at `at`, which is calls.end() (the running frame plus one, in the loop).
  CallInfo* enterFrameFast(Closure* c, ClosureRef ref, int32_t target, int32_t nargs,
                           int32_t newBase, CallInfo* at);
  // enterFrameFast's frame for a caller that has made its checks (the number of arguments, the
  // room for the slots and for one more frame).
  CallInfo& enterFrameChecked(Closure* c, ClosureRef ref, int32_t target, int32_t newBase,
                              CallInfo* at);
  // startCall for a tail call in the common case (as enterFrameFast, from a frame without traps
  // or varargs): the running frame becomes the callee's, which it owns (the caller's register
  // that held it is overwritten); false when startCall must decide. The arguments are in place.
  bool reuseFrameFast(Closure* cl, int32_t nargs);
  void takeResult(Value& src, int32_t prevTop, Value& res);
  void takeTableSlot(Table* t, const Value& slot, Value& fn, Value& thisReg);
  void writeRepeatedArgs(const RepeatedCall& rc, Value* args);
  bool fallbackGet(const Value& self, const Value& key, Value& dest);
  bool declareClass(Instruction in);
  bool newSlotA(Instruction in);
  bool createClosure(Instruction in);
  bool callInstruction(Instruction in, int32_t rootIndex, Value& out, bool& suspend);
  bool prepCall(Instruction in, const Value& key);
  // Remembers in `site` that instances of `cls` lack the name the instruction fetches, when the
  // class is locked and has no _get (the name then always goes to the fallbacks).
  static void noteNoMember(const Class* cls, CallSiteCache& site);
  // prepCall's fetch for an instance that lacks the name and has no _get: when the instance is
  // `this` and the name is not in the instances' default delegate but in the root table's own
  // slots, that slot (`hint` remembers its node); false leaves the fetch to prepCall.
  bool rootThroughThis(const Value& self, const Value& key, uint32_t& hint, Value& fn);
  bool compoundSlot(Instruction in);
};

// Counts one nested execution loop or native call for the duration of a scope. When the
// outermost one ends, an overflow being unwound is over too.
class NativeNesting {
 public:
  explicit NativeNesting(VM& v) : v_(v) {
    ++v_.nativeCalls;
    ++v_.ss->nativeCalls;
  }
  ~NativeNesting() {
    --v_.ss->nativeCalls;
    if (--v_.nativeCalls == 0) v_.overflowing = false;
  }
  NativeNesting(const NativeNesting&) = delete;
  NativeNesting& operator=(const NativeNesting&) = delete;

 private:
  VM& v_;
};

inline VM* asThread(const SQObject& o) { return static_cast<VM*>(o._unVal.pRefCounted); }

// Equality of `==`: identity, numbers across integer and float (never metamethods).
bool isEqual(const SQObject& a, const SQObject& b);

// Applies a comparison sub-operation (> 0, >= 2, < 3, <= 4) to a three-way result; inlined
// always, as the execution loop's fused forms take it with the operation read at run time.
[[gnu::always_inline]] inline bool compareResult(uint8_t op, int32_t d) {
  switch (op) {
    case 0:
      return d > 0;
    case 2:
      return d >= 0;
    case 3:
      return d < 0;
    default:
      return d <= 0;
  }
}

// compareResult(op, floatOrder(a, b)) without the three-way value between them: a < b already
// implies different bits.
[[gnu::always_inline]] inline bool floatCompare(uint8_t op, SQFloat a, SQFloat b) {
  const bool same = std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
  switch (op) {
    case 0:
      return !same && !(a < b);
    case 2:
      return same || !(a < b);
    case 3:
      return a < b;
    default:
      return same || a < b;
  }
}

// Integer arithmetic with 32-bit wrap-around. False for a division or modulo by zero and for an
// unknown operator: the caller raises the error.
inline bool integerArith(uint8_t op, SQInteger x, SQInteger y, SQInteger& r) {
  const uint32_t ux = static_cast<uint32_t>(x);
  const uint32_t uy = static_cast<uint32_t>(y);
  switch (op) {
    case '+':
      r = static_cast<SQInteger>(ux + uy);
      return true;
    case '-':
      r = static_cast<SQInteger>(ux - uy);
      return true;
    case '*':
      r = static_cast<SQInteger>(ux * uy);
      return true;
    case '/':
      if (y == 0) return false;
      // INT_MIN / -1 traps on the original; the wrapped quotient is the defined result.
      r = y == -1 ? static_cast<SQInteger>(0u - ux) : x / y;
      return true;
    case '%':
      if (y == 0) return false;
      r = y == -1 ? 0 : x % y;
      return true;
    default:
      return false;
  }
}

// Float + - * / (each result rounded to single precision). False for other operators.
inline bool floatArith(uint8_t op, SQFloat x, SQFloat y, SQFloat& r) {
  switch (op) {
    case '+':
      r = x + y;
      return true;
    case '-':
      r = x - y;
      return true;
    case '*':
      r = x * y;
      return true;
    case '/':
      r = x / y;
      return true;
    default:
      return false;
  }
}

// An arithmetic operator on two numbers, the common case done in place; false when it needs
// the general path (other types, a division or modulo by zero, float modulo).
// `target` may be one of the operands.
[[gnu::always_inline]] inline bool fastArith(uint8_t op, const Value& a, const Value& b,
                                             Value& target) {
  if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
    SQInteger r;
    if (!integerArith(op, a.i(), b.i(), r)) return false;
    target.setInteger(r);
    return true;
  }
  if (a._type == OT_FLOAT && b._type == OT_FLOAT) {
    SQFloat r;
    if (!floatArith(op, a.f(), b.f(), r)) return false;
    target.setFloat(r);
    return true;
  }
  return false;
}

// fastArith for an integer and a float, the integer made a float first; false for anything
// else. Apart from fastArith, which every arithmetic form inlines: only the general form, which
// they all fall back to, tries it.
inline bool mixedArith(uint8_t op, const Value& a, const Value& b, Value& target) {
  if ((a._type | b._type) != (OT_INTEGER | OT_FLOAT)) return false;
  SQFloat r;
  if (!floatArith(op, a.toFloat(), b.toFloat(), r)) return false;
  target.setFloat(r);
  return true;
}

// Bitwise operators (& 0, | 2, ^ 3, << 4, >> 5, >>> 6); shift counts use their low 5 bits.
// False for an unknown operator.
inline bool integerBitwise(uint8_t op, SQInteger x, SQInteger y, SQInteger& r) {
  const uint32_t shift = static_cast<uint32_t>(y) & 31u;
  switch (op) {
    case 0:
      r = x & y;
      return true;
    case 2:
      r = x | y;
      return true;
    case 3:
      r = x ^ y;
      return true;
    case 4:
      r = static_cast<SQInteger>(static_cast<uint32_t>(x) << shift);
      return true;
    case 5:
      r = x >> shift;
      return true;
    case 6:
      r = static_cast<SQInteger>(static_cast<uint32_t>(x) >> shift);
      return true;
    default:
      return false;
  }
}

// The script text of a value the way printing shows it (without metamethods).
std::u16string plainText(const SQObject& o);
// Float text in the C runtime's %g convention of the original platform.
std::string formatFloat(double v, int precision);
std::u16string toU16(const std::string& ascii);

}  // namespace sqvm
