#pragma once

// Handlers of the execution loop (included into VM::run, see Interpreter.cpp): returns, and the
// forms whose result a return gives back at once.

HANDLERS {
L_OP_RETURN : {
  // Returns to a script frame of this loop, without traps, varargs (the frame's are the
  // last ones on the list), a generator to clean up or a hook to call, are done here.
  if (c->plainReturn) [[likely]] {
  return_plain : {
    const int32_t prevTop = c->prevTop;
    const int32_t target = c->target;
    const int32_t oldTop = top;
    Value res;
    if (in.arg0() != 0xFF) takeResult(R(in.arg1()), prevTop, res);
    LEAVE_PLAIN_FRAME(res);
  }
    NEXT();
  }
L_OP_PLAIN_RETURN : {
  SYNC_IP();
  if (debugHook._type != OT_NULL && !debugHookRunning) {
    for (int32_t i = c->ncalls; i > 0; --i) callDebugHook('r');
    c = &calls.back();
  }
  Value res;
  if (in.arg0() != 0xFF) takeResult(R(in.arg1()), c->prevTop, res);
  const bool root = c->root;
  const int32_t target = c->target;
  leaveFrame();
  if (root) {
    out = std::move(res);
    return LoopExit::Return;
  }
  RELOAD();
  if (target != -1) R(target) = std::move(res);
}
  NEXT();
}
L_OP_MOVE_THEN_RETURN:
  // The return that further moves of the register and jumps reach gives back the moved
  // register: a plain one returns the move's source (arg0 is never 0xFF here), and the
  // frame's registers, which leaving drops, stay unwritten. Any other return goes the whole
  // way, the move first, so that hooks see the return's line.
  if (c->plainReturn) [[likely]]
    goto return_plain;
  R(in.arg0()) = R(in.arg1());
  NEXT();
L_OP_LOADINT_THEN_RETURN:
L_OP_LOADNEGINT_THEN_RETURN:
  if (c->plainReturn) [[likely]] {
    {
      const uint32_t k = static_cast<uint32_t>(in.arg1());
      const int32_t prevTop = c->prevTop;
      const int32_t target = c->target;
      const int32_t oldTop = top;
      for (int i = in.arg2(); i > 0; --i) budget::chargeStep();
      Value res =
          Value::integer(static_cast<SQInteger>(in.op() == OP_LOADNEGINT_THEN_RETURN ? 0u - k : k));
      LEAVE_PLAIN_FRAME(res);
    }
    NEXT();
  }
  R(in.arg0()).setInteger(in.arg1());
  NEXT();
L_OP_JMP_THEN_RETURN:
  ip += in.arg1();
  budget::chargeStep();
  ++ip;
  goto L_OP_RETURN;
  // An arithmetic result that the RETURN after it gives back goes straight to the caller;
  // anything but a plain return of the common operand types takes the stream's instruction,
  // and then the RETURN.
#define ARITH_THEN_RETURN_FORM(sym)                                     \
  {                                                                     \
    bool returned = false;                                              \
    if (c->plainReturn) [[likely]] {                                    \
      Value res;                                                        \
      if (fastArith(sym, R(in.arg2()), R(in.arg1()), res)) [[likely]] { \
        const int32_t prevTop = c->prevTop;                             \
        const int32_t target = c->target;                               \
        const int32_t oldTop = top;                                     \
        LEAVE_PLAIN_FRAME(res);                                         \
        returned = true;                                                \
      }                                                                 \
    }                                                                   \
    if (returned) NEXT();                                               \
    goto L_OP_ARITH;                                                    \
  }
L_OP_ADD_THEN_RETURN:
  ARITH_THEN_RETURN_FORM('+')
L_OP_SUB_THEN_RETURN:
  ARITH_THEN_RETURN_FORM('-')
L_OP_MUL_THEN_RETURN:
  ARITH_THEN_RETURN_FORM('*')
L_OP_DIV_THEN_RETURN:
  ARITH_THEN_RETURN_FORM('/')
L_OP_MOD_THEN_RETURN:
  ARITH_THEN_RETURN_FORM('%')
#undef ARITH_THEN_RETURN_FORM
}
