#include "platform/d3d9/raster/Rasteriser.h"

#include "platform/d3d9/raster/ColourSpan.h"
#include "platform/d3d9/raster/EdgeSpan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {
namespace {

constexpr int64_t kSub = kSubPixels;

// Rows of a triangle whose bounding box spans at most this many columns are found by testing
// each pixel centre rather than by solving the edges.
constexpr int64_t kTestedColumns = 8;

// Rows of a uniform triangle up to this many pixels take Rasteriser::shortUniformRow.
constexpr uint32_t kShortRow = 4;

// The index past the last live pixel of a row that has one.
inline uint32_t liveEnd(const uint8_t* live, uint32_t count) {
  while (live[count - 1] == 0) --count;
  return count;
}

// A coordinate in sub-pixel steps, rounded to the nearest with halves away from zero (as
// std::llround, without the library call); exact for coordinates within kRasterLimit. The
// product has the float's 24 bits at most 2^28, so adding a half of its sign is exact in a
// double wherever the result can reach the next whole number, and truncating it rounds.
inline int64_t snap(float v) {
  const double d = double(v) * kSub;
  return int64_t(d + std::copysign(0.5, d));
}

#if D3D9_SSE2
// Fetches into the cache the lines of `bytes` bytes from p: those of the first and last bytes,
// and those between them for a run that reaches a third line.
[[gnu::always_inline]] inline void fetchLines(const uint8_t* p, size_t bytes) {
  const uint8_t* last = p + bytes - 1;
  _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(last), _MM_HINT_T0);
  if (bytes <= 65) return;
  for (const uint8_t* q = p + 64; q < last; q += 64)
    _mm_prefetch(reinterpret_cast<const char*>(q), _MM_HINT_T0);
}

// Fetches the part of row y + 1 under a row of `count` pixels from column x: its depths (when
// `depths`, pitch in floats) and its target pixels.
[[gnu::always_inline]] inline void fetchRowBelow(const float* depths, size_t depthPitch,
                                                 const uint8_t* target, size_t targetPitch,
                                                 size_t targetBytes, int32_t x, int32_t y,
                                                 uint32_t count) {
  const size_t below = size_t(y + 1);
  if (depths) {
    fetchLines(reinterpret_cast<const uint8_t*>(depths + below * depthPitch + x),
               size_t(count) * 4);
  }
  fetchLines(target + below * targetPitch + size_t(x) * targetBytes, size_t(count) * targetBytes);
}

// Two floats into the low lanes, the others zero.
inline __m128 loadTwo(const float* p) {
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
#endif

// Whether n floats of a and b have the same bits (the stage gives the same bits the same colour,
// NaN included): up to four, a diffuse colour, in one comparison of four words, which a and b
// must hold.
inline bool sameBits(const float* a, const float* b, uint32_t n) {
#if D3D9_SSE2
  if (n <= 4) {
    const __m128i same = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    const int lanes = (1 << n) - 1;
    return (_mm_movemask_ps(_mm_castsi128_ps(same)) & lanes) == lanes;
  }
#endif
  return std::memcmp(a, b, n * sizeof(float)) == 0;
}

#if D3D9_SSE2
// The SSE2 depth test of a gathered row by a depth function, null for a function without a
// vector comparison.
Rasteriser::RowTest rowTestBy(uint32_t func);

// Calls `by` with std::integral_constant<uint32_t, F>, F the depth function `func` for a row
// loop made for it: LESS, LESSEQUAL, GREATER, else GREATEREQUAL (the four of rowTestBy), and
// with kUntested, 0 (no test) for a func of 0.
template <bool kUntested, class By>
[[gnu::always_inline]] inline void byDepthFunc(uint32_t func, By&& by) {
  if constexpr (kUntested) {
    if (func == 0) return by(std::integral_constant<uint32_t, 0>{});
  }
  switch (func) {
    case D3DCMP_LESS:
      return by(std::integral_constant<uint32_t, D3DCMP_LESS>{});
    case D3DCMP_LESSEQUAL:
      return by(std::integral_constant<uint32_t, D3DCMP_LESSEQUAL>{});
    case D3DCMP_GREATER:
      return by(std::integral_constant<uint32_t, D3DCMP_GREATER>{});
    default:
      return by(std::integral_constant<uint32_t, D3DCMP_GREATEREQUAL>{});
  }
}
#endif

// The comparisons are false for NaN as well: such a vertex is not drawn.
inline bool drawable(const float* v) {
  return std::fabs(v[0]) <= kRasterLimit && std::fabs(v[1]) <= kRasterLimit;
}

}  // namespace

RowRange triangleRows(const float* a, const float* b, const float* c) {
  if (!drawable(a) || !drawable(b) || !drawable(c)) return {0, -1};
  const int64_t ya = snap(a[1]), yb = snap(b[1]), yc = snap(c[1]);
  return {firstCentre(std::min({ya, yb, yc})), lastCentre(std::max({ya, yb, yc}))};
}

SnappedPoint snapPoint(const float* v) { return {int32_t(snap(v[0])), int32_t(snap(v[1]))}; }

void Rasteriser::begin(PixelStage* stage, const MergeSetup* merge, const DepthSetup* depth,
                       uint32_t cullMode, const ClipRect& clip, const RowShare& share) {
  stage_ = stage;
  merge_ = merge;
  depth_ = depth;
  cull_ = cullMode;
  clip_ = clip;
  share_ = share;
  rowPlan_ = ShareRows::Plan(share);
  const ChannelMap& map = stage->channels();
  channelCount_ = map.count;
  stepped_ = map.stepped;
  // The samplers read the gradients of the first two channels of a coordinate set (a stage
  // samples at interpolated coordinates only sets it carries).
  gradientChannels_ = 0;
  for (const int32_t t : map.tex) {
    if (t >= 0) gradientChannels_ |= uint64_t(3) << t;
  }
  wide_ = simdLevel() == SimdLevel::Sse2;
  uniformStage_ = map.uniformWhenFlat;
  steppedRows_ = map.steppedRows;
  packDiffuse_ = wide_ && map.packsDiffuse ? map.diffuse : -1;
  shortRows_ = merge->direct && !merge->alphaTest;
  // A row cut short leaves its dead pixels unwritten, where the merge rewrites every pixel of a
  // span with a live one: the same only when the rewrite sets no bits.
  window_ = merge->wordOr == 0 ? map.window : ChannelMap::Window{};
  shortPacked_ = packDiffuse_ >= 0 && shortRows_ && window_.channel < 0;
  trimRows_ = merge->direct || (merge->words && merge->wordOr == 0);
  colourKnown_ = false;
  rowCount_ = 0;
  pos_ = 0;
  for (uint32_t c = 0; c < channelCount_; ++c) channelPtr_[c] = values_[c];
#if D3D9_SSE2
  rowTest_ = wide_ && depth->test ? rowTestBy(depth->func) : nullptr;
  // uniformRow() draws the rows when the depths are not tested or by a vector comparison.
  uniformRows_ = shortRows_ && wide_ &&
                 (!depth->test || depth->func == D3DCMP_LESS || depth->func == D3DCMP_LESSEQUAL ||
                  depth->func == D3DCMP_GREATER || depth->func == D3DCMP_GREATEREQUAL);
  hiddenTest_ =
      wide_ && depth->test && (depth->func == D3DCMP_LESS || depth->func == D3DCMP_LESSEQUAL);
#endif
  fetchDepths_ = depth->test ? depth->values : nullptr;
  depthPitch_ = depth->pitch;
  fetchTarget_ = merge->target->row(0);
  targetPitch_ = merge->target->pitch;
  targetBytes_ = merge->bytesPerPixel;
}

void Rasteriser::triangle(const float* a, const float* b, const float* c, SnappedPoint sa,
                          SnappedPoint sb, SnappedPoint sc) {
  const float* v[3] = {a, b, c};
  int64_t X[3] = {sa.x, sb.x, sc.x}, Y[3] = {sa.y, sb.y, sc.y};
  snapped(v, X, Y);
}

void Rasteriser::triangle(const float* va, const float* vb, const float* vc) {
  const float* v[3] = {va, vb, vc};
  int64_t X[3], Y[3];
#if D3D9_SSE2
  if (wide_) {
    // snap() of x and y at once: the same double steps, and a truncation into 32 bits, which
    // the snapped positions of drawable vertices (at most 2^28 steps) fit.
    const __m128 sign = _mm_set1_ps(-0.0f), limit = _mm_set1_ps(kRasterLimit);
    const __m128d half = _mm_set1_pd(0.5), steps = _mm_set1_pd(double(kSub));
    for (int i = 0; i < 3; ++i) {
      const __m128 p = loadTwo(v[i]);
      if ((_mm_movemask_ps(_mm_cmple_ps(_mm_andnot_ps(sign, p), limit)) & 3) != 3) return;
      const __m128d d = _mm_mul_pd(_mm_cvtps_pd(p), steps);
      const __m128d rounded = _mm_add_pd(d, _mm_or_pd(_mm_and_pd(d, _mm_set1_pd(-0.0)), half));
      const __m128i snapped = _mm_cvttpd_epi32(rounded);
      X[i] = _mm_cvtsi128_si32(snapped);
      Y[i] = _mm_cvtsi128_si32(_mm_shuffle_epi32(snapped, _MM_SHUFFLE(1, 1, 1, 1)));
    }
  } else
#endif
  {
    for (int i = 0; i < 3; ++i) {
      if (!drawable(v[i])) return;
      X[i] = snap(v[i][0]);
      Y[i] = snap(v[i][1]);
    }
  }
  snapped(v, X, Y);
}

[[gnu::always_inline]] inline void Rasteriser::snapped(const float* (&v)[3], int64_t (&X)[3],
                                                       int64_t (&Y)[3]) {
  int64_t cross = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (cross == 0) return;
  // With y pointing down, a positive cross product is a clockwise triangle on screen.
  const bool clockwise = cross > 0;
  if ((cull_ == D3DCULL_CW && clockwise) || (cull_ == D3DCULL_CCW && !clockwise)) return;
  if (!clockwise) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    cross = -cross;
  }
  const Edge edges[3] = {makeEdge(X[0], Y[0], X[1], Y[1]), makeEdge(X[1], Y[1], X[2], Y[2]),
                         makeEdge(X[2], Y[2], X[0], Y[0])};

  const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  // Most tiny triangles hold no pixel centre in their bounding box.
  const int64_t rowTop = std::max<int64_t>(firstCentre(minY), clip_.top);
  const int64_t rowLast = std::min<int64_t>(lastCentre(maxY), clip_.bottom - 1);
  if (rowTop > rowLast) return;
  const int64_t colFirst = std::max<int64_t>(firstCentre(minX), clip_.left);
  const int64_t colLast = std::min<int64_t>(lastCentre(maxX), clip_.right - 1);
  if (colFirst > colLast) return;
  // The first row is the first of this rasteriser's share; a triangle with none of its rows
  // in the share needs no planes.
  ShareRows rows(rowPlan_, rowTop);
  const int64_t rowFirst = rows.row();
  if (rowFirst > rowLast) return;
  const bool testCentres = colLast - colFirst < kTestedColumns;
