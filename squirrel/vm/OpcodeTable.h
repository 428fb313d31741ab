#pragma once

// Every opcode the execution loop runs, in the order of their numbers: the stream's instructions,
// then the machine's own forms that loading writes over them (FunctionProto.cpp), then the plain
// forms. The opcode enumeration (FunctionProto.h), the stream instruction each form stands for
// (streamOpcode, which writing a function out uses), the loop's jump table and the names of its
// handlers' labels are all made from this one table.
//
//   X(NAME, STREAM)  opcode OP_NAME, handled at the loop's label L_NAME, stands for OP_STREAM
//   K(KIND, STREAM)  a constant load joined with each operator form below, in their order:
//                    OP_KIND_FORM (OP_INTK_THEN_ADD, ...), handled at L_KIND_FORM
//
// clang-format off
#define SQ_OPCODE_TABLE(X, K)                                                                    \
  /* The stream's instructions, numbered as the compiled file numbers them. */                  \
  X(LINE, LINE) X(LOAD, LOAD) X(LOADINT, LOADINT) X(LOADFLOAT, LOADFLOAT) X(DLOAD, DLOAD)        \
  X(TAILCALL, TAILCALL) X(CALL, CALL) X(PREPCALL, PREPCALL) X(PREPCALLK, PREPCALLK)             \
  X(GETK, GETK) X(MOVE, MOVE) X(NEWSLOT, NEWSLOT) X(DELETE, DELETE) X(SET, SET) X(GET, GET)     \
  X(EQ, EQ) X(NE, NE) X(ARITH, ARITH) X(BITW, BITW) X(RETURN, RETURN) X(LOADNULLS, LOADNULLS)   \
  X(LOADROOTTABLE, LOADROOTTABLE) X(LOADBOOL, LOADBOOL) X(DMOVE, DMOVE) X(JMP, JMP)             \
  X(JNZ, JNZ) X(JZ, JZ) X(LOADFREEVAR, LOADFREEVAR) X(VARGC, VARGC) X(GETVARGV, GETVARGV)       \
  X(NEWTABLE, NEWTABLE) X(NEWARRAY, NEWARRAY) X(APPENDARRAY, APPENDARRAY)                       \
  X(GETPARENT, GETPARENT) X(COMPARITH, COMPARITH) X(COMPARITHL, COMPARITHL) X(INC, INC)         \
  X(INCL, INCL) X(PINC, PINC) X(PINCL, PINCL) X(CMP, CMP) X(EXISTS, EXISTS)                     \
  X(INSTANCEOF, INSTANCEOF) X(AND, AND) X(OR, OR) X(NEG, NEG) X(NOT, NOT) X(BWNOT, BWNOT)       \
  X(CLOSURE, CLOSURE) X(YIELD, YIELD) X(RESUME, RESUME) X(FOREACH, FOREACH)                     \
  X(POSTFOREACH, POSTFOREACH) X(DELEGATE, DELEGATE) X(CLONE, CLONE) X(TYPEOF, TYPEOF)           \
  X(PUSHTRAP, PUSHTRAP) X(POPTRAP, POPTRAP) X(THROW, THROW) X(CLASS, CLASS)                     \
  X(NEWSLOTA, NEWSLOTA)                                                                         \
  /* One opcode per operator (ARITH, BITW, CMP by their arg3), the comparisons also joined */   \
  /* with the JZ after them that tests their result (the JZ stays in place): SQ_OPERATOR_FORMS */\
  SQ_OPERATOR_FORMS(SQ_OPERATOR_ROW, X)                                                         \
  /* A constant load, then the operator form after it without a second dispatch; the form */   \
  /* stays in place for jumps that land on it. */                                               \
  K(LOADINT_THEN, LOADINT) K(LOADFLOAT_THEN, LOADFLOAT)                                          \
  /* An increment of a local followed by a JMP (a counting loop's step); the JMP stays. */      \
  X(INCL_THEN_JMP, INCL) X(PINCL_THEN_JMP, PINCL)                                               \
  /* A constant load whose register is the right operand (not the left one) of the form after */\
  /* it, and also its target: the form runs on the constant taken from this instruction, whose */\
  /* arg2 and arg3 (zero in the stream) hold the form's left operand and target. An integer */  \
  /* divisor of 0 or -1 is left to the load and the form as they stand. */                      \
  K(INTK_THEN, LOADINT) K(FLOATK_THEN, LOADFLOAT)                                                \
  /* A loop's step joined with its jump back and the loop's test: an increment of a local, */   \
  /* then a JMP to a comparison of that local with an integer constant (a joined LOADINT and */ \
  /* CMP..JZ) or another register (a CMP..JZ), tested by a JZ; JMP and test stay in place. */   \
  X(INCL_THEN_LOOP, INCL) X(PINCL_THEN_LOOP, PINCL)                                             \
  /* A compound assignment to a local (COMPARITHL), one form per operator. */                   \
  X(ADDL, COMPARITHL) X(SUBL, COMPARITHL) X(MULL, COMPARITHL) X(DIVL, COMPARITHL)               \
  X(MODL, COMPARITHL)                                                                           \
  /* A JMP that lands on a RETURN; a MOVE whose register passes through MOVEs and JMPs only */ \
  /* to a RETURN that gives it back (`return x < lo ? lo : x`; the rest stays in place). */      \
  X(JMP_THEN_RETURN, JMP) X(MOVE_THEN_RETURN, MOVE)                                             \
  /* The stepped loop for the common shape: a constant limit, and the step's target, the */     \
  /* constant's register and the comparison's register one register, which ends up holding */   \
  /* the comparison's result. One per comparison in CMPG order, prefix steps first; the */      \
  /* step's arg2 holds how many instructions before the step the loop's test starts. */         \
  X(INCL_THEN_LOOPK_G, INCL) X(INCL_THEN_LOOPK_GE, INCL) X(INCL_THEN_LOOPK_L, INCL)             \
  X(INCL_THEN_LOOPK_LE, INCL) X(PINCL_THEN_LOOPK_G, PINCL) X(PINCL_THEN_LOOPK_GE, PINCL)        \
  X(PINCL_THEN_LOOPK_L, PINCL) X(PINCL_THEN_LOOPK_LE, PINCL)                                    \
  /* As INTK_THEN and FLOATK_THEN, for a form whose target is another register: the */          \
  /* constant's register is written as well. */                                                 \
  K(INTK_STORE_THEN, LOADINT) K(FLOATK_STORE_THEN, LOADFLOAT)                                    \
  /* An arithmetic form whose target the next instruction, a RETURN, gives back: the result */  \
  /* goes to the caller without being written to the frame's register. The RETURN stays. */     \
  X(ADD_THEN_RETURN, ARITH) X(SUB_THEN_RETURN, ARITH) X(MUL_THEN_RETURN, ARITH)                 \
  X(DIV_THEN_RETURN, ARITH) X(MOD_THEN_RETURN, ARITH)                                           \
  /* A PREPCALLK whose constant key is a string (as the compiler's always are). */              \
  X(PREPCALLK_STRING, PREPCALLK)                                                                \
  /* A LOADINT whose register, negated by the NEG right after it or not, passes through MOVEs */\
  /* and JMPs only to a RETURN that gives it back (`return c ? -1 : 1`): a plain return gives */\
  /* back the constant at once; any other frame runs the LOADINT alone. arg2 (zero in the */    \
  /* stream) holds how many instructions the plain return passes. */                            \
  X(LOADINT_THEN_RETURN, LOADINT) X(LOADNEGINT_THEN_RETURN, LOADINT)                            \
  /* An EQ or NE whose result the next instruction (a JZ on the same register) tests. */        \
  X(EQJZ, EQ) X(NEJZ, NE)                                                                       \
  /* A GETK followed by another (`a.key != b.key`), both by string literals: both reads in */   \
  /* one step when both objects are tables that have their keys, or instances whose members */  \
  /* both instructions remember; the second GETK stays in place. */                             \
  X(GETK_THEN_GETK, GETK)                                                                       \
  /* A GETK whose constant key is a string: a table's slot is tried without testing its type. */\
  X(GETK_STRING, GETK)                                                                          \
  /* A GETK_THEN_GETK whose NEJZ follows, and on its fall-through the same two reads and a */   \
  /* CMP..JZ of them in the same order (`if (a.k != b.k) return a.k < b.k ? -1 : 1;`): when */   \
  /* both objects are tables that have their keys and the values are two integers or two */     \
  /* strings, the reads, the test and the order in one step; the rest stays in place. */         \
  X(GETK_PAIR_ORDER, GETK)                                                                      \
  /* Never in a function's code: what a native's frame points to while a script function it */  \
  /* called runs as the root of an execution loop with a plain return (VM::callEntered); */     \
  /* reached by that return, it ends the loop with the result, which lies in the first slot */  \
  /* above the top. The second form hands the result to the driver of repeated calls */         \
  /* (VM::callRepeated), which may give the next call's arguments. */                           \
  X(LEAVE_LOOP, LEAVE_LOOP) X(REPEAT_CALL, REPEAT_CALL)                                         \
  /* The plain forms (SQ_PLAIN_FORMS), which loading under plain paths writes instead of the */ \
  /* machine's forms above. */                                                                  \
  SQ_PLAIN_FORMS(SQ_PLAIN_ROW, X)

