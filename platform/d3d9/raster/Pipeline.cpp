#include "platform/d3d9/raster/Pipeline.h"

#include "platform/d3d9/raster/DrawQueue.h"
#include "platform/d3d9/raster/EdgeSpan.h"
#include "platform/d3d9/raster/Indices.h"
#include "platform/d3d9/raster/ShaderBackend.h"
#include "platform/d3d9/raster/SpinWait.h"
#include "platform/d3d9/raster/StreamCopy.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {
namespace {

ShaderBackend* gBackend = nullptr;

// Screen-space limits beyond which triangles are cut before they reach the rasteriser, and the
// guard band of transformed ones in clip space: far enough that clipping is rare, near enough
// for exact edge arithmetic (kRasterLimit is far larger).
constexpr float kScreenLimit = 16384.0f;
constexpr float kGuardPixels = 8192.0f;
static_assert(kScreenLimit + kGuardPixels < kRasterLimit);
constexpr ClipPlane kScreenPlanes[4] = {{1, 0, 0, 0, kScreenLimit},
                                        {-1, 0, 0, 0, kScreenLimit},
                                        {0, 1, 0, 0, kScreenLimit},
                                        {0, -1, 0, 0, kScreenLimit}};

// A position with a coordinate that is infinite or not a number has no point to clip towards:
// its triangle is dropped whole.
bool finitePosition(const float* p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]);
}
constexpr int64_t kMaxVertexRange = int64_t(1) << 22;

// Vertices a block of the vertex stage shades, and triangles a part of the draw gathers: large
// enough that handing an item over, which moves its data between processors, stays small
// beside its work (draws following one another keep every thread busy).
constexpr uint32_t kVerticesPerItem = 256;
constexpr uint32_t kTrianglesPerPart = 256;

// The block of shaded vertices of this thread: written by the vertex stage and read again at
// once (Pipeline::classify), its lines stay in this thread's cache from one block to the next.
ShadedVertex* shadedBlock() {
  thread_local const std::unique_ptr<ShadedVertex[]> block(new ShadedVertex[kVerticesPerItem]());
  return block.get();
}
// Waking the helper threads costs about as much as drawing a few thousand pixels or a few
// hundred tiny triangles: smaller draws stay on the caller's thread.
constexpr double kShareFrom = 8192;
constexpr double kPerTriangle = 16;

// The least and greatest of `count` indices of 32 bits at `in`.
IndexBounds indexBounds32(const uint8_t* in, uint64_t count) {
  IndexBounds b{UINT32_MAX, 0};
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t v;
    std::memcpy(&v, in + i * 4, 4);
    b.low = std::min(b.low, v);
    b.high = std::max(b.high, v);
  }
  return b;
}

// Copies `count` indices of 32 bits into `out` and answers their least and greatest.
IndexBounds readIndices32(const uint8_t* in, uint64_t count, uint32_t* out) {
  IndexBounds b{UINT32_MAX, 0};
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t v;
    std::memcpy(&v, in + i * 4, 4);
    out[i] = v;
    b.low = std::min(b.low, v);
    b.high = std::max(b.high, v);
  }
  return b;
}

// What a vertex stage limited to the outputs `reads` reads writes (VertexStage::writeOnly): a bit
// for each colour, the fog and each texture set read, and each set's count of components.
uint64_t outputsRead(const ChannelMap& reads) {
  uint64_t bits = uint64_t(reads.diffuse >= 0) | uint64_t(reads.specular >= 0) << 1 |
                  uint64_t(reads.fog >= 0) << 2;
  for (uint32_t t = 0; t < 8; ++t) {
    bits |= uint64_t(reads.tex[t] >= 0) << (3 + t);
    bits |= uint64_t(reads.texComponents[t] & 7) << (11 + 3 * t);
  }
  return bits;
}

// Copies `bytes` from `in` to `out` past the caches: the copy of a large draw's indices from the
// caller's memory goes to a buffer that the raster threads read last draw but three, whose lines
// the caller would otherwise take from their caches only to overwrite them. The stores are
// complete before the draw is handed over (the fence).
void copyAround(uint8_t* out, const uint8_t* in, size_t bytes) {
  streamCopy(out, in, bytes);
  streamFence();
}

}  // namespace

void setShaderBackend(ShaderBackend* backend) { gBackend = backend; }
ShaderBackend* shaderBackend() { return gBackend; }