#if D3D9_SSE2
  {
    // The depths and colours of the first row are fetched into the cache while the triangle is
    // set up: mostly not there yet, they are read soon after. (Rows of this share only.)
    const DepthSetup& d = *depth_;
    if (d.test) {
      _mm_prefetch(reinterpret_cast<const char*>(d.values + size_t(rowFirst) * d.pitch + colFirst),
                   _MM_HINT_T0);
    }
    _mm_prefetch(reinterpret_cast<const char*>(merge_->target->row(uint32_t(rowFirst)) +
                                               size_t(colFirst) * merge_->bytesPerPixel),
                 _MM_HINT_T0);
  }
#endif

  // Attribute planes over the snapped positions, in pixels, made when the first row with a
  // pixel is found: most small triangles cover no pixel centre at all. The vertices are taken in
  // one canonical order (by row, then column) so that the same triangle given in another order,
  // or from a strip or a fan, gets bit-identical planes. No two vertices share a position (the
  // cross product is not zero), so the order is one.
  Corners corners;
  auto planesNow = [&]() __attribute__((always_inline)) {
    // One key a vertex, its row above its column: |X| < 2^31 leaves the rows' order to the
    // upper bits.
    int64_t k[3] = {Y[0] * (int64_t(1) << 32) + X[0], Y[1] * (int64_t(1) << 32) + X[1],
                    Y[2] * (int64_t(1) << 32) + X[2]};
    int o[3] = {0, 1, 2};
    const auto sort = [&](int p, int q) {
      if (k[q] < k[p]) {
        std::swap(k[p], k[q]);
        std::swap(o[p], o[q]);
      }
    };
    sort(0, 1);
    sort(1, 2);
    sort(0, 1);
    const double x0 = double(X[o[0]]) / kSub, y0 = double(Y[o[0]]) / kSub;
    const double x1 = double(X[o[1]]) / kSub - x0, y1 = double(Y[o[1]]) / kSub - y0;
    const double x2 = double(X[o[2]]) / kSub - x0, y2 = double(Y[o[2]]) / kSub - y0;
    corners = {v[o[0]], v[o[1]], v[o[2]], x0, y0, x1, y1, x2, y2, x1 * y2 - x2 * y1};
    makeDepthPlanes(corners);
  };
  bool planes = false;
  // Wider triangles step each edge's bound down the rows, from the first row of each group of
  // the share.
  EdgeWalk walk;
  bool walking = false;
  while (rows.row() <= rowLast) {
    const int64_t py = rows.row();
    ColumnSpan span;
    if (testCentres) {
      span = spanByTesting(edges, py, colFirst, colLast);
    } else {
      if (!walking) walk.start(edges, Y, py);
      span = walk.span(colFirst, colLast);
    }
    const int64_t left = span.first, right = span.last;
    if (left <= right && !planes) {
      planesNow();
      planes = true;
#if D3D9_SSE2
      // Only triangles whose rows are all gathered are asked: the rows of the others (uniform
      // ones, short packed ones) cost about what the question does. The question needs the
      // depth plane alone: the channels' planes are made for the triangles it lets through.
      // The rows before the first one where a stored depth lets the box's least depth pass
      // have no pixel that passes: the gathered rows' loop leaves their depths untested.
      int64_t openRow = rows.row();
      if (hiddenTest_ && gathered_) {
        openRow = firstOpenRow(rows, colFirst, colLast, rowLast);
        if (openRow > rowLast) return;
      }
#endif
      makeChannelPlanes(corners);
      if (narrowed_) cutWindow(colFirst, colLast, rowFirst, rowLast);
#if D3D9_SSE2
      // The common triangle, all of whose rows are gathered, depth-tested by the draw's vector
      // comparison and narrower than a span, goes on in a loop of its own.
      if (gathered_ && rowTest_ && !narrowed_ && colLast - colFirst < int64_t(kChunk)) {
        // The depth function made part of the loop: rowTest_ is one of these four.
        const auto by = [&](auto func) __attribute__((always_inline)) {
          constexpr uint32_t kFunc = decltype(func)::value;
          if (testCentres) {
            gatheredRows<true, kFunc>(edges, Y, rows, walk, span, colFirst, colLast, rowLast,
                                      openRow);
          } else {
            gatheredRows<false, kFunc>(edges, Y, rows, walk, span, colFirst, colLast, rowLast,
                                       openRow);
          }
        };
        byDepthFunc<false>(depth_->func, by);
        flush();
        return;
      }
      // A uniform triangle whose rows all take shortUniformRow() or uniformRow() likewise.
      if (uniform_ && uniformRows_ && colLast - colFirst < int64_t(kChunk)) {
        // The depth function made part of the loop (0: not tested).
        const auto by = [&](auto func) __attribute__((always_inline)) {
          constexpr uint32_t kFunc = decltype(func)::value;
          if (testCentres) {
            uniformRows<true, kFunc>(edges, Y, rows, walk, span, colFirst, colLast, rowLast);
          } else {
            uniformRows<false, kFunc>(edges, Y, rows, walk, span, colFirst, colLast, rowLast);
          }
        };
        byDepthFunc<true>(depth_->test ? depth_->func : 0, by);
        return;
      }
#endif
    }
    // The row below is drawn next when it is a row of the triangle and of this share.
    const bool fetchBelow = py < rowLast && rows.belowIsMine();
    if (right - left < int64_t(kChunk)) {
      if (left <= right) addRow(int32_t(left), int32_t(py), uint32_t(right - left + 1), fetchBelow);
    } else {
      for (int64_t x = left; x <= right; x += kChunk) {
        addRow(int32_t(x), int32_t(py), uint32_t(std::min<int64_t>(kChunk, right - x + 1)),
               fetchBelow);
      }
    }
    walking = rows.next() && !testCentres;
    if (walking) walk.next();
  }
  flush();
}

// Made part of the set-up that calls it.
[[gnu::always_inline]] inline void Rasteriser::makeDepthPlanes(const Corners& k) {
  if (wide_ && channelCount_ == 4) {
    // A diffuse colour alone, the most common: its loops unrolled.
    planesFrom<true, 4>(k);
  } else if (wide_ && channelCount_ == 6) {
    // A diffuse colour and one pair of texture coordinates likewise.
    planesFrom<true, 6>(k);
  } else if (wide_) {
    planesFrom<true>(k);
  } else {
    planesFrom<false>(k);
  }
  // A triangle whose channels are all flat has one colour from such a stage: its rows are
  // depth-tested and merged without interpolating or shading them.
  uniform_ = uniformStage_ && flatBits_ == (uint64_t(1) << channelCount_) - 1;
  gathered_ = !uniform_ && !shortPacked_;
}

[[gnu::always_inline]] inline void Rasteriser::makeChannelPlanes(const Corners& k) {
#if D3D9_SSE2
  if (channelNeed_ != 0) {
    if (channelCount_ == 4) {
      channelPlanesFrom<4>(k);
    } else if (channelCount_ == 6) {
      channelPlanesFrom<6>(k);
    } else {
      channelPlanesFrom(k);
    }
  }
#endif
  if (uniform_) colour_ = uniformColour();
  perspective_ = !(k.p0[3] == k.p1[3] && k.p1[3] == k.p2[3]);
  // Where short rows take shortPackedRow(), most triangles have no other row: the batching of
  // the others is decided at the first of them.
  batchKnown_ = false;
  // Read at the first row with a pixel (cutWindow), before a later decideBatch() could set it.
  narrowed_ = false;
  if (!shortPacked_) decideBatch();
  // Short packed rows read the flat channels from flatValue_: such a triangle's flat values are
  // set out for the gathered rows at the first of them, with its batching.
  if (!uniform_ && !shortPacked_) flatValues();
}

void Rasteriser::flatValues() {
  // The pairs of channels interpolate() makes the row values of: those with a channel that is
  // not flat, at the bit of their first channel.
  const uint64_t varying = ~flatBits_ & ((uint64_t(1) << channelCount_) - 1);
  varyingPairs_ =
      (varying | varying >> 1) & 0x5555555555555555u & ((uint64_t(1) << (channelCount_ & ~1u)) - 1);
  // Nothing else writes a flat channel's index 0 while the triangle's rows are gathered: its
  // rows are shaded before the next triangle's planes are made.
  for (uint64_t m = flatBits_; m != 0; m &= m - 1) {
    const uint32_t c = uint32_t(__builtin_ctzll(m));
    values_[c][0] = flatValue_[c];
  }
}

void Rasteriser::flatBytes() {
  for (uint32_t c = 0; c < channelCount_; ++c) flat_[c] = flatBits_ >> c & 1;
}

void Rasteriser::decideBatch() {
  // Rows are batched where the pixel stages interpolate every pixel on its own: a span
  // without a gradient of 1/w is sampled by stepping from its first pixel, unless every
  // coordinate sampled or stepped is flat (the same at every pixel of every row). A stage that
  // steps each row from its own first pixel (ChannelMap::steppedRows) takes the rows of every
  // triangle without perspective together.
  const uint64_t channels = (uint64_t(1) << channelCount_) - 1;
  batch_ = float(planes_[kRhw].dx) != 0.0f || float(planes_[kRhw].dy) != 0.0f ||
           ((gradientChannels_ | stepped_) & ~flatBits_ & channels) == 0;
  narrowed_ = batch_ && window_.channel >= 0;
  if (steppedRows_ && !perspective_) batch_ = true;
  batchKnown_ = true;
}

