// The execution loop's short paths (plain calls, member reads remembered per instruction) must
// give what the general paths give: scripts that mix the cases those paths leave to the general
// code, run through the whole machine twice, once on its short paths and once on a machine of
// plain paths (VM::setPaths); both must print the same, and what the case expects.

#include "squirrel/vm/VM.h"

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class FastPath : public sqtest::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    v->setPaths(sqvm::Paths::Fast);
    plain = openMachine();
    plain->setPaths(sqvm::Paths::Plain);
  }
  void TearDown() override {
    if (plain) sq_close(plain);
    MachineTest::TearDown();
  }
  // Both machines, the fixture's (short paths) first.
  std::vector<HSQUIRRELVM> machines() const { return {v, plain}; }

  // What runSource prints on the fixture's machine, checked to be what the plain machine prints.
  std::string runSource(const std::string& source) {
    const std::string fast = runSourceOn(v, source);
    EXPECT_EQ(runSourceOn(plain, source), fast) << "on plain paths:\n" << source;
    return fast;
  }

  // Loads `main` and calls it with the root table as `this` on both machines: the integer it
  // returns, or nothing (with the failure reported) when it does not load, fails, returns
  // something else or another integer on plain paths.
  std::optional<SQInteger> callForInteger(const sqtest::FunctionData& main) {
    const std::optional<SQInteger> fast = callForIntegerOn(v, main);
    const std::optional<SQInteger> general = callForIntegerOn(plain, main);
    EXPECT_EQ(general, fast) << "on plain paths";
    return fast == general ? fast : std::nullopt;
  }
  std::optional<SQInteger> callForIntegerOn(HSQUIRRELVM m, const sqtest::FunctionData& main) {
    if (loadOn(m, main) != SQ_OK) {
      ADD_FAILURE() << lastErrorOf(m);
      return std::nullopt;
    }
    sq_pushroottable(m);
    if (sq_call(m, 1, SQTrue, SQTrue) != SQ_OK) {
      ADD_FAILURE() << lastErrorOf(m);
      return std::nullopt;
    }
    SQInteger r = 0;
    if (sq_getinteger(m, -1, &r) != SQ_OK) {
      ADD_FAILURE() << "the result is not an integer";
      return std::nullopt;
    }
    return r;
  }

  HSQUIRRELVM plain = nullptr;
};

struct FastCase {
  const char* name;
  const char* source;
  const char* expected;
};

// One instruction meets instances of several classes, and classes that die and are replaced
// (a new class may take the old one's address) with their members in another order.
const FastCase kMemberCases[] = {
    {"two classes at one instruction",
     "class A { y = 1; x = 2; function f() { return \"A\" + x; } }\n"
     "class B { x = 3; function g() { return 0; } function f() { return \"B\" + x; } }\n"
     "function show(o) { return o.x + \":\" + o.f(); }\n"
     "local items = [A(), B(), A(), B()];\n"
     "foreach (o in items) print(show(o) + \" \");\n",
     "2:A2 3:B3 2:A2 3:B3 "},
    {"replaced classes with other member orders",
     "function read(o) { return o.a * 10 + o.b; }\n"
     "for (local i = 0; i < 6; i++) {\n"
     "  local C = i % 2 == 0 ? class { a = 1; b = 2; } : class { b = 3; a = 4; };\n"
     "  print(read(C()) + \" \");\n"
     "}\n",
     "12 43 12 43 12 43 "},
    {"a member the next class lacks is still an error",
     "class A { x = 1; } class B { y = 2; }\n"
     "function read(o) { return o.x; }\n"
     "print(read(A()) + \" \");\n"
     "print(read(B()));\n",
     "1 ERROR: the index 'x' does not exist"},
    {"values the short paths handle keep no reference of their own",
     "class C { x = 3; function f() { return x; } }\n"
     "local i = C();\n"
     "local w = i.weakref();\n"
     "local t = { m = i };\n"
     "local s = i.f() + i.x + t.m.x;\n"
     "i.x = 4;\n"
     "i = null; t = null;\n"
     "print(s + \" \" + (w.ref() == null));\n",
     "9 true"},
    {"one instruction meets alternating keys and a key built at run time",
     "class P { x = 1; y = 2; }\nlocal p = P(), s = \"\";\n"
     "foreach (k in [\"x\", \"y\", \"x\", \"xy\".slice(1)]) { p[k] = p[k] * 10; p[k] += 1; p[k]++; "
     "s += p[k] + \" \"; }\n"
     "print(s + p.x + \" \" + p.y);",
     "12 22 122 222 122 222"},
    {"fields of other types take the general path",
     "class F { n = 1.5; s = \"a\"; i = 2147483647; w = null; function m() { return 0; } }\n"
     "local f = F(), t = {};\nf.w = t.weakref();\n"
     "f.n++; f.s += \"b\"; f.s += 1; local old = f.i++; local now = ++f.i; f.n *= 2;\n"
     "print(f.n + \" \" + f.s + \" \" + old + \" \" + now + \" \" + (f.w == t));",
     "5 ab1 2147483647 -2147483647 true"},
    {"a method is not a field to write or step",
     "class M { function m() { return 1; } }\nlocal o = M(), k = \"m\";\n"
     "try { o[k] = 5; } catch (e) { print(e + \"; \"); }\n"
     "try { o[k] += 5; } catch (e) { print(e + \"; \"); }\n"
     "print(o[k]());",
     "the index 'm' does not exist; arith op + on between 'function' and 'integer'; 1"},
    {"a missing member is still read through _get and is still no field to write",
     "class G { x = 1; function _get(k) { return k + \"?\"; } }\n"
     "local g = G(), s = \"\";\n"
     "foreach (k in [\"x\", \"q\", \"x\"]) print(g[k] + \" \");\n"
     "foreach (k in [\"x\", \"q\"]) { g[k] = 7; print(g.x + \" \"); }",
     "1 q? 1 7 ERROR: the index 'q' does not exist"},
    {"a field changed after the first read",
     "class A { x = 1; function get() { return x; } }\n"
     "local a = A();\n"
     "print(a.get() + \" \");\n"
     "a.x = 5;\n"
     "print(a.get() + \" \" + a.x);\n",
     "1 5 5"},
};

// Calls that the loop's short call path must hand to the general one.
const FastCase kCallCases[] = {
    {"default parameters", "function f(a, b = 7) { return a + b; } print(f(1) + \" \" + f(1, 2));",
     "8 3"},
    {"varargs", "function f(a, ...) { return a + vargc; } print(f(1, 2, 3));", "3"},
    {"too few arguments", "function f(a, b) { return a; } print(f(1));",
     "ERROR: wrong number of parameters"},
    {"a bound environment",
     "local t = { k = 4 };\nlocal g = function() { return k; };\nprint(g.bindenv(t)());", "4"},
    {"a generator",
     "function g() { yield 1; yield 2; } local s = 0; foreach (v in g()) s += v; print(s);", "3"},
    {"a constructor", "class P { v = 0; constructor(a) { v = a * 2; } } print(P(21).v);", "42"},
    {"a tail call",
     "function f(n, acc) { if (n == 0) return acc; return f(n - 1, acc + n); } print(f(100, 0));",
     "5050"},
    {"tail calls from a frame with varargs and into one with defaults",
     "function d(a, b = 5) { return a + b; }\n"
     "function v(...) { return d(vargc); }\n"
     "function w(a) { return v(a, a); }\n"
     "print(w(1) + \" \" + v());",
     "7 5"},
    {"a tail call whose callee throws to the caller's trap",
     "function t(n) { throw \"no \" + n; }\n"
     "function g(n) { return t(n); }\n"
     "function f() { try { return g(3); } catch (e) { return \"caught \" + e; } }\n"
     "print(f());",
     "caught no 3"},
    {"a constructor of a class only the call holds",
     "print((class { v = 0; constructor(a) { v = a * 3; } })(5).v);", "15"},
    {"a debug hook set and removed between calls, and one a new thread takes over",
     "log <- \"\";\n"
     "function f(n) { return n < 1 ? 0 : f(n - 1); }\n"
     "f(3);\n"
     "setdebughook(function(t, s, l, name) { if (name == \"f\") ::log += t.tochar(); });\n"
     "f(1);\n"
     "newthread(f).call(0);\n"
     "setdebughook(null);\n"
     "f(3);\n"
     "print(log);",
     "ccrrcr"},
    {"frames running when a debug hook is set return through it",
     "log <- \"\";\n"
     "function g() { setdebughook(function(t, s, l, name) { if (t == 'r') ::log += name + \" \"; "
     "}); return 1; }\n"
     "function f() { return g() + 1; }\n"
     "function h() { try { return f() * 10; } catch (e) { return 0; } }\n"
     "print(h() + \" \");\n"
     "setdebughook(null);\n"
     "print(log);",
     "20 g f h "},
    {"the line of a return from a choice and from arithmetic, as a debug hook sees it",
     "log <- \"\";\n"
     "function pick(c, a, b) {\n  return c ?\n    a :\n    b;\n}\n"
     "function sum(a, b) {\n  return a +\n    b;\n}\n"
     "function f() { return pick(true, 1, 2) + pick(false, 3, 4) + sum(5, 6); }\n"
     "setdebughook(function(t, s, l, name) { if (t == 'r') ::log += name + \":\" + l + \" \"; });\n"
     "f();\n"
     "setdebughook(null);\n"
     "print(log);",
     "pick:3 pick:3 sum:8 f:11 "},
};