HRESULT Pipeline::checkRange(IndexBounds bounds, const DrawSource& s) {
  const uint32_t low = bounds.low, high = bounds.high;
  if (s.declaredRange && (low < s.minIndex || high >= uint64_t(s.minIndex) + s.vertexCount)) {
    return D3DERR_INVALIDCALL;
  }
  const int64_t lo = int64_t(low) + s.baseVertex, hi = int64_t(high) + s.baseVertex;
  if (lo < 0 || (s.vertexLimit && uint64_t(hi) >= s.vertexLimit)) return D3DERR_INVALIDCALL;
  if (hi - lo >= kMaxVertexRange) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Pipeline::assemble(D3DPRIMITIVETYPE type, uint32_t count, const DrawSource& s,
                           bool deferWidening, DrawWork work) {
  // A triangle is known by its number in the draw, with the top bit telling the triangles that
  // clipping made (Gathered): larger draws, far beyond any the device could hold, are refused.
  if (count >= kClipped) return D3DERR_INVALIDCALL;
  const uint64_t needed = type == D3DPT_TRIANGLELIST ? uint64_t(count) * 3 : uint64_t(count) + 2;
  if (s.indices && needed > s.indexLimit) return D3DERR_INVALIDCALL;
  // Vertices are processed for the whole range the indices span; a range far beyond any real
  // mesh is refused rather than allocated.
  if (!s.indices && needed > uint64_t(kMaxVertexRange)) return D3DERR_INVALIDCALL;
  if (work == DrawWork::CheckOnly) {
    // The same refusals from the indices' bounds alone: nothing is widened, copied or kept, and
    // the draw takes no buffers.
    IndexBounds bounds{0, uint32_t(needed - 1)};
    if (s.indices) {
      bounds = s.indices32 ? indexBounds32(s.indices, needed)
                           : indexBounds(simdLevel(), s.indices, needed);
    }
    return checkRange(bounds, s);
  }
  takeTriangleBuffers(count);
  // The buffers only grow: resizing down and up again would clear them on every draw.
  // Indices of 16 bits are read twice, for their bounds and then widened into the triangles'
  // vertex numbers (or into numbers_ for a strip or a fan); the others are fetched into numbers_.
  const bool narrow = s.indices && !s.indices32;
  const SimdLevel simd = simdLevel();
  IndexBounds bounds{0, uint32_t(needed - 1)};
  narrow_ = nullptr;
  const bool defer = deferWidening && narrow && type == D3DPT_TRIANGLELIST;
  if (defer && s.callerMemory) {
    // Widened after the call returns, when the caller's memory is the caller's again: a copy.
    // The bounds are read from the caller's indices, in the cache after the copy.
    if (indexCopy_.size() < needed * 2) indexCopy_.resize(needed * 2);
    copyAround(indexCopy_.data(), s.indices, needed * 2);
    bounds = indexBounds(simd, s.indices, needed);
  } else if (narrow) {
    bounds = indexBounds(simd, s.indices, needed);
  } else {
    if (numbers_.size() < needed) numbers_.resize(needed);
    uint32_t* numbers = numbers_.data();
    if (!s.indices) {
      for (uint32_t i = 0; i < uint32_t(needed); ++i) numbers[i] = i;
    } else {
      bounds = readIndices32(s.indices, needed, numbers);
    }
  }
  const uint32_t low = bounds.low;
  if (const HRESULT hr = checkRange(bounds, s); FAILED(hr)) return hr;
  firstVertex_ = uint32_t(int64_t(low) + s.baseVertex);
  shadedCount_ = bounds.high - low + 1;
  takeVertexBuffers(shadedCount_);
  if (codes_.size() < shadedCount_) codes_.resize(shadedCount_);
  if (projectedOk_.size() < shadedCount_) projectedOk_.resize(shadedCount_);
  if (snapped_.size() < shadedCount_) snapped_.resize(shadedCount_);
  const uint32_t blocks = (shadedCount_ + kVerticesPerItem - 1) / kVerticesPerItem;
  if (blockProjected_.size() < blocks) blockProjected_.resize(blocks);
  // The triangles' vertices as numbers from the first shaded one.
  triangles_ = count;
  if (order_.size() < 3 * size_t(count)) order_.resize(3 * size_t(count));
  uint32_t* order = order_.data();
  if (defer) {
    narrow_ = s.callerMemory ? indexCopy_.data() : s.indices;
    narrowBase_ = low;
  } else if (type == D3DPT_TRIANGLELIST && narrow) {
    widenIndices(simd, s.indices, needed, low, order);
  } else if (type == D3DPT_TRIANGLELIST) {
    const uint32_t* numbers = numbers_.data();
    for (size_t i = 0; i < 3 * size_t(count); ++i) order[i] = numbers[i] - low;
  } else if (narrow) {
    if (numbers_.size() < needed) numbers_.resize(needed);
    widenIndices(simd, s.indices, needed, low, numbers_.data());
    assembleStripOrFan(type, count, 0);
  } else {
    assembleStripOrFan(type, count, low);
  }
  return D3D_OK;
}

void Pipeline::widenOrder(const uint8_t* narrow, uint32_t first, uint32_t end) {
  widenIndices(simd_, narrow + size_t(first) * 6, size_t(end - first) * 3, narrowBase_,
               order_.data() + size_t(first) * 3);
}

void Pipeline::assembleStripOrFan(D3DPRIMITIVETYPE type, uint32_t count, uint32_t low) {
  const uint32_t* numbers = numbers_.data();
  uint32_t* order = order_.data();
  for (uint32_t t = 0; t < count; ++t, order += 3) {
    if (type == D3DPT_TRIANGLESTRIP) {
      // Every second triangle of a strip is turned around to keep one winding.
      const uint32_t odd = t % 2;
      order[0] = numbers[t + odd] - low;
      order[1] = numbers[t + 1 - odd] - low;
    } else {
      order[0] = numbers[0] - low;
      order[1] = numbers[t + 1] - low;
    }
    order[2] = numbers[t + 2] - low;
  }
}

HRESULT Pipeline::draw(const DeviceState& state, IDirect3DSurface9& target,
                       IDirect3DSurface9* depth, D3DPRIMITIVETYPE type, uint32_t count,
                       const DrawSource& source, DrawWork work, DrawQueue* queue) {
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN) {
    return D3DERR_INVALIDCALL;
  }
  if (count == 0) return D3D_OK;
  if (!layoutMade_ || state.fvf != layoutFvf_) {
    const auto found = vertexLayout(state.fvf);
    if (!found) return D3DERR_INVALIDCALL;
    layout_ = *found;
    layoutFvf_ = state.fvf;
    layoutMade_ = true;
  }
  if (source.stride < layout_.stride) return D3DERR_INVALIDCALL;
  const VertexLayout* layout = &layout_;

  shaders_[0] = state.vertexShader;
  shaders_[1] = state.pixelShader;
  if (!gBackend && work == DrawWork::Rasterise && (state.vertexShader || state.pixelShader) &&
      !interpreter_) {
    interpreter_ = takeInterpreter(&vertexPrepared_);
  }
  ShaderBackend* backend = gBackend ? gBackend : interpreter_.get();
  if (work == DrawWork::CheckOnly && !gBackend) {
    // The same refusals in the same order, without preparing the stages.
    if (const HRESULT hr = checkStates(state, target.pixels().format); FAILED(hr)) return hr;
    const PixelStore& rt = target.pixels();
    if (state.render[D3DRS_ZENABLE] && depth) {
      const PixelStore& ds = depth->pixels();
      if (ds.width < rt.width || ds.height < rt.height) return D3DERR_INVALIDCALL;
    }
    return assemble(type, count, source, true, DrawWork::CheckOnly);
  }
  VertexStage* vertexStage = &fixedVertex_;
  if (state.vertexShader) {
    if (const HRESULT hr =
            backend == interpreter_.get()
                ? interpreterVertexStage(state, *layout, vertexStage)
                : backend->vertexStage(*state.vertexShader, state, *layout, vertexStage);
        FAILED(hr)) {
      return hr;
    }
  } else {
    fixedVertex_.prepare(state, *layout);
  }
  PixelStage* pixelStage = &fixedPixel_;
  if (state.pixelShader) {
    if (const HRESULT hr = backend->pixelStage(*state.pixelShader, state, pixelStage); FAILED(hr)) {
      return hr;
    }
  } else if (const HRESULT hr = takeFixedPixelStage(state); FAILED(hr)) {
    return hr;
  }
  // pixels(), not store(): a draw does not wait for the draws before it.
  if (const HRESULT hr = takeMerge(state, target.pixels()); FAILED(hr)) return hr;

  const PixelStore& rt = target.pixels();
  depth_ = DepthSetup{};
  if (state.render[D3DRS_ZENABLE] && depth) {
    const PixelStore& ds = depth->pixels();
    if (ds.width < rt.width || ds.height < rt.height) return D3DERR_INVALIDCALL;
    depth_.test = true;
    depth_.write = state.render[D3DRS_ZWRITEENABLE] != 0;
    depth_.func = state.render[D3DRS_ZFUNC];
    depth_.values = depth->depthValues().data();
    depth_.pitch = ds.width;
  }
  // Decided by the queue for this draw.
  threads_ = workers_.decided();
  simd_ = simdLevel();
  // A draw of many triangles on several threads leaves widening its indices to the parts that
  // read them (shadeAndDraw); a draw checked only never reads them.
  const bool deferWidening =
      work == DrawWork::CheckOnly || (threads_ > 1 && double(count) * kPerTriangle >= kShareFrom);
  if (const HRESULT hr = assemble(type, count, source, deferWidening); FAILED(hr)) return hr;
  if (work == DrawWork::CheckOnly) return D3D_OK;

  const VertexBatch batch{source.vertices + uint64_t(firstVertex_) * source.stride, source.stride,
                          shadedCount_, layout};
  callerMemory_ = source.callerMemory;

  channels_ = pixelStage->channels();
  // The channels a shaded vertex gives, as copies of its floats.
  copyCount_ = 0;
  const auto copy = [&](int32_t channel, size_t offset, uint32_t count) {
    if (channel >= 0) {
      copies_[copyCount_++] = {uint8_t(offset / sizeof(float)), uint8_t(channel), uint8_t(count)};
    }
  };
  static_assert(offsetof(ShadedVertex, position) == 0 && sizeof(ShadedVertex) / 4 < 256);
  copy(channels_.diffuse, offsetof(ShadedVertex, diffuse), 4);
  copy(channels_.specular, offsetof(ShadedVertex, specular), 4);
  copy(channels_.fog, offsetof(ShadedVertex, fog), 1);
  for (uint32_t t = 0; t < 8; ++t) {
    copy(channels_.tex[t], offsetof(ShadedVertex, tex) + t * sizeof(ShadedVertex::tex[0]),
         channels_.texComponents[t]);
  }
  stride_ = kScreenFloats + channels_.count;
  if (state.vertexShader && backend == interpreter_.get()) {
    // The interpreter's stage is left alone when it writes what this draw reads already.
    if (const uint64_t reads = outputsRead(channels_); vertexPrepared_.writes != reads) {
      vertexStage->writeOnly(channels_);
      vertexPrepared_.writes = reads;
    }
    pretransformed_ = vertexPrepared_.pretransformed;
  } else {
    vertexStage->writeOnly(channels_);
    pretransformed_ = vertexStage->pretransformed();
  }
  viewport_ = state.viewport;
  const ClipRect clip{int32_t(viewport_.X), int32_t(viewport_.Y),
                      int32_t(std::min(viewport_.X + viewport_.Width, rt.width)),
                      int32_t(std::min(viewport_.Y + viewport_.Height, rt.height))};
  if (pretransformed_) {
    planeCount_ = 4;
    std::copy(std::begin(kScreenPlanes), std::end(kScreenPlanes), planes_);
  } else {
    const float kx = 1.0f + kGuardPixels / float(viewport_.Width);
    const float ky = 1.0f + kGuardPixels / float(viewport_.Height);
    // classifyFours sums these planes' terms other than zero products alone.
    planeCount_ = 7;
    planes_[0] = {0, 0, 1, 0, 0};       // z >= 0
    planes_[1] = {0, 0, -1, 1, 0};      // z <= w
    planes_[2] = {0, 0, 0, 1, -1e-6f};  // w > 0
    planes_[3] = {-1, 0, 0, kx, 0};
    planes_[4] = {1, 0, 0, kx, 0};
    planes_[5] = {0, -1, 0, ky, 0};
    planes_[6] = {0, 1, 0, ky, 0};
  }
  // Grown for as many vertices as the set may hold (vertexSet_), so that it grows again only
  // for a draw of wider vertices.
  if (projected_.size() < size_t(shadedCount_) * stride_) {
    projected_.resize(size_t(vertexSet_) * stride_);
  }
  if (clipSpace_.size() < size_t(shadedCount_) * stride_) {
    clipSpace_.resize(size_t(vertexSet_) * stride_);
  }
  shadeAndDraw(state, *layout, vertexStage, pixelStage, backend, batch, clip, queue);
  target.touch();
  return D3D_OK;
}

namespace {

// The entry of `cache` whose set-up the words `describe` writes into `key` name, made by `make`
// when none is, held in `held` in place of the one held before; the failure when it cannot be.
template <class T, class Describe, class Make>
HRESULT takePrepared(PreparedCache<T>& cache, std::vector<uint64_t>& key, uint32_t& held,
                     Describe describe, Make make) {
  key.clear();
  describe(key);
  uint32_t e = cache.find(key.data(), key.size());
  if (e == cache.kNone) {
    e = cache.place(key.data(), key.size());
    if (const HRESULT hr = make(cache.value(e)); FAILED(hr)) {
      cache.drop(e);
      return hr;
    }
  }
  cache.take(e);
  if (held != cache.kNone) cache.give(held);
  held = e;
  return D3D_OK;
}

}  // namespace

HRESULT Pipeline::takeFixedPixelStage(const DeviceState& state) {
  const HRESULT hr = takePrepared(
      shared_.fixedStages, shared_.key, fixedEntry_,
      [&](std::vector<uint64_t>& key) { FixedPixelStage::describe(state, key); },
      [&](FixedPixelStage& stage) { return stage.prepare(state); });
  if (SUCCEEDED(hr)) fixedPixel_.use(shared_.fixedStages.value(fixedEntry_));
  return hr;
}

