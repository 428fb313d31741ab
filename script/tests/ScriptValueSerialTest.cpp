// Script values copied between machines: the byte layout of each kind, values rebuilt on a
// second machine, the kinds that cannot cross, and buffers a reader must not trust.

#include "script/ScriptValueSerial.h"

#include "script/ScriptStackTop.h"
#include "script/Vec3.h"
#include "testsupport/script/ScriptTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;
using scripttest::u16;
using scripttest::u8;
using Bytes = std::vector<uint8_t>;

struct BufferDeleter {
  // Lets a Buffer own what serializeScriptValue returns, so each test's buffer is released through
  // freeScriptValueBuffer when it goes out of scope.
  void operator()(OMB_ARRAY* buffer) const { freeScriptValueBuffer(buffer); }
};
using Buffer = std::unique_ptr<OMB_ARRAY, BufferDeleter>;

// Copies exactly count bytes starting at items; the buffer must not be null, because it is
// dereferenced.
Bytes bytesOf(const OMB_ARRAY* buffer) {
  const auto* p = static_cast<const uint8_t*>(buffer->items);
  return Bytes(p, p + buffer->count);
}

// A buffer that holds exactly the given bytes, as the writer would have left it.
Buffer bufferOf(const Bytes& bytes) {
  // The array is allocated with new and initialised before anything is appended, and it is
  // released by the same deleter as a writer's buffer.
  Buffer buffer(new OMB_ARRAY);
  ombArrayInit(buffer.get(), 1, kScriptValueGrowStep);
  appendScriptValueBytes(buffer.get(), static_cast<uint32_t>(bytes.size()), bytes.data());
  return buffer;
}

// A canonical text of a value: table slots sorted, so two tables with the same slots compare
// equal whatever order each iterates in.
std::string describe(const ScriptObject& value) {
  // Kinds without a case of their own come out as "other". Such a value never reaches this switch
  // in the tests below, because the serialiser drops it or replaces it with null.
  switch (value.getType()) {
    case OT_NULL:
      return "null";
    case OT_BOOL: {
      HSQOBJECT object = value.getObject();
      return sq_objtobool(&object) ? "true" : "false";
    }
    case OT_INTEGER:
      return "i" + std::to_string(value.toInteger());
    case OT_FLOAT:
      // std::to_string prints six decimals, so floats compare only to that precision: 0.1 gives
      // "f0.100000" on both machines.
      return "f" + std::to_string(value.toFloat());
    case OT_STRING:
      return "'" + u8(value.toString()) + "'";
    case OT_ARRAY: {
      std::string text = "[";
      // Array elements keep their index order, so a shifted element changes the text.
      for (int32_t i = 0; i < value.getSize(); ++i) {
        text += describe(value.findSlotByIndex(i)) + ",";
      }
      return text + "]";
    }
    case OT_TABLE: {
      std::vector<std::string> slots;
      HSQUIRRELVM vm = value.getVm();
      // The guard is declared before the pushes. When sq_next reports the end, the table and the
      // iterator are still on the stack and nothing in this case pops them.
      ScriptStackTop top(vm);
      value.push();
      // The pushed null is the starting iterator that sq_next advances; the table therefore sits
      // at -2.
      sq_pushnull(vm);
      // Each successful step pushes a key at -2 and its value at -1 above the iterator.
      while (SQ_SUCCEEDED(sq_next(vm, -2))) {
        slots.push_back(describe(ScriptObject::fromStack(vm, -2)) + "=" +
                        describe(ScriptObject::fromStack(vm, -1)));
        // Popping the key and value puts the iterator back on top and the table back at -2 for the
        // next sq_next.
        sq_pop(vm, 2);
      }
      // Sorting the rendered slots makes iteration order irrelevant. Quoted string keys sort
      // before integer keys, because "'" comes before "i": {[7] = 3, ["7"] = 4} gives
      // "{'7'=i4,i7=i3,}".
      std::sort(slots.begin(), slots.end());
      std::string text = "{";
      for (const std::string& slot : slots) text += slot + ",";
      return text + "}";
    }
    case OT_INSTANCE: {
      // Only a Vec3 has its data read. An instance of any other class is reported as just
      // "instance".
      if (value.getTypeTag() != Vec3::typeTag()) {
        return "instance";
      }
      // The cast is reached only after the tag check, so the data behind the pointer has Vec3's
      // layout.
      const auto* v = static_cast<const Vec3*>(value.getInstanceUp(Vec3::typeTag()));
      return "Vec3(" + std::to_string(v->x) + "," + std::to_string(v->y) + "," +
             std::to_string(v->z) + ")";
    }
    default:
      return "other";
  }
}

