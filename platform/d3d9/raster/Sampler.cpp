#include "platform/d3d9/raster/Sampler.h"

#include "platform/d3d9/raster/ColourSpan.h"
#include "platform/d3d9/raster/PixelColour.h"
#include "platform/d3d9/raster/Stages.h"
#include "platform/d3d9/raster/TexelMath.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>

namespace d3d9 {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

std::atomic<uint64_t> nextSerial{0};
std::atomic<bool> reuseMagnifiedRows{true};

// The fewest inside pixels of a span that look for kept rows (AcrossRows): a short run filters
// its few pairs for less than the search and the entry it makes cost.
constexpr uint32_t kReusedPixels = 32;

// Whether none of `count` live flags is 0 (memchr looks at many bytes an instruction).
inline bool allLiveIn(const uint8_t* live, uint32_t count) {
  return std::memchr(live, 0, count) == nullptr;
}

inline int32_t floorToInt(float v) {
  // Far-away coordinates are held inside the integer range (wrap works modulo the size
  // anyway); the floor comes from truncating a value made positive by a large offset, which
  // keeps it a few instructions instead of a library call.
  v = v > -1.0e9f ? (v < 1.0e9f ? v : 1.0e9f) : -1.0e9f;  // NaN becomes the lower bound
  constexpr double kOffset = 1099511627776.0;             // 2^40
  return int32_t(int64_t(double(v) + kOffset) - (int64_t(1) << 40));
}

// Maps a texel coordinate into the level by the addressing mode; false for a border texel.
inline bool address(int32_t& i, uint32_t size, uint32_t mode) {
  if (uint32_t(i) < size) return true;  // inside: every mode agrees
  if (mode == D3DTADDRESS_WRAP) {
    if ((size & (size - 1)) == 0) {
      i &= int32_t(size - 1);
    } else {
      i %= int32_t(size);
      if (i < 0) i += int32_t(size);
    }
    return true;
  }
  if (mode == D3DTADDRESS_BORDER) return false;
  i = i < 0 ? 0 : int32_t(size) - 1;
  return true;
}

inline uint32_t texelAt(const SamplerSetup& s, const TexelLevel& l, int32_t x, bool xIn, int32_t y,
                        bool yIn) {
  return xIn && yIn ? l.texels[size_t(y) * l.pitch + size_t(x)] : s.border;
}

// The filtering arithmetic, instantiated for scalar words (false) and for SSE2 (true), which
// carries colours widened to 16-bit lanes between the steps of a trilinear sample.
template <bool kWide>
struct Filter;

template <>
struct Filter<false> {
  using Colour = uint32_t;
  static Colour word(uint32_t c) { return c; }
  static uint32_t pack(Colour c) { return c; }
  static Colour lerp(Colour a, Colour b, uint32_t w) { return lerpArgb(a, b, w); }
  static Colour bilerp(const uint32_t* p, uint32_t pitch, uint32_t wx, uint32_t wy) {
    return bilerpArgb(p[0], p[1], p[pitch], p[pitch + 1], wx, wy);
  }
  static Colour bilerp(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t wx,
                       uint32_t wy) {
    return bilerpArgb(t00, t10, t01, t11, wx, wy);
  }
};

#if D3D9_SSE2
template <>
struct Filter<true> {
  using Colour = __m128i;
  static Colour word(uint32_t c) { return widenArgb(c); }
  static uint32_t pack(Colour c) { return narrowArgb(c); }
  static Colour lerp(Colour a, Colour b, uint32_t w) { return lerpWide(a, b, w); }
  static Colour bilerp(const uint32_t* p, uint32_t pitch, uint32_t wx, uint32_t wy) {
    return bilerpWide(loadTexelPair(p), loadTexelPair(p + pitch), wx, wy);
  }
  static Colour bilerp(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t wx,
                       uint32_t wy) {
    return bilerpWide(texelPair(t00, t10), texelPair(t01, t11), wx, wy);
  }
};
#else
template <>
struct Filter<true> : Filter<false> {};
#endif

uint32_t samplePoint(const SamplerSetup& s, const TexelLevel& l, float u, float v) {
  int32_t x = floorToInt(u * float(l.width)), y = floorToInt(v * float(l.height));
  const bool xIn = address(x, l.width, s.addressU), yIn = address(y, l.height, s.addressV);
  return texelAt(s, l, x, xIn, y, yIn);
}

// The filtered colour at texel (x0, y0) and its neighbours on a level whose indices wrap by
// masking (SamplerSetup::wrapMasked), in and out of the level alike.
// The same on a level where both directions clamp (SamplerSetup::clamped).
// Both inlined where they are used: the span loops that call them keep their values in
// registers across the call.
template <bool kWide>
[[gnu::always_inline]] inline typename Filter<kWide>::Colour bilerpClamped(const TexelLevel& l,
                                                                           int64_t x0, int64_t y0,
                                                                           uint32_t wx,
                                                                           uint32_t wy) {
  const int64_t right = int64_t(l.width) - 1, bottom = int64_t(l.height) - 1;
  const auto at = [](int64_t i, int64_t last) { return size_t(i < 0 ? 0 : i > last ? last : i); };
  const uint32_t* t0 = l.texels + at(y0, bottom) * l.pitch;
  const uint32_t* t1 = l.texels + at(y0 + 1, bottom) * l.pitch;
  const size_t a = at(x0, right), b = at(x0 + 1, right);
  return Filter<kWide>::bilerp(t0[a], t0[b], t1[a], t1[b], wx, wy);
}

template <bool kWide>
[[gnu::always_inline]] inline typename Filter<kWide>::Colour bilerpMasked(const TexelLevel& l,
                                                                          int64_t x0, int64_t y0,
                                                                          uint32_t wx,
                                                                          uint32_t wy) {
  const uint32_t* top = l.texels + size_t(uint64_t(y0) & (l.height - 1)) * l.pitch;
  const uint32_t* bottom = l.texels + size_t(uint64_t(y0 + 1) & (l.height - 1)) * l.pitch;
  const size_t left = size_t(uint64_t(x0) & (l.width - 1));
  const size_t right = size_t(uint64_t(x0 + 1) & (l.width - 1));
  return Filter<kWide>::bilerp(top[left], top[right], bottom[left], bottom[right], wx, wy);
}

// The four texels of a filtered position that is not wholly inside the level, by the address
// modes; kept out of line, so that the common path stays small.
template <bool kWide>
[[gnu::noinline]] typename Filter<kWide>::Colour sampleLinearAddressed(const SamplerSetup& s,
                                                                       const TexelLevel& l,
                                                                       int32_t x0, int32_t y0,
                                                                       uint32_t wx, uint32_t wy) {
  int32_t x1 = x0 + 1, y1 = y0 + 1;
  const bool x0In = address(x0, l.width, s.addressU), x1In = address(x1, l.width, s.addressU);
  const bool y0In = address(y0, l.height, s.addressV), y1In = address(y1, l.height, s.addressV);
  return Filter<kWide>::bilerp(texelAt(s, l, x0, x0In, y0, y0In), texelAt(s, l, x1, x1In, y0, y0In),
                               texelAt(s, l, x0, x0In, y1, y1In), texelAt(s, l, x1, x1In, y1, y1In),
                               wx, wy);
}

// A coordinate (0..1 over the level) in 1/256 texel from the first texel's centre: texel
// centres lie at (i + 0.5) / size.
inline int32_t linearPosition(float u, uint32_t size) {
  return floorToInt((u * float(size) - 0.5f) * 256.0f);
}

#if D3D9_SSE2
// floorToInt of four values already within its bounds, with the same results, in single
// precision. floorToInt's double sum with 2^40 rounds a value to a multiple of 2^-12 (at or
// above 2^40, so for values from 0 on) or of 2^-13 (below it, for negative values), to the even
// multiple on a tie, and so goes up to the next whole number n + 1 exactly when the value lies
// within half of that step below it: n + 1 - v at most 2^-13, or 2^-14 for negative values
// (every whole number is an even multiple). Only values of magnitude below 2048 have such
// fractions (from 2048 on a float's own step is 2^-12 or more: the sum is exact), and for them
// n + 1 - v is computed exactly wherever it is that small. Checked against floorToInt for every
// float.
inline __m128i floorsOf(__m128 bounded) {
  const __m128i truncated = _mm_cvttps_epi32(bounded);  // exact below 2^31 in magnitude
  // -1 where the truncation went up (negative values with a fraction).
  const __m128i whole =
      _mm_add_epi32(truncated, _mm_castps_si128(_mm_cmplt_ps(bounded, _mm_cvtepi32_ps(truncated))));
  const __m128 below =
      _mm_sub_ps(_mm_cvtepi32_ps(_mm_sub_epi32(whole, _mm_set1_epi32(-1))), bounded);
  const __m128 half =
      _mm_sub_ps(_mm_set1_ps(0x1p-13f),
                 _mm_and_ps(_mm_cmplt_ps(bounded, _mm_setzero_ps()), _mm_set1_ps(0x1p-14f)));
  const __m128 small = _mm_cmplt_ps(
      _mm_and_ps(bounded, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))), _mm_set1_ps(2048.0f));
  const __m128 up = _mm_and_ps(_mm_cmple_ps(below, half), small);
  return _mm_sub_epi32(whole, _mm_castps_si128(up));
}

// linearPosition of four coordinates with the same results: the same float steps, the bounds of
// floorToInt (maxps answers its second operand for a NaN, which makes it the lower bound), and
// its floor by floorsOf.
inline __m128i linearPositions(__m128 u, __m128 size) {
  const __m128 scaled =
      _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(u, size), _mm_set1_ps(0.5f)), _mm_set1_ps(256.0f));
  return floorsOf(_mm_min_ps(_mm_max_ps(scaled, _mm_set1_ps(-1.0e9f)), _mm_set1_ps(1.0e9f)));
}
#endif

// The filtered colour at a position in 1/256 texel (linearPosition of u and v).
template <bool kWide>
[[gnu::always_inline]] inline typename Filter<kWide>::Colour filterAt(const SamplerSetup& s,
                                                                      const TexelLevel& l,
                                                                      int32_t fx, int32_t fy) {
  const int32_t x0 = fx >> 8, y0 = fy >> 8;
  const uint32_t wx = uint32_t(fx & 255), wy = uint32_t(fy & 255);
  if (s.wrapMasked) return bilerpMasked<kWide>(l, x0, y0, wx, wy);
  if (s.clamped) return bilerpClamped<kWide>(l, x0, y0, wx, wy);
  if (uint32_t(x0) < l.width - 1 && uint32_t(y0) < l.height - 1) {
    // All four texels inside the level: no addressing needed.
    return Filter<kWide>::bilerp(l.texels + size_t(y0) * l.pitch + size_t(x0), l.pitch, wx, wy);
  }
  // Within one texel of the level's edge, a level kept with its border ring reads the border
  // texels from the ring.
  const uint32_t pad = s.padAt[&l - s.levels];
  if (pad != 0 && uint32_t(x0 + 1) <= l.width && uint32_t(y0 + 1) <= l.height) {
    const size_t pitch = size_t(l.width) + 2;
    return Filter<kWide>::bilerp(s.padTexels + (pad - 1) + size_t(y0 + 1) * pitch + size_t(x0 + 1),
                                 pitch, wx, wy);
  }
  return sampleLinearAddressed<kWide>(s, l, x0, y0, wx, wy);
}

#if D3D9_SSE2
// Pixel a's two texels of `row` weighed across the row in lanes 0 to 3, pixel b's in lanes 4
// to 7 (each texel's channels times its weight, the pair summed, divided by 256).
inline __m128i acrossPair(const uint32_t* row, int64_t a, int64_t b, __m128i wa, __m128i wb) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ma = _mm_mullo_epi16(_mm_unpacklo_epi8(loadTexelPair(row + a), zero), wa);
  const __m128i mb = _mm_mullo_epi16(_mm_unpacklo_epi8(loadTexelPair(row + b), zero), wb);
  return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(ma, mb), _mm_unpackhi_epi64(ma, mb)), 8);
}

// Two pixels from their texels weighed across the top row (`upper`, acrossPair) and the bottom
// one (`lower`), weighed down by the rows' weights (four copies each), as two words.
inline __m128i downPair(__m128i upper, __m128i lower, __m128i topWeight, __m128i bottomWeight) {
  const __m128i rows =
      _mm_add_epi16(_mm_mullo_epi16(upper, topWeight), _mm_mullo_epi16(lower, bottomWeight));
  const __m128i pixels = _mm_srli_epi16(rows, 8);
  return _mm_packus_epi16(pixels, pixels);
}

// Two neighbouring pixels at positions in 1/256 texel (linearPosition) whose four texels all lie
// inside the level, filtered at once: the arithmetic of bilerpWide, each pixel in its own half
// of the lanes with its own weights.
[[gnu::always_inline]] inline void filterInsidePair(const uint32_t* texels, size_t pitch,
                                                    const int32_t* fx, const int32_t* fy,
                                                    uint32_t* out) {
  const uint32_t* a = texels + size_t(fy[0] >> 8) * pitch + size_t(fx[0] >> 8);
  const uint32_t* b = texels + size_t(fy[1] >> 8) * pitch + size_t(fx[1] >> 8);
  const __m128i zero = _mm_setzero_si128();
  const __m128i wxa = weightPair(uint32_t(fx[0] & 255)), wxb = weightPair(uint32_t(fx[1] & 255));
  // Pixel a's row of two texels weighed across in lanes 0 to 3, pixel b's in lanes 4 to 7.
  const auto across = [&](const uint32_t* pa, const uint32_t* pb) {
    const __m128i ma = _mm_mullo_epi16(_mm_unpacklo_epi8(loadTexelPair(pa), zero), wxa);
    const __m128i mb = _mm_mullo_epi16(_mm_unpacklo_epi8(loadTexelPair(pb), zero), wxb);
    return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(ma, mb), _mm_unpackhi_epi64(ma, mb)), 8);
  };
  const __m128i wya = weightPair(uint32_t(fy[0] & 255)), wyb = weightPair(uint32_t(fy[1] & 255));
  const __m128i rows =
      _mm_add_epi16(_mm_mullo_epi16(across(a, b), _mm_unpacklo_epi64(wya, wyb)),
                    _mm_mullo_epi16(across(a + pitch, b + pitch), _mm_unpackhi_epi64(wya, wyb)));
  const __m128i pixels = _mm_srli_epi16(rows, 8);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pixels, pixels));
}

// The weight pair of a fraction `w` (0..255) by its byte offset in kWeightPairs (w x 16).
inline __m128i weightPairAt(int32_t offset) {
  return _mm_load_si128(
      reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(kWeightPairs.lanes) + offset));
}

// The byte offsets in kWeightPairs of the weight pairs of four positions' fractions.
inline __m128i weightOffsets(__m128i q) {
  return _mm_slli_epi32(_mm_and_si128(q, _mm_set1_epi32(255)), 4);
}

// Whether a level's texels can be found by texelOffsets: columns, rows and pitch (the ring's
// copy included) all below 2^15.
inline bool shortOffsets(size_t pitch, uint32_t width, uint32_t height) {
  return pitch < 0x8000 && width + 2 < 0x8000 && height + 2 < 0x8000;
}

// Row x pitch + column of four positions in 1/256 texel (not negative, their texels within a
// level that shortOffsets takes): column and row as the low and high halves of each lane,
// multiplied by 1 and the pitch and summed in one step.
inline __m128i texelOffsets(__m128i qx, __m128i qy, __m128i pitchAndOne) {
  const __m128i at = _mm_or_si128(_mm_srli_epi32(qx, 8), _mm_slli_epi32(_mm_srli_epi32(qy, 8), 16));
  return _mm_madd_epi16(at, pitchAndOne);
}

// filterInsidePair of two pixels given by their texel offsets (texelOffsets) and the byte
// offsets of their weight pairs across (wx) and down (wy): the same arithmetic.
[[gnu::always_inline]] inline void filterInsidePairAt(const uint32_t* texels, size_t pitch,
                                                      const int32_t* at, const int32_t* wx,
                                                      const int32_t* wy, uint32_t* out) {
  const uint32_t* a = texels + at[0];
  const uint32_t* b = texels + at[1];
  const __m128i zero = _mm_setzero_si128();
  const __m128i wxa = weightPairAt(wx[0]), wxb = weightPairAt(wx[1]);
  const auto across = [&](const uint32_t* pa, const uint32_t* pb) {
    const __m128i ma = _mm_mullo_epi16(_mm_unpacklo_epi8(loadTexelPair(pa), zero), wxa);
    const __m128i mb = _mm_mullo_epi16(_mm_unpacklo_epi8(loadTexelPair(pb), zero), wxb);
    return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(ma, mb), _mm_unpackhi_epi64(ma, mb)), 8);
  };
  const __m128i wya = weightPairAt(wy[0]), wyb = weightPairAt(wy[1]);
  const __m128i rows =
      _mm_add_epi16(_mm_mullo_epi16(across(a, b), _mm_unpacklo_epi64(wya, wyb)),
                    _mm_mullo_epi16(across(a + pitch, b + pitch), _mm_unpackhi_epi64(wya, wyb)));
  const __m128i pixels = _mm_srli_epi16(rows, 8);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pixels, pixels));
}

// Two neighbouring pixels of a span at positions in 1/256 texel (linearPosition). When both are
// live and all their texels lie inside the level (where every address mode reads the same ones),
// both are filtered at once by filterInsidePair. Any other pair is filtered one pixel at a time
// by filterAt.
[[gnu::always_inline]] inline void filterPair(const SamplerSetup& s, const TexelLevel& l,
                                              const int32_t* fx, const int32_t* fy,
                                              const uint8_t* live, uint32_t* out) {
  const int32_t ax = fx[0] >> 8, ay = fy[0] >> 8, bx = fx[1] >> 8, by = fy[1] >> 8;
  const uint32_t innerX = l.width - 1, innerY = l.height - 1;
  if (live[0] && live[1] && uint32_t(ax) < innerX && uint32_t(bx) < innerX &&
      uint32_t(ay) < innerY && uint32_t(by) < innerY) {
    filterInsidePair(l.texels, l.pitch, fx, fy, out);
    return;
  }
  for (uint32_t k = 0; k < 2; ++k) {
    if (live[k]) out[k] = Filter<true>::pack(filterAt<true>(s, l, fx[k], fy[k]));
  }
}
#endif

template <bool kWide>
[[gnu::always_inline]] inline typename Filter<kWide>::Colour sampleLinear(const SamplerSetup& s,
                                                                          const TexelLevel& l,
                                                                          float u, float v) {
  return filterAt<kWide>(s, l, linearPosition(u, l.width), linearPosition(v, l.height));
}

template <bool kWide>
inline typename Filter<kWide>::Colour sampleLevel(const SamplerSetup& s, uint32_t level,
                                                  uint32_t filter, float u, float v) {
  const TexelLevel& l = s.levels[level];
  return filter == D3DTEXF_LINEAR ? sampleLinear<kWide>(s, l, u, v)
                                  : Filter<kWide>::word(samplePoint(s, l, u, v));
}

// The level or pair of levels and the filter for a level of detail.
struct LevelChoice {
  uint32_t first;
  uint32_t second;  // equal to first when one level is read
  uint32_t weight;  // of the second level, in 1/256
  uint32_t filter;
};

