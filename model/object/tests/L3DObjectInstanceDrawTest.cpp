// The object instance's materials built by the renderer's material code through the instance's
// texture resolver, and the instance as the renderer's drawing interface describes it.

#include "model/object/L3DObjectInstance.h"
#include "model/object/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, uint32_t>> gResolved;

void recordResolve(dbtl::rcptr<L3DTexture>& out, L3DObjectInstance*, const char* name,
                   uint32_t option) {
  gResolved.emplace_back(name, option);
  out.Create(1);
}

dbtl::rcptr<L3DObjectInstance> withResolver(const dbtl::rcptr<L3DObjectData>& data) {
  DmathEnsureTables();
  auto inst = l3dNewObject<L3DObjectInstance>();
  inst->Create(L3DModelServices{}, data, {0, recordResolve, nullptr});
  return inst;
}

// The part's option names the part and material in another case; its highlight texture is
// resolved without mip levels, the material's own texture with them.
TEST(ObjectInstanceDraw, MaterialTakesTheMatchingOptionAndItsTextures) {
  modelfile::Model m = objtest::bodyModel();
  m.parts[0].materials[0].texture = "skin.png";
  m.pool = "BODYMATshine";
  modelfile::Shader other;
  other.kind = 0;
  other.partName = modelfile::ref(0, 4);
  other.materialName = modelfile::ref(7, 5);  // "shine": no material of that name
  modelfile::Shader highlight;
  highlight.kind = 1;
  highlight.partName = modelfile::ref(0, 4);
  highlight.materialName = modelfile::ref(4, 3);
  highlight.texture = modelfile::ref(7, 5);
  m.records.shaders = {other, highlight};
  gResolved.clear();
  auto inst = withResolver(loadModel(m));
  const L3D_PARTINST_MAT& mat = objtest::part(*inst).mats[0];
  ASSERT_TRUE(mat.ownMaterial.option);
  EXPECT_EQ(mat.ownMaterial.option->kind, 1u);
  EXPECT_TRUE(mat.ownMaterial.texture);
  EXPECT_TRUE(mat.ownMaterial.texture2);
  EXPECT_FALSE(mat.ownMaterial.texture3);
  EXPECT_EQ(gResolved,
            (std::vector<std::pair<std::string, uint32_t>>{{"skin.png", 1}, {"shine", 0}}));
}

TEST(ObjectInstanceDraw, DescribesItsPartsAndMeshes) {
  auto inst = withResolver(loadModel(objtest::bodyModel()));
  ASSERT_EQ(inst->GetDrawPartCount(), 1u);
  L3D_RENDERER_DRAWPART part;
  inst->GetDrawPart(0, part);
  const L3DPartInstance& p = objtest::part(*inst);
  EXPECT_FALSE(part.disabled);
  EXPECT_EQ(part.matrices, p.palette.Get());
  EXPECT_EQ(part.matrixCount, p.paletteSize);
  ASSERT_EQ(part.meshCount, 1u);
  L3D_RENDERER_DRAWMESH mesh;
  inst->GetDrawMesh(0, 0, mesh);
  EXPECT_EQ(mesh.vertexCount, 3u);
  EXPECT_EQ(mesh.primitiveCount, 1u);
  EXPECT_EQ(mesh.primitiveType, 4u);
  ASSERT_NE(mesh.vertices, nullptr);
  EXPECT_EQ(std::memcmp(mesh.vertices, p.mats[0].vertices.Get(), 3 * sizeof(L3D_RENDERER_VERTEX)),
            0);
  EXPECT_EQ(mesh.material, p.mats[0].currentMaterial);
  EXPECT_EQ(mesh.ownMaterial, &p.mats[0].ownMaterial);
  // Without a renderer the default material has no option to point at.
  EXPECT_FALSE(p.mats[0].ownMaterial.option);
  // A hidden root key hides the part.
  objtest::part(*inst).root.keyFlags = L3D_ANIMKEY_HIDDEN;
  inst->GetDrawPart(0, part);
  EXPECT_TRUE(part.disabled);
}

