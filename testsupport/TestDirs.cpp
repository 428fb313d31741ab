/*
 * Maps relative paths onto the three roots the build writes; each public function hands its root
 * to below, which joins the two with one slash.
 */
#include "testsupport/TestDirs.h"

namespace testsupport {

// Written by the build (testsupport/CMakeLists.txt).
extern const char* const kSourceRoot;
extern const char* const kBuildRoot;
extern const char* const kSharedRoot;

namespace {

std::string below(const char* root, const char* relative) {
  std::string path = root;
  // An empty relative part returns the root itself, with no trailing slash.
  if (relative[0] != '\0') {
    path += '/';
    path += relative;
  }
  return path;
}

}  // namespace

std::string sourcePath(const char* relative) { return below(kSourceRoot, relative); }
std::string buildPath(const char* relative) { return below(kBuildRoot, relative); }
std::string sharedPath(const char* relative) { return below(kSharedRoot, relative); }

}  // namespace testsupport
