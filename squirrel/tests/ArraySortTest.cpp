// The default sort of an array: integers close enough together take a short path that must
// give what the heap sort gives; integers 2^31 or more apart keep the wrapped order of their
// differences, and mixed values the general comparison.

#include "squirrel/tests/ScriptFixture.h"
#include "squirrel/vm/VM.h"
#include "squirrel/vm/WeakRef.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace sqtest;

class ArraySort : public MachineTest {};

// The heap sort as the language defines it, on integers compared by their difference: the
// comparisons it makes ("x,y " each), then "|" and the sorted values (" v" each).
std::string definedHeapSort(std::vector<int> a) {
  std::string log;
  const auto compare = [&log](int x, int y) {
    log += std::to_string(x) + "," + std::to_string(y) + " ";
    return x - y;
  };
  const auto sift = [&](int root, int bottom) {
    bool done = false;
    while (root * 2 <= bottom && !done) {
      int child = root * 2;
      if (root * 2 != bottom && compare(a[root * 2], a[root * 2 + 1]) <= 0) child = root * 2 + 1;
      if (compare(a[root], a[child]) < 0) {
        std::swap(a[root], a[child]);
        root = child;
      } else {
        done = true;
      }
    }
  };
  const int n = static_cast<int>(a.size());
  if (n > 1) {
    for (int i = n / 2; i >= 0; --i) sift(i, n - 1);
    for (int i = n - 1; i >= 1; --i) {
      std::swap(a[0], a[i]);
      sift(0, i - 1);
    }
  }
  log += "|";
  for (int x : a) log += " " + std::to_string(x);
  return log;
}

std::string g_nativeLog;

// A native comparator that logs as the scripts below do.
SQInteger nativeDifference(HSQUIRRELVM vm) {
  SQInteger x = 0, y = 0;
  sq_getinteger(vm, 2, &x);
  sq_getinteger(vm, 3, &y);
  g_nativeLog += std::to_string(x) + "," + std::to_string(y) + " ";
  sq_pushinteger(vm, x - y);
  return 1;
}

// A script comparator's calls follow one another in one execution loop when they can, and
// otherwise each is a call of its own; either way the sort makes the comparisons of its
// definition, through both of its phases, and the comparator's kind changes nothing.
TEST_F(ArraySort, ComparisonsAreTheDefinedOnesWhateverTheComparator) {
  const std::vector<int> values = {5, 3, 9, 3, 0, 7, 1, 8, 2, 6, 4, 9, 5};
  const std::string expected = definedHeapSort(values);
  const std::string logged = "log.append(x + \",\" + y + \" \");";
  struct Case {
    const char* name;
    std::string comparator;
  } cases[] = {
      {"plain, with an outer value", "function(x, y) : (log) { " + logged + " return x - y; }"},
      {"varargs", "function(x, y, ...) : (log) { " + logged + " return x - y + vargc; }"},
      {"a default parameter", "function(x, y, z = 0) : (log) { " + logged + " return x - y + z; }"},
      {"a bound environment", "function(x, y) { " + logged + " return x - y; }.bindenv(env)"},
      {"a tail call", "function(x, y) : (log) { " + logged + " return ::difference(x, y); }"},
      {"a try",
       "function(x, y) : (log) { try { " + logged + " return x - y; } catch (e) return 0; }"},
  };
  for (const Case& c : cases) {
    const std::string source =
        "function difference(x, y) { return x - y; }\n"
        "local a = [5, 3, 9, 3, 0, 7, 1, 8, 2, 6, 4, 9, 5], log = [];\n"
        "local env = { log = log };\n"
        "a.sort(" +
        c.comparator +
        ");\n"
        "local s = \"\"; foreach (e in log) s += e; s += \"|\"; foreach (x in a) s += \" \" + x;\n"
        "print(s);";
    EXPECT_EQ(runSource(source), expected) << c.name;
  }
  g_nativeLog.clear();
  setGlobal("nativeDifference", nativeDifference);
  EXPECT_EQ(
      runSource("local a = [5, 3, 9, 3, 0, 7, 1, 8, 2, 6, 4, 9, 5];\n"
                "a.sort(nativeDifference); local s = \"|\"; foreach (x in a) s += \" \" + x;\n"
                "print(s);"),
      expected.substr(expected.find('|')));
  EXPECT_EQ(g_nativeLog + "|", expected.substr(0, expected.find('|') + 1));
}

