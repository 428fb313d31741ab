#include "script/RotationText.h"

#include "foundation/math/Radians.h"
#include "foundation/omb/text/ombNumber.h"
#include "foundation/omb/text/ombToken.h"

#include <cmath>

namespace {

// Blanks, invisible units and line ends: a text written over several lines reads like one line.
const char16_t* skipSeparators(const char16_t* p) {
  for (;;) {
    p = ombStrSkipBlank(p);
    if (*p != u'\n' && *p != u'\r') return p;
    ++p;
  }
}

class Numbers {
 public:
  explicit Numbers(const char16_t* text) : p_(skipSeparators(text)) {}
  bool atEnd() const { return *p_ == 0; }
  float next() {
    if (atEnd()) return 0.0f;
    const float value = static_cast<float>(ombStrToDouble(p_, nullptr));
    const char16_t* q = ombStrSkipToken(p_, nullptr);
    // A unit that starts no token (a lone line end) is passed over, so reading always moves on.
    if (q == p_) ++q;
    p_ = skipSeparators(q);
    return value;
  }

 private:
  const char16_t* p_;
};

}  // namespace

std::optional<RotationText> parseRotationText(const char16_t* text) {
  if (text == nullptr) return std::nullopt;
  Numbers numbers(text);
  if (numbers.atEnd()) return std::nullopt;
  RotationText r;
  r.axis.x = numbers.next();
  r.axis.y = numbers.next();
  r.axis.z = numbers.next();
  r.degrees = numbers.next();
  if (!numbers.atEnd()) {
    r.ranged = true;
    r.axisEnd.x = numbers.next();
    r.axisEnd.y = numbers.next();
    r.axisEnd.z = numbers.next();
    r.degreesRange = numbers.next();
  }
  return r;
}

LQuat rotationTextTurn(const RotationText& rotation) {
  const LVec3& a = rotation.axis;
  if (std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z) < kRotationAxisEpsilon) {
    return kQuatIdentity;
  }
  return quatFromAxisAngle(a, wrapRadians(rotation.degrees * kDegreesToRadians));
}

LQuat rotationTextTurn(const char16_t* text) {
  const std::optional<RotationText> rotation = parseRotationText(text);
  return rotation ? rotationTextTurn(*rotation) : kQuatIdentity;
}
