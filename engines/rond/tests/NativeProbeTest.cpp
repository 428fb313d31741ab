// Probes of the versus natives that no match script exercises: each row calls a native from a
// script of its own table and checks what it did to the match (the player's motion, rotation,
// parameters, controller, animation and attack state, the score tips, the bullets, what other
// tables read back), so that a native registered dead or with its arguments swapped fails.
//
// Both slots hold the idle "probe" player (tests/scripts/probe): nothing of its own overwrites
// what a probe sets between the probe and the frame that follows it.

#include "engines/rond/Brain.h"
#include "engines/rond/RondEngine.h"
#include "engines/rond/tests/BulletMatchFixture.h"
#include "engines/rond/tests/HeadlessHost.h"
#include "engines/rond/tests/MatchSetup.h"
#include "engines/rond/tests/StageModels.h"
#include "engines/rond/tests/TableScript.h"
#include "foundation/omb/ombRandom.h"
#include "foundation/startup/Dmath.h"
#include "host/system/System.h"
#include "testsupport/MemoryPack.h"
#include "testsupport/ModelSample.h"
#include "testsupport/script/ScriptTestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using rondtest::TableScript;

uint32_t probeSeed() { return 11; }

// Angles out of the engine: angle × 0.05595291 as a float.
float degreesOf(int32_t angle) { return float(angle) * 0.05595291f; }

// The probe's body: one triangle with three animations whose end and loop frames differ:
// "default" (end 4, loop 0), "walk" (end 9, loop 3) and "still" (end 6, loop 6).
std::vector<uint8_t> probeBody() {
  modelfile::Model m;
  m.parts = {modelfile::trianglePart("body", {modelfile::bone("hip")})};
  m.groups = {modelfile::groupOfFirstPart("all")};
  struct {
    const char* name;
    uint32_t end, loop;
  } anims[] = {{"default", 4, 0}, {"walk", 9, 3}, {"still", 6, 6}};
  for (const auto& a : anims) {
    modelfile::Anim anim = modelfile::restAnim(a.name, a.end, 2, false);
    anim.loopFrame = a.loop;
    m.anims.push_back(anim);
  }
  return modelfile::scrambled(modelfile::write(m));
}

class NativeProbeTest : public testing::Test {
 protected:
  NativeProbeTest() {
    DmathEnsureTables();
    engineSetSeedSource(&probeSeed);
    pack.Add("probe/body.dgo", probeBody());
    pack.Add("probe/shot.dgo", rondtest::model({"normal", "fadeout", "hit", "erase"}, 4));
    pack.Add("sys/tip.dgo", rondtest::model({"normal"}, -1));
    rondtest::addStageModels(pack);
  }
  ~NativeProbeTest() override { engine.reset(); }

  // Two probe players on the default stage; views for both slots when drawn, a level-0 brain
  // on slot 1 when asked, slot 0 on the device's buttons when asked.
  rond::Engine& start(bool drawn = false, bool brain = false, bool device = false) {
    rond::EngineSetup setup = rondtest::matchSetup(u"probe", drawn);
    if (brain) {
      setup.controllers[1].hasBrain = true;
      setup.controllers[1].brain = u"brain";
      setup.controllers[1].brainLevel = 0;
    }
    if (device) setup.controllers[0].device = system.trackerHolder(0);
    engine.reset();
    engine = rondtest::startMatch(system, setup);
    return *engine;
  }

  rond::Player& player(int32_t slot) { return *engine->player(slot); }
  std::unique_ptr<TableScript> playerScript(int32_t slot) {
    return std::make_unique<TableScript>(*engine, engine->playerTable(), engine->player(slot));
  }
  std::unique_ptr<TableScript> systemScript() {
    return std::make_unique<TableScript>(*engine, engine->systemTable(), engine.get());
  }

  static std::vector<std::u16string> errors() { return LogCapture::errors(); }

  rondtest::HeadlessHost host;
  PackScope& pack = host.pack;
  System& system = host.system;
  std::unique_ptr<rond::Engine> engine;
};

// --- player table: movement ---

// One axis of the velocity model: velocity, target, acceleration, bias (1/1024 units).
using AxisState = std::array<int32_t, 4>;

AxisState axis(const rond::Player& p, int32_t i) {
  auto of = [i](const FixedVec3& v) { return i == 0 ? v.x : i == 1 ? v.y : v.z; };
  return {of(p.velocity), of(p.target), of(p.acceleration), of(p.bias)};
}

