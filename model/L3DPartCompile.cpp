// Vertex sets for parts of old model files, which store only materials whose corners index
// shared arrays and bone-weight maps named after the bones.

#include "foundation/bytes/ByteWriter.h"
#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "model/L3DPartData.h"

#include <algorithm>

namespace {

// Weights at or below this are noise from the modelling tool.
constexpr float kMinWeight = 0.001f;
// Vertices hold at most four weights and slots, filled at indices 0 to 3.
constexpr uint32_t kMaxBlend = 4;
// Slot numbers are bytes and 0 means none: a vertex set addresses 255 palette entries.
constexpr uint32_t kMaxPalette = 256;

// Collected over every material of one part, so each warning is printed at most once per compile.
struct CompileFlags {
  bool tooManyWeights = false;
  bool tooManyBones = false;
};

// The corner's indices must stay inside the part's arrays; the stored data is not trusted.
[[noreturn]] void badCorner(const L3DPartData& part, uint32_t material, uint32_t corner) {
  lerrFatal(
      "[L3DPartData::CompileRuntime] corner %u of material %u of part \"%s\" indexes "
      "outside its arrays",
      corner, material, part.name.GetText());
}

// Point and normal indices are checked against the material's own arrays, colour and UV indices
// against the part's shared arrays. The vertex is rebuilt from a default one before filling, so
// its weights and slots start cleared, which blendVertex relies on.
void fillCorner(const L3DPartData& part, const L3D_PARTDATA_MAT& mat, uint32_t matIndex, uint32_t j,
                L3D_RENDERER_VERTEX& v) {
  const L3DPartCorner& c = mat.corners[j];
  if (c.pointIndex >= mat.pointCount || c.normalIndex >= mat.normalCount ||
      c.colourIndex >= part.colourCount || c.uvIndex >= part.uvCount) {
    badCorner(part, matIndex, j);
  }
  v = L3D_RENDERER_VERTEX();
  const LVec3& p = mat.points[c.pointIndex];
  const LVec3& n = mat.normals[c.normalIndex];
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  v.nx = n.x;
  v.ny = n.y;
  v.nz = n.z;
  v.colour = part.colours[c.colourIndex];
  v.u = part.uvs[c.uvIndex].u;
  v.v = part.uvs[c.uvIndex].v;
}

// Finds or adds the palette slot of matrix number k + 1.
uint32_t paletteSlot(L3D_PARTDATA_MESH& mesh, uint32_t k) {
  // Linear search of the slots in use; matrix numbers are k + 1 because 0 is the part root. The
  // palette has matrixCount entries and holds distinct values with k below matrixCount, so
  // appending cannot run past it. Example: palette {3, 1} and k = 0 finds slot 1; k = 4 appends 5
  // at slot 2.
  for (uint32_t s = 0; s < mesh.paletteCount; ++s) {
    if (mesh.palette[s] == k + 1) return s;
  }
  mesh.palette[mesh.paletteCount] = k + 1;
  return mesh.paletteCount++;
}

// Every matrix's bone-weight map is scanned for entries of this material and corner. The first
// matching entry of matrix k claims its palette slot, and each weight above kMinWeight takes the
// next of the four places.
void blendVertex(L3DPartData& part, L3D_PARTDATA_MESH& mesh, uint32_t matIndex, uint32_t j,
                 L3D_RENDERER_VERTEX& v, CompileFlags& flags) {
  uint32_t count = 0;
  for (uint32_t k = 0; k < part.matrixCount; ++k) {
    const dbtl::rcptr<L3D_PARTDATA_MMAP> map = part.GetWeightMap(*part.matrixBones[k]);
    if (!map) continue;
    bool haveSlot = false;
    uint32_t s = 0;
    for (uint32_t e = 0; e < map->entryCount; ++e) {
      const L3D_PARTDATA_MMAPENTRY& entry = map->entries[e];
      // The negated comparison also skips NaN weights.
      if (entry.index0 != matIndex || entry.index1 != j || !(entry.Weight() > kMinWeight)) {
        continue;
      }
      // A fifth weight overwrites the fourth.
      if (++count > kMaxBlend) {
        // Clamping makes the write below land on index 3, e.g. five weights keep the first three
        // and the last.
        count = kMaxBlend;
        flags.tooManyWeights = true;
      }
      if (!haveSlot) {
        s = paletteSlot(mesh, k);
        haveSlot = true;
      }
      v.weights[count - 1] = entry.Weight();
      // Stored as s + 1 because slot 0 means no matrix.
      v.slots[count - 1] = static_cast<uint8_t>(s + 1);
    }
  }
  // The set's blend count is the most weights any of its vertices reached, never above four.
  mesh.vertices.blendCount = std::max(mesh.vertices.blendCount, count);
  // Normalises the consecutive filled weights to sum to one, e.g. 0.6 and 0.2 become 0.75 and
  // 0.25; each is above kMinWeight, so the sum is never zero.
  if (v.slots[0] != 0) {
    uint32_t used = 0;
    float sum = 0.0f;
    while (used < kMaxBlend && v.slots[used] != 0) sum += v.weights[used++];
    for (uint32_t i = 0; i < used; ++i) v.weights[i] /= sum;
  } else {
    v.weights[0] = 1.0f;  // rigid: drawn with the part's own matrix
  }
}

// Builds vertex set i: one vertex per corner in corner order, the palette of the matrices its
// weights use, optional packed vertices carrying two more UV pairs, and the material's indices as
// 16-bit values.
void compileMaterial(L3DPartData& part, uint32_t i, L3D_PARTDATA_MESH& mesh, CompileFlags& flags) {
  const L3D_PARTDATA_MAT& mat = part.mats[i];
  mesh.material = &mat;
  mesh.paletteCount = 0;
  mesh.palette.Create(part.matrixCount);
  L3D_RENDERER_VERTEXLIST& list = mesh.vertices;
  list.count = mat.cornerCount;
  list.vertices.Create(list.count);
  list.blendCount = 0;
  for (uint32_t j = 0; j < list.count; ++j) {
    fillCorner(part, mat, i, j, list.vertices[j]);
    blendVertex(part, mesh, i, j, list.vertices[j], flags);
  }
  // The + 1 counts slot 0; it warns once 256 or more matrices are used, where s + 1 no longer fits
  // a byte. The set is still kept.
  if (mesh.paletteCount + 1 > kMaxPalette) flags.tooManyBones = true;

  if (mat.extraUVs && list.count != 0) {
    mesh.packedVertices.Create(list.count);
    for (uint32_t j = 0; j < list.count; ++j) {
      const L3DPartExtraUV& extra = mat.extraUVs[j];
      // Extra UV indices get the same check and fatal report as corners.
      if (extra.uvIndex2 >= part.uvCount || extra.uvIndex3 >= part.uvCount) badCorner(part, i, j);
      L3D_RENDERER_PACKEDVERTEX& p = mesh.packedVertices[j];
      p.vertex = list.vertices[j];
      p.u2 = part.uvs[extra.uvIndex2].u;
      p.v2 = part.uvs[extra.uvIndex2].v;
      p.u3 = part.uvs[extra.uvIndex3].u;
      p.v3 = part.uvs[extra.uvIndex3].v;
    }
  }
  mesh.primitiveType = mat.primitiveType;
  mesh.primitiveCount = mat.primitiveCount;
  mesh.indexBytes = 2 * mat.indexCount;
  mesh.indices.Create(mesh.indexBytes);
  for (uint32_t k = 0; k < mat.indexCount; ++k) {
    // Written little-endian two bytes per index, whatever the host order.
    storeU16le(&mesh.indices[2 * k], static_cast<uint16_t>(mat.indices[k]));
  }
}

}  // namespace