// Every form of return hands a comparator's result to the sort, also when the next call runs
// in the frame of the call that returned; overwritten parameters are replaced by the next
// call's arguments.
TEST_F(ArraySort, EveryFormOfReturnGivesTheSortItsResult) {
  const std::vector<int> values = {5, 3, 9, 3, 0, 7, 1, 8, 2, 6, 4, 9, 5};
  const std::string expected = definedHeapSort(values);
  const std::string logged = "log.append(x + \",\" + y + \" \");";
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"an arithmetic result", "return x - y;"},
      {"a local", "local d = x - y; return d;"},
      {"constants", "return x < y ? -1 : (x > y ? 1 : 0);"},
      {"returns in branches", "if (x < y) return -1; if (x > y) return 1; return 0;"},
      {"a result read from a table", "local t = { d = x - y }; return t.d;"},
      {"parameters overwritten", "local d = x - y; x = null; y = \"s\"; return d;"},
  };
  for (const Case& c : cases) {
    const std::string source =
        "local a = [5, 3, 9, 3, 0, 7, 1, 8, 2, 6, 4, 9, 5], log = [];\n"
        "a.sort(function(x, y) : (log) { " +
        logged + " " + c.body +
        " });\n"
        "local s = \"\"; foreach (e in log) s += e; s += \"|\"; foreach (x in a) s += \" \" + x;\n"
        "print(s);";
    EXPECT_EQ(runSource(source), expected) << c.name;
  }
}

// What a call of the comparator made and kept only in its own slots is gone when the next call
// begins, as when each call leaves its frame: the table a weak reference points to has no
// other reference. The comparator counts the calls that find the last call's table alive.
TEST_F(ArraySort, TemporariesOfACallAreGoneByTheNext) {
  EXPECT_EQ(runSource("local last = [null], found = [0], calls = [0];\n"
                      "local a = [5, 3, 9, 3, 0, 7, 1, 8, 2, 6, 4, 9, 5];\n"
                      "a.sort(function(x, y) : (last, found, calls) {\n"
                      "  if (last[0] != null && last[0].ref() != null) found[0]++;\n"
                      "  calls[0]++;\n"
                      "  local t = { d = x - y };\n"
                      "  last[0] = t.weakref();\n"
                      "  return t.d;\n"
                      "});\n"
                      "print(found[0] + \" \" + (calls[0] > 20) + \" \" + a[0] + a[12]);"),
            "0 true 09");
}

// The slots above the arguments of a frame kept for the next call are released for every
// number of them, as a frame's return releases them: each range of n tables (n = 0 to 6,
// below and beyond the counts released without a loop) ends with every slot null and every
// table gone, while the tables just below and just above the range stay.
TEST_F(ArraySort, EverySlotAboveAKeptFramesArgumentsIsReleased) {
  for (int32_t n = 0; n <= 6; ++n) {
    const int32_t below = v->top;
    std::vector<sqvm::Value> watch;
    for (int32_t i = 0; i < n + 2; ++i) {
      sq_newtable(v);
      watch.push_back(sqvm::makeWeakRef(v->stack[v->top - 1]));
    }
    v->releaseFewSlots(below + 1, below + 1 + n);
    for (int32_t i = 0; i < n + 2; ++i) {
      const bool released = i >= 1 && i <= n;
      const sqvm::Value& slot = v->stack[below + i];
      const SQObject& target = sqvm::asWeakRef(watch[static_cast<size_t>(i)])->target;
      EXPECT_EQ(slot._type, released ? OT_NULL : OT_TABLE) << n << " slots, slot " << i;
      EXPECT_EQ(target._type, released ? OT_NULL : OT_TABLE) << n << " slots, slot " << i;
    }
    sq_settop(v, below);
  }
}

// `this` of every call is the root table of that moment, also after the comparator has set
// another one and the calls go on in the same frame.
TEST_F(ArraySort, EveryCallHasTheRootTableOfItsTimeAsThis) {
  EXPECT_EQ(
      runSource("local getroot = getroottable, setroot = setroottable, old = getroottable();\n"
                "local seen = [], n = [0];\n"
                "local a = [5, 3, 9, 3, 0, 7, 1, 8];\n"
                "a.sort(function(x, y) : (getroot, setroot, seen, n) {\n"
                "  seen.append(this == getroot());\n"
                "  if (++n[0] == 3) setroot({});\n"
                "  return x - y;\n"
                "});\n"
                "setroot(old);\n"
                "local wrong = 0;\n"
                "foreach (s in seen) if (!s) wrong++;\n"
                "print(wrong + \" \" + (n[0] > 3) + \" \" + a[0] + a[7]);"),
      "0 true 09");
}

