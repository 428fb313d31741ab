#include "platform/d3d9/raster/FixedPixelStage.h"
#include "platform/d3d9/raster/RasterWorkers.h"
#include "platform/d3d9/tests/D3dDrawHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace d3d9 {
namespace {

using namespace testing;

// A texture of opaque coloured texels whose outermost ring of texels, in the levels of
// `transparentRings` (bit per level), is of alpha zero instead (and coloured, so that a pixel
// drawn from it with the alpha test off shows).
Ref<IDirect3DTexture9> ringTexture(IDirect3DDevice9* d, UINT size, UINT levels,
                                   uint32_t transparentRings) {
  IDirect3DTexture9* raw = nullptr;
  EXPECT_EQ(
      d->CreateTexture(size, size, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &raw, nullptr),
      D3D_OK);
  for (UINT l = 0; l < levels; ++l) {
    D3DLOCKED_RECT r{};
    raw->LockRect(l, &r, nullptr, 0);
    D3DSURFACE_DESC desc{};
    raw->GetLevelDesc(l, &desc);
    for (UINT y = 0; y < desc.Height; ++y) {
      for (UINT x = 0; x < desc.Width; ++x) {
        const bool ring = x == 0 || y == 0 || x + 1 == desc.Width || y + 1 == desc.Height;
        const uint32_t alpha = ring && (transparentRings >> l & 1) ? 0 : 0xFF000000u;
        const uint32_t v = alpha | ((x * 37u ^ y * 91u ^ l * 13u) & 0xFFFFFFu) | 0x000080u;
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &v, 4);
      }
    }
    raw->UnlockRect(l);
  }
  return Ref<IDirect3DTexture9>(raw);
}

constexpr uint32_t kSide = 48;

struct ReadCase {
  const char* name;
  bool applies;  // the stage skips transparent reads
  bool perspective;
  DWORD addressU = D3DTADDRESS_BORDER, addressV = D3DTADDRESS_BORDER;
  DWORD border = 0x00FFFFFFu;
  DWORD alphaFunc = D3DCMP_GREATER, alphaRef = 0;
  bool alphaTest = true;
  DWORD alphaOp = D3DTOP_MODULATE, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_DIFFUSE;
  DWORD stage1Op = D3DTOP_DISABLE;  // on the current and the diffuse colour
  DWORD filter = D3DTEXF_LINEAR, mipFilter = D3DTEXF_NONE;
  UINT size = 8, levels = 1;
  uint32_t transparentRings = 0;
  bool refuses = true;  // where it applies, the full path refuses some pixels
};

struct Drawn {
  std::vector<uint32_t> colour;
  std::vector<float> depth;
  bool armed = false;
};

// A quad over the whole target whose coordinates run from -0.6 to 1.6, in perspective or not,
// at depths that differ over it, drawn into a cleared target with depth writes and no blending,
// so that every pixel written shows in the colour and the depth.
Drawn drawQuad(const ReadCase& c, bool skip) {
  setSkipTransparentReads(skip);
  auto t = make2D(kSide, kSide);
  IDirect3DDevice9* d = t.device.get();
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
  auto tex = ringTexture(d, c.size, c.levels, c.transparentRings);
  d->SetTexture(0, tex.get());
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, c.addressU);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, c.addressV);
  d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, c.border);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
  d->SetRenderState(D3DRS_ALPHAFUNC, c.alphaFunc);
  d->SetRenderState(D3DRS_ALPHAREF, c.alphaRef);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alphaArg2);
  if (c.stage1Op != D3DTOP_DISABLE) {
    d->SetTextureStageState(1, D3DTSS_COLOROP, c.stage1Op);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, c.stage1Op);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  }
  Drawn out;
  FixedPixelStage stage;
  EXPECT_EQ(stage.prepare(d->state()), D3D_OK);
  out.armed = stage.refusingStages() != 0;
  const float lo = -0.6f, hi = 1.6f, e = float(kSide) - 0.5f;
  const float r[4] = {1.0f, c.perspective ? 0.5f : 1.0f, c.perspective ? 0.8f : 1.0f,
                      c.perspective ? 0.3f : 1.0f};
  const uint32_t diffuse = 0xC0FFFFFFu;
  const TLVertex tl{-0.5f, -0.5f, 0.2f, r[0], diffuse, lo, lo};
  const TLVertex tr{e, -0.5f, 0.4f, r[1], diffuse, hi, lo};
  const TLVertex bl{-0.5f, e, 0.5f, r[2], diffuse, lo, hi};
  const TLVertex br{e, e, 0.7f, r[3], diffuse, hi, hi};
  const TLVertex quad[6] = {tl, tr, bl, bl, tr, br};
  EXPECT_EQ(drawList(d, quad, 2), D3D_OK);
  const PixelStore& s = target(d);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) out.colour.push_back(pixelAt(s, x, y));
  }
  out.depth = d->currentDepthStencil()->depth();
  setSkipTransparentReads(true);
  return out;
}