inline LevelChoice chooseLevels(const SamplerSetup& s, float lod) {
  // Bounded (and NaN made finite) before any conversion to an integer level.
  lod = lod > -64.0f ? (lod < 64.0f ? lod : 64.0f) : -64.0f;
  if (!s.needsLod || lod <= 0.0f) {
    return {s.baseLevel, s.baseLevel, 0, s.needsLod ? s.magFilter : s.minFilter};
  }
  const uint32_t last = s.levelCount - 1;
  if (s.mipFilter == D3DTEXF_NONE || s.baseLevel == last) {
    return {s.baseLevel, s.baseLevel, 0, s.minFilter};
  }
  if (s.mipFilter == D3DTEXF_POINT) {
    const uint32_t level = std::min<uint32_t>(s.baseLevel + uint32_t(lod + 0.5f), last);
    return {level, level, 0, s.minFilter};
  }
  const uint32_t whole = uint32_t(lod);
  const uint32_t l0 = std::min(s.baseLevel + whole, last);
  const uint32_t l1 = std::min(l0 + 1, last);
  return {l0, l1, uint32_t((lod - float(whole)) * 256.0f), s.minFilter};
}

template <bool kWide>
inline uint32_t sampleChoice(const SamplerSetup& s, const LevelChoice& c, float u, float v) {
  using F = Filter<kWide>;
  const typename F::Colour a = sampleLevel<kWide>(s, c.first, c.filter, u, v);
  if (c.first == c.second || c.weight == 0) return F::pack(a);
  return F::pack(F::lerp(a, sampleLevel<kWide>(s, c.second, c.filter, u, v), c.weight));
}

bool filterSupported(DWORD f, bool mip) {
  return f == D3DTEXF_POINT || f == D3DTEXF_LINEAR || (mip && f == D3DTEXF_NONE);
}

bool addressSupported(DWORD a) {
  return a == D3DTADDRESS_WRAP || a == D3DTADDRESS_CLAMP || a == D3DTADDRESS_BORDER;
}

}  // namespace

float fastLog2(float x) {
  if (!(x > 0.0f)) return -128.0f;
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  const int32_t exponent = int32_t(bits >> 23 & 0xFF) - 127;
  const float mantissa = float(bits & 0x7FFFFF) * (1.0f / 8388608.0f);
  return float(exponent) + mantissa;
}

HRESULT checkSampler(const DeviceState& state, uint32_t index) {
  const auto& ss = state.sampler[index];
  const IDirect3DBaseTexture9* base = state.textures[index];
  if (!base) return D3D_OK;
  if (!filterSupported(ss[D3DSAMP_MAGFILTER], false) ||
      !filterSupported(ss[D3DSAMP_MINFILTER], false) ||
      !filterSupported(ss[D3DSAMP_MIPFILTER], true)) {
    return D3DERR_UNSUPPORTEDTEXTUREFILTER;
  }
  if (!addressSupported(ss[D3DSAMP_ADDRESSU]) || !addressSupported(ss[D3DSAMP_ADDRESSV])) {
    return D3DERR_UNSUPPORTEDTEXTUREFILTER;
  }
  if (base->GetType() != D3DRTYPE_TEXTURE) return D3DERR_WRONGTEXTUREFORMAT;
  return D3D_OK;
}

HRESULT prepareSampler(const DeviceState& state, uint32_t index, SamplerSetup& out) {
  out = SamplerSetup{};
  out.simd = simdLevel();
  const auto& ss = state.sampler[index];
  out.addressU = ss[D3DSAMP_ADDRESSU];
  out.addressV = ss[D3DSAMP_ADDRESSV];
  out.border = ss[D3DSAMP_BORDERCOLOR];
  out.magFilter = ss[D3DSAMP_MAGFILTER];
  out.minFilter = ss[D3DSAMP_MINFILTER];
  out.mipFilter = ss[D3DSAMP_MIPFILTER];
  out.lodBias = state.samplerFloat(index, D3DSAMP_MIPMAPLODBIAS);
  IDirect3DBaseTexture9* base = state.textures[index];
  if (const HRESULT hr = checkSampler(state, index); FAILED(hr) || !base) return hr;
  auto* tex = static_cast<IDirect3DTexture9*>(base);
  out.bound = true;
  out.serial = nextSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  out.levelCount = std::min<uint32_t>(tex->GetLevelCount(), 16);
  for (uint32_t i = 0; i < out.levelCount; ++i) out.levels[i] = tex->texels(i);
  out.baseLevel = std::min<uint32_t>(ss[D3DSAMP_MAXMIPLEVEL], out.levelCount - 1);
  const bool mips = out.mipFilter != D3DTEXF_NONE && out.baseLevel + 1 < out.levelCount;
  out.needsLod = mips || out.minFilter != out.magFilter;
  if (out.needsLod) out.magnifiedBound = magnifiedFootprint(out.lodBias);
  const TexelLevel& top = out.levels[0];
  out.wrapMasked = out.addressU == D3DTADDRESS_WRAP && out.addressV == D3DTADDRESS_WRAP &&
                   (top.width & (top.width - 1)) == 0 && (top.height & (top.height - 1)) == 0;
  out.clamped = out.addressU == D3DTADDRESS_CLAMP && out.addressV == D3DTADDRESS_CLAMP;
  const bool bordered = out.addressU == D3DTADDRESS_BORDER && out.addressV == D3DTADDRESS_BORDER;
  if (bordered || out.clamped) {
    size_t used = 0;
    for (uint32_t level = out.baseLevel; level < out.levelCount; ++level) {
      const TexelLevel& l = out.levels[level];
      const size_t w = size_t(l.width) + 2, h = size_t(l.height) + 2;
      if (w * h > SamplerSetup::kPadWords - used) continue;
      uint32_t* p = out.padTexels + used;
      const auto within = [](size_t i, size_t size) { return i == 0 ? 0 : std::min(i, size) - 1; };
      for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
          const bool inside = x >= 1 && x <= l.width && y >= 1 && y <= l.height;
          p[y * w + x] = inside || out.clamped
                             ? l.texels[within(y, l.height) * l.pitch + within(x, l.width)]
                             : out.border;
        }
      }
      out.padAt[level] = uint16_t(used + 1);
      used += w * h;
    }
  }
  return D3D_OK;
}

float magnifiedFootprint(float lodBias) {
  // The level of detail never falls as the footprint grows (fastLog2 and the rounding of each
  // step are monotonic), and positive floats order as their bits: the last magnified one is
  // found by halving the range of bits, from the least positive float to +infinity.
  const auto magnified = [lodBias](uint32_t bits) {
    float rho2;
    std::memcpy(&rho2, &bits, 4);
    return 0.5f * fastLog2(rho2) + lodBias <= 0.0f;
  };
  uint32_t lo = 1, hi = 0x7F800000u;
  if (!magnified(lo)) return -std::numeric_limits<float>::infinity();
  if (magnified(hi)) return std::numeric_limits<float>::infinity();
  while (hi - lo > 1) {  // magnified(lo), not magnified(hi)
    const uint32_t mid = lo + (hi - lo) / 2;
    (magnified(mid) ? lo : hi) = mid;
  }
  float bound;
  std::memcpy(&bound, &lo, 4);
  return bound;
}

float samplerLod(const SamplerSetup& s, float dudx, float dvdx, float dudy, float dvdy) {
  const TexelLevel& l = s.levels[0];
  const float w = float(l.width), h = float(l.height);
  const float ax = dudx * w, bx = dvdx * h, ay = dudy * w, by = dvdy * h;
  const float rho2 = std::max(ax * ax + bx * bx, ay * ay + by * by);
  return 0.5f * fastLog2(rho2) + s.lodBias;
}

#if D3D9_SSE2
__m128 samplerFootprint4(const SamplerSetup& s, __m128 dudx, __m128 dvdx, __m128 dudy,
                         __m128 dvdy) {
  const TexelLevel& l = s.levels[0];
  const __m128 w = _mm_set1_ps(float(l.width)), h = _mm_set1_ps(float(l.height));
  const __m128 ax = _mm_mul_ps(dudx, w), bx = _mm_mul_ps(dvdx, h);
  const __m128 ay = _mm_mul_ps(dudy, w), by = _mm_mul_ps(dvdy, h);
  const __m128 x = _mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(bx, bx));
  const __m128 y = _mm_add_ps(_mm_mul_ps(ay, ay), _mm_mul_ps(by, by));
  // std::max(x, y) is x < y ? y : x, which keeps a NaN in x.
  const __m128 less = _mm_cmplt_ps(x, y);
  return _mm_or_ps(_mm_and_ps(less, y), _mm_andnot_ps(less, x));
}

__m128 footprintLod4(const SamplerSetup& s, __m128 rho2) {
  // fastLog2: the exponent plus the mantissa read as a fraction; -128 unless positive.
  const __m128i bits = _mm_castps_si128(rho2);
  const __m128 exponent = _mm_cvtepi32_ps(_mm_sub_epi32(
      _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(127)));
  const __m128 mantissa = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFF))),
                                     _mm_set1_ps(1.0f / 8388608.0f));
  const __m128 positive = _mm_cmpgt_ps(rho2, _mm_setzero_ps());
  const __m128 log2 = _mm_or_ps(_mm_and_ps(positive, _mm_add_ps(exponent, mantissa)),
                                _mm_andnot_ps(positive, _mm_set1_ps(-128.0f)));
  return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.5f), log2), _mm_set1_ps(s.lodBias));
}

__m128 samplerLod4(const SamplerSetup& s, __m128 dudx, __m128 dvdx, __m128 dudy, __m128 dvdy) {
  return footprintLod4(s, samplerFootprint4(s, dudx, dvdx, dudy, dvdy));
}
#endif

uint32_t sampleTexture(const SamplerSetup& s, float u, float v, float lod) {
  if (!s.bound) return kWhite;
  return sampleChoice<false>(s, chooseLevels(s, lod), u, v);
}

namespace {

#if D3D9_SSE2
// All ones in the lanes of the four pixels whose live flags (four bytes, `lives`) are 0.
inline __m128i deadLanes(uint32_t lives) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_cmpeq_epi32(
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(lives)), zero), zero), zero);
}

// Stores the four filtered pixels (`now`, or those at `got`) to `out` where they are live,
// leaving the dead ones' words as they were.
inline void keepLive(__m128i dead, __m128i now, uint32_t* out) {
  const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(_mm_and_si128(dead, was), _mm_andnot_si128(dead, now)));
}
inline void keepLive(__m128i dead, const uint32_t* got, uint32_t* out) {
  keepLive(dead, _mm_load_si128(reinterpret_cast<const __m128i*>(got)), out);
}

// Four pixels' words stored where their `live` bytes are not 0, the dead ones' words kept.
inline void storeLive(__m128i words, const uint8_t* live, uint32_t* out) {
  uint32_t lives;
  std::memcpy(&lives, live, 4);
  keepLive(deadLanes(lives), words, out);
}

// A group of four pixels whose reads all lie inside, filtered a pair at a time by two(k, o)
// (pixels k and k + 1 into o): into `out` when all are live, else beside it, the live ones then
// stored and the dead ones' words kept.
template <class Two>
inline void filterGroup(__m128i dead, uint32_t* out, const Two& two) {
  if (_mm_movemask_ps(_mm_castsi128_ps(dead)) == 0) {
    two(0, out);
    two(2, out + 2);
    return;
  }
  alignas(16) uint32_t got[4];
  two(0, got);
  two(2, got + 2);
  keepLive(dead, got, out);
}

// Clamped, the ring holds the edge texels again: a position past it reads what the ring's outer
// texels read, a texel weighed against itself, so positions are held within the ring, from its
// first texel to its last but one with any weight (as ring coordinates, 1/256 texel): q held at
// most `last`, and below 0 at 0.
inline __m128i hold(__m128i q, __m128i last) {
  const __m128i above = _mm_cmpgt_epi32(q, last);
  q = _mm_or_si128(_mm_and_si128(above, last), _mm_andnot_si128(above, q));
  return _mm_and_si128(q, _mm_cmpgt_epi32(q, _mm_set1_epi32(-1)));
}

// linearPositions of four coordinates where the result lies from -256 to 2^24, in fewer steps;
// elsewhere a result that lies outside that range too (so a group with such a pixel is never
// inside a level narrower than 2^15 texels, even by its border ring). floorToInt's sum in double
// precision rounds a value to the multiples of 2^-12 from 0 on and of 2^-13 below: a float from
// -1024 to 2048 plus 2048 lies from 1024 to 4096, where the float's own steps are those, with
// ties to the even one alike, and from 2048 on a float is such a multiple already. Below -1024
// the sum's truncation lands below -1024 as well. Checked against floorToInt for every float.
inline __m128i nearFloors(__m128 u, __m128 size) {
  const __m128 scaled = _mm_max_ps(
      _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(u, size), _mm_set1_ps(0.5f)), _mm_set1_ps(256.0f)),
      _mm_set1_ps(-1.0e9f));
  const __m128 small = _mm_cmplt_ps(scaled, _mm_set1_ps(2048.0f));
  const __m128i t = _mm_cvttps_epi32(_mm_add_ps(scaled, _mm_and_ps(small, _mm_set1_ps(2048.0f))));
  return _mm_sub_epi32(t, _mm_and_si128(_mm_castps_si128(small), _mm_set1_epi32(2048)));
}

// The groups of four from i on of a run at one v (filterQuads) whose pixels are all live and
// read texels inside the pair of rows from `top` (the next row one pitch on): each pixel's two
// texels of both rows weighed across, then the rows against each other (filterInsidePair's
// arithmetic with one weight down), both pairs' words stored at once. Stops at the first group
// that is not such, or at `end`, and returns where it stopped. Kept out of line with only what
// the loop needs, so that its constants stay in registers (in the caller's loop they were
// reloaded from the stack at every group).
[[gnu::noinline]] uint32_t filterRowInside(const uint32_t* top, size_t pitch, uint32_t wy,
                                           const float* u, const uint8_t* live, uint32_t i,
                                           uint32_t end, uint32_t* out, float width, int32_t shift,
                                           int32_t innerX) {
  const uint32_t* bottom = top + pitch;
  const __m128i topWeight = _mm_set1_epi16(int16_t(256 - wy));
  const __m128i bottomWeight = _mm_set1_epi16(int16_t(wy));
  const __m128 size = _mm_set1_ps(width);
  const __m128i shifts = _mm_set1_epi32(shift);
  const __m128i flip = _mm_set1_epi32(INT32_MIN);
  const __m128i inner = _mm_set1_epi32(int32_t(uint32_t(innerX) ^ 0x80000000u));
  // Both unsigned, so that they index as they are, without widening their signs (the compiler
  // takes them out of the lanes rather than through memory).
  alignas(16) uint32_t columns[4], weights[4];
  const auto weightAt = [](uint32_t offset) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(
        reinterpret_cast<const char*>(kWeightPairs.lanes) + offset));
  };
  const auto pair = [&](uint32_t k) {
    const __m128i wa = weightAt(weights[k]), wb = weightAt(weights[k + 1]);
    const uint32_t a = columns[k], b = columns[k + 1];
    const __m128i rows =
        _mm_add_epi16(_mm_mullo_epi16(acrossPair(top, a, b, wa, wb), topWeight),
                      _mm_mullo_epi16(acrossPair(bottom, a, b, wa, wb), bottomWeight));
    return _mm_srli_epi16(rows, 8);
  };
  for (; i < end; i += 4) {
    uint32_t lives;
    std::memcpy(&lives, live + i, 4);
    if (lives != 0x01010101u) break;
    const __m128i qx = _mm_add_epi32(nearFloors(_mm_loadu_ps(u + i), size), shifts);
    const __m128i at = _mm_srai_epi32(qx, 8);
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(_mm_xor_si128(at, flip), inner))) != 0xF)
      break;
    _mm_store_si128(reinterpret_cast<__m128i*>(columns), at);
    _mm_store_si128(reinterpret_cast<__m128i*>(weights), weightOffsets(qx));
    const __m128i first = pair(0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(first, pair(2)));
  }
  return i;
}

// The constants of nearPositions, given to it as values (the compiler otherwise makes each one
// anew from a scalar at every use in a loop short of registers).
struct NearConstants {
  __m128 half = _mm_set1_ps(0.5f), scale = _mm_set1_ps(256.0f);
  __m128 lowest = _mm_set1_ps(-1.0e9f), highest = _mm_set1_ps(1.0e9f);
  __m128 small = _mm_set1_ps(2048.0f);
  __m128i smallInt = _mm_set1_epi32(2048);
};

// nearFloors with linearPositions' lower bound, and its upper one where kHeld: linearPositions'
// results from -1024 on (nearFloors' sum is exact up to 2048, and from there a float's
// truncation is its floor, up to 2^31), and results below -1024 where linearPositions' are.
// Without the upper bound a value from 2^31 on (infinity too) answers INT32_MIN, outside every
// level. So a position inside a level narrower than 2^15 texels (with its ring), or one held
// within its ring, is the same by either.
template <bool kHeld>
inline __m128i nearPositions(__m128 u, __m128 size, const NearConstants& k) {
  __m128 scaled =
      _mm_max_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(u, size), k.half), k.scale), k.lowest);
  if (kHeld) scaled = _mm_min_ps(scaled, k.highest);
  const __m128 small = _mm_cmplt_ps(scaled, k.small);
  const __m128i t = _mm_cvttps_epi32(_mm_add_ps(scaled, _mm_and_ps(small, k.small)));
  return _mm_sub_epi32(t, _mm_and_si128(_mm_castps_si128(small), k.smallInt));
}

// Four pixels whose reads all take the same two texels of the row from `p` and the same two of
// the row under it, each pixel at its own weights (the low bytes of qx across, of qy down):
// filterInsidePair's arithmetic, the texels widened once for the four, the weights made from
// the positions. Each weighing a x (256 - w) + b x w is made as a x 256 + (b - a) x w in 16-bit
// lanes, which wrap: the sum lies from 0 to 255 x 256, so the lanes hold it exactly.
inline __m128i filterOneBlock(const uint32_t* p, size_t pitch, __m128i qx, __m128i qy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_unpacklo_epi8(loadTexelPair(p), zero);
  const __m128i bottom = _mm_unpacklo_epi8(loadTexelPair(p + pitch), zero);
  // The left texels times 256 and the right ones less the left, twice each.
  const __m128i topLeft = _mm_slli_epi16(_mm_unpacklo_epi64(top, top), 8);
  const __m128i topStep = _mm_sub_epi16(_mm_unpackhi_epi64(top, top), _mm_unpacklo_epi64(top, top));
  const __m128i bottomLeft = _mm_slli_epi16(_mm_unpacklo_epi64(bottom, bottom), 8);
  const __m128i bottomStep =
      _mm_sub_epi16(_mm_unpackhi_epi64(bottom, bottom), _mm_unpacklo_epi64(bottom, bottom));
  // The weights across (wx) and down (wy) of the four in 16-bit lanes, each twice.
  const __m128i byte = _mm_set1_epi32(255);
  const __m128i w = _mm_packs_epi32(_mm_and_si128(qx, byte), _mm_and_si128(qy, byte));
  const __m128i wx = _mm_unpacklo_epi16(w, w), wy = _mm_unpackhi_epi16(w, w);
  // Two pixels, their weights as four copies of the first's and four of the second's.
  const auto two = [&](__m128i right, __m128i down) {
    const __m128i upper =
        _mm_srli_epi16(_mm_add_epi16(topLeft, _mm_mullo_epi16(topStep, right)), 8);
    const __m128i lower =
        _mm_srli_epi16(_mm_add_epi16(bottomLeft, _mm_mullo_epi16(bottomStep, right)), 8);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_slli_epi16(upper, 8), _mm_mullo_epi16(_mm_sub_epi16(lower, upper), down)),
        8);
  };
  return _mm_packus_epi16(two(_mm_unpacklo_epi32(wx, wx), _mm_unpacklo_epi32(wy, wy)),
                          two(_mm_unpackhi_epi32(wx, wx), _mm_unpackhi_epi32(wy, wy)));
}

