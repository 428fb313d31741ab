// The seven script tables of the versus engine: which natives each kind of script reaches, which
// scripts may change the match, and the natives of the common and system tables.

#include "engines/rond/Brain.h"
#include "engines/rond/tests/MatchFixture.h"
#include "engines/rond/tests/TableScript.h"
#include "host/engine/EngineSession.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using rondtest::TableScript;

class ScriptTablesTest : public rondtest::MatchFixture {};

TEST_F(ScriptTablesTest, EachKindOfScriptReachesItsOwnTableAndTheCommonOne) {
  rond::EngineSetup setup = match(true, true);
  giveBrain(setup, 1, 0);
  start(setup);
  rond::Engine& e = *engine;
  // One script per table, each with the self object its natives expect.
  TableScript system(e, e.systemTable(), &e);
  TableScript guide(e, e.guideTable(), e.systemGuide());
  TableScript camera(e, e.cameraTable(), e.camera(0));
  TableScript brain(e, e.brainTable(), e.player(1)->controller());
  TableScript player(e, e.playerTable(), e.player(0));
  TableScript stage(e, e.stageTable(), &e.stage());
  struct Case {
    const char* native;
    const char* reachedBy;  // s system, g guide, c camera, b brain, p player, t stage
  } cases[] = {
      {"commonReload", "sgcbpt"},
      {"commonGetRandomValue", "sgcbpt"},
      {"commonGetRandomRange", "sgcbpt"},
      {"systemPlaySe", "sgcbpt"},
      {"systemGetParameterValue", "sgcbpt"},
      {"systemSetParameterValue", "sgcbpt"},
      {"binaryReadI32", "sgcbpt"},
      {"systemGetRandomValue", ""},
      // A brain's table answers these with a refusal (BrainTest).
      {"systemSetTaskEnable", "sb"},
      {"systemClearRuntimeResources", "s"},
      {"inputCustomize", "s"},
      {"systemRequestExit", "sb"},
      {"globalPrepareNextRondEngine", "s"},
      {"spriteCreateImage", "s"},
      {"spriteCreateFont", "sg"},
      {"spriteSetRectBlend", "sg"},
      {"bgmFadeout", "sg"},
      {"bgmStop", "st"},
      {"ctrlGetEvent", "sgp"},
      {"guideGetScreenPos", "g"},
      {"systemGetDadEvozDelay", "g"},
      {"playerGetParameterRate", "g"},
      {"spriteCreatePlayerImage", "g"},
      {"bgmSetVolume", "g"},
      {"cameraSetView", "c"},
      {"playerSetParameterValue", "cp"},
      {"playerGetCollMove", "cb"},
      {"brainGetLevel", "b"},
      {"stageGetCollMove", "b"},
      {"playerDefineAttack", "p"},
      {"bulletAdd", "p"},
      {"stageSetFogLinear", "t"},
  };
  const std::pair<char, TableScript*> scripts[] = {{'s', &system}, {'g', &guide},  {'c', &camera},
                                                   {'b', &brain},  {'p', &player}, {'t', &stage}};
  for (const Case& c : cases) {
    for (const auto& [kind, script] : scripts) {
      const std::string reached =
          script->evalString(std::string("(function() { try { return typeof ") + c.native +
                             "; } catch (e) { return \"none\"; } })()");
      const bool expected = std::string(c.reachedBy).find(kind) != std::string::npos;
      EXPECT_EQ(reached, expected ? "function" : "none") << c.native << " from " << kind;
    }
  }
}

// A network session that only says it is there.
class ActiveSession final : public EngineSession {
 public:
  bool active() const override { return true; }
  void start() override {}
  uint32_t seed() const override { return 7; }
  void setReady() override {}
  bool isReady() const override { return true; }
  bool waitFrame() override { return false; }
  bool closed() const override { return false; }
  void end() override {}
  int32_t playerCount() const override { return 2; }
  int32_t playerIndex() const override { return 0; }
  bool connected(int32_t) const override { return true; }
  void setLocalInput(const InputSource*) override {}
  bool playerInput(uint32_t, InputSource&) override { return false; }
  void release() override {}
};

