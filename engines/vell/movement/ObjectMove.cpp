/*
 * Moves a field object for one frame by its move mode, and pushes an object that stands inside
 * another on land away from it. Object::move either drives a collision-map object through
 * collMapUpdate, or fills the object's push, land or air record from its position and request,
 * runs that move, and writes the result back as position, ground, move status, direction and
 * reflect. The moves work on the object's base point (position plus entry.bottom), and results are
 * turned back by subtracting entry.bottom. Afterwards the object's entry is re-inserted into the
 * object space with an on-land or in-air mask, or removed when the object is out of space.
 */
#include "engines/vell/movement/ObjectMove.h"

#include "engines/vell/Engine.h"
#include "engines/vell/FixedArith.h"
#include "engines/vell/collision/CollMap.h"
#include "engines/vell/map/Map.h"
#include "foundation/math/DetMath.h"

#include <cmath>

namespace vell {

namespace {

// The base point that land and air moves start from: the position raised by the entry's bottom
// offset.
FixedVec3 startPoint(const Object& o) {
  return {o.position.x, fixedAdd(o.position.y, o.entry.bottom), o.position.z};
}

// The unit direction from one position to another in units; (0, 0, 0) without a move.
LVec3 directionBetween(const FixedVec3& from, const FixedVec3& to) {
  // fixedDelta gives the difference in float units; e.g. a move of 1024 in x alone gives (1, 0,
  // 0).
  const float x = fixedDelta(to.x, from.x);
  const float y = fixedDelta(to.y, from.y);
  const float z = fixedDelta(to.z, from.z);
  const float len = std::sqrt(x * x + y * y + z * z);
  if (len == 0.0f) return {0.0f, 0.0f, 0.0f};
  return {x / len, y / len, z / len};
}

// Rounds half away from zero before the truncating cast: 2.5 gives 3 and -2.5 gives -3.
int32_t roundHalfAway(float v) { return static_cast<int32_t>(v < 0.0f ? v - 0.5f : v + 0.5f); }

}  // namespace

// Only the first found item that overlaps the record's cylinder leads to a move, so one call
// pushes away from at most one object.
bool pushApart(Map& map, ObjectSpace& space, PushApart& record) {
  const FixedVec3& p = record.position;
  const OMB_ARRAY& found = space.query(
      {fixedSub(p.x, record.radius), p.y, fixedSub(p.z, record.radius)},
      {fixedAdd(p.x, record.radius), fixedAdd(p.y, record.height), fixedAdd(p.z, record.radius)},
      kSpaceMaskOnLand);
  for (uint32_t i = 0; i < found.count; ++i) {
    const auto* item = static_cast<const SpaceItem* const*>(found.items)[i];
    // The mover's own item is skipped, and so is an item at the same x/z, which gives no direction
    // to push in.
    if (item == record.self) continue;
    const float dx = fixedDelta(item->position.x, p.x);
    const float dz = fixedDelta(item->position.z, p.z);
    if (dx == 0.0f && dz == 0.0f) continue;
    const float rsum = static_cast<float>(int64_t{record.radius} + item->radius) * kFixedToFloat;
    // Overlap in x/z: the centres' squared distance is at most the squared sum of the radii, with
    // a small tolerance.
    if (dx * dx + dz * dz > rsum * rsum + 0.00001f) continue;
    // The cylinders must also overlap in height: the other's bottom not above this top, and this
    // base not above the other's top.
    if (int64_t{item->position.y} + item->bottom > int64_t{p.y} + record.height) continue;
    if (p.y > int64_t{item->position.y} + item->top) continue;

    // The heading points from the other item towards this one, wrapped into 0 to 2π.
    float a = detmath::atan2(-dx, -dz);
    while (a > 6.2831855f) a -= 6.2831855f;
    while (a < 0.0f) a += 6.2831855f;
    LandMove move;
    move.self = record.self;
    move.startTriangle = record.landTriangle;
    move.radius = record.radius;
    move.height = record.height;
    move.startPosition = p;
    move.distance = kPushDistance;
    move.options = kLandOptionSlide;
    move.slideAngle = 0;
    // The degree factors cancel, leaving radians x 1024; e.g. π/2 gives 1608.5, rounded to 1609.
    move.angle = roundHalfAway(a * 57.29578f * 0.017453292f * 1024.0f);
    moveObjectLand(map, &space, move);
    record.resultTriangle = move.endTriangle;
    record.resultPosition = move.endPosition;
    return true;
  }
  return false;
}

// A collision-map object takes its entry out of the object space first, so it is not swept against
// by other movers.
void Object::move() {
  Map* m = map();
  if (m == nullptr) return;
  ObjectSpace& space = engine->space();
  if (collMap != nullptr) {
    entry.position = {0, 0, 0};
    entry.radius = 0;
    entry.radiusSquared = 0;
    entry.top = 0;
    entry.bottom = 0;
    space.setMask(0, &entry);
    space.remove(&entry);
    moveStatus = 0;
    if (moveMode == kMoveMap) {
      CollMapMove cmd;
      cmd.rise = request.rise;
      cmd.distance = request.distance;
      cmd.angle = request.angle;
      cmd.flags = static_cast<uint32_t>(request.flags);
      collMapUpdate(*m, space, *collMap, cmd);
      position = cmd.result;
      attachLand(nullptr);
    }
    const std::optional<GroundHit> ground = m->findGround(position);
    groundTriangle = ground ? ground->triangle : nullptr;
    groundHeight = ground ? ground->height : 0;
    // Riders on the collision map are turned with it by the frame's turn angle about the pivot.
    if (turnAngle != 0) collMapRotateRiders(*m, *collMap, turnPivot, turnAngle);
  } else {
    // The cylinder is computed once, the first time a body geometry is present, and shared by the
    // push, land and air records.
    if (entry.radius == 0 && currentGeometry != nullptr &&
        (currentGeometry->flags & kGeometryBody)) {
      computeCylinder(*currentGeometry);
      const int32_t height = fixedSub(entry.top, entry.bottom);
      push.radius = land.radius = air.radius = entry.radius;
      push.height = land.height = air.height = height;
    }
    moveStatus = 0;
    const FixedVec3 old = position;
    const FixedVec3 from = startPoint(*this);
    switch (moveMode) {
      case kMoveNone:
        if (landTriangle != nullptr) {
          // When nothing overlaps, the push flag is cleared, so later frames skip the query until
          // an air move sets it again.
          if (flags & kObjectPushApart) {
            push.landTriangle = landTriangle;
            push.position = from;
            if (pushApart(*m, space, push)) {
              attachLand(push.resultTriangle);
              groundTriangle = push.resultTriangle;
              position = {push.resultPosition.x, fixedSub(push.resultPosition.y, entry.bottom),
                          push.resultPosition.z};
              moveDirection = directionBetween(old, position);
              groundHeight = position.y;
            } else {
              flags &= ~kObjectPushApart;
            }
          }
        } else {
          const std::optional<GroundHit> ground = m->findGround(position);
          groundTriangle = ground ? ground->triangle : nullptr;
          groundHeight = ground ? ground->height : 0;
        }
        break;
      case kMoveLand: {
        int32_t a = request.angle;
        // Without the absolute flag the requested angle is relative to the object's facing.
        if (!(flags & kObjectLandAngleAbsolute)) a = angleAdd(a, angle);
        land.startTriangle = landTriangle;
        land.startPosition = from;
        land.distance = request.distance;
        land.angle = wrapAngle(a);
        moveObjectLand(*m, &space, land);
        attachLand(land.endTriangle);
        groundTriangle = land.endTriangle;
        if (land.resultFlags & kWalkStopped) moveStatus |= kMoveStopped;
        if (land.resultFlags & kWalkBlocked) moveStatus |= kMoveBlocked;
        if (land.resultFlags & kWalkOnSlip) moveStatus |= kMoveOnSlip;
        position = {land.endPosition.x, fixedSub(land.endPosition.y, entry.bottom),
                    land.endPosition.z};
        moveDirection = directionBetween(old, position);
        reflect = land.reflect;
        groundHeight = position.y;
        break;
      }
      case kMoveAir: {
        int32_t a = request.angle;
        if (!(flags & kObjectAirAngleAbsolute)) a = angleAdd(a, angle);
        air.startPosition = from;
        air.rise = request.rise;
        air.distance = request.distance;
        air.angle = wrapAngle(a);
        // The land hint is used only on the first air frame after leaving land, since the flag is
        // cleared just after.
        air.landHint = (flags & kObjectAirFromLand) ? landTriangle : nullptr;
        moveObjectAir(*m, air);
        flags &= ~kObjectAirFromLand;
        // After any air move, push apart is armed for when the object next stands still.
        flags |= kObjectPushApart;
        attachLand(air.resultTriangle);
        if (air.resultFlags & kAirWall) moveStatus |= kMoveBlocked;
        if (air.resultFlags & kAirCeiling) moveStatus |= kMoveCeiling;
        position = {air.endPosition.x, fixedSub(air.endPosition.y, entry.bottom),
                    air.endPosition.z};
        moveDirection = directionBetween(old, position);
        reflect = air.reflect;
        // On landing, the ground is the landed triangle at the new base height.
        if (landTriangle != nullptr) {
          groundTriangle = landTriangle;
          groundHeight = position.y;
        } else {
          const std::optional<GroundHit> ground = m->findGround(position);
          groundTriangle = ground ? ground->triangle : nullptr;
          groundHeight = ground ? ground->height : 0;
        }
        break;
      }
      default:
        break;
    }
    entry.position = position;
    if (flags & kObjectOutOfSpace) {
      space.remove(&entry);
      space.setMask(0, &entry);
    } else {
      // The space box spans radius in x/z and bottom to top in height around the new position.
      space.insert({fixedSub(position.x, entry.radius), fixedAdd(position.y, entry.bottom),
                    fixedSub(position.z, entry.radius)},
                   {fixedAdd(position.x, entry.radius), fixedAdd(position.y, entry.top),
                    fixedAdd(position.z, entry.radius)},
                   &entry);
      space.setMask(landTriangle != nullptr ? kSpaceMaskOnLand : kSpaceMaskInAir, &entry);
    }
  }
  // Standing on a triangle whose group has an enabled event is reported in the move status.
  if (groundTriangle != nullptr && groundTriangle->group != nullptr &&
      (groundTriangle->groupFlags & kGroupHasEnabledEvent)) {
    moveStatus |= kMoveOnEvent;
  }
}

}  // namespace vell
