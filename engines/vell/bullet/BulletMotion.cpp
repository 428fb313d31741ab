/*
 * Turns the key-frame records of a bullet motion into a list of timed events, and runs those
 * events on a bullet's motion state each frame. BulletMotion::parse reads each key frame's move,
 * lock-on, rotation, turn, rotYTop and generator texts into MotionEvents, with the frame's bind
 * records parsed once into BulletBinds. runMotionEvents applies every event whose frame has come
 * and then steers towards a lock-on target. moveBullet and approachSpeed advance the position and
 * the fixed-point speed. runGenerator spawns children through a ChildSpawner, using spawnChild and
 * the direction patterns. Every random draw goes through the OMB_RANDOM it is given, in a fixed
 * order.
 */
#include "engines/vell/bullet/BulletMotion.h"

#include "engines/vell/FixedArith.h"
#include "foundation/math/DetMath.h"
#include "foundation/math/LMat.h"
#include "foundation/math/LQuat.h"
#include "foundation/math/Radians.h"
#include "foundation/omb/text/ombChar.h"
#include "foundation/omb/text/ombNumber.h"
#include "foundation/omb/text/ombString.h"
#include "foundation/omb/text/ombToken.h"
#include "model/math/EngineRandom.h"
#include "model/math/FixedPoint.h"
#include "script/RotationText.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vell {
namespace {

// The threshold below which angles, axes and sines are treated as zero.
constexpr float kEpsilon = 0.000001f;

// Blanks and line ends.
const char16_t* skipBlanks(const char16_t* p) {
  // Blank skipping alternates with stepping over one line-end unit, so runs of "\r\n" and empty
  // lines between values are passed too.
  for (;;) {
    p = ombStrSkipBlank(p);
    if (*p != u'\n' && *p != u'\r') return p;
    ++p;
  }
}

// A cursor over one text: numbers read from the current position, tokens skipped whole (with
// their "= value" part).
class Text {
 public:
  // A null text reads as an empty one.
  explicit Text(const char16_t* text) : p_(skipBlanks(text != nullptr ? text : u"")) {}
  bool atEnd() const { return *p_ == 0; }
  bool startsWithDigit() const { return ombCharIsDigit(*p_); }
  void skip() {
    const char16_t* q = ombStrSkipToken(p_, nullptr);
    // When the token skipper does not move on a non-terminator, one unit is stepped over. The
    // cursor therefore always advances, and loops that run until atEnd finish.
    if (q == p_ && *q != 0) ++q;
    p_ = skipBlanks(q);
  }
  float number() {
    // At the end, a missing value reads as 0 and the cursor does not move.
    if (atEnd()) return 0.0f;
    const float v = float(ombStrToDouble(p_, nullptr));
    skip();
    return v;
  }
  int32_t integer() {
    if (atEnd()) return 0;
    const long v = ombStrToLong(p_, nullptr);
    skip();
    // A long that is out of range is clamped rather than truncated. Where long is 64-bit,
    // "3000000000" gives INT_MAX.
    return int32_t(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
  }
  // The next word (at most 31 units), empty at the end.
  const char16_t* word() {
    word_[0] = 0;
    if (atEnd()) return word_;
    ombStrParseToken(p_, nullptr, word_, kWord, true);
    skip();
    return word_;
  }

 private:
  static constexpr uint32_t kWord = 32;
  const char16_t* p_;
  char16_t word_[kWord];
};

// A null text, or one made only of blanks and line ends, counts as empty.
bool isEmpty(const char16_t* text) { return Text(text).atEnd(); }

bool isWord(const char16_t* item, const char16_t* word) {
  // The comparison runs one unit past the word, so it includes the terminator and the whole item
  // must match, ignoring case: "xz" matches "XZ" but not "xzy".
  return ombStrIsEqualNoCase(item, word, ombStrLength(word) + 1);
}

LVec3 scaled(const LVec3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
LVec3 added(const LVec3& a, const LVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
bool isZero(const LVec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

float clampedAcos(float dot) {
  // Rounding can push a dot product of unit vectors just outside [-1, 1], and those cases are
  // clamped to the end angles.
  if (dot >= 1.0f) return 0.0f;
  if (dot <= -1.0f) return kPi;
  return detmath::acos(dot);
}

LVec3 axisOf(const LQuat& q, int row) {
  LMat m;
  quatToMatrix(m, q);
  // Callers use row 2 as the bullet's forward axis, row 1 as its up axis and row 0 as its x axis.
  return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

// x y z angle [x2 y2 z2 [a]] for one text; for several, the product of each text's rotation.
bool parseRotation(const std::vector<const char16_t*>& texts, RandomRotation& out) {
  // Resetting first means a failed parse leaves the default rotation.
  out = RandomRotation{};
  // A single text keeps its ranges, so each draw differs. Several texts fold into one fixed
  // product with no range.
  if (texts.size() == 1) {
    const std::optional<RotationText> r = parseRotationText(texts[0]);
    if (!r) return false;
    out.axisBase = r->axis;
    out.angleBase = r->degrees * kDegreesToRadians;
    if (r->ranged) {
      // The range is stored as end minus start, so a draw of base + t × range moves from the start
      // towards the end.
      out.axisRange = {r->axisEnd.x - r->axis.x, r->axisEnd.y - r->axis.y,
                       r->axisEnd.z - r->axis.z};
      out.angleRange = r->degreesRange * kDegreesToRadians;
    }
    return true;
  }
  LQuat product = kQuatIdentity;
  bool any = false;
  for (const char16_t* text : texts) {
    const std::optional<RotationText> r = parseRotationText(text);
    if (!r) continue;
    quatMultiply(product, product, rotationTextTurn(*r));
    any = true;
  }
  if (!any) return false;
  const float len = std::sqrt(product.x * product.x + product.y * product.y +
                              product.z * product.z + product.w * product.w);
  // The product is normalised so that w is a true cosine before acos.
  if (len > 0.0f) product = {product.x / len, product.y / len, product.z / len, product.w / len};
  const float w = product.w > 1.0f ? 1.0f : product.w < -1.0f ? -1.0f : product.w;
  const float half = detmath::acos(w);
  const float s = detmath::sin(half);
  // Axis and angle are recovered from the quaternion. For 90° about y, q = (0, 0.7071, 0, 0.7071):
  // half = π/4, s = 0.7071, axis = (0, 1, 0), angle = π/2.
  out.angleBase = 2.0f * half;
  // A product without a turn (w = +-1) has no axis: it stays zero, which draws the identity,
  // rather than dividing by a zero sine.
  if (std::fabs(s) >= kEpsilon) out.axisBase = {product.x / s, product.y / s, product.z / s};
  return true;
}

BulletBind parseBind(const BindRecord& record) {
  BulletBind bind;
  bind.motion = record.motion;
  bind.flags = uint32_t(record.flags);
  // Reads three numbers as the base, and a further three as the end of the range. "1 2 3 4 6 8"
  // gives base (1, 2, 3) and range (3, 4, 5). A missing number reads as 0.
  auto triple = [](const char16_t* text, LVec3& base, LVec3& range) {
    Text t(text);
    base.x = t.number();
    base.y = t.number();
    base.z = t.number();
    if (t.atEnd()) return;
    const float x2 = t.number(), y2 = t.number(), z2 = t.number();
    range = {x2 - base.x, y2 - base.y, z2 - base.z};
  };
  triple(record.position, bind.positionBase, bind.positionRange);
  // The result is ignored; a failed parse leaves the default rotation in the bind.
  parseRotation(record.rotations, bind.rotation);
  triple(record.targetOffset, bind.targetOffsetBase, bind.targetOffsetRange);
  // Without kBindAngle the child turns freely. Without kBindTimeout it gets -1, which is the value
  // Launch uses for the motion's own timeout.
  bind.trackRotLimit = (bind.flags & kBindAngle) != 0 ? record.trackRotLimit : kFullTrackRotLimit;
  bind.timeout = (bind.flags & kBindTimeout) != 0 ? record.timeout : -1;
  return bind;
}

float draw(OMB_RANDOM* random) { return randomFloat(random); }

LVec3 drawVector(const LVec3& base, const LVec3& range, OMB_RANDOM* random) {
  LVec3 v;
  // The draws are taken in x, y, z order, so the random sequence consumed is always the same.
  v.x = base.x + draw(random) * range.x;
  v.y = base.y + draw(random) * range.y;
  v.z = base.z + draw(random) * range.z;
  return v;
}

// The lock-on turn towards `aim`; false when there is none.
bool lockonTurn(const BulletMotionState& state, const LVec3& aim, LQuat& q, LVec3& direction) {
  LVec3 d;
  // The unit direction from the bullet to the aim point.
  vec3Normalize(d, vec3Subtract(aim, state.position));
  // The raw direction is handed back before the plane restrictions below. runMotionEvents compares
  // it against the stored reference.
  direction = d;
  if ((state.flags & kBulletLockXz) != 0) {
    // In XZ mode the vertical part is dropped, so the bullet turns only horizontally.
    d.y = 0.0f;
    vec3Normalize(d, d);
  }
  if ((state.flags & kBulletLockRotX) != 0) {
    const LVec3 x = axisOf(state.rotation, 0);
    // In RotX mode the part along the bullet's x axis is removed, so the turn stays in the
    // bullet's own y-z plane.
    d = vec3Subtract(d, scaled(x, vec3Dot(d, x)));
    vec3Normalize(d, d);
  }
  const LVec3 f = axisOf(state.rotation, 2);
  float a = clampedAcos(vec3Dot(f, d));
  LVec3 axis{0.0f, 0.0f, 1.0f};
  if (isZero(d)) {
    // On the aim point itself there is no direction to turn to.
    a = 0.0f;
  } else if (std::fabs(a) >= kEpsilon) {
    vec3Normalize(axis, vec3Cross(f, d));
    // Straight away from the aim the cross product vanishes: turn about the bullet's up axis
    // so that the turn stays a unit rotation.
    if (isZero(axis)) axis = axisOf(state.rotation, 1);
  } else {
    a = 0.0f;
  }
  // The turn is limited to ±rate each frame. Needing 0.5 rad with a rate of 0.1 gives 0.1 now and
  // the rest on later frames.
  if (a > state.rate) a = state.rate;
  if (a < -state.rate) a = -state.rate;
  float s, c;
  detmath::sincos(a * 0.5f, &s, &c);
  // A unit quaternion built from the half-angle of the limited turn.
  q = {axis.x * s, axis.y * s, axis.z * s, c};
  if ((state.flags & kBulletLockStrict) != 0) {
    const LVec3 u = axisOf(state.rotation, 1);
    const LVec3 f2 = rotateVector(q, f);
    const LVec3 u2 = rotateVector(q, u);
    // v is the old up axis made perpendicular to the turned forward axis. The roll about f2 by the
    // angle between v and the turned up u2 takes the sign that brings u2 closer to v, which keeps
    // the bullet upright.
    const LVec3 v = vec3Cross(vec3Cross(f2, u), f2);
    const float b = clampedAcos(vec3Dot(v, u2));
    float sb, cb;
    detmath::sincos(b * 0.5f, &sb, &cb);
    const LQuat plus{f2.x * sb, f2.y * sb, f2.z * sb, cb};
    const LQuat minus{-f2.x * sb, -f2.y * sb, -f2.z * sb, cb};
    const LQuat& roll =
        vec3Dot(rotateVector(plus, u2), v) >= vec3Dot(rotateVector(minus, u2), v) ? plus : minus;
    // The roll is applied after the turn, about the new forward axis.
    quatMultiply(q, roll, q);
  }
  return true;
}

void applyEvent(BulletMotionState& state, const MotionEvent& e, LQuat& extra, OMB_RANDOM* random) {
  switch (e.kind) {
    case MotionEventKind::Move:
      // The values are fixed point and are taken as they are; approachSpeed moves speed towards
      // speedLimit.
      state.speed = e.speed;
      state.speedLimit = e.speedLimit;
      state.acceleration = e.acceleration;
      break;
    case MotionEventKind::Lockon:
      // Lock-on mode flags are only ever added by later events. They are cleared by
      // runMotionEvents when the lock-on ends.
      state.flags |= kBulletLockActive;
      if ((e.lockonFlags & kLockonContinue) != 0) state.flags |= kBulletLockContinue;
      if ((e.lockonFlags & kLockonXz) != 0) state.flags |= kBulletLockXz;
      if ((e.lockonFlags & kLockonRotX) != 0) state.flags |= kBulletLockRotX;
      if ((e.lockonFlags & kLockonStrict) != 0) state.flags |= kBulletLockStrict;
      // Each rate is scaled by the launch's lockon bias, which is 1 by default.
      state.rate = e.rate * state.lockonBias;
      state.rateLimit = e.rateLimit * state.lockonBias;
      state.rateAcceleration = e.rateAcceleration * state.lockonBias;
      break;
    case MotionEventKind::Rot:
      // Rot fills a one-frame extra rotation, while Drot sets a turn applied on every frame from
      // now on.
      extra = drawRotation(e.rotation, random);
      break;
    case MotionEventKind::Drot:
      state.turn = drawRotation(e.rotation, random);
      break;
    case MotionEventKind::RotYTop: {
      const LVec3 v = axisOf(state.rotation, 1);
      const LVec3 up{0.0f, 1.0f, 0.0f};
      const LVec3 axis = vec3Cross(v, up);
      // Nothing is done when the up axis is already parallel or opposite to world up, because the
      // cross product then gives no axis.
      if (std::fabs(axis.x) + std::fabs(axis.y) + std::fabs(axis.z) < kEpsilon) break;
      // Turning by the angle between the axes, about their cross product, brings the bullet's up
      // axis onto world up.
      quatMultiply(state.rotation, quatFromAxisAngle(axis, clampedAcos(vec3Dot(v, up))),
                   state.rotation);
      break;
    }
    case MotionEventKind::GenRand:
    case MotionEventKind::GenSet:
    case MotionEventKind::GenPat:
      // A generator event without binds, or with a count of 0 or less, stops any running
      // generator.
      if (!e.binds.empty() && e.count > 0) {
        state.generator = e.kind;
        state.count = e.count;
        state.interval = e.interval;
        // With the countdown at 0, the first spawn comes on the generator's first run.
        state.countdown = 0;
        state.binds = e.binds.data();
        state.bindCount = uint32_t(e.binds.size());
        state.cursor = e.kind == MotionEventKind::GenPat ? e.pattern : 0;
      } else {
        state.generator = MotionEventKind::None;
      }
      break;
    case MotionEventKind::GenColl:
    case MotionEventKind::GenTimeout:
      if (!e.binds.empty()) {
        state.generator = e.kind;
        // GenColl keeps its reaction index in interval and its exit flag in countdown, while
        // GenTimeout keeps its child count in count.
        state.count = e.kind == MotionEventKind::GenTimeout ? e.count : 0;
        state.interval = e.kind == MotionEventKind::GenColl ? e.interval : 0;
        state.countdown = e.kind == MotionEventKind::GenColl ? e.count : 0;
        state.binds = e.binds.data();
        state.bindCount = uint32_t(e.binds.size());
        state.cursor = 0;
      } else {
        state.generator = MotionEventKind::None;
      }
      break;
    case MotionEventKind::None:
      break;
  }
}

LQuat turnOnto(LVec3 d) {
  vec3Normalize(d, d);
  if (std::fabs(d.x) < 0.001f && std::fabs(d.y) < 0.001f) {
    // Near the z axis the cross product below vanishes: +z needs no turn, and -z turns half a
    // circle about y.
    if (d.z >= 0.999f) return kQuatIdentity;
    if (d.z <= -0.999f) return quatFromAxisAngle({0.0f, 1.0f, 0.0f}, kPi);
  }
  LVec3 axis;
  vec3Normalize(axis, vec3Cross({0.0f, 0.0f, 1.0f}, d));
  // Turns +z onto d. For d = (1, 0, 0) the axis is z × x = (0, 1, 0) and the angle is acos(0) =
  // π/2.
  return quatFromAxisAngle(axis, clampedAcos(d.z));
}

}  // namespace

std::vector<MotionEvent> BulletMotion::parse(const std::vector<KeyFrameRecord>& keyFrames) {
  std::vector<MotionEvent> events;
  // Events keep the key frames' order. runMotionEvents stops at the first event whose frame has
  // not come, so key frames given in rising frame order each run on their own frame. Within one
  // key frame the events apply in the order added here.
  for (const KeyFrameRecord& k : keyFrames) {
    auto add = [&](MotionEventKind kind) -> MotionEvent& {
      events.emplace_back();
      events.back().frame = k.frame;
      events.back().kind = kind;
      return events.back();
    };
    if (!isEmpty(k.move)) {
      Text t(k.move);
      const float speed = t.number();
      // "5" gives a speed and limit of 5 with no acceleration. "5 10 0.5" starts at 5 and
      // accelerates by 0.5 towards 10.
      const float limit = t.atEnd() ? speed : t.number();
      const float acceleration = t.number();
      MotionEvent& e = add(MotionEventKind::Move);
      e.speed = floatToFixed(speed);
      e.speedLimit = floatToFixed(limit);
      e.acceleration = floatToFixed(acceleration);
    }
    if (!isEmpty(k.lockon)) {
      Text t(k.lockon);
      MotionEvent& e = add(MotionEventKind::Lockon);
      e.rate = t.number() * kDegreesToRadians;
      // The limit defaults to the rate. More numbers are read only while the next token starts
      // with a digit, so the mode words can follow.
      e.rateLimit = e.rate;
      if (t.startsWithDigit()) {
        e.rateLimit = t.number() * kDegreesToRadians;
        if (t.startsWithDigit()) e.rateAcceleration = t.number() * kDegreesToRadians;
      }
      // Words that are not recognised are passed over without effect.
      while (!t.atEnd()) {
        const char16_t* w = t.word();
        if (isWord(w, u"continue"))
          e.lockonFlags |= kLockonContinue;
        else if (isWord(w, u"xz"))
          e.lockonFlags |= kLockonXz;
        else if (isWord(w, u"rotx"))
          e.lockonFlags |= kLockonRotX;
        else if (isWord(w, u"strict"))
          e.lockonFlags |= kLockonStrict;
      }
    }
    RandomRotation rotation;
    // The same RandomRotation is reused, since parseRotation resets it before it fills it.
    if (parseRotation(k.rotations, rotation)) add(MotionEventKind::Rot).rotation = rotation;
    if (parseRotation(k.turns, rotation)) add(MotionEventKind::Drot).rotation = rotation;
    if (k.rotYTop) add(MotionEventKind::RotYTop);
    // Generators need binds, so a key frame without binds gets no generator event.
    if (k.binds.empty()) continue;
    std::vector<BulletBind> binds;
    // The binds are parsed once and copied into every generator event of this key frame.
    for (const BindRecord& b : k.binds) binds.push_back(parseBind(b));
    if (!isEmpty(k.genRand) || !isEmpty(k.genSet) || !isEmpty(k.genPat)) {
      const char16_t* texts[3] = {k.genRand, k.genSet, k.genPat};
      const MotionEventKind kinds[3] = {MotionEventKind::GenRand, MotionEventKind::GenSet,
                                        MotionEventKind::GenPat};
      for (int i = 0; i < 3; ++i) {
        if (isEmpty(texts[i])) continue;
        Text t(texts[i]);
        MotionEvent& e = add(kinds[i]);
        // A negative interval would run the countdown down through the whole integer range
        // after the first spawn: it counts as 0 (a count of 0 or less starts no generator).
        e.interval = std::max(t.integer(), 0);
        e.count = t.integer();
        if (kinds[i] == MotionEventKind::GenPat) {
          // r1 to r5 select patterns 0 to 4. Any other word keeps the event's default pattern.
          const char16_t* w = t.word();
          static const char16_t* const names[5] = {u"r1", u"r2", u"r3", u"r4", u"r5"};
          for (int p = 0; p < 5; ++p)
            if (isWord(w, names[p])) e.pattern = p;
        }
        e.binds = binds;
      }
    }
    if (!isEmpty(k.genColl)) {
      Text t(k.genColl);
      const char16_t* w = t.word();
      // land, wall, ceil and hit become 0 to 3. runGenerator tests the contact bit 1 << reaction.
      int32_t reaction = -1;
      static const char16_t* const names[4] = {u"land", u"wall", u"ceil", u"hit"};
      for (int r = 0; r < 4; ++r)
        if (isWord(w, names[r])) reaction = r;
      uint32_t exit = 0;
      // An "exit" anywhere after the reaction sets the exit flag.
      while (!t.atEnd())
        if (isWord(t.word(), u"exit")) exit = kGenCollExit;
      // A reaction that names no contact could never fire: it makes no event rather than one
      // that would stop a running generator for nothing.
      if (reaction >= 0) {
        MotionEvent& e = add(MotionEventKind::GenColl);
        e.interval = reaction;
        e.count = int32_t(exit);
        e.binds = binds;
      }
    }
    if (!isEmpty(k.genTimeout)) {
      Text t(k.genTimeout);
      MotionEvent& e = add(MotionEventKind::GenTimeout);
      // The number of children to spawn when the bullet times out.
      e.count = t.integer();
      e.binds = binds;
    }
  }
  return events;
}

LVec3 rotateVector(const LQuat& q, const LVec3& v) {
  LMat m;
  quatToMatrix(m, q);
  // The vector times the rotation matrix, with rows as the basis: (0, 0, s) comes out as s times
  // row 2, the forward axis.
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

LQuat drawRotation(const RandomRotation& r, OMB_RANDOM* random) {
  const float angle = wrapRadians(r.angleBase + draw(random) * r.angleRange);
  // The angle is always drawn first. For a near-zero angle the three axis draws are skipped, so
  // fewer random values are consumed.
  if (std::fabs(angle) < kEpsilon) return kQuatIdentity;
  const LVec3 axis = drawVector(r.axisBase, r.axisRange, random);
  if (std::fabs(axis.x) + std::fabs(axis.y) + std::fabs(axis.z) < kEpsilon) return kQuatIdentity;
  return quatFromAxisAngle(axis, angle);
}

bool runMotionEvents(BulletMotionState& state, const std::vector<MotionEvent>& events,
                     const LockonTarget* target, OMB_RANDOM* random) {
  LQuat extra = kQuatIdentity;
  // Every event that is due is applied, including several on the same frame and any that are late.
  while (state.nextEvent < events.size() && events[state.nextEvent].frame <= state.frame) {
    applyEvent(state, events[state.nextEvent], extra, random);
    ++state.nextEvent;
  }
  // The one-frame extra rotation and the standing turn are applied on the right, in the bullet's
  // own frame.
  quatMultiply(state.rotation, state.rotation, extra);
  quatMultiply(state.rotation, state.rotation, state.turn);
  if ((state.flags & kBulletLockActive) == 0) return false;
  // The rate moves by its acceleration and is then clamped at the limit. Rate 1°, acceleration
  // 0.5° and limit 3° give 1.5, 2, 2.5, 3, 3.
  state.rate += state.rateAcceleration;
  if (state.rateAcceleration <= 0.0f) {
    if (state.rate < state.rateLimit) state.rate = state.rateLimit;
  } else if (state.rate > state.rateLimit) {
    state.rate = state.rateLimit;
  }
  // A lock-on with no rate and no acceleration can never turn, so it ends here.
  if (state.rate == 0.0f && state.rateAcceleration == 0.0f) {
    state.flags &= ~kBulletLockBits;
    return false;
  }
  if (target == nullptr) return false;
  // A target that is being destroyed stops steering and gives the only true result.
  if (target->destroying) return true;
  LVec3 offset;
  if (state.targetOffsetFix) {
    // With the offset fixed, it is turned by the bullet's rotation at first use and then kept in
    // world space.
    if (!state.offsetFixed) {
      state.fixedOffset = rotateVector(state.rotation, state.targetOffset);
      state.offsetFixed = true;
    }
    offset = state.fixedOffset;
  } else {
    offset = rotateVector(state.rotation, state.targetOffset);
  }
  LQuat q;
  LVec3 direction;
  if (!lockonTurn(state, added(target->point, offset), q, direction)) return false;
  // The lock-on turn is applied on the left, in world space.
  quatMultiply(state.rotation, q, state.rotation);
  if ((state.flags & kBulletLockContinue) != 0) return false;
  // Without "continue", the first steering frame stores the direction to the aim. Once a later
  // direction is 90° or more away from it (dot ≤ 0), the lock-on ends.
  if ((state.flags & kBulletLockStored) == 0) {
    state.reference = direction;
    state.flags |= kBulletLockStored;
  } else if (vec3Dot(direction, state.reference) <= 0.0f) {
    state.flags &= ~kBulletLockBits;
  }
  return false;
}

void moveBullet(BulletMotionState& state) {
  // Speed is fixed point at 1024 per unit: a speed of 2048 moves 2 units along the forward axis
  // each frame.
  state.position = added(state.position,
                         rotateVector(state.rotation, {0.0f, 0.0f, float(state.speed) / 1024.0f}));
}

void approachSpeed(BulletMotionState& state) {
  // The sign of the acceleration picks the direction. Speed 100, limit 40 and acceleration -25
  // give 75, 50, 40. A speed already on the far side of the limit is left unchanged.
  if (state.acceleration <= 0) {
    if (state.speed > state.speedLimit) {
      state.speed = fixedAdd(state.speed, state.acceleration);
      if (state.speed < state.speedLimit) state.speed = state.speedLimit;
    }
  } else if (state.speed < state.speedLimit) {
    state.speed = fixedAdd(state.speed, state.acceleration);
    if (state.speed > state.speedLimit) state.speed = state.speedLimit;
  }
}

void spawnChild(const BulletMotionState& state, const GeneratorFrame& frame, const BulletBind& bind,
                const LQuat& pattern, OMB_RANDOM* random, ChildSpawner& spawner) {
  // All three draws happen before the owner check, so a skipped child still consumes its random
  // values.
  const LVec3 position = drawVector(bind.positionBase, bind.positionRange, random);
  const LQuat r = drawRotation(bind.rotation, random);
  const LVec3 targetOffset = drawVector(bind.targetOffsetBase, bind.targetOffsetRange, random);
  ChildLaunch child;
  child.motion = bind.motion;
  // These values are the kLaunchOffsetFix and kLaunchTrackOwner bits that Launch.mode uses.
  child.mode = ((bind.flags & kBindTargetOffsetFix) != 0 ? 4 : 0) +
               ((bind.flags & kBindOwnerTrack) != 0 ? 2 : 0);
  child.trackRotLimit = bind.trackRotLimit;
  child.timeout = bind.timeout;
  child.targetOffset = targetOffset;
  LVec3 basePosition = frame.worldPosition;
  LQuat baseRotation = frame.worldRotation;
  if ((bind.flags & kBindOwnerTrack) != 0) {
    // An owner-tracking child is placed from the motion state's pose and needs an owner; without
    // one it is not spawned.
    if (!frame.hasOwner) return;
    basePosition = state.position;
    baseRotation = state.rotation;
  }
  LQuat rotation;
  // The child's rotation is the base, then the pattern direction, then the bind's drawn rotation.
  quatMultiply(rotation, baseRotation, pattern);
  quatMultiply(rotation, rotation, r);
  child.rotation = rotation;
  // The bind's position is an offset in the base's frame, turned into world space.
  child.position = added(basePosition, rotateVector(baseRotation, position));
  spawner.add(child);
}

bool runGenerator(BulletMotionState& state, const GeneratorFrame& frame, OMB_RANDOM* random,
                  ChildSpawner& spawner) {
  switch (state.generator) {
    case MotionEventKind::GenColl: {
      // The reaction index set by GenColl picks the contact bit to wait for.
      const uint32_t bit = 1u << uint32_t(state.interval);
      if ((frame.contacts & bit) == 0) return true;
      for (uint32_t i = 0; i < state.bindCount; ++i)
        spawnChild(state, frame, state.binds[i], kQuatIdentity, random, spawner);
      state.generator = MotionEventKind::None;
      // After spawning, the generator stops; the result is false when the event carried the exit
      // flag.
      return (uint32_t(state.countdown) & kGenCollExit) == 0;
    }
    case MotionEventKind::GenTimeout:
      if (!frame.timedOut) return true;
      for (int32_t i = 0; i < state.count; ++i)
        spawnChild(state, frame, state.binds[uint32_t(i) % state.bindCount], kQuatIdentity, random,
                   spawner);
      state.generator = MotionEventKind::None;
      return false;
    case MotionEventKind::GenRand:
    case MotionEventKind::GenSet:
    case MotionEventKind::GenPat:
      if (state.count <= 0) return true;
      // With an interval of 0 the countdown stays at 0, so every remaining child spawns in one
      // call. With an interval of 2 and a count of 3, children spawn on the 1st, 3rd and 5th
      // calls.
      while (state.countdown == 0 && state.count > 0) {
        state.countdown = state.interval;
        --state.count;
        if (state.generator == MotionEventKind::GenRand) {
          const int32_t i = randomRange(0, int32_t(state.bindCount) - 1, random);
          spawnChild(state, frame, state.binds[i], kQuatIdentity, random, spawner);
        } else if (state.generator == MotionEventKind::GenSet) {
          spawnChild(state, frame, state.binds[state.cursor], kQuatIdentity, random, spawner);
          // GenSet walks the binds in order and wraps back to the first.
          if (uint32_t(++state.cursor) >= state.bindCount) state.cursor = 0;
        } else {
          // Each direction of the selected pattern gets one child, each with a randomly chosen
          // bind.
          for (const LQuat& q : directionPattern(state.cursor)) {
            const int32_t i = randomRange(0, int32_t(state.bindCount) - 1, random);
            spawnChild(state, frame, state.binds[i], q, random, spawner);
          }
        }
      }
      // The countdown runs once per call, after the spawns; a spawn reloads it with the interval.
      state.countdown -= 1;
      if (state.count == 0) state.generator = MotionEventKind::None;
      return true;
    default:
      return true;
  }
}

const std::vector<LQuat>& directionPattern(int32_t pattern) {
  // Built once, on the first call. Each direction becomes the rotation that turns +z onto it.
  static const std::array<std::vector<LQuat>, 5> patterns = [] {
    const std::vector<std::vector<LVec3>> directions = {
        {{0.816497f, -0.471405f, -0.333333f},
         {-0.816497f, -0.471405f, -0.333333f},
         {0.0f, 0.0f, 1.0f},
         {0.0f, 0.609476f, 0.0f}},
        {{0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}},
        {{-0.816497f, -0.472938f, 0.331154f},
         {-0.816497f, 0.472938f, -0.331155f},
         {0.0f, 0.941261f, 0.33768f},
         {0, 0, 1},
         {0.0f, -0.941261f, -0.33768f},
         {0, 0, -1},
         {0.816497f, 0.472938f, -0.331154f},
         {0.816497f, -0.472938f, 0.331155f}},
        {{-0.356822f, -0.872678f, 0.333333f},
         {0.356822f, -0.872678f, 0.333333f},
         {0.57735f, -0.745356f, -0.333333f},
         {0.0f, -0.666667f, -0.745356f},
         {-0.57735f, -0.745356f, -0.333333f},
         {-0.57735f, -0.333333f, 0.745356f},
         {0.57735f, -0.333333f, 0.745356f},
         {0.934172f, -0.127322f, -0.333333f},
         {0, 0, -1},
         {-0.934172f, -0.127322f, -0.333333f},
         {-0.934172f, 0.127322f, 0.333333f},
         {0, 0, 1},
         {0.934172f, 0.127322f, 0.333333f},
         {0.57735f, 0.333333f, -0.745356f},
         {-0.57735f, 0.333333f, -0.745356f},
         {-0.57735f, 0.745356f, 0.333333f},
         {0.0f, 0.666667f, 0.745356f},
         {0.57735f, 0.745356f, 0.333333f},
         {0.356822f, 0.872678f, -0.333333f},
         {-0.356822f, 0.872678f, -0.333333f}},
        {{-0.525731f, -0.723607f, 0.447214f},
         {-0.850651f, 0.276393f, 0.447214f},
         {0.0f, 0.894427f, 0.447214f},
         {0.850651f, 0.276393f, 0.447214f},
         {0.525731f, -0.723607f, 0.447214f},
         {0.0f, -0.894427f, -0.447214f},
         {-0.850651f, -0.276393f, -0.447214f},
         {-0.525731f, 0.723607f, -0.447214f},
         {0.525731f, 0.723607f, -0.447214f},
         {0.850651f, -0.276393f, -0.447214f},
         {0, 0, 1},
         {0, 0, -1}}};
    std::array<std::vector<LQuat>, 5> built;
    for (size_t p = 0; p < 5; ++p)
      for (const LVec3& d : directions[p]) built[p].push_back(turnOnto(d));
    return built;
  }();
  // An out-of-range pattern falls back to the first pattern.
  return patterns[size_t(pattern >= 0 && pattern < 5 ? pattern : 0)];
}

}  // namespace vell
