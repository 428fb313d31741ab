#include "platform/d3d9/raster/ColourSpan.h"

#include "platform/d3d9/raster/PixelColour.h"

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {
namespace {

inline float at(const ChannelRow& row, uint32_t i) { return row.values[row.flat ? 0 : i]; }

inline uint32_t modulateWord(uint32_t a, uint32_t b) {
  // White is the identity of modulation, and the most common argument.
  if (a == 0xFFFFFFFFu) return b;
  if (b == 0xFFFFFFFFu) return a;
  return mul255(a >> 24, b >> 24) << 24 | mul255(a >> 16 & 255, b >> 16 & 255) << 16 |
         mul255(a >> 8 & 255, b >> 8 & 255) << 8 | mul255(a & 255, b & 255);
}

inline uint32_t addWord(uint32_t a, uint32_t b) {
  const uint32_t rb = (a & 0xFF00FFu) + (b & 0xFF00FFu);
  const uint32_t ag = ((a >> 8) & 0xFF00FFu) + ((b >> 8) & 0xFF00FFu);
  const uint32_t rbSat = (rb | (((rb & 0x01000100u) >> 8) * 255)) & 0xFF00FFu;
  const uint32_t agSat = (ag | (((ag & 0x01000100u) >> 8) * 255)) & 0xFF00FFu;
  return rbSat | agSat << 8;
}

#if D3D9_SSE2

// The SSE2 loops take four pixels at a time and leave the last n % 4 to the scalar ones.
constexpr uint32_t kGroup = 4;

inline __m128 load(const ChannelRow& row, uint32_t i) {
  return row.flat ? _mm_set1_ps(row.values[0]) : _mm_loadu_ps(row.values + i);
}

// mul255 on 16-bit lanes: x * y + 128 stays below 65536 for bytes. (t + (t >> 8)) >> 8 is
// (257 t) >> 16, the high half of t times 257: for a whole t, t + t / 256 and t + floor(t / 256)
// lie in the same step of 256.
inline __m128i mul255Lanes(__m128i x, __m128i y) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
  return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

inline __m128i loadWords(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void storeWords(uint32_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

#endif

}  // namespace

void packColours(SimdLevel simd, const ChannelRow (&rgba)[4], uint32_t n, uint32_t* argb) {
  uint32_t i = 0;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    for (; i + kGroup <= n; i += kGroup) {
      storeWords(argb + i,
                 packGroup(load(rgba[0], i), load(rgba[1], i), load(rgba[2], i), load(rgba[3], i)));
    }
    // The last pixels one at a time, the four channels of each in one group: blue, green, red
    // and alpha as lanes 0 to 3 pack into the word's bytes in memory order.
    for (; i < n; ++i) {
      const __m128i bytes =
          toBytes(_mm_setr_ps(at(rgba[2], i), at(rgba[1], i), at(rgba[0], i), at(rgba[3], i)));
      const __m128i halves = _mm_packs_epi32(bytes, bytes);
      argb[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
    }
    return;
  }
#endif
  (void)simd;
  for (; i < n; ++i) {
    argb[i] = toByte(at(rgba[3], i)) << 24 | toByte(at(rgba[0], i)) << 16 |
              toByte(at(rgba[1], i)) << 8 | toByte(at(rgba[2], i));
  }
}

void unpackColours(SimdLevel simd, const uint32_t* argb, uint32_t n, float* const (&rgba)[4]) {
  uint32_t i = 0;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    const __m128i byte = _mm_set1_epi32(255);
    const __m128 scale = _mm_set1_ps(255.0f);
    for (; i + kGroup <= n; i += kGroup) {
      const __m128i c = loadWords(argb + i);
      _mm_storeu_ps(rgba[0] + i,
                    _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(c, 16), byte)), scale));
      _mm_storeu_ps(rgba[1] + i,
                    _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(c, 8), byte)), scale));
      _mm_storeu_ps(rgba[2] + i, _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(c, byte)), scale));
      _mm_storeu_ps(rgba[3] + i, _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(c, 24)), scale));
    }
  }
#endif
  (void)simd;
  for (; i < n; ++i) {
    const uint32_t c = argb[i];
    rgba[0][i] = float((c >> 16) & 255) / 255.0f;
    rgba[1][i] = float((c >> 8) & 255) / 255.0f;
    rgba[2][i] = float(c & 255) / 255.0f;
    rgba[3][i] = float(c >> 24) / 255.0f;
  }
}

