// The five direction sets of the pattern generator, as rotations that turn +Z onto each
// direction.

#include "engines/rond/bullet/BulletManager.h"
#include "engines/rond/bullet/BulletRotation.h"
#include "foundation/math/DetMath.h"

#include <iterator>

namespace rond {

namespace {

// The rotation that turns +Z onto the direction.
LQuat directionQuat(float x, float y, float z) {
  // Normalizing first makes the pole tests and the angle below work on unit vectors, so table
  // entries need not have length 1.
  LVec3 d;
  vec3Normalize(d, LVec3{x, y, z});
  // Only an exact zero x and y reach these two cases: there the cross product with +Z is a zero
  // axis, so it cannot be used.
  if (d.x == 0.0f && d.y == 0.0f && d.z >= 0.999f) return kQuatIdentity;
  // Opposite to +Z: sincos of π/2 gives s = 1, c = 0, the quaternion {0, 1, 0, 0}, a half turn
  // about Y that takes +Z to -Z.
  if (d.x == 0.0f && d.y == 0.0f && d.z <= -0.999f) {
    float s, c;
    detmath::sincos(kPi * 0.5f, &s, &c);
    return {0.0f, s, 0.0f, c};
  }
  // General case: the axis is +Z × d and the angle is the one between them; for d = (1, 0, 0) that
  // is axis (0, 1, 0) and angle π/2.
  const LVec3 zAxis{0.0f, 0.0f, 1.0f};
  return quatFromAxisAngle(vec3Cross(zAxis, d), angleBetween(zAxis, d));
}

}  // namespace

// Each set keeps its table's order, holding 4, 6, 8, 20 and 12 rotations for sets 0 to 4.
BulletDirectionSets makeBulletDirectionSets() {
  struct D {
    float x, y, z;
  };
  // The tables are static, so they are built once; each entry is normalized when it is turned into
  // a rotation.
  static const D set0[] = {{0.816497f, -0.471405f, -0.333333f},
                           {-0.816497f, -0.471405f, -0.333333f},
                           {0, 0, 1},
                           {0, 0.609476f, 0}};
  static const D set1[] = {{0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
  static const D set2[] = {{-0.816497f, -0.472938f, 0.331154f}, {-0.816497f, 0.472938f, -0.331155f},
                           {0, 0.941261f, 0.337680f},           {0, 0, 1},
                           {0, -0.941261f, -0.337680f},         {0, 0, -1},
                           {0.816497f, 0.472938f, -0.331154f},  {0.816497f, -0.472938f, 0.331155f}};
  // clang-format off
  static const D set3[] = {
      {-0.356822f, -0.872678f, 0.333333f}, {0.356822f, -0.872678f, 0.333333f},
      {0.577350f, -0.745356f, -0.333333f}, {0, -0.666667f, -0.745356f},
      {-0.577350f, -0.745356f, -0.333333f}, {-0.577350f, -0.333333f, 0.745356f},
      {0.577350f, -0.333333f, 0.745356f},  {0.934172f, -0.127322f, -0.333333f},
      {0, 0, -1},                          {-0.934172f, -0.127322f, -0.333333f},
      {-0.934172f, 0.127322f, 0.333333f},  {0, 0, 1},
      {0.934172f, 0.127322f, 0.333333f},   {0.577350f, 0.333333f, -0.745356f},
      {-0.577350f, 0.333333f, -0.745356f}, {-0.577350f, 0.745356f, 0.333333f},
      {0, 0.666667f, 0.745356f},           {0.577350f, 0.745356f, 0.333333f},
      {0.356822f, 0.872678f, -0.333333f},  {-0.356822f, 0.872678f, -0.333333f}};
  static const D set4[] = {
      {-0.525731f, -0.723607f, 0.447214f}, {-0.850651f, 0.276393f, 0.447214f},
      {0, 0.894427f, 0.447214f},           {0.850651f, 0.276393f, 0.447214f},
      {0.525731f, -0.723607f, 0.447214f},  {0, -0.894427f, -0.447214f},
      {-0.850651f, -0.276393f, -0.447214f}, {-0.525731f, 0.723607f, -0.447214f},
      {0.525731f, 0.723607f, -0.447214f},  {0.850651f, -0.276393f, -0.447214f},
      {0, 0, 1},                           {0, 0, -1}};
  // clang-format on
  BulletDirectionSets sets;
  // fill only appends, so each set must start empty for its size to equal its table's.
  auto fill = [](std::vector<LQuat>& out, const D* d, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(directionQuat(d[i].x, d[i].y, d[i].z));
  };
  fill(sets[0], set0, std::size(set0));
  fill(sets[1], set1, std::size(set1));
  fill(sets[2], set2, std::size(set2));
  fill(sets[3], set3, std::size(set3));
  fill(sets[4], set4, std::size(set4));
  return sets;
}

}  // namespace rond