// The pixels skipped for their transparent reads are exactly those the alpha test refuses
// anyway: the picture and the depths are those of the full path, where the skip applies and
// where it must not (each row of the second kind differs from one of the first in a single
// condition the skip must not do without).
TEST(D3dTransparentReads, SkippedPixelsAreThoseTheFullPathRefuses) {
  const ReadCase cases[] = {
      {.name = "border of alpha zero (the decals)", .applies = true, .perspective = true},
      {.name = "border of alpha zero, no perspective", .applies = true, .perspective = false},
      {.name = "border, point filter",
       .applies = true,
       .perspective = true,
       .filter = D3DTEXF_POINT},
      {.name = "border, point filter, no perspective",
       .applies = true,
       .perspective = false,
       .filter = D3DTEXF_POINT},
      {.name = "border colour of some alpha",
       .applies = false,
       .perspective = true,
       .border = 0x01000000u},
      {.name = "clamp, transparent ring",
       .applies = true,
       .perspective = true,
       .addressU = D3DTADDRESS_CLAMP,
       .addressV = D3DTADDRESS_CLAMP,
       .transparentRings = 0x7F},
      {.name = "clamp, transparent ring, no perspective",
       .applies = true,
       .perspective = false,
       .addressU = D3DTADDRESS_CLAMP,
       .addressV = D3DTADDRESS_CLAMP,
       .transparentRings = 0x7F},
      {.name = "clamp, transparent ring, point filter",
       .applies = true,
       .perspective = true,
       .addressU = D3DTADDRESS_CLAMP,
       .addressV = D3DTADDRESS_CLAMP,
       .filter = D3DTEXF_POINT,
       .transparentRings = 0x7F},
      {.name = "clamp, opaque ring",
       .applies = false,
       .perspective = true,
       .addressU = D3DTADDRESS_CLAMP,
       .addressV = D3DTADDRESS_CLAMP},
      {.name = "wrap",
       .applies = false,
       .perspective = true,
       .addressU = D3DTADDRESS_WRAP,
       .addressV = D3DTADDRESS_WRAP},
      {.name = "wrap across, border of alpha zero down",
       .applies = true,
       .perspective = true,
       .addressU = D3DTADDRESS_WRAP},
      {.name = "clamp across with a transparent ring, border of some alpha down",
       .applies = false,
       .perspective = true,
       .addressU = D3DTADDRESS_CLAMP,
       .border = 0xFF000000u,
       .transparentRings = 0x7F},
      {.name = "alpha test off", .applies = false, .perspective = true, .alphaTest = false},
      {.name = "ALWAYS", .applies = false, .perspective = true, .alphaFunc = D3DCMP_ALWAYS},
      {.name = "GREATEREQUAL 0",
       .applies = false,
       .perspective = true,
       .alphaFunc = D3DCMP_GREATEREQUAL},
      {.name = "GREATEREQUAL 1",
       .applies = true,
       .perspective = true,
       .alphaFunc = D3DCMP_GREATEREQUAL,
       .alphaRef = 1},
      {.name = "LESSEQUAL 255",
       .applies = false,
       .perspective = true,
       .alphaFunc = D3DCMP_LESSEQUAL,
       .alphaRef = 255},
      {.name = "NOTEQUAL 0", .applies = true, .perspective = true, .alphaFunc = D3DCMP_NOTEQUAL},
      {.name = "alpha of the texture alone",
       .applies = true,
       .perspective = true,
       .alphaOp = D3DTOP_SELECTARG1},
      {.name = "alpha of the diffuse colour alone",
       .applies = false,
       .perspective = true,
       .alphaOp = D3DTOP_SELECTARG2},
      {.name = "alpha of the texture plus the diffuse colour",
       .applies = false,
       .perspective = true,
       .alphaOp = D3DTOP_ADD},
      {.name = "a second stage adds the diffuse alpha",
       .applies = false,
       .perspective = true,
       .stage1Op = D3DTOP_ADD},
      {.name = "a second stage modulates by the diffuse alpha",
       .applies = true,
       .perspective = true,
       .stage1Op = D3DTOP_MODULATE},
      // Minified reads, between levels 1 and 3 of the 64 x 64 textures.
      {.name = "clamp, mip levels, every ring transparent",
       .applies = true,
       .perspective = true,
       .addressU = D3DTADDRESS_CLAMP,
       .addressV = D3DTADDRESS_CLAMP,
       .mipFilter = D3DTEXF_LINEAR,
       .size = 64,
       .levels = 7,
       .transparentRings = 0x7F},
      {.name = "clamp, mip levels, the rings of levels 1 and 2 opaque",
       .applies = true,
       .perspective = true,
       .addressU = D3DTADDRESS_CLAMP,
       .addressV = D3DTADDRESS_CLAMP,
       .mipFilter = D3DTEXF_LINEAR,
       .size = 64,
       .levels = 7,
       .transparentRings = 0b1111001,
       .refuses = false},
      {.name = "clamp, mip levels, the ring of level 2 opaque",
       .applies = true,
       .perspective = true,
       .addressU = D3DTADDRESS_CLAMP,
       .addressV = D3DTADDRESS_CLAMP,
       .mipFilter = D3DTEXF_LINEAR,
       .size = 64,
       .levels = 7,
       .transparentRings = 0b1111011},
      {.name = "clamp, mip levels, no perspective, the ring of level 2 opaque",
       .applies = true,
       .perspective = false,
       .addressU = D3DTADDRESS_CLAMP,
       .addressV = D3DTADDRESS_CLAMP,
       .mipFilter = D3DTEXF_LINEAR,
       .size = 64,
       .levels = 7,
       .transparentRings = 0b1111011,
       .refuses = false},
      {.name = "clamp, nearest mip level, the ring of level 1 opaque",
       .applies = true,
       .perspective = true,
       .addressU = D3DTADDRESS_CLAMP,
       .addressV = D3DTADDRESS_CLAMP,
       .mipFilter = D3DTEXF_POINT,
       .size = 64,
       .levels = 7,
       .transparentRings = 0b1111101},
      {.name = "border, mip levels",
       .applies = true,
       .perspective = true,
       .mipFilter = D3DTEXF_LINEAR,
       .size = 64,
       .levels = 7},

  };
  std::vector<SimdLevel> simds{SimdLevel::Scalar};
  if (bestSimdLevel() != SimdLevel::Scalar) simds.push_back(bestSimdLevel());
  for (const SimdLevel simd : simds) {
    for (const ReadCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (simd == SimdLevel::Scalar ? ", plain loops" : ""));
      selectSimdLevel(simd);
      const Drawn full = drawQuad(c, false);
      const Drawn skipped = drawQuad(c, true);
      selectSimdLevel(bestSimdLevel());
      EXPECT_FALSE(full.armed);
      EXPECT_EQ(skipped.armed, c.applies);
      // Something is drawn, and mostly something refused where the skip applies.
      const auto background = [](uint32_t p) { return p == 0xFF203040u; };
      const auto untouched = std::count_if(full.colour.begin(), full.colour.end(), background);
      EXPECT_LT(untouched, std::ptrdiff_t(kSide * kSide));
      if (c.applies && c.refuses) {
        EXPECT_GT(untouched, 0);
      }
      for (uint32_t i = 0; i < kSide * kSide; ++i) {
        ASSERT_EQ(skipped.colour[i], full.colour[i]) << "pixel " << i % kSide << "," << i / kSide;
      }
      ASSERT_EQ(skipped.depth, full.depth);
    }
  }
}