// The level filterGroupsInside reads, as filterQuads finds it.
struct GroupLevel {
  const uint32_t* texels;  // the level's, or its ring's copy
  size_t pitch;
  float width, height;
  int32_t shift;           // 256 on the ring's copy: its positions are one texel on
  int32_t innerX, innerY;  // the columns and rows (of the copy) with a neighbour inside
  int32_t lastX, lastY;    // clamped on the ring's copy (kHeld), positions are held below these
  bool offsets;            // shortOffsets holds
  NearConstants near;
};

// The groups of four from i on of a span whose live pixels all read texels inside the level (or
// its ring's copy), each pixel at its own u and v (v[i & vMask]: vMask 0 where all pixels read
// at v[0], which v then holds four times). A dead pixel
// reads where the group's first live one does, so that the group is inside when its live pixels
// are, and its pixels share their texels when the live ones do: such groups (a magnified read
// has many) are filtered together from their four texels (filterOneBlock), the others a pair at
// a time. Stops at the first group that is not inside, or at `end`, and returns where it
// stopped. kNear: the positions by nearPositions (for levels narrower than 2^15 texels with the
// ring, where a position inside is linearPositions' and one outside stays outside, or is held
// where linearPositions' is), their columns and rows compared as 16-bit lanes; else by
// linearPositions. kHeld: clamped on the ring's copy. Kept out of line with only what the loop
// needs, so that its constants stay in registers.
template <bool kNear, bool kHeld>
[[gnu::noinline]] uint32_t filterGroupsInside(const GroupLevel& g, const float* u, const float* v,
                                              uint32_t vMask, const uint8_t* live, uint32_t i,
                                              uint32_t end, uint32_t* out) {
  const uint32_t* texels = g.texels;
  const size_t pitch = g.pitch;
  const __m128 width = _mm_set1_ps(g.width), height = _mm_set1_ps(g.height);
  const __m128i shift = _mm_set1_epi32(g.shift);
  const __m128i lastX = _mm_set1_epi32(g.lastX), lastY = _mm_set1_epi32(g.lastY);
  const NearConstants near = g.near;
  const auto positions = [&](__m128 c, __m128 size) {
    if constexpr (kNear) return nearPositions<kHeld>(c, size, near);
    return linearPositions(c, size);
  };
  // The columns' and rows' bounds with the sign bits flipped (the unsigned comparison made
  // signed): as 16-bit lanes, columns in 0 to 3, rows in 4 to 7, else as 32-bit ones.
  const __m128i inner16 = _mm_set_epi16(int16_t(g.innerY ^ 0x8000), int16_t(g.innerY ^ 0x8000),
                                        int16_t(g.innerY ^ 0x8000), int16_t(g.innerY ^ 0x8000),
                                        int16_t(g.innerX ^ 0x8000), int16_t(g.innerX ^ 0x8000),
                                        int16_t(g.innerX ^ 0x8000), int16_t(g.innerX ^ 0x8000));
  const __m128i innerX = _mm_set1_epi32(int32_t(uint32_t(g.innerX) ^ 0x80000000u));
  const __m128i innerY = _mm_set1_epi32(int32_t(uint32_t(g.innerY) ^ 0x80000000u));
  const __m128i pitchAndOne = _mm_set1_epi32(int32_t(uint32_t(pitch) << 16 | 1));
  for (; i < end; i += 4) {
    uint32_t lives;
    std::memcpy(&lives, live + i, 4);
    if (lives == 0) continue;  // four dead pixels: nothing to sample
    const __m128i dead = deadLanes(lives);
    __m128 uu = _mm_loadu_ps(u + i);
    __m128 vv = _mm_loadu_ps(v + (i & vMask));
    const bool allLive = _mm_movemask_ps(_mm_castsi128_ps(dead)) == 0;
    if (!allLive) {
      const uint32_t first = i + uint32_t(std::countr_zero(lives)) / 8;
      const __m128 d = _mm_castsi128_ps(dead);
      uu = _mm_or_ps(_mm_and_ps(d, _mm_set1_ps(u[first])), _mm_andnot_ps(d, uu));
      vv = _mm_or_ps(_mm_and_ps(d, _mm_set1_ps(v[first & vMask])), _mm_andnot_ps(d, vv));
    }
    __m128i qx = _mm_add_epi32(positions(uu, width), shift);
    __m128i qy = _mm_add_epi32(positions(vv, height), shift);
    if (kHeld) {
      qx = hold(qx, lastX);
      qy = hold(qy, lastY);
    }
    const __m128i cx = _mm_srai_epi32(qx, 8), cy = _mm_srai_epi32(qy, 8);
    bool same;
    const uint32_t* p;
    if constexpr (kNear) {
      // Columns and rows below 2^15 in magnitude are kept by the packing; the others become
      // -32768 or 32767, outside as they were (the bounds lie below 32767).
      const __m128i c = _mm_packs_epi32(cx, cy);
      const __m128i inside = _mm_cmplt_epi16(_mm_xor_si128(c, _mm_set1_epi16(INT16_MIN)), inner16);
      if (_mm_movemask_epi8(inside) != 0xFFFF) break;
      const __m128i firsts = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0), 0);
      same = _mm_movemask_epi8(_mm_cmpeq_epi16(c, firsts)) == 0xFFFF;
      p = texels + size_t(uint32_t(_mm_extract_epi16(c, 4))) * pitch +
          size_t(uint32_t(_mm_extract_epi16(c, 0)));
    } else {
      const __m128i flip = _mm_set1_epi32(INT32_MIN);
      const __m128i inside = _mm_and_si128(_mm_cmplt_epi32(_mm_xor_si128(cx, flip), innerX),
                                           _mm_cmplt_epi32(_mm_xor_si128(cy, flip), innerY));
      if (_mm_movemask_ps(_mm_castsi128_ps(inside)) != 0xF) break;
      same = _mm_movemask_ps(_mm_castsi128_ps(
                 _mm_and_si128(_mm_cmpeq_epi32(cx, _mm_shuffle_epi32(cx, 0)),
                               _mm_cmpeq_epi32(cy, _mm_shuffle_epi32(cy, 0))))) == 0xF;
      p = texels + size_t(uint32_t(_mm_cvtsi128_si32(cy))) * pitch +
          size_t(uint32_t(_mm_cvtsi128_si32(cx)));
    }
    if (same) {
      const __m128i words = filterOneBlock(p, pitch, qx, qy);
      if (allLive) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), words);
      } else {
        keepLive(dead, words, out + i);
      }
      continue;
    }
    if (g.offsets) {
      // The four texel offsets and weight offsets found at once.
      alignas(16) int32_t at[4], wx[4], wy[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(at), texelOffsets(qx, qy, pitchAndOne));
      _mm_store_si128(reinterpret_cast<__m128i*>(wx), weightOffsets(qx));
      _mm_store_si128(reinterpret_cast<__m128i*>(wy), weightOffsets(qy));
      filterGroup(dead, out + i, [&](uint32_t k, uint32_t* o) {
        filterInsidePairAt(texels, pitch, at + k, wx + k, wy + k, o);
      });
      continue;
    }
    alignas(16) int32_t sx[4], sy[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sx), qx);
    _mm_store_si128(reinterpret_cast<__m128i*>(sy), qy);
    filterGroup(dead, out + i, [&](uint32_t k, uint32_t* o) {
      filterInsidePair(texels, pitch, sx + k, sy + k, o);
    });
  }
  return i;
}

// Pixels [i, end) of a span (end - i a multiple of four) that all read level `l` filtered
// linearly, four at a time: their positions found at once, then the pixels filtered in pairs.
// Whether the texels of all four lie inside is found for the four at once: a texel
// column below width - 1 (as an unsigned number) has its right neighbour inside, a row below
// height - 1 the row under it; the unsigned comparison is the signed one with the sign bits
// flipped. A level kept with its border ring (SamplerSetup::padAt) is read from the ring's copy
// instead, one texel further right and down, so that the reads within a texel of its edges are
// inside too. Groups only partly live take the same path, their dead pixels' words left as they
// were (filterGroupsInside). Other groups go a pair at a time (filterPair). A run at one v (a
// pass's reads along a screen row) reads one pair of texel rows and finds them once.
void filterQuads(const SamplerSetup& s, const TexelLevel& l, const float* u, const float* v,
                 const uint8_t* live, uint32_t i, uint32_t end, uint32_t* out, bool oneV) {
  const __m128 width = _mm_set1_ps(float(l.width)), height = _mm_set1_ps(float(l.height));
  const uint32_t pad = s.padAt[&l - s.levels];
  const uint32_t* texels = pad != 0 ? s.padTexels + (pad - 1) : l.texels;
  const size_t pitch = pad != 0 ? size_t(l.width) + 2 : l.pitch;
  const __m128i shift = _mm_set1_epi32(pad != 0 ? 256 : 0);
  const __m128i flip = _mm_set1_epi32(INT32_MIN);
  const uint32_t ring = pad != 0 ? 2 : 0;
  const __m128i innerX = _mm_set1_epi32(int32_t((l.width + ring - 1) ^ 0x80000000u));
  const bool held = pad != 0 && s.clamped;
  const __m128i lastX = _mm_set1_epi32(int32_t(l.width * 256 + 255));
  alignas(16) int32_t fx[4], fy[4], sx[4], sy[4];
  // A span along a row of the screen at coordinates that keep v (a pass's reads offset from
  // its interpolated coordinates, which change only down the screen) has one position down the
  // texture: found once from the same value. The values are compared as bits four at a time
  // (n is a multiple of four; a difference is mostly found in the first four), unless the
  // caller knows them to be one (oneV), when v[0] is the only one read.
  const auto sameBits = [](const float* values, uint32_t n) {
    const __m128i first = _mm_set1_epi32(std::bit_cast<int32_t>(values[0]));
    for (uint32_t k = 0; k < n; k += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, first)) != 0xFFFF) return false;
    }
    return true;
  };
  const bool oneRow = end - i >= 8 && (oneV || sameBits(v + i, end - i));
  const __m128i rowPosition =
      linearPositions(_mm_set1_ps(end > i ? v[oneV ? 0 : i] : 0.0f), height);
  int32_t rowAt = _mm_cvtsi128_si32(rowPosition) + (pad != 0 ? 256 : 0);
  if (held) rowAt = std::clamp(rowAt, 0, int32_t(l.height * 256 + 255));
  if (oneRow && uint32_t(rowAt >> 8) < l.height + ring - 1) {
    // The run reads one pair of texel rows, both inside: the groups inside along the row weigh
    // each pixel's two texels of both rows across and the rows against each other, which is
    // filterInsidePair's arithmetic with one weight down for every pixel.
    const uint32_t* top = texels + size_t(rowAt >> 8) * pitch;
    const uint32_t* bottom = top + pitch;
    const uint32_t wy = uint32_t(rowAt) & 255;
    const __m128i topWeight = _mm_set1_epi16(int16_t(256 - wy));
    const __m128i bottomWeight = _mm_set1_epi16(int16_t(wy));
    // sx holds the pixels' columns, sy their weights' offsets (weightOffsets).
    const auto pair = [&](const int32_t* q, const int32_t* w, uint32_t* o) {
      const int64_t a = q[0], b = q[1];
      const __m128i wa = weightPairAt(w[0]), wb = weightPairAt(w[1]);
      const __m128i rows =
          _mm_add_epi16(_mm_mullo_epi16(acrossPair(top, a, b, wa, wb), topWeight),
                        _mm_mullo_epi16(acrossPair(bottom, a, b, wa, wb), bottomWeight));
      const __m128i pixels = _mm_srli_epi16(rows, 8);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(pixels, pixels));
    };
    // The groups of four live pixels whose texels all lie inside (a position inside is one
    // `hold` leaves as it is) go by filterRowInside, as many in a row as there are; the others
    // take the way below, one group each, before the next run of such groups.
    _mm_store_si128(reinterpret_cast<__m128i*>(fy), rowPosition);
    // nearFloors' positions are linearPositions' only within its range.
    const bool narrow = l.width + ring < 0x8000;
    for (; i < end; i += 4) {
      if (narrow)
        i = filterRowInside(top, pitch, wy, u, live, i, end, out, float(l.width),
                            pad != 0 ? 256 : 0, int32_t(l.width + ring - 1));
      if (i >= end) break;
      uint32_t lives;
      std::memcpy(&lives, live + i, 4);
      if (lives == 0) continue;
      const __m128i px = linearPositions(_mm_loadu_ps(u + i), width);
      const __m128i dead = deadLanes(lives);
      __m128i qx = _mm_andnot_si128(dead, _mm_add_epi32(px, shift));
      if (held) qx = hold(qx, lastX);
      const __m128i inside = _mm_cmplt_epi32(_mm_xor_si128(_mm_srai_epi32(qx, 8), flip), innerX);
      if (_mm_movemask_ps(_mm_castsi128_ps(inside)) == 0xF) {
        _mm_store_si128(reinterpret_cast<__m128i*>(sx), _mm_srai_epi32(qx, 8));
        _mm_store_si128(reinterpret_cast<__m128i*>(sy), weightOffsets(qx));
        filterGroup(dead, out + i, [&](uint32_t k, uint32_t* o) { pair(sx + k, sy + k, o); });
        continue;
      }
      _mm_store_si128(reinterpret_cast<__m128i*>(fx), px);
      filterPair(s, l, fx, fy, live + i, out + i);
      filterPair(s, l, fx + 2, fy + 2, live + i + 2, out + i + 2);
    }
    return;
  }
  GroupLevel g;
  g.texels = texels;
  g.pitch = pitch;
  g.width = float(l.width);
  g.height = float(l.height);
  g.shift = pad != 0 ? 256 : 0;
  g.innerX = int32_t(l.width + ring - 1);
  g.innerY = int32_t(l.height + ring - 1);
  g.lastX = int32_t(l.width * 256 + 255);
  g.lastY = int32_t(l.height * 256 + 255);
  g.offsets = shortOffsets(pitch, l.width, l.height);
  // Told that every v is v[0] (the others need not be numbers), the groups read four copies.
  alignas(16) float firstV[4];
  std::fill(firstV, firstV + 4, oneV && end > i ? v[0] : 0.0f);
  const float* vs = oneV ? firstV : v;
  const uint32_t vMask = oneV ? 0 : ~0u;
  // nearPositions' positions are linearPositions' only within its range.
  const bool narrow = l.width + ring < 0x8000 && l.height + ring < 0x8000;
  for (; i < end; i += 4) {
    const auto inside = [&](auto near, auto holding) {
      return filterGroupsInside<decltype(near)::value, decltype(holding)::value>(g, u, vs, vMask,
                                                                                 live, i, end, out);
    };
    using Yes = std::true_type;
    using No = std::false_type;
    i = narrow ? (held ? inside(Yes{}, Yes{}) : inside(Yes{}, No{}))
               : (held ? inside(No{}, Yes{}) : inside(No{}, No{}));
    if (i >= end) break;
    // A group whose reads do not all lie inside, one pixel at a time at its exact positions.
    const __m128i px = linearPositions(_mm_loadu_ps(u + i), width);
    const __m128i py = linearPositions(_mm_loadu_ps(vs + (i & vMask)), height);
    _mm_store_si128(reinterpret_cast<__m128i*>(fx), px);
    _mm_store_si128(reinterpret_cast<__m128i*>(fy), py);
    filterPair(s, l, fx, fy, live + i, out + i);
    filterPair(s, l, fx + 2, fy + 2, live + i + 2, out + i + 2);
  }
}
#endif

template <bool kWide>
void sampleSpanWith(const SamplerSetup& s, const float* u, const float* v, const float* lods,
                    float lod, const uint8_t* live, uint32_t count, uint32_t* out, bool oneV) {
  if (lods) {
    // Neighbouring pixels share their level of detail (pairs of pixels under perspective):
    // the choice of levels is made once for each run of equal values.
    const auto runs = [&](uint32_t i, uint32_t end) {
      while (i < end) {
        const float runLod = lods[i];
        const LevelChoice c = chooseLevels(s, runLod);
        do {
          if (live[i]) out[i] = sampleChoice<kWide>(s, c, u[i], v[oneV ? 0 : i]);
        } while (++i < end && lods[i] == runLod);
      }
    };
    uint32_t i = 0;
#if D3D9_SSE2
    // Every level of detail at or below 0 chooses what 0 chooses, the base level and the
    // magnification filter: where that is one level filtered linearly, the groups of four
    // magnified pixels take the four-pixel loop.
    const LevelChoice magnified = chooseLevels(s, 0.0f);
    if (kWide && magnified.filter == D3DTEXF_LINEAR) {
      const TexelLevel& l = s.levels[magnified.first];
      const __m128 zero = _mm_setzero_ps();
      const auto magnifiedAt = [&](uint32_t k) {
        return _mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(lods + k), zero)) == 0xF;
      };
      while (i + 4 <= count) {
        uint32_t end = i;
        while (end + 4 <= count && magnifiedAt(end)) end += 4;
        if (end != i) {
          filterQuads(s, l, u, v, live, i, end, out, oneV);
        } else {
          while (end + 4 <= count && !magnifiedAt(end)) end += 4;
          runs(i, end);
        }
        i = end;
      }
    }
#endif
    runs(i, count);
    return;
  }
  // One choice of levels for the whole span: the common single-level cases get loops of
  // their own.
  const LevelChoice c = chooseLevels(s, lod);
  const TexelLevel& l = s.levels[c.first];
  if (c.first != c.second && c.weight != 0) {
    for (uint32_t i = 0; i < count; ++i) {
      if (live[i]) out[i] = sampleChoice<kWide>(s, c, u[i], v[oneV ? 0 : i]);
    }
  } else if (c.filter == D3DTEXF_LINEAR) {
    uint32_t i = 0;
#if D3D9_SSE2
    if constexpr (kWide) {
      i = count & ~3u;
      filterQuads(s, l, u, v, live, 0, i, out, oneV);
    }
#endif
    for (; i < count; ++i) {
      if (live[i]) out[i] = Filter<kWide>::pack(sampleLinear<kWide>(s, l, u[i], v[oneV ? 0 : i]));
    }
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      if (live[i]) out[i] = samplePoint(s, l, u[i], v[oneV ? 0 : i]);
    }
  }
}

}  // namespace