// Functions fetched by name through an instance's `this`: members first, then what the general
// lookup tries (_get, the instances' default delegate), then the root table.
const FastCase kThisCallCases[] = {
    {"a global function from a method",
     "function twice(x) { return x * 2; }\n"
     "class C { v = 4; function f() { return twice(v); } }\n"
     "local c = C(); print(c.f() + \" \" + c.f());",
     "8 8"},
    {"one call site meets classes with and without the member",
     "function name() { return \"root\"; }\n"
     "class A { function name() { return \"A\"; } }\n"
     "class B {}\n"
     "local f = function() { return name(); };\n"
     "local a = A(), b = B();\n"
     "print(f.call(a) + f.call(b) + f.call(a) + f.call(b));",
     "ArootAroot"},
    {"a class with _get answers before the root table",
     "function g() { return \"root\"; }\n"
     "class C { function _get(k) { return ::C.h; } function h() { return \"meta\"; } function f() "
     "{ return g(); } }\n"
     "local c = C(); print(c.f() + \" \" + c.f());",
     "meta meta"},
    {"the instances' default delegate answers before the root table",
     "function getclass() { return null; }\n"
     "class C { function f() { return getclass() == C; } }\n"
     "local c = C(); print(c.f() + \" \" + c.f());",
     "true true"},
    {"a global replaced, then removed and added again between calls",
     "function g() { return 1; }\n"
     "class C { function f() { return g(); } }\n"
     "function two() { return 2; }\n"
     "function three() { return 3; }\n"
     "local c = C(); local s = \"\" + c.f();\n"
     "::g = two;\n"
     "s += c.f();\n"
     "for (local i = 0; i < 40; i++) getroottable()[\"pad\" + i] <- i;\n"
     "s += c.f();\n"
     "delete getroottable().g;\n"
     "::g <- three;\n"
     "s += c.f();\n"
     "print(s);\n"
     "delete getroottable().g;\n"
     "print(c.f());",
     "1223ERROR: the index 'g' does not exist"},
    {"an instance that is not this does not reach the root table",
     "function g() { return 1; }\n"
     "class C { function f(o) { return o.g(); } }\n"
     "print(C().f(C()));",
     "ERROR: the index 'g' does not exist"},
};

// Returned values: a result in a slot the return clears is moved out of it, one below the
// caller's top is copied; either way no reference stays behind.
const FastCase kReturnCases[] = {
    {"a returned local",
     "class C {}\n"
     "function make() { local o = C(); local n = 1; return o; }\n"
     "local x = make(); local w = x.weakref();\n"
     "print((w.ref() != null) + \" \"); x = null; print(w.ref() == null);",
     "true true"},
    {"a returned argument",
     "class C {}\n"
     "function id(a) { return a; }\n"
     "local x = C(); local y = id(x); local w = x.weakref();\n"
     "print((y == x) + \" \"); x = null; y = null; print(w.ref() == null);",
     "true true"},
    {"a constructor's result, which is dropped",
     "class D {}\n"
     "::w <- null;\n"
     "class C { constructor() { local o = D(); ::w = o.weakref(); return o; } }\n"
     "local c = C(); print((c instanceof C) + \" \" + (w == null));",
     "true true"},
    // A value moved on through further moves to the return is given back from where the first
    // move took it; a frame that has had a trap runs the moves one by one.
    {"values given back through two moves, from plain frames and a frame that had a trap",
     "class C {}\n"
     "function clamp(x, lo, hi) { return x < lo ? lo : (x > hi ? hi : x); }\n"
     "function guarded(x, lo, hi) {\n"
     "  try { x += 0; } catch (e) {}\n"
     "  return x < lo ? lo : (x > hi ? hi : x);\n"
     "}\n"
     "local s = \"\";\n"
     "foreach (x in [-1, 5, 12, 2.5, 0.5])\n"
     "  s += clamp(x, 0, 10) + \",\" + guarded(x, 0, 10) + \" \";\n"
     "local o = C(), w = o.weakref();\n"
     "local r = clamp(\"m\", \"a\", \"z\") + clamp(\"0\", \"a\", \"z\"), p = clamp(o, o, o);\n"
     "o = null; print(s + r + \" \" + (w.ref() == p) + \" \"); p = null; print(w.ref() == null);",
     "0,0 5,5 10,10 2.5,2.5 0.5,0.5 ma true true"},
    {"a register written again between the move and the return",
     "function f(a, b) { local r = a; r = b; return r; }\n"
     "function g(a, b) { local r = a; if (b) r = b; return r; }\n"
     "print(f(1, 2) + \" \" + g(3, 4) + \" \" + g(5, null));",
     "2 4 5"},
};

