// The runtime executable on fixture games: exit codes and the lines of its log file.

#include "host/app/tests/GameFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

using hosttest::contains;
using hosttest::GameFolder;
using hosttest::GameRun;

namespace {

constexpr char kHeader[] =
    "\xEF\xBB\xBF[Info] Information: [appInit] This is logger of dadevoz\r\n";
constexpr char kVersionLine[] = "[Mes] Message: [Config::init] game version is \"258\"\r\n";
// The System came up: the start-up went on after the configuration. The normal game's first
// engine then ends at once.
constexpr char kSystemLine[] =
    "[Mes] Message: [System::init] parameter file \"//<localappdata>/game.prm\" isn't exist\r\n";
constexpr char kNoMainLine[] =
    "[Mes] Message: [simple::Engine::loadResources] script \"start/main\" isn't exist\r\n";

TEST(Runtime, StartsAndShutsDownWithTheLogHeaderAndTheVersion) {
  GameFolder folder("normal");
  const GameRun run = folder.run({});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const std::string log = folder.log();
  EXPECT_EQ(log.rfind(kHeader, 0), 0u) << log;
  EXPECT_TRUE(contains(log, kVersionLine)) << log;
  // The settings were confirmed unseen: the report (with the script's header) reached the log
  // and the section remembers the confirmation.
  EXPECT_TRUE(contains(log, "[Info] Configuration Lists.\r\nFixture game, version 258\r\n")) << log;
  // The default adapter's desktop is 1280 x 1024, which lists 1280 x 960: the table's first
  // entry, full screen.
  EXPECT_TRUE(contains(log, "  Res: 1280 x 960\r\n")) << log;
  EXPECT_TRUE(contains(log, kSystemLine)) << log;
  EXPECT_FALSE(contains(log, kNoMainLine)) << log;
  EXPECT_FALSE(contains(log, "[Err]")) << log;
  const std::string ini = folder.ini();
  EXPECT_TRUE(contains(ini, "[Config]")) << ini;
  EXPECT_TRUE(contains(ini, "default=1")) << ini;
  EXPECT_TRUE(contains(ini, "videoWidth=1280")) << ini;
}

TEST(Runtime, SavedVideoSettingsAreUsedOnTheNextStart) {
  GameFolder folder("normal");
  ASSERT_EQ(folder.run({}).exitCode, 0);
  std::string ini = folder.ini();
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"videoWidth=1280", "videoWidth=800"},
        {"videoHeight=960", "videoHeight=600"},
        {"videoColor=0", "videoColor=2"}}) {
    const size_t at = ini.find(from);
    ASSERT_NE(at, std::string::npos) << ini;
    ini.replace(at, from.size(), to);
  }
  folder.writeIni(ini);
  ASSERT_EQ(folder.run({}).exitCode, 0);
  EXPECT_TRUE(contains(folder.log(), "  Res: 800 x 600\r\n")) << folder.log();
  EXPECT_TRUE(contains(folder.log(), "  Color: 0(Windowed)\r\n")) << folder.log();
  // A saved choice the adapter cannot show falls back to the defaults with a warning.
  ini = folder.ini();
  const size_t at = ini.find("videoWidth=800");
  ASSERT_NE(at, std::string::npos) << ini;
  ini.replace(at, 14, "videoWidth=801");
  folder.writeIni(ini);
  const GameRun fallback = folder.run({});
  EXPECT_EQ(fallback.exitCode, 0);
  EXPECT_TRUE(contains(fallback.errors, "有効なビデオの設定が見つかりません。")) << fallback.errors;
  EXPECT_TRUE(contains(folder.log(), "  Res: 1280 x 960\r\n")) << folder.log();
}

TEST(Runtime, MissingVersionFileEndsWithItsMessage) {
  GameFolder folder("normal");
  std::filesystem::remove(folder.game() / "ver");
  const GameRun run = folder.run({});
  EXPECT_EQ(run.exitCode, 1);
  const std::string log = folder.log();
  EXPECT_TRUE(contains(log, "[Err] Error: [File::create] \"ver\"を開けません。\r\n")) << log;
  EXPECT_FALSE(contains(log, "game version")) << log;
}

TEST(Runtime, ShortVersionFileEndsWithItsMessage) {
  GameFolder folder("normal");
  std::ofstream(folder.game() / "ver", std::ios::binary) << "ab";
  EXPECT_EQ(folder.run({}).exitCode, 1);
  const std::string log = folder.log();
  EXPECT_TRUE(
      contains(log, "[Err] Error: [File::readU32] ファイル操作でエラーが発生しました。\r\n"))
      << log;
  EXPECT_FALSE(contains(log, "game version")) << log;
}

