#include "platform/d3d9/raster/RasterWorkers.h"
#include "platform/d3d9/tests/D3dDrawHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace d3d9 {
namespace {

using namespace testing;

// The target's pixels of the first `width` columns and `height` rows, row by row.
std::vector<uint32_t> targetPixels(IDirect3DDevice9* d, uint32_t width, uint32_t height) {
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) out.push_back(pixelAt(target(d), x, y));
  }
  return out;
}

// Pixel centres lie on integer coordinates and left and top edges own the centres on them.
TEST(D3dRaster, QuadsCoverThePixelCentresInsideThem) {
  struct Case {
    float x0, y0, x1, y1;
    uint32_t left, top, size;  // the covered square
  } cases[] = {
      {-0.5f, -0.5f, 63.5f, 63.5f, 0, 0, 64},  // the sprite layers' half-pixel shift
      {0, 0, 4, 4, 0, 0, 4},                   // centres on all four edges
      {0.5f, 0.5f, 4.5f, 4.5f, 1, 1, 4},
      {2.25f, 3.25f, 2.75f, 3.75f, 0, 0, 0},  // no centre inside
      {9.999f, 9.0f, 12.001f, 11.0f, 10, 9, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0));
    auto t = make2D(80, 80);
    IDirect3DDevice9* d = t.device.get();
    const auto q = quadList(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFFu);
    ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
    const PixelStore& s = target(d);
    EXPECT_EQ(countPixels(s, [](uint32_t p) { return (p & 0xFFFFFF) != 0; }), c.size * c.size);
    if (c.size) {
      EXPECT_NE(pixelAt(s, c.left, c.top) & 0xFFFFFF, 0u);
      EXPECT_NE(pixelAt(s, c.left + c.size - 1, c.top + c.size - 1) & 0xFFFFFF, 0u);
    }
  }
}

// Additive drawing of a small value shows every pixel hit twice as 2.
TEST(D3dRaster, SharedEdgesCoverEachPixelOnce) {
  struct Shape {
    const char* name;
    std::vector<std::array<float, 2>> ring;  // a convex polygon, drawn as a fan from its centre
  } shapes[] = {
      {"diagonal square", {{1.3f, 1.7f}, {30.2f, 2.1f}, {29.9f, 29.5f}, {2.2f, 30.8f}}},
      {"pixel-aligned", {{4, 4}, {20, 4}, {20, 20}, {4, 20}}},
      {"centres on edges", {{0.5f, 0.5f}, {16.5f, 0.5f}, {31.5f, 16.5f}, {16.5f, 31.5f}}},
      {"thin fan", {{3.1f, 10.2f}, {28.7f, 3.3f}, {30.1f, 4.9f}, {29.2f, 27.6f}, {5.5f, 12.1f}}},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    auto t = make2D(32, 32);
    IDirect3DDevice9* d = t.device.get();
    blendDiffuse(d, D3DBLEND_ONE, D3DBLEND_ONE);
    float cx = 0, cy = 0;
    for (const auto& p : shape.ring) {
      cx += p[0] / float(shape.ring.size());
      cy += p[1] / float(shape.ring.size());
    }
    std::vector<TLVertex> tris;
    for (size_t i = 0; i < shape.ring.size(); ++i) {
      const auto& a = shape.ring[i];
      const auto& b = shape.ring[(i + 1) % shape.ring.size()];
      for (auto p : {std::array<float, 2>{cx, cy}, a, b}) {
        tris.push_back({p[0], p[1], 0.5f, 1, 0x01010101u, 0, 0});
      }
    }
    ASSERT_EQ(drawList(d, tris.data(), UINT(tris.size() / 3)), D3D_OK);
    const PixelStore& s = target(d);
    EXPECT_EQ(countPixels(s, [](uint32_t p) { return (p & 0xFF) > 1; }), 0u);
    EXPECT_GT(countPixels(s, [](uint32_t p) { return (p & 0xFF) == 1; }), 100u);
  }
}

TEST(D3dRaster, HalfGreyOverBlack) {
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  blendDiffuse(d, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  const auto q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0x80FFFFFFu);
  ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
  const uint32_t g = pixelAt(target(d), 1, 1) & 0xFF;
  EXPECT_GE(g, 127u);
  EXPECT_LE(g, 128u);
}

TEST(D3dRaster, CullingFollowsScreenWinding) {
  struct Case {
    DWORD cull;
    bool clockwise;
    bool drawn;
    // clang-format off
  } cases[] = {{D3DCULL_NONE, true, true},  {D3DCULL_NONE, false, true},
               {D3DCULL_CW, true, false},   {D3DCULL_CW, false, true},
               {D3DCULL_CCW, true, true},   {D3DCULL_CCW, false, false}};
  // clang-format on
  for (const auto& c : cases) {
    auto t = make2D(8, 8);
    IDirect3DDevice9* d = t.device.get();
    d->SetRenderState(D3DRS_CULLMODE, c.cull);
    TLVertex a{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, b{8, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
        e{0, 8, 0.5f, 1, 0xFFFFFFFFu, 0, 0};
    // (0,0) -> (8,0) -> (0,8) turns clockwise with y pointing down.
    const TLVertex tri[3] = {a, c.clockwise ? b : e, c.clockwise ? e : b};
    ASSERT_EQ(drawList(d, tri, 1), D3D_OK);
    EXPECT_EQ((pixelAt(target(d), 1, 1) & 0xFF) != 0, c.drawn)
        << "cull " << c.cull << " clockwise " << c.clockwise;
  }
}

TEST(D3dRaster, AlphaTestAndWriteMask) {
  struct Case {
    DWORD func;
    DWORD ref;
    bool drawn;
  } cases[] = {{D3DCMP_GREATER, 0x7F, true},   {D3DCMP_GREATER, 0x80, false},
               {D3DCMP_LESS, 0x81, true},      {D3DCMP_EQUAL, 0x180, true},
               {D3DCMP_NOTEQUAL, 0x80, false}, {D3DCMP_NEVER, 0, false}};
  for (const auto& c : cases) {
    auto t = make2D(4, 4);
    IDirect3DDevice9* d = t.device.get();
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    d->SetRenderState(D3DRS_ALPHAREF, c.ref);  // only the low byte counts
    const auto q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0x80FFFFFFu);
    ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
    EXPECT_EQ((pixelAt(target(d), 2, 2) & 0xFF) != 0, c.drawn) << c.func << " " << c.ref;
  }
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0x1 | 0x4);  // red and blue only
  const auto q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0xFF112233u);
  ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
  EXPECT_EQ(pixelAt(target(d), 0, 0), 0xFF110033u);
}

