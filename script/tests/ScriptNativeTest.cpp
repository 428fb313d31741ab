// Native registration and signature dispatch: the typed argument readers with their messages,
// the result conversions, and the free variable that carries the native.

#include "script/ScriptNative.h"

#include "testsupport/script/ScriptTestSupport.h"

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;
using scripttest::u8;

// Tests the template dispatch that registerFunction builds around plain C++ functions. Each native
// becomes a closure whose free variable carries the function pointer. The dispatcher reads and
// converts script arguments by the parameter list, and it reports the slot of a bad argument
// instead of calling the function. The fixture resets the counters that the natives write and
// registers every native on the manager's root table; show renders a result as type and value, so
// the case tables compare strings. Further tests cover re-registration, ordered lists with parts
// and groups, targets that are not tables, lookups through delegating tables, and dispatcher
// closures built by hand.
struct NativeBox {
  int32_t n;
};

// A global, so that getBox hands out a pointer that stays valid after the native returns;
// boxValue(getBox()) reads back its n of 5.
NativeBox theBox{5};
// Only recordValue writes this. The bad-argument test expects it to stay 0, which shows that
// record was never called.
int32_t recorded = 0;
// Only noResult increments this; the conversion test expects exactly 1.
int32_t nativeCalls = 0;

int32_t echoInteger(int32_t value) { return value; }
int32_t negate(int32_t value) { return -value; }
float half(float value) { return value / 2.0f; }
bool invert(bool value) { return !value; }
// A leading HSQUIRRELVM parameter receives the machine and consumes no script argument, so a and b
// come from slots 2 and 3, and the result for (1, 2) is 1*10+2 = 12.
int32_t twoIntegers(HSQUIRRELVM, int32_t a, int32_t b) { return a * 10 + b; }
ScriptObject echoObject(HSQUIRRELVM, ScriptObject value) { return value; }
const char16_t* echoText(HSQUIRRELVM, const char16_t* text) { return text; }
const char16_t* noText(HSQUIRRELVM) { return nullptr; }
// Returns SQBool rather than bool, yet the result still reaches the script as a bool: truth(5)
// shows "bool true".
SQBool truth(int32_t value) { return static_cast<SQBool>(value); }
void noResult(HSQUIRRELVM) { ++nativeCalls; }
void recordValue(HSQUIRRELVM, int32_t value) { recorded = value; }
NativeBox* getBox(HSQUIRRELVM) { return &theBox; }
NativeBox* noBox(HSQUIRRELVM) { return nullptr; }
// Maps a null pointer to -1, so the test can tell the null pointer coming back from noBox apart
// from theBox.
int32_t nativeBoxValue(NativeBox* box) { return box ? box->n : -1; }

// A group callback: it receives the target and registers negate under a and b, chaining on the
// result of registerFunction.
void registerNegated(const ScriptObject& table) {
  table.registerFunction(u"a", &negate).registerFunction(u"b", &negate);
}

class ScriptNativeTest : public ScriptTest {
 protected:
  // The counters are globals that outlive each fixture instance, so every test starts them at 0
  // again.
  ScriptNativeTest() {
    recorded = 0;
    nativeCalls = 0;
    // These go on the manager's root table, which scripts reach by delegation from the thread's
    // own table, as the delegation test shows.
    manager.rootTable.registerFunction(u"echoInteger", &echoInteger)
        .registerFunction(u"half", &half)
        .registerFunction(u"invert", &invert)
        .registerFunction(u"twoIntegers", &twoIntegers)
        .registerFunction(u"echoObject", &echoObject)
        .registerFunction(u"echoText", &echoText)
        .registerFunction(u"noText", &noText)
        .registerFunction(u"truth", &truth)
        .registerFunction(u"noResult", &noResult)
        .registerFunction(u"record", &recordValue)
        .registerFunction(u"getBox", &getBox)
        .registerFunction(u"noBox", &noBox)
        .registerFunction(u"boxValue", &nativeBoxValue);
  }

  // The value as "type value" for comparison in tables.
  std::string show(const std::string& expression) {
    const ScriptObject value = eval(expression);
    switch (value.getType()) {
      case OT_NULL:
        return "null";
      case OT_INTEGER:
        return "integer " + std::to_string(value.toInteger());
      case OT_FLOAT:
        // std::to_string prints a float with six decimals, which is why the tables expect
        // "1.500000".
        return "float " + std::to_string(value.toFloat());
      case OT_BOOL:
        // The bool is read from the raw object's integer field, where any nonzero value counts as
        // true.
        return value.getObject()._unVal.nInteger ? "bool true" : "bool false";
      case OT_STRING:
        return "string " + u8(value.toString());
      case OT_ARRAY:
        // An array is shown by its element count only.
        return "array " + std::to_string(value.getSize());
      case OT_USERPOINTER:
        return "userpointer";
      default:
        return "other";
    }
  }
};

