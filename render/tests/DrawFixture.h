/*
 * Gives renderer tests hand-built object instances: a FakeDrawable holds FakeParts, each with a
 * matrix list and FakeMeshes, and answers the renderer's per-part and then per-mesh queries with
 * pointers straight into those vectors. The free helpers fill meshes: Vertex makes one vertex
 * facing -z, AddQuad appends four corners and two triangles, and buildCube turns six copies of a
 * -z face into a unit cube. NewOption makes a shader option with only its kind and blend mode set.
 */
#pragma once

#include "render/L3DDrawable.h"
#include "render/tests/RendererFixture.h"

#include <cstring>
#include <vector>

// Object instances built by hand through the renderer's drawing interface: parts with their
// matrices and meshes, each mesh with its own vertices, indices, bone list and material.

template <class T>
dbtl::rcptr<T> NewOption(uint32_t kind, uint32_t blendMode = 0) {
  dbtl::rcptr<T> option;
  option.Create(1);
  option->kind = kind;
  option->blendMode = blendMode;
  return option;
}

inline void SetColour(float out[4], float r, float g, float b, float a) {
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = a;
}

// A mesh is reported as drawn from memory as a triangle list unless a test changes flags or
// primitiveType; an empty packed list is reported as no packed vertices at all.
struct FakeMesh {
  std::vector<L3D_RENDERER_VERTEX> vertices;
  std::vector<L3D_RENDERER_PACKEDVERTEX> packed;
  std::vector<uint16_t> indices;
  std::vector<uint32_t> bones;
  uint32_t bonesPerVertex = 0;
  uint32_t flags = L3D_DRAWMESH_FROM_MEMORY;
  uint32_t primitiveType = d3d9::D3DPT_TRIANGLELIST;
  float pivot[3] = {};
  L3D_ANIMINST_MAT material;
  L3DTexture* texture = nullptr;  // the current main texture
};

struct FakePart {
  bool disabled = false;
  // Each part starts with one identity matrix, so matrixCount is 1 until a test replaces the list.
  std::vector<LMat> matrices = std::vector<LMat>(1, Identity());
  std::vector<FakeMesh> meshes;

  static LMat Identity() {
    LMat m;
    m.SetIdentity();
    return m;
  }
};

class FakeDrawable : public L3DDrawable {
 public:
  uint32_t GetDrawPartCount() override { return uint32_t(parts.size()); }
  // The reported pointers point into the part's vectors, so they go stale if a test adds parts,
  // matrices or meshes after the renderer has asked for them.
  void GetDrawPart(uint32_t part, L3D_RENDERER_DRAWPART& out) override {
    const FakePart& p = parts[part];
    out.disabled = p.disabled;
    out.matrices = p.matrices.data();
    out.matrixCount = uint32_t(p.matrices.size());
    out.meshCount = uint32_t(p.meshes.size());
  }
  void GetDrawMesh(uint32_t part, uint32_t mesh, L3D_RENDERER_DRAWMESH& out) override {
    const FakeMesh& m = parts[part].meshes[mesh];
    out.flags = m.flags;
    out.primitiveType = m.primitiveType;
    out.indices = m.indices.data();
    out.indexCount = uint32_t(m.indices.size());
    // Primitives are counted as for a triangle list by integer division: 6 indices give 2
    // triangles, and 7 would still give 2.
    out.primitiveCount = uint32_t(m.indices.size() / 3);
    out.bones = m.bones.data();
    out.boneCount = uint32_t(m.bones.size());
    std::memcpy(out.pivot, m.pivot, sizeof out.pivot);
    out.vertices = m.vertices.data();
    out.packedVertices = m.packed.empty() ? nullptr : m.packed.data();
    out.vertexCount = uint32_t(m.vertices.size());
    out.bonesPerVertex = m.bonesPerVertex;
    // Both material pointers are the mesh's own material, so whatever the renderer writes through
    // either one shows up in FakeMesh::material.
    out.ownMaterial = &m.material;
    out.material = &m.material;
    // A texture set on the mesh wins; otherwise the material's main texture is reported, which may
    // be empty.
    out.texture = m.texture != nullptr ? m.texture : m.material.texture.Get();
  }

