#pragma once

// Angles in radians, single precision, and the one conversion from degrees every script-facing
// native uses.

inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kDegreesToRadians = 0.017453292f;
inline constexpr float kRadiansToDegrees = 57.29578f;

// Into [0, 2 pi] by whole turns; a value that is not finite gives 0.
float wrapRadians(float angle);