// Instructions the loop runs as one (a constant load and the operator that reads it, a local's
// step and the loop's jump back) on operands their short path does not take: the general path
// gives the same values and errors.
const FastCase kJoinedCases[] = {
    {"a float loop counter stepped and compared with an integer",
     "local s = \"\"; for (local x = 0.5; x < 3; x++) s += x + \" \"; print(s);", "0.5 1.5 2.5 "},
    {"a prefix step of a float and of an integer",
     "local s = \"\"; for (local x = 0.5; x < 2; ++x) s += x + \",\";\n"
     "for (local i = 0; i < 3; ++i) s += i; print(s);",
     "0.5,1.5,012"},
    {"strings and mixed numbers with constants",
     "local a = \"n\"; local f = 2.5;\n"
     "print(a + 1 + \" \" + (f * 2) + \" \" + (7 % 3) + \" \" + (1 < f) + \" \" + (f >= 3) + \" \" "
     "+ (f / 0.5));",
     "n1 5 1 true false 5"},
    {"an instance with a metamethod and a constant",
     "class V { v = 0; constructor(x) { v = x; } function _add(o) { return V(v + o); } }\n"
     "print((V(1) + 2).v);",
     "3"},
    {"an error raised by the operator after the load", "local t = null;\nprint(t * 2);",
     "ERROR: arith op * on between 'null' and 'integer'"},
    {"a constant divisor of zero", "local i = 4;\nprint(i % 0);", "ERROR: modulo by zero"},
    {"a constant quotient of zero", "local i = 4;\nprint(i / 0);", "ERROR: division by zero"},
    {"constants of the other number type",
     "local f = 2.5, i = 3;\n"
     "print((f * 2) + \" \" + (f - 1) + \" \" + (f < 3) + \" \" + (f % 2) + \" \" + (i * 0.5) + \" "
     "\" +\n"
     "      (i < 3.5) + \" \" + (i / 2.0) + \" \" + (i >= 3.0));",
     "5 1.5 true 0.5 1.5 true 1.5 true"},
    // An integer beyond 2^24 is made a single-precision float before the operator, as the
    // general path makes it; modulo by a float constant stays with the general path.
    {"integers with float constants, the result to the constant's register and to another",
     "local i = 3, big = 16777217;\n"
     "print((i * 0.5) + \" \" + (i / 2.0) + \" \" + (i + 0.25) + \" \" + (i - 0.75) + \" \" + "
     "((i + 1) * 0.125) + \" \" + ((i + 1) - 0.5) + \" \");\n"
     "print(typeof (i * 1.0) + \" \" + (big * 1.0).tointeger() + \" \" + (big + 0.0).tointeger() + "
     "\" \" + (i % 2.0) + \" \" + (\"s\" + 0.5) + \" \" + (i * -2.0));",
     "1.5 1.5 3.25 2.25 0.5 3.5 float 16777216 16777216 1 s0.5 -6"},
    {"constant divisors of -1",
     "local m = -2147483647 - 1;\nprint((m / -1) + \" \" + (m % -1) + \" \" + (7 / -1) + \" \" + "
     "(m * -1));",
     "-2147483648 0 -7 -2147483648"},
    {"a bitwise operator with a float constant", "local i = 1;\nprint(i & 1.5);",
     "ERROR: bitwise op between 'integer' and 'float'"},
    {"negative zero orders above a positive zero constant",
     "local z = -0.0;\nlocal s = (z > 0.0) + \" \" + (z < 0.0) + \" \" + (z >= 0.0);\n"
     "if (z > 0.0) s += \" above\";\nprint(s);",
     "true false true above"},
    {"compound assignments to locals of each number type and of others",
     "local i = 7, f = 2.5, s = \"s\", m = -2147483647 - 1;\n"
     "i += 2; i -= 1; i *= 3; i /= 5; i %= 3; f += 1; f *= 2.0; f -= 0.5; f /= 2.0; f %= 2.0;\n"
     "s += i; m -= 1; local n = m *= 2;\n"
     "print(i + \" \" + f + \" \" + s + \" \" + m + \" \" + n + \" \" + (i += 0.5));",
     "1 1.25 s1 -2 -2 1.5"},
    {"a compound division of a local by zero", "local i = 3;\ni /= 0;", "ERROR: division by zero"},
    {"float comparisons with a NaN and with negative zero, by register and by constant",
     "local n = 0.0 / 0.0, z = -0.0, p = 0.0, one = 1.0, s = \"\";\n"
     "foreach (x in [n < one, n > one, n >= one, n <= one, n < 1.0, n > 1.0, n >= 1.0, n <= 1.0,\n"
     "               n > n, n >= n, z > p, z >= p, z < p, z <= p, p > z]) s += x ? \"1\" : \"0\";\n"
     "if (n > 1.0) s += \"a\";\nif (n <= 1.0) s += \"b\";\nif (z < 0.0) s += \"c\";\n"
     "if (z >= 0.0) s += \"d\";\nif (n < one) s += \"e\";\nif (n >= one) s += \"f\";\nprint(s);",
     "011001100111001adf"},
    {"a loop limit register that turns into a float",
     "local n = 3, s = \"\";\nfor (local i = 0; i < n; i++) { s += i; if (i == 1) n = 3.5; "
     "}\nprint(s);",
     "0123"},
    {"a loop counter that turns into a float",
     "local s = \"\";\nfor (local i = 0; i < 4; i++) { s += i + \" \"; if (i == 1) i = 1.5; "
     "}\nprint(s);",
     "0 1 2.5 3.5 "},
    {"loops counting down, never entered, and with a limit changed in the body",
     "local s = \"\", n = 5;\nfor (local i = 3; i >= 0; i--) s += i;\n"
     "for (local i = 5; i <= 4; i++) s += \"x\";\n"
     "for (local i = 0; i < n; ++i) { s += i; n--; }\n"
     "local j = 0; while (j < 3) { s += \"w\" + j; j++; }\nprint(s + \" \" + j);",
     "3210012w0w1w2 3"},
    {"a loop counter that wraps past the largest integer",
     "local c = 0, last = 0;\nfor (local i = 2147483646; i > 0; i++) { c++; last = i; }\n"
     "print(c + \" \" + last);",
     "2 2147483647"},
    {"a loop step the body reads back",
     "local s = \"\";\nfor (local i = 0; i < 3; s += i++) {}\nprint(s);", "012"},
    {"returns of either branch of a choice, objects included",
     "function pick(c, a, b) { return c ? a : b; }\n"
     "function run() {\n"
     "  local o = { v = 3 }, w = o.weakref();\n"
     "  return [pick(true, 1, 2) + \" \" + pick(false, 1, 2) + \" \" + (pick(true, o, null).v + "
     "pick(false, null, o).v), w];\n"
     "}\n"
     "local r = run();\n"
     "print(r[0] + \" \" + (r[1] == null));",
     "1 2 6 true"},
    {"counting loops of each comparison with constant limits, prefix and postfix",
     "local s = \"\";\nfor (local i = 0; i < 3; i++) s += i;\nfor (local i = 0; i <= 3; ++i) s += "
     "i;\n"
     "for (local i = 3; i > 0; i--) s += i;\nfor (local i = 3; i >= 0; --i) s += i;\n"
     "for (local i = 5; i < 3; i++) s += \"x\";\nfor (local i = 0; i < 9; i++) { if (i == 2) "
     "break; s += \"b\"; }\n"
     "for (local i = 0; i < 4; i++) { if (i % 2) continue; s += \"c\" + i; }\nprint(s);",
     "01201233213210bbc0c2"},
    {"a loop counter that turns into a string",
     "local s = \"\";\nfor (local i = 0; i < 3; i++) { s += i; i = \"a\"; }\nprint(s);",
     "ERROR: comparsion between 'a1' and '3'"},
    {"constants with a local as the operator's target",
     "local i = 9, f = 2.5, s = \"s\", m = -2147483647 - 1, b = null, r = \"\";\n"
     "i = i % 4; f = f * 2.0; s = s + 1; m = m / -1; r += i + \" \" + f + \" \" + s + \" \" + m;\n"
     "b = i < 3; r += \" \" + b; b = f >= 5.0; r += \" \" + b;\n"
     "i = i << 3; f = f - 0.5; m = m % -1; r += \" \" + i + \" \" + f + \" \" + m;\n"
     "if (i > 7) r += \" a\";\nprint(r);",
     "1 5 s1 -2147483648 true true 8 4.5 0 a"},
    {"a local divided by a constant zero", "local i = 4;\ni = i % 0;", "ERROR: modulo by zero"},
    {"constant divisors around the ones the general form keeps",
     "local m = -2147483647 - 1, n = 7;\n"
     "print((m / 2) + \" \" + (n % 2) + \" \" + (n / 1) + \" \" + (n % 1) + \" \" + (-n / 2) + \" "
     "\" + (-n % 2) + \" \" +\n"
     "      (n / 2147483647) + \" \" + (m % 2147483647) + \" \" + (m / 2147483647));",
     "-1073741824 1 7 0 -3 -1 0 -1 -1"},
    {"a constant with a local target and a left operand of another type",
     "local n = null;\nn = n * 2;", "ERROR: arith op * on between 'null' and 'integer'"},
    {"the line of the instruction that calls a metamethod, as the metamethod sees it",
     "class V {\n"
     "  function _add(o) { ::log <- ::getstackinfos(2).line; return this; }\n"
     "  function _sub(o) { ::log <- ::getstackinfos(2).line; return this; }\n"
     "  function _cmp(o) { ::log <- ::getstackinfos(2).line; return 0; }\n"
     "}\n"
     "local s = \"\", v = V();\n"
     "local a = v + 1;\ns += ::log + \" \";\n"
     "local b = v - 2;\ns += ::log + \" \";\n"
     "local c = v < V();\ns += ::log + \" \";\n"
     "local w = v;\nw += 4;\ns += ::log + \" \";\n"
     "w++;\ns += ::log + \" \";\n"
     "for (local i = 0; i < 1; i++) {\n  local q = v;\n  q -= 1;\n  s += ::log;\n}\n"
     "print(s);",
     "7 9 11 14 16 20"},
    {"arithmetic returned at once, on each operator and operand type",
     "class V { v = 0; constructor(x) { v = x; } function _add(o) { return V(v + o); } }\n"
     "function add(a, b) { return a + b; }\nfunction sub(a, b) { return a - b; }\n"
     "function mul(a, b) { return a * b; }\nfunction div(a, b) { return a / b; }\n"
     "function mod(a, b) { return a % b; }\n"
     "local s = \"\", m = -2147483647 - 1;\n"
     "foreach (p in [[7, 2], [7.5, 2.0], [7, 2.0], [\"s\", 1], [1, 0], [m, -1]])\n"
     "  foreach (f in [add, sub, mul, div, mod]) try { s += f(p[0], p[1]) + \" \"; } catch (e) { s "
     "+= \"(\" + e + \") \"; }\n"
     "print(s + add(V(2), 3).v);",
     "9 5 14 3 1 9.5 5.5 15 3.75 1.5 9 5 14 3.5 1 s1 (arith op - on between 'string' and "
     "'integer') "
     "(arith op * on between 'string' and 'integer') (arith op / on between 'string' and "
     "'integer') "
     "(arith op % on between 'string' and 'integer') 1 1 0 (division by zero) (modulo by zero) "
     "2147483647 -2147483647 -2147483648 -2147483648 0 5"},
};

