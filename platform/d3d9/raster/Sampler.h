#pragma once

// Texture sampling as the draw pipeline (and the shader back end) reads textures: point and
// linear filtering, mip levels chosen from the screen-space derivatives with the level-of-detail
// bias, wrap, clamp and border addressing. A sampler without a texture reads opaque white.
// Results are A8R8G8B8 words.

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/raster/Simd.h"

#include <limits>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {

struct SamplerSetup {
  bool bound = false;
  uint32_t levelCount = 0;
  uint32_t baseLevel = 0;
  TexelLevel levels[16];
  uint32_t addressU = D3DTADDRESS_WRAP;
  uint32_t addressV = D3DTADDRESS_WRAP;
  uint32_t border = 0;
  uint32_t magFilter = D3DTEXF_POINT;
  uint32_t minFilter = D3DTEXF_POINT;
  uint32_t mipFilter = D3DTEXF_NONE;
  float lodBias = 0.0f;
  // Both directions wrap on a texture of power-of-two sides (so every level's), or both clamp:
  // the filters find the four texels of a position the same way inside the level and out.
  bool wrapMasked = false;
  bool clamped = false;
  bool needsLod = false;  // level or filter choice depends on the derivatives
  // The largest squared footprint (samplerFootprint4) whose level of detail is at most 0, from
  // magnifiedFootprint(lodBias): every footprint up to it chooses the base level, magnified, as
  // 0 does. -infinity when no positive footprint does (and in setups not prepared).
  float magnifiedBound = -std::numeric_limits<float>::infinity();
  // With border addressing in both directions, the small levels (as many as kPadWords holds,
  // from the base level on) again with a ring of the border colour around them, or clamped in
  // both, with a ring of their edge texels: padAt[level] is one past the first word of the
  // level's copy in padTexels (pitch width + 2), 0 for none. A linear read whose four texels lie
  // within the ring takes them there without addressing: the same texels, filtered alike.
  static constexpr uint32_t kPadWords = 256;
  uint16_t padAt[16] = {};
  uint32_t padTexels[kPadWords];
  SimdLevel simd = SimdLevel::Scalar;  // the arithmetic of the span samplers
  // Different for every preparation of a bound sampler (never 0): what a draw's spans compute
  // from its texels may be kept for its later spans under it, since no texel changes while a
  // draw runs, and is never taken by another draw's.
  uint64_t serial = 0;
};

// Whether the linear spans that magnify along a row reuse the texel rows they weighed across
// for the spans before them (on unless turned off; tests compare both ways).
void setMagnifiedRowReuse(bool on);

// Reads sampler `index` and its bound texture from the state, and the SIMD level in force. Fails
// with the interface's "unsupported" codes for filters and address modes the stand-in does not
// draw.
HRESULT prepareSampler(const DeviceState& state, uint32_t index, SamplerSetup& out);
// What prepareSampler answers, without reading the texture.
HRESULT checkSampler(const DeviceState& state, uint32_t index);

// Level of detail from the derivatives of u and v (in texture coordinates, 0..1) along x and y.
float samplerLod(const SamplerSetup& s, float dudx, float dvdx, float dudy, float dvdy);

#if D3D9_SSE2
// samplerLod of four sets of derivatives at once, with the same results.
__m128 samplerLod4(const SamplerSetup& s, __m128 dudx, __m128 dvdx, __m128 dudy, __m128 dvdy);
// samplerLod4 in two steps: the footprint, the larger squared length of the derivatives along x
// and along y in texels of the top level, then its level of detail.
__m128 samplerFootprint4(const SamplerSetup& s, __m128 dudx, __m128 dvdx, __m128 dudy, __m128 dvdy);
__m128 footprintLod4(const SamplerSetup& s, __m128 footprint);
#endif
// The largest positive squared footprint whose level of detail (0.5 x fastLog2 of it, plus
// `lodBias`) is at most 0, +infinity when all are, -infinity when none is. A footprint of 0
// (level of detail -64 + lodBias) is magnified whenever a positive one is.
float magnifiedFootprint(float lodBias);