// A quad of two triangles in perspective for the row cuts: its corners (top left, top right,
// bottom left, bottom right) with their positions, 1/w and coordinates.
struct Corner {
  float x, y, rhw, u, v;
};

struct CutCase {
  const char* name;
  Corner corners[4];
  DWORD address = D3DTADDRESS_BORDER;
  DWORD filter = D3DTEXF_LINEAR, mipFilter = D3DTEXF_LINEAR;
  UINT size = 2, levels = 2;  // the decals' textures
  uint32_t transparentRings = 0;
};

constexpr uint32_t kCutSide = 64;

// The target's bytes and depths after the quad is drawn with the alpha test and blending the
// decals use, into an A8R8G8B8 render target or the X8R8G8B8 back buffer whose unused bytes are
// first set to 0.
std::pair<std::vector<uint8_t>, std::vector<float>> drawCut(const CutCase& c, bool backBuffer,
                                                            bool skip) {
  setSkipTransparentReads(skip);
  auto t = make2D(kCutSide, kCutSide);
  IDirect3DDevice9* d = t.device.get();
  auto rt = makeRenderTexture(d, kCutSide, kCutSide);
  auto level = levelZero(rt.get());
  if (!backBuffer) d->SetRenderTarget(0, level.get());
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x40203040u, 1.0f, 0);
  PixelStore& store = d->currentRenderTarget()->store();
  if (backBuffer) {
    for (uint32_t y = 0; y < store.height; ++y) {
      for (uint32_t x = 0; x < store.width; ++x) store.row(y)[x * 4 + 3] = 0;
    }
  }
  auto tex = ringTexture(d, c.size, c.levels, c.transparentRings);
  d->SetTexture(0, tex.get());
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
  d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x00FFFFFFu);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  d->SetRenderState(D3DRS_ALPHAREF, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  TLVertex v[4];
  for (int k = 0; k < 4; ++k) {
    const Corner& p = c.corners[k];
    v[k] = {p.x, p.y, 0.3f + 0.1f * float(k), p.rhw, 0xB0FFFFFFu, p.u, p.v};
  }
  const TLVertex quad[6] = {v[0], v[1], v[2], v[2], v[1], v[3]};
  EXPECT_EQ(drawList(d, quad, 2), D3D_OK);
  setSkipTransparentReads(true);
  return {store.bytes, d->currentDepthStencil()->depth()};
}