// Reads, writes and updates of table slots and array elements by a key in a register, foreach
// over arrays, negation, arithmetic on an integer and a float, and methods of numbers, strings
// and arrays: the short paths take only what the general ones would give the same way.
const FastCase kSlotCases[] = {
    {"a table's own slot before its delegate's, and _get only for what neither has",
     "local d = { x = 1, y = 2, _get = function(k) { return \"m\" + k; } };\n"
     "local t = delegate d : { x = 10 };\nlocal s = \"\";\n"
     "foreach (k in [\"x\", \"y\", \"z\"]) s += t[k] + \" \";\nprint(s);",
     "10 2 mz "},
    {"writes to an own slot, to a slot only the delegate has, and through _set",
     "g <- \"\";\nlocal d = { y = 2, _set = function(k, v) { ::g += k + \"=\" + v + \" \"; } };\n"
     "local t = delegate d : { x = 1 };\n"
     "foreach (k in [\"x\", \"y\", \"z\"]) t[k] = 5;\n"
     "print(g + t.x + \" \" + t.y + \" \" + d.y);",
     "z=5 5 5 5"},
    {"compound assignments and steps of table slots holding each kind of value",
     "local t = { i = 5, f = 1.5, s = \"a\", n = 2147483647 };\n"
     "t.i += 2; t.f *= 2; t.s += 1; t.i -= 0.5;\n"
     "local a = t.n++;\nlocal b = ++t.n;\nt.f++;\n"
     "print(t.i + \" \" + t.f + \" \" + t.s + \" \" + a + \" \" + b + \" \" + t.n);",
     "6.5 4 a1 2147483647 -2147483647 -2147483647"},
    {"a compound assignment to a slot the table lacks", "local t = { i = 1 };\nt.j += 1;",
     "ERROR: the index 'j' does not exist"},
    {"a slot holding a weak reference is read through it",
     "local o = { v = 7 };\nlocal t = { w = o.weakref() };\nlocal k = \"w\";\n"
     "print(t[k].v + \" \" + typeof t[k]);",
     "7 table"},
    {"array elements by integer and float indices",
     "local a = [10, 20, 30], s = \"\";\n"
     "for (local i = 0; i < 3; i++) { a[i] = a[i] + i; s += a[i] + \" \"; }\n"
     "a[2.0] = 7;\nprint(s + a[1.5] + \" \" + a[2]);",
     "10 21 32 21 7"},
    {"an array read past its end",
     "local a = [1, 2], i = 2;\nprint(a[i - 1] + \" \");\nprint(a[i]);",
     "2 ERROR: the index '2' does not exist"},
    {"an array written at a negative index", "local a = [1, 2], i = -1;\na[i] = 0;",
     "ERROR: the index '-1' does not exist"},
    {"foreach over an array that grows and shrinks under it, and over weak references",
     "local a = [1, 2, 3], s = \"\";\n"
     "foreach (i, v in a) { s += i + \":\" + v + \" \"; if (i == 0) a.append(4); if (v == 4) "
     "a.resize(2); }\n"
     "local o = { v = 5 };\nforeach (w in [o.weakref()]) s += w.v;\n"
     "foreach (x in []) s += \"never\";\nprint(s + \" \" + a.len());",
     "0:1 1:2 2:3 3:4 5 2"},
    {"negation of each number type, the smallest integer, and through _unm",
     "class V { v = 0; constructor(x) { v = x; } function _unm() { return V(-v); } }\n"
     "local m = -2147483647 - 1, f = 2.5, i = 3;\n"
     "print((-i) + \" \" + (-m) + \" \" + (-f) + \" \" + (-V(4)).v + \" \" + (-(-f)));",
     "-3 -2147483648 -2.5 -4 2.5"},
    {"negation of a string", "local s = \"a\";\ns = -s;", "ERROR: attempt to negate a string"},
    {"arithmetic on an integer and a float, either way round",
     "local i = 3, f = 0.5;\n"
     "print((i + f) + \" \" + (f - i) + \" \" + (i * f) + \" \" + (i / f) + \" \" + (i % f) + \" "
     "\" + typeof (i * 1.0));",
     "3.5 -2.5 1.5 6 0 float"},
    {"methods of numbers, strings and arrays by name",
     "local i = 7, f = 2.75, s = \"abc\", a = [3, 1, 2];\n"
     "print(i.tofloat() / 2 + \" \" + f.tointeger() + \" \" + s.len() + s.toupper() + \" \" + "
     "a.len() + \" \" + i.tostring().len());",
     "3.5 2 3ABC 3 1"},
    {"a method a number lacks", "local i = 7;\ni.len();", "ERROR: the index 'len' does not exist"},
    {"a native called from a register, with too few arguments",
     "local t = ::type;\nprint(t(1.5) + \" \");\nt();", "float ERROR: wrong number of parameters"},
};

// An integer and a float in registers: the integer is made a single-precision float first
// (2^24 + 1 is not one, so adding 1 gives 2^24 again), and the result is a float even when it is
// whole.
const FastCase kMixedArithCases[] = {
    {"sum rounds the integer to single precision",
     "local i = 16777217, f = 1.0; print((i + f).tointeger() + \" \" + (f + i).tointeger());",
     "16777216 16777216"},
    {"each operator, either order",
     "local i = 7, f = 0.5;\n"
     "print((i + f) + \" \" + (f - i) + \" \" + (i * f) + \" \" + (i / f) + \" \" + (f / i * 14));",
     "7.5 -6.5 3.5 14 1"},
    {"a whole result stays a float",
     "local i = 2, f = 1.5; local r = i * f; print(typeof r + \" \" + r + \" \" + (r == 3));",
     "float 3 true"},
    {"modulo and other types take the general path",
     "local i = 10, f = 4.0, s = \"a\"; print((i % f) + \" \" + (s + f) + \" \");\n"
     "local b = true; print(i * b);",
     "2 a4 ERROR: arith op * on between 'integer' and 'bool'"},
};

// Natives called from the loop: a native's frame made without the general checks must leave
// the machine as the general one does when the native fails, and grow the stack when a deep
// frame needs it.
const FastCase kNativeCases[] = {
    {"a native that raises, caught in a loop",
     "local n = 0, s = 0;\n"
     "for (local i = 0; i < 1000; i++) { try { \"x\".tointeger(); } catch (e) n++; s += i; }\n"
     "print(n + \" \" + s);",
     "1000 499500"},
    {"a wrong number of parameters",
     "local k = 1.5; try { k.tointeger(2); } catch (e) print(e + \" \"); print(k.tointeger());",
     "wrong number of parameters 1"},
    {"a parameter of the wrong type", "try { \"abc\".slice(\"x\"); } catch (e) print(e);",
     "parameter 1 has an invalid type 'string' ; expected: 'integer|float'"},
    // 3000 nested frames are well beyond the slots a machine starts with.
    {"natives called from deep frames",
     "function digits(n) { return n == 0 ? 0 : n.tostring().len() + digits(n - 1); }\n"
     "print(digits(3000));",
     "10893"},
};