template <bool kWide, uint32_t kCount>
void Rasteriser::planesFrom(const Corners& k) {
  const float *p0 = k.p0, *p1 = k.p1, *p2 = k.p2;
  const double x0 = k.x0, y0 = k.y0, x1 = k.x1, y1 = k.y1, x2 = k.x2, y2 = k.y2, det = k.det;
  // A count of channels known when compiled (kCount) unrolls the loops over them.
  // A value equal at the three vertices is the same over the whole triangle, with or without
  // perspective (then only value x rhw varies): the channel is flat.
  const uint32_t channelCount = kCount ? kCount : channelCount_;
  uint32_t c = 0;
  uint64_t flatBits = 0;
#if D3D9_SSE2
  if constexpr (kWide) {
    // Two channels at a time: a vertex ends after its last channel, so a pair never reads past
    // it. The scalar loop's operations, in its order.
    const __m128 w0 = _mm_set1_ps(p0[3]), w1 = _mm_set1_ps(p1[3]), w2 = _mm_set1_ps(p2[3]);
    const __m128 sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f), part = _mm_set1_ps(1e-6f);
    // Which lanes of a (the first vertex's values) b and e lie within the scalar loop's
    // tolerance of. std::max(1, |a|) is 1 < |a| ? |a| : 1, which maxps gives, NaN included.
    const auto flatLanes = [&](__m128 a, __m128 b, __m128 e) {
      const __m128 tolerance = _mm_mul_ps(part, _mm_max_ps(_mm_andnot_ps(sign, a), one));
      return _mm_movemask_ps(
          _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(sign, _mm_sub_ps(b, a)), tolerance),
                     _mm_cmple_ps(_mm_andnot_ps(sign, _mm_sub_ps(e, a)), tolerance)));
    };
    for (; c + 4 <= channelCount; c += 4) {
      // Four channels at a time (a colour), the same steps as the pairs below.
      const __m128 a = _mm_div_ps(_mm_loadu_ps(p0 + kScreenFloats + c), w0);
      const __m128 b = _mm_div_ps(_mm_loadu_ps(p1 + kScreenFloats + c), w1);
      const __m128 e = _mm_div_ps(_mm_loadu_ps(p2 + kScreenFloats + c), w2);
      const int flat = flatLanes(a, b, e);
      // A byte of 0 or 1 for each of the four; a triangle of short packed rows reads flatBits_
      // and gets its bytes at its first row gathered, if any (flatBytes()).
      const uint32_t bytes = uint32_t(flat & 1) | uint32_t(flat & 2) << 7 |
                             uint32_t(flat & 4) << 14 | uint32_t(flat & 8) << 21;
      if (!shortPacked_) std::memcpy(flat_ + c, &bytes, 4);
      flatBits |= uint64_t(flat) << c;
      _mm_storeu_ps(flatValue_ + c, a);
    }
    for (; c + 2 <= channelCount; c += 2) {
      const __m128 a = _mm_div_ps(loadTwo(p0 + kScreenFloats + c), w0);
      const __m128 b = _mm_div_ps(loadTwo(p1 + kScreenFloats + c), w1);
      const __m128 e = _mm_div_ps(loadTwo(p2 + kScreenFloats + c), w2);
      const int flat = flatLanes(a, b, e);
      if (!shortPacked_) {
        flat_[c] = flat & 1;
        flat_[c + 1] = flat >> 1 & 1;
      }
      flatBits |= uint64_t(flat & 3) << c;
      _mm_storel_pi(reinterpret_cast<__m64*>(flatValue_ + c), a);
    }
  }
#endif
  for (; c < channelCount; ++c) {
    const uint32_t j = kScreenFloats + c;
    const float a = p0[j] / p0[3], b = p1[j] / p1[3], e = p2[j] / p2[3];
    const float tolerance = 1e-6f * std::max(1.0f, std::fabs(a));
    flat_[c] = std::fabs(b - a) <= tolerance && std::fabs(e - a) <= tolerance;
    flatBits |= uint64_t(flat_[c]) << c;
    flatValue_[c] = a;
  }
  // Planes of the values from 2 (depth, rhw, then the channels) that are needed: a flat channel
  // is read as its one value, and needs its plane only for the gradients of a texture
  // coordinate. Both loops make the same planes. Bit j - 2 of `need` stands for value j.
  flatBits_ = flatBits;
  const uint64_t channels = (uint64_t(1) << channelCount) - 1;
  uint64_t need = 3 | ((~flatBits | gradientChannels_) & channels) << 2;
  // Values are taken in neighbouring pairs (depth and rhw, then the channels from the first):
  // the partner of a value needed gets its plane too, which SSE2 makes in the same division.
  need |= (need & 0x5555555555555555u) << 1 | (need & 0xAAAAAAAAAAAAAAAAu) >> 1;
  need &= (uint64_t(1) << (2 + channelCount)) - 1;
  auto plane = [&](uint32_t k) {
    const float a0 = p0[k], a1 = p1[k], a2 = p2[k];
    const double d1 = double(a1) - a0, d2 = double(a2) - a0;
    const double dx = (d1 * y2 - d2 * y1) / det;
    const double dy = (d2 * x1 - d1 * x2) / det;
    planes_[k - 2] = Plane{double(a0) - dx * x0 - dy * y0, dx, dy};
    if (k < kScreenFloats) return;
    gradX_[k - kScreenFloats] = float(dx);
    gradY_[k - kScreenFloats] = float(dy);
  };
  channelNeed_ = 0;
#if D3D9_SSE2
  if constexpr (kWide) {
    // Depth and rhw here, in the lanes of doubles as channelPlanesFrom() makes the channels'
    // pairs; the channels' planes are left to it (channelNeed_).
    pairPlanes(k, 2);
    channelNeed_ = need >> 2;
    need = 0;
  }
#endif
  for (; need != 0; need &= need - 1) plane(2 + uint32_t(__builtin_ctzll(need)));
}

#if D3D9_SSE2
[[gnu::always_inline]] inline void Rasteriser::pairPlanes(const Corners& k, uint32_t j) {
  // The pair's two values in the lanes of doubles, the scalar steps in the same order (rhw
  // without perspective gets zeros of the sign of its numerators and det).
  const __m128d X0 = _mm_set1_pd(k.x0), Y0 = _mm_set1_pd(k.y0), X1 = _mm_set1_pd(k.x1);
  const __m128d Y1 = _mm_set1_pd(k.y1), X2 = _mm_set1_pd(k.x2), Y2 = _mm_set1_pd(k.y2);
  const __m128d D = _mm_set1_pd(k.det);
  const __m128d a0 = _mm_cvtps_pd(loadTwo(k.p0 + j));
  const __m128d d1 = _mm_sub_pd(_mm_cvtps_pd(loadTwo(k.p1 + j)), a0);
  const __m128d d2 = _mm_sub_pd(_mm_cvtps_pd(loadTwo(k.p2 + j)), a0);
  const __m128d dx = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(d1, Y2), _mm_mul_pd(d2, Y1)), D);
  const __m128d dy = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(d2, X1), _mm_mul_pd(d1, X2)), D);
  const __m128d base = _mm_sub_pd(_mm_sub_pd(a0, _mm_mul_pd(dx, X0)), _mm_mul_pd(dy, Y0));
  // The two planes, base dx dy each, in three stores.
  static_assert(sizeof(Plane) == 3 * sizeof(double));
  double* out = reinterpret_cast<double*>(planes_ + (j - 2));
  _mm_storeu_pd(out, _mm_unpacklo_pd(base, dx));
  _mm_storeu_pd(out + 2, _mm_shuffle_pd(dy, base, 2));
  _mm_storeu_pd(out + 4, _mm_unpackhi_pd(dx, dy));
  if (j < kScreenFloats) return;
  _mm_storel_pi(reinterpret_cast<__m64*>(gradX_ + (j - kScreenFloats)), _mm_cvtpd_ps(dx));
  _mm_storel_pi(reinterpret_cast<__m64*>(gradY_ + (j - kScreenFloats)), _mm_cvtpd_ps(dy));
}

template <uint32_t kCount>
void Rasteriser::channelPlanesFrom(const Corners& k) {
  // The channels' planes that planesFrom() left (channelNeed_, bit c for channel c), two
  // values at a time as there.
  const uint32_t channelCount = kCount ? kCount : channelCount_;
  uint64_t need = channelNeed_;
#pragma GCC unroll 4
  for (uint32_t c = 0; c + 1 < channelCount; c += 2) {
    if ((need >> c & 3) != 0) pairPlanes(k, kScreenFloats + c);
  }
  // The last value when their count is odd.
  if (channelCount & 1 && need >> (channelCount - 1) & 1) {
    // Its dx and dy in the two lanes of one division, each lane the scalar steps (d1 y2 - d2
    // y1 and d2 x1 - d1 x2).
    const uint32_t j = kScreenFloats + channelCount - 1;
    const float a0 = k.p0[j];
    const double d1 = double(k.p1[j]) - a0, d2 = double(k.p2[j]) - a0;
    const __m128d left = _mm_mul_pd(_mm_set_pd(d2, d1), _mm_set_pd(k.x1, k.y2));
    const __m128d right = _mm_mul_pd(_mm_set_pd(d1, d2), _mm_set_pd(k.x2, k.y1));
    const __m128d q = _mm_div_pd(_mm_sub_pd(left, right), _mm_set1_pd(k.det));
    const double dx = _mm_cvtsd_f64(q), dy = _mm_cvtsd_f64(_mm_unpackhi_pd(q, q));
    planes_[j - 2] = Plane{double(a0) - dx * k.x0 - dy * k.y0, dx, dy};
    gradX_[j - kScreenFloats] = float(dx);
    gradY_[j - kScreenFloats] = float(dy);
  }
}
#endif

