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

#if D3D9_SSE2
namespace {

// indexedMatrixSse2 (kRows2 = 0) and indexedMatrixPairSse2 (a second, three-component macro of
// kRows2 rows over the first rows of the same registers, of the vector b, into out2) for sizes
// known when compiled.
// kKeep: `keep` is given, and each group stores the rows there.
template <uint32_t kRows, bool kFour, uint32_t kRows2, bool kKeep>
void indexedGroupsKeeping(const float* table, int64_t count, int64_t base, const float* offsets,
                          const float* const* a, const float* const* b, uint32_t n,
                          float (*out)[kLanes], float (*out2)[kLanes],
                          float (*const* keep)[kLanes]) {
  // The rows kept for the next macro: those the second one reads, else all.
  constexpr uint32_t kKept = kRows2 != 0 ? kRows2 : kRows;
  const float *const a0 = a[0], *const a1 = a[1], *const a2 = a[2], *const a3 = a[3];
  const float *b0 = nullptr, *b1 = nullptr, *b2 = nullptr;
  if constexpr (kRows2 != 0) {
    b0 = b[0];
    b1 = b[1];
    b2 = b[2];
  }
  float* o[kRows];
  float* o2[kRows2 != 0 ? kRows2 : 1] = {};
  for (uint32_t k = 0; k < kRows; ++k) o[k] = out[k];
  for (uint32_t k = 0; k < kRows2; ++k) o2[k] = out2[k];
  // A group of four lanes whose first registers r all lie in 0 .. count - kRows has every row
  // in the table; its registers are found once for all rows.
  const __m128i first = _mm_set1_epi32(int32_t(base)), below = _mm_set1_epi32(-1);
  const __m128i limit = _mm_set1_epi32(int32_t(count) - int32_t(kRows) + 1);
  for (uint32_t i = 0; i < n; i += 4) {
    const __m128i r = _mm_add_epi32(first, _mm_cvttps_epi32(_mm_loadu_ps(offsets + i)));
    const __m128i in = _mm_and_si128(_mm_cmpgt_epi32(r, below), _mm_cmplt_epi32(r, limit));
    const __m128 x = ld(a0, i), y = ld(a1, i), z = ld(a2, i), w = ld(a3, i);
    __m128 u = _mm_setzero_ps(), v = u, t = u;
    if constexpr (kRows2 != 0) {
      u = ld(b0, i);
      v = ld(b1, i);
      t = ld(b2, i);
    }
    // Row k of the group from its components c0-c3 (one per lane): the sums and what is kept.
    const auto rowOut = [&](uint32_t k, __m128 c0, __m128 c1, __m128 c2, __m128 c3)
        __attribute__((always_inline)) {
      __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, c0), _mm_mul_ps(y, c1)), _mm_mul_ps(z, c2));
      if constexpr (kFour) d = _mm_add_ps(d, _mm_mul_ps(w, c3));
      _mm_storeu_ps(o[k] + i, d);
      if (k < kRows2) {
        _mm_storeu_ps(o2[k] + i, _mm_add_ps(_mm_add_ps(_mm_mul_ps(u, c0), _mm_mul_ps(v, c1)),
                                            _mm_mul_ps(t, c2)));
      }
      if (kKeep && k < kKept) {
        _mm_storeu_ps(keep[k][0] + i, c0);
        _mm_storeu_ps(keep[k][1] + i, c1);
        _mm_storeu_ps(keep[k][2] + i, c2);
        _mm_storeu_ps(keep[k][3] + i, c3);
      }
    };
    if (_mm_movemask_epi8(in) == 0xFFFF &&
        _mm_movemask_epi8(_mm_cmpeq_epi32(r, _mm_shuffle_epi32(r, 0))) == 0xFFFF) {
      // Every lane of the group on the same registers (the vertices of one mesh of a merged
      // draw): each row's components spread from one load, the values the gathered rows hold.
      const float* p = table + size_t(_mm_cvtsi128_si32(r)) * 4;
#pragma GCC unroll 4
      for (uint32_t k = 0; k < kRows; ++k) {
        const __m128 row = _mm_loadu_ps(p + 4 * k);
        const __m128 c0 = _mm_shuffle_ps(row, row, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 c1 = _mm_shuffle_ps(row, row, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 c2 = _mm_shuffle_ps(row, row, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 c3 = _mm_shuffle_ps(row, row, _MM_SHUFFLE(3, 3, 3, 3));
        rowOut(k, c0, c1, c2, c3);
      }
      continue;
    }
    if (_mm_movemask_epi8(in) == 0xFFFF) {
      alignas(16) int32_t at[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(at), r);
      const float* p0 = table + size_t(at[0]) * 4;
      const float* p1 = table + size_t(at[1]) * 4;
      const float* p2 = table + size_t(at[2]) * 4;
      const float* p3 = table + size_t(at[3]) * 4;
      // Unrolled: the rows' loads, sums and stores are interleaved and no counter is kept.
#pragma GCC unroll 4
      for (uint32_t k = 0; k < kRows; ++k) {
        __m128 c0 = _mm_loadu_ps(p0 + 4 * k), c1 = _mm_loadu_ps(p1 + 4 * k);
        __m128 c2 = _mm_loadu_ps(p2 + 4 * k), c3 = _mm_loadu_ps(p3 + 4 * k);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        rowOut(k, c0, c1, c2, c3);
      }
      continue;
    }
    // Some row of some lane lies outside: lane by lane, a register outside reading zero.
    alignas(16) float va[7][4];
    _mm_store_ps(va[0], x);
    _mm_store_ps(va[1], y);
    _mm_store_ps(va[2], z);
    _mm_store_ps(va[3], w);
    _mm_store_ps(va[4], u);
    _mm_store_ps(va[5], v);
    _mm_store_ps(va[6], t);
    for (uint32_t j = 0; j < 4 && i + j < n; ++j) {
      const int64_t at = base + int64_t(offsets[i + j]);
      for (uint32_t k = 0; k < kRows; ++k) {
        const int64_t reg = at + k;
        const float zero[4] = {};
        const float* c = reg >= 0 && reg < count ? table + size_t(reg) * 4 : zero;
        const float d3 = va[0][j] * c[0] + va[1][j] * c[1] + va[2][j] * c[2];
        o[k][i + j] = kFour ? d3 + va[3][j] * c[3] : d3;
        if (k < kRows2) o2[k][i + j] = va[4][j] * c[0] + va[5][j] * c[1] + va[6][j] * c[2];
        if (kKeep && k < kKept) {
          for (uint32_t m = 0; m < 4; ++m) keep[k][m][i + j] = c[m];
        }
      }
    }
  }
}

template <uint32_t kRows, bool kFour, uint32_t kRows2>
void indexedGroups(const float* table, int64_t count, int64_t base, const float* offsets,
                   const float* const* a, const float* const* b, uint32_t n, float (*out)[kLanes],
                   float (*out2)[kLanes], float (*const* keep)[kLanes]) {
  if (keep) {
    indexedGroupsKeeping<kRows, kFour, kRows2, true>(table, count, base, offsets, a, b, n, out,
                                                     out2, keep);
  } else {
    indexedGroupsKeeping<kRows, kFour, kRows2, false>(table, count, base, offsets, a, b, n, out,
                                                      out2, nullptr);
  }
}

}  // namespace
#endif