HRESULT Pipeline::takeMerge(const DeviceState& state, PixelStore& target) {
  const HRESULT hr = takePrepared(
      shared_.merges, shared_.key, mergeEntry_,
      [&](std::vector<uint64_t>& key) { describeMerge(state, target, key); },
      [&](MergeSetup& merge) { return prepareMerge(state, target, merge); });
  if (SUCCEEDED(hr)) merge_ = &shared_.merges.value(mergeEntry_);
  return hr;
}

HRESULT Pipeline::checkStates(const DeviceState& state, D3DFORMAT target) {
  // As the interpreter's stages check them when they are prepared.
  const auto decoded = [](auto& shader, shader::Kind kind) -> const shader::Program* {
    if (!shader.program) shader.program = compileShader(shader.tokens());
    if (!shader.program || shader.program->program.kind != kind) return nullptr;
    return &shader.program->program;
  };
  if (state.vertexShader && !decoded(*state.vertexShader, shader::Kind::Vertex)) {
    return D3DERR_INVALIDCALL;
  }
  if (state.pixelShader) {
    const shader::Program* p = decoded(*state.pixelShader, shader::Kind::Pixel);
    if (!p) return D3DERR_INVALIDCALL;
    for (uint32_t s = 0; s < kSamplerCount; ++s) {
      if (!(p->samplersUsed >> s & 1)) continue;
      if (const HRESULT hr = checkSampler(state, s); FAILED(hr)) return hr;
    }
  } else if (const HRESULT hr = FixedPixelStage::check(state); FAILED(hr)) {
    return hr;
  }
  return checkMerge(state, target);
}

bool Pipeline::makeLanes(const DeviceState& state, ShaderBackend* backend, uint32_t count) {
  if ((state.pixelShader || state.vertexShader) && backend != interpreter_.get()) return false;
  shared_.makeThreadLanes(count);
  if (lanes_.size() + 1 < count) lanes_.resize(count - 1);
  return true;
}

namespace {

// The sizes of the sets of buffers, by number: from 16 on, powers of two and one and a half
// times them (16, 24, 32, 48, ...), so that a set holds at most half as much again as the draws
// it serves.
uint64_t setSizeAt(uint32_t index) { return uint64_t(index % 2 ? 24 : 16) << (index / 2); }

// The number of the smallest size that holds `count`. The search starts past the sizes up to
// the greatest power of two below `count` (2^(h-1) < count for h = bit_width(count - 1), the
// size of number 2 (h - 5)), which are all smaller: it takes one or two steps.
uint32_t setIndex(uint64_t count) {
  const uint32_t h = count > 1 ? uint32_t(std::bit_width(count - 1)) : 0;
  uint32_t index = h >= 5 ? 2 * (h - 5) + 1 : 0;
  while (setSizeAt(index) < count) ++index;
  return index;
}

// Takes a spare set of size number `index`, else of the next size or the one after (at a moment
// when more draws of a size than usual are in flight), or makes one (`made`).
template <class Set, size_t kSizes>
Set takeSet(std::array<std::vector<Set>, kSizes>& spare, uint32_t index, bool& made) {
  for (uint32_t i = index; i < std::min<size_t>(index + 3, kSizes); ++i) {
    if (spare[i].empty()) continue;
    Set taken = std::move(spare[i].back());
    spare[i].pop_back();
    made = false;
    return taken;
  }
  Set set;
  set.size = uint32_t(std::min<uint64_t>(setSizeAt(index), UINT32_MAX));
  made = true;
  return set;
}

// Gives back the spare set `given`.
template <class Set, size_t kSizes>
void giveSet(std::array<std::vector<Set>, kSizes>& spare, Set& given) {
  std::vector<Set>& same = spare[setIndex(given.size)];
  same.push_back(std::move(given));
}

}  // namespace

size_t Pipeline::copySize(size_t bytes, uint32_t stride) const {
  // As many vertices as the set may hold, as for projected_.
  return std::max(bytes, size_t(vertexSet_) * stride);
}

void Pipeline::swapBuffers(TriangleBuffers& b) {
  numbers_.swap(b.numbers);
  order_.swap(b.order);
  gathered_.swap(b.gathered);
  done_.swap(b.done);
  std::swap(doneSize_, b.doneSize);
  indexCopy_.swap(b.indexCopy);
  std::swap(triangleSet_, b.size);
}

void Pipeline::swapBuffers(VertexBuffers& b) {
  clipSpace_.swap(b.clipSpace);
  codes_.swap(b.codes);
  projected_.swap(b.projected);
  projectedOk_.swap(b.projectedOk);
  snapped_.swap(b.snapped);
  vertexCopy_.swap(b.vertexCopy);
  std::swap(vertexSet_, b.size);
}

void Pipeline::takeTriangleBuffers(uint32_t triangles) {
  if (triangleSet_ != 0) return;
  bool made = false;
  TriangleBuffers taken = takeSet(shared_.spareTriangles, setIndex(triangles), made);
  swapBuffers(taken);
  if (made) {
    // Sized at once for the largest draw of its size: a draw then never grows it.
    order_.resize(3 * size_t(triangleSet_));
    gathered_.resize((triangleSet_ + kTrianglesPerPart - 1) / kTrianglesPerPart);
  }
}

void Pipeline::takeVertexBuffers(uint32_t vertices) {
  if (vertexSet_ != 0) return;
  bool made = false;
  VertexBuffers taken = takeSet(shared_.spareVertices, setIndex(vertices), made);
  swapBuffers(taken);
  if (made) {
    codes_.resize(vertexSet_);
    projectedOk_.resize(vertexSet_);
    snapped_.resize(vertexSet_);
  }
}

void Pipeline::giveBack() {
  if (triangleSet_ != 0) {
    TriangleBuffers given;
    swapBuffers(given);
    giveSet(shared_.spareTriangles, given);
  }
  if (vertexSet_ != 0) {
    VertexBuffers given;
    swapBuffers(given);
    giveSet(shared_.spareVertices, given);
  }
  if (fixedEntry_ != shared_.fixedStages.kNone) {
    shared_.fixedStages.give(fixedEntry_);
    fixedEntry_ = shared_.fixedStages.kNone;
  }
  if (mergeEntry_ != shared_.merges.kNone) {
    shared_.merges.give(mergeEntry_);
    mergeEntry_ = shared_.merges.kNone;
  }
  std::vector<Shared::SpareInterpreter>& interpreters = shared_.spareInterpreters;
  const auto give = [&](std::unique_ptr<InterpreterBackend>& given, VertexPrepared vertex) {
    const bool pixel = given->hasPixelStage();
    interpreters.push_back({std::move(given), shaders_[0], shaders_[1], pixel, std::move(vertex)});
  };
  if (interpreter_) give(interpreter_, std::move(vertexPrepared_));
  vertexPrepared_.program = nullptr;
  // A helper's vertex stage is prepared for every draw that shares its vertices: what it was
  // prepared from is not kept.
  for (Lane& lane : lanes_) {
    if (lane.interpreter) give(lane.interpreter, VertexPrepared{});
  }
}

HRESULT Pipeline::interpreterVertexStage(const DeviceState& state, const VertexLayout& layout,
                                         VertexStage*& stage) {
  IDirect3DVertexShader9& shader = *state.vertexShader;
  VertexPrepared& kept = vertexPrepared_;
  const uint64_t constants = shared_.constantsStamp(state);
  const SimdLevel simd = simdLevel();
  if (kept.program && kept.program == shader.program.get() && kept.fvf == state.fvf &&
      kept.simd == simd && kept.constants == constants) {
    stage = kept.stage;
    return D3D_OK;
  }
  kept.program = nullptr;
  if (const HRESULT hr = interpreter_->vertexStage(shader, state, layout, stage); FAILED(hr)) {
    return hr;
  }
  // The program is the shader's once the preparation has made it. A stage prepared anew writes
  // every output.
  kept.program = shader.program.get();
  kept.fvf = state.fvf;
  kept.simd = simd;
  kept.pretransformed = stage->pretransformed();
  kept.constants = constants;
  kept.stage = stage;
  kept.writes = kUnlimited;
  return D3D_OK;
}

uint64_t Pipeline::Shared::constantsStamp(const DeviceState& state) {
  if (stamped != 0 && stampedState == &state && stampedChanges == state.vertexConstantsChanges) {
    // The table found last holds them: it stays the one used last.
    ConstantTable& t = constantTables[lastTable];
    if (t.stamp == stamped) t.used = ++uses;
    return stamped;
  }
  stamped = constantsStamp(state.vertexConstants.data(),
                           std::min(state.vertexConstantsSet, kVertexConstantCount));
  stampedState = &state;
  stampedChanges = state.vertexConstantsChanges;
  return stamped;
}

uint64_t Pipeline::Shared::constantsStamp(const float* values, uint32_t count) {
  const size_t floats = size_t(count) * 4;
  const auto same = [&](const ConstantTable& t) {
    // No registers set: an empty table, whose data may be null.
    return t.stamp != 0 && t.values.size() == floats &&
           (floats == 0 || std::memcmp(values, t.values.data(), floats * sizeof(float)) == 0);
  };
  ++uses;
  if (same(constantTables[lastTable])) {
    constantTables[lastTable].used = uses;
    return constantTables[lastTable].stamp;
  }
  uint32_t oldest = 0;
  for (uint32_t i = 0; i < kConstantTables; ++i) {
    ConstantTable& t = constantTables[i];
    if (i != lastTable && same(t)) {
      t.used = uses;
      lastTable = i;
      return t.stamp;
    }
    if (t.used < constantTables[oldest].used) oldest = i;
  }
  ConstantTable& t = constantTables[oldest];
  t.values.assign(values, values + floats);
  t.stamp = ++stamps;
  t.used = uses;
  lastTable = oldest;
  return t.stamp;
}

