// The model writer's descriptions (tools/modelwrite) loaded and played as the games do: parts
// that hold still stand where they were drawn, keyed parts move and carry the parts hanging
// from them, faces face out, and lines that cannot be read name their line and fault.

#include "tools/modelwrite/ModelWriter.h"

#include "model/object/tests/ObjectTestSupport.h"
#include "testsupport/ModelShapes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<L3DPartInstance*> partsOf(L3DObjectInstance& inst) {
  std::vector<L3DPartInstance*> out;
  for (const auto& p : items(inst.parts)) out.push_back(p.Get());
  return out;
}

const LMat& world(L3DPartInstance& part) { return part.GetMatrixArray().Get()[0]; }

dbtl::rcptr<L3DObjectInstance> playing(const std::string& description, const char* anim) {
  auto inst = objtest::instance(loadModel(modelwrite::modelFromDescription(description)));
  inst->SetAnim(inst->CreateAnim(anim), L3DObjectInstance::Restart::Yes);
  inst->ResetAnimFrame();
  return inst;
}

// An animation without keys holds every part still at the model's origin: unit keys, whose
// matrices are the identity (keys of zeros would make every matrix zero and hide the model).
TEST(ModelWriter, PartsWithoutKeysHoldStillAtTheirPlace) {
  auto inst = playing("colour FF3050D0\nsquare 0 0 1 1 0\nbox 0 0 0 1 1 1\nanim still\n", "still");
  for (int frame = 0; frame < 3; ++frame) {
    inst->ForwardAnimFrame();
    const LMat& m = world(*partsOf(*inst).at(0));
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f) << r << c;
    }
  }
}

