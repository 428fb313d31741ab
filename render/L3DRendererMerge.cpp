// Merged drawing of rigid meshes: consecutive meshes drawn at once with the same states become
// one draw through their kind's rigid program rewritten to read each mesh's world-dependent
// registers from a block of its own (L3DIndexedShader.h). The triangles keep their order and
// each vertex computes what it would in a draw of its mesh alone, so the picture is the same.

#include "render/L3DIndexBlocks.h"
#include "render/L3DRenderer.h"
#include "render/device/L3DDevice.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using namespace d3d9;

namespace {

// One byte numbers a mesh in its vertices; 16-bit indices bound the vertices of a draw.
constexpr uint32_t kMaxMeshes = 256;
constexpr uint32_t kMaxVertices = 65536;

// Copies count vertices and writes number into the first palette slot of each copy.
[[gnu::always_inline]] inline void copyNumbered(const L3D_RENDERER_VERTEX* in, uint32_t count,
                                                uint8_t number, L3D_RENDERER_VERTEX* out) {
#if defined(__SSE2__)
  static_assert(sizeof(L3D_RENDERER_VERTEX) == 56);
  auto copy16 = [](const char* from, char* to) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  };
  // Two vertices are seven blocks of 16 bytes: an odd count's first vertex alone, then the
  // rest in pairs (a square's four in two steps).
  const char* from = reinterpret_cast<const char*>(in);
  char* to = reinterpret_cast<char*>(out);
  const char* end = from + size_t(count) * sizeof(L3D_RENDERER_VERTEX);
  constexpr size_t kSlot = offsetof(L3D_RENDERER_VERTEX, slots);
  if ((count & 1) != 0) {
    copy16(from, to);
    copy16(from + 16, to + 16);
    copy16(from + 32, to + 32);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 48),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + 48)));
    to[kSlot] = char(number);
    from += 56;
    to += 56;
  }
  for (; from != end; from += 112, to += 112) {
#pragma GCC unroll 7
    for (int block = 0; block < 7; ++block) copy16(from + 16 * block, to + 16 * block);
    to[kSlot] = char(number);
    to[56 + kSlot] = char(number);
  }
#else
  std::memcpy(static_cast<void*>(out), in, count * sizeof(L3D_RENDERER_VERTEX));
  for (uint32_t v = 0; v < count; ++v) out[v].slots[0] = number;
#endif
}

// A triangle list whose indices stay inside its own vertices (a draw of the mesh alone reads
// nothing else, a merged one would read its neighbour's).
template <class Mesh>
bool fitsMerged(const Mesh& mesh) {
  return mesh.primitiveType == D3DPT_TRIANGLELIST && mesh.vertices != nullptr &&
         mesh.indices != nullptr && mesh.vertexCount > 0 && mesh.vertexCount <= kMaxVertices &&
         mesh.primitiveCount > 0 && uint64_t(mesh.primitiveCount) * 3 <= mesh.indexCount &&
         l3dIndicesBelow(mesh.indices, mesh.primitiveCount * 3, mesh.vertexCount);
}

}  // namespace

void L3DRenderer::BeginMergedDraws() {
  AbandonMergedDraws();
  m_merging = m_mergeEnabled;
}

void L3DRenderer::EndMergedDraws() {
  _FlushMerged();
  m_merging = false;
}

void L3DRenderer::AbandonMergedDraws() {
  m_run.meshes = 0;
  m_run.same = L3D_RENDERER_MERGESAME{};
  m_run.vertexCount = 0;
  m_run.indexCount = 0;
  m_merging = false;
}

const L3D_RENDERER_INDEXEDSHADER& L3DRenderer::_MakeIndexedShader(uint32_t kind,
                                                                  uint32_t instanceMask,
                                                                  uint32_t registerCount) {
  L3D_RENDERER_INDEXEDSHADER& indexed = m_indexed[kind];
  indexed.tried = true;
  const dbtl::rcptr<L3DVShader>& rigid = m_vshaders[kind * 5];
  L3DDevice& device = *m_device;
  // Only hardware vertex processing: the constant room is the device's.
  const uint32_t room = device.GetCaps().MaxVertexShaderConst;
  uint32_t read = 0;
  if (!rigid || (device.GetFlags() & L3DDEV_FLAG_VSHADER) == 0 || m_baseConstants[kind] > room ||
      !l3dConstantsRead(rigid->tokens.data(), rigid->tokens.size(), read)) {
    return indexed;
  }
  // Registers the program never reads need no block and no agreement.
  const uint32_t used = read & ((1u << registerCount) - 1);
  L3DIndexedShaderLayout layout;
  layout.instanceMask = instanceMask & used;
  layout.stride = uint32_t(std::popcount(layout.instanceMask));
  layout.scaleRegister = registerCount;
  layout.blockBase = registerCount + 1;
  if (layout.stride == 0 || room <= layout.blockBase + layout.stride) return indexed;
  const uint32_t meshes = std::min(kMaxMeshes, (room - layout.blockBase) / layout.stride);
  std::vector<uint32_t> tokens;
  if (meshes < 2 ||
      !l3dIndexConstants(rigid->tokens.data(), rigid->tokens.size(), layout, tokens)) {
    return indexed;
  }
  indexed.shader = device.CreateVShaderTokens(tokens);
  indexed.layout = layout;
  indexed.maxMeshes = meshes;
  indexed.readMask = used;
  indexed.sharedMask = used & ~layout.instanceMask;
  return indexed;
}

