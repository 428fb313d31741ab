// The natives that queue the next engine: each hands its table to the set-up reader of the engine
// its name names, then queues what that engine's factory makes from the reader's record.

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
#include <string>
#include <vector>

namespace {

class QuietEngine : public Engine {};

// What a test engine's reader leaves in the start record: which reader ran and the table's "tag".
struct Tagged {
  int reader = -1;
  int32_t tag = 0;
};

template <int kReader>
void readTagged(HSQUIRRELVM, const ScriptObject& table, EngineStart& start) {
  start.directory = table.getStringSlot(u"dir");
  start.setup = Tagged{kReader, table.findSlot(u"tag").toInteger()};
}

// One test engine per queueing native: the names the natives hand their tables to.
const char16_t* const kEngines[] = {u"simple", u"basic", u"rond", u"vell"};
constexpr EngineSetupReader kReaders[] = {&readTagged<0>, &readTagged<1>, &readTagged<2>,
                                          &readTagged<3>};

struct Made {
  int factory;
  Tagged setup;
  std::u16string directory;
  Engine* engine;
};

class EngineQueueingNatives : public testing::Test {
 protected:
  EngineQueueingNatives() {
    engine.setup(&system);
    table = engine.scriptManager()->newTable(nullptr);
    registerGlobalApi(table);
    thread = new ScriptThread(engine.scriptManager(), table);
    thread->context.engine = &engine;
  }
  ~EngineQueueingNatives() override {
    for (const char16_t* name : kEngines) engineUnregister(name);
    delete thread;
  }

  void registerTestEngines() {
    for (int i = 0; i < 4; ++i) {
      engineRegister(
          {kEngines[i],
           [this, i](System& s, EngineStart& start) -> Engine* {
             auto* made = new QuietEngine();
             made->setup(&s);
             const Tagged* setup = std::any_cast<Tagged>(&start.setup);
             this->made.push_back({i, setup != nullptr ? *setup : Tagged{}, start.directory, made});
             return made;
           },
           kReaders[i]});
    }
  }

  void run(const std::string& source) { scripttest::runSnippet(*thread, source); }

  struct CoreUp {
    CoreUp() { ombCoreInit(); }
  } core;
  LogCapture log;
  System system{0};
  QuietEngine engine;
  ScriptObject table;
  ScriptThread* thread = nullptr;
  std::vector<Made> made;
};

TEST_F(EngineQueueingNatives, EachHandsItsTableToTheEngineOfItsName) {
  registerTestEngines();
  const struct {
    const char* native;
    int engine;
  } cases[] = {
      {"globalPrepareNextSimpleEngine", 0},
      {"globalPrepareNextBasicEngine", 1},
      {"globalPrepareNextRondEngine", 2},
      {"globalPrepareNextVellEngine", 3},
  };
  int32_t tag = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    made.clear();
    ++tag;
    run(std::string(c.native) + "({dir = \"d" + std::to_string(tag) +
        "\", tag = " + std::to_string(tag) + "});");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].factory, c.engine);
    // That engine's own reader read this table, and its factory got what the reader left.
    EXPECT_EQ(made[0].setup.reader, c.engine);
    EXPECT_EQ(made[0].setup.tag, tag);
    EXPECT_EQ(made[0].directory, u"d" + testsupport::u16(std::to_string(tag)));
    EXPECT_EQ(system.nextEngine(), made[0].engine);
  }
  EXPECT_TRUE(LogCapture::errors().empty());
}

TEST_F(EngineQueueingNatives, AnEngineThatIsNotRegisteredIsReportedAndNothingIsQueued) {
  run("globalPrepareNextRondEngine({tag = 1});");
  EXPECT_EQ(LogCapture::errors(),
            std::vector<std::u16string>{u"Error: [engineCreate] the rond engine is not available"});
  EXPECT_EQ(system.nextEngine(), nullptr);
}

}  // namespace