std::unique_ptr<InterpreterBackend> Pipeline::takeInterpreter(VertexPrepared* vertex) {
  std::vector<Shared::SpareInterpreter>& spare = shared_.spareInterpreters;
  if (vertex) vertex->program = nullptr;
  // The last given back that ran the same shaders. Binding an interpreter to other shaders costs
  // five to ten times what preparing it for the shaders it ran costs: while the spares are few, a
  // draw whose shaders none ran has a new one made, so that each mix of shaders a scene keeps in
  // flight finds interpreters of its own. Past that, one with a pixel stage exactly when the
  // draw has a pixel shader (their pixel stages stay with the draws that need them), else the
  // last given back.
  const bool pixel = shaders_[1] != nullptr;
  size_t same = SIZE_MAX, alike = SIZE_MAX;
  for (size_t k = spare.size(); k-- > 0 && same == SIZE_MAX;) {
    const Shared::SpareInterpreter& s = spare[k];
    if (s.vertexShader == shaders_[0] && s.pixelShader == shaders_[1]) same = k;
    if (alike == SIZE_MAX && s.pixelStage == pixel) alike = k;
  }
  if (same == SIZE_MAX && spare.size() < Shared::kSpareInterpreters) {
    return std::make_unique<InterpreterBackend>();
  }
  const size_t i = same != SIZE_MAX ? same : alike != SIZE_MAX ? alike : spare.size() - 1;
  std::unique_ptr<InterpreterBackend> taken = std::move(spare[i].interpreter);
  if (vertex) *vertex = std::move(spare[i].vertex);
  if (i + 1 != spare.size()) spare[i] = std::move(spare.back());
  spare.pop_back();
  return taken;
}

uint32_t Pipeline::prepareVertexLanes(const DeviceState& state, const VertexLayout& layout,
                                      ShaderBackend* backend, uint32_t threads) {
  if (threads <= 1 || !makeLanes(state, backend, threads)) return 1;
  for (uint32_t i = 0; i + 1 < threads; ++i) {
    Lane& lane = lanes_[i];
    // The fixed stage: the thread's copy of fixedVertex_, made as it starts a block.
    lane.vertex = nullptr;
    if (!state.vertexShader) continue;
    if (!lane.interpreter) lane.interpreter = takeInterpreter();
    if (FAILED(lane.interpreter->vertexStage(*state.vertexShader, state, layout, lane.vertex))) {
      return 1;
    }
    lane.vertex->writeOnly(channels_);
  }
  return threads;
}

void Pipeline::shadeBlock(uint32_t item, uint32_t lane, VertexStage* stage,
                          const VertexBatch& batch) {
  const uint32_t first = item * kVerticesPerItem;
  const uint32_t count = std::min(kVerticesPerItem, batch.count - first);
  const VertexBatch part{batch.first + uint64_t(first) * batch.stride, batch.stride, count,
                         batch.layout};
  VertexStage* run = lane == 0 ? stage : lanes_[lane - 1].vertex;
  if (!run) {
    // The draw's fixed stage, copied for this thread (it writes nothing else).
    FixedVertexStage& copy = shared_.threadLanes[lane]->vertex;
    copy = fixedVertex_;
    copy.writeOnly(channels_);
    run = &copy;
  }
  ShadedVertex* shaded = shadedBlock();
  run->run(part, shaded);
  classify(first, count, shaded);
}

void Pipeline::shadeInBlocks(VertexStage* stage, const VertexBatch& batch) {
  ShadedVertex* shaded = shadedBlock();
  for (uint32_t first = 0; first < batch.count; first += kVerticesPerItem) {
    const uint32_t count = std::min(kVerticesPerItem, batch.count - first);
    const VertexBatch part{batch.first + uint64_t(first) * batch.stride, batch.stride, count,
                           batch.layout};
    stage->run(part, shaded);
    classify(first, count, shaded);
  }
}

void Pipeline::shadeVertices(const DeviceState& state, const VertexLayout& layout,
                             VertexStage* stage, ShaderBackend* backend, const VertexBatch& batch) {
  // Vertices are shaded one by one: any split of the batch gives the same outputs.
  // Inside the queue's open job the pool runs nothing else on its helpers: the caller shades them
  // alone, with no lane prepared for it.
  const uint32_t items = (batch.count + kVerticesPerItem - 1) / kVerticesPerItem;
  const uint32_t threads =
      prepareVertexLanes(state, layout, backend, workers_.isOpen() ? 1 : std::min(threads_, items));
  if (threads <= 1) {
    shadeInBlocks(stage, batch);
    return;
  }
  workers_.run(threads, items,
               [&](uint32_t item, uint32_t lane) { shadeBlock(item, lane, stage, batch); });
}

void Pipeline::classify(uint32_t first, uint32_t count, const ShadedVertex* shaded) {
  classifyVertices(first, count, shaded);
  // The block's flag from its vertices' (0 or 1 each), eight at a time.
  const uint8_t* ok = projectedOk_.data() + first;
  uint64_t all = ~uint64_t(0);
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, ok + i, 8);
    all &= eight;
  }
  uint8_t each = 1;
  for (; i < count; ++i) each &= ok[i];
  blockProjected_[first / kVerticesPerItem] =
      uint8_t(each & ((all & 0x0101010101010101u) == 0x0101010101010101u));
}

bool Pipeline::blocksProjected(uint32_t first, uint32_t last) const {
  uint8_t all = 1;
  for (uint32_t b = first; b <= last; ++b) all &= blockProjected_[b];
  return all != 0;
}

void Pipeline::classifyVertices(uint32_t first, uint32_t count, const ShadedVertex* shaded) {
  static_assert(sizeof(ShadedVertex) % sizeof(float) == 0);
  if (const uint32_t done = classifyFours(first, count, shaded)) {
    if (done == count) return;
    first += done;
    count -= done;
    shaded += done;
  }
  outcodes(simd_, shaded[0].position, sizeof(ShadedVertex) / sizeof(float), count, planes_,
           planeCount_, codes_.data() + first);
  // Vertices are shared by several triangles (six in a grid): those that need no clipping are
  // gathered and projected once here rather than once for each triangle, into projected_, and
  // then tested against the screen limits in groups.
  const uint32_t width = 4 + channels_.count;
  for (uint32_t i = first; i < first + count; ++i) {
    float* c = &clipSpace_[size_t(i) * stride_];
    gather(shaded[i - first], c);
    projectedOk_[i] = 0;
    if (pretransformed_ || codes_[i] != 0) continue;
    float* p = &projected_[size_t(i) * stride_];
    project(c, p, width);
    projectedOk_[i] = finitePosition(p);
  }
  if (pretransformed_) return;
  uint8_t screen[kVerticesPerItem];
  for (uint32_t from = first; from < first + count; from += kVerticesPerItem) {
    const uint32_t n = std::min(kVerticesPerItem, first + count - from);
    outcodes(simd_, &projected_[size_t(from) * stride_], stride_, n, kScreenPlanes, 4, screen);
    for (uint32_t i = 0; i < n; ++i) projectedOk_[from + i] &= screen[i] == 0;
  }
  // Within the screen limits, far inside kRasterLimit: drawable, and snapped well within 32
  // bits.
  for (uint32_t i = first; i < first + count; ++i) {
    if (projectedOk_[i]) snapped_[i] = snapPoint(&projected_[size_t(i) * stride_]);
  }
}