namespace {

// The per-pixel interpolation of a span, in plain loops and in SSE2 loops four pixels at a time
// that perform the same float operations in the same order (so the same bits). The SSE2 loops
// fill whole groups of four: the rasteriser's arrays hold kMaxSpan values, a multiple of four,
// and what lies past `count` is never read.
template <bool kWide>
struct SpanLoops {
  // out[i] = base + step x (x + i)
  static void ramp(float base, float step, int32_t x, uint32_t count, float* out) {
    for (uint32_t i = 0; i < count; ++i) out[i] = base + step * float(x + int32_t(i));
  }
  // out[i] = 1 / (base + step x (x + i))
  static void reciprocalRamp(float base, float step, int32_t x, uint32_t count, float* out) {
    for (uint32_t i = 0; i < count; ++i) out[i] = 1.0f / (base + step * float(x + int32_t(i)));
  }
  // out[i] = (base + step x (x + i)) x w[i]
  static void weightedRamp(float base, float step, int32_t x, uint32_t count, const float* w,
                           float* out) {
    for (uint32_t i = 0; i < count; ++i) out[i] = (base + step * float(x + int32_t(i))) * w[i];
  }
  // out[i] = (base + step x (x + i)) x w
  static void scaledRamp(float base, float step, int32_t x, uint32_t count, float w, float* out) {
    for (uint32_t i = 0; i < count; ++i) out[i] = (base + step * float(x + int32_t(i))) * w;
  }
  // live[i] = pass(z[i], depth[i]); answers how many pass.
  template <class Pass>
  static uint32_t test(const float* z, const float* depth, uint32_t count, uint8_t* live,
                       Pass pass) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const bool ok = pass(z[i], depth[i]);
      live[i] = ok;
      n += ok;
    }
    return n;
  }
  // The depth test by a D3DCMP function: one loop per comparison, so that the test is not a
  // call per pixel. `readable` floats of the depth row from `depth` on may be read (count or
  // more).
  static uint32_t depthTest(uint32_t func, const float* z, const float* depth, uint32_t count,
                            uint32_t readable, uint8_t* live) {
    (void)readable;
    switch (func) {
      case D3DCMP_LESS:
        return test(z, depth, count, live, [](float a, float b) { return a < b; });
      case D3DCMP_LESSEQUAL:
        return test(z, depth, count, live, [](float a, float b) { return a <= b; });
      case D3DCMP_GREATER:
        return test(z, depth, count, live, [](float a, float b) { return a > b; });
      case D3DCMP_GREATEREQUAL:
        return test(z, depth, count, live, [](float a, float b) { return a >= b; });
      default:
        return test(z, depth, count, live,
                    [func](float a, float b) { return compare(func, a, b); });
    }
  }
};

#if D3D9_SSE2
// Bytes 0 or 1 for each of four lanes, by a comparison's movemask bits.
constexpr uint32_t kLiveBytes[16] = {
    0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001, 0x00010100, 0x00010101,
    0x01000000, 0x01000001, 0x01000100, 0x01000101, 0x01010000, 0x01010001, 0x01010100, 0x01010101};

// Calls `f` with the vector comparison of a depth function that has one (false for NaN, as
// compare() is) and answers true; false, without calling it, for the other functions.
template <class F>
[[gnu::always_inline]] inline bool withDepthPass(uint32_t func, F&& f) {
  switch (func) {
    case D3DCMP_LESS:
      f([](__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); });
      return true;
    case D3DCMP_LESSEQUAL:
      f([](__m128 a, __m128 b) { return _mm_cmple_ps(a, b); });
      return true;
    case D3DCMP_GREATER:
      f([](__m128 a, __m128 b) { return _mm_cmpgt_ps(a, b); });
      return true;
    case D3DCMP_GREATEREQUAL:
      f([](__m128 a, __m128 b) { return _mm_cmpge_ps(a, b); });
      return true;
    default:
      return false;
  }
}

template <>
struct SpanLoops<true> {
  static __m128i columns(int32_t x) {
    return _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3));
  }
  static void ramp(float base, float step, int32_t x, uint32_t count, float* out) {
    const __m128 b = _mm_set1_ps(base), d = _mm_set1_ps(step);
    __m128i xs = columns(x);
    for (uint32_t i = 0; i < count; i += 4, xs = _mm_add_epi32(xs, _mm_set1_epi32(4))) {
      _mm_storeu_ps(out + i, _mm_add_ps(b, _mm_mul_ps(d, _mm_cvtepi32_ps(xs))));
    }
  }
  static void reciprocalRamp(float base, float step, int32_t x, uint32_t count, float* out) {
    const __m128 b = _mm_set1_ps(base), d = _mm_set1_ps(step), one = _mm_set1_ps(1.0f);
    __m128i xs = columns(x);
    for (uint32_t i = 0; i < count; i += 4, xs = _mm_add_epi32(xs, _mm_set1_epi32(4))) {
      _mm_storeu_ps(out + i, _mm_div_ps(one, _mm_add_ps(b, _mm_mul_ps(d, _mm_cvtepi32_ps(xs)))));
    }
  }
  static void weightedRamp(float base, float step, int32_t x, uint32_t count, const float* w,
                           float* out) {
    const __m128 b = _mm_set1_ps(base), d = _mm_set1_ps(step);
    __m128i xs = columns(x);
    for (uint32_t i = 0; i < count; i += 4, xs = _mm_add_epi32(xs, _mm_set1_epi32(4))) {
      const __m128 v = _mm_add_ps(b, _mm_mul_ps(d, _mm_cvtepi32_ps(xs)));
      _mm_storeu_ps(out + i, _mm_mul_ps(v, _mm_loadu_ps(w + i)));
    }
  }
  static void scaledRamp(float base, float step, int32_t x, uint32_t count, float w, float* out) {
    const __m128 b = _mm_set1_ps(base), d = _mm_set1_ps(step), ws = _mm_set1_ps(w);
    __m128i xs = columns(x);
    for (uint32_t i = 0; i < count; i += 4, xs = _mm_add_epi32(xs, _mm_set1_epi32(4))) {
      const __m128 v = _mm_add_ps(b, _mm_mul_ps(d, _mm_cvtepi32_ps(xs)));
      _mm_storeu_ps(out + i, _mm_mul_ps(v, ws));
    }
  }
  // The depth surface is read only up to `readable`: the last pixels past a group of four are
  // tested as a group when the row holds four values from them, else one by one; what lies
  // past `count` counts as failing.
  template <class Pass>
  static uint32_t test(const float* z, const float* depth, uint32_t count, uint32_t readable,
                       uint8_t* live, Pass pass) {
    // How many of four lanes are 1, by the comparison's bits.
    static constexpr uint8_t kCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    uint32_t n = 0, i = 0;
    for (; i + 4 <= count; i += 4) {
      const int bits = _mm_movemask_ps(pass(_mm_loadu_ps(z + i), _mm_loadu_ps(depth + i)));
      std::memcpy(live + i, &kLiveBytes[bits], 4);
      n += kCount[bits];
    }
    if (i < count && i + 4 <= readable) {
      const int bits = _mm_movemask_ps(pass(_mm_loadu_ps(z + i), _mm_loadu_ps(depth + i))) &
                       ((1 << (count - i)) - 1);
      std::memcpy(live + i, &kLiveBytes[bits], 4);
      return n + kCount[bits];
    }
    for (; i < count; ++i) {
      const int bits = _mm_movemask_ps(pass(_mm_set_ss(z[i]), _mm_set_ss(depth[i]))) & 1;
      live[i] = uint8_t(bits);
      n += uint32_t(bits);
    }
    return n;
  }
  // ramp() and test() in one pass: each group's depths are stored and compared while they are
  // in registers. The same values and the same comparisons; answers the index past the last
  // pixel that passed (0: none did).
  template <class Pass>
  [[gnu::always_inline]] static uint32_t rampTest(float base, float step, int32_t x, uint32_t count,
                                                  const float* depth, uint32_t readable, float* z,
                                                  uint8_t* live, Pass pass) {
    const __m128 b = _mm_set1_ps(base), d = _mm_set1_ps(step);
    __m128i xs = columns(x);
    // The last group with a pixel that passed: its comparison's bits and its index.
    int last = 0;
    uint32_t lastAt = 0;
    const auto end = [&] { return last == 0 ? 0 : lastAt + 32 - uint32_t(__builtin_clz(last)); };
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4, xs = _mm_add_epi32(xs, _mm_set1_epi32(4))) {
      const __m128 zs = _mm_add_ps(b, _mm_mul_ps(d, _mm_cvtepi32_ps(xs)));
      _mm_storeu_ps(z + i, zs);
      const int bits = _mm_movemask_ps(pass(zs, _mm_loadu_ps(depth + i)));
      std::memcpy(live + i, &kLiveBytes[bits], 4);
      if (bits != 0) {
        last = bits;
        lastAt = i;
      }
    }
    if (i == count) return end();
    const __m128 zs = _mm_add_ps(b, _mm_mul_ps(d, _mm_cvtepi32_ps(xs)));
    _mm_storeu_ps(z + i, zs);
    if (i + 4 <= readable) {
      const int bits =
          _mm_movemask_ps(pass(zs, _mm_loadu_ps(depth + i))) & ((1 << (count - i)) - 1);
      std::memcpy(live + i, &kLiveBytes[bits], 4);
      if (bits != 0) {
        last = bits;
        lastAt = i;
      }
      return end();
    }
    for (; i < count; ++i) {
      const int bits = _mm_movemask_ps(pass(_mm_set_ss(z[i]), _mm_set_ss(depth[i]))) & 1;
      live[i] = uint8_t(bits);
      if (bits != 0) {
        last = 1;
        lastAt = i;
      }
    }
    return end();
  }
  // The depths of a row (ramp) and their test by a D3DCMP function (depthTest) at once; answers
  // the index past the last pixel that passed (0: none did).
  [[gnu::always_inline]] static uint32_t rampDepthTest(uint32_t func, float base, float step,
                                                       int32_t x, uint32_t count,
                                                       const float* depth, uint32_t readable,
                                                       float* z, uint8_t* live) {
    uint32_t end = 0;
    if (withDepthPass(
            func, [&](auto pass) __attribute__((always_inline)) {
              end = rampTest(base, step, x, count, depth, readable, z, live, pass);
            })) {
      return end;
    }
    ramp(base, step, x, count, z);
    return SpanLoops<false>::depthTest(func, z, depth, count, readable, live) != 0
               ? liveEnd(live, count)
               : 0;
  }
  // The comparisons are false for NaN, as the scalar ones are.
  static uint32_t depthTest(uint32_t func, const float* z, const float* depth, uint32_t count,
                            uint32_t readable, uint8_t* live) {
    uint32_t passed = 0;
    if (withDepthPass(func,
                      [&](auto pass) { passed = test(z, depth, count, readable, live, pass); })) {
      return passed;
    }
    return SpanLoops<false>::depthTest(func, z, depth, count, readable, live);
  }
};

// SpanLoops<true>::rampDepthTest() by one of the functions that have a vector comparison,
// chosen once a draw (Rasteriser::rowTest_): a row's values go in registers, not through a
// closure, and no row looks at the function again.
template <uint32_t kFunc>
[[gnu::noinline]] uint32_t rampDepthTestBy(float base, float step, int32_t x, uint32_t count,
                                           const float* depth, uint32_t readable, float* z,
                                           uint8_t* live) {
  return SpanLoops<true>::rampDepthTest(kFunc, base, step, x, count, depth, readable, z, live);
}