TEST(D3dRaster, VertexFogMixesTowardsTheFogColour) {
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  d->SetRenderState(D3DRS_FOGENABLE, 1);
  d->SetRenderState(D3DRS_FOGCOLOR, 0x000000FFu);
  struct V {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
  };
  // Fog factor 0 on the left edge (all fog), 1 on the right (no fog).
  const V v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000u, 0x00000000u},
                  {3.5f, -0.5f, 0.5f, 1, 0xFFFF0000u, 0xFF000000u},
                  {-0.5f, 3.5f, 0.5f, 1, 0xFFFF0000u, 0x00000000u},
                  {3.5f, 3.5f, 0.5f, 1, 0xFFFF0000u, 0xFF000000u}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  d->BeginScene();
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK);
  d->EndScene();
  const uint32_t left = pixelAt(target(d), 0, 1), right = pixelAt(target(d), 3, 1);
  EXPECT_GT(left & 0xFF, 0xC0u);           // mostly fog blue
  EXPECT_GT((right >> 16) & 0xFF, 0xC0u);  // mostly the red colour
}

TEST(D3dRaster, AttributesArePerspectiveCorrect) {
  auto t = make2D(8, 1);
  IDirect3DDevice9* d = t.device.get();
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  // The right edge is three times as far away: at screen fraction t the red channel is
  // (t / 3) / ((1 - t) + t / 3) of the way, not t.
  const TLVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0xFF000000u, 0, 0},
                         {7.5f, -0.5f, 0.5f, 1.0f / 3, 0xFFFF0000u, 0, 0},
                         {-0.5f, 0.5f, 0.5f, 1.0f, 0xFF000000u, 0, 0},
                         {7.5f, 0.5f, 0.5f, 1.0f / 3, 0xFFFF0000u, 0, 0}};
  d->SetFVF(kTLFvf);
  d->BeginScene();
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), D3D_OK);
  d->EndScene();
  const float f = 3.5f / 8.0f;
  const float expected = 255.0f * (f / 3) / ((1 - f) + f / 3);
  const float red = float((pixelAt(target(d), 3, 0) >> 16) & 0xFF);
  EXPECT_NEAR(red, expected, 1.5f);
}

// A channel that is the same at the three vertices keeps its value over the triangle, also when
// the other channels of its colour vary (and whatever an earlier draw interpolated).
TEST(D3dRaster, AChannelFlatOnItsOwnKeepsItsValue) {
  auto t = make2D(16, 2);
  IDirect3DDevice9* d = t.device.get();
  auto rt = makeRenderTexture(d, 16, 2);
  ASSERT_EQ(d->SetRenderTarget(0, levelZero(rt.get()).get()), D3D_OK);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  const auto quad = [](uint32_t left, uint32_t right) {
    const TLVertex a{-0.5f, -0.5f, 0.5f, 1, left, 0, 0}, b{15.5f, -0.5f, 0.5f, 1, right, 0, 0};
    const TLVertex c{-0.5f, 1.5f, 0.5f, 1, left, 0, 0}, e{15.5f, 1.5f, 0.5f, 1, right, 0, 0};
    return std::array<TLVertex, 6>{a, b, c, c, b, e};
  };
  const auto alphaRamp = quad(0x00FFFFFFu, 0xFFFFFFFFu);
  ASSERT_EQ(drawList(d, alphaRamp.data(), 2), D3D_OK);
  const auto colourRamp = quad(0x80000000u, 0x80FF00FFu);
  ASSERT_EQ(drawList(d, colourRamp.data(), 2), D3D_OK);
  for (uint32_t x = 0; x < 16; ++x) {
    const uint32_t p = pixelAt(target(d), x, 1);
    EXPECT_EQ(p >> 24, 0x80u) << x;
    EXPECT_EQ(p >> 16 & 255, p & 255) << x;  // red and blue rise together
  }
  EXPECT_LT(pixelAt(target(d), 0, 1) & 255, 0x10u);
  EXPECT_GT(pixelAt(target(d), 15, 1) & 255, 0xF0u);
}

// Triangles of one colour each, drawn one after the other, get their own colour: a colour
// shaded for a triangle whose channels are all flat is reused only for the same values and only
// within its draw (the second draw's stage adds the colour to itself and starts with the
// colour the first draw ended with).
TEST(D3dRaster, FlatColouredTrianglesEachTakeTheirOwnColour) {
  auto t = make2D(16, 2);
  IDirect3DDevice9* d = t.device.get();
  auto rt = makeRenderTexture(d, 16, 2);
  ASSERT_EQ(d->SetRenderTarget(0, levelZero(rt.get()).get()), D3D_OK);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  const auto columns = [](std::initializer_list<uint32_t> colours) {
    std::vector<TLVertex> v;
    float x = -0.5f;
    for (const uint32_t c : colours) {
      const auto q = quadList(x, -0.5f, x + 4, 1.5f, c);
      v.insert(v.end(), q.begin(), q.end());
      x += 4;
    }
    return v;
  };
  // The second colour differs from the first in its alpha alone, the third in its blue.
  const auto first = columns({0x80204060u, 0xC0204060u, 0xC0204061u, 0x20305070u});
  ASSERT_EQ(drawList(d, first.data(), 8), D3D_OK);
  const uint32_t expected[] = {0x80204060u, 0xC0204060u, 0xC0204061u, 0x20305070u};
  for (uint32_t x = 0; x < 16; ++x) {
    EXPECT_EQ(pixelAt(target(d), x, 1), expected[x / 4]) << x;
  }
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_ADD);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  const auto second = columns({0x20305070u, 0x90A0B0C0u});
  ASSERT_EQ(drawList(d, second.data(), 4), D3D_OK);
  EXPECT_EQ(pixelAt(target(d), 0, 0), 0x4060A0E0u);
  EXPECT_EQ(pixelAt(target(d), 4, 0), 0xFFFFFFFFu);  // each channel saturates
  EXPECT_EQ(pixelAt(target(d), 8, 0), 0xC0204061u);  // not drawn again
}