TEST_F(NativeProbeTest, MovementNativesSetTheirAxesOfTheVelocityModel) {
  // Before each row every axis holds velocity 0.25, target 0.5, no acceleration and bias 0.75,
  // so that a row shows which axes it sets and which it leaves alone.
  const AxisState base = {256, 512, 0, 768};
  const AxisState stop = {0, 0, 0, 1024};
  struct Case {
    const char* call;
    AxisState side, up, forward;  // x, y, z
  } cases[] = {
      {"playerMove(Vec3(0.125, -0.25, 0.5))",
       {128, 128, 0, 1024},
       {-256, -256, 0, 1024},
       {512, 512, 0, 1024}},
      {"playerMoveAccel(Vec3(0.125, 0.25, 0.375), Vec3(1.0, 2.0, 3.0), Vec3(0.0625, -0.0625, 0.5))",
       {128, 1024, 64, 1024},
       {256, 2048, -64, 1024},
       {384, 3072, 512, 1024}},
      {"playerMoveBias(Vec3(0.125, 0.25, 0.375), Vec3(1.0, 2.0, 3.0), Vec3(0.5, 0.25, 0.0))",
       {128, 1024, 0, 512},
       {256, 2048, 0, 256},
       {384, 3072, 0, 0}},
      {"playerMoveStop()", stop, stop, stop},
      {"playerMoveForward(0.375)", base, base, {384, 384, 0, 1024}},
      {"playerMoveSide(-0.375)", {-384, -384, 0, 1024}, base, base},
      {"playerMoveUp(0.125)", base, {128, 128, 0, 1024}, base},
      {"playerMoveForwardAccel(0.125, 1.0, 0.0625)", base, base, {128, 1024, 64, 1024}},
      {"playerMoveSideAccel(0.125, 1.0, 0.0625)", {128, 1024, 64, 1024}, base, base},
      {"playerMoveUpAccel(0.125, 1.0, 0.0625)", base, {128, 1024, 64, 1024}, base},
      {"playerMoveForwardBias(0.125, 1.0, 0.5)", base, base, {128, 1024, 0, 512}},
      {"playerMoveSideBias(0.125, 1.0, 0.5)", {128, 1024, 0, 512}, base, base},
      {"playerMoveUpBias(0.125, 1.0, 0.5)", base, {128, 1024, 0, 512}, base},
      {"playerMoveForwardStop()", base, base, stop},
      {"playerMoveSideStop()", stop, base, base},
      {"playerMoveUpStop()", base, stop, base},
  };
  start();
  auto script = playerScript(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    script->run(
        "playerMoveBias(Vec3(0.25, 0.25, 0.25), Vec3(0.5, 0.5, 0.5), "
        "Vec3(0.75, 0.75, 0.75));");
    script->run(std::string(c.call) + ";");
    EXPECT_EQ(axis(player(0), 0), c.side);
    EXPECT_EQ(axis(player(0), 1), c.up);
    EXPECT_EQ(axis(player(0), 2), c.forward);
  }
  EXPECT_EQ(axis(player(1), 2), stop) << "the other player is not touched";
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, AFrameMovesByTheVelocityThenStepsTheModel) {
  // In world space (move flag bit 0) the frame moves by the velocity as set, then the velocity
  // steps: acceleration toward the target, or the bias share of its distance to the target.
  struct Case {
    const char* call;
    FixedVec3 moved, velocity;
  } cases[] = {
      {"playerMoveUp(0.5)", {0, 512, 0}, {0, 512, 0}},
      {"playerMoveForwardAccel(0.125, 1.0, 0.0625)", {0, 0, 128}, {0, 0, 192}},
      {"playerMoveSideBias(0.5, 0.0, 0.5)", {512, 0, 0}, {256, 0, 0}},
      // A negative acceleration toward a lower target.
      {"playerMoveAccel(Vec3(0.125, 0.0, 0.0), Vec3(0.0, 0.0, 0.0), Vec3(-0.0625, 0.0, 0.0))",
       {128, 0, 0},
       {64, 0, 0}},
      // Bias 0.25 keeps a quarter of the distance: 0.5 - (0.5 - -0.5) / 4.
      {"playerMoveBias(Vec3(0.0, 0.0, -0.5), Vec3(0.0, 0.0, 0.5), Vec3(1.0, 1.0, 0.25))",
       {0, 0, -512},
       {0, 0, 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    start();
    auto script = playerScript(0);
    script->run(std::string("playerSetMoveFlags(1); ") + c.call + ";");
    const FixedVec3 before = player(0).position;
    engine->update();
    const FixedVec3 after = player(0).position;
    EXPECT_EQ(after.x - before.x, c.moved.x);
    EXPECT_EQ(after.y - before.y, c.moved.y);
    EXPECT_EQ(after.z - before.z, c.moved.z);
    EXPECT_EQ(player(0).velocity.x, c.velocity.x);
    EXPECT_EQ(player(0).velocity.y, c.velocity.y);
    EXPECT_EQ(player(0).velocity.z, c.velocity.z);
    script->run("::at <- playerGetPos();");
    EXPECT_EQ(script->evalFloat("::at.x"), fixedToFloat(after.x));
    EXPECT_EQ(script->evalFloat("::at.y"), fixedToFloat(after.y));
    EXPECT_EQ(script->evalFloat("::at.z"), fixedToFloat(after.z));
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, TheMoveResultTellsHowTheStageCutTheMove) {
  // Half a unit up each frame under a move box whose top is at maxY: the bits of the y axis are
  // 8 changed, 16 less than half, 32 stopped.
  struct Case {
    const char* maxY;
    int32_t result;
  } cases[] = {
      {"1.0", 0},
      {"0.25", 8},      // cut to 256, exactly half of 512
      {"0.2", 8 | 16},  // cut to 205
      {"0.0", 8 | 16 | 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxY);
    start();
    TableScript stage(*engine, engine->stageTable(), &engine->stage());
    stage.run(std::string("stageSetCollMove(Vec3(-5.0, -5.0, -5.0), Vec3(5.0, ") + c.maxY +
              ", 5.0));");
    auto script = playerScript(0);
    script->run("playerSetMoveResult(511); playerSetMoveFlags(1); playerMoveUp(0.5);");
    engine->update();
    EXPECT_EQ(script->evalInt("playerGetMoveResult()"), c.result);
  }
  auto script = playerScript(0);
  script->run("playerSetMoveResult(341);");
  EXPECT_EQ(player(0).moveResult, 341u);
  EXPECT_EQ(script->evalInt("playerGetMoveResult()"), 341);
  EXPECT_TRUE(errors().empty());
}

// --- player table: rotation ---

TEST_F(NativeProbeTest, RotationAndRotationTrackAreSeparateAngles) {
  start();
  auto script = playerScript(0);
  // Slot 0 starts at 3217 (facing -Z), its track too. Degrees in: round(d × 0.017453292 ×
  // 1024), wrapped into 0..6434; 405 degrees is 7238, one turn more than 804.
  struct Case {
    const char* call;
    int32_t rotation, track;
  } cases[] = {
      {"playerSetRotTrack(45.0)", 3217, 804},  {"playerSetRot(-90.0)", 4826, 804},
      {"playerSetRotTrack(405.0)", 4826, 804}, {"playerSetRotTrack(-90.0)", 4826, 4826},
      {"playerSetRot(90.0)", 1608, 4826},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    script->run(std::string(c.call) + ";");
    EXPECT_EQ(player(0).rotationAngle, c.rotation);
    EXPECT_EQ(player(0).rotationTrack, c.track);
    EXPECT_EQ(script->evalFloat("playerGetRot()"), degreesOf(c.rotation));
    EXPECT_EQ(script->evalFloat("playerGetRotTrack()"), degreesOf(c.track));
  }
  EXPECT_NEAR(script->evalFloat("playerGetRot()"), 89.97228f, 1e-4f);
  EXPECT_EQ(player(1).rotationTrack, 0) << "slot 1 keeps its start angle as its track";
  EXPECT_TRUE(errors().empty());
}

// --- player table: parameters ---

TEST_F(NativeProbeTest, ParameterRangeFlagAndInitWorkOnTheCallersRecord) {
  // Parameter 0 is defined as 100 in 0..100 with tag 0; the rows run one after another.
  struct Case {
    const char* call;
    int32_t value, min, max;
    float range;
    int32_t tag;
  } cases[] = {
      {"playerSetParameterRange(0, 0, 10)", 10, 0, 10, 10.0f, 0},
      {"playerSetParameterValue(0, 15)", 10, 0, 10, 10.0f, 0},
      {"playerSetParameterRange(0, 5, 5)", 10, 5, 5, 0.0f, 0},  // no range: value kept
      {"playerSetParameterValue(0, 15)", 15, 5, 5, 0.0f, 0},    // and stored unclamped
      {"playerSetParameterRange(0, 20, 30)", 20, 20, 30, 10.0f, 0},
      {"playerSetParameterFlag(0, 6)", 20, 20, 30, 10.0f, 6},
      // The definition's value 100, clamped by the range the script set; the tag stays.
      {"playerInitParameterValue(0)", 30, 20, 30, 10.0f, 6},
  };
  start();
  auto script = playerScript(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    script->run(std::string(c.call) + ";");
    const rond::PlayerParameter& p = player(0).parameters.at(0);
    EXPECT_EQ(p.value, c.value);
    EXPECT_EQ(p.min, c.min);
    EXPECT_EQ(p.max, c.max);
    EXPECT_EQ(p.range, c.range);
    EXPECT_EQ(p.tag, c.tag);
    EXPECT_EQ(script->evalInt("playerGetParameterValue(0)"), c.value);
  }
  const rond::PlayerParameter& other = player(1).parameters.at(0);
  EXPECT_EQ(other.value, 100);
  EXPECT_EQ(other.max, 100);
  EXPECT_EQ(other.tag, 0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, ParameterConditionsComeInPairsWithTheLimit) {
  struct Case {
    const char* call;
    std::vector<std::pair<int32_t, float>> conditions;
    int32_t flag;
  } cases[] = {
      {"playerSetParameterCondition(1, [0, 0.5, 2, -1.25], 3)", {{0, 0.5f}, {2, -1.25f}}, 3},
      {"playerSetParameterCondition(1, [3, 2, 4], 7)", {{3, 2.0f}}, 7},   // the odd one is left
      {"playerSetParameterCondition(1, [5, \"x\"], 2)", {{5, 0.0f}}, 2},  // not a number: 0
      {"playerSetParameterCondition(1, [], 9)", {}, 1},  // no terms: the limit is 1
  };
  start();
  auto script = playerScript(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    script->run(std::string(c.call) + ";");
    const rond::PlayerParameter& p = player(0).parameters.at(1);
    ASSERT_EQ(p.conditions.size(), c.conditions.size());
    for (size_t i = 0; i < c.conditions.size(); ++i) {
      EXPECT_EQ(p.conditions[i].id, c.conditions[i].first) << i;
      EXPECT_EQ(p.conditions[i].factor, c.conditions[i].second) << i;
    }
    EXPECT_EQ(p.conditionFlag, c.flag);
  }
  EXPECT_TRUE(player(1).parameters.at(1).conditions.empty());
  EXPECT_TRUE(errors().empty());
}

// --- player table: controller, draw flag, damage, attacks, quiescence ---

TEST_F(NativeProbeTest, CtrlSetEventWritesTheFlatFlagIndex) {
  start();
  auto script = playerScript(0);
  const uint8_t* flags = player(0).controller()->flags().data();
  struct Case {
    const char* call;
    int32_t index;  // flat: 0 pressed, 16 held, 32 third
    uint8_t value;
    const char* readBack;
  } cases[] = {
      {"ctrlSetEvent(3, true)", 3, 1, "ctrlGetEvent(3)"},
      {"ctrlSetEvent(20, true)", 20, 1, "ctrlGetStatus(4)"},
      {"ctrlSetEvent(47, true)", 47, 1, "ctrlGetIntr(15)"},
      {"ctrlSetEvent(3, false)", 3, 0, "ctrlGetEvent(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    script->run(std::string(c.call) + ";");
    EXPECT_EQ(flags[c.index], c.value);
    EXPECT_EQ(script->evalString(std::string("\"\" + ") + c.readBack), c.value ? "true" : "false");
  }
  EXPECT_EQ(player(1).controller()->flags()[20], 0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, StateReadersSeeThePlayersFields) {
  start();
  player(0).position = {1536, -512, 2048};
  player(0).damageAngleValue = 1608;
  player(1).centre = {1024, 2048, -512};
  auto script = playerScript(0);
  struct Case {
    const char* expression;
    float value;
  } cases[] = {
      {"playerGetPos().x", 1.5f},
      {"playerGetPos().y", -0.5f},
      {"playerGetPos().z", 2.0f},
      {"playerGetDamageRot()", degreesOf(1608)},
      {"otherGetDamageTarget(1).x", 1.0f},
      {"otherGetDamageTarget(1).y", 2.0f},
      {"otherGetDamageTarget(1).z", -0.5f},
      {"otherGetDamageTarget(0).z", fixedToFloat(player(0).centre.z)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(script->evalFloat(c.expression), c.value);
  }
  EXPECT_NEAR(script->evalFloat("playerGetDamageRot()"), 89.97228f, 1e-4f);
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, DrawFlagHidesOnlyTheCaller) {
  start();
  auto script = playerScript(0);
  struct Case {
    const char* call;
    bool hidden;
  } cases[] = {{"playerSetDraw(false)", true},
               {"playerSetDraw(true)", false},
               {"playerSetDraw(false)", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    script->run(std::string(c.call) + ";");
    EXPECT_EQ((player(0).flags & rond::kObjectHidden) != 0, c.hidden);
    EXPECT_EQ(script->evalString("\"\" + playerIsDraw()"), c.hidden ? "false" : "true");
  }
  EXPECT_EQ(player(1).flags & rond::kObjectHidden, 0u);
  // Hidden, the player still moves.
  script->run("playerSetMoveFlags(1); playerMoveUp(0.25);");
  const int32_t y = player(0).position.y;
  engine->update();
  EXPECT_EQ(player(0).position.y, y + 256);
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, TheActiveAttackIsReadBackAsItsHandle) {
  start();
  auto script = playerScript(0);
  EXPECT_EQ(script->evalInt("playerGetAttackDefine()"), 0) << "none at the start";
  script->run(
      "::first <- playerDefineAttack({notifyPlayers = [0, -5]});"
      "::second <- playerDefineAttack({notifyPlayers = [0, -9]});");
  const int32_t first = script->evalInt("::first");
  const int32_t second = script->evalInt("::second");
  ASSERT_NE(first, 0);
  ASSERT_NE(second, first);
  struct Case {
    const char* call;
    const rond::AttackNode* active;
    int32_t handle;
  } cases[] = {
      {"playerSetAttackDefine(::second)", player(0).attacks().at(1).get(), second},
      {"playerSetAttackDefine(::first)", player(0).attacks().at(0).get(), first},
      {"playerClearAttackDefine()", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    script->run(std::string(c.call) + ";");
    EXPECT_EQ(player(0).activeAttack, c.active);
    EXPECT_EQ(script->evalInt("playerGetAttackDefine()"), c.handle);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, OnlyTheRequestingPlayerOwnsTheQuiescence) {
  start();
  auto first = playerScript(0);
  auto second = playerScript(1);
  auto owners = [&] {
    return first->evalString("\"\" + systemIsQuiesceneceOwner()") + " " +
           second->evalString("\"\" + systemIsQuiesceneceOwner()");
  };
  EXPECT_EQ(owners(), "false false");
  second->run("systemRequestQuiescenceMode(3);");
  EXPECT_EQ(owners(), "false false") << "a request starts with the next frame";
  engine->update();
  EXPECT_EQ(engine->quiescenceOwner(), 1);
  EXPECT_EQ(owners(), "false true");
  for (int frame = 0; frame < 4; ++frame) engine->update();
  EXPECT_EQ(owners(), "false false") << "three frames are over";
  EXPECT_TRUE(errors().empty());
}

// --- player table: geometry and animation ---

TEST_F(NativeProbeTest, AnimationEntriesAndTheirFrames) {
  start();
  auto script = playerScript(0);
  EXPECT_EQ(script->evalInt("playerGetCurrentAnimation()"), 0) << "nothing loaded yet";
  script->run(
      "::body <- playerLoadGeometry(\"body\");"
      "::fallback <- playerGetAnimationDefault(::body);"
      "::walk <- playerGetAnimation(::body, \"walk\");"
      "::still <- playerGetAnimation(::body, \"STILL\");");
  ASSERT_TRUE(errors().empty());
  // A name the model lacks gives the default entry, "walk" one of its own.
  EXPECT_EQ(script->evalInt("playerGetAnimation(::body, \"run\")"), script->evalInt("::fallback"));
  EXPECT_NE(script->evalInt("::walk"), script->evalInt("::fallback"));
  // Last frame: the end frame; loop frame: min(end, loop + 1).
  struct Case {
    const char* entry;
    int32_t last, loop;
  } cases[] = {{"::fallback", 4, 1}, {"::walk", 9, 4}, {"::still", 6, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(script->evalInt(std::string("playerGetAnimationLastFrame(") + c.entry + ")"), c.last);
    EXPECT_EQ(script->evalInt(std::string("playerGetAnimationLoopFrame(") + c.entry + ")"), c.loop);
  }

  // Adding without a current geometry sets; setting makes the entry current; adding to a current
  // geometry plays the entry but keeps the current one.
  script->run("playerAddCurrentAnimation(::still);");
  EXPECT_EQ(script->evalInt("playerGetCurrentAnimation()"), script->evalInt("::still"));
  script->run("playerSetCurrentAnimation(::walk);");
  EXPECT_EQ(script->evalInt("playerGetCurrentAnimation()"), script->evalInt("::walk"));
  ASSERT_NE(player(0).currentGeometry(), nullptr);
  EXPECT_EQ(player(0).currentAnimation(), player(0).currentGeometry()->findAnimation(u"walk"));
  script->run("playerAddCurrentAnimation(::still);");
  EXPECT_EQ(script->evalInt("playerGetCurrentAnimation()"), script->evalInt("::walk"));
  EXPECT_EQ(player(1).currentAnimation(), nullptr);
  EXPECT_TRUE(errors().empty());
}

// --- system table ---

TEST_F(NativeProbeTest, SystemTableReadsPlayersAndControllers) {
  start();
  auto script = systemScript();
  player(1).parameters.at(0).value = 42;
  Controller& pad = *player(1).controller();
  pad.pressed()[5] = 1;
  pad.held()[2] = 1;
  pad.third()[7] = 1;
  struct Case {
    const char* expression;
    const char* value;
  } cases[] = {
      {"playerGetParameterValue(1, 0)", "42"}, {"playerGetParameterValue(0, 0)", "100"},
      {"ctrlGetEvent(1, 5)", "true"},   // pressed 5
      {"ctrlGetEvent(1, 18)", "true"},  // held 2
      {"ctrlGetEvent(1, 39)", "true"},  // third 7
      {"ctrlGetEvent(1, 2)", "false"},         {"ctrlGetEvent(0, 5)", "false"},
  };
  TableScript guide(*engine, engine->guideTable(), engine->systemGuide());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(script->evalString(std::string("\"\" + ") + c.expression), c.value);
    if (std::string(c.expression).rfind("ctrl", 0) == 0) {
      EXPECT_EQ(guide.evalString(std::string("\"\" + ") + c.expression), c.value) << "guide";
    }
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, SystemParametersAreCountedDefinedAndClamped) {
  // The test system defines two parameters, the first in 0..9; the rows run one after another
  // on parameter 3 (value, min, max, tag).
  struct Case {
    const char* call;
    std::array<int32_t, 4> record;
  } cases[] = {
      {"systemSetParameterCount(4)", {0, 0, 0, 0}},
      {"systemSetParameterValue(3, -99)", {-99, 0, 0, 0}},  // no range yet: kept as it is
      {"systemSetParameterDefine(3, -5, 5, 4)", {-5, -5, 5, 4}},
      {"systemSetParameterValue(3, 99)", {5, -5, 5, 4}},
      {"systemSetParameterCount(3)", {5, -5, 5, 4}},  // a count never shrinks the table
  };
  start();
  auto script = systemScript();
  auto& table = engine->parameterTables().system;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    script->run(std::string(c.call) + ";");
    ASSERT_EQ(table.size(), 4u);
    const rond::PlayerParameter& p = table[3];
    EXPECT_EQ((std::array<int32_t, 4>{p.value, p.min, p.max, p.tag}), c.record);
    EXPECT_EQ(script->evalInt("systemGetParameterValue(3)"), c.record[0]);
  }
  EXPECT_EQ(table[0].max, 9) << "the earlier records stay";
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, PlayerDefinitionsReachARestartedPlayer) {
  start();
  auto script = systemScript();
  script->run("playerSetParameterDefine(2, 7, 1, 9, 3);");
  const rond::ParameterDefinition& d = engine->parameterTables().player.at(2);
  EXPECT_EQ(d.value, 7);
  EXPECT_EQ(d.min, 1);
  EXPECT_EQ(d.max, 9);
  EXPECT_EQ(d.tag, 3);
  player(0).setupScript();
  const rond::PlayerParameter& p = player(0).parameters.at(2);
  EXPECT_EQ(p.value, 7);
  EXPECT_EQ(p.min, 1);
  EXPECT_EQ(p.max, 9);
  EXPECT_EQ(p.tag, 3);
  EXPECT_EQ(player(1).parameters.at(2).max, 0) << "kept until it restarts";
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, CommonRandomValueIsTheEnginesNextWord) {
  start();
  auto script = systemScript();
  for (int i = 0; i < 3; ++i) {
    OMB_RANDOM next = *engine->seededRandom();
    const float expected = float(ombRandomGetU32(&next)) * 2.3283064e-10f;
    EXPECT_EQ(script->evalFloat("commonGetRandomValue()"), expected) << i;
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, SystemRequestExitEndsTheEngine) {
  start();
  EXPECT_FALSE(engine->quitRequested());
  systemScript()->run("systemRequestExit();");
  EXPECT_TRUE(engine->quitRequested());
}

TEST_F(NativeProbeTest, ScoreTipDefinitionsReadEveryKey) {
  start();
  auto script = systemScript();
  script->run(
      "systemSetScoretipDefineCount(2);"
      "systemDefineScoretip(1, {geometryName = \"tip\", count = 3,"
      "  notifyPlayers = [0, -10, 1, 5, 9],"
      "  step0 = {span = 4, speed = 0.25, yMin = 1.0, yMax = 2.5},"
      "  step1 = {span = 7}, step2 = {speed = 0.75}});"
      "systemDefineScoretip(0, {geometryName = \"tip\", count = 1});");
  ASSERT_TRUE(errors().empty()) << testsupport::u8(errors().front());
  const auto& definitions = engine->scoreTips().definitions();
  ASSERT_EQ(definitions.size(), 2u);
  const rond::ScoreTipDefinition& full = definitions[1];
  EXPECT_EQ(full.capacity, 3u);
  EXPECT_EQ(full.tips[0].size(), 3u);
  EXPECT_EQ(full.tips[1].size(), 3u);
  ASSERT_EQ(full.notifyPlayers.size(), 2u) << "the odd last number is no pair";
  EXPECT_EQ(full.notifyPlayers[0].first, 0);
  EXPECT_EQ(full.notifyPlayers[0].second, -10);
  EXPECT_EQ(full.notifyPlayers[1].first, 1);
  EXPECT_EQ(full.notifyPlayers[1].second, 5);
  EXPECT_EQ(full.riseFrames, 4);
  EXPECT_EQ(full.riseSpeed, 0.25f);
  EXPECT_EQ(full.yMin, 1.0f);
  EXPECT_EQ(full.yRange, 1.5f);
  EXPECT_EQ(full.waitFrames, 7);
  EXPECT_EQ(full.homeSpeed, 0.75f);
  // Absent keys give 0.
  const rond::ScoreTipDefinition& bare = definitions[0];
  EXPECT_EQ(bare.capacity, 1u);
  EXPECT_TRUE(bare.notifyPlayers.empty());
  EXPECT_EQ(bare.riseFrames, 0);
  EXPECT_EQ(bare.riseSpeed, 0.0f);
  EXPECT_EQ(bare.yRange, 0.0f);
  EXPECT_EQ(bare.waitFrames, 0);
  EXPECT_EQ(bare.homeSpeed, 0.0f);

  // A tip of the full definition rises for its four frames, waits seven, then homes in.
  engine->scoreTips().addTip(1, 0, {0, 0, 0});
  const rond::ScoreTip& tip = full.tips[0][0];
  for (int frame = 0; frame < 4; ++frame) engine->update();
  EXPECT_EQ(tip.state, rond::ScoreTip::kWait);
  for (int frame = 0; frame < 7; ++frame) engine->update();
  EXPECT_EQ(tip.state, rond::ScoreTip::kHome);
  EXPECT_TRUE(errors().empty());
}

// The probe player of slot 0 fires one standing bullet half a unit ahead of itself; it lives
// after the next frame.
void fireOneBullet(TableScript& script) {
  script.run(
      "::shotType <- bulletDefineType({geometryName = \"shot\", count = 2});"
      "::still <- bulletDefineMotion({type = ::shotType,"
      "                                events = [{frame = 0, move = \"0\"}]});"
      "bulletAdd(::still, {pos = Vec3(0.0, 0.0, 0.5)});");
}

TEST_F(NativeProbeTest, ClearingRuntimeResourcesEndsBulletsAndTips) {
  start();
  auto system = systemScript();
  system->run(
      "systemSetScoretipDefineCount(1);"
      "systemDefineScoretip(0, {geometryName = \"tip\", count = 2});");
  auto shooter = playerScript(0);
  fireOneBullet(*shooter);
  engine->update();
  engine->scoreTips().addTip(0, 1, {0, 0, 0});
  ASSERT_EQ(engine->bullets().live(0).size(), 1u);
  ASSERT_EQ(engine->scoreTips().definitions()[0].live[1], 1u);
  system->run("systemClearRuntimeResources();");
  EXPECT_TRUE(engine->bullets().live(0).empty());
  EXPECT_EQ(engine->scoreTips().definitions()[0].live[1], 0u);
  EXPECT_EQ(engine->scoreTips().definitions()[0].capacity, 2u) << "definitions stay";
  EXPECT_EQ(shooter->evalString("\"\" + bulletAdd(::still, {})"), "true") << "types stay";
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, CountsAboveFourThousandAndSixtyFiveThousandAreMade) {
  // Counts are not capped: 5000 system parameters and player definitions, 5000 score tip
  // definitions of 5000 tips per side, a bullet type of 70000 bullets.
  start();
  auto system = systemScript();
  system->run(
      "systemSetParameterCount(5000); systemSetParameterDefine(4999, 0, 10, 0);"
      "systemSetParameterValue(4999, 12);"
      "playerSetParameterCount(5000); playerSetParameterDefine(4999, 3, 0, 9, 0);"
      "systemSetScoretipDefineCount(5000);"
      "systemDefineScoretip(4999, {geometryName = \"tip\", count = 5000});");
  EXPECT_EQ(system->evalInt("systemGetParameterValue(4999)"), 10) << "clamped to its max";
  player(0).setupScript();
  EXPECT_EQ(player(0).parameters.at(4999).value, 3);
  const auto& tips = engine->scoreTips().definitions();
  ASSERT_EQ(tips.size(), 5000u);
  EXPECT_EQ(tips[4999].capacity, 5000u);
  for (int i = 0; i < 5001; ++i) engine->scoreTips().addTip(4999, 1, {0, 0, 0});
  EXPECT_EQ(tips[4999].live[1], 5000u);

  auto shooter = playerScript(0);
  shooter->run(
      "::many <- bulletDefineType({count = 70000});"
      "::still <- bulletDefineMotion({type = ::many, events = [{frame = 0, move = \"0\"}]});"
      "::added <- 0;"
      "while (bulletAdd(::still, {pos = Vec3(0.0, 0.0, 0.5)})) ::added += 1;");
  EXPECT_EQ(shooter->evalInt("::added"), 70000);
  engine->update();
  EXPECT_EQ(engine->bullets().live(0).size(), 70000u);
  EXPECT_TRUE(errors().empty());
}

// The address space of the process capped near what it uses now while the object lives, so
// that a huge allocation fails at once whatever the system's overcommit policy.
class AddressSpaceCap {
 public:
  AddressSpaceCap() {
    getrlimit(RLIMIT_AS, &old_);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit cap = old_;
    cap.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 32);
    if (old_.rlim_cur != RLIM_INFINITY && old_.rlim_cur < cap.rlim_cur)
      cap.rlim_cur = old_.rlim_cur;
    setrlimit(RLIMIT_AS, &cap);
  }
  ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &old_); }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

 private:
  rlimit old_{};
};

TEST_F(NativeProbeTest, ACountThatCannotBeAllocatedIsAScriptErrorThatChangesNothing) {
  // AddressSanitizer's allocator ends the process when the heap cannot give a block, instead of
  // failing the allocation, so the failure cannot be seen there.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation";
#endif
#endif
  start();
  auto system = systemScript();
  auto shooter = playerScript(0);
  system->run(
      "systemSetScoretipDefineCount(2);"
      "systemDefineScoretip(1, {geometryName = \"tip\", count = 3});");
  struct Case {
    TableScript* script;
    const char* call;
    const char16_t* error;
  } cases[] = {
      {system.get(), "systemSetParameterCount(2147483647)",
       u"[] Script Error: out of memory for parameter count(2147483647)"},
      {system.get(), "playerSetParameterCount(2147483647)",
       u"[] Script Error: out of memory for parameter count(2147483647)"},
      {system.get(), "systemSetScoretipDefineCount(2147483647)",
       u"[] Script Error: out of memory for score tip count(2147483647)"},
      {system.get(), "systemDefineScoretip(1, {geometryName = \"tip\", count = 2147483647})",
       u"[] Script Error: out of memory for score tip(2147483647)"},
      {shooter.get(), "::huge <- bulletDefineType({count = 2147483647})",
       u"[] Script Error: out of memory for bullet count(2147483647)"},
  };
  const size_t systemCount = engine->parameterTables().system.size();
  const size_t playerCount = engine->parameterTables().player.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    LogCapture::messages().clear();
    {
      AddressSpaceCap cap;
      c.script->run(std::string(c.call) + ";");
    }
    EXPECT_EQ(errors(), std::vector<std::u16string>{c.error});
  }
  // Nothing changed: the tables, the definitions, the tips made before; no type was made.
  EXPECT_EQ(engine->parameterTables().system.size(), systemCount);
  EXPECT_EQ(engine->parameterTables().player.size(), playerCount);
  const auto& tips = engine->scoreTips().definitions();
  ASSERT_EQ(tips.size(), 2u);
  EXPECT_EQ(tips[1].capacity, 3u);
  EXPECT_EQ(tips[1].tips[1].size(), 3u);
  EXPECT_EQ(shooter->evalInt("::huge"), 0);
  engine->update();
}

// --- camera, brain, guide and stage tables ---

TEST_F(NativeProbeTest, CameraScriptsReadAPlayersExtentsAndFacing) {
  start(true);
  rond::Player& other = player(1);
  other.extents.radius = 512;
  other.extents.top = 1280;
  other.extents.bottom = -256;
  other.rotationAngle = 1608;
  TableScript camera(*engine, engine->cameraTable(), engine->camera(0));
  struct Case {
    const char* expression;
    float value;
  } cases[] = {
      {"playerGetCollMove(1).radius", 0.5f},   {"playerGetCollMove(1).top", 1.25f},
      {"playerGetCollMove(1).bottom", -0.25f}, {"playerGetRot(1)", degreesOf(1608)},
      {"playerGetRot(0)", degreesOf(3217)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(camera.evalFloat(c.expression), c.value);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, BrainsReadTheDamageTargetAndTheBulletReport) {
  start(false, true);
  ASSERT_EQ(player(1).controller()->getType(), Controller::kTypeBrain);
  TableScript brain(*engine, engine->brainTable(),
                    static_cast<rond::ControllerBrain*>(player(1).controller()));
  EXPECT_EQ(brain.evalInt("bulletGetReport(1).count"), 0);
  auto shooter = playerScript(0);
  fireOneBullet(*shooter);
  engine->update();
  ASSERT_EQ(engine->bullets().live(0).size(), 1u);

  // Slot 0 stands at z = 1 facing -Z: its bullet stands at z = 0.5, facing -Z, without speed,
  // 1.5 units from slot 1's centre at z = -1 (no body spheres: the centre is its position).
  ASSERT_EQ(player(1).centre.z, -1024);
  brain.run("::report <- bulletGetReport(1);");
  EXPECT_EQ(brain.evalInt("::report.count"), 1);
  EXPECT_EQ(brain.evalInt("::report.data.len()"), 4);
  struct Case {
    const char* expression;
    float value, tolerance;
  } cases[] = {
      {"::report.data[0].x", 0.0f, 0.002f},  {"::report.data[0].y", 0.0f, 0.002f},
      {"::report.data[0].z", 0.5f, 0.002f},  {"::report.data[1].x", 0.0f, 0.001f},
      {"::report.data[1].z", -1.0f, 0.001f}, {"::report.data[2]", 0.0f, 0.0f},
      {"::report.data[3]", 1.5f, 0.002f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_NEAR(brain.evalFloat(c.expression), c.value, c.tolerance);
  }
  EXPECT_EQ(brain.evalInt("bulletGetReport(0).count"), 0) << "its own side's bullets are no threat";

  player(0).centre = {256, 1536, -768};
  EXPECT_EQ(brain.evalFloat("playerGetDamageTarget(0).x"), 0.25f);
  EXPECT_EQ(brain.evalFloat("playerGetDamageTarget(0).y"), 1.5f);
  EXPECT_EQ(brain.evalFloat("playerGetDamageTarget(0).z"), -0.75f);
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, GuidesReadTheFrameRate) {
  start(true);
  // The pacing loop counts the frames drawn in the last whole second; stand in for it.
  const_cast<OMB_FRAMECONTROLLER&>(engine->frameController()).drawnLastSecond = 57;
  TableScript guide(*engine, engine->guideTable(), engine->systemGuide());
  EXPECT_EQ(guide.evalInt("systemGetCurrentFps()"), 57);
}

TEST_F(NativeProbeTest, GuidesTellADeviceControllerFromTheOthers) {
  struct Case {
    bool device, brain;
    const char* answers;  // ctrlIsDevice of slot 0 and slot 1
  } cases[] = {{true, false, "true false"}, {false, true, "false false"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    start(false, c.brain, c.device);
    TableScript guide(*engine, engine->guideTable(), engine->systemGuide());
    EXPECT_EQ(guide.evalString("ctrlIsDevice(0) + \" \" + ctrlIsDevice(1)"), c.answers);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeProbeTest, StageScriptsSwitchTheFogOffAndNameThePlayers) {
  start();
  TableScript stage(*engine, engine->stageTable(), &engine->stage());
  float scale = 0.0f, offset = 0.0f;
  stage.run("stageSetFogLinear(2.0, 6.0);");
  ASSERT_TRUE(engine->stage().fogFactors(scale, offset));
  stage.run("stageSetFogDisable();");
  EXPECT_FALSE(engine->stage().fogFactors(scale, offset));
  // The directory as the player keeps it, as the guide and brain tables name it.
  EXPECT_EQ(stage.evalString("playerGetName(1)"), "probe/");
  EXPECT_EQ(stage.evalString("playerGetName(1)"), testsupport::u8(player(1).directory()));
  EXPECT_TRUE(errors().empty());
}

}  // namespace
