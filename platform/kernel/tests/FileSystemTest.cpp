/*
 * Checks the kernel file-system helpers. pathKind reports a directory, anything else that exists,
 * or a missing path. makeDirectory creates one level and accepts an existing directory.
 * executablePath gives the canonical test binary, and folderRoot picks each root from its XDG
 * variable or its default under $HOME, creating the application-data folders.
 */
#include "platform/kernel/FileSystem.h"

#include "platform/kernel/ExecutablePath.h"
#include "platform/kernel/FolderRoots.h"
#include "testsupport/TempDir.h"
#include "testsupport/XdgHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(FileSystem, KindsAndDirectoryCreation) {
  TempDir temp({}, "platform-fs");
  std::ofstream(temp.path() / "file") << "x";
  EXPECT_EQ(platform::pathKind(temp.path().string()), platform::PathKind::Directory);
  EXPECT_EQ(platform::pathKind((temp.path() / "file").string()), platform::PathKind::Other);
  EXPECT_EQ(platform::pathKind((temp.path() / "none").string()), platform::PathKind::Missing);
  // An empty path counts as missing rather than failing.
  EXPECT_EQ(platform::pathKind(""), platform::PathKind::Missing);

  EXPECT_TRUE(platform::makeDirectory((temp.path() / "dir").string()));
  EXPECT_TRUE(platform::makeDirectory((temp.path() / "dir").string()));  // exists: fine
  // A file already at the path, or a missing parent, makes creation fail; parents are not created.
  EXPECT_FALSE(platform::makeDirectory((temp.path() / "file").string()));
  EXPECT_FALSE(platform::makeDirectory((temp.path() / "missing/child").string()));
}

TEST(FileSystem, ExecutablePathIsThisProgram) {
  // The expected path is canonical, so a build directory reached through a link still matches.
  EXPECT_EQ(fs::path(platform::executablePath()), fs::canonical(TEST_BIN_DIR) / "platform_tests");
}

// Each root follows its variable when it holds an absolute path, else the XDG default under
// $HOME; the application-data folders are created when missing.
TEST(FolderRoots, FollowTheXdgVariables) {
  // The variables are restored before the folder goes.
  XdgHome home;
  home.set("HOME", home.root / "home");
  // A relative value is ignored, so the roaming root falls back to $HOME/.config below.
  home.set("XDG_CONFIG_HOME", "relative/config");

  using platform::FolderRoot;
  // The expectations assume XdgHome points XDG_DATA_HOME at root/data and TMPDIR at root/tmp.
  EXPECT_EQ(platform::folderRoot(FolderRoot::LocalAppData), (home.root / "data").string());
  EXPECT_EQ(platform::folderRoot(FolderRoot::RoamingAppData),
            (home.root / "home/.config").string());
  EXPECT_EQ(platform::folderRoot(FolderRoot::Temporary), (home.root / "tmp").string());
  EXPECT_TRUE(fs::is_directory(home.root / "data"));
  EXPECT_TRUE(fs::is_directory(home.root / "home/.config"));

  unsetenv("XDG_DATA_HOME");
  unsetenv("TMPDIR");
  // With XDG_DATA_HOME unset, the default $HOME/.local/share is used and created.
  EXPECT_EQ(platform::folderRoot(FolderRoot::LocalAppData),
            (home.root / "home/.local/share").string());
  EXPECT_TRUE(fs::is_directory(home.root / "home/.local/share"));
  // With TMPDIR unset the temporary root is /tmp.
  EXPECT_EQ(platform::folderRoot(FolderRoot::Temporary), "/tmp");
}

}  // namespace
