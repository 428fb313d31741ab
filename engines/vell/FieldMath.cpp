/*
 * Builds and applies the field engine's 4x3 row-vector matrices from quaternions, Y rotations and
 * translate-rotate-scale poses, and pads a fixed-point segment's box with clamped arithmetic.
 * Poses compose through mat43Multiply, and points go through mat43Transform, which adds the fourth
 * row as the translation.
 */
#include "engines/vell/FieldMath.h"

#include "engines/vell/FixedArith.h"
#include "foundation/math/DetMath.h"

#include <algorithm>

namespace vell {

// The unit-quaternion rotation written for row vectors; w squared never appears, so a quaternion
// off unit length gives a matrix that is not a pure rotation.
LMat43 quatToMat43(const LQuat& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  LMat43 out{};
  out.m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
  out.m[0][1] = 2.0f * x * y + 2.0f * z * w;
  out.m[0][2] = 2.0f * x * z - 2.0f * y * w;
  out.m[1][0] = 2.0f * x * y - 2.0f * z * w;
  out.m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
  out.m[1][2] = 2.0f * y * z + 2.0f * x * w;
  out.m[2][0] = 2.0f * x * z + 2.0f * y * w;
  out.m[2][1] = 2.0f * y * z - 2.0f * x * w;
  out.m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
  return out;
}

LMat43 mat43TransRotScale(const LVec3& t, const LQuat& q, const LVec3& s) {
  const LMat43 r = quatToMat43(q);
  const float scale[3] = {s.x, s.y, s.z};
  LMat43 out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Scaling column j scales the j-th output coordinate, so the upper 3x3 is R times diag(s).
      out.m[i][j] = r.m[i][j] * scale[j];
    }
  }
  for (int j = 0; j < 3; ++j) {
    // The translation row is (t . R) scaled, so a point p lands at ((p + t) . R) scaled; with q
    // the identity, t (1,0,0) and s (2,2,2), the origin goes to (2,0,0).
    const float rotated = t.x * r.m[0][j] + t.y * r.m[1][j] + t.z * r.m[2][j];
    out.m[3][j] = rotated * scale[j];
  }
  return out;
}

void mat43Multiply(const LMat43& a, const LMat43& b, LMat43& out) {
  // Results go to a temporary first, so out may alias a or b.
  LMat43 r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Every row of b, the translation row included, is rotated by a's 3x3; only the translation
      // row then gets a's translation added.
      r.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
    }
  }
  for (int j = 0; j < 3; ++j) {
    r.m[3][j] = r.m[3][j] + a.m[3][j];
  }
  out = r;
}

Mat33 mat33RotationY(float angle) {
  // The x axis maps to (c, 0, -s); at a quarter turn that is (0, 0, -1).
  const float c = detmath::cos(angle);
  const float s = detmath::sin(angle);
  return Mat33{{{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}}};
}

LMat43 mat43RotationY(float angle) {
  const Mat33 r = mat33RotationY(angle);
  LMat43 out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out.m[i][j] = r.m[i][j];
    }
  }
  return out;
}

LVec3 mat43Transform(const LMat43& m, const LVec3& p) {
  return LVec3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
               p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
               p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

void segmentBoxPadded(int32_t margin, const FixedVec3& p, const FixedVec3& q, FixedVec3& boxMin,
                      FixedVec3& boxMax) {
  // The clamped sums keep extreme coordinates from wrapping: a max of INT32_MAX with margin 1
  // stays INT32_MAX.
  boxMin = {fixedSub(std::min(p.x, q.x), margin), fixedSub(std::min(p.y, q.y), margin),
            fixedSub(std::min(p.z, q.z), margin)};
  boxMax = {fixedAdd(std::max(p.x, q.x), margin), fixedAdd(std::max(p.y, q.y), margin),
            fixedAdd(std::max(p.z, q.z), margin)};
}

}  // namespace vell
