#include "platform/d3d9/raster/OutputMerger.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {
namespace {

bool factorSupported(uint32_t f) { return f >= D3DBLEND_ZERO && f <= D3DBLEND_INVDESTCOLOR; }

inline uint32_t mul255(uint32_t x, uint32_t y) {
  const uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// The factor for one channel: c is the channel's shift (24 for alpha).
inline uint32_t factor(uint32_t f, uint32_t src, uint32_t dst, int c) {
  switch (f) {
    case D3DBLEND_ZERO:
      return 0;
    case D3DBLEND_ONE:
      return 255;
    case D3DBLEND_SRCCOLOR:
      return src >> c & 255;
    case D3DBLEND_INVSRCCOLOR:
      return 255 - (src >> c & 255);
    case D3DBLEND_SRCALPHA:
      return src >> 24;
    case D3DBLEND_INVSRCALPHA:
      return 255 - (src >> 24);
    case D3DBLEND_DESTALPHA:
      return dst >> 24;
    case D3DBLEND_INVDESTALPHA:
      return 255 - (dst >> 24);
    case D3DBLEND_DESTCOLOR:
      return dst >> c & 255;
    default:
      return 255 - (dst >> c & 255);  // D3DBLEND_INVDESTCOLOR
  }
}

inline uint32_t blendPixel(const MergeSetup& m, uint32_t src, uint32_t dst) {
  uint32_t out = 0;
  for (int c = 0; c < 32; c += 8) {
    const bool alpha = c == 24;
    const uint32_t fs = factor(alpha ? m.srcAlpha : m.srcColour, src, dst, c);
    const uint32_t fd = factor(alpha ? m.dstAlpha : m.dstColour, src, dst, c);
    const uint32_t v = mul255(src >> c & 255, fs) + mul255(dst >> c & 255, fd);
    out |= std::min<uint32_t>(v, 255) << c;
  }
  return out;
}

// Which value a blend factor takes (FactorLanes order) and whether it is inverted.
struct FactorKind {
  int value;  // 0 source colour, 1 source alpha, 2 destination colour, 3 destination alpha,
              // -1 none (zero)
  bool inverted;
};

FactorKind factorKind(uint32_t f) {
  switch (f) {
    case D3DBLEND_ZERO:
      return {-1, false};
    case D3DBLEND_ONE:
      return {-1, true};
    case D3DBLEND_SRCCOLOR:
      return {0, false};
    case D3DBLEND_INVSRCCOLOR:
      return {0, true};
    case D3DBLEND_SRCALPHA:
      return {1, false};
    case D3DBLEND_INVSRCALPHA:
      return {1, true};
    case D3DBLEND_DESTALPHA:
      return {3, false};
    case D3DBLEND_INVDESTALPHA:
      return {3, true};
    case D3DBLEND_DESTCOLOR:
      return {2, false};
    default:
      return {2, true};  // D3DBLEND_INVDESTCOLOR
  }
}

// Whether factor `f` takes nothing but the source's alpha (or no value at all).
bool bySourceAlpha(uint32_t f) {
  return f == D3DBLEND_ZERO || f == D3DBLEND_ONE || f == D3DBLEND_SRCALPHA ||
         f == D3DBLEND_INVSRCALPHA;
}

// The bytes of a pixel that a factor of the source's alpha keeps whole when that alpha is
// `alpha` (255 or 0, where each such factor is 0 or 255): colour bytes by `colour`, alpha by
// `alphaFactor`.
uint32_t wholeBytes(uint32_t colour, uint32_t alphaFactor, uint32_t alpha) {
  const auto whole = [&](uint32_t f) { return factor(f, alpha << 24, 0, 0) == 255; };
  return (whole(colour) ? 0x00FFFFFFu : 0) | (whole(alphaFactor) ? 0xFF000000u : 0);
}

void makeFactorLanes(MergeSetup& m) {
  m.bySourceAlpha = bySourceAlpha(m.srcColour) && bySourceAlpha(m.srcAlpha) &&
                    bySourceAlpha(m.dstColour) && bySourceAlpha(m.dstAlpha);
  m.sourceOver = m.srcColour == D3DBLEND_SRCALPHA && m.srcAlpha == D3DBLEND_SRCALPHA &&
                 m.dstColour == D3DBLEND_INVSRCALPHA && m.dstAlpha == D3DBLEND_INVSRCALPHA;
  m.sourceAdd = m.srcColour == D3DBLEND_SRCALPHA && m.srcAlpha == D3DBLEND_SRCALPHA &&
                m.dstColour == D3DBLEND_ONE && m.dstAlpha == D3DBLEND_ONE;
  for (int which = 0; which < 2; ++which) {
    const uint32_t colour = which ? m.dstColour : m.srcColour;
    const uint32_t alpha = which ? m.dstAlpha : m.srcAlpha;
    m.opaqueMasks[which] = wholeBytes(colour, alpha, 255);
    m.clearMasks[which] = wholeBytes(colour, alpha, 0);
  }
  for (int which = 0; which < 2; ++which) {
    const uint32_t colour = which ? m.dstColour : m.srcColour;
    const uint32_t alpha = which ? m.dstAlpha : m.srcAlpha;
    m.factorOne[which] = colour == D3DBLEND_ONE && alpha == D3DBLEND_ONE;
    // Every draw prepares its merge: the four lanes of a pixel (colour, colour, colour, alpha)
    // are made once and stored for both pixels.
    const FactorKind c = factorKind(colour), a = factorKind(alpha);
    for (int v = 0; v < 5; ++v) {
      const uint16_t colourLane = v < 4 ? (c.value == v ? 0xFFFFu : 0) : (c.inverted ? 0x00FFu : 0);
      const uint16_t alphaLane = v < 4 ? (a.value == v ? 0xFFFFu : 0) : (a.inverted ? 0x00FFu : 0);
      const uint16_t pixel[4] = {colourLane, colourLane, colourLane, alphaLane};
      std::memcpy(&m.factorLanes[which][v][0], pixel, sizeof pixel);
      std::memcpy(&m.factorLanes[which][v][4], pixel, sizeof pixel);
    }
  }
}

#if D3D9_SSE2

inline __m128i loadWords(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

inline void storeWords(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// All ones in the words of the live pixels among four, from their live bytes.
inline __m128i liveLanes(uint32_t lives) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i b = _mm_cvtsi32_si128(int(lives));
  return _mm_cmpgt_epi32(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero), zero);
}

inline __m128i liveMask(const uint8_t* live) {
  uint32_t bytes;
  std::memcpy(&bytes, live, 4);
  return liveLanes(bytes);
}

// (mask & a) | (~mask & b).
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// mul255 on 16-bit lanes: x * y + 128 stays below 65536 for bytes. (t + (t >> 8)) >> 8 is
// (257 t) >> 16, the high half of t times 257: for a whole t, t + t / 256 and t + floor(t / 256)
// lie in the same step of 256.
inline __m128i mul255Lanes(__m128i x, __m128i y) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
  return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

inline __m128i lanes(const uint16_t* p) { return loadWords(p); }

// The factor lanes of MergeSetup in registers, loaded once per span, and whether each factor is
// one in every channel: a channel times 255 is itself in mul255's arithmetic, so that term is
// the channel as it is.
struct BlendLanes {
  __m128i f[2][5];
  bool one[2];
  explicit BlendLanes(const MergeSetup& m) {
    for (int which = 0; which < 2; ++which) {
      one[which] = m.factorOne[which];
      for (int k = 0; k < 5; ++k) f[which][k] = lanes(m.factorLanes[which][k]);
    }
  }
};

// One factor over two pixels widened to 16-bit lanes.
inline __m128i factorOf(const __m128i (&f)[5], __m128i s, __m128i sa, __m128i d, __m128i da) {
  const __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(s, f[0]), _mm_and_si128(sa, f[1])),
                                 _mm_or_si128(_mm_and_si128(d, f[2]), _mm_and_si128(da, f[3])));
  return _mm_xor_si128(v, f[4]);  // 255 - v for the inverted lanes
}

