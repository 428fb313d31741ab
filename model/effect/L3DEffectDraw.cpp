// Effect drawing: every drawn part becomes triangles in view space, coloured with its final
// colour, either batched by texture and blend mode straight to the device or handed to the
// renderer's depth-sorted list one effect at a time.

#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "model/anim/L3DAnimWorkers.h"
#include "model/effect/L3DEffectAhead.h"
#include "model/effect/L3DEffectManager.h"
#include "render/L3DIndexBlocks.h"
#include "render/L3DRenderer.h"
#include "render/device/L3DDevice.h"

#include <array>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace d3d9;

namespace {

// 16-bit indices address at most this many vertices in one draw call.
constexpr size_t kBatchVertexMax = 65536;
constexpr size_t kBatchIndexMax = 65535;
constexpr uint32_t kZsdChunk = 64;
// The effects of one share of a build on several threads: a few hundred thousand instructions of
// the storm's effects (a glow and a trail each), small enough that the threads end together and
// the caller finds a share left when it joins early, large enough that taking one costs nothing.
constexpr uint32_t kZsdShareRoots = 64;

const uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};
const uint16_t kStrips[24] = {0, 1, 2, 2, 1, 3, 2, 3, 4,  4,  3, 5,
                              6, 7, 8, 8, 7, 9, 8, 9, 10, 10, 9, 11};

constexpr std::array<uint16_t, 72> makeGrids() {
  constexpr uint16_t grid[24] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5,
                                 1, 6, 3, 3, 6, 7, 3, 7, 5, 5, 7, 8};
  std::array<uint16_t, 72> out{};
  for (uint16_t g = 0; g < 3; ++g) {
    for (uint16_t i = 0; i < 24; ++i) out[g * 24 + i] = static_cast<uint16_t>(g * 9 + grid[i]);
  }
  return out;
}
constexpr std::array<uint16_t, 72> kGrids = makeGrids();

// A trail's ribbon: 64 samples' pairs of vertices at most, the depth-sorted list's shared
// ribbon, which it knows by its place.
static_assert(L3D_EFFECT_TRAIL_SAMPLES - 1 <= kL3DRibbonPairs);

// Writes the vertex at p transformed by t, with a colour and a texture coordinate, whole over out
// (an appended vertex is unwritten), its weights, slots and normal zero. V is a whole vertex or a
// plain one.
template <class V>
__attribute__((always_inline)) inline void put(V& out, const LMat& t, const float p[3],
                                               uint32_t colour, float u, float v) {
  V vertex;
  float q[3];
  vec3TransformCoord(t, p, q);
  vertex.x = q[0];
  vertex.y = q[1];
  vertex.z = q[2];
  vertex.colour = colour;
  vertex.u = u;
  vertex.v = v;
  out = vertex;
}

// Appends count vertices, unwritten, and names the first.
template <class Vertices>
auto* append(Vertices& vertices, size_t count) {
  const size_t first = vertices.size();
  vertices.resize(first + count);
  return vertices.data() + first;
}

struct Rect {
  float u0, v0, u1, v1;
  float U(float s) const { return s == 0.5f ? (u0 + u1) * 0.5f : u0 + (u1 - u0) * s; }
  float V(float t) const { return t == 0.5f ? (v0 + v1) * 0.5f : v0 + (v1 - v0) * t; }
};

// The plane a built-in shape's point lies in, from (s, t) and the pivot.
enum class Plane { Z, X, Ground, Y };

