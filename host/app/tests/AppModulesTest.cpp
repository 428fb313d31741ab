// The host's modules and layers brought up and taken down by the start-up's own steps, as the
// tools and the tests bring the host up (testsupport/host/HostUp.h).

#include "foundation/lerr/LExceptGame.h"
#include "foundation/omb/ombLog.h"
#include "foundation/omb/ombMsw.h"
#include "host/app/AppMain.h"
#include "host/settings/ombVideo.h"
#include "host/window/ombMswWindow.h"
#include "testsupport/FileBytes.h"
#include "testsupport/host/HostUp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr char kLoggerLine[] =
    "\xEF\xBB\xBF[Info] Information: [appInit] This is logger of dadevoz\r\n";

// The log files written below a folder.
std::vector<std::filesystem::path> logFiles(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".log") found.push_back(entry);
  }
  return found;
}

// Every module keeps a flag of its own; a shut-down that left one set, or a start-up that found
// one set, would leave the second host without its Direct3D object, its log file or its window.
TEST(AppHost, ComesUpAndGoesDownTwiceInOneProcess) {
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    HostUp host({.archives = {TEST_GAMES_DIR + "/normal/system.dat"}, .width = 200, .height = 150});
    System& system = host.system();
    EXPECT_NE(ombVideoGetDirect3D(), nullptr);
    EXPECT_NE(ombMswGetLogFile(), nullptr);
    ASSERT_NE(system.mainWindow(), nullptr);
    uint32_t width = 0, height = 0;
    system.GetClientSize(system.mainWindow()->window->handle(), width, height);
    EXPECT_EQ(width, 200u);
    EXPECT_EQ(height, 150u);
    // The renderer's shaders came from the registered archive through the pack layer.
    EXPECT_NE(system.renderer(), nullptr);
    EXPECT_EQ(host.pack(), appPackIndex());
    // The host's error hook ends the game at level 0.
    EXPECT_THROW(ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] run %d", "AppHost", run), LExceptGame);

    host.down();
    EXPECT_EQ(ombVideoGetDirect3D(), nullptr);
    EXPECT_EQ(ombMswGetLogFile(), nullptr);
    // Each run's log file is made anew and begins with the logger's line.
    const std::vector<std::filesystem::path> logs = logFiles(host.home().root);
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = readFileText(logs[0].string());
    EXPECT_EQ(log.rfind(kLoggerLine, 0), 0u) << log;
    const std::string error = "[Err] Error: [AppHost] run " + std::to_string(run) + "\r\n";
    EXPECT_NE(log.find(error), std::string::npos) << log;
  }
}

// Without an archive the host's files are missing: the start-up ends part-way, at sprite layer
// 2's level-0 error for "sys/font.ttf", after the modules, the pack layer and the 3D library.
// What came up goes down through the shut-down's steps, and the next start-up in the process
// finds nothing left over.
TEST(AppHost, AStartUpEndedByAFatalErrorGoesDownAndTheNextComesUp) {
  EXPECT_THROW(HostUp({.archives = {}}), LExceptGame);
  EXPECT_EQ(ombVideoGetDirect3D(), nullptr);
  EXPECT_EQ(ombMswGetLogFile(), nullptr);
  HostUp host({.archives = {TEST_GAMES_DIR + "/normal/system.dat"}});
  EXPECT_NE(host.system().mainWindow(), nullptr);
  EXPECT_NE(host.system().renderer(), nullptr);
}

}  // namespace