bool indexedMatrixPairSse2([[maybe_unused]] const float* table, [[maybe_unused]] int64_t count,
                           [[maybe_unused]] int64_t base, [[maybe_unused]] const float* offsets,
                           [[maybe_unused]] const float* const* a, [[maybe_unused]] uint32_t rows,
                           [[maybe_unused]] const float* const* b, [[maybe_unused]] uint32_t rows2,
                           [[maybe_unused]] uint32_t n, [[maybe_unused]] float (*out)[kLanes],
                           [[maybe_unused]] float (*out2)[kLanes],
                           [[maybe_unused]] float (*const* keep)[kLanes]) {
#if D3D9_SSE2
  if (base < 0 || base >= (int64_t(1) << 30) || count >= (int64_t(1) << 30) || rows2 != 3) {
    return false;
  }
  if (rows == 3) {
    indexedGroups<3, true, 3>(table, count, base, offsets, a, b, n, out, out2, keep);
    return true;
  }
  if (rows == 4) {
    indexedGroups<4, true, 3>(table, count, base, offsets, a, b, n, out, out2, keep);
    return true;
  }
#endif
  return false;
}

bool indexedMatrixSse2([[maybe_unused]] const float* table, [[maybe_unused]] int64_t count,
                       [[maybe_unused]] int64_t base, [[maybe_unused]] const float* offsets,
                       [[maybe_unused]] const float* const* a, [[maybe_unused]] bool four,
                       [[maybe_unused]] uint32_t rows, [[maybe_unused]] uint32_t n,
                       [[maybe_unused]] float (*out)[kLanes],
                       [[maybe_unused]] float (*const* keep)[kLanes]) {
#if D3D9_SSE2
  if (base < 0 || base >= (int64_t(1) << 30) || count >= (int64_t(1) << 30)) return false;
  switch (rows * 2 + (four ? 1 : 0)) {
    case 2 * 2:
      indexedGroups<2, false, 0>(table, count, base, offsets, a, nullptr, n, out, nullptr, keep);
      return true;
    case 2 * 2 + 1:
      indexedGroups<2, true, 0>(table, count, base, offsets, a, nullptr, n, out, nullptr, keep);
      return true;
    case 3 * 2:
      indexedGroups<3, false, 0>(table, count, base, offsets, a, nullptr, n, out, nullptr, keep);
      return true;
    case 3 * 2 + 1:
      indexedGroups<3, true, 0>(table, count, base, offsets, a, nullptr, n, out, nullptr, keep);
      return true;
    case 4 * 2:
      indexedGroups<4, false, 0>(table, count, base, offsets, a, nullptr, n, out, nullptr, keep);
      return true;
    case 4 * 2 + 1:
      indexedGroups<4, true, 0>(table, count, base, offsets, a, nullptr, n, out, nullptr, keep);
      return true;
    default:
      return false;
  }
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
  // The pointers held apart from their arrays, which a store through `out` could otherwise
  // change for all the compiler knows: not loaded again for every group.
  const float *const a0 = a[0], *const a1 = a[1], *const a2 = a[2], *const a3 = a[3];
  const float *const b0 = b[0], *const b1 = b[1], *const b2 = b[2], *const b3 = b[3];
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    auto dot3 = [&](uint32_t i) {
      return _mm_add_ps(
          _mm_add_ps(_mm_mul_ps(ld(a0, i), ld(b0, i)), _mm_mul_ps(ld(a1, i), ld(b1, i))),
          _mm_mul_ps(ld(a2, i), ld(b2, i)));
    };
    if (four) {
      eachGroup(n, [&](uint32_t i) {
        _mm_storeu_ps(out + i, _mm_add_ps(dot3(i), _mm_mul_ps(ld(a3, i), ld(b3, i))));
      });
    } else {
      eachGroup(n, [&](uint32_t i) { _mm_storeu_ps(out + i, dot3(i)); });
    }
    return;
  }
