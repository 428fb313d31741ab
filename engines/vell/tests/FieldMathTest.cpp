/*
 * Checks the field engine's 4x3 matrix and fixed-point helpers against worked numbers: quaternion
 * conversion and its agreement with the shared full matrix, translate-rotate-scale order,
 * multiplication order with aliased output, Y rotation, and the padded segment box with its
 * rounding. Most results are read back through mat43Transform and compared within 1e-6.
 */
#include "engines/vell/FieldMath.h"

#include <gtest/gtest.h>

namespace {

using vell::mat43Transform;

void expectClose(const LVec3& got, const LVec3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-6f);
  EXPECT_NEAR(got.y, want.y, 1e-6f);
  EXPECT_NEAR(got.z, want.z, 1e-6f);
}

TEST(FieldMath, IdentityQuaternionIsIdentityWithoutTranslation) {
  const LMat43 m = vell::quatToMat43(kQuatIdentity);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Row 3 holds the translation; i == j never holds there, so it must be all zero.
      EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f) << i << "," << j;
    }
  }
}

TEST(FieldMath, QuaternionRowsMatchTheSharedMatrix) {
  // A quarter turn about +Y through both paths: the field engine's copy must agree.
  const LQuat q{0.0f, 0.70710677f, 0.0f, 0.70710677f};
  LMat full{};
  quatToMatrix(full, q);
  const LMat43 m = vell::quatToMat43(q);
  // Only the 3x3 rotation block is compared; the full matrix's other entries have no counterpart
  // in the 4x3 form.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(m.m[i][j], full.m[i][j]);
  }
}

TEST(FieldMath, TransRotScaleTranslatesThenScales) {
  const LMat43 m = vell::mat43TransRotScale({-2, 0, -3}, kQuatIdentity, {0.5f, 1, 0.25f});
  const struct { LVec3 in, out; } cases[] = {{{2, 5, 3}, {0, 5, 0}}, {{4, 0, 7}, {1, 0, 1}}};
  for (const auto& c : cases) expectClose(mat43Transform(m, c.in), c.out);
}

TEST(FieldMath, TransRotScaleScalesAlongTheRotatedAxes) {
  // Quarter turn about +Y: x goes to -z; the scale of 3 on x then lands on z.
  const LQuat q{0.0f, 0.70710677f, 0.0f, 0.70710677f};
  const LMat43 m = vell::mat43TransRotScale({1, 0, 0}, q, {1, 1, 3});
  // Traced: (1,0,0) plus the translation is (2,0,0), the quarter turn makes it (0,0,-2), and the
  // scale of 3 on z gives (0,0,-6).
  expectClose(mat43Transform(m, {1, 0, 0}), {0, 0, -6});
}

TEST(FieldMath, MultiplyAppliesTheSecondMatrixFirst) {
  LMat43 a{};
  a.m[0][0] = a.m[1][1] = a.m[2][2] = 1;
  a.m[3][0] = 1;
  LMat43 b{};
  b.m[0][0] = b.m[1][1] = b.m[2][2] = 2;
  LMat43 out{};
  vell::mat43Multiply(a, b, out);
  // b first doubles (1,1,1) to (2,2,2), then a adds 1 to x, giving (3,2,2); the opposite order
  // would give (4,2,2).
  expectClose(mat43Transform(out, {1, 1, 1}), {3, 2, 2});
  // Aliased output gives the same.
  vell::mat43Multiply(a, b, a);
  expectClose(mat43Transform(a, {1, 1, 1}), {3, 2, 2});
}

TEST(FieldMath, RotationYQuarterTurn) {
  const float half = 1.5707964f;
  const vell::Mat33 r = vell::mat33RotationY(half);
  // Row vector times matrix: row i of r is where axis i goes.
  const auto apply = [&](const LVec3& p) {
    return LVec3{p.x * r.m[0][0] + p.y * r.m[1][0] + p.z * r.m[2][0],
                 p.x * r.m[0][1] + p.y * r.m[1][1] + p.z * r.m[2][1],
                 p.x * r.m[0][2] + p.y * r.m[1][2] + p.z * r.m[2][2]};
  };
  expectClose(apply({1, 0, 0}), {0, 0, -1});
  expectClose(apply({0, 0, 1}), {1, 0, 0});
  const LMat43 m = vell::mat43RotationY(half);
  expectClose(mat43Transform(m, {1, 0, 0}), {0, 0, -1});
  EXPECT_EQ(m.m[3][0], 0.0f);
}

TEST(FieldMath, SegmentBoxPaddedAndFixedHelpers) {
  FixedVec3 lo{}, hi{};
  vell::segmentBoxPadded(10, {5, 0, -5}, {1, 4, 3}, lo, hi);
  // Each bound is the per-axis min or max of the two ends, widened by the pad: x gives min(5,1) -
  // 10 = -9 and max(5,1) + 10 = 15.
  EXPECT_TRUE(vell::vec3iEqual(lo, {-9, -10, -15}));
  EXPECT_TRUE(vell::vec3iEqual(hi, {15, 14, 13}));
  EXPECT_FALSE(vell::vec3iEqual({1, 2, 3}, {1, 2, 4}));
  // Halves round away from zero.
  const FixedVec3 f = vell::vec3ToFixed(LVec3{0.00048828125f, -0.00048828125f, 1.0f});
  EXPECT_TRUE(vell::vec3iEqual(f, {1, -1, 1024}));
}

}  // namespace
