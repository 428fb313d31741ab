// The simple engine's list of natives, as the engine registers it, against the list the engines'
// README shows for it.

#include "engines/simple/SimpleEngine.h"
#include "testsupport/script/NativeListReadme.h"

#include <gtest/gtest.h>

namespace {

TEST(SimpleNativeTable, TheTableListsTheNativesTheReadmeShowsInItsOrder) {
  scripttest::expectReadmeShowsTables(std::string(TEST_SOURCE_DIR) + "/../README.md",
                                      {{"simple", simple::simpleNatives()}});
}

}  // namespace