#endif
  (void)simd;
  for (uint32_t i = 0; i < n; ++i) {
    const float d3 = a0[i] * b0[i] + a1[i] * b1[i] + a2[i] * b2[i];
    out[i] = four ? d3 + a3[i] * b3[i] : d3;
  }
}

#if D3D9_SSE2
namespace {

// matrixLanes for a number of rows and vector components known when compiled.
template <uint32_t kRows, bool kFour>
void matrixGroups(const float* const* a, const float* const (*rows)[4], uint32_t n,
                  float (*out)[kLanes]) {
  const float *const a0 = a[0], *const a1 = a[1], *const a2 = a[2], *const a3 = a[3];
  // Every row's pointers in a local array the stores cannot reach.
  const float* b[kRows][4];
  float* o[kRows];
  for (uint32_t k = 0; k < kRows; ++k) {
    for (uint32_t c = 0; c < 4; ++c) b[k][c] = rows[k][c];
    o[k] = out[k];
  }
  eachGroup(n, [&](uint32_t i) {
    const __m128 x = ld(a0, i), y = ld(a1, i), z = ld(a2, i);
    for (uint32_t k = 0; k < kRows; ++k) {
      __m128 d =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, ld(b[k][0], i)), _mm_mul_ps(y, ld(b[k][1], i))),
                     _mm_mul_ps(z, ld(b[k][2], i)));
      if constexpr (kFour) d = _mm_add_ps(d, _mm_mul_ps(ld(a3, i), ld(b[k][3], i)));
      _mm_storeu_ps(o[k] + i, d);
    }
  });
}