Rasteriser::RowTest rowTestBy(uint32_t func) {
  switch (func) {
    case D3DCMP_LESS:
      return &rampDepthTestBy<D3DCMP_LESS>;
    case D3DCMP_LESSEQUAL:
      return &rampDepthTestBy<D3DCMP_LESSEQUAL>;
    case D3DCMP_GREATER:
      return &rampDepthTestBy<D3DCMP_GREATER>;
    case D3DCMP_GREATEREQUAL:
      return &rampDepthTestBy<D3DCMP_GREATEREQUAL>;
    default:
      return nullptr;
  }
}
#else
template <>
struct SpanLoops<true> : SpanLoops<false> {};
#endif

}  // namespace

uint32_t Rasteriser::uniformColour() {
  const size_t bytes = channelCount_ * sizeof(float);
  if (colourKnown_ && sameBits(colourValues_, flatValue_, channelCount_)) return colour_;
  std::memcpy(colourValues_, flatValue_, bytes);
  colourKnown_ = true;
  for (uint32_t c = 0; c < channelCount_; ++c) values_[c][0] = flatValue_[c];
  // Every channel is flat: the flags, which a triangle of short packed rows leaves, all set.
  std::memset(flat_, 1, channelCount_);
  uint8_t live = 1;
  const float w = 1.0f;
  const SpanRow row{0, 0, 0, 1};
  // clang-format off
  const PixelSpan span{0,           0,      1,      &live,  &w,
                       channelPtr_, flat_,  gradX_, gradY_, 0.0f,
                       0.0f,        &row,   1};
  // clang-format on
  // The stage may work in groups of four words: the colours' array holds them.
  stage_->shade(span, colours_);
  return colours_[0];
}

void Rasteriser::shortUniformRow(int32_t x, int32_t y, uint32_t count) {
  // SpanLoops::ramp's value and depthTest's comparison (the SSE2 ones give the same), then the
  // direct merge of a live pixel: its depth written when depth writes are on, its colour word.
  const float zRow = float(planes_[kDepth].base + planes_[kDepth].dy * y),
              zdx = float(planes_[kDepth].dx);
  const DepthSetup& d = *depth_;
  float* depthRow = d.test ? d.values + size_t(y) * d.pitch + x : nullptr;
  uint8_t* dst = merge_->target->row(uint32_t(y)) + size_t(x) * 4;
  const uint32_t word = colour_ | merge_->directOr;
  for (uint32_t i = 0; i < count; ++i) {
    const float z = zRow + zdx * float(x + int32_t(i));
    if (d.test) {
      if (!compare(d.func, z, depthRow[i])) continue;
      if (d.write) depthRow[i] = z;
    }
    std::memcpy(dst + size_t(i) * 4, &word, 4);
  }
}

#if D3D9_SSE2
bool Rasteriser::uniformRow(int32_t x, int32_t y, uint32_t count) {
  const DepthSetup& d = *depth_;
  if (!d.test) {
    uniformGroups<false>(x, y, count, [](__m128 a, __m128) { return a; });
    return true;
  }
  return withDepthPass(d.func, [&](auto pass) { uniformGroups<true>(x, y, count, pass); });
}

namespace {

// The groups of a uniform triangle's row of `count` pixels from column x: depthRow()'s ramp
// (zRow + zdx x), then for each group of four the merger's direct loop: the live pixels' depths
// when depths are written, and their colour word; the dead ones keep their bits. The last
// pixels one by one, as Rasteriser::shortUniformRow() draws them. `depths` and `dst`: the
// row's first depth (when tested or written) and pixel.
template <bool kTest, class Pass>
[[gnu::always_inline]] inline void uniformGroupsOf(float zRow, float zdx, int32_t x, uint32_t count,
                                                   float* depths, bool write, uint8_t* dst,
                                                   uint32_t word, uint32_t func, Pass pass) {
  const __m128i words = _mm_set1_epi32(int(word));
  const __m128 base = _mm_set1_ps(zRow), step = _mm_set1_ps(zdx);
  __m128i xs = SpanLoops<true>::columns(x);
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4, xs = _mm_add_epi32(xs, _mm_set1_epi32(4))) {
    const __m128 z = _mm_add_ps(base, _mm_mul_ps(step, _mm_cvtepi32_ps(xs)));
    __m128i* const to = reinterpret_cast<__m128i*>(dst + size_t(i) * 4);
    if constexpr (kTest) {
      const __m128 old = _mm_loadu_ps(depths + i);
      const __m128 keep = pass(z, old);
      const int lives = _mm_movemask_ps(keep);
      if (lives == 0) continue;
      if (lives != 0xF) {
        if (write) {
          _mm_storeu_ps(depths + i, _mm_or_ps(_mm_and_ps(keep, z), _mm_andnot_ps(keep, old)));
        }
        const __m128i k = _mm_castps_si128(keep);
        _mm_storeu_si128(
            to, _mm_or_si128(_mm_and_si128(k, words), _mm_andnot_si128(k, _mm_loadu_si128(to))));
        continue;
      }
    }
    if (write) _mm_storeu_ps(depths + i, z);
    _mm_storeu_si128(to, words);
  }
  for (; i < count; ++i) {
    const float z = zRow + zdx * float(x + int32_t(i));
    if (kTest && !compare(func, z, depths[i])) continue;
    if (write) depths[i] = z;
    std::memcpy(dst + size_t(i) * 4, &word, 4);
  }
}

}  // namespace

template <bool kTest, class Pass>
[[gnu::always_inline]] inline void Rasteriser::uniformGroups(int32_t x, int32_t y, uint32_t count,
                                                             Pass pass) {
  const DepthSetup& d = *depth_;
  const bool write = d.write;
  const float zRow = float(planes_[kDepth].base + planes_[kDepth].dy * y),
              zdx = float(planes_[kDepth].dx);
  float* const depths = kTest || write ? d.values + size_t(y) * d.pitch + x : nullptr;
  uint8_t* const dst = merge_->target->row(uint32_t(y)) + size_t(x) * 4;
  uniformGroupsOf<kTest>(zRow, zdx, x, count, depths, write, dst, colour_ | merge_->directOr,
                         d.func, pass);
}

// Made part of addRow(), its only caller, for the rows of one to four pixels that most small
// triangles have.
[[gnu::always_inline]] inline void Rasteriser::shortPackedRow(int32_t x, int32_t y,
                                                              uint32_t count) {
  const __m128 xs = _mm_cvtepi32_ps(SpanLoops<true>::columns(x));
  const DepthSetup& d = *depth_;
  float* const depthRow = d.test || d.write ? d.values + size_t(y) * d.pitch + x : nullptr;
  // Bit i for a pixel drawn.
  int live = (1 << count) - 1;
  float zs[4];
  if (d.test || d.write) {
    // depthRow(): the ramp, and rampDepthTest's comparisons, which read four depths where the
    // row holds them and the pixels one by one where it does not.
    const float zRow = float(planes_[kDepth].base + planes_[kDepth].dy * y),
                zdx = float(planes_[kDepth].dx);
    const __m128 z = _mm_add_ps(_mm_set1_ps(zRow), _mm_mul_ps(_mm_set1_ps(zdx), xs));
    _mm_storeu_ps(zs, z);
    if (d.test) {
      const auto test = [&](auto pass) {
        if (d.pitch - uint32_t(x) >= 4) return _mm_movemask_ps(pass(z, _mm_loadu_ps(depthRow)));
        int bits = 0;
        for (uint32_t i = 0; i < count; ++i) {
          bits |= (_mm_movemask_ps(pass(_mm_set_ss(zs[i]), _mm_set_ss(depthRow[i]))) & 1) << i;
        }
        return bits;
      };
      if (!withDepthPass(d.func, [&](auto pass) { live &= test(pass); })) {
        for (uint32_t i = 0; i < count; ++i) {
          if (!compare(d.func, zs[i], depthRow[i])) live &= ~(1 << i);
        }
      }
      if (live == 0) return;
    }
  }
  // interpolate(): w on the row, each diffuse channel's ramp weighted by it (its one value when
  // flat), the row's value and step made in doubles as there, then packGroup.
  const float fy = float(y);
  const float rhwRow = float(planes_[kRhw].base + planes_[kRhw].dy * y),
              rhwdx = float(planes_[kRhw].dx);
  const __m128 w =
      perspective_ ? _mm_div_ps(_mm_set1_ps(1.0f),
                                _mm_add_ps(_mm_set1_ps(rhwRow), _mm_mul_ps(_mm_set1_ps(rhwdx), xs)))
                   : _mm_set1_ps(1.0f / rhwRow);
  const __m128d Y = _mm_set1_pd(double(fy));
  __m128 rgba[4];
#pragma GCC unroll 2
  for (uint32_t k = 0; k < 4; k += 2) {
    const uint32_t c = uint32_t(packDiffuse_) + k;
    const Plane* p = planes_ + kChannels + c;
    const __m128d base = _mm_loadh_pd(_mm_load_sd(&p[0].base), &p[1].base);
    const __m128d dy = _mm_loadh_pd(_mm_load_sd(&p[0].dy), &p[1].dy);
    const __m128d dx = _mm_loadh_pd(_mm_load_sd(&p[0].dx), &p[1].dx);
    const __m128 rows = _mm_cvtpd_ps(_mm_add_pd(base, _mm_mul_pd(dy, Y)));
    const __m128 steps = _mm_cvtpd_ps(dx);
#pragma GCC unroll 2
    for (uint32_t j = 0; j < 2; ++j) {
      if (flatBits_ >> (c + j) & 1) {
        rgba[k + j] = _mm_set1_ps(flatValue_[c + j]);
        continue;
      }
      const __m128 row = j == 0 ? _mm_shuffle_ps(rows, rows, _MM_SHUFFLE(0, 0, 0, 0))
                                : _mm_shuffle_ps(rows, rows, _MM_SHUFFLE(1, 1, 1, 1));
      const __m128 step = j == 0 ? _mm_shuffle_ps(steps, steps, _MM_SHUFFLE(0, 0, 0, 0))
                                 : _mm_shuffle_ps(steps, steps, _MM_SHUFFLE(1, 1, 1, 1));
      rgba[k + j] = _mm_mul_ps(_mm_add_ps(row, _mm_mul_ps(step, xs)), w);
    }
  }
  uint32_t words[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(words),
                   _mm_or_si128(packGroup(rgba[0], rgba[1], rgba[2], rgba[3]),
                                _mm_set1_epi32(int(merge_->directOr))));
  // The merger's direct loop: a live pixel's depth when depths are written, its word.
  uint8_t* dst = merge_->target->row(uint32_t(y)) + size_t(x) * 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (!(live >> i & 1)) continue;
    if (d.write) depthRow[i] = zs[i];
    std::memcpy(dst + size_t(i) * 4, &words[i], 4);
  }
}
#endif