// Integer parameters truncate floats toward zero (2.7 to 2, -2.7 to -2), and an integer converts
// where a float is expected (3 halves to 1.5). A null text result and a void native both reach the
// script as null.
TEST_F(ScriptNativeTest, ArgumentsAndResultsAreConvertedBySignature) {
  struct Case {
    const char* expression;
    const char* shown;
  };
  const Case cases[] = {
      {"echoInteger(2.7)", "integer 2"},
      {"echoInteger(-2.7)", "integer -2"},
      {"echoInteger(7)", "integer 7"},
      {"half(3)", "float 1.500000"},  // an integer where a float is expected; no machine handle
      {"invert(false)", "bool true"},
      {"twoIntegers(1, 2, 99)", "integer 12"},  // extra arguments are ignored
      {"echoObject([1, 2])", "array 2"},
      {"echoObject(null)", "null"},
      {"echoText(\"ab\")", "string ab"},
      {"noText()", "null"},
      {"truth(5)", "bool true"},
      {"truth(0)", "bool false"},
      {"noResult()", "null"},
      {"boxValue(getBox())", "integer 5"},
      // A null object pointer reaches the script as a user pointer that is not null, and goes
      // back to a native as a null pointer.
      {"noBox()", "userpointer"},
      {"noBox() == null", "bool false"},
      {"boxValue(noBox())", "integer -1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(c.expression), c.shown) << c.expression;
  }
  EXPECT_TRUE(errors().empty());
  // noResult appears once in the table, so a count of 1 shows that the void dispatch called it
  // exactly once.
  EXPECT_EQ(nativeCalls, 1);
}

// Each case must give null and exactly its listed messages. The log is cleared per case, so
// earlier messages never leak in. A pointer parameter accepts only a user pointer, so null fails
// just as 1 does.
TEST_F(ScriptNativeTest, ABadArgumentNamesItsSlotAndTheNativeIsNotCalled) {
  struct Case {
    const char* expression;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"echoInteger(\"a\")", {"[] Script Error: get integer from stack(2)"}},
      {"invert(1)", {"[] Script Error: get bool from stack(2)"}},
      {"echoText(1)", {"[] Script Error: get string from stack(2)"}},
      {"boxValue(1)", {"[] Script Error: get user pointer from stack(2)"}},
      {"boxValue(null)", {"[] Script Error: get user pointer from stack(2)"}},
      {"half([])", {"[] Script Error: get float from stack(2)"}},
      // A missing argument is missing: its slot is never the closure's own free variable.
      {"twoIntegers(1)", {"[] Script Error: get integer from stack(3)"}},
      {"echoObject()", {"[] Script Error: get stack object(2)"}},
      // Arguments are read from the last: the highest slot's message comes first.
      {"twoIntegers()",
       {"[] Script Error: get integer from stack(3)",
        "[] Script Error: get integer from stack(2)"}},
      {"twoIntegers(\"a\", \"b\")",
       {"[] Script Error: get integer from stack(3)",
        "[] Script Error: get integer from stack(2)"}},
      {"record(\"x\")", {"[] Script Error: get integer from stack(2)"}},
  };
  for (const Case& c : cases) {
    clearLog();
    EXPECT_TRUE(eval(c.expression).isNull()) << c.expression;
    EXPECT_EQ(errors(), c.messages) << c.expression;
  }
  // record("x") is refused before the call, so recordValue never ran.
  EXPECT_EQ(recorded, 0);
}

TEST_F(ScriptNativeTest, RegisteringANameAgainReplacesTheNative) {
  EXPECT_EQ(show("echoInteger(3)"), "integer 3");
  // Registering under an existing name overwrites that slot in place, so the same expression now
  // goes through negate.
  manager.rootTable.registerFunction(u"echoInteger", &negate);
  EXPECT_EQ(show("echoInteger(3)"), "integer -3");
}

