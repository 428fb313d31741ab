// The constant registers of every pass, rigid and skinned, against values worked out by hand
// from one known scene: the view moves the world by (1, 2, 3), the projection is
//
//   P = | 2 0  0 0 |      so a point (x, y, z, 1) becomes (2x, 4y, z - 1, z);
//       | 0 4  0 0 |
//       | 0 0  1 1 |
//       | 0 0 -1 0 |
//
// the part's world matrix W turns x into y about z, scales by 2 and moves by (0, 0, 1); the
// light comes along (0.6, 0, 0.8); the option's direction is (2, 0, 0).
//
// Worked out once for every table below:
//   VP = V x P, rows (2 0 0 0) (0 4 0 0) (0 0 1 1) (2 8 2 3); VP^T rows (2 0 0 2) (0 4 0 8)
//     (0 0 1 2) (0 0 1 3).
//   W x VP, rows (0 8 0 0) (-4 0 0 0) (0 0 2 2) (2 8 3 4); transposed (0 -4 0 2) (8 0 0 8)
//     (0 0 2 3) (0 0 2 4).
//   The inverse of P sends the origin to (0, 0, 1, 1), the inverse of V to (-1, -2, -2):
//     eye (world) = (-1, -2, -2) / 3.
//   The inverse of W takes that to ((-1, -2, -2) - (0, 0, 1)) x W3^-1 with W3^-1 rows
//     (0 -0.5 0) (0.5 0 0) (0 0 0.5): (-1, 0.5, -1.5); eye (object) = that / sqrt(3.5).
//   light (object) = (0.6, 0, 0.8) x W3^-1 = (0, -0.3, 0.4), normalised (0, -0.6, 0.8).
//   direction (object) = (2, 0, 0) x W3^-1 = (0, -1, 0), normalised the same.
//   Palette 0 is W^T's first three rows: (0 -2 0 0) (2 0 0 0) (0 0 2 1); the one bone-list
//     entry names matrix 1, a move by (5, 6, 7): (1 0 0 5) (0 1 0 6) (0 0 1 7).

#include "render/tests/DrawFixture.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace d3d9;

using Reg = std::array<float, 4>;
constexpr float kAny = NAN;  // a component the programs do not read

const float kFogScale = -0.25f;
const float kFogOffset = 1.5f;
const Reg kColourA = {0.25f, 0.5f, 0.75f, 0.5f};
const Reg kColourB = {0.125f, 0.25f, 0.375f, 0.625f};
const float kLight[3] = {0.6f, 0.0f, 0.8f};
const float kDirection[3] = {2.0f, 0.0f, 0.0f};

const std::vector<Reg> kVPT = {{2, 0, 0, 2}, {0, 4, 0, 8}, {0, 0, 1, 2}, {0, 0, 1, 3}};
const std::vector<Reg> kWVPT = {{0, -4, 0, 2}, {8, 0, 0, 8}, {0, 0, 2, 3}, {0, 0, 2, 4}};
const std::vector<Reg> kPalette = {{0, -2, 0, 0}, {2, 0, 0, 0}, {0, 0, 2, 1},
                                   {1, 0, 0, 5},  {0, 1, 0, 6}, {0, 0, 1, 7}};
const float kRoot35 = std::sqrt(3.5f);

