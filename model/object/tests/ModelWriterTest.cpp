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
