#include "platform/kernel/DurableReplace.h"

#include "testsupport/FileBytes.h"
#include "testsupport/ReplaceFailures.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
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

}  // namespace
