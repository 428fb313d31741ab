#pragma once

// 16-bit index lists checked and moved in blocks. The lists are short (a square's six, a glow's
// few dozen): those of four and more are read in blocks of four or eight, the last block ending
// at the last index and overlapping the one before it, so that no index is walked alone.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Whether each of the count indices is below limit (1 to 65536).
inline bool l3dIndicesBelow(const uint16_t* indices, uint32_t count, uint32_t limit) {
#if defined(__SSE2__)
  if (count >= 4) {
    // An index above the last vertex's number leaves something when that number is taken from
    // it with unsigned saturation.
    const __m128i last = _mm_set1_epi16(int16_t(limit - 1));
    __m128i over = _mm_setzero_si128();
    if (count < 8) {
      const __m128i v = _mm_unpacklo_epi64(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(indices)),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(indices + count - 4)));
      over = _mm_subs_epu16(v, last);
    } else {
      for (uint32_t i = 0; i + 8 < count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i));
        over = _mm_or_si128(over, _mm_subs_epu16(v, last));
      }
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + count - 8));
      over = _mm_or_si128(over, _mm_subs_epu16(v, last));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xFFFF;
  }
#endif
  bool below = true;
  for (uint32_t i = 0; i < count; ++i) below &= indices[i] < limit;
  return below;
}

// out[i] = base + in[i] for count indices, the sums wrapping at 16 bits. An overlapping block
// writes the same numbers again; in and out do not overlap.
inline void l3dOffsetIndices(const uint16_t* in, uint32_t count, uint32_t base, uint16_t* out) {
#if defined(__SSE2__)
  if (count >= 4) {
    const __m128i add = _mm_set1_epi16(int16_t(uint16_t(base)));
    auto four = [&](uint32_t i) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_add_epi16(v, add));
    };
    auto eight = [&](uint32_t i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi16(v, add));
    };
    if (count < 8) {
      four(0);
      four(count - 4);
    } else {
      for (uint32_t i = 0; i + 8 < count; i += 8) eight(i);
      eight(count - 8);
    }
    return;
  }
#endif
  for (uint32_t i = 0; i < count; ++i) out[i] = uint16_t(base + in[i]);
}