void sampleSpan(const SamplerSetup& s, const float* u, const float* v, const float* lods, float lod,
                const uint8_t* live, uint32_t count, uint32_t* out, bool oneV) {
  if (!s.bound) {
    std::fill(out, out + count, kWhite);
    return;
  }
  if (s.simd == SimdLevel::Sse2) {
    sampleSpanWith<true>(s, u, v, lods, lod, live, count, out, oneV);
  } else {
    sampleSpanWith<false>(s, u, v, lods, lod, live, count, out, oneV);
  }
}

namespace {

std::atomic<bool> shareRowTaps{true};

#if D3D9_SSE2
// The filtered colours of one weight across the row at every column of a run: column j of
// `row` is the read at position ((first + j) << 8 | weight, fy), as a span stepping one texel a
// pixel from the run's first column reads them (stepUnitRow, below).
void filterRowColumns(const SamplerSetup& s, const TexelLevel& l, int32_t first, uint32_t columns,
                      uint32_t weight, int32_t fy, uint32_t* row);
#endif

}  // namespace

void setRowTapSharing(bool on) { shareRowTaps.store(on, std::memory_order_relaxed); }

#if D3D9_SSE2
namespace {

// The level the taps of sampleRowTaps and sampleColumnTaps read, or none where they refuse:
// sharing on, SSE2, 2 to kRowTaps spans, and the choice sampleSpan makes at level of detail 0
// one level filtered linearly.
const TexelLevel* tapLevel(const SamplerSetup& s, uint32_t taps, uint32_t count) {
  if (!shareRowTaps.load(std::memory_order_relaxed) || !s.bound || s.simd != SimdLevel::Sse2 ||
      taps < 2 || taps > kRowTaps || count == 0) {
    return nullptr;
  }
  const LevelChoice c = chooseLevels(s, 0.0f);
  if ((c.first != c.second && c.weight != 0) || c.filter != D3DTEXF_LINEAR) return nullptr;
  return &s.levels[c.first];
}

}  // namespace
#endif

#if D3D9_SSE2
namespace {

// The four channels of four words divided by 255 (float(channel) / 255.0f, blue, green, red and
// alpha as they lie in the word), one pixel's after the other's.
inline void unitsOf(__m128i words, float (*out)[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 scale = _mm_set1_ps(255.0f);
  const __m128i low = _mm_unpacklo_epi8(words, zero), high = _mm_unpackhi_epi8(words, zero);
  const __m128i pixels[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                             _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
  for (uint32_t k = 0; k < 4; ++k) {
    _mm_storeu_ps(out[k], _mm_div_ps(_mm_cvtepi32_ps(pixels[k]), scale));
  }
}

// sampleRowTaps, with the colours as words (out) or, when units is not null, as their channels
// divided by 255 (sampleRowTapUnits).
bool sampleRowTapsWith(const SamplerSetup& s, const float* const* u, float v, uint32_t taps,
                       const uint8_t* live, uint32_t count, uint32_t* const* out,
                       float (*unitRows)[4], float (*const* copies)[4], uint32_t* const* offsets,
                       const float (**units)[4], const uint32_t** entries) {
  const TexelLevel* level = tapLevel(s, taps, count);
  if (!level) return false;
  const TexelLevel& l = *level;
  // The positions as sampleSpanWith finds them: four at a time, the rest one by one (the same
  // results), and the row's from the one v.
  const __m128 width = _mm_set1_ps(float(l.width));
  const int32_t fy =
      _mm_cvtsi128_si32(linearPositions(_mm_set1_ps(v), _mm_set1_ps(float(l.height))));
  alignas(16) int32_t fx[kRowTaps][kMaxSpan];
  __m128i low = _mm_set1_epi32(INT32_MAX), high = _mm_set1_epi32(INT32_MIN);
  int32_t lowest = INT32_MAX, highest = INT32_MIN;
  const uint32_t quads = count & ~3u;
  for (uint32_t k = 0; k < taps; ++k) {
    for (uint32_t i = 0; i < quads; i += 4) {
      const __m128i p = linearPositions(_mm_loadu_ps(u[k] + i), width);
      _mm_store_si128(reinterpret_cast<__m128i*>(fx[k] + i), p);
      // SSE2 has no signed 32-bit minimum: compare and select.
      const __m128i less = _mm_cmplt_epi32(p, low), more = _mm_cmpgt_epi32(p, high);
      low = _mm_or_si128(_mm_and_si128(less, p), _mm_andnot_si128(less, low));
      high = _mm_or_si128(_mm_and_si128(more, p), _mm_andnot_si128(more, high));
    }
    for (uint32_t i = quads; i < count; ++i) {
      fx[k][i] = linearPosition(u[k][i], l.width);
      lowest = std::min(lowest, fx[k][i]);
      highest = std::max(highest, fx[k][i]);
    }
  }
  alignas(16) int32_t lows[4], highs[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
  _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
  for (uint32_t q = 0; q < 4; ++q) {
    lowest = std::min(lowest, lows[q]);
    highest = std::max(highest, highs[q]);
  }
  const int32_t first = lowest >> 8;
  const int64_t columns = int64_t(highest >> 8) - first + 1;
  if (columns > int64_t(kRowColumns)) return false;
  // One run of columns for each weight across the row the reads take (the pixels' dead or
  // live), made before the reads take their columns' colours; past kRowWeights weights, a read
  // of a weight without a run is filtered alone.
  uint32_t rows[kRowWeights][kRowColumns];
  const uint32_t* rowOf[256];
  std::fill(std::begin(rowOf), std::end(rowOf), nullptr);
  uint32_t made = 0;
  uint32_t madeWeights[kRowWeights];
  bool more = false;
  // The spans whose pixels read consecutive columns at one weight (a pass that neither enlarges
  // nor reduces): their first pixel's weight is all of theirs.
  bool consecutive[kRowTaps];
  const __m128i steps = _mm_setr_epi32(0, 256, 512, 768);
  for (uint32_t k = 0; k < taps; ++k) {
    const int32_t* p = fx[k];
    bool whole = true;
    uint32_t i = 0;
    for (; whole && i < quads; i += 4) {
      const __m128i expected = _mm_add_epi32(_mm_set1_epi32(p[0] + int32_t(i) * 256), steps);
      const __m128i at = _mm_load_si128(reinterpret_cast<const __m128i*>(p + i));
      whole = _mm_movemask_epi8(_mm_cmpeq_epi32(at, expected)) == 0xFFFF;
    }
    for (; whole && i < count; ++i) whole = p[i] == p[0] + int32_t(i) * 256;
    consecutive[k] = whole;
  }
  // The weights with runs, a vector of each (one without a run holds -1, which no weight is): a
  // span whose positions' weights all have runs already is passed over with one look at each
  // four positions.
  const __m128i byte = _mm_set1_epi32(255);
  static_assert(kRowWeights == 4, "the look at four positions compares with four weights");
  __m128i madeLanes[kRowWeights];
  for (__m128i& lanes : madeLanes) lanes = _mm_set1_epi32(-1);
  for (uint32_t k = 0; k < taps; ++k) {
    const int32_t* p = fx[k];
    if (!consecutive[k] && made != 0) {
      __m128i allFound = _mm_set1_epi32(-1);
      uint32_t i = 0;
      for (; i + 4 <= count; i += 4) {
        const __m128i w =
            _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(p + i)), byte);
        const __m128i found = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi32(w, madeLanes[0]), _mm_cmpeq_epi32(w, madeLanes[1])),
            _mm_or_si128(_mm_cmpeq_epi32(w, madeLanes[2]), _mm_cmpeq_epi32(w, madeLanes[3])));
        allFound = _mm_and_si128(allFound, found);
      }
      bool all = _mm_movemask_epi8(allFound) == 0xFFFF;
      for (; all && i < count; ++i) all = rowOf[uint32_t(p[i]) & 255] != nullptr;
      if (all) continue;
    }
    const uint32_t end = consecutive[k] ? 1 : count;
    for (uint32_t i = 0; i < end; ++i) {
      const uint32_t weight = uint32_t(p[i]) & 255;
      if (rowOf[weight] != nullptr) continue;
      if (made == kRowWeights) {
        more = true;
        continue;
      }
      filterRowColumns(s, l, first, uint32_t(columns), weight, fy, rows[made]);
      madeWeights[made] = weight;
      madeLanes[made] = _mm_set1_epi32(int32_t(weight));
      rowOf[weight] = rows[made++];
    }
  }
  if (units != nullptr) {
    // Each column of each run divided once, for all the reads that take it.
    const uint32_t padded = (uint32_t(columns) + 3) & ~3u;
    for (uint32_t r = 0; r < made; ++r) {
      std::fill(rows[r] + columns, rows[r] + padded, 0u);
      for (uint32_t j = 0; j < padded; j += 4) {
        unitsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + j)),
                unitRows + size_t(r) * kRowColumns + j);
      }
    }
    // Where each weight's run of entries begins, less the first column (kNoRun: none), so that
    // a read's entry is found from its position by one lookup and one sum.
    // Made when a span first needs it.
    constexpr int32_t kNoRun = INT32_MIN;
    int32_t runAt[256];
    bool runsFound = false;
    for (uint32_t k = 0; k < taps; ++k) {
      const int32_t* p = fx[k];
      // A span of consecutive columns takes its entries where its run holds them.
      const uint32_t* run = rowOf[uint32_t(p[0]) & 255];
      entries[k] = nullptr;
      if (consecutive[k] && run != nullptr) {
        units[k] = unitRows + size_t(run - rows[0]) + size_t((p[0] >> 8) - first);
        continue;
      }
      if (!more) {
        // Every position's weight has its run: each pixel's entry found from its position, the
        // run of its weight (one comparison with each run's) and its column, four at a time,
        // and left where it is: its byte offset from the runs' first entry. (The positions past
        // count are not the span's; their offsets, up to the four's end, are never read.)
        uint32_t* const at = offsets[k];
        for (uint32_t i = 0; i < count; i += 4) {
          const __m128i q = _mm_load_si128(reinterpret_cast<const __m128i*>(p + i));
          const __m128i w = _mm_and_si128(q, byte);
          __m128i entry = _mm_sub_epi32(_mm_srai_epi32(q, 8), _mm_set1_epi32(first));
          for (uint32_t r = 1; r < made; ++r) {
            entry = _mm_add_epi32(
                entry, _mm_and_si128(_mm_cmpeq_epi32(w, _mm_set1_epi32(int32_t(madeWeights[r]))),
                                     _mm_set1_epi32(int32_t(r * kRowColumns))));
          }
          _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i),
                           _mm_slli_epi32(entry, 4));  // 16 bytes an entry
        }
        units[k] = unitRows;
        entries[k] = at;
        continue;
      }
      float(*o)[4] = copies[k];
      units[k] = o;
      if (!runsFound) {
        runsFound = true;
        std::fill(std::begin(runAt), std::end(runAt), kNoRun);
        for (uint32_t r = 0; r < made; ++r) {
          runAt[madeWeights[r]] = int32_t(r * kRowColumns) - first;
        }
      }
      for (uint32_t i = 0; i < count;) {
        const int32_t q = p[i];
        const int32_t at = runAt[uint32_t(q) & 255];
        if (at != kNoRun) {
          // The pixels from i on that step one column at q's weight take the entries that
          // follow q's in its run, without a lookup each.
          const float(*from)[4] = unitRows + (at + (q >> 8));
          const uint32_t start = i;
          int32_t expected = q;
          do {
            _mm_storeu_ps(o[i], _mm_loadu_ps(from[i - start]));
            ++i;
            expected += 256;
          } while (i < count && p[i] == expected);
          continue;
        }
        if (live[i]) {
          float four[4][4];
          unitsOf(_mm_cvtsi32_si128(int(Filter<true>::pack(filterAt<true>(s, l, q, fy)))), four);
          _mm_storeu_ps(o[i], _mm_loadu_ps(four[0]));
        } else {
          _mm_storeu_ps(o[i], _mm_setzero_ps());
        }
        ++i;
      }
    }
    return true;
  }
  const bool allLive = allLiveIn(live, count);
  for (uint32_t k = 0; k < taps; ++k) {
    const int32_t* p = fx[k];
    uint32_t* o = out[k];
    if (allLive && !more) {
      for (uint32_t i = 0; i < count; ++i) {
        const int32_t q = p[i];
        o[i] = rowOf[uint32_t(q) & 255][(q >> 8) - first];
      }
      continue;
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (!live[i]) continue;
      const int32_t q = p[i];
      const uint32_t* row = rowOf[uint32_t(q) & 255];
      o[i] =
          row != nullptr ? row[(q >> 8) - first] : Filter<true>::pack(filterAt<true>(s, l, q, fy));
    }
  }
  return true;
}

}  // namespace
#endif

bool sampleRowTaps(const SamplerSetup& s, const float* const* u, float v, uint32_t taps,
                   const uint8_t* live, uint32_t count, uint32_t* const* out) {
#if D3D9_SSE2
  return sampleRowTapsWith(s, u, v, taps, live, count, out, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
#else
  (void)s, (void)u, (void)v, (void)taps, (void)live, (void)count, (void)out;
  return false;
#endif
}

bool sampleRowTapUnits(const SamplerSetup& s, const float* const* u, float v, uint32_t taps,
                       const uint8_t* live, uint32_t count, float (*rows)[4],
                       float (*const* copies)[4], uint32_t* const* offsets,
                       const float (**units)[4], const uint32_t** entries) {
#if D3D9_SSE2
  return sampleRowTapsWith(s, u, v, taps, live, count, nullptr, rows, copies, offsets, units,
                           entries);
#else
  (void)s, (void)u, (void)v, (void)taps, (void)live, (void)count, (void)rows, (void)copies;
  (void)offsets, (void)units, (void)entries;
  return false;
#endif
}

namespace {

// Texel coordinates in 1/65536 texel, stepped per pixel.
struct Steps {
  int64_t x, dx, y, dy;
};

constexpr double kFixedOne = 65536.0;

// A texel position or step to 1/65536 texel, rounded half away from zero.
inline int64_t toFixed(double v) {
  v = v > -4.0e15 ? (v < 4.0e15 ? v : 4.0e15) : -4.0e15;  // NaN becomes the lower bound
  return v >= 0.0 ? int64_t(v + 0.5) : -int64_t(0.5 - v);
}

Steps stepsFor(const TexelLevel& l, float u0, float du, float v0, float dv, double centre) {
  const double w = l.width, h = l.height;
  return {toFixed((double(u0) * w - centre) * kFixedOne), toFixed(double(du) * w * kFixedOne),
          toFixed((double(v0) * h - centre) * kFixedOne), toFixed(double(dv) * h * kFixedOne)};
}

inline int32_t wrapIndex(int64_t i, uint32_t size, uint32_t mode, bool& inside) {
  inside = true;
  if (uint64_t(i) < size) return int32_t(i);
  if (mode == D3DTADDRESS_WRAP) {
    const int64_t r = i % int64_t(size);
    return int32_t(r < 0 ? r + size : r);
  }
  if (mode == D3DTADDRESS_BORDER) {
    inside = false;
    return 0;
  }
  return i < 0 ? 0 : int32_t(size) - 1;
}

// AlphaStep's step on one word.
template <AlphaStep::Kind kKind>
inline uint32_t stepAlpha(uint32_t word, uint32_t alpha) {
  if constexpr (kKind == AlphaStep::kReplace) return (word & 0x00FFFFFFu) | alpha << 24;
  if constexpr (kKind == AlphaStep::kTimes) {
    return (word & 0x00FFFFFFu) | mul255(word >> 24, alpha) << 24;
  }
  return word;
}

#if D3D9_SSE2
// The step's operand for stepAlphas: the alpha in each word's top byte to replace with, or the
// factor in each word's low byte.
template <AlphaStep::Kind kKind>
inline __m128i alphaOperand(uint32_t alpha) {
  return _mm_set1_epi32(int32_t(kKind == AlphaStep::kReplace ? alpha << 24 : alpha));
}

// stepAlpha of four words: for kTimes, mul255 on the low 16 bits of each word's lane (its
// alpha times the factor, the high half 0 times 0), as modulateByWord makes it.
template <AlphaStep::Kind kKind>
inline __m128i stepAlphas(__m128i words, __m128i operand) {
  if constexpr (kKind == AlphaStep::kKeep) {
    return words;
  } else {
    const __m128i rgb = _mm_and_si128(words, _mm_set1_epi32(0x00FFFFFF));
    if constexpr (kKind == AlphaStep::kReplace) return _mm_or_si128(rgb, operand);
    const __m128i t =
        _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi32(words, 24), operand), _mm_set1_epi16(128));
    return _mm_or_si128(rgb, _mm_slli_epi32(_mm_mulhi_epu16(t, _mm_set1_epi16(257)), 24));
  }
}

// stepAlphas over the first n words of `out`, for the few pixels of a row that its loops leave
// unstepped: inline, as a call to applyAlphaStep costs more than such a run.
inline void stepAlphaRange(const AlphaStep& step, uint32_t* out, uint32_t n) {
  const auto run = [&](auto kind) __attribute__((always_inline)) {
    constexpr AlphaStep::Kind kKind = decltype(kind)::value;
    const __m128i operand = alphaOperand<kKind>(step.alpha);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      __m128i* const p = reinterpret_cast<__m128i*>(out + i);
      _mm_storeu_si128(p, stepAlphas<kKind>(_mm_loadu_si128(p), operand));
    }
    for (; i < n; ++i) out[i] = stepAlpha<kKind>(out[i], step.alpha);
  };
  if (step.kind == AlphaStep::kReplace) {
    run(std::integral_constant<AlphaStep::Kind, AlphaStep::kReplace>{});
  } else if (step.kind == AlphaStep::kTimes) {
    run(std::integral_constant<AlphaStep::Kind, AlphaStep::kTimes>{});
  }
}
#endif

