/*
 * Wraps a Squirrel machine, or a thread of another machine, and runs calls on it. prepareCall
 * records the stack top and pushes the callee and the root table as `this`. It returns a
 * ScriptCall that pushes the arguments, and run() makes the call and restores the top. When a call
 * leaves the machine suspended, run() stores the recorded top in this object's suspendedTop
 * through a pointer, so that wakeUp can resume the script and later reset the stack. Only one
 * suspension can be pending, and while one is, prepareCall hands back a refused call.
 */
#include "script/ScriptVm.h"

#include "script/ScriptError.h"
#include "script/ScriptManager.h"
#include "script/ScriptStackTop.h"

#include <utility>

// A refused call pushes nothing, so argCount keeps matching what is actually on the stack.
ScriptCall& ScriptCall::pushFloat(float value) {
  if (!refused) {
    sq_pushfloat(vm, value);
    ++argCount;
  }
  return *this;
}

ScriptCall& ScriptCall::pushInteger(int32_t value) {
  if (!refused) {
    sq_pushinteger(vm, value);
    ++argCount;
  }
  return *this;
}

ScriptCall& ScriptCall::pushObject(const ScriptObject& value) {
  if (!refused) {
    sq_pushobject(vm, value.getObject());
    ++argCount;
  }
  return *this;
}

ScriptObject ScriptCall::run() {
  // The count includes the root table that prepareCall pushed as `this`: three pushes give 4
  // parameters.
  const SQInteger params = argCount + 1;
  argCount = 0;
  if (refused) {
    sq_settop(vm, savedTop);
    return ScriptObject::newNull(vm);
  }
  // The result is kept on top, and raised errors go to the machine's error handler before the
  // failure is reported here.
  if (SQ_FAILED(sq_call(vm, params, SQTrue, SQTrue))) {
    sq_settop(vm, savedTop);
    scriptError(u"[%ls] Script Error: can't run script");
    return ScriptObject::newNull(vm);
  }
  ScriptObject result = ScriptObject::fromStack(vm, -1);
  // The call finished: setting savedTop drops the callee, `this` and the result together.
  if (sq_getvmstate(vm) != SQ_VMSTATE_SUSPENDED) {
    sq_settop(vm, savedTop);
  } else if (*suspendedTop >= 0) {
    sq_settop(vm, savedTop);
    scriptError(u"[%ls] Script Error: can't save stack top");
  } else {
    // Only the result is popped. The rest stays until wakeUp resets the stack to this saved top.
    sq_pop(vm, 1);
    *suspendedTop = savedTop;
  }
  return result;
}

void ScriptVm::release() {
  if (!vm) {
    return;
  }
  // The members are cleared before the release, so this object already reads as released.
  HSQUIRRELVM machine = std::exchange(vm, nullptr);
  HSQOBJECT thread = std::exchange(threadObject, HSQOBJECT{OT_NULL, {}});
  // Dropping the last reference may free the thread machine: it is not touched afterwards.
  sq_release(machine, &thread);
  // A thread from newThread is not closed. It belongs to the parent's machine, and the reference
  // released above was what kept it alive.
  if (ownsVm) {
    sq_close(machine);
  }
}

ScriptObject ScriptVm::getRootTable() const {
  ScriptStackTop top(vm);
  sq_pushroottable(vm);
  return ScriptObject::fromStack(vm, -1);
}

ScriptCall ScriptVm::prepareCall(const ScriptObject& callee) {
  const int32_t savedTop = sq_gettop(vm);
  // A pending suspension refuses new calls. The refused ScriptCall ignores pushes, and its run()
  // sets the top back and gives null.
  if (isSuspended() || suspendedTop >= 0) {
    scriptError(u"[%ls] Script Error: can't prepare script because vm suspends now");
    return ScriptCall{vm, 0, savedTop, &suspendedTop, true};
  }
  sq_pushobject(vm, callee.getObject());
  sq_pushroottable(vm);
  return ScriptCall{vm, 0, savedTop, &suspendedTop};
}

void ScriptVm::newThread(ScriptManager& parent) {
  HSQUIRRELVM parentVm = parent.vm.vm;
  ScriptStackTop top(parentVm);
  // The new thread's object is left on the parent's stack. It is read from -1 and given a
  // reference, so it outlives the parent's stack being reset.
  HSQUIRRELVM thread = sq_newthread(parentVm, 1024);
  if (!thread) {
    top.restore();
    scriptError(u"[%ls] Script Error: can't create a new thread");
    return;
  }
  vm = thread;
  ownsVm = false;
  // -1 marks that no suspension is pending.
  suspendedTop = -1;
  sq_getstackobj(parentVm, -1, &threadObject);
  sq_addref(parentVm, &threadObject);
}

bool ScriptVm::isSuspended() const { return vm && sq_getvmstate(vm) == SQ_VMSTATE_SUSPENDED; }

ScriptObject ScriptVm::wakeUp() {
  // Resuming needs both a suspended machine and a top recorded by ScriptCall::run.
  if (!isSuspended() || suspendedTop < 0) {
    scriptError(u"[%ls] Script Error: can't wake up because no script is running yet");
    return ScriptObject::newNull(vm);
  }
  if (SQ_FAILED(sq_wakeupvm(vm, SQFalse, SQTrue, SQTrue, SQFalse))) {
    // On failure the recorded top is restored and the pending mark is cleared in one step.
    sq_settop(vm, std::exchange(suspendedTop, -1));
    scriptError(u"[%ls] Script Error: can't continue script");
    return ScriptObject::newNull(vm);
  }
  ScriptObject result = ScriptObject::fromStack(vm, -1);
  // Suspended again: only the result is popped, and suspendedTop stays recorded for the next wake.
  if (isSuspended()) {
    sq_pop(vm, 1);
  } else {
    sq_settop(vm, std::exchange(suspendedTop, -1));
  }
  return result;
}
