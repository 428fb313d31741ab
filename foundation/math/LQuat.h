#pragma once

#include "foundation/math/LMat.h"
#include "foundation/math/LVec3.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A rotation as (x, y, z, w), the one quaternion of the model data, the 3D library and the
// engines; all zero unless given (kQuatIdentity is the identity). Nothing here renormalises: a
// product of unit quaternions drifts with rounding exactly as it did where the values were
// recorded.
struct LQuat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
};

inline constexpr LQuat kQuatIdentity{0.0f, 0.0f, 0.0f, 1.0f};

// The rotation about +Y by a / 1024 radian. Half the angle is a float; its sine and cosine are
// taken in double precision and stored as floats. The caller wraps `a` first.
LQuat quatFromYaw(int32_t a);

// (normalised axis * sin(angle / 2), cos(angle / 2)), with the project's own sine and cosine.
LQuat quatFromAxisAngle(const LVec3& axis, float angle);

// out = p (x) q, the Hamilton product; both inputs are read before out is written, so out may
// be p or q. As matrices (quatToMatrix, row vectors) the product rotates by q, then by p.
inline void quatMultiply(LQuat& out, const LQuat& p, const LQuat& q);

// The rotation matrix in the row-vector convention; the fourth row and column are those of the
// identity.
void quatToMatrix(LMat& out, const LQuat& q);

// Defined here so that the frame steps do not pay a call for each product.
inline void quatMultiply(LQuat& out, const LQuat& p, const LQuat& q) {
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