// Inlined where it is called: the plane and the shape's (s, t) are then constants.
template <class Vertices>
__attribute__((always_inline)) inline void putShape(Vertices& vertices, const LMat& t, Plane plane,
                                                    const float (*st)[2], uint32_t count,
                                                    const L3D_EFFECT_IMAGE& image,
                                                    uint32_t colour) {
  const Rect rect{image.u0, image.v0, image.u1, image.v1};
  // Read once: the stores to the vertices could otherwise be taken to change them.
  const float cx = image.cx;
  const float cy = image.cy;
  auto* out = append(vertices, count);
  // Unrolled, so that each corner's (s, t) and the branches on them are constants.
#pragma GCC unroll 9
  for (uint32_t i = 0; i < count; ++i) {
    const float s = st[i][0];
    const float tt = st[i][1];
    float p[3];
    switch (plane) {
      case Plane::Z:
        p[0] = s - cx, p[1] = cy - tt, p[2] = 0.0f;
        break;
      case Plane::X:
        p[0] = 0.0f, p[1] = cy - tt, p[2] = s - cx;
        break;
      case Plane::Ground:
        p[0] = s - cx, p[1] = 0.0f, p[2] = tt - cy;
        break;
      case Plane::Y:
        p[0] = cy - tt, p[1] = 0.0f, p[2] = s - cx;
        break;
    }
    put(out[i], t, p, colour, rect.U(s), rect.V(tt));
  }
}

