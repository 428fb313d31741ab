#include "platform/d3d9/shader/ShaderVertexStage.h"

#include "platform/d3d9/raster/Simd.h"
#include "platform/d3d9/shader/ShaderConstants.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {

using namespace shader;

HRESULT ShaderVertexStage::prepare(const std::shared_ptr<ShaderProgram>& program,
                                   const DeviceState& state, const VertexLayout& layout) {
  const Program& p = program->program;
  if (p.kind != Kind::Vertex) return D3DERR_INVALIDCALL;
  if (program_ != program) {
    program_ = program;
    machine_.bind(p);
    fetchesMade_ = false;
  }
  // The fetches and the outputs' registers follow from the program and the format alone: a
  // stage mostly draws one format with one program, and finds them once.
  if (!fetchesMade_ || !sameLayout(layout, fetchedLayout_)) {
    findRegisters(p, layout);
    fetchedLayout_ = layout;
    fetchesMade_ = true;
  }
  keepColour_[0] = keepColour_[1] = keepFog_ = true;
  std::fill(std::begin(keepTex_), std::end(keepTex_), true);
  machine_.setSimdLevel(simdLevel());
  wide_ = simdLevel() == SimdLevel::Sse2;
  // Registers past those set read 0, as they would from the host's table.
  uniforms_.gather(p, state.vertexConstants.data(),
                   std::min(state.vertexConstantsSet, kVertexConstantCount), ConstantRange::Full);
  machine_.newUniforms();
  return D3D_OK;
}

bool ShaderVertexStage::sameLayout(const VertexLayout& a, const VertexLayout& b) {
  return a.pretransformed == b.pretransformed && a.positionFloats == b.positionFloats &&
         a.betaCount == b.betaCount && a.lastBeta == b.lastBeta && a.normal == b.normal &&
         a.pointSize == b.pointSize && a.diffuse == b.diffuse && a.specular == b.specular &&
         a.texCount == b.texCount && a.stride == b.stride &&
         std::equal(std::begin(a.texOffset), std::end(a.texOffset), std::begin(b.texOffset)) &&
         std::equal(std::begin(a.texComponents), std::end(a.texComponents),
                    std::begin(b.texComponents));
}

void ShaderVertexStage::findRegisters(const Program& p, const VertexLayout& layout) {
  fetches_.clear();
  // Where each declared input lies in a vertex of this format; a usage the format lacks reads
  // (0, 0, 0, 1).
  const uint32_t weights = layout.betaCount - (layout.lastBeta ? 1 : 0);
  for (const InputBinding& in : p.inputs) {
    Fetch f{in.slot, Element::Missing, 0, 0};
    auto floats = [&](int32_t offset, uint32_t count) {
      if (offset >= 0 && count > 0)
        f = {in.slot, Element::Floats, uint8_t(count), uint32_t(offset)};
    };
    const bool first = in.usageIndex == 0;
    switch (in.usage) {
      case kUsagePosition:
      case kUsagePositionT:
        if (first) floats(0, layout.positionFloats);
        break;
      case kUsageBlendWeight:
        if (first) floats(12, weights);
        break;
      case kUsageBlendIndices:
        if (first && layout.lastBeta) {
          f = {in.slot,
               layout.lastBeta == D3DFVF_LASTBETA_D3DCOLOR ? Element::Colour : Element::Bytes, 4,
               12 + 4 * weights};
        }
        break;
      case kUsageNormal:
        if (first) floats(layout.normal, 3);
        break;
      case kUsagePSize:
        if (first) floats(layout.pointSize, 1);
        break;
      case kUsageColor: {
        const int32_t offset = in.usageIndex == 0   ? layout.diffuse
                               : in.usageIndex == 1 ? layout.specular
                                                    : -1;
        if (offset >= 0) f = {in.slot, Element::Colour, 4, uint32_t(offset)};
        break;
      }
      case kUsageTexcoord:
        if (in.usageIndex < layout.texCount) {
          floats(int32_t(layout.texOffset[in.usageIndex]), layout.texComponents[in.usageIndex]);
        }
        break;
      default:
        break;
    }
    fetches_.push_back(f);
  }
  position_ = p.slotOf(kRastOut, kOutPosition);
  fog_ = p.slotOf(kRastOut, kOutFog);
  for (uint32_t i = 0; i < 2; ++i) colour_[i] = p.slotOf(kAttrOut, i);
  for (uint32_t i = 0; i < 8; ++i) tex_[i] = p.slotOf(kTexCrdOut, i);
}