template <class Mesh>
bool L3DRenderer::_MatchesKept(const Mesh& mesh, uint32_t flags) const {
  const L3D_RENDERER_MERGESAME& same = m_run.same;
  const L3D_ANIMINST_MAT& material = *mesh.material;
  if (material.option.Get() != same.option || mesh.texture != same.texture ||
      ((mesh.flags ^ same.meshFlags) & (L3D_DRAWMESH_WRAP | L3D_DRAWMESH_PACKED)) != 0 ||
      mesh.bonesPerVertex != 0 || (flags & L3D_DRAW_KEEP_STAGE0) != 0) {
    return false;
  }
  switch (same.extraFrom) {
    case L3D_MERGESAME_OWN_SECOND: {
      const L3D_ANIMINST_MAT* own = mesh.ownMaterial != nullptr ? mesh.ownMaterial : &material;
      return own->texture2.Get() == same.extra[0];
    }
    case L3D_MERGESAME_SECOND:
      return material.texture2.Get() == same.extra[0];
    case L3D_MERGESAME_SECOND_THIRD:
      return material.texture2.Get() == same.extra[0] && material.texture3.Get() == same.extra[1];
    default:
      return true;
  }
}

bool L3DRenderer::_JoinKept(const LMat* matrices, const L3D_RENDERER_DRAWMESH& mesh,
                            uint32_t flags) {
  L3D_RENDERER_MERGERUN& run = m_run;
  const L3D_RENDERER_MERGESAME& same = run.same;
  if (run.meshes == 0 || same.option == nullptr || run.meshes >= same.indexed->maxMeshes ||
      run.vertexCount + mesh.vertexCount > kMaxVertices) {
    return false;
  }
  if ((fog.enabled ? 1u : 0u) != run.key.fogEnabled ||
      (fog.enabled ? fog.color : 0u) != run.key.fogColour || !_MatchesKept(mesh, flags)) {
    return false;
  }
  // The mask's registers are the matrix's: the program reads nothing else.
  float regs[9][4];
  _WorldRegisters(matrices, regs + (same.registerCount - 4));
  _AppendMerged(mesh, *same.indexed, run.key.instanceMask, regs);
  return true;
}

#if defined(__SSE__)
namespace {

// Register j is column j of world x view x projection: lane i the sum over k of world[i][k] x
// vp[k][j], the products added in the order LMat::Mul adds them, so the bits are those of the
// product transposed. The world's columns against vp's elements spread across the lanes
// (spread[k][j] holds vp[k][j] four times), no transpose of the product. Inlined where a part's
// meshes join: a call costs a fifth of the product.
[[gnu::always_inline]] inline void worldColumns(const float (&spread)[4][4][4], const LMat& world,
                                                __m128 (&columns)[4]) {
  __m128 w0 = _mm_loadu_ps(world.m[0]);
  __m128 w1 = _mm_loadu_ps(world.m[1]);
  __m128 w2 = _mm_loadu_ps(world.m[2]);
  __m128 w3 = _mm_loadu_ps(world.m[3]);
  _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    __m128 r = _mm_mul_ps(w0, _mm_load_ps(spread[0][j]));
    r = _mm_add_ps(r, _mm_mul_ps(w1, _mm_load_ps(spread[1][j])));
    r = _mm_add_ps(r, _mm_mul_ps(w2, _mm_load_ps(spread[2][j])));
    columns[j] = _mm_add_ps(r, _mm_mul_ps(w3, _mm_load_ps(spread[3][j])));
  }
}

}  // namespace
#endif

void L3DRenderer::_WorldRegisters(const LMat* matrices, float regs[4][4]) const {
  const LMat& world = matrices != nullptr ? matrices[0] : m_identity;
#if defined(__SSE__)
  __m128 columns[4];
  worldColumns(m_viewProjectionSpread, world, columns);
  for (int j = 0; j < 4; ++j) _mm_storeu_ps(regs[j], columns[j]);
#else
  LMat wvp;
  LMat::Mul(world, m_viewProjection, wvp);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) regs[j][i] = wvp.m[i][j];
  }
#endif
}

