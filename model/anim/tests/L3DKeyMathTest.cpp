#include "model/anim/L3DKeyMath.h"

#include "foundation/math/DetMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

LQuat axisAngle(float x, float y, float z, float angle) {
  const float s = detmath::sin(angle / 2);
  return {x * s, y * s, z * s, detmath::cos(angle / 2)};
}

void expectQuat(const LQuat& a, const LQuat& b, float tolerance = 1e-6f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
  EXPECT_NEAR(a.w, b.w, tolerance);
}

TEST(KeyMath, SquadControlBetweenEqualNeighboursIsTheRotationItself) {
  for (const LQuat& q : {kQuatIdentity, axisAngle(0, 1, 0, 0.7f), axisAngle(0.6f, 0, 0.8f, 2.5f)}) {
    const LQuat c = l3dSquadControl(q, q, q);
    expectQuat(c, q);
  }
}

TEST(KeyMath, SquadControlOfAnEvenTurnIsTheMiddleRotation) {
  // Equal steps about one axis have no curvature: the control point is q.
  const LQuat a = axisAngle(0, 0, 1, 0.2f), q = axisAngle(0, 0, 1, 0.5f),
              b = axisAngle(0, 0, 1, 0.8f);
  expectQuat(l3dSquadControl(a, q, b), q, 1e-5f);
}

struct HermiteCase {
  float b, c, d, e;
  uint32_t dPrev, dCur, dNext;
  float rows[4];
};

TEST(KeyMath, HermiteRows) {
  const HermiteCase cases[] = {
      // Collinear, evenly spaced: a straight line, no higher terms.
      {0, 10, 20, 30, 10, 10, 10, {0, 0, 10, 10}},
      // No previous interval: the start tangent is the chord; no next: end tangent 0.
      {7, 0, 6, 99, 0, 4, 0, {-6, 6, 6, 0}},
  };
  for (const HermiteCase& c : cases) {
    float rows[4];
    l3dHermite(c.b, c.c, c.d, c.e, c.dPrev, c.dCur, c.dNext, rows);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rows[i], c.rows[i], 1e-5f) << "row " << i;
  }
}

TEST(KeyMath, SlerpOfEqualRotationsIsTheLinearBlendAndFinite) {
  const LQuat q = axisAngle(0, 1, 0, 1.0f);
  expectQuat(quatSlerp(q, q, 0.5f), q);
  expectQuat(quatSlerpDirect(q, q, 0.3f), q);
}

TEST(KeyMath, SlerpTakesTheShortArcAndSquadDoesNot) {
  const LQuat a = kQuatIdentity;
  const LQuat b = axisAngle(0, 1, 0, 0.4f);
  const LQuat negB{-b.x, -b.y, -b.z, -b.w};
  const LQuat mid = axisAngle(0, 1, 0, 0.2f);
  expectQuat(quatSlerp(a, negB, 0.5f), mid, 1e-5f);
  // Direct: the long way round, a quarter of 2pi - 0.4 from a towards -b.
  const LQuat direct = quatSlerpDirect(a, negB, 0.5f);
  EXPECT_LT(direct.w * mid.w + direct.y * mid.y, 0.9f);
  // t = 0 and 1 meet the ends exactly as rotations.
  expectQuat(quatSquad(a, b, a, b, 0.0f), a);
  expectQuat(quatSquad(a, b, a, b, 1.0f), b, 1e-6f);
}

