#pragma once

#include "foundation/math/LVec3.h"
#include "foundation/math/Radians.h"

#include <cmath>
#include <cstdint>
#include <limits>

// World units of the action engines: signed 32-bit integers, 1024 per unit. Every float that
// enters the simulation passes through floatToFixed, so its rounding is part of what replays
// and network peers must agree on.
inline constexpr int32_t kFixedOne = 1024;
// 2^-10: exact, so the back-conversion loses nothing.
inline constexpr float kFixedToFloat = 0.0009765625f;

struct FixedVec2 {
  int32_t x;
  int32_t y;
};

struct FixedVec3 {
  int32_t x;
  int32_t y;
  int32_t z;
};

// p = f * 1024 in single precision; the half is added (or subtracted) in single precision by the
// sign of p and the sum truncated, so halves go away from zero and -0.0 gives 0. The float add
// matters: a value a hair under a half can round up to it. Values beyond the 32-bit range
// saturate and NaN gives 0 (the plain conversion is undefined there).
inline int32_t floatToFixed(float f);
// A value already scaled to fixed-point units (a transformed offset, a sum of positions) rounded
// the same way: halves away from zero, saturated, NaN 0.
inline int32_t roundFixed(float scaled);
FixedVec2 vec2ToFixed(float x, float y);
inline FixedVec3 vec3ToFixed(float x, float y, float z);
inline FixedVec3 vec3ToFixed(const LVec3& v) { return vec3ToFixed(v.x, v.y, v.z); }

inline float fixedToFloat(int32_t value) { return static_cast<float>(value) * kFixedToFloat; }

// Angles: 1/1024 radian, a full turn 6434 (2 pi * 1024 rounded up).
inline constexpr int32_t kAngleFullTurn = 6434;
// 180 / (1024 pi)
inline constexpr float kAngleToDegrees = 0.05595291f;

// Brings an angle into 0..6434 by whole turns, both ends included: 6434 stays 6434 while 12868
// comes to 6434 and 12869 to 1 (subtracting while above 6434, then adding while below 0).
int32_t wrapAngle(int32_t a);

// Degrees from a script to an angle: (degrees * 0.017453292) * 1024 in single precision, rounded
// as floatToFixed rounds. Not wrapped.
int32_t degreesToAngle(float degrees);
float angleToDegrees(int32_t angle);

// The conversions are defined here: the frame steps convert every bullet's spheres and places,
// a few hundred thousand values a second.
namespace fixedpoint_detail {

// Truncation toward zero that stays defined outside the 32-bit range.
inline int32_t truncateSaturated(float value) {
  if (std::isnan(value)) {
    return 0;
  }
  // 2^31 is exactly representable; every float below it truncates into range.
  if (value >= 2147483648.0f) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= -2147483648.0f) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

}  // namespace fixedpoint_detail

inline int32_t roundFixed(float p) {
  if (p >= 0.0f) {
    return fixedpoint_detail::truncateSaturated(p + 0.5f);
  }
  return fixedpoint_detail::truncateSaturated(p - 0.5f);
}

inline int32_t floatToFixed(float f) { return roundFixed(f * 1024.0f); }

inline FixedVec3 vec3ToFixed(float x, float y, float z) {
  return {floatToFixed(x), floatToFixed(y), floatToFixed(z)};
}
