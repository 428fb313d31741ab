#include "model/math/FixedPoint.h"

FixedVec2 vec2ToFixed(float x, float y) { return {floatToFixed(x), floatToFixed(y)}; }

int32_t wrapAngle(int32_t a) {
  // The same results as the two stepping loops, without their run time for far-off values.
  if (a > kAngleFullTurn) {
    a = (a - 1) % kAngleFullTurn + 1;
  }
  if (a < 0) {
    a %= kAngleFullTurn;
    if (a < 0) {
      a += kAngleFullTurn;
    }
  }
  return a;
}

int32_t degreesToAngle(float degrees) {
  // floatToFixed scales by 1024 after this first product, as the conversion is defined.
  return floatToFixed(degrees * kDegreesToRadians);
}

float angleToDegrees(int32_t angle) { return static_cast<float>(angle) * kAngleToDegrees; }
