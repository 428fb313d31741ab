/*
 * Each handler takes its operands from the instruction's args and reads or writes frame registers
 * through R. Handlers that can raise, allocate or call out first store the current ip with
 * SYNC_IP, and on failure return LoopExit::Error to leave the loop. Yield and resume change the
 * frame stack, so they refresh the loop's cached frame state with RELOAD afterwards. Pushing a
 * trap clears plainReturn, so this frame's returns then take the full return path, which handles
 * traps.
 */
#pragma once

// Handlers of the execution loop (included into VM::run, see Interpreter.cpp): loads and moves,
// new tables, arrays, closures and classes, generators, traps and errors. None of them has a
// short path, so each is its own plain form.

HANDLERS {
L_OP_LINE:
  SYNC_IP();
  if (debugHook._type != OT_NULL && !debugHookRunning) callDebugHook('l', in.arg1());
  NEXT();
L_OP_LOAD:
  R(in.arg0()) = c->literals[in.arg1()];
  NEXT();
L_OP_LOADINT:
  R(in.arg0()).setInteger(in.arg1());
  NEXT();
L_OP_LOADFLOAT:
  R(in.arg0()).setFloat(std::bit_cast<float>(in.arg1()));
  NEXT();
L_OP_DLOAD:
  R(in.arg0()) = c->literals[in.arg1()];
  R(in.arg2()) = c->literals[in.arg3()];
  NEXT();
L_OP_MOVE:
  R(in.arg0()) = R(in.arg1());
  NEXT();
L_OP_DMOVE:
  R(in.arg0()) = R(in.arg1());
  R(in.arg2()) = R(in.arg3());
  NEXT();
L_OP_LOADNULLS:
  for (int32_t i = 0; i < in.arg1(); ++i) R(in.arg0() + i).setNull();
  NEXT();
L_OP_LOADROOTTABLE:
  R(in.arg0()) = rootTable;
  continue;
L_OP_LOADBOOL:
  R(in.arg0()).setBool(in.arg1() != 0);
  NEXT();
L_OP_LOADFREEVAR:
  R(in.arg0()) = asClosure(c->closure)->outers[in.arg1()];
  NEXT();
L_OP_VARGC:
  R(in.arg0()).setInteger(c->vargsCount);
  continue;
L_OP_GETVARGV:
  SYNC_IP();
  {
    Value v;
    if (!getVararg(*c, R(in.arg1()), v)) return LoopExit::Error;
    R(in.arg0()) = std::move(v);
    continue;
  }
L_OP_NEWTABLE:
  SYNC_IP();
  R(in.arg0()) =
      Value(OT_TABLE, new Table(ss, in.arg1() > 0 ? static_cast<uint32_t>(in.arg1()) : 0));
  continue;
L_OP_NEWARRAY:
  SYNC_IP();
  {
    Array* a = new Array(ss, 0);
    R(in.arg0()) = Value(OT_ARRAY, a);
    if (in.arg1() > 0) a->values.reserve(in.arg1() < 4096 ? in.arg1() : 4096);
    continue;
  }
L_OP_APPENDARRAY:
  SYNC_IP();
  {
    if (R(in.arg0())._type != OT_ARRAY) {
      // Only an array can be appended to; any other target is an error, raised with ip already
      // synced.
      raise("appending to a value that is not an array");
      return LoopExit::Error;
    }
    asArray(R(in.arg0()))->values.push_back(in.arg3() ? c->literals[in.arg1()] : R(in.arg1()));
    continue;
  }
L_OP_GETPARENT:
  SYNC_IP();
  {
    Value res;
    if (!getParent(R(in.arg1()), res)) return LoopExit::Error;
    R(in.arg0()) = std::move(res);
    continue;
  }
L_OP_EXISTS:
  SYNC_IP();
  {
    const bool e = exists(R(in.arg1()), R(in.arg2()));
    R(in.arg0()).setBool(e);
    continue;
  }
L_OP_INSTANCEOF:
  SYNC_IP();
  {
    const Value& cls = R(in.arg1());
    const Value& inst = R(in.arg2());
    if (cls._type != OT_CLASS || inst._type != OT_INSTANCE) {
      // Both operands must have exactly these types; no metamethod is tried, and the message names
      // both types.
      raiseFormat("cannot apply instanceof between a %s and a %s", typeNameAscii(cls._type),
                  typeNameAscii(inst._type));
      return LoopExit::Error;
    }
    const bool r = asInstance(inst)->instanceOf(asClass(cls));
    R(in.arg0()).setBool(r);
    continue;
  }
L_OP_CLOSURE:
  SYNC_IP();
  if (!createClosure(in)) return LoopExit::Error;
  continue;
L_OP_YIELD:
  SYNC_IP();
  {
    if (!c->generator) {
      // A frame without a generator cannot yield.
      raiseFormat("trying to yield a '%s',only genenerator can be yielded",
                  typeNameAscii(c->closure._type));
      return LoopExit::Error;
    }
    Value res;
    if (in.arg0() != 0xFF) res = R(in.arg1());
    const bool root = c->root;
    const int32_t target = c->target;
    c->generator->yield(this);
    if (root) {
      // root and target were read before the yield because c is not used after it. A root frame
      // hands the value out of the loop; otherwise the caller's state is reloaded and the value is
      // stored in its target register, unless the target is -1.
      out = std::move(res);
      return LoopExit::Return;
    }
    RELOAD();
    if (target != -1) R(target) = std::move(res);
    continue;
  }
L_OP_RESUME:
  SYNC_IP();
  {
    Value g = R(in.arg1());
    if (g._type != OT_GENERATOR) {
      // Only a generator can be resumed. A failed resume ends the loop with an error, and a
      // successful one changes the frame stack, hence the RELOAD.
      raiseFormat("trying to resume a '%s',only genenerator can be resumed",
                  typeNameAscii(g._type));
      return LoopExit::Error;
    }
    if (!asGenerator(g)->resume(this, in.arg0())) return LoopExit::Error;
    RELOAD();
    continue;
  }
L_OP_DELEGATE:
  SYNC_IP();
  {
    if (!setDelegateOp(R(in.arg1()), R(in.arg2()))) return LoopExit::Error;
    R(in.arg0()) = R(in.arg1());
    continue;
  }
L_OP_CLONE:
  SYNC_IP();
  {
    Value res;
    if (!clone(R(in.arg1()), res)) return LoopExit::Error;
    R(in.arg0()) = std::move(res);
    continue;
  }
L_OP_TYPEOF:
  SYNC_IP();
  {
    Value res;
    if (!typeOf(R(in.arg1()), res)) return LoopExit::Error;
    R(in.arg0()) = std::move(res);
    continue;
  }
L_OP_PUSHTRAP:
  SYNC_IP();
  traps.push_back({base, top, ip + in.arg1(), in.arg0()});
  ++c->ntraps;
  c->plainReturn = false;
  continue;
L_OP_POPTRAP:
  for (int32_t i = 0; i < in.arg0() && c->ntraps > 0; ++i) {
    // At most arg0 traps are popped, and never more than this frame pushed, so traps of outer
    // frames stay on the list.
    traps.pop_back();
    --c->ntraps;
  }
  continue;
L_OP_THROW:
  SYNC_IP();
  raise(R(in.arg0()));
  return LoopExit::Error;
L_OP_CLASS:
  SYNC_IP();
  if (!declareClass(in)) return LoopExit::Error;
  continue;
L_OP_NEWSLOTA:
  SYNC_IP();
  if (!newSlotA(in)) return LoopExit::Error;
  continue;
L_OP_INVALID:
  SYNC_IP();
  raise("invalid instruction");
  return LoopExit::Error;
}
