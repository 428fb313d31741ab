#include "platform/d3d9/shader/LaneLoops.h"

#include <algorithm>
#include <cmath>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9::shader {
namespace {

inline float clampTo(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

#if D3D9_SSE2

// clampTo on four lanes: max and min return their second operand when one is NaN, which turns
// NaN into lo as the scalar form does.
inline __m128 clamp4(__m128 v, __m128 lo, __m128 hi) { return _mm_min_ps(_mm_max_ps(v, lo), hi); }

// (mask & a) | (~mask & b): a where the comparison held, else b.
inline __m128 select4(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

template <class F>
void eachGroup(uint32_t n, F f) {
  for (uint32_t i = 0; i < n; i += 4) f(i);
}

inline __m128 ld(const float* p, uint32_t i) { return _mm_loadu_ps(p + i); }

#endif

}  // namespace

void clampLanes(SimdLevel simd, const float* in, bool flat, float lo, float hi, uint32_t n,
                float* out) {
  if (flat) {
    std::fill_n(out, n, clampTo(in[0], lo, hi));
    return;
  }
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    const __m128 l = _mm_set1_ps(lo), h = _mm_set1_ps(hi);
    eachGroup(n, [&](uint32_t i) { _mm_storeu_ps(out + i, clamp4(ld(in, i), l, h)); });
    return;
  }
#endif
  (void)simd;
  for (uint32_t i = 0; i < n; ++i) out[i] = clampTo(in[i], lo, hi);
}

void gatherConstants(SimdLevel simd, const float* table, int64_t count, int64_t base,
                     const float* offsets, const uint8_t (&swizzle)[4], uint32_t n,
                     float* const (&out)[4]) {
  const uint32_t x = swizzle[0], y = swizzle[1], z = swizzle[2], w = swizzle[3];
  auto index = [&](uint32_t i) { return base + (offsets ? int64_t(offsets[i]) : 0); };
  auto inside = [&](int64_t r) { return r >= 0 && r < count; };
  auto one = [&](uint32_t i) {
    const int64_t r = index(i);
    if (inside(r)) {
      const float* v = table + size_t(r) * 4;
      out[0][i] = v[x];
      out[1][i] = v[y];
      out[2][i] = v[z];
      out[3][i] = v[w];
    } else {
      out[0][i] = out[1][i] = out[2][i] = out[3][i] = 0.0f;
    }
  };
  uint32_t i = 0;
#if D3D9_SSE2
  // Four lanes whose registers all lie in the table, unswizzled (the usual indexed matrix row),
  // are four loads turned into four component stores.
  // With offsets, base and count within 32 bits the registers are found four at a time.
  if (simd == SimdLevel::Sse2 && x == 0 && y == 1 && z == 2 && w == 3 && offsets && base >= 0 &&
      base < (int64_t(1) << 30) && count < (int64_t(1) << 30)) {
    const __m128i first = _mm_set1_epi32(int32_t(base)), limit = _mm_set1_epi32(int32_t(count));
    const __m128i below = _mm_set1_epi32(-1);
    for (; i + 4 <= n; i += 4) {
      // An offset beyond 32 bits converts to the least number and lies outside.
      const __m128i r = _mm_add_epi32(first, _mm_cvttps_epi32(_mm_loadu_ps(offsets + i)));
      const __m128i in = _mm_and_si128(_mm_cmpgt_epi32(r, below), _mm_cmplt_epi32(r, limit));
      if (_mm_movemask_epi8(in) != 0xFFFF) {
        for (uint32_t k = i; k < i + 4; ++k) one(k);
        continue;
      }
      alignas(16) int32_t at[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(at), r);
      __m128 a = _mm_loadu_ps(table + size_t(at[0]) * 4),
             b = _mm_loadu_ps(table + size_t(at[1]) * 4);
      __m128 c = _mm_loadu_ps(table + size_t(at[2]) * 4),
             d = _mm_loadu_ps(table + size_t(at[3]) * 4);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_ps(out[0] + i, a);
      _mm_storeu_ps(out[1] + i, b);
      _mm_storeu_ps(out[2] + i, c);
      _mm_storeu_ps(out[3] + i, d);
    }
  }
#endif
  (void)simd;
  for (; i < n; ++i) one(i);
}

bool indexedMatrixSse2([[maybe_unused]] const float* table, [[maybe_unused]] int64_t count,
                       [[maybe_unused]] int64_t base, [[maybe_unused]] const float* offsets,
                       [[maybe_unused]] const float* const* a, [[maybe_unused]] bool four,
                       [[maybe_unused]] uint32_t rows, [[maybe_unused]] uint32_t n,
                       [[maybe_unused]] float (*out)[kLanes],
                       [[maybe_unused]] float (*const* keep)[kLanes]) {
#if D3D9_SSE2
  if (base < 0 || base >= (int64_t(1) << 30) || count >= (int64_t(1) << 30) || rows == 0 ||
      rows > 4) {
    return false;
  }
  // A group of four lanes whose first registers r all lie in 0 .. count - rows has every row
  // in the table; its registers are found once for all rows.
  const __m128i first = _mm_set1_epi32(int32_t(base)), below = _mm_set1_epi32(-1);
  const __m128i limit = _mm_set1_epi32(int32_t(count) - int32_t(rows) + 1);
  for (uint32_t i = 0; i < n; i += 4) {
    const __m128i r = _mm_add_epi32(first, _mm_cvttps_epi32(_mm_loadu_ps(offsets + i)));
    const __m128i in = _mm_and_si128(_mm_cmpgt_epi32(r, below), _mm_cmplt_epi32(r, limit));
    const __m128 x = _mm_loadu_ps(a[0] + i), y = _mm_loadu_ps(a[1] + i);
    const __m128 z = _mm_loadu_ps(a[2] + i), w = _mm_loadu_ps(a[3] + i);
    if (_mm_movemask_epi8(in) == 0xFFFF) {
      alignas(16) int32_t at[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(at), r);
      const float* p0 = table + size_t(at[0]) * 4;
      const float* p1 = table + size_t(at[1]) * 4;
      const float* p2 = table + size_t(at[2]) * 4;
      const float* p3 = table + size_t(at[3]) * 4;
      for (uint32_t k = 0; k < rows; ++k) {
        __m128 b0 = _mm_loadu_ps(p0 + 4 * k), b1 = _mm_loadu_ps(p1 + 4 * k);
        __m128 b2 = _mm_loadu_ps(p2 + 4 * k), b3 = _mm_loadu_ps(p3 + 4 * k);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        const __m128 d3 =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, b0), _mm_mul_ps(y, b1)), _mm_mul_ps(z, b2));
        _mm_storeu_ps(out[k] + i, four ? _mm_add_ps(d3, _mm_mul_ps(w, b3)) : d3);
        if (keep) {
          _mm_storeu_ps(keep[k][0] + i, b0);
          _mm_storeu_ps(keep[k][1] + i, b1);
          _mm_storeu_ps(keep[k][2] + i, b2);
          _mm_storeu_ps(keep[k][3] + i, b3);
        }
      }
      continue;
    }
    // Some row of some lane lies outside: lane by lane, a register outside reading zero.
    alignas(16) float va[4][4];
    _mm_store_ps(va[0], x);
    _mm_store_ps(va[1], y);
    _mm_store_ps(va[2], z);
    _mm_store_ps(va[3], w);
    for (uint32_t j = 0; j < 4 && i + j < n; ++j) {
      const int64_t at = base + int64_t(offsets[i + j]);
      for (uint32_t k = 0; k < rows; ++k) {
        const int64_t reg = at + k;
        const float zero[4] = {};
        const float* b = reg >= 0 && reg < count ? table + size_t(reg) * 4 : zero;
        const float d3 = va[0][j] * b[0] + va[1][j] * b[1] + va[2][j] * b[2];
        out[k][i + j] = four ? d3 + va[3][j] * b[3] : d3;
        if (keep) {
          for (uint32_t c = 0; c < 4; ++c) keep[k][c][i + j] = b[c];
        }
      }
    }
  }
  return true;