inline __m128i alphaOf(__m128i x) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 3, 3, 3)),
                             _MM_SHUFFLE(3, 3, 3, 3));
}

// blendPixel of four pixels.
inline __m128i blendWords(const BlendLanes& b, __m128i src, __m128i dst) {
  const __m128i zero = _mm_setzero_si128();
  __m128i half[2];
  for (int h = 0; h < 2; ++h) {
    const __m128i s = h ? _mm_unpackhi_epi8(src, zero) : _mm_unpacklo_epi8(src, zero);
    const __m128i d = h ? _mm_unpackhi_epi8(dst, zero) : _mm_unpacklo_epi8(dst, zero);
    const __m128i sa = alphaOf(s), da = alphaOf(d);
    const __m128i source = b.one[0] ? s : mul255Lanes(s, factorOf(b.f[0], s, sa, d, da));
    const __m128i target = b.one[1] ? d : mul255Lanes(d, factorOf(b.f[1], s, sa, d, da));
    half[h] = _mm_add_epi16(source, target);
  }
  return _mm_packus_epi16(half[0], half[1]);  // sums above 255 saturate, as min(v, 255)
}

// The factor lanes of a blend whose factors take nothing but the source's alpha
// (MergeSetup::bySourceAlpha), loaded once per span: which lanes take the source's alpha, which
// are inverted, for the source and the destination factor, and the byte masks of the groups of
// opaque and of clear sources. (Whether a factor is one is the form's: AlphaForm.)
struct AlphaLanes {
  __m128i take[2], invert[2];
  __m128i opaque[2], clear[2];
  explicit AlphaLanes(const MergeSetup& m) {
    for (int which = 0; which < 2; ++which) {
      take[which] = lanes(m.factorLanes[which][1]);
      invert[which] = lanes(m.factorLanes[which][4]);
      opaque[which] = _mm_set1_epi32(int(m.opaqueMasks[which]));
      clear[which] = _mm_set1_epi32(int(m.clearMasks[which]));
    }
  }
};