namespace {

// Reads `count` floats of each vertex into lanes 0 to count - 1 and the rest of (0, 0, 0, 1):
// a loop per count, so that no vertex pays for a copy of variable length.
// The lanes' pointers are held apart from the array they came from, which a store through one
// of them could otherwise change for all the compiler knows: they are not loaded again for
// every component of every vertex.
// With SSE2 four vertices at a time are loaded (no byte past their `kCount` floats), completed
// and turned into four lanes' values: the same floats moved, not computed.
template <uint32_t kCount>
void readFloats(const uint8_t* v, size_t stride, uint32_t n, float* const (&lanes)[4], bool wide) {
  float* const x = lanes[0];
  float* const y = lanes[1];
  float* const z = lanes[2];
  float* const w = lanes[3];
  uint32_t i = 0;
#if D3D9_SSE2
  if (wide) {
    const auto load = [](const uint8_t* p) {
      const float* f = reinterpret_cast<const float*>(p);
      if constexpr (kCount == 4) {
        return _mm_loadu_ps(f);
      } else if constexpr (kCount == 1) {
        return _mm_move_ss(_mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f), _mm_load_ss(f));
      } else {
        const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        const __m128 zw = kCount == 3 ? _mm_unpacklo_ps(_mm_load_ss(f + 2), _mm_set_ss(1.0f))
                                      : _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f);
        return _mm_movelh_ps(xy, zw);
      }
    };
    for (; i + 4 <= n; i += 4, v += 4 * stride) {
      __m128 a = load(v), b = load(v + stride), c = load(v + 2 * stride), d = load(v + 3 * stride);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_ps(x + i, a);
      _mm_storeu_ps(y + i, b);
      _mm_storeu_ps(z + i, c);
      _mm_storeu_ps(w + i, d);
    }
  }
#else
  (void)wide;
#endif
  for (; i < n; ++i, v += stride) {
    float in[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(in, v, 4 * kCount);
    x[i] = in[0];
    y[i] = in[1];
    z[i] = in[2];
    w[i] = in[3];
  }
}

// The four bytes of each vertex as floats, byte 2 into lane 0, 1 into lane 1, 0 into lane 2
// and 3 into lane 3 (`colour`: B, G, R, A in memory become x = R, y = G, z = B, w = A, each
// divided by 255), else byte k into lane k.
template <bool kColour>
uint32_t readBytesWide(const uint8_t* v, size_t stride, uint32_t n, float* const (&lanes)[4]) {
  uint32_t i = 0;
#if D3D9_SSE2
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128 k255 = _mm_set1_ps(255.0f);
  const auto word = [](const uint8_t* p) {
    int32_t w;
    std::memcpy(&w, p, 4);
    return w;
  };
  // A whole number below 256 converts exactly, and divps rounds as the scalar division does.
  const auto lane = [&](__m128i bytes) {
    const __m128 f = _mm_cvtepi32_ps(_mm_and_si128(bytes, low));
    return kColour ? _mm_div_ps(f, k255) : f;
  };
  for (; i + 4 <= n; i += 4, v += 4 * stride) {
    const __m128i w =
        _mm_setr_epi32(word(v), word(v + stride), word(v + 2 * stride), word(v + 3 * stride));
    const __m128 b0 = lane(w), b1 = lane(_mm_srli_epi32(w, 8)), b2 = lane(_mm_srli_epi32(w, 16));
    const __m128 b3 = lane(_mm_srli_epi32(w, 24));
    _mm_storeu_ps(lanes[0] + i, kColour ? b2 : b0);
    _mm_storeu_ps(lanes[1] + i, b1);
    _mm_storeu_ps(lanes[2] + i, kColour ? b0 : b2);
    _mm_storeu_ps(lanes[3] + i, b3);
  }
#else
  (void)v, (void)stride, (void)n, (void)lanes;
#endif
  return i;
}