// The filtered colour at (u, v) for a level of detail (ignored unless needsLod).
uint32_t sampleTexture(const SamplerSetup& s, float u, float v, float lod);

// Samples the live pixels of a span at (u[i], v[i]) into out[i]; each pixel takes its level of
// detail from lods[i], or all take `lod` when lods is null. `oneV`: the caller knows that every
// v has the same bits (reads along a row of the texture), which the sampler then need not find;
// only v[0] is read, and the other values need not be written.
void sampleSpan(const SamplerSetup& s, const float* u, const float* v, const float* lods, float lod,
                const uint8_t* live, uint32_t count, uint32_t* out, bool oneV = false);

// What becomes of the alpha of each word a linear read writes, for a pixel stage whose last
// step on the texture's colours is that alone: kept, replaced by `alpha` (the red, green and
// blue kept), or multiplied by it (mul255, as modulateByWord of a word whose colour is white).
// The rows' inner loops make the step as they store, which spares the stage a pass over the
// span; the others' words are stepped after them. Dead pixels' words may be stepped or not.
struct AlphaStep {
  enum Kind : uint8_t { kKeep, kReplace, kTimes };
  Kind kind = kKeep;
  uint32_t alpha = 255;
};
// The step of `step` on the first n words of `words`.
void applyAlphaSteps(SimdLevel simd, const AlphaStep& step, uint32_t* words, uint32_t n);
inline void applyAlphaStep(SimdLevel simd, const AlphaStep& step, uint32_t* words, uint32_t n) {
  if (step.kind != AlphaStep::kKeep) applyAlphaSteps(simd, step, words, n);
}

// The same for a span whose coordinates change linearly: pixel i reads (u0 + i * du,
// v0 + i * dv), all at one level of detail. Coordinates step in fixed point. Each word then
// takes `step`.
void sampleSpanLinear(const SamplerSetup& s, float u0, float du, float v0, float dv, float lod,
                      const uint8_t* live, uint32_t count, uint32_t* out, AlphaStep step = {});

// A row of a span that sampleRowsLinear reads: `count` pixels from index `begin`, the first at
// (u0, v0).
struct LinearRow {
  float u0, v0;
  uint32_t begin, count;
};

// sampleSpanLinear of each row, all with the same steps and level of detail: row r's live pixel
// begin + i reads (u0 + i * du, v0 + i * dv) into out[begin + i].
void sampleRowsLinear(const SamplerSetup& s, const LinearRow* rows, uint32_t rowCount, float du,
                      float dv, float lod, const uint8_t* live, uint32_t* out, AlphaStep step = {});

// Samples `taps` spans of `count` pixels that read along one row of texels, as sampleSpan reads
// them at level of detail 0: span k's live pixel i reads (u[k][i], v) into out[k][i]. Spans
// whose reads are offset along the row from one another (a blur's taps) reach the same
// positions, which are filtered once for the call: the colours of each weight across the row
// the reads take are made for every column the reads reach, and each read takes its column's.
// Answers false, having sampled nothing, unless the reads take one level filtered linearly
// (with SSE2), there are 2 to kRowTaps spans and the columns reached are at most kRowColumns.
inline constexpr uint32_t kRowTaps = 16;
inline constexpr uint32_t kRowColumns = 512;
// The weights across the row kept as runs of columns; a read of another is filtered alone.
inline constexpr uint32_t kRowWeights = 4;
bool sampleRowTaps(const SamplerSetup& s, const float* const* u, float v, uint32_t taps,
                   const uint8_t* live, uint32_t count, uint32_t* const* out);