// The depths of the device's depth surface, row by row; none when it has no such surface.
std::vector<float> depthValues(IDirect3DDevice9* d) {
  IDirect3DSurface9* depth = nullptr;
  if (d->GetDepthStencilSurface(&depth) != D3D_OK) return {};
  std::vector<float> values = depth->depth();
  depth->Release();
  return values;
}

// A one-coloured quad over rows 0-2 of a `width` x 3 surface, from the left edge to column
// `right` (exclusive), its depth 0 at the left edge and `rightDepth` at the right, drawn with the
// depth function `func` and writes `write` over a depth buffer cleared to `cleared`, into an
// X8R8G8B8 back buffer (alpha set) or an A8R8G8B8 texture (alpha kept). Column x is drawn where
// `drawn(x)`, its depth then `depth(x)`; every other pixel keeps the clear's colour and depth.
struct OneColourQuad {
  DWORD func;
  DWORD write;
  bool texture;
  float cleared;
};

void expectOneColourQuad(const OneColourQuad& c, uint32_t width, float right, float rightDepth,
                         const std::function<bool(uint32_t)>& drawn,
                         const std::function<float(uint32_t)>& depth) {
  constexpr uint32_t kH = 3;
  auto t = make2D(width, kH);
  IDirect3DDevice9* d = t.device.get();
  auto rt = makeRenderTexture(d, width, kH);
  if (c.texture) {
    ASSERT_EQ(d->SetRenderTarget(0, levelZero(rt.get()).get()), D3D_OK);
  }
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000u, c.cleared, 0);
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, c.func);
  d->SetRenderState(D3DRS_ZWRITEENABLE, c.write);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  const uint32_t colour = 0x80336699u;
  const float x1 = right - 0.5f;
  const TLVertex tl{-0.5f, -0.5f, 0, 1, colour, 0, 0}, tr{x1, -0.5f, rightDepth, 1, colour, 0, 0};
  const TLVertex bl{-0.5f, 2.5f, 0, 1, colour, 0, 0}, br{x1, 2.5f, rightDepth, 1, colour, 0, 0};
  const TLVertex quad[6] = {tl, tr, bl, bl, tr, br};
  ASSERT_EQ(drawList(d, quad, 2), D3D_OK);
  const std::vector<float> values = depthValues(d);
  ASSERT_FALSE(values.empty());
  const uint32_t pitch = uint32_t(values.size() / kH);
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const bool in = x < right && drawn(x);
      EXPECT_EQ(pixelAt(target(d), x, y), in          ? c.texture ? colour : colour | 0xFF000000u
                                          : c.texture ? 0u
                                                      : 0xFF000000u)
          << x << "," << y;
      EXPECT_EQ(values[y * pitch + x], in && c.write ? depth(x) : c.cleared) << x << "," << y;
    }
  }
}

// Rows of a few pixels of a one-coloured triangle, over a depth buffer cleared to 0.5, with the
// depth rising across the columns (0.125, 0.375, 0.625, 0.875 at the centres): each pixel is
// tested, written and coloured on its own.
TEST(D3dRaster, ShortRowsOfOneColourFollowTheDepthStates) {
  struct Case {
    DWORD func;
    DWORD write;
    bool texture;
    bool drawn[4];
  } cases[] = {
      {D3DCMP_LESS, 1, false, {true, true, false, false}},
      {D3DCMP_GREATER, 0, true, {false, false, true, true}},
      {D3DCMP_ALWAYS, 1, true, {true, true, true, true}},
      {D3DCMP_EQUAL, 1, false, {false, false, false, false}},
  };
  const float z[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.func) + " write " + std::to_string(c.write));
    expectOneColourQuad(
        {c.func, c.write, c.texture, 0.5f}, 6, 4, 1, [&](uint32_t x) { return c.drawn[x]; },
        [&](uint32_t x) { return z[x]; });
  }
}

// Rows of eleven pixels of a one-coloured quad (two groups of four and three more) over a depth
// buffer cleared to `cleared`, the depth rising across the columns by 1/16 a pixel from 1/32 at
// the first centre (column x at (2x + 1) / 32, all exact): the pixels that pass are written
// with their depths, those that fail keep theirs, in whole groups, groups cut by the test and the
// last three alike; columns 11 and 12 lie outside the quad.
TEST(D3dRaster, LongRowsOfOneColourFollowTheDepthStates) {
  struct Case {
    DWORD func;
    DWORD write;
    bool texture;
    float cleared;
    uint32_t first, last;  // the columns drawn; first > last for none
  } cases[] = {
      {D3DCMP_LESS, 1, false, 0.3f, 0, 4},
      {D3DCMP_GREATER, 0, true, 0.3f, 5, 10},
      {D3DCMP_LESSEQUAL, 1, true, 9.0f / 32, 0, 4},
      {D3DCMP_LESS, 1, true, 9.0f / 32, 0, 3},
      {D3DCMP_GREATEREQUAL, 1, false, 9.0f / 32, 4, 10},
      {D3DCMP_LESS, 1, false, 1.0f, 0, 10},
      {D3DCMP_LESS, 1, false, 0.0f, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.func) + " write " + std::to_string(c.write) + " cleared " +
                 std::to_string(c.cleared));
    expectOneColourQuad(
        {c.func, c.write, c.texture, c.cleared}, 13, 11, 11.0f / 16,
        [&](uint32_t x) { return x >= c.first && x <= c.last; },
        [](uint32_t x) { return float(2 * x + 1) / 32; });
  }
}

