// The motion-program texts: items separated by blanks, a word optionally followed by "=" and a
// value that is skipped, words compared without the case of ASCII and full-width letters.

#include "engines/rond/bullet/BulletProgram.h"
#include "engines/rond/bullet/BulletRotation.h"
#include "foundation/math/DetMath.h"
#include "foundation/omb/text/ombChar.h"
#include "foundation/omb/text/ombNumber.h"
#include "foundation/omb/text/ombString.h"
#include "foundation/omb/text/ombToken.h"
#include "script/RotationText.h"

#include <climits>
#include <cmath>

namespace rond {
namespace {

class Items {
 public:
  // Null text is read as empty, and the first skip() makes text of only blanks or line ends count
  // as at its end straight away.
  explicit Items(const char16_t* text) : p_(text != nullptr ? text : u"") { skip(); }

  bool atEnd() const { return *p_ == 0; }
  // Peeks at the next item without taking it, so callers can tell optional numbers from the words
  // that follow.
  bool nextStartsWithDigit() const { return ombCharIsDigit(*p_); }

  // The next item, or an empty one at the end.
  const char16_t* next() {
    // Clearing the buffer first means a read past the end yields an empty item, not the previous
    // one; every call reuses the same buffer, so a returned pointer holds only until the next
    // call.
    item_[0] = 0;
    if (atEnd()) return item_;
    p_ = ombStrGetToken(kCapacity, item_, p_, nullptr);
    skip();
    return item_;
  }
  float number() { return float(ombStrToDouble(next(), nullptr)); }
  int32_t integer() {
    const long v = ombStrToLong(next(), nullptr);
    // The clamp keeps wide long values in range; for example, "3000000000" becomes INT_MAX rather
    // than wrapping.
    return int32_t(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
  }

 private:
  static constexpr uint32_t kCapacity = 64;
  // Blanks, invisible units and line ends between items.
  void skip() {
    for (;;) {
      p_ = ombStrSkipBlank(p_);
      // A line end is passed over here, and the loop runs again because more blanks may follow it.
      if (*p_ != u'\n' && *p_ != u'\r') return;
      ++p_;
    }
  }
  const char16_t* p_;
  char16_t item_[kCapacity];
};

bool isWord(const char16_t* item, const char16_t* word) {
  // The length includes the terminator, so the whole item must match: "x" does not match "xz", and
  // "xz" does not match "x".
  return ombStrIsEqualNoCase(item, word, ombStrLength(word) + 1);
}

// Every field except kind keeps BulletOp's default value.
BulletOp withKind(BulletOpKind kind) {
  BulletOp op;
  op.kind = kind;
  return op;
}

}  // namespace

BulletBind makeBulletBind(int32_t program, const LVec3& offset, const std::optional<LVec3>& axis,
                          float degrees, const LVec3& targetOffset) {
  BulletBind bind;
  bind.program = program;
  bind.offset = vec3ToFixed(offset.x, offset.y, offset.z);
  bind.targetOffset = vec3ToFixed(targetOffset.x, targetOffset.y, targetOffset.z);
  // Without an axis, or with an angle under 0.0001 degrees, the rotation keeps its default.
  if (axis && std::fabs(degrees) >= 0.0001f)
    bind.rotation = quatFromAxisAngle(*axis, degrees * kDegreesToRadians);
  return bind;
}

BulletOp parseBulletMove(const char16_t* text) {
  BulletOp op = withKind(BulletOpKind::Move);
  Items items(text);
  const float speed = items.number();
  // A lone number gives a steady speed: "10" gives speed 10, target 10 and step 0, while "10 20
  // 0.5" gives speed 10, target 20 and step 0.5.
  const float target = items.atEnd() ? speed : items.number();
  const float step = items.atEnd() ? 0.0f : items.number();
  op.speed = floatToFixed(speed);
  op.targetSpeed = floatToFixed(target);
  op.speedStep = floatToFixed(step);
  return op;
}

BulletOp parseBulletLockon(const char16_t* text) {
  BulletOp op = withKind(BulletOpKind::Lockon);
  Items items(text);
  op.rate = items.number() * kDegreesToRadians;
  // The limit equals the rate unless a second number follows; a third number is read only after a
  // second one.
  op.limit = op.rate;
  if (items.nextStartsWithDigit()) {
    op.limit = items.number() * kDegreesToRadians;
    if (items.nextStartsWithDigit()) op.change = items.number() * kDegreesToRadians;
  }
  // Every remaining item is checked against the flag words; unknown words are ignored and repeated
  // words change nothing.
  while (!items.atEnd()) {
    const char16_t* word = items.next();
    if (isWord(word, u"continue")) op.lockFlags |= kLockonOpContinue;
    if (isWord(word, u"xz")) op.lockFlags |= kLockonOpXz;
    if (isWord(word, u"rotx")) op.lockFlags |= kLockonOpRotX;
  }
  return op;
}

BulletOp parseBulletRot(const char16_t* text, BulletOpKind kind) {
  BulletOp op = withKind(kind);
  // Text that does not parse yields a default RotationText, so the op still gets added.
  const RotationText r = parseRotationText(text).value_or(RotationText{});
  op.axis = r.axis;
  op.angle = r.degrees * kDegreesToRadians;
  if (r.ranged) {
    // The far end of the axis and the width of the angle's range.
    op.axisRange = {r.axisEnd.x - r.axis.x, r.axisEnd.y - r.axis.y, r.axisEnd.z - r.axis.z};
    op.angleRange = r.degreesRange * kDegreesToRadians;
  }
  return op;
}

BulletOp parseBulletRots(const std::vector<std::u16string>& texts, BulletOpKind kind) {
  // A single text keeps its ranges through parseBulletRot; several texts are composed into one
  // fixed turn with no range.
  if (texts.size() == 1) return parseBulletRot(texts[0].c_str(), kind);
  BulletOp op = withKind(kind);
  LQuat q = kQuatIdentity;
  for (const std::u16string& text : texts) quatMultiply(q, q, rotationTextTurn(text.c_str()));
  const float length = std::sqrt(((q.x * q.x + q.y * q.y) + q.z * q.z) + q.w * q.w);
  // The product is normalised, and w is then clamped to [-1, 1] because rounding can push it just
  // past the domain of acos.
  if (length > 0.0f) q = {q.x / length, q.y / length, q.z / length, q.w / length};
  const float w = q.w > 1.0f ? 1.0f : q.w < -1.0f ? -1.0f : q.w;
  // For example, w = cos 45° gives an angle of 90°, in radians.
  op.angle = 2.0f * detmath::acos(w);
  const LVec3 axis{q.x, q.y, q.z};
  // A near-zero axis means no turn, so the op's axis keeps its default.
  if (!isTinyAxis(axis)) vec3Normalize(op.axis, axis);
  return op;
}

BulletOp parseBulletGenerator(const char16_t* text, BulletOpKind kind) {
  BulletOp op = withKind(kind);
  Items items(text);
  op.interval = items.integer();
  op.count = items.integer();
  // A negative count would run the generator's count-down through the whole integer range.
  if (op.count < 0) op.count = 0;
  // A negative interval is read as 0.
  if (op.interval < 0) op.interval = 0;
  if (kind == BulletOpKind::GenPat) {
    static const char16_t* const kSets[5] = {u"r1", u"r2", u"r3", u"r4", u"r5"};
    op.set = -1;
    // The loop stops at the first set word: "2 3 r3 r1" gives set 2.
    while (!items.atEnd() && op.set < 0) {
      const char16_t* word = items.next();
      for (int i = 0; i < 5; ++i)
        if (isWord(word, kSets[i])) op.set = i;
    }
    // Without a set the pattern has no directions: the op starts no generator.
    if (op.set < 0) op.kind = BulletOpKind::None;
  }
  return op;
}

BulletOp parseBulletCollision(const char16_t* text) {
  BulletOp op = withKind(BulletOpKind::GenColl);
  Items items(text);
  while (!items.atEnd()) {
    const char16_t* word = items.next();
    // Only the first axis word is kept. A later axis word falls through to the exit check, while
    // the word that sets the axis skips it.
    if (op.collAxis == BulletCollAxis::None) {
      if (isWord(word, u"x")) op.collAxis = BulletCollAxis::X;
      if (isWord(word, u"y")) op.collAxis = BulletCollAxis::Y;
      if (isWord(word, u"z")) op.collAxis = BulletCollAxis::Z;
      if (isWord(word, u"xz")) op.collAxis = BulletCollAxis::XOrZ;
      if (op.collAxis != BulletCollAxis::None) continue;
    }
    if (isWord(word, u"exit")) op.collFlags |= kGenCollExit;
  }
  // Without an axis nothing can cut the move it watches: the op starts no generator.
  if (op.collAxis == BulletCollAxis::None) op.kind = BulletOpKind::None;
  return op;
}

void appendBulletEventOps(const BulletEventText& event, std::vector<BulletOp>& ops) {
  // Negative frames are clamped to 0, and every op from one event shares the same frame.
  const int32_t frame = event.frame < 0 ? 0 : event.frame;
  auto add = [&](BulletOp op) {
    op.frame = frame;
    ops.push_back(std::move(op));
  };
  if (!event.move.empty()) add(parseBulletMove(event.move.c_str()));
  if (!event.lockon.empty()) add(parseBulletLockon(event.lockon.c_str()));
  // A single rot text takes precedence over a rots list, and the same holds for drot below.
  if (event.rot)
    add(parseBulletRot(event.rot->c_str(), BulletOpKind::Rot));
  else if (event.rots)
    add(parseBulletRots(*event.rots, BulletOpKind::Rot));
  if (event.drot)
    add(parseBulletRot(event.drot->c_str(), BulletOpKind::Drot));
  else if (event.drots)
    add(parseBulletRots(*event.drots, BulletOpKind::Drot));
  if (event.rotYTop) add(withKind(BulletOpKind::RotYTop));
  // Generators spawn only through binds, so without any binds the generator texts are ignored.
  if (event.binds.empty()) return;
  auto addGenerator = [&](BulletOp op) {
    // Each generator op gets its own copy of the event's binds.
    op.binds = event.binds;
    add(std::move(op));
  };
  if (!event.genRand.empty())
    addGenerator(parseBulletGenerator(event.genRand.c_str(), BulletOpKind::GenRand));
  if (!event.genSet.empty())
    addGenerator(parseBulletGenerator(event.genSet.c_str(), BulletOpKind::GenSet));
  if (!event.genPat.empty())
    addGenerator(parseBulletGenerator(event.genPat.c_str(), BulletOpKind::GenPat));
  if (!event.genColl.empty()) addGenerator(parseBulletCollision(event.genColl.c_str()));
}

}  // namespace rond
