// The System in the runtime executable: the parameter file across runs.

#include "host/app/tests/GameFolder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

using hosttest::contains;
using hosttest::GameFolder;
using hosttest::GameRun;
using hosttest::readFile;

namespace {

namespace fs = std::filesystem;

constexpr char kMissingLine[] =
    "[Mes] Message: [System::init] parameter file \"//<localappdata>/game.prm\" isn't exist\r\n";
constexpr char kLoadLine[] =
    "[Mes] Message: [System::init] load paramete file \"//<localappdata>/game.prm\"\r\n";
constexpr char kSaveLine[] = "[Mes] Message: [System::~System] save parameter file\r\n";

fs::path prm(const GameFolder& folder) { return folder.appData("fixture") / "game.prm"; }

void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

TEST(SystemRun, FirstRunWritesAnEmptyParameterFile) {
  GameFolder folder("normal");
  const GameRun run = folder.run({});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const std::string log = folder.log();
  EXPECT_TRUE(contains(log, kMissingLine)) << log;
  EXPECT_TRUE(contains(log, kSaveLine)) << log;
  EXPECT_LT(log.find(kMissingLine), log.find(kSaveLine));
  EXPECT_EQ(readFile(prm(folder)), std::string(8, '\0'));
  EXPECT_FALSE(fs::exists(prm(folder).string() + ".tmp"));
}

TEST(SystemRun, IntegersAndStringsSurviveARunByteForByte) {
  const std::string values = be32(3) + be32(7) + be32(0xFFFFFFFFu) + be32(0x80000000u) + be32(2) +
                             be32(2) + std::string("\0h\x30\x42", 4) + be32(0);
  struct Case {
    const char* name;
    std::string stored;
  } cases[] = {
      {"values only", values},
      // What the reader does not understand is written back, not dropped.
      {"bytes after the strings", values + std::string("\0\x01later data", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder folder("normal");
    writeBytes(prm(folder), c.stored);
    const GameRun run = folder.run({});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string log = folder.log();
    EXPECT_TRUE(contains(log, kLoadLine)) << log;
    EXPECT_TRUE(contains(log, kSaveLine)) << log;
    EXPECT_EQ(readFile(prm(folder)), c.stored);
  }
}

TEST(SystemRun, DamagedParameterFileIsRefusedAndLeftUnchanged) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"truncated integers", be32(3) + be32(1), "[Err] Error: [File::readI32] "},
      {"length that wraps", be32(0) + be32(1) + be32(0xFFFFFFFFu) + "ab",
       "[Err] Error: [File::readString] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder folder("normal");
    writeBytes(prm(folder), c.bytes);
    const GameRun run = folder.run({});
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    const std::string log = folder.log();
    EXPECT_TRUE(contains(log, std::string(c.line) + "ファイル操作でエラーが発生しました。\r\n"))
        << log;
    EXPECT_FALSE(contains(log, kSaveLine)) << log;
    EXPECT_EQ(readFile(prm(folder)), c.bytes);
  }
}

TEST(SystemRun, AParameterFileThatIsADirectoryStopsTheGameBeforeItPlays) {
  GameFolder folder("normal");
  // The game could neither load its progress nor save it at the end.
  fs::create_directories(prm(folder) / "inside");
  const GameRun run = folder.run({});
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  const std::string log = folder.log();
  EXPECT_TRUE(contains(log,
                       "[Mes] Message: [System::init] parameter file "
                       "\"//<localappdata>/game.prm\" is a directory\r\n"))
      << log;
  EXPECT_TRUE(contains(log,
                       "[Err] Error: [File::create] "
                       "\"//<localappdata>/game.prm\"を開けません。\r\n"))
      << log;
  EXPECT_FALSE(contains(log, kSaveLine)) << log;
  EXPECT_TRUE(fs::is_directory(prm(folder) / "inside"));
  for (const auto& entry : fs::directory_iterator(prm(folder).parent_path())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST(SystemRun, ASaveThatFailsEndsWithExitCodeOneAndKeepsTheOldFile) {
  GameFolder folder("normal");
  // A file the save cannot write: its kept bytes pass the file-size limit the run gets (as a
  // full disk or a quota would stop it), while the log stays far below it.
  const std::string stored = be32(1) + be32(42) + be32(0) + std::string(1 << 20, '\x5a');
  writeBytes(prm(folder), stored);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 256 * 1024;
  // The write then fails with EFBIG instead of a signal ending the process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const pid_t pid = folder.start({});
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  const GameRun run = folder.wait(pid);
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  const std::string log = folder.log();
  EXPECT_TRUE(contains(log, kSaveLine)) << log;
  EXPECT_TRUE(
      contains(log, "[Err] Error: [File::writeString] ファイル操作でエラーが発生しました。"))
      << log;
  EXPECT_EQ(readFile(prm(folder)), stored);
  for (const auto& entry : fs::directory_iterator(prm(folder).parent_path())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// Saves killed before their rename left their temporaries beside the settings and parameter
// files (the one of the parameter file as long as the whole file). The next start removes those
// and keeps the file, a temporary of a process that still runs (another instance saving at this
// moment) and every other name.
TEST(SystemRun, TheNextStartRemovesTheLeftoversOfKilledSaves) {
  GameFolder folder("normal");
  const std::string stored = be32(1) + be32(42) + be32(0);
  writeBytes(prm(folder), stored);
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended);
  const std::string running = std::to_string(getpid());
  const std::set<std::string> leftovers{"game.prm.tmp" + dead + "-0", "game.prm.tmp" + dead + "-7",
                                        "game.ini.tmp" + dead + "-1"};
  const std::set<std::string> others{
      "game.prm.tmp" + running + "-0",  "game.ini.tmp" + running + "-2", "game.prm.tmp",
      "game.prm.tmp" + dead + "-0.old", "other.prm.tmp" + dead + "-0",   "notes.txt"};
  for (const std::string& name : leftovers) {
    writeBytes(prm(folder).parent_path() / name, stored + std::string(1 << 16, '\x5a'));
  }
  for (const std::string& name : others) writeBytes(prm(folder).parent_path() / name, "kept");
  const GameRun run = folder.run({});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(readFile(prm(folder)), stored);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(prm(folder).parent_path())) {
    left.insert(entry.path().filename().string());
  }
  std::set<std::string> expected = others;
  expected.insert({"game.prm", "game.ini", "game.log"});
  EXPECT_EQ(left, expected);
}

TEST(SystemRun, ScriptedPadBoundToSlotZeroIsAnnounced) {
  GameFolder folder("normal");
  ASSERT_EQ(folder.run({}).exitCode, 0);
  // The first scripted pad's instance, as the settings file writes it, bound to slot 0 with a
  // remembered assignment (button 0 on pad button 0).
  const std::string guid = "50414430_52505343_69726373_64657470";
  std::string ini = folder.ini();
  const std::string from = "inputPad0Instance=";
  ini.replace(ini.find(from), from.size(), from + guid);
  ini.replace(ini.find("guid0="), 6, "guid0=" + guid + "\r\ntype0=0\r\nbutton0_0=29\r\nguid1=");
  folder.writeIni(ini);
  const GameRun run = folder.run({}, {"GAME_INPUT_SCRIPT=pad one"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const std::string log = folder.log();
  EXPECT_TRUE(contains(log, "[Info] 1番目の入力デバイスの作成に成功しました。\r\n")) << log;
  EXPECT_TRUE(contains(log, "[Info] 2番目の入力デバイスの作成に失敗しました。\r\n")) << log;
  EXPECT_FALSE(contains(log, "前回使用したコントローラが見つかりませんでした。")) << log;
  // Without the pad attached the slot stays unbound, with the settings' warning.
  folder.writeIni(ini);
  EXPECT_EQ(folder.run({}).exitCode, 0);
  EXPECT_TRUE(contains(folder.log(), "[Info] 1番目の入力デバイスの作成に失敗しました。\r\n"));
  EXPECT_TRUE(contains(folder.log(), "前回使用したコントローラが見つかりませんでした。"));
}

}  // namespace
