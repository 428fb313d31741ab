// The default sort of an array: integers close enough together take a short path that must
// give what the heap sort gives; integers 2^31 or more apart keep the wrapped order of their
// differences, and mixed values the general comparison.

#include "squirrel/tests/ScriptFixture.h"

#include <string>

namespace {

using namespace sqtest;

class ArraySort : public MachineTest {};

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
