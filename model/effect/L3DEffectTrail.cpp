// Trails: a ribbon behind two world-space points. Each frame the pair is sampled; old samples
// age out; when the points moved far since the last kept sample, samples on circular arcs fill
// the gap so that the ribbon bends instead of cutting the corner.

#include "foundation/math/DetMath.h"
#include "model/effect/L3DEffectManager.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float kSpacingMin = 0.001f;

// A trail vertex is written as its position and first weight, the other weights and the slots,
// the normal and the colour, and the texture coordinates.
static_assert(offsetof(L3D_RENDERER_VERTEX, weights) == 12);
static_assert(offsetof(L3D_RENDERER_VERTEX, slots) == 28);
static_assert(offsetof(L3D_RENDERER_VERTEX, colour) == 44);
static_assert(offsetof(L3D_RENDERER_VERTEX, u) == 48);
// A sample's ends are read as two blocks of four floats, a.x to b.x and a.z to b.z.
static_assert(offsetof(L3D_EFFECT_TRAILSAMPLE, a) == 4 &&
              offsetof(L3D_EFFECT_TRAILSAMPLE, b) == 16 && sizeof(L3D_EFFECT_TRAILSAMPLE) == 28);

LVec3 point(const float* p) { return {p[0], p[1], p[2]}; }
LVec3 sub(const LVec3& a, const LVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
LVec3 addv(const LVec3& a, const LVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
LVec3 mul(const LVec3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
float length(const LVec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The end e (0: A, 1: B) of a sample.
LVec3& end(L3D_EFFECT_TRAILSAMPLE& s, int e) { return e == 0 ? s.a : s.b; }

// Drops the first n samples of the first count, moving the rest to the front.
void dropFront(L3D_EFFECT_TRACKER& t, uint32_t n, uint32_t count) {
  if (n == 0) return;
  std::memmove(&t.samples[0], &t.samples[n], sizeof(L3D_EFFECT_TRAILSAMPLE) * (count - n));
}

// The view's rows, read once for a whole ribbon. Transform is vec3TransformCoord: each of the
// four sums in the same order in its lane, the same reciprocal of w and the same products.
class ViewRows {
 public:
  explicit ViewRows(const LMat& view) {
#if defined(__SSE__)
    for (int r = 0; r < 4; ++r) m_rows[r] = _mm_loadu_ps(view.m[r]);
#else
    m_view = view;
#endif
  }
  void Transform(const LVec3& p, L3D_RENDERER_VERTEX& v) const {
#if defined(__SSE__)
    const __m128 sum = Sum(p);
    const float r = 1.0f / _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3)));
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_mul_ps(sum, _mm_set1_ps(r)));
    v.x = lanes[0];
    v.y = lanes[1];
    v.z = lanes[2];
#else
    const float in[3] = {p.x, p.y, p.z};
    float q[3];
    vec3TransformCoord(m_view, in, q);
    v.x = q[0];
    v.y = q[1];
    v.z = q[2];
#endif
  }
#if defined(__SSE2__)
  // Transform of a and b, with both reciprocals in one division: each lane of a packed division
  // rounds as the division of one float does, so the bits are those of Transform. x, y and z in
  // the first three lanes, zero in the fourth.
  void TransformPair(const LVec3& a, const LVec3& b, __m128& pa, __m128& pb) const {
    TransformSums(Sum(a), Sum(b), pa, pb);
  }
  // TransformPair of a sample's two ends, read as two blocks of four floats: (a.x, a.y, a.z,
  // b.x) and (a.z, b.x, b.y, b.z), each coordinate then spread from its lane (the same values
  // as loaded one at a time).
  void TransformSample(const L3D_EFFECT_TRAILSAMPLE& s, __m128& pa, __m128& pb) const {
    const __m128i front = _mm_castps_si128(_mm_loadu_ps(&s.a.x));
    const __m128i back = _mm_castps_si128(_mm_loadu_ps(&s.a.z));
    const __m128 sa = Sum(Spread<0>(front), Spread<1>(front), Spread<2>(front));
    const __m128 sb = Sum(Spread<1>(back), Spread<2>(back), Spread<3>(back));
    TransformSums(sa, sb, pa, pb);
  }
  // Lane kLane of v in all four, by the integer shuffle, which leaves v as it is (no copy first).
  template <int kLane>
  static __m128 Spread(__m128i v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(v, kLane * 0x55));
  }
  void TransformSums(__m128 sa, __m128 sb, __m128& pa, __m128& pb) const {
    // (wa, wa, wb, wb), then (1 / wa, 1 / wa, 1 / wb, 1 / wb).
    const __m128 w = _mm_shuffle_ps(sa, sb, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    // A view that keeps w at 1 (any view without perspective, for finite points): both
    // reciprocals are exactly 1 and each product with them is its sum (a NaN sum is already
    // quiet; the game's float control flushes a tiny sum as it is made, as it would the
    // product), so neither the division nor the products are made. Reading tiny inputs as zero
    // without flushing tiny results would differ, a state the runtime never sets.
    if (_mm_movemask_ps(_mm_cmpeq_ps(w, one)) == 0xF) {
      pa = _mm_and_ps(sa, xyz);
      pb = _mm_and_ps(sb, xyz);
      return;
    }
    const __m128 r = _mm_div_ps(one, w);
    const __m128 ra = _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 rb = _mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 2, 2, 2));
    pa = _mm_and_ps(_mm_mul_ps(sa, ra), xyz);
    pb = _mm_and_ps(_mm_mul_ps(sb, rb), xyz);
  }