#else
  return false;
#endif
}

void modifyLanes(SimdLevel simd, uint8_t modifier, const float* in, uint32_t n, float* out) {
  // The scalar forms, and the SSE2 ones in the same float operations (the sign by its bit).
  const auto apply = [&](auto scalar, [[maybe_unused]] auto wide) {
#if D3D9_SSE2
    if (simd == SimdLevel::Sse2) {
      eachGroup(n, [&](uint32_t i) { _mm_storeu_ps(out + i, wide(ld(in, i))); });
      return;
    }
#endif
    for (uint32_t i = 0; i < n; ++i) out[i] = scalar(in[i]);
  };
  (void)simd;
#if D3D9_SSE2
  const __m128 signBit = _mm_set1_ps(-0.0f), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
#define D3D9_WIDE(expression) [&](__m128 x) { return expression; }
#else
#define D3D9_WIDE(expression) 0
#endif
  switch (modifier) {
    case kModNeg:
      apply([](float x) { return -x; }, D3D9_WIDE(_mm_xor_ps(x, signBit)));
      break;
    case kModBias:
    case kModBiasNeg:
    case kModSign:
    case kModSignNeg: {
      const float sign = modifier == kModBias      ? 1.0f
                         : modifier == kModBiasNeg ? -1.0f
                         : modifier == kModSign    ? 2.0f
                                                   : -2.0f;
      apply([sign](float x) { return sign * (x - 0.5f); },
            D3D9_WIDE(_mm_mul_ps(_mm_set1_ps(sign), _mm_sub_ps(x, half))));
      break;
    }
    case kModComp:
      apply([](float x) { return 1.0f - x; }, D3D9_WIDE(_mm_sub_ps(one, x)));
      break;
    case kModX2:
    case kModX2Neg: {
      const float k = modifier == kModX2 ? 2.0f : -2.0f;
      apply([k](float x) { return k * x; }, D3D9_WIDE(_mm_mul_ps(_mm_set1_ps(k), x)));
      break;
    }
    case kModAbs:
      apply([](float x) { return std::fabs(x); }, D3D9_WIDE(_mm_andnot_ps(signBit, x)));
      break;
    case kModAbsNeg:
      apply([](float x) { return -std::fabs(x); }, D3D9_WIDE(_mm_or_ps(x, signBit)));
      break;
    default:
      if (in != out) std::copy_n(in, n, out);
      break;
  }
#undef D3D9_WIDE
}