// What a comparator sees and causes on a call after the first, when its calls follow one another
// in one loop (parameters x, y) and when each is a call of its own (a default parameter z too).
// "$" stands for the parameters.
TEST_F(ArraySort, LaterCallsOfAComparatorAsCallsOfTheirOwn) {
  struct Case {
    const char* name;
    const char* source;
    const char* expected;
    std::vector<std::string> handlerErrors;
  } cases[] = {
      {"an uncaught error on the fifth call",
       "local n = [0];\n"
       "[5, 1, 4, 2, 3].sort(function($) : (n) { if (++n[0] == 5) throw \"stop\"; return x - y; "
       "});",
       "ERROR: stop",
       {"stop"}},
      {"a result that is not an integer on the fourth call",
       "local n = [0];\n"
       "try {\n"
       "  [5, 1, 4, 2, 3].sort(function($) : (n) { return ++n[0] == 4 ? 0.5 : x - y; });\n"
       "} catch (e) print(e + \" \" + n[0]);",
       "numeric value expected as return value of the compare function 4",
       {}},
      {"a suspend on the third call, caught in the thread",
       "local n = [0];\n"
       "local t = newthread(function() : (n) {\n"
       "  try {\n"
       "    [5, 1, 4, 2, 3].sort(function($) : (n) { if (++n[0] == 3) ::suspend(0); "
       "return x - y; });\n"
       "  } catch (e) return e + \" \" + n[0];\n"
       "});\n"
       "print(t.call());",
       "cannot suspend through native calls/metamethods 3",
       {}},
      // Levels 1 to 3: the comparator, the sort and the function that called the sort.
      {"stack infos on every call",
       "function cmp($) {\n"
       "  local f = ::getstackinfos(1), s = ::getstackinfos(2), m = ::getstackinfos(3);\n"
       "  ::seen[f.func + \" \" + f.line + \" \" + s.func + \" \" + s.src + \" \" + s.line + \" \" "
       "+ "
       "m.func + \" \" + m.line] <- 1;\n"
       "  return x - y;\n"
       "}\n"
       "::seen <- {};\n"
       "[5, 1, 4, 2, 3].sort(cmp);\n"
       "foreach (k, v in ::seen) print(k);",
       "cmp 2 sort NATIVE -1 main 7",
       {}},
      // Each element is a list that the comparator sorts in turn (descending): the outer sort
      // goes on after each inner one has ended. The lists are as long as the outer array, so
      // that an inner sort taken for the outer one would not give up on its own.
      {"a sort inside every call",
       "local a = [[3, 9, 1, 4, 2], [1, 2, 0, 5, 3], [8, 6, 4, 2, 0], [7, 1, 3, 5, 0], "
       "[6, 0, 2, 4, 1]];\n"
       "a.sort(function($) {\n"
       "  x.sort(function(p, q) { return q - p; }); y.sort(function(p, q) { return q - p; });\n"
       "  return x[0] - y[0];\n"
       "});\n"
       "local s = \"\"; foreach (l in a) { foreach (e in l) s += e; s += \" \"; } print(s);",
       "53210 64210 75310 86420 94321 ",
       {}},
      // The sort works on the length it began with; what the comparator appends stays behind.
      {"the array grown by the comparator",
       "local a = [3, 1, 2], grown = [false];\n"
       "a.sort(function($) : (a, grown) {\n"
       "  if (!grown[0]) { a.append(0); grown[0] = true; }\n"
       "  return x - y;\n"
       "});\n"
       "print(a[0] + \" \" + a[1] + \" \" + a[2] + \" \" + a[3]);",
       "1 2 3 0",
       {}},
  };
  for (const Case& c : cases) {
    for (const char* params : {"x, y", "x, y, z = 0"}) {
      std::string source = c.source;
      for (size_t at; (at = source.find('$')) != std::string::npos;) source.replace(at, 1, params);
      EXPECT_EQ(runSource(source), c.expected) << c.name << " (" << params << ")";
      EXPECT_EQ(errors, c.handlerErrors) << c.name << " (" << params << ")";
    }
  }
}