// Rows of one to four pixels of triangles whose colour differs at their corners, drawn by a stage
// that passes the diffuse colour on, over a depth buffer cleared to 0.5 with the depth rising
// across the columns 2 to 5 (0.125, 0.375, 0.625, 0.875 at the centres), the last rows ending at
// the surface's right edge. Alpha rises from 0x40 to 0xC0 from the left edge of the quad to its
// right, red from 0 to 0x80, blue falls from 0x80 to 0, green stays 0x66; with 1/w falling from 1
// to q across the quad, a channel at a centre a quarter t of the way across is
// (left (1 - t) + right q t) / ((1 - t) + q t), t = 1/8, 3/8, 5/8, 7/8, rounded to a byte.
TEST(D3dRaster, ShortRowsOfShadedTrianglesFollowTheDepthStates) {
  struct Case {
    DWORD zEnable, func, write;
    bool texture;
    float q;  // 1/w at the right edge
    bool drawn[4];
  } cases[] = {
      {1, D3DCMP_LESS, 1, false, 1.0f, {true, true, false, false}},
      {1, D3DCMP_GREATER, 0, true, 1.0f, {false, false, true, true}},
      {1, D3DCMP_ALWAYS, 1, true, 0.5f, {true, true, true, true}},
      {1, D3DCMP_EQUAL, 1, false, 1.0f, {false, false, false, false}},
      {1, D3DCMP_LESSEQUAL, 1, true, 0.5f, {true, true, false, false}},
      {1, D3DCMP_GREATEREQUAL, 0, false, 0.5f, {false, false, true, true}},
      {0, D3DCMP_LESS, 1, true, 1.0f, {true, true, true, true}},
  };
  // Bytes by hand from the formula above: {alpha, red, green, blue} at the four centres.
  const uint32_t linear[4][4] = {
      {80, 16, 102, 112}, {112, 48, 102, 80}, {144, 80, 102, 48}, {176, 112, 102, 16}};
  // (64 + 32 t) / d, 64 t / d, 102, 128 (1 - t) / d with d = 15/16, 13/16, 11/16, 9/16.
  const uint32_t halved[4][4] = {
      {73, 9, 102, 119}, {94, 30, 102, 98}, {122, 58, 102, 70}, {164, 100, 102, 28}};
  const float z[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  constexpr uint32_t kW = 6, kH = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.func) + " enable " + std::to_string(c.zEnable) + " write " +
                 std::to_string(c.write) + " q " + std::to_string(c.q));
    auto t = make2D(kW, kH);
    IDirect3DDevice9* d = t.device.get();
    auto rt = makeRenderTexture(d, kW, kH);
    if (c.texture) {
      ASSERT_EQ(d->SetRenderTarget(0, levelZero(rt.get()).get()), D3D_OK);
    }
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000u, 0.5f, 0);
    d->SetRenderState(D3DRS_ZENABLE, c.zEnable);
    d->SetRenderState(D3DRS_ZFUNC, c.func);
    d->SetRenderState(D3DRS_ZWRITEENABLE, c.write);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    const uint32_t left = 0x40006680u, right = 0xC0806600u;
    const TLVertex tl{1.5f, -0.5f, 0, 1, left, 0, 0}, tr{5.5f, -0.5f, 1, c.q, right, 0, 0};
    const TLVertex bl{1.5f, 2.5f, 0, 1, left, 0, 0}, br{5.5f, 2.5f, 1, c.q, right, 0, 0};
    const TLVertex quad[6] = {tl, tr, bl, bl, tr, br};
    ASSERT_EQ(drawList(d, quad, 2), D3D_OK);
    const std::vector<float> values = depthValues(d);
    ASSERT_FALSE(values.empty());
    const uint32_t pitch = uint32_t(values.size() / kH);
    const uint32_t cleared = c.texture ? 0u : 0xFF000000u;
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        const bool drawn = x >= 2 && c.drawn[x - 2];
        uint32_t expected = cleared;
        if (drawn) {
          const uint32_t(&bytes)[4] = (c.q == 1.0f ? linear : halved)[x - 2];
          expected =
              (c.texture ? bytes[0] : 0xFFu) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        }
        EXPECT_EQ(pixelAt(target(d), x, y), expected) << x << "," << y;
        EXPECT_EQ(values[y * pitch + x], drawn && c.zEnable && c.write ? z[x - 2] : 0.5f)
            << x << "," << y;
      }
    }
  }
}

// Shaded rows whose last pixels fail the depth test (ending at every column from 1 to 16, odd and
// even) keep each pixel that passes as the same quad draws it over a cleared depth buffer; the
// pixels that fail keep the cleared colour. The quad is in perspective, its colour different at
// every corner, with the alpha test on (so that every row is gathered and shaded).
TEST(D3dRaster, RowsCutByTheDepthTestKeepTheirLivePixels) {
  constexpr uint32_t kW = 16, kH = 8;
  const uint32_t ends[kH] = {1, 2, 3, 5, 8, 11, 14, 16};
  const TLVertex tl{-0.5f, -0.5f, 0.5f, 1.0f, 0xFF102030u, 0, 0};
  const TLVertex tr{15.5f, -0.5f, 0.5f, 0.25f, 0xC0F08010u, 0, 0};
  const TLVertex bl{-0.5f, 7.5f, 0.5f, 1.0f, 0x8020F0A0u, 0, 0};
  const TLVertex br{15.5f, 7.5f, 0.5f, 0.25f, 0x40806040u, 0, 0};
  const TLVertex quad[6] = {tl, tr, bl, bl, tr, br};
  const auto draw = [&](bool cut) {
    auto t = make2D(kW, kH);
    IDirect3DDevice9* d = t.device.get();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    for (uint32_t y = 0; y < kH && cut; ++y) {
      if (ends[y] == kW) continue;
      const RECT nearer{int32_t(ends[y]), int32_t(y), int32_t(kW), int32_t(y + 1)};
      d->Clear(1, &nearer, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
    }
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    EXPECT_EQ(drawList(d, quad, 2), D3D_OK);
    return targetPixels(d, kW, kH);
  };
  const std::vector<uint32_t> whole = draw(false), cut = draw(true);
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      EXPECT_EQ(cut[y * kW + x], x < ends[y] ? whole[y * kW + x] : 0xFF000000u) << x << "," << y;
    }
  }
  // The quad's colours reach the far side: the uncut rows are not the cleared colour there.
  EXPECT_NE(whole[kW - 1], 0xFF000000u);
}