void writeLanes(SimdLevel simd, const float* r, float scale, bool saturate, float range, uint32_t n,
                float* out) {
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    const __m128 k = _mm_set1_ps(scale), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 lo = _mm_set1_ps(-range), hi = _mm_set1_ps(range);
    // One loop for each combination of the clamps, so that no lane tests them.
    auto loop = [&](auto clamps) {
      eachGroup(n, [&](uint32_t i) { _mm_storeu_ps(out + i, clamps(_mm_mul_ps(ld(r, i), k))); });
    };
    if (saturate && range != 0.0f) {
      loop([&](__m128 v) { return clamp4(clamp4(v, zero, one), lo, hi); });
    } else if (saturate) {
      loop([&](__m128 v) { return clamp4(v, zero, one); });
    } else if (range != 0.0f) {
      loop([&](__m128 v) { return clamp4(v, lo, hi); });
    } else {
      loop([](__m128 v) { return v; });
    }
    return;
  }
#endif
  (void)simd;
  for (uint32_t i = 0; i < n; ++i) {
    float v = r[i] * scale;
    if (saturate) v = clampTo(v, 0.0f, 1.0f);  // NaN becomes 0
    if (range != 0.0f) v = clampTo(v, -range, range);
    out[i] = v;
  }
}

void addressLanes(SimdLevel simd, bool nearest, const float* r, uint32_t n, float* out) {
  constexpr float kLimit = 65536.0f;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2 && !nearest) {
    // Clamped first, then rounded down: the bounds are whole numbers, so the order gives the
    // same values, and a clamped value converts to 32 bits exactly. maxps turns NaN into the
    // lower bound. Truncation rounds towards zero; a truncated value above the input is one
    // too high. floor keeps the input's sign (-0 stays -0), which truncation loses only for
    // zeros: the sign bit is put back.
    const __m128 lo = _mm_set1_ps(-kLimit), hi = _mm_set1_ps(kLimit), one = _mm_set1_ps(1.0f);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    eachGroup(n, [&](uint32_t k) {
      const __m128 v = _mm_min_ps(_mm_max_ps(ld(r, k), lo), hi);
      const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
      const __m128 down = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), one));
      _mm_storeu_ps(out + k, _mm_or_ps(down, _mm_and_ps(v, signBit)));
    });
    return;
  }
#endif
  (void)simd;
  for (uint32_t i = 0; i < n; ++i) {
    const float v = nearest ? std::round(r[i]) : std::floor(r[i]);
    out[i] = v > -kLimit ? (v < kLimit ? v : kLimit) : -kLimit;  // NaN: -65536
  }
}

void dotLanes(SimdLevel simd, const float* const* a, const float* const* b, bool four, uint32_t n,
              float* out) {
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    auto mul = [&](int k, uint32_t i) { return _mm_mul_ps(ld(a[k], i), ld(b[k], i)); };
    if (four) {
      eachGroup(n, [&](uint32_t i) {
        const __m128 d3 = _mm_add_ps(_mm_add_ps(mul(0, i), mul(1, i)), mul(2, i));
        _mm_storeu_ps(out + i, _mm_add_ps(d3, mul(3, i)));
      });
    } else {
      eachGroup(n, [&](uint32_t i) {
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_add_ps(mul(0, i), mul(1, i)), mul(2, i)));
      });
    }
    return;
  }
#endif
  (void)simd;
  for (uint32_t i = 0; i < n; ++i) {
    const float d3 = a[0][i] * b[0][i] + a[1][i] * b[1][i] + a[2][i] * b[2][i];
    out[i] = four ? d3 + a[3][i] * b[3][i] : d3;
  }
}