// A debug hook set by the comparator sees the return of that call and both ends of every later
// one; unset again, it sees no more. [3, 1, 2] takes six comparisons; the hook is set on the
// second and unset on the fifth, which it sees begin but not end.
TEST_F(ArraySort, DebugHookSetAndUnsetByTheComparator) {
  for (const char* params : {"x, y", "x, y, z = 0"}) {
    const std::string source =
        std::string(
            "::events <- \"\"; ::n <- 0;\n"
            "function hook(type, src, line, name) { if (name == \"cmp\") ::events += "
            "type.tochar(); }\n"
            "function cmp(") +
        params +
        ") {\n"
        "  ::n++;\n"
        "  if (::n == 2) setdebughook(hook);\n"
        "  if (::n == 5) setdebughook(null);\n"
        "  return x - y;\n"
        "}\n"
        "local a = [3, 1, 2]; a.sort(cmp);\n"
        "print(::events + \" \" + ::n + \" \" + a[0] + a[1] + a[2]);";
    EXPECT_EQ(runSource(source), "rcrcrc 6 123") << params;
  }
}

TEST_F(ArraySort, DefaultOrder) {
  struct Case {
    const char* values;
    const char* sorted;
  } cases[] = {
      {"9, 3, 3, -1, 7, 0", "-1 0 3 3 7 9 "},
      {"2147483647, 5, 0, 2147483647", "0 5 2147483647 2147483647 "},
      {"-2147483648, -1, -2147483647", "-2147483648 -2147483647 -1 "},
      // 2^31 or more apart: the order of the wrapped differences, as the heap sort leaves it.
      {"2000000000, -2000000000, 0, 5, -7, 2000000000",
       "-7 0 5 2000000000 2000000000 -2000000000 "},
      {"3, -2147483648, 2147483647, 0", "0 3 2147483647 -2147483648 "},
      {"9, 3, 3, -1, 7, 2147483600, 0", "-1 0 3 3 7 9 2147483600 "},
      {"4, 2.5, 1, 3.0, -0.5", "-0.5 1 2.5 3 4 "},
      {"1", "1 "},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string source =
        std::string("local a = [") + c.values +
        "]; a.sort(); local s = \"\"; foreach (x in a) s += x + \" \"; print(s);";
    EXPECT_EQ(runSource(source), c.sorted) << c.values;
  }
}

// Thousands of values with many repeats and negatives come out ascending.
TEST_F(ArraySort, ManyCloseIntegersSortAscending) {
  EXPECT_EQ(
      runSource("local a = [], seed = 7;\n"
                "for (local i = 0; i < 5000; i++) {\n"
                "  seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF; a.append(seed % 1000 - 500);\n"
                "}\n"
                "a.sort(); local ok = a.len() == 5000;\n"
                "for (local i = 1; i < a.len(); i++) if (a[i - 1] > a[i]) ok = false;\n"
                "print(ok + \" \" + a[0] + \" \" + a[4999]);"),
      "true -500 499");
}

