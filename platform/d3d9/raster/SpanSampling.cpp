#include "platform/d3d9/raster/SpanSampling.h"

#include <algorithm>
#include <cmath>

namespace d3d9 {

namespace {

#if D3D9_SSE2
// Whether every pair of the span in perspective is provably magnified, from bounds on its
// values rather than each pair's footprint. A pair's derivative w (g - x q) has a magnitude of
// at most wMax (|g| + xMax |q|) (the largest magnitudes of w and of the coordinate over the
// span), and its footprint at most the larger of the two sums of such squares scaled to
// texels. Computed in floats, each of the eleven roundings on the way multiplies by at most
// 1 + 2^-24 (and adds far less than 1e-30 where values are subnormal): a bound in doubles with
// that slack at or below magnifiedBound holds every pair's footprint there. A value that is
// not a number leaves it to the pairs.
bool spanMagnified(const SamplerSetup& sampler, const PixelSpan& span, const float* u,
                   const float* v, int32_t c) {
  const uint32_t n = span.count;
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 wMax = _mm_setzero_ps(), uMax = wMax, vMax = wMax, unordered = wMax;
  const auto take = [&](__m128 w, __m128 uu, __m128 vv) {
    unordered = _mm_or_ps(unordered, _mm_or_ps(_mm_cmpunord_ps(w, uu), _mm_cmpunord_ps(vv, vv)));
    wMax = _mm_max_ps(wMax, _mm_and_ps(w, magnitude));
    uMax = _mm_max_ps(uMax, _mm_and_ps(uu, magnitude));
    vMax = _mm_max_ps(vMax, _mm_and_ps(vv, magnitude));
  };
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4)
    take(_mm_loadu_ps(span.w + i), _mm_loadu_ps(u + i), _mm_loadu_ps(v + i));
  for (; i < n; ++i) take(_mm_set_ss(span.w[i]), _mm_set_ss(u[i]), _mm_set_ss(v[i]));
  if (_mm_movemask_ps(unordered) != 0) return false;
  alignas(16) float ws[4], us[4], vs[4];
  _mm_store_ps(ws, wMax);
  _mm_store_ps(us, uMax);
  _mm_store_ps(vs, vMax);
  const double w = std::max({ws[0], ws[1], ws[2], ws[3]});
  const double um = std::max({us[0], us[1], us[2], us[3]});
  const double vm = std::max({vs[0], vs[1], vs[2], vs[3]});
  const TexelLevel& top = sampler.levels[0];
  const double width = top.width, height = top.height;
  const auto along = [&](double gu, double gv, double q) {
    const double a = width * w * (std::fabs(gu) + um * std::fabs(q));
    const double b = height * w * (std::fabs(gv) + vm * std::fabs(q));
    return a * a + b * b;
  };
  const double bound = std::max(along(span.gradX[c], span.gradX[c + 1], span.rhwGradX),
                                along(span.gradY[c], span.gradY[c + 1], span.rhwGradY)) *
                           (1.0 + 1e-5) +
                       1e-30;
  return bound <= double(sampler.magnifiedBound);
}
#endif

}  // namespace