// Rows of triangles in perspective are cut to the columns where the coordinates may reach the
// refusing stage's window: the same bytes and depths as the full path, over quads whose
// coordinates run far past the window, in strong perspective, turned (both coordinates change
// along a row and down), with a window a pixel or two wide (coordinates far larger than it),
// minified between levels (where the pixels sharing a level of detail must stay pairs). The
// window is that of the base level where every pixel of a triangle magnifies, else that of all
// levels: quads magnified throughout, and minified down the rows by less than a level (whose
// rows just outside the base level's window read the smaller level). The X8R8G8B8 back
// buffer's merge rewrites the dead pixels of a span with a live one, with alpha set: rows there
// are not cut, and its unused bytes, 0 before the draw, come out as the full path leaves them.
// Where 1/w and v change only down the rows, v's bounds are level along each row: they keep a
// row whole or refuse it.
TEST(D3dTransparentReads, RowsCutToTheWindowDrawWhatTheFullPathDraws) {
  const float e = float(kCutSide) - 0.5f, o = -0.5f;
  const CutCase cases[] = {
      {"the decals: coordinates from -3 to 4",
       {{o, o, 1.0f, -3.0f, -3.0f},
        {e, o, 0.5f, 4.0f, -3.0f},
        {o, e, 0.8f, -3.0f, 4.0f},
        {e, e, 0.3f, 4.0f, 4.0f}}},
      {"strong perspective, 1/w from 1 to 0.02",
       {{o, o, 1.0f, -2.0f, -1.0f},
        {e, o, 0.02f, 3.0f, -1.0f},
        {o, e, 0.05f, -2.0f, 3.0f},
        {e, e, 0.02f, 3.0f, 3.0f}}},
      {"1/w and v changing down the rows alone",
       {{o, o, 1.0f, -3.0f, -3.0f},
        {e, o, 1.0f, 4.0f, -3.0f},
        {o, e, 0.4f, -3.0f, 4.0f},
        {e, e, 0.4f, 4.0f, 4.0f}}},
      {"turned",
       {{20.0f, -10.0f, 0.9f, -2.5f, -2.5f},
        {74.0f, 22.0f, 0.4f, 3.5f, -2.5f},
        {-12.0f, 42.0f, 0.7f, -2.5f, 3.5f},
        {42.0f, 74.0f, 0.25f, 3.5f, 3.5f}}},
      {"a narrow window: coordinates from -40 to 40",
       {{o, o, 1.0f, -40.0f, -0.6f},
        {e, o, 0.6f, 40.0f, -0.6f},
        {o, e, 0.9f, -40.0f, 1.6f},
        {e, e, 0.4f, 40.0f, 1.6f}}},
      {.name = "8 x 8, magnified on the left, minified on the right",
       .corners = {{o, o, 1.0f, -1.0f, -1.0f},
                   {e, o, 0.1f, 2.0f, -1.0f},
                   {o, e, 1.0f, -1.0f, 2.0f},
                   {e, e, 0.1f, 2.0f, 2.0f}},
       .size = 8,
       .levels = 4},
      {"magnified throughout: coordinates from -0.5 to 1.5",
       {{o, o, 1.0f, -0.5f, -0.5f},
        {e, o, 0.8f, 1.5f, -0.5f},
        {o, e, 0.9f, -0.5f, 1.5f},
        {e, e, 0.7f, 1.5f, 1.5f}}},
      {"minified down the rows by less than a level: v from -20 to 21",
       {{o, o, 1.0f, -0.5f, -20.0f},
        {e, o, 0.9f, 1.5f, -20.0f},
        {o, e, 0.9f, -0.5f, 21.0f},
        {e, e, 0.8f, 1.5f, 21.0f}}},
      {.name = "minified between levels of 64 x 64",
       .corners = {{o, o, 1.0f, -4.0f, -4.0f},
                   {e, o, 0.4f, 5.0f, -4.0f},
                   {o, e, 0.7f, -4.0f, 5.0f},
                   {e, e, 0.2f, 5.0f, 5.0f}},
       .size = 64,
       .levels = 7},
      {.name = "clamp, transparent rings",
       .corners = {{o, o, 1.0f, -3.0f, -3.0f},
                   {e, o, 0.5f, 4.0f, -3.0f},
                   {o, e, 0.8f, -3.0f, 4.0f},
                   {e, e, 0.3f, 4.0f, 4.0f}},
       .address = D3DTADDRESS_CLAMP,
       .size = 8,
       .levels = 4,
       .transparentRings = 0xF},
      {.name = "point filtering",
       .corners = {{o, o, 1.0f, -3.0f, -3.0f},
                   {e, o, 0.5f, 4.0f, -3.0f},
                   {o, e, 0.8f, -3.0f, 4.0f},
                   {e, e, 0.3f, 4.0f, 4.0f}},
       .filter = D3DTEXF_POINT,
       .mipFilter = D3DTEXF_POINT,
       .size = 4,
       .levels = 3},
  };
  for (const CutCase& c : cases) {
    for (const bool backBuffer : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (backBuffer ? ", X8R8G8B8 back buffer" : ""));
      const auto full = drawCut(c, backBuffer, false);
      const auto cut = drawCut(c, backBuffer, true);
      // Something drawn and something refused.
      uint32_t changed = 0;
      for (size_t i = 0; i < cut.second.size(); ++i) changed += full.second[i] != 1.0f;
      EXPECT_GT(changed, 0u);
      EXPECT_LT(changed, kCutSide * kCutSide);
      ASSERT_EQ(cut.first.size(), full.first.size());
      for (size_t i = 0; i < full.first.size(); i += 4) {
        uint32_t a, b;
        std::memcpy(&a, cut.first.data() + i, 4);
        std::memcpy(&b, full.first.data() + i, 4);
        const size_t pixel = i / 4;
        ASSERT_EQ(a, b) << "pixel " << pixel % kCutSide << "," << pixel / kCutSide;
      }
      ASSERT_EQ(cut.second, full.second);
    }
  }
}

