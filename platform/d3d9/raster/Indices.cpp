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
  IndexBounds b{UINT32_MAX, 0};
  uint64_t i = 0;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2 && count >= 8) {
    // SSE2 compares 16-bit lanes as signed numbers: with the top bit flipped, the order of the
    // signed numbers is that of the unsigned ones.
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    __m128i low = _mm_set1_epi16(0x7FFF), high = _mm_set1_epi16(int16_t(0x8000));
    for (; i + 8 <= count; i += 8) {
      const __m128i s =
          _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)), flip);
      low = _mm_min_epi16(low, s);
      high = _mm_max_epi16(high, s);
    }
    int16_t lows[8], highs[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lows), _mm_xor_si128(low, flip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(highs), _mm_xor_si128(high, flip));
    for (int k = 0; k < 8; ++k) {
      b.low = std::min<uint32_t>(b.low, uint16_t(lows[k]));
      b.high = std::max<uint32_t>(b.high, uint16_t(highs[k]));
    }
  }
#else
  (void)simd;
#endif
  for (; i < count; ++i) {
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
