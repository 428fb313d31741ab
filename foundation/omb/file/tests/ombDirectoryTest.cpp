/*
 * Tests directory creation through the omb layer. ombMakeDirectory takes a UTF-16 path and a
 * choice of whether to create missing parents. ombFileMakeDirectory takes a framework path such as
 * "//<localappdata>/..." and makes it under the app directory. Each test runs inside an XdgHome
 * root that SetUp seeds with a regular file named "file", after ombCoreInit. TearDown clears the
 * app directory so a title set by one test does not reach the next.
 */
#include "foundation/omb/file/ombDirectory.h"

#include "foundation/omb/file/ombPathState.h"
#include "foundation/omb/ombCore.h"
#include "platform/text/Utf8.h"
#include "testsupport/XdgHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class ombDirectory : public testing::Test {
 protected:
  void SetUp() override {
    ombCoreInit();
    // The regular file lets later tests check that a file standing where a directory is wanted
    // makes creation fail.
    std::ofstream(home.root / "file") << "x";
  }
  void TearDown() override { ombFileSetAppDir(nullptr); }

  // The omb calls take char16_t strings, so fixture paths are converted from UTF-8 to UTF-16.
  static std::u16string u16(const fs::path& path) { return platform::utf8ToUtf16(path.string()); }
  bool make(const fs::path& path, OmbMakeParents parents) {
    return ombMakeDirectory(u16(path).c_str(), parents);
  }

  XdgHome home;
};

TEST_F(ombDirectory, MakesMissingParents) {
  EXPECT_TRUE(make(home.root / "a/b/c", OmbMakeParents::Yes));
  EXPECT_TRUE(fs::is_directory(home.root / "a/b/c"));
  // A directory that already exists counts as success, not as an error.
  EXPECT_TRUE(make(home.root / "a/b/c", OmbMakeParents::Yes));  // already there
  // Doubled and trailing slashes are tolerated: "/d//e/" yields the directory d/e.
  EXPECT_TRUE(make(home.root.string() + "/d//e/", OmbMakeParents::Yes));
  EXPECT_TRUE(fs::is_directory(home.root / "d/e"));
}

TEST_F(ombDirectory, WithoutParentsMakesOneLevel) {
  EXPECT_TRUE(make(home.root.string() + "/one/", OmbMakeParents::No));
  EXPECT_TRUE(fs::is_directory(home.root / "one"));
  // Without parents, the missing intermediate "two" makes the call fail, and the next line checks
  // that nothing was left behind.
  EXPECT_FALSE(make(home.root / "two/three", OmbMakeParents::No));
  EXPECT_FALSE(fs::exists(home.root / "two"));
}

// A regular file where a directory should be is a failure, never a success.
TEST_F(ombDirectory, RefusesWhenAComponentIsARegularFile) {
  EXPECT_FALSE(make(home.root / "file", OmbMakeParents::No));
  EXPECT_FALSE(make(home.root / "file", OmbMakeParents::Yes));
  EXPECT_FALSE(make(home.root / "file/sub", OmbMakeParents::Yes));
  EXPECT_FALSE(make(home.root / "file/sub/deeper", OmbMakeParents::Yes));
  EXPECT_TRUE(fs::is_regular_file(home.root / "file"));
}

TEST_F(ombDirectory, ShareRootThatEndsEarlyFails) {
  // Paths that stop at a server or share name report failure rather than success.
  EXPECT_FALSE(ombMakeDirectory(u"//server", OmbMakeParents::Yes));
  EXPECT_FALSE(ombMakeDirectory(u"//server/share", OmbMakeParents::Yes));
}

TEST_F(ombDirectory, FrameworkPathIsResolvedExpandedAndMade) {
  ombFileSetAppDir(u"Title");
  EXPECT_EQ(ombFileMakeDirectory(u"//<localappdata>/saves/slot1"), OMB_OK);
  // With the app directory "Title", "//<localappdata>" lands under data/Title in the XdgHome root.
  EXPECT_TRUE(fs::is_directory(home.root / "data/Title/saves/slot1"));

  std::ofstream(home.root / "data/Title/blocked") << "x";
  // A regular file in the way gives OMB_ERR_NOT_WRITABLE, whether it is a parent of the target or
  // the target itself.
  EXPECT_EQ(ombFileMakeDirectory(u"//<localappdata>/blocked/x"), OMB_ERR_NOT_WRITABLE);
  EXPECT_EQ(ombFileMakeDirectory(u"//<localappdata>/blocked"), OMB_ERR_NOT_WRITABLE);

  // A long path grows the work buffers.
  const std::u16string deep =
      u"//<tmp>/" + std::u16string(150, u'd') + u"/" + std::u16string(150, u'e');
  // The "<tmp>" root resolves under tmp/Title, as the check below shows.
  EXPECT_EQ(ombFileMakeDirectory(deep.c_str()), OMB_OK);
  EXPECT_TRUE(
      fs::is_directory(home.root / "tmp/Title" / std::string(150, 'd') / std::string(150, 'e')));
}

}  // namespace