// Which factors blendBySourceAlpha takes: those of the lanes (with each factor one in every
// channel or not, LanesOneOne and so on: the source's, then the destination's), or the source's
// alpha over the target or added to it (MergeSetup::sourceOver, sourceAdd), whose lanes are all
// alike.
enum class AlphaForm { Lanes, LanesOne, LanesOneOne, LanesSourceOne, Over, Add };

// blendWords for factors of the source's alpha alone: factorOf with the other values' lanes
// zero. The two halves made one after the other in registers.
template <AlphaForm kForm>
[[gnu::always_inline]] inline __m128i blendBySourceAlpha(const AlphaLanes& b, __m128i src,
                                                         __m128i dst) {
  const __m128i zero = _mm_setzero_si128();
  const auto half = [&](__m128i s, __m128i d) __attribute__((always_inline)) {
    const __m128i sa = alphaOf(s);
    if constexpr (kForm == AlphaForm::Over) {
      // 255 - a: the xor of the inverted lanes.
      const __m128i inverse = _mm_xor_si128(sa, _mm_set1_epi16(0x00FF));
      return _mm_add_epi16(mul255Lanes(s, sa), mul255Lanes(d, inverse));
    } else if constexpr (kForm == AlphaForm::Add) {
      return _mm_add_epi16(mul255Lanes(s, sa), d);
    } else {
      // Lanes: whether each factor is one, known when compiled.
      constexpr bool kOneSource =
          kForm == AlphaForm::LanesSourceOne || kForm == AlphaForm::LanesOneOne;
      constexpr bool kOneTarget = kForm == AlphaForm::LanesOne || kForm == AlphaForm::LanesOneOne;
      const auto factor = [&](int which) {
        return _mm_xor_si128(_mm_and_si128(sa, b.take[which]), b.invert[which]);
      };
      const __m128i source = kOneSource ? s : mul255Lanes(s, factor(0));
      const __m128i target = kOneTarget ? d : mul255Lanes(d, factor(1));
      return _mm_add_epi16(source, target);
    }
  };
  const __m128i low = half(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
  const __m128i high = half(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
  return _mm_packus_epi16(low, high);  // sums above 255 saturate, as min(v, 255)
}

// Which of four source words have alpha 255 and which alpha 0, as movemask bits: a factor of
// the source's alpha is then one or zero, and mul255 by 255 is the channel itself, by 0 zero.
inline int opaqueLanes(__m128i src) {
  const __m128i alpha = _mm_srli_epi32(src, 24);
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(255))));
}
inline int clearLanes(__m128i src) {
  const __m128i alpha = _mm_srli_epi32(src, 24);
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())));
}
// Which have alpha 255 or 0, in one test: alpha + 1 (mod 256) is then 0 or 1.
inline int extremeLanes(__m128i src) {
  const __m128i next = _mm_srli_epi32(_mm_add_epi32(src, _mm_set1_epi32(0x01000000)), 25);
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(next, _mm_setzero_si128())));
}

// The first `n` words (1 to 3) at p in the low lanes, the others zero; and stored back.
inline __m128i loadTail(const uint8_t* p, uint32_t n) {
  const auto word = [](const uint8_t* q) {
    int32_t w;
    std::memcpy(&w, q, 4);
    return _mm_cvtsi32_si128(w);
  };
  if (n == 1) return word(p);
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return n == 2 ? low : _mm_unpacklo_epi64(low, word(p + 8));
}

