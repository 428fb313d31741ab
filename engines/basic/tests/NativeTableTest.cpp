// The basic engine's list of natives, as the engine registers it, against the list the engines'
// README shows for it.

#include "engines/basic/BasicNatives.h"
#include "testsupport/script/NativeListReadme.h"

#include <gtest/gtest.h>

namespace {

TEST(BasicNativeTable, TheTableListsTheNativesTheReadmeShowsInItsOrder) {
  scripttest::expectReadmeShowsTables(std::string(TEST_SOURCE_DIR) + "/../README.md",
                                      {{"basic", basic::basicNatives()}});
}

}  // namespace