uint32_t Pipeline::classifyFours([[maybe_unused]] uint32_t first, [[maybe_unused]] uint32_t count,
                                 [[maybe_unused]] const ShadedVertex* shaded) {
#if D3D9_SSE2
  if (simd_ != SimdLevel::Sse2 || pretransformed_ || count < 4) return 0;
  // Four vertices a group, one in each lane: the same sums and products, in the same order, as
  // outcodes, project, finitePosition and snapPoint make for each of them. A vertex that needs
  // clipping is projected and snapped too, and the values are stored: nothing reads them, as
  // projectedOk_ says (0).
  // Clip space's seven planes (pre-transformed vertices, tested against the screen's four, are
  // left to classify's loops above).
  constexpr uint32_t kPlanes = 7;
  const ClipPlane* planes = planes_;
  const auto distance = [](const ClipPlane& q, __m128 x, __m128 y, __m128 z, __m128 w) {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(q.a), x),
                                                       _mm_mul_ps(_mm_set1_ps(q.b), y)),
                                            _mm_mul_ps(_mm_set1_ps(q.c), z)),
                                 _mm_mul_ps(_mm_set1_ps(q.d), w)),
                      _mm_set1_ps(q.e));
  };
  // The factors of the planes' terms other than zero products (see draw()).
  const __m128 kx = _mm_set1_ps(planes[3].d), ky = _mm_set1_ps(planes[5].d);
  const __m128 wLeast = _mm_set1_ps(planes[2].e);
  // The screen limits' planes are x + L, -x + L, y + L and -y + L >= 0 (the other
  // coefficients 0): for a finite position, which a drawable one must be, each distance is that
  // sum alone, the zero products and their sums changing no value.
  static_assert(kScreenPlanes[0].a == 1 && kScreenPlanes[1].a == -1 && kScreenPlanes[2].b == 1 &&
                kScreenPlanes[3].b == -1);
  static_assert(kScreenPlanes[0].b == 0 && kScreenPlanes[1].b == 0 && kScreenPlanes[2].a == 0 &&
                kScreenPlanes[3].a == 0);
  static_assert(kScreenPlanes[0].c == 0 && kScreenPlanes[1].c == 0 && kScreenPlanes[2].c == 0 &&
                kScreenPlanes[3].c == 0 && kScreenPlanes[0].d == 0 && kScreenPlanes[1].d == 0 &&
                kScreenPlanes[2].d == 0 && kScreenPlanes[3].d == 0);
  static_assert(kScreenPlanes[0].e == kScreenLimit && kScreenPlanes[1].e == kScreenLimit &&
                kScreenPlanes[2].e == kScreenLimit && kScreenPlanes[3].e == kScreenLimit);
  const __m128 limit = _mm_set1_ps(kScreenLimit);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 left = _mm_set1_ps(float(viewport_.X)), top = _mm_set1_ps(float(viewport_.Y));
  const __m128 halfW = _mm_set1_ps(float(viewport_.Width) * 0.5f);
  const __m128 halfH = _mm_set1_ps(float(viewport_.Height) * 0.5f);
  const __m128 minZ = _mm_set1_ps(viewport_.MinZ);
  const __m128 zScale = _mm_set1_ps(viewport_.MaxZ - viewport_.MinZ);
  const __m128d steps = _mm_set1_pd(double(kSubPixels)), half = _mm_set1_pd(0.5);
  const __m128d signBit2 = _mm_set1_pd(-0.0);
  // snap() of the low two lanes: d + copysign(0.5, d), truncated; the positions of drawable
  // vertices lie within the screen limits, far inside 32 bits.
  const auto snap2 = [&](__m128 v) {
    const __m128d d = _mm_mul_pd(_mm_cvtps_pd(v), steps);
    return _mm_cvttpd_epi32(_mm_add_pd(d, _mm_or_pd(_mm_and_pd(d, signBit2), half)));
  };
  const auto isFinite = [&](__m128 v) { return _mm_cmple_ps(_mm_andnot_ps(signBit, v), largest); };
  const size_t stride = stride_;
  const uint32_t width = 4 + channels_.count;
  const ChannelCopy* copies = copies_;
  const uint32_t copyCount = copyCount_;
  // Mostly a colour alone (a lit frame without textures).
  const bool oneColour = copyCount == 1 && copies[0].count == 4;
  // When the copies fill every channel, none twice, each channel is copied and multiplied by
  // 1/w from the shaded vertex in one step; the products are those of the clip-space copies,
  // which hold the same floats.
  uint64_t filled = 0;
  uint32_t copied = 0;
  bool small = true;
  for (uint32_t n = 0; n < copyCount; ++n) {
    const ChannelCopy copy = copies[n];
    small = small && copy.count >= 1 && copy.count <= 4;
    filled |= ((uint64_t(1) << copy.count) - 1) << copy.to;
    copied += copy.count;
  }
  const bool tiled =
      small && copyCount > 0 && copied == channels_.count && filled == (uint64_t(1) << copied) - 1;
  const bool colourAndPair =
      tiled && copyCount == 2 && copies[0].count == 4 && copies[1].count == 2;
  uint8_t* codes = codes_.data();
  uint8_t* ok = projectedOk_.data();
  SnappedPoint* snapped = snapped_.data();
  const uint32_t end = first + (count & ~3u);
  for (uint32_t i = first; i < end; i += 4, shaded += 4) {
    float* c = clipSpace_.data() + size_t(i) * stride;
    float* p = projected_.data() + size_t(i) * stride;
    __m128 x = _mm_loadu_ps(shaded[0].position), y = _mm_loadu_ps(shaded[1].position);
    __m128 z = _mm_loadu_ps(shaded[2].position), w = _mm_loadu_ps(shaded[3].position);
    // gather
    _mm_storeu_ps(c, x);
    _mm_storeu_ps(c + stride, y);
    _mm_storeu_ps(c + 2 * stride, z);
    _mm_storeu_ps(c + 3 * stride, w);
    for (uint32_t j = 0; j < 4 && !tiled; ++j) {
      const float* in = shaded[j].position;
      float* ch = c + j * stride + 4;
      if (oneColour) {
        _mm_storeu_ps(ch + copies[0].to, _mm_loadu_ps(in + copies[0].from));
        continue;
      }
      for (uint32_t n = 0; n < copyCount; ++n) {
        const ChannelCopy copy = copies[n];
        if (copy.count == 4) {
          _mm_storeu_ps(ch + copy.to, _mm_loadu_ps(in + copy.from));
        } else if (copy.count == 2) {
          std::memcpy(ch + copy.to, in + copy.from, 2 * sizeof(float));
        } else {
          for (uint32_t m = 0; m < copy.count; ++m) ch[copy.to + m] = in[copy.from + m];
        }
      }
    }
    _MM_TRANSPOSE4_PS(x, y, z, w);
    __m128i code = _mm_setzero_si128();
    const auto bit = [&](__m128 d, uint32_t q) {
      const __m128 kept = _mm_cmpge_ps(d, zero);
      code = _mm_or_si128(code, _mm_andnot_si128(_mm_castps_si128(kept), _mm_set1_epi32(1 << q)));
    };
    const __m128 finite =
        _mm_and_ps(_mm_and_ps(isFinite(x), isFinite(y)), _mm_and_ps(isFinite(z), isFinite(w)));
    if (_mm_movemask_ps(finite) == 0xF) {
      // Finite positions: each plane's zero products are signed zeros, and adding one to a sum
      // changes at most the sign of a zero, which the test d >= 0 does not see; its other
      // products are by 1 or -1, exact. What is left is the plane's one or two terms, summed in
      // the same way: z; -z + w; w + e; -x + kx w, x + kx w; -y + ky w, y + ky w.
      const __m128 kxw = _mm_mul_ps(kx, w), kyw = _mm_mul_ps(ky, w);
      bit(z, 0);
      bit(_mm_sub_ps(w, z), 1);
      bit(_mm_add_ps(w, wLeast), 2);
      bit(_mm_sub_ps(kxw, x), 3);
      bit(_mm_add_ps(x, kxw), 4);
      bit(_mm_sub_ps(kyw, y), 5);
      bit(_mm_add_ps(y, kyw), 6);
    } else {
      // An infinity or a NaN makes the zero products NaN: every plane as it stands.
      [&]<size_t... kQ>(std::index_sequence<kQ...>) {
        (bit(distance(planes[kQ], x, y, z, w), uint32_t(kQ)), ...);
      }
      (std::make_index_sequence<kPlanes>());
    }
    // project
    const __m128 rhw = _mm_div_ps(one, w);
    __m128 px = _mm_add_ps(left, _mm_mul_ps(_mm_add_ps(one, _mm_mul_ps(x, rhw)), halfW));
    __m128 py = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(y, rhw)), halfH));
    __m128 pz = _mm_add_ps(minZ, _mm_mul_ps(_mm_mul_ps(z, rhw), zScale));
    __m128 pw = rhw;
    // Projected when inside every clip plane, finite, and within the screen limits. x and y
    // within the limits are finite (an infinity or a NaN fails one of the two tests there).
    __m128 drawn = _mm_castsi128_ps(_mm_cmpeq_epi32(code, _mm_setzero_si128()));
    drawn = _mm_and_ps(drawn, _mm_and_ps(isFinite(pz), isFinite(pw)));
    const __m128 inX = _mm_and_ps(_mm_cmpge_ps(_mm_add_ps(px, limit), zero),
                                  _mm_cmpge_ps(_mm_sub_ps(limit, px), zero));
    const __m128 inY = _mm_and_ps(_mm_cmpge_ps(_mm_add_ps(py, limit), zero),
                                  _mm_cmpge_ps(_mm_sub_ps(limit, py), zero));
    drawn = _mm_and_ps(drawn, _mm_and_ps(inX, inY));
    const __m128i sx = _mm_unpacklo_epi64(snap2(px), snap2(_mm_movehl_ps(px, px)));
    const __m128i sy = _mm_unpacklo_epi64(snap2(py), snap2(_mm_movehl_ps(py, py)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(snapped + i), _mm_unpacklo_epi32(sx, sy));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(snapped + i + 2), _mm_unpackhi_epi32(sx, sy));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(code, code), code);
    const __m128i flags = _mm_and_si128(_mm_castps_si128(drawn), _mm_set1_epi32(1));
    const __m128i okBytes = _mm_packus_epi16(_mm_packs_epi32(flags, flags), flags);
    const int32_t codeWord = _mm_cvtsi128_si32(bytes), okWord = _mm_cvtsi128_si32(okBytes);
    std::memcpy(codes + i, &codeWord, 4);
    std::memcpy(ok + i, &okWord, 4);
    _MM_TRANSPOSE4_PS(px, py, pz, pw);
    const __m128 rows[4] = {px, py, pz, pw};
    for (uint32_t j = 0; j < 4; ++j) {
      float* out = p + j * stride;
      const float* in = c + j * stride;
      _mm_storeu_ps(out, rows[j]);
      // The channels times 1/w, as project multiplies them.
      const __m128 r = _mm_shuffle_ps(rows[j], rows[j], _MM_SHUFFLE(3, 3, 3, 3));
      if (tiled) {
        const float* from = shaded[j].position;
        float* ch = c + j * stride + 4;
        float* pr = out + 4;
        if (colourAndPair) {
          // A colour and a texture set of two coordinates: most effects.
          const __m128 v = _mm_loadu_ps(from + copies[0].from);
          const __m128 t =
              _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(from + copies[1].from)));
          _mm_storeu_ps(ch + copies[0].to, v);
          _mm_store_sd(reinterpret_cast<double*>(ch + copies[1].to), _mm_castps_pd(t));
          _mm_storeu_ps(pr + copies[0].to, _mm_mul_ps(v, r));
          _mm_store_sd(reinterpret_cast<double*>(pr + copies[1].to),
                       _mm_castps_pd(_mm_mul_ps(t, r)));
          continue;
        }
        for (uint32_t n = 0; n < copyCount; ++n) {
          const ChannelCopy copy = copies[n];
          const float* a = from + copy.from;
          switch (copy.count) {
            case 4: {
              const __m128 v = _mm_loadu_ps(a);
              _mm_storeu_ps(ch + copy.to, v);
              _mm_storeu_ps(pr + copy.to, _mm_mul_ps(v, r));
              break;
            }
            case 2: {
              const __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(a)));
              _mm_store_sd(reinterpret_cast<double*>(ch + copy.to), _mm_castps_pd(v));
              _mm_store_sd(reinterpret_cast<double*>(pr + copy.to),
                           _mm_castps_pd(_mm_mul_ps(v, r)));
              break;
            }
            default:
              for (uint32_t m = 0; m < copy.count; ++m) {
                ch[copy.to + m] = a[m];
                pr[copy.to + m] = a[m] * _mm_cvtss_f32(r);
              }
              break;
          }
        }
        continue;
      }
      uint32_t m = 4;
      for (; m + 4 <= width; m += 4) _mm_storeu_ps(out + m, _mm_mul_ps(_mm_loadu_ps(in + m), r));
      for (; m < width; ++m) out[m] = in[m] * _mm_cvtss_f32(r);
    }
  }
  return end - first;