// F(a, FORM, STREAM, CLASS, CODE): the operator forms in their order, `a` passed through; FORM
// stands for the stream instruction STREAM, and CLASS is Arith (CODE the operator character),
// Bitwise (the BITW sub-operation), Compare or CompareJump (the CMP sub-operation).
#define SQ_OPERATOR_FORMS(F, a)                                                                  \
  F(a, ADD, ARITH, Arith, '+') F(a, SUB, ARITH, Arith, '-') F(a, MUL, ARITH, Arith, '*')         \
  F(a, DIV, ARITH, Arith, '/') F(a, MOD, ARITH, Arith, '%') F(a, BAND, BITW, Bitwise, 0)         \
  F(a, BOR, BITW, Bitwise, 2) F(a, BXOR, BITW, Bitwise, 3) F(a, SHL, BITW, Bitwise, 4)           \
  F(a, SHR, BITW, Bitwise, 5) F(a, USHR, BITW, Bitwise, 6) F(a, CMPG, CMP, Compare, 0)           \
  F(a, CMPGE, CMP, Compare, 2) F(a, CMPL, CMP, Compare, 3) F(a, CMPLE, CMP, Compare, 4)          \
  F(a, CMPGJZ, CMP, CompareJump, 0) F(a, CMPGEJZ, CMP, CompareJump, 2)                           \
  F(a, CMPLJZ, CMP, CompareJump, 3) F(a, CMPLEJZ, CMP, CompareJump, 4)
#define SQ_OPERATOR_ROW(X, FORM, STREAM, CLASS, CODE) X(FORM, STREAM)

// P(a, STREAM): the stream instructions whose handler has short paths before its general one.
// Under plain paths (SharedState::paths) loading writes OP_PLAIN_STREAM over each of them,
// whose handler is the general path alone.
#define SQ_PLAIN_FORMS(P, a)                                                                     \
  P(a, TAILCALL) P(a, CALL) P(a, PREPCALL) P(a, PREPCALLK) P(a, GETK) P(a, SET) P(a, GET)        \
  P(a, EQ) P(a, NE) P(a, ARITH) P(a, BITW) P(a, RETURN) P(a, COMPARITH) P(a, COMPARITHL)         \
  P(a, INC) P(a, INCL) P(a, PINC) P(a, PINCL) P(a, CMP) P(a, NEG) P(a, FOREACH)
#define SQ_PLAIN_ROW(X, STREAM) X(PLAIN_##STREAM, STREAM)
// clang-format on
