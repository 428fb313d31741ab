// Builds a field map from a map data file ("caym") made from arbitrary bytes and runs the
// collision queries on it as objects do: the tree build, the land and ground look-ups under a
// point and under the triangles' own corners, a land walk, an air move, a wall sweep and a
// walk into another mover of the object space. The query's position, sizes, distances and
// angles come from the input's last bytes (MapQueryCase.h), so map coordinates and script
// values anywhere in the 32-bit range meet. Nothing may overflow, read outside an array or
// fail to end.

#include "engines/vell/collision/ObjectSpace.h"
#include "engines/vell/collision/SpaceItem.h"
#include "engines/vell/map/Map.h"
#include "engines/vell/map/MapData.h"
#include "engines/vell/movement/AirMove.h"
#include "engines/vell/movement/LandMove.h"
#include "foundation/omb/ombCore.h"

#include "MapQueryCase.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr uint32_t kCornersTried = 4;

void walkFrom(vell::Map& map, vell::ObjectSpace& space, const FixedVec3& at,
              const mapquery::Query& q, const vell::SpaceItem* self) {
  const vell::LandHit placed = vell::landPlacement(map, at);
  vell::LandMove land;
  land.self = self;
  land.startTriangle = placed.triangle;
  land.startPosition = placed.point;
  land.radius = q.radius;
  land.height = q.height;
  land.distance = q.distance;
  land.angle = wrapAngle(q.angle);
  land.options = q.options & 3u;
  land.slideAngle = q.slideAngle;
  land.slipAngle = q.slipAngle;
  land.slipFall = q.slipFall;
  vell::moveObjectLand(map, &space, land);

  vell::AirMove air;
  air.radius = q.radius;
  air.height = q.height;
  air.startPosition = at;
  air.rise = q.rise;
  air.distance = q.distance;
  air.angle = wrapAngle(q.angle);
  air.landHint = placed.triangle;
  air.options = q.options & 1u;
  air.slideAngle = q.slideAngle;
  vell::moveObjectAir(map, air);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool core = (ombCoreInit(), true);
  (void)core;
  const Parsed<vell::MapFileData> parsed = vell::parseMapData({data, size});
  if (!parsed.ok()) return 0;
  const mapquery::Query q = mapquery::readQuery(data, size);

  vell::ObjectSpace space{offsetof(vell::SpaceItem, link)};
  vell::Map map;
  map.build(parsed.value(), &space);

  const FixedVec3 at{q.x, q.y, q.z};
  vell::SpaceItem other;
  other.position = {q.otherX, q.y, q.otherZ};
  other.radius = q.otherRadius;
  other.top = q.otherTop;
  space.insert({other.position.x, other.position.y, other.position.z},
               {other.position.x, other.position.y, other.position.z}, &other);
  space.setMask(vell::kSpaceMaskOnLand, &other);

  (void)map.findLand(at);
  (void)map.findGround(at);
  walkFrom(map, space, at, q, nullptr);

  // The triangles' own corners: where a mover placed on the map stands.
  for (const std::vector<vell::MapFileTriangle>& set : parsed.value().sets) {
    for (uint32_t i = 0; i < std::min<size_t>(set.size(), kCornersTried); ++i) {
      for (const FixedVec3& corner : set[i].p) {
        (void)map.findLand(corner);
        (void)map.findGround(corner);
      }
      walkFrom(map, space, set[i].p[0], q, &other);
    }
  }

  vell::CollTree& tree = map.tree();
  FixedVec3 position{}, move{};
  float angle = 0.0f;
  LVec3 reflect{};
  (void)tree.sweepSphere(map.boundsMin(), map.boundsMax(), tree.pushCounter, at,
                         {q.otherX, q.y, q.otherZ}, q.radius, {0.0f, 0.0f, 1.0f}, q.height,
                         position, move, angle, reflect);
  space.remove(&other);
  return 0;
}