// The hidden-triangle tests' quad over a 16 x 8 target: a perspective quad whose depth at the
// pixel centre (x, y) is exactly zAt(x, y) (from 1/4 at the top left to 53/64 at the bottom
// right), its colours varying in every channel.
namespace hiddenQuad {
constexpr uint32_t kW = 16, kH = 8;
float zAt(uint32_t x, uint32_t y) { return float(16 + 2 * x + y) / 64; }
constexpr TLVertex kTl{-0.5f, -0.5f, 29.0f / 128, 1.0f, 0xFF102030u, 0, 0};
constexpr TLVertex kTr{15.5f, -0.5f, 93.0f / 128, 0.5f, 0xC0F08010u, 0, 0};
constexpr TLVertex kBl{-0.5f, 7.5f, 45.0f / 128, 1.0f, 0x8020F0A0u, 0, 0};
constexpr TLVertex kBr{15.5f, 7.5f, 109.0f / 128, 0.5f, 0x40806040u, 0, 0};
constexpr TLVertex kQuad[6] = {kTl, kTr, kBl, kBl, kTr, kBr};

// The depth states, no depth writes, the diffuse colour, and the alpha test on with ALWAYS:
// every row is then gathered and shaded, as the glows' are.
void states(IDirect3DDevice9* d, DWORD zEnable, DWORD func) {
  d->SetRenderState(D3DRS_ZENABLE, zEnable);
  d->SetRenderState(D3DRS_ZFUNC, func);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
}

// The target's pixels, row by row.
std::vector<uint32_t> pixels(IDirect3DDevice9* d) { return targetPixels(d, kW, kH); }

// The quad's colours without a depth test.
std::vector<uint32_t> reference() {
  auto t = make2D(kW, kH);
  IDirect3DDevice9* d = t.device.get();
  states(d, 0, D3DCMP_ALWAYS);
  EXPECT_EQ(drawList(d, kQuad, 2), D3D_OK);
  return pixels(d);
}
}  // namespace hiddenQuad

// A shaded quad in perspective over the whole 16 x 8 target, its depth rising by 1/32 a column and
// 1/64 a row from 1/4 at the first centre ((16 + 2 x + y) / 64 at column x, row y, all exact),
// drawn twice over depths of 0 with the function `func`: the first draw fails everywhere and draws
// nothing. Between the draws one pixel's depth is made `stored` (by a clear of its rectangle, by
// writing the surface's depth values, or by a draw that writes it there with ALWAYS); the second
// draw then draws that pixel where its depth passes against `stored`, as the quad draws it
// without a depth test, and nothing else. The pixels lie at the quad's nearest corner, at its
// farthest and between; a depth passing at a far pixel but not at the nearest is refused by a
// test that took the wrong corner for the nearest depth, or a depth bound kept from the first
// draw.
TEST(D3dRaster, AHiddenQuadDrawsThePixelsWhoseDepthsChangedBetweenDraws) {
  using namespace hiddenQuad;
  const auto quad = kQuad;
  const std::vector<uint32_t> reference = hiddenQuad::reference();
  enum class Change { Clear, Write, Draw };
  const uint32_t kWriter = 0xFF0000FFu;  // the colour of the draw that writes the depth
  struct Case {
    Change change;
    uint32_t x, y;
    DWORD func;
    float stored;
    bool drawn;
  } cases[] = {
      {Change::Clear, 0, 0, D3DCMP_LESSEQUAL, zAt(0, 0), true},
      {Change::Clear, 15, 7, D3DCMP_LESS, zAt(15, 7) + 1.0f / 128, true},
      {Change::Clear, 15, 0, D3DCMP_LESS, zAt(15, 0), false},
      {Change::Write, 3, 5, D3DCMP_LESSEQUAL, zAt(3, 5), true},
      {Change::Write, 0, 7, D3DCMP_LESS, zAt(0, 7) + 1.0f / 128, true},
      {Change::Write, 12, 2, D3DCMP_LESSEQUAL, zAt(12, 2) - 1.0f / 128, false},
      {Change::Draw, 15, 7, D3DCMP_LESSEQUAL, zAt(15, 7), true},
      {Change::Draw, 8, 4, D3DCMP_LESS, 1.0f, true},
      {Change::Draw, 1, 1, D3DCMP_LESS, zAt(1, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("change " + std::to_string(int(c.change)) + " at " + std::to_string(c.x) + "," +
                 std::to_string(c.y) + " func " + std::to_string(c.func));
    auto t = make2D(kW, kH);
    IDirect3DDevice9* d = t.device.get();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.0f, 0);
    states(d, 1, c.func);
    ASSERT_EQ(drawList(d, quad, 2), D3D_OK);
    EXPECT_EQ(countPixels(target(d), [](uint32_t p) { return p != 0xFF000000u; }), 0u);
    switch (c.change) {
      case Change::Clear: {
        const RECT pixel{int32_t(c.x), int32_t(c.y), int32_t(c.x + 1), int32_t(c.y + 1)};
        d->Clear(1, &pixel, D3DCLEAR_ZBUFFER, 0, c.stored, 0);
        break;
      }
      case Change::Write: {
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(d->GetDepthStencilSurface(&depth), D3D_OK);
        std::vector<float>& values = depth->depth();
        values[c.y * (values.size() / kH) + c.x] = c.stored;
        depth->Release();
        break;
      }
      case Change::Draw: {
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        const float x0 = float(c.x) - 0.5f, y0 = float(c.y) - 0.5f;
        const auto pixel = quadList(x0, y0, x0 + 1, y0 + 1, kWriter, 0, 0, 1, 1, c.stored);
        ASSERT_EQ(drawList(d, pixel.data(), 2), D3D_OK);
        states(d, 1, c.func);
        break;
      }
    }
    ASSERT_EQ(drawList(d, quad, 2), D3D_OK);
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        uint32_t expected = 0xFF000000u;
        if (x == c.x && y == c.y) {
          expected = c.drawn                    ? reference[y * kW + x]
                     : c.change == Change::Draw ? kWriter
                                                : 0xFF000000u;
        }
        EXPECT_EQ(pixelAt(target(d), x, y), expected) << x << "," << y;
      }
    }
  }
}