bool sampleInterpolated(const SamplerSetup& sampler, const PixelSpan& span, int32_t c,
                        SpanScratch& scratch, uint32_t* out, const TransparentReads* refuse,
                        AlphaStep step) {
  const uint32_t n = span.count;
  if (!sampler.bound) {
    std::fill(out, out + n, 0xFFFFFFFFu);
    applyAlphaStep(sampler.simd, step, out, n);
    return true;
  }
  const float* u = span.channel[c];
  const float* v = span.channel[c + 1];
  if (span.rhwGradX == 0.0f && span.rhwGradY == 0.0f) {
    // Without perspective the coordinates change linearly along the span and the derivatives
    // are the same over it: the sampler steps the coordinates itself at one level of detail.
    const float w = span.w[0];
    const float dudx = span.flat[c] ? 0.0f : w * span.gradX[c];
    const float dvdx = span.flat[c + 1] ? 0.0f : w * span.gradX[c + 1];
    float lod = 0.0f;
    if (sampler.needsLod) {
      lod = samplerLod(sampler, w * span.gradX[c], w * span.gradX[c + 1], w * span.gradY[c],
                       w * span.gradY[c + 1]);
    }
    if (span.rowCount > 1 && !(span.flat[c] && span.flat[c + 1])) {
      // Several rows (ChannelMap::steppedRows): each steps from its own first pixel, as a span
      // of its own would.
      LinearRow rows[kMaxSpan / 2];
      uint32_t kept = 0;
      for (uint32_t r = 0; r < span.rowCount; ++r) {
        const SpanRow& row = span.rows[r];
        const float u0 = span.flat[c] ? u[0] : u[row.begin];
        const float v0 = span.flat[c + 1] ? v[0] : v[row.begin];
        if (refuse && clearTransparentReadsLinear(sampler, *refuse, u0, dudx, v0, dvdx, lod,
                                                  span.live + row.begin, row.count) == 0) {
          continue;
        }
        rows[kept++] = {u0, v0, row.begin, row.count};
      }
      sampleRowsLinear(sampler, rows, kept, dudx, dvdx, lod, span.live, out, step);
      return kept != 0;
    }
    if (refuse && clearTransparentReadsLinear(sampler, *refuse, u[0], dudx, v[0], dvdx, lod,
                                              span.live, n) == 0) {
      return false;
    }
    sampleSpanLinear(sampler, u[0], dudx, v[0], dvdx, lod, span.live, n, out, step);
    return true;
  }
  if (span.flat[c] || span.flat[c + 1]) {
    std::fill(scratch.u, scratch.u + n, u[0]);
    std::fill(scratch.v, scratch.v + n, v[0]);
    if (!span.flat[c]) std::copy(u, u + n, scratch.u);
    if (!span.flat[c + 1]) std::copy(v, v + n, scratch.v);
    u = scratch.u;
    v = scratch.v;
  }
  const float* lods = nullptr;
  if (sampler.needsLod) {
    // Derivatives of u = U / Q with U = u x rhw and Q = rhw, both planar in screen space;
    // like hardware, which works on blocks of 2 x 2 pixels, one level of detail serves two
    // neighbouring pixels.
    uint32_t i = 0;
    bool allMagnified = false;
#if D3D9_SSE2
    if (sampler.simd == SimdLevel::Sse2) {
      // Four pairs at a time: the even pixels of eight. The arrays hold kMaxSpan values, a
      // multiple of eight; what is computed past n is never read.
      const __m128 gxu = _mm_set1_ps(span.gradX[c]), gxv = _mm_set1_ps(span.gradX[c + 1]);
      const __m128 gyu = _mm_set1_ps(span.gradY[c]), gyv = _mm_set1_ps(span.gradY[c + 1]);
      const __m128 qx = _mm_set1_ps(span.rhwGradX), qy = _mm_set1_ps(span.rhwGradY);
      auto evens = [](const float* p) {
        return _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
      };
      // A group of four pairs whose footprints are all at most magnifiedBound chooses what
      // level of detail 0 chooses, its logarithms not needed: it is given 0 (a NaN footprint
      // compares false and is computed). The lods are stored from the first group that is not
      // so; when none is, the span is sampled at 0 without them, as one magnified level (the
      // same reads). A span whose bounds show every pair magnified finds no footprint at all.
      const __m128 zero = _mm_setzero_ps();
      const __m128 bound = _mm_set1_ps(sampler.magnifiedBound);
      bool stored = false;
      if (spanMagnified(sampler, span, u, v, c)) i = n;
      for (; i < n; i += 8) {
        const __m128 w = evens(span.w + i), uu = evens(u + i), vv = evens(v + i);
        const __m128 rho2 =
            samplerFootprint4(sampler, _mm_mul_ps(w, _mm_sub_ps(gxu, _mm_mul_ps(uu, qx))),
                              _mm_mul_ps(w, _mm_sub_ps(gxv, _mm_mul_ps(vv, qx))),
                              _mm_mul_ps(w, _mm_sub_ps(gyu, _mm_mul_ps(uu, qy))),
                              _mm_mul_ps(w, _mm_sub_ps(gyv, _mm_mul_ps(vv, qy))));
        // Pairs past the span's end (n - i is below 8 in the last group) count as magnified.
        const int past = n - i >= 8 ? 0 : 0xF << ((n - i + 1) / 2) & 0xF;
        const int magnified = _mm_movemask_ps(_mm_cmple_ps(rho2, bound));
        if ((magnified | past) == 0xF) {
          if (stored) {
            _mm_storeu_ps(scratch.lods + i, zero);
            _mm_storeu_ps(scratch.lods + i + 4, zero);
          }
          continue;
        }
        if (!stored) {
          std::fill(scratch.lods, scratch.lods + i, 0.0f);
          stored = true;
        }
        const __m128 lod = footprintLod4(sampler, rho2);
        _mm_storeu_ps(scratch.lods + i, _mm_unpacklo_ps(lod, lod));
        _mm_storeu_ps(scratch.lods + i + 4, _mm_unpackhi_ps(lod, lod));
      }
      allMagnified = !stored;
    }
#endif
    for (; i < n; i += 2) {
      const float w = span.w[i];
      scratch.lods[i] = samplerLod(sampler, w * (span.gradX[c] - u[i] * span.rhwGradX),
                                   w * (span.gradX[c + 1] - v[i] * span.rhwGradX),
                                   w * (span.gradY[c] - u[i] * span.rhwGradY),
                                   w * (span.gradY[c + 1] - v[i] * span.rhwGradY));
      if (i + 1 < n) scratch.lods[i + 1] = scratch.lods[i];
    }
    if (!allMagnified) lods = scratch.lods;
  }
  if (refuse && clearTransparentReads(sampler, *refuse, u, v, lods, 0.0f, span.live, n) == 0) {
    return false;
  }
  sampleSpan(sampler, u, v, lods, 0.0f, span.live, n, out);
  applyAlphaStep(sampler.simd, step, out, n);
  return true;
}

}  // namespace d3d9
