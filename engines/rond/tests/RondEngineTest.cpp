// The versus engine on the test scripts: set-up, the frame's quiescence, the damage flag seen by
// the script, the index and handle checks of the natives, and the state hash.

#include "engines/rond/RondEngine.h"

#include "engines/rond/tests/MatchFixture.h"
#include "foundation/lfm/lfmPack.h"
#include "host/system/System.h"
#include "testsupport/script/ScriptTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using rondtest::g_seed;
using rondtest::kHandle;
using rondtest::kLife;
using rondtest::kMode;
using rondtest::kQuietFrames;
using rondtest::kQuietRequest;
using rondtest::kSeen;

// Adds a start overload that takes the two view targets and slot 0's player directory. The
// using-declaration keeps MatchFixture's start(EngineSetup) callable, because declaring a member
// named start here would otherwise hide it.
class RondEngineTest : public rondtest::MatchFixture {
 protected:
  using MatchFixture::start;
  // Slot 0's player from the directory, slot 1's the fighter.
  rond::Engine& start(bool target0 = true, bool target1 = true,
                      std::u16string player0 = u"fighter") {
    // Slot 0's entry is replaced after match() builds the setup, so passing u"" leaves that slot
    // with no player directory.
    rond::EngineSetup setup = match(target0, target1);
    setup.players[0] = std::move(player0);
    return start(setup);
  }
};