// byte / 255 for every byte, as the division gives it.
struct ByteFractions {
  float value[256];
  ByteFractions() {
    for (uint32_t b = 0; b < 256; ++b) value[b] = float(b) / 255.0f;
  }
};
const ByteFractions kByteFractions;

}  // namespace

void ShaderVertexStage::read(const VertexBatch& batch, uint32_t first, uint32_t n) {
  // The batch's vertices are mostly read for the first time here (a draw's copy of them is
  // stored around the caches): all their lines are asked for at once, before the first element
  // of each vertex waits for its own.
  const char* bytes = reinterpret_cast<const char*>(batch.first + size_t(first) * batch.stride);
  const size_t size = size_t(n) * batch.stride;
  for (size_t at = 0; at < size; at += 64) __builtin_prefetch(bytes + at, 0, 1);
  for (const Fetch& f : fetches_) {
    float* lanes[4];
    for (uint32_t c = 0; c < 4; ++c) lanes[c] = machine_.lane(f.slot, c);
    const uint8_t* v = batch.first + size_t(first) * batch.stride + f.offset;
    // One loop for each kind of element, so that no vertex chooses among them.
    switch (f.element) {
      case Element::Floats:
        switch (f.components) {
          case 1:
            readFloats<1>(v, batch.stride, n, lanes, wide_);
            break;
          case 2:
            readFloats<2>(v, batch.stride, n, lanes, wide_);
            break;
          case 3:
            readFloats<3>(v, batch.stride, n, lanes, wide_);
            break;
          default:
            readFloats<4>(v, batch.stride, n, lanes, wide_);
            break;
        }
        break;
      case Element::Colour: {
        // Bytes B, G, R, A in memory: x = R, y = G, z = B, w = A, each divided by 255.
        const float* fraction = kByteFractions.value;
        float *const x = lanes[0], *const y = lanes[1], *const z = lanes[2], *const w = lanes[3];
        uint32_t i = wide_ ? readBytesWide<true>(v, batch.stride, n, lanes) : 0;
        for (v += size_t(i) * batch.stride; i < n; ++i, v += batch.stride) {
          x[i] = fraction[v[2]];
          y[i] = fraction[v[1]];
          z[i] = fraction[v[0]];
          w[i] = fraction[v[3]];
        }
        break;
      }
      case Element::Bytes: {
        float *const x = lanes[0], *const y = lanes[1], *const z = lanes[2], *const w = lanes[3];
        uint32_t i = wide_ ? readBytesWide<false>(v, batch.stride, n, lanes) : 0;
        for (v += size_t(i) * batch.stride; i < n; ++i, v += batch.stride) {
          x[i] = float(v[0]);
          y[i] = float(v[1]);
          z[i] = float(v[2]);
          w[i] = float(v[3]);
        }
        break;
      }
      case Element::Missing:
        for (int c = 0; c < 4; ++c) std::fill_n(lanes[c], n, c == 3 ? 1.0f : 0.0f);
        break;
    }
  }
}

void ShaderVertexStage::write(uint32_t n, ShadedVertex* out) {
  // The outputs kept: the register's lanes, or the value of an output the program does not
  // write. `offset` is the output's place in a ShadedVertex. Each vertex's outputs are written
  // together, a group of four vertices at a time, so that its lines are taken once a batch
  // rather than once an output.
  struct Output {
    const float* lanes[4];  // null: `fallback`
    const float* fallback;
    uint32_t offset;
    bool clamp;  // colour outputs are clamped to 0..1 before they are interpolated
  };
  Output outputs[11];
  uint32_t count = 0;
  auto add = [&](int32_t slot, size_t offset, const float(&fallback)[4], bool clamp) {
    Output& o = outputs[count++];
    for (uint32_t c = 0; c < 4; ++c) o.lanes[c] = slot < 0 ? nullptr : machine_.lane(slot, c);
    o.fallback = fallback;
    o.offset = uint32_t(offset);
    o.clamp = clamp;
  };
  static constexpr float kZeroOne[4] = {0, 0, 0, 1}, kWhite[4] = {1, 1, 1, 1}, kZero[4] = {};
  add(position_, offsetof(ShadedVertex, position), kZeroOne, false);
  if (keepColour_[0]) add(colour_[0], offsetof(ShadedVertex, diffuse), kWhite, true);
  if (keepColour_[1]) add(colour_[1], offsetof(ShadedVertex, specular), kZero, true);
  for (uint32_t t = 0; t < 8; ++t) {
    if (keepTex_[t]) {
      add(tex_[t], offsetof(ShadedVertex, tex) + t * sizeof(ShadedVertex::tex[0]), kZeroOne, false);
    }
  }
  // Without a fog output the vertex is not fogged.
  const float* fog = keepFog_ && fog_ >= 0 ? machine_.lane(fog_, 0) : nullptr;
  const auto at = [out](uint32_t i, uint32_t offset) {
    return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(out + i) + offset);
  };
  uint32_t i = 0;