// A keyed part moves between its keys and carries the part hanging from it: the arm's keys
// turn it from 0 to 90 degrees about y over 10 frames at (1, 0, 0) from the body, whose own
// key lifts it by 2.
TEST(ModelWriter, KeyedPartsMoveAndCarryTheirChildren) {
  auto inst = playing(
      "part body\nbox -1 0 -1 1 1 1\n"
      "part arm body\nbox 0 -1 0 0.5 0 0.5\n"
      "anim swing 10 0\n"
      "key swing body 0 0 2 0\n"
      "key swing arm 0 1 0 0\n"
      "key swing arm 10 1 0 0 0 1 0 90\n",
      "swing");
  const std::vector<L3DPartInstance*> parts = partsOf(*inst);
  ASSERT_EQ(parts.size(), 2u);
  // The first frame after the reset shows the first keys.
  inst->ForwardAnimFrame();
  EXPECT_FLOAT_EQ(world(*parts[0]).m[3][1], 2.0f);
  EXPECT_FLOAT_EQ(world(*parts[1]).m[3][0], 1.0f);
  EXPECT_FLOAT_EQ(world(*parts[1]).m[3][1], 2.0f);
  EXPECT_FLOAT_EQ(world(*parts[1]).m[0][0], 1.0f);
  // Five frames on, halfway: 45 degrees about y, so x keeps cos 45 and the y axis stays.
  for (int i = 0; i < 5; ++i) inst->ForwardAnimFrame();
  const LMat& arm = world(*parts[1]);
  EXPECT_NEAR(arm.m[0][0], std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(std::fabs(arm.m[0][2]), std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(arm.m[1][1], 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(arm.m[3][1], 2.0f);
}

// A part's own bone hangs from the part's root: the root's key lifts the part by 2 and turns it
// 90 degrees about y, the bone's key moves it 1 along x, which the turn carries onto the z axis.
TEST(ModelWriter, APartsOwnBoneHangsFromItsRoot) {
  auto inst = playing(
      "part body\nbox -1 0 -1 1 1 1\n"
      "anim turn 10 0\n"
      "key turn body 0 0 2 0 0 1 0 90\n"
      "key turn body:body 0 1 0 0\n",
      "turn");
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    inst->ForwardAnimFrame();
    const LMat& bone = partsOf(*inst).at(0)->GetMatrixArray().Get()[1];
    EXPECT_NEAR(bone.m[3][0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(bone.m[3][1], 2.0f);
    EXPECT_NEAR(std::fabs(bone.m[3][2]), 1.0f, 1e-6f);
    // Turned with the root: its x axis lies along z.
    EXPECT_NEAR(bone.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(bone.m[0][2]), 1.0f, 1e-6f);
  }
}

// Every triangle of a box, a square and a wall is wound so that the default culling keeps the
// side its normal points to (clockwise seen from the front: (p1 - p0) x (p2 - p0) along the
// normal in this left-handed space), and the normal points away from the box's middle.
TEST(ModelWriter, FacesAreWoundTowardsTheirNormals) {
  const modelfile::Model m = modelwrite::modelFromDescription(
      "box -1 2 -3 1 4 3\nsquare 0 0 1 1 5\nsquare 0 0 1 1 6 down\nwall 4 0 1 0 1\n");
  const modelfile::Material& mat = m.parts.at(0).materials.at(0);
  ASSERT_EQ(mat.indices.size(), 9u * 6u);
  auto sub = [](const std::vector<float>& a, const std::vector<float>& b) {
    return std::array<float, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  };
  for (size_t t = 0; t < mat.indices.size(); t += 3) {
    SCOPED_TRACE(t / 3);
    const modelfile::Corner& c0 = mat.corners.at(mat.indices[t]);
    const auto& p0 = mat.points.at(c0.point);
    const auto& p1 = mat.points.at(mat.corners.at(mat.indices[t + 1]).point);
    const auto& p2 = mat.points.at(mat.corners.at(mat.indices[t + 2]).point);
    const std::array<float, 3> winding = modelfile::cross(sub(p1, p0), sub(p2, p0));
    const std::vector<float>& n = mat.normals.at(c0.normal);
    EXPECT_GT(winding[0] * n[0] + winding[1] * n[1] + winding[2] * n[2], 0.0f);
    if (t < 36) {
      // The box's middle is (0, 3, 0).
      EXPECT_GT((p0[0] - 0) * n[0] + (p0[1] - 3) * n[1] + (p0[2] - 0) * n[2], 0.0f);
    }
  }
  // The ceiling faces down, the wall along +x.
  EXPECT_EQ(mat.normals.at(mat.corners.at(mat.indices[42]).normal), (std::vector<float>{0, -1, 0}));
  EXPECT_EQ(mat.normals.at(mat.corners.at(mat.indices[48]).normal), (std::vector<float>{1, 0, 0}));
}

// "texture" and "shader" reach the loaded part: its material's texture file, and its shader
// option of that kind and blend mode with colour A white and colour B black.
TEST(ModelWriter, TextureAndShaderReachThePart) {
  auto data = loadModel(modelwrite::modelFromDescription(
      "part shiny\ntexture stone.png\nshader 1 2\nbox 0 0 0 1 1 1\n"));
  const auto parts = items(data->parts);
  ASSERT_EQ(parts.size(), 1u);
  ASSERT_EQ(parts[0]->matCount, 1u);
  const L3DFixedName& texture = parts[0]->mats.Get()[0].textureName;
  EXPECT_EQ(std::string(texture.text, texture.length), "stone.png");
  const auto options = items(parts[0]->shaderOptions);
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0]->kind, 1u);
  EXPECT_EQ(options[0]->blendMode, 2u);
  auto& highlight = static_cast<L3D_RENDERER_SHADEROPT_HIGHLIGHT&>(*options[0]);
  EXPECT_EQ(std::vector<float>(highlight.colourA, highlight.colourA + 4),
            (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(std::vector<float>(highlight.colourB, highlight.colourB + 4),
            (std::vector<float>{0, 0, 0, 1}));
}

std::string poolText(const L3DPoolRef& r) { return std::string(r.text, r.length); }

// The settings of "shader" reach the loaded option of every kind that has them: colours,
// texture names, parameters, direction and wrapping; a map3 part gets three coordinate sets.
TEST(ModelWriter, ShaderSettingsReachTheOption) {
  {
    auto data = loadModel(modelwrite::modelFromDescription(
        "shader 2 1 a=80FF8000 b=FF000040 tex=fur.png p=0.75 dir=0,1,0.5 wrap\nbox 0 0 0 1 1 1\n"));
    const auto options = items(items(data->parts)[0]->shaderOptions);
    ASSERT_EQ(options.size(), 1u);
    ASSERT_EQ(options[0]->kind, 2u);
    EXPECT_EQ(options[0]->blendMode, 1u);
    EXPECT_EQ(options[0]->addressMode, 1u);
    auto& fur = static_cast<L3D_RENDERER_SHADEROPT_FURLIGHT&>(*options[0]);
    EXPECT_EQ(std::vector<float>(fur.colourA, fur.colourA + 4),
              (std::vector<float>{1.0f, 128 / 255.0f, 0.0f, 128 / 255.0f}));
    EXPECT_EQ(std::vector<float>(fur.colourB, fur.colourB + 4),
              (std::vector<float>{0.0f, 0.0f, 64 / 255.0f, 1.0f}));
    EXPECT_EQ(poolText(fur.texture), "fur.png");
    EXPECT_EQ(fur.parameter, 0.75f);
    EXPECT_EQ(std::vector<float>(fur.direction, fur.direction + 3),
              (std::vector<float>{0, 1, 0.5f}));
  }
  {
    auto data = loadModel(modelwrite::modelFromDescription(
        "shader 5 tex=warm.png tex2=red.png p=0.6 p2=0.8\nbox 0 0 0 1 1 1\n"));
    const auto options = items(items(data->parts)[0]->shaderOptions);
    ASSERT_EQ(options.size(), 1u);
    auto& texfur = static_cast<L3D_RENDERER_SHADEROPT_TEXFURLIGHT&>(*options[0]);
    EXPECT_EQ(texfur.kind, 5u);
    EXPECT_EQ(texfur.addressMode, 0u);
    EXPECT_EQ(poolText(texfur.texture), "warm.png");
    EXPECT_EQ(poolText(texfur.texture2), "red.png");
    EXPECT_EQ(texfur.parameter, 0.6f);
    EXPECT_EQ(texfur.parameter2, 0.8f);
  }
  {
    // map3: the texture coordinates of the faces in all three sets.
    auto inst = playing(
        "texture base.png\nshader 10 tex=second.png tex2=third.png\n"
        "square 0 0 1 1 0\nanim still\n",
        "still");
    L3DPartInstance& part = *partsOf(*inst).at(0);
    const L3D_PARTINST_MAT& mat = part.GetMatArray().Get()[0];
    ASSERT_TRUE(mat.mesh->packedVertices);
    for (uint32_t j = 0; j < mat.vertexCount; ++j) {
      const L3D_RENDERER_PACKEDVERTEX& v = mat.mesh->packedVertices.Get()[j];
      EXPECT_EQ(v.u2, v.vertex.u);
      EXPECT_EQ(v.v2, v.vertex.v);
      EXPECT_EQ(v.u3, v.vertex.u);
      EXPECT_EQ(v.v3, v.vertex.v);
    }
    EXPECT_NE(mat.vertexCount, 0u);
  }
}

// A morph moves the faces from one shape to the next evenly over the frames between them: the
// square at height 1 rises to 3 (morph "tall") by frame 10 and sinks back by frame 20.
TEST(ModelWriter, MorphsReshapeTheFacesOverTheirFrames) {
  auto inst = playing(
      "part lid\nsquare 0 0 1 1 1\nmorph flat 1 1 1\nmorph tall 1 3 1\n"
      "anim breathe 20 0\nshape breathe lid 0 flat\nshape breathe lid 10 tall\n"
      "shape breathe lid 20 flat\n",
      "breathe");
  L3DPartInstance& part = *partsOf(*inst).at(0);
  const L3D_PARTINST_MAT& mat = part.GetMatArray().Get()[0];
  ASSERT_EQ(mat.vertexCount, 4u);
  const struct {
    int frame;
    float y;
  } rows[] = {{0, 1.0f}, {5, 2.0f}, {10, 3.0f}, {15, 2.0f}, {20, 1.0f}};
  int frame = -1;
  for (const auto& row : rows) {
    while (frame < row.frame) {
      inst->ForwardAnimFrame();
      ++frame;
    }
    for (uint32_t j = 0; j < mat.vertexCount; ++j) {
      EXPECT_NEAR(mat.vertices.Get()[j].y, row.y, 1e-5f) << "frame " << frame << " vertex " << j;
      // x and z keep their places.
      EXPECT_EQ(mat.vertices.Get()[j].x, mat.mesh->vertices.vertices.Get()[j].x);
    }
  }
}

// The faces after "bone" hang from that bone, the ones before from the part's own matrix; a
// key of PART:BONE moves the bone, and with it only its faces.
TEST(ModelWriter, BonesCarryTheFacesWeightedToThem) {
  auto inst = playing(
      "part arm\nbox 0 0 0 1 1 1\nbone hand\nbox 0 2 0 1 3 1\n"
      "anim wave 10 0\nkey wave arm:hand 0 0 0.5 0\n",
      "wave");
  L3DPartInstance& part = *partsOf(*inst).at(0);
  const L3D_PARTINST_MAT& mat = part.GetMatArray().Get()[0];
  ASSERT_EQ(mat.vertexCount, 48u);
  EXPECT_EQ(mat.mesh->vertices.blendCount, 1u);
  for (uint32_t j = 0; j < mat.vertexCount; ++j) {
    const L3D_RENDERER_VERTEX& v = mat.mesh->vertices.vertices.Get()[j];
    EXPECT_EQ(v.slots[0], j < 24 ? 0 : 1) << j;
    EXPECT_EQ(v.weights[0], 1.0f) << j;
  }
  ASSERT_EQ(mat.mesh->paletteCount, 1u);
  inst->ForwardAnimFrame();
  // The palette's slot holds the bone's matrix: lifted by its key.
  const uint32_t matrix = mat.mesh->palette.Get()[0];
  EXPECT_FLOAT_EQ(part.GetMatrixArray().Get()[matrix].m[3][1], 0.5f);
  EXPECT_FLOAT_EQ(part.GetMatrixArray().Get()[0].m[3][1], 0.0f);
}

// Texture events: "texset" maps the faces' coordinates from the data's area to another, here
// from the whole texture to its right half (u becomes 0.5 + u / 2), and back to the whole, at
// frames 2 and 4; a "jump" at frame 6 to frame 1 repeats them. "scroll" moves the coordinates
// of its part a step a frame from its event on.
TEST(ModelWriter, TextureEventsSwitchAndScrollTheFaces) {
  auto inst = playing(
      "part sign\ntexture sign.png\nsquare 0 0 1 1 0\n"
      "part belt\ntexture belt.png\nsquare 2 0 3 1 0\n"
      "area whole sign sign.png\narea right sign other.png 0.5 0 0.5 1\n"
      "anim show 100 0\ntexset show 2 whole right\ntexset show 4 whole whole\njump show 6 1\n"
      "scroll show 0 belt 0.1 0 5 0\n",
      "show");
  const std::vector<L3DPartInstance*> parts = partsOf(*inst);
  const L3D_PARTINST_MAT& sign = parts.at(0)->GetMatArray().Get()[0];
  const L3D_PARTINST_MAT& belt = parts.at(1)->GetMatArray().Get()[0];
  // A corner of the sign at u = 0.
  uint32_t near = sign.vertexCount;
  for (uint32_t j = 0; j < sign.vertexCount; ++j) {
    if (sign.mesh->vertices.vertices.Get()[j].u == 0.0f) near = j;
  }
  ASSERT_LT(near, sign.vertexCount);
  // Its u after each step: the event frames 2 and 4, then the jump back from 6 to 1 (step 7)
  // brings frame 2 again on step 8 and frame 4 on step 10.
  const float signU[] = {0, 0, 0.5f, 0.5f, 0, 0, 0, 0.5f, 0.5f, 0};
  for (int step = 1; step <= 10; ++step) {
    inst->ForwardAnimFrame();
    EXPECT_EQ(sign.vertices.Get()[near].u, signU[step - 1]) << "step " << step;
    // The belt scrolls 0.1 a frame from its event at frame 0 (no offset on its first frame).
    for (uint32_t j = 0; j < belt.vertexCount; ++j) {
      EXPECT_NEAR(belt.vertices.Get()[j].u - belt.mesh->vertices.vertices.Get()[j].u,
                  0.1f * float(step - 1), 1e-5f)
          << "step " << step;
    }
  }
}

// "shade" gives each face that follows its colour times ambient + (1 - ambient) x lambert,
// alpha kept, until "shade off": a light towards (3, 4, 0), so (0.6, 0.8, 0), with an ambient
// share of 0.2 over C86432 (200, 100, 50): the top 0.2 + 0.8 x 0.8 = 0.84 (A8542A), the +x
// side 0.2 + 0.8 x 0.6 = 0.68 (884422), the faces turned from the light 0.2 (28140A).
TEST(ModelWriter, ShadeColoursEachFaceByItsLight) {
  const modelfile::Model m = modelwrite::modelFromDescription(
      "colour 80C86432\nshade 3 4 0 0.2\nbox 0 0 0 1 1 1\nshade off\nsquare 0 0 1 1 2\n");
  const modelfile::Part& part = m.parts.at(0);
  const modelfile::Material& mat = part.materials.at(0);
  struct Face {
    const char* what;
    std::vector<float> normal;
    uint32_t colour;
  };
  const Face faces[] = {
      {"top", {0, 1, 0}, 0x80A8542Au},      {"bottom", {0, -1, 0}, 0x8028140Au},
      {"+x", {1, 0, 0}, 0x80884422u},       {"-x", {-1, 0, 0}, 0x8028140Au},
      {"+z", {0, 0, 1}, 0x8028140Au},       {"-z", {0, 0, -1}, 0x8028140Au},
      {"unshaded", {0, 1, 0}, 0x80C86432u},
  };
  ASSERT_EQ(mat.corners.size(), 4u * std::size(faces));
  for (size_t f = 0; f < std::size(faces); ++f) {
    SCOPED_TRACE(faces[f].what);
    for (size_t j = 4 * f; j < 4 * f + 4; ++j) {
      EXPECT_EQ(mat.normals.at(mat.corners[j].normal), faces[f].normal);
      EXPECT_EQ(part.colours.at(mat.corners[j].colour), faces[f].colour);
    }
  }
}

TEST(ModelWriter, LinesThatCannotBeReadNameTheirLine) {
  struct Case {
    const char* description;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"", 0, "no faces"},
      {"anim a\n", 0, "no faces"},
      {"box 0 0 0 1 1\n", 1, "a number is missing"},
      {"box 0 0 0 1 0 1\n", 1, "the box is empty"},
      {"box 0 0 0 1 1 1 nan\n", 1, "unexpected nan"},
      {"square 0 0 1 1 0 up\n", 1, "unknown word up"},
      {"colour 12345678A\n", 1, "bad colour"},
      {"colour red\n", 1, "bad colour"},
      {"part a\npart a\n", 2, "a second part a"},
      {"part a b\n", 1, "no part b"},
      {"shader 7\n", 1, "no shader kind 7"},
      {"shader 1 14\n", 1, "bad blend mode"},
      {"anim a 10 11\n", 1, "bad loop frame"},
      {"anim a 0\n", 1, "bad end frame"},
      {"anim a\nanim a\n", 2, "a second animation a"},
      {"part p\nkey a p 0 0 0 0\n", 2, "no animation a"},
      {"anim a 5\nkey a p 0 0 0 0\n", 2, "no part p"},
      {"part p\nanim a 5\nkey a p 6 0 0 0\n", 3, "the key is past the animation's end"},
      {"part p\nanim a 5\nkey a p 2 0 0 0\nkey a p 2 0 0 0\n", 4,
       "the keys of a part must have rising frames"},
      {"part p\nanim a 5\nkey a p 0 0 0 0 0 0 0 90\n", 3, "the key's axis is zero"},
      {"part p\nanim a 5\nkey a p 0 0 0 0 1 0\n", 3, "a number is missing"},
      {"sphere 3 0 0 0 0\n", 1, "the sphere's radius is not positive"},
      {"sphere 1.5 0 0 0 1\n", 1, "bad sphere type"},
      {"cone 1\n", 1, "unknown item cone"},
      {"shade 0 0 0 0.5\n", 1, "the light's direction is zero"},
      {"shade 0 1 0 1.5\n", 1, "bad ambient share"},
      {"shade 0 1 0\n", 1, "a number is missing"},
      {"shade up\n", 1, "a number is missing"},
      {"shader 1 0 wrapped\n", 1, "bad shader setting wrapped"},
      {"shader 1 0 p=\n", 1, "bad shader setting p="},
      {"shader 1 p=x\n", 1, "a number is missing"},
      {"shader 2 dir=1,2\n", 1, "a number is missing"},
      {"shader 4 a=FF\nbox 0 0 0 1 1 1 q=1\n", 2, "unexpected q=1"},
      {"part p\nbone b\nbone b\n", 3, "a second bone b"},
      {"part p\nanim a 5\nkey a p:hand 0 0 0 0\n", 3, "no bone hand"},
      {"part p\nmorph m 1 1 1\n", 2, "the morph has no faces to move"},
      {"square 0 0 1 1 0\nmorph m 1 1 1\nmorph m 1 2 1\n", 3, "a second morph m"},
      {"square 0 0 1 1 0\nanim a 5\nshape a body 0 m\n", 3, "no morph m"},
      {"square 0 0 1 1 0\nmorph m 1 1 1\nanim a 5\nshape a body 3 m\nshape a body 3 m\n", 5,
       "the morphs of a part must have rising frames"},
      {"square 0 0 1 1 0\nmorph m 1 1 1\nanim a 5\nshape a body 6 m\n", 4,
       "the morph is past the animation's end"},
      {"square 0 0 1 1 0\narea x nobody t.png\n", 2, "no part nobody"},
      {"square 0 0 1 1 0\narea x body t.png\narea x body u.png\n", 3, "a second area x"},
      {"square 0 0 1 1 0\narea x body t.png 0 0 0 1\n", 2, "the area is empty"},
      {"square 0 0 1 1 0\nanim a 5\ntexset a 0 x y\n", 3, "no area x"},
      {"square 0 0 1 1 0\nanim a 5\ntexset a 6 x y\n", 3, "the event is past the animation's end"},
      {"square 0 0 1 1 0\nanim a 5\njump a 5 5\n", 3, "a jump must go back"},
      {"square 0 0 1 1 0\nanim a 5\nscroll a 0 body 0.1 0 1\n", 3, "a number is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    try {
      modelwrite::modelFromDescription(c.description);
      ADD_FAILURE() << "read without an error";
    } catch (const modelwrite::DescriptionError& e) {
      EXPECT_EQ(e.line, c.line);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
