// The handle table: live, stale, foreign and made-up handles, and the native parameter types
// that check them before a native runs.

#include "script/ScriptHandle.h"

#include "testsupport/script/ScriptTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

// The two kinds differ only in name, and a handle resolves only under the kind it was added with.
constexpr ScriptHandleKind kBoxKind{u"box"};
constexpr ScriptHandleKind kCrateKind{u"crate"};

struct Box {
  int32_t n;
};

TEST(ScriptHandleTableTest, LiveHandlesFindTheirObjectOnlyUnderTheirKind) {
  ScriptHandleTable table;
  Box a{1};
  Box b{2};
  const int32_t ha = table.add(kBoxKind, &a);
  const int32_t hb = table.add(kCrateKind, &b);
  EXPECT_GT(ha, 0);
  EXPECT_GT(hb, 0);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(table.find(ha, kBoxKind), &a);
  EXPECT_EQ(table.find(hb, kCrateKind), &b);
  EXPECT_EQ(table.find(ha, kCrateKind), nullptr);
  EXPECT_EQ(table.find(hb, kBoxKind), nullptr);
  EXPECT_EQ(table.liveCount(), 2u);
}

TEST(ScriptHandleTableTest, ARetiredHandleStaysStaleWhenItsSlotIsReused) {
  ScriptHandleTable table;
  Box a{1};
  Box b{2};
  const int32_t first = table.add(kBoxKind, &a);
  // A handle that is already retired can be removed again without effect.
  table.remove(first);
  table.remove(first);  // a second retirement changes nothing
  EXPECT_EQ(table.liveCount(), 0u);
  EXPECT_EQ(table.find(first, kBoxKind), nullptr);
  const int32_t second = table.add(kBoxKind, &b);
  // The reused slot gets a new number, so the old handle still finds nothing.
  EXPECT_NE(second, first);
  EXPECT_EQ(table.find(first, kBoxKind), nullptr);
  EXPECT_EQ(table.find(second, kBoxKind), &b);
}

TEST(ScriptHandleTableTest, MadeUpNumbersFindNothing) {
  ScriptHandleTable table;
  Box a{1};
  const int32_t live = table.add(kBoxKind, &a);
  // Adding one unit above the index bits keeps the same slot index but names another generation of
  // it.
  const int32_t otherGeneration = live + (1 << ScriptHandleTable::kIndexBits);
  // The values are zero, negatives, an unused neighbour, both 32-bit extremes, and the live slot
  // under a wrong generation.
  for (int32_t handle :
       {0, -1, -live, live + 1, otherGeneration, 0x7fffffff, static_cast<int32_t>(0x80000000u)}) {
    EXPECT_EQ(table.find(handle, kBoxKind), nullptr) << handle;
  }
}

TEST(ScriptHandleTableTest, SlotsRunOutWithAnErrorInsteadOfWrapping) {
  LogCapture capture;
  ScriptHandleTable table;
  Box a{1};
  int32_t last = 0;
  // Filling every slot makes the next add return 0 and log exactly one error.
  for (uint32_t i = 0; i < ScriptHandleTable::kMaxSlots; ++i) {
    last = table.add(kBoxKind, &a);
  }
  EXPECT_NE(last, 0);
  EXPECT_EQ(table.add(kBoxKind, &a), 0);
  ASSERT_EQ(LogCapture::messages().size(), 1u);
  EXPECT_EQ(scripttest::u8(LogCapture::messages()[0].text),
            "[] Script Error: too many script handles");
}

// Counts the natives' entries, to show that a rejected handle stops the call before the native
// body runs.
int32_t calls = 0;

// ScriptHandleArg turns the integer argument into a Box before the body runs, so box is never null
// here.
int32_t boxValue(ScriptHandleArg<Box, kBoxKind> box) {
  ++calls;
  return box->n;
}

// The optional form gives an empty handle for null and 0, so the body chooses -1.
int32_t boxOrNull(ScriptHandleOrNull<Box, kBoxKind> box) {
  ++calls;
  return box ? box->n : -1;
}

class ScriptHandleNativeTest : public ScriptTest {
 protected:
  ScriptHandleNativeTest() {
    calls = 0;
    manager.rootTable.registerFunction(u"boxValue", &boxValue)
        .registerFunction(u"boxOrNull", &boxOrNull);
  }
  ~ScriptHandleNativeTest() override {
    // The process table outlives each test, so the handles made here are removed when the test
    // ends.
    for (int32_t h : made) {
      scriptHandles().remove(h);
    }
  }
  int32_t make(const ScriptHandleKind& kind, Box* box) {
    made.push_back(scriptHandles().add(kind, box));
    return made.back();
  }
  std::vector<int32_t> made;
};