// A draw reads the vertices the instance's copy holds, frame after frame: while the copy is the
// part data's, while morphing or a texture animation changes it, and once the change is undone.
TEST(ObjectInstanceDraw, MeshVerticesAreTheCopysWhileItChangesAndAfterItIsRestored) {
  using objtest::key;
  using objtest::motion;
  // The root's morph moves vertex 1's x from 1 to 31 over frames 1 to 3.
  const modelfile::Model morph = objtest::morphingBodyModel();
  // A texture animation of "mat" on "body" scrolls and waves the coordinates every frame.
  modelfile::Model scroll = objtest::bodyModel();
  modelfile::Event texAnim;
  texAnim.type = 6;
  texAnim.name1 = modelfile::ref(0, 4);
  texAnim.name2 = modelfile::ref(4, 3);
  scroll.anims = {objtest::anim(
      "normal", 50, 0, {motion(1, 0, {key(0), key(50, 5.0f)}), motion(1, 1), motion(1, 2)})};
  scroll.anims[0].pool = "bodymat";
  scroll.anims[0].records.events = {texAnim};
  // Still: the copy stays the part data's.
  modelfile::Model still = objtest::bodyModel();
  still.anims = {objtest::anim(
      "normal", 20, 0, {motion(1, 0, {key(0), key(20, 2.0f)}), motion(1, 1), motion(1, 2)})};
  const struct {
    const char* name;
    const modelfile::Model& model;
    bool changes;  // the copy leaves the part data's values on some frame
  } cases[] = {
      {"morph", morph, true}, {"texture animation", scroll, true}, {"still", still, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = objtest::instance(loadModel(c.model));
    const L3DPartInstance& p = objtest::part(*inst);
    const L3D_PARTINST_MAT& m = p.mats[0];
    const size_t bytes = m.vertexCount * sizeof(L3D_RENDERER_VERTEX);
    bool changed = false;
    auto check = [&](int frame) {
      L3D_RENDERER_DRAWMESH mesh{};
      inst->GetDrawMesh(0, 0, mesh);
      ASSERT_EQ(mesh.vertexCount, m.vertexCount);
      ASSERT_NE(mesh.vertices, nullptr);
      EXPECT_EQ(std::memcmp(mesh.vertices, m.vertices.Get(), bytes), 0) << "frame " << frame;
      changed |= std::memcmp(m.vertices.Get(), m.mesh->vertices.vertices.Get(), bytes) != 0;
    };
    inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
    inst->ResetAnimFrame();
    for (int frame = 0; frame < 6; ++frame) {
      inst->ForwardAnimFrame();
      check(frame);
    }
    EXPECT_EQ(changed, c.changes);
    // No animation: the morphed positions and the moved coordinates are put back.
    inst->SetAnim({}, L3DObjectInstance::Restart::Yes);
    inst->ForwardAnimFrame();
    check(6);
    EXPECT_EQ(std::memcmp(m.vertices.Get(), m.mesh->vertices.vertices.Get(), bytes), 0);
  }
}

// The renderer asks for a part and its meshes in one call, into records left over from earlier
// parts: each record must come out as the separate calls fill a cleared one, the pivot of a mesh
// without a material too.
TEST(ObjectInstanceDraw, PartAndMeshesInOneCallAreTheSeparateCallsOnClearedRecords) {
  const struct {
    const char* name;
    bool noMaterial;
    bool hidden;
    bool copy;
  } cases[] = {{"material", false, false, false},
               {"no material", true, false, false},
               {"hidden", false, true, false},
               {"copy drawn", false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = withResolver(loadModel(objtest::bodyModel()));
    L3DPartInstance& p = objtest::part(*inst);
    if (c.noMaterial) p.mats[0].mesh->material = nullptr;
    if (c.hidden) p.root.keyFlags = L3D_ANIMKEY_HIDDEN;
    if (c.copy) p.mats[0].flags |= L3D_PARTINST_MAT_UV_CHANGED;
    dbtl::DBuffer<L3D_RENDERER_DRAWMESH, 32> scratch;
    scratch.Reserve(1);
    std::memset(static_cast<void*>(scratch.GetData()), 0xA5, sizeof(L3D_RENDERER_DRAWMESH));

    L3D_RENDERER_DRAWPART part;
    const L3D_RENDERER_DRAWMESH* meshes = inst->GetDrawPartMeshes(0, part, scratch);
    L3D_RENDERER_DRAWPART separate;
    inst->GetDrawPart(0, separate);
    EXPECT_EQ(part.disabled, c.hidden);
    EXPECT_EQ(part.disabled, separate.disabled);
    EXPECT_EQ(part.matrices, separate.matrices);
    EXPECT_EQ(part.matrixCount, separate.matrixCount);
    ASSERT_EQ(part.meshCount, separate.meshCount);
    if (c.hidden) continue;
    ASSERT_EQ(part.meshCount, 1u);
    ASSERT_EQ(meshes, scratch.GetData());
    L3D_RENDERER_DRAWMESH cleared{};
    inst->GetDrawMesh(0, 0, cleared);
    const L3D_RENDERER_DRAWMESH& got = meshes[0];
    EXPECT_EQ(got.flags, cleared.flags);
    EXPECT_EQ(got.primitiveType, cleared.primitiveType);
    EXPECT_EQ(got.primitiveCount, cleared.primitiveCount);
    EXPECT_EQ(got.indices, cleared.indices);
    EXPECT_EQ(got.indexCount, cleared.indexCount);
    EXPECT_EQ(got.bones, cleared.bones);
    EXPECT_EQ(got.boneCount, cleared.boneCount);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got.pivot[k], cleared.pivot[k]) << k;
    if (c.noMaterial) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(got.pivot[k], 0.0f) << k;
    }
    EXPECT_EQ(got.vertices, cleared.vertices);
    EXPECT_EQ(got.packedVertices, cleared.packedVertices);
    EXPECT_EQ(got.vertexCount, cleared.vertexCount);
    EXPECT_EQ(got.bonesPerVertex, cleared.bonesPerVertex);
    EXPECT_EQ(got.vbuffer, cleared.vbuffer);
    EXPECT_EQ(got.ibuffer, cleared.ibuffer);
    EXPECT_EQ(got.ownMaterial, cleared.ownMaterial);
    EXPECT_EQ(got.material, cleared.material);
    EXPECT_EQ(got.texture, cleared.texture);
  }
}

