/*
 * Checks the fixed-point conversions of FixedPoint.h case by case, each table streaming its input
 * on failure so that the wrong case is named: rounding of already scaled values, float-to-fixed
 * conversion with its saturation and NaN handling, per-component vector conversion, angle wrapping
 * against the stepping loops that define it, and degree conversion in single precision.
 */
#include "model/math/FixedPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The saturation limits that floatToFixed returns for values at or beyond 2^31 after scaling, and
// for infinities.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// One input and its expected result, shared by the float-to-fixed tables below.
struct FixedCase {
  float in;
  int32_t out;
};

// 0.49999997f shows the single-precision add: 0.49999997f + 0.5f rounds to 1.0f, which truncates
// to 1. 3e10f is far past 2^31, so it saturates without being scaled.
TEST(FixedPointTest, ScaledValuesRoundHalfAwayFromZero) {
  struct Case {
    float f;
    int32_t r;
  } cases[] = {{0.5f, 1},   {-0.5f, -1}, {0.49999997f, 1},    {1.4f, 1},
               {-2.5f, -3}, {-0.0f, 0},  {3e10f, 2147483647}, {-3e10f, -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(roundFixed(c.f), c.r) << c.f;
}

}  // namespace

// Each case traces p = in * 1024, then p ± 0.5 truncated; for example 2^-11 scales to exactly 0.5,
// and 0.5 + 0.5 gives 1.
TEST(FixedPointTest, FloatToFixedRoundsHalvesAwayFromZero) {
  const FixedCase cases[] = {
      {1.5f, 1536},
      {-0.0007f, -1},  // -0.7168 - 0.5 truncates to -1
      {0.0004f, 0},
      {0.00048828125f, 1},
      {-0.00048828125f, -1},
      {0.0f, 0},
      {-0.0f, 0},
      {-2.25f, -2304},
      // 0.5 - 2^-25 scaled back: the single-precision sum with 0.5 rounds (to even) up to 1.0,
      // where a double sum would stay below and truncate to 0.
      {(0.5f - 0x1p-25f) / 1024.0f, 1},
      {-(0.5f - 0x1p-25f) / 1024.0f, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(floatToFixed(c.in), c.out) << c.in;
  }
}

// 3.0e6 scales to about 3.07e9, above 2^31, so it saturates; the two 2^21 cases pin the exact
// boundary.
TEST(FixedPointTest, FloatToFixedSaturatesOutOfRangeAndNan) {
  const FixedCase cases[] = {
      {3.0e6f, kMax},
      {-3.0e6f, kMin},
      {INFINITY, kMax},
      {-INFINITY, kMin},
      {NAN, 0},
      // 2^21 * 1024 = 2^31 is one past the largest value.
      {2097152.0f, kMax},
      {-2097152.0f, kMin},
      // The largest float below 2^21 still converts exactly.
      {2097151.875f, 2147483520},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(floatToFixed(c.in), c.out) << c.in;
  }
}

// -0.0007f scales to -0.7168, and -0.7168 - 0.5 truncates to -1; 0.0004f scales to 0.4096, and
// 0.4096 + 0.5 truncates to 0.
TEST(FixedPointTest, VectorsConvertEachComponent) {
  const FixedVec2 v2 = vec2ToFixed(1.5f, -0.0007f);
  EXPECT_EQ(v2.x, 1536);
  EXPECT_EQ(v2.y, -1);
  const FixedVec3 v3 = vec3ToFixed(0.25f, -1.0f, 0.0004f);
  EXPECT_EQ(v3.x, 256);
  EXPECT_EQ(v3.y, -1024);
  EXPECT_EQ(v3.z, 0);
  EXPECT_EQ(fixedToFloat(-1536), -1.5f);
}

// The range is closed but not symmetric: 6434 stays 6434, yet -6434 goes to 0, because the
// stepping loops stop as soon as a value is no longer below 0.
TEST(FixedPointTest, WrapAngleKeepsTheClosedRange) {
  const struct {
    int32_t in;
    int32_t out;
  } cases[] = {
      // clang-format off
      {0, 0},          {6434, 6434},     {6435, 1},         {-1, 6433},
      {-6434, 0},      {-6435, 6433},    {12868, 6434},     {12869, 1},
      {3217, 3217},    {-12868, 0},      {kMax, 1033},      {kMin, 5400},
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrapAngle(c.in), c.out) << c.in;
  }
}

// Steps of 7 from -25739 to 25739 cross every turn boundary, comparing against the loops in both
// directions.
TEST(FixedPointTest, WrapAngleMatchesStepping) {
  // The stepping loops are the definition; compare across several turns either way.
  for (int32_t a = -4 * kAngleFullTurn - 3; a <= 4 * kAngleFullTurn + 3; a += 7) {
    int32_t expected = a;
    while (expected > kAngleFullTurn) expected -= kAngleFullTurn;
    while (expected < 0) expected += kAngleFullTurn;
    ASSERT_EQ(wrapAngle(a), expected) << a;
  }
}

// 90 * 0.017453292 * 1024 gives 1608.4955 in single precision, and adding 0.5 truncates to 1608;
// no case is wrapped, so 360 stays 6434.
TEST(FixedPointTest, DegreesConvertInSinglePrecision) {
  const struct {
    float degrees;
    int32_t angle;
  } cases[] = {
      {90.0f, 1608},  // the single-precision product is 1608.4955
      {180.0f, 3217}, {360.0f, 6434}, {-90.0f, -1608}, {0.0f, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(degreesToAngle(c.degrees), c.angle) << c.degrees;
  }
  EXPECT_FLOAT_EQ(angleToDegrees(1608), 89.97228f);
  // Exact equality: angleToDegrees must be the single float product with kAngleToDegrees, with no
  // other rounding.
  EXPECT_EQ(angleToDegrees(1608), 1608.0f * 0.05595291f);
}