// sampleRowTaps with each read's colour given as its channels divided by 255 (float(channel) /
// 255.0f, in the order they lie in the word: blue, green, red, alpha), each column the reads
// reach divided once, into `rows` (kRowWeights x kRowColumns entries), for all the reads that
// take it. Span k's entries: where the span reads consecutive columns at one weight, its run in
// `rows` (units[k], entries[k] null); where every read of the span has a run of its weight, the
// runs' entries in place, pixel i's at byte offset entries[k][i] from units[k] (the offsets in
// offsets[k], kMaxSpan of them); else copies[k], filled (units[k], entries[k] null). Every pixel
// has an entry, a dead pixel's what its position reads or zeros.
bool sampleRowTapUnits(const SamplerSetup& s, const float* const* u, float v, uint32_t taps,
                       const uint8_t* live, uint32_t count, float (*rows)[4],
                       float (*const* copies)[4], uint32_t* const* offsets,
                       const float (**units)[4], const uint32_t** entries);
// Samples `taps` spans of `count` pixels that read along the same positions of a row, each at
// its own row of texels, as sampleSpan reads them at level of detail 0: span k's live pixel i
// reads (u[i], v[k]) into out[k][i]. Reads offset from one another down the texture (a blur's
// taps) share their texel rows: each row the spans read is weighed across the positions once
// for the call, and each span weighs its two rows against each other. Answers false, having
// sampled nothing, unless the reads take one level filtered linearly (with SSE2) and there are
// 2 to kRowTaps spans.
bool sampleColumnTaps(const SamplerSetup& s, const float* u, const float* v, uint32_t taps,
                      const uint8_t* live, uint32_t count, uint32_t* const* out);
// Whether sampleRowTaps and sampleColumnTaps share the reads (on unless turned off: they then
// answer false; tests compare both ways).
void setRowTapSharing(bool on);

// Where a sampler's reads are transparent whatever the texture holds inside: for each level and
// filter, the first texel indices along each axis (the texel itself for point filtering, the
// left or upper of the two for linear) inside which a read can reach a texel that is not of
// alpha zero. Outside them every texel a read reaches is the border colour of alpha zero, or,
// clamped, an edge column or row whose texels are all of alpha zero.
// The same bounds as coordinates, for the vector loops: the index a filter finds grows with the
// coordinate, so a read is outside exactly when its coordinate lies below uLo or at or above uHi
// (likewise v), taking a coordinate that is not a number as -infinity, which reads where it
// does. uLo is -infinity when no coordinate lies below the range, uHi not a number when none
// lies above it.
struct TransparentReads {
  struct Range {
    int32_t xLo, xHi, yLo, yHi;  // inclusive
    float uLo, uHi, vLo, vHi;
  };
  Range levels[16][2];  // [level][0 point, 1 linear]
  // The bounds as coordinates outside which the reads are transparent at every level of detail:
  // the least uLo and the greatest uHi (not a number if one is) of every level and filter the
  // sampler may read, likewise v.
  float uLo, uHi, vLo, vHi;
};

// Fills `out` for the levels the sampler reads (from its base level on) and answers whether a
// read can be transparent so: border addressing with a border colour of alpha zero, or clamping
// with an edge of alpha zero (where the other direction's border texels, if any, are of alpha
// zero too). Wrapping never is.
bool findTransparentReads(const SamplerSetup& s, TransparentReads& out);

// Clears the live entries of the pixels whose reads sampleSpan would make (the same positions,
// levels and filters) are transparent by `t`, and answers how many pixels stay live.
uint32_t clearTransparentReads(const SamplerSetup& s, const TransparentReads& t, const float* u,
                               const float* v, const float* lods, float lod, uint8_t* live,
                               uint32_t count);
// The same for the reads of sampleSpanLinear.
uint32_t clearTransparentReadsLinear(const SamplerSetup& s, const TransparentReads& t, float u0,
                                     float du, float v0, float dv, float lod, uint8_t* live,
                                     uint32_t count);

// Base-2 logarithm, exact at powers of two and linear between them; deterministic.
float fastLog2(float x);

}  // namespace d3d9