inline void storeTail(uint8_t* p, __m128i v, uint32_t n) {
  const auto word = [](uint8_t* q, __m128i x) {
    const int32_t w = _mm_cvtsi128_si32(x);
    std::memcpy(q, &w, 4);
  };
  if (n == 1) return word(p, v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  if (n == 3) word(p + 8, _mm_unpackhi_epi64(v, v));
}

// The pixels of a span with a live pixel in groups of four, blended by `blend` (or not at all),
// written through the mask and kept where dead. Four dead pixels are stored as they were read
// with wordOr set: without bits to set they are left alone. The last pixels past a group of
// four are merged as a group of their own, the lanes past the span zero and not stored.
// `blend` is given the movemask bits of the dead pixels too: what it answers for them is not
// written. kPlain: the target has no bits to set and the mask writes every bit (MergeSetup's
// wordOr 0, writeMask all ones); four live pixels then take the blend's answer as it is.
// Pixels from 0 in groups of sixteen, as a screen pass has them: `whole(i)` for a group whose
// sixteen live bytes are all set, `four(i + k)` for each four of a group with a dead pixel. Answers
// where the groups end.
template <class Four, class Whole>
inline uint32_t sixteenLive(const uint8_t* live, uint32_t count, Four four, Whole whole) {
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i lives = loadWords(live + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(lives, _mm_setzero_si128())) != 0) {
      for (uint32_t k = 0; k < 16; k += 4) four(i + k);
    } else {
      whole(i);
    }
  }
  return i;
}

// The alpha test of four source words in one comparison's lanes: (alpha > ref) & g | (alpha ==
// ref) & e, inverted by inv, the lanes of each function (all ones or zero) made once a span.
struct AlphaPass {
  __m128i ref, g, e, inv;
  explicit AlphaPass(const MergeSetup& m) {
    const uint32_t f = m.alphaFunc;
    const bool greater = f == D3DCMP_LESS || f == D3DCMP_LESSEQUAL || f == D3DCMP_GREATER ||
                         f == D3DCMP_GREATEREQUAL;
    const bool equal =
        f == D3DCMP_LESS || f == D3DCMP_EQUAL || f == D3DCMP_NOTEQUAL || f == D3DCMP_GREATEREQUAL;
    // LESS is neither greater nor equal, LESSEQUAL not greater, NOTEQUAL not equal; every
    // function but the seven others passes all (as alphaTest() leaves them).
    const bool inverted = f == D3DCMP_LESS || f == D3DCMP_LESSEQUAL || f == D3DCMP_NOTEQUAL ||
                          !(f >= D3DCMP_NEVER && f <= D3DCMP_GREATEREQUAL);
    ref = _mm_set1_epi32(int(m.alphaRef));
    g = _mm_set1_epi32(greater ? -1 : 0);
    e = _mm_set1_epi32(equal ? -1 : 0);
    inv = _mm_set1_epi32(inverted ? -1 : 0);
  }
  __m128i lanes(__m128i src) const {
    const __m128i alpha = _mm_srli_epi32(src, 24);
    return _mm_xor_si128(_mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(alpha, ref), g),
                                      _mm_and_si128(_mm_cmpeq_epi32(alpha, ref), e)),
                         inv);
  }
};

// kAlpha: the alpha test made here (`alpha`), each pixel that fails it dead as the merge's
// live bytes say for the others; for merges that write no depths and set no bits, where the
// live bytes are read by nothing else.
template <bool kPlain, bool kAlpha = false, class Blend>
void mergeGroups(const MergeSetup& m, uint32_t count, const uint8_t* live, const uint32_t* argb,
                 uint8_t* dst, Blend blend, const AlphaPass* alpha = nullptr) {
  const __m128i set = _mm_set1_epi32(int(m.wordOr));
  const __m128i mask = _mm_set1_epi32(int(m.writeMask));
  // Inlined in both loops: called, the group's vectors go through memory.
  const auto group = [&](uint32_t lives, __m128i src, __m128i target)
      __attribute__((always_inline)) {
    __m128i keep = liveLanes(lives);
    if constexpr (kAlpha) keep = _mm_and_si128(keep, alpha->lanes(src));
    const int dead = _mm_movemask_ps(_mm_castsi128_ps(keep)) ^ 0xF;
    if constexpr (kPlain) return select(keep, blend(src, target, dead), target);
    const __m128i old = _mm_or_si128(target, set);
    const __m128i written = select(mask, blend(src, old, dead), old);
    return _mm_or_si128(select(keep, written, old), set);
  };
  const bool keepDead = kPlain || m.wordOr == 0;
  const auto four = [&](uint32_t i) __attribute__((always_inline)) {
    uint32_t lives;
    std::memcpy(&lives, live + i, 4);
    if (lives == 0 && keepDead) return;
    const __m128i src = loadWords(argb + i), target = loadWords(dst + i * 4);
    // The rasteriser's live bytes are ones.
    if (kPlain && !kAlpha && lives == 0x01010101u) {
      storeWords(dst + i * 4, blend(src, target, 0));
      return;
    }
    storeWords(dst + i * 4, group(lives, src, target));
  };
  uint32_t i = 0;
  if constexpr (kPlain && !kAlpha) {
    i = sixteenLive(live, count, four, [&](uint32_t at) {
#pragma GCC unroll 4
      for (uint32_t k = 0; k < 16; k += 4) {
        uint8_t* to = dst + (at + k) * 4;
        storeWords(to, blend(loadWords(argb + at + k), loadWords(to), 0));
      }
    });
  }
  for (; i + 4 <= count; i += 4) four(i);
  const uint32_t rest = count - i;
  if (rest == 0) return;
  uint32_t lives = live[i];
  if (rest > 1) lives |= uint32_t(live[i + 1]) << 8;
  if (rest > 2) lives |= uint32_t(live[i + 2]) << 16;
  if (lives == 0 && keepDead) return;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(argb + i);
  storeTail(dst + i * 4, group(lives, loadTail(src, rest), loadTail(dst + i * 4, rest)), rest);
}