// The version is the big-endian number of the file's first four bytes (00 00 01 02: 258);
// what follows them is not read.
TEST(Runtime, VersionFileWithMoreBytesGivesItsFirstNumber) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a line end", std::string("\0\0\x01\x02\n", 5)},
      {"a Windows line end", std::string("\0\0\x01\x02\r\n", 6)},
      {"a second number", std::string("\0\0\x01\x02\0\0\x01\x03", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder folder("normal");
    std::ofstream(folder.game() / "ver", std::ios::binary) << c.bytes;
    const GameRun run = folder.run({});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string log = folder.log();
    EXPECT_TRUE(contains(log, kVersionLine)) << log;
    EXPECT_TRUE(contains(log, kSystemLine)) << log;
  }
}

TEST(Runtime, ASettingsFileThatIsADirectoryEndsTheStartUp) {
  GameFolder folder("normal");
  // The settings could be neither read nor saved: the player's choices would be lost.
  const std::filesystem::path ini = folder.appData("fixture") / "game.ini";
  std::filesystem::create_directories(ini / "inside");
  const GameRun run = folder.run({});
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  const std::string log = folder.log();
  const std::string name = "\"" + ini.string() + "\"";
  EXPECT_TRUE(contains(
      log, "[Mes] Message: [ombMswConfigRun] settings file " + name + " is a directory\r\n"))
      << log;
  EXPECT_TRUE(contains(log, "[Err] Error: [File::create] " + name + "を開けません。\r\n")) << log;
  EXPECT_FALSE(contains(log, "Configuration Lists.")) << log;
  EXPECT_TRUE(std::filesystem::is_directory(ini / "inside"));
}

TEST(Runtime, MissingInputObjectEndsWithItsMessage) {
  GameFolder folder("normal");
  // A description the input layer cannot read leaves it without an object.
  const GameRun run = folder.run({}, {"GAME_INPUT_SCRIPT=no such words"});
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  const std::string log = folder.log();
  EXPECT_TRUE(contains(log, "  DirectInput8が見つかりません。\r\n")) << log;
  EXPECT_TRUE(
      contains(log, "[Err] Error: [Config::init] DirectInput8がインストールされていません。"))
      << log;
  EXPECT_FALSE(contains(log, kSystemLine)) << log;
}

struct SwitchCase {
  std::vector<std::string> arguments;
  int exitCode;
  bool readsVersion;    // "ver" was read (the start-up got past the command line)
  bool runsGame;        // the start-up went on after the configuration
  const char* section;  // the settings section confirmed, or null
};

class RuntimeSwitches : public testing::TestWithParam<SwitchCase> {};

TEST_P(RuntimeSwitches, DecideTheLaunchMode) {
  const SwitchCase& c = GetParam();
  GameFolder folder("normal");
  const GameRun run = folder.run(c.arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
  const std::string log = folder.log();
  EXPECT_EQ(contains(log, kVersionLine), c.readsVersion) << log;
  EXPECT_EQ(contains(log, kSystemLine), c.runsGame) << log;
  if (c.section) {
    EXPECT_TRUE(contains(folder.ini(), std::string("[") + c.section + "]")) << folder.ini();
  }
}

std::string caseName(const testing::TestParamInfo<SwitchCase>& info) {
  std::string name;
  for (const std::string& a : info.param.arguments) {
    for (const char c : a) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    name += '_';
  }
  return name + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeSwitches,
    testing::Values(
        // Settings only: exit 0 before any game runs.
        SwitchCase{{"--adjusterconfig"}, 0, true, false, "AdjusterConfig"},
        SwitchCase{{"--netconfig"}, 0, true, false, "NetConfig"},
        // Pipe numbers left over from an overridden switch end the start-up before "ver".
        SwitchCase{{"--lounge", "100", "200", "--netconfig"}, 1, false, false, nullptr},
        SwitchCase{{"--adjuster", "0x10", "020", "--adjusterconfig"}, 1, false, false, nullptr},
        // The last switch wins and takes the pipes; adjuster mode without numbers runs.
        SwitchCase{{"--lounge", "100", "200", "--adjuster"}, 0, true, true, "AdjusterConfig"},
        SwitchCase{{"--adjuster"}, 0, true, true, "AdjusterConfig"},
        // Lounge mode without pipes: the settings are confirmed, then the description cannot
        // be read (below).
        SwitchCase{{"--netconfig", "--lounge"}, 1, true, false, "NetConfig"},
        SwitchCase{{"--unknown", "x=1"}, 0, true, true, "Config"}),
    caseName);

// "--lounge" without pipe numbers is lounge mode whose pipe number 0 names no pipe: reading the
// lounge's description when the System starts fails, and that failure ends the game.
TEST(Runtime, LoungeWithoutPipesEndsWithTheLoungeError) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--lounge"}, std::vector<std::string>{"--lounge", "0", "0"}}) {
    SCOPED_TRACE(arguments.size());
    GameFolder folder("normal");
    const GameRun run = folder.run(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    const std::string log = folder.log();
    EXPECT_TRUE(contains(log, kVersionLine)) << log;
    EXPECT_TRUE(
        contains(log, "\r\n[Err] Error: [Config::readLoungeData] ラウンジとの通信エラー\r\n"))
        << log;
    EXPECT_FALSE(contains(log, kSystemLine)) << log;
    EXPECT_TRUE(contains(folder.ini(), "[NetConfig]")) << folder.ini();
  }
}