const float kQuadST[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
const float kStripST[6][2] = {{0, 0}, {0, 1}, {0.5f, 0}, {0.5f, 1}, {1, 0}, {1, 1}};
const float kGridST[9][2] = {{0, 0},    {0, 0.5f}, {0.5f, 0}, {0.5f, 0.5f}, {1, 0},
                             {1, 0.5f}, {0, 1},    {0.5f, 1}, {1, 1}};

struct BlendStates {
  bool zwriteOff;
  uint32_t src, dest, srcAlpha, destAlpha;
  uint32_t alphaFunc;  // 0: the reset state (no alpha test)
  uint32_t alphaRef;
};

const BlendStates kBlends[L3D_EFFECT_BLEND_COUNT] = {
    {true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA,
     D3DCMP_GREATER, 0},
    {true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DCMP_GREATER, 0},
    {true, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {true, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {true, D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {true, D3DBLEND_DESTCOLOR, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLEND_ZERO, D3DCMP_GREATEREQUAL, 255},
    {false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA,
     D3DCMP_GREATER, 0},
    {true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {true, D3DBLEND_DESTCOLOR, D3DBLEND_SRCALPHA, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {true, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLEND_ONE, 0, 0},
    {true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ONE, 0, 0},
};

bool keepsOrder(uint32_t blend) {
  return blend == 1 || blend == 6 || blend == 7 || blend == 8 || blend == 11;
}

}  // namespace

uint32_t l3dEffectColourByte(float channel) {
  if (channel >= 1.0f) return 255;
  if (!(channel > 0.0f)) return 0;  // NaN too
  return static_cast<uint32_t>(channel * 255.0f + 0.5f);
}

uint32_t l3dEffectDiffuse(const float colour[4]) {
#if defined(__SSE2__)
  // The four channels at once, each lane as l3dEffectColourByte: the rounded product where the
  // channel is below 1, 255 where it is not, then 0 where it is not above 0 (or no number).
  const __m128 c = _mm_loadu_ps(colour);
  const __m128i rounded =
      _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
  const __m128i full = _mm_castps_si128(_mm_cmpge_ps(c, _mm_set1_ps(1.0f)));
  const __m128i some = _mm_castps_si128(_mm_cmpgt_ps(c, _mm_setzero_ps()));
  __m128i bytes =
      _mm_or_si128(_mm_and_si128(full, _mm_set1_epi32(255)), _mm_andnot_si128(full, rounded));
  bytes = _mm_and_si128(bytes, some);
  // Blue, green, red and alpha from the lowest byte up.
  bytes = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2));
  bytes = _mm_packs_epi32(bytes, bytes);
  bytes = _mm_packus_epi16(bytes, bytes);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
#else
  return l3dEffectColourByte(colour[3]) << 24 | l3dEffectColourByte(colour[0]) << 16 |
         l3dEffectColourByte(colour[1]) << 8 | l3dEffectColourByte(colour[2]);
#endif
}

L3DEffectBuildView::L3DEffectBuildView(const LMat& v) : view(v), turnTransposed{} {
  // Zeros, then the elements, as LMat's setters make a matrix.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) turnTransposed.m[r][c] = v.m[c][r];
  }
  turnTransposed.m[3][3] = 1.0f;
}

template <class Vertices>
bool L3DEffectManager::_BuildPartVertex(const L3DEffectBuildView& built, uint32_t& indexCount,
                                        Vertices& vertices, uint32_t& firstVertex,
                                        const uint16_t*& indices, const L3D_EFFECT_WORKPART& part,
                                        const L3D_EFFECT_IMAGE& image) const {
  const LMat& view = built.view;
  firstVertex = static_cast<uint32_t>(vertices.size());
  const int32_t model = part.model;
  // The part's world x view places every shape but the billboard and the trail, which build
  // their own (zeros for those two, which never read it).
  LMat t{};
  if (model != -4 && model != -5) LMat::Mul(part.world, view, t);
  const uint32_t colour = l3dEffectDiffuse(part.finalColour);
  if (model >= 0) {
    if (static_cast<uint32_t>(model) >= m_prop.modelCount) {
      lerrFatal(lerrText(u"[L3DEffectManager::Draw] 未対応のモデル(%d)").c_str(), model);
    }
    const L3D_EFFECT_MODEL& m = m_prop.models[static_cast<uint32_t>(model)];
    // Its triangles would reach past its vertices: nothing is drawn.
    if (!m.indicesInRange) return false;
    const Rect rect{image.u0, image.v0, image.u1, image.v1};
    auto* out = append(vertices, m.vertexCount);
    for (uint32_t i = 0; i < m.vertexCount; ++i) {
      const L3D_EFFECT_MODELVERTEX& mv = m.vertices[i];
      float c[4];
      for (int k = 0; k < 4; ++k) c[k] = mv.color[k] * part.finalColour[k];
      const float p[3] = {mv.x, mv.y, mv.z};
      put(out[i], t, p, l3dEffectDiffuse(c), rect.u0 + (rect.u1 - rect.u0) * mv.s,
          rect.v0 + (rect.v1 - rect.v0) * mv.t);
    }
    indexCount = m.indexCount;
    indices = m.indices.Get();
    return true;
  }
  switch (model) {
    case -1:
      putShape(vertices, t, Plane::Z, kQuadST, 4, image, colour);
      break;
    case -6:
      putShape(vertices, t, Plane::X, kQuadST, 4, image, colour);
      break;
    case -7:
      putShape(vertices, t, Plane::Ground, kQuadST, 4, image, colour);
      break;
    case -2:
      putShape(vertices, t, Plane::Z, kStripST, 6, image, colour);
      putShape(vertices, t, Plane::X, kStripST, 6, image, colour);
      indexCount = 24;
      indices = kStrips;
      return true;
    case -3:
      putShape(vertices, t, Plane::Z, kGridST, 9, image, colour);
      putShape(vertices, t, Plane::X, kGridST, 9, image, colour);
      putShape(vertices, t, Plane::Y, kGridST, 9, image, colour);
      indexCount = 72;
      indices = kGrids.data();
      return true;
    case -4: {
      // Sb x R x (view's orientation transposed) x (translation to the part) x view: the quad
      // faces the camera and keeps only the part's own turn in the screen plane.
      // The scaling and the translation are made here, as LMat's setters make them (zeros,
      // then their elements), without a call for each; the view's turn transposed once a build.
      const LMat& rootScale = part.root->scale;
      LMat b{};
      b.m[0][0] = rootScale.m[0][0] * part.scale.x;
      b.m[1][1] = rootScale.m[1][1] * part.scale.y;
      b.m[2][2] = rootScale.m[2][2] * part.scale.z;
      b.m[3][3] = 1.0f;
      LMat::Mul(b, part.rotationMatrix, b);
      LMat::Mul(b, built.turnTransposed, b);
      const float origin[3] = {0.0f, 0.0f, 0.0f};
      float at[3];
      vec3TransformCoord(part.world, origin, at);
      LMat tp{};
      tp.m[0][0] = tp.m[1][1] = tp.m[2][2] = tp.m[3][3] = 1.0f;
      tp.m[3][0] = at[0];
      tp.m[3][1] = at[1];
      tp.m[3][2] = at[2];
      LMat::Mul(b, tp, b);
      LMat::Mul(b, view, b);
      putShape(vertices, b, Plane::Z, kQuadST, 4, image, colour);
      break;
    }
    case -5: {
      if (!_BuildTrail(view, vertices, indexCount, part, image)) return false;
      indices = kL3DRibbon.indices;
      return true;
    }
    default:
      lerrFatal(lerrText(u"[L3DEffectManager::Draw] 未対応のモデル(%d)").c_str(), model);
  }
  indexCount = 6;
  indices = kQuad;
  return true;
}

template bool L3DEffectManager::_BuildPartVertex(const L3DEffectBuildView&, uint32_t&,
                                                 L3DEffectVertices&, uint32_t&, const uint16_t*&,
                                                 const L3D_EFFECT_WORKPART&,
                                                 const L3D_EFFECT_IMAGE&) const;
template bool L3DEffectManager::_BuildPartVertex(const L3DEffectBuildView&, uint32_t&,
                                                 L3DEffectZsdVertices&, uint32_t&, const uint16_t*&,
                                                 const L3D_EFFECT_WORKPART&,
                                                 const L3D_EFFECT_IMAGE&) const;

namespace {

// The blend mode of the batch drawn last, when the device's caches still hold what that batch
// requested: no state was requested since (the device's mark is the mode's entry in kBlends)
// and the fog states are what the transform is about to request. Fog off leaves the fog colour
// at its default: the reset left it there in the batch that set the mark or in an earlier one
// with fog off as well. Null otherwise.
const BlendStates* lastBlend(const L3DDevice& d, const L3DRendererFog& fog) {
  // The mark's distance from the table's start, as a number: a mark elsewhere is no entry.
  const uintptr_t at =
      reinterpret_cast<uintptr_t>(d.StatesMark()) - reinterpret_cast<uintptr_t>(kBlends);
  if (at >= sizeof kBlends || at % sizeof(BlendStates) != 0) return nullptr;
  const BlendStates* last = kBlends + at / sizeof(BlendStates);
  if (d.GetStateRender(D3DRS_FOGENABLE) != (fog.enabled ? 1u : 0u)) return nullptr;
  if (fog.enabled && d.GetStateRender(D3DRS_FOGCOLOR) != fog.color) return nullptr;
  return last;
}

// One batch to the device: the vertices are in view space already.
void drawBatch(L3DRenderer& renderer, const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
               const uint16_t* indices, uint32_t indexCount, const L3D_EFFECT_BATCHKEY& key) {
  if (!renderer.GetDevice()) return;
  L3DDevice& d = *renderer.GetDevice();
  const BlendStates& b = kBlends[key.blend];
  if (const BlendStates* last = lastBlend(d, renderer.fog)) {
    // The caches hold what the reset and the states below requested for the last batch: only
    // the blend mode's states that differ are requested again.
    d.SetFVF(L3D_RENDERER_FVF);
    renderer.SetTransform(renderer.GetIdentity(), renderer.GetIdentity(), renderer.GetProjection());
    if (last != &b) {
      if (b.zwriteOff != last->zwriteOff) {
        if (b.zwriteOff) {
          d.SetStateRender(D3DRS_ZWRITEENABLE, FALSE);
        } else {
          d.DefaultStateRender(D3DRS_ZWRITEENABLE);
        }
      }
      if (b.src != last->src) d.SetStateRender(D3DRS_SRCBLEND, b.src);
      if (b.dest != last->dest) d.SetStateRender(D3DRS_DESTBLEND, b.dest);
      if (b.srcAlpha != last->srcAlpha) d.SetStateRender(D3DRS_SRCBLENDALPHA, b.srcAlpha);
      if (b.destAlpha != last->destAlpha) d.SetStateRender(D3DRS_DESTBLENDALPHA, b.destAlpha);
      if (b.alphaFunc != 0) {
        d.SetStateRender(D3DRS_ALPHATESTENABLE, TRUE);
        d.SetStateRender(D3DRS_ALPHAFUNC, b.alphaFunc);
        d.SetStateRender(D3DRS_ALPHAREF, b.alphaRef);
      } else if (last->alphaFunc != 0) {
        d.DefaultStateRender(D3DRS_ALPHATESTENABLE);
        d.DefaultStateRender(D3DRS_ALPHAFUNC);
        d.DefaultStateRender(D3DRS_ALPHAREF);
      }
    }
  } else {
    d.ResetState();
    d.SetStateRender(D3DRS_CULLMODE, D3DCULL_NONE);
    d.SetStateRender(D3DRS_ALPHABLENDENABLE, TRUE);
    d.SetStateRender(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    d.SetFVF(L3D_RENDERER_FVF);
    renderer.SetTransform(renderer.GetIdentity(), renderer.GetIdentity(), renderer.GetProjection());
    if (b.zwriteOff) d.SetStateRender(D3DRS_ZWRITEENABLE, FALSE);
    d.SetStateRender(D3DRS_SRCBLEND, b.src);
    d.SetStateRender(D3DRS_DESTBLEND, b.dest);
    d.SetStateRender(D3DRS_SRCBLENDALPHA, b.srcAlpha);
    d.SetStateRender(D3DRS_DESTBLENDALPHA, b.destAlpha);
    if (b.alphaFunc != 0) {
      d.SetStateRender(D3DRS_ALPHATESTENABLE, TRUE);
      d.SetStateRender(D3DRS_ALPHAFUNC, b.alphaFunc);
      d.SetStateRender(D3DRS_ALPHAREF, b.alphaRef);
    }
  }
  d.SetStateTexture(0, key.texture);
  d.ApplyState();
  // Marked after the last request, which clears the mark.
  d.MarkStates(&b);
  d.GetDevice()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertexCount, indexCount / 3, indices,
                                        D3DFMT_INDEX16, vertices, sizeof(L3D_RENDERER_VERTEX));
  d._ForgetStreamBindings();
}

void checkBlend(const L3D_EFFECT_BATCHKEY& key) {
  if (key.blend >= L3D_EFFECT_BLEND_COUNT) {
    lerrFatal(lerrText(u"[L3DEffectManager::Draw] 未対応のblend(%d)").c_str(),
              static_cast<int>(key.blend));
  }
}

}  // namespace

void L3DEffectManager::_FlushBatch(const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
                                   const uint16_t* indices, uint32_t indexCount,
                                   const L3D_EFFECT_BATCHKEY& key) {
  checkBlend(key);
  if (m_observer != nullptr) m_observer->OnDraw(key, vertices, vertexCount, indices, indexCount);
  if (m_renderer != nullptr)
    drawBatch(*m_renderer, vertices, vertexCount, indices, indexCount, key);
}

void L3DEffectManager::_FlushZsd(L3DRenderer* renderer, const L3D_RENDERER_VERTEX* vertices,
                                 uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                 void* context) {
  const auto& key = *static_cast<const L3D_EFFECT_BATCHKEY*>(context);
  // The renderer's own manager, when it is this class, tells its observer too. The class is
  // final: a link whose dynamic type is this class is one, and no other is.
  L3DEffectManagerLink* link = renderer->GetEffectManager().Get();
  auto* manager = link != nullptr && typeid(*link) == typeid(L3DEffectManager)
                      ? static_cast<L3DEffectManager*>(link)
                      : nullptr;
  if (manager != nullptr && manager->m_renderer == renderer) {
    manager->_FlushBatch(vertices, vertexCount, indices, indexCount, key);
    return;
  }
  checkBlend(key);
  drawBatch(*renderer, vertices, vertexCount, indices, indexCount, key);
}

void L3DEffectManager::Draw(bool zsorted) {
  if (m_renderer == nullptr) return;
  if (zsorted) {
    _DrawZsorted();
  } else {
    _DrawBatched();
  }
}

void L3DEffectManager::_DrawBatched() {
  const L3DEffectBuildView view(m_renderer->GetView());
  L3DEffectVertices& vertices = m_batchVertices;
  std::vector<uint16_t>& indices = m_batchIndices;
  vertices.clear();
  indices.clear();
  const L3D_EFFECT_BATCHKEY* current = nullptr;
  for (L3D_EFFECT_WORKROOT* root = m_playing; root != nullptr; root = root->next) {
    if ((root->holdFlags & L3D_EFFECT_HOLD_DRAW) != 0) continue;
    for (L3D_EFFECT_WORKPART* part = root->drawList; part != nullptr; part = part->drawNext) {
      if (part->image < 0 || static_cast<uint32_t>(part->image) >= m_prop.imageCount) continue;
      const L3D_EFFECT_IMAGE& image = m_prop.images[static_cast<uint32_t>(part->image)];
      // An image without a texture row or blend mode to draw with is not drawn.
      const L3D_EFFECT_BATCHKEY* key = m_prop.BatchKey(image);
      if (key == nullptr) continue;
      if (key != current) {
        if (!indices.empty()) {
          _FlushBatch(vertices.data(), static_cast<uint32_t>(vertices.size()), indices.data(),
                      static_cast<uint32_t>(indices.size()), *current);
        }
        current = key;
        vertices.clear();
        indices.clear();
      }
      uint32_t count = 0;
      uint32_t first = 0;
      const uint16_t* partIndices = nullptr;
      if (!_BuildPartVertex(view, count, vertices, first, partIndices, *part, image)) continue;
      // Split before the part when its indices or its vertices would leave the 16-bit range.
      if (indices.size() + count > kBatchIndexMax || vertices.size() > kBatchVertexMax) {
        if (!indices.empty()) {
          _FlushBatch(vertices.data(), first, indices.data(), static_cast<uint32_t>(indices.size()),
                      *current);
        }
        vertices.erase(vertices.begin(), vertices.begin() + first);
        indices.clear();
        first = 0;
      }
      for (uint32_t i = 0; i < count; ++i) {
        indices.push_back(static_cast<uint16_t>(partIndices[i] + first));
      }
    }
  }
  if (!indices.empty()) {
    _FlushBatch(vertices.data(), static_cast<uint32_t>(vertices.size()), indices.data(),
                static_cast<uint32_t>(indices.size()), *current);
  }
}

void L3DEffectManager::_DrawZsorted() {
  // The elements' screen rectangles are found as they are registered, where the list is drawn
  // under the same projection.
  m_renderer->GetZsd().SetScreenProjection(m_renderer->GetProjection().m);
  _BuildZsorted(m_renderer->GetView(), m_renderer->GetZsd(), m_renderer->fog,
                m_renderer->GetViewSerial(), m_playing, UINT32_MAX, m_zsdScratch);
}

void L3DEffectManager::_BuildZsorted(const LMat& view, L3DZsdList& list, const L3DRendererFog& fog,
                                     uint32_t viewSerial, L3D_EFFECT_WORKROOT* first,
                                     uint32_t count, L3DEffectZsdScratch& scratch) const {
  const L3DEffectBuildView built(view);
  std::vector<std::unique_ptr<_L3D_EFFECT_ZSDPART[]>>& chunks = scratch.chunks;
  std::vector<_L3D_EFFECT_ZSDPART*>& records = scratch.records;
  // As in Task: the roots ahead a level each, the farthest its block, then its first child's
  // and first drawn part's, then its drawn parts' trackers, the nearest the samples its trails are
  // built from.
  constexpr int kGap = 2;
  l3deffect::RootsAhead<4 * kGap> ahead;
  ahead.fill(first);
  uint32_t left = count;
  for (L3D_EFFECT_WORKROOT* root = first; root != nullptr && left != 0;
       root = root->next, --left, ahead.step(root)) {
    if (const L3D_EFFECT_WORKROOT* far = ahead.at[4 * kGap - 1]) {
      l3deffect::prefetchBytes<sizeof *far>(far);
    }
    if (const L3D_EFFECT_WORKROOT* r = ahead.at[3 * kGap - 1]) {
      if (r->children != nullptr) l3deffect::prefetchBytes<sizeof *r->children>(r->children);
      if (r->drawList != nullptr && r->drawList != &r->rootPart && r->drawList != r->children) {
        l3deffect::prefetchBytes<sizeof *r->drawList>(r->drawList);
      }
    }
    if (const L3D_EFFECT_WORKROOT* r = ahead.at[2 * kGap - 1]) {
      for (const L3D_EFFECT_WORKPART* part = r->drawList; part != nullptr; part = part->drawNext) {
        if (part->tracker != nullptr) __builtin_prefetch(part->tracker);
      }
    }
    if (const L3D_EFFECT_WORKROOT* r = ahead.at[kGap - 1]) {
      for (const L3D_EFFECT_WORKPART* part = r->drawList; part != nullptr; part = part->drawNext) {
        l3deffect::prefetchTrackerSamples(part->tracker);
      }
    }
    if ((root->holdFlags & L3D_EFFECT_HOLD_DRAW) != 0) continue;
    // The effect's vertices are built, plain, where the list copies its elements' plain vertices
    // to, one element after another as they are registered: the list then copies none of them.
    L3DEffectZsdVertices vertices(list);
    uint32_t used = 0;
    for (L3D_EFFECT_WORKPART* part = root->drawList; part != nullptr; part = part->drawNext) {
      if (part->image < 0 || static_cast<uint32_t>(part->image) >= m_prop.imageCount) continue;
      const L3D_EFFECT_IMAGE& image = m_prop.images[static_cast<uint32_t>(part->image)];
      const L3D_EFFECT_BATCHKEY* key = m_prop.BatchKey(image);
      if (key == nullptr) continue;
      if (used == records.size()) {
        chunks.push_back(std::make_unique<_L3D_EFFECT_ZSDPART[]>(kZsdChunk));
        for (uint32_t i = 0; i < kZsdChunk; ++i) {
          _L3D_EFFECT_ZSDPART& record = chunks.back()[i];
          record.element.draw = &L3DEffectManager::_FlushZsd;
          records.push_back(&record);
        }
      }
      _L3D_EFFECT_ZSDPART& record = *records[used++];
      record.key = key;
      record.element.context = const_cast<L3D_EFFECT_BATCHKEY*>(record.key);
      record.element.flags = 1u | (keepsOrder(image.blend) ? L3D_ZSD_KEEP_ORDER : 0u);
      uint32_t count = 0;
      uint32_t first = 0;
      const uint16_t* partIndices = nullptr;
      // A trail's vertices go to the strip room (_BuildTrail), which keeps their colour and v.
      const size_t stripFirst = vertices.StripSize();
      if (!_BuildPartVertex(built, count, vertices, first, partIndices, *part, image)) {
        vertices.resize(first);
        --used;
        continue;
      }
      record.element.indexCount = count;
      record.element.indices = partIndices;
      record.strip = part->model == -5;
      if (record.strip) {
        record.element.vertexCount = static_cast<uint32_t>(vertices.StripSize() - stripFirst);
        record.element.stripColour = vertices.StripColour();
        record.element.stripV[0] = vertices.StripV()[0];
        record.element.stripV[1] = vertices.StripV()[1];
        record.first = static_cast<uint32_t>(stripFirst);
      } else {
        record.element.vertexCount = static_cast<uint32_t>(vertices.size()) - first;
        record.first = first;
      }
    }
    if (used == 0) continue;
    // The room may have moved while it grew: the records name their vertices from here.
    const L3D_RENDERER_ZSD_PLAINVERTEX* built = vertices.data();
    const L3D_RENDERER_ZSD_STRIPVERTEX* strips = vertices.StripData();
    for (uint32_t i = 0; i < used; ++i) {
      const _L3D_EFFECT_ZSDPART& record = *records[i];
      L3D_RENDERER_ZSD_ELEMENTDESC& element = records[i]->element;
      element.plain = record.strip ? nullptr : built + record.first;
      element.strip = record.strip ? strips + record.first : nullptr;
      element.next = i + 1 < used ? &records[i + 1]->element : nullptr;
    }
    LMat t;
    LMat::Mul(root->rootPart.world, view, t);
    L3D_RENDERER_ZSD_GROUPDESC group;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    vec3TransformCoord(t, origin, group.center);
    group.first = &records[0]->element;
    list.Regist(fog, group, viewSerial);
  }
}

L3DEffectZsdBuild::L3DEffectZsdBuild(L3DEffectManager* manager)
    : L3DEffectZsdBuild(manager, l3dAnimThreads()) {}

L3DEffectZsdBuild::L3DEffectZsdBuild(L3DEffectManager* manager, uint32_t threads)
    : m_manager(manager) {
  L3DRenderer* renderer = manager != nullptr ? manager->m_renderer : nullptr;
  // Nothing to share with one thread, and nothing to build without a renderer.
  if (renderer == nullptr || threads <= 1 || renderer->ZsdAside()) return;
  // Nor a helper woken for no effect.
  if (manager->m_playing == nullptr) return;
  // Not while other work (a drawn frame's raster helpers on few processors) holds the helpers
  // off their processors: the build would wait for a processor the game thread has.
  L3DAnimWorkers& workers = L3DAnimWorkers::Shared();
  const uint32_t now = workers.ThreadsNow(threads);
  if (now <= 1) return;
  // What the build reads of the renderer, taken here: the list is the build's alone until the
  // join, and the fog is given to its groups then.
  m_view = renderer->GetView();
  m_projection = renderer->GetProjection();
  m_fog = renderer->fog;
  m_viewSerial = renderer->GetViewSerial();
  // The shares' first effects. The walk reads one link an effect; the shares' lists and records
  // are kept between frames, so a steady frame allocates nothing.
  std::vector<std::unique_ptr<L3DEffectZsdShare>>& shares = manager->m_zsdShares;
  uint32_t n = 0;
  uint32_t left = 0;
  for (L3D_EFFECT_WORKROOT* root = manager->m_playing; root != nullptr; root = root->next) {
    if (left-- != 0) continue;
    left = kZsdShareRoots - 1;
    if (n == shares.size()) shares.push_back(std::make_unique<L3DEffectZsdShare>());
    shares[n++]->first = root;
  }
  if (!workers.Open(std::min(now, n + 1), &L3DEffectZsdBuild::_Run, this)) return;
  m_open = true;
  m_shares = n;
  renderer->BeginZsdAside();
  workers.Add(n);
}

L3DEffectZsdBuild::~L3DEffectZsdBuild() {
  if (m_joined || !m_open) return;
  m_open = false;
  try {
    L3DAnimWorkers::Shared().Finish();
  } catch (...) {
    // The caller's error is on its way; the build's is left behind it.
  }
  _Splice();
  m_manager->m_renderer->EndZsdAside();
}

void L3DEffectZsdBuild::Join() {
  if (m_joined) return;
  m_joined = true;
  if (m_manager == nullptr) return;
  if (!m_open) {
    m_manager->Draw(true);
    return;
  }
  m_open = false;
  L3DRenderer* renderer = m_manager->m_renderer;
  try {
    L3DAnimWorkers::Shared().Finish();
  } catch (...) {
    renderer->EndZsdAside();
    throw;
  }
  // As an error in Draw(true) leaves them: what was registered before it, after the caller's.
  const std::exception_ptr error = _Splice();
  renderer->EndZsdAside();
  if (error) std::rethrow_exception(error);
}

std::exception_ptr L3DEffectZsdBuild::_Splice() {
  L3DZsdList& list = m_manager->m_renderer->GetZsd();
  for (uint32_t i = 0; i < m_shares; ++i) {
    L3DEffectZsdShare& share = *m_manager->m_zsdShares[i];
    list.Splice(share.list);
    if (share.error) return share.error;
  }
  return nullptr;
}

bool L3DEffectZsdBuild::Waiting() const {
  return m_open && L3DAnimWorkers::Shared().Untaken() != 0;
}

void L3DEffectZsdBuild::_Run(void* context, uint32_t item, uint32_t) {
  auto* build = static_cast<L3DEffectZsdBuild*>(context);
  const L3DEffectManager* manager = build->m_manager;
  L3DEffectZsdShare& share = *manager->m_zsdShares[item];
  share.list.Clear();
  // Each element's screen rectangle is found here rather than on the thread that draws the list.
  share.list.SetScreenProjection(build->m_projection.m);
  share.error = nullptr;
  // Kept with the share, so that the join raises the first effect's error, as one build would.
  try {
    manager->_BuildZsorted(build->m_view, share.list, build->m_fog, build->m_viewSerial,
                           share.first, kZsdShareRoots, share.scratch);
  } catch (...) {
    share.error = std::current_exception();
  }
}