// The ScriptTest machine writes each value, and target, a separate machine, reads it back.
class ScriptValueSerialTest : public ScriptTest {
 protected:
  Buffer serialize(const std::string& expression) {
    const ScriptObject value = eval(expression);
    // The returned Buffer takes ownership. In bytes() and copy() it is a temporary, freed at the
    // end of the calling expression.
    return Buffer(serializeScriptValue(manager.vm, value));
  }
  Bytes bytes(const std::string& expression) { return bytesOf(serialize(expression).get()); }
  // Written on this machine, read on another one.
  ScriptObject copy(const std::string& expression) {
    // The temporary buffer lives until the end of this full expression, so deserializeScriptValue
    // finishes reading before the buffer is freed.
    return deserializeScriptValue(serialize(expression).get(), target);
  }

  ScriptManager target;
};

// Each case compares the whole byte sequence, so a byte added, dropped or reordered anywhere fails
// that case.
TEST_F(ScriptValueSerialTest, EachKindHasItsByteLayout) {
  const struct {
    const char* expression;
    Bytes bytes;
  } cases[] = {
      {"null", {0x01, 0, 0, 0x01}},
      {"5", {0x02, 0, 0, 0x05, 5, 0, 0, 0}},
      {"-2", {0x02, 0, 0, 0x05, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"1.0", {0x04, 0, 0, 0x05, 0, 0, 0x80, 0x3F}},
      {"true", {0x08, 0, 0, 0x01, 1, 0, 0, 0}},
      {"false", {0x08, 0, 0, 0x01, 0, 0, 0, 0}},
      {"\"xy\"", {0x10, 0, 0, 0x08, 2, 0, 0, 0, 0x78, 0, 0x79, 0, 0, 0}},
      {"\"\"", {0x10, 0, 0, 0x08, 0, 0, 0, 0, 0, 0}},
      {"\"\\x3042\"", {0x10, 0, 0, 0x08, 1, 0, 0, 0, 0x42, 0x30, 0, 0}},
      {"{}", {0x20, 0, 0, 0x0A, 0, 0, 0, 0}},
      {"[]", {0x40, 0, 0, 0x08, 0, 0, 0, 0}},
      {"[7, [null]]", {0x40, 0, 0, 0x08, 2, 0, 0, 0, 0x02, 0, 0, 0x05, 7, 0, 0, 0,  //
                       0x40, 0, 0, 0x08, 1, 0, 0, 0, 0x01, 0, 0, 0x01}},
      {"{k = 3}", {0x20, 0, 0, 0x0A, 1, 0, 0, 0, 0x10, 0, 0, 0x08, 1, 0, 0, 0, 0x6B, 0, 0, 0,  //
                   0x02, 0, 0, 0x05, 3, 0, 0, 0}},
      {"Vec3(1, 2, 3)", {0x00, 0x80, 0, 0x0A, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40}},
  };
  for (const auto& c : cases) {
    // Streaming the expression names the failing case.
    EXPECT_EQ(bytes(c.expression), c.bytes) << c.expression;
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(ScriptValueSerialTest, ValuesComeBackEqualOnAnotherMachine) {
  run("class Other { x = 1 }\n");
  const char* expressions[] = {
      "null",
      "-7",
      "0.1",
      "true",
      "\"text \\xe9\\x3042\"",
      "[1, [2, [3, []]], \"s\", null, 2.5]",
      "{a = 1, b = [true, false], c = {d = \"e\", f = {}}, g = Vec3(0.5, -1, 1e10)}",
      "{[1] = \"one\", [-3] = [4], two = 2}",
      "[Vec3(1, 2, 3), {v = Vec3(4)}]",
  };
  for (const char* expression : expressions) {
    const ScriptObject rebuilt = copy(expression);
    // A rebuilt value must belong to target's machine, not to the one that wrote it.
    EXPECT_EQ(rebuilt.getVm(), target.vm.vm) << expression;
    // Values are compared through describe, so tables match whatever their slot order. For
    // example, 1e10 must come back as "10000000000.000000".
    EXPECT_EQ(describe(rebuilt), describe(eval(expression))) << expression;
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(ScriptValueSerialTest, RebuiltVec3IsANewInstanceOfTheTargetClass) {
  const ScriptObject v = copy("Vec3(1, 2, 3)");
  ASSERT_EQ(v.getType(), OT_INSTANCE);
  // A null here would mean the rebuilt instance lacks Vec3's tag.
  const auto* data = static_cast<const Vec3*>(v.getInstanceUp(Vec3::typeTag()));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->x, 1.0f);
  EXPECT_EQ(data->y, 2.0f);
  EXPECT_EQ(data->z, 3.0f);
  // The target machine's methods work on it.
  target.rootTable.setSlot(u"v", v.getObject());
  ScriptThread check(&target, target.newTable(nullptr));
  HSQUIRRELVM vm = check.vm.vm;
  const std::u16string source = u"return v.length();";
  ScriptObject closure;
  {
    ScriptStackTop top(vm);
    // The script is compiled on the thread's machine, which comes from target, so v.length() runs
    // target's own method.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(
        vm, source.c_str(), static_cast<SQInteger>(source.size()), u"check", SQTrue)));
    closure = ScriptObject::fromStack(vm, -1);
  }
  const ScriptObject length = check.vm.prepareCall(closure).run();
  // The length of (1, 2, 3) is the square root of 1 + 4 + 9 = 14, about 3.7417.
  EXPECT_FLOAT_EQ(length.toFloat(), std::sqrt(14.0f));
}

TEST_F(ScriptValueSerialTest, KeysOtherThanIntegersAndStringsBecomeTheEmptyString) {
  // The float key 1.5 and the bool key true both come back as the empty string.
  EXPECT_EQ(describe(copy("{[1.5] = 1}")), "{''=i1,}");
  EXPECT_EQ(describe(copy("{[true] = 2}")), "{''=i2,}");
  // The integer key 7 and the string key "7" stay distinct slots.
  EXPECT_EQ(describe(copy("{[7] = 3, [\"7\"] = 4}")), "{'7'=i4,i7=i3,}");
}

TEST_F(ScriptValueSerialTest, KindsThatCannotCrossLeaveTheRestIntact) {
  run("class Other { x = 1 }\n"
      "function f() {}\n");
  // On their own: no bytes at all, read back as null.
  for (const char* expression : {"f", "Other", "Other()", "::print", "newthread(f)"}) {
    // A function, a class, an instance of a class other than Vec3, a native function and a thread
    // each write zero bytes.
    const Buffer buffer = serialize(expression);
    EXPECT_EQ(buffer->count, 0u) << expression;
    // An empty buffer reads back as null rather than failing.
    EXPECT_TRUE(deserializeScriptValue(buffer.get(), target).isNull()) << expression;
  }
  // Inside an array the element is a null placeholder, so later elements keep their places.
  EXPECT_EQ(describe(copy("[1, f, Other(), 4]")), "[i1,null,null,i4,]");
  // Inside a table the slot is left out and the count says so.
  EXPECT_EQ(describe(copy("{a = 1, g = f, h = Other(), z = [2]}")), "{'a'=i1,'z'=[i2,],}");
  // A table whose only slot cannot cross is written exactly as the empty table {} is in the layout
  // test.
  EXPECT_EQ(bytes("{g = f}"), (Bytes{0x20, 0, 0, 0x0A, 0, 0, 0, 0}));
  EXPECT_TRUE(errors().empty());
}

TEST_F(ScriptValueSerialTest, NullElementsOfArraysAreOrdinaryValues) {
  // Unlike the uncrossable kinds, a null array element or null table slot is written and read like
  // any other value.
  EXPECT_EQ(describe(copy("[null, 1, null]")), "[null,i1,null,]");
  EXPECT_EQ(describe(copy("{n = null}")), "{'n'=null,}");
  EXPECT_TRUE(errors().empty());
}

TEST_F(ScriptValueSerialTest, NestingIsBoundedAndASelfReferenceEnds) {
  // nest(n) returns n arrays: nest(1) is [] and nest(2) is [[]], because the loop wraps n - 1
  // times.
  run("function nest(n) { local v = []; for (local i = 1; i < n; ++i) v = [v]; return v; }\n");
  const auto nested = [](int levels) { return "nest(" + std::to_string(levels) + ")"; };
  // The outermost array is level 0: kScriptValueMaxDepth + 1 arrays are the most that fit.
  EXPECT_EQ(describe(copy(nested(kScriptValueMaxDepth + 1))),
            describe(eval(nested(kScriptValueMaxDepth + 1))));
  EXPECT_TRUE(errors().empty());

  // One more array puts the innermost one past the bound, and this is reported exactly once.
  bytes(nested(kScriptValueMaxDepth + 2));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0],
            "[] Script Error: can't serialize a value nested deeper than "
            "256 levels");
  // Clearing the log lets the self-reference check count its own error from zero.
  clearLog();

  // A table holding itself would nest without end. Writing stops at the depth bound and reports
  // one error.
  run("loop <- {}\nloop.self <- loop\n");
  const Buffer buffer = serialize("loop");
  EXPECT_EQ(errors().size(), 1u);
  // What was written still reads back whole: the innermost copy is null.
  uint32_t position = 0;
  // The reader advances position past each value it consumes. Ending at count shows that the bytes
  // written before the stop still form one complete value.
  readScriptValue(buffer.get(), position, target);
  EXPECT_EQ(position, buffer->count);
  // Breaking the cycle lets the machine free the table.
  run("loop.self <- null\n");
}