#endif

 private:
#if defined(__SSE__)
  __m128 Sum(const LVec3& p) const {
    return Sum(_mm_set1_ps(p.x), _mm_set1_ps(p.y), _mm_set1_ps(p.z));
  }
  // The same of a point's coordinates each spread across the four lanes.
  __m128 Sum(__m128 x, __m128 y, __m128 z) const {
    __m128 sum = _mm_mul_ps(x, m_rows[0]);
    sum = _mm_add_ps(sum, _mm_mul_ps(y, m_rows[1]));
    sum = _mm_add_ps(sum, _mm_mul_ps(z, m_rows[2]));
    return _mm_add_ps(sum, m_rows[3]);
  }
  __m128 m_rows[4];
#else
  LMat m_view;
#endif
};

}  // namespace

void L3DEffectManager::_TrailUpdate(L3D_EFFECT_WORKPART* part) {
  L3D_EFFECT_TRACKER& t = *part->tracker;
  if (part->imageMode == L3D_EFFECT_IMAGE_NONE || part->model != -5) {
    t.committed = 0;
    t.pending = 0;
    return;
  }
  uint32_t dead = 0;
  // Four lives a turn of the loop: the storm's trails keep a dozen or two samples each.
  const uint32_t committed = t.committed;
#pragma GCC unroll 4
  for (uint32_t i = 0; i < committed; ++i) t.samples[i].life -= 1.0f;
  while (dead < t.committed && t.samples[dead].life < 0.0f) ++dead;
  dropFront(t, dead, t.committed);
  t.committed -= dead;
  t.pending = 0;

  const L3D_EFFECT_WORKROOT* root = part->root;
  if (root->trailA == nullptr || root->trailB == nullptr) return;

  --t.countdown;
  const bool commit = t.countdown < 1;
  if (commit) t.countdown = t.interval;

  L3D_EFFECT_TRAILSAMPLE current{t.life, point(root->trailA), point(root->trailB)};
  uint32_t m = 1;
  int inner = 0;
  float f = 0.0f;
  if (t.spacing >= kSpacingMin && t.committed >= 1) {
    L3D_EFFECT_TRAILSAMPLE& last = t.samples[t.committed - 1];
    const float dA = length(sub(current.a, last.a));
    const float dB = length(sub(current.b, last.b));
    inner = dB >= dA ? 0 : 1;
    const float dInner = inner == 0 ? dA : dB;
    const float dOuter = inner == 0 ? dB : dA;
    const float steps = dOuter / t.spacing;
    const uint32_t n = steps >= static_cast<float>(L3D_EFFECT_TRAIL_ADD_MAX)
                           ? L3D_EFFECT_TRAIL_ADD_MAX
                       : steps >= 1.0f ? static_cast<uint32_t>(steps)
                                       : 0;
    if (n != 0) {
      m = n + 1 < L3D_EFFECT_TRAIL_ADD_MAX ? n + 1 : L3D_EFFECT_TRAIL_ADD_MAX;
      f = dInner / dOuter;
    }
  }

  if (t.committed + m > L3D_EFFECT_TRAIL_SAMPLES) {
    const uint32_t drop = t.committed + m - L3D_EFFECT_TRAIL_SAMPLES;
    dropFront(t, drop, t.committed);
    t.committed -= drop;
  }

  L3D_EFFECT_TRAILSAMPLE* out = &t.samples[t.committed];
  if (m > 1) {
    // The last kept sample survives the drop above: m <= 8 leaves room for it.
    L3D_EFFECT_TRAILSAMPLE last = t.samples[t.committed - 1];
    const LVec3 p = end(current, inner);
    const LVec3 q = end(current, 1 - inner);
    const LVec3 lp = end(last, inner);
    const LVec3 lq = end(last, 1 - inner);
    const LVec3 o = mul(addv(sub(p, mul(sub(q, p), f)), sub(lp, mul(sub(lq, lp), f))), 0.5f);
    const float lifeStep = (t.life - last.life) / static_cast<float>(m);
    for (uint32_t i = 1; i < m; ++i) out[i - 1].life = last.life + static_cast<float>(i) * lifeStep;
    for (int e = 0; e < 2; ++e) {
      const LVec3 a = sub(end(last, e), o);
      LVec3 pn;
      vec3Normalize(pn, a);
      LVec3 qn;
      vec3Normalize(qn, sub(end(current, e), o));
      // The axis keeps the cross product's length, the sine of the angle: the matrix then also
      // scales, and the arc bows in towards the centre instead of following the circle. That is
      // the ribbon's look, kept as it is.
      const LVec3 axisV = vec3Cross(pn, qn);
      const float axis[3] = {axisV.x, axisV.y, axisV.z};
      // Rounding can push the cosine of two unit vectors just past 1; acos would give NaN.
      float cosine = vec3Dot(pn, qn);
      cosine = cosine > 1.0f ? 1.0f : cosine < -1.0f ? -1.0f : cosine;
      const float step = detmath::acos(cosine) / static_cast<float>(m);
      for (uint32_t i = 1; i < m; ++i) {
        LMat r;
        r.SetRotationAxis(axis, static_cast<float>(i) * step);
        LVec3 turned;
        turned.x = a.x * r.m[0][0] + a.y * r.m[1][0] + a.z * r.m[2][0];
        turned.y = a.x * r.m[0][1] + a.y * r.m[1][1] + a.z * r.m[2][1];
        turned.z = a.x * r.m[0][2] + a.y * r.m[1][2] + a.z * r.m[2][2];
        end(out[i - 1], e) = addv(o, turned);
      }
    }
  }
  out[m - 1] = current;
  if (commit) {
    t.committed += m;
  } else {
    t.pending = m;
  }
}

