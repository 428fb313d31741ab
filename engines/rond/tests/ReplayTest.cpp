// Replays of whole matches from the engine's side: a header-only file, and the simulation's
// independence from what is drawn.

#include "engines/rond/tests/MatchFixture.h"
#include "foundation/lerr/LExceptGame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

class ReplayTest : public rondtest::MatchFixture {};

TEST_F(ReplayTest, AHeaderOnlyFileFailsOnItsFirstStream) {
  // A match closed before its script asked to exit leaves the version and the seed alone.
  const std::u16string path = file("closed.rep");
  rond::EngineSetup record = match();
  record.inputHistorySave = path;
  start(record).update();
  engine.reset();
  ASSERT_EQ(std::filesystem::file_size(folder / "closed.rep"), 8u);

  rond::EngineSetup replay = match();
  replay.inputHistoryReplay = path;
  scripttest::ThrowingHook fatal;
  EXPECT_THROW(start(replay), LExceptGame);
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors().front(), u"Error: [File::readU32] ファイル操作でエラーが発生しました。");
}

TEST_F(ReplayTest, AMatchReadsOneStreamPerPlayerAndLeavesTheRestUnread) {
  // Recorded matches of two players and of one (a slot without a player records nothing).
  const auto record = [&](const std::string& name, bool twoPlayers) {
    rond::EngineSetup setup = match();
    if (!twoPlayers) setup.players[1].clear();
    setup.inputHistorySave = file(name);
    rond::Engine& e = start(setup);
    e.update();
    e.requestExit();
    e.update();
    engine.reset();
  };
  record("two.rep", true);
  record("one.rep", false);
  ASSERT_TRUE(errors().empty());
  const auto appended = [&](const std::string& from, const std::string& to, size_t extra) {
    std::ifstream in(folder / from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.append(extra, '\x01');
    std::ofstream(folder / to, std::ios::binary) << bytes;
  };
  appended("two.rep", "two-plus-one.rep", 1);
  appended("two.rep", "two-plus-entry.rep", 12);

  // The state after two frames of a replay, or nothing when the replay ended the game.
  const auto play = [&](const char* name, bool twoPlayers) -> std::optional<uint64_t> {
    LogCapture::messages().clear();
    rond::EngineSetup replay = match();
    if (!twoPlayers) replay.players[1].clear();
    replay.inputHistoryReplay = file(name);
    scripttest::ThrowingHook fatal;
    try {
      rond::Engine& r = start(replay);
      r.update();
      r.update();
      uint64_t hash = 0;
      r.stateHash(&hash);
      engine.reset();
      return hash;
    } catch (const LExceptGame&) {
      return std::nullopt;
    }
  };
  const std::optional<uint64_t> whole = play("two.rep", true);
  ASSERT_TRUE(whole.has_value());
  ASSERT_TRUE(errors().empty());

  struct Case {
    const char* file;
    bool twoPlayers;
    std::u16string error;  // empty: the match plays
  } cases[] = {
      // Bytes after the streams are never read: the match is the recorded one.
      {"two-plus-one.rep", true, u""},
      {"two-plus-entry.rep", true, u""},
      // A match of one player reads slot 0's stream and leaves slot 1's unread.
      {"two.rep", false, u""},
      {"one.rep", false, u""},
      {"one.rep", true, u"Error: [File::readU32] ファイル操作でエラーが発生しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.twoPlayers ? " two players" : " one player"));
    const std::optional<uint64_t> hash = play(c.file, c.twoPlayers);
    if (c.error.empty()) {
      EXPECT_TRUE(hash.has_value());
      EXPECT_TRUE(errors().empty());
      if (c.twoPlayers && hash) {
        EXPECT_EQ(*hash, *whole);
      }
      continue;
    }
    EXPECT_FALSE(hash.has_value());
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().front(), c.error);
  }
}

}  // namespace
