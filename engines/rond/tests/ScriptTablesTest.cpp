// The seven script tables of the versus engine: which natives each kind of script reaches, that
// every script may change the match (noted once for those that do not run on every runtime), and
// the natives of the common and system tables.

#include "engines/rond/Brain.h"
#include "engines/rond/tests/MatchFixture.h"
#include "engines/rond/tests/TableScript.h"
#include "foundation/omb/ombRandom.h"
#include "host/engine/EngineSession.h"
#include "testsupport/Text.h"

#include <gtest/gtest.h>

#include <cmath>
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
      {"systemSetTaskEnable", "s"},
      {"systemClearRuntimeResources", "s"},
      {"inputCustomize", "s"},
      {"systemRequestExit", "s"},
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

// The level-2 note of a script that changes the match but does not run on every runtime.
std::u16string partingNote(const char16_t* script, int slot, const char16_t* native) {
  const std::u16string why =
      std::u16string(script) == u"brain"
          ? u"but a replay's playback never runs its brain and may part ways"
          : u"but it runs only where its view is drawn: peers and replays that draw other views "
            u"may part ways";
  return u"Message: [rond] the " + std::u16string(script) + u" of slot " +
         testsupport::u16(std::to_string(slot)) + u" changes the match (" + native + u"), " + why;
}

TEST_F(ScriptTablesTest, EveryScriptChangesTheMatchAndOnlyThoseThatMayPartWaysSaySo) {
  // Every versus script reaches the common table: it draws from the match's generator and
  // writes the system parameters. A script that runs on some runtimes and not on others (where
  // its view is drawn, or where its brain steers) says so once, at level 2.
  struct Case {
    const char* what;
    bool target0, target1, session;
    char kind;  // g system guide, v player guide of side 0, c camera of slot 0, b brain of slot 1
    const char16_t* script;  // the script named by the note; null where none is due
    int slot;
  } cases[] = {
      {"system guide, two views", true, true, false, 'g', nullptr, 0},
      {"system guide, no view", false, false, false, 'g', nullptr, 0},
      {"system guide in a session", true, false, true, 'g', nullptr, 0},
      {"player guide, two views", true, true, false, 'v', nullptr, 0},
      {"player guide, one view", true, false, false, 'v', u"player guide", 0},
      {"player guide in a session", true, true, true, 'v', u"player guide", 0},
      {"camera of two views", true, true, false, 'c', nullptr, 0},
      {"camera of one view", true, false, false, 'c', u"camera script", 0},
      {"camera of two views in a session", true, true, true, 'c', u"camera script", 0},
      {"brain", true, true, false, 'b', u"brain", 1},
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
    ASSERT_NE(self, nullptr);
    const ScriptObject& table = c.kind == 'c'   ? e.cameraTable()
                                : c.kind == 'b' ? e.brainTable()
                                                : e.guideTable();
    TableScript script(e, table, self);
    LogCapture::messages().clear();

    // The value is the generator's next word times 2^-32.
    OMB_RANDOM next = *e.seededRandom();
    const float expected = std::ldexp(float(ombRandomGetU32(&next)), -32);
    EXPECT_EQ(script.evalFloat("commonGetRandomValue()"), expected);
    const int32_t range = script.evalInt("commonGetRandomRange(5, 2)");
    EXPECT_TRUE(range >= 2 && range <= 5) << range;
    script.run("systemSetParameterValue(0, 4); systemSetParameterValue(0, 6);");
    EXPECT_EQ(e.parameterTables().system.at(0).value, 6);
    EXPECT_TRUE(errors().empty());
    const std::vector<std::u16string> notes = messages(OMB_LOG_MESSAGE);
    if (c.script == nullptr) {
      EXPECT_TRUE(notes.empty());
    } else {
      EXPECT_EQ(notes, std::vector<std::u16string>{
                           partingNote(c.script, c.slot, u"commonGetRandomValue")});
    }
  }
}

TEST_F(ScriptTablesTest, GuidesCamerasAndBrainsThatChangeTheMatchLetItGoOn) {
  // A player guide and a camera of one view, and a brain, each in a frame of its own: it draws a
  // value and a range from the match's generator and writes system parameters (meddle/main.nut
  // says which script acts in a frame), twice each. Nothing else in these frames draws: the
  // players are idle probes.
  rond::EngineSetup setup = match(true, false);
  setup.systemDirectory = u"meddle";
  setup.players[0] = u"probe";
  setup.players[1] = u"probe";
  giveBrain(setup, 1, 0);
  setup.controllers[1].brain = u"meddlebrain";
  scripttest::ThrowingHook fatal;  // a level-0 error would end the game
  rond::Engine& e = start(setup);
  ASSERT_EQ(e.drawType(), 1);
  ASSERT_NE(e.playerGuide(0), nullptr);
  auto& parameters = e.parameterTables().system;
  ASSERT_EQ(parameters.size(), 4u);

  const OMB_RANDOM idle = *e.seededRandom();
  e.update();
  EXPECT_EQ(e.seededRandom()->i, idle.i) << "a frame where nobody acts draws nothing";

  struct Case {
    const char* what;
    int32_t script;
  } cases[] = {{"player guide of one view", 1}, {"camera of one view", 2}, {"brain", 3}};
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
      parameters.at(0).value = c.script;
      parameters.at(3).value = 0;
      // The generator hands out x[i], then x[i + 1] (each draw replaces the word it returns).
      const OMB_RANDOM before = *e.seededRandom();
      const uint32_t u1 = before.x[before.i];
      const uint32_t u2 = before.x[(before.i + 1) % 521];
      e.update();
      EXPECT_EQ(parameters.at(3).value, c.script);
      // u1 x 2^-32 as a float, times 2^24 in the script; floor(u2 x (1000000 + 1) / 2^32).
      EXPECT_EQ(parameters.at(1).value, int32_t(std::ldexp(float(u1), -8)));
      EXPECT_EQ(parameters.at(2).value, int32_t((uint64_t(u2) * 1000001u) >> 32));
      EXPECT_EQ(e.seededRandom()->i, (before.i + 2) % 521) << "two draws";
    }
  }
  EXPECT_EQ(e.player(0)->parameters.at(0).value, 42) << "the camera's player parameter";

  parameters.at(0).value = 0;
  for (int frame = 0; frame < 10; ++frame) e.update();
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(messages(OMB_LOG_MESSAGE),
            (std::vector<std::u16string>{partingNote(u"player guide", 0, u"commonGetRandomValue"),
                                         partingNote(u"camera script", 0, u"commonGetRandomValue"),
                                         partingNote(u"brain", 1, u"commonGetRandomValue")}));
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
