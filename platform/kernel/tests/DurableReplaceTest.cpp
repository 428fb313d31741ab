#include "platform/kernel/DurableReplace.h"

#include "testsupport/FileBytes.h"
#include "testsupport/ReplaceFailures.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::ReplaceResult;

TEST(DurableReplace, ReplacesWholeOrLeavesTheTargetAndNoTemporary) {
  struct Case {
    const char* name;
    const char* before;  // the target's bytes, null for none; "/" for a directory
    const char* target;  // inside the scratch folder
    ReplaceResult result;
  } cases[] = {
      {"new file", nullptr, "a.ini", ReplaceResult::Done},
      {"old file", "old bytes, longer than the new ones", "a.ini", ReplaceResult::Done},
      {"directory in its place", "/", "a.ini", ReplaceResult::Rename},
      {"missing folder", nullptr, "missing/a.ini", ReplaceResult::Create},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp({}, "durable");
    const fs::path target = temp.path() / c.target;
    if (c.before && std::string(c.before) == "/") {
      fs::create_directories(target / "inside");
    } else if (c.before) {
      std::ofstream(target, std::ios::binary) << c.before;
    }
    EXPECT_EQ(platform::replaceFileDurably(target.string(), std::string("new\0bytes", 9)),
              c.result);
    if (c.result == ReplaceResult::Done) {
      EXPECT_EQ(readFileText(target), std::string("new\0bytes", 9));
    } else if (c.before && std::string(c.before) == "/") {
      EXPECT_TRUE(fs::is_directory(target / "inside"));
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
    // Only the target (or nothing) is left in the folder.
    for (const auto& entry : fs::directory_iterator(temp.path())) {
      EXPECT_EQ(entry.path().filename(), fs::path(c.target).begin()->string());
    }
  }
}

// Each failing step is reported as such with the system's reason; before the rename the old
// file keeps its bytes, after it the new file is whole; no temporary is left behind.
TEST(DurableReplace, AFailedStepKeepsAWholeFileAndTellsWhy) {
  for (const ReplaceFailure& f : replaceFailures()) {
    SCOPED_TRACE(f.name);
    if (const std::string why = f.unavailable(); !why.empty()) {
      std::cout << "[ SKIPPED  ] row \"" << f.name << "\": " << why << "\n";
      continue;
    }
    TempDir temp({}, "durable");
    const fs::path target = temp.path() / "a.ini";
    std::ofstream(target, std::ios::binary) << "old bytes";
    platform::ReplaceResult result;
    int error;
    {
      ScopedReplaceFailure failure(f, temp.path());
      errno = 0;
      result = platform::replaceFileDurably(target.string(), "new bytes");
      error = errno;
    }
    EXPECT_EQ(result, f.result);
    EXPECT_EQ(error, f.error) << std::strerror(error);
    EXPECT_EQ(readFileText(target), f.result == ReplaceResult::Sync ? "new bytes" : "old bytes");
    for (const auto& entry : fs::directory_iterator(temp.path())) {
      EXPECT_EQ(entry.path().filename(), "a.ini");
    }
  }
}

// Writes that take part of the bytes at a time still write them all; a write that takes none
// is a full disk, not an endless loop.
TEST(DurableReplace, PartialWritesGoOnAndAStalledWriteFails) {
  struct Case {
    const char* name;
    ssize_t (*write)(int, const void*, size_t);
    ReplaceResult result;
  } cases[] = {
      {"one byte at a time", [](int fd, const void* data, size_t) { return ::write(fd, data, 1); },
       ReplaceResult::Done},
      {"nothing taken", [](int, const void*, size_t) -> ssize_t { return 0; },
       ReplaceResult::Write},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp({}, "durable");
    const fs::path target = temp.path() / "a.ini";
    std::ofstream(target, std::ios::binary) << "old bytes";
    const platform::ReplaceCalls before = platform::setReplaceCalls({nullptr, c.write});
    const ReplaceResult result = platform::replaceFileDurably(target.string(), "new bytes");
    platform::setReplaceCalls(before);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(readFileText(target), c.result == ReplaceResult::Done ? "new bytes" : "old bytes");
  }
}

// A process that existed and is gone: a child that ended and was waited for.
pid_t endedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Of the names beside a target, a start removes only temporaries of the target's own
// replacements whose process is gone; a temporary of a running process (another instance that
// saves the same file this moment) and every other name stay.
TEST(DurableReplace, LeftoversOfEndedProcessesGoAndEverythingElseStays) {
  const std::string dead = std::to_string(endedPid());
  const std::string self = std::to_string(::getpid());
  const std::string parent = std::to_string(::getppid());
  struct Name {
    std::string name;
    bool removed;
  };
  const Name names[] = {
      {"game.prm.tmp" + dead + "-0", true},
      {"game.prm.tmp" + dead + "-4294967295", true},
      {"game.prm", false},
      {"game.prm.tmp" + self + "-0", false},    // this process's own save
      {"game.prm.tmp" + parent + "-3", false},  // a running process's save
      {"game.prm.tmp", false},
      {"game.prm.tmp" + dead, false},
      {"game.prm.tmp" + dead + "-", false},
      {"game.prm.tmp" + dead + "-1x", false},
      {"game.prm.tmp" + dead + "-01", false},
      {"game.prm.tmp" + dead + "-4294967296", false},
      {"game.prm.tmp0" + dead + "-1", false},
      {"game.prm.tmp0-1", false},
      {"game.prm.tmp-" + dead + "-1", false},
      {"game.prm.tmp99999999999-1", false},
      {"game.prm.tmp" + dead + "-0.bak", false},
      {"game.prm.bak" + dead + "-0", false},
      {"Game.prm.tmp" + dead + "-0", false},
      {"xgame.prm.tmp" + dead + "-0", false},
      {"game.ini.tmp" + dead + "-0", false},
      {"game.prmtmp" + dead + "-0", false},
  };
  TempDir temp({}, "durable");
  for (const Name& n : names) std::ofstream(temp.path() / n.name, std::ios::binary) << "bytes";
  // A folder and a link of the pattern are nobody's temporaries; the link's file stays too.
  fs::create_directory(temp.path() / ("game.prm.tmp" + dead + "-5"));
  std::ofstream(temp.path() / "elsewhere", std::ios::binary) << "bytes";
  fs::create_symlink(temp.path() / "elsewhere", temp.path() / ("game.prm.tmp" + dead + "-6"));

  EXPECT_EQ(platform::removeReplaceLeftovers((temp.path() / "game.prm").string()), 2u);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    left.insert(entry.path().filename().string());
  }
  std::set<std::string> expected{"game.prm.tmp" + dead + "-5", "game.prm.tmp" + dead + "-6",
                                 "elsewhere"};
  for (const Name& n : names) {
    if (!n.removed) expected.insert(n.name);
  }
  EXPECT_EQ(left, expected);
  // A missing folder has nothing to remove.
  EXPECT_EQ(platform::removeReplaceLeftovers((temp.path() / "missing/game.prm").string()), 0u);
}