bool componentWise(uint16_t opcode) {
  switch (opcode) {
    case kMov:
    case kAdd:
    case kSub:
    case kMul:
    case kMad:
    case kMin:
    case kMax:
    case kSlt:
    case kSge:
    case kAbs:
    case kFrc:
    case kSgn:
    case kLrp:
    case kCnd:
    case kCmp:
      return true;
    default:
      return false;
  }
}

int32_t computeLanesSse2([[maybe_unused]] uint16_t opcode, [[maybe_unused]] uint32_t mask,
                         [[maybe_unused]] const float* const* a,
                         [[maybe_unused]] const float* const* b,
                         [[maybe_unused]] const float* const* c, [[maybe_unused]] uint32_t n,
                         [[maybe_unused]] float (*r)[kLanes]) {
#if D3D9_SSE2
  // The components of the mask, each over all lanes, in order.
  auto each = [&](auto f) {
    for (int k = 0; k < 4; ++k) {
      if (!(mask & (1u << k))) continue;
      eachGroup(n, [&](uint32_t i) { _mm_storeu_ps(r[k] + i, f(k, i)); });
    }
    return int32_t(mask);
  };
  // The same value in all four components.
  auto replicated = [&](auto f) {
    eachGroup(n, [&](uint32_t i) {
      const __m128 v = f(i);
      for (int k = 0; k < 4; ++k) _mm_storeu_ps(r[k] + i, v);
    });
    return int32_t(0xF);
  };
  auto mul = [&](int k, uint32_t i) { return _mm_mul_ps(ld(a[k], i), ld(b[k], i)); };
  auto dot3 = [&](uint32_t i) { return _mm_add_ps(_mm_add_ps(mul(0, i), mul(1, i)), mul(2, i)); };
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  switch (opcode) {
    case kMov:
    case kMova:
      return each([&](int k, uint32_t i) { return ld(a[k], i); });
    case kAdd:
      return each([&](int k, uint32_t i) { return _mm_add_ps(ld(a[k], i), ld(b[k], i)); });
    case kSub:
      return each([&](int k, uint32_t i) { return _mm_sub_ps(ld(a[k], i), ld(b[k], i)); });
    case kMul:
      return each(mul);
    case kMad:
      return each([&](int k, uint32_t i) { return _mm_add_ps(mul(k, i), ld(c[k], i)); });
    case kMin:
      // a < b ? a : b, which is what minps does.
      return each([&](int k, uint32_t i) { return _mm_min_ps(ld(a[k], i), ld(b[k], i)); });
    case kMax:
      // a >= b ? a : b: maxps would differ for equal zeros and a NaN in a.
      return each([&](int k, uint32_t i) {
        const __m128 x = ld(a[k], i), y = ld(b[k], i);
        return select4(_mm_cmpge_ps(x, y), x, y);
      });
    case kSlt:
      return each([&](int k, uint32_t i) {
        return _mm_and_ps(_mm_cmplt_ps(ld(a[k], i), ld(b[k], i)), one);
      });
    case kSge:
      return each([&](int k, uint32_t i) {
        return _mm_and_ps(_mm_cmpge_ps(ld(a[k], i), ld(b[k], i)), one);
      });
    case kLrp:
      return each([&](int k, uint32_t i) {
        const __m128 x = ld(a[k], i);
        return _mm_add_ps(_mm_mul_ps(x, ld(b[k], i)), _mm_mul_ps(_mm_sub_ps(one, x), ld(c[k], i)));
      });
    case kCnd:
      return each([&](int k, uint32_t i) {
        return select4(_mm_cmpgt_ps(ld(a[k], i), half), ld(b[k], i), ld(c[k], i));
      });
    case kCmp:
      return each([&](int k, uint32_t i) {
        return select4(_mm_cmpge_ps(ld(a[k], i), zero), ld(b[k], i), ld(c[k], i));
      });
    case kDp3:
      return replicated(dot3);
    case kDp4:
      return replicated([&](uint32_t i) { return _mm_add_ps(dot3(i), mul(3, i)); });
    case kDp2add:
      return replicated(
          [&](uint32_t i) { return _mm_add_ps(_mm_add_ps(mul(0, i), mul(1, i)), ld(c[3], i)); });
    // shaderRcp and shaderRsq: their answer of 1 for 1 is what the division gives, and divps
    // and sqrtps round as the scalar instructions do.
    case kRcp:
      return replicated([&](uint32_t i) { return _mm_div_ps(one, ld(a[3], i)); });
    case kRsq:
      return replicated([&](uint32_t i) {
        return _mm_div_ps(one, _mm_sqrt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), ld(a[3], i))));
      });
    default:
      break;
  }
#endif
  return -1;
}

}  // namespace d3d9::shader