TEST_F(ScriptValueSerialTest, FatalErrorWhileWritingLeaksNothing) {
  run("loop <- [0]\nloop[0] = loop\n");
  const ScriptObject loop = eval("loop");
  // While the hook lives, the depth error from the self-referencing array is expected to escape
  // serializeScriptValue as LExceptGame.
  scripttest::ThrowingHook hook;
  EXPECT_THROW(serializeScriptValue(manager.vm, loop), LExceptGame);
  // The array refers to itself; break the cycle so the machine can free it.
  run("loop[0] = null\n");
}

TEST_F(ScriptValueSerialTest, NullBufferAndCutOffHeaders) {
  // A null buffer reads as null.
  EXPECT_TRUE(deserializeScriptValue(nullptr, target).isNull());
  freeScriptValueBuffer(nullptr);

  const Buffer three = bufferOf({0x02, 0, 0});
  uint32_t position = 0;
  // The sentinel shows that a failed read leaves the output untouched. Three bytes are one short
  // of a word, and position also stays at 0.
  uint32_t word = 0xAAAAAAAA;
  EXPECT_FALSE(readScriptValueWord(three.get(), position, &word));
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(word, 0xAAAAAAAAu);
  EXPECT_TRUE(deserializeScriptValue(three.get(), target).isNull());

  // An unknown type word gives null and consumes only itself.
  const Buffer unknown = bufferOf({0x80, 0, 0, 0x08, 0x02, 0, 0, 0x05, 9, 0, 0, 0});
  position = 0;
  EXPECT_TRUE(readScriptValue(unknown.get(), position, target).isNull());
  // The unknown word consumes only its own four bytes, so the value after it is still read as 9.
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(readScriptValue(unknown.get(), position, target).toInteger(), 9);
}