// A script comparator is called by a short path that enters its frame and returns from it
// without the general call; each row is a case where that path could differ from the general
// one: how the comparator returns, fails or changes the array.
TEST_F(ArraySort, ScriptComparators) {
  struct Case {
    const char* name;
    const char* source;
    const char* expected;
  } cases[] = {
      // [3, 1, 2] ascending: the heap sort's comparisons in its own order, which a comparator
      // with side effects observes.
      {"order of comparisons",
       "local a = [3, 1, 2], log = [];\n"
       "a.sort(function(x, y) : (log) { log.append(x + \",\" + y + \" \"); "
       "return x < y ? -1 : (x > y ? 1 : 0); });\n"
       "local s = \"\"; foreach (e in log) s += e;\n"
       "print(s + \"| \" + a[0] + a[1] + a[2]);",
       "1,2 3,2 3,3 1,2 1,2 1,1 | 123"},
      {"result of an arithmetic return, a move and a tail call",
       "function down(x, y) { return y - x; }\n"
       "local a = [4, 9, 1, 7], b = clone a, c = clone a;\n"
       "a.sort(function(x, y) { return x - y; });\n"
       "b.sort(function(x, y) { local r = x < y ? 1 : (x > y ? -1 : 0); return r; });\n"
       "c.sort(function(x, y) { return down(x, y); });\n"
       "print(a[0] + \" \" + a[3] + \" \" + b[0] + \" \" + b[3] + \" \" + c[0] + \" \" + c[3]);",
       "1 9 9 1 9 1"},
      {"`this` is the root table",
       "local a = [2, 1]; a.sort(function(x, y) { return this == getroottable() ? x - y : 0; });\n"
       "print(a[0] + \" \" + a[1]);",
       "1 2"},
      {"a try inside the comparator",
       "local a = [2, 3, 1];\n"
       "a.sort(function(x, y) { try { throw x - y; } catch (d) { return d; } });\n"
       "print(a[0] + \" \" + a[1] + \" \" + a[2]);",
       "1 2 3"},
      // Only the first argument is sorted: [2, 0] never is.
      {"a sort inside the comparator",
       "local a = [[3, 1], [2, 0]];\n"
       "a.sort(function(x, y) { x.sort(function(p, q) { return p - q; }); return x[0] - y[0]; });\n"
       "print(a[0][0] + \" \" + a[0][1] + \" \" + a[1][0] + \" \" + a[1][1]);",
       "1 3 2 0"},
      {"a default parameter and a bound environment take the general call",
       "local e = { k = 1 };\n"
       "local a = [3, 1, 2], b = clone a;\n"
       "a.sort(function(x, y, z = 2) { return (x - y) * z; });\n"
       "b.sort(function(x, y) { return (x - y) * k; }.bindenv(e));\n"
       "print(a[0] + \" \" + a[2] + \" \" + b[0] + \" \" + b[2]);",
       "1 3 1 3"},
      {"a thrown string",
       "try { [2, 1].sort(function(x, y) { throw \"no\"; }); } catch (e) print(e);", "no"},
      {"a thrown value that is not a string",
       "try { [2, 1].sort(function(x, y) { throw 5; }); } catch (e) print(e);",
       "compare func failed"},
      {"a run-time error",
       "try { [2, 1].sort(function(x, y) { return x.nothing; }); } catch (e) print(e);",
       "the index 'nothing' does not exist"},
      {"a result that is not an integer",
       "foreach (r in [1.0, null, true, \"1\"]) {\n"
       "  try { [2, 1].sort(function(x, y) : (r) { return r; }); } catch (e) print(e + \"|\");\n"
       "}",
       "numeric value expected as return value of the compare function|"
       "numeric value expected as return value of the compare function|"
       "numeric value expected as return value of the compare function|"
       "numeric value expected as return value of the compare function|"},
      {"a comparator that shrinks the array",
       "local a = [5, 4, 3, 2, 1];\n"
       "try { a.sort(function(x, y) : (a) { a.pop(); return x - y; }); } catch (e) print(e);",
       "array resized during sort"},
      {"a comparator that suspends its thread",
       "local t = newthread(function() {\n"
       "  try { [2, 1].sort(function(x, y) { ::suspend(0); return 0; }); } catch (e) return e;\n"
       "});\n"
       "print(t.call());",
       "cannot suspend through native calls/metamethods"},
      {"a generator", "try { [2, 1].sort(function(x, y) { yield x - y; }); } catch (e) print(e);",
       "numeric value expected as return value of the compare function"},
      {"a wrong number of parameters",
       "try { [2, 1].sort(function(x) { return 0; }); } catch (e) print(e);",
       "wrong number of parameters"},
  };
  for (const Case& c : cases) EXPECT_EQ(runSource(c.source), c.expected) << c.name;
}

