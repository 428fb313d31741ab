#pragma once

// The 3D library's matrix: sixteen floats row by row in the row-vector convention (a point is a
// row, transformed as p x M; the translation is the fourth row).

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

struct LMat {
  float m[4][4];

  // out = a x b, computed into a temporary: out may be a or b.
  static void Mul(const LMat& a, const LMat& b, LMat& out);
  // The same product; both names are called by the 3D library.
  static void Multiply(const LMat& a, const LMat& b, LMat& out);
  LMat operator*(const LMat& other) const;
  // this <- this x m
  LMat& operator*=(const LMat& other);
  // in and out may be the same matrix.
  static void Transpose(LMat& out, const LMat& in);
  // out = the identity when in has no inverse.
  static void Inverse(const LMat& in, LMat& out);

  void SetIdentity();
  void SetScaling(float sx, float sy, float sz);
  void SetTranslation(float x, float y, float z);
  // Radians.
  void SetRotationZ(float angle);
  // About a unit axis (x, y, z); the axis is not normalised here.
  void SetRotationAxis(const float axis[3], float angle);
};

// out = (p, 1) x m divided by its w; out may be p.
inline void vec3TransformCoord(const LMat& m, const float p[3], float out[3]);

// Defined here so that the frame steps, which make hundreds of thousands of products and points
// a second, do not pay a call for each.

inline void LMat::Mul(const LMat& a, const LMat& b, LMat& out) {
#if defined(__SSE__)
  // Four columns at once: each lane does the scalar sum below in the same order (products
  // left to right), so the bits are those of the plain loop.
  // Each row of a is read once and its elements spread across the lanes; the four rows stay in
  // registers until all are made, since out may be a or b.
  const __m128 b0 = _mm_loadu_ps(b.m[0]);
  const __m128 b1 = _mm_loadu_ps(b.m[1]);
  const __m128 b2 = _mm_loadu_ps(b.m[2]);
  const __m128 b3 = _mm_loadu_ps(b.m[3]);
  auto row = [&](int i) {
    const __m128 ai = _mm_loadu_ps(a.m[i]);
    __m128 r = _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(0, 0, 0, 0)), b0);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(1, 1, 1, 1)), b1));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(2, 2, 2, 2)), b2));
    return _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(3, 3, 3, 3)), b3));
  };
  const __m128 r0 = row(0);
  const __m128 r1 = row(1);
  const __m128 r2 = row(2);
  const __m128 r3 = row(3);
  _mm_storeu_ps(out.m[0], r0);
  _mm_storeu_ps(out.m[1], r1);
  _mm_storeu_ps(out.m[2], r2);
  _mm_storeu_ps(out.m[3], r3);
#else
  LMat r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
    }
  }
  out = r;
#endif
}

inline void vec3TransformCoord(const LMat& mat, const float p[3], float out[3]) {
  const auto& m = mat.m;
  const float x = p[0], y = p[1], z = p[2];
  // A multiplication by the reciprocal, not three divisions: the two differ in the last bit
  // for about a third of all inputs, and replays need the engines' exact results.
#if defined(__SSE__)
  // The four sums at once, each lane in the scalar order below (products left to right, the
  // translation last), then the same reciprocal of w and the same three products: the bits are
  // those of the plain code.
  __m128 sum = _mm_mul_ps(_mm_set1_ps(x), _mm_loadu_ps(m[0]));
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(y), _mm_loadu_ps(m[1])));
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(z), _mm_loadu_ps(m[2])));
  sum = _mm_add_ps(sum, _mm_loadu_ps(m[3]));
  const float r = 1.0f / _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3)));
  float lanes[4];
  _mm_storeu_ps(lanes, _mm_mul_ps(sum, _mm_set1_ps(r)));
  out[0] = lanes[0];
  out[1] = lanes[1];
  out[2] = lanes[2];
#else
  const float w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
  const float r = 1.0f / w;
  out[0] = (x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0]) * r;
  out[1] = (x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1]) * r;
  out[2] = (x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]) * r;
#endif
}