TEST_F(ScriptValueSerialTest, DamagedBuffersAreReadOnlyWithinThemselves) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"string longer than the buffer", {0x10, 0, 0, 0x08, 5, 0, 0, 0, 0x78, 0, 0, 0}},
      {"string count near 2^32", {0x10, 0, 0, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
      {"array count beyond the bytes", {0x40, 0, 0, 0x08, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"table count beyond the bytes", {0x20, 0, 0, 0x0A, 2, 0, 0, 0, 0x01, 0, 0, 0x01}},
  };
  for (const auto& c : cases) {
    const Buffer buffer = bufferOf(c.bytes);
    uint32_t position = 0;
    // Each damaged buffer reads as null, yet position reaches the end, so the reader never stops
    // partway or claims bytes that are not there.
    EXPECT_TRUE(readScriptValue(buffer.get(), position, target).isNull()) << c.what;
    EXPECT_EQ(position, buffer->count) << c.what;
  }
  // Arrays nested deeper than the writer ever writes: the reader stops at its bound, and the
  // outer levels it built stay.
  Bytes deep;
  // kScriptValueMaxDepth + 2 single-element arrays wrap an integer, one level beyond what the
  // writer emits.
  for (int level = 0; level < kScriptValueMaxDepth + 2; ++level) {
    deep.insert(deep.end(), {0x40, 0, 0, 0x08, 1, 0, 0, 0});
  }
  deep.insert(deep.end(), {0x02, 0, 0, 0x05, 1, 0, 0, 0});
  const Buffer deepBuffer = bufferOf(deep);
  uint32_t deepPosition = 0;
  ScriptObject level = readScriptValue(deepBuffer.get(), deepPosition, target);
  EXPECT_EQ(deepPosition, deepBuffer->count);
  int arrays = 0;
  // The walk follows element 0 down. The reader keeps kScriptValueMaxDepth + 1 arrays and puts
  // null where the deeper ones were.
  while (level.getType() == OT_ARRAY) {
    ++arrays;
    level = level.findSlotByIndex(0);
  }
  EXPECT_EQ(arrays, kScriptValueMaxDepth + 1);
  EXPECT_TRUE(level.isNull());

  // Every cut of a good buffer reads without leaving it (the sanitizer build checks reads).
  const Bytes whole = bytes("{a = [1, \"xyz\", Vec3(1, 2, 3)], b = {c = 2.5}}");
  // Every proper prefix is tried, including the empty one at cut 0.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const Buffer buffer = bufferOf(Bytes(whole.begin(), whole.begin() + cut));
    uint32_t position = 0;
    readScriptValue(buffer.get(), position, target);
    // Whatever a cut buffer yields, position must never pass its count.
    EXPECT_LE(position, buffer->count) << cut;
  }
}

}  // namespace
