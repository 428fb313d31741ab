// Replays of whole matches from the engine's side: a header-only file, and the simulation's
// independence from what is drawn.

#include "engines/rond/tests/MatchFixture.h"
#include "foundation/lerr/LExceptGame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

TEST_F(ReplayTest, AMatchReadsExactlyOneStreamPerPlayerAndNothingAfter) {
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

  struct Case {
    const char* file;
    bool twoPlayers;
    std::u16string error;  // empty: the match plays
  } cases[] = {
      {"two.rep", true, u""},
      {"one.rep", false, u""},
      {"two-plus-one.rep", true,
       u"Error: [replayClose] 1 bytes follow the last stream of the replay"},
      // An entry's worth of bytes is still not a stream the match reads.
      {"two-plus-entry.rep", true,
       u"Error: [replayClose] 12 bytes follow the last stream of the replay"},
      // A match of one player reading a file of two leaves a stream unread.
      {"two.rep", false, u"Error: [replayClose] 20 bytes follow the last stream of the replay"},
      {"one.rep", true, u"Error: [File::readU32] ファイル操作でエラーが発生しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.twoPlayers ? " two players" : " one player"));
    LogCapture::messages().clear();
    rond::EngineSetup replay = match();
    if (!c.twoPlayers) replay.players[1].clear();
    replay.inputHistoryReplay = file(c.file);
    if (c.error.empty()) {
      rond::Engine& r = start(replay);
      r.update();
      r.update();
      EXPECT_TRUE(errors().empty());
      continue;
    }
    scripttest::ThrowingHook fatal;
    EXPECT_THROW(start(replay), LExceptGame);
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().front(), c.error);
  }
}

}  // namespace
