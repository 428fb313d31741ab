/*
 * Checks how L3DPartData::CompileRuntime turns a version-1 part into renderer meshes. Each
 * material has per-corner indices into shared point, normal, colour and texture-coordinate arrays,
 * and each becomes one mesh with its own vertices, 16-bit little-endian indices and, when bones
 * carry weight maps, normalised blend weights with a palette of bone matrix numbers. Each test
 * builds a Part with oldPart, optionally adds bones and weight maps, then calls compiled, which
 * loads it through loadModel and compiles it. LerrCapture collects the log, the message boxes and
 * fatal text, so the warnings, the fatal stop on bad corners and CalcMatPivot are checked too.
 */
#include "model/L3DPartData.h"
#include "model/tests/ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace modelfile;

namespace {

// A version-1 part with one triangle-list material of the given corners; every corner uses
// point, normal, colour and texture coordinate i of four.
Part oldPart(uint32_t corners) {
  Part p;
  p.name = "leg";
  p.colours = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
  p.uvs = {{0.0f, 0.5f}, {1.0f, 1.5f}, {2.0f, 2.5f}, {3.0f, 3.5f}};
  Material m;
  // Corner i takes index i % 4 for each of its four fields, so a part with more than four corners
  // (255 in the palette test) reuses the same four entries in turn.
  for (uint32_t i = 0; i < corners; ++i) m.corners.push_back({i % 4, i % 4, i % 4, i % 4});
  m.points = {{-1, 0, 0}, {3, 1, 2}, {0, -4, 0}, {0, 0, 8}};
  m.normals = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  p.materials = {m};
  return p;
}

// index1 names the corner and values[0] holds the weight; the bone is chosen by the name of the
// Map that holds the entry.
MapEntry weight(uint32_t corner, float w) {
  MapEntry e;
  e.index1 = corner;
  e.values[0] = w;
  return e;
}

// Loads a version-1 model of the part, compiles it and returns it.
dbtl::rcptr<L3DPartData> compiled(const Part& part) {
  Model m;
  m.version = 1;
  m.parts = {part};
  auto data = loadModel(m);
  auto p = data->GetPartDataFromNumber(1);
  // A version-1 part arrives with no meshes, so every mesh checked below is built by
  // CompileRuntime.
  EXPECT_EQ(p->meshCount, 0u) << "old parts carry no vertex sets";
  p->CompileRuntime();
  return p;
}

TEST(L3DPartCompileTest, RigidMaterialTakesItsCornersFromTheSharedArrays) {
  LerrCapture capture;
  Part part = oldPart(3);
  // Only the low 16 bits of each index are kept, so 0x10001 becomes 1; with one primitive these
  // three indices form one triangle.
  part.materials[0].indices = {0, 2, 0x10001};
  part.materials[0].primitiveCount = 1;
  // The fields are point, normal, colour and texture coordinate: {1, 3, 2, 0} gives x 3 from point
  // 1, ny -1 from normal 3, colour 0xFF000003 and v 0.5 from coordinate 0, as checked below.
  part.materials[0].corners[2] = {1, 3, 2, 0};
  auto p = compiled(part);
  ASSERT_EQ(p->meshCount, 1u);
  const L3D_PARTDATA_MESH& mesh = p->meshes[0];
  EXPECT_EQ(mesh.material, &p->mats[0]);
  EXPECT_EQ(mesh.vertices.blendCount, 0u);
  EXPECT_EQ(mesh.paletteCount, 0u);
  EXPECT_EQ(mesh.primitiveType, 4u);
  EXPECT_EQ(mesh.primitiveCount, 1u);
  ASSERT_EQ(mesh.vertices.count, 3u);
  const L3D_RENDERER_VERTEX& v = mesh.vertices.vertices[2];
  EXPECT_EQ(v.x, 3.0f);    // point 1
  EXPECT_EQ(v.ny, -1.0f);  // normal 3
  EXPECT_EQ(v.colour, 0xFF000003u);
  EXPECT_EQ(v.v, 0.5f);  // texture coordinate 0
  // With no bones every vertex gets its whole weight in slot 0, and the mesh has no palette.
  EXPECT_EQ(v.weights[0], 1.0f);
  EXPECT_EQ(v.slots[0], 0);
  // The low 16 bits of each index, little-endian.
  ASSERT_EQ(mesh.indexBytes, 6u);
  const uint8_t indices[] = {0, 0, 2, 0, 1, 0};
  EXPECT_EQ(0, memcmp(mesh.indices.Get(), indices, 6));
  EXPECT_FALSE(mesh.packedVertices);
  // CompileRuntime logs the largest blend count and bone count for each part.
  EXPECT_NE(
      capture.Log().find("[L3DPartData::CompileRuntime] Part \"leg\": MaxBlend(0), MaxBone(0)"),
      std::string::npos);
}

TEST(L3DPartCompileTest, WeightsAreNormalisedAndSlotsNameTheBonesMatrixNumbers) {
  LerrCapture capture;
  // Bone "X" has no map; "Y" (matrix 2) and "Z" (matrix 3) share corner 0.
  Part part = oldPart(2);
  // Matrix numbers follow the bone order depth-first, X, then its child Y, then Z; X has no weight
  // map, so only 2 and 3 reach the palette.
  part.bones = {bone("X", {bone("Y")}), bone("Z")};
  part.bones[0].children[0].weightMap = "wy";
  part.bones[1].weightMap = "wz";
  part.weightMaps = {Map{"wy", {weight(0, 0.2f)}}, Map{"wz", {weight(0, 0.6f), weight(1, 0.5f)}}};
  auto p = compiled(part);
  const L3D_PARTDATA_MESH& mesh = p->meshes[0];
  ASSERT_EQ(mesh.paletteCount, 2u);
  EXPECT_EQ(mesh.palette[0], 2u);
  EXPECT_EQ(mesh.palette[1], 3u);
  EXPECT_EQ(mesh.vertices.blendCount, 2u);
  const L3D_RENDERER_VERTEX& v0 = mesh.vertices.vertices[0];
  // Corner 0 has 0.2 from Y and 0.6 from Z, so 0.2 / 0.8 = 0.25 and 0.6 / 0.8 = 0.75; slot 1 goes
  // with palette entry 0 (Y) and slot 2 with entry 1 (Z).
  EXPECT_FLOAT_EQ(v0.weights[0], 0.25f);
  EXPECT_FLOAT_EQ(v0.weights[1], 0.75f);
  EXPECT_EQ(v0.slots[0], 1);
  EXPECT_EQ(v0.slots[1], 2);
  // Corner 1 reuses Z's slot and gets its whole weight.
  const L3D_RENDERER_VERTEX& v1 = mesh.vertices.vertices[1];
  // Corner 1's only weight, 0.5 from Z, is scaled up to 1.
  EXPECT_EQ(v1.slots[0], 2);
  EXPECT_EQ(v1.weights[0], 1.0f);
  EXPECT_TRUE(capture.Boxes().empty());
}

TEST(L3DPartCompileTest, WeightsAtOrBelowTheThresholdAreIgnored) {
  // 0.001 and anything below it is dropped, leaving the corner rigid with no palette; 0.0011 is
  // kept and, as the only weight, scaled to 1.
  struct Case {
    float weight;
    uint32_t blend;
  } cases[] = {{0.001f, 0}, {0.0011f, 1}, {0.0f, 0}, {-0.5f, 0}};
  for (const Case& c : cases) {
    Part part = oldPart(1);
    part.bones = {bone("b")};
    part.bones[0].weightMap = "w";
    part.weightMaps = {Map{"w", {weight(0, c.weight)}}};
    auto p = compiled(part);
    const L3D_PARTDATA_MESH& mesh = p->meshes[0];
    EXPECT_EQ(mesh.vertices.blendCount, c.blend) << c.weight;
    EXPECT_EQ(mesh.paletteCount, c.blend) << c.weight;
    EXPECT_EQ(mesh.vertices.vertices[0].weights[0], 1.0f) << c.weight;
  }
}

TEST(L3DPartCompileTest, AFifthWeightTakesTheFourthPlaceWithOneWarning) {
  LerrCapture capture;
  // Two materials with five weighted bones on their first corner: the warning comes once.
  Part part = oldPart(1);
  // The copied material gets its own mesh; each entry below has a twin with index0 1, so the first
  // corner of both materials carries the same five weights.
  part.materials.push_back(part.materials[0]);
  const float weights[] = {0.1f, 0.1f, 0.1f, 0.1f, 0.6f};
  for (int b = 0; b < 5; ++b) {
    const std::string name = "b" + std::to_string(b);
    part.bones.push_back(bone(name));
    part.bones.back().weightMap = name;
    MapEntry other = weight(0, weights[b]);
    other.index0 = 1;
    part.weightMaps.push_back(Map{name, {weight(0, weights[b]), other}});
  }
  auto p = compiled(part);
  const L3D_RENDERER_VERTEX& v = p->meshes[0].vertices.vertices[0];
  // Only four weights fit a vertex, while the palette still holds all five bones.
  EXPECT_EQ(p->meshes[0].vertices.blendCount, 4u);
  EXPECT_EQ(p->meshes[0].paletteCount, 5u);
  // The 0.6 weight of the fifth bone replaces the fourth 0.1 weight, so the sum is 0.9 and each
  // kept weight is divided by it.
  const uint8_t slots[] = {1, 2, 3, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v.slots[i], slots[i]) << i;
  EXPECT_FLOAT_EQ(v.weights[0], 0.1f / 0.9f);
  EXPECT_FLOAT_EQ(v.weights[3], 0.6f / 0.9f);
  const auto boxes = capture.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // Both materials exceed four weights, but the message box appears only once.
  EXPECT_EQ(boxes[0].text, u"[L3DPartData::CompileRuntime] 最大頂点ブレンド数が多すぎます");
  EXPECT_NE(capture.Log().find("MaxBlend(4), MaxBone(5)"), std::string::npos);
}

TEST(L3DPartCompileTest, PaletteOf256BonesWarns) {
  // 255 bones fit without a warning, while 256 raise one message box; each bone weights its own
  // corner fully.
  for (uint32_t bones : {255u, 256u}) {
    LerrCapture capture;
    Part part = oldPart(bones);
    for (uint32_t b = 0; b < bones; ++b) {
      const std::string name = "b" + std::to_string(b);
      part.bones.push_back(bone(name));
      part.bones.back().weightMap = name;
      part.weightMaps.push_back(Map{name, {weight(b, 1.0f)}});
    }
    auto p = compiled(part);
    EXPECT_EQ(p->meshes[0].paletteCount, bones);
    const auto boxes = capture.Boxes();
    if (bones == 255) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, u"[L3DPartData::CompileRuntime] 最大ボーン数が多すぎます");
    }
  }
}

