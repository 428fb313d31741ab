// Maps whose coordinates span more than half the 32-bit range: the queries take the differences
// of map coordinates and positions wide, so a floor high above a bounds minimum far below is
// still found where it is. The floor lies at 2^30 (1048576 units) and the bounds reach down to
// -1.5 x 2^30; a look-up's segment from the bounds' bottom to its top is 2.5 x 2^30 long.

#include "engines/vell/collision/ObjectSpace.h"
#include "engines/vell/collision/SpaceItem.h"
#include "engines/vell/map/Map.h"
#include "engines/vell/movement/LandMove.h"
#include "foundation/omb/ombCore.h"
#include "tools/mapwrite/MapWriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

namespace {

constexpr int32_t kFarFloor = 1 << 30;
constexpr int32_t kBottom = -(3 << 29);  // -1.5 x 2^30

class FarMapTest : public ::testing::Test {
 protected:
  FarMapTest() {
    ombCoreInit();
    mapwrite::MapBuilder b;
    b.grid(0, 0, 8, 8, static_cast<float>(kFarFloor) / 1024.0f, 2);
    b.setBounds({0, kBottom, 0}, {8 * 1024, kFarFloor, 8 * 1024});
    map.build(b.finish(), &space);
  }

  vell::ObjectSpace space{offsetof(vell::SpaceItem, link)};
  vell::Map map;
};

TEST_F(FarMapTest, LookUpsFindTheFloorAcrossMoreThanHalfTheRange) {
  const struct {
    const char* name;
    FixedVec3 at;
  } cases[] = {
      {"from the floor", {4096, kFarFloor, 4096}},
      {"from far below", {3072, kBottom, 5120}},
      {"from the top of the range", {1024, std::numeric_limits<int32_t>::max(), 7168}},
  };
  for (const auto& c : cases) {
    const std::optional<vell::LandHit> land = map.findLand(c.at);
    ASSERT_TRUE(land) << c.name;
    EXPECT_EQ(land->point.x, c.at.x) << c.name;
    EXPECT_EQ(land->point.y, kFarFloor) << c.name;
    EXPECT_EQ(land->point.z, c.at.z) << c.name;
  }
  // The ground under a point above the floor, and none under a point below it.
  const std::optional<vell::GroundHit> ground =
      map.findGround({4096, std::numeric_limits<int32_t>::max(), 4096});
  ASSERT_TRUE(ground);
  EXPECT_EQ(ground->height, kFarFloor);
  EXPECT_FALSE(map.findGround({4096, kFarFloor - 1, 4096}));
}

TEST_F(FarMapTest, AMoverWalksOnTheFarFloor) {
  vell::LandMove m;
  const vell::LandHit start = vell::landPlacement(map, {2048, kFarFloor, 4096});
  ASSERT_NE(start.triangle, nullptr);
  m.startTriangle = start.triangle;
  m.startPosition = start.point;
  m.radius = 512;
  m.height = 2048;
  m.distance = 2048;
  m.angle = degreesToAngle(90);  // towards +x
  vell::moveObjectLand(map, &space, m);
  EXPECT_EQ(m.resultFlags, 0u);
  EXPECT_NEAR(m.endPosition.x, 4096, 1);
  EXPECT_EQ(m.endPosition.y, kFarFloor);
  EXPECT_NEAR(m.endPosition.z, 4096, 1);
}

}  // namespace