// A draw after one whose rows were cut to a window keeps nothing of that cut: a quad whose
// colour differs at its corners, drawn by a stage that passes the diffuse colour on (its rows of
// six pixels gathered, those of four packed straight into the target), in front of the decals'
// quad cut to its window on the same raster thread, comes out as on a device that drew only it.
TEST(D3dTransparentReads, ADrawAfterACutOneIsNotCut) {
  struct Threads {
    Threads() { setRasterThreads(1); }
    ~Threads() { setRasterThreads(0); }
  } threads;
  const auto draw = [](bool cutFirst) {
    auto t = make2D(kCutSide, kCutSide);
    IDirect3DDevice9* d = t.device.get();
    auto rt = makeRenderTexture(d, kCutSide, kCutSide);
    auto level = levelZero(rt.get());
    d->SetRenderTarget(0, level.get());
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x40203040u, 1.0f, 0);
    auto tex = ringTexture(d, 2, 2, 0);
    if (cutFirst) {
      // drawCut's decals: coordinates from -3 to 4 in perspective, the border transparent.
      d->SetTexture(0, tex.get());
      d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
      d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
      d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x00FFFFFFu);
      d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
      d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
      d->SetRenderState(D3DRS_ALPHAREF, 0);
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      const float e = float(kCutSide) - 0.5f, o = -0.5f;
      const TLVertex tl{o, o, 0.3f, 1.0f, 0xB0FFFFFFu, -3.0f, -3.0f};
      const TLVertex tr{e, o, 0.4f, 0.5f, 0xB0FFFFFFu, 4.0f, -3.0f};
      const TLVertex bl{o, e, 0.5f, 0.8f, 0xB0FFFFFFu, -3.0f, 4.0f};
      const TLVertex br{e, e, 0.6f, 0.3f, 0xB0FFFFFFu, 4.0f, 4.0f};
      const TLVertex quad[6] = {tl, tr, bl, bl, tr, br};
      EXPECT_EQ(drawList(d, quad, 2), D3D_OK);
      d->SetTexture(0, nullptr);
      d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    }
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    // Rows of six pixels from (10, 10) and of four from (10, 14).
    const auto quadAt = [&](float top, float right, float bottom) {
      const TLVertex tl{9.5f, top, 0.1f, 1.0f, 0xFF0040C0u, 0, 0};
      const TLVertex tr{right, top, 0.1f, 0.5f, 0x80C08000u, 0, 0};
      const TLVertex bl{9.5f, bottom, 0.2f, 1.0f, 0x40FF2010u, 0, 0};
      const TLVertex br{right, bottom, 0.2f, 0.5f, 0xC0206080u, 0, 0};
      const TLVertex quad[6] = {tl, tr, bl, bl, tr, br};
      EXPECT_EQ(drawList(d, quad, 2), D3D_OK);
    };
    quadAt(9.5f, 15.5f, 13.5f);
    quadAt(13.5f, 13.5f, 17.5f);
    std::vector<uint32_t> pixels;
    for (uint32_t y = 10; y < 18; ++y) {
      for (uint32_t x = 10; x < 16; ++x) pixels.push_back(pixelAt(target(d), x, y));
    }
    return pixels;
  };
  const std::vector<uint32_t> alone = draw(false), after = draw(true);
  ASSERT_EQ(after.size(), alone.size());
  for (size_t i = 0; i < alone.size(); ++i) {
    const uint32_t x = 10 + uint32_t(i % 6), y = 10 + uint32_t(i / 6);
    // Within the quads: rows 10 to 13 from column 10 to 15, rows 14 to 17 to column 13.
    if (y >= 14 && x > 13) continue;
    EXPECT_EQ(after[i], alone[i]) << x << "," << y;
  }
}