// Made part of the row loop of triangle(), its only caller: most rows take the gathered path,
// which then costs no call of its own.
[[gnu::always_inline]] inline void Rasteriser::addRow(int32_t x, int32_t y, uint32_t count,
                                                      bool fetchBelow) {
#if D3D9_SSE2
  // The next row of a triangle mostly covers the same columns: its depths and colours are
  // fetched into the cache while this row is drawn. Only when that row is this rasteriser's
  // (in the same group of its share): rows of other groups are other threads' to write, and
  // fetching them takes their lines from under those threads. (The triangle's rows end inside
  // the clip rectangle, so the row below lies in it.)
  if (fetchBelow) {
    fetchRowBelow(fetchDepths_, depthPitch_, fetchTarget_, targetPitch_, targetBytes_, x, y, count);
  }
#else
  (void)fetchBelow;
#endif
  if (gathered_) {
    gatherRow(x, y, count);
  } else {
    otherRow(x, y, count);
  }
}

#if D3D9_SSE2
namespace {

// The rows of a triangle from the one `rows` is at, whose columns are `span`, to `rowLast`, as
// triangle()'s row loop finds them: row(x, y, count, fetchBelow) for each row with a pixel,
// fetchBelow when the row below is the triangle's and this share's. The columns by testing each
// centre (kTesting) or by the walk, which goes on from where it is (on the current row, or not
// started).
template <bool kTesting, class Row>
[[gnu::always_inline]] inline void eachRow(const Edge (&edges)[3], const int64_t (&Y)[3],
                                           ShareRows& rows, EdgeWalk& walk, ColumnSpan span,
                                           int64_t colFirst, int64_t colLast, int64_t rowLast,
                                           Row&& row) {
  for (;;) {
    const int64_t py = rows.row();
    if (span.first <= span.last) {
      row(int32_t(span.first), int32_t(py), uint32_t(span.last - span.first + 1),
          py < rowLast && rows.belowIsMine());
    }
    const bool below = rows.next();
    if (rows.row() > rowLast) return;
    if constexpr (kTesting) {
      (void)below;
      span = spanByTesting(edges, rows.row(), colFirst, colLast);
    } else {
      if (below) {
        walk.next();
      } else {
        walk.start(edges, Y, rows.row());
      }
      span = walk.span(colFirst, colLast);
    }
  }
}

}  // namespace

template <bool kTesting, uint32_t kFunc>
[[gnu::noinline]] void Rasteriser::gatheredRows(const Edge (&edges)[3], const int64_t (&Y)[3],
                                                ShareRows rows, const EdgeWalk& from,
                                                ColumnSpan span, int64_t colFirst, int64_t colLast,
                                                int64_t rowLast, int64_t openRow) {
  // What addRow(), gatherRow() and depthRow() read from the draw and the triangle, once.
  const DepthSetup& d = *depth_;
  const float* const depths = d.values;
  // These rows are depth-tested: the row below always has depths to fetch.
  if (depths == nullptr) __builtin_unreachable();
  const size_t pitch = d.pitch;
  const double zBase = planes_[kDepth].base, zdy = planes_[kDepth].dy;
  const float zdx = float(planes_[kDepth].dx);
  const uint8_t* const target = fetchTarget_;
  const size_t targetPitch = targetPitch_, targetBytes = targetBytes_;
  const bool trim = trimRows_, batch = batch_;
  EdgeWalk walk;
  if constexpr (!kTesting) walk = from;
  eachRow<kTesting>(
      edges, Y, rows, walk, span, colFirst, colLast, rowLast,
      [&](int32_t x, int32_t y, uint32_t count, bool fetchBelow) __attribute__((always_inline)) {
        if (y < openRow) {
          // No pixel of this row passes (firstOpenRow), as its depth test would find: the
          // rows gathered before it are shaded where they would be.
          if (pos_ + ((count + 3) & ~3u) > kChunk) flush();
          return;
        }
        const float* const depthRow = depths + size_t(y) * pitch + x;
        // The depths of the row below, which its test reads next. The target's pixels are
        // read by the merge, only for rows with a pixel that passed: those of this row are
        // fetched once its test found one (most rows of partly hidden triangles have none).
        if (fetchBelow) fetchLines(reinterpret_cast<const uint8_t*>(depthRow + pitch), count * 4);
        // gatherRow() with depthRow()'s test.
        if (pos_ + ((count + 3) & ~3u) > kChunk) flush();
        const uint32_t pos = pos_;
        const uint32_t end =
            SpanLoops<true>::rampDepthTest(kFunc, float(zBase + zdy * y), zdx, x, count, depthRow,
                                           uint32_t(pitch) - uint32_t(x), zs_ + pos, live_ + pos);
        if (end == 0) return;
        if (trim) count = std::min(count, (end + 1) & ~1u);
        fetchLines(target + size_t(y) * targetPitch + size_t(x) * targetBytes,
                   size_t(count) * targetBytes);
        interpolateHere<true>(x, y, count);
        rows_[rowCount_++] = {uint32_t(x), uint32_t(y), pos, count};
        pos_ = pos + count;
        if (!batch) {
          flush();
        } else if (pos_ & 1) {
          live_[pos_++] = 0;
        }
      });
}

template <bool kTesting, uint32_t kFunc>
[[gnu::noinline]] void Rasteriser::uniformRows(const Edge (&edges)[3], const int64_t (&Y)[3],
                                               ShareRows rows, const EdgeWalk& from,
                                               ColumnSpan span, int64_t colFirst, int64_t colLast,
                                               int64_t rowLast) {
  // What shortUniformRow(), uniformRow() and the fetch of the row below read from the draw and
  // the triangle, once.
  constexpr bool kTest = kFunc != 0;
  const DepthSetup& d = *depth_;
  float* const depthValues = d.values;
  const size_t depthPitch = d.pitch;
  const bool write = d.write;
  const float* const fetchDepths = fetchDepths_;
  uint8_t* const target = merge_->target->row(0);
  const size_t targetPitch = targetPitch_, targetBytes = targetBytes_;
  const double zBase = planes_[kDepth].base, zdy = planes_[kDepth].dy;
  const float zdx = float(planes_[kDepth].dx);
  const uint32_t word = colour_ | merge_->directOr;
  EdgeWalk walk;
  if constexpr (!kTesting) walk = from;
  eachRow<kTesting>(
      edges, Y, rows, walk, span, colFirst, colLast, rowLast,
      [&](int32_t x, int32_t y, uint32_t count, bool fetchBelow) __attribute__((always_inline)) {
        // addRow() and otherRow() for these rows.
        if (fetchBelow) {
          fetchRowBelow(fetchDepths, depthPitch, target, targetPitch, targetBytes, x, y, count);
        }
        const float zRow = float(zBase + zdy * y);
        uint8_t* const dst = target + size_t(y) * targetPitch + size_t(x) * 4;
        if (count <= kShortRow) {
          // shortUniformRow(): the depths are written where they are tested.
          float* const depthRow = kTest ? depthValues + size_t(y) * depthPitch + x : nullptr;
          for (uint32_t i = 0; i < count; ++i) {
            const float z = zRow + zdx * float(x + int32_t(i));
            if constexpr (kTest) {
              if (!compare(kFunc, z, depthRow[i])) continue;
              if (write) depthRow[i] = z;
            }
            std::memcpy(dst + size_t(i) * 4, &word, 4);
          }
          return;
        }
        // uniformRow().
        float* const depths = kTest || write ? depthValues + size_t(y) * depthPitch + x : nullptr;
        if constexpr (kTest) {
          withDepthPass(
              kFunc, [&](auto pass) __attribute__((always_inline)) {
                uniformGroupsOf<true>(zRow, zdx, x, count, depths, write, dst, word, kFunc, pass);
              });
        } else {
          uniformGroupsOf<false>(zRow, zdx, x, count, depths, write, dst, word, kFunc,
                                 [](__m128 a, __m128) { return a; });
        }
      });
}

int64_t Rasteriser::firstOpenRow(ShareRows rows, int64_t colFirst, int64_t colLast,
                                 int64_t rowLast) const {
  // The depth of a pixel is zRow + zdx x with zRow = float(base + dy y), each step rounded to
  // the nearest: every step is monotonic (adding to, and multiplying by a number of one sign),
  // so over the box the least depth lies at its corner on the rows' and the columns' nearer
  // ends, or the pixel's depth is not a number (inf - inf), which fails every test. Only the
  // rows of this share are read: the share's rows of the box from its current row, the last
  // row standing for the nearest when the depths fall down the rows. No depth d under the box
  // that the least depth fails against lets another depth pass: z < d (or z <= d) with
  // z >= zNear would give zNear < d (zNear <= d). The same holds for each row on its own: the
  // rows before the first one with a depth that zNear passes against have no pixel that passes.
  const Plane& p = planes_[kDepth];
  const float zdx = float(p.dx);
  const int64_t nearRow = p.dy >= 0 ? rows.row() : rowLast;
  const int64_t nearColumn = zdx >= 0 ? colFirst : colLast;
  const float zRow = float(p.base + p.dy * double(nearRow));
  const float zNear = zRow + zdx * float(nearColumn);
  if (std::isnan(zNear)) return rows.row();
  const DepthSetup& d = *depth_;
  const uint32_t count = uint32_t(colLast - colFirst + 1);
  const uint32_t readable = d.pitch - uint32_t(colFirst);
  // A row's answer is the union of its groups' comparisons, tested once: the box's whole groups
  // of four, then its last pixels as one group masked to them when the row holds four values
  // from them, else one by one.
  const uint32_t whole = count & ~3u, rest = count & 3u;
  const bool lastGroup = rest != 0 && whole + 4 <= readable;
  const __m128 lastLanes =
      _mm_castsi128_ps(_mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(int32_t(rest))));
  // kGroups: the number of whole groups, or kAnyGroups for any number of them.
  constexpr uint32_t kAnyGroups = ~0u;
  const auto firstPass = [&](auto pass, auto groups) __attribute__((always_inline)) {
    constexpr uint32_t kGroups = decltype(groups)::value;
    const __m128 z = _mm_set1_ps(zNear);
    for (; rows.row() <= rowLast; rows.next()) {
      const float* depth = d.values + size_t(rows.row()) * d.pitch + colFirst;
      __m128 open = _mm_setzero_ps();
      if constexpr (kGroups == kAnyGroups) {
        // More than four: the first four unrolled, the others two at a time or one.
        for (uint32_t g = 0; g < 4; ++g) {
          open = _mm_or_ps(open, pass(z, _mm_loadu_ps(depth + 4 * g)));
        }
        uint32_t i = 16;
        for (; i + 8 <= whole; i += 8) {
          open = _mm_or_ps(open, _mm_or_ps(pass(z, _mm_loadu_ps(depth + i)),
                                           pass(z, _mm_loadu_ps(depth + i + 4))));
        }
        if (i < whole) open = _mm_or_ps(open, pass(z, _mm_loadu_ps(depth + i)));
      } else {
        for (uint32_t g = 0; g < kGroups; ++g) {
          open = _mm_or_ps(open, pass(z, _mm_loadu_ps(depth + 4 * g)));
        }
      }
      if (lastGroup) {
        open = _mm_or_ps(open, _mm_and_ps(pass(z, _mm_loadu_ps(depth + whole)), lastLanes));
      }
      if (_mm_movemask_ps(open) != 0) return rows.row();
      if (rest == 0 || lastGroup) continue;
      for (uint32_t i = whole; i < count; ++i) {
        if (_mm_movemask_ps(pass(z, _mm_set_ss(depth[i]))) & 1) return rows.row();
      }
    }
    return rowLast + 1;
  };
  const auto byGroups = [&](auto pass) __attribute__((always_inline)) {
    // Boxes of up to four whole groups with their loops unrolled; the wider ones (the slivers'
    // boxes, as common in the storm) the first four.
    switch (whole / 4) {
      case 0:
        return firstPass(pass, std::integral_constant<uint32_t, 0>());
      case 1:
        return firstPass(pass, std::integral_constant<uint32_t, 1>());
      case 2:
        return firstPass(pass, std::integral_constant<uint32_t, 2>());
      case 3:
        return firstPass(pass, std::integral_constant<uint32_t, 3>());
      case 4:
        return firstPass(pass, std::integral_constant<uint32_t, 4>());
      default:
        return firstPass(pass, std::integral_constant<uint32_t, kAnyGroups>());
    }
  };
  // LESS and LESSEQUAL alone (hiddenTest_).
  if (d.func == D3DCMP_LESS) return byGroups([](__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); });
  return byGroups([](__m128 a, __m128 b) { return _mm_cmple_ps(a, b); });
}
#endif