// A read or a call by a constant name first tries the table node where that name was found
// last (by any table): the node must be taken only when it holds the name, whatever happened
// to the table since (grown, emptied, the slot deleted and made again elsewhere) and whatever
// table the instruction reads now (another layout, a delegate, a _get, the root table).
const FastCase kRememberedNodeCases[] = {
    {"tables of many layouts at one instruction",
     "function get(t) { return t.k; }\n"
     "local s = \"\";\n"
     "for (local i = 0; i < 12; i++) {\n"
     "  local t = {};\n"
     "  for (local j = 0; j < i; j++) t[\"f\" + ((j * 7 + i) % 12)] <- j;\n"
     "  t.k <- 100 + i;\n"
     "  s += get(t) + \" \";\n"
     "}\n"
     "print(s);",
     "100 101 102 103 104 105 106 107 108 109 110 111 "},
    {"a table grown, its slot deleted and made again",
     "function get(t) { return t.k; }\n"
     "local a = { k = 1 };\n"
     "print(get(a) + \" \");\n"
     "for (local i = 0; i < 40; i++) a[\"s\" + i] <- i;\n"
     "print(get(a) + \" \");\n"
     "delete a.k;\n"
     "a.z <- 9;\n"
     "try { get(a); } catch (e) print(e + \" \");\n"
     "a.k <- 5;\n"
     "print(get(a) + \" \");\n"
     "a.clear();\n"
     "a.y <- 3;\n"
     "get(a);",
     "1 1 the index 'k' does not exist 5 ERROR: the index 'k' does not exist"},
    {"slots of a delegate and a _get after slots of the table itself",
     "function get(t) { return t.k; }\n"
     "local own = { k = 1 }, inherited = delegate { k = 2 } : { j = 0 };\n"
     "local computed = delegate { _get = function(key) { return key + \"!\"; } } : { j = 0 };\n"
     "print(get(own) + \" \" + get(inherited) + \" \" + get(computed) + \" \" + get(own));",
     "1 2 k! 1"},
    // Of the 61 slots of `big`, `key` is the 45th in iteration (node) order: a node far
    // beyond the four of `small`.
    {"a node of a large table, then a small table",
     "function get(t) { return t.key; }\n"
     "function both(a, b) { return a.key * 10 + b.key; }\n"
     "local big = {};\n"
     "for (local i = 0; i < 60; i++) big[\"s\" + i] <- i;\n"
     "big.key <- 1;\n"
     "local small = { key = 2 };\n"
     "print(get(big) + \" \" + get(small) + \" \" + both(big, small) + \" \" + "
     "both(small, big) + \" \" + get(delegate small : { j = 0 }));",
     "1 2 12 21 2"},
    {"two reads in a row over tables of two layouts",
     "function differ(a, b) { return a.k != b.k; }\n"
     "local p = { k = 1 }, q = { x = 0, y = 0, z = 0, k = 1 }, r = { w = 0, k = 2 };\n"
     "print(differ(p, q) + \" \" + differ(q, r) + \" \" + differ(r, p) + \" \" + differ(q, q));",
     "false true true false"},
    {"methods in table slots and global functions",
     "function call(o) { return o.f(); }\n"
     "local one = { f = function() { return 1; } };\n"
     "local two = { a = 0, b = 0, c = 0, f = function() { return 2; } };\n"
     "print(call(one) + \" \" + call(two) + \" \" + call(one) + \" \");\n"
     "function g() { return 5; }\n"
     "function callg() { return g(); }\n"
     "print(callg() + \" \");\n"
     "for (local i = 0; i < 50; i++) getroottable()[\"v\" + i] <- i;\n"
     "print(callg() + \" \");\n"
     "delete ::g;\n"
     "callg();",
     "1 2 1 5 5 ERROR: the index 'g' does not exist"},
};

// A number's tointeger() and tofloat() are computed in the loop: they give what the natives
// give (truncation toward zero, -2147483648 out of range), also called from a register with a
// number as `this`, and leave bools, other values and other argument counts to the natives.
const FastCase kConversionCases[] = {
    {"numbers by name and from a register",
     "local ti = (0).tointeger, tf = (0).tofloat;\n"
     "function conv(f) { return f(); }\n"
     "print((-2.75).tointeger() + \" \" + (2.75).tointeger() + \" \" + (7).tofloat() / 2 + \" \" + "
     "(3).tointeger() + \" \" + typeof (2.5).tofloat() + \" \" + typeof (4).tofloat() + \" \");\n"
     "print(conv.call(-2.75, ti) + \" \" + conv.call(9, tf) / 2 + \" \" + (3.0e9).tointeger());",
     "-2 2 3.5 3 float float -2 4.5 -2147483648"},
    {"bools and other values go to the natives",
     "local ti = (0).tointeger, tf = (0).tofloat;\n"
     "function conv(f) { return f(); }\n"
     "print(conv.call(true, ti) + \" \" + conv.call(false, tf) + \" \");\n"
     "conv.call(\"x\", ti);",
     "1 0 ERROR: parameter 0 has an invalid type 'string' ; expected: 'integer|float|bool'"},
    {"an argument too many", "local k = 2.5;\nk.tofloat(1);", "ERROR: wrong number of parameters"},
};

// Comparisons and equality of two values of one type are done in the loop: strings order by
// 16-bit unit (a character beyond the BMP is a surrogate pair, below U+FFFD although its code
// point is above), a prefix first, and equal texts are one object; equality of one type is
// identity (float bits), anything mixed goes to the general path.
const FastCase kOrderCases[] = {
    {"strings by code unit, each operator, stored and tested",
     "local a = \"\\xD83D\\xDE00\", b = \"\\xFFFD\", p = \"ab\", q = \"abc\", r = \"ab\" + \"c\";\n"
     "print((a < b) + \" \" + (a <= b) + \" \" + (a > b) + \" \" + (a >= b) + \" \");\n"
     "print((p < q) + \" \" + (q > p) + \" \" + (q < r) + \" \" + (q <= r) + \" \" + (q >= r) + "
     "\" \");\n"
     "local s = \"\";\n"
     "if (a < b) s += \"l\";\nif (q > p) s += \"g\";\nif (q <= r) s += \"e\";\n"
     "if (p >= q) s += \"x\";\nif (b < a) s += \"y\";\nprint(s);",
     "true true false false true true false true true lge"},
    {"the default sort orders strings the same way",
     "local x = [\"b\", \"\\xFFFD\", \"ab\", \"a\", \"\\xD83D\\xDE00\", \"a\" + \"b\"];\n"
     "x.sort(); foreach (e in x) print(e + \" \");",
     "a ab ab b ?? ? "},
    {"a string against null, then against an integer",
     "local s = \"a\", i = 1; print((s < null) + \" \" + (null < s) + \" \"); print(s < i);",
     "false true ERROR: comparsion between 'a' and '1'"},
    {"equality of one type is identity, of numbers of two types numeric",
     "local z = 0.0, nz = -z, i = 0, nan = z / z, s = \"ab\", t = \"a\" + \"b\";\n"
     "print((z == nz) + \" \" + (z != nz) + \" \" + (i == nz) + \" \" + (nan == nan) + \" \" + "
     "(nan != nan) + \" \");\n"
     "print((s == t) + \" \" + (s != \"ab\") + \" \" + (1 == 1.0) + \" \" + (true == 1) + \" \" + "
     "(null == 0) + \" \" + ([] == []));",
     "false true true true false true false true false false false"},
};