TEST_F(ScriptHandleNativeTest, EveryBadHandleIsOneErrorAndTheNativeIsNotCalled) {
  Box live{7};
  Box gone{8};
  const int32_t liveHandle = make(kBoxKind, &live);
  const int32_t staleHandle = make(kBoxKind, &gone);
  // This handle is retired right after it is made, so it is stale.
  scriptHandles().remove(staleHandle);
  // A live object under the crate kind is a wrong-kind handle for boxValue.
  const int32_t crateHandle = make(kCrateKind, &live);

  EXPECT_EQ(eval("boxValue(" + std::to_string(liveHandle) + ")").toInteger(), 7);
  EXPECT_EQ(calls, 1);

  struct Case {
    std::string argument;
    std::string error;
  };
  // null is reported as handle 0. A string fails the integer read at stack index 2, the first
  // argument after `this`.
  const std::vector<Case> cases = {
      {std::to_string(staleHandle),
       "[] Script Error: invalid box handle(" + std::to_string(staleHandle) + ")"},
      {std::to_string(crateHandle),
       "[] Script Error: invalid box handle(" + std::to_string(crateHandle) + ")"},
      {"123456789", "[] Script Error: invalid box handle(123456789)"},
      {"0", "[] Script Error: invalid box handle(0)"},
      {"null", "[] Script Error: invalid box handle(0)"},
      {"\"text\"", "[] Script Error: get integer from stack(2)"},
  };
  for (const Case& c : cases) {
    clearLog();
    EXPECT_EQ(eval("boxValue(" + c.argument + ")").getType(), OT_NULL) << c.argument;
    EXPECT_EQ(errors(), std::vector<std::string>{c.error}) << c.argument;
  }
  // Only the first live call reached the native.
  EXPECT_EQ(calls, 1);
}

TEST_F(ScriptHandleNativeTest, AnOptionalHandleTakesNullAndZeroAsNone) {
  Box live{7};
  const int32_t liveHandle = make(kBoxKind, &live);
  EXPECT_EQ(eval("boxOrNull(null)").toInteger(), -1);
  EXPECT_EQ(eval("boxOrNull(0)").toInteger(), -1);
  EXPECT_EQ(eval("boxOrNull(" + std::to_string(liveHandle) + ")").toInteger(), 7);
  EXPECT_TRUE(errors().empty());
  scriptHandles().remove(liveHandle);
  // A retired handle is an error even in the optional form. calls stays at the three earlier
  // successful entries.
  EXPECT_EQ(eval("boxOrNull(" + std::to_string(liveHandle) + ")").getType(), OT_NULL);
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_EQ(calls, 3);
}

// A kind whose handles live in a table of their own (as an engine's do): the table the resolver
// gives for the machine, or none.
ScriptHandleTable* g_ownTable = nullptr;
// The resolver gives the test's own table, or null when none is set.
ScriptHandleTable* ownTable(HSQUIRRELVM) { return g_ownTable; }
// A kind that names a resolver is looked up in the table the resolver gives, not in the process
// table.
constexpr ScriptHandleKind kPieceKind{u"piece", &ownTable};

int32_t pieceValue(ScriptHandleArg<Box, kPieceKind> piece) {
  ++calls;
  return piece->n;
}

class OwnTableHandleTest : public ScriptHandleNativeTest {
 protected:
  OwnTableHandleTest() {
    g_ownTable = &own;
    manager.rootTable.registerFunction(u"pieceValue", &pieceValue);
  }
  // Reset so that no later test sees a pointer to a destroyed member.
  ~OwnTableHandleTest() override { g_ownTable = nullptr; }
  ScriptHandleTable own;
};

TEST_F(OwnTableHandleTest, AKindIsLookedUpOnlyInTheTableItNames) {
  Box piece{5};
  Box box{6};
  Box gone{7};
  // The process table numbers its handles on its own: the same kind added there, and a handle
  // of a process kind, are unknown to the piece's table. The own table's fillers (of another
  // kind) take every index up to theirs, so no number names a piece in both tables.
  const int32_t processPiece = make(kPieceKind, &box);
  const int32_t processBox = make(kBoxKind, &box);
  // Masking with kMaxSlots keeps the slot-index part of the larger process handle.
  const uint32_t highest =
      static_cast<uint32_t>(std::max(processPiece, processBox)) & ScriptHandleTable::kMaxSlots;
  // Fillers of another kind take own-table indices up to that one. The piece handles then sit
  // above every index used in the process table.
  while ((static_cast<uint32_t>(own.add(kBoxKind, &box)) & ScriptHandleTable::kMaxSlots) <
         highest) {
  }
  const int32_t pieceHandle = own.add(kPieceKind, &piece);
  const int32_t staleHandle = own.add(kPieceKind, &gone);
  own.remove(staleHandle);

  EXPECT_EQ(eval("pieceValue(" + std::to_string(pieceHandle) + ")").toInteger(), 5);
  EXPECT_EQ(scriptHandleObject<Box>(thread->vm.vm, pieceHandle, kPieceKind), &piece);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(calls, 1);

  // A stale piece, a piece added to the process table, and a process box are all unknown to the
  // own table.
  for (int32_t handle : {staleHandle, processPiece, processBox}) {
    clearLog();
    EXPECT_EQ(eval("pieceValue(" + std::to_string(handle) + ")").getType(), OT_NULL);
    EXPECT_EQ(errors(), std::vector<std::string>{"[] Script Error: invalid piece handle(" +
                                                 std::to_string(handle) + ")"});
  }
  EXPECT_EQ(calls, 1);

  // A machine for which the kind's table does not exist finds nothing, with the same error.
  g_ownTable = nullptr;
  clearLog();
  EXPECT_EQ(scriptHandleObject<Box>(thread->vm.vm, pieceHandle, kPieceKind), nullptr);
  EXPECT_EQ(errors(), std::vector<std::string>{"[] Script Error: invalid piece handle(" +
                                               std::to_string(pieceHandle) + ")"});
}

}  // namespace