TEST_F(ScriptNativeTest, AListIsRegisteredInItsOrderWithItsGroupsInTheirPlaces) {
  // The group, in a part, registers "a" and "b" again: "a" before it is replaced, "b" after it
  // replaces.
  const ScriptNativeEntry part[] = {
      scriptNative(u"text", &echoText),
      scriptNativeGroup(u"registerNegated", &registerNegated),
  };
  // Entries are applied in array order. a gets echoInteger; the part then registers text and runs
  // registerNegated, which makes both a and b negate; b is then replaced by half; pair comes last.
  // So a(3) gives -3 and b(3) gives 1.5.
  const ScriptNativeEntry natives[] = {
      scriptNative(u"a", &echoInteger),
      scriptNativePart(part),
      scriptNative(u"b", &half),
      scriptNative(u"pair", &twoIntegers),
  };
  const ScriptObject api = manager.newTable(nullptr);
  registerNatives(api, natives);
  // The thread is rebuilt on api, so eval resolves the names registered there.
  thread = std::make_unique<ScriptThread>(&manager, api);
  const std::pair<const char*, const char*> cases[] = {
      {"a(3)", "integer -3"},
      {"b(3)", "float 1.500000"},
      {"text(\"t\")", "string t"},
      {"pair(1, 2)", "integer 12"},
  };
  for (const auto& [expression, shown] : cases) {
    EXPECT_EQ(show(expression), shown) << expression;
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(ScriptNativeTest, ATargetThatIsNoTableOrClassIsLeftAlone) {
  // An integer has no slots to receive the closure.
  const ScriptObject number = ScriptObject::newInteger(manager.vm.vm, 4);
  const SQInteger top = sq_gettop(manager.vm.vm);
  number.registerFunction(u"echoInteger", &negate);
  // The push of the closure must be undone even though the registration fails, so the stack top is
  // unchanged.
  EXPECT_EQ(sq_gettop(manager.vm.vm), top);
  // The root table's echoInteger is untouched by the failed registration.
  EXPECT_EQ(show("echoInteger(3)"), "integer 3");
}

TEST_F(ScriptNativeTest, NativesAreFoundThroughTheTablesThatDelegate) {
  const ScriptObject api = manager.newTable(nullptr);
  api.registerFunction(u"only", &echoInteger);
  thread = std::make_unique<ScriptThread>(&manager, api);
  // only lives in api, while echoInteger lives on the root table; both resolve in one expression
  // (4 + 1 = 5) because lookups pass from api to the root.
  EXPECT_EQ(show("only(4) + echoInteger(1)"), "integer 5");
}

TEST_F(ScriptNativeTest, ADispatcherWithoutItsFunctionReportsInsteadOfCalling) {
  // Closures of the dispatcher made by hand: one without a free variable (the last slot is then
  // an argument or `this`), one whose user data is too small to hold the function pointer.
  HSQUIRRELVM vm = manager.vm.vm;
  // The dispatcher is instantiated for void(HSQUIRRELVM, int32_t), so it expects one integer
  // argument and the function pointer in its free variable.
  const SQFUNCTION dispatcher = &ScriptNative::dispatch<void (*)(HSQUIRRELVM, int32_t)>;
  {
    ScriptStackTop top(vm);
    manager.rootTable.push();
    sq_pushstring(vm, u"bare", -1);
    // No free variables: the dispatcher's last slot is then whatever the caller pushed, either the
    // argument 5 (slot 2) or `this` (slot 1) when there are no arguments.
    sq_newclosure(vm, dispatcher, 0);
    // sq_newslot pops the key and the closure but leaves the table, so the root table is pushed
    // again before the second slot.
    sq_newslot(vm, -3, SQFalse);
    manager.rootTable.push();
    sq_pushstring(vm, u"small", -1);
    // Three bytes of user data, too small for a function pointer; as the free variable it sits in
    // slot 3, after `this` and 5.
    sq_newuserdata(vm, 3);
    sq_newclosure(vm, dispatcher, 1);
    sq_newslot(vm, -3, SQFalse);
  }
  const std::pair<const char*, const char*> cases[] = {
      {"bare(5)", "[] Script Error: get user data from stack(2)"},
      {"bare()", "[] Script Error: get user data from stack(1)"},
      {"small(5)", "[] Script Error: get user data from stack(3)"},
  };
  // In every case the dispatcher logs one message and returns null without calling the function.
  for (const auto& [expression, message] : cases) {
    clearLog();
    EXPECT_TRUE(eval(expression).isNull()) << expression;
    EXPECT_EQ(errors(), std::vector<std::string>{message}) << expression;
  }
}

}  // namespace