namespace {

// A sample's two vertices, written whole: as whole vertices (position and first weight, the
// other weights and the slots, the normal and the colour, the texture coordinates) or as strip
// ones (position and u; the depth-sorted list keeps the colour and v with the element).
class PairWriter {
 public:
  PairWriter(const LMat& view, uint32_t colour, float v0, float v1)
      : m_rows(view), m_v0(v0), m_v1(v1) {
#if defined(__SSE2__)
    m_normalColour = _mm_set_epi32(static_cast<int>(colour), 0, 0, 0);
#else
    m_colour = colour;
#endif
  }
  void Put(const L3D_EFFECT_TRAILSAMPLE& s, float u, L3D_RENDERER_VERTEX* out) const {
    L3D_RENDERER_VERTEX& va = out[0];
    L3D_RENDERER_VERTEX& vb = out[1];
#if defined(__SSE2__)
    __m128 pa, pb;
    m_rows.TransformSample(s, pa, pb);
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_ps(&va.x, pa);
    _mm_storeu_ps(&vb.x, pb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&va.weights[1]), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&vb.weights[1]), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&va.nx), m_normalColour);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&vb.nx), m_normalColour);
#else
    va = L3D_RENDERER_VERTEX{};
    vb = L3D_RENDERER_VERTEX{};
    m_rows.Transform(s.a, va);
    m_rows.Transform(s.b, vb);
    va.colour = vb.colour = m_colour;
#endif
    va.u = vb.u = u;
    va.v = m_v0;
    vb.v = m_v1;
  }
