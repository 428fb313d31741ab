#pragma once

// Colour work over a span of pixels for the pixel stages: float channels to A8R8G8B8 words and
// back, the byte arithmetic of the texture stages and vertex fog. Each operation has a scalar
// loop, the reference, and an SSE2 loop with the same results, chosen by the SIMD level (the
// same arithmetic as PixelColour.h, pixel for pixel). Dead pixels are computed as well: their
// results are never used.

#include "platform/d3d9/raster/Simd.h"

#include <cstdint>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {

// The values of one float channel over a span; a flat channel holds one value for all pixels.
struct ChannelRow {
  const float* values;
  bool flat;
};

// argb[i] = the channels (red, green, blue, alpha) clamped to 0..1 as bytes (toByte).
void packColours(SimdLevel simd, const ChannelRow (&rgba)[4], uint32_t n, uint32_t* argb);

#if D3D9_SSE2
// toByte of four values: max and min return their second operand for NaN, which makes NaN 0.
inline __m128i toBytes(__m128 v) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

// The words of four pixels from their channels, as packColours makes them.
inline __m128i packGroup(__m128 r, __m128 g, __m128 b, __m128 a) {
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(toBytes(a), 24), _mm_slli_epi32(toBytes(r), 16)),
                      _mm_or_si128(_mm_slli_epi32(toBytes(g), 8), toBytes(b)));
}
#endif

// rgba[k][i] = channel k (red, green, blue, alpha) of argb[i] divided by 255.
void unpackColours(SimdLevel simd, const uint32_t* argb, uint32_t n, float* const (&rgba)[4]);

// out[i] = a[i] x b[i] per channel (mul255).
void modulateColours(SimdLevel simd, const uint32_t* a, const uint32_t* b, uint32_t n,
                     uint32_t* out);

// out[i] = a[i] x word per channel: modulateColours by a span of one colour.
void modulateByWord(SimdLevel simd, const uint32_t* a, uint32_t word, uint32_t n, uint32_t* out);

// out[i] = a[i] + b[i] per channel, saturating.
void addColours(SimdLevel simd, const uint32_t* a, const uint32_t* b, uint32_t n, uint32_t* out);

// out[i] = word for i below n rounded up to a multiple of four: `out` must hold that many.
void fillColours(SimdLevel simd, uint32_t word, uint32_t n, uint32_t* out);

// out[i] = the red, green and blue of colour[i] with the alpha of alpha[i].
void joinAlpha(SimdLevel simd, const uint32_t* colour, const uint32_t* alpha, uint32_t n,
               uint32_t* out);

// joinAlpha with one alpha for every pixel: the alpha byte of `alpha`.
void joinAlphaWord(SimdLevel simd, const uint32_t* colour, uint32_t alpha, uint32_t n,
                   uint32_t* out);

// argb[i] = applyFog(argb[i], toByte(fog[i]), fogColour); a flat fog row holds one factor.
void fogColours(SimdLevel simd, const ChannelRow& fog, uint32_t fogColour, uint32_t n,
                uint32_t* argb);

}  // namespace d3d9