// Which pixels a span loses, at coordinates just inside and just outside the bounds worked out
// by hand for a 4 x 4 texture read across at v = 0.5: linear filtering reads the texels
// floor(4u - 0.5) and the one after, point filtering floor(4u). Border addressing (opaque edge):
// all reads outside the level below u = -0.125 (linear) or 0, and from 1.125 or 1. Clamping
// with a transparent ring: all reads on the edge column below 0.125 (linear) or 0.25, and from
// 0.875 or 0.75. A coordinate that is not a number reads as one far below the level.
TEST(D3dTransparentReads, PixelsLeaveTheSpanExactlyWhereEveryReadIsTransparent) {
  struct Read {
    float u;
    bool kept;
  };
  struct Case {
    const char* name;
    DWORD address, filter;
    uint32_t transparentRings;
    std::vector<Read> reads;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"border, linear",
       D3DTADDRESS_BORDER,
       D3DTEXF_LINEAR,
       0,
       {{-5.0f, false},
        {-0.13f, false},
        {-0.125f, true},
        {0.5f, true},
        {1.12f, true},
        {1.125f, false},
        {1.13f, false},
        {nan, false}}},
      {"border, point",
       D3DTADDRESS_BORDER,
       D3DTEXF_POINT,
       0,
       {{-0.01f, false}, {0.0f, true}, {0.99f, true}, {1.0f, false}}},
      {"clamp, linear",
       D3DTADDRESS_CLAMP,
       D3DTEXF_LINEAR,
       1,
       {{-3.0f, false},
        {0.12f, false},
        {0.125f, true},
        {0.87f, true},
        {0.875f, false},
        {7.0f, false}}},
      {"clamp, point",
       D3DTADDRESS_CLAMP,
       D3DTEXF_POINT,
       1,
       {{0.24f, false}, {0.25f, true}, {0.74f, true}, {0.75f, false}}},
      {"clamp, linear, opaque ring", D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 0, {{-3.0f, true}}},
  };
  std::vector<SimdLevel> simds{SimdLevel::Scalar};
  if (bestSimdLevel() != SimdLevel::Scalar) simds.push_back(bestSimdLevel());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make2D(4, 4);
    IDirect3DDevice9* d = t.device.get();
    auto tex = ringTexture(d, 4, 1, c.transparentRings);
    d->SetTexture(0, tex.get());
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    for (const SimdLevel simd : simds) {
      SCOPED_TRACE(simd == SimdLevel::Scalar ? "plain loops" : "vector loops");
      FixedPixelStage stage;
      selectSimdLevel(simd);
      const HRESULT prepared = stage.prepare(d->state());
      selectSimdLevel(bestSimdLevel());
      ASSERT_EQ(prepared, D3D_OK);
      const ChannelMap& map = stage.channels();
      ASSERT_GE(map.tex[0], 0);
      // One row in perspective (a gradient of rhw), each pixel at its own coordinates.
      const uint32_t n = uint32_t(c.reads.size());
      std::vector<std::vector<float>> values(map.count, std::vector<float>(kMaxSpan, 1.0f));
      bool flat[kMaxChannels] = {};
      for (uint32_t k = 0; k < map.count; ++k) flat[k] = true;
      flat[map.tex[0]] = flat[map.tex[0] + 1] = false;
      for (uint32_t i = 0; i < n; ++i) {
        values[map.tex[0]][i] = c.reads[i].u;
        values[map.tex[0] + 1][i] = 0.5f;
      }
      std::vector<const float*> channels;
      for (const auto& v : values) channels.push_back(v.data());
      std::vector<uint8_t> live(kMaxSpan, 1);
      const std::vector<float> w(kMaxSpan, 1.0f), gradients(kMaxChannels, 0.0f);
      const SpanRow row{0, 0, 0, n};
      const PixelSpan span{0,
                           0,
                           n,
                           live.data(),
                           w.data(),
                           channels.data(),
                           flat,
                           gradients.data(),
                           gradients.data(),
                           0.001f,
                           0.0f,
                           &row,
                           1};
      std::vector<uint32_t> argb(kMaxSpan);
      stage.shade(span, argb.data());
      for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(live[i] != 0, c.reads[i].kept) << "u " << c.reads[i].u;
    }
  }
}