#if defined(__SSE2__)
  // u in the first lane of a register whose other lanes are zero.
  void Put(const L3D_EFFECT_TRAILSAMPLE& s, __m128 u, L3D_RENDERER_ZSD_STRIPVERTEX* out) const {
    __m128 pa, pb;
    m_rows.TransformSample(s, pa, pb);
    // u in the fourth lane, beside the position.
    const __m128 uLane = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(u), 12));
    _mm_storeu_ps(&out[0].x, _mm_or_ps(pa, uLane));
    _mm_storeu_ps(&out[1].x, _mm_or_ps(pb, uLane));
  }
#else
  void Put(const L3D_EFFECT_TRAILSAMPLE& s, float u, L3D_RENDERER_ZSD_STRIPVERTEX* out) const {
    L3D_RENDERER_VERTEX whole;
    m_rows.Transform(s.a, whole);
    out[0] = {whole.x, whole.y, whole.z, u};
    m_rows.Transform(s.b, whole);
    out[1] = {whole.x, whole.y, whole.z, u};
  }
#endif

 private:
  ViewRows m_rows;
  float m_v0, m_v1;
#if defined(__SSE2__)
  __m128i m_normalColour;
#else
  uint32_t m_colour;
#endif
};

}  // namespace

template <class Vertices>
bool L3DEffectManager::_BuildTrail(const LMat& view, Vertices& vertices, uint32_t& indexCount,
                                   const L3D_EFFECT_WORKPART& part,
                                   const L3D_EFFECT_IMAGE& image) const {
  if (part.tracker == nullptr) return false;
  const L3D_EFFECT_TRACKER& t = *part.tracker;
  const uint32_t n = t.committed + t.pending;
  if (n <= 1) return false;
  const uint32_t colour = l3dEffectDiffuse(part.finalColour);
  // The new vertices are unwritten (L3DEffectVertexAllocator, L3DEffectZsdVertices): each is
  // written whole below. The depth-sorted list takes a trail's vertices as strip ones.
  auto* out = [&] {
    if constexpr (std::is_same_v<Vertices, L3DEffectZsdVertices>) {
      vertices.SetStripLooks(colour, image.v0, image.v1);
      const size_t stripFirst = vertices.StripSize();
      vertices.StripResize(stripFirst + size_t(n) * 2);
      return vertices.StripData() + stripFirst;
    } else {
      const size_t first = vertices.size();
      vertices.resize(first + size_t(n) * 2);
      return vertices.data() + first;
    }
  }();
  // Read once: the stores to the vertices could otherwise be taken to change them.
  const PairWriter writer(view, colour, image.v0, image.v1);
  const float u0 = image.u0;
  const float uRange = image.u1 - image.u0;
  const float inverseLife = t.inverseLife;
  // Generic, so that it is made only where it is called.
  auto plain = [&](const auto& to) {
    for (uint32_t k = 0; k < n; ++k) {
      const L3D_EFFECT_TRAILSAMPLE& s = t.samples[k];
      const float u = u0 + uRange * s.life * inverseLife;
      to.Put(s, u, out);
      out += 2;
    }
  };
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Vertices, L3DEffectZsdVertices>) {
    // u as the plain loop makes it, in the first lane from the life loaded alone (the other
    // lanes zero): the same products and sum, taken to the vertices' fourth lane with one shift.
    const __m128 u0Lane = _mm_set_ss(u0);
    const __m128 uRangeLane = _mm_set_ss(uRange);
    const __m128 inverseLifeLane = _mm_set_ss(inverseLife);
    for (uint32_t k = 0; k < n; ++k) {
      const L3D_EFFECT_TRAILSAMPLE& s = t.samples[k];
      const __m128 u = _mm_add_ss(
          _mm_mul_ss(_mm_mul_ss(_mm_load_ss(&s.life), uRangeLane), inverseLifeLane), u0Lane);
      writer.Put(s, u, out);
      out += 2;
    }
  } else {
    plain(writer);
  }
#else
  plain(writer);
#endif
  indexCount = 6 * (n - 1);
  return true;
}

template bool L3DEffectManager::_BuildTrail(const LMat&, L3DEffectVertices&, uint32_t&,
                                            const L3D_EFFECT_WORKPART&,
                                            const L3D_EFFECT_IMAGE&) const;
template bool L3DEffectManager::_BuildTrail(const LMat&, L3DEffectZsdVertices&, uint32_t&,
                                            const L3D_EFFECT_WORKPART&,
                                            const L3D_EFFECT_IMAGE&) const;