template <class Pass>
void alphaTestWide(const uint32_t* argb, uint32_t count, uint8_t* live, Pass pass) {
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i ok = pass(_mm_srli_epi32(loadWords(argb + i), 24));
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(ok, ok), _mm_setzero_si128());
    uint32_t l;
    std::memcpy(&l, live + i, 4);
    l &= uint32_t(_mm_cvtsi128_si32(bytes));
    std::memcpy(live + i, &l, 4);
  }
  for (; i < count; ++i) {
    const uint32_t bits = uint32_t(_mm_cvtsi128_si32(pass(_mm_cvtsi32_si128(int(argb[i] >> 24)))));
    if (!bits) live[i] = 0;
  }
}

// The alpha test on whole numbers 0..255, which compare as their floats do.
[[gnu::noinline]] void alphaTest(uint32_t func, uint32_t reference, const uint32_t* argb,
                                 uint32_t count, uint8_t* live) {
  const __m128i ref = _mm_set1_epi32(int(reference)), ones = _mm_set1_epi32(-1);
  switch (func) {
    case D3DCMP_NEVER:
      std::fill(live, live + count, uint8_t(0));
      return;
    case D3DCMP_LESS:
      return alphaTestWide(argb, count, live, [&](__m128i a) { return _mm_cmplt_epi32(a, ref); });
    case D3DCMP_EQUAL:
      return alphaTestWide(argb, count, live, [&](__m128i a) { return _mm_cmpeq_epi32(a, ref); });
    case D3DCMP_LESSEQUAL:
      return alphaTestWide(argb, count, live,
                           [&](__m128i a) { return _mm_xor_si128(_mm_cmpgt_epi32(a, ref), ones); });
    case D3DCMP_GREATER:
      return alphaTestWide(argb, count, live, [&](__m128i a) { return _mm_cmpgt_epi32(a, ref); });
    case D3DCMP_NOTEQUAL:
      return alphaTestWide(argb, count, live,
                           [&](__m128i a) { return _mm_xor_si128(_mm_cmpeq_epi32(a, ref), ones); });
    case D3DCMP_GREATEREQUAL:
      return alphaTestWide(argb, count, live,
                           [&](__m128i a) { return _mm_xor_si128(_mm_cmplt_epi32(a, ref), ones); });
    default:
      return;  // always
  }
}