TEST_F(FastPath, OrderAndEqualityFollowTheGeneralPath) {
  for (const FastCase& c : kOrderCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

// A table's own slot read by a constant name does not write the frame's instruction position;
// a read that misses must, so that an error reports its own line and not that of the last
// instruction that did (the call on line 2).
TEST_F(FastPath, AFailedSlotReadReportsItsOwnLine) {
  EXPECT_EQ(
      runSource("local t = { a = 1 };\n"
                "seterrorhandler(function(e) { print(getstackinfos(2).line + \" \" + e); });\n"
                "local s = t.a;\n"
                "s += t.a;\n"
                "local x = t.b;\n"),
      "5 the index 'b' does not existERROR: the index 'b' does not exist");
}

TEST_F(FastPath, MixedNumberArithmeticFollowsTheGeneralPath) {
  for (const FastCase& c : kMixedArithCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

TEST_F(FastPath, NativeCallsLeaveTheMachineAsTheGeneralPathDoes) {
  for (const FastCase& c : kNativeCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

TEST_F(FastPath, ReadsByNameTakeARememberedNodeOnlyWhenItHoldsTheName) {
  for (const FastCase& c : kRememberedNodeCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

// A native bound to an environment reads the environment as `this`: that is the value its
// check of `this` applies to, whatever the call passes (a conversion or a string method must
// not read a table as a number or a string).
const FastCase kBoundNativeCases[] = {
    {"a conversion bound to a table",
     "local keep = {a = 1};\nprint((5).tointeger.bindenv(keep).call(3));",
     "ERROR: parameter 0 has an invalid type 'table' ; expected: 'integer|float|bool'"},
    {"a string method bound to a table",
     "local keep = {a = 1};\nprint((\"abc\").slice.bindenv(keep).call(\"xyz\", 0, 1));",
     "ERROR: parameter 0 has an invalid type 'table' ; expected: 'string'"},
    {"a table method bound to a table, called with a number",
     "local keep = {a = 1};\nprint({a = 2}.rawget.bindenv(keep).call(3, \"a\"));", "1"},
    {"a table method bound to a table that died",
     "local f = {}.rawget.bindenv({a = 1});\nprint(f.call({a = 2}, \"a\"));",
     "ERROR: parameter 0 has an invalid type 'null' ; expected: 'table'"},
};

TEST_F(FastPath, ANativeBoundToAnEnvironmentChecksItAsThis) {
  for (const FastCase& c : kBoundNativeCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

TEST_F(FastPath, NumberConversionsGiveWhatTheNativesGive) {
  for (const FastCase& c : kConversionCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

// Nested loops and natives are limited: where a conversion's native call would raise the
// overflow, computing it must raise it too. Each depth runs a conversion and another native at
// the bottom of a chain of nested metamethod calls (one nesting each, so that the last native
// is the first call beyond the limit at some depth); both fail from the same depth on.
TEST_F(FastPath, AConversionAtTheNestingLimitFailsAsANativeCall) {
  const std::string out = runSource(
      "::proxy <- {};\n"
      "::proxy = delegate { _get = function(k) { return k == 0 ? ::bottom(1.5) : "
      "::proxy[k - 1]; } } : ::proxy;\n"
      "local conv = function(x) { return x.tointeger(); };\n"
      "local other = function(x) { return x.tostring(); };\n"
      "local s = \"\";\n"
      "for (local n = 80; n < 110; n++) {\n"
      "  local a = \"y\", b = \"y\";\n"
      "  ::bottom <- conv;\n"
      "  try { ::proxy[n]; } catch (e) a = \"n\";\n"
      "  ::bottom <- other;\n"
      "  try { ::proxy[n]; } catch (e) b = \"n\";\n"
      "  s += a + b + \" \";\n"
      "}\n"
      "print(\"|\" + s);\n");
  const std::string depths = out.substr(out.rfind('|') + 1);
  EXPECT_NE(depths.find("yy"), std::string::npos) << out;
  EXPECT_NE(depths.find("nn"), std::string::npos) << out;
  EXPECT_EQ(depths.find("yn"), std::string::npos) << out;
  EXPECT_EQ(depths.find("ny"), std::string::npos) << out;
}

// A host that changes a conversion's checks makes it an ordinary native: the new checks hold.
TEST_F(FastPath, AConversionWhoseChecksAHostChangedIsCheckedAgain) {
  for (HSQUIRRELVM m : machines()) {
    sq_pushinteger(m, 0);
    sq_pushstring(m, u"tointeger", -1);
    ASSERT_EQ(sq_get(m, -2), SQ_OK);
    ASSERT_EQ(sq_setparamscheck(m, 1, u"s"), SQ_OK);
    sq_pop(m, 2);
  }
  EXPECT_EQ(runSource("print((2.5).tointeger());"),
            "ERROR: parameter 0 has an invalid type 'float' ; expected: 'string'");
}

TEST_F(FastPath, SlotsElementsAndNumbersFollowTheGeneralPaths) {
  for (const FastCase& c : kSlotCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

TEST_F(FastPath, JoinedInstructionsLeaveOtherOperandsToTheGeneralPath) {
  for (const FastCase& c : kJoinedCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

// An integer constant given back through moves and jumps (`return c ? -1 : 1`) returns at once
// from a plain frame; a frame with a trap, a generator's or one watched by a hook takes the
// instructions one by one. Both must give the same values, negations wrapping as NEG does.
TEST_F(FastPath, ReturnedConstantsFollowTheGeneralPath) {
  const FastCase cases[] = {
      {"plain frames and frames with a trap",
       "function f(a, b) { return a < b ? -1 : (a > b ? 1 : 0); }\n"
       "function g(a, b) { try { return a < b ? -1 : (a > b ? 1 : 0); } catch (e) {} }\n"
       "function h(a) { local r = a ? -7 : 7; return r; }\n"
       "local s = \"\";\n"
       "foreach (p in [[1, 2], [2, 1], [3, 3]]) s += f(p[0], p[1]) + \",\" + g(p[0], p[1]) + \" "
       "\";\n"
       "print(s + h(true) + \" \" + h(false));",
       "-1,-1 1,1 0,0 -7 7"},
      // 2147483648 reads as -2147483648, whose negation wraps to itself.
      {"negations that wrap",
       "function f() { return -2147483648; }\n"
       "function g() { try { return -2147483648; } catch (e) {} }\n"
       "function h() { return -2147483647; }\n"
       "print(f() + \" \" + g() + \" \" + h());",
       "-2147483648 -2147483648 -2147483647"},
      {"the last value of a generator",
       "function gen(x) { yield 5; return x ? -1 : 1; }\n"
       "local g = gen(true);\n"
       "local a = resume g;\n"
       "local b = resume g;\n"
       "print(a + \" \" + b + \" \" + g.getstatus());",
       "5 -1 dead"},
      {"a return the debug hook sees",
       "::log <- \"\";\n"
       "function f(x) { return x ? -1 : 1; }\n"
       "setdebughook(function(t, s, l, name) { if (name == \"f\" && t == 'r') ::log += \"r\"; });\n"
       "local a = f(true), b = f(false);\n"
       "setdebughook(null);\n"
       "print(a + \" \" + b + \" \" + ::log);",
       "-1 1 rr"},
      // The register moved on the way is not the constant's: no shortcut.
      {"a move of another register",
       "function f(x, y) { local r = x; r = y ? -1 : x; return r; }\n"
       "print(f(4, true) + \" \" + f(4, false));",
       "-1 4"},
  };
  for (const FastCase& c : cases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

// An equality test joined with the jump that tests it: operands of one type or of two, a
// constant operand, the result also kept in a local, and a loop on it.
TEST_F(FastPath, EqualityTestsJoinedWithTheirJump) {
  EXPECT_EQ(runSource("function f(x, y) {\n"
                      "  local s = \"\";\n"
                      "  if (x == y) s += \"eq \";\n"
                      "  if (x != y) s += \"ne \";\n"
                      "  if (x == 1) s += \"one \";\n"
                      "  if (x != \"a\") s += \"nota \";\n"
                      "  local same = x == y;\n"
                      "  return s + same + (x == y ? \" t\" : \" f\");\n"
                      "}\n"
                      "local n = 0, i = 0;\n"
                      "while (i != 5) { i++; n += i; }\n"
                      "print(f(1, 1) + \"|\" + f(1, 1.0) + \"|\" + f(\"a\", null) + \"|\" + "
                      "f(null, null) + \"|\" + f(2, 3) + \"|\" + n);"),
            "eq one nota true t|eq one nota true t|ne false f|eq nota true t|ne nota false f|15");
}

// The loop's step finds the loop's test by how far back it is, which a long body puts out of
// reach: loops on either side of that bound count the same.
TEST_F(FastPath, LongLoopBodiesCountAsShortOnes) {
  for (const int statements : {1, 120, 126, 127, 200}) {
    std::string source = "local s = 0;\nfor (local i = 0; i < 3; i++) {";
    for (int k = 0; k < statements; ++k) source += " s += 1;";
    source += " }\nprint(s);";
    EXPECT_EQ(runSource(source), std::to_string(3 * statements)) << statements;
  }
}

// A constant divisor of -1 loaded straight before the division (the compiler negates a loaded 1
// instead, but a compiled file may say so): the smallest integer divided by it wraps and leaves
// no remainder rather than trapping.
// A call by a constant key that is not a string (the compiler's keys always are, a compiled
// file's need not be): the global found under an integer key is called.
TEST_F(FastPath, ACallByAnIntegerConstantKeyFindsTheSlot) {
  using sqtest::function;
  using sqtest::op;
  for (HSQUIRRELVM m : machines()) {
    sq_pushroottable(m);
    sq_pushinteger(m, 7);
    sq_newclosure(
        m,
        [](HSQUIRRELVM vm) -> SQInteger {
          sq_pushinteger(vm, 42);
          return 1;
        },
        0);
    ASSERT_EQ(sq_newslot(m, -3, SQFalse), SQ_OK);
    sq_pop(m, 1);
  }
  // PREPCALLK 1 <- [literal 0] of 0, this in 2; CALL 1 <- 1 (2, one argument); RETURN 1.
  sqtest::FunctionData main =
      function({int32_t{7}}, {op(8, 1, 0, 0, 2), op(6, 1, 1, 2, 1), op(19, 1, 1)}, 3);
  EXPECT_EQ(callForInteger(main), 42);
}

// Two reads by constant keys in a row where one key is an integer (a compiled file may say
// so): each read finds its slot of the root table, in either order.
TEST_F(FastPath, ReadsInARowByAnIntegerAndAStringKeyFindTheirSlots) {
  using sqtest::function;
  using sqtest::op;
  for (HSQUIRRELVM m : machines()) {
    sq_pushroottable(m);
    sq_pushinteger(m, 7);
    sq_pushinteger(m, 42);
    ASSERT_EQ(sq_newslot(m, -3, SQFalse), SQ_OK);
    sq_pushstring(m, u"k", -1);
    sq_pushinteger(m, 5);
    ASSERT_EQ(sq_newslot(m, -3, SQFalse), SQ_OK);
    sq_pop(m, 1);
  }
  // GETK 1 <- [literal 0] of 0; GETK 2 <- [literal 1] of 0; 3 <- 1 - 2; RETURN 3.
  const std::vector<sqtest::Instruction> code = {op(9, 1, 0, 0), op(9, 2, 1, 0),
                                                 op(17, 3, 2, 1, '-'), op(19, 1, 3)};
  EXPECT_EQ(callForInteger(function({int32_t{7}, std::u16string(u"k")}, code, 4)), 42 - 5);
  EXPECT_EQ(callForInteger(function({std::u16string(u"k"), int32_t{7}}, code, 4)), 5 - 42);
}

TEST_F(FastPath, ALoadedDivisorOfMinusOneWraps) {
  using sqtest::function;
  using sqtest::op;
  const int32_t smallest = -2147483647 - 1;
  sqtest::FunctionData main =
      function({},
               {op(2, 1, smallest), op(2, 2, -1), op(17, 3, 2, 1, '/'), op(2, 2, -1),
                op(17, 4, 2, 1, '%'), op(17, 3, 4, 3, '-'), op(19, 1, 3)},
               5);
  EXPECT_EQ(callForInteger(main), smallest);
}

TEST_F(FastPath, MemberReadsFollowTheInstanceClass) {
  for (const FastCase& c : kMemberCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

// Two reads by a constant key in a row (`a.key != b.key`) are made in one step when both
// objects are tables that have the key, or instances whose members both reads remember; every
// other second read is made alone, as are its errors (reported at its own line).
TEST_F(FastPath, TwoReadsInARowFollowTheGeneralPath) {
  const FastCase cases[] = {
      {"tables, the second read from the first's result",
       "local t = { k = 1, a = { b = 7 } }, u = { k = 2 };\n"
       "local x = t.k, y = u.k, z = t.a.b;\n"
       "print(x + \" \" + y + \" \" + z);",
       "1 2 7"},
      // The register that takes o.a holds the last o.a.b.c before, a table with a slot b too.
      {"the second read from the first's result in a loop",
       "local leaf = { b = { c = \"stale\" } };\n"
       "local t = { a = { b = { c = leaf } } }, u = { a = { b = { c = \"u\" } } }, s = \"\";\n"
       "foreach (o in [t, u]) { local v = o.a.b.c; s += (v == leaf ? \"leaf\" : v) + \" \"; }\n"
       "print(s);",
       "leaf u "},
      {"the second key in a delegate, then nowhere",
       "local t = { k = 1 }, u = delegate { k = 2 } : {};\n"
       "local x = t.k, y = u.k;\n"
       "print(x + \" \" + y);\n"
       "local z = t.k, w = u.j;",
       "1 2ERROR: the index 'j' does not exist"},
      {"weak references in the slots",
       "local o = {}, t = { k = o.weakref() }, u = { k = o.weakref() };\n"
       "local x = t.k, y = u.k;\n"
       "print((x == o) + \" \" + (y == o));",
       "true true"},
      {"tables, instances, a string and an array after one another",
       "class C { k = 3 }\n"
       "local t = { k = 1 }, c = C(), s = \"abc\", a = [1, 2];\n"
       "local w = t.k, x = c.k, y = t.k, z = s.len, v = a.len;\n"
       "print(w + \" \" + x + \" \" + y + \" \" + typeof z + \" \" + typeof v);",
       "1 3 1 function function"},
      {"instances of classes that alternate",
       "class A { k = 1 } class B { j = 5; k = 2 }\n"
       "function f(p, q) { local x = p.k, y = q.k; return x * 10 + y; }\n"
       "local s = \"\";\n"
       "foreach (p in [[A(), B()], [B(), A()], [A(), A()], [B(), B()], [A(), B()]]) "
       "s += f(p[0], p[1]) + \" \";\n"
       "print(s);",
       "12 21 11 22 12 "},
      {"an instance's missing member, through _get and without",
       "class A { k = 1; function _get(n) { return n + \"!\"; } } class B { k = 2 }\n"
       "local a = A(), b = B();\n"
       "local x = a.k, y = a.j;\n"
       "print(x + \" \" + y);\n"
       "local z = b.j, w = b.k;",
       "1 j!ERROR: the index 'j' does not exist"},
      {"the second read failing on its own line",
       "local t = { k = 1 }, u = {};\n"
       "seterrorhandler(function(e) { print(getstackinfos(2).line + \" \" + e); });\n"
       "local x = t.k;\n"
       "local y = u.k;",
       "4 the index 'k' does not existERROR: the index 'k' does not exist"},
  };
  for (const FastCase& c : cases) EXPECT_EQ(runSource(c.source), c.expected) << c.name;
}

// A pair of fields tested for inequality and then ordered (`if (a.k != b.k) return a.k < b.k ?
// -1 : 1;`) is one step where both objects are tables that have the key and the values are two
// integers or two strings; equal values, other types, instances and keys found elsewhere take
// the instructions one by one.
TEST_F(FastPath, FieldsTestedAndOrderedFollowTheGeneralPath) {
  const std::string orders =
      "function lt(a, b) { if (a.k != b.k) return a.k < b.k ? -1 : 1; return 0; }\n"
      "function gt(a, b) { if (a.k != b.k) return a.k > b.k ? -1 : 1; return 0; }\n"
      "function le(a, b) { if (a.k != b.k) return a.k <= b.k ? -1 : 1; return 0; }\n"
      "function ge(a, b) { if (a.k != b.k) return a.k >= b.k ? -1 : 1; return 0; }\n"
      "function all(a, b) { return lt(a, b) + \",\" + gt(a, b) + \",\" + le(a, b) + \",\" + "
      "ge(a, b) + \" \"; }\n";
  const FastCase cases[] = {
      // Integers more than 2^31 apart order the wrong way round (their wrapped difference).
      {"integers, each operator, equal values and a wrapped difference",
       "local s = \"\";\n"
       "foreach (p in [[1, 2], [2, 1], [3, 3], [-2147483647 - 1, 1]]) s += all({ k = p[0] }, "
       "{ k = p[1] });\n"
       "print(s);",
       "-1,1,-1,1 1,-1,1,-1 0,0,0,0 1,-1,1,-1 "},
      {"strings, a prefix first, and equal texts made apart",
       "local s = \"\";\n"
       "foreach (p in [[\"ab\", \"abc\"], [\"b\", \"abc\"], [\"ab\", \"a\" + \"b\"]]) "
       "s += all({ k = p[0] }, { k = p[1] });\n"
       "print(s);",
       "-1,1,-1,1 1,-1,1,-1 0,0,0,0 "},
      {"other fields ordered, or the objects in the other order",
       "function other(a, b) { if (a.k != b.k) return a.j < b.j ? -1 : 1; return 0; }\n"
       "function swapped(a, b) { if (a.k != b.k) return b.k < a.k ? -1 : 1; return 0; }\n"
       "local a = { k = 1, j = 5 }, b = { k = 2, j = 3 };\n"
       "print(other(a, b) + \" \" + swapped(a, b));",
       "1 1"},
      {"a sort by a field, then by another",
       "local r = [{ k = 2, i = 0 }, { k = 1, i = 1 }, { k = 2, i = 2 }, { k = 1, i = 3 }, "
       "{ k = 0, i = 4 }];\n"
       "r.sort(function(a, b) { if (a.k != b.k) return a.k < b.k ? -1 : 1; "
       "return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0); });\n"
       "local s = \"\"; foreach (e in r) s += e.i + \" \"; print(s);",
       "4 1 3 0 2 "},
      // Floats are equal only with the same bits, and a NaN is greater than what it differs
      // from.
      {"numbers of two types, floats, then a string against an integer",
       "local z = 0.0, nan = z / z;\n"
       "print(all({ k = 1 }, { k = 1.0 }) + all({ k = 1.5 }, { k = 0.5 }) + all({ k = z }, "
       "{ k = -z }) + all({ k = nan }, { k = 1.0 }));\n"
       "print(all({ k = \"a\" }, { k = 1 }));",
       "0,0,0,0 1,-1,1,-1 1,-1,1,-1 1,-1,1,-1 ERROR: comparsion between 'a' and '1'"},
      {"instances, a key in a delegate, then a missing key",
       "class C { k = 0; constructor(x) { k = x; } }\n"
       "local d = delegate { k = 5 } : {};\n"
       "local e = delegate { k = 4 } : { j = 1 };\n"
       "print(all(C(1), C(2)) + all(d, { k = 4 }) + all({ k = 4 }, e));\n"
       "print(lt({ k = 1 }, { j = 1 }));",
       "-1,1,-1,1 1,-1,1,-1 0,0,0,0 ERROR: the index 'k' does not exist"},
  };
  for (const FastCase& c : cases) {
    EXPECT_EQ(runSource(orders + c.source), c.expected) << c.name;
  }
}

// The same step where the test's and the comparison's results go to registers of their own,
// which the code after it reads with both targets: each register holds what the instructions
// one by one leave in it.
TEST_F(FastPath, FieldsTestedAndOrderedLeaveEveryRegisterAsTheInstructionsDo) {
  using sqtest::function;
  using sqtest::op;
  // R5 <- 0; R6 <- 0; R1 <- ::p; R2 <- ::q; R7 <- R1; R3 <- R1.k; R4 <- R2.k; R5 <- R3 != R4,
  // JZ R5 to 13; R3 <- R1.k; R4 <- R2.k; R6 <- R3 < R4, JZ R6 to 13; then
  // R7 <- (R5 ? 2 : 0) + (R6 ? 1 : 0) + R3 * 100 + R4 * 10000, returned.
  const std::vector<sqtest::Instruction> code = {
      op(2, 5, 0),          op(2, 6, 0),          op(9, 1, 0, 0),       op(9, 2, 1, 0),
      op(10, 7, 1),         op(9, 3, 2, 1),       op(9, 4, 2, 2),       op(16, 5, 4, 3),
      op(26, 5, 4),         op(9, 3, 2, 1),       op(9, 4, 2, 2),       op(40, 6, 4, 3, 3),
      op(26, 6, 0),         op(2, 7, 0),          op(26, 5, 1),         op(2, 7, 2),
      op(26, 6, 2),         op(2, 8, 1),          op(17, 7, 8, 7, '+'), op(2, 8, 100),
      op(17, 8, 8, 3, '*'), op(17, 7, 8, 7, '+'), op(2, 8, 10000),      op(17, 8, 8, 4, '*'),
      op(17, 7, 8, 7, '+'), op(19, 1, 7)};
  const sqtest::FunctionData main =
      function({std::u16string(u"p"), std::u16string(u"q"), std::u16string(u"k")}, code, 9);
  const struct {
    int p, q;
    SQInteger expected;
  } cases[] = {{1, 2, 2 + 1 + 100 + 20000}, {2, 1, 2 + 200 + 10000}, {3, 3, 300 + 30000}};
  for (const auto& c : cases) {
    const std::string setup =
        "::p <- { k = " + std::to_string(c.p) + " };\n::q <- { k = " + std::to_string(c.q) + " };";
    for (HSQUIRRELVM m : machines()) ASSERT_EQ(runSourceOn(m, setup), "");
    EXPECT_EQ(callForInteger(main), c.expected) << c.p << " " << c.q;
  }
}

TEST_F(FastPath, CallsTheShortPathLeavesToTheGeneralOne) {
  for (const FastCase& c : kCallCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

TEST_F(FastPath, CallsByNameThroughThisFollowTheGeneralLookup) {
  for (const FastCase& c : kThisCallCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

TEST_F(FastPath, ReturnedValuesKeepNoExtraReference) {
  for (const FastCase& c : kReturnCases) {
    EXPECT_EQ(runSource(c.source), c.expected) << c.name;
  }
}

// A function with `locals` locals, one of which takes the only reference to an instance out of
// an array; its caller, whose frame ends below them, asks at once whether the instance is gone.
// Every position among the slots a return releases, at counts from a few to more than eight.
std::string releaseProbe(int locals) {
  std::string hold = "function hold(j) {\n";
  for (int k = 0; k < locals; ++k) hold += "  local l" + std::to_string(k) + " = 0;\n";
  for (int k = 0; k < locals; ++k) {
    hold += "  if (j == " + std::to_string(k) + ") l" + std::to_string(k) + " = ::box.pop();\n";
  }
  hold += "  return 0;\n}\n";
  return "class C {}\n::w <- null;\n::box <- null;\n" + hold +
         "function fill() { ::box = [C()]; ::w = ::box[0].weakref(); }\n"
         "function probe(j) { fill(); hold(j); return ::w == null ? \".\" : \"x\"; }\n"
         "local s = \"\"; for (local j = 0; j < " +
         std::to_string(locals) +
         "; j++) s += probe(j);\n"
         "print(s);";
}

TEST_F(FastPath, AReturnReleasesEverySlotOfTheFrameAtOnce) {
  for (int locals : {1, 2, 3, 4, 5, 6, 9, 13}) {
    EXPECT_EQ(runSource(releaseProbe(locals)), std::string(locals, '.')) << locals << " locals";
  }
}

TEST_F(FastPath, AFrameOwnsAClosureHeldOnlyInsideItsOwnSlots) {
  // The callee's register is the callee's own `this`, the only reference to the closure: the
  // callee overwrites it and then reads the closure's outer value.
  using sqtest::function;
  using sqtest::op;
  sqtest::FunctionData main =
      function({}, {op(2, 3, 42), op(48, 2, 0), op(6, 1, 2, 2, 1), op(19, 1, 1)}, 4);
  auto callee = std::make_unique<sqtest::FunctionData>(
      function({}, {op(2, 0, 7), op(27, 1, 0), op(19, 1, 1)}, 2));
  callee->outerValues.push_back(
      {sqformat::OuterKind::Local, sqtest::Literal(3), sqtest::Literal(std::u16string(u"x"))});
  main.functions.push_back(std::move(callee));
  EXPECT_EQ(callForInteger(main), 42);
}

}  // namespace