uint32_t L3DRenderer::_JoinParts(const L3D_RENDERER_DRAWPART* parts, uint32_t first, uint32_t count,
                                 const L3D_RENDERER_JOINMESH*& meshes, uint32_t flags) {
  L3D_RENDERER_MERGERUN& run = m_run;
  const L3D_RENDERER_MERGESAME& same = run.same;
  if (run.meshes == 0 || same.option == nullptr) return first;
  if ((fog.enabled ? 1u : 0u) != run.key.fogEnabled ||
      (fog.enabled ? fog.color : 0u) != run.key.fogColour) {
    return first;
  }
  const L3D_RENDERER_INDEXEDSHADER& indexed = *same.indexed;
  const uint32_t maxMeshes = indexed.maxMeshes;
  const uint32_t stride = indexed.layout.stride;
  const uint32_t rows = run.key.instanceMask >> (same.registerCount - 4);
  // The run's counts and its arrays' sizes in locals while the parts join (the stores into the
  // arrays could otherwise be the counts' for all the compiler knows), the counts written back
  // at the end.
  uint32_t meshCount = run.meshes;
  uint32_t vertexCount = run.vertexCount;
  uint32_t indexCount = run.indexCount;
  size_t vertexRoom = run.vertices.size();
  size_t indexRoom = run.indices.size();
  size_t blockRoom = run.blocks.size();
  const L3D_RENDERER_JOINMESH* mesh = meshes;
  uint32_t p = first;
  for (; p < count; ++p) {
    const L3D_RENDERER_DRAWPART& part = parts[p];
    if (part.disabled) continue;
    const uint32_t n = part.meshCount;
    if (n > maxMeshes - meshCount) break;
    // Nothing is written for a part until every one of its meshes is known to join.
    uint32_t vertices = vertexCount;
    uint32_t indices = indexCount;
    uint32_t i = 0;
    for (; i < n; ++i) {
      if (!fitsMerged(mesh[i]) || !_MatchesKept(mesh[i], flags)) break;
      vertices += mesh[i].vertexCount;
      if (vertices > kMaxVertices) break;
      indices += mesh[i].primitiveCount * 3;
    }
    if (i < n) break;
    if (n == 0) continue;
    if (vertices > vertexRoom) {
      run.vertices.resize(vertices);
      vertexRoom = vertices;
    }
    if (indices > indexRoom) {
      run.indices.resize(indices);
      indexRoom = indices;
    }
    if ((meshCount + n) * stride * 4 > blockRoom) {
      blockRoom = (meshCount + n) * stride * 4;
      run.blocks.resize(blockRoom);
    }
    // Every mesh of the part has the same block: its matrix's registers, those of the mask.
    alignas(16) float regs[4][4];
#if defined(__SSE__)
    __m128 columns[4];
    worldColumns(m_viewProjectionSpread, part.matrices != nullptr ? part.matrices[0] : m_identity,
                 columns);
    if (rows != 0xFu) {
      for (int j = 0; j < 4; ++j) _mm_store_ps(regs[j], columns[j]);
    }
#else
    _WorldRegisters(part.matrices, regs);
#endif
    for (const L3D_RENDERER_JOINMESH* last = mesh + n; mesh != last; ++mesh) {
      const uint32_t number = meshCount++;
      copyNumbered(mesh->vertices, mesh->vertexCount, uint8_t(number),
                   run.vertices.data() + vertexCount);
      const uint32_t added = mesh->primitiveCount * 3;
      l3dOffsetIndices(mesh->indices, added, vertexCount, run.indices.data() + indexCount);
      vertexCount += mesh->vertexCount;
      indexCount += added;
      float* block = run.blocks.data() + number * stride * 4;
      if (rows == 0xFu) {
#if defined(__SSE__)
        for (int j = 0; j < 4; ++j) _mm_storeu_ps(block + 4 * j, columns[j]);
#else
        std::memcpy(block, regs, sizeof regs);
#endif
        continue;
      }
      for (uint32_t m = rows; m != 0; m &= m - 1) {
        std::memcpy(block, regs[std::countr_zero(m)], sizeof regs[0]);
        block += 4;
      }
    }
  }
  run.meshes = meshCount;
  run.vertexCount = vertexCount;
  run.indexCount = indexCount;
  meshes = mesh;
  return p;
}