// The rows of a span one after another (`rows`, at their indices into live, argb and z), with
// the draw's choices and factor lanes made once for all of them.
void mergeRowsWide(const MergeSetup& m, const DepthSetup& depth, const SpanRow* rows,
                   uint32_t rowCount, uint8_t* lives, const uint32_t* colours, const float* zs) {
  // The alpha test first: it takes each pixel by its own alpha, so rows that follow one another
  // in the arrays, or with one dead pixel between them (the rasteriser's pad to an even index),
  // are tested in one pass.
  // Blends that write no depths and set no bits test the alpha with their groups instead.
  const bool alphaInGroups = m.alphaTest && !m.direct && !depth.write && m.wordOr == 0;
  if (m.alphaTest && !alphaInGroups) {
    for (uint32_t r = 0; r < rowCount;) {
      const uint32_t from = rows[r].begin;
      uint32_t to = from + rows[r].count;
      for (++r; r < rowCount; ++r) {
        const uint32_t begin = rows[r].begin;
        if (begin != to && !(begin == to + 1 && lives[to] == 0)) break;
        to = begin + rows[r].count;
      }
      alphaTest(m.alphaFunc, m.alphaRef, colours + from, to - from, lives + from);
    }
  }
  // Each row's `body` with its pixels, its depths (when written) and its words in the target.
  const auto eachRow = [&](auto body) __attribute__((always_inline)) {
    for (uint32_t r = 0; r < rowCount; ++r) {
      const SpanRow& row = rows[r];
      const uint32_t count = row.count;
      uint8_t* live = lives + row.begin;
      const uint32_t* argb = colours + row.begin;
      float* const depths =
          depth.write ? depth.values + size_t(row.y) * depth.pitch + row.x : nullptr;
      uint8_t* dst = m.target->row(row.y) + size_t(row.x) * 4;
      body(count, live, argb, zs + row.begin, depths, dst);
    }
  };
  if (m.direct) {
    // Depths and colours in one pass over the groups: four live pixels store both as they are,
    // four dead ones neither.
    eachRow([&](uint32_t count, const uint8_t* live, const uint32_t* argb, const float* z,
                float* depths, uint8_t* dst) {
      // Made here, not captured: the stores below could alias a captured vector.
      const __m128i set = _mm_set1_epi32(int(m.directOr));
      // The target is read only where some of the four pixels are dead: it is rarely in the
      // cache yet, and waiting for it costs more than the rest of the merge.
      const auto four = [&](uint32_t i) __attribute__((always_inline)) {
        const __m128i keep = liveMask(live + i);
        const int lives = _mm_movemask_ps(_mm_castsi128_ps(keep));
        if (lives == 0) return;
        const __m128i colour = _mm_or_si128(loadWords(argb + i), set);
        if (lives == 0xF) {
          if (depths) _mm_storeu_ps(depths + i, _mm_loadu_ps(z + i));
          storeWords(dst + i * 4, colour);
          return;
        }
        if (depths) {
          const __m128 k = _mm_castsi128_ps(keep);
          _mm_storeu_ps(depths + i, _mm_or_ps(_mm_and_ps(k, _mm_loadu_ps(z + i)),
                                              _mm_andnot_ps(k, _mm_loadu_ps(depths + i))));
        }
        storeWords(dst + i * 4, select(keep, colour, loadWords(dst + i * 4)));
      };
      // Sixteen live pixels (a screen pass has nothing else) are copied as they are, with their
      // depths.
      // Unrolled: as a loop its counting and test took about two instructions a pixel, more
      // than the copy itself.
      uint32_t i = sixteenLive(live, count, four, [&](uint32_t at) {
#pragma GCC unroll 4
        for (uint32_t k = 0; k < 16; k += 4) {
          storeWords(dst + (at + k) * 4, _mm_or_si128(loadWords(argb + at + k), set));
        }
        if (depths) {
#pragma GCC unroll 4
          for (uint32_t k = 0; k < 16; k += 4)
            _mm_storeu_ps(depths + at + k, _mm_loadu_ps(z + at + k));
        }
      });
      for (; i + 4 <= count; i += 4) four(i);
      for (; i < count; ++i) {
        if (!live[i]) continue;
        if (depths) depths[i] = z[i];
        const uint32_t v = argb[i] | m.directOr;
        std::memcpy(dst + size_t(i) * 4, &v, 4);
      }
    });
    return;
  }
  const AlphaPass alphaPass(m);
  // Each row's depths, then its pixels blended by `blend` (mergeGroups).
  const auto rowsWith = [&](auto blend) __attribute__((always_inline)) {
    eachRow([&](uint32_t count, const uint8_t* live, const uint32_t* argb, const float* z,
                float* depths, uint8_t* dst) {
      if (depths) {
        uint32_t i = 0;
        for (; i + 4 <= count; i += 4) {
          const __m128 keep = _mm_castsi128_ps(liveMask(live + i));
          const __m128 v = _mm_or_ps(_mm_and_ps(keep, _mm_loadu_ps(z + i)),
                                     _mm_andnot_ps(keep, _mm_loadu_ps(depths + i)));
          _mm_storeu_ps(depths + i, v);
        }
        for (; i < count; ++i) {
          if (live[i]) depths[i] = z[i];
        }
      }
      // As in the scalar loop, a span with a live pixel rewrites all its pixels encoded afresh
      // (which sets the alpha of an X8R8G8B8 target's dead pixels too). Without bits to set,
      // the groups leave dead pixels alone: a span without a live one then writes nothing
      // anyway.
      if (m.wordOr != 0 &&
          std::find_if(live, live + count, [](uint8_t l) { return l != 0; }) == live + count) {
        return;
      }
      if (alphaInGroups) {
        if (m.writeMask == 0xFFFFFFFFu) {
          mergeGroups<true, true>(m, count, live, argb, dst, blend, &alphaPass);
        } else {
          mergeGroups<false, true>(m, count, live, argb, dst, blend, &alphaPass);
        }
      } else if (m.wordOr == 0 && m.writeMask == 0xFFFFFFFFu) {
        mergeGroups<true>(m, count, live, argb, dst, blend);
      } else {
        mergeGroups<false>(m, count, live, argb, dst, blend);
      }
    });
  };
  if (!m.blend) {
    rowsWith([](__m128i src, __m128i, int) __attribute__((always_inline)) { return src; });
  } else if (m.bySourceAlpha) {
    // The dead pixels of a group count as opaque or clear alike.
    const AlphaLanes factors(m);
    const auto merge = [&](auto form) {
      rowsWith([&](__m128i src, __m128i old, int dead) __attribute__((always_inline)) {
        constexpr AlphaForm kForm = decltype(form)::value;
        const auto opaque = [&] {
          return _mm_adds_epu8(_mm_and_si128(src, factors.opaque[0]),
                               _mm_and_si128(old, factors.opaque[1]));
        };
        // The glow's last add over the screen, the largest of these merges, has every source
        // opaque: asked first, the test for both below is left out there. A group that passes
        // it would pass that test too and be merged so anyway.
        if constexpr (kForm == AlphaForm::Add) {
          if ((opaqueLanes(src) | dead) == 0xF) return opaque();
        }
        // Most groups have neither: one test for both.
        if ((extremeLanes(src) | dead) != 0xF) {
          return blendBySourceAlpha<decltype(form)::value>(factors, src, old);
        }
        if (kForm != AlphaForm::Add && (opaqueLanes(src) | dead) == 0xF) return opaque();
        if ((clearLanes(src) | dead) == 0xF) {
          return _mm_adds_epu8(_mm_and_si128(src, factors.clear[0]),
                               _mm_and_si128(old, factors.clear[1]));
        }
        return blendBySourceAlpha<decltype(form)::value>(factors, src, old);
      });
    };
    if (m.sourceOver) {
      merge(std::integral_constant<AlphaForm, AlphaForm::Over>{});
    } else if (m.sourceAdd) {
      merge(std::integral_constant<AlphaForm, AlphaForm::Add>{});
    } else if (m.factorOne[0] && m.factorOne[1]) {
      merge(std::integral_constant<AlphaForm, AlphaForm::LanesOneOne>{});
    } else if (m.factorOne[0]) {
      merge(std::integral_constant<AlphaForm, AlphaForm::LanesSourceOne>{});
    } else if (m.factorOne[1]) {
      merge(std::integral_constant<AlphaForm, AlphaForm::LanesOne>{});
    } else {
      merge(std::integral_constant<AlphaForm, AlphaForm::Lanes>{});
    }
  } else {
    const BlendLanes factors(m);
    rowsWith([&](__m128i src, __m128i old, int)
                 __attribute__((always_inline)) { return blendWords(factors, src, old); });
  }
}

