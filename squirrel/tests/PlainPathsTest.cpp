// A machine on plain paths (VM::setPaths) runs the stream's instructions by their general paths
// alone: its functions keep no machine form and remember no member, call site or table node,
// and they are written out as they were compiled.

#include "squirrel/vm/Closure.h"
#include "squirrel/vm/VM.h"

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sqtest::MachineTest;

// Members read and written by name, calls by name through `this` and through the root table,
// slots of a table by constant names, arithmetic on locals and constants, counting loops and
// returns of sums: every kind of instruction the loop has a short path or a machine form for.
const char* const kScript =
    "class P { x = 1; y = 2; function sum() { return x + y; } function step() { x += 2; y++; "
    "return sum(); } }\n"
    "function twice(a) { return a * 2; }\n"
    "local t = { a = 1, b = 2 }, s = 0, f = 0.5;\n"
    "local p = P();\n"
    "for (local i = 0; i < 20; i++) { s += p.step() + twice(i) + t.a + t.b; t.a = i - 1; f *= 1.5; "
    "if (i % 3 == 0) s -= 1; }\n"
    "foreach (v in [1, 2, 3]) s += -v;\n"
    "print(s + \" \" + f + \" \" + p.x);\n";

class PlainPaths : public MachineTest {
 protected:
  // Compiles kScript on `m`, leaving its closure on the stack.
  static sqvm::Closure* compile(HSQUIRRELVM m) {
    const std::u16string text = sqtest::wide(kScript);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(m, text.data(), static_cast<SQInteger>(text.size()),
                                              u"paths.nut", SQTrue)))
        << lastErrorOf(m);
    return sqvm::asClosure(m->stack[m->top - 1]);
  }
  static std::string run(HSQUIRRELVM m) {
    printed.clear();
    sq_push(m, -1);
    sq_pushroottable(m);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_call(m, 1, SQFalse, SQTrue))) << lastErrorOf(m);
    sq_pop(m, 1);
    return printed;
  }
  static std::string write(HSQUIRRELVM m) {
    std::string bytes;
    const auto sink = [](SQUserPointer up, SQUserPointer data, SQInteger size) -> SQInteger {
      static_cast<std::string*>(up)->append(static_cast<const char*>(data),
                                            static_cast<size_t>(size));
      return size;
    };
    EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(m, sink, &bytes))) << lastErrorOf(m);
    return bytes;
  }
};

// What a function and the functions inside it hold: the machine forms among their instructions
// and the entries they remember.
struct Held {
  int machineForms = 0;
  size_t remembered = 0;
};

void collect(const sqvm::FunctionProto& p, Held& held) {
  for (const sqvm::Instruction& in : p.code) {
    if (in.op >= sqvm::OP_COUNT && in.op < sqvm::OP_PLAIN_TAILCALL) ++held.machineForms;
  }
  held.remembered += p.memberCaches.size() + p.callSiteCaches.size();
  for (const sqvm::FunctionProto* f : p.functions) collect(*f, held);
}

TEST_F(PlainPaths, KeepNoMachineFormAndRememberNothing) {
  HSQUIRRELVM plain = openMachine();
  plain->setPaths(sqvm::Paths::Plain);
  v->setPaths(sqvm::Paths::Fast);
  const sqvm::Closure* general = compile(plain);
  const sqvm::Closure* fast = compile(v);
  // Round i adds x + y = 3i + 6 after the step, 2i, t.a (1, then i - 2) and t.b = 2: 9 for
  // i = 0 and 6i + 6 after, 1263 in all; less 7 (i = 0, 3, ..., 18) and 1 + 2 + 3. f is
  // 0.5 * 1.5^20 = 1662.628..., x is 1 + 20 * 2.
  const std::string expected = "1250 1662.63 41";
  EXPECT_EQ(run(plain), expected);
  EXPECT_EQ(run(v), expected);

  Held onPlain, onFast;
  collect(*general->proto, onPlain);
  collect(*fast->proto, onFast);
  EXPECT_EQ(onPlain.machineForms, 0);
  EXPECT_EQ(onPlain.remembered, 0u);
  // The script does reach the short paths' forms and entries where they are on.
  EXPECT_GT(onFast.machineForms, 0);
  EXPECT_GT(onFast.remembered, 0u);

  // Both write the function the compiler made.
  EXPECT_TRUE(write(plain) == write(v));
  sq_close(plain);
}

}  // namespace