// The same quad, drawn with LESSEQUAL or LESS over depths of 0 in which a few pixels hold other
// depths: the rows before the first one whose stored depths let the quad's least depth pass are
// left untested, every row from it on is tested. Each case's pixels are drawn where their own
// depth passes against what is stored there (as the quad draws them without a depth test) and
// nothing else is; an open row where no pixel of the quad passes (its stored depth passes the
// least depth, 1/4, but not the quad's own there) must not end the rows tested after it.
TEST(D3dRaster, APartlyHiddenQuadTestsEveryRowFromItsFirstOpenOne) {
  using namespace hiddenQuad;
  const auto quad = kQuad;
  const std::vector<uint32_t> reference = hiddenQuad::reference();
  struct Stored {
    uint32_t x, y;
    float depth;
    bool drawn;
  };
  struct Case {
    DWORD func;
    std::vector<Stored> pixels;
  };
  const Case cases[] = {
      // Two open rows, each with a pixel that passes.
      {D3DCMP_LESSEQUAL, {{2, 1, zAt(2, 1), true}, {9, 6, zAt(9, 6), true}}},
      // Row 2 open by the least depth alone, its pixel failing; row 6 draws.
      {D3DCMP_LESSEQUAL, {{0, 2, zAt(0, 0), false}, {5, 6, zAt(5, 6), true}}},
      // Equal fails under LESS; the row below draws, and so does the last row.
      {D3DCMP_LESS,
       {{7, 3, zAt(7, 3), false}, {7, 4, zAt(7, 4) + 1.0f / 128, true}, {15, 7, 1.0f, true}}},
      // The first row open, the last row the only one drawn.
      {D3DCMP_LESS, {{3, 0, zAt(0, 0) + 1.0f / 256, false}, {12, 7, 1.0f, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("func " + std::to_string(c.func) + ", first pixel " +
                 std::to_string(c.pixels[0].x) + "," + std::to_string(c.pixels[0].y));
    auto t = make2D(kW, kH);
    IDirect3DDevice9* d = t.device.get();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.0f, 0);
    for (const Stored& p : c.pixels) {
      const RECT pixel{int32_t(p.x), int32_t(p.y), int32_t(p.x + 1), int32_t(p.y + 1)};
      d->Clear(1, &pixel, D3DCLEAR_ZBUFFER, 0, p.depth, 0);
    }
    states(d, 1, c.func);
    ASSERT_EQ(drawList(d, quad, 2), D3D_OK);
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        uint32_t expected = 0xFF000000u;
        for (const Stored& p : c.pixels) {
          if (p.x == x && p.y == y && p.drawn) expected = reference[y * kW + x];
        }
        EXPECT_EQ(pixelAt(target(d), x, y), expected) << x << "," << y;
      }
    }
  }
}

// Quads of every width from 1 to 35 columns (none to eight whole groups of four, and up to three
// columns after them) over depths of 0 but for one pixel of depth 1, drawn with LESS: the quad
// draws that pixel, as it draws it without a depth test, wherever it lies in its box, and
// nothing else. At the target's left, one column in and at its right edge, where the row holds
// no four depths from the box's last group: a hidden-triangle test that missed a pixel of its
// box (a group left out, a last group masked short, the last columns not read one by one)
// refuses a quad that has one to draw.
TEST(D3dRaster, AHiddenQuadOfAnyWidthDrawsItsOnePixelThatPasses) {
  constexpr uint32_t kW = 38, kH = 3;
  auto t = make2D(kW, kH);
  IDirect3DDevice9* d = t.device.get();
  for (uint32_t width = 1; width <= 35; ++width) {
    for (const uint32_t left : {0u, 1u, kW - width}) {
      // Colours varying in every channel, one depth: the rows are gathered and shaded.
      const float x0 = float(left) - 0.5f, x1 = float(left + width) - 0.5f, y1 = kH - 0.5f;
      const TLVertex tl{x0, -0.5f, 0.5f, 1, 0xFF102030u, 0, 0};
      const TLVertex tr{x1, -0.5f, 0.5f, 1, 0xC0F08010u, 0, 0};
      const TLVertex bl{x0, y1, 0.5f, 1, 0x8020F0A0u, 0, 0};
      const TLVertex br{x1, y1, 0.5f, 1, 0x40806040u, 0, 0};
      const TLVertex quad[6] = {tl, tr, bl, bl, tr, br};
      d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 0.0f, 0);
      hiddenQuad::states(d, 0, D3DCMP_ALWAYS);
      ASSERT_EQ(drawList(d, quad, 2), D3D_OK);
      const std::vector<uint32_t> reference = targetPixels(d, kW, kH);
      ASSERT_EQ(countPixels(target(d), [](uint32_t p) { return p == 0xFF000000u; }),
                kW * kH - width * kH);
      hiddenQuad::states(d, 1, D3DCMP_LESS);
      for (uint32_t x = left; x < left + width; ++x) {
        const uint32_t y = x % kH;
        SCOPED_TRACE("width " + std::to_string(width) + " from column " + std::to_string(left) +
                     ", open pixel " + std::to_string(x) + "," + std::to_string(y));
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.0f, 0);
        const RECT pixel{int32_t(x), int32_t(y), int32_t(x + 1), int32_t(y + 1)};
        d->Clear(1, &pixel, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ASSERT_EQ(drawList(d, quad, 2), D3D_OK);
        for (uint32_t py = 0; py < kH; ++py) {
          for (uint32_t px = 0; px < kW; ++px) {
            const uint32_t expected = px == x && py == y ? reference[py * kW + px] : 0xFF000000u;
            ASSERT_EQ(pixelAt(target(d), px, py), expected) << px << "," << py;
          }
        }
      }
    }
  }
}

// A quad refused as hidden between two drawn ones in the same draw: the drawn quads' pixels are
// those each draws alone. The hidden quad's colour varies in other channels than theirs (and one
// drawn quad's colour is flat but for its alpha), so that planes or flat values it left half
// made would show in the quad after it.
TEST(D3dRaster, AQuadRefusedAsHiddenLeavesTheNextQuadItsOwnColours) {
  using hiddenQuad::kH;
  using hiddenQuad::kW;
  const auto quadOf = [](float x0, float x1, float z, uint32_t c0, uint32_t c1, uint32_t c2,
                         uint32_t c3) {
    const TLVertex tl{x0, -0.5f, z, 1.0f, c0, 0, 0}, tr{x1, -0.5f, z, 0.5f, c1, 0, 0};
    const TLVertex bl{x0, 7.5f, z, 1.0f, c2, 0, 0}, br{x1, 7.5f, z, 0.5f, c3, 0, 0};
    return std::vector<TLVertex>{tl, tr, bl, bl, tr, br};
  };
  const auto first = quadOf(-0.5f, 7.5f, 0.25f, 0xFF102030u, 0xC0F08010u, 0x8020F0A0u, 0x40806040u);
  const auto hidden =
      quadOf(-0.5f, 15.5f, 0.75f, 0xFF0000FFu, 0xFF00FF00u, 0x80FF0000u, 0x20FFFFFFu);
  const auto last = quadOf(7.5f, 15.5f, 0.25f, 0x10406080u, 0x30406080u, 0xF0406080u, 0xC0406080u);
  // Depths of 1/2: the quads at 1/4 pass, the one at 3/4 does not.
  const auto draw = [&](const std::vector<std::vector<TLVertex>>& quads) {
    std::vector<TLVertex> list;
    for (const auto& q : quads) list.insert(list.end(), q.begin(), q.end());
    auto t = make2D(kW, kH);
    IDirect3DDevice9* d = t.device.get();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.5f, 0);
    hiddenQuad::states(d, 1, D3DCMP_LESS);
    EXPECT_EQ(drawList(d, list.data(), uint32_t(list.size() / 3)), D3D_OK);
    return hiddenQuad::pixels(d);
  };
  EXPECT_EQ(draw({hidden}), std::vector<uint32_t>(kW * kH, 0xFF000000u));
  const std::vector<uint32_t> alone = draw({first, last}), between = draw({first, hidden, last});
  EXPECT_EQ(between, alone);
  // Both drawn quads reach their pixels: neither half is the cleared colour.
  EXPECT_NE(alone[0], 0xFF000000u);
  EXPECT_NE(alone[kW - 1], 0xFF000000u);
}