// A linear span that steps exactly one texel a pixel along a row: every pixel has the same
// weights and the same two rows, and its texels are those of the pixel before moved one column.
// The filter then needs no addressing inside the level, and with a zero weight across it is a
// step between the rows alone (bilerpArgb with wx = 0 is lerpArgb of the two rows; with both
// weights zero it is the texel itself), which gives the same bits. Each word takes the alpha
// step kKind by `alpha` as it is stored.
template <bool kWide, AlphaStep::Kind kKind = AlphaStep::kKeep>
void stepUnitRow(const SamplerSetup& s, const TexelLevel& l, Steps st, const uint8_t* live,
                 uint32_t count, uint32_t* out, uint32_t alpha = 255) {
  using F = Filter<kWide>;
  const uint32_t wx = uint32_t(st.x >> 8) & 255, wy = uint32_t(st.y >> 8) & 255;
  const int64_t x0 = st.x >> 16, y0 = st.y >> 16;
  bool topIn, bottomIn;
  const uint32_t* top = l.texels + size_t(wrapIndex(y0, l.height, s.addressV, topIn)) * l.pitch;
  const uint32_t* bottom =
      l.texels + size_t(wrapIndex(y0 + 1, l.height, s.addressV, bottomIn)) * l.pitch;
  const auto texel = [&](const uint32_t* row, bool rowIn, int64_t x) {
    bool xIn;
    const int32_t i = wrapIndex(x, l.width, s.addressU, xIn);
    return xIn && rowIn ? row[i] : s.border;
  };
  const auto addressed = [&](uint32_t i) {
    const int64_t x = x0 + int64_t(i);
    return stepAlpha<kKind>(
        F::pack(F::bilerp(texel(top, topIn, x), texel(top, topIn, x + 1),
                          texel(bottom, bottomIn, x), texel(bottom, bottomIn, x + 1), wx, wy)),
        alpha);
  };
  // Pixels [lo, hi) read only texels inside the level: both rows, and the column to the right
  // unless its weight is zero.
  uint32_t lo = count, hi = count;
  if (topIn && bottomIn) {
    const int64_t columns = int64_t(l.width) - (wx ? 1 : 0);
    lo = uint32_t(std::min<int64_t>(std::max<int64_t>(-x0, 0), count));
    hi = uint32_t(std::min<int64_t>(std::max<int64_t>(columns - x0, lo), count));
  }
  for (uint32_t i = 0; i < lo; ++i) {
    if (live[i]) out[i] = addressed(i);
  }
  // Column of pixel i: x0 + i, at least 0 from lo on.
  const auto column = [x0](uint32_t i) { return size_t(x0 + int64_t(i)); };
#if D3D9_SSE2
  [[maybe_unused]] const __m128i operand = alphaOperand<kKind>(alpha);
#endif
  if (wx == 0 && wy == 0) {
    if (kKind == AlphaStep::kKeep && lo < hi && allLiveIn(live + lo, hi - lo)) {
      std::copy(top + column(lo), top + column(hi - 1) + 1, out + lo);
    } else {
      uint32_t i = lo;
#if D3D9_SSE2
      if (kWide && kKind != AlphaStep::kKeep && lo < hi && allLiveIn(live + lo, hi - lo)) {
        // The row's texels as they are, their alphas stepped, four at a time.
        const uint32_t* t = top + column(lo);
#pragma GCC unroll 4
        for (; i + 4 <= hi; i += 4, t += 4) {
          _mm_storeu_si128(
              reinterpret_cast<__m128i*>(out + i),
              stepAlphas<kKind>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), operand));
        }
      }
#endif
      for (; i < hi; ++i) {
        if (live[i]) out[i] = stepAlpha<kKind>(top[column(i)], alpha);
      }
    }
  } else if (wx == 0) {
    uint32_t i = lo;
#if D3D9_SSE2
    if (kWide && lo < hi && allLiveIn(live + lo, hi - lo)) {
      // Every pixel live: four at a time, lerpArgb on 16-bit lanes (a x (256 - w) + b x w stays
      // below 65536 for bytes).
      const __m128i zero = _mm_setzero_si128();
      const __m128i upper = _mm_set1_epi16(int16_t(256 - wy)), lower = _mm_set1_epi16(int16_t(wy));
      const uint32_t* t = top + column(lo);
      const uint32_t* b = bottom + column(lo);
      const auto half = [&](__m128i a, __m128i c) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, upper), _mm_mullo_epi16(c, lower)),
                              8);
      };
#pragma GCC unroll 4
      for (; i + 4 <= hi; i += 4, t += 4, b += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i),
            stepAlphas<kKind>(
                _mm_packus_epi16(half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero)),
                                 half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero))),
                operand));
      }
    }
#endif
    for (; i < hi; ++i) {
      if (live[i])
        out[i] = stepAlpha<kKind>(lerpArgb(top[column(i)], bottom[column(i)], wy), alpha);
    }
  } else {
    uint32_t i = lo;
#if D3D9_SSE2
    if (kWide && lo < hi && allLiveIn(live + lo, hi - lo)) {
      // Every pixel live, all at one weight across: four at a time, bilerpWide's arithmetic with
      // each pixel's left texels in one load and their right neighbours in the load one texel
      // on (within the row: the pixels before hi read up to the level's last column).
      const __m128i zero = _mm_setzero_si128();
      const __m128i left = _mm_set1_epi16(int16_t(256 - wx)), right = _mm_set1_epi16(int16_t(wx));
      const __m128i upper = _mm_set1_epi16(int16_t(256 - wy)), lower = _mm_set1_epi16(int16_t(wy));
      const uint32_t* t = top + column(lo);
      const uint32_t* b = bottom + column(lo);
      const auto weigh = [](__m128i a, __m128i c, __m128i wa, __m128i wc) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(c, wc)), 8);
      };
      const auto load = [](const uint32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      };
      for (; i + 4 <= hi; i += 4, t += 4, b += 4) {
        const __m128i tl = load(t), tr = load(t + 1), bl = load(b), br = load(b + 1);
        const auto two = [&](auto widen) {
          const __m128i across = weigh(widen(tl), widen(tr), left, right);
          const __m128i below = weigh(widen(bl), widen(br), left, right);
          return weigh(across, below, upper, lower);
        };
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i),
            stepAlphas<kKind>(
                _mm_packus_epi16(two([&](__m128i x) { return _mm_unpacklo_epi8(x, zero); }),
                                 two([&](__m128i x) { return _mm_unpackhi_epi8(x, zero); })),
                operand));
      }
    }
#endif
    for (; i < hi; ++i) {
      const size_t x = column(i);
      if (live[i]) {
        out[i] = stepAlpha<kKind>(
            F::pack(F::bilerp(top[x], top[x + 1], bottom[x], bottom[x + 1], wx, wy)), alpha);
      }
    }
  }
  for (uint32_t i = hi; i < count; ++i) {
    if (live[i]) out[i] = addressed(i);
  }
}

#if D3D9_SSE2
// Every column of a run is read, whatever the pixels' liveness.
constexpr auto kAllLive = [] {
  std::array<uint8_t, kRowColumns> a{};
  a.fill(1);
  return a;
}();

void filterRowColumns(const SamplerSetup& s, const TexelLevel& l, int32_t first, uint32_t columns,
                      uint32_t weight, int32_t fy, uint32_t* row) {
  const Steps st{(int64_t(first) * 256 + int64_t(weight)) * 256, int64_t(kFixedOne),
                 int64_t(fy) * 256, 0};
  stepUnitRow<true>(s, l, st, kAllLive.data(), columns, row);
}
#endif

// A point span that steps exactly one texel a pixel along a row: pixel i reads column x0 + i of
// the one row, so the pixels whose columns lie inside the level take the row's texels as they
// are, and only those before and after it are addressed.
void stepPointRow(const SamplerSetup& s, const TexelLevel& l, Steps st, const uint8_t* live,
                  uint32_t count, uint32_t* out) {
  const int64_t x0 = st.x >> 16;
  bool rowIn;
  const int32_t y = wrapIndex(st.y >> 16, l.height, s.addressV, rowIn);
  const uint32_t* row = l.texels + size_t(y) * l.pitch;
  const auto addressed = [&](uint32_t i) {
    bool xIn;
    const int32_t x = wrapIndex(x0 + int64_t(i), l.width, s.addressU, xIn);
    return texelAt(s, l, x, xIn, y, rowIn);
  };
  // Pixels [lo, hi) read columns 0 to width - 1 of a row inside the level.
  uint32_t lo = count, hi = count;
  if (rowIn) {
    lo = uint32_t(std::min<int64_t>(std::max<int64_t>(-x0, 0), count));
    hi = uint32_t(std::min<int64_t>(std::max<int64_t>(int64_t(l.width) - x0, lo), count));
  }
  for (uint32_t i = 0; i < lo; ++i) {
    if (live[i]) out[i] = addressed(i);
  }
  if (lo < hi) {
    const uint32_t* from = row + size_t(x0 + int64_t(lo));
    if (allLiveIn(live + lo, hi - lo)) {
      std::copy(from, from + (hi - lo), out + lo);
    } else {
      for (uint32_t i = lo; i < hi; ++i) {
        if (live[i]) out[i] = from[i - lo];
      }
    }
  }
  for (uint32_t i = hi; i < count; ++i) {
    if (live[i]) out[i] = addressed(i);
  }
}

#if D3D9_SSE2

// The rows of texels a thread weighed across for the inner pixels of magnifying spans: each
// pixel's two texels of the row weighed across it, in four 16-bit lanes. A screen pass that
// enlarges a target draws several screen rows from each pair of texel rows at the same positions
// along them: those rows then only weigh two kept rows against each other, which is the second
// half of the filter's own arithmetic. An entry holds, for one texel row of a draw (the
// sampler's serial) and one step, the positions along the row that lie a whole number of steps
// from one another: position `residue` + m x step in lane m - `base`, for kLanes lanes. Every
// span of the draw over that row whose positions fall there finds its pixels in it, wherever it
// begins (the spans beside a quad's diagonal begin further left on each screen row); the lanes
// are made kBlock at a time, as spans first need them. Positions are compared in whole 1/256
// texels when the step is a whole number of them: two positions that agree there read the same
// texels with the same weights, all along the span.
struct AcrossRows {
  static constexpr uint32_t kEntries = 8;
  static constexpr uint32_t kLanes = 2048;
  static constexpr uint32_t kBlock = 32;
  static constexpr uint32_t kBlocks = kLanes / kBlock;
  static constexpr uint32_t kMaxPeriod = 16;
  struct Key {
    uint64_t serial = 0;  // 0: empty
    const uint32_t* row = nullptr;
    uint32_t shift = 0;  // positions and step in units of 1 << shift (1/65536 texel)
    int64_t step = 0, residue = 0;
    int64_t base = 0;  // the step count of lane 0
  };
  Key keys[kEntries];
  // Bit b of an entry's word b / 64: its lanes b x kBlock to (b + 1) x kBlock - 1 are made.
  uint64_t made[kEntries][kBlocks / 64] = {};
  // When each entry was last made or found: the one found least recently is replaced.
  uint64_t used[kEntries] = {};
  uint64_t clock = 0;
  // The entries found or made last, looked at first.
  uint32_t recent[2] = {0, 1};
  // The greatest serial an entry was made for.
  uint64_t newest = 0;
  // One word more than the lanes: a block's last pair is stored whole.
  uint64_t lanes[kEntries][kLanes + 1];

  // Lanes j to `last` (j a multiple of kPeriod) whose positions repeat their weights every
  // kPeriod lanes, a texel further right each time: the lanes of the first period's columns
  // (column[t], t below kPeriod) and weights (weight[t]). Returns the first lane not made, less
  // than a period before `last`.
  template <uint32_t kPeriod>
  static uint32_t periodicLanes(const uint32_t* row, const int64_t* column, const __m128i* weight,
                                uint32_t j, uint32_t last, uint64_t* out) {
    for (int64_t g = j / kPeriod; j + kPeriod <= last; j += kPeriod, ++g) {
#pragma GCC unroll 16
      for (uint32_t t = 0; t < kPeriod; t += 2) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + j + t),
            acrossPair(row, column[t] + g, column[t + 1] + g, weight[t], weight[t + 1]));
      }
    }
    return j;
  }

  // The lanes of the `count` pixels from position `at` stepping by `dx` over `row`, in an entry
  // other than the one holding `keep` when none holds them yet; null when the positions lie
  // beyond what one entry holds. The span's pixels read columns below `inner` and their right
  // neighbours, and lanes are made only for positions that do.
  const uint64_t* find(uint64_t serial, const uint32_t* row, int64_t at, int64_t dx, uint32_t count,
                       uint64_t inner, const uint64_t* keep = nullptr) {
    const uint32_t shift = (dx & 255) == 0 ? 8 : 0;
    const int64_t q = at >> shift, step = dx >> shift;
    if (q < 0 || step <= 0 || count == 0) return nullptr;
    const int64_t m = q / step, residue = q % step;
    const auto holds = [&](uint32_t e) {
      const Key& k = keys[e];
      return k.serial == serial && k.row == row && k.shift == shift && k.step == step &&
             k.residue == residue && m >= k.base && m + count <= k.base + kLanes;
    };
    uint32_t e = kEntries;
    // Serials grow with every preparation: a draw newer than every entry's has none.
    if (serial <= newest) {
      // The next screen row of a quad mostly reads the texel rows the row before it read.
      if (holds(recent[0])) {
        e = recent[0];
      } else if (holds(recent[1])) {
        e = recent[1];
      } else {
        for (uint32_t c = 0; c < kEntries && e == kEntries; ++c) {
          if (holds(c)) e = c;
        }
      }
    }
    if (e == kEntries) {
      newest = std::max(newest, serial);
      for (uint32_t c = 0; c < kEntries; ++c) {
        const bool kept = keep >= lanes[c] && keep < lanes[c] + kLanes + 1;
        if (!kept && (e == kEntries || used[c] < used[e])) e = c;
      }
      // From the row's first position where the span fits, else with room on both sides.
      const int64_t base =
          m + count <= kLanes ? 0 : std::max<int64_t>(0, m - (kLanes - kMaxSpan) / 2);
      if (m + count > base + kLanes) return nullptr;
      keys[e] = {serial, row, shift, step, residue, base};
      std::fill(std::begin(made[e]), std::end(made[e]), uint64_t(0));
    }
    used[e] = ++clock;
    if (recent[0] != e) {
      recent[1] = recent[0];
      recent[0] = e;
    }
    const Key& k = keys[e];
    const uint32_t from = uint32_t(m - k.base);
    uint64_t* out = lanes[e];
    // A step that goes a power of two times into a texel (an enlargement by 2, 4, 8 or 16)
    // repeats its weights every `period` lanes, which divides a block.
    const uint32_t period = dx > 0 && 65536 % dx == 0 && 65536 / dx >= 2 && 65536 / dx <= kMaxPeriod
                                ? uint32_t(65536 / dx)
                                : 0;
    bool periodic = false;  // column and weight found
    int64_t column[kMaxPeriod];
    __m128i weight[kMaxPeriod];
    // Positions below `limit` read columns below `inner`: lanes before `end` only.
    const int64_t limit = (int64_t(inner) << 16) >> shift;
    const int64_t first = residue + k.base * step;
    const uint32_t end =
        limit > first ? uint32_t(std::min<int64_t>((limit - first + step - 1) / step, kLanes)) : 0;
    uint32_t b = from / kBlock;
    const uint32_t lastBlock = (from + count - 1) / kBlock;
    // Mostly every block the span needs is made already: when they lie in one word of `made`,
    // they are looked at at once.
    if (b % 64 + (lastBlock - b) <= 63) {
      const uint64_t want = (~uint64_t(0) >> (63 - (lastBlock - b))) << (b % 64);
      if ((made[e][b / 64] & want) == want) b = lastBlock + 1;
    }
    for (; b <= lastBlock; ++b) {
      uint64_t& bits = made[e][b / 64];
      if (bits >> (b % 64) & 1) continue;
      bits |= uint64_t(1) << (b % 64);
      const uint32_t last = std::min((b + 1) * kBlock, end);
      uint32_t j = b * kBlock;
      if (period != 0) {
        if (!periodic) {
          // The entry's first `period` lanes; lane t + g x period lies g texels right of lane
          // t, at the same weight.
          for (uint32_t t = 0; t < period; ++t) {
            const int64_t a = (first + int64_t(t) * step) << shift;
            column[t] = a >> 16;
            weight[t] = weightPair(uint32_t(a >> 8) & 255);
          }
          periodic = true;
        }
        switch (period) {
          case 2:
            j = periodicLanes<2>(row, column, weight, j, last, out);
            break;
          case 4:
            j = periodicLanes<4>(row, column, weight, j, last, out);
            break;
          case 8:
            j = periodicLanes<8>(row, column, weight, j, last, out);
            break;
          default:
            j = periodicLanes<16>(row, column, weight, j, last, out);
            break;
        }
      }
      for (; j < last; j += 2) {
        const int64_t a = (first + int64_t(j) * step) << shift;
        // A last lane of odd index is paired with itself: its neighbour may lie past the row.
        const int64_t c = j + 1 < last ? a + dx : a;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         acrossPair(row, a >> 16, c >> 16, weightPair(uint32_t(a >> 8) & 255),
                                    weightPair(uint32_t(c >> 8) & 255)));
      }
    }
    return out + from;
  }
};

AcrossRows& acrossRows() {
  thread_local std::unique_ptr<AcrossRows> rows = std::make_unique<AcrossRows>();
  return *rows;
}

#endif

// The texel rows a linear span along one row reads, and its pixels one at a time, addressed
// where a column lies outside the level. Kept out of the row's loops, so that those keep their
// values in registers instead of a lambda's captures.
template <bool kWide>
struct RowTexels {
  const SamplerSetup& s;
  const TexelLevel& l;
  const uint32_t* top;
  const uint32_t* bottom;
  uint64_t inner;  // columns x0 and x0 + 1 both inside: x0 below width - 1
  uint32_t wy;
  int64_t dx;
  const uint8_t* live;
  uint32_t* out;

  [[gnu::noinline]] void one(uint32_t i, int64_t at) const {
    using F = Filter<kWide>;
    if (!live[i]) return;
    const int64_t x0 = at >> 16;
    const uint32_t wx = uint32_t(at >> 8) & 255;
    if (uint64_t(x0) < inner) {
      out[i] = F::pack(F::bilerp(top[x0], top[x0 + 1], bottom[x0], bottom[x0 + 1], wx, wy));
      return;
    }
    bool leftIn, rightIn;
    const int32_t left = wrapIndex(x0, l.width, s.addressU, leftIn);
    const int32_t right = wrapIndex(x0 + 1, l.width, s.addressU, rightIn);
    out[i] = F::pack(F::bilerp(leftIn ? top[left] : s.border, rightIn ? top[right] : s.border,
                               leftIn ? bottom[left] : s.border, rightIn ? bottom[right] : s.border,
                               wx, wy));
  }

#if D3D9_SSE2
  // Pixels k and k + 1 from `p`: both at once where their columns lie inside, else one by one.
  [[gnu::noinline]] void checked(uint32_t k, int64_t p) const {
    const int64_t next = p + dx;
    if (uint64_t(p >> 16) < inner && uint64_t(next >> 16) < inner) {
      const uint16_t two = livePair(live + k);
      if (two == 0) return;
      const int64_t xa = p >> 16, xb = next >> 16;
      const __m128i wa = weightPair(uint32_t(p >> 8) & 255);
      const __m128i wb = weightPair(uint32_t(next >> 8) & 255);
      const __m128i words =
          downPair(acrossPair(top, xa, xb, wa, wb), acrossPair(bottom, xa, xb, wa, wb),
                   _mm_set1_epi16(int16_t(256 - wy)), _mm_set1_epi16(int16_t(wy)));
      storePair(out + k, live + k, two, words);
      return;
    }
    one(k, p);
    one(k + 1, next);
  }

  // The live bytes of two pixels as one number: 0 for two dead pixels, 0x0101 for two live ones
  // (the rasteriser's live bytes are ones; others are stored one by one).
  [[gnu::always_inline]] static uint16_t livePair(const uint8_t* p) {
    uint16_t two;
    std::memcpy(&two, p, 2);
    return two;
  }

  // The words of two pixels stored where live (`two` their livePair).
  [[gnu::always_inline]] static void storePair(uint32_t* to, const uint8_t* live, uint16_t two,
                                               __m128i words) {
    if (two == 0x0101) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(to), words);
      return;
    }
    if (live[0]) to[0] = uint32_t(_mm_cvtsi128_si32(words));
    if (live[1]) to[1] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(words, 4)));
  }
#endif
};