[[gnu::noinline]] void Rasteriser::otherRow(int32_t x, int32_t y, uint32_t count) {
#if D3D9_SSE2
  if (!uniform_ && shortPacked_ && count <= kShortRow && pos_ == 0) {
    shortPackedRow(x, y, count);
    return;
  }
#endif
  if (uniform_ && count <= kShortRow && shortRows_) {
    shortUniformRow(x, y, count);
    return;
  }
#if D3D9_SSE2
  if (uniform_ && shortRows_ && wide_ && uniformRow(x, y, count)) return;
#endif
  if (uniform_) {
    // Nothing is gathered for a uniform triangle (pos_ is 0): the row is merged at once.
    const bool any = (wide_ ? depthRow<true>(x, y, count) : depthRow<false>(x, y, count)) != 0;
    if (!any) return;
    fillColours(wide_ ? SimdLevel::Sse2 : SimdLevel::Scalar, colour_, count, colours_);
    mergeSpan(*merge_, *depth_, uint32_t(x), uint32_t(y), count, live_, colours_, zs_, scratch_);
    return;
  }
  // Decided at the first row gathered (the triangles of gathered_ have it from makePlanes),
  // where a triangle of short packed rows sets out its flat values too.
  if (!batchKnown_) {
    decideBatch();
    if (shortPacked_) {
      flatBytes();
      flatValues();
    }
  }
  gatherRow(x, y, count);
}

[[gnu::always_inline]] inline void Rasteriser::gatherRow(int32_t x, int32_t y, uint32_t count) {
  if (narrowed_ && !narrowRow(x, y, count)) return;
  // The SSE2 loops fill whole groups of four from the row's first index.
  if (pos_ + ((count + 3) & ~3u) > kChunk) flush();
  // The depth test first: a row none of whose pixels pass needs nothing else. Where the merge
  // leaves dead pixels as they are, the row ends with its last pair that has a live pixel: the
  // pixels cut are dead, nothing reads their values, the pairs of neighbours that the stages
  // read together stay whole, and the row still steps from its own first pixel.
  const uint32_t end = wide_ ? depthRow<true>(x, y, count) : depthRow<false>(x, y, count);
  if (end == 0) return;
  if (trimRows_) count = std::min(count, (end + 1) & ~1u);
  if (wide_) {
    interpolate<true>(x, y, count);
  } else {
    interpolate<false>(x, y, count);
  }
  rows_[rowCount_++] = {uint32_t(x), uint32_t(y), pos_, count};
  pos_ += count;
  if (!batch_) {
    flush();
  } else if (pos_ & 1) {
    live_[pos_++] = 0;
  }
}

void Rasteriser::cutWindow(int64_t colFirst, int64_t colLast, int64_t rowFirst, int64_t rowLast) {
  cutCount_ = 0;
  windowRefuses_ = false;
  float bounds[2][2] = {{window_.uLo, window_.uHi}, {window_.vLo, window_.vHi}};
  const auto rowValue = [&](uint32_t j, int64_t y) {
    return double(float(planes_[j].base + planes_[j].dy * double(float(y))));
  };
  // The rows' 1/w (s at row y, h along it) and its extremes over the triangle's box: float
  // rounding never reverses the order of values, so they lie on its first or last row.
  const double h = float(planes_[kRhw].dx);
  const double s0 = float(planes_[kRhw].base + planes_[kRhw].dy * rowFirst);
  const double s1 = float(planes_[kRhw].base + planes_[kRhw].dy * rowLast);
  const double x0 = double(colFirst), x1 = double(colLast);
  const double xMax = std::max(std::fabs(x0), std::fabs(x1));
  const double qMin = std::min({s0 + h * x0, s0 + h * x1, s1 + h * x0, s1 + h * x1});
  const double e = 0x1p-24;
  const double eq = e * (std::max(std::fabs(s0), std::fabs(s1)) + 3.0 * std::fabs(h) * xMax);
  if (window_.levelWidth > 0.0f && window_.lodBias <= 0.0f && qMin > 4.0 * eq) {
    // Whether every pixel magnifies: the level of detail is 0.5 log2 of the larger of the
    // squared lengths (du/dx W, dv/dx H) and (du/dy W, dv/dy H) plus the bias, with du/dx =
    // w (gx - u hx) and so on; bounded here by the box's largest |u| and largest w (1 / Q, Q at
    // least qMin less its rounding). The sampler's logarithm exceeds log2 by less than 0.09;
    // the bound keeps half a level more. (A length of 0 gives the sampler -64 plus the bias.)
    const double qLow = qMin - eq;
    double lengths[2] = {0.0, 0.0};
    const double sizes[2] = {window_.levelWidth, window_.levelHeight};
    const double hs[2] = {std::fabs(h), std::fabs(double(float(planes_[kRhw].dy)))};
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t c = uint32_t(window_.channel) + k;
      const double u = flat_[c] ? std::fabs(double(flatValue_[c]))
                                : (std::max(std::fabs(rowValue(kChannels + c, rowFirst)),
                                            std::fabs(rowValue(kChannels + c, rowLast))) +
                                   std::fabs(double(gradX_[c])) * xMax) /
                                      qLow;
      const double gs[2] = {std::fabs(double(gradX_[c])), std::fabs(double(gradY_[c]))};
      for (uint32_t d = 0; d < 2; ++d) {
        const double derivative = (gs[d] + u * hs[d]) / qLow * sizes[k] * (1.0 + 1e-4);
        lengths[d] += derivative * derivative;
      }
    }
    const double longest = std::max(lengths[0], lengths[1]);
    if (std::isfinite(longest) &&
        (longest == 0.0 || std::log2(longest) + 1.0 <= -2.0 * double(window_.lodBias))) {
      bounds[0][0] = window_.magnified[0];
      bounds[0][1] = window_.magnified[1];
      bounds[1][0] = window_.magnified[2];
      bounds[1][1] = window_.magnified[3];
    }
  }
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t c = uint32_t(window_.channel) + k;
    const float lo = bounds[k][0], hi = bounds[k][1];
    if (flat_[c]) {
      // One value over the triangle, as the stage reads it.
      const float v = std::isnan(flatValue_[c]) ? -INFINITY : flatValue_[c];
      if (v < lo || v >= hi) windowRefuses_ = true;
      continue;
    }
    // Near Q = 0 or with values not finite, this axis narrows nothing.
    const uint32_t j = kChannels + c;
    const double g = float(planes_[j].dx);
    const double rMax = std::max(std::fabs(rowValue(j, rowFirst)), std::fabs(rowValue(j, rowLast)));
    const double ep = e * (rMax + 3.0 * std::fabs(g) * xMax);
    if (!(qMin > 4.0 * eq) || !std::isfinite(qMin) || !std::isfinite(ep)) continue;
    const double u = (rMax + std::fabs(g) * xMax) / qMin;
    const double m = (ep + u * eq) / (qMin - eq) + 3.0 * e * u;
    for (const int side : {0, 1}) {
      const float bound = bounds[k][side];
      if (side == 0 ? bound == -INFINITY : std::isnan(bound)) continue;  // no bound that side
      const double margin = 8.0 * m + 1e-6 * (1.0 + u + std::fabs(double(bound)));
      const double t = side == 0 ? bound - margin : bound + margin;
      const double b = g - t * h;
      if (!std::isfinite(t) || !std::isfinite(b)) continue;
      const double sign = side == 0 ? 1.0 : -1.0;
      const WindowCut::Kind kind = b == 0.0         ? WindowCut::kLevel
                                   : sign * b > 0.0 ? WindowCut::kFrom
                                                    : WindowCut::kUpTo;
      cuts_[cutCount_++] = {j, k, kind, t, b, b != 0.0 ? 1.0 / b : 0.0, sign};
    }
  }
}