// Stage set-ups that give back the diffuse colour draw a quad whose colour differs at every
// corner bit for bit as modulating it by a bound white texture does; set-ups that only look
// alike (a texture or white in the alpha, a sum, a square, a texture that is not white) draw
// their own colours, each channel byte x byte / 255 rounded or saturated.
TEST(D3dRaster, StagesThatPassTheDiffuseColourDrawItAsItIs) {
  using State = std::pair<D3DTEXTURESTAGESTATETYPE, DWORD>;
  struct Case {
    const char* name;
    std::vector<std::pair<DWORD, State>> states;  // stage, state
    uint32_t texel;                               // bound to stage 0 unless 0
    std::function<uint32_t(uint32_t)> expected;   // from the reference's pixel
  };
  const auto same = [](uint32_t p) { return p; };
  const auto eachByte = [](uint32_t p, uint32_t mask, auto f) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t c = p >> shift & 255;
      out |= ((mask >> shift & 255) ? f(c) : c) << shift;
    }
    return out;
  };
  const auto times = [](uint32_t x, uint32_t y) { return (2 * x * y + 255) / 510; };
  // Modulated by the texel 0x80404040.
  const auto grey = [&](uint32_t p) {
    const uint32_t rgb = eachByte(p, 0x00FFFFFFu, [&](uint32_t c) { return times(c, 0x40); });
    const uint32_t alpha = eachByte(p, 0xFF000000u, [&](uint32_t c) { return times(c, 0x80); });
    return (rgb & 0x00FFFFFFu) | (alpha & 0xFF000000u);
  };
  const Case cases[] = {
      {"modulate by no texture", {}, 0, same},
      {"select diffuse, alpha select current",
       {{0, {D3DTSS_COLOROP, D3DTOP_SELECTARG1}},
        {0, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}},
        {0, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG2}}},
       0,
       same},
      {"a second stage modulating by no texture",
       {{0, {D3DTSS_COLOROP, D3DTOP_SELECTARG2}},
        {0, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG2}},
        {1, {D3DTSS_COLOROP, D3DTOP_MODULATE}},
        {1, {D3DTSS_ALPHAOP, D3DTOP_MODULATE}}},
       0,
       same},
      {"alpha selects no texture",
       {{0, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}}},
       0,
       [](uint32_t p) { return p | 0xFF000000u; }},
      {"colour adds no texture",
       {{0, {D3DTSS_COLOROP, D3DTOP_ADD}}},
       0,
       [](uint32_t p) { return p | 0x00FFFFFFu; }},
      {"colour squares the diffuse",
       {{0, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}},
       0,
       [&](uint32_t p) {
         return eachByte(p, 0x00FFFFFFu, [&](uint32_t c) { return times(c, c); });
       }},
      {"modulate by a grey texture", {}, 0x80404040u, grey},
      // A last stage that gives the current colour back leaves the grey texture's result; one
      // that adds white or selects the diffuse colour does not.
      {"then a stage modulating by no texture",
       {{1, {D3DTSS_COLOROP, D3DTOP_MODULATE}}, {1, {D3DTSS_ALPHAOP, D3DTOP_MODULATE}}},
       0x80404040u,
       grey},
      {"then a stage selecting the current colour",
       {{1, {D3DTSS_COLOROP, D3DTOP_SELECTARG2}}, {1, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG2}}},
       0x80404040u,
       grey},
      {"then a stage adding no texture",
       {{1, {D3DTSS_COLOROP, D3DTOP_ADD}}},
       0x80404040u,
       [&](uint32_t p) { return grey(p) | 0x00FFFFFFu; }},
      {"then a stage selecting the diffuse colour",
       {{1, {D3DTSS_COLOROP, D3DTOP_SELECTARG1}}, {1, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}},
       0x80404040u,
       [&](uint32_t p) { return (p & 0x00FFFFFFu) | (grey(p) & 0xFF000000u); }},
  };
  constexpr uint32_t kW = 8, kH = 4;
  const auto draw = [&](const Case& c) {
    auto t = make2D(kW, kH);
    IDirect3DDevice9* d = t.device.get();
    auto rt = makeRenderTexture(d, kW, kH);
    EXPECT_EQ(d->SetRenderTarget(0, levelZero(rt.get()).get()), D3D_OK);
    Ref<IDirect3DTexture9> texture;
    if (c.texel != 0) {
      IDirect3DTexture9* raw = nullptr;
      EXPECT_EQ(d->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &raw, nullptr),
                D3D_OK);
      texture = Ref<IDirect3DTexture9>(raw);
      D3DLOCKED_RECT r{};
      raw->LockRect(0, &r, nullptr, 0);
      std::memcpy(r.pBits, &c.texel, 4);
      raw->UnlockRect(0);
      d->SetTexture(0, raw);
    }
    for (const auto& [stage, state] : c.states)
      d->SetTextureStageState(stage, state.first, state.second);
    const TLVertex tl{-0.5f, -0.5f, 0.5f, 1, 0x10204080u, 0, 0};
    const TLVertex tr{7.5f, -0.5f, 0.5f, 1, 0xF0C08040u, 1, 0};
    const TLVertex bl{-0.5f, 3.5f, 0.5f, 1, 0x80FF0011u, 0, 1};
    const TLVertex br{7.5f, 3.5f, 0.5f, 1, 0x01FE7F80u, 1, 1};
    const TLVertex quad[6] = {tl, tr, bl, bl, tr, br};
    EXPECT_EQ(drawList(d, quad, 2), D3D_OK);
    return targetPixels(d, kW, kH);
  };
  const std::vector<uint32_t> reference =
      draw({"modulate by a white texture", {}, 0xFFFFFFFFu, same});
  EXPECT_NE(reference.front(), reference.back());
  EXPECT_NE(reference[kW - 1], reference[(kH - 1) * kW]);
  for (const Case& c : cases) {
    const std::vector<uint32_t> pixels = draw(c);
    for (uint32_t i = 0; i < kW * kH; ++i) {
      EXPECT_EQ(pixels[i], c.expected(reference[i])) << c.name << ", pixel " << i;
    }
  }
}

