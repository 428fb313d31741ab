/*
 * Tests the Msw log layer in a temporary home. SetUp sets the application folder "Title", creates
 * its data folder and installs a hook that returns, so level-0 messages can be logged and checked.
 * TearDown uninits the layer and restores the default hook. The tests write an ini [debug] section
 * before ombMswInit and check what reaches the log file or the message service. They also check
 * how file names are built from the program name.
 */
#include "foundation/omb/ombMsw.h"

#include "foundation/omb/file/ombPathState.h"
#include "foundation/omb/ombLog.h"
#include "foundation/omb/ombMswAppData.h"
#include "platform/ui/MessageService.h"
#include "testsupport/FileLayerTest.h"
#include "testsupport/XdgHome.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

using namespace ombfiletest;

// The default error hook ends the process on level 0. This one returns, so Error lines can be
// written and read back.
void mswReturningHook(int32_t) {}

class ombMsw : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    ombFileSetAppDir(u"Title");
    fs::create_directories(folder());
    ombLogSetErrorHook(mswReturningHook);
  }
  void TearDown() override {
    ombMswUninit();
    ombLogSetErrorHook(nullptr);
    FileLayerTest::TearDown();
  }

  // The data folder under the fake home, where the ini and the log file live.
  fs::path folder() const { return home.root / "data" / "Title"; }
  fs::path logPath() const { return folder() / "foundation_tests.log"; }
  void writeIni(const std::string& debugSection) const {
    // The [debug] header always comes first, and each case adds its own keys with CRLF ends.
    std::ofstream(folder() / "foundation_tests.ini") << "[debug]\r\n" << debugSection;
  }
  std::string logText() const {
    const Bytes bytes = readAll(logPath());
    return std::string(bytes.begin(), bytes.end());
  }
  // One message of each level, then the levels whose lines reached the file.
  std::set<int> writtenLevels() {
    // Logs "L0" to "L4", one message at each level from 0 to 4.
    for (int level = 0; level <= 4; ++level) {
      ombLogPrintf(level, u"L%d", level);
    }
    // Uninit closes the file, so lines still buffered without fileFlush are on disk before it is
    // read.
    ombMswUninit();
    std::set<int> levels;
    std::istringstream lines(logText());
    for (std::string line; std::getline(lines, line);) {
      // A written line looks like "[Warn] L1". The unit after "] L" is the level digit, here 1.
      const std::size_t at = line.find("] L");
      if (at != std::string::npos) {
        levels.insert(line[at + 3] - '0');
      }
    }
    return levels;
  }

  XdgHome home;
};

TEST_F(ombMsw, TheLogIsUtf8WithAByteOrderMarkAndCrLfLineEnds) {
  ombMswInit();
  // Init also creates the config folder for the title.
  EXPECT_TRUE(fs::is_directory(home.root / "config" / "Title"));
  ombLogPuts(OMB_LOG_MESSAGE, u"Message: [t] 表示");
  // LF, CRLF and CR each become CRLF in the file, and only the first line carries the level
  // prefix.
  ombLogPuts(OMB_LOG_MESSAGE, u"two\nthree\r\nfour\rfive");
  ombMswUninit();
  EXPECT_EQ(logText(),
            "\xEF\xBB\xBF[Mes] Message: [t] \xE8\xA1\xA8\xE7\xA4\xBA\r\n"
            "[Mes] two\r\nthree\r\nfour\r\nfive\r\n");
}

