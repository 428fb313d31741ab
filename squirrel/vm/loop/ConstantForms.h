#pragma once

// Handlers of the execution loop (included into VM::run, see Interpreter.cpp): a constant load
// joined with the operator form after it, made for every form of SQ_OPERATOR_FORMS from one
// body per constant type. Each form FORM has three:
// - LOAD..._THEN_FORM: the load, then FORM's own handler by a direct jump;
// - ...K_STORE_THEN_FORM: the constant's register written (the form's target is another one),
//   then ...K_THEN_FORM;
// - ...K_THEN_FORM: the form on the left operand in the load's arg2 and the constant, into the
//   target in its arg3 (constantForm), when the operand has the constant's type, or for
//   arithmetic on a float constant an integer (integerOnFloatConstant); anything else runs the
//   load and the form as they stand.

HANDLERS {
// clang-format off
#define INT_CONSTANT_FORMS(a, FORM, STREAM, CLASS, CODE)                            \
  L_OP_LOADINT_THEN_##FORM:                                                         \
    R(in.arg0()).setInteger(in.arg1());                                             \
    budget::chargeStep();                                                           \
    ++ip;                                                                           \
    goto L_OP_##FORM;                                                               \
  L_OP_INTK_STORE_THEN_##FORM:                                                      \
    R(in.arg0()).setInteger(in.arg1());                                             \
  L_OP_INTK_THEN_##FORM:                                                            \
    if (constantForm<false, OperatorClass::CLASS, CODE>(regs, ip)) NEXT();          \
    goto L_OP_LOADINT_THEN_##FORM;
#define FLOAT_CONSTANT_FORMS(a, FORM, STREAM, CLASS, CODE)                          \
  L_OP_LOADFLOAT_THEN_##FORM:                                                       \
    R(in.arg0()).setFloat(std::bit_cast<float>(in.arg1()));                         \
    budget::chargeStep();                                                           \
    ++ip;                                                                           \
    goto L_OP_##FORM;                                                               \
  L_OP_FLOATK_STORE_THEN_##FORM:                                                    \
    R(in.arg0()).setFloat(std::bit_cast<float>(in.arg1()));                         \
  L_OP_FLOATK_THEN_##FORM:                                                          \
    if (constantForm<true, OperatorClass::CLASS, CODE>(regs, ip)) NEXT();           \
    if (integerOnFloatConstant<OperatorClass::CLASS, CODE>(regs, ip)) NEXT();       \
    goto L_OP_LOADFLOAT_THEN_##FORM;
  // clang-format on
  SQ_OPERATOR_FORMS(INT_CONSTANT_FORMS, _)
  SQ_OPERATOR_FORMS(FLOAT_CONSTANT_FORMS, _)
#undef FLOAT_CONSTANT_FORMS
#undef INT_CONSTANT_FORMS
}
