// The engine loop, the global and binary natives and both script-only engines in the runtime
// executable, on the engines fixture game. Its start script reads what to do from integer
// parameter 0 of the parameter file the test writes; results come back through the parameter
// file the game saves at exit.

#include "foundation/omb/ombRandom.h"
#include "host/app/tests/GameFolder.h"
#include "host/system/SystemParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using hosttest::contains;
using hosttest::GameFolder;
using hosttest::GameRun;
using hosttest::readFile;

namespace {

namespace fs = std::filesystem;

enum Scenario : int32_t {
  kParameters = 1,
  kSwitchWithArgs = 2,
  kSwitchWithoutArgs = 3,
  kBinaries = 4,
  kDoubleDestroy = 5,
  kEarlierEngineHandle = 6,
  kErrorInSecondFrame = 7,
  kRandom = 8,
  kSprites = 9,
  kMadeUpHandle = 10,
  kVolumeType = 13,
  kBasicWithoutMain = 14,
};

constexpr char kInvalidBinary[] = "[Err] [] Script Error: invalid binary handle(";

fs::path prm(const GameFolder& folder) { return folder.appData("fixture") / "game.prm"; }

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

void writeParameters(const GameFolder& folder, const SystemParameters& parameters) {
  fs::create_directories(prm(folder).parent_path());
  const std::vector<uint8_t> bytes = writeSystemParameters(parameters);
  std::ofstream(prm(folder), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

SystemParameters readParameters(const GameFolder& folder) {
  Parsed<SystemParameters> parsed = parseSystemParameters(bytesOf(readFile(prm(folder))));
  EXPECT_TRUE(parsed) << "the parameter file does not parse";
  return parsed ? parsed.value() : SystemParameters{};
}

// Runs the scenario; the window stays open (the game ends itself).
GameRun play(GameFolder& folder, int32_t scenario, std::vector<std::string> env = {}) {
  writeParameters(folder, {{scenario}, {}});
  env.push_back("GAME_WINDOW_SCRIPT=0 activate 1");
  return folder.run({}, env);
}

std::string ascii(const std::u16string& text) { return {text.begin(), text.end()}; }

TEST(EngineRun, ParametersWrittenByTheScriptAreSavedAtExit) {
  GameFolder folder("engines");
  const GameRun run = play(folder, kParameters);
  ASSERT_EQ(run.exitCode, 0) << run.errors << folder.log();
  const SystemParameters saved = readParameters(folder);
  // Writes outside the count were ignored and reads there gave 0; the count never shrinks.
  EXPECT_EQ(saved.integers, (std::vector<int32_t>{kParameters, 77, 4, 10}));
  ASSERT_EQ(saved.strings.size(), 3u);
  EXPECT_EQ(ascii(saved.strings[0]), "saved");
  // Screen size, version and the session queries without a session: not networked, one
  // player, no index, connection flag 0 (a number), ready, not a debug build.
  EXPECT_EQ(ascii(saved.strings[1]), "1280x960 v258 false1-10truefalse");
  // Slot 0 (a negative player too) has the keyboard's controller, slot 1 none; a player above
  // 3 or a button outside 0..15 reads false.
  EXPECT_EQ(ascii(saved.strings[2]), "truetruefalsefalsefalsefalsefalsefalsefalse");
}

TEST(EngineRun, AnEngineSwitchHandsOverNestedArguments) {
  struct Case {
    Scenario scenario;
    const char* received;
  } cases[] = {
      {kSwitchWithArgs,
       "{list=[integer:1,[integer:2,string:three],null,float:4.5],n=integer:-7,"
       "name=string:engine switch,pos=Vec3(1.5,-2,3),yes=bool:true}"},
      // Without arguments the basic engine sees an empty table.
      {kSwitchWithoutArgs, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    GameFolder folder("engines");
    const GameRun run = play(folder, c.scenario);
    ASSERT_EQ(run.exitCode, 0) << run.errors << folder.log();
    const SystemParameters saved = readParameters(folder);
    ASSERT_EQ(saved.strings.size(), 1u) << folder.log();
    EXPECT_EQ(ascii(saved.strings[0]), c.received);
  }
}

TEST(EngineRun, BinaryNativesReadAndPatchArchiveAndDiskFiles) {
  GameFolder folder("engines");
  // Beside the executable only, while "start/data.bin" (00 00 01 00 05 06 07 08) lives only in
  // the archive.
  std::ofstream(folder.game() / "disk.bin", std::ios::binary) << std::string("\x12\x34\x56\x78", 4);
  const GameRun run = play(folder, kBinaries);
  ASSERT_EQ(run.exitCode, 0) << run.errors << folder.log();
  const SystemParameters saved = readParameters(folder);
  EXPECT_EQ(saved.integers, (std::vector<int32_t>{
                                kBinaries,
                                256,         // big-endian word at 0
                                1,           // byte at 2
                                0,           // 300 stored as 255 over 0
                                255,         //
                                0,           // -5 stored as 0 over 0
                                0,           //
                                0x05060708,  // the word that was at 4
                                0x01020304,  //
                                0, 0, 0, 0,  // outside the block: reads 0, writes ignored
                                0x01020304,  // unchanged by the ignored writes
                                0x12345678,  // the disk file
                            }));
}

TEST(EngineRun, ForeignBinaryHandlesAreScriptErrors) {
  for (Scenario scenario : {kDoubleDestroy, kEarlierEngineHandle, kMadeUpHandle}) {
    SCOPED_TRACE(scenario);
    GameFolder folder("engines");
    const GameRun run = play(folder, scenario);
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_TRUE(contains(folder.log(), kInvalidBinary)) << folder.log();
  }
}

TEST(EngineRun, AnErrorInTheSecondFrameEndsWithExitCode1AndSavesTheParameters) {
  GameFolder folder("engines");
  const GameRun run = play(folder, kErrorInSecondFrame);
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  const std::string log = folder.log();
  EXPECT_TRUE(contains(log, "[Err] [] Script Error: can't continue script\r\n")) << log;
  EXPECT_EQ(readParameters(folder).integers, (std::vector<int32_t>{kErrorInSecondFrame, 55}));
}

TEST(EngineRun, TheSameSeedGivesTheSameRandomSequence) {
  auto sequence = [](const char* seed) {
    GameFolder folder("engines");
    const GameRun run = play(folder, kRandom, {std::string("GAME_RANDOM_SEED=") + seed});
    EXPECT_EQ(run.exitCode, 0) << run.errors << folder.log();
    return readParameters(folder).integers;
  };
  const std::vector<int32_t> first = sequence("1234");
  ASSERT_EQ(first.size(), 17u);
  for (size_t i = 1; i <= 8; ++i) {
    EXPECT_GE(first[i], -1000000);
    EXPECT_LE(first[i], 1000000);
  }
  EXPECT_EQ(sequence("1234"), first);
  EXPECT_NE(sequence("4321"), first);
}

// The script draws 8 ranges from 1000000..-1000000, then 8 values scaled by 2^24, from the
// generator seeded with GAME_RANDOM_SEED: each is one word w, the range
// min + floor(w * (span + 1) / 2^32), the value w * 2^-32 in single precision.
TEST(EngineRun, RandomNativesScaleTheSeededGeneratorsWords) {
  GameFolder folder("engines");
  const GameRun run = play(folder, kRandom, {"GAME_RANDOM_SEED=1234"});
  ASSERT_EQ(run.exitCode, 0) << run.errors << folder.log();
  OMB_RANDOM* generator = ombRandomCreate(1234);
  std::vector<int32_t> expected{kRandom};
  for (int i = 0; i < 8; ++i) {
    const uint64_t word = ombRandomGetU32(generator);
    expected.push_back(int32_t(-1000000 + int64_t((word * 2000001u) >> 32)));
  }
  for (int i = 0; i < 8; ++i) {
    const float value =
        std::min(float(ombRandomGetU32(generator)) * 0x1p-32f, std::nextafter(1.0f, 0.0f));
    expected.push_back(int32_t(value * 16777216.0f));
  }
  std::free(generator);
  EXPECT_EQ(readParameters(folder).integers, expected);
}

TEST(EngineRun, AVolumeTypeOutsideTheThreeEndsTheGame) {
  struct Case {
    int32_t type;
    const char* message;
  } cases[] = {
      {3, "[LSeManager::configureTypeSetting] 範囲外(3)"},
      {-1, "[LSeManager::configureTypeSetting] 範囲外(4294967295)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    GameFolder folder("engines");
    writeParameters(folder, {{kVolumeType, c.type}, {}});
    const GameRun run = folder.run({}, {"GAME_WINDOW_SCRIPT=0 activate 1"});
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_TRUE(contains(folder.log(), c.message)) << folder.log();
    // The script went no further.
    EXPECT_EQ(readParameters(folder).integers, (std::vector<int32_t>{kVolumeType, c.type}));
  }
}

TEST(EngineRun, AnEngineWithoutMainRunsFramesUntilTheWindowCloses) {
  // The engine has no script to run, but draws, plays and reads input like any other: it is
  // still presenting frames when 30 have passed, and the close then ends it with exit code 1.
  struct Case {
    const char* fixture;
    int32_t scenario;  // of the engines game; 0: no parameter file
    const char* line;
  } cases[] = {
      {"nomain", 0,
       "[Mes] Message: [simple::Engine::loadResources] script \"start/main\" isn't exist\r\n"},
      {"engines", kBasicWithoutMain,
       "[Mes] Message: [basic::Engine::setupResources] script \"none/main\" isn't exist\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    GameFolder folder(c.fixture);
    if (c.scenario != 0) writeParameters(folder, {{c.scenario}, {}});
    // A picture every tenth frame of the engine: the third is its 30th frame.
    const pid_t game = folder.start(
        {}, {"GAME_WINDOW_SCRIPT=0 activate 1", "GAME_DRAW_SAVE=shot", "GAME_DRAW_SAVE_SPAN=9"});
    const fs::path third = folder.game() / "shot2.bmp";
    EXPECT_TRUE(hosttest::eventually([&] { return fs::exists(third) || GameFolder::ended(game); }));
    EXPECT_TRUE(fs::exists(third));
    EXPECT_FALSE(GameFolder::ended(game));
    // A termination signal is the window's close.
    kill(game, SIGTERM);
    const GameRun run = folder.wait(game);
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    const std::string log = folder.log();
    EXPECT_TRUE(contains(log, c.line)) << log;
    EXPECT_FALSE(contains(log, "[Err]")) << log;
  }
}

TEST(EngineRun, ClosingTheWindowEndsTheRunWithExitCode1) {
  GameFolder folder("engines");
  writeParameters(folder, {{11}, {}});
  const GameRun run = folder.run({}, {"GAME_WINDOW_SCRIPT=0 paint; 30 activate 0; 200 close"});
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  // Closed, not failed.
  EXPECT_FALSE(contains(folder.log(), "[Err]")) << folder.log();
  EXPECT_EQ(readParameters(folder).integers, std::vector<int32_t>{11});
}

}  // namespace