bool Rasteriser::narrowRow(int32_t& x, int32_t y, uint32_t& count) const {
  if (windowRefuses_) return false;
  if (cutCount_ == 0) return true;
  // The row's values as interpolate() takes them; a plane's row value (both of its cuts use
  // it) is made when its first cut is taken.
  const double s = float(planes_[kRhw].base + planes_[kRhw].dy * y);
  const double fy = double(float(y));
  double rows[2];
  uint32_t made = 0;
  // One column more either side of the root against its rounding: the row's ends moved so.
  const double fromAbove = double(x) + 1.0, fromBeyond = double(x) + double(count);
  const double upToBelow = double(x) - 1.0, upToShort = double(x) + (double(count) - 2.0);
  int64_t first = x, last = int64_t(x) + count - 1;
  for (uint32_t k = 0; k < cutCount_; ++k) {
    const WindowCut& cut = cuts_[k];
    if (!(made >> cut.slot & 1)) {
      rows[cut.slot] = float(planes_[cut.plane].base + planes_[cut.plane].dy * fy);
      made |= 1u << cut.slot;
    }
    // Kept where sign x f(X) >= 0, f(X) = (r - t s) + (g - t h) X = a + b X.
    const double a = rows[cut.slot] - cut.t * s;
    if (!std::isfinite(a)) continue;
    bool refused;
    if (cut.kind == WindowCut::kLevel) {
      refused = cut.sign * a < 0.0;
    } else {
      // The root is rounded only where it lies within a column of the row's ends, so its
      // truncation fits 64 bits; floor and ceiling are the truncation moved by one where it
      // lies on the wrong side (the library calls cost more than the rest of the cut).
      const double root = -a * cut.inverse;
      if (cut.kind == WindowCut::kFrom) {
        refused = root > fromBeyond;
        if (!refused && root > fromAbove) {
          const int64_t down = int64_t(root) - (double(int64_t(root)) > root ? 1 : 0);
          first = std::max(first, down - 1);
        }
      } else {
        refused = root < upToBelow;
        if (!refused && root < upToShort) {
          const int64_t up = int64_t(root) + (double(int64_t(root)) < root ? 1 : 0);
          last = std::min(last, up + 1);
        }
      }
    }
    if (refused) {
      if (k != 0) std::swap(cuts_[0], cuts_[k]);
      return false;
    }
  }
  if (first > last) return false;
  first = x + ((first - x) & ~int64_t(1));
  count = uint32_t(last - first + 1);
  x = int32_t(first);
  return true;
}

void Rasteriser::flush() {
  if (rowCount_ == 0) return;
  // The last row's pad pairs its last pixel for the derivatives of a span in perspective;
  // without perspective nothing reads a pair across the span's end.
  const SpanRow& last = rows_[rowCount_ - 1];
  const uint32_t count = perspective_ ? pos_ : last.begin + last.count;
  if (packDiffuse_ < 0) {
    // clang-format off
    const PixelSpan span{rows_[0].x, rows_[0].y, count,  live_,          ws_,
                         channelPtr_, flat_,      gradX_, gradY_,         float(planes_[kRhw].dx),
                         float(planes_[kRhw].dy), rows_,   rowCount_};
    // clang-format on
    stage_->shade(span, colours_);
  }
  mergeRows(*merge_, *depth_, rows_, rowCount_, live_, colours_, zs_, scratch_);
  rowCount_ = 0;
  pos_ = 0;
}

template <bool kWide>
[[gnu::always_inline]] inline uint32_t Rasteriser::depthRow(int32_t x, int32_t y, uint32_t count) {
  using Loops = SpanLoops<kWide>;
  uint8_t* live = live_ + pos_;
  const DepthSetup& d = *depth_;
  // The depths are read only by the test and the merge's depth write: a draw with neither (a
  // screen pass) needs none.
  if (!d.test && !d.write) {
    std::fill(live, live + count, uint8_t(1));
    return count;
  }
  const float zRow = float(planes_[kDepth].base + planes_[kDepth].dy * y),
              zdx = float(planes_[kDepth].dx);
  float* zs = zs_ + pos_;
  if (d.test) {
    const float* depthRow = d.values + size_t(y) * d.pitch + x;
#if D3D9_SSE2
    if constexpr (kWide) {
      if (rowTest_) return rowTest_(zRow, zdx, x, count, depthRow, d.pitch - uint32_t(x), zs, live);
      return Loops::rampDepthTest(d.func, zRow, zdx, x, count, depthRow, d.pitch - uint32_t(x), zs,
                                  live);
    }
#endif
    Loops::ramp(zRow, zdx, x, count, zs);
    return Loops::depthTest(d.func, zs, depthRow, count, d.pitch - uint32_t(x), live) != 0
               ? liveEnd(live, count)
               : 0;
  }
  Loops::ramp(zRow, zdx, x, count, zs);
  std::fill(live, live + count, uint8_t(1));
  return count;
}

template <bool kWide>
void Rasteriser::interpolate(int32_t x, int32_t y, uint32_t count) {
  interpolateHere<kWide>(x, y, count);
}

template <bool kWide>
[[gnu::always_inline]] inline void Rasteriser::interpolateHere(int32_t x, int32_t y,
                                                               uint32_t count) {
  using Loops = SpanLoops<kWide>;
  const float fy = float(y);
  float* ws = ws_ + pos_;
  const float rhwRow = float(planes_[kRhw].base + planes_[kRhw].dy * y),
              rhwdx = float(planes_[kRhw].dx);
  // Without perspective w is the same at every pixel: the span carries it once (PixelSpan::w).
  if (perspective_) {
    Loops::reciprocalRamp(rhwRow, rhwdx, x, count, ws);
  } else {
    ws[0] = 1.0f / rhwRow;
  }
#if D3D9_SSE2
  if constexpr (kWide) {
    // The channels' values on the row and their steps two at a time, in doubles with the
    // scalar loop's operations, then each channel's ramp weighted by w; a stepped channel
    // without perspective needs its first value only, the ramp's first. (The members are
    // read into locals once: a vector store may alias any of them.)
    const uint32_t channels = channelCount_;
    const uint64_t flat = flatBits_;
    const Plane* const planes = planes_ + kChannels;
    const uint32_t pos = pos_;
    float rows[kMaxChannels + 1], steps[kMaxChannels + 1];
    const __m128d Y = _mm_set1_pd(double(fy));
    uint32_t c = 0;
    // The pairs with a channel that is not flat (flat channels take their one value), and the
    // last channel of an odd count when it is not flat.
    for (uint64_t m = varyingPairs_; m != 0; m &= m - 1) {
      c = uint32_t(__builtin_ctzll(m));
      const Plane* p = planes + c;
      const __m128d base = _mm_loadh_pd(_mm_load_sd(&p[0].base), &p[1].base);
      const __m128d dy = _mm_loadh_pd(_mm_load_sd(&p[0].dy), &p[1].dy);
      const __m128d dx = _mm_loadh_pd(_mm_load_sd(&p[0].dx), &p[1].dx);
      _mm_storel_pi(reinterpret_cast<__m64*>(rows + c),
                    _mm_cvtpd_ps(_mm_add_pd(base, _mm_mul_pd(dy, Y))));
      _mm_storel_pi(reinterpret_cast<__m64*>(steps + c), _mm_cvtpd_ps(dx));
    }
    if (channels & 1 && !(flat >> (channels - 1) & 1)) {
      c = channels - 1;
      rows[c] = float(planes[c].base + planes[c].dy * fy);
      steps[c] = float(planes[c].dx);
    }
    // The channels that are not flat (the flat ones' values are in place, flatValues()).
    const uint64_t varying = ~flat & ((uint64_t(1) << channels) - 1);
    if (count <= 4) {
      // One group of four, as SpanLoops<true>::weightedRamp makes it.
      const __m128 xs = _mm_cvtepi32_ps(Loops::columns(x));
      const __m128 w = perspective_ ? _mm_loadu_ps(ws) : _mm_set1_ps(ws[0]);
      for (uint64_t m = varying; m != 0; m &= m - 1) {
        c = uint32_t(__builtin_ctzll(m));
        const __m128 v = _mm_add_ps(_mm_set1_ps(rows[c]), _mm_mul_ps(_mm_set1_ps(steps[c]), xs));
        _mm_storeu_ps(values_[c] + pos, _mm_mul_ps(v, w));
      }
      if (packDiffuse_ >= 0) {
        // packColours' group of four, from the values just made.
        const auto channel = [&](uint32_t k) {
          const uint32_t c = uint32_t(packDiffuse_) + k;
          return flat >> c & 1 ? _mm_set1_ps(flatValue_[c]) : _mm_loadu_ps(values_[c] + pos);
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colours_ + pos),
                         packGroup(channel(0), channel(1), channel(2), channel(3)));
      }
      return;
    }
    if (perspective_) {
      for (uint64_t m = varying; m != 0; m &= m - 1) {
        c = uint32_t(__builtin_ctzll(m));
        Loops::weightedRamp(rows[c], steps[c], x, count, ws, values_[c] + pos);
      }
    } else {
      // Without perspective a stepped channel carries its first value only: the ramp's first,
      // the same operations on one value (the screen passes' coordinates, once a span).
      const float fx = float(x), w = ws[0];
      for (uint64_t m = varying & stepped_; m != 0; m &= m - 1) {
        c = uint32_t(__builtin_ctzll(m));
        values_[c][pos] = (rows[c] + steps[c] * fx) * w;
      }
      for (uint64_t m = varying & ~stepped_; m != 0; m &= m - 1) {
        c = uint32_t(__builtin_ctzll(m));
        Loops::scaledRamp(rows[c], steps[c], x, count, w, values_[c] + pos);
      }
    }
    if (packDiffuse_ >= 0) {
      const uint32_t d = uint32_t(packDiffuse_);
      ChannelRow rgba[4];
      for (uint32_t k = 0; k < 4; ++k) {
        const bool isFlat = flat >> (d + k) & 1;
        rgba[k] = {isFlat ? values_[d + k] : values_[d + k] + pos, isFlat};
      }
      packColours(SimdLevel::Sse2, rgba, count, colours_ + pos);
    }
    return;
  }
#endif
  for (uint32_t c = 0; c < channelCount_; ++c) {
    // Flat channels carry their first value only, at index 0, and stepped ones without
    // perspective their row's first value, at its first index.
    if (flat_[c]) {
      values_[c][0] = flatValue_[c];
      continue;
    }
    const float row = float(planes_[kChannels + c].base + planes_[kChannels + c].dy * fy),
                dx = float(planes_[kChannels + c].dx);
    if (perspective_) {
      Loops::weightedRamp(row, dx, x, count, ws, values_[c] + pos_);
    } else if (stepped_ >> c & 1) {
      values_[c][pos_] = (row + dx * float(x)) * ws[0];
    } else {
      Loops::scaledRamp(row, dx, x, count, ws[0], values_[c] + pos_);
    }
  }
}

}  // namespace d3d9