bool L3DRenderer::_QueueMerged(const LMat* matrices, const L3D_RENDERER_DRAWMESH& mesh,
                               uint32_t flags) {
  const bool fits = fitsMerged(mesh);
  if (fits && _JoinKept(matrices, mesh, flags)) return true;
  L3D_RENDERER_MERGEKEY key;
  // _MergePass writes the first `count` registers, the only ones read below (with matrixOnly,
  // those of the mesh's block alone, and then the mesh joins the run).
  float regs[9][4];
  uint32_t count = 0;
  bool matrixOnly = false;
  L3D_RENDERER_MERGESAME same;
  L3D_RENDERER_MERGERUN& run = m_run;
  const bool joinable = run.meshes > 0 && run.vertexCount + mesh.vertexCount <= kMaxVertices;
  const L3D_RENDERER_INDEXEDSHADER* indexed =
      fits ? _MergePass(matrices, mesh, flags, joinable, key, regs, count, matrixOnly, same)
           : nullptr;
  if (indexed == nullptr) {
    _FlushMerged();
    return false;
  }
  if (run.meshes > 0 && !matrixOnly) {
    bool joins = key == run.key && run.meshes < indexed->maxMeshes &&
                 run.vertexCount + mesh.vertexCount <= kMaxVertices;
    for (uint32_t m = indexed->sharedMask; joins && m != 0; m &= m - 1) {
      const int r = std::countr_zero(m);
      joins = std::memcmp(regs[r], run.shared[r], sizeof regs[r]) == 0;
    }
    if (!joins) _FlushMerged();
  }
  if (run.meshes == 0) {
    run.key = key;
    run.matrices = matrices;
    run.first = mesh;
    run.flags = flags;
    run.registerCount = count;
    std::memcpy(run.shared, regs, count * sizeof regs[0]);
  }
  // Its key is the run's now.
  run.same = same;
  _AppendMerged(mesh, *indexed, key.instanceMask, regs);
  return true;
}

void L3DRenderer::_AppendMerged(const L3D_RENDERER_DRAWMESH& mesh,
                                const L3D_RENDERER_INDEXEDSHADER& indexed, uint32_t mask,
                                const float regs[9][4]) {
  L3D_RENDERER_MERGERUN& run = m_run;
  const uint32_t number = run.meshes++;
  const uint32_t base = run.vertexCount;
  run.vertexCount += mesh.vertexCount;
  if (run.vertices.size() < run.vertexCount) run.vertices.resize(run.vertexCount);
  L3D_RENDERER_VERTEX* vertices = run.vertices.data() + base;
  copyNumbered(mesh.vertices, mesh.vertexCount, uint8_t(number), vertices);
  const uint32_t indexCount = mesh.primitiveCount * 3;
  const uint32_t indexBase = run.indexCount;
  run.indexCount += indexCount;
  if (run.indices.size() < run.indexCount) run.indices.resize(run.indexCount);
  uint16_t* indices = run.indices.data() + indexBase;
  l3dOffsetIndices(mesh.indices, indexCount, base, indices);
  const uint32_t stride = indexed.layout.stride;
  const uint32_t blockFloats = (number + 1) * stride * 4;
  if (run.blocks.size() < blockFloats) run.blocks.resize(blockFloats);
  float* block = run.blocks.data() + number * stride * 4;
  // The block holds the registers of the mask in order: one copy when they are four that follow
  // one another (the matrix rows alone, for most programs).
  if (const int low = std::countr_zero(mask); mask != 0 && (mask >> low) == 0xFu) {
    std::memcpy(block, regs[low], 4 * sizeof regs[0]);
    return;
  }
  for (uint32_t m = mask; m != 0; m &= m - 1) {
    std::memcpy(block, regs[std::countr_zero(m)], sizeof regs[0]);
    block += 4;
  }
}

void L3DRenderer::_FlushMerged() {
  L3D_RENDERER_MERGERUN& run = m_run;
  if (run.meshes == 0) return;
  const L3D_RENDERER_INDEXEDSHADER& indexed = m_indexed[run.key.kind];
  L3DDevice& device = *m_device;
  // The states, textures and program choice of the first mesh's pass (every mesh of the run
  // has the same), then the rewritten program and the run's registers.
  _SetShaderPass(0, run.matrices, run.first, run.flags);
  device.SetVShader(false, indexed.shader->shader);
  const uint32_t total = indexed.layout.blockBase + run.meshes * indexed.layout.stride;
  m_constants.Reserve(total * 4);
  float* out = m_constants.GetData();
  std::memcpy(out, run.shared, run.registerCount * 4 * sizeof(float));
  float* scale = out + indexed.layout.scaleRegister * 4;
  scale[0] = l3dIndexedShaderScale(indexed.layout.stride);
  scale[1] = scale[2] = scale[3] = 0.0f;
  std::memcpy(out + indexed.layout.blockBase * 4, run.blocks.data(),
              run.meshes * indexed.layout.stride * 4 * sizeof(float));
  device.GetDevice()->SetVertexShaderConstantF(0, out, total);
  device.ApplyState();
  device.DrawIndexedPrimitiveUP(sizeof(L3D_RENDERER_VERTEX), D3DPT_TRIANGLELIST, run.vertexCount,
                                run.indexCount / 3, run.indices.data(), run.vertices.data());
  run.meshes = 0;
  run.vertexCount = 0;
  run.indexCount = 0;
}