TEST(Runtime, NumberedSystemArchivesStopAtTheFirstGap) {
  // system.dat and system1.dat without system0.dat: only system.dat is registered, so the base
  // script packed alone into system1.dat never names a sub-directory.
  GameFolder folder("split");
  const GameRun run = folder.run({});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(contains(run.errors, "Message: [_loadResource] load resource \"system.dat\""))
      << run.errors;
  EXPECT_FALSE(contains(run.errors, "system1.dat")) << run.errors;
  EXPECT_TRUE(contains(folder.log(""), kVersionLine));
  EXPECT_FALSE(std::filesystem::exists(folder.appData("fromsystem1")));
}

TEST(Runtime, FailingConfigurationScriptEndsWithAFatalError) {
  GameFolder folder("failing");
  const GameRun run = folder.run({});
  EXPECT_EQ(run.exitCode, 1);
  const std::string log = folder.log();
  EXPECT_TRUE(contains(log, kVersionLine)) << log;
  EXPECT_TRUE(contains(log, "[Err] [] Script Error: can't run script\r\n")) << log;
  EXPECT_FALSE(contains(log, "Configuration Lists.")) << log;
}

TEST(Runtime, SecondInstanceBringsTheFirstToTheFrontAndEnds) {
  GameFolder folder("engines");
  // Every line reaches the file at once, so the first instance's progress can be watched. The
  // engines game's scenario 11 runs until the window closes.
  folder.writeIni("[debug]\r\nfileFlush=1\r\n");
  std::filesystem::create_directories(folder.appData("fixture"));
  std::ofstream(folder.appData("fixture") / "game.prm", std::ios::binary)
      << std::string("\0\0\0\1\0\0\0\x0b\0\0\0\0", 12);
  const pid_t first = folder.start({}, {"GAME_WINDOW_SCRIPT="});
  ASSERT_TRUE(hosttest::eventually([&] {
    return contains(folder.log(), "[Mes] Message: [System::init] load paramete file");
  })) << folder.log();
  const GameRun second = folder.run({});
  EXPECT_EQ(second.exitCode, 1) << second.errors;
  // The first instance recorded the request; a termination signal then ends it as a closed
  // window does: the running engine stops with exit code 1.
  EXPECT_TRUE(hosttest::eventually([&] {
    return contains(folder.log(), "another instance asked for this window");
  })) << folder.log();
  kill(first, SIGTERM);
  EXPECT_EQ(folder.wait(first).exitCode, 1);
  // The second start left the running game's log as it was: it kept none of its own, so the file
  // holds the first one's lines from its header on, with no hole of NUL bytes.
  const std::string log = folder.log();
  EXPECT_EQ(log.find('\0'), std::string::npos) << log;
  EXPECT_EQ(log.rfind(kHeader, 0), 0u) << log;
  EXPECT_EQ(log.find("This is logger of", log.find("This is logger of") + 1), std::string::npos)
      << log;
  EXPECT_TRUE(contains(log, "[Mes] Message: [System::init] load paramete file")) << log;
  // With the first one gone, a new start runs again (and, the window closed at once, ends).
  EXPECT_EQ(folder.run({}).exitCode, 1);
}

TEST(Runtime, ClosingTheWindowEndsAGameWithoutStartMain) {
  // Without its script the first engine goes on running frames: only the close ends it, as a
  // closed window ends every engine, with exit code 1.
  GameFolder folder("nomain");
  const GameRun run = folder.run({}, {"GAME_WINDOW_SCRIPT=0 paint; 30 activate 0; 60 close"});
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  const std::string log = folder.log();
  EXPECT_TRUE(contains(log, kNoMainLine)) << log;
  EXPECT_FALSE(contains(log, "[Err]")) << log;
  EXPECT_TRUE(contains(log, "[Mes] Message: [System::~System] save parameter file\r\n")) << log;
}

}  // namespace
