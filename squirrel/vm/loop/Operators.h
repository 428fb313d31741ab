#pragma once

// Handlers of the execution loop (included into VM::run, see Interpreter.cpp): equality,
// arithmetic, bitwise operators and comparisons, with their operator forms (SQ_OPERATOR_FORMS)
// and the compound assignments to locals.

HANDLERS {
L_OP_EQ:
L_OP_NE : {
  const Value& b = in.arg3() ? c->literals[in.arg1()] : R(in.arg1());
  const Value& a = R(in.arg2());
  // Values of one type are equal when they are the same value (isEqual's first case).
  const bool eq = a._type == b._type ? rawEqual(a, b) : isEqual(a, b);
  R(in.arg0()).setBool(in.op() == OP_EQ ? eq : !eq);
  NEXT();
}
L_OP_EQJZ:
L_OP_NEJZ : {
  const Value& b = in.arg3() ? c->literals[in.arg1()] : R(in.arg1());
  const Value& a = R(in.arg2());
  const bool eq = a._type == b._type ? rawEqual(a, b) : isEqual(a, b);
  const bool r = in.op() == OP_EQJZ ? eq : !eq;
  R(in.arg0()).setBool(r);
  budget::chargeStep();
  ++ip;
  if (!r) ip += in.arg1();  // the JZ's offset
  NEXT();
}
L_OP_PLAIN_EQ:
L_OP_PLAIN_NE : {
  const Value& b = in.arg3() ? c->literals[in.arg1()] : R(in.arg1());
  const bool eq = isEqual(R(in.arg2()), b);
  R(in.arg0()).setBool(in.op() == OP_PLAIN_EQ ? eq : !eq);
  NEXT();
}
L_OP_ARITH : {
  if (fastArith(in.arg3(), R(in.arg2()), R(in.arg1()), R(in.arg0()))) NEXT();
  if (mixedArith(in.arg3(), R(in.arg2()), R(in.arg1()), R(in.arg0()))) NEXT();
L_OP_PLAIN_ARITH:
  SYNC_IP();
  Value res;
  if (!arith(in.arg3(), res, R(in.arg2()), R(in.arg1()))) return LoopExit::Error;
  R(in.arg0()) = std::move(res);
  continue;
}
L_OP_BITW : {
  const Value& a = R(in.arg2());
  const Value& b = R(in.arg1());
  SQInteger r;
  if (a._type == OT_INTEGER && b._type == OT_INTEGER &&
      integerBitwise(in.arg3(), a.i(), b.i(), r)) {
    R(in.arg0()).setInteger(r);
    NEXT();
  }
}
L_OP_PLAIN_BITW:
  SYNC_IP();
  {
    Value res;
    if (!bitwise(in.arg3(), res, R(in.arg2()), R(in.arg1()))) return LoopExit::Error;
    R(in.arg0()) = std::move(res);
    continue;
  }
L_OP_CMP : {
  const Value& a = R(in.arg2());
  const Value& b = R(in.arg1());
  int32_t order;
  if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
    order = integerOrder(a.i(), b.i());
  } else if (a._type == OT_FLOAT && b._type == OT_FLOAT) {
    order = floatOrder(a.f(), b.f());
  } else if (a._type == OT_STRING && b._type == OT_STRING) {
    order = stringOrder(a, b);
  } else {
    SYNC_IP();
    if (!compare(a, b, order)) return LoopExit::Error;
  }
  R(in.arg0()).setBool(compareResult(in.arg3(), order));
  NEXT();
}
L_OP_PLAIN_CMP:
  SYNC_IP();
  {
    int32_t order;
    if (!compare(R(in.arg2()), R(in.arg1()), order)) return LoopExit::Error;
    R(in.arg0()).setBool(compareResult(in.arg3(), order));
    NEXT();
  }
L_OP_NEG : {
  // A number is negated here (an integer wraps); anything else may call a metamethod.
  const Value& a = R(in.arg1());
  if (a._type == OT_INTEGER) {
    R(in.arg0()).setInteger(static_cast<SQInteger>(0u - static_cast<uint32_t>(a.i())));
    NEXT();
  }
  if (a._type == OT_FLOAT) {
    R(in.arg0()).setFloat(-a.f());
    NEXT();
  }
}
L_OP_PLAIN_NEG:
  SYNC_IP();
  {
    Value res;
    if (!negate(res, R(in.arg1()))) return LoopExit::Error;
    R(in.arg0()) = std::move(res);
    continue;
  }
L_OP_NOT:
  R(in.arg0()).setBool(isFalse(R(in.arg1())));
  NEXT();
L_OP_BWNOT:
  SYNC_IP();
  {
    if (R(in.arg1())._type != OT_INTEGER) {
      raiseFormat("attempt to perform a bitwise op on a %s", typeNameAscii(R(in.arg1())._type));
      return LoopExit::Error;
    }
    R(in.arg0()).setInteger(~R(in.arg1()).i());
    continue;
  }
  // The operator forms: the common operand types here, anything else by the stream's
  // instruction (the operator is still in arg3).
// clang-format off
#define OPERATOR_FORM(a, FORM, STREAM, CLASS, CODE)                                 \
  L_OP_##FORM:                                                                      \
    if (operatorForm<OperatorClass::CLASS, CODE>(regs, ip)) NEXT();                 \
    goto L_OP_##STREAM;
  // clang-format on
  SQ_OPERATOR_FORMS(OPERATOR_FORM, _)
#undef OPERATOR_FORM
L_OP_COMPARITHL : {
  // The local is updated and its new value copied to the target.
  if (fastArith(in.arg3(), R(in.arg1()), R(in.arg2()), R(in.arg1()))) {
    R(in.arg0()) = R(in.arg1());
    NEXT();
  }
L_OP_PLAIN_COMPARITHL:
  SYNC_IP();
  Value res;
  if (!arith(in.arg3(), res, R(in.arg1()), R(in.arg2()))) return LoopExit::Error;
  R(in.arg1()) = res;
  R(in.arg0()) = std::move(res);
  continue;
}
// A compound assignment to a local per operator: the local keeps its number type, so only
// its payload changes.
#define LOCAL_ARITH_FORM(sym)                                                            \
  {                                                                                      \
    Value& a = R(in.arg1());                                                             \
    const Value& b = R(in.arg2());                                                       \
    if (a._type == OT_INTEGER && b._type == OT_INTEGER) {                                \
      SQInteger r;                                                                       \
      if (!integerArith(sym, a.i(), b.i(), r)) goto L_OP_COMPARITHL;                     \
      a._unVal.raw = payloadOf(r);                                                       \
      R(in.arg0()).setInteger(r);                                                        \
      NEXT();                                                                            \
    }                                                                                    \
    SQFloat r;                                                                           \
    if (a._type != OT_FLOAT || b._type != OT_FLOAT || !floatArith(sym, a.f(), b.f(), r)) \
      goto L_OP_COMPARITHL;                                                              \
    storeFloat(a, r);                                                                    \
    storeFloat(R(in.arg0()), r);                                                         \
    NEXT();                                                                              \
  }
L_OP_ADDL:
  LOCAL_ARITH_FORM('+')
L_OP_SUBL:
  LOCAL_ARITH_FORM('-')
L_OP_MULL:
  LOCAL_ARITH_FORM('*')
L_OP_DIVL:
  LOCAL_ARITH_FORM('/')
L_OP_MODL:
  LOCAL_ARITH_FORM('%')
#undef LOCAL_ARITH_FORM
}
