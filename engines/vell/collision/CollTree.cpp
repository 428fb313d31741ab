/*
 * Answers spatial questions against collision triangles held in a tree. CollTree keeps triangles
 * in an octree, or in a quadtree keyed on x and z alone, and returns those whose boxes overlap a
 * query box and match a set mask. castLand and castCeiling cast a segment through those results
 * and take the plane hit nearest its start. sweepSphere moves a sphere, raised by a lift, along a
 * segment against wall triangles, using sweepSphereCandidate to pick the blocking wall. It returns
 * where the move stops, the rest of the move pushed off the wall, the wall's angle to the facing
 * and the reflected move. Each query box is clamped to the given bounds first, and the results
 * stay in the tree's shared array until the next query.
 */
#include "engines/vell/FieldMath.h"
#include "engines/vell/FixedArith.h"
#include "engines/vell/collision/CollTriangle.h"
#include "engines/vell/collision/ObjectSpace.h"
#include "foundation/math/DetMath.h"
#include "foundation/math/Radians.h"

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

float dot(const LVec3& a, const LVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Gives the move between two fixed points as floats, one fixedDelta per axis, so callers can
// normalize or dot it directly.
LVec3 moveOf(const FixedVec3& from, const FixedVec3& to) {
  return {fixedDelta(to.x, from.x), fixedDelta(to.y, from.y), fixedDelta(to.z, from.z)};
}

// Raises a point on y only; sweepSphere and castCeiling test at a raised height and lower their
// answers back by the same amount.
FixedVec3 lifted(const FixedVec3& p, int32_t lift) { return {p.x, fixedAdd(p.y, lift), p.z}; }

// Subtracts in 64 bits so the difference of two distant 32-bit coordinates does not wrap; the
// result only orders hits and is never turned back into a length.
int64_t distanceSquared(const FixedVec3& a, const FixedVec3& b) {
  const int64_t dx = int64_t{a.x} - b.x;
  const int64_t dy = int64_t{a.y} - b.y;
  const int64_t dz = int64_t{a.z} - b.z;
  return dx * dx + dy * dy + dz * dz;
}

uint32_t clampedQuery(CollTree& tree, const FixedVec3& boundsMin, const FixedVec3& boundsMax,
                      FixedVec3 lo, FixedVec3 hi, uint32_t mask) {
  clampBox(lo, hi, boundsMin, boundsMax);
  return tree.query(lo, hi, mask);
}

// The segment cast shared by the land and ceiling casts: the hit nearest to start, the first
// found on a tie.
CollTriangle* castSegment(const CollQuery& query, const FixedVec3& start, const FixedVec3& end,
                          uint32_t mask, FixedVec3& outPoint) {
  // A zero-length segment keeps a zero direction, so every normal dots to 0 and passes the facing
  // test below.
  LVec3 dir = moveOf(start, end);
  const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  if (len > 0.0f) {
    dir = {dir.x / len, dir.y / len, dir.z / len};
  }
  FixedVec3 lo{}, hi{};
  segmentBoxPadded(0, start, end, lo, hi);
  CollTree& tree = *query.tree;
  const uint32_t found = clampedQuery(tree, *query.boundsMin, *query.boundsMax, lo, hi, mask);
  CollTriangle* best = nullptr;
  int64_t bestDistance = 0;
  FixedVec3 bestPoint = end;
  for (uint32_t i = 0; i < found; ++i) {
    CollTriangle* t = tree.result(i);
    // Skips triangles whose normal points along the cast, so only triangles met from the front, or
    // edge-on within the tolerance, can be hit; a NaN dot also skips because the comparison is
    // negated.
    if (!(dot(t->normal, dir) < 0.00001f)) {
      continue;
    }
    FixedVec3 hit{};
    if (!t->intersectSegment(start, end, hit)) {
      continue;
    }
    const int64_t d = distanceSquared(hit, start);
    // Strict less-than keeps the earlier triangle on equal distances; with no hit, bestPoint stays
    // at end.
    if (best == nullptr || d < bestDistance) {
      best = t;
      bestDistance = d;
      bestPoint = hit;
    }
  }
  outPoint = bestPoint;
  return best;
}

}  // namespace

// The in-tree flag makes a second insert a no-op, so a triangle is never entered twice; its box is
// the vertex bounds, with y dropped for the quadtree.
void CollTree::insert(CollTriangle* t) {
  if (t->state & kTriangleFlagInTree) {
    return;
  }
  t->state |= kTriangleFlagInTree;
  const int32_t minX = std::min({t->p0.x, t->p1.x, t->p2.x});
  const int32_t minY = std::min({t->p0.y, t->p1.y, t->p2.y});
  const int32_t minZ = std::min({t->p0.z, t->p1.z, t->p2.z});
  const int32_t maxX = std::max({t->p0.x, t->p1.x, t->p2.x});
  const int32_t maxY = std::max({t->p0.y, t->p1.y, t->p2.y});
  const int32_t maxZ = std::max({t->p0.z, t->p1.z, t->p2.z});
  if (kind == kTreeOct) {
    ombOctreeInsert(octree, t, {minX, minY, minZ}, {maxX, maxY, maxZ});
  } else {
    ombQuadTreeInsert(quadtree, t, {minX, minZ}, {maxX, maxZ});
  }
}

// Clears the flag first, so a second remove returns early.
void CollTree::remove(CollTriangle* t) {
  if (!(t->state & kTriangleFlagInTree)) {
    return;
  }
  t->state &= ~kTriangleFlagInTree;
  if (kind == kTreeOct) {
    ombTreeRemoveEntry(octree, t);
  } else {
    ombTreeRemoveEntry(quadtree, t);
  }
}