int renameReached = -1;

// Says that the temporary is whole, then waits to be killed.
int stopBeforeRename(const char*, const char*) {
  const char byte = 1;
  (void)!::write(renameReached, &byte, 1);
  for (;;) ::pause();
}

// A save killed between its synced temporary and the rename leaves the old file and the
// temporary; the next clean-up removes the temporary and leaves the file.
TEST(DurableReplace, ASaveKilledBeforeItsRenameLeavesATemporaryTheCleanUpRemoves) {
  TempDir temp({}, "durable");
  const fs::path target = temp.path() / "game.prm";
  std::ofstream(target, std::ios::binary) << "old bytes";
  int reached[2];
  ASSERT_EQ(::pipe(reached), 0);
  const pid_t saver = ::fork();
  if (saver == 0) {
    renameReached = reached[1];
    platform::ReplaceCalls calls;
    calls.rename = stopBeforeRename;
    platform::setReplaceCalls(calls);
    platform::replaceFileDurably(target.string(), "new bytes");
    ::_exit(1);
  }
  ::close(reached[1]);
  char byte = 0;
  const bool stopped = ::read(reached[0], &byte, 1) == 1;
  ::close(reached[0]);
  // While the saver runs its temporary is in use and stays.
  EXPECT_EQ(platform::removeReplaceLeftovers(target.string()), 0u);
  ::kill(saver, SIGKILL);
  ::waitpid(saver, nullptr, 0);
  // The number after the pid counts the process's replacements, the earlier tests' too.
  fs::path temporary;
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    if (entry.path().filename().string().rfind("game.prm.tmp" + std::to_string(saver) + "-", 0) ==
        0) {
      temporary = entry.path();
    }
  }
  ASSERT_FALSE(temporary.empty());
  ASSERT_TRUE(stopped);
  EXPECT_EQ(readFileText(temporary), "new bytes");
  EXPECT_EQ(platform::removeReplaceLeftovers(target.string()), 1u);
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(readFileText(target), "old bytes");
}

}  // namespace
