#pragma once

#include "model/math/FixedPoint.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// Arithmetic on world positions that cannot overflow. Map vertices and bounds come from the
// map file and positions, radii and heights from scripts, so any of them may lie anywhere in the
// 32-bit range: their differences are taken in 64 bits and sums meant to be positions are held
// to the range. Where nothing overflows, every result is what plain 32-bit arithmetic gives.
namespace vell {

inline int32_t fixedClamp(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
// a + b and a - b held to the 32-bit range.
inline int32_t fixedAdd(int32_t a, int64_t b) { return fixedClamp(int64_t{a} + b); }
inline int32_t fixedSub(int32_t a, int64_t b) { return fixedClamp(int64_t{a} - b); }
inline FixedVec3 fixedAdd(const FixedVec3& a, const FixedVec3& b) {
  return {fixedAdd(a.x, b.x), fixedAdd(a.y, b.y), fixedAdd(a.z, b.z)};
}
inline FixedVec3 fixedSub(const FixedVec3& a, const FixedVec3& b) {
  return {fixedSub(a.x, b.x), fixedSub(a.y, b.y), fixedSub(a.z, b.z)};
}
// (to - from) in world units, the difference taken exactly before it becomes a float.
inline float fixedDelta(int32_t to, int32_t from) {
  return static_cast<float>(int64_t{to} - from) * kFixedToFloat;
}
// (a + b) in world units, the sum taken exactly before it becomes a float.
inline float fixedSumToFloat(int32_t a, int32_t b) {
  return static_cast<float>(int64_t{a} + b) * kFixedToFloat;
}

// a + b for angles in 1/1024 radian: a sum beyond the 32-bit range is first brought back by
// whole turns (wrapAngle then gives the same angle as for the exact sum).
inline int32_t angleAdd(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + b;
  if (sum == static_cast<int32_t>(sum)) return static_cast<int32_t>(sum);
  return static_cast<int32_t>(sum % kAngleFullTurn);
}

}  // namespace vell
