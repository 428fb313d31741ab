/*
 * Moves one object through the air for one frame in fixed point. moveObjectAir builds a collision
 * query from the map and may first lift the start off the land it leaves. It then settles the
 * vertical rise or drop against a ceiling or land, and hands the horizontal part to moveAir.
 * moveAir loops: it casts ceiling and land toward a target, sweeps the sphere against walls, and
 * either pushes out, stops at the wall, or turns the remaining path into a slide, spending one
 * budget unit per retry. Its AirState results are copied back into the AirMove record.
 */
#include "engines/vell/movement/AirMove.h"

#include "engines/vell/FieldMath.h"
#include "engines/vell/FixedArith.h"
#include "engines/vell/map/Map.h"
#include "foundation/math/DetMath.h"

#include <cmath>

namespace vell {

namespace {

// Float lengths at or below this count as zero, so no division by them happens.
constexpr float kEpsilon = 0.00001f;

float dot(const LVec3& a, const LVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
LVec3 toFloat(const FixedVec3& p) {
  return {fixedToFloat(p.x), fixedToFloat(p.y), fixedToFloat(p.z)};
}
LVec3 deltaOf(const FixedVec3& to, const FixedVec3& from) {
  return {fixedDelta(to.x, from.x), fixedDelta(to.y, from.y), fixedDelta(to.z, from.z)};
}
// Mirror image of d in the plane with normal n, exact when n has unit length.
LVec3 reflected(const LVec3& d, const LVec3& n) {
  const float k = 2.0f * dot(d, n);
  return {d.x - k * n.x, d.y - k * n.y, d.z - k * n.z};
}

}  // namespace

void moveAir(AirState& state, const CollQuery& query, int budget) {
  CollTree& tree = *query.tree;
  for (;;) {
    // Example: dir (0,0,1) with distance 2048 puts the target 2048 further along z, and rise is
    // added to y unchanged.
    const FixedVec3 target{
        fixedAdd(state.position.x, floatToFixed(state.dir.x * fixedToFloat(state.distance))),
        fixedAdd(state.position.y, state.rise),
        fixedAdd(state.position.z, floatToFixed(state.dir.z * fixedToFloat(state.distance)))};
    FixedVec3 ceilingPoint{}, landPoint{};
    CollTriangle* ceiling = castCeiling(target, state.position, query, ceilingPoint);
    // The land cast ends where the ceiling cast stopped, so it has to run second.
    CollTriangle* land = castLand(query, landPoint, state.position, ceilingPoint);

    if (state.distance > 0) {
      FixedVec3 contact{}, move{};
      float angle = 0.0f;
      LVec3 reflect{};
      const int wall =
          tree.sweepSphere(*query.boundsMin, *query.boundsMax, *query.pushCounter, state.position,
                           landPoint, query.radius, state.dir, 0, contact, move, angle, reflect);
      if (wall == 2) {
        // Touching at the start: pushed out first, then the step again.
        if (budget <= 0) return;
        const FixedVec3 pushed = fixedAdd(state.position, move);
        FixedVec3 out{}, outMove{};
        float outAngle = 0.0f;
        LVec3 outReflect{};
        tree.sweepSphere(*query.boundsMin, *query.boundsMax, *query.pushCounter, state.position,
                         pushed, query.radius, {0.0f, 0.0f, 1.0f}, 0, out, outMove, outAngle,
                         outReflect);
        // If the push-out made no progress, zeroing the distance sends the next pass straight to
        // the finish instead of repeating the same contact.
        if (vec3iEqual(out, state.position)) state.distance = 0;
        state.position = out;
        --budget;
        continue;
      }
      if (wall == 1) {
        // Without the slide option the limit is 0x7FFFFFFF, so every wall contact stops the step
        // here.
        if (floatToFixed(angle) < query.slideLimit) {
          state.position = contact;
          state.flags |= kAirWall;
          state.reflect = reflect;
          return;
        }
        if (budget <= 0) return;
        state.position = contact;
        const LVec3 m = toFloat(move);
        const float mLength = std::sqrt(dot(m, m));
        if (mLength <= kEpsilon) return;
        const LVec3 rest = deltaOf(target, contact);
        const float k = std::sqrt(dot(rest, rest));
        // The push direction is scaled to the length of the unused path. Example: push (3,0,4) has
        // length 5, and an unused path of length 10 gives slide (6,0,8), then dir (0.6,0,0.8),
        // distance 10 and rise 0.
        const LVec3 slide{m.x * k / mLength, m.y * k / mLength, m.z * k / mLength};
        state.rise = floatToFixed(slide.y);
        const float flat = std::sqrt(slide.x * slide.x + slide.z * slide.z);
        // A slide with no horizontal part keeps only its rise.
        if (flat <= kEpsilon) {
          state.dir = {0.0f, 0.0f, 1.0f};
          state.distance = 0;
        } else {
          state.dir = {slide.x / flat, 0.0f, slide.z / flat};
          state.distance = floatToFixed(flat);
        }
        // Nothing left to move: retrying would only repeat the same position.
        if (state.rise == 0 && state.distance == 0) return;
        --budget;
        continue;
      }
    }

    // Finish: the step ends where the casts stopped it.
    const FixedVec3 from = state.position;
    // landPoint is where the casts stopped, so a hit ceiling or land leaves the mover there.
    state.position = landPoint;
    if (ceiling != nullptr) {
      state.flags |= kAirCeiling;
      state.reflect = reflected(deltaOf(target, from), ceiling->normal);
    } else if (land != nullptr) {
      state.landTriangle = land;
    } else {
      // Nothing was hit, so the full target is reached.
      state.position = target;
    }
    return;
  }
}

void moveObjectAir(Map& map, AirMove& move) {
  CollQuery query = map.makeQuery(move.radius, move.height);
  query.slideLimit = (move.options & kAirOptionSlide) ? move.slideAngle : 0x7FFFFFFF;
  move.resultTriangle = nullptr;
  move.resultFlags = 0;
  move.endPosition = move.startPosition;
  FixedVec3 p = move.startPosition;

  // Leaving land: the move starts 5/1024 above the hint's plane, unless a ceiling is in the way.
  if (move.landHint != nullptr && move.rise > 0) {
    LVec3 hit{};
    float t = 0.0f;
    // Finds the hint plane's height on a vertical line through p. If there is no such point, the
    // mover stays on the hint.
    if (!move.landHint->intersectPlane({p.x, 0, p.z}, {p.x, 1024, p.z}, hit, t)) {
      move.resultTriangle = move.landHint;
      return;
    }
    // Five fixed units (5/1024) above the plane.
    const FixedVec3 lifted{p.x, fixedAdd(floatToFixed(hit.y), 5), p.z};
    FixedVec3 out{};
    if (castCeiling(lifted, p, query, out) != nullptr) {
      move.resultTriangle = move.landHint;
      return;
    }
    p = lifted;
  }

  // Angles are stored as radians times 1024.
  const float a = static_cast<float>(move.angle) / 1024.0f;
  if (move.rise != 0) {
    const FixedVec3 to{p.x, fixedAdd(p.y, move.rise), p.z};
    FixedVec3 out{};
    if (move.rise > 0) {
      CollTriangle* ceiling = castCeiling(to, p, query, out);
      if (ceiling != nullptr) {
        move.endPosition = out;
        move.resultFlags = kAirCeiling;
        // The whole frame's motion, reflected off the ceiling.
        const Mat33 r = mat33RotationY(a);
        const float forward = fixedToFloat(move.distance);
        // Forward is the third row of the Y rotation scaled by distance, plus the rise.
        LVec3 d{forward * r.m[2][0], fixedToFloat(move.rise) + forward * r.m[2][1],
                forward * r.m[2][2]};
        const float len = std::sqrt(dot(d, d));
        if (len > 0.0f) d = {d.x / len, d.y / len, d.z / len};
        move.reflect = reflected(d, ceiling->normal);
        return;
      }
    } else {
      CollTriangle* land = castLand(query, out, p, to);
      if (land != nullptr) {
        move.endPosition = out;
        move.resultTriangle = land;
        return;
      }
    }
    // No hit: out is the end of the cast, so the move continues from there.
    p = out;
  }

  if (move.distance == 0) {
    move.endPosition = p;
    return;
  }
  AirState state;
  state.position = p;
  state.distance = move.distance;
  state.dir = {detmath::sin(a), 0.0f, detmath::cos(a)};
  state.reflect = move.reflect;
  // Three retries after wall contacts, then the step ends wherever it is.
  moveAir(state, query, 3);
  move.resultTriangle = state.landTriangle;
  move.endPosition = state.position;
  move.resultFlags = state.flags;
  move.reflect = state.reflect;
}

}  // namespace vell