#if D3D9_SSE2
  if (wide_) {
    // The lanes turned into vertices. The clamp as maxps and minps give it: max(v, 0) is
    // v > 0 ? v : 0 (0 for NaN and for -0), min(m, 1) is m < 1 ? m : 1.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (; i + 4 <= n; i += 4) {
      for (uint32_t k = 0; k < count; ++k) {
        const Output& o = outputs[k];
        if (!o.lanes[0]) {
          const __m128 v = _mm_loadu_ps(o.fallback);
          for (uint32_t j = 0; j < 4; ++j) _mm_storeu_ps(at(i + j, o.offset), v);
          continue;
        }
        __m128 a = _mm_loadu_ps(o.lanes[0] + i), b = _mm_loadu_ps(o.lanes[1] + i);
        __m128 c = _mm_loadu_ps(o.lanes[2] + i), d = _mm_loadu_ps(o.lanes[3] + i);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        if (o.clamp) {
          a = _mm_min_ps(_mm_max_ps(a, zero), one);
          b = _mm_min_ps(_mm_max_ps(b, zero), one);
          c = _mm_min_ps(_mm_max_ps(c, zero), one);
          d = _mm_min_ps(_mm_max_ps(d, zero), one);
        }
        _mm_storeu_ps(at(i, o.offset), a);
        _mm_storeu_ps(at(i + 1, o.offset), b);
        _mm_storeu_ps(at(i + 2, o.offset), c);
        _mm_storeu_ps(at(i + 3, o.offset), d);
      }
      if (keepFog_) {
        for (uint32_t j = i; j < i + 4; ++j) out[j].fog = fog ? fog[j] : 1.0f;
      }
    }
  }
#endif
  for (; i < n; ++i) {
    for (uint32_t k = 0; k < count; ++k) {
      const Output& o = outputs[k];
      float* dst = at(i, o.offset);
      for (uint32_t c = 0; c < 4; ++c) {
        if (!o.lanes[0]) {
          dst[c] = o.fallback[c];
          continue;
        }
        const float v = o.lanes[c][i];
        dst[c] = o.clamp ? (v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) : v;
      }
    }
    if (keepFog_) out[i].fog = fog ? fog[i] : 1.0f;
  }
}

void ShaderVertexStage::writeOnly(const ChannelMap& reads) {
  // The lines of the outputs nobody reads are not written: a shaded vertex spans three cache
  // lines, of which a draw of a colour and one texture set reads one or two.
  keepColour_[0] = reads.diffuse >= 0;
  keepColour_[1] = reads.specular >= 0;
  keepFog_ = reads.fog >= 0;
  for (uint32_t t = 0; t < 8; ++t) keepTex_[t] = reads.tex[t] >= 0;
}

void ShaderVertexStage::run(const VertexBatch& batch, ShadedVertex* out) {
  for (uint32_t first = 0; first < batch.count; first += kLanes) {
    const uint32_t n = std::min(kLanes, batch.count - first);
    machine_.clearWritten(n);
    read(batch, first, n);
    machine_.run(n, uniforms_.uniforms(), nullptr);
    write(n, out + first);
  }
}

}  // namespace d3d9