// With no tree of the selected kind, the results array is emptied, so result(i) never shows a
// previous query's triangles.
uint32_t CollTree::query(const FixedVec3& boxMin, const FixedVec3& boxMax, uint32_t mask) {
  if (kind == kTreeOct && octree != nullptr) {
    ombOctreeQueryOverlap({boxMin.x, boxMin.y, boxMin.z}, results, octree,
                          {boxMax.x, boxMax.y, boxMax.z}, mask);
  } else if (kind != kTreeOct && quadtree != nullptr) {
    ombQuadTreeQueryOverlap({boxMin.x, boxMin.z}, results, quadtree, {boxMax.x, boxMax.z}, mask);
  } else {
    ombArrayResize(results, 0);
  }
  return results->count;
}

int CollTree::sweepSphere(const FixedVec3& boundsMin, const FixedVec3& boundsMax, int32_t& counter,
                          const FixedVec3& start, const FixedVec3& end, int32_t radius,
                          const LVec3& facing, int32_t lift, FixedVec3& outPosition,
                          FixedVec3& outMove, float& outAngle, LVec3& outReflect) {
  // Positions found at the raised height are lowered back by lift, while the reflection at the end
  // uses the unraised move, which has the same direction and length.
  const FixedVec3 s = lifted(start, lift);
  const FixedVec3 e = lifted(end, lift);
  const LVec3 delta = moveOf(s, e);
  const float r = fixedToFloat(radius);
  const float reach = r + 0.00001f;
  const float reach2 = r * r + 0.00001f;
  FixedVec3 lo{}, hi{};
  segmentBoxPadded(radius, s, e, lo, hi);
  const uint32_t found = clampedQuery(*this, boundsMin, boundsMax, lo, hi, kMaskWall);
  // With no wall, code 0 is returned with the position at end and outMove, outAngle and outReflect
  // untouched.
  outPosition = end;
  SweepBest best;
  const LVec3 sf{fixedToFloat(s.x), fixedToFloat(s.y), fixedToFloat(s.z)};
  for (uint32_t i = 0; i < found; ++i) {
    sweepSphereCandidate(*result(i), sf, delta, reach, reach2, start, best);
  }
  if (best.triangle == nullptr) {
    return 0;
  }
  const LVec3 n = best.triangle->normal;
  int code = 0;
  // A non-negative value is the fraction of the move at which the sphere meets the wall. The
  // remaining move is pushed off the wall by its depth along the normal plus 0.03 and 0.006 per
  // counter step. counter cycles 0, 1, 2, 3, 0 on such hits, so with counter 2 the extra push is
  // 0.042.
  if (best.value >= 0.0f) {
    outPosition = {best.position.x, fixedSub(best.position.y, lift), best.position.z};
    const FixedVec3 rem = fixedSub(end, outPosition);
    const LVec3 remf{fixedToFloat(rem.x), fixedToFloat(rem.y), fixedToFloat(rem.z)};
    const float push = std::fabs(dot(n, remf)) + 0.03f + 0.006f * static_cast<float>(counter);
    const FixedVec3 pushFixed = ::vec3ToFixed(n.x * push, n.y * push, n.z * push);
    outMove = fixedAdd(rem, pushFixed);
    counter = counter >= 3 ? 0 : counter + 1;
    code = 1;
  } else {
    outPosition = start;
    const float count = static_cast<float>(best.touches);
    const float length = std::sqrt(dot(delta, delta));
    outMove = ::vec3ToFixed(best.normalSum.x / count * length, best.normalSum.y / count * length,
                            best.normalSum.z / count * length);
    code = 2;
  }
  // Compares the normal with the facing flattened onto x and z; a facing with no horizontal part
  // leaves q at 0. Clamping keeps acos in range, and facing straight into a wall whose normal
  // points back (q = -1) gives outAngle 0.
  float q = 0.0f;
  const float flat = std::sqrt(facing.x * facing.x + facing.z * facing.z);
  if (flat > 0.0f) {
    const LVec3 level{facing.x / flat, 0.0f, facing.z / flat};
    q = dot(n, level);
  }
  const float angle = q >= 1.0f ? 0.0f : (q <= -1.0f ? kPi : detmath::acos(q));
  outAngle = kPi - angle;
  // Mirrors the move about the wall plane by taking away twice its normal part.
  const LVec3 d = moveOf(start, end);
  const float dn = 2.0f * dot(d, n);
  outReflect = {d.x - dn * n.x, d.y - dn * n.y, d.z - dn * n.z};
  return code;
}

CollTriangle* castLand(const CollQuery& query, FixedVec3& outPoint, const FixedVec3& start,
                       const FixedVec3& end) {
  return castSegment(query, start, end, kMaskLand, outPoint);
}

// Takes end before start, unlike castLand. The segment is raised by query.height and the hit
// lowered back, so outPoint is at the level of the inputs; with no hit, outPoint is end.
CollTriangle* castCeiling(const FixedVec3& end, const FixedVec3& start, const CollQuery& query,
                          FixedVec3& outPoint) {
  FixedVec3 hit{};
  CollTriangle* t =
      castSegment(query, lifted(start, query.height), lifted(end, query.height), kMaskCeiling, hit);
  outPoint = t != nullptr ? FixedVec3{hit.x, fixedSub(hit.y, query.height), hit.z} : end;
  return t;
}

}  // namespace vell