TEST(L3DPartCompileTest, ExtraTextureCoordinatesMakePackedVertices) {
  Part part = oldPart(2);
  // Entry k gives corner k two more texture-coordinate indices; corner 1 uses coordinates 3 and 0,
  // so u2 and v2 are 3 and 3.5, and u3 and v3 are 0 and 0.5.
  part.materials[0].extraUVs = {{1, 2}, {3, 0}};
  Model m;
  m.version = 16;
  // Version 16 carries vertex sets; an empty list leaves the part to compile like an old one.
  m.parts = {part};
  auto p = loadModel(m)->GetPartDataFromNumber(1);
  ASSERT_EQ(p->meshCount, 0u);
  p->CompileRuntime();
  const L3D_RENDERER_PACKEDVERTEX& packed = p->meshes[0].packedVertices[1];
  EXPECT_EQ(packed.vertex.colour, 0xFF000002u);
  EXPECT_EQ(packed.u2, 3.0f);
  EXPECT_EQ(packed.v2, 3.5f);
  EXPECT_EQ(packed.u3, 0.0f);
  EXPECT_EQ(packed.v3, 0.5f);
}

TEST(L3DPartCompileTest, CornerIndicesOutsideTheArraysStop) {
  LerrCapture capture;
  // Each case puts index 4 into one of the four fields, one past the end of the four-element
  // arrays.
  const Corner bad[] = {{4, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 4}};
  for (const Corner& c : bad) {
    Part part = oldPart(1);
    part.materials[0].corners[0] = c;
    Model m;
    m.version = 1;
    m.parts = {part};
    auto p = loadModel(m)->GetPartDataFromNumber(1);
    EXPECT_EQ(capture.FatalText([&] { p->CompileRuntime(); }),
              u"[L3DPartData::CompileRuntime] corner 0 of material 0 of part \"leg\" indexes "
              u"outside its arrays");
    // After the fatal stop the part keeps no meshes.
    EXPECT_EQ(p->meshCount, 0u);
    EXPECT_FALSE(p->meshes);
  }
}

TEST(L3DPartCompileTest, PivotIsTheCentreOfTheBoundingBox) {
  LerrCapture capture;
  L3D_PARTDATA_MAT m;
  m.primitiveType = 4;
  // With no points the pivot is zero.
  EXPECT_EQ(L3DPartData::CalcMatPivot(m).x, 0.0f);
  m.pointCount = 4;
  m.points.Create(4);
  const LVec3 points[] = {{-1, 0, 0}, {3, 1, 2}, {0, -4, 0}, {0, 0, 8}};
  for (int i = 0; i < 4; ++i) m.points[i] = points[i];
  const LVec3 pivot = L3DPartData::CalcMatPivot(m);
  // The bounding box spans x -1..3, y -4..1 and z 0..8, so its centre is (1, -1.5, 4).
  EXPECT_EQ(pivot.x, 1.0f);
  EXPECT_EQ(pivot.y, -1.5f);
  EXPECT_EQ(pivot.z, 4.0f);
  // A material of primitive type 5 stops CalcMatPivot with a fatal error.
  m.primitiveType = 5;
  EXPECT_EQ(capture.FatalText([&] { L3DPartData::CalcMatPivot(m); }),
            u"[L3DPartData::CalcMatPivot] この形式に対応していない");
}

}  // namespace
