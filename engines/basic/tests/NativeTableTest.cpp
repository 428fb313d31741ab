// The basic engine's list of natives, as the engine registers it, against the list the engines'
// README shows for it.

#include "engines/basic/BasicNatives.h"
#include "testsupport/script/NativeListReadme.h"

#include <gtest/gtest.h>

namespace {

TEST(BasicNativeTable, TheTableListsTheNativesTheReadmeShowsInItsOrder) {
  const std::vector<std::string> shown =
      scripttest::readmeNativeNames(std::string(TEST_SOURCE_DIR) + "/../README.md", "basic");
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(scripttest::nativeNames(basic::basicNatives()), shown);
}

}  // namespace
