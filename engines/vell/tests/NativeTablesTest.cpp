// Each field engine table's list of natives, as the engine registers it, against the list the
// README shows for it: a native added, moved or dropped in one and not the other fails here.

#include "engines/vell/natives/NativeTables.h"

#include "testsupport/script/NativeListReadme.h"

#include <gtest/gtest.h>

namespace {

TEST(NativeTables, EachTableListsTheNativesTheReadmeShowsInItsOrder) {
  scripttest::expectReadmeShowsTables(std::string(TEST_SOURCE_DIR) + "/README.md",
                                      {
                                          {"root", vell::rootNatives()},
                                          {"global", vell::globalNatives()},
                                          {"camera", vell::cameraNatives()},
                                          {"map", vell::mapNatives()},
                                          {"object", vell::objectNatives()},
                                      });
}

}  // namespace