#if D3D9_SSE2
// The inner pixels of a row magnified by a whole factor kK along it (the step exactly 1/kK
// texel): the kK pixels that read one pair of columns are at the same kK fractions across in
// every pair, so the pixels go in blocks of four columns, each fraction ("phase") weighing all
// four columns at once. The filter's step across, (a x (256 - w) + b x w) / 256 rounded down,
// is a + (b - a) x w / 256 rounded down (a x 256 divides by 256 exactly), and that is the high
// half of 2 (b - a) times 128 w in signed 16-bit lanes: the difference of a pair is made once
// for all its phases. The step down is made alike. Pixel 0 is at position `at` (1/65536 texel,
// not negative); every pixel below `count` reads columns inside the level. Pixels before the
// first of a column's run are filtered one at a time; answers how many pixels were done, the
// others (fewer than a block) left to the caller. Each word takes the alpha step kKind by
// `alpha` as it is stored.
template <uint32_t kK, AlphaStep::Kind kKind>
uint32_t magnifyWhole(const uint32_t* top, const uint32_t* bottom, uint32_t wy, int64_t at,
                      uint32_t count, const uint8_t* live, uint32_t* out, uint32_t alpha) {
  constexpr int64_t kStep = 65536 / kK;
  constexpr uint32_t kBlock = 4 * kK;
  uint32_t i = 0;
  for (; i < count && (at & 0xFFFF) >= kStep; ++i, at += kStep) {
    if (!live[i]) continue;
    const size_t x0 = size_t(at >> 16);
    out[i] =
        stepAlpha<kKind>(narrowArgb(bilerpWide(loadTexelPair(top + x0), loadTexelPair(bottom + x0),
                                               uint32_t(at >> 8) & 255, wy)),
                         alpha);
  }
  if (count - i < kBlock) return i;
  const uint32_t first = uint32_t(at & 0xFFFF);
  __m128i across[kK];
#pragma GCC unroll 4
  for (uint32_t m = 0; m < kK; ++m) {
    across[m] = _mm_set1_epi16(int16_t(((first + m * kStep) >> 8 & 255) * 128));
  }
  const __m128i downward = _mm_set1_epi16(int16_t(wy * 128));
  const __m128i zero = _mm_setzero_si128();
  const __m128i operand = alphaOperand<kKind>(alpha);
  const auto load = [](const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  // a + (b - a) x w / 256 on widened channels, `twice` being 2 (b - a).
  const auto step = [](__m128i a, __m128i twice, __m128i w) {
    return _mm_add_epi16(a, _mm_mulhi_epi16(twice, w));
  };
  const auto twice = [](__m128i a, __m128i b) {
    const __m128i d = _mm_sub_epi16(b, a);
    return _mm_add_epi16(d, d);
  };
  for (size_t column = size_t(at >> 16); i + kBlock <= count; i += kBlock, column += 4) {
    bool allLive;
    if constexpr (kK == 4) {
      allLive = _mm_movemask_epi8(_mm_cmpeq_epi8(load(reinterpret_cast<const uint32_t*>(live + i)),
                                                 _mm_set1_epi8(1))) == 0xFFFF;
    } else {
      uint64_t lives;
      std::memcpy(&lives, live + i, 8);
      allLive = lives == 0x0101010101010101u;
    }
    // Columns c to c + 3 (lefts) and c + 1 to c + 4 (rights) of both rows, two columns a vector.
    const __m128i upper = load(top + column), upperRight = load(top + column + 1);
    const __m128i lower = load(bottom + column), lowerRight = load(bottom + column + 1);
    const __m128i upperLow = _mm_unpacklo_epi8(upper, zero),
                  upperHigh = _mm_unpackhi_epi8(upper, zero);
    const __m128i lowerLow = _mm_unpacklo_epi8(lower, zero),
                  lowerHigh = _mm_unpackhi_epi8(lower, zero);
    const __m128i upperLowBy = twice(upperLow, _mm_unpacklo_epi8(upperRight, zero));
    const __m128i upperHighBy = twice(upperHigh, _mm_unpackhi_epi8(upperRight, zero));
    const __m128i lowerLowBy = twice(lowerLow, _mm_unpacklo_epi8(lowerRight, zero));
    const __m128i lowerHighBy = twice(lowerHigh, _mm_unpackhi_epi8(lowerRight, zero));
    // Phase m of the four columns: words[m] holds column c + j's pixel in word j.
    __m128i words[kK];
#pragma GCC unroll 4
    for (uint32_t m = 0; m < kK; ++m) {
      const __m128i aLow = step(upperLow, upperLowBy, across[m]);
      const __m128i bLow = step(lowerLow, lowerLowBy, across[m]);
      const __m128i aHigh = step(upperHigh, upperHighBy, across[m]);
      const __m128i bHigh = step(lowerHigh, lowerHighBy, across[m]);
      words[m] = _mm_packus_epi16(step(aLow, twice(aLow, bLow), downward),
                                  step(aHigh, twice(aHigh, bHigh), downward));
    }
    // In pixel order: each column's kK phases one after the other.
    __m128i pixels[4];
    if constexpr (kK == 4) {
      const __m128i a = _mm_unpacklo_epi32(words[0], words[1]);
      const __m128i b = _mm_unpacklo_epi32(words[2], words[3]);
      const __m128i c = _mm_unpackhi_epi32(words[0], words[1]);
      const __m128i d = _mm_unpackhi_epi32(words[2], words[3]);
      pixels[0] = _mm_unpacklo_epi64(a, b);
      pixels[1] = _mm_unpackhi_epi64(a, b);
      pixels[2] = _mm_unpacklo_epi64(c, d);
      pixels[3] = _mm_unpackhi_epi64(c, d);
    } else {
      pixels[0] = _mm_unpacklo_epi32(words[0], words[1]);
      pixels[1] = _mm_unpackhi_epi32(words[0], words[1]);
    }
#pragma GCC unroll 4
    for (uint32_t k = 0; k < kK; ++k) pixels[k] = stepAlphas<kKind>(pixels[k], operand);
    if (allLive) {
#pragma GCC unroll 4
      for (uint32_t k = 0; k < kK; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4 * k), pixels[k]);
      }
      continue;
    }
    for (uint32_t k = 0; k < kK; ++k) storeLive(pixels[k], live + i + 4 * k, out + i + 4 * k);
  }
  return i;
}

// magnifyWhole with the alpha step chosen when compiled.
template <uint32_t kK>
uint32_t magnifyWholeStepped(const uint32_t* top, const uint32_t* bottom, uint32_t wy, int64_t at,
                             uint32_t count, const uint8_t* live, uint32_t* out, AlphaStep step) {
  switch (step.kind) {
    case AlphaStep::kReplace:
      return magnifyWhole<kK, AlphaStep::kReplace>(top, bottom, wy, at, count, live, out,
                                                   step.alpha);
    case AlphaStep::kTimes:
      return magnifyWhole<kK, AlphaStep::kTimes>(top, bottom, wy, at, count, live, out, step.alpha);
    default:
      return magnifyWhole<kK, AlphaStep::kKeep>(top, bottom, wy, at, count, live, out, 255);
  }
}
#endif

// A linear span along one row of texels (it does not step down the rows): every pixel reads the
// same two rows, weighed alike between them. A pixel whose two columns lie inside the level needs
// no addressing; with SSE2 two such pixels are filtered at once, in the arithmetic of bilerpWide
// with each pixel's weights across the row. A pair of dead pixels is not filtered. Answers
// false, having written nothing, when a row is outside the level (border addressing), which the
// caller's loops handle. kStepped: the words written take `step`, those of rows enlarged two or
// four times as they are stored, the others after the row (the draws without a step have a copy
// without its bookkeeping).
template <bool kWide, bool kStepped = false>
bool stepRow(const SamplerSetup& s, const TexelLevel& l, Steps st, const uint8_t* live,
             uint32_t count, uint32_t* out, AlphaStep step = {}) {
  using F = Filter<kWide>;
  const int64_t y0 = st.y >> 16;
  const uint32_t wy = uint32_t(st.y >> 8) & 255;
  bool topIn, bottomIn;
  const int32_t topRow = wrapIndex(y0, l.height, s.addressV, topIn);
  const int32_t bottomRow = wrapIndex(y0 + 1, l.height, s.addressV, bottomIn);
  if (!topIn || !bottomIn) return false;
  const uint32_t* const top = l.texels + size_t(topRow) * l.pitch;
  const uint32_t* const bottom = l.texels + size_t(bottomRow) * l.pitch;
  const uint64_t inner = uint64_t(l.width) - 1;
  const int64_t dx = st.dx;
  uint32_t i = 0;
  int64_t at = st.x;
#if D3D9_SSE2
  if constexpr (kWide) {
    // With the columns stepping right, the pixels whose two columns lie inside make one run
    // [lo, hi), the positions from 0 up to below width - 1 texels: its pairs need no tests but
    // their pixels' liveness. The pairs before it, across its ends and after it are tested.
    uint32_t lo = 0, hi = 0;
    if (dx > 0) {
      // The first pixel at or past `bound` (positions grow by dx, both within 2^53).
      const auto firstAt = [&](int64_t bound) __attribute__((always_inline)) {
        if (st.x >= bound) return uint32_t(0);
        return uint32_t(std::min<int64_t>((bound - st.x + dx - 1) / dx, count));
      };
      lo = firstAt(0);
      hi = std::max(lo, firstAt(int64_t(inner) << 16));
    }
    // Clamped along the row, the pixels before the run read the first column for both of their
    // texels and those after it the last: a texel weighed against itself is itself, whatever
    // the weight, so each side is one colour, the rows' first (or last) texels weighed down.
    const bool clampedEdges = s.addressU == D3DTADDRESS_CLAMP && dx > 0;
    // (Across the row at weight 0 a texel stays itself, so only the weighing down is done.) Four
    // live pixels are stored at once.
    const auto fillEdge = [&](uint32_t from, uint32_t to, size_t x) __attribute__((always_inline)) {
      if (from >= to) return;
      const uint32_t colour = F::pack(F::lerp(F::word(top[x]), F::word(bottom[x]), wy));
      const __m128i four = _mm_set1_epi32(int32_t(colour));
      uint32_t k = from;
      for (; k + 4 <= to; k += 4) {
        uint32_t lives;
        std::memcpy(&lives, live + k, 4);
        if (lives == 0x01010101u) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), four);
          continue;
        }
        for (uint32_t j = k; j < k + 4; ++j) {
          if (live[j]) out[j] = colour;
        }
      }
      for (; k < to; ++k) {
        if (live[k]) out[k] = colour;
      }
    };
    // The pixels a clamped row filters are the run alone: those before and after it are its
    // edges' colours, and no pixel needs the addressed path (nor RowTexels, which is made only
    // for the rows that do).
    // Pixels [steppedFrom, steppedTo) took the step as they were stored; the others take it
    // once the row is done.
    uint32_t steppedFrom = 0, steppedTo = 0;
    const auto stepRest = [&] {
      if constexpr (kStepped) {
        stepAlphaRange(step, out, steppedFrom);
        stepAlphaRange(step, out + steppedTo, count - steppedTo);
      }
    };
    std::optional<RowTexels<kWide>> row;
    if (clampedEdges) {
      if (lo > 0) {
        fillEdge(0, lo, 0);
        i = lo;
        at += int64_t(lo) * dx;
      }
    } else {
      row.emplace(RowTexels<kWide>{s, l, top, bottom, inner, wy, dx, live, out});
      for (; i + 2 <= count && i < lo; i += 2, at += 2 * dx) row->checked(i, at);
    }
    const __m128i topWeight = _mm_set1_epi16(int16_t(256 - wy));
    const __m128i bottomWeight = _mm_set1_epi16(int16_t(wy));
    // Magnified by two or four exactly (a screen pass enlarging a target by a whole factor).
    if (dx == 32768 || dx == 16384) {
      // From lo on, where the positions are not negative: a span of odd length whose pixels
      // all lie before the level ends the pairs before lo at its last pixel, still outside.
      uint32_t done = 0;
      if (at >= 0 && i < hi) {
        if constexpr (kStepped) {
          done = (dx == 16384 ? magnifyWholeStepped<4>
                              : magnifyWholeStepped<2>)(top, bottom, wy, at, hi - i, live + i,
                                                        out + i, step);
        } else {
          done = (dx == 16384 ? magnifyWhole<4, AlphaStep::kKeep>
                              : magnifyWhole<2, AlphaStep::kKeep>)(top, bottom, wy, at, hi - i,
                                                                   live + i, out + i, 255);
        }
      }
      steppedFrom = i;
      steppedTo = i + done;
      i += done;
      at += int64_t(done) * dx;
    }
    // Only for spans wholly live: where some pixels are dead (behind others in depth), the rows
    // mostly differ in where they begin, and the searches cost more than they save.
    if (i + kReusedPixels <= hi && dx < 65536 && s.serial != 0 &&
        reuseMagnifiedRows.load(std::memory_order_relaxed) && allLiveIn(live, count)) {
      // Magnified: the texel rows weighed across once for the screen rows that read them alike.
      const uint32_t pixels = (hi - i) & ~1u;
      AcrossRows& kept = acrossRows();
      const uint64_t* upper = kept.find(s.serial, top, at, dx, pixels, inner);
      const uint64_t* lower =
          upper != nullptr ? kept.find(s.serial, bottom, at, dx, pixels, inner, upper) : nullptr;
      // Positions no entry can hold are weighed by the loop below, as without the entries.
      if (lower != nullptr) {
        const auto pair = [](const uint64_t* p) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        // Every pixel live: each pair stored whole. The loop keeps to values of its own, which
        // the vector stores (that may alias anything) do not make it read again.
        const __m128i tw = topWeight, bw = bottomWeight;
        uint32_t* const o = out + i;
        // downPair's arithmetic, two pairs packed and stored at once.
        const auto down = [&](uint32_t j) __attribute__((always_inline)) {
          return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(pair(upper + j), tw),
                                              _mm_mullo_epi16(pair(lower + j), bw)),
                                8);
        };
        uint32_t j = 0;
        for (; j + 4 <= pixels; j += 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j),
                           _mm_packus_epi16(down(j), down(j + 2)));
        }
        if (j < pixels) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(o + j),
                           downPair(pair(upper + j), pair(lower + j), tw, bw));
        }
        i += pixels;
        at += int64_t(pixels) * dx;
      }
    }
    if ((dx & 0xFFFF) == 0 && i + 4 <= hi) {
      // Steps of a whole number of texels (a reduction by a whole factor): the fraction across
      // is the same for every pixel, so one pair of weights serves the span. Four live pixels
      // are filtered at once, their left texels of a row in one vector and their right ones in
      // another, weighed across, then down (acrossPair's and downPair's arithmetic).
      const __m128i zero = _mm_setzero_si128();
      const uint32_t wx = uint32_t(at >> 8) & 255;
      const __m128i leftWeight = _mm_set1_epi16(int16_t(256 - wx));
      const __m128i rightWeight = _mm_set1_epi16(int16_t(wx));
      const size_t step = size_t(dx >> 16);
      // Columns from the position at i on: not negative from lo on.
      size_t column = size_t(at >> 16);
      // Pixels k to k + 3 of a row from column a, weighed across: pixels k and k + 1 in `low`,
      // k + 2 and k + 3 in `high`.
      const auto across = [&](const uint32_t* row, size_t a, __m128i& low, __m128i& high)
          __attribute__((always_inline)) {
        const __m128i first =
            _mm_unpacklo_epi32(loadTexelPair(row + a), loadTexelPair(row + a + step));
        const __m128i second = _mm_unpacklo_epi32(loadTexelPair(row + a + 2 * step),
                                                  loadTexelPair(row + a + 3 * step));
        const __m128i lefts = _mm_unpacklo_epi64(first, second);
        const __m128i rights = _mm_unpackhi_epi64(first, second);
        low = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(lefts, zero), leftWeight),
                          _mm_mullo_epi16(_mm_unpacklo_epi8(rights, zero), rightWeight)),
            8);
        high = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(lefts, zero), leftWeight),
                          _mm_mullo_epi16(_mm_unpackhi_epi8(rights, zero), rightWeight)),
            8);
      };
      const auto down = [&](__m128i upper, __m128i lower) __attribute__((always_inline)) {
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(upper, topWeight), _mm_mullo_epi16(lower, bottomWeight)),
            8);
      };
      for (; i + 4 <= hi; i += 4, at += 4 * dx, column += 4 * step) {
        uint32_t lives;
        std::memcpy(&lives, live + i, 4);
        if (lives == 0) continue;
        __m128i upperLow, upperHigh, lowerLow, lowerHigh;
        across(top, column, upperLow, upperHigh);
        across(bottom, column, lowerLow, lowerHigh);
        const __m128i words =
            _mm_packus_epi16(down(upperLow, lowerLow), down(upperHigh, lowerHigh));
        if (lives == 0x01010101u) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), words);
          continue;
        }
        storeLive(words, live + i, out + i);
      }
    }
    for (; i + 2 <= hi; i += 2, at += 2 * dx) {
      const uint16_t two = RowTexels<kWide>::livePair(live + i);
      if (two == 0) continue;
      const int64_t next = at + dx;
      const __m128i wa = weightPair(uint32_t(at >> 8) & 255);
      const __m128i wb = weightPair(uint32_t(next >> 8) & 255);
      const int64_t xa = at >> 16, xb = next >> 16;
      RowTexels<kWide>::storePair(
          out + i, live + i, two,
          downPair(acrossPair(top, xa, xb, wa, wb), acrossPair(bottom, xa, xb, wa, wb), topWeight,
                   bottomWeight));
    }
    if (clampedEdges) {
      // An odd last pixel of the run, its columns inside as the pairs' are.
      if (i < hi) {
        if (live[i]) {
          const int64_t x0 = at >> 16;
          out[i] = F::pack(bilerpWide(loadTexelPair(top + x0), loadTexelPair(bottom + x0),
                                      uint32_t(at >> 8) & 255, wy));
        }
        ++i;
      }
      fillEdge(i, count, inner);
      stepRest();
      return true;
    }
    for (; i + 2 <= count; i += 2, at += 2 * dx) row->checked(i, at);
    for (; i < count; ++i, at += dx) row->one(i, at);
    stepRest();
    return true;
  }
#endif
  const RowTexels<kWide> row{s, l, top, bottom, inner, wy, dx, live, out};
  for (; i < count; ++i, at += dx) row.one(i, at);
  if constexpr (kStepped) applyAlphaStep(s.simd, step, out, count);
  return true;
}

template <bool kWide>
void stepLevelWith(const SamplerSetup& s, const TexelLevel& l, uint32_t filter, Steps st,
                   const uint8_t* live, uint32_t count, uint32_t* out);

// stepLevelWith, each word then taking `step`: the rows stepping one texel a pixel and those
// stepRow takes make it as they store.
template <bool kWide>
[[gnu::always_inline]] inline void stepLevel(const SamplerSetup& s, const TexelLevel& l,
                                             uint32_t filter, Steps st, const uint8_t* live,
                                             uint32_t count, uint32_t* out, AlphaStep step = {}) {
  if (step.kind == AlphaStep::kKeep) {
    stepLevelWith<kWide>(s, l, filter, st, live, count, out);
    return;
  }
  if (filter == D3DTEXF_LINEAR && st.dy == 0) {
    if (st.dx == 65536) {
      if (step.kind == AlphaStep::kReplace) {
        stepUnitRow<kWide, AlphaStep::kReplace>(s, l, st, live, count, out, step.alpha);
      } else {
        stepUnitRow<kWide, AlphaStep::kTimes>(s, l, st, live, count, out, step.alpha);
      }
      return;
    }
    if (stepRow<kWide, true>(s, l, st, live, count, out, step)) return;
  }
  stepLevelWith<kWide>(s, l, filter, st, live, count, out);
  applyAlphaStep(s.simd, step, out, count);
}

