// The math natives of the root table: floats in and out (integers accepted where a float is
// expected), angles in degrees.
#include "foundation/math/DetMath.h"
#include "foundation/math/Radians.h"
#include "script/ScriptAngle.h"
#include "script/ScriptBaseNatives.h"
#include "script/ScriptNative.h"

#include <cmath>
#include <cstdint>

namespace {

// |value| for numbers of either kind (the most negative integer stays itself); 0 otherwise.
ScriptObject mathGetAbsolute(HSQUIRRELVM vm, ScriptObject value) {
  // Integers and floats keep their kind; any other value gives integer 0.
  switch (value.getType()) {
    case OT_FLOAT:
      return ScriptObject::newFloat(vm, std::fabs(value.toFloat()));
    case OT_INTEGER: {
      const int32_t n = value.toInteger();
      return ScriptObject::newInteger(
          vm, n < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(n)) : n);
    }
    default:
      return ScriptObject::newInteger(vm, 0);
  }
}

// A float rounded half away from zero to an integer, saturating outside the integer range (NaN
// gives 0); any other value unchanged.
ScriptObject mathRound(HSQUIRRELVM vm, ScriptObject value) {
  // Integers and non-numbers pass through unchanged, so an integer argument stays an integer.
  if (value.getType() != OT_FLOAT) {
    return value;
  }
  const float f = value.toFloat();
  // Adding plus or minus 0.5 and then truncating toward zero rounds half away from zero: 2.5
  // becomes 3.0 and then 3, and -2.5 becomes -3.0 and then -3.
  const float shifted = f >= 0.0f ? f + 0.5f : f - 0.5f;
  int32_t rounded = 0;
  // 2147483648.0f is 2^31, one above INT32_MAX. Comparing before the cast keeps out-of-range
  // values away from a conversion whose result would be undefined. NaN fails both comparisons and
  // the isnan test, so it leaves 0.
  if (shifted >= 2147483648.0f) {
    rounded = INT32_MAX;
  } else if (shifted <= -2147483648.0f) {
    rounded = INT32_MIN;
  } else if (!std::isnan(shifted)) {
    rounded = static_cast<int32_t>(shifted);
  }
  return ScriptObject::newInteger(vm, rounded);
}

float mathRoundAngle360(float degrees) { return scriptWrapAngle(degrees, 0.0f, 360.0f, 360.0f); }

float mathRoundAngle180(float degrees) { return scriptWrapAngle(degrees, -180.0f, 180.0f, 360.0f); }

float mathPow(float base, float exponent) { return detmath::pow(base, exponent); }

float mathSqrt(float value) { return std::sqrt(value); }

float mathRcp(float value) { return 1.0f / value; }

// Angles are converted from degrees to radians before each detmath call, and the inverse functions
// convert their radian results back, so scripts use degrees both ways.
float mathSin(float degrees) { return detmath::sin(degrees * kDegreesToRadians); }

float mathCos(float degrees) { return detmath::cos(degrees * kDegreesToRadians); }

float mathTan(float degrees) { return detmath::tan(degrees * kDegreesToRadians); }

float mathAsin(float value) { return detmath::asin(value) * kRadiansToDegrees; }

float mathAcos(float value) { return detmath::acos(value) * kRadiansToDegrees; }

float mathAtan(float value) { return detmath::atan(value) * kRadiansToDegrees; }

float mathAtan2(float a, float b) { return detmath::atan2(a, b) * kRadiansToDegrees; }

}  // namespace

// The function-local static array is built on the first call, and the returned span refers to it
// from then on. Its order is the order in which registerNatives registers these natives.
std::span<const ScriptNativeEntry> scriptMathNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"mathGetAbsolute", &mathGetAbsolute),
      scriptNative(u"mathRound", &mathRound),
      scriptNative(u"mathRoundAngle360", &mathRoundAngle360),
      scriptNative(u"mathRoundAngle180", &mathRoundAngle180),
      scriptNative(u"mathPow", &mathPow),
      scriptNative(u"mathSqrt", &mathSqrt),
      scriptNative(u"mathRcp", &mathRcp),
      scriptNative(u"mathSin", &mathSin),
      scriptNative(u"mathCos", &mathCos),
      scriptNative(u"mathTan", &mathTan),
      scriptNative(u"mathAsin", &mathAsin),
      scriptNative(u"mathAcos", &mathAcos),
      scriptNative(u"mathAtan", &mathAtan),
      scriptNative(u"mathAtan2", &mathAtan2),
  };
  return natives;
}
