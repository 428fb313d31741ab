// The object instance as the renderer draws it: its part instances in list order, each with its
// matrix palette and its vertex sets.

#include "model/L3DAnimData.h"
#include "model/object/L3DObjectInstance.h"

#include <algorithm>
#include <cstddef>

uint32_t L3DObjectInstance::GetDrawPartCount() { return uint32_t(m_drawParts.size()); }

void L3DObjectInstance::PrefetchDrawHead() const {
  // The drawable's table pointer and the list of parts lie in the instance's first line.
  __builtin_prefetch(this);
}

void L3DObjectInstance::PrefetchDrawList() const { __builtin_prefetch(m_drawParts.data()); }

void L3DObjectInstance::PrefetchDraw() const {
  // What a draw reads of a part lies in its first line.
  for (const L3DPartInstance* p : m_drawParts) __builtin_prefetch(p);
}

namespace {

// What a draw reads of every vertex set lies in its first bytes (up to the own material's
// option); the rest (the copy's pointer) only while the set draws its copy.
constexpr size_t kDrawnSetBytes = 104;
static_assert(offsetof(L3D_PARTINST_MAT, ownMaterial) +
                  sizeof(dbtl::rcptr<L3D_RENDERER_SHADEROPT>) <=
              kDrawnSetBytes);
static_assert(kDrawnSetBytes > 64 && kDrawnSetBytes <= 128);

}  // namespace

void L3DObjectInstance::PrefetchDrawSets() const {
  // The lines of each set's drawn bytes, two or three: a set of 168 bytes whose drawn bytes end
  // in its second line leaves its third alone (the last two fetches ask for the same line).
  for (const L3DPartInstance* p : m_drawParts) {
    __builtin_prefetch(p->palette.Get());
    const char* set = reinterpret_cast<const char*>(p->mats.Get());
    for (uint32_t i = 0; i < p->matCount; ++i, set += sizeof(L3D_PARTINST_MAT)) {
      __builtin_prefetch(set);
      __builtin_prefetch(set + 64);
      __builtin_prefetch(set + kDrawnSetBytes - 1);
    }
  }
}

void L3DObjectInstance::PrefetchDrawVertices() const {
  // The first lines of each copy that is drawn (a bullet's squares lie in four); the part data's
  // vertices, drawn for an unchanged copy, are shared and seldom leave the cache.
  constexpr size_t kLines = 4;
  for (const L3DPartInstance* p : m_drawParts) {
    for (uint32_t i = 0; i < p->matCount; ++i) {
      const L3D_PARTINST_MAT& m = p->mats[i];
      if (!l3dDrawsCopy(m)) continue;
      const char* vertices = reinterpret_cast<const char*>(m.vertices.Get());
      const size_t size = std::min(m.vertexCount * sizeof(L3D_RENDERER_VERTEX), kLines * 64);
      for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(vertices + offset);
    }
  }
}

namespace {

// Every field of out, as a cleared record filled for this vertex set would hold it.
inline void fillDrawMesh(const L3D_PARTINST_MAT& m, L3D_RENDERER_DRAWMESH& out) {
  const L3D_PARTDATA_MESH& mesh = *m.mesh;
  // The vertex-set flags keep the bits the renderer reads in the same places: 0x01 draw from
  // the copy, 0x10 scrolled texture coordinates (the textures wrap), 0x20 packed vertices.
  out.flags = m.flags;
  out.primitiveType = mesh.primitiveType;
  out.primitiveCount = mesh.primitiveCount;
  out.indices = reinterpret_cast<const uint16_t*>(mesh.indices.Get());
  out.indexCount = mesh.indexBytes / 2;
  out.bones = mesh.palette.Get();
  out.boneCount = mesh.paletteCount;
  if (mesh.material != nullptr) {
    out.pivot[0] = mesh.material->pivot.x;
    out.pivot[1] = mesh.material->pivot.y;
    out.pivot[2] = mesh.material->pivot.z;
  } else {
    out.pivot[0] = out.pivot[1] = out.pivot[2] = 0.0f;
  }
  out.vertices = l3dDrawnVertices(m);
  out.packedVertices = mesh.packedVertices.Get();
  out.vertexCount = m.vertexCount;
  out.bonesPerVertex = m.blendKind;
  out.vbuffer = m.vbuffer.Get();
  out.ibuffer = m.ibuffer.Get();
  out.ownMaterial = &m.ownMaterial;
  out.material = m.currentMaterial != nullptr ? m.currentMaterial : &m.ownMaterial;
  out.texture = m.currentTexture.Get();
}

// The join's fields of out, as fillDrawMesh would fill them.
inline void fillJoinMesh(const L3D_PARTINST_MAT& m, L3D_RENDERER_JOINMESH& out) {
  const L3D_PARTDATA_MESH& mesh = *m.mesh;
  out.flags = m.flags;
  out.primitiveType = mesh.primitiveType;
  out.primitiveCount = mesh.primitiveCount;
  out.indexCount = mesh.indexBytes / 2;
  out.vertexCount = m.vertexCount;
  out.bonesPerVertex = m.blendKind;
  out.indices = reinterpret_cast<const uint16_t*>(mesh.indices.Get());
  out.vertices = l3dDrawnVertices(m);
  out.ownMaterial = &m.ownMaterial;
  out.material = m.currentMaterial != nullptr ? m.currentMaterial : &m.ownMaterial;
  out.texture = m.currentTexture.Get();
}

}  // namespace

