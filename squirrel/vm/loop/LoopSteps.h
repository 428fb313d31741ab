#pragma once

// Handlers of the execution loop (included into VM::run, see Interpreter.cpp): jumps, steps of
// locals and the forms that join a loop's step with its jump back and its test, foreach.

HANDLERS {
L_OP_JMP:
  ip += in.arg1();
  NEXT();
L_OP_JNZ:
  if (!isFalse(R(in.arg0()))) ip += in.arg1();
  NEXT();
L_OP_JZ:
  if (isFalse(R(in.arg0()))) ip += in.arg1();
  NEXT();
L_OP_AND:
  if (isFalse(R(in.arg2()))) {
    R(in.arg0()) = R(in.arg2());
    ip += in.arg1();
  }
  NEXT();
L_OP_OR:
  if (!isFalse(R(in.arg2()))) {
    R(in.arg0()) = R(in.arg2());
    ip += in.arg1();
  }
  NEXT();
L_OP_INCL:
L_OP_PINCL : {
  Value& a = R(in.arg1());
  const int32_t step = static_cast<int8_t>(in.arg3());
  if (a._type == OT_INTEGER) {
    const SQInteger old = a.i();
    a.setInteger(static_cast<SQInteger>(static_cast<uint32_t>(old) + static_cast<uint32_t>(step)));
    if (in.op() == OP_INCL) {
      R(in.arg0()) = R(in.arg1());
    } else {
      R(in.arg0()).setInteger(old);
    }
    NEXT();
  }
}
L_OP_PLAIN_INCL:
L_OP_PLAIN_PINCL:
  SYNC_IP();
  {
    Value old = R(in.arg1());
    Value res;
    if (!arith('+', res, old, Value::integer(static_cast<int8_t>(in.arg3())))) {
      return LoopExit::Error;
    }
    R(in.arg1()) = res;
    const bool prefix = streamOpcode(in.op()) == OP_INCL;
    R(in.arg0()) = prefix ? std::move(res) : std::move(old);
    continue;
  }
L_OP_INCL_THEN_JMP:
L_OP_PINCL_THEN_JMP : {
  Value& a = R(in.arg1());
  // Anything but an integer takes the plain instruction's path; the JMP then runs alone.
  if (a._type != OT_INTEGER) goto L_OP_INCL;
  const SQInteger old = a.i();
  const int32_t step = static_cast<int8_t>(in.arg3());
  a.setInteger(static_cast<SQInteger>(static_cast<uint32_t>(old) + static_cast<uint32_t>(step)));
  if (in.op() == OP_INCL_THEN_JMP) {
    R(in.arg0()) = R(in.arg1());
  } else {
    R(in.arg0()).setInteger(old);
  }
  budget::chargeStep();
  ++ip;
  goto L_OP_JMP;
}
L_OP_INCL_THEN_LOOP:
L_OP_PINCL_THEN_LOOP : {
  // The local and the step's target are written as the step writes them, then the
  // test's registers as the test writes them; a register the test overwrites anyway is
  // skipped. The local is not the target, the constant's register nor (for the joined
  // constant) the comparison's other operand: the loader checked that.
  Value& a = R(in.arg1());
  if (a._type != OT_INTEGER) goto L_OP_INCL;
  const SQInteger old = a.i();
  const SQInteger now = static_cast<SQInteger>(
      static_cast<uint32_t>(old) + static_cast<uint32_t>(static_cast<int8_t>(in.arg3())));
  a._unVal.raw = payloadOf(now);
  const SQInteger stepResult = in.op() == OP_INCL_THEN_LOOP ? now : old;
  const Instruction* head = ip + 1 + ip->arg1;
  const Instruction* test = head;
  SQInteger limit;
  const Instruction* jz;
  budget::chargeStep();
  budget::chargeStep();
  if (test->op >= OP_INTK_THEN) {
    limit = test->arg1;
    const uint8_t constantReg = test->arg0;
    test = head + 1;
    if (in.arg0() != constantReg && in.arg0() != test->arg0) R(in.arg0()).setInteger(stepResult);
    if (constantReg != test->arg0) R(constantReg).setInteger(limit);
    jz = head + 2;
    budget::chargeStep();
  } else {
    R(in.arg0()).setInteger(stepResult);
    const Value& b = R(test->arg1);
    if (b._type != OT_INTEGER) {
      // The test runs as it stands, after the jump.
      ip = head;
      NEXT();
    }
    limit = b.i();
    jz = head + 1;
  }
  const bool r = compareResult(test->arg3, integerOrder(now, limit));
  R(test->arg0).setBool(r);
  ip = jz + 1;
  if (!r) ip += jz->arg1;
  NEXT();
}
// The local is stepped and compared with the limit at the loop's test, arg2 instructions
// back; the register that the step, the limit and the comparison share takes the
// comparison's result, the only one of their values left when the loop runs on. One body
// for the prefix and the postfix step of each comparison `code`.
#define STEP_THEN_LOOPK(code)                                                          \
  {                                                                                    \
    Value& a = R(in.arg1());                                                           \
    if (a._type != OT_INTEGER) goto L_OP_INCL;                                         \
    const uint32_t step = static_cast<uint32_t>(static_cast<int8_t>(in.arg3()));       \
    const SQInteger now = static_cast<SQInteger>(static_cast<uint32_t>(a.i()) + step); \
    a._unVal.raw = payloadOf(now);                                                     \
    const Instruction* head = ip - 1 - in.arg2();                                      \
    const bool r = compareResult(code, integerOrder(now, head->arg1));                 \
    R(in.arg0()).setBool(r);                                                           \
    budget::chargeStep();                                                              \
    budget::chargeStep();                                                              \
    budget::chargeStep();                                                              \
    ip = head + 3;                                                                     \
    if (!r) ip += head[2].arg1;                                                        \
    NEXT();                                                                            \
  }
L_OP_INCL_THEN_LOOPK_G:
L_OP_PINCL_THEN_LOOPK_G:
  STEP_THEN_LOOPK(0)
L_OP_INCL_THEN_LOOPK_GE:
L_OP_PINCL_THEN_LOOPK_GE:
  STEP_THEN_LOOPK(2)
L_OP_INCL_THEN_LOOPK_L:
L_OP_PINCL_THEN_LOOPK_L:
  STEP_THEN_LOOPK(3)
L_OP_INCL_THEN_LOOPK_LE:
L_OP_PINCL_THEN_LOOPK_LE:
  STEP_THEN_LOOPK(4)
#undef STEP_THEN_LOOPK
L_OP_FOREACH : {
  // An array's next element is read here; the iterator is the next index.
  if (R(in.arg0())._type == OT_ARRAY) {
    Value* const k = &R(in.arg2());  // key, value, iterator registers
    const SQInteger from = k[2]._type == OT_INTEGER ? k[2].i() : 0;
    const auto& vals = asArray(R(in.arg0()))->values;
    if (from < 0 || static_cast<size_t>(from) >= vals.size()) {
      ip += in.arg1();
      NEXT();
    }
    k[0].setInteger(from);
    k[1] = derefWeak(vals[static_cast<size_t>(from)]);
    k[2].setInteger(from + 1);
    ++ip;
    NEXT();
  }
}
L_OP_PLAIN_FOREACH:
  SYNC_IP();
  {
    ForeachStep step;
    if (!foreachStep(in, step)) return LoopExit::Error;
    RELOAD();
    if (step == ForeachStep::Produced) {
      ++ip;
    } else if (step == ForeachStep::Ended) {
      ip += in.arg1();
    } else {
      // The generator's frame is now current; its yield or return lands in the value
      // register and execution goes on at POSTFOREACH of this frame.
    }
    continue;
  }
L_OP_POSTFOREACH:
  SYNC_IP();
  {
    const Value& g = R(in.arg0());
    if (g._type == OT_GENERATOR && asGenerator(g)->state == Generator::State::Dead) {
      ip += in.arg1() - 1;
    }
    continue;
  }
}