// The slerps written out plainly, one sine at a time, in the operation order the blends have
// always had: what every pose recorded so far was computed with.
namespace plain {

float dot(const LQuat& a, const LQuat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

LQuat linear(const LQuat& a, const LQuat& b, float t) {
  LQuat q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
          a.w + (b.w - a.w) * t};
  const float length = std::sqrt(dot(q, q));
  if (length > 0.0f) {
    q.x /= length;
    q.y /= length;
    q.z /= length;
    q.w /= length;
  }
  return q;
}

LQuat slerp(const LQuat& a, LQuat b, float t, bool shorter) {
  float d = dot(a, b);
  bool isLinear;
  if (shorter) {
    if (d < 0.0f) {
      b = {-b.x, -b.y, -b.z, -b.w};
      d = -d;
    }
    isLinear = !(d < 0.999f);
  } else {
    isLinear = !(-0.999f < d && d < 0.999f);
  }
  if (isLinear) return linear(a, b, t);
  const float theta = detmath::acos(d);
  const float s = detmath::sin(theta);
  const float wa = detmath::sin((1.0f - t) * theta) / s;
  const float wb = detmath::sin(t * theta) / s;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

LQuat squad(const LQuat& p, const LQuat& q, const LQuat& a, const LQuat& b, float t) {
  return slerp(slerp(p, q, t, false), slerp(a, b, t, false), 2.0f * t * (1.0f - t), false);
}

}  // namespace plain

bool sameBits(const LQuat& a, const LQuat& b) {
  const float x[4] = {a.x, a.y, a.z, a.w};
  const float y[4] = {b.x, b.y, b.z, b.w};
  return std::memcmp(x, y, sizeof x) == 0;
}

LQuat negated(const LQuat& q) { return {-q.x, -q.y, -q.z, -q.w}; }

// The times a key of `frames` frames is evaluated at, and a few between them.
std::vector<float> keyTimes(uint32_t frames) {
  std::vector<float> times;
  for (uint32_t left = frames; left-- > 0;)
    times.push_back(1.0f - static_cast<float>(left + 1) / static_cast<float>(frames));
  for (const float t : {1e-30f, 1e-7f, 0.5f, 0.99999994f}) times.push_back(t);
  return times;
}

TEST(KeyMath, SlerpsAndSquadsGiveThePlainEvaluationsBits) {
  const LQuat x90 = axisAngle(1, 0, 0, 1.5707964f);
  const LQuat pole = axisAngle(0, 0, 1, 3.1415925f);  // w near 0: a half turn
  const LQuat nearPole = axisAngle(0.6f, 0, 0.8f, 3.1415f);
  const LQuat nearlyFull = axisAngle(0, 1, 0, 6.2831f);  // w near -1: wraps round to identity
  struct Pair {
    const char* what;
    LQuat a, b;
  };
  const Pair pairs[] = {
      {"equal ends", x90, x90},
      {"a small turn", kQuatIdentity, axisAngle(0, 1, 0, 0.3f)},
      {"a tiny turn, blended linearly", kQuatIdentity, axisAngle(0, 1, 0, 0.04f)},
      {"a quarter turn", kQuatIdentity, x90},
      {"onto a half turn", axisAngle(0, 0, 1, 2.0f), pole},
      {"across the pole", nearPole, axisAngle(0.6f, 0, -0.8f, 3.1415f)},
      {"a half turn to its opposite", pole, negated(pole)},
      {"wrap-around of the angle", axisAngle(0, 1, 0, 0.1f), nearlyFull},
      {"opposite hemispheres", axisAngle(1, 0, 0, 0.5f), negated(axisAngle(0, 1, 0, 2.9f))},
      {"a long arc", axisAngle(0, 0, 1, -2.8f), axisAngle(0, 0, 1, 2.8f)},
      {"zero rotations", LQuat{0, 0, 0, 0}, LQuat{-0.0f, 0, 0, -0.0f}},
      {"a NaN", kQuatIdentity, LQuat{std::numeric_limits<float>::quiet_NaN(), 0, 0, 1}},
  };
  int failures = 0;
  for (const Pair& outer : pairs) {
    const L3DSlerpArc shorter = l3dSlerpArc(outer.a, outer.b, L3DArc::Shorter);
    const L3DSlerpArc direct = l3dSlerpArc(outer.a, outer.b, L3DArc::Direct);
    for (const uint32_t frames : {1u, 2u, 7u, 20u, 255u}) {
      for (const float t : keyTimes(frames)) {
        // Linear keys: one arc along the shorter way.
        if (!sameBits(l3dSlerpAt(shorter, t), plain::slerp(outer.a, outer.b, t, true)) &&
            failures++ < 5) {
          ADD_FAILURE() << outer.what << ": slerp at t = " << t;
        }
        // Cubic keys: every pair as the outer arc with every pair as the inner one.
        for (const Pair& inner : pairs) {
          const L3DSlerpArc innerArc = l3dSlerpArc(inner.a, inner.b, L3DArc::Direct);
          const LQuat want = plain::squad(outer.a, outer.b, inner.a, inner.b, t);
          if (!sameBits(l3dSquadAt(direct, innerArc, t), want) && failures++ < 5) {
            ADD_FAILURE() << outer.what << " with " << inner.what << ": squad at t = " << t;
          }
          // Two at once, beside the squad with the arcs the other way round at another time,
          // in either order.
          const float u = 1.0f - t;
          const LQuat swapped = plain::squad(inner.a, inner.b, outer.a, outer.b, u);
          const L3DSlerpArc* const firsts[2] = {&direct, &innerArc};
          const L3DSlerpArc* const seconds[2] = {&innerArc, &direct};
          const float times[2] = {t, u};
          const float reversed[2] = {u, t};
          LQuat pair[2];
          l3dSquadAtPair(firsts, seconds, times, pair);
          const bool pairSame = sameBits(pair[0], want) && sameBits(pair[1], swapped);
          l3dSquadAtPair(seconds, firsts, reversed, pair);
          if ((!pairSame || !sameBits(pair[0], swapped) || !sameBits(pair[1], want)) &&
              failures++ < 5) {
            ADD_FAILURE() << outer.what << " with " << inner.what
                          << ": squads in pairs at t = " << t;
          }
        }
      }
    }
  }
}

}  // namespace
