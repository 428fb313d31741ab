// globalPrepareNextRondEngine: the versus engine's start record read from the script's table
// by the engine's set-up reader.

#include "engines/rond/EngineSetup.h"

#include "foundation/omb/ombCore.h"
#include "host/engine/Engine.h"
#include "host/engine/EngineFactory.h"
#include "host/globals/GlobalNatives.h"
#include "host/system/System.h"
#include "script/ScriptManager.h"
#include "script/ScriptStackTop.h"
#include "script/ScriptThread.h"
#include "testsupport/LogCapture.h"
#include "testsupport/Text.h"
#include "testsupport/script/RunSnippet.h"

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>

namespace {

// Checks how the script global globalPrepareNextRondEngine turns a table into a rond::EngineSetup.
// The fixture binds a script thread and the global API to an engine. It then registers a "rond"
// factory that reads the table with rond::readEngineSetup and builds the engine with recordSetup,
// which keeps the read record in g_received and returns a QuietEngine. Each test runs a snippet,
// then checks the kept record and that the System queued the returned engine.
class QuietEngine : public Engine {};

// Cleared by the fixture, so a test whose snippet never reaches the creator fails its has_value
// check instead of reading an earlier test's record.
std::optional<rond::EngineSetup> g_received;

// std::any_cast throws std::bad_any_cast if the setup holds any other type.
Engine* recordSetup(System& system, EngineStart& start) {
  g_received = std::any_cast<rond::EngineSetup>(start.setup);
  auto* engine = new QuietEngine();
  engine->setup(&system);
  return engine;
}

class EngineSetupReader : public testing::Test {
 protected:
  EngineSetupReader() {
    // The engine is set up before its script manager is used, and the thread's context points at
    // it so the natives the snippet calls act on this engine and its System.
    engine.setup(&system);
    table = engine.scriptManager()->newTable(nullptr);
    registerGlobalApi(table);
    thread = new ScriptThread(engine.scriptManager(), table);
    thread->context.engine = &engine;
    // Registered for this test only; the destructor removes it again.
    engineRegister({u"rond", &recordSetup, &rond::readEngineSetup});
    g_received.reset();
  }
  ~EngineSetupReader() override {
    engineUnregister(u"rond");
    delete thread;
  }

  void run(const std::string& source) { scripttest::runSnippet(*thread, source); }

  // Declared first, so ombCoreInit runs before the log capture, System and engine members are
  // built.
  struct CoreUp {
    CoreUp() { ombCoreInit(); }
  } core;
  LogCapture log;
  System system{0};
  QuietEngine engine;
  ScriptObject table;
  ScriptThread* thread = nullptr;
};

TEST_F(EngineSetupReader, ReadsEveryKeyAndTwoPlayerSlotsOnly) {
  run(R"(globalPrepareNextRondEngine({
    system = "sys", se = "se", stage = "stage/1",
    players = ["p1", 7, "p3"],
    controllers = [{device = true, brain = "cpu", brainLevel = 3}, {brainLevel = 2.9}, {brain = "x"}],
    drawTargets = [true, 1, true],
    inputHistorySave = "save.rep", inputHistoryReplay = 5,
    drawSave = "shot", drawSaveSpan = 4
  });)");
  ASSERT_TRUE(g_received.has_value());
  const rond::EngineSetup& s = *g_received;
  EXPECT_EQ(s.systemDirectory, u"sys");
  EXPECT_EQ(s.seDirectory, u"se");
  EXPECT_EQ(s.stageDirectory, u"stage/1");
  // A non-string player is empty; the third entry is never read.
  EXPECT_EQ(s.players[0], u"p1");
  EXPECT_EQ(s.players[1], u"");
  // No tracker exists in this System, so "device" leaves the entry without one.
  EXPECT_EQ(s.controllers[0].device, nullptr);
  EXPECT_TRUE(s.controllers[0].hasBrain);
  EXPECT_EQ(s.controllers[0].brain, u"cpu");
  EXPECT_EQ(s.controllers[0].brainLevel, 3);
  EXPECT_FALSE(s.controllers[1].hasBrain);
  // A level of 2.9 is read as 2.
  EXPECT_EQ(s.controllers[1].brainLevel, 2);
  // A non-bool draw target is false.
  EXPECT_TRUE(s.drawTargets[0]);
  EXPECT_FALSE(s.drawTargets[1]);
  EXPECT_EQ(s.inputHistorySave, u"save.rep");
  // A non-string value leaves the path empty.
  EXPECT_EQ(s.inputHistoryReplay, u"");
  EXPECT_EQ(s.drawSave, u"shot");
  EXPECT_EQ(s.drawSaveSpan, 4);
  // The new engine is queued.
  EXPECT_NE(system.nextEngine(), nullptr);
}

TEST_F(EngineSetupReader, AbsentKeysGiveAnEmptyRecord) {
  run("globalPrepareNextRondEngine({});");
  ASSERT_TRUE(g_received.has_value());
  const rond::EngineSetup& s = *g_received;
  EXPECT_EQ(s.systemDirectory, u"");
  EXPECT_EQ(s.players[0], u"");
  EXPECT_FALSE(s.controllers[0].hasBrain);
  EXPECT_FALSE(s.drawTargets[0]);
  EXPECT_EQ(s.drawSaveSpan, 0);
}

}  // namespace