TEST_F(ombMsw, TheDebugSectionChoosesTheWrittenLevels) {
  struct Case {
    std::string ini;
    std::set<int> levels;
  };
  // An empty section writes levels 0 to 2. Level names match in any case and with spaces around
  // "=". An unknown name such as "verbose" keeps the default.
  const Case cases[] = {
      {"", {0, 1, 2}},
      {"level=Debug\r\n", {0, 1, 2, 3, 4}},
      {"LEVEL = error\r\n", {0}},
      {"level=WARNING\r\n", {0, 1}},
      {"level=information\r\n", {0, 1, 2, 3}},
      {"level=verbose\r\n", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    writeIni(c.ini);
    ombMswInit();
    EXPECT_EQ(writtenLevels(), c.levels);
  }
}

TEST_F(ombMsw, TheHostCanRaiseTheLevelToInformation) {
  ombMswInit();
  ombMswSetLogLevel(OMB_LOG_INFORMATION);
  EXPECT_EQ(writtenLevels(), (std::set<int>{0, 1, 2, 3}));
}

// Errors and warnings reach a message box captioned with their prefix whatever is written.
TEST_F(ombMsw, ErrorsAndWarningsAlwaysReachTheMessageService) {
  struct Case {
    std::string ini;
    bool logFile;
  };
  // With file=0 there is no log file, and with level=error warnings are not written. In both cases
  // the message service still gets both boxes.
  for (const Case& c : {Case{"file=0\r\nlevel=debug\r\n", false}, Case{"level=error\r\n", true}}) {
    SCOPED_TRACE(c.ini);
    platform::MessageBoxCapture capture;
    writeIni(c.ini);
    ombMswInit();
    EXPECT_EQ(ombMswGetLogFile() != nullptr, c.logFile);
    ombLogPuts(OMB_LOG_ERROR, u"Error: [t] e");
    ombLogPuts(OMB_LOG_WARNING, u"Warning: [t] w");
    ombLogPuts(OMB_LOG_MESSAGE, u"Message: [t] m");
    ombMswUninit();
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    // The caption is the level's bracketed prefix followed by a space.
    EXPECT_EQ(records[0].caption, u"[Err] ");
    EXPECT_EQ(records[0].text, u"Error: [t] e");
    EXPECT_EQ(records[1].caption, u"[Warn] ");
    EXPECT_EQ(records[1].text, u"Warning: [t] w");
    EXPECT_EQ(fs::exists(logPath()), c.logFile);
    // Removing the file lets the next case's exists check start from nothing.
    fs::remove(logPath());
  }
}

TEST_F(ombMsw, LongMessagesAndUnknownLevelsAreWrittenWhole) {
  ombMswInit();
  // Level 9 lets every level through. Level 7 has no prefix, so its line is the bare text.
  ombMswSetLogLevel(9);
  const std::u16string longText(400, u'x');
  ombLogPuts(OMB_LOG_MESSAGE, longText.c_str());
  ombLogPuts(7, u"no prefix");
  ombLogPuts(OMB_LOG_DEBUG, u"d");
  ombMswUninit();
  EXPECT_EQ(logText(),
            "\xEF\xBB\xBF[Mes] " + std::string(400, 'x') + "\r\nno prefix\r\n[Debug] d\r\n");
}

// Without "fileFlush" short lines wait in the file's buffer; with it each line is on disk at once.
TEST_F(ombMsw, FileFlushWritesEveryLineThrough) {
  for (const bool flush : {false, true}) {
    writeIni(flush ? "fileFlush=1\r\n" : "fileFlush=0\r\n");
    ombMswInit();
    ombLogPuts(OMB_LOG_MESSAGE, u"now");
    EXPECT_EQ(logText(), flush ? "\xEF\xBB\xBF[Mes] now\r\n" : "");
    ombMswUninit();
    EXPECT_EQ(logText(), "\xEF\xBB\xBF[Mes] now\r\n");
  }
}

TEST_F(ombMsw, FilesAreNamedAfterTheProgramWithoutExe) {
  struct Case {
    std::u16string program;
    std::u16string base;
  };
  const Case cases[] = {
      // clang-format off
      {u"/opt/game/game.exe", u"game"},   {u"C:\\Games\\my.game.EXE", u"my.game"},
      {u"/usr/bin/my.game", u"my.game"},  {u"/usr/bin/runtime", u"runtime"},
      {u"tool.bin", u"tool.bin"},         {u".exe", u".exe"},
      // clang-format on
  };
  for (const Case& c : cases) {
    // A trailing ".exe" is stripped in any case, but only when a name precedes it, so ".exe" stays
    // as it is.
    EXPECT_EQ(ombMswProgramBaseName(c.program), c.base) << platform::utf16ToUtf8(c.program);
  }
  char16_t name[OMB_MSW_PATH_CAPACITY];
  const std::u16string expected = u"//<localappdata>/foundation_tests.prm";
  // Returns the length of the name it wrote. The extension is accepted with or without its dot.
  EXPECT_EQ(ombMswGetAppDataFileName(name, u"prm"), expected.size());
  EXPECT_EQ(std::u16string(name), expected);
  ombMswGetAppDataFileName(name, u".log");
  EXPECT_EQ(std::u16string(name), u"//<localappdata>/foundation_tests.log");
  ombMswConfigGetIniFileName(name);
  EXPECT_EQ(std::u16string(name), u16((folder() / "foundation_tests.ini").string()));
}

}  // namespace
