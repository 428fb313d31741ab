// The registry of engines: an engine is created by the name it was registered under, an unknown
// name and a second registration of a name are level-0 errors.

#include "host/engine/EngineFactory.h"

#include "foundation/omb/ombCore.h"
#include "host/engine/Engine.h"
#include "host/system/System.h"
#include "script/ScriptManager.h"
#include "script/ScriptValueSerial.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class QuietEngine : public Engine {
 public:
  explicit QuietEngine(int maker) : maker(maker) {}
  const int maker;
};

// A factory that makes engines marked with `maker` and keeps the directories it was given.
EngineFactory factoryOf(int maker, std::vector<std::u16string>* directories = nullptr) {
  return [maker, directories](System& system, EngineStart& start) -> Engine* {
    if (directories != nullptr) directories->push_back(start.directory);
    auto* engine = new QuietEngine(maker);
    engine->setup(&system);
    return engine;
  };
}

void readNothing(HSQUIRRELVM, const ScriptObject&, EngineStart&) {}

class EngineRegistry : public testing::Test {
 protected:
  ~EngineRegistry() override {
    engineUnregister(u"probe");
    engineUnregister(u"other");
  }

  static int makerOf(const Engine* engine) {
    const auto* quiet = dynamic_cast<const QuietEngine*>(engine);
    return quiet != nullptr ? quiet->maker : -1;
  }

  struct CoreUp {
    CoreUp() { ombCoreInit(); }
  } core;
  LogCapture log;
  System system{0};
};

TEST_F(EngineRegistry, EachNameCreatesItsOwnEngine) {
  std::vector<std::u16string> probeDirectories;
  engineRegister({u"probe", factoryOf(1, &probeDirectories), &readNothing});
  engineRegister({u"other", factoryOf(2), &readNothing});
  EngineStart start;
  start.directory = u"start";
  std::unique_ptr<Engine> probe(engineCreate(u"probe", system, start));
  std::unique_ptr<Engine> other(engineCreate(u"other", system, start));
  EXPECT_EQ(makerOf(probe.get()), 1);
  EXPECT_EQ(makerOf(other.get()), 2);
  EXPECT_EQ(probeDirectories, std::vector<std::u16string>{u"start"});
  EXPECT_EQ(engineSetupReader(u"probe"), &readNothing);
  EXPECT_TRUE(LogCapture::errors().empty());
}

TEST_F(EngineRegistry, AnUnknownNameMakesNothingAndFreesTheArguments) {
  engineRegister({u"probe", factoryOf(1), &readNothing});
  ScriptManager caller;
  struct Case {
    const char16_t* name;
    bool unregisterFirst;
  } cases[] = {
      {u"nosuch", false},
      // The name matches whole: neither a prefix nor another case is the engine.
      {u"prob", false},
      {u"Probe", false},
      {u"probe", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.name)));
    if (c.unregisterFirst) engineUnregister(u"probe");
    LogCapture::messages().clear();
    EngineStart start;
    start.args = serializeScriptValue(caller.vm, ScriptObject::newInteger(caller.vm.vm, 5));
    ASSERT_NE(start.args, nullptr);
    EXPECT_EQ(engineCreate(c.name, system, start), nullptr);
    EXPECT_EQ(start.args, nullptr);
    EXPECT_EQ(engineSetupReader(c.name), nullptr);
    EXPECT_EQ(LogCapture::errors(),
              std::vector<std::u16string>{u"Error: [engineCreate] the " + std::u16string(c.name) +
                                          u" engine is not available"});
  }
}

TEST_F(EngineRegistry, ASecondRegistrationOfANameIsRefused) {
  engineRegister({u"probe", factoryOf(1), &readNothing});
  engineRegister({u"probe", factoryOf(2), nullptr});
  EXPECT_EQ(
      LogCapture::errors(),
      std::vector<std::u16string>{u"Error: [engineRegister] the probe engine is registered twice"});
  // The first registration stays whole: its factory and its reader.
  EngineStart start;
  std::unique_ptr<Engine> engine(engineCreate(u"probe", system, start));
  EXPECT_EQ(makerOf(engine.get()), 1);
  EXPECT_EQ(engineSetupReader(u"probe"), &readNothing);
  // Once removed, the name can be registered anew.
  engineUnregister(u"probe");
  engineRegister({u"probe", factoryOf(3), &readNothing});
  engine.reset(engineCreate(u"probe", system, start));
  EXPECT_EQ(makerOf(engine.get()), 3);
  EXPECT_EQ(LogCapture::errors().size(), 1u);
}

}  // namespace
