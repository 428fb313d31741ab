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

// A ribbon's indices from vertex 0, 67 pairs of triangles: pair k is (2k, 2k + 1, 2k + 2) and
// (2k + 2, 2k + 1, 2k + 3). One list for the whole program (an inline variable has one address):
// a list that starts there is known to be a ribbon's without reading it.
inline constexpr uint32_t kL3DRibbonPairs = 67;
inline constexpr struct L3DRibbonList {
  uint16_t indices[kL3DRibbonPairs * 6];
  constexpr L3DRibbonList() : indices() {
    for (uint32_t k = 0; k < kL3DRibbonPairs; ++k) {
      const uint16_t b = uint16_t(2 * k);
      const uint16_t pair[6] = {
          b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
      for (uint32_t i = 0; i < 6; ++i) indices[k * 6 + i] = pair[i];
    }
  }
} kL3DRibbon{};

// Whether the indices of triangles (an even number, at least 8) are a ribbon's: pair k of
// triangles is (b + 2k, b + 2k + 1, b + 2k + 2) and (b + 2k + 2, b + 2k + 1, b + 2k + 3), b the
// first index, without passing 65535. The shared list above, or a part of it from its start,
// is one by where it lies; others are checked 24 indices (four pairs) at a time, the last
// block ending at the last index.
inline bool l3dRibbonIndices(const uint16_t* indices, uint32_t triangles) {
#if defined(__SSE2__)
  if (triangles < 8 || (triangles & 1) != 0) return false;
  if (indices == kL3DRibbon.indices && triangles <= 2 * kL3DRibbonPairs) return true;
  const uint32_t base = indices[0];
  if (base + triangles + 1 > 0xFFFF) return false;
  const __m128i first = _mm_setr_epi16(0, 1, 2, 2, 1, 3, 2, 3);
  const __m128i second = _mm_setr_epi16(4, 4, 3, 5, 4, 5, 6, 6);
  const __m128i third = _mm_setr_epi16(5, 7, 6, 7, 8, 8, 7, 9);
  const uint32_t count = triangles * 3;
  auto block = [&](uint32_t i) {
    // The block from index i starts at pair i / 6, whose first vertex is base + i / 3.
    const __m128i at = _mm_set1_epi16(int16_t(uint16_t(base + i / 3)));
    const __m128i* p = reinterpret_cast<const __m128i*>(indices + i);
    const __m128i same = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi16(_mm_loadu_si128(p), _mm_add_epi16(first, at)),
                      _mm_cmpeq_epi16(_mm_loadu_si128(p + 1), _mm_add_epi16(second, at))),
        _mm_cmpeq_epi16(_mm_loadu_si128(p + 2), _mm_add_epi16(third, at)));
    return _mm_movemask_epi8(same) == 0xFFFF;
  };
  uint32_t i = 0;
  for (; i + 24 <= count; i += 24) {
    if (!block(i)) return false;
  }
  return i == count || block(count - 24);
#else
  (void)indices;
  (void)triangles;
  return false;
#endif
}
