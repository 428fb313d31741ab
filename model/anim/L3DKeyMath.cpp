/*
 * Evaluates the quaternion and cubic interpolation that the key tables use, with trigonometry
 * through detmath. l3dSlerpArc works out an arc's angle and sine once, or picks the normalised
 * linear blend. l3dSlerpAt and l3dSquadAt then compute only the sines of t, batched four at a time
 * through detmath::sin4 and, for pairs, acos2. quatSlerp, quatSlerpDirect and quatSquad build the
 * arcs and evaluate them at once, so they share that path's arithmetic. l3dSquadControl and
 * l3dHermite give the coefficients a key stores when it is built.
 */
#include "model/anim/L3DKeyMath.h"

#include "foundation/math/DetMath.h"

#include <cmath>

namespace {

float dot(const LQuat& a, const LQuat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// a sin((1 - t) theta) / s + b sin(t theta) / s, given the two sines and the arc's own sine.
LQuat sineBlend(const LQuat& a, const LQuat& b, float sineA, float sineB, float s) {
  // s is never zero here: callers blend by sines only for arcs with -0.999 < d < 0.999.
  const float wa = sineA / s;
  const float wb = sineB / s;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

LQuat linearBlend(const LQuat& a, const LQuat& b, float t) {
  LQuat q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
          a.w + (b.w - a.w) * t};
  // The linear fallback is renormalised to a unit quaternion; a zero blend, such as a and -a at t
  // = 0.5, comes back as zero.
  const float length = std::sqrt(dot(q, q));
  if (length > 0.0f) {
    q.x /= length;
    q.y /= length;
    q.z /= length;
    q.w /= length;
  }
  return q;
}

// log(conj(q) (x) n) as a vector.
void logRelative(const LQuat& q, const LQuat& n, float out[3]) {
  const LQuat c{-q.x, -q.y, -q.z, q.w};
  LQuat r;
  quatMultiply(r, c, n);
  // r.w is the cosine of the half-angle theta and the log is the axis times theta; s > 0 leaves
  // the identity's log at zero.
  const float theta = detmath::acos(r.w);
  const float s = detmath::sin(theta);
  if (s > 0.0f) {
    out[0] = r.x * theta / s;
    out[1] = r.y * theta / s;
    out[2] = r.z * theta / s;
  } else {
    out[0] = out[1] = out[2] = 0.0f;
  }
}

}  // namespace

L3DSlerpArc l3dSlerpArc(const LQuat& a, const LQuat& b, L3DArc kind) {
  L3DSlerpArc arc;
  arc.a = a;
  arc.b = b;
  float d = dot(a, b);
  if (kind == L3DArc::Shorter) {
    if (d < 0.0f) {
      arc.b = {-b.x, -b.y, -b.z, -b.w};
      d = -d;
    }
    // Written as !(d < 0.999f) so a NaN dot product also takes the linear blend.
    arc.linear = !(d < 0.999f);
  } else {
    // Direct keeps b's sign and blends linearly near both +1 and -1.
    arc.linear = !(-0.999f < d && d < 0.999f);
  }
  if (!arc.linear) {
    arc.theta = detmath::acos(d);
    arc.sine = detmath::sin(arc.theta);
  }
  return arc;
}

LQuat l3dSlerpAt(const L3DSlerpArc& arc, float t) {
  if (arc.linear) return linearBlend(arc.a, arc.b, t);
  // The last two lanes only fill the four-wide sine.
  const float x[4] = {(1.0f - t) * arc.theta, t * arc.theta, 0.0f, 0.0f};
  float sines[4];
  detmath::sin4(x, sines);
  return sineBlend(arc.a, arc.b, sines[0], sines[1], arc.sine);
}

namespace {

// The two inner slerps of a squad, with the four sines of their arcs at once.
void squadEnds(const L3DSlerpArc& pq, const L3DSlerpArc& ab, float t, LQuat& p, LQuat& q) {
  const float x[4] = {(1.0f - t) * pq.theta, t * pq.theta, (1.0f - t) * ab.theta, t * ab.theta};
  float sines[4];
  // Sines are computed only when an arc needs them; a linear arc's lanes are ignored.
  if (!pq.linear || !ab.linear) detmath::sin4(x, sines);
  p = pq.linear ? linearBlend(pq.a, pq.b, t) : sineBlend(pq.a, pq.b, sines[0], sines[1], pq.sine);
  q = ab.linear ? linearBlend(ab.a, ab.b, t) : sineBlend(ab.a, ab.b, sines[2], sines[3], ab.sine);
}

// Whether the slerp between the ends, whose dot product is d, takes the sines (the arc
// l3dSlerpArc(p, q, L3DArc::Direct) is not linear).
bool sineArc(float d) { return -0.999f < d && d < 0.999f; }

// The squad's last slerp, from p to q at u, with the arc's angle theta = acos(p . q) when it
// takes the sines: its three sines at once.
LQuat squadBlend(const LQuat& p, const LQuat& q, float u, bool sines, float theta) {
  if (!sines) return linearBlend(p, q, u);
  // Lane 0 gives the arc's own sine, so the last slerp needs no stored arc.
  const float y[4] = {theta, (1.0f - u) * theta, u * theta, 0.0f};
  float ySines[4];
  detmath::sin4(y, ySines);
  return sineBlend(p, q, ySines[1], ySines[2], ySines[0]);
}

}  // namespace

LQuat l3dSquadAt(const L3DSlerpArc& pq, const L3DSlerpArc& ab, float t) {
  LQuat p, q;
  squadEnds(pq, ab, t, p, q);
  const float d = dot(p, q);
  const bool sines = sineArc(d);
  // The squad weight 2t(1 - t) is 0 at both ends and 0.5 at t = 0.5.
  return squadBlend(p, q, 2.0f * t * (1.0f - t), sines, sines ? detmath::acos(d) : 0.0f);
}

void l3dSquadAtPair(const L3DSlerpArc* const pq[2], const L3DSlerpArc* const ab[2],
                    const float t[2], LQuat out[2]) {
  LQuat p[2], q[2];
  float d[2];
  bool sines[2];
  for (int k = 0; k < 2; ++k) {
    squadEnds(*pq[k], *ab[k], t[k], p[k], q[k]);
    d[k] = dot(p[k], q[k]);
    sines[k] = sineArc(d[k]);
  }
  float theta[2] = {0.0f, 0.0f};
  // acos2 runs only when both squads take sines; otherwise each takes its own acos, or 0 for a
  // linear blend.
  if (sines[0] && sines[1]) {
    detmath::acos2(d, theta);
  } else {
    for (int k = 0; k < 2; ++k) theta[k] = sines[k] ? detmath::acos(d[k]) : 0.0f;
  }
  for (int k = 0; k < 2; ++k)
    out[k] = squadBlend(p[k], q[k], 2.0f * t[k] * (1.0f - t[k]), sines[k], theta[k]);
}

LQuat quatSlerp(const LQuat& a, const LQuat& b, float t) {
  return l3dSlerpAt(l3dSlerpArc(a, b, L3DArc::Shorter), t);
}

LQuat quatSlerpDirect(const LQuat& a, const LQuat& b, float t) {
  return l3dSlerpAt(l3dSlerpArc(a, b, L3DArc::Direct), t);
}

LQuat quatSquad(const LQuat& p, const LQuat& q, const LQuat& a, const LQuat& b, float t) {
  return l3dSquadAt(l3dSlerpArc(p, q, L3DArc::Direct), l3dSlerpArc(a, b, L3DArc::Direct), t);
}

LQuat l3dSquadControl(const LQuat& a, const LQuat& q, const LQuat& b) {
  float la[3], lb[3];
  logRelative(q, a, la);
  logRelative(q, b, lb);
  // v is minus a quarter of the sum of the two logs.
  const float v[3] = {(la[0] + lb[0]) * -0.25f, (la[1] + lb[1]) * -0.25f, (la[2] + lb[2]) * -0.25f};
  const float phi = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  LQuat e = kQuatIdentity;
  // exp(v) is the rotation about v / phi by phi; phi = 0 leaves the identity.
  if (phi > 0.0f) {
    const float s = detmath::sin(phi);
    e = {v[0] / phi * s, v[1] / phi * s, v[2] / phi * s, detmath::cos(phi)};
  }
  LQuat out;
  quatMultiply(out, q, e);
  return out;
}

void l3dHermite(float b, float c, float d, float e, uint32_t dPrev, uint32_t dCur, uint32_t dNext,
                float out[4]) {
  const float fPrev = static_cast<float>(dPrev);
  const float fCur = static_cast<float>(dCur);
  const float fNext = static_cast<float>(dNext);
  // Each tangent weights its two slopes by the other interval's length: with dPrev = dCur, t0 = (d
  // - b) / 2; a missing neighbour gives the chord d - c at the start and 0 at the end.
  const float t0 = dPrev != 0 ? ((c - b) * fCur + (d - c) * fPrev) / (fPrev + fCur) : d - c;
  const float t1 = dNext != 0 ? ((e - d) * fCur + (d - c) * fNext) / (fCur + fNext) : 0.0f;
  // Hermite coefficients from c to d: at t = 1 the four rows sum to d.
  out[0] = 2.0f * c - 2.0f * d + t0 + t1;
  out[1] = 3.0f * d - 3.0f * c - 2.0f * t0 - t1;
  out[2] = t0;
  out[3] = c;
}