template <bool kWide>
void stepLevelWith(const SamplerSetup& s, const TexelLevel& l, uint32_t filter, Steps st,
                   const uint8_t* live, uint32_t count, uint32_t* out) {
  using F = Filter<kWide>;
  if (filter == D3DTEXF_LINEAR && st.dx == 65536 && st.dy == 0) {
    stepUnitRow<kWide>(s, l, st, live, count, out);
    return;
  }
  if (filter != D3DTEXF_LINEAR) {
    if (st.dx == 65536 && st.dy == 0) {
      stepPointRow(s, l, st, live, count, out);
      return;
    }
    for (uint32_t i = 0; i < count; ++i, st.x += st.dx, st.y += st.dy) {
      if (!live[i]) continue;
      bool xIn, yIn;
      const int32_t x = wrapIndex(st.x >> 16, l.width, s.addressU, xIn);
      const int32_t y = wrapIndex(st.y >> 16, l.height, s.addressV, yIn);
      out[i] = texelAt(s, l, x, xIn, y, yIn);
    }
    return;
  }
  if (st.dy == 0 && stepRow<kWide>(s, l, st, live, count, out)) return;
  if (s.wrapMasked) {
    for (uint32_t i = 0; i < count; ++i, st.x += st.dx, st.y += st.dy) {
      if (!live[i]) continue;
      const uint32_t wx = uint32_t(st.x >> 8) & 255, wy = uint32_t(st.y >> 8) & 255;
      out[i] = F::pack(bilerpMasked<kWide>(l, st.x >> 16, st.y >> 16, wx, wy));
    }
    return;
  }
  if (s.clamped) {
    for (uint32_t i = 0; i < count; ++i, st.x += st.dx, st.y += st.dy) {
      if (!live[i]) continue;
      const uint32_t wx = uint32_t(st.x >> 8) & 255, wy = uint32_t(st.y >> 8) & 255;
      out[i] = F::pack(bilerpClamped<kWide>(l, st.x >> 16, st.y >> 16, wx, wy));
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i, st.x += st.dx, st.y += st.dy) {
    if (!live[i]) continue;
    const int64_t x0 = st.x >> 16, y0 = st.y >> 16;
    const uint32_t wx = uint32_t(st.x >> 8) & 255, wy = uint32_t(st.y >> 8) & 255;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < l.width && y0 + 1 < l.height) {
      out[i] = F::pack(F::bilerp(l.texels + size_t(y0) * l.pitch + size_t(x0), l.pitch, wx, wy));
      continue;
    }
    bool x0In, x1In, y0In, y1In;
    const int32_t ax0 = wrapIndex(x0, l.width, s.addressU, x0In);
    const int32_t ax1 = wrapIndex(x0 + 1, l.width, s.addressU, x1In);
    const int32_t ay0 = wrapIndex(y0, l.height, s.addressV, y0In);
    const int32_t ay1 = wrapIndex(y0 + 1, l.height, s.addressV, y1In);
    out[i] = F::pack(F::bilerp(
        texelAt(s, l, ax0, x0In, ay0, y0In), texelAt(s, l, ax1, x1In, ay0, y0In),
        texelAt(s, l, ax0, x0In, ay1, y1In), texelAt(s, l, ax1, x1In, ay1, y1In), wx, wy));
  }
}

// kStepped: each word takes `step`.
template <bool kWide, bool kStepped = false>
void sampleSpanLinearWith(const SamplerSetup& s, float u0, float du, float v0, float dv, float lod,
                          const uint8_t* live, uint32_t count, uint32_t* out, AlphaStep step = {}) {
  const LevelChoice c = chooseLevels(s, lod);
  // Point sampling takes the texel under the position; linear filtering weighs the texel
  // centres around it, which lie half a texel further.
  const double centre = c.filter == D3DTEXF_LINEAR ? 0.5 : 0.0;
  const TexelLevel& first = s.levels[c.first];
  const bool oneLevel = c.first == c.second || c.weight == 0;
  stepLevel<kWide>(s, first, c.filter, stepsFor(first, u0, du, v0, dv, centre), live, count, out,
                   kStepped && oneLevel ? step : AlphaStep{});
  if (oneLevel) return;
  uint32_t other[kMaxSpan];
  const TexelLevel& second = s.levels[c.second];
  stepLevel<kWide>(s, second, c.filter, stepsFor(second, u0, du, v0, dv, centre), live, count,
                   other);
  using F = Filter<kWide>;
  for (uint32_t i = 0; i < count; ++i) {
    if (live[i]) out[i] = F::pack(F::lerp(F::word(out[i]), F::word(other[i]), c.weight));
  }
  if constexpr (kStepped) applyAlphaStep(s.simd, step, out, count);
}

// kStepped: each word takes `step`.
template <bool kWide, bool kStepped>
void sampleRowsLinearWith(const SamplerSetup& s, const LinearRow* rows, uint32_t rowCount, float du,
                          float dv, float lod, const uint8_t* live, uint32_t* out, AlphaStep step) {
  const LevelChoice c = chooseLevels(s, lod);
  if (c.first != c.second && c.weight != 0) {
    for (uint32_t r = 0; r < rowCount; ++r) {
      const LinearRow& row = rows[r];
      sampleSpanLinearWith<kWide, kStepped>(s, row.u0, du, row.v0, dv, lod, live + row.begin,
                                            row.count, out + row.begin, step);
    }
    return;
  }
  // One level for every row: its steps found once, each row's first position on its own (as
  // stepsFor finds them).
  const double centre = c.filter == D3DTEXF_LINEAR ? 0.5 : 0.0;
  const TexelLevel& level = s.levels[c.first];
  const double w = level.width, h = level.height;
  const int64_t dx = toFixed(double(du) * w * kFixedOne), dy = toFixed(double(dv) * h * kFixedOne);
  // The rows stepLevel would send along one row of texels go there directly.
  const bool alongRow = c.filter == D3DTEXF_LINEAR && dy == 0 && dx != 65536;
  // Rows that begin at the same coordinate along the texture (an upright quad's, down its left
  // side) begin at the same position.
  float lastU = std::numeric_limits<float>::quiet_NaN();
  int64_t lastX = 0;
  for (uint32_t r = 0; r < rowCount; ++r) {
    const LinearRow& row = rows[r];
    if (!(row.u0 == lastU)) {
      lastU = row.u0;
      lastX = toFixed((double(row.u0) * w - centre) * kFixedOne);
    }
    const Steps st{lastX, dx, toFixed((double(row.v0) * h - centre) * kFixedOne), dy};
    if (alongRow && stepRow<kWide, kStepped>(s, level, st, live + row.begin, row.count,
                                             out + row.begin, step)) {
      continue;
    }
    stepLevel<kWide>(s, level, c.filter, st, live + row.begin, row.count, out + row.begin,
                     kStepped ? step : AlphaStep{});
  }
}

}  // namespace

void applyAlphaSteps(SimdLevel simd, const AlphaStep& step, uint32_t* words, uint32_t n) {
  if (step.kind == AlphaStep::kReplace) {
    joinAlphaWord(simd, words, step.alpha << 24, n, words);
  } else if (step.kind == AlphaStep::kTimes) {
    modulateByWord(simd, words, step.alpha << 24 | 0x00FFFFFFu, n, words);
  }
}

void sampleRowsLinear(const SamplerSetup& s, const LinearRow* rows, uint32_t rowCount, float du,
                      float dv, float lod, const uint8_t* live, uint32_t* out, AlphaStep step) {
  if (!s.bound) {
    for (uint32_t r = 0; r < rowCount; ++r) {
      std::fill(out + rows[r].begin, out + rows[r].begin + rows[r].count, kWhite);
      applyAlphaStep(s.simd, step, out + rows[r].begin, rows[r].count);
    }
    return;
  }
  if (step.kind != AlphaStep::kKeep) {
    if (s.simd == SimdLevel::Sse2) {
      sampleRowsLinearWith<true, true>(s, rows, rowCount, du, dv, lod, live, out, step);
    } else {
      sampleRowsLinearWith<false, true>(s, rows, rowCount, du, dv, lod, live, out, step);
    }
  } else if (s.simd == SimdLevel::Sse2) {
    sampleRowsLinearWith<true, false>(s, rows, rowCount, du, dv, lod, live, out, step);
  } else {
    sampleRowsLinearWith<false, false>(s, rows, rowCount, du, dv, lod, live, out, step);
  }
}

void setMagnifiedRowReuse(bool on) { reuseMagnifiedRows.store(on, std::memory_order_relaxed); }

void sampleSpanLinear(const SamplerSetup& s, float u0, float du, float v0, float dv, float lod,
                      const uint8_t* live, uint32_t count, uint32_t* out, AlphaStep step) {
  if (!s.bound) {
    std::fill(out, out + count, kWhite);
    applyAlphaStep(s.simd, step, out, count);
    return;
  }
  if (step.kind != AlphaStep::kKeep) {
    if (s.simd == SimdLevel::Sse2) {
      sampleSpanLinearWith<true, true>(s, u0, du, v0, dv, lod, live, count, out, step);
    } else {
      sampleSpanLinearWith<false, true>(s, u0, du, v0, dv, lod, live, count, out, step);
    }
  } else if (s.simd == SimdLevel::Sse2) {
    sampleSpanLinearWith<true, false>(s, u0, du, v0, dv, lod, live, count, out, step);
  } else {
    sampleSpanLinearWith<false, false>(s, u0, du, v0, dv, lod, live, count, out, step);
  }
}

namespace {

constexpr int32_t kNoLimit = INT32_MAX;

// Whether every texel of a column (or row) of a level has alpha zero.
bool edgeTransparent(const TexelLevel& l, bool column, uint32_t at) {
  const uint32_t n = column ? l.height : l.width;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t texel =
        column ? l.texels[size_t(k) * l.pitch + at] : l.texels[size_t(at) * l.pitch + k];
    if (texel >> 24) return false;
  }
  return true;
}

// One axis of a level: the inclusive range of first indices that may read a texel of some
// alpha, for point (linear false) or linear filtering. `low` and `high`: whether the clamped
// edges at index 0 and size - 1 are transparent; `border`: whether the border colour is.
void axisRange(uint32_t mode, uint32_t size, bool border, bool low, bool high, bool linear,
               int32_t& lo, int32_t& hi) {
  lo = -kNoLimit;
  hi = kNoLimit;
  const int32_t last = int32_t(size) - 1;
  if (mode == D3DTADDRESS_BORDER && border) {
    // Point: an index outside reads the border. Linear: both of its indices outside.
    lo = linear ? -1 : 0;
    hi = last;
  } else if (mode == D3DTADDRESS_CLAMP) {
    // Both indices clamp onto the edge: at or below 0 (linear: its pair at or below 0 too), at
    // or past size - 1.
    if (low) lo = linear ? 0 : 1;
    if (high) hi = last - 1;
  }
}

// The first texel index along an axis as the filters of sampleSpan find it.
inline int32_t pointIndex(float u, uint32_t size) { return floorToInt(u * float(size)); }
inline int32_t linearIndex(float u, uint32_t size) { return linearPosition(u, size) >> 8; }

inline bool outside(const TransparentReads::Range& r, int32_t x, int32_t y) {
  return x < r.xLo || x > r.xHi || y < r.yLo || y > r.yHi;
}

// The least coordinate (not a number excluded) whose first texel index along an axis of `size`
// texels, as pointIndex or linearIndex finds it, is at least n: -infinity when every one's is,
// not a number when none's is. Those indices never fall as the coordinate grows (each step, the
// floats' rounded products and sums, the bounds, the floor, is monotonic), so the coordinates
// whose index is at least n are those from this one on; it is found by halving the floats
// between -infinity and +infinity, taken in order of value as integers.
float leastReaching(uint32_t size, bool linear, int64_t n) {
  const auto reaches = [&](float u) {
    return int64_t(linear ? linearIndex(u, size) : pointIndex(u, size)) >= n;
  };
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (reaches(-kInfinity)) return -kInfinity;
  if (!reaches(kInfinity)) return std::numeric_limits<float>::quiet_NaN();
  // Non-negative floats by their bits, negative ones below zero by their magnitudes' (-0 is 0).
  const auto key = [](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits >> 31 ? -int64_t(bits & 0x7FFFFFFFu) : int64_t(bits);
  };
  const auto value = [](int64_t k) {
    const uint32_t bits = k < 0 ? 0x80000000u | uint32_t(-k) : uint32_t(k);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  };
  int64_t below = key(-kInfinity), at = key(kInfinity);
  while (at - below > 1) {
    const int64_t middle = below + (at - below) / 2;
    (reaches(value(middle)) ? at : below) = middle;
  }
  return value(at);
}

// The coordinate bounds of an axis whose indices lo to hi are inside (Range::uLo, uHi). The
// lower index of axisRange is at most 1, which the index of +infinity (2^22 or more) reaches.
void coordinateRange(uint32_t size, bool linear, int32_t lo, int32_t hi, float& low, float& high) {
  low = leastReaching(size, linear, lo);
  high = leastReaching(size, linear, int64_t(hi) + 1);
}

}  // namespace

bool findTransparentReads(const SamplerSetup& s, TransparentReads& out) {
  if (!s.bound) return false;
  const bool border = (s.border >> 24) == 0;
  // A clamped edge read beside border texels of the other direction reads those too.
  const bool uBorderOk = s.addressV != D3DTADDRESS_BORDER || border;
  const bool vBorderOk = s.addressU != D3DTADDRESS_BORDER || border;
  bool any = false;
  for (uint32_t level = s.baseLevel; level < s.levelCount; ++level) {
    const TexelLevel& l = s.levels[level];
    bool left = false, right = false, top = false, bottom = false;
    if (s.addressU == D3DTADDRESS_CLAMP && uBorderOk) {
      left = edgeTransparent(l, true, 0);
      right = edgeTransparent(l, true, l.width - 1);
    }
    if (s.addressV == D3DTADDRESS_CLAMP && vBorderOk) {
      top = edgeTransparent(l, false, 0);
      bottom = edgeTransparent(l, false, l.height - 1);
    }
    for (int linear = 0; linear < 2; ++linear) {
      TransparentReads::Range& r = out.levels[level][linear];
      axisRange(s.addressU, l.width, border, left, right, linear != 0, r.xLo, r.xHi);
      axisRange(s.addressV, l.height, border, top, bottom, linear != 0, r.yLo, r.yHi);
      coordinateRange(l.width, linear != 0, r.xLo, r.xHi, r.uLo, r.uHi);
      coordinateRange(l.height, linear != 0, r.yLo, r.yHi, r.vLo, r.vHi);
      any |= r.xLo != -kNoLimit || r.xHi != kNoLimit || r.yLo != -kNoLimit || r.yHi != kNoLimit;
    }
  }
  // What a read may take (chooseLevels): the base level with the magnification filter, and any
  // level with the minification filter; without a level of detail, the base level with the
  // minification filter.
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  out.uLo = out.vLo = kInfinity;
  out.uHi = out.vHi = -kInfinity;
  const auto greatest = [](float a, float b) {
    return std::isnan(a) || std::isnan(b) ? std::numeric_limits<float>::quiet_NaN()
                                          : std::max(a, b);
  };
  const auto widen = [&](const TransparentReads::Range& r) {
    out.uLo = std::min(out.uLo, r.uLo);
    out.vLo = std::min(out.vLo, r.vLo);
    out.uHi = greatest(out.uHi, r.uHi);
    out.vHi = greatest(out.vHi, r.vHi);
  };
  const bool minLinear = s.minFilter == D3DTEXF_LINEAR;
  if (s.needsLod) {
    widen(out.levels[s.baseLevel][s.magFilter == D3DTEXF_LINEAR]);
    for (uint32_t level = s.baseLevel; level < s.levelCount; ++level) {
      widen(out.levels[level][minLinear]);
    }
  } else {
    widen(out.levels[s.baseLevel][minLinear]);
  }
  return any;
}