// matrixGroups with rows whose every component is one value for all lanes (values[k][c]).
template <uint32_t kRows, bool kFour>
void uniformMatrixGroups(const float* const* a, const float (*values)[4], uint32_t n,
                         float (*out)[kLanes]) {
  const float *const a0 = a[0], *const a1 = a[1], *const a2 = a[2], *const a3 = a[3];
  __m128 b[kRows][4];
  float* o[kRows];
  for (uint32_t k = 0; k < kRows; ++k) {
    for (uint32_t c = 0; c < 4; ++c) b[k][c] = _mm_set1_ps(values[k][c]);
    o[k] = out[k];
  }
  // The vector is never the output (Machine::directMask): read once for all rows.
  eachGroup(n, [&](uint32_t i) {
    const __m128 x = ld(a0, i), y = ld(a1, i), z = ld(a2, i);
    const __m128 w = kFour ? ld(a3, i) : x;
    for (uint32_t k = 0; k < kRows; ++k) {
      __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, b[k][0]), _mm_mul_ps(y, b[k][1])),
                            _mm_mul_ps(z, b[k][2]));
      if constexpr (kFour) d = _mm_add_ps(d, _mm_mul_ps(w, b[k][3]));
      _mm_storeu_ps(o[k] + i, d);
    }
  });
}

}  // namespace
#endif

bool uniformMatrixLanes([[maybe_unused]] SimdLevel simd, [[maybe_unused]] const float* const* a,
                        [[maybe_unused]] const float (*values)[4], [[maybe_unused]] uint32_t count,
                        [[maybe_unused]] bool four, [[maybe_unused]] uint32_t n,
                        [[maybe_unused]] float (*out)[kLanes]) {
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    switch (count * 2 + (four ? 1 : 0)) {
      case 2 * 2:
        uniformMatrixGroups<2, false>(a, values, n, out);
        return true;
      case 2 * 2 + 1:
        uniformMatrixGroups<2, true>(a, values, n, out);
        return true;
      case 3 * 2:
        uniformMatrixGroups<3, false>(a, values, n, out);
        return true;
      case 3 * 2 + 1:
        uniformMatrixGroups<3, true>(a, values, n, out);
        return true;
      case 4 * 2:
        uniformMatrixGroups<4, false>(a, values, n, out);
        return true;
      case 4 * 2 + 1:
        uniformMatrixGroups<4, true>(a, values, n, out);
        return true;
      default:
        break;
    }
  }
#endif
  return false;
}

void matrixLanes(SimdLevel simd, const float* const* a, const float* const (*rows)[4],
                 uint32_t count, bool four, uint32_t n, float (*out)[kLanes]) {
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    switch (count * 2 + (four ? 1 : 0)) {
      case 2 * 2:
        return matrixGroups<2, false>(a, rows, n, out);
      case 2 * 2 + 1:
        return matrixGroups<2, true>(a, rows, n, out);
      case 3 * 2:
        return matrixGroups<3, false>(a, rows, n, out);
      case 3 * 2 + 1:
        return matrixGroups<3, true>(a, rows, n, out);
      case 4 * 2:
        return matrixGroups<4, false>(a, rows, n, out);
      case 4 * 2 + 1:
        return matrixGroups<4, true>(a, rows, n, out);
      default:
        break;
    }
  }