#endif

}  // namespace

HRESULT checkMerge(const DeviceState& state, D3DFORMAT target) {
  const auto& rs = state.render;
  if (!pixelCodec(target).encode || !formatInfo(target)) return D3DERR_WRONGTEXTUREFORMAT;
  if (rs[D3DRS_ALPHAFUNC] < D3DCMP_NEVER || rs[D3DRS_ALPHAFUNC] > D3DCMP_ALWAYS) {
    return D3DERR_CONFLICTINGRENDERSTATE;
  }
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    const DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
    if (!factorSupported(src) || !factorSupported(dst) ||
        !factorSupported(separate ? rs[D3DRS_SRCBLENDALPHA] : src) ||
        !factorSupported(separate ? rs[D3DRS_DESTBLENDALPHA] : dst)) {
      return D3DERR_UNSUPPORTEDFACTORVALUE;
    }
    if (rs[D3DRS_BLENDOP] != D3DBLENDOP_ADD ||
        (separate && rs[D3DRS_BLENDOPALPHA] != D3DBLENDOP_ADD)) {
      return D3DERR_UNSUPPORTEDFACTORVALUE;
    }
  }
  return D3D_OK;
}

void describeMerge(const DeviceState& state, const PixelStore& target, std::vector<uint64_t>& key) {
  const auto& rs = state.render;
  const auto pair = [&](uint32_t a, uint32_t b) { key.push_back(uint64_t(a) << 32 | b); };
  key.push_back(reinterpret_cast<uintptr_t>(&target));
  pair(target.format, uint32_t(simdLevel()));
  pair(rs[D3DRS_ALPHATESTENABLE], rs[D3DRS_ALPHAFUNC]);
  pair(rs[D3DRS_ALPHAREF], rs[D3DRS_ALPHABLENDENABLE]);
  pair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND]);
  pair(rs[D3DRS_SEPARATEALPHABLENDENABLE], rs[D3DRS_SRCBLENDALPHA]);
  pair(rs[D3DRS_DESTBLENDALPHA], rs[D3DRS_BLENDOP]);
  pair(rs[D3DRS_BLENDOPALPHA], rs[D3DRS_COLORWRITEENABLE]);
}