// The vector loops take pixels off a span by bounds on the coordinates rather than by the texel
// indices the plain loops compute: the same pixels must go, also a float away from every place
// where an index changes (k / size for point filtering, (k + 0.5) / size for linear), for
// coordinates that are infinite, not a number or far outside, on levels of several sizes and
// both filters, with levels of detail that magnify, minify between two levels, or differ within
// a group of four.
TEST(D3dTransparentReads, VectorLoopsClearThePixelsThePlainLoopsClear) {
  if (bestSimdLevel() == SimdLevel::Scalar) GTEST_SKIP() << "no vector loops on this processor";
  struct Case {
    const char* name;
    UINT size, levels;
    DWORD addressU, addressV, magFilter, minFilter;
    uint32_t transparentRings;
  } cases[] = {
      {"2 x 2 and 1 x 1, border, linear", 2, 2, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER,
       D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0},
      {"8 x 8, four levels, border, point magnified", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER,
       D3DTEXF_POINT, D3DTEXF_LINEAR, 0},
      {"5 x 5, clamp with transparent rings, linear", 5, 3, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
       D3DTEXF_LINEAR, D3DTEXF_LINEAR, 7},
      {"4 x 4, border across, clamp down", 4, 3, D3DTADDRESS_BORDER, D3DTADDRESS_CLAMP,
       D3DTEXF_LINEAR, D3DTEXF_POINT, 7},
      {"6 x 6, clamp, a transparent ring on level 1 alone", 6, 3, D3DTADDRESS_CLAMP,
       D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 2},
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make2D(4, 4);
    IDirect3DDevice9* d = t.device.get();
    auto tex = ringTexture(d, c.size, c.levels, c.transparentRings);
    d->SetTexture(0, tex.get());
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, c.addressU);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, c.addressV);
    d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x00FFFFFFu);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, c.magFilter);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, c.minFilter);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    SamplerSetup s;
    ASSERT_EQ(prepareSampler(d->state(), 0, s), D3D_OK);
    TransparentReads reads;
    const bool any = findTransparentReads(s, reads);
    // Coordinates at and a float or two either side of every place an index changes on some
    // level, and far away.
    std::vector<float> places{nan, inf, -inf, 1e30f, -1e30f, 5e6f, -5e6f, 0.0f, -0.0f};
    for (UINT size = c.size; size >= 1; size /= 2) {
      for (int k = -3; k <= int(size) + 3; ++k) {
        for (const double at : {double(k) / size, (k + 0.5) / size}) {
          float f = float(at);
          for (int step = 0; step < 3; ++step) f = std::nextafter(f, -inf);
          for (int step = 0; step < 7; ++step, f = std::nextafter(f, inf)) places.push_back(f);
        }
      }
    }
    // Every place across with a few places down, and the other way round.
    std::vector<float> us, vs;
    const size_t n = places.size();
    for (size_t i = 0; i < n; ++i) {
      for (const size_t j : {i, (i * 7 + 3) % n, (i * 13 + 5) % n}) {
        us.push_back(places[i]);
        vs.push_back(places[j]);
        us.push_back(places[j]);
        vs.push_back(places[i]);
      }
    }
    // In groups of four: magnified, minified between levels 0 and 1, at level 1 exactly, mixed
    // within the group, not a number.
    const float lodPattern[] = {-1.0f, -1.0f, 0.0f,  0.0f,  0.5f, 0.5f, 0.5f, 0.5f, 1.0f,  1.0f,
                                1.0f,  1.0f,  -2.0f, -2.0f, 1.5f, 1.5f, nan,  nan,  -1.0f, -1.0f};
    std::vector<float> lods;
    for (size_t i = 0; i < us.size(); ++i) lods.push_back(lodPattern[i % std::size(lodPattern)]);
    ASSERT_TRUE(any);
    uint32_t cleared = 0, kept = 0;
    for (size_t first = 0; first < us.size(); first += kMaxSpan - 1) {
      const uint32_t count = uint32_t(std::min<size_t>(kMaxSpan - 1, us.size() - first));
      // Per pixel, and one level of detail for all pixels: between levels 0 and 1, magnified.
      for (const float spanLod : {nan, 0.25f, -1.0f}) {
        const bool perPixel = std::isnan(spanLod);
        std::vector<uint8_t> plain(count), vector(count);
        for (uint32_t i = 0; i < count; ++i) plain[i] = uint8_t(i % 11 != 4 && i % 32 >= 4);
        vector = plain;
        const float* l = perPixel ? lods.data() + first : nullptr;
        s.simd = SimdLevel::Scalar;
        const uint32_t plainLeft = clearTransparentReads(
            s, reads, us.data() + first, vs.data() + first, l, spanLod, plain.data(), count);
        s.simd = bestSimdLevel();
        const uint32_t vectorLeft = clearTransparentReads(
            s, reads, us.data() + first, vs.data() + first, l, spanLod, vector.data(), count);
        EXPECT_EQ(vectorLeft, plainLeft);
        for (uint32_t i = 0; i < count; ++i) {
          cleared += plain[i] == 0 && (i % 11 != 4 && i % 32 >= 4);
          kept += plain[i] != 0;
          ASSERT_EQ(vector[i], plain[i])
              << "u " << us[first + i] << " v " << vs[first + i] << " lod " << (l ? l[i] : spanLod);
        }
      }
    }
    // The places reach both sides of the bounds.
    EXPECT_GT(cleared, 0u);
    EXPECT_GT(kept, 0u);
  }
}

}  // namespace
}  // namespace d3d9