uint32_t clearTransparentReads(const SamplerSetup& s, const TransparentReads& t, const float* u,
                               const float* v, const float* lods, float lod, uint8_t* live,
                               uint32_t count) {
  const auto transparentAt = [&](const LevelChoice& c, uint32_t i) {
    const bool linear = c.filter == D3DTEXF_LINEAR;
    const auto at = [&](uint32_t level) {
      const TexelLevel& l = s.levels[level];
      const TransparentReads::Range& r = t.levels[level][linear];
      return linear ? outside(r, linearIndex(u[i], l.width), linearIndex(v[i], l.height))
                    : outside(r, pointIndex(u[i], l.width), pointIndex(v[i], l.height));
    };
    return at(c.first) && (c.first == c.second || c.weight == 0 || at(c.second));
  };
  uint32_t left = 0, i = 0;
#if D3D9_SSE2
  if (s.simd == SimdLevel::Sse2) {
    // Four pixels at a time where they read the same levels, by the bounds as coordinates
    // (Range::uLo and the others; maxps answers its second operand for a NaN, which makes it
    // -infinity).
    const auto sameLevels = [](const LevelChoice& a, const LevelChoice& b) {
      return a.first == b.first && a.second == b.second && (a.weight == 0) == (b.weight == 0) &&
             a.filter == b.filter;
    };
    const __m128 lowest = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    struct Bounds {
      __m128 uLo, uHi, vLo, vHi;
      explicit Bounds(const TransparentReads::Range& r)
          : uLo(_mm_set1_ps(r.uLo)),
            uHi(_mm_set1_ps(r.uHi)),
            vLo(_mm_set1_ps(r.vLo)),
            vHi(_mm_set1_ps(r.vHi)) {}
      __m128 outside(__m128 uu, __m128 vv) const {
        return _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(uu, uLo), _mm_cmpge_ps(uu, uHi)),
                         _mm_or_ps(_mm_cmplt_ps(vv, vLo), _mm_cmpge_ps(vv, vHi)));
      }
    };
    // Levels of detail at or below 0 all choose what 0 chooses: the base level and the
    // magnification filter, one level.
    const LevelChoice magnified = chooseLevels(s, 0.0f);
    const Bounds magnifiedBounds(t.levels[magnified.first][magnified.filter == D3DTEXF_LINEAR]);
    // Without lods, every group reads the levels of `lod`: their bounds are found once.
    const LevelChoice fixed = chooseLevels(s, lod);
    const bool fixedLinear = fixed.filter == D3DTEXF_LINEAR;
    const Bounds fixedFirst(t.levels[fixed.first][fixedLinear]);
    const Bounds fixedSecond(t.levels[fixed.second][fixedLinear]);
    const bool fixedBlend = fixed.first != fixed.second && fixed.weight != 0;
    const __m128 zero = _mm_setzero_ps();
    // How many of four bytes are not zero, by the bits of their comparison with zero.
    static constexpr uint8_t kCount[16] = {4, 3, 3, 2, 3, 2, 2, 1, 3, 2, 2, 1, 2, 1, 1, 0};
    if (!lods) {
      // One choice of levels for all: sixteen pixels at a time, their four groups' answers
      // packed to one byte a pixel and taken off the live bytes at once (dead groups among
      // them too, which stay dead). The bytes left at zero are counted in byte lanes, which
      // hold up to 255 (so 255 rounds of sixteen at most, spans being far shorter).
      const auto deadOf = [&](uint32_t k) {
        const __m128 uu = _mm_max_ps(_mm_loadu_ps(u + k), lowest);
        const __m128 vv = _mm_max_ps(_mm_loadu_ps(v + k), lowest);
        __m128 dead = fixedFirst.outside(uu, vv);
        if (fixedBlend) dead = _mm_and_ps(dead, fixedSecond.outside(uu, vv));
        return _mm_castps_si128(dead);
      };
      const __m128i noBytes = _mm_setzero_si128();
      __m128i zeros = noBytes;
      const uint32_t start = i;
      for (; i + 16 <= count && i - start < 255 * 16; i += 16) {
        const __m128i dead = _mm_packs_epi16(_mm_packs_epi32(deadOf(i), deadOf(i + 4)),
                                             _mm_packs_epi32(deadOf(i + 8), deadOf(i + 12)));
        __m128i* bytes = reinterpret_cast<__m128i*>(live + i);
        const __m128i lives = _mm_andnot_si128(dead, _mm_loadu_si128(bytes));
        _mm_storeu_si128(bytes, lives);
        zeros = _mm_sub_epi8(zeros, _mm_cmpeq_epi8(lives, noBytes));
      }
      const __m128i sums = _mm_sad_epu8(zeros, noBytes);
      left += (i - start) -
              uint32_t(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
    for (; i + 4 <= count; i += 4) {
      uint32_t lives;
      std::memcpy(&lives, live + i, 4);
      if (lives == 0) continue;
      const __m128 uu = _mm_max_ps(_mm_loadu_ps(u + i), lowest);
      const __m128 vv = _mm_max_ps(_mm_loadu_ps(v + i), lowest);
      __m128 dead;
      if (!lods) {
        dead = fixedFirst.outside(uu, vv);
        if (fixedBlend) dead = _mm_and_ps(dead, fixedSecond.outside(uu, vv));
      } else if (_mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(lods + i), zero)) == 0xF) {
        dead = magnifiedBounds.outside(uu, vv);
      } else {
        const LevelChoice c = chooseLevels(s, lods[i]);
        bool same = true;
        for (uint32_t k = 1; same && k < 4; ++k) {
          same = lods[i + k] == lods[i] || sameLevels(c, chooseLevels(s, lods[i + k]));
        }
        if (same) {
          const bool linear = c.filter == D3DTEXF_LINEAR;
          dead = Bounds(t.levels[c.first][linear]).outside(uu, vv);
          if (c.first != c.second && c.weight != 0) {
            dead = _mm_and_ps(dead, Bounds(t.levels[c.second][linear]).outside(uu, vv));
          }
        } else {
          for (uint32_t k = i; k < i + 4; ++k) {
            if (!live[k]) continue;
            if (transparentAt(chooseLevels(s, lods[k]), k)) {
              live[k] = 0;
            } else {
              ++left;
            }
          }
          continue;
        }
      }
      // The live bytes of the four kept where the read is not transparent.
      const __m128i kept = _mm_andnot_si128(_mm_castps_si128(dead), _mm_set1_epi32(-1));
      const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(kept, kept), kept);
      lives &= uint32_t(_mm_cvtsi128_si32(bytes));
      std::memcpy(live + i, &lives, 4);
      left += kCount[_mm_movemask_epi8(
                         _mm_cmpeq_epi8(_mm_cvtsi32_si128(int(lives)), _mm_setzero_si128())) &
                     0xF];
    }
  }
#endif
  while (i < count) {
    // Runs of one level of detail, as sampleSpanWith chooses levels.
    const float runLod = lods ? lods[i] : lod;
    const LevelChoice c = chooseLevels(s, runLod);
    do {
      if (!live[i]) continue;
      if (transparentAt(c, i)) {
        live[i] = 0;
      } else {
        ++left;
      }
    } while (++i < count && (!lods || lods[i] == runLod));
  }
  return left;
}

uint32_t clearTransparentReadsLinear(const SamplerSetup& s, const TransparentReads& t, float u0,
                                     float du, float v0, float dv, float lod, uint8_t* live,
                                     uint32_t count) {
  // The positions sampleSpanLinearWith steps, level by level.
  const LevelChoice c = chooseLevels(s, lod);
  const bool linear = c.filter == D3DTEXF_LINEAR;
  const double centre = linear ? 0.5 : 0.0;
  const bool two = c.first != c.second && c.weight != 0;
  const TexelLevel& a = s.levels[c.first];
  const TexelLevel& b = s.levels[c.second];
  const TransparentReads::Range& ra = t.levels[c.first][linear];
  const TransparentReads::Range& rb = t.levels[c.second][linear];
  Steps sa = stepsFor(a, u0, du, v0, dv, centre), sb = stepsFor(b, u0, du, v0, dv, centre);
  // Indices far outside 32 bits are outside every range; the comparison is made in 64 bits.
  const auto out64 = [](const TransparentReads::Range& r, int64_t x, int64_t y) {
    return x < r.xLo || x > r.xHi || y < r.yLo || y > r.yHi;
  };
  uint32_t left = 0;
  for (uint32_t i = 0; i < count; ++i, sa.x += sa.dx, sa.y += sa.dy, sb.x += sb.dx, sb.y += sb.dy) {
    if (!live[i]) continue;
    if (out64(ra, sa.x >> 16, sa.y >> 16) && (!two || out64(rb, sb.x >> 16, sb.y >> 16))) {
      live[i] = 0;
    } else {
      ++left;
    }
  }
  return left;
}

namespace {

#if D3D9_SSE2
// What sampleColumnTaps keeps for a thread: the positions along the row, and the texel rows the
// taps read weighed across at them (four 16-bit lanes a pixel, one word more for an odd count).
struct ColumnRows {
  static constexpr uint32_t kRows = 2 * kRowTaps;
  alignas(16) int32_t fx[kMaxSpan];
  // Each position's column and the byte offset of its weight pair across (weightOffsets).
  alignas(16) int32_t column[kMaxSpan];
  alignas(16) int32_t weight[kMaxSpan];
  uint8_t pairInside[kMaxSpan / 2];
  int32_t rowOf[kRows];
  uint64_t lanes[kRows][kMaxSpan + 1];
  // The texel rows weighed across as words where every position takes one weight across and the
  // next column (sampleColumnRun), kept from span to span of a draw: the next screen row's taps
  // read all but one of the rows the row before read. Row y is kept in entry y mod kRows, word c
  // that of columns c and c + 1, made for columns [from, to).
  static constexpr uint32_t kKeptColumns = 1024;
  struct Kept {
    uint64_t serial = 0;  // 0: empty
    const uint32_t* texels = nullptr;
    int32_t y = 0;
    uint32_t wx = 0, from = 0, to = 0;
  };
  Kept kept[kRows];
  alignas(16) uint32_t words[kRows][kKeptColumns];
};

ColumnRows& columnRows() {
  thread_local std::unique_ptr<ColumnRows> rows = std::make_unique<ColumnRows>();
  return *rows;
}

// Whether the positions fx[0..count) step one column a pixel at one weight across: pixel i at
// the first's position plus i texels.
bool columnRun(const int32_t* fx, uint32_t count) {
  const __m128i firsts = _mm_set1_epi32(fx[0]);
  __m128i steps = _mm_setr_epi32(0, 256, 512, 768);
  const __m128i four = _mm_set1_epi32(1024);
  __m128i differ = _mm_setzero_si128();
  const uint32_t quads = count & ~3u;
  for (uint32_t i = 0; i < quads; i += 4) {
    const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(fx + i));
    differ = _mm_or_si128(differ, _mm_xor_si128(_mm_sub_epi32(p, steps), firsts));
    steps = _mm_add_epi32(steps, four);
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) != 0xFFFF) return false;
  for (uint32_t i = quads; i < count; ++i) {
    if (fx[i] - int32_t(256 * i) != fx[0]) return false;
  }
  return true;
}

// Channel-wise (a x (256 - w) + b x w) / 256 of four pairs of words, rounded down (lerpArgb),
// the weights as eight copies each of 256 - w and w. With kHalf (w = 128) that is the bytes'
// mean rounded down, (a AND b) + (a XOR b) / 2 a byte, in a third of the steps.
template <bool kHalf>
[[gnu::always_inline]] inline __m128i lerpWords(__m128i a, __m128i b, __m128i keep, __m128i take) {
  if constexpr (kHalf) {
    const __m128i odd = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(a, b), 1), _mm_set1_epi8(0x7F));
    return _mm_add_epi8(_mm_and_si128(a, b), odd);
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i low =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), keep),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), take)),
                     8);
  const __m128i high =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), keep),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), take)),
                     8);
  return _mm_packus_epi16(low, high);
}

// out[i] = lerpWords(a[i], b[i]) by `w` for the n (at least 4) words from 0, four at a time; the
// last four again where n is not a multiple of four (the same words).
template <bool kHalf>
void lerpRun(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t n, uint32_t* out) {
  const __m128i keep = _mm_set1_epi16(int16_t(256 - w)), take = _mm_set1_epi16(int16_t(w));
  const auto four = [&](uint32_t i) __attribute__((always_inline)) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + i),
        lerpWords<kHalf>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), keep, take));
  };
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) four(i);
  if (i < n) four(n - 4);
}

inline void lerpWordRun(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t n,
                        uint32_t* out) {
  if (w == 128) {
    lerpRun<true>(a, b, w, n, out);
  } else {
    lerpRun<false>(a, b, w, n, out);
  }
}

// sampleColumnTaps where columnRun holds and every pixel is live: each tap weighs its two texel
// rows, as weighed across, against each other four pixels at a time for the pixels [lo, hi)
// whose two columns lie inside (a stretch whose length is not a multiple of four ends with its
// last four pixels again: the same words). The rows weighed across are made four words at a time
// from the row's texels and their right neighbours, and kept for the draw's later spans, which
// make only the columns they lack. The pixels before lo and from hi on, past the level's left or
// right edge, and a tap's reads of rows past its top or bottom are filtered one by one. The same
// arithmetic as filterAt's: across by the column weight, then down. The level is at most
// kKeptColumns + 1 wide.
void sampleColumnRun(const SamplerSetup& s, const TexelLevel& l, const int32_t* fx, const float* v,
                     uint32_t taps, uint32_t count, uint32_t lo, uint32_t hi, uint32_t* const* out,
                     ColumnRows& rows) {
  const uint32_t column = uint32_t((fx[0] >> 8) + int32_t(lo));
  const uint32_t wx = uint32_t(fx[0]) & 255;
  const uint32_t n = hi - lo;
  const __m128 height = _mm_set1_ps(float(l.height));
  // Row y's words for columns [column, column + n), valid until another row of its entry is
  // asked for: a tap needs rows y0 and y0 + 1 at once, which take different entries.
  const auto across = [&](int32_t y) -> const uint32_t* {
    const uint32_t e = uint32_t(y) % ColumnRows::kRows;
    ColumnRows::Kept& entry = rows.kept[e];
    uint32_t* words = rows.words[e];
    const uint32_t* row = l.texels + size_t(y) * l.pitch;
    // Words [a, b) made, at least four from b back (or from 0 on): the words made again are the
    // same.
    const auto make = [&](uint32_t a, uint32_t b) {
      const uint32_t start = std::min(a, b >= 4 ? b - 4 : 0u);
      lerpWordRun(row + start, row + start + 1, wx, std::max(b, start + 4) - start, words + start);
    };
    const uint32_t end = column + n;
    if (entry.serial != s.serial || entry.texels != l.texels || entry.y != y || entry.wx != wx ||
        end < entry.from || column > entry.to) {
      entry = {s.serial, l.texels, y, wx, column, end};
      make(column, end);
    } else {
      if (column < entry.from) make(column, entry.from);
      if (end > entry.to) make(entry.to, end);
      entry.from = std::min(entry.from, column);
      entry.to = std::max(entry.to, end);
    }
    return words + column;
  };
  for (uint32_t k = 0; k < taps; ++k) {
    const int32_t fy = _mm_cvtsi128_si32(linearPositions(_mm_set1_ps(v[k]), height));
    const int32_t y0 = fy >> 8;
    const uint32_t wy = uint32_t(fy) & 255;
    uint32_t* o = out[k];
    if (uint32_t(y0) >= l.height - 1) {
      // Rows past the level's edges: every pixel addressed as sampleSpan addresses it.
      for (uint32_t i = 0; i < count; ++i) {
        o[i] = Filter<true>::pack(filterAt<true>(s, l, fx[i], fy));
      }
      continue;
    }
    for (uint32_t i = 0; i < lo; ++i) o[i] = Filter<true>::pack(filterAt<true>(s, l, fx[i], fy));
    for (uint32_t i = hi; i < count; ++i) {
      o[i] = Filter<true>::pack(filterAt<true>(s, l, fx[i], fy));
    }
    const uint32_t* upper = across(y0);
    const uint32_t* lower = across(y0 + 1);
    lerpWordRun(upper, lower, wy, n, o + lo);
  }
}
#endif

}  // namespace

bool sampleColumnTaps(const SamplerSetup& s, const float* u, const float* v, uint32_t taps,
                      const uint8_t* live, uint32_t count, uint32_t* const* out) {
#if D3D9_SSE2
  const TexelLevel* level = tapLevel(s, taps, count);
  if (!level) return false;
  const TexelLevel& l = *level;
  ColumnRows& kept = columnRows();
  int32_t* fx = kept.fx;
  // The positions along the row as sampleSpanWith finds them (four at a time, the rest one by
  // one: the same results), once for every tap.
  const __m128 width = _mm_set1_ps(float(l.width)), height = _mm_set1_ps(float(l.height));
  const uint32_t quads = count & ~3u;
  for (uint32_t i = 0; i < quads; i += 4) {
    const __m128i p = linearPositions(_mm_loadu_ps(u + i), width);
    _mm_store_si128(reinterpret_cast<__m128i*>(fx + i), p);
    _mm_store_si128(reinterpret_cast<__m128i*>(kept.column + i), _mm_srai_epi32(p, 8));
    _mm_store_si128(reinterpret_cast<__m128i*>(kept.weight + i), weightOffsets(p));
  }
  for (uint32_t i = quads; i < count; ++i) {
    fx[i] = linearPosition(u[i], l.width);
    kept.column[i] = fx[i] >> 8;
    kept.weight[i] = (fx[i] & 255) << 4;
  }
  // Every pixel live at a run of columns (columnRun), at least four of them inside the level
  // across: the rows as words.
  if (count >= 4 && columnRun(fx, count) && allLiveIn(live, count)) {
    // Pixel i reads columns first + i and first + i + 1: inside from -first on, up to width - 1.
    const int64_t first = fx[0] >> 8;
    const uint32_t lo = uint32_t(std::clamp<int64_t>(-first, 0, count));
    const uint32_t hi = uint32_t(std::clamp<int64_t>(int64_t(l.width) - 1 - first, lo, count));
    if (hi - lo >= 4 && l.width <= ColumnRows::kKeptColumns + 1) {
      sampleColumnRun(s, l, fx, v, taps, count, lo, hi, out, kept);
      return true;
    }
  }
  // The pairs of live pixels whose four texels' columns both lie inside the level; an odd
  // count's last pixel is filtered alone.
  const uint32_t pairs = count / 2;
  const uint32_t inner = l.width - 1;
  for (uint32_t q = 0; q < pairs; ++q) {
    const uint32_t i = 2 * q;
    kept.pairInside[q] =
        live[i] && live[i + 1] && uint32_t(fx[i] >> 8) < inner && uint32_t(fx[i + 1] >> 8) < inner;
  }
  uint32_t rowsMade = 0;
  // Texel row y weighed across at the inside pairs' positions, made once for the call.
  const auto across = [&](int32_t y) -> const uint64_t* {
    for (uint32_t r = 0; r < rowsMade; ++r) {
      if (kept.rowOf[r] == y) return kept.lanes[r];
    }
    const uint32_t r = rowsMade++;
    kept.rowOf[r] = y;
    const uint32_t* row = l.texels + size_t(y) * l.pitch;
    uint64_t* lanes = kept.lanes[r];
    const int32_t* column = kept.column;
    const int32_t* weight = kept.weight;
    for (uint32_t q = 0; q < pairs; ++q) {
      if (!kept.pairInside[q]) continue;
      const uint32_t i = 2 * q;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + i),
                       acrossPair(row, column[i], column[i + 1], weightPairAt(weight[i]),
                                  weightPairAt(weight[i + 1])));
    }
    return lanes;
  };
  for (uint32_t k = 0; k < taps; ++k) {
    const int32_t fy = _mm_cvtsi128_si32(linearPositions(_mm_set1_ps(v[k]), height));
    uint32_t* o = out[k];
    const int32_t y0 = fy >> 8;
    if (uint32_t(y0) >= l.height - 1) {
      // Rows past the level's edges: every pixel addressed as sampleSpan addresses it.
      for (uint32_t i = 0; i < count; ++i) {
        if (live[i]) o[i] = Filter<true>::pack(filterAt<true>(s, l, fx[i], fy));
      }
      continue;
    }
    const uint64_t* upper = across(y0);
    const uint64_t* lower = across(y0 + 1);
    const uint32_t wy = uint32_t(fy) & 255;
    const __m128i topWeight = _mm_set1_epi16(int16_t(256 - wy));
    const __m128i bottomWeight = _mm_set1_epi16(int16_t(wy));
    // Pair i / 2's two pixels weighed down, in 16-bit lanes.
    const auto down = [&](uint32_t i) __attribute__((always_inline)) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
      return _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(a, topWeight), _mm_mullo_epi16(b, bottomWeight)), 8);
    };
    const auto pair = [&](uint32_t q) __attribute__((always_inline)) {
      const uint32_t i = 2 * q;
      if (kept.pairInside[q]) {
        const __m128i pixels = down(i);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(pixels, pixels));
        return;
      }
      for (uint32_t j = i; j < i + 2; ++j) {
        if (live[j]) o[j] = Filter<true>::pack(filterAt<true>(s, l, fx[j], fy));
      }
    };
    // Two pairs at a time where both lie inside: their four pixels packed and stored at once.
    uint32_t q = 0;
    for (; q + 2 <= pairs; q += 2) {
      uint16_t both;
      std::memcpy(&both, kept.pairInside + q, 2);
      if (both == 0x0101) {
        const uint32_t i = 2 * q;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(down(i), down(i + 2)));
        continue;
      }
      pair(q);
      pair(q + 1);
    }
    if (q < pairs) pair(q);
    if (count & 1) {
      const uint32_t j = count - 1;
      if (live[j]) o[j] = Filter<true>::pack(filterAt<true>(s, l, fx[j], fy));
    }
  }
  return true;
#else
  (void)s, (void)u, (void)v, (void)taps, (void)live, (void)count, (void)out;
  return false;
#endif
}

}  // namespace d3d9