void L3DPartData::CompileRuntime() {
  // Must come first: blendVertex reaches the weight maps through matrixBones, and compileMaterial
  // sizes each palette by matrixCount.
  _BuildMatrixList();
  // Built aside and stored whole, so a part whose compilation failed keeps no vertex sets.
  dbtl::rcptr<L3D_PARTDATA_MESH> built;
  built.Create(matCount);
  CompileFlags flags;
  uint32_t maxBlend = 0;
  uint32_t maxBone = 0;
  for (uint32_t i = 0; i < matCount; ++i) {
    compileMaterial(*this, i, built[i], flags);
    maxBlend = std::max(maxBlend, built[i].vertices.blendCount);
    maxBone = std::max(maxBone, built[i].paletteCount);
  }
  // meshCount is set only after meshes, once every material has compiled.
  meshes = built;
  meshCount = matCount;
  if (flags.tooManyWeights) {
    lerrWarning("%s",
                lerrText(u"[L3DPartData::CompileRuntime] 最大頂点ブレンド数が多すぎます").c_str());
  }
  if (flags.tooManyBones) {
    lerrWarning("%s", lerrText(u"[L3DPartData::CompileRuntime] 最大ボーン数が多すぎます").c_str());
  }
  // Logs the largest blend count and palette size over all the part's vertex sets.
  lerrLog(2, "[L3DPartData::CompileRuntime] Part \"%s\": MaxBlend(%d), MaxBone(%d)", name.GetText(),
          static_cast<int>(maxBlend), static_cast<int>(maxBone));
}

// The type check comes before the empty check, so an empty material of another type is still
// fatal. Example: points (0,0,0) and (2,4,-2) give pivot (1,2,-1); no points give a default LVec3.
LVec3 L3DPartData::CalcMatPivot(const L3D_PARTDATA_MAT& material) {
  if (material.primitiveType != L3D_PRIMITIVE_TRIANGLELIST) {
    lerrFatal("%s", lerrText(L3D_MSG_PIVOT_PRIMITIVE).c_str());
  }
  if (material.pointCount == 0) return {};
  LVec3 lo = material.points[0];
  LVec3 hi = lo;
  for (uint32_t i = 1; i < material.pointCount; ++i) {
    const LVec3& p = material.points[i];
    lo.x = std::min(lo.x, p.x);
    lo.y = std::min(lo.y, p.y);
    lo.z = std::min(lo.z, p.z);
    hi.x = std::max(hi.x, p.x);
    hi.y = std::max(hi.y, p.y);
    hi.z = std::max(hi.z, p.z);
  }
  return {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
}