#else
  return 0;
#endif
}

void Pipeline::gatherPart(uint32_t part, uint32_t shares, uint32_t lane, bool projected) {
  Gathered& out = gathered_[part];
  // Shared by rows, the list of all entries is needed only for listing the shares, here.
  out.list = shares <= 1 ? &out.entries : &shared_.threadLanes[lane]->entries;
  out.list->clear();
  out.clipped.clear();
  out.vertices.clear();
  out.area = 0;
  const size_t end = std::min<size_t>(triangles_, size_t(part + 1) * kTrianglesPerPart);
  std::vector<uint32_t>& list = *out.list;
  const uint32_t* order = order_.data();
  const uint8_t* ok = projectedOk_.data();
  size_t t = size_t(part) * kTrianglesPerPart;
  if (!measureArea_) {
    // The run of triangles of vertices projected once from the part's first, mostly the whole
    // part, listed together.
    const size_t first = t;
    if (projected) {
      t = end;
    } else {
      while (t < end && (ok[order[3 * t]] & ok[order[3 * t + 1]] & ok[order[3 * t + 2]])) ++t;
    }
    const size_t count = t - first;
    list.resize(count);
    uint32_t* numbers = list.data();
    size_t i = 0;
#if D3D9_SSE2
    // Four numbers a store.
    __m128i next = _mm_add_epi32(_mm_set1_epi32(int32_t(first)), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i four = _mm_set1_epi32(4);
    for (; i + 4 <= count; i += 4, next = _mm_add_epi32(next, four)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(numbers + i), next);
    }
#endif
    for (; i < count; ++i) numbers[i] = uint32_t(first + i);
  }
  for (; t < end; ++t) {
    // Mostly a triangle of vertices projected once, listed at once unless the area of the
    // triangles is added up (emitProjected).
    const uint32_t* v = order + 3 * t;
    if (!measureArea_ && (ok[v[0]] & ok[v[1]] & ok[v[2]])) {
      list.push_back(uint32_t(t));
    } else {
      drawTriangle(uint32_t(t), out);
    }
  }
  if (shares > 1) listShares(out, *out.list, shares);
}

void Pipeline::listShares(Gathered& part, const std::vector<uint32_t>& all, uint32_t shares) const {
  // Each share's list has room for every entry.
  const size_t stride = all.size();
  if (part.shareEntries.size() < stride * shares) part.shareEntries.resize(stride * shares);
  if (part.shareCounts.size() < shares) part.shareCounts.resize(shares);
  part.shareStride = stride;
  // Where the next entry of each share goes, in an array of this call's own: the stores into
  // the lists cannot change it, and its pointers stay in the cache's first level.
  uint32_t* next[2 * kMaxRasterThreads];
  for (uint32_t s = 0; s < shares; ++s) next[s] = part.shareEntries.data() + s * stride;
  // A share draws the triangles with a row in one of its groups (Rasteriser.h, RowShare); a
  // triangle over as many groups as there are shares reaches every share. Rows above the
  // screen belong to no share (the first share starts at row 0).
  const SnappedPoint* snapped = snapped_.data();
  const uint32_t* order = order_.data();
  const Divisor byShares(shares);
  // Shares are twice the threads: mostly a power of two, whose remainder is a mask.
  const uint32_t mask = (shares & (shares - 1)) == 0 ? shares - 1 : 0;
  static_assert(kGroupRows == 16);
  for (const uint32_t entry : all) {
    int64_t top, bottom;
    if (entry & kClipped) {
      const float* c[3];
      corners(part, entry, c);
      const RowRange rows = triangleRows(c[0], c[1], c[2]);
      top = rows.first;
      bottom = rows.last;
    } else {
      // Snapped positions of drawable corners lie well within 32 bits.
      const uint32_t* v = order + 3 * size_t(entry);
      const int32_t a = snapped[v[0]].y, b = snapped[v[1]].y, c = snapped[v[2]].y;
      top = firstCentre(std::min({a, b, c}));
      bottom = lastCentre(std::max({a, b, c}));
    }
    top = std::max<int64_t>(top, 0);
    if (top > bottom) continue;
    const uint64_t first = uint64_t(top) / kGroupRows;
    const uint64_t groups = uint64_t(bottom) / kGroupRows - first + 1;
    // The rows of drawable corners lie within kRasterLimit: the first group's share found
    // without a division, the next ones in turn.
    uint32_t share = mask ? uint32_t(first) & mask : byShares.remainder(uint32_t(first));
    if (groups == 1) {
      *next[share]++ = entry;
      continue;
    }
    for (uint64_t g = std::min<uint64_t>(groups, shares); g > 0; --g) {
      *next[share]++ = entry;
      if (++share == shares) share = 0;
    }
  }
  uint32_t* counts = part.shareCounts.data();
  for (uint32_t s = 0; s < shares; ++s) {
    counts[s] = uint32_t(next[s] - (part.shareEntries.data() + s * stride));
  }
}

uint32_t Pipeline::preparePixelLanes(const DeviceState& state, ShaderBackend* backend,
                                     uint32_t threads) {
  if (threads <= 1 || !makeLanes(state, backend, threads)) return 1;
  for (uint32_t i = 0; i + 1 < threads; ++i) {
    Lane& lane = lanes_[i];
    // The fixed stage: the thread's, shading through fixedPixel_.
    lane.pixel = nullptr;
    if (!state.pixelShader) continue;
    if (!lane.interpreter) lane.interpreter = takeInterpreter();
    if (FAILED(lane.interpreter->pixelStage(*state.pixelShader, state, lane.pixel))) return 1;
  }
  return threads;
}

void Pipeline::waitFor(uint32_t item, uint64_t serial) const { waitForMark(done_[item], serial); }