// Sorting tables with a comparator looks ahead at elements further down the heap before their
// turn; what the comparator does to the elements or the array in the meantime must not matter.
// Each row sorts 64 tables { k, id }, k = (id * 37) % 64 (all different), so that the sifts reach
// four levels below their root. Expected results follow from the comparator by hand.
TEST_F(ArraySort, ComparatorsThatChangeTheSortedTables) {
  const std::string make =
      "local a = [];\n"
      "for (local i = 0; i < 64; i++) a.append({ k = (i * 37) % 64, id = i });\n";
  const std::string show = "local s = \"\"; foreach (t in a) s += t.k + \" \"; print(s);";
  std::string ascending;
  for (int k = 0; k < 64; ++k) ascending += std::to_string(k) + " ";
  struct Case {
    const char* name;
    std::string source;
    std::string expected;
  } cases[] = {
      // Forty slots make each table's node array grow twice; removing them shrinks it again.
      {"tables grown and shrunk by the comparator",
       make +
           "a.sort(function(x, y) {\n"
           "  if (!(\"p0\" in x)) for (local i = 0; i < 40; i++) x[\"p\" + i] <- i;\n"
           "  else for (local i = 0; i < 40; i++) delete x[\"p\" + i];\n"
           "  return x.k - y.k;\n"
           "});\n" +
           show,
       ascending},
      // Keys whose hashes collide in a node array of four: "k" is found through a chain.
      {"slots that share a main node",
       "local a = [];\n"
       "for (local i = 0; i < 64; i++) {\n"
       "  local t = {}; t[i * 4] <- 0; t[i * 4 + 8] <- 1; t[i * 4 + 16] <- 2; t.k <- (i * 37) % "
       "64;\n"
       "  a.append(t);\n"
       "}\n"
       "a.sort(function(x, y) { return x.k - y.k; });\n" +
           show,
       ascending},
      // Every other element is an instance; the tables' keys are read through their delegates.
      {"delegates and instances among the elements",
       "class K { k = 0; constructor(v) { k = v; } }\n"
       "local a = [];\n"
       "for (local i = 0; i < 64; i++) {\n"
       "  local k = (i * 37) % 64;\n"
       "  a.append(i % 2 ? K(k) : delegate { k = k } : { id = i });\n"
       "}\n"
       "a.sort(function(x, y) { return x.k - y.k; });\n" +
           show,
       ascending},
      // Every call swaps the array's last two tables: a sort of a moving array still ends,
      // and every table is still there once.
      {"the array changed by the comparator",
       make + "a.sort(function(x, y) : (a) {\n"
              "  local t = a[63]; a[63] = a[62]; a[62] = t;\n"
              "  return x.k - y.k;\n"
              "});\n"
              "local seen = {};\n"
              "foreach (t in a) seen[t.id] <- true;\n"
              "print(a.len() + \" \" + seen.len());",
       "64 64"},
      // When nodes 2 and 3 are first compared, the array drops to eight tables, the only
      // references to the others: the sifts go on down to nodes 4 to 7 and then fail on the
      // first node beyond the end, having looked at no table that is gone.
      {"the array shrunk under the sift",
       make + "try {\n"
              "  a.sort(function(x, y) : (a) {\n"
              "    if (a.len() == 64 && x == a[2] && y == a[3]) a.resize(8);\n"
              "    return x.k - y.k;\n"
              "  });\n"
              "} catch (e) print(e + \" \" + a.len());",
       "array resized during sort 8"},
      {"an error in the comparator half way",
       make + "local calls = [0];\n"
              "try { a.sort(function(x, y) : (calls) { if (++calls[0] == 100) throw \"stop\"; "
              "return x.k - y.k; }); } catch (e) print(e + \" \");\n"
              "local seen = {};\n"
              "foreach (t in a) seen[t.id] <- true;\n"
              "print(a.len() + \" \" + seen.len());",
       "stop 64 64"},
  };
  for (const Case& c : cases) EXPECT_EQ(runSource(c.source), c.expected) << c.name;
}

// The elements handed to a comparator are released when it returns, also when it fails: once
// the array is gone, nothing keeps them (a weak reference in an array reads as its object).
// The last element compared may stay alive in a slot above the top until a later call
// overwrites that slot, as after any call on the general path; the check allows that one.
TEST_F(ArraySort, ComparatorArgumentsAreReleased) {
  EXPECT_EQ(runSource("function sorted() {\n"
                      "  local a = [], w = [];\n"
                      "  for (local i = 0; i < 20; i++) a.append({ k = (i * 7) % 20 });\n"
                      "  foreach (t in a) w.append(t.weakref());\n"
                      "  a.sort(function(x, y) { return x.k - y.k; });\n"
                      "  local ends = a[0].k + \" \" + a[19].k;\n"
                      "  try { a.sort(function(x, y) { throw \"stop\"; }); } catch (e) {}\n"
                      "  return [ends, w];\n"
                      "}\n"
                      "local r = sorted(), alive = 0;\n"
                      "foreach (t in r[1]) if (t != null) alive++;\n"
                      "print(r[0] + \" \" + (alive <= 1));"),
            "0 19 true");
}

}  // namespace