HRESULT prepareMerge(const DeviceState& state, PixelStore& target, MergeSetup& m) {
  const auto& rs = state.render;
  m = MergeSetup{};
  if (const HRESULT hr = checkMerge(state, target.format); FAILED(hr)) return hr;
  m.target = &target;
  m.codec = pixelCodec(target.format);
  const FormatInfo* info = formatInfo(target.format);
  m.bytesPerPixel = info->bytesPerPixel;
  m.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
  m.alphaFunc = rs[D3DRS_ALPHAFUNC];
  m.alphaRef = rs[D3DRS_ALPHAREF] & 255;
  m.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  m.srcColour = rs[D3DRS_SRCBLEND];
  m.dstColour = rs[D3DRS_DESTBLEND];
  const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
  m.srcAlpha = separate ? rs[D3DRS_SRCBLENDALPHA] : m.srcColour;
  m.dstAlpha = separate ? rs[D3DRS_DESTBLENDALPHA] : m.dstColour;
  const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
  m.writeMask = (mask & 1 ? 0x00FF0000u : 0) | (mask & 2 ? 0x0000FF00u : 0) |
                (mask & 4 ? 0x000000FFu : 0) | (mask & 8 ? 0xFF000000u : 0);
  if (!m.blend && target.format == D3DFMT_A8R8G8B8 && m.writeMask == 0xFFFFFFFFu) {
    m.direct = true;
  } else if (!m.blend && target.format == D3DFMT_X8R8G8B8 &&
             (m.writeMask & 0x00FFFFFFu) == 0x00FFFFFFu) {
    m.direct = true;
    m.directOr = 0xFF000000u;
  }
  m.simd = simdLevel();
  m.words = target.format == D3DFMT_A8R8G8B8 || target.format == D3DFMT_X8R8G8B8;
  m.wordOr = target.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
  makeFactorLanes(m);
  return D3D_OK;
}

void mergeSpan(const MergeSetup& m, const DepthSetup& depth, uint32_t x, uint32_t y, uint32_t count,
               uint8_t* live, const uint32_t* argb, const float* z, uint32_t* scratch) {
#if D3D9_SSE2
  if (m.simd == SimdLevel::Sse2 && (m.direct || m.words)) {
    const SpanRow row{x, y, 0, count};
    mergeRowsWide(m, depth, &row, 1, live, argb, z);
    return;
  }
#endif
  if (m.alphaTest) {
    for (uint32_t i = 0; i < count; ++i) {
      if (live[i] && !compare(m.alphaFunc, float(argb[i] >> 24), float(m.alphaRef))) live[i] = 0;
    }
  }
  if (depth.write) {
    float* row = depth.values + size_t(y) * depth.pitch + x;
    for (uint32_t i = 0; i < count; ++i) {
      if (live[i]) row[i] = z[i];
    }
  }
  uint8_t* dst = m.target->row(y) + size_t(x) * m.bytesPerPixel;
  if (m.direct) {
    for (uint32_t i = 0; i < count; ++i) {
      if (!live[i]) continue;
      const uint32_t v = argb[i] | m.directOr;
      std::memcpy(dst + size_t(i) * 4, &v, 4);
    }
    return;
  }
  m.codec.decode(dst, count, scratch);
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!live[i]) continue;
    any = true;
    const uint32_t old = scratch[i];
    const uint32_t colour = m.blend ? blendPixel(m, argb[i], old) : argb[i];
    scratch[i] = (colour & m.writeMask) | (old & ~m.writeMask);
  }
  if (any) m.codec.encode(scratch, count, dst);
}

void mergeRows(const MergeSetup& m, const DepthSetup& depth, const SpanRow* rows, uint32_t rowCount,
               uint8_t* live, const uint32_t* argb, const float* z, uint32_t* scratch) {
#if D3D9_SSE2
  if (m.simd == SimdLevel::Sse2 && (m.direct || m.words)) {
    mergeRowsWide(m, depth, rows, rowCount, live, argb, z);
    return;
  }
#endif
  for (uint32_t r = 0; r < rowCount; ++r) {
    const SpanRow& row = rows[r];
    mergeSpan(m, depth, row.x, row.y, row.count, live + row.begin, argb + row.begin, z + row.begin,
              scratch);
  }
}

}  // namespace d3d9
