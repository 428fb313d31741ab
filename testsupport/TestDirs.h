#pragma once

#include <string>

// The folders a test program reads and writes, known at run time. The test programs' folder
// macros (TEST_SOURCE_DIR, TEST_BINARY_DIR, TEST_BIN_DIR, SHARED_DIR and those a folder adds) are
// calls of these with a path relative to a root, so that no compile command of a test carries the
// checkout's absolute path and a test unit of another clone of the same sources hits the compiler
// cache. The roots themselves are in one small unit the build writes (TestDirRoots.cpp).
namespace testsupport {

// <checkout>/<relative>; the checkout itself for "".
std::string sourcePath(const char* relative);
// <build folder>/<relative>; the build folder itself for "".
std::string buildPath(const char* relative);
// <shared reference material>/<relative>.
std::string sharedPath(const char* relative);

}  // namespace testsupport
