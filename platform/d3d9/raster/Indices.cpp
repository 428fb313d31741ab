#include "platform/d3d9/raster/Indices.h"

#include <algorithm>
#include <cstring>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {
namespace {

uint16_t indexAt(const uint8_t* in, uint64_t i) {
  uint16_t v;
  std::memcpy(&v, in + 2 * i, 2);
  return v;
}

}  // namespace

IndexBounds indexBounds(SimdLevel simd, const uint8_t* in, uint64_t count) {
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2 && count >= 8) {
    // SSE2 compares 16-bit lanes as signed numbers: with the top bit flipped, the order of the
    // signed numbers is that of the unsigned ones. Four groups of eight a step in separate
    // lanes, then the groups left one by one, and the last eight read whole again where they
    // overlap the ones before: a least and a greatest do not change for indices met twice.
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    const auto load = [&](uint64_t i) {
      return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)), flip);
    };
    __m128i low0 = load(0), high0 = low0, low1 = low0, high1 = low0;
    uint64_t i = 8;
    for (; i + 32 <= count; i += 32) {
      const __m128i a = load(i), b = load(i + 8), c = load(i + 16), d = load(i + 24);
      low0 = _mm_min_epi16(low0, _mm_min_epi16(a, b));
      high0 = _mm_max_epi16(high0, _mm_max_epi16(a, b));
      low1 = _mm_min_epi16(low1, _mm_min_epi16(c, d));
      high1 = _mm_max_epi16(high1, _mm_max_epi16(c, d));
    }
    for (; i + 8 <= count; i += 8) {
      const __m128i a = load(i);
      low0 = _mm_min_epi16(low0, a);
      high0 = _mm_max_epi16(high0, a);
    }
    if (i < count) {
      const __m128i a = load(count - 8);
      low1 = _mm_min_epi16(low1, a);
      high1 = _mm_max_epi16(high1, a);
    }
    // The eight lanes folded in halves: the least in every lane of low, the greatest in high.
    __m128i low = _mm_min_epi16(low0, low1), high = _mm_max_epi16(high0, high1);
    low = _mm_min_epi16(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
    high = _mm_max_epi16(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(1, 0, 3, 2)));
    low = _mm_min_epi16(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
    high = _mm_max_epi16(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(2, 3, 0, 1)));
    low = _mm_min_epi16(low, _mm_srli_epi32(low, 16));
    high = _mm_max_epi16(high, _mm_srli_epi32(high, 16));
    return {uint32_t(uint16_t(_mm_cvtsi128_si32(low) ^ 0x8000)),
            uint32_t(uint16_t(_mm_cvtsi128_si32(high) ^ 0x8000))};
  }
#else
  (void)simd;
#endif
  IndexBounds b{UINT32_MAX, 0};
  for (uint64_t i = 0; i < count; ++i) {
    const uint16_t v = indexAt(in, i);
    b.low = std::min<uint32_t>(b.low, v);
    b.high = std::max<uint32_t>(b.high, v);
  }
  return b;
}

void widenIndices(SimdLevel simd, const uint8_t* in, uint64_t count, uint32_t base, uint32_t* out) {
  uint64_t i = 0;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    // Every index is at least `base`: the differences fit 16 bits and are widened as they are.
    const __m128i lowest = _mm_set1_epi16(int16_t(base)), zero = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
      const __m128i v =
          _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)), lowest);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(v, zero));
    }
  }
#else
  (void)simd;
#endif
  for (; i < count; ++i) out[i] = uint32_t(indexAt(in, i)) - base;
}

}  // namespace d3d9
