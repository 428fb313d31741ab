#pragma once

// Angles of the base natives: degrees for the scripts, single precision throughout (the
// constants in foundation/math/Radians.h).

// Brings a value into [low, high] by whole turns: while above `high` a turn is subtracted, while
// below `low` one is added, so an exact upper end stays (360 and 720 both give 360 for 0..360).
// Values too far out for stepping to be exact or to end (huge or infinite) are first reduced
// with fmod; an infinite value or NaN gives NaN.
float scriptWrapAngle(float value, float low, float high, float turn);
