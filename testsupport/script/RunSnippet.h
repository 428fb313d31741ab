#pragma once

// Runs a script snippet on a test's script thread.

#include "script/ScriptObject.h"
#include "script/ScriptStackTop.h"
#include "script/ScriptThread.h"
#include "testsupport/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace scripttest {

// Compiles the snippet with the project's compiler on the thread's machine and runs it with the
// thread's root table as `this`, as a loaded script's top level would run; a snippet that does
// not compile is a test failure and gives null.
inline ScriptObject runSnippet(ScriptThread& thread, const std::string& source) {
  HSQUIRRELVM vm = thread.vm.vm;
  const std::u16string text = testsupport::u16(source);
  ScriptObject closure;
  {
    ScriptStackTop top(vm);
    if (SQ_FAILED(sq_compilebuffer(vm, text.c_str(), static_cast<SQInteger>(text.size()),
                                   u"snippet", SQTrue))) {
      ADD_FAILURE() << "does not compile: " << source;
      return ScriptObject();
    }
    closure = ScriptObject::fromStack(vm, -1);
  }
  return thread.vm.prepareCall(closure).run();
}

}  // namespace scripttest
