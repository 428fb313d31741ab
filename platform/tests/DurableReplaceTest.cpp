/*
 * Runs replaceFileDurably on a fresh scratch folder for four starting states: no target, an older
 * and longer file, a directory in the target's place, and a parent folder that does not exist. For
 * each state it checks the ReplaceResult, what the target holds afterwards, and that no other
 * entry is left beside it.
 */
#include "platform/kernel/DurableReplace.h"

#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    // A before value of "/" marks the directory case; a directory with a child is created where
    // the file should go.
    if (c.before && std::string(c.before) == "/") {
      fs::create_directories(target / "inside");
    } else if (c.before) {
      std::ofstream(target, std::ios::binary) << c.before;
    }
    // The nine-byte content holds an embedded NUL, so its length is given explicitly; being
    // shorter than the old file also shows that the old tail is not kept.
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
      // Every entry must be named after the first path component of c.target, so a temporary file
      // left beside the target fails the test.
      EXPECT_EQ(entry.path().filename(), fs::path(c.target).begin()->string());
    }
  }
}

}  // namespace
