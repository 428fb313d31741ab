// Each versus table's list of natives, as the engine registers it, against the list the README
// shows for it: a native added, moved or dropped in one and not the other fails here.

#include "engines/rond/NativeTables.h"

#include "testsupport/script/NativeListReadme.h"

#include <gtest/gtest.h>

namespace {

TEST(NativeTables, EachTableListsTheNativesTheReadmeShowsInItsOrder) {
  scripttest::expectReadmeShowsTables(std::string(TEST_SOURCE_DIR) + "/README.md",
                                      {
                                          {"common", rond::commonNatives()},
                                          {"system", rond::systemNatives()},
                                          {"guide", rond::guideNatives()},
                                          {"camera", rond::cameraNatives()},
                                          {"brain", rond::brainNatives()},
                                          {"player", rond::playerNatives()},
                                          {"stage", rond::stageNatives()},
                                      });
}

}  // namespace