#endif
  for (uint32_t k = 0; k < count; ++k) dotLanes(simd, a, rows[k], four, n, out[k]);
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
  // The pointers are held apart from their arrays, which a store through `r` could otherwise
  // change for all the compiler knows: not loaded again for every group.
  // The components of the mask, each over all lanes, in order; f(x, y, z, i) from component k
  // of a, b and c.
  auto each = [&](auto f) {
    for (int k = 0; k < 4; ++k) {
      if (!(mask & (1u << k))) continue;
      const float *const x = a[k], *const y = b[k], *const z = c[k];
      float* const out = r[k];
      eachGroup(n, [&](uint32_t i) { _mm_storeu_ps(out + i, f(x, y, z, i)); });
    }
    return int32_t(mask);
  };
  // The same value in all four components.
  float *const r0 = r[0], *const r1 = r[1], *const r2 = r[2], *const r3 = r[3];
  auto replicated = [&](auto f) {
    eachGroup(n, [&](uint32_t i) {
      const __m128 v = f(i);
      _mm_storeu_ps(r0 + i, v);
      _mm_storeu_ps(r1 + i, v);
      _mm_storeu_ps(r2 + i, v);
      _mm_storeu_ps(r3 + i, v);
    });
    return int32_t(0xF);
  };
  using P = const float*;
  auto mul = [](P x, P y, P, uint32_t i) { return _mm_mul_ps(ld(x, i), ld(y, i)); };
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  switch (opcode) {
    case kMov:
    case kMova:
      return each([](P x, P, P, uint32_t i) { return ld(x, i); });
    case kAdd:
      return each([](P x, P y, P, uint32_t i) { return _mm_add_ps(ld(x, i), ld(y, i)); });
    case kSub:
      return each([](P x, P y, P, uint32_t i) { return _mm_sub_ps(ld(x, i), ld(y, i)); });
    case kMul:
      return each(mul);
    case kMad:
      return each([](P x, P y, P z, uint32_t i) {
        return _mm_add_ps(_mm_mul_ps(ld(x, i), ld(y, i)), ld(z, i));
      });
    case kMin:
      // a < b ? a : b, which is what minps does.
      return each([](P x, P y, P, uint32_t i) { return _mm_min_ps(ld(x, i), ld(y, i)); });
    case kMax:
      // a >= b ? a : b: maxps would differ for equal zeros and a NaN in a.
      return each([](P x, P y, P, uint32_t i) {
        const __m128 u = ld(x, i), v = ld(y, i);
        return select4(_mm_cmpge_ps(u, v), u, v);
      });
    case kSlt:
      return each([&](P x, P y, P, uint32_t i) {
        return _mm_and_ps(_mm_cmplt_ps(ld(x, i), ld(y, i)), one);
      });
    case kSge:
      return each([&](P x, P y, P, uint32_t i) {
        return _mm_and_ps(_mm_cmpge_ps(ld(x, i), ld(y, i)), one);
      });
    case kLrp:
      return each([&](P x, P y, P z, uint32_t i) {
        const __m128 u = ld(x, i);
        return _mm_add_ps(_mm_mul_ps(u, ld(y, i)), _mm_mul_ps(_mm_sub_ps(one, u), ld(z, i)));
      });
    case kCnd:
      return each([&](P x, P y, P z, uint32_t i) {
        return select4(_mm_cmpgt_ps(ld(x, i), half), ld(y, i), ld(z, i));
      });
    case kCmp:
      return each([&](P x, P y, P z, uint32_t i) {
        return select4(_mm_cmpge_ps(ld(x, i), zero), ld(y, i), ld(z, i));
      });
    case kDp3: {
      const P x0 = a[0], x1 = a[1], x2 = a[2], y0 = b[0], y1 = b[1], y2 = b[2];
      return replicated([=](uint32_t i) {
        return _mm_add_ps(_mm_add_ps(mul(x0, y0, nullptr, i), mul(x1, y1, nullptr, i)),
                          mul(x2, y2, nullptr, i));
      });
    }
    case kDp4: {
      const P x0 = a[0], x1 = a[1], x2 = a[2], x3 = a[3], y0 = b[0], y1 = b[1], y2 = b[2],
              y3 = b[3];
      return replicated([=](uint32_t i) {
        const __m128 d3 = _mm_add_ps(_mm_add_ps(mul(x0, y0, nullptr, i), mul(x1, y1, nullptr, i)),
                                     mul(x2, y2, nullptr, i));
        return _mm_add_ps(d3, mul(x3, y3, nullptr, i));
      });
    }
    case kDp2add: {
      const P x0 = a[0], x1 = a[1], y0 = b[0], y1 = b[1], z3 = c[3];
      return replicated([=](uint32_t i) {
        return _mm_add_ps(_mm_add_ps(mul(x0, y0, nullptr, i), mul(x1, y1, nullptr, i)), ld(z3, i));
      });
    }
    // shaderRcp and shaderRsq: their answer of 1 for 1 is what the division gives, and divps
    // and sqrtps round as the scalar instructions do.
    case kRcp: {
      const P x3 = a[3];
      return replicated([=](uint32_t i) { return _mm_div_ps(one, ld(x3, i)); });
    }
    case kRsq: {
      const P x3 = a[3];
      return replicated([=](uint32_t i) {
        return _mm_div_ps(one, _mm_sqrt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), ld(x3, i))));
      });
    }
    default:
      break;
  }
#endif
  return -1;
}

}  // namespace d3d9::shader
