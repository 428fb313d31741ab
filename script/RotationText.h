#pragma once

#include "foundation/math/LQuat.h"
#include "foundation/math/LVec3.h"

#include <optional>

// The rotation texts scripts give both action engines ("rot", "rots", "drot" of effects and
// bullet motions): "x y z degrees", an axis and an angle about it, optionally followed by
// "x2 y2 z2 w", the far end of the axis and the width of the angle's range.
//
// Numbers are separated by blanks (tab, space, U+3000, invisible units) and line ends. Each is
// read as a decimal number from where it starts (sign, digits, fraction, exponent) and the rest
// of its token is then skipped whole, with an "= value" part after it: "1e" reads 1, "x" and a
// quoted number read 0, and none of them shifts the numbers after it. Missing numbers read 0.
struct RotationText {
  LVec3 axis{};  // as written, not normalised
  float degrees = 0.0f;
  bool ranged = false;  // the second group was given (its missing numbers read 0)
  LVec3 axisEnd{};
  float degreesRange = 0.0f;
};

// The text's numbers; nothing for a null text or one of blanks only.
std::optional<RotationText> parseRotationText(const char16_t* text);

// Below this the sum of an axis' magnitudes counts as no axis.
inline constexpr float kRotationAxisEpsilon = 0.000001f;

// The turn of a text: the rotation about the normalised axis by the angle in radians brought
// into [0, 2 pi]. An axis of (nearly) zero length, an empty text and a null one turn nothing
// (the identity), so a product of turns stays a unit rotation.
LQuat rotationTextTurn(const RotationText& rotation);
LQuat rotationTextTurn(const char16_t* text);