TEST_F(ScriptTablesTest, OnlyScriptsThatRunOnEveryRuntimeChangeTheMatch) {
  // A script that runs on some runtimes and not on others (where its view is drawn, or where
  // its brain steers) must neither write parameters nor draw from the match's generator, or
  // the runtimes of a network match and a match and its replay would part ways. Scripts that
  // run everywhere do both, as the common table says.
  struct Case {
    const char* what;
    bool target0, target1, session;
    char kind;  // g system guide, v player guide of side 0, c camera of slot 0, b brain of slot 1
    const char16_t* refusal;  // null where the script changes the match
  } cases[] = {
      {"system guide, two views", true, true, false, 'g', nullptr},
      {"system guide, no view", false, false, false, 'g', nullptr},
      {"system guide in a session", true, false, true, 'g', nullptr},
      {"player guide, two views", true, true, false, 'v',
       u"[] Script Error: a guide script cannot change parameters(systemSetParameterValue)"},
      {"camera of two views", true, true, false, 'c', nullptr},
      {"camera of one view", true, false, false, 'c',
       u"[] Script Error: a camera script cannot change parameters(systemSetParameterValue)"},
      {"camera of two views in a session", true, true, true, 'c',
       u"[] Script Error: a camera script cannot change parameters(systemSetParameterValue)"},
      {"brain", true, true, false, 'b',
       u"[] Script Error: a brain script cannot call systemSetParameterValue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    system.setSession(c.session ? std::make_unique<ActiveSession>() : nullptr);
    rond::EngineSetup setup = match(c.target0, c.target1);
    giveBrain(setup, 1, 0);
    rond::Engine& e = start(setup);
    void* self = c.kind == 'g'   ? static_cast<void*>(e.systemGuide())
                 : c.kind == 'v' ? static_cast<void*>(e.playerGuide(0))
                 : c.kind == 'c' ? static_cast<void*>(e.camera(0))
                                 : static_cast<void*>(e.player(1)->controller());
    const ScriptObject& table = c.kind == 'c'   ? e.cameraTable()
                                : c.kind == 'b' ? e.brainTable()
                                                : e.guideTable();
    TableScript script(e, table, self);
    LogCapture::messages().clear();

    const uint64_t before = hash();
    const float value = script.evalFloat("commonGetRandomValue()");
    EXPECT_TRUE(value >= 0.0f && value < 1.0f) << value;
    const int32_t range = script.evalInt("commonGetRandomRange(5, 2)");
    EXPECT_TRUE(range >= 2 && range <= 5) << range;
    EXPECT_EQ(hash() != before, c.refusal == nullptr) << "the match's generator drawn";

    script.run("systemSetParameterValue(0, 4);");
    EXPECT_EQ(e.parameterTables().system.at(0).value, c.refusal == nullptr ? 4 : 0);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(errors().empty());
    } else {
      EXPECT_EQ(errors(), std::vector<std::u16string>{c.refusal});
    }
  }
}

TEST_F(ScriptTablesTest, RandomRangesComeFromTheEngineGenerator) {
  start(match());
  TableScript script(*engine, engine->systemTable(), engine.get());
  std::set<int32_t> seen;
  for (int i = 0; i < 200; ++i) {
    const int32_t v = script.evalInt("commonGetRandomRange(5, 2)");
    EXPECT_TRUE(v >= 2 && v <= 5) << v;
    seen.insert(v);
  }
  EXPECT_EQ(seen, (std::set<int32_t>{2, 3, 4, 5}));
  // One equal pair still takes a value of the match's generator, which the state hash holds.
  const uint64_t before = hash();
  EXPECT_EQ(script.evalInt("commonGetRandomRange(3, 3)"), 3);
  EXPECT_NE(hash(), before);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ScriptTablesTest, SystemNativesSetTheEngineFlags) {
  start(match());
  TableScript script(*engine, engine->systemTable(), engine.get());
  struct Case {
    const char* call;
    bool singleView, taskEnabled;
  } cases[] = {
      {"systemSetDrawTypeNormal(true)", true, true},
      {"systemSetDrawTypeNormal(false)", false, true},
      {"systemSetTaskEnable(false)", false, false},
      {"systemSetTaskEnable(true)", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    script.run(std::string(c.call) + ";");
    EXPECT_EQ(engine->singleView(), c.singleView);
    EXPECT_EQ(engine->taskEnabled(), c.taskEnabled);
    EXPECT_EQ(script.evalString("\"\" + systemIsTaskEnable()"), c.taskEnabled ? "true" : "false");
  }
  // Without sound nothing plays, and a negative number is no error either.
  script.run("systemPlaySe(-1); systemPlaySe(0); commonReload();");
  script.run("systemSetDrawTypeNormal(1);");
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors().front(), u"[] Script Error: get bool from stack(2)");
}

}  // namespace