// The join's records of every part at once: a part's record as GetDrawPart fills it, and the
// records of the meshes of the parts not hidden one after another, each holding what GetDrawMesh
// gives for its fields. Forty parts (more than one growth step of either buffer, both empty at
// first), every seventh hidden, one drawing its copy (its vertices the instance's, the others the
// part data's); asked twice, the second time into the grown buffers of the first with one more
// part hidden.
TEST(ObjectInstanceDraw, JoinRecordsOfEveryPartAreTheSeparateCalls) {
  modelfile::Model m = objtest::bodyModel();
  for (int i = 1; i < 40; ++i)
    m.parts.push_back(modelfile::trianglePart("p" + std::to_string(i), {}));
  auto inst = withResolver(loadModel(m));
  ASSERT_EQ(inst->GetDrawPartCount(), 40u);
  std::vector<L3DPartInstance*> parts;
  for (const auto& p : items(inst->parts)) parts.push_back(p.Get());
  ASSERT_EQ(parts.size(), 40u);
  for (size_t i = 0; i < parts.size(); i += 7) parts[i]->root.keyFlags = L3D_ANIMKEY_HIDDEN;
  parts[12]->mats[0].flags |= L3D_PARTINST_MAT_MORPHED;
  dbtl::DBuffer<L3D_RENDERER_DRAWPART, 8> partRecords;
  dbtl::DBuffer<L3D_RENDERER_JOINMESH, 32> meshRecords;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) parts[13]->root.keyFlags = L3D_ANIMKEY_HIDDEN;
    ASSERT_EQ(inst->GetDrawJoins(partRecords, meshRecords), 40u);
    const L3D_RENDERER_JOINMESH* join = meshRecords.GetData();
    for (uint32_t i = 0; i < 40; ++i) {
      SCOPED_TRACE(i);
      const L3D_RENDERER_DRAWPART& got = partRecords.GetData()[i];
      L3D_RENDERER_DRAWPART separate;
      inst->GetDrawPart(i, separate);
      EXPECT_EQ(got.disabled, i % 7 == 0 || (round == 1 && i == 13));
      EXPECT_EQ(got.disabled, separate.disabled);
      EXPECT_EQ(got.matrices, separate.matrices);
      EXPECT_EQ(got.matrixCount, separate.matrixCount);
      ASSERT_EQ(got.meshCount, separate.meshCount);
      ASSERT_EQ(got.meshCount, 1u);
      if (got.disabled) continue;
      L3D_RENDERER_DRAWMESH cleared{};
      inst->GetDrawMesh(i, 0, cleared);
      EXPECT_EQ(join->flags, cleared.flags);
      EXPECT_EQ(join->primitiveType, cleared.primitiveType);
      EXPECT_EQ(join->primitiveCount, cleared.primitiveCount);
      EXPECT_EQ(join->indexCount, cleared.indexCount);
      EXPECT_EQ(join->vertexCount, cleared.vertexCount);
      EXPECT_EQ(join->bonesPerVertex, cleared.bonesPerVertex);
      EXPECT_EQ(join->indices, cleared.indices);
      EXPECT_EQ(join->vertices, cleared.vertices);
      EXPECT_EQ(join->ownMaterial, cleared.ownMaterial);
      EXPECT_EQ(join->material, cleared.material);
      EXPECT_EQ(join->texture, cleared.texture);
      EXPECT_EQ(join->vertices == parts[i]->mats[0].mesh->vertices.vertices.Get(), i != 12);
      ++join;
    }
    EXPECT_EQ(join - meshRecords.GetData(), round == 0 ? 34 : 33);
  }
}

}  // namespace
