#include "foundation/math/LQuat.h"

#include "foundation/math/DetMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

LQuat quatFromYaw(int32_t a) {
  const float half = static_cast<float>(a) * 0.00048828125f;
  // Evaluated in double precision and rounded once to float, as the engines have it.
  float s = 0.0f;
  float c = 0.0f;
  detmath::sincos(half, &s, &c);
  // 0 * s rather than 0: a negative sine gives -0.0 there, as it always has.
  return {0.0f * s, s, 0.0f * s, c};
}

void quatMultiply(LQuat& out, const LQuat& p, const LQuat& q) {
#if defined(__SSE2__)
  // The four components at once: each lane takes the scalar terms below in the same order, adding
  // or subtracting each as the scalar code does, so the bits are those of the plain code.
  static_assert(sizeof(LQuat) == 4 * sizeof(float));
  const __m128 pv = _mm_loadu_ps(&p.x);
  const __m128 qv = _mm_loadu_ps(&q.x);
  auto spread = [](__m128 v, int lane) {
    switch (lane) {
      case 0:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
      case 1:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
      case 2:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
      default:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    }
  };
  // Both the sum and the difference of each step are made, and the lanes pick the scalar code's
  // operation by shuffles.
  __m128 r = _mm_mul_ps(spread(pv, 3), qv);
  // p.x against (q.w, q.z, q.y, q.x): + - + -
  __m128 t = _mm_mul_ps(spread(pv, 0), _mm_shuffle_ps(qv, qv, _MM_SHUFFLE(0, 1, 2, 3)));
  __m128 picked = _mm_shuffle_ps(_mm_add_ps(r, t), _mm_sub_ps(r, t), _MM_SHUFFLE(3, 1, 2, 0));
  r = _mm_shuffle_ps(picked, picked, _MM_SHUFFLE(3, 1, 2, 0));
  // p.y against (q.z, q.w, q.x, q.y): + + - -
  t = _mm_mul_ps(spread(pv, 1), _mm_shuffle_ps(qv, qv, _MM_SHUFFLE(1, 0, 3, 2)));
  r = _mm_shuffle_ps(_mm_add_ps(r, t), _mm_sub_ps(r, t), _MM_SHUFFLE(3, 2, 1, 0));
  // p.z against (q.y, q.x, q.w, q.z): - + + -
  t = _mm_mul_ps(spread(pv, 2), _mm_shuffle_ps(qv, qv, _MM_SHUFFLE(2, 3, 0, 1)));
  picked = _mm_shuffle_ps(_mm_sub_ps(r, t), _mm_add_ps(r, t), _MM_SHUFFLE(2, 1, 3, 0));
  r = _mm_shuffle_ps(picked, picked, _MM_SHUFFLE(1, 3, 2, 0));
  _mm_storeu_ps(&out.x, r);
#else
  const LQuat r{
      p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
      p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
      p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
      p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z,
  };
  out = r;
#endif
}

void quatToMatrix(LMat& out, const LQuat& q) {
  const float x2 = q.x + q.x;
  const float y2 = q.y + q.y;
  const float z2 = q.z + q.z;
  const float xx = x2 * q.x;
  const float yy = y2 * q.y;
  const float zz = z2 * q.z;
  const float xy = y2 * q.x;
  const float xz = z2 * q.x;
  const float yz = z2 * q.y;
  const float xw = x2 * q.w;
  const float yw = y2 * q.w;
  const float zw = z2 * q.w;
  auto& m = out.m;
  m[0][0] = 1.0f - yy - zz;
  m[0][1] = xy + zw;
  m[0][2] = xz - yw;
  m[0][3] = 0.0f;
  m[1][0] = xy - zw;
  m[1][1] = 1.0f - xx - zz;
  m[1][2] = yz + xw;
  m[1][3] = 0.0f;
  m[2][0] = xz + yw;
  m[2][1] = yz - xw;
  m[2][2] = 1.0f - xx - yy;
  m[2][3] = 0.0f;
  m[3][0] = 0.0f;
  m[3][1] = 0.0f;
  m[3][2] = 0.0f;
  m[3][3] = 1.0f;
}

LQuat quatFromAxisAngle(const LVec3& axis, float angle) {
  LVec3 n;
  vec3Normalize(n, axis);
  float s, c;
  detmath::sincos(angle * 0.5f, &s, &c);
  return {n.x * s, n.y * s, n.z * s, c};
}