void Pipeline::shadeAndDraw(const DeviceState& state, const VertexLayout& layout,
                            VertexStage* vertexStage, PixelStage* pixelStage,
                            ShaderBackend* backend, const VertexBatch& batch, const ClipRect& clip,
                            DrawQueue* queue) {
  const uint32_t cull = state.render[D3DRS_CULLMODE];
  parts_ = std::max<uint32_t>(1, (triangles_ + kTrianglesPerPart - 1) / kTrianglesPerPart);
  if (gathered_.size() < parts_) gathered_.resize(parts_);
  // A draw of many triangles is shared whatever its pixels, in one job: the vertices in blocks,
  // then the parts of the triangles, each waiting for the blocks of the vertices it reads, then
  // the row shares, each waiting for the parts in turn. For the other draws the gathered
  // triangles tell whether their rows are shared out.
  uint32_t vertexItems = (batch.count + kVerticesPerItem - 1) / kVerticesPerItem;
  uint32_t gatherItems = parts_;
  uint32_t threads = threads_;
  const bool together = threads > 1 && double(triangles_) * kPerTriangle >= kShareFrom;
  // Only a draw whose rows may still be shared out after gathering needs its triangles' area.
  measureArea_ = threads > 1 && !together;
  if (together) {
    threads = std::min(prepareVertexLanes(state, layout, backend, threads),
                       preparePixelLanes(state, backend, threads));
  }
  if (!together || threads == 1) {
    // A draw through the fixed pixel stage joins a batch whatever its pixels: the batch's bands
    // draw it with its one preparation of the stage, and a thread of the queue shades and gathers
    // it meanwhile.
    if (!together && queue && threads_ > 1 && pixelStage == &fixedPixel_ &&
        deferToBatch(state, layout, vertexStage, backend, batch, clip, cull, *queue)) {
      return;
    }
    if (narrow_) widenOrder(narrow_, 0, triangles_);
    shadeVertices(state, layout, vertexStage, backend, batch);
    const bool projected = blocksProjected(0, (batch.count - 1) / kVerticesPerItem);
    for (uint32_t p = 0; p < parts_; ++p) gatherPart(p, 1, 0, projected);
    vertexItems = 0;
    gatherItems = 0;
    double work = 0;
    for (uint32_t p = 0; p < parts_; ++p) {
      work += gathered_[p].area + kPerTriangle * double(gathered_[p].entries.size());
    }
    threads = together || work < kShareFrom ? 1 : preparePixelLanes(state, backend, threads_);
  }
  if (threads == 1) {
    if (queue && threads_ > 1 && !together &&
        handToBatch(state, pixelStage, backend, clip, cull, *queue)) {
      return;
    }
    // The draws handed over before this one come first on every pixel.
    if (queue) queue->finish();
    shared_.makeThreadLanes(1);
    Rasteriser& raster = shared_.threadLanes[0]->raster;
    raster.begin(pixelStage, merge_, &depth_, cull, clip);
    drawParts(raster);
    return;
  }
  const uint32_t shares = 2 * threads;
  if (gatherItems == 0) {
    // Gathered already on this thread: only the lists of the shares remain.
    for (uint32_t p = 0; p < parts_; ++p) {
      listShares(gathered_[p], gathered_[p].entries, shares);
    }
  }
  // A block or part is done when its entry holds this draw's number.
  if (doneSize_ < vertexItems + gatherItems) {
    doneSize_ = vertexItems + gatherItems;
    done_ = std::make_unique<LineMark[]>(doneSize_);
  }
  job_ = Job{vertexStage,     pixelStage, batch,   clip, cull, vertexItems, gatherItems, shares,
             ++shared_.draws, narrow_,    nullptr, 0,    0};
  const uint32_t items = vertexItems + gatherItems + shares;
  if (queue && queue->submit(*this, threads, items)) {
    // Vertices in the caller's memory are the caller's again once the call returns: the call
    // waits until they are shaded, running the queue's items meanwhile (the draw's blocks come
    // first among the items handed over with it). They are read where they lie, not copied.
    if (callerMemory_) {
      for (uint32_t b = 0; b < vertexItems; ++b) {
        waitUntil(
            done_[b], [serial = job_.serial](uint64_t v) { return v == serial; },
            [&] { return workers_.helpOne(); });
      }
    }
    return;
  }
  if (queue) queue->finish();
  workers_.run(threads, items, [this](uint32_t item, uint32_t lane) { runItem(item, lane); });
}

void Pipeline::runItem(uint32_t item, uint32_t lane) {
  // The items are taken in order, so an item waits only for items that a thread has taken
  // before it and is running. Each share draws its triangles in draw order, so each pixel sees
  // them in that order.
  const Job& job = job_;
  const uint64_t serial = job.serial;
  if (item < job.vertexItems) {
    shadeBlock(item, lane, job.vertexStage, job.batch);
    done_[item].store(serial);
    return;
  }
  item -= job.vertexItems;
  if (item < job.gatherItems) {
    const uint32_t firstTriangle = item * kTrianglesPerPart;
    const uint32_t endTriangle =
        uint32_t(std::min<size_t>(triangles_, size_t(item + 1) * kTrianglesPerPart));
    if (job.narrow) widenOrder(job.narrow, firstTriangle, endTriangle);
    bool projected = false;
    if (job.vertexItems) {
      // The blocks of the vertices this part reads.
      uint32_t least = UINT32_MAX, most = 0;
      if (job.narrow) {
        // The bounds of the 16-bit indices just widened, eight at a time, less the base the
        // widening took off.
        const IndexBounds b = indexBounds(simd_, job.narrow + size_t(firstTriangle) * 6,
                                          size_t(endTriangle - firstTriangle) * 3);
        least = b.low - narrowBase_;
        most = b.high - narrowBase_;
      } else {
        const uint32_t* first = &order_[size_t(firstTriangle) * 3];
        const uint32_t* end = &order_[size_t(endTriangle) * 3];
        for (const uint32_t* v = first; v < end; ++v) {
          least = std::min(least, *v);
          most = std::max(most, *v);
        }
      }
      for (uint32_t b = least / kVerticesPerItem; b <= most / kVerticesPerItem; ++b) {
        waitFor(b, serial);
      }
      projected = blocksProjected(least / kVerticesPerItem, most / kVerticesPerItem);
    }
    gatherPart(item, job.shares, lane, projected);
    done_[job.vertexItems + item].store(serial);
    return;
  }
  const uint32_t mine = item - job.gatherItems;
  // The share's groups of rows are those of the marks it waits for and stores.
  if (job.rows) {
    for (uint32_t g = mine; g < job.groups; g += job.shares) waitForMark(job.rows[g], job.after);
  }
  const RowShare share{kGroupRows, job.shares, mine};
  ThreadLane& thread = *shared_.threadLanes[lane];
  Rasteriser& r = thread.raster;
  PixelStage* pixel = lane == 0 ? job.pixelStage : lanes_[lane - 1].pixel;
  if (!pixel) {
    thread.pixel.use(fixedPixel_.prepared());
    pixel = &thread.pixel;
  }
  r.begin(pixel, merge_, &depth_, job.cull, job.clip, share);
  for (uint32_t p = 0; p < parts_; ++p) {
    if (job.gatherItems) waitFor(job.vertexItems + p, serial);
    const Gathered& part = gathered_[p];
    const uint32_t* list = part.shareEntries.data() + mine * part.shareStride;
    for (uint32_t i = 0, n = part.shareCounts[mine]; i < n; ++i) drawGathered(r, part, list[i]);
  }
  if (job.rows) {
    for (uint32_t g = mine; g < job.groups; g += job.shares) job.rows[g].store(job.order);
  }
}

bool Pipeline::handToBatch(const DeviceState& state, PixelStage* pixelStage, ShaderBackend* backend,
                           const ClipRect& clip, uint32_t cull, DrawQueue& queue) {
  bool any = false;
  for (uint32_t p = 0; p < parts_ && !any; ++p) any = !gathered_[p].entries.empty();
  // A draw with no triangle left has nothing to draw.
  if (!any) return true;
  // Another back end's stages are made for the caller's thread alone.
  if ((state.pixelShader || state.vertexShader) && backend != interpreter_.get()) return false;
  const uint32_t threads = threads_;
  job_ = Job{nullptr,     pixelStage,      VertexBatch{}, clip,    cull, 0, 0,
             2 * threads, ++shared_.draws, nullptr,       nullptr, 0,    0};
  return queue.addToBatch(*this, threads, DrawQueue::Prepared::Now);
}

bool Pipeline::deferToBatch(const DeviceState& state, const VertexLayout& layout,
                            VertexStage* vertexStage, ShaderBackend* backend,
                            const VertexBatch& batch, const ClipRect& clip, uint32_t cull,
                            DrawQueue& queue) {
  // Another back end's stages are made for the caller's thread alone.
  if ((state.pixelShader || state.vertexShader) && backend != interpreter_.get()) return false;
  VertexBatch vertices = batch;
  if (callerMemory_) {
    // Shaded after the call returned, when the caller's memory is the caller's again: a copy.
    // The last vertex may end before its stride does.
    const size_t bytes = size_t(batch.count - 1) * batch.stride + layout.stride;
    // Through the caches: around them (copyAround), the fence that makes the stores seen before
    // the hand-over waited about a third of a microsecond a draw in the storm, for lines the
    // raster threads read last, where stores through the caches drain while the caller goes on.
    if (vertexCopy_.size() < bytes) vertexCopy_.resize(copySize(bytes, batch.stride));
    std::memcpy(vertexCopy_.data(), batch.first, bytes);
    vertices.first = vertexCopy_.data();
  }
  const uint32_t threads = threads_;
  job_ = Job{vertexStage, &fixedPixel_,    vertices, clip,    cull, 0, 0,
             2 * threads, ++shared_.draws, nullptr,  nullptr, 0,    0};
  // Drawn by bands whatever its area: the area is not measured.
  measureArea_ = false;
  if (queue.addToBatch(*this, threads, DrawQueue::Prepared::Later)) return true;
  measureArea_ = true;
  return false;
}

void Pipeline::prepareForBands(uint32_t bandRows, uint32_t bands) {
  const Job& job = job_;
  // The bands of the batch wait for the draw's serial: it comes also when shading or gathering
  // throws (the pool raises the exception when the queue finishes), the draw then drawing
  // nothing.
  struct Prepared {
    Pipeline& p;
    bool complete = false;
    ~Prepared() {
      if (!complete) {
        p.bandsReached_ = 0;
        for (uint32_t part = 0; part < p.parts_; ++part) p.gathered_[part].entries.clear();
      }
      p.prepared_.store(p.job_.serial);
    }
  } prepared{*this};
  markedTriangles_ = 0;
  markedRows_ = 0;
  shadeInBlocks(job.vertexStage, job.batch);
  const bool projected = blocksProjected(0, (job.batch.count - 1) / kVerticesPerItem);
  for (uint32_t p = 0; p < parts_; ++p) gatherPart(p, 1, 0, projected);
  markBands(bandRows, bands);
  prepared.complete = true;
}

void Pipeline::drawWhole(Rasteriser& raster) {
  const Job& job = job_;
  raster.begin(job.pixelStage, merge_, &depth_, job.cull, job.clip);
  drawParts(raster);
}

