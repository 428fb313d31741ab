// The OpenGL back end draws the stand-in's golden scenes (the depth-tested triangles of
// tools/d3dgolden and the textured scenes of the raster tests, one per shader kind) close to the
// software pipeline's pictures: Mesa's llvmpipe through EGL without a window, the software
// pipeline as the reference. On a mismatch both pictures are written beside the test's build
// files.

#include "platform/d3d9/raster/tests/D3dScenes.h"
#include "platform/d3d9gl/GlBackend.h"
#include "platform/d3d9gl/tests/GlPictures.h"

#include <gtest/gtest.h>

namespace d3d9 {
namespace {

using namespace testing;

constexpr uint32_t kWidth = 128, kHeight = 96;

void depthTriangles(IDirect3DDevice9* d) {
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
  };
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0);
  // tools/d3dgolden's triangles, four times as large.
  const Vertex triangles[9] = {
      {6.0f, 8.0f, 0.1f, 1, 0xFFFF4040u},     {120.0f, 24.0f, 0.9f, 1, 0xFFFFA0A0u},
      {16.0f, 94.0f, 0.1f, 1, 0xFFC00000u},   {64.0f, 4.0f, 0.05f, 1, 0xFF40FF40u},
      {124.0f, 90.0f, 0.95f, 1, 0xFF008000u}, {8.0f, 90.0f, 0.95f, 1, 0xFF00C000u},
      {2.0f, 42.0f, 0.9f, 1, 0xFF4040FFu},    {112.0f, 1.5f, 0.2f, 1, 0xFFA0A0FFu},
      {104.0f, 93.0f, 0.3f, 1, 0xFF0000C0u},
  };
  d->BeginScene();
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 3, triangles, sizeof(Vertex)), D3D_OK);
  d->EndScene();
}

struct Case {
  const char* name;
  void (*draw)(IDirect3DDevice9*);
  Tolerance tolerance;
};

void scene(IDirect3DDevice9* d, Scene s) {
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
  drawScene(d, s, {0, 0, kWidth, kHeight, 0.0f, 1.0f});
}

const Case kCases[] = {
    {"DepthTriangles", depthTriangles, {0.05, 0.001}},
    {"FixedTrilinear", [](IDirect3DDevice9* d) { scene(d, Scene::FixedTrilinear); }, {1.5, 0.02}},
    {"ShaderPs11", [](IDirect3DDevice9* d) { scene(d, Scene::ShaderPs11); }, {1.5, 0.02}},
    {"ShaderPs20", [](IDirect3DDevice9* d) { scene(d, Scene::ShaderPs20); }, {1.5, 0.02}},
    {"ScreenSpace", [](IDirect3DDevice9* d) { scene(d, Scene::ScreenSpace); }, {1.5, 0.02}},
    {"Quadrants", [](IDirect3DDevice9* d) { drawSceneQuadrants(d, kWidth, kHeight); }, {1.5, 0.02}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GlPicture : public ::testing::TestWithParam<Case> {};

TEST_P(GlPicture, MatchesTheSoftwarePicture) {
  const Case& c = GetParam();
  auto soft = makeDevice("default", kWidth, kHeight);
  auto gpu = makeDevice("default", kWidth, kHeight);
  std::string why;
  ASSERT_TRUE(gl::useGl(*gpu.device, why)) << why;
  c.draw(soft.device.get());
  c.draw(gpu.device.get());
  expectClose(target(soft.device.get()), target(gpu.device.get()), c.tolerance,
              std::string("gl_") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlPicture, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace d3d9