std::vector<Reg> operator+(std::vector<Reg> a, const std::vector<Reg>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Layout {
  uint32_t kind;
  bool skinned;
  std::vector<Reg> registers;  // from c0, every register the call sends
};

// Per kind: the option's values (highlight parameter 3, furlight parameter 0.75, texlight
// 0.4, texhighlight and texfurlight 0.4 and 8), colours A and B where the kind has them, blend
// mode 1 so that their fourth components stay.
dbtl::rcptr<L3D_RENDERER_SHADEROPT> Option(uint32_t kind) {
  auto colours = [](auto& o) {
    std::copy(kColourA.begin(), kColourA.end(), o->colourA);
    std::copy(kColourB.begin(), kColourB.end(), o->colourB);
  };
  switch (kind) {
    case L3D_SHADER_NORMAL: {
      auto o = NewOption<L3D_RENDERER_SHADEROPT_NORMAL>(kind, 1);
      colours(o);
      return o;
    }
    case L3D_SHADER_HIGHLIGHT: {
      auto o = NewOption<L3D_RENDERER_SHADEROPT_HIGHLIGHT>(kind, 1);
      colours(o);
      o->parameter = 3.0f;
      return o;
    }
    case L3D_SHADER_FURLIGHT: {
      auto o = NewOption<L3D_RENDERER_SHADEROPT_FURLIGHT>(kind, 1);
      colours(o);
      o->parameter = 0.75f;
      std::copy(kDirection, kDirection + 3, o->direction);
      return o;
    }
    case L3D_SHADER_TEXLIGHT: {
      auto o = NewOption<L3D_RENDERER_SHADEROPT_TEXLIGHT>(kind, 1);
      o->parameter = 0.4f;
      return o;
    }
    case L3D_SHADER_TEXHIGHLIGHT: {
      auto o = NewOption<L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT>(kind, 1);
      o->parameter = 0.4f;
      o->parameter2 = 8.0f;
      return o;
    }
    case L3D_SHADER_TEXFURLIGHT: {
      auto o = NewOption<L3D_RENDERER_SHADEROPT_TEXFURLIGHT>(kind, 1);
      o->parameter = 0.4f;
      o->parameter2 = 8.0f;
      std::copy(kDirection, kDirection + 3, o->direction);
      return o;
    }
    default: {
      auto o = NewOption<L3D_RENDERER_SHADEROPT_MAP3>(kind, 1);
      colours(o);
      return o;
    }
  }
}

std::vector<Layout> Layouts() {
  const float e = 1.0f / 3.0f;
  const Reg eyeWorld = {-e, -2 * e, -2 * e, kAny};
  const Reg eyeObject = {-1.0f / kRoot35, 0.5f / kRoot35, -1.5f / kRoot35, kAny};
  const Reg lightObject = {0.0f, -0.6f, 0.8f, kAny};
  const Reg fog = {kFogScale, kFogOffset, 0.0f, kAny};
  const Reg s = {1.0f, kFogScale, kFogOffset, 765.01f};
  auto w = [](Reg r, float v) {
    r[3] = v;
    return r;
  };
  auto half = [](const Reg& r) { return Reg{0.5f * r[0], 0.5f * r[1], 0.5f * r[2], 0.5f}; };
  const Reg light = {0.6f, 0.0f, 0.8f, kAny};
  return {
      {L3D_SHADER_NORMAL, false, std::vector<Reg>{lightObject, kColourA, kColourB, fog} + kWVPT},
      {L3D_SHADER_HIGHLIGHT, false,
       std::vector<Reg>{w(lightObject, 3.0f), kColourA, kColourB, w(eyeObject, 0.5f), fog} + kWVPT},
      {L3D_SHADER_FURLIGHT, false,
       std::vector<Reg>{w(lightObject, 0.75f), kColourA, kColourB, {0.0f, -0.5f, 0.0f, 0.5f}, fog} +
           kWVPT},
      {L3D_SHADER_TEXLIGHT, false,
       std::vector<Reg>{half(lightObject), {0.4f, kFogScale, kFogOffset, kAny}} + kWVPT},
      {L3D_SHADER_TEXHIGHLIGHT, false,
       std::vector<Reg>{w(lightObject, 0.4f), half(lightObject), w(eyeObject, 8.0f), fog} + kWVPT},
      {L3D_SHADER_TEXFURLIGHT, false,
       std::vector<Reg>{
           half(lightObject), {0.0f, -0.5f, 0.0f, 0.5f}, {0.4f, 8.0f, kFogScale, kFogOffset}} +
           kWVPT},
      {L3D_SHADER_MAP3, false, std::vector<Reg>{lightObject, kColourA, kColourB, fog} + kWVPT},

      {L3D_SHADER_NORMAL, true, std::vector<Reg>{s, light, kColourA, kColourB} + kVPT + kPalette},
      {L3D_SHADER_HIGHLIGHT, true,
       std::vector<Reg>{s, w(light, 3.0f), kColourA, kColourB, w(eyeWorld, 0.5f)} + kVPT +
           kPalette},
      // The direction is halved but not normalised in the skinned layout.
      {L3D_SHADER_FURLIGHT, true,
       std::vector<Reg>{s, w(light, 0.75f), kColourA, kColourB, {1.0f, 0.0f, 0.0f, 0.5f}} + kVPT +
           kPalette},
      {L3D_SHADER_TEXLIGHT, true,
       std::vector<Reg>{s, half(light), {0.4f, 0.0f, kAny, kAny}} + kVPT + kPalette},
      {L3D_SHADER_TEXHIGHLIGHT, true,
       std::vector<Reg>{s, w(light, 0.4f), half(light), w(eyeWorld, 8.0f)} + kVPT + kPalette},
      {L3D_SHADER_TEXFURLIGHT, true,
       std::vector<Reg>{s, half(light), {1.0f, 0.0f, 0.0f, 0.5f}, {0.4f, 8.0f, 0.0f, 0.0f}} + kVPT +
           kPalette},
      {L3D_SHADER_MAP3, true, std::vector<Reg>{s, light, kColourA, kColourB} + kVPT + kPalette},
  };
}

class PassLayoutTest : public RendererTest {};

TEST_F(PassLayoutTest, EveryKindRigidAndSkinnedSendsItsRegisters) {
  OpenDevice(
      Profile("default", [](SystemProfile& p) { p.adapters[0].caps.MaxSimultaneousTextures = 3; }));
  L3DRenderer& renderer = Make();
  LMat view;
  view.SetTranslation(1.0f, 2.0f, 3.0f);
  LMat projection;
  projection.SetIdentity();
  projection.m[0][0] = 2.0f;
  projection.m[1][1] = 4.0f;
  projection.m[2][3] = 1.0f;
  projection.m[3][2] = -1.0f;
  projection.m[3][3] = 0.0f;
  renderer.SetViewProjection(view, projection);
  renderer.SetLightDirection(kLight);
  renderer.fog.scale = kFogScale;
  renderer.fog.offset = kFogOffset;

  LMat world;
  world.SetIdentity();
  world.m[0][0] = 0.0f;
  world.m[0][1] = 2.0f;
  world.m[1][0] = -2.0f;
  world.m[1][1] = 0.0f;
  world.m[2][2] = 2.0f;
  world.m[3][2] = 1.0f;
  LMat bone;
  bone.SetTranslation(5.0f, 6.0f, 7.0f);

  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(std::string(kKindNames[layout.kind]) + (layout.skinned ? " skinned" : " rigid"));
    FakeDrawable drawable;
    FakePart& part = drawable.parts.emplace_back();
    part.matrices = {world, bone};
    FakeMesh& mesh = part.meshes.emplace_back();
    AddQuad(mesh, -1.0f, -1.0f, 1.0f, 1.0f, 0.0f);
    mesh.material.option = Option(layout.kind);
    // Three coordinate sets, so that map3 gets its own pass.
    mesh.flags |= L3D_DRAWMESH_PACKED;
    mesh.packed.resize(mesh.vertices.size());
    if (layout.skinned) {
      mesh.bonesPerVertex = 1;
      mesh.bones = {1};
      // The palette the pass reads is filled by drawing the part.
      FakeDrawable palette;
      palette.parts = drawable.parts;
      const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
      renderer.DrawObjectInstance(palette, white, white, L3D_DRAW_ALL_NOW);
    }
    L3D_RENDERER_DRAWMESH described;
    drawable.GetDrawMesh(0, 0, described);
    D3d().callLog().setEnabled(true);
    D3d().callLog().clear();
    ASSERT_TRUE(renderer._SetShaderPass(0, part.matrices.data(), described, 0));
    m_device->ApplyState();
    EXPECT_EQ(D3d().state().vertexShader,
              renderer.GetVShader(layout.kind, layout.skinned ? 1 : 0)->shader);
    EXPECT_EQ(D3d().callLog().lines("SetVertexShaderConstantF"),
              std::vector<std::string>{"SetVertexShaderConstantF(0," +
                                       std::to_string(layout.registers.size()) + ")"});
    D3d().callLog().setEnabled(false);
    for (size_t r = 0; r < layout.registers.size(); ++r) {
      const float* sent = &D3d().state().vertexConstants[r * 4];
      for (int c = 0; c < 4; ++c) {
        const float want = layout.registers[r][c];
        if (std::isnan(want)) continue;
        EXPECT_NEAR(sent[c], want, 1e-5f) << "c" << r << " component " << c;
      }
    }
  }
}

}  // namespace
