// The simple engine's list of natives, as the engine registers it, against the list the engines'
// README shows for it.

#include "engines/simple/SimpleEngine.h"
#include "testsupport/script/NativeListReadme.h"

#include <gtest/gtest.h>

namespace {

TEST(SimpleNativeTable, TheTableListsTheNativesTheReadmeShowsInItsOrder) {
  const std::vector<std::string> shown =
      scripttest::readmeNativeNames(std::string(TEST_SOURCE_DIR) + "/../README.md", "simple");
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(scripttest::nativeNames(simple::simpleNatives()), shown);
}

}  // namespace