  std::vector<FakePart> parts;
};

inline L3D_RENDERER_VERTEX Vertex(float x, float y, float z, uint32_t colour = 0xFFFFFFFF) {
  L3D_RENDERER_VERTEX v;
  v.x = x;
  v.y = y;
  v.z = z;
  // Only nz is set, so the normal is (nx, ny, -1) with nx and ny left as the type gives them; a
  // full first weight ties the vertex wholly to its first bone.
  v.nz = -1.0f;
  v.colour = colour;
  v.weights[0] = 1.0f;
  return v;
}

// A quad of two triangles in the z = z plane.
inline void AddQuad(FakeMesh& mesh, float x0, float y0, float x1, float y1, float z,
                    uint32_t colour = 0xFFFFFFFF) {
  // Indices are 16-bit, so a mesh must stay under 65536 vertices for base + i to fit.
  const uint16_t base = uint16_t(mesh.vertices.size());
  mesh.vertices.push_back(Vertex(x0, y0, z, colour));
  mesh.vertices.push_back(Vertex(x0, y1, z, colour));
  mesh.vertices.push_back(Vertex(x1, y1, z, colour));
  mesh.vertices.push_back(Vertex(x1, y0, z, colour));
  // Clockwise on screen, so the default culling keeps the side facing -z.
  for (uint16_t i : {0, 2, 1, 0, 3, 2}) mesh.indices.push_back(uint16_t(base + i));
}

inline LMat Rotation(float x, float y, float z, float angle) {
  const float axis[3] = {x, y, z};
  LMat m;
  m.SetRotationAxis(axis, angle);
  return m;
}

inline LMat Translation(float x, float y, float z) {
  LMat m;
  m.SetTranslation(x, y, z);
  return m;
}

inline void transformVertex(const LMat& r, L3D_RENDERER_VERTEX& v) {
  float p[3] = {v.x, v.y, v.z};
  float out[3];
  vec3TransformCoord(r, p, out);
  v.x = out[0];
  v.y = out[1];
  v.z = out[2];
  const float n[3] = {v.nx, v.ny, v.nz};
  // The normal is multiplied by the matrix's upper 3x3 as a row vector, with no translation and no
  // renormalising; this keeps unit length only for rotations like those in buildCube.
  v.nx = n[0] * r.m[0][0] + n[1] * r.m[1][0] + n[2] * r.m[2][0];
  v.ny = n[0] * r.m[0][1] + n[1] * r.m[1][1] + n[2] * r.m[2][1];
  v.nz = n[0] * r.m[0][2] + n[1] * r.m[1][2] + n[2] * r.m[2][2];
}

// A unit cube from six turned copies of the face towards -z, each face its own colour.
inline void buildCube(FakeMesh& mesh) {
  // clang-format off
  const LMat turns[6] = {Rotation(0, 1, 0, 0.0f),        Rotation(0, 1, 0, 1.5707964f),
                         Rotation(0, 1, 0, 3.1415927f),  Rotation(0, 1, 0, -1.5707964f),
                         Rotation(1, 0, 0, 1.5707964f),  Rotation(1, 0, 0, -1.5707964f)};
  // clang-format on
  const uint32_t colours[6] = {0xFFFF4040, 0xFF40FF40, 0xFF4040FF,
                               0xFFFFFF40, 0xFF40FFFF, 0xFFFF40FF};
  // For each face the first new vertex is remembered, so that only that face's four corners (z =
  // -0.5) are turned, by 0, 90, 180 or -90 degrees about y or by 90 or -90 about x.
  for (int f = 0; f < 6; ++f) {
    const size_t first = mesh.vertices.size();
    AddQuad(mesh, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, colours[f]);
    for (size_t i = first; i < mesh.vertices.size(); ++i)
      transformVertex(turns[f], mesh.vertices[i]);
  }
}