void modulateColours(SimdLevel simd, const uint32_t* a, const uint32_t* b, uint32_t n,
                     uint32_t* out) {
  uint32_t i = 0;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    const __m128i zero = _mm_setzero_si128();
    for (; i + kGroup <= n; i += kGroup) {
      const __m128i x = loadWords(a + i), y = loadWords(b + i);
      const __m128i lo = mul255Lanes(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
      const __m128i hi = mul255Lanes(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
      storeWords(out + i, _mm_packus_epi16(lo, hi));
    }
  }
#endif
  (void)simd;
  for (; i < n; ++i) out[i] = modulateWord(a[i], b[i]);
}

void modulateByWord(SimdLevel simd, const uint32_t* a, uint32_t word, uint32_t n, uint32_t* out) {
  uint32_t i = 0;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2 && (word | 0xFF000000u) == 0xFFFFFFFFu) {
    // Red, green and blue of 255 leave those channels as they are (mul255(c, 255) is c): only
    // the alphas are modulated, each in the low half of its pixel's 32-bit lane (the high half,
    // 0 times 0, stays 0).
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF), factor = _mm_set1_epi32(int(word >> 24));
#pragma GCC unroll 4
    for (; i + kGroup <= n; i += kGroup) {
      const __m128i x = loadWords(a + i);
      const __m128i alpha = mul255Lanes(_mm_srli_epi32(x, 24), factor);
      storeWords(out + i, _mm_or_si128(_mm_and_si128(x, rgb), _mm_slli_epi32(alpha, 24)));
    }
  } else if (simd == SimdLevel::Sse2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i y = _mm_unpacklo_epi8(_mm_set1_epi32(int(word)), zero);  // two pixels' lanes
    for (; i + kGroup <= n; i += kGroup) {
      const __m128i x = loadWords(a + i);
      const __m128i lo = mul255Lanes(_mm_unpacklo_epi8(x, zero), y);
      const __m128i hi = mul255Lanes(_mm_unpackhi_epi8(x, zero), y);
      storeWords(out + i, _mm_packus_epi16(lo, hi));
    }
  }
#endif
  (void)simd;
  for (; i < n; ++i) out[i] = modulateWord(a[i], word);
}

void addColours(SimdLevel simd, const uint32_t* a, const uint32_t* b, uint32_t n, uint32_t* out) {
  uint32_t i = 0;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    for (; i + kGroup <= n; i += kGroup) {
      storeWords(out + i, _mm_adds_epu8(loadWords(a + i), loadWords(b + i)));
    }
  }
#endif
  (void)simd;
  for (; i < n; ++i) out[i] = addWord(a[i], b[i]);
}

void fillColours(SimdLevel simd, uint32_t word, uint32_t n, uint32_t* out) {
  uint32_t i = 0;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    const __m128i w = _mm_set1_epi32(int(word));
    for (; i < n; i += kGroup) storeWords(out + i, w);
    return;
  }
#endif
  (void)simd;
  for (; i < ((n + 3) & ~3u); ++i) out[i] = word;
}

void joinAlpha(SimdLevel simd, const uint32_t* colour, const uint32_t* alpha, uint32_t n,
               uint32_t* out) {
  uint32_t i = 0;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    for (; i + kGroup <= n; i += kGroup) {
      const __m128i c = _mm_and_si128(loadWords(colour + i), rgb);
      storeWords(out + i, _mm_or_si128(c, _mm_andnot_si128(rgb, loadWords(alpha + i))));
    }
  }
#endif
  (void)simd;
  for (; i < n; ++i) out[i] = (colour[i] & 0x00FFFFFFu) | (alpha[i] & 0xFF000000u);
}

void joinAlphaWord(SimdLevel simd, const uint32_t* colour, uint32_t alpha, uint32_t n,
                   uint32_t* out) {
  uint32_t i = 0;
  const uint32_t top = alpha & 0xFF000000u;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF), a = _mm_set1_epi32(int(top));
#pragma GCC unroll 4
    for (; i + kGroup <= n; i += kGroup) {
      storeWords(out + i, _mm_or_si128(_mm_and_si128(loadWords(colour + i), rgb), a));
    }
  }
#endif
  (void)simd;
  for (; i < n; ++i) out[i] = (colour[i] & 0x00FFFFFFu) | top;
}

void fogColours(SimdLevel simd, const ChannelRow& fog, uint32_t fogColour, uint32_t n,
                uint32_t* argb) {
  // A factor of 255 gives every colour back unchanged (mul255(c, 255) is c, mul255(f, 0) is 0):
  // the common fog row of a triangle without fog, one value of 1, costs nothing.
  if (fog.flat && toByte(fog.values[0]) == 255) return;
  uint32_t i = 0;
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    const __m128i zero = _mm_setzero_si128(), bytes = _mm_set1_epi16(255);
    const __m128i fogLanes = _mm_unpacklo_epi8(_mm_set1_epi32(int(fogColour)), zero);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    for (; i + kGroup <= n; i += kGroup) {
      // The four factors, each repeated over its pixel's four lanes.
      const __m128i f = toBytes(load(fog, i));
      const __m128i f16 = _mm_packs_epi32(f, f);
      const __m128i pairs = _mm_unpacklo_epi16(f16, f16);
      const __m128i c = loadWords(argb + i);
      __m128i mixed[2];
      for (int h = 0; h < 2; ++h) {
        const __m128i factor =
            h ? _mm_unpackhi_epi32(pairs, pairs) : _mm_unpacklo_epi32(pairs, pairs);
        const __m128i colour = h ? _mm_unpackhi_epi8(c, zero) : _mm_unpacklo_epi8(c, zero);
        const __m128i sum = _mm_add_epi16(mul255Lanes(colour, factor),
                                          mul255Lanes(fogLanes, _mm_sub_epi16(bytes, factor)));
        mixed[h] = _mm_min_epi16(sum, bytes);
      }
      const __m128i rgb = _mm_andnot_si128(alpha, _mm_packus_epi16(mixed[0], mixed[1]));
      storeWords(argb + i, _mm_or_si128(rgb, _mm_and_si128(c, alpha)));
    }
  }
#endif
  (void)simd;
  for (; i < n; ++i) argb[i] = applyFog(argb[i], toByte(at(fog, i)), fogColour);
}

}  // namespace d3d9