TEST_F(RondEngineTest, SetUpBringsUpScriptsPlayersAndViews) {
  // drawType equals the number of slots that are targets: {true, false} gives 1. activeView(1) is
  // 1 only when both slots are targets and 2 in every other case.
  struct Case {
    bool targets[2];
    int32_t drawType, view0, view1;
  } cases[] = {
      {{false, false}, 0, 2, 2},
      {{false, true}, 1, 1, 2},
      {{true, false}, 1, 0, 2},
      {{true, true}, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.targets[0] << c.targets[1]);
    rond::Engine& e = start(c.targets[0], c.targets[1]);
    EXPECT_EQ(e.drawType(), c.drawType);
    EXPECT_EQ(e.activeView(0), c.view0);
    EXPECT_EQ(e.activeView(1), c.view1);
    // The system script ran first: the players' parameters come from its definitions, at the
    // stage's start places.
    ASSERT_NE(e.player(0), nullptr);
    ASSERT_NE(e.player(1), nullptr);
    // Six parameters per player, so 6 is the first index that
    // ScriptIndicesOutOfRangeAreOneScriptError expects to be rejected.
    EXPECT_EQ(e.player(0)->parameters.size(), 6u);
    EXPECT_EQ(param(1, kLife).value, 100);
    EXPECT_EQ(e.player(0)->position.z, 1024);
    EXPECT_EQ(e.player(1)->position.z, -1024);
    // 3217 is the angle ObjectTest treats as half a turn, so slot 0, at z = +1024, is turned half
    // a turn.
    EXPECT_EQ(e.player(0)->rotationAngle, 3217);
    EXPECT_EQ(e.parameterTables().system.size(), 2u);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(RondEngineTest, AMissingPlayerDirectoryEndsTheSlots) {
  // Only slot 0 gets the empty directory, yet both slots end up without a player, and drawType is
  // 0 although both slots are targets. An update still advances the stage frame to 1.
  rond::Engine& e = start(true, true, u"");
  EXPECT_EQ(e.player(0), nullptr);
  EXPECT_EQ(e.player(1), nullptr);
  EXPECT_EQ(e.drawType(), 0);
  e.update();
  EXPECT_EQ(e.stage().frame, 1u);
}

TEST_F(RondEngineTest, TheSoundListNamesTheSystemAndTheStage) {
  rond::Engine& e = start();
  using namespace std::string_literals;
  // The s suffix makes each piece a std::u16string that keeps its embedded nulls; without it the
  // text would stop at the first \0. Each entry is a name, a null and a one-character code, and a
  // lone null ends the list.
  const std::u16string expected = u"se/systemCommon\0\1"s + u"se/systemarena01\0\1"s + u"\0"s;
  // With no player directory only system entries appear: systemCommon, then system followed by the
  // stage directory's last part, arena01.
  EXPECT_EQ(e.seListText(u"stages/arena01/", nullptr, false), expected);
  // The player name Ken, taken from chars/Ken/, and the directory fighter add four player entries,
  // the Voice one coded 2 instead of 1, then stagefighter.
  const std::u16string player = e.seListText(u"fighter/", u"chars/Ken/", true);
  const std::u16string withPlayer = u"se/systemCommon\0\1"s + u"se/systemfighter\0\1"s +
                                    u"se/playerKenCommon\0\1"s + u"se/playerKenfighter\0\1"s +
                                    u"se/playerKenVoice\0\2"s + u"se/stagefighter\0\1"s + u"\0"s;
  EXPECT_EQ(player, withPlayer);
}

TEST_F(RondEngineTest, QuiescenceHoldsTheStageForItsFrames) {
  // After the set-up update the stage is at frame 1. The update that sees the request still
  // advances it to 2, then the stage holds for the requested count: 1 gives 2, 2, 3, 4, and 3
  // gives 2, 2, 2, 2, 3. A count of 0 or below holds nothing.
  struct Case {
    int32_t frames;
    std::vector<uint32_t> stageFrames;  // after each update, the request made in the first
  } cases[] = {
      {1, {2, 2, 3, 4}},
      {3, {2, 2, 2, 2, 3}},
      {0, {2, 3, 4}},
      {-5, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    rond::Engine& e = start();
    e.update();
    param(0, kQuietFrames).value = c.frames;
    param(0, kQuietRequest).value = 1;
    std::vector<uint32_t> seen;
    for (size_t i = 0; i < c.stageFrames.size(); ++i) {
      e.update();
      seen.push_back(e.stage().frame);
      // Only the three-frame case is still held after the second update. Its frames resume after
      // three holds, not 50, which shows the second request was dropped.
      if (i == 1 && c.frames > 1) {
        EXPECT_TRUE(e.quiescenceActive());
        EXPECT_EQ(e.quiescenceOwner(), 0);
        // A request made while the mode runs is discarded.
        e.requestQuiescence(1, 50);
      }
    }
    EXPECT_EQ(seen, c.stageFrames);
    EXPECT_FALSE(e.quiescenceActive());
  }
}

TEST_F(RondEngineTest, OnlyTheOwnerActsDuringQuiescence) {
  rond::Engine& e = start();
  e.update();
  // Positions are taken after the requesting update. Over the next two updates only slot 1 moves,
  // and the fifth update lets slot 0 move again.
  param(1, kQuietFrames).value = 2;
  param(1, kQuietRequest).value = 1;
  e.update();
  const FixedVec3 still = e.player(0)->position;
  const FixedVec3 moving = e.player(1)->position;
  e.update();
  e.update();
  EXPECT_EQ(e.player(0)->position.x, still.x);
  EXPECT_EQ(e.player(0)->position.z, still.z);
  EXPECT_TRUE(e.player(1)->position.x != moving.x || e.player(1)->position.z != moving.z);
  e.update();
  EXPECT_TRUE(e.player(0)->position.x != still.x || e.player(0)->position.z != still.z);
}

TEST_F(RondEngineTest, TheScriptSeesTheDamageFlagInTheNextFrame) {
  rond::Engine& e = start();
  e.update();
  // The damage direction is applied at once (angle value 0 for a hit along -z). The script sees
  // the flag only in the next update, after which the flag is cleared, so the third update reads
  // 0.
  rond::Player::applyDamage(*e.player(1), nullptr, FixedVec3{0, 0, -1024});
  EXPECT_EQ(e.player(1)->damageAngleValue, 0);
  e.update();
  EXPECT_EQ(param(1, kSeen).value, 1);
  EXPECT_EQ(param(0, kSeen).value, 0);
  EXPECT_EQ(e.player(1)->damageFlag, 0) << "cleared right after the script step";
  e.update();
  EXPECT_EQ(param(1, kSeen).value, 0);
}

TEST_F(RondEngineTest, ScriptIndicesOutOfRangeAreOneScriptError) {
  rond::Engine& e = start();
  // Mode 1 makes the test script try bad indices. All four errors come from this one update, each
  // naming the rejected value.
  param(0, kMode).value = 1;
  e.update();
  EXPECT_EQ(errors(),
            (std::vector<std::u16string>{u"[] Script Error: parameter index out of range(6)",
                                         u"[] Script Error: versus slot index out of range(4)",
                                         u"[] Script Error: flag index out of range(48)",
                                         u"[] Script Error: parameter index out of range(-1)"}));
}

TEST_F(RondEngineTest, AttackHandlesAreCheckedAtEveryUse) {
  rond::Engine& e = start();
  // Mode 3 defines one attack and stores its handle in kHandle; mode 2 makes the handle in kHandle
  // the active attack.
  param(0, kMode).value = 3;
  e.update();
  const int32_t handle = param(0, kHandle).value;
  ASSERT_NE(handle, 0);
  ASSERT_EQ(e.player(0)->attacks().size(), 1u);

  param(0, kMode).value = 2;
  e.update();
  EXPECT_EQ(e.player(0)->activeAttack, e.player(0)->attacks().front().get());
  EXPECT_TRUE(errors().empty());

  const std::u16string invalid =
      u"[] Script Error: invalid attack handle(" + testsupport::u16(std::to_string(handle)) + u")";
  // Another player's attack.
  param(1, kHandle).value = handle;
  // A handle is valid only for the player that made it: slot 1 using slot 0's handle gets the
  // invalid-handle error and no active attack.
  param(1, kMode).value = 2;
  e.update();
  EXPECT_EQ(errors(), std::vector<std::u16string>{invalid});
  EXPECT_EQ(e.player(1)->activeAttack, nullptr);
  // A made-up number.
  LogCapture::messages().clear();
  param(0, kHandle).value = handle + 1;
  param(0, kMode).value = 2;
  e.update();
  EXPECT_EQ(errors().size(), 1u);
  // A handle of a restarted player's attack list.
  e.player(0)->setupScript();
  // After setupScript restarts slot 0's script, the old handle is refused even though it has the
  // same number.
  LogCapture::messages().clear();
  param(0, kHandle).value = handle;
  param(0, kMode).value = 2;
  e.update();
  EXPECT_EQ(errors(), std::vector<std::u16string>{invalid});
  EXPECT_EQ(e.player(0)->activeAttack, nullptr);
}

TEST_F(RondEngineTest, TheStateHashFollowsTheSeed) {
  // run sets g_seed before start, so each call plays 20 fresh frames from that seed. Seed 8 must
  // differ from seed 7 at every frame.
  auto run = [this](uint32_t seed) {
    g_seed = seed;
    rond::Engine& e = start();
    std::vector<uint64_t> hashes;
    for (int frame = 0; frame < 20; ++frame) {
      e.update();
      uint64_t hash = 0;
      EXPECT_TRUE(e.stateHash(&hash));
      hashes.push_back(hash);
    }
    return hashes;
  };
  const std::vector<uint64_t> first = run(7);
  EXPECT_EQ(run(7), first);
  const std::vector<uint64_t> other = run(8);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_NE(other[i], first[i]) << i;
  // The hash follows the simulation: one parameter differs, the hash differs.
  g_seed = 7;
  rond::Engine& e = start();
  e.update();
  uint64_t before = 0;
  e.stateHash(&before);
  // The hash is taken again without an update, so the changed parameter alone must change it. The
  // earlier value equals frame 0 of the seed-7 run.
  param(0, kLife).value = 99;
  uint64_t after = 0;
  e.stateHash(&after);
  EXPECT_NE(before, after);
  EXPECT_EQ(before, first[0]);
}

TEST_F(RondEngineTest, AReplayWrittenInTheExitFrameReplaysTheMatch) {
  // The engine lower-cases replay names, as the game's are: the folder's name has no capitals.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("rond-replay-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // Removes the folder when the test leaves scope, including when an ASSERT returns early.
  struct Remove {
    std::filesystem::path path;
    ~Remove() { std::filesystem::remove_all(path); }
  } remove{folder};
  const std::string file = (folder / "match.rep").string();
  const std::u16string path = testsupport::u16(file);
  g_seed = 7;
  rond::EngineSetup record = match();
  record.inputHistorySave = path;
  // With both names the file is written and nothing is read.
  record.inputHistoryReplay = u"no/such/replay";
  // A match that ends without the exit request leaves the header alone.
  start(record).update();
  // Destroying the engine ends the match; without an exit request only the 8-byte header is
  // written.
  engine.reset();
  EXPECT_EQ(std::filesystem::file_size(file), 8u) << "the header only";

  rond::Engine& e = start(record);
  std::vector<uint64_t> recorded;
  for (int frame = 0; frame < 12; ++frame) {
    if (frame == 11) e.requestExit();
    e.update();
    uint64_t hash = 0;
    e.stateHash(&hash);
    recorded.push_back(hash);
  }
  // Header, then per slot: kind, count and 12 frames of flags.
  EXPECT_GT(std::filesystem::file_size(file), 8u + 2 * 8u);
  EXPECT_TRUE(errors().empty());

  // Played back under another seed: the file's seed and streams give the same frames.
  g_seed = 99;
  // g_seed is now 99, yet the engine must take seed 7 from the file and give slot 0 a replay
  // controller.
  rond::EngineSetup replay = match();
  replay.inputHistoryReplay = path;
  rond::Engine& r = start(replay);
  EXPECT_EQ(r.seed(), 7u);
  ASSERT_NE(r.player(0)->controller(), nullptr);
  EXPECT_EQ(r.player(0)->controller()->getType(), Controller::kTypeReplay);
  for (int frame = 0; frame < 12; ++frame) {
    r.update();
    uint64_t hash = 0;
    r.stateHash(&hash);
    EXPECT_EQ(hash, recorded[size_t(frame)]) << "frame " << frame;
  }
}

TEST_F(RondEngineTest, AReplayOfAnotherVersionIsRefused) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("rond-version-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  struct Remove {
    std::filesystem::path path;
    ~Remove() { std::filesystem::remove_all(path); }
  } remove{folder};
  // Version 5, seed 1, then two empty streams of kind 1 (big-endian words).
  const std::string file = (folder / "old.rep").string();
  const char bytes[24] = {0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  std::ofstream(file, std::ios::binary).write(bytes, sizeof bytes);
  rond::EngineSetup replay = match();
  replay.inputHistoryReplay = testsupport::u16(file);
  // No ThrowingHook is installed, so start returns and the refusal shows only as the first logged
  // error.
  start(replay);
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors().front(),
            u"Error: [rond::Engine::setupResources] リプレイデータのバージョンが異なります");
}

}  // namespace