void Pipeline::drawParts(Rasteriser& raster) const {
  // What the triangles of vertices projected once read, held apart from the pipeline: the
  // rasteriser's calls could change its members for all the compiler knows, and they would be
  // read again for every triangle.
  const uint32_t* order = order_.data();
  const float* base = projected_.data();
  const size_t stride = stride_;
  const SnappedPoint* snapped = snapped_.data();
  for (uint32_t p = 0; p < parts_; ++p) {
    const Gathered& part = gathered_[p];
    for (const uint32_t entry : part.entries) {
      if (entry & kClipped) {
        drawGathered(raster, part, entry);
        continue;
      }
      const uint32_t* v = order + 3 * size_t(entry);
      raster.triangle(base + v[0] * stride, base + v[1] * stride, base + v[2] * stride,
                      snapped[v[0]], snapped[v[1]], snapped[v[2]]);
    }
  }
}

void Pipeline::markBands(uint32_t bandRows, uint32_t bands) {
  const uint64_t every = bands >= 64 ? ~uint64_t(0) : (uint64_t(1) << bands) - 1;
  // The runs by a shift, and the band of the first run without a division: by a mask where the
  // bands are a power of two (on two threads), else by multiplications (Divisor).
  const uint32_t runShift = uint32_t(__builtin_ctz(bandRows));
  const Divisor byBands(bands);
  const uint32_t bandMask = (bands & (bands - 1)) == 0 ? bands - 1 : 0;
  const SnappedPoint* snapped = snapped_.data();
  uint64_t reached = 0;
  uint32_t triangles = 0;
  uint64_t rows = 0;
  for (uint32_t p = 0; p < parts_; ++p) {
    Gathered& part = gathered_[p];
    part.bands.resize(part.entries.size());
    uint64_t* marks = part.bands.data();
    for (const uint32_t entry : part.entries) {
      // The rows of the triangle as listShares finds them.
      int64_t first, last;
      if (entry & kClipped) {
        const float* c[3];
        corners(part, entry, c);
        const RowRange rows = triangleRows(c[0], c[1], c[2]);
        first = rows.first;
        last = rows.last;
      } else {
        const uint32_t* v = order_.data() + 3 * size_t(entry);
        const int32_t a = snapped[v[0]].y, b = snapped[v[1]].y, c = snapped[v[2]].y;
        first = firstCentre(std::min({a, b, c}));
        last = lastCentre(std::max({a, b, c}));
      }
      // Rows above the screen belong to no band (the first band starts at row 0).
      first = std::max<int64_t>(first, 0);
      uint64_t mark = 0;
      if (first <= last) {
        ++triangles;
        rows += uint64_t(last - first + 1);
        const uint64_t run = uint64_t(first) >> runShift;
        const uint64_t runs = (uint64_t(last) >> runShift) - run + 1;
        if (runs >= bands) {
          mark = every;
        } else {
          // Bands run % bands on, `runs` of them, the last ones turning round to band 0. The rows
          // of drawable corners lie well within 32 bits.
          const uint32_t from =
              bandMask ? uint32_t(run) & bandMask : byBands.remainder(uint32_t(run));
          const uint64_t ones = (uint64_t(1) << runs) - 1;
          mark = (ones << from | (from + runs > bands ? ones >> (bands - from) : 0)) & every;
        }
      }
      *marks++ = mark;
      reached |= mark;
    }
  }
  bandsReached_ = reached;
  markedTriangles_ = triangles;
  markedRows_ = rows;
}

void Pipeline::drawBand(Rasteriser& raster, SharedFixedStage& stage, const RowShare& share) const {
  if (!(bandsReached_ >> share.mine & 1)) return;
  const Job& job = job_;
  bool begun = false;
  for (uint32_t p = 0; p < parts_; ++p) {
    const Gathered& part = gathered_[p];
    const uint64_t* marks = part.bands.data();
    for (size_t i = 0, n = part.entries.size(); i < n; ++i) {
      if (!(marks[i] >> share.mine & 1)) continue;
      if (!begun) {
        stage.use(fixedPixel_.prepared());
        raster.begin(&stage, merge_, &depth_, job.cull, job.clip, share);
        begun = true;
      }
      drawGathered(raster, part, part.entries[i]);
    }
  }
}

void Pipeline::gather(const ShadedVertex& v, float* out) const {
  std::memcpy(out, v.position, 4 * sizeof(float));
  const float* in = v.position;
  float* ch = out + 4;
  for (uint32_t i = 0; i < copyCount_; ++i) {
    const ChannelCopy c = copies_[i];
    for (uint32_t k = 0; k < c.count; ++k) ch[c.to + k] = in[c.from + k];
  }
}

void Pipeline::drawTriangle(uint32_t t, Gathered& out) const {
  const uint32_t a = order_[3 * size_t(t)], b = order_[3 * size_t(t) + 1],
                 c = order_[3 * size_t(t) + 2];
  if (projectedOk_[a] & projectedOk_[b] & projectedOk_[c]) {
    emitProjected(t, out);
    return;
  }
  ClipVertex polygon[kMaxClipVertices];
  const uint32_t width = 4 + channels_.count;
  std::memcpy(polygon[0], &clipSpace_[size_t(a) * stride_], width * sizeof(float));
  std::memcpy(polygon[1], &clipSpace_[size_t(b) * stride_], width * sizeof(float));
  std::memcpy(polygon[2], &clipSpace_[size_t(c) * stride_], width * sizeof(float));
  for (int i = 0; i < 3; ++i) {
    if (!finitePosition(polygon[i])) return;
  }
  if (pretransformed_) {
    // Screen-space data: channels become (value x rhw) before any clipping, so that cutting
    // interpolates quantities that are linear on screen.
    for (int i = 0; i < 3; ++i) {
      const float rhw = polygon[i][3];
      if (!(rhw > 0.0f) || !std::isfinite(rhw)) return;
      for (uint32_t k = 4; k < width; ++k) polygon[i][k] *= rhw;
    }
  }
  // The planes each vertex fails, found once per vertex after shading (the channels scaled
  // above play no part in them).
  const uint32_t c0 = codes_[a], c1 = codes_[b], c2 = codes_[c];
  if (c0 & c1 & c2) return;
  uint32_t count = 3;
  if (c0 | c1 | c2) count = clipPolygon(polygon, 3, width, planes_, planeCount_, c0 | c1 | c2);
  emit(polygon, count, pretransformed_, out);
}

void Pipeline::project(const float* in, float* out, uint32_t width) const {
  const float halfW = float(viewport_.Width) * 0.5f, halfH = float(viewport_.Height) * 0.5f;
  const float zScale = viewport_.MaxZ - viewport_.MinZ;
  // Pixel centres lie on integer coordinates: clip -1 maps onto the centre of the viewport's
  // first pixel and +1 onto the centre of the pixel just past its last. Each float is read
  // before its own is written, so that `out` may be `in`.
  const float rhw = 1.0f / in[3];
  out[0] = float(viewport_.X) + (1.0f + in[0] * rhw) * halfW;
  out[1] = float(viewport_.Y) + (1.0f - in[1] * rhw) * halfH;
  out[2] = viewport_.MinZ + in[2] * rhw * zScale;
  out[3] = rhw;
  for (uint32_t k = 4; k < width; ++k) out[k] = in[k] * rhw;
}

void Pipeline::emitProjected(uint32_t t, Gathered& out) const {
  const uint32_t* v = &order_[3 * size_t(t)];
  const float* corners[3] = {&projected_[size_t(v[0]) * stride_],
                             &projected_[size_t(v[1]) * stride_],
                             &projected_[size_t(v[2]) * stride_]};
  addTriangle(corners, t, out);
}

void Pipeline::emit(ClipVertex* polygon, uint32_t count, bool screenSpace, Gathered& out) const {
  if (count < 3) return;
  const uint32_t channels = channels_.count;
  const uint32_t width = 4 + channels;
  if (!screenSpace) {
    uint32_t outside = 0;
    for (uint32_t i = 0; i < count; ++i) {
      float* p = polygon[i];
      project(p, p, width);
      if (!finitePosition(p)) return;
      outside |= outcode(p, kScreenPlanes, 4);
    }
    // The clip-space band holds in exact arithmetic only. Where the clipper cut across numbers
    // of very different sizes (w near zero, coordinates near 1e30), rounding can leave a vertex
    // whose projection lies far beyond the band: the projected polygon is cut once more at the
    // screen limits.
    if (outside) count = clipPolygon(polygon, count, width, kScreenPlanes, 4, outside);
    if (count < 3) return;
  }
  // A fan from the first vertex; each triangle keeps its vertices whole.
  const uint32_t base = uint32_t(out.vertices.size());
  for (uint32_t i = 0; i < count; ++i) {
    out.vertices.insert(out.vertices.end(), polygon[i], polygon[i] + width);
  }
  for (uint32_t i = 1; i + 1 < count; ++i) {
    const float* corners[3] = {polygon[0], polygon[i], polygon[i + 1]};
    const uint32_t entry = uint32_t(out.clipped.size()) | kClipped;
    out.clipped.push_back({base, base + i * width, base + (i + 1) * width});
    addTriangle(corners, entry, out);
  }
}

void Pipeline::addTriangle(const float* const (&corners)[3], uint32_t entry, Gathered& out) const {
  out.list->push_back(entry);
  // The area only decides whether a draw's rows are shared out.
  if (!measureArea_) return;
  float left = kRasterLimit, right = -kRasterLimit, top = kRasterLimit, bottom = -kRasterLimit;
  for (const float* c : corners) {
    left = std::min(left, c[0]);
    right = std::max(right, c[0]);
    top = std::min(top, c[1]);
    bottom = std::max(bottom, c[1]);
  }
  if (right > left && bottom > top) out.area += double(right - left + 1) * double(bottom - top + 1);
}

}  // namespace d3d9