inline void L3DObjectInstance::_FillDrawPart(uint32_t index, L3D_RENDERER_DRAWPART& out) const {
  // The renderer asks for the parts in order, each followed by its meshes. Every part is a
  // block of its own that a frame over many instances seldom finds in the cache: the first
  // request asks for every part's fields, and each one for the next part's palette and vertex
  // sets, so that their fetches overlap the work on this part.
  if (index == 0) PrefetchDraw();
  if (index + 1 < m_drawParts.size()) {
    const L3DPartInstance& next = *m_drawParts[index + 1];
    __builtin_prefetch(next.palette.Get());
    const char* mats = reinterpret_cast<const char*>(next.mats.Get());
    for (size_t offset = 0; offset < next.matCount * sizeof(L3D_PARTINST_MAT); offset += 64) {
      __builtin_prefetch(mats + offset);
    }
  }
  const L3DPartInstance& part = *m_drawParts[index];
  out.disabled = (part.root.keyFlags & L3D_ANIMKEY_HIDDEN) != 0;
  out.matrices = part.palette.Get();
  out.matrixCount = part.paletteSize;
  out.meshCount = part.matCount;
}

void L3DObjectInstance::GetDrawPart(uint32_t index, L3D_RENDERER_DRAWPART& out) {
  _FillDrawPart(index, out);
}

void L3DObjectInstance::GetDrawMesh(uint32_t partIndex, uint32_t index,
                                    L3D_RENDERER_DRAWMESH& out) {
  fillDrawMesh(m_drawParts[partIndex]->mats[index], out);
}

L3D_RENDERER_DRAWMESH* L3DObjectInstance::GetDrawPartMeshes(
    uint32_t index, L3D_RENDERER_DRAWPART& out, dbtl::DBuffer<L3D_RENDERER_DRAWMESH, 32>& meshes) {
  _FillDrawPart(index, out);
  if (out.disabled) return meshes.GetData();
  meshes.Reserve(out.meshCount);
  L3D_RENDERER_DRAWMESH* data = meshes.GetData();
  const L3D_PARTINST_MAT* mats = m_drawParts[index]->mats.Get();
  for (uint32_t i = 0; i < out.meshCount; ++i) fillDrawMesh(mats[i], data[i]);
  return data;
}

uint32_t L3DObjectInstance::GetDrawJoins(dbtl::DBuffer<L3D_RENDERER_DRAWPART, 8>& parts,
                                         dbtl::DBuffer<L3D_RENDERER_JOINMESH, 32>& meshes) {
  // No fetches ahead: a caller that draws many instances has asked for their parts' blocks
  // (PrefetchDraw, PrefetchDrawSets), and the parts are read one right after another here.
  const uint32_t count = uint32_t(m_drawParts.size());
  parts.Reserve(count);
  L3D_RENDERER_DRAWPART* out = parts.GetData();
  uint32_t used = 0;
  for (uint32_t p = 0; p < count; ++p) {
    const L3DPartInstance& part = *m_drawParts[p];
    L3D_RENDERER_DRAWPART& description = out[p];
    description.disabled = (part.root.keyFlags & L3D_ANIMKEY_HIDDEN) != 0;
    description.matrices = part.palette.Get();
    description.matrixCount = part.paletteSize;
    description.meshCount = part.matCount;
    if (description.disabled) continue;
    meshes.Reserve(used + part.matCount);
    L3D_RENDERER_JOINMESH* data = meshes.GetData() + used;
    const L3D_PARTINST_MAT* mats = part.mats.Get();
    for (uint32_t i = 0; i < part.matCount; ++i) fillJoinMesh(mats[i], data[i]);
    used += part.matCount;
  }
  return count;
}
