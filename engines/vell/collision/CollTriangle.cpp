/*
 * Builds and tests single collision triangles in floating point. setup derives from the fixed
 * vertices their float copies, the edges, the unit normal, outward edge normals, a 2D frame in the
 * plane and the collision mask. The tests read only these derived fields, so setup must run first.
 * intersectSegment tests a segment against the plane and the edges, and touchesSphere checks reach
 * within the plane. sweepSphereCandidate keeps in a SweepBest either the wall touched at the start
 * or the earliest wall met along the move.
 */
#include "engines/vell/collision/CollTriangle.h"

#include "engines/vell/FixedArith.h"

#include <cmath>

namespace vell {

namespace {

// 1.05^2 - 1 in single precision: the edge windows reach 10.25 % past each end.
constexpr float kWindow = 0.10249990f;

LVec3 toFloat(const FixedVec3& p) {
  return {fixedToFloat(p.x), fixedToFloat(p.y), fixedToFloat(p.z)};
}
LVec3 sub(const LVec3& a, const LVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const LVec3& a, const LVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
LVec3 cross(const LVec3& a, const LVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector (a degenerate triangle) stays zero instead of dividing by zero.
LVec3 normalized(const LVec3& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len > 0.0f) {
    return {v.x / len, v.y / len, v.z / len};
  }
  return v;
}

}  // namespace

// Bit 1 of the group flags drops the triangle's own set bit and bit 2 drops the bullet bit, so
// groupFlags 3 gives mask 0.
uint32_t CollTriangle::computeMask() const {
  if (set < kSetLand || set > kSetCeiling) {
    return 0;
  }
  const uint32_t own = (groupFlags & 1u) ? 0u : (1u << set);
  const uint32_t bullet = (groupFlags & 2u) ? 0u : kMaskBullet;
  return own | bullet;
}

void CollTriangle::setup() {
  f0 = toFloat(p0);
  f1 = toFloat(p1);
  f2 = toFloat(p2);
  e0 = sub(f1, f0);
  e1 = sub(f2, f1);
  e2 = sub(f0, f2);
  // The normal follows the winding v0, v1, v2; contains treats the side each edge normal points to
  // as outside.
  normal = normalized(cross(e0, e1));
  en0 = normalized(cross(e0, normal));
  en1 = normalized(cross(e1, normal));
  en2 = normalized(cross(e2, normal));
  // The plane frame puts v0 at the origin, x along edge 0 and y along en0; (x2, y2) is v2, and
  // (x21, y21) is edge 1 from v1 to v2.
  axis = normalized(e0);
  len0 = dot(axis, e0);
  const LVec3 toVertex2{-e2.x, -e2.y, -e2.z};
  x2 = dot(axis, toVertex2);
  y2 = dot(en0, toVertex2);
  x21 = x2 - len0;
  y21 = y2;
  // Each window spans 0 to the squared edge length, widened by kWindow of that square on both
  // sides; len0 = 2 gives -0.41 to 4.41 for along0, that is x from -0.205 to 2.205.
  const float sq0 = len0 * len0;
  lo0 = -kWindow * sq0;
  hi0 = sq0 + kWindow * sq0;
  const float sq1 = x21 * x21 + y21 * y21;
  lo1 = -kWindow * sq1;
  hi1 = sq1 + kWindow * sq1;
  const float sq2 = x2 * x2 + y2 * y2;
  lo2 = -kWindow * sq2;
  hi2 = sq2 + kWindow * sq2;
  // m1 and m2 are unit perpendiculars to edge 1 and to v0→v2, so touchesSphere measures distance
  // past them as it measures y past edge 0; a zero-length edge leaves them unscaled.
  m1x = -y21;
  m1y = x21;
  const float l1 = std::sqrt(sq1);
  if (l1 > 0.0f) {
    m1x /= l1;
    m1y /= l1;
  }
  m2x = y2;
  m2y = -x2;
  const float l2 = std::sqrt(sq2);
  if (l2 > 0.0f) {
    m2x /= l2;
    m2y /= l2;
  }
  // A triangle with no group gets flags 0, which keeps both its set bit and the bullet bit.
  groupFlags = group != nullptr ? group->flags : 0u;
  entry.cell = nullptr;
  entry.mask = computeMask();
  ombListInit(&riders, kRiderLinkOffset);
}

// Changes only the vertices and their float copies; only setup recomputes the edges, normal, plane
// frame and mask.
void CollTriangle::setVertices(const FixedVec3& a, const FixedVec3& b, const FixedVec3& c) {
  p0 = a;
  p1 = b;
  p2 = c;
  f0 = toFloat(a);
  f1 = toFloat(b);
  f2 = toFloat(c);
}

bool CollTriangle::intersectPlane(const FixedVec3& start, const FixedVec3& end, LVec3& outPoint,
                                  float& outT) const {
  const LVec3 s = toFloat(start);
  const LVec3 d{fixedDelta(end.x, start.x), fixedDelta(end.y, start.y), fixedDelta(end.z, start.z)};
  const LVec3 w{fixedDelta(start.x, p0.x), fixedDelta(start.y, p0.y), fixedDelta(start.z, p0.z)};
  const float den = dot(normal, d);
  // A segment parallel to the plane reports no hit; otherwise t is not clamped, and
  // intersectSegment rejects values outside 0 to 1.
  if (den == 0.0f) {
    return false;
  }
  const float t = -dot(normal, w) / den;
  outT = t;
  outPoint = {s.x + t * d.x, s.y + t * d.y, s.z + t * d.z};
  return true;
}

bool CollTriangle::contains(const LVec3& p) const {
  constexpr float kEdge = 0.00001f;
  // Edge 2 runs from v2 to v0, so f0 serves as its point; the tolerance counts points on an edge
  // as inside.
  return dot(en0, sub(p, f0)) <= kEdge && dot(en1, sub(p, f1)) <= kEdge &&
         dot(en2, sub(p, f0)) <= kEdge;
}

// When the centre's foot lies in all three edge windows, it must be within reach past every edge
// line; otherwise it must be within reach of a vertex, compared squared. Distance from the plane
// is left to the caller.
bool CollTriangle::touchesSphere(const LVec3& p, float reach, float reach2) const {
  const LVec3 rel = sub(p, f0);
  const float x = dot(axis, rel);
  const float y = dot(en0, rel);
  const float along0 = len0 * x;
  const float along1 = x21 * (x - len0) + y21 * y;
  const float along2 = x2 * x + y2 * y;
  if (along0 >= lo0 && along0 <= hi0 && along1 >= lo1 && along1 <= hi1 && along2 >= lo2 &&
      along2 <= hi2) {
    return y <= reach && m1x * (x - len0) + m1y * y <= reach && m2x * x + m2y * y <= reach;
  }
  const float dx1 = x - len0;
  const float dx2 = x - x2;
  const float dy2 = y - y2;
  return x * x + y * y <= reach2 || dx1 * dx1 + y * y <= reach2 || dx2 * dx2 + dy2 * dy2 <= reach2;
}

bool CollTriangle::intersectSegment(const FixedVec3& start, const FixedVec3& end,
                                    FixedVec3& outPoint) const {
  LVec3 hit{};
  float t = 0.0f;
  if (!intersectPlane(start, end, hit, t) || t < 0.0f || t > 1.0f || !contains(hit)) {
    return false;
  }
  outPoint = vec3ToFixed(hit.x, hit.y, hit.z);
  return true;
}

void sweepSphereCandidate(const CollTriangle& t, const LVec3& s, const LVec3& delta, float reach,
                          float reach2, const FixedVec3& start, SweepBest& best) {
  const float den = dot(t.normal, delta);
  // Only a wall approached from its front blocks.
  if (den >= 0.0f) {
    return;
  }
  const float r = dot(t.normal, sub(s, t.f0));
  const float dist = std::fabs(r);
  if (reach > dist && t.touchesSphere(s, reach, reach2)) {
    // Every wall touched at the start adds to the count and normal sum that sweepSphere averages,
    // even when it is not the best.
    best.touches += 1;
    best.normalSum = {best.normalSum.x + t.normal.x, best.normalSum.y + t.normal.y,
                      best.normalSum.z + t.normal.z};
    // Among the walls touched at the start, the one whose plane is nearest the centre wins.
    if (!(best.value < 0.0f) || best.value < -dist) {
      best.triangle = &t;
      best.value = -dist;
      best.position = start;
    }
    return;
  }
  // This is the fraction of the move at which the front distance falls to reach: r = 3, reach = 1
  // and den = -4 give 0.5. Once a start contact makes best.value negative, no swept hit passes, so
  // start contacts always win.
  const float when = (reach - r) / den;
  if (!(when >= 0.0f && when <= 1.0f && when < best.value)) {
    return;
  }
  const LVec3 p{s.x + when * delta.x, s.y + when * delta.y, s.z + when * delta.z};
  if (t.touchesSphere(p, reach, reach2)) {
    best.triangle = &t;
    best.value = when;
    best.position = vec3ToFixed(p.x, p.y, p.z);
  }
}

}  // namespace vell
