#include "platform/d3d9/raster/Clipper.h"

#include <cstring>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {
namespace {

inline float distance(const float* p, const ClipPlane& q) {
  return q.a * p[0] + q.b * p[1] + q.c * p[2] + q.d * p[3] + q.e;
}

// Puts a vertex made by cutting an edge exactly on the plane. Between vertices far apart (near
// 1e30, say) the interpolated coordinate the plane bounds carries an error of the order of their
// size, which can exceed the whole guard band and move the cut across the screen; solved from
// the plane, that coordinate is as exact as the others.
void snapToPlane(float* p, const ClipPlane& q) {
  if (q.a != 0.0f) {
    p[0] = -(q.b * p[1] + q.c * p[2] + q.d * p[3] + q.e) / q.a;
  } else if (q.b != 0.0f) {
    p[1] = -(q.a * p[0] + q.c * p[2] + q.d * p[3] + q.e) / q.b;
  } else if (q.c != 0.0f) {
    p[2] = -(q.a * p[0] + q.b * p[1] + q.d * p[3] + q.e) / q.c;
  } else if (q.d != 0.0f) {
    p[3] = -(q.a * p[0] + q.b * p[1] + q.c * p[2] + q.e) / q.d;
  }
}

}  // namespace

uint32_t outcode(const float* position, const ClipPlane* planes, uint32_t planeCount) {
  uint32_t code = 0;
  for (uint32_t i = 0; i < planeCount; ++i) {
    if (!(distance(position, planes[i]) >= 0.0f)) code |= 1u << i;
  }
  return code;
}

void outcodes(SimdLevel simd, const float* positions, size_t stride, uint32_t count,
              const ClipPlane* planes, uint32_t planeCount, uint8_t* codes) {
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    // The planes' coefficients side by side, four planes a group; the lanes past the last
    // plane are masked off the codes.
    __m128 k[2][5];
    for (uint32_t g = 0; g < 2; ++g) {
      float c[5][4] = {};
      for (uint32_t l = 0; l < 4 && g * 4 + l < planeCount; ++l) {
        const ClipPlane& q = planes[g * 4 + l];
        c[0][l] = q.a;
        c[1][l] = q.b;
        c[2][l] = q.c;
        c[3][l] = q.d;
        c[4][l] = q.e;
      }
      for (int j = 0; j < 5; ++j) k[g][j] = _mm_loadu_ps(c[j]);
    }
    const uint32_t groups = planeCount > 4 ? 2 : 1;
    const uint32_t used = (1u << planeCount) - 1;
    const __m128 zero = _mm_setzero_ps();
    for (uint32_t i = 0; i < count; ++i, positions += stride) {
      const __m128 x = _mm_set1_ps(positions[0]), y = _mm_set1_ps(positions[1]);
      const __m128 z = _mm_set1_ps(positions[2]), w = _mm_set1_ps(positions[3]);
      uint32_t code = 0;
      for (uint32_t g = 0; g < groups; ++g) {
        const __m128 d = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(k[g][0], x), _mm_mul_ps(k[g][1], y)),
                                  _mm_mul_ps(k[g][2], z)),
                       _mm_mul_ps(k[g][3], w)),
            k[g][4]);
        // Kept where the distance is at least 0; NaN fails, as in outcode.
        code |= uint32_t(_mm_movemask_ps(_mm_cmpge_ps(d, zero)) ^ 0xF) << (4 * g);
      }
      codes[i] = uint8_t(code & used);
    }
    return;
  }
#endif
  (void)simd;
  for (uint32_t i = 0; i < count; ++i, positions += stride) {
    codes[i] = uint8_t(outcode(positions, planes, planeCount));
  }
}

uint32_t clipPolygon(ClipVertex* polygon, uint32_t count, uint32_t width, const ClipPlane* planes,
                     uint32_t planeCount, uint32_t mask) {
  ClipVertex scratch[kMaxClipVertices];
  for (uint32_t p = 0; p < planeCount && count > 0; ++p) {
    if (!(mask & (1u << p))) continue;
    uint32_t out = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const float* a = polygon[i];
      const float* b = polygon[(i + 1) % count];
      const float da = distance(a, planes[p]), db = distance(b, planes[p]);
      const bool aIn = da >= 0.0f, bIn = db >= 0.0f;
      if (aIn && out < kMaxClipVertices) std::memcpy(scratch[out++], a, width * sizeof(float));
      if (aIn != bIn && out < kMaxClipVertices) {
        // Always interpolate from the inside vertex so both triangles sharing an edge get
        // exactly the same new vertex.
        const float* in = aIn ? a : b;
        const float* outside = aIn ? b : a;
        const float din = aIn ? da : db, dout = aIn ? db : da;
        const float t = din / (din - dout);
        for (uint32_t k = 0; k < width; ++k) scratch[out][k] = in[k] + (outside[k] - in[k]) * t;
        snapToPlane(scratch[out], planes[p]);
        ++out;
      }
    }
    count = out;
    for (uint32_t i = 0; i < count; ++i) std::memcpy(polygon[i], scratch[i], width * sizeof(float));
  }
  return count;
}

}  // namespace d3d9