// Rows of four to nine pixels of a depth-tested shaded quad, whose colour differs at every corner,
// are cut by the target's right edge from a quad that reaches column 20: each pixel is the same
// as on the quad's rows of 21 pixels over a wider target, with and without perspective and with
// and without a texture whose coordinates step along the rows. The rows start at column 3, so
// that a group's columns are not its index in the row.
TEST(D3dRaster, ShortShadedRowsMatchLongRowsOfTheSameQuad) {
  constexpr uint32_t kH = 4, kWide = 24;
  const auto draw = [](uint32_t width, float q, bool texture) {
    auto t = make2D(width, kH);
    IDirect3DDevice9* d = t.device.get();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    Ref<IDirect3DTexture9> tex;
    if (texture) {
      IDirect3DTexture9* raw = nullptr;
      EXPECT_EQ(d->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &raw, nullptr),
                D3D_OK);
      tex = Ref<IDirect3DTexture9>(raw);
      D3DLOCKED_RECT r{};
      raw->LockRect(0, &r, nullptr, 0);
      const uint32_t texels[2][2] = {{0xFFFFFFFFu, 0x80C04020u}, {0x40208040u, 0xC0FF80FFu}};
      for (uint32_t y = 0; y < 2; ++y) {
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, texels[y], 8);
      }
      raw->UnlockRect(0);
      d->SetTexture(0, raw);
    } else {
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
      d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    }
    const TLVertex tl{2.5f, -0.5f, 0.25f, 1.0f, 0xFF102030u, 0, 0};
    const TLVertex tr{20.5f, -0.5f, 0.75f, q, 0xC0F08010u, 1, 0};
    const TLVertex bl{2.5f, 3.5f, 0.25f, 1.0f, 0x8020F0A0u, 0, 1};
    const TLVertex br{20.5f, 3.5f, 0.75f, q, 0x40806040u, 1, 1};
    const TLVertex quad[6] = {tl, tr, bl, bl, tr, br};
    EXPECT_EQ(drawList(d, quad, 2), D3D_OK);
    return targetPixels(d, width, kH);
  };
  for (const float q : {1.0f, 0.25f}) {
    for (const bool texture : {false, true}) {
      const std::vector<uint32_t> wide = draw(kWide, q, texture);
      // The quad's colour changes along its rows.
      ASSERT_NE(wide[3], wide[10]);
      for (uint32_t count = 4; count <= 9; ++count) {
        const uint32_t width = 3 + count;
        const std::vector<uint32_t> cut = draw(width, q, texture);
        for (uint32_t y = 0; y < kH; ++y) {
          for (uint32_t x = 0; x < width; ++x) {
            EXPECT_EQ(cut[y * width + x], wide[y * kWide + x])
                << "q " << q << " texture " << texture << " count " << count << " at " << x << ","
                << y;
          }
        }
      }
    }
  }
}

// A texture as wide as the target drawn over it by a quad without perspective, each texel under
// its pixel's centre and read at the nearest texel: every pixel shows its own column's texel.
// Rows are cut into spans of at most 256 pixels; each span's coordinates start from its first
// pixel (u times w, w = 1 / rhw) and step from there. Targets one span wide, one pixel more, and
// neither; 1 / rhw of 1, 2 and 4; on one raster thread and on two.
TEST(D3dRaster, ScreenQuadsReadTheTexelUnderEachPixelInEverySpan) {
  struct ThreadCountGuard {
    ~ThreadCountGuard() { setRasterThreads(0); }
  } guard;
  const auto texel = [](uint32_t x) {
    return 0xFF000000u | (x & 0xFFu) << 8 | (x >> 8) << 16 | 0x5Au;
  };
  for (const uint32_t threads : {1u, 2u}) {
    setRasterThreads(threads);
    for (const uint32_t width : {256u, 257u, 600u}) {
      for (const float rhw : {1.0f, 0.5f, 0.25f}) {
        SCOPED_TRACE(::testing::Message()
                     << threads << " threads, " << width << " wide, rhw " << rhw);
        constexpr uint32_t kH = 5;
        auto t = make2D(width, kH);
        IDirect3DDevice9* d = t.device.get();
        IDirect3DTexture9* raw = nullptr;
        ASSERT_EQ(d->CreateTexture(width, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &raw, nullptr),
                  D3D_OK);
        Ref<IDirect3DTexture9> texture(raw);
        D3DLOCKED_RECT r{};
        ASSERT_EQ(raw->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (uint32_t x = 0; x < width; ++x) static_cast<uint32_t*>(r.pBits)[x] = texel(x);
        raw->UnlockRect(0);
        d->SetTexture(0, raw);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        const float right = float(width) - 0.5f, bottom = float(kH) - 0.5f;
        const TLVertex tl{-0.5f, -0.5f, 0.5f, rhw, 0xFFFFFFFFu, 0, 0};
        const TLVertex tr{right, -0.5f, 0.5f, rhw, 0xFFFFFFFFu, 1, 0};
        const TLVertex bl{-0.5f, bottom, 0.5f, rhw, 0xFFFFFFFFu, 0, 1};
        const TLVertex br{right, bottom, 0.5f, rhw, 0xFFFFFFFFu, 1, 1};
        const TLVertex quad[6] = {tl, tr, bl, bl, tr, br};
        d->BeginScene();
        ASSERT_EQ(drawList(d, quad, 2), D3D_OK);
        d->EndScene();
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kH; ++y) {
          for (uint32_t x = 0; x < width; ++x) {
            const uint32_t got = pixelAt(target(d), x, y);
            if (got != texel(x) && wrong++ < 4) {
              ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got << " not "
                            << texel(x);
            }
          }
        }
        EXPECT_EQ(wrong, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace d3d9
