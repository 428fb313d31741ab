#include "platform/d3d9/raster/Sampler.h"
#include "platform/d3d9/raster/SpanSampling.h"
#include "platform/d3d9/raster/Stages.h"
#include "platform/d3d9/raster/TexelMath.h"
#include "platform/d3d9/tests/D3dDrawHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace d3d9 {
namespace {

using namespace testing;

Ref<IDirect3DTexture9> makeTexture(IDirect3DDevice9* d, UINT w, UINT h, UINT levels,
                                   const std::function<uint32_t(UINT, UINT, UINT)>& texel) {
  IDirect3DTexture9* raw = nullptr;
  EXPECT_EQ(d->CreateTexture(w, h, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &raw, nullptr),
            D3D_OK);
  for (UINT l = 0; l < levels; ++l) {
    D3DLOCKED_RECT r{};
    raw->LockRect(l, &r, nullptr, 0);
    D3DSURFACE_DESC desc{};
    raw->GetLevelDesc(l, &desc);
    for (UINT y = 0; y < desc.Height; ++y) {
      for (UINT x = 0; x < desc.Width; ++x) {
        const uint32_t v = texel(l, x, y);
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &v, 4);
      }
    }
    raw->UnlockRect(l);
  }
  return Ref<IDirect3DTexture9>(raw);
}

// Texel (x, y) of a 4 x 4 texture: x in the red channel, y in the green channel.
uint32_t gridTexel(UINT, UINT x, UINT y) {
  return 0xFF000000u | (x * 16 + 1) << 16 | (y * 16 + 1) << 8;
}

struct AddressCase {
  const char* name;
  DWORD address;
  float uMax;  // the quad's u runs from 0 to uMax over 8 pixels
  UINT pixel;  // pixel column read
  uint32_t expected;
};

TEST(D3dSampler, PointSamplingWithAddressModes) {
  const uint32_t border = 0xFF0000FFu;
  const AddressCase cases[] = {
      {"clamp inside", D3DTADDRESS_CLAMP, 1.0f, 5, gridTexel(0, 2, 0)},
      {"wrap repeats", D3DTADDRESS_WRAP, 2.0f, 5, gridTexel(0, 1, 0)},
      {"clamp holds the edge", D3DTADDRESS_CLAMP, 2.0f, 7, gridTexel(0, 3, 0)},
      {"border outside", D3DTADDRESS_BORDER, 2.0f, 5, border},
      {"border inside", D3DTADDRESS_BORDER, 2.0f, 3, gridTexel(0, 3, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make2D(8, 1);
    IDirect3DDevice9* d = t.device.get();
    auto tex = makeTexture(d, 4, 4, 1, gridTexel);
    d->SetTexture(0, tex.get());
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, border);
    const auto q = quadList(-0.5f, -0.5f, 7.5f, 0.5f, 0xFFFFFFFFu, 0, 0, c.uMax, 0.25f);
    ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
    EXPECT_EQ(pixelAt(target(d), c.pixel, 0), c.expected);
  }
}

TEST(D3dSampler, LinearFilteringWeighsTheNearestTexelCentres) {
  auto t = make2D(4, 1);
  IDirect3DDevice9* d = t.device.get();
  // Black and white texels: centres at u = 0.25 and 0.75; pixel centres at 0.125 ... 0.875.
  auto tex =
      makeTexture(d, 2, 1, 1, [](UINT, UINT x, UINT) { return x ? 0xFFFFFFFFu : 0xFF000000u; });
  d->SetTexture(0, tex.get());
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  const auto q = quadList(-0.5f, -0.5f, 3.5f, 0.5f, 0xFFFFFFFFu);
  ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
  const uint32_t expected[4] = {0, 63, 191, 255};
  for (UINT x = 0; x < 4; ++x) {
    EXPECT_NEAR(double(pixelAt(target(d), x, 0) & 0xFF), expected[x], 1.0) << x;
  }
}

// Linear filtering across the edges of a texture by each address mode, on both axes: an 8 x 2
// quad reads u and v from -0.25 to 1.25, so that its outer pixels take texels from beyond the
// edges. The coordinates are exact binary fractions, so every pixel's four texels and weights
// follow from the rules directly: texel centres at (i + 0.5) / size, weights in 1/256, indices
// clamped, wrapped or replaced by the border colour.
TEST(D3dSampler, LinearFilteringAcrossTheEdgesByAddressMode) {
  struct Case {
    const char* name;
    DWORD address;
    UINT width, height;
  };
  const Case cases[] = {
      {"clamp", D3DTADDRESS_CLAMP, 2, 2},           {"clamp, three wide", D3DTADDRESS_CLAMP, 3, 2},
      {"clamp, one high", D3DTADDRESS_CLAMP, 2, 1}, {"wrap", D3DTADDRESS_WRAP, 2, 2},
      {"wrap, three wide", D3DTADDRESS_WRAP, 3, 2}, {"border", D3DTADDRESS_BORDER, 2, 2}};
  const uint32_t border = 0xFF102030u;
  auto texel = [](UINT x, UINT y) {
    return 0xFF000000u | (40 + 70 * x) << 16 | (200 - 90 * y) << 8 | (x * 50 + y * 120);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make2D(8, 2);
    IDirect3DDevice9* d = t.device.get();
    auto tex =
        makeTexture(d, c.width, c.height, 1, [&](UINT, UINT x, UINT y) { return texel(x, y); });
    d->SetTexture(0, tex.get());
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, border);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    const auto q = quadList(-0.5f, -0.5f, 7.5f, 1.5f, 0xFFFFFFFFu, -0.25f, -0.25f, 1.25f, 1.25f);
    ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
    // The texel at index i of a side of `size` texels, or -1 for the border.
    auto index = [&](int i, int size) {
      if (i >= 0 && i < size) return i;
      if (c.address == D3DTADDRESS_CLAMP) return i < 0 ? 0 : size - 1;
      if (c.address == D3DTADDRESS_WRAP) return ((i % size) + size) % size;
      return -1;
    };
    auto at = [&](int x, int y) {
      const int i = index(x, int(c.width)), j = index(y, int(c.height));
      return i < 0 || j < 0 ? border : texel(UINT(i), UINT(j));
    };
    for (UINT py = 0; py < 2; ++py) {
      for (UINT px = 0; px < 8; ++px) {
        const double u = -0.25 + (px + 0.5) * 1.5 / 8, v = -0.25 + (py + 0.5) * 1.5 / 2;
        const int fx = int(std::floor((u * c.width - 0.5) * 256));
        const int fy = int(std::floor((v * c.height - 0.5) * 256));
        const int x0 = fx >> 8, y0 = fy >> 8;
        const uint32_t expected =
            bilerpArgb(at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1),
                       uint32_t(fx & 255), uint32_t(fy & 255));
        EXPECT_EQ(pixelAt(target(d), px, py), expected | 0xFF000000u) << px << ", " << py;
      }
    }
  }
}

// Level i of an 8 x 8 texture is filled with colour i; the quad's size decides the level.
struct MipCase {
  const char* name;
  float size;  // quad side in pixels (texture coordinates 0..1)
  DWORD mipFilter;
  float bias;
  DWORD maxLevel;
  UINT expectedLevel;
};

TEST(D3dSampler, MipLevelFollowsTheScreenSize) {
  const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  const MipCase cases[] = {
      {"magnified", 16, D3DTEXF_POINT, 0, 0, 0},
      {"one to one", 8, D3DTEXF_POINT, 0, 0, 0},
      {"half", 4, D3DTEXF_POINT, 0, 0, 1},
      {"quarter", 2, D3DTEXF_POINT, 0, 0, 2},
      {"half, bias -1", 4, D3DTEXF_POINT, -1.0f, 0, 0},
      {"one to one, bias +2", 8, D3DTEXF_POINT, 2.0f, 0, 2},
      {"half, no mip filter", 4, D3DTEXF_NONE, 0, 0, 0},
      {"one to one, max level 2", 8, D3DTEXF_POINT, 0, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make2D(16, 16);
    IDirect3DDevice9* d = t.device.get();
    auto tex = makeTexture(d, 8, 8, 4, [&](UINT l, UINT, UINT) { return colours[l]; });
    d->SetTexture(0, tex.get());
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
    d->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, floatBits(c.bias));
    d->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxLevel);
    const auto q = quadList(-0.5f, -0.5f, c.size - 0.5f, c.size - 0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
    EXPECT_EQ(pixelAt(target(d), 0, 0), colours[c.expectedLevel]);
  }
}

TEST(D3dSampler, UnboundStageReadsOpaqueWhite) {
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  // Default stage 0: texture x diffuse for colour and alpha; nothing bound.
  const auto q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0x80FF8000u);
  ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
  // The X8R8G8B8 back buffer reads back opaque; the colour is the diffuse one, unchanged.
  EXPECT_EQ(pixelAt(target(d), 2, 2), 0xFFFF8000u);
}

TEST(D3dSampler, StagesCombineTextureCurrentAndDiffuse) {
  constexpr uint32_t kYellow = 0xFF808000u, kWhite = 0xFFFFFFFFu;
  struct Case {
    const char* name;
    DWORD op0, arg01, arg02, op1, arg11, arg12;
    uint32_t diffuse;
    uint32_t expected;
  } cases[] = {
      {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0, kYellow,
       0xFF402000u},
      {"add saturates", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0, kYellow,
       0xFFFFC040u},
      {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0,
       kYellow, 0xFF804040u},
      {"second stage adds diffuse to current", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       D3DTOP_ADD, D3DTA_CURRENT, D3DTA_DIFFUSE, kYellow, 0xFFFFC040u},
      // White arguments, which leave a modulation its other argument and saturate an addition.
      {"texture by white", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0,
       kWhite, 0xFF804040u},
      {"white by texture", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_DISABLE, 0, 0,
       kWhite, 0xFF804040u},
      {"texture plus white", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0, kWhite,
       kWhite},
      {"current by white", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE,
       D3DTA_DIFFUSE, D3DTA_CURRENT, kWhite, 0xFF804040u},
      {"white current by the second texture", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE, kWhite, 0xFF804040u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make2D(2, 2);
    IDirect3DDevice9* d = t.device.get();
    auto tex = makeTexture(d, 1, 1, 1, [](UINT, UINT, UINT) { return 0xFF804040u; });
    d->SetTexture(0, tex.get());
    d->SetTexture(1, tex.get());
    d->SetTextureStageState(0, D3DTSS_COLOROP, c.op0);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg01);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg02);
    d->SetTextureStageState(1, D3DTSS_COLOROP, c.op1);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, c.arg11);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, c.arg12);
    const auto q = quadList(-0.5f, -0.5f, 1.5f, 1.5f, c.diffuse);
    ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
    EXPECT_EQ(pixelAt(target(d), 1, 1), c.expected);
  }
}

// A modulation by a diffuse colour of 255 in the channels that are kept leaves the texture's
// channels; any channel below 255, or a kept alpha below it, scales by the formula.
TEST(D3dSampler, ModulationByWhiteChannelsKeepsTheTexture) {
  constexpr uint32_t kTexel = 0xC0804040u;
  struct Case {
    const char* name;
    DWORD alphaOp, alphaArg1, alphaArg2;
    uint32_t diffuse;
    uint32_t expected;
  } cases[] = {
      {"both by white", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFFFFFFFu, kTexel},
      {"alpha by half", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80FFFFFFu, 0x60804040u},
      {"alpha of the diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80FFFFFFu,
       0x80804040u},
      {"alpha of the texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80FFFFFFu,
       kTexel},
      {"colour by nearly white", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, 0xFFFEFEFEu,
       0xC07F4040u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make2D(2, 2);
    IDirect3DDevice9* d = t.device.get();
    // A target that keeps the alpha.
    auto rt = makeRenderTexture(d, 2, 2);
    d->SetRenderTarget(0, levelZero(rt.get()).get());
    auto tex = makeTexture(d, 1, 1, 1, [](UINT, UINT, UINT) { return kTexel; });
    d->SetTexture(0, tex.get());
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alphaArg2);
    const auto q = quadList(-0.5f, -0.5f, 1.5f, 1.5f, c.diffuse);
    ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
    EXPECT_EQ(pixelAt(target(d), 1, 1), c.expected);
  }
}

TEST(D3dSampler, UnsupportedStatesAreRefused) {
  auto t = make2D(2, 2);
  IDirect3DDevice9* d = t.device.get();
  auto tex = makeTexture(d, 1, 1, 1, [](UINT, UINT, UINT) { return 0xFFFFFFFFu; });
  d->SetTexture(0, tex.get());
  const auto q = quadList(-0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFFu);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  EXPECT_EQ(drawList(d, q.data(), 2), D3DERR_UNSUPPORTEDCOLOROPERATION);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  EXPECT_EQ(drawList(d, q.data(), 2), D3DERR_UNSUPPORTEDTEXTUREFILTER);
  EXPECT_EQ(pixelAt(target(d), 0, 0), 0xFF000000u);  // refused draws leave no pixel
}

// A span of one of the span tests: a level of width x height texels, addressed by the modes,
// stepped from (x, y) by (dx, dy) a pixel, in 1/65536 texel from the centre of texel (0, 0) for
// linear filtering and from its corner for point sampling.
struct SpanCase {
  const char* name;
  uint32_t width, height;
  DWORD addressU, addressV;
  int64_t x, dx, y, dy;
};
constexpr int64_t kSpanTexel = 65536;
constexpr uint32_t kSpanBorder = 0xFF102030u;
constexpr uint32_t kSpanCount = 24;

uint32_t spanTexel(uint32_t x, uint32_t y) {
  return 0x80000000u | (40 + 25 * x) << 16 | (200 - 50 * y) << 8 | (x * 20 + y * 60);
}

// The column or row a texel index reads under the address mode, -1 for the border.
int64_t addressedIndex(int64_t i, uint32_t size, DWORD mode) {
  if (i >= 0 && i < int64_t(size)) return i;
  if (mode == D3DTADDRESS_CLAMP) return i < 0 ? 0 : int64_t(size) - 1;
  if (mode == D3DTADDRESS_WRAP) return ((i % size) + size) % size;
  return -1;
}

// A one-level texture of spanTexel colours, width x height in rows three texels longer (filled
// with another colour), into `texels`, and a sampler of it with the address modes and the filter.
SamplerSetup spanSampler(std::vector<uint32_t>& texels, uint32_t width, uint32_t height,
                         DWORD addressU, DWORD addressV, DWORD filter) {
  const uint32_t pitch = width + 3;
  texels.assign(size_t(pitch) * height, 0xDEADBEEFu);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) texels[y * pitch + x] = spanTexel(x, y);
  }
  SamplerSetup s;
  s.bound = true;
  s.levelCount = 1;
  s.levels[0] = TexelLevel{texels.data(), pitch, width, height};
  s.addressU = addressU;
  s.addressV = addressV;
  s.border = kSpanBorder;
  s.magFilter = s.minFilter = filter;
  const bool powers = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
  s.wrapMasked = addressU == D3DTADDRESS_WRAP && addressV == D3DTADDRESS_WRAP && powers;
  s.clamped = addressU == D3DTADDRESS_CLAMP && addressV == D3DTADDRESS_CLAMP;
  return s;
}

// Samples the case's span with the filter at texture coordinates (u0, v0) stepped by (du, dv),
// on every SIMD level, with all pixels live and with runs of dead pixels inside and outside the
// texture, in rows wider than the level as a surface's may be; expected(px, py) is the colour
// of a live pixel at the fixed-point position (px, py). A dead pixel keeps what was there. Each
// span is sampled as a prepared sampler's too (a serial of its own), whose magnified rows are
// kept: the first span keeps them, the others, dead pixels among them, take them.
template <typename Expected>
void checkSpan(const SpanCase& c, DWORD filter, float u0, float du, float v0, float dv,
               Expected expected) {
  SCOPED_TRACE(c.name);
  uint8_t allLive[kSpanCount], someLive[kSpanCount];
  for (uint32_t i = 0; i < kSpanCount; ++i) {
    allLive[i] = 1;
    someLive[i] = uint8_t(i % 5 != 1 && (i < 9 || i > 12));
  }
  std::vector<uint32_t> texels;
  SamplerSetup s = spanSampler(texels, c.width, c.height, c.addressU, c.addressV, filter);
  static uint64_t serials = uint64_t(1) << 48;
  const uint64_t serial = ++serials;
  const std::vector<SimdLevel> levels = simdLevels();
  for (const SimdLevel simd : levels) {
    for (const uint8_t* live : {allLive, someLive}) {
      for (const uint64_t kept : {uint64_t(0), serial}) {
        SCOPED_TRACE(::testing::Message()
                     << "simd " << int(simd) << (live == allLive ? ", all live" : ", some live")
                     << ", serial " << kept);
        s.simd = simd;
        s.serial = kept;
        uint32_t out[kSpanCount];
        std::fill(out, out + kSpanCount, 0x01020304u);
        sampleSpanLinear(s, u0, du, v0, dv, 0.0f, live, kSpanCount, out);
        for (uint32_t i = 0; i < kSpanCount; ++i) {
          const uint32_t want =
              live[i] ? expected(c.x + int64_t(i) * c.dx, c.y + int64_t(i) * c.dy) : 0x01020304u;
          EXPECT_EQ(out[i], want) << "pixel " << i;
        }
      }
    }
  }
}

// Linear spans stepped in fixed point (1/65536 texel) against the filter's formula: each pixel
// reads the four texels around its position, addressed by mode, weighed in 1/256. The cases
// put spans exactly one texel a pixel apart on texel centres (where the filter's weights are
// zero), starting off the texture on either side, beside spans whose weights or steps are just
// off those, on levels whose sides are and are not powers of two.
TEST(D3dSampler, SteppedSpansFollowTheFilterFormula) {
  constexpr int64_t kT = kSpanTexel;
  const SpanCase cases[] = {
      {"on centres, clamp", 8, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, -5 * kT, kT, kT, 0},
      {"on centres, wrap", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, -5 * kT, kT, 6 * kT, 0},
      {"on centres, border", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, -5 * kT, kT, 2 * kT, 0},
      {"on centres, border row", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, -5 * kT, kT, -kT, 0},
      {"on centres, wrap and clamp", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, -9 * kT, kT, 7 * kT,
       0},
      {"on centres, clamp and border", 8, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER, -3 * kT, kT,
       3 * kT, 0},
      {"on centres, wrap, six wide", 6, 3, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, -7 * kT, kT, 4 * kT,
       0},
      {"inside only", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, 2 * kT, kT, kT, 0},
      {"below a 1/256 step off the centre", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER,
       -5 * kT + 255, kT, kT + 255, 0},
      {"a 1/256 step right of the centres", 8, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
       -5 * kT + 256, kT, kT, 0},
      {"a 1/256 step left of the centres", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, -5 * kT - 256,
       kT, kT, 0},
      {"a 1/256 step below the centres", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, -5 * kT, kT,
       kT + 256, 0},
      {"a 1/256 step above the centres", 8, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, -5 * kT, kT,
       kT - 256, 0},
      {"steps just over a texel", 8, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, -5 * kT, kT + 256, kT,
       0},
      {"steps just under a texel", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, -5 * kT, kT - 256, kT,
       0},
      {"half a texel off both ways", 8, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, -5 * kT + kT / 2,
       kT, kT + kT / 2, 0},
      {"half a texel off, last row wraps", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
       -5 * kT + kT / 2, kT, 3 * kT + kT / 2, 0},
      {"half a texel off, last row by the border", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER,
       -5 * kT + kT / 2, kT, 3 * kT + kT / 2, 0},
      {"half a texel off, six wide", 6, 3, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, -7 * kT + kT / 4,
       kT, kT + kT / 2, 0},
      {"steps down the rows too", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, -5 * kT, kT, 0, kT / 8},
      // Rows magnified and minified, across both edges of the level, both ways along the row.
      {"a third of a texel a pixel, clamp", 6, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
       -2 * kT + 123, kT / 3 + 5, kT + 999, 0},
      {"a third of a texel a pixel, wrap, six wide", 6, 3, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
       -2 * kT + 123, kT / 3 + 5, 2 * kT + 40000, 0},
      {"a third of a texel a pixel, border", 6, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER,
       -2 * kT + 123, kT / 3 + 5, 2 * kT + 4000, 0},
      {"a third of a texel a pixel, border row", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, -kT,
       kT / 3, 3 * kT + 300, 0},
      {"a quarter texel a pixel, clamped below the rows", 8, 4, D3DTADDRESS_CLAMP,
       D3DTADDRESS_CLAMP, kT + 700, kT / 4, 5 * kT + 700, 0},
      // Inside the level up to the last pixel, which lies on the last column's centre, a hair
      // past it or a hair before it.
      {"a quarter texel a pixel, the last on the last centre", 8, 4, D3DTADDRESS_BORDER,
       D3DTADDRESS_BORDER, kT + kT / 4, kT / 4, kT + 0x4000, 0},
      {"a quarter texel a pixel, the last just past the last centre, clamp", 8, 4,
       D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, kT + kT / 4 + 256, kT / 4, kT + 0x4000, 0},
      {"a quarter texel a pixel, the last just past the last centre, border", 8, 4,
       D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, kT + kT / 4 + 256, kT / 4, kT + 0x4000, 0},
      {"a quarter texel a pixel, the last just before the last centre", 8, 4, D3DTADDRESS_WRAP,
       D3DTADDRESS_WRAP, kT + kT / 4 - 256, kT / 4, kT + 0x4000, 0},
      // Off both edges, with an odd number of pixels before the inside ones and inside.
      {"a fifth of a texel a pixel, clamp, four wide", 4, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
       -kT + 3000, kT / 5, kT + 40000, 0},
      {"a fifth of a texel a pixel, clamp and wrap", 4, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP,
       -kT + 3000, kT / 5, -kT + 100, 0},
      {"a quarter texel a pixel, wrap and clamp", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP,
       -3 * kT + 64, kT / 4, -kT + 200, 0},
      {"half a texel a pixel leftwards, wrap", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
       9 * kT + 300, -(kT / 2) - 3, 2 * kT + 128, 0},
      {"two texels a pixel, clamp and border", 8, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER,
       -3 * kT + 5, 2 * kT + 9, kT + 17, 0},
      // Whole texels a pixel (a reduction by a whole factor): every pixel weighs across by the
      // same fraction. Beside them, steps a 1/256 and a 1/65536 texel over four, whose fraction
      // across changes along the span (the 1/65536 one from pixel 8 on).
      {"two texels a pixel, from the left of a wide level", 64, 4, D3DTADDRESS_CLAMP,
       D3DTADDRESS_CLAMP, -3 * kT + 200, 2 * kT, kT + 100, 0},
      {"four texels a pixel, wrap, a hundred wide", 100, 3, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
       5 * kT + 0x80F8, 4 * kT, kT + 0x4000, 0},
      {"four texels a pixel on the columns", 100, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, kT,
       4 * kT, 2 * kT + 0x9000, 0},
      {"four texels and a 1/256 a pixel", 100, 3, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
       5 * kT + 0x80F8, 4 * kT + 256, kT + 0x4000, 0},
      {"four texels and a 1/65536 a pixel", 100, 3, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
       5 * kT + 0x80F8, 4 * kT + 1, kT + 0x4000, 0},
      // Exactly a half and a quarter of a texel a pixel (an enlargement by a whole factor), the
      // first pixel at the start of a column's run or in its middle, off the level's left side
      // and up to its right one; beside them, steps a 1/65536 texel longer, whose fractions
      // across drift off the first column's: from 10/256 to 11/256 at pixel 8 (pixel 4 for the
      // half), where the red step of spanTexel (25 a column) gains one.
      {"a quarter texel a pixel exactly, from off the left", 64, 4, D3DTADDRESS_CLAMP,
       D3DTADDRESS_CLAMP, -kT + 0x3000, kT / 4, kT + 0x7000, 0},
      {"a quarter texel a pixel exactly, from a column's middle", 64, 4, D3DTADDRESS_WRAP,
       D3DTADDRESS_WRAP, 7 * kT + 0xA000, kT / 4, 2 * kT + 0x1234, 0},
      {"a quarter texel a pixel exactly, up to the right edge", 16, 4, D3DTADDRESS_CLAMP,
       D3DTADDRESS_CLAMP, 10 * kT + 0x2000, kT / 4, kT + 0xC000, 0},
      {"half a texel a pixel exactly, border", 64, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER,
       3 * kT + 0x2100, kT / 2, kT + 0x8000, 0},
      {"half a texel a pixel exactly, from a column's middle", 64, 3, D3DTADDRESS_WRAP,
       D3DTADDRESS_CLAMP, 3 * kT + 0xC100, kT / 2, kT + 0x0100, 0},
      {"a quarter and a 1/65536 texel a pixel", 64, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
       7 * kT + 0x0AF8, kT / 4 + 1, 2 * kT + 0x1234, 0},
      {"a half and a 1/65536 texel a pixel", 64, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
       7 * kT + 0x0AFC, kT / 2 + 1, 2 * kT + 0x1234, 0},
  };
  for (const SpanCase& c : cases) {
    // Coordinates whose texel positions are the case's: u = (x + 0.5) / width.
    const double w = c.width, h = c.height;
    const float u0 = float((double(c.x) / kT + 0.5) / w), du = float(double(c.dx) / kT / w);
    const float v0 = float((double(c.y) / kT + 0.5) / h), dv = float(double(c.dy) / kT / h);
    auto at = [&](int64_t x, int64_t y) {
      const int64_t i = addressedIndex(x, c.width, c.addressU);
      const int64_t j = addressedIndex(y, c.height, c.addressV);
      return i < 0 || j < 0 ? kSpanBorder : spanTexel(uint32_t(i), uint32_t(j));
    };
    checkSpan(c, D3DTEXF_LINEAR, u0, du, v0, dv, [&](int64_t px, int64_t py) {
      const int64_t x0 = px >> 16, y0 = py >> 16;
      return bilerpArgb(at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1),
                        uint32_t(px >> 8) & 255, uint32_t(py >> 8) & 255);
    });
  }
}

// A span's first position and its steps in 1/65536 texel are rounded half away from zero: each
// case puts a position or a step (given here in halves of a step) on such a half, where the
// other rounding moves a pixel's weight across a 1/256 step or onto the next texel; positive
// and negative, along and down the texel rows.
TEST(D3dSampler, SteppedSpansRoundHalvesAwayFromZero) {
  constexpr int64_t kT = kSpanTexel;
  struct Halves {
    const char* name;
    DWORD address;
    int64_t x2, dx2, y2, dy2;  // twice the position and the steps
  };
  const Halves cases[] = {
      {"a negative position across a texel", D3DTADDRESS_CLAMP, -10 * kT - 1, 2 * kT, 2 * kT, 0},
      {"a positive position across a weight", D3DTADDRESS_WRAP, -10 * kT, 2 * kT, 2 * kT + 511, 0},
      {"a negative position down the rows", D3DTADDRESS_BORDER, -4 * kT, 2 * kT, -513, 0},
      {"a step just over a texel", D3DTADDRESS_WRAP, -10 * kT - 2, 2 * kT + 1, 2 * kT, 0},
      {"a step leftwards", D3DTADDRESS_CLAMP, 18 * kT, -kT - 1, 2 * kT, 0},
      {"a step up the rows", D3DTADDRESS_WRAP, -10 * kT, 2 * kT, 2 * kT, -1},
      {"a step down the rows", D3DTADDRESS_BORDER, -10 * kT, 2 * kT, 2 * kT - 2, 1},
  };
  // Half away from zero, from twice the value.
  const auto rounded = [](int64_t twice) {
    return twice >= 0 ? (twice + 1) / 2 : -((1 - twice) / 2);
  };
  for (const Halves& h : cases) {
    const SpanCase c{
        h.name,        8, 4, h.address, h.address, rounded(h.x2), rounded(h.dx2), rounded(h.y2),
        rounded(h.dy2)};
    // u = (x + 0.5) / width with x on the half: exact in a float (a multiple of 2^-20).
    const float u0 = float((double(h.x2) / (2 * kT) + 0.5) / 8.0),
                du = float(double(h.dx2) / (2 * kT) / 8.0);
    const float v0 = float((double(h.y2) / (2 * kT) + 0.5) / 4.0),
                dv = float(double(h.dy2) / (2 * kT) / 4.0);
    ASSERT_EQ((double(u0) * 8.0 - 0.5) * kT, double(h.x2) / 2.0) << h.name;
    ASSERT_EQ((double(v0) * 4.0 - 0.5) * kT, double(h.y2) / 2.0) << h.name;
    auto at = [&](int64_t x, int64_t y) {
      const int64_t i = addressedIndex(x, 8, h.address), j = addressedIndex(y, 4, h.address);
      return i < 0 || j < 0 ? kSpanBorder : spanTexel(uint32_t(i), uint32_t(j));
    };
    checkSpan(c, D3DTEXF_LINEAR, u0, du, v0, dv, [&](int64_t px, int64_t py) {
      const int64_t x0 = px >> 16, y0 = py >> 16;
      return bilerpArgb(at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1),
                        uint32_t(px >> 8) & 255, uint32_t(py >> 8) & 255);
    });
  }
}

// The rows of a span sampled together (sampleRowsLinear, as a draw's upright quads are) against
// the filter's formula: rows stepping a fraction of a texel and several texels along the texel
// rows, clamped, wrapped and bordered, starting off the level's left side and running past its
// right one (where a clamped row repeats its edge texels), some starting further along than
// others, with runs of dead pixels; rows above and below the level by the border, which the rows'
// own path hands back to the general one.
// Short spans enlarged two and four times exactly that lie wholly before the level's left side,
// of odd lengths: the last pixel (at texel -1 and a fraction, past the first of its column) is
// addressed as the others are, never read from the row's column -1 (the row above's filler).
TEST(D3dSampler, ShortEnlargedSpansBeforeTheLevelAreAddressed) {
  constexpr int64_t kT = kSpanTexel;
  struct Case {
    uint32_t count;
    int64_t dx;
    DWORD address;
  };
  const Case cases[] = {
      {1, kT / 4, D3DTADDRESS_CLAMP},  {3, kT / 4, D3DTADDRESS_CLAMP},
      {5, kT / 4, D3DTADDRESS_BORDER}, {3, kT / 2, D3DTADDRESS_WRAP},
      {1, kT / 2, D3DTADDRESS_CLAMP},
  };
  constexpr uint32_t kWidth = 16, kHeight = 4;
  const int64_t y = 2 * kT + 0x5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " pixels, step " << c.dx);
    // The last pixel at -1 + 3/4 texel.
    const int64_t x = -kT + 0xC000 - int64_t(c.count - 1) * c.dx;
    std::vector<uint32_t> texels;
    SamplerSetup s = spanSampler(texels, kWidth, kHeight, c.address, c.address, D3DTEXF_LINEAR);
    const auto at = [&](int64_t i, int64_t j) {
      const int64_t a = addressedIndex(i, kWidth, c.address);
      const int64_t b = addressedIndex(j, kHeight, c.address);
      return a < 0 || b < 0 ? kSpanBorder : spanTexel(uint32_t(a), uint32_t(b));
    };
    const float u0 = float((double(x) / kT + 0.5) / kWidth), du = float(double(c.dx) / kT / kWidth);
    const float v0 = float((double(y) / kT + 0.5) / kHeight);
    for (const SimdLevel simd : simdLevels()) {
      s.simd = simd;
      uint8_t live[8];
      std::fill(live, live + 8, uint8_t(1));
      uint32_t out[8] = {};
      sampleSpanLinear(s, u0, du, v0, 0.0f, 0.0f, live, c.count, out);
      for (uint32_t i = 0; i < c.count; ++i) {
        const int64_t px = x + int64_t(i) * c.dx, x0 = px >> 16, y0 = y >> 16;
        EXPECT_EQ(out[i], bilerpArgb(at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1),
                                     uint32_t(px >> 8) & 255, uint32_t(y >> 8) & 255))
            << "simd " << int(simd) << ", pixel " << i;
      }
    }
  }
}

TEST(D3dSampler, RowsSampledTogetherFollowTheFilterFormula) {
  constexpr int64_t kT = kSpanTexel;
  constexpr uint32_t kRows = 4, kCount = 24;
  struct RowsCase {
    const char* name;
    uint32_t width, height;
    DWORD addressU, addressV;
    int64_t x, dx;
    int64_t y[kRows];
  };
  const RowsCase cases[] = {
      {"a fifth of a texel a pixel, clamp",
       4,
       4,
       D3DTADDRESS_CLAMP,
       D3DTADDRESS_CLAMP,
       -kT + 3000,
       kT / 5,
       {kT + 40000, kT + 60000, 2 * kT + 1000, 2 * kT + 33000}},
      {"a third of a texel a pixel, clamp, rows past the top and bottom",
       6,
       4,
       D3DTADDRESS_CLAMP,
       D3DTADDRESS_CLAMP,
       -2 * kT + 123,
       kT / 3 + 5,
       {-kT + 7, 999, 2 * kT + 30000, 4 * kT + 5}},
      {"a quarter texel a pixel, clamp, bordered rows",
       8,
       4,
       D3DTADDRESS_CLAMP,
       D3DTADDRESS_BORDER,
       -3 * kT + 64,
       kT / 4,
       {-kT - 300, kT + 200, 3 * kT + 500, 5 * kT}},
      {"a quarter texel a pixel, wrap",
       8,
       4,
       D3DTADDRESS_WRAP,
       D3DTADDRESS_WRAP,
       -3 * kT + 64,
       kT / 4,
       {-kT + 9000, kT + 200, 3 * kT + 500, 6 * kT + 77}},
      {"a texel a pixel, clamp",
       8,
       4,
       D3DTADDRESS_CLAMP,
       D3DTADDRESS_CLAMP,
       -5 * kT,
       kT,
       {kT, 2 * kT + 128, 2 * kT + 129, 3 * kT}},
      {"two texels a pixel, clamp and border",
       8,
       4,
       D3DTADDRESS_CLAMP,
       D3DTADDRESS_BORDER,
       -3 * kT + 5,
       2 * kT + 9,
       {kT + 17, -kT + 1000, 2 * kT, 3 * kT + 9000}},
      // Whole texels along and down: the texels as they lie in the rows inside.
      {"a texel a pixel on texel centres, clamp",
       8,
       4,
       D3DTADDRESS_CLAMP,
       D3DTADDRESS_CLAMP,
       0,
       kT,
       {0, kT, 2 * kT, 3 * kT}},
      // Enlarged exactly two and four times, from the level's first column on.
      {"half a texel a pixel, clamp",
       8,
       4,
       D3DTADDRESS_CLAMP,
       D3DTADDRESS_CLAMP,
       kT / 4,
       kT / 2,
       {kT / 4, kT + 3000, 2 * kT + 60000, 3 * kT}},
      {"a quarter texel a pixel from the first column, clamp",
       8,
       4,
       D3DTADDRESS_CLAMP,
       D3DTADDRESS_CLAMP,
       kT / 8,
       kT / 4,
       {kT / 8, kT + 3000, 2 * kT + 60000, 3 * kT}},
  };
  // Row r starts `skip` pixels along from the case's x, `count` pixels from `begin`.
  const struct {
    uint32_t begin, skip, count;
  } shapes[kRows] = {{0, 0, kCount}, {24, 0, 23}, {48, 3, 17}, {72, 1, kCount}};
  uint8_t live[kRows * kCount];
  for (uint32_t i = 0; i < kRows * kCount; ++i) {
    live[i] = uint8_t(i % 7 != 2 && (i < 30 || i > 34) && (i < 53 || i > 60));
  }
  // Row 3 wholly live, so that the loops over whole groups take it.
  std::fill(live + shapes[3].begin, live + shapes[3].begin + kCount, uint8_t(1));
  // Each read's word as it is, with the alpha replaced, and with the alpha times a factor
  // (rounded to the nearest: a x b / 255 is never half way between two whole numbers).
  const AlphaStep steps[] = {{}, {AlphaStep::kReplace, 0x5A}, {AlphaStep::kTimes, 0x9C}};
  const auto stepped = [](const AlphaStep& step, uint32_t word) {
    switch (step.kind) {
      case AlphaStep::kReplace:
        return (word & 0x00FFFFFFu) | step.alpha << 24;
      case AlphaStep::kTimes:
        return (word & 0x00FFFFFFu) | ((word >> 24) * step.alpha + 127) / 255 << 24;
      default:
        return word;
    }
  };
  const std::vector<SimdLevel> levels = simdLevels();
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> texels;
    SamplerSetup s = spanSampler(texels, c.width, c.height, c.addressU, c.addressV, D3DTEXF_LINEAR);
    // Coordinates whose texel positions are the case's: u = (x + 0.5) / width.
    const double w = c.width, h = c.height;
    LinearRow rows[kRows];
    for (uint32_t r = 0; r < kRows; ++r) {
      const int64_t x = c.x + int64_t(shapes[r].skip) * c.dx;
      rows[r] = {float((double(x) / kT + 0.5) / w), float((double(c.y[r]) / kT + 0.5) / h),
                 shapes[r].begin, shapes[r].count};
    }
    const float du = float(double(c.dx) / kT / w);
    const auto at = [&](int64_t x, int64_t y) {
      const int64_t i = addressedIndex(x, c.width, c.addressU);
      const int64_t j = addressedIndex(y, c.height, c.addressV);
      return i < 0 || j < 0 ? kSpanBorder : spanTexel(uint32_t(i), uint32_t(j));
    };
    for (const SimdLevel simd : levels) {
      for (const AlphaStep& step : steps) {
        SCOPED_TRACE(::testing::Message()
                     << "simd " << int(simd) << ", alpha step " << int(step.kind));
        s.simd = simd;
        uint32_t out[kRows * kCount];
        std::fill(std::begin(out), std::end(out), 0x01020304u);
        sampleRowsLinear(s, rows, kRows, du, 0.0f, 0.0f, live, out, step);
        for (uint32_t r = 0; r < kRows; ++r) {
          for (uint32_t i = 0; i < kCount; ++i) {
            const uint32_t k = shapes[r].begin + i;
            const bool read = i < shapes[r].count && live[k];
            // A dead pixel's word may take the step; outside the rows nothing is written.
            if (!read && step.kind != AlphaStep::kKeep && k < shapes[r].begin + shapes[r].count) {
              continue;
            }
            uint32_t want = 0x01020304u;
            if (read) {
              const int64_t px = c.x + int64_t(shapes[r].skip + i) * c.dx, py = c.y[r];
              const int64_t x0 = px >> 16, y0 = py >> 16;
              want = stepped(
                  step, bilerpArgb(at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1),
                                   uint32_t(px >> 8) & 255, uint32_t(py >> 8) & 255));
            }
            EXPECT_EQ(out[k], want) << "row " << r << ", pixel " << i;
          }
        }
      }
    }
  }
}

// Point-sampled spans stepped in fixed point against the filter's formula: pixel i reads the
// texel under its position, addressed by mode. Spans one texel a pixel along a row (where the
// row's texels are read as they lie) start off the texture on either side, on rows inside and
// outside it, on levels whose sides are not multiples of four; beside them spans a hair off a
// texel boundary, and spans whose steps along or down the texture are one unit off a texel,
// which cross a column or row boundary within the span.
TEST(D3dSampler, PointSpansFollowTheTexelUnderEachPixel) {
  constexpr int64_t kT = kSpanTexel, kC = kT / 2;
  const SpanCase cases[] = {
      {"a texel a pixel, clamp", 8, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, -5 * kT, kT, kT, 0},
      {"a texel a pixel, wrap", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, -5 * kT, kT, 6 * kT, 0},
      {"a texel a pixel, border", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, -5 * kT, kT, 2 * kT,
       0},
      {"a texel a pixel, border row", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, -5 * kT, kT, -1,
       0},
      {"a texel a pixel, clamped row below", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_CLAMP, -3 * kT,
       kT, 9 * kT, 0},
      {"a texel a pixel, six wide", 6, 3, D3DTADDRESS_WRAP, D3DTADDRESS_BORDER, -7 * kT + kC, kT,
       kT + kC, 0},
      {"a texel a pixel, five wide", 5, 3, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, -2 * kT + kC, kT,
       4 * kT + kC, 0},
      {"inside only", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, 2 * kT, kT, kT, 0},
      {"past the right edge from the start", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, 9 * kT,
       kT, kT, 0},
      {"a hair left of a column", 8, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, -5 * kT - 1, kT, kT,
       0},
      {"a hair above a row", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, -5 * kT, kT, 2 * kT - 1, 0},
      {"steps a unit over a texel", 8, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, -kT - 10, kT + 1,
       kT, 0},
      {"steps a unit under a texel", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, -kT + 5, kT - 1, kT,
       0},
      {"steps a unit down the rows", 8, 4, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, -5 * kT, kT,
       2 * kT - 5, 1},
      {"steps a unit up the rows", 8, 4, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, -5 * kT, kT,
       2 * kT + 3, -1},
      {"a texel a pixel leftwards", 8, 4, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, 12 * kT, -kT, kT, 0},
  };
  for (const SpanCase& c : cases) {
    const double w = c.width, h = c.height;
    const float u0 = float(double(c.x) / kT / w), du = float(double(c.dx) / kT / w);
    const float v0 = float(double(c.y) / kT / h), dv = float(double(c.dy) / kT / h);
    checkSpan(c, D3DTEXF_POINT, u0, du, v0, dv, [&](int64_t px, int64_t py) {
      const int64_t x = addressedIndex(px >> 16, c.width, c.addressU);
      const int64_t y = addressedIndex(py >> 16, c.height, c.addressV);
      return x < 0 || y < 0 ? kSpanBorder : spanTexel(uint32_t(x), uint32_t(y));
    });
  }
}

// Spans sampled at computed coordinates (one level, linear, no level of detail) against the
// texture sampled one position at a time: the SSE2 loop finds the positions of four pixels at
// once and must land on the same texels and weights, also for coordinates whose position in
// 1/256 texel lies a hair below a whole number (where the one-at-a-time floor rounds up: within
// 2^-13 of it from 0 on, 2^-14 below 0, which positions of magnitude up to 2048 can be), far
// outside the level, infinite or not a number, under each address mode, with a partial group.
TEST(D3dSampler, SpansAtComputedCoordinatesMatchSingleSamples) {
  std::vector<float> us, vs;
  for (const uint32_t size : {8u, 6u}) {
    for (int k = -2300; k <= 2300; k += 13) {
      const float exact = float((double(k) / 256.0 + 0.5) / size);
      const float below = std::nextafter(exact, -1.0f), above = std::nextafter(exact, 2.0f);
      for (const float u :
           {exact, below, above, std::nextafter(below, -1.0f), std::nextafter(above, 2.0f)}) {
        us.push_back(u);
        vs.push_back(float(k % 97) / 97.0f);
      }
    }
  }
  // Positions exactly on those ties of a level 8 texels wide (n - 2^-13 from 1 on, n - 2^-14 at
  // and below 0: exact in floats for these n), and a float step either side, along u and along v.
  for (const double n : {-1000.0, -600.0, -3.0, 0.0, 1.0, 700.0, 1500.0, 2047.0}) {
    const float tie = float(((n - (n > 0.0 ? 0x1p-13 : 0x1p-14)) / 256.0 + 0.5) / 8.0);
    for (const float x : {tie, std::nextafter(tie, -1.0f), std::nextafter(tie, 2.0f)}) {
      us.push_back(x);
      vs.push_back(0.3f);
      us.push_back(0.3f);
      vs.push_back(x);
    }
  }
  for (const float special : {NAN, INFINITY, -INFINITY, 1e20f, -1e20f, 3.9e6f, -3.9e6f}) {
    us.push_back(special);
    vs.push_back(0.25f);
    us.push_back(0.3f);
    vs.push_back(special);
  }
  us.resize(us.size() / 4 * 4 + 3, 0.7f);  // a partial group at the end
  vs.resize(us.size(), 0.6f);
  const uint32_t border = 0xFF102030u;
  for (const uint32_t width : {8u, 6u}) {
    std::vector<uint32_t> texels(size_t(width + 2) * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0x80000000u | uint32_t(i * 0x0A1B2Cu);
    for (const DWORD mode : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}) {
      SCOPED_TRACE(::testing::Message() << "width " << width << ", mode " << mode);
      SamplerSetup s;
      s.bound = true;
      s.levelCount = 1;
      s.levels[0] = TexelLevel{texels.data(), width + 2, width, 4};
      s.addressU = s.addressV = mode;
      s.border = border;
      s.magFilter = s.minFilter = D3DTEXF_LINEAR;
      s.wrapMasked = mode == D3DTADDRESS_WRAP && (width & (width - 1)) == 0;
      s.clamped = mode == D3DTADDRESS_CLAMP;
      for (size_t first = 0; first < us.size(); first += kMaxSpan) {
        const uint32_t n = uint32_t(std::min<size_t>(kMaxSpan, us.size() - first));
        std::vector<uint8_t> live(n, 1);
        for (uint32_t i = 5; i < n; i += 11) live[i] = 0;
        std::vector<uint32_t> out(n, 0x01020304u);
        s.simd = SimdLevel::Sse2;
        sampleSpan(s, us.data() + first, vs.data() + first, nullptr, 0.0f, live.data(), n,
                   out.data());
        s.simd = SimdLevel::Scalar;
        for (uint32_t i = 0; i < n; ++i) {
          const uint32_t expected =
              live[i] ? sampleTexture(s, us[first + i], vs[first + i], 0.0f) : 0x01020304u;
          EXPECT_EQ(out[i], expected) << "u " << us[first + i] << " v " << vs[first + i];
        }
      }
    }
  }
}

// Neighbouring pixels at computed coordinates, each with its own weights across and down the
// rows, against the filter's formula: pairs of live pixels inside the level are filtered
// together and must keep each pixel's weights and texels apart; pairs reaching past an edge, or
// with a dead pixel, under each address mode. Then the same pixels all at one v, as the reads of
// a pass along a row of the screen are: the one position down the texture above the level,
// inside it, on its last inner row and on its last row; and all at one v but a pixel of the last
// whole group of four, which must be read at its own.
TEST(D3dSampler, NeighboursAtComputedCoordinatesKeepTheirOwnWeights) {
  constexpr uint32_t kSize = 8, kCount = 61;  // an 8 x 8 level, a partial group at the end
  const uint32_t border = 0xFF102030u;
  auto texel = [](uint32_t x, uint32_t y) {
    return 0x80000000u | (40 + 25 * x) << 16 | (200 - 23 * y) << 8 | (x * 20 + y * 9);
  };
  const uint32_t pitch = kSize + 2;
  std::vector<uint32_t> texels(size_t(pitch) * kSize, 0xDEADBEEFu);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) texels[y * pitch + x] = texel(x, y);
  }
  // Positions in 1/256 texel from the centre of texel (0, 0), mostly inside the level, with
  // different weights at every pixel; exact in floats as u = (p / 256 + 0.5) / 8.
  float us[kCount], vs[kCount];
  int32_t px[kCount], py[kCount];
  uint8_t live[kCount];
  for (uint32_t i = 0; i < kCount; ++i) {
    px[i] = int32_t(i * 389 % 2400) - 300;
    py[i] = int32_t((i * 263 + 71) % 2400) - 300;
    us[i] = (float(px[i]) / 256.0f + 0.5f) / float(kSize);
    vs[i] = (float(py[i]) / 256.0f + 0.5f) / float(kSize);
    live[i] = uint8_t(i % 7 != 3);
  }
  // Every pixel at position `row` down the texture (INT32_MIN: each at its own), but pixel
  // kOdd at `odd` (INT32_MIN: at `row` too).
  constexpr uint32_t kOdd = 57;
  const struct {
    int32_t row, odd;
  } rows[] = {{INT32_MIN, INT32_MIN}, {-300, INT32_MIN}, {1000, INT32_MIN},
              {1700, INT32_MIN},      {1900, INT32_MIN}, {1000, 263}};
  for (const auto [row, odd] : rows)
    for (const DWORD mode : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << ", row " << row << ", odd " << odd);
      if (row != INT32_MIN) {
        for (uint32_t i = 0; i < kCount; ++i) {
          py[i] = i == kOdd && odd != INT32_MIN ? odd : row;
          vs[i] = (float(py[i]) / 256.0f + 0.5f) / float(kSize);
        }
      }
      SamplerSetup s;
      s.bound = true;
      s.levelCount = 1;
      s.levels[0] = TexelLevel{texels.data(), pitch, kSize, kSize};
      s.addressU = s.addressV = mode;
      s.border = border;
      s.magFilter = s.minFilter = D3DTEXF_LINEAR;
      s.wrapMasked = mode == D3DTADDRESS_WRAP;
      s.clamped = mode == D3DTADDRESS_CLAMP;
      auto index = [&](int32_t i) -> int32_t {
        if (i >= 0 && i < int32_t(kSize)) return i;
        if (mode == D3DTADDRESS_CLAMP) return i < 0 ? 0 : int32_t(kSize) - 1;
        if (mode == D3DTADDRESS_WRAP) return (i % int32_t(kSize) + int32_t(kSize)) % int32_t(kSize);
        return -1;
      };
      auto at = [&](int32_t x, int32_t y) {
        const int32_t i = index(x), j = index(y);
        return i < 0 || j < 0 ? border : texel(uint32_t(i), uint32_t(j));
      };
      const std::vector<SimdLevel> levels = simdLevels();
      for (const SimdLevel simd : levels) {
        SCOPED_TRACE(::testing::Message() << "simd " << int(simd));
        s.simd = simd;
        uint32_t out[kCount];
        std::fill(out, out + kCount, 0x01020304u);
        sampleSpan(s, us, vs, nullptr, 0.0f, live, kCount, out);
        for (uint32_t i = 0; i < kCount; ++i) {
          const int32_t x0 = px[i] >> 8, y0 = py[i] >> 8;
          const uint32_t expected =
              !live[i] ? 0x01020304u
                       : bilerpArgb(at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1),
                                    uint32_t(px[i] & 255), uint32_t(py[i] & 255));
          EXPECT_EQ(out[i], expected) << "pixel " << i;
        }
      }
    }
}

// Pixels at computed coordinates inside levels of different shapes against the filter's
// formula: a narrow level whose pitch is wider than its rows, and levels whose columns, rows or
// pitch reach 2^15 and more (where a texel's place in memory no longer fits in 16-bit parts),
// each pixel at its own u and v, so a column taken for a row or a pitch taken wrong reads other
// texels.
TEST(D3dSampler, ComputedCoordinatesFindTheirTexelsInLevelsOfEveryShape) {
  struct Shape {
    uint32_t width, height, pitch;
  };
  // Sides of powers of two, so that every position below is exact in floats.
  const Shape shapes[] = {{8, 4, 11}, {32768, 2, 32768}, {2, 32768, 3}, {16, 4, 0x8000}};
  auto texel = [](uint32_t x, uint32_t y) {
    return 0x80000000u | (x * 37 % 256) << 16 | (y * 53 % 256) << 8 | ((x + y) * 11 % 256);
  };
  constexpr uint32_t kCount = 40;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(::testing::Message()
                 << shape.width << " x " << shape.height << ", pitch " << shape.pitch);
    std::vector<uint32_t> texels(size_t(shape.pitch) * shape.height, 0xDEADBEEFu);
    for (uint32_t y = 0; y < shape.height; ++y) {
      for (uint32_t x = 0; x < shape.width; ++x) texels[size_t(y) * shape.pitch + x] = texel(x, y);
    }
    // Positions in 1/256 texel from the centre of texel (0, 0), spread over the level, with the
    // last row and column left for the filter's second texel: u = (p / 256 + 0.5) / size.
    float us[kCount], vs[kCount];
    int32_t px[kCount], py[kCount];
    uint8_t live[kCount];
    for (uint32_t i = 0; i < kCount; ++i) {
      px[i] = int32_t((uint64_t(i) * 7919 * 256 + i * 37) % (uint64_t(shape.width - 1) * 256));
      py[i] = int32_t((uint64_t(i) * 104729 * 256 + i * 91) % (uint64_t(shape.height - 1) * 256));
      us[i] = float((double(px[i]) / 256.0 + 0.5) / shape.width);
      vs[i] = float((double(py[i]) / 256.0 + 0.5) / shape.height);
      live[i] = uint8_t(i % 9 != 4);
    }
    SamplerSetup s;
    s.bound = true;
    s.levelCount = 1;
    s.levels[0] = TexelLevel{texels.data(), shape.pitch, shape.width, shape.height};
    s.addressU = s.addressV = D3DTADDRESS_CLAMP;
    s.magFilter = s.minFilter = D3DTEXF_LINEAR;
    s.clamped = true;
    s.simd = SimdLevel::Sse2;
    uint32_t out[kCount];
    std::fill(out, out + kCount, 0x01020304u);
    sampleSpan(s, us, vs, nullptr, 0.0f, live, kCount, out);
    for (uint32_t i = 0; i < kCount; ++i) {
      const uint32_t x0 = uint32_t(px[i] >> 8), y0 = uint32_t(py[i] >> 8);
      const uint32_t expected = !live[i] ? 0x01020304u
                                         : bilerpArgb(texel(x0, y0), texel(x0 + 1, y0),
                                                      texel(x0, y0 + 1), texel(x0 + 1, y0 + 1),
                                                      uint32_t(px[i] & 255), uint32_t(py[i] & 255));
      EXPECT_EQ(out[i], expected) << "pixel " << i << " at " << px[i] << ", " << py[i];
    }
  }
}

// Groups of four pixels with dead pixels among live ones inside the level, the dead ones at
// coordinates far outside it or not numbers: the live pixels follow the filter's formula, the
// dead ones' words stay as they were, with each pixel at its own v and with all at one v (a pass's
// reads along a row of the screen), found by the sampler or told by the caller.
TEST(D3dSampler, DeadPixelsOutsideTheLevelLeaveTheirGroupsAlone) {
  constexpr uint32_t kSize = 8, kCount = 16;
  auto texel = [](uint32_t x, uint32_t y) {
    return 0x80000000u | (40 + 25 * x) << 16 | (200 - 23 * y) << 8 | (x * 20 + y * 9);
  };
  std::vector<uint32_t> texels(size_t(kSize) * kSize);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) texels[y * kSize + x] = texel(x, y);
  }
  struct Case {
    const char* name;
    uint8_t live[4];
  } cases[] = {{"one dead", {1, 1, 0, 1}},
               {"first dead", {0, 1, 1, 1}},
               {"one live", {0, 0, 0, 1}},
               {"two live apart", {1, 0, 0, 1}}};
  const float outside[] = {NAN, INFINITY, -1e20f, 1e20f, -0.5f, 1.5f, 1.0f, -1.0f / 64.0f};
  for (const Case& c : cases) {
    for (const bool oneV : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (oneV ? ", one v" : ", own v"));
      // Positions in 1/256 texel from the centre of texel (0, 0), all within the level's inner
      // texels; exact in floats as u = (p / 256 + 0.5) / 8.
      float us[kCount], vs[kCount];
      int32_t px[kCount], py[kCount];
      uint8_t live[kCount];
      for (uint32_t i = 0; i < kCount; ++i) {
        px[i] = int32_t(i * 389 % 1780);
        py[i] = oneV ? 901 : int32_t((i * 263 + 71) % 1780);
        live[i] = c.live[i % 4];
        us[i] = (float(px[i]) / 256.0f + 0.5f) / float(kSize);
        vs[i] = (float(py[i]) / 256.0f + 0.5f) / float(kSize);
        if (!live[i]) {
          us[i] = outside[i % std::size(outside)];
          if (!oneV) vs[i] = outside[(i + 3) % std::size(outside)];
        }
      }
      for (const DWORD mode : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}) {
        SamplerSetup s;
        s.bound = true;
        s.levelCount = 1;
        s.levels[0] = TexelLevel{texels.data(), kSize, kSize, kSize};
        s.addressU = s.addressV = mode;
        s.border = 0xFF102030u;
        s.magFilter = s.minFilter = D3DTEXF_LINEAR;
        s.wrapMasked = mode == D3DTADDRESS_WRAP;
        s.clamped = mode == D3DTADDRESS_CLAMP;
        const std::vector<SimdLevel> simds = simdLevels();
        for (const SimdLevel simd : simds) {
          SCOPED_TRACE(::testing::Message() << "mode " << mode << ", simd " << int(simd));
          s.simd = simd;
          uint32_t out[kCount];
          for (uint32_t i = 0; i < kCount; ++i) out[i] = 0x01020300u + i;
          sampleSpan(s, us, vs, nullptr, 0.0f, live, kCount, out);
          for (uint32_t i = 0; i < kCount; ++i) {
            const uint32_t x0 = uint32_t(px[i] >> 8), y0 = uint32_t(py[i] >> 8);
            const uint32_t expected =
                !live[i] ? 0x01020300u + i
                         : bilerpArgb(texel(x0, y0), texel(x0 + 1, y0), texel(x0, y0 + 1),
                                      texel(x0 + 1, y0 + 1), uint32_t(px[i] & 255),
                                      uint32_t(py[i] & 255));
            EXPECT_EQ(out[i], expected) << "pixel " << i;
          }
          if (!oneV) continue;
          // Told that every v is the first, the sampler reads no other: the rest are not numbers
          // here. A run of seven pixels has no group of eight and ends in single pixels.
          float firstV[kCount];
          std::fill(std::begin(firstV), std::end(firstV), NAN);
          firstV[0] = vs[0];
          for (const uint32_t count : {kCount, 7u}) {
            uint32_t told[kCount];
            for (uint32_t i = 0; i < kCount; ++i) told[i] = 0x01020300u + i;
            sampleSpan(s, us, firstV, nullptr, 0.0f, live, count, told, true);
            for (uint32_t i = 0; i < count; ++i) {
              EXPECT_EQ(told[i], out[i]) << "pixel " << i << " of " << count << ", told one v";
            }
          }
        }
      }
    }
  }
}

// A texture of `levels` levels whose texels differ by level, column (the alpha by `alphaStep`
// a column) and row, bound to stage 0 with `address` on both axes over `border`, `mag`
// magnification and linear minification between linear levels.
Ref<IDirect3DTexture9> bindLevelledTexture(IDirect3DDevice9* d, UINT width, UINT height,
                                           UINT levels, uint32_t alphaStep, DWORD address,
                                           DWORD mag, uint32_t border) {
  auto tex = makeTexture(d, width, height, levels, [alphaStep](UINT l, UINT x, UINT y) {
    return (0x30 + alphaStep * x) << 24 | (0x11 * (y + 1)) << 16 | (0x23 * (x + 3)) << 8 | l * 0x55;
  });
  d->SetTexture(0, tex.get());
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
  d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, border);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, mag);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  return tex;
}

// Runs at one v along a row, each pixel a fraction of a texel on from the one before (a pass's
// reads at computed coordinates, as a zoom's taps step), against the texture sampled one
// position at a time. Groups of four live pixels whose texels lie inside the level's rows go
// together until a group that does not, and the run goes on after that group: runs from before
// the level's left edge, into its right edge, broken by a dead pixel and a dead group, by single
// pixels far outside, with a partial group at the end, and a run on the floor's ties (positions
// n - 2^-13 texel / 256 from 1 on, n - 2^-14 below, which round up to n, and a float either side);
// on a pair of rows inside, on the last inner row and on the last row (whose pair reaches past
// the bottom), above the first; with and without the border ring's copy, under each address
// mode, v told to be one value or found so.
TEST(D3dSampler, RunsAtOneVSampleAsSinglePositionsDo) {
  // A width of a power of two, so that the ties' coordinates are exact in floats.
  constexpr UINT kWidth = 16, kHeight = 6;
  struct Run {
    const char* name;
    float first, step;  // pixel i at texel first + step x i (from the first texel's centre)
    uint32_t count;
    std::vector<uint32_t> dead, far;  // dead pixels; pixels at -30 or +30 texels, by turns
    bool ties = false;                // pixel i on the tie below n = -240 + 61 i instead
  };
  const Run runs[] = {{"inside all along", 0.3f, 0.37f, 28, {}, {}},
                      {"from before the left edge", -1.6f, 0.45f, 29, {}, {}},
                      {"into the right edge", 6.1f, 0.23f, 24, {}, {}},
                      {"a dead pixel, then a dead group", 0.2f, 0.33f, 32, {6, 12, 13, 14, 15}, {}},
                      {"single pixels far outside", 1.0f, 0.3f, 26, {}, {9, 18}},
                      {"inside, longer steps", 0.3f, 0.61f, 24, {}, {}},
                      {"on the floor's ties", 0.0f, 0.0f, 32, {}, {}, true}};
  const float rows[] = {2.4f, 4.9f, 5.3f, -0.7f};
  const uint32_t border = 0x80402010u, kept = 0x01020304u;
  for (const DWORD mode : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}) {
    auto t = make2D(4, 4);
    IDirect3DDevice9* d = t.device.get();
    auto tex = bindLevelledTexture(d, kWidth, kHeight, 1, 0x13, mode, D3DTEXF_LINEAR, border);
    SamplerSetup ringed;
    ASSERT_EQ(prepareSampler(d->state(), 0, ringed), D3D_OK);
    ASSERT_EQ(ringed.padAt[0] != 0, mode != D3DTADDRESS_WRAP);
    SamplerSetup addressed = ringed;
    addressed.padAt[0] = 0;
    addressed.simd = SimdLevel::Scalar;
    for (const Run& run : runs) {
      std::vector<float> us(run.count);
      std::vector<uint8_t> live(run.count, 1);
      for (uint32_t i = 0; i < run.count; ++i) {
        us[i] = (run.first + run.step * float(i) + 0.5f) / float(kWidth);
        if (run.ties) {
          const double n = -240.0 + 61.0 * i;
          us[i] = float(((n - (n > 0.0 ? 0x1p-13 : 0x1p-14)) / 256.0 + 0.5) / kWidth);
          if (i % 3 != 0) us[i] = std::nextafter(us[i], i % 3 == 1 ? -1.0f : 2.0f);
        }
      }
      for (const uint32_t i : run.dead) live[i] = 0;
      for (size_t k = 0; k < run.far.size(); ++k) {
        us[run.far[k]] = ((k % 2 != 0 ? 30.0f : -30.0f) + 0.5f) / float(kWidth);
      }
      for (const float row : rows) {
        const std::vector<float> vs(run.count, (row + 0.5f) / float(kHeight));
        for (const SamplerSetup* s : {&ringed, &addressed}) {
          SamplerSetup fast = *s;
          fast.simd = SimdLevel::Sse2;
          for (const bool oneV : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << run.name << ", row " << row << ", mode " << mode
                         << (s == &ringed ? ", ring" : "") << (oneV ? ", one v told" : ""));
            std::vector<uint32_t> out(run.count, kept);
            sampleSpan(fast, us.data(), vs.data(), nullptr, 0.0f, live.data(), run.count,
                       out.data(), oneV);
            for (uint32_t i = 0; i < run.count; ++i) {
              const uint32_t expected =
                  live[i] ? sampleTexture(addressed, us[i], vs[i], 0.0f) : kept;
              EXPECT_EQ(out[i], expected) << "pixel " << i << " at u " << us[i];
            }
          }
        }
      }
    }
  }
}

// Magnified reads at positions of their own (a span in perspective: u and v both change along
// it, a few pixels a texel), against the texture sampled one position at a time without the
// border ring's copy. Most groups of four read one block of four texels, which they weigh
// together; the runs also reach past texel columns and rows within a group, the level's edges
// and the ring, with live pixels among dead ones (the first dead, one live, dead ones at
// coordinates not numbers or far outside) and positions far outside or not numbers. Levels
// with and without the ring under each address mode, one of 2^15 columns (whose positions are
// found the long way), and a read told to keep one v.
TEST(D3dSampler, MagnifiedGroupsOfOneBlockFilterAsSinglePositions) {
  struct Case {
    const char* name;
    UINT width, height;
    DWORD address;
  } cases[] = {{"2 x 2, border", 2, 2, D3DTADDRESS_BORDER},
               {"3 x 5, clamped", 3, 5, D3DTADDRESS_CLAMP},
               {"8 x 8, wrapped", 8, 8, D3DTADDRESS_WRAP},
               {"6 x 3, wrapped", 6, 3, D3DTADDRESS_WRAP},
               {"20 x 16, border (no ring)", 20, 16, D3DTADDRESS_BORDER},
               {"20 x 16, clamped (no ring)", 20, 16, D3DTADDRESS_CLAMP},
               {"32768 x 2, clamped", 32768, 2, D3DTADDRESS_CLAMP}};
  // Runs: the first pixel's position in texels from the first texel's centre, the steps a pixel
  // along u and v in texels, and the dead pixels (of the first 16, repeated).
  struct Run {
    float u0, v0, du, dv;
    uint16_t dead;
  } runs[] = {{0.1f, 0.2f, 0.061f, 0.013f, 0},     {-1.7f, -1.3f, 0.083f, 0.029f, 0},
              {0.9f, 0.95f, 0.17f, -0.011f, 0x11}, {-0.4f, 0.5f, 0.05f, 0.047f, 0x0E0E},
              {1.2f, 3.4f, 0.29f, 0.004f, 0xE701}, {-3.0f, 0.3f, 0.41f, 0.031f, 0}};
  const uint32_t border = 0x80402010u, kept = 0x01020304u;
  constexpr uint32_t kCount = 96;
  for (const Case& c : cases) {
    auto t = make2D(4, 4);
    IDirect3DDevice9* d = t.device.get();
    std::vector<uint32_t> wide;
    Ref<IDirect3DTexture9> tex;
    SamplerSetup ringed;
    if (c.width < 4096) {
      tex = bindLevelledTexture(d, c.width, c.height, 1, 0x13, c.address, D3DTEXF_LINEAR, border);
      ASSERT_EQ(prepareSampler(d->state(), 0, ringed), D3D_OK);
    } else {
      wide.resize(size_t(c.width) * c.height);
      for (size_t i = 0; i < wide.size(); ++i) wide[i] = 0x80000000u | uint32_t(i * 0x0A1B2Cu);
      ringed.bound = true;
      ringed.levelCount = 1;
      ringed.levels[0] = TexelLevel{wide.data(), c.width, c.width, c.height};
      ringed.addressU = ringed.addressV = c.address;
      ringed.magFilter = ringed.minFilter = D3DTEXF_LINEAR;
      ringed.clamped = c.address == D3DTADDRESS_CLAMP;
    }
    SamplerSetup addressed = ringed;
    addressed.padAt[0] = 0;
    addressed.simd = SimdLevel::Scalar;
    SamplerSetup fast = ringed;
    fast.simd = SimdLevel::Sse2;
    if (bestSimdLevel() == SimdLevel::Scalar) GTEST_SKIP() << "no vector loops on this processor";
    for (const Run& run : runs) {
      std::vector<float> us(kCount), vs(kCount);
      std::vector<uint8_t> live(kCount);
      for (uint32_t i = 0; i < kCount; ++i) {
        us[i] = (run.u0 + run.du * float(i) + 0.5f) / float(c.width);
        vs[i] = (run.v0 + run.dv * float(i) + 0.5f) / float(c.height);
        live[i] = uint8_t(!(run.dead >> (i % 16) & 1));
        if (!live[i] && i % 3 == 0) us[i] = NAN;
        if (!live[i] && i % 3 == 1) vs[i] = -1e20f;
      }
      // A few live pixels far outside or not numbers, late in the run.
      us[70] = 1e20f;
      vs[77] = NAN;
      us[83] = -INFINITY;
      for (const bool oneV : {false, true}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", run from " << run.u0 << ", " << run.v0
                                          << (oneV ? ", one v told" : ""));
        std::vector<float> runVs = vs;
        if (oneV) std::fill(runVs.begin() + 1, runVs.end(), NAN);
        std::vector<uint32_t> out(kCount, kept);
        sampleSpan(fast, us.data(), runVs.data(), nullptr, 0.0f, live.data(), kCount, out.data(),
                   oneV);
        for (uint32_t i = 0; i < kCount; ++i) {
          const uint32_t expected =
              live[i] ? sampleTexture(addressed, us[i], oneV ? vs[0] : vs[i], 0.0f) : kept;
          ASSERT_EQ(out[i], expected) << "pixel " << i << " at u " << us[i] << " v " << vs[i];
        }
      }
    }
  }
}

// Small levels under border addressing are read from a copy with the border colour around them
// within a texel of their edges, and clamped, from a copy with their edge texels around them,
// positions further out held at the ring: the same bits as addressing each texel, for single
// samples and spans, on one level and between two, over coordinates around and across the edges.
TEST(D3dSampler, BorderRingCopiesReadAsAddressing) {
  struct Case {
    const char* name;
    UINT width, height, levels;
    DWORD address;
  } cases[] = {{"2 x 2 and its 1 x 1 level", 2, 2, 2, D3DTADDRESS_BORDER},
               {"3 x 5", 3, 5, 1, D3DTADDRESS_BORDER},
               {"8 x 4, four levels", 8, 4, 4, D3DTADDRESS_BORDER},
               {"2 x 2 and its 1 x 1 level, clamped", 2, 2, 2, D3DTADDRESS_CLAMP},
               {"4 x 4, clamped", 4, 4, 1, D3DTADDRESS_CLAMP},
               {"3 x 5, clamped", 3, 5, 1, D3DTADDRESS_CLAMP},
               {"8 x 4, four levels, clamped", 8, 4, 4, D3DTADDRESS_CLAMP}};
  const uint32_t border = 0x80402010u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make2D(4, 4);
    IDirect3DDevice9* d = t.device.get();
    auto tex = bindLevelledTexture(d, c.width, c.height, c.levels, 0x40, c.address, D3DTEXF_LINEAR,
                                   border);
    SamplerSetup ringed;
    ASSERT_EQ(prepareSampler(d->state(), 0, ringed), D3D_OK);
    for (UINT l = 0; l < c.levels; ++l) ASSERT_NE(ringed.padAt[l], 0u) << "level " << l;
    SamplerSetup addressed = ringed;
    std::fill(std::begin(addressed.padAt), std::end(addressed.padAt), uint16_t(0));
    // Coordinates from -1 to 2 in steps of a seventeenth of the smallest texel.
    std::vector<float> us, vs;
    const float step = 1.0f / (17.0f * float(std::max(c.width, c.height)));
    for (float v = -1.0f; v <= 2.0f; v += step * 5.0f) {
      for (float u = -1.0f; u <= 2.0f; u += step) {
        us.push_back(u);
        vs.push_back(v);
      }
    }
    const std::vector<SimdLevel> simds = simdLevels();
    // Spans of kMaxSpan coordinates across the rows of v, then spans within one row each (one
    // v a span, as a pass along the screen's rows reads).
    std::vector<std::pair<size_t, uint32_t>> spans;
    for (size_t i = 0; i < us.size(); i += kMaxSpan) {
      spans.push_back({i, uint32_t(std::min<size_t>(kMaxSpan, us.size() - i))});
    }
    for (size_t i = 0; i < us.size();) {
      size_t end = i;
      while (end < us.size() && end - i < kMaxSpan && vs[end] == vs[i]) ++end;
      spans.push_back({i, uint32_t(end - i)});
      i = end;
    }
    for (const float lod : {-1.0f, 0.5f, 1.25f}) {
      for (const SimdLevel simd : simds) {
        ringed.simd = addressed.simd = simd;
        for (const auto& [i, n] : spans) {
          std::vector<uint8_t> live(n, 1);
          std::vector<uint32_t> a(n), b(n);
          sampleSpan(ringed, us.data() + i, vs.data() + i, nullptr, lod, live.data(), n, a.data());
          sampleSpan(addressed, us.data() + i, vs.data() + i, nullptr, lod, live.data(), n,
                     b.data());
          for (uint32_t k = 0; k < n; ++k) {
            ASSERT_EQ(a[k], b[k]) << "u " << us[i + k] << " v " << vs[i + k] << " lod " << lod;
            ASSERT_EQ(sampleTexture(ringed, us[i + k], vs[i + k], lod), b[k]);
          }
        }
      }
    }
  }
}

// Spans whose pixels each carry a level of detail, as spans in perspective do, against the
// texture sampled one position at a time: groups of four pixels all magnified (at or below 0,
// -0.0 among them) read the base level together, from the border ring's copy where the level
// has one; groups with a minified pixel or a level that is not a number, partial groups at the
// end and dead pixels keep to one pixel at a time. Textures with and without a ring, linear and
// point magnification, the base level raised.
TEST(D3dSampler, SpansWithLevelsPerPixelMatchSingleSamples) {
  struct Case {
    const char* name;
    UINT width, height, levels;
    DWORD address, magFilter, maxLevel;
  } cases[] = {
      {"2 x 2 and its 1 x 1 level, border (ringed)", 2, 2, 2, D3DTADDRESS_BORDER, D3DTEXF_LINEAR,
       0},
      {"8 x 8, four levels, border (ringed)", 8, 8, 4, D3DTADDRESS_BORDER, D3DTEXF_LINEAR, 0},
      {"16 x 16, border (base level too large for a ring)", 16, 16, 3, D3DTADDRESS_BORDER,
       D3DTEXF_LINEAR, 0},
      {"16 x 16, border, from level 1 (ringed)", 16, 16, 3, D3DTADDRESS_BORDER, D3DTEXF_LINEAR, 1},
      {"3 x 5, clamp", 3, 5, 2, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 0},
      {"8 x 4, wrap", 8, 4, 3, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0},
      {"6 x 6, wrap (not a power of two)", 6, 6, 2, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0},
      {"4 x 4, border, point magnification", 4, 4, 3, D3DTADDRESS_BORDER, D3DTEXF_POINT, 0},
  };
  // Levels of detail in groups of four: all magnified, one minified, a NaN, all minified; and
  // pairs, as a span in perspective has them.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float lodPattern[] = {-1.0f, -1.0f, -0.0f, -0.0f, 0.0f,  0.0f,  -3.0f, -3.0f,
                              -0.5f, -0.5f, 0.25f, 0.25f, -2.0f, -2.0f, nan,   nan,
                              1.5f,  1.5f,  0.75f, 0.75f, -1.0f, -1.0f, -1.0f, -1.0f};
  const uint32_t border = 0x80402010u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make2D(4, 4);
    IDirect3DDevice9* d = t.device.get();
    auto tex =
        bindLevelledTexture(d, c.width, c.height, c.levels, 0x29, c.address, c.magFilter, border);
    d->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxLevel);
    SamplerSetup s;
    ASSERT_EQ(prepareSampler(d->state(), 0, s), D3D_OK);
    ASSERT_TRUE(s.needsLod);
    // Coordinates from -1 to 2 in steps of a seventeenth of the smallest texel, across and down,
    // with every pixel at its own place.
    std::vector<float> us, vs, lods;
    const float step = 1.0f / (17.0f * float(std::max(c.width, c.height)));
    for (float v = -1.0f; v <= 2.0f; v += step * 7.0f) {
      for (float u = -1.0f; u <= 2.0f; u += step) {
        us.push_back(u);
        vs.push_back(v + u * step);
        lods.push_back(lodPattern[lods.size() % std::size(lodPattern)]);
      }
    }
    const std::vector<SimdLevel> simds = simdLevels();
    for (const SimdLevel simd : simds) {
      SCOPED_TRACE(simd == SimdLevel::Scalar ? "plain loops" : "vector loops");
      s.simd = simd;
      // Spans of 254 pixels, so that they end in a partial group.
      for (size_t i = 0; i < us.size(); i += kMaxSpan - 2) {
        const uint32_t n = uint32_t(std::min<size_t>(kMaxSpan - 2, us.size() - i));
        std::vector<uint8_t> live(n, 1);
        for (uint32_t k = 0; k < n; ++k) live[k] = uint8_t(k % 37 != 5 && k % 64 >= 4);
        std::vector<uint32_t> out(n, 0x01020304u);
        sampleSpan(s, us.data() + i, vs.data() + i, lods.data() + i, 0.0f, live.data(), n,
                   out.data());
        for (uint32_t k = 0; k < n; ++k) {
          const uint32_t expected =
              live[k] ? sampleTexture(s, us[i + k], vs[i + k], lods[i + k]) : 0x01020304u;
          ASSERT_EQ(out[k], expected)
              << "u " << us[i + k] << " v " << vs[i + k] << " lod " << lods[i + k];
        }
      }
    }
  }
}

// The footprints (squared, in texels) that a bias leaves magnified: r while 0.5 x fastLog2(r) +
// bias <= 0, worked by hand. Bias 0: up to 1 (fastLog2 is 0 there, 2^-23 at the next float).
// Bias 0.75: fastLog2(r) at most -1.5, r = 1.5 x 2^-2 = 0.375 (every step exact). Bias -1.5:
// fastLog2 at most 3, at 8 and at the float after it too, where 3 + 2^-23 rounds to 3 (floats
// there lie 2^-22 apart, the tie going to the even one); the next gives 3 + 2^-22. A bias below
// -64 leaves every footprint magnified, one above 63.5 none, nor does a bias that is not a number.
TEST(D3dSampler, MagnifiedFootprintsEndWhereTheLevelOfDetailPassesZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float bias, bound;
  } cases[] = {
      {0.0f, 1.0f},   {0.75f, 0.375f}, {-1.5f, std::nextafter(8.0f, inf)},
      {-200.0f, inf}, {64.0f, -inf},   {std::numeric_limits<float>::quiet_NaN(), -inf},
  };
  for (const auto& c : cases) EXPECT_EQ(magnifiedFootprint(c.bias), c.bound) << "bias " << c.bias;
}

// Spans in perspective whose pairs of pixels change between magnified and minified footprints
// at each place of the groups of four pairs whose levels are found together (the first pair, a
// middle one, the last of a partial group at the span's end, none), or have no footprint at all
// (level of detail -64 plus the bias): each pixel as sampleTexture reads it at its pair's
// samplerLod. Point magnification and linear minification, so that a pair taken as magnified
// when it is not reads other texels. Past the span's end the arrays hold minified pairs.
TEST(D3dSampler, SpansInPerspectiveTakeEachPairsLevel) {
  struct Case {
    const char* name;
    float bias;
    const char* pairs;  // m magnified (w 0.5), M minified (w 3), z no footprint (w 0)
    uint32_t count;
    float rhwGradX = 1e-3f;  // u's derivative along x is w (1/16 - u rhwGradX)
  } cases[] = {
      {"every pair magnified, odd length", 0.0f, "mmmmmmm", 13},
      {"no footprint among magnified pairs", 0.0f, "mmmzmmmm", 16},
      {"the first pair minified", 0.0f, "Mmmmmmmm", 16},
      {"a pair of the second group minified", 0.0f, "mmmmmmMmmmmm", 24},
      {"the last pair of a partial group minified", 0.0f, "mmmmmmmmmmM", 21},
      {"every other pair minified", 0.0f, "mMmMmMmMmMmMmMmM", 32},
      {"magnified pairs minified by the bias", 2.0f, "mmmmmmmm", 16},
      {"no footprint minified by the bias", 70.0f, "zzzzMz", 12},
      // The footprint along x, (8 (1/16 + 0.2 u))^2 + (1.6 v)^2, is 0.95 at pixel 4 and 1.02 at
      // pixel 6: minified from there on, by rhwGradX alone.
      {"pairs minified by the change of w along the span", 0.0f, "mmmmmmmmmmmm", 24, -0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make2D(4, 4);
    IDirect3DDevice9* d = t.device.get();
    auto tex = bindLevelledTexture(d, 16, 16, 5, 0x0B, D3DTADDRESS_WRAP, D3DTEXF_POINT, 0);
    DWORD bias;
    std::memcpy(&bias, &c.bias, 4);
    d->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, bias);
    SamplerSetup s;
    ASSERT_EQ(prepareSampler(d->state(), 0, s), D3D_OK);
    ASSERT_TRUE(s.needsLod);
    float u[kMaxSpan], v[kMaxSpan], w[kMaxSpan];
    uint8_t live[kMaxSpan];
    for (uint32_t i = 0; i < kMaxSpan; ++i) {
      const char kind = i / 2 < std::strlen(c.pairs) ? c.pairs[i / 2] : 'M';
      w[i] = kind == 'm' ? 0.5f : kind == 'M' ? 3.0f : 0.0f;
      u[i] = 0.01f + 0.03f * float(i);
      v[i] = 0.5f - 0.02f * float(i);
      live[i] = 1;
    }
    const float* channel[] = {u, v};
    const bool flat[] = {false, false};
    const float gradX[] = {1.0f / 16.0f, 0.0f}, gradY[] = {0.0f, 1.0f / 16.0f};
    const float rhwGradX = c.rhwGradX, rhwGradY = 0.0f;
    const SpanRow row{0, 0, 0, c.count};
    const PixelSpan span{0,     0,     c.count,  live,     w,    channel, flat,
                         gradX, gradY, rhwGradX, rhwGradY, &row, 1};
    const std::vector<SimdLevel> simds = simdLevels();
    for (const SimdLevel simd : simds) {
      SCOPED_TRACE(simd == SimdLevel::Scalar ? "plain loops" : "vector loops");
      s.simd = simd;
      SpanScratch scratch;
      uint32_t out[kMaxSpan];
      ASSERT_TRUE(sampleInterpolated(s, span, 0, scratch, out));
      for (uint32_t k = 0; k < c.count; ++k) {
        // Derivatives of u = U / Q, U and Q planar: (dU - u dQ) / Q, at the pair's first pixel.
        const uint32_t p = k & ~1u;
        const float lod =
            samplerLod(s, w[p] * (gradX[0] - u[p] * rhwGradX), w[p] * (gradX[1] - v[p] * rhwGradX),
                       w[p] * (gradY[0] - u[p] * rhwGradY), w[p] * (gradY[1] - v[p] * rhwGradY));
        ASSERT_EQ(out[k], sampleTexture(s, u[k], v[k], lod)) << "pixel " << k << " lod " << lod;
      }
    }
  }
}

// Texels whose every channel differs from its neighbours', the seed changing them all.
uint32_t noiseTexel(UINT x, UINT y, uint32_t seed) {
  uint32_t v = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return v ^ v >> 15;
}

// A texture of the seed's noise texels bound to stage 0, read with one filter and one address
// mode on both axes over a border colour, as the tap tests sample it.
Ref<IDirect3DTexture9> bindNoiseTexture(IDirect3DDevice9* d, UINT width, UINT height, uint32_t seed,
                                        DWORD filter, DWORD address) {
  auto tex = makeTexture(d, width, height, 1,
                         [seed](UINT, UINT x, UINT y) { return noiseTexel(x, y, seed); });
  d->SetTexture(0, tex.get());
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
  d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x80402010u);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  return tex;
}

// A target covered by one quad of a linearly filtered texture, drawn with the magnified rows'
// reuse on and off: the same pixels. Enlargements along the row take the reuse (several screen
// rows from one pair of texel rows at the same positions; by 2, 4, 8 and 16 their weights repeat
// every few pixels, by 6 or 32 they are found pixel by pixel), also over rows longer than a span,
// off the texture's edges by every address mode and through blending; a texel a pixel along the
// row, minification and enlargement down the rows only leave it to the other loops. Far along a
// wide texture, the positions lie beyond the first thousands of steps from its first column.
TEST(D3dSampler, MagnifiedRowsReusedDrawTheSamePixels) {
  struct Case {
    const char* name;
    UINT width, height;    // the target
    UINT texW, texH;       // the texture
    float u0, v0, u1, v1;  // over the quad, which covers the target
    DWORD address;
    bool blend;  // the texture's alpha over the target
  };
  // clang-format off
  const Case cases[] = {
      {"four times, a screen pass's enlargement", 96, 72, 24, 18, 0.04f, 0.05f, 1.04f, 1.05f, D3DTADDRESS_CLAMP, false},
      {"rows longer than a span",                 600, 12, 150, 3, 0.0f, 0.0f, 1.0f, 1.0f, D3DTADDRESS_CLAMP, false},
      {"many rows longer than a span",            520, 64, 130, 16, 0.01f, 0.02f, 1.01f, 1.02f, D3DTADDRESS_CLAMP, false},
      {"far along a wide texture",                600, 8, 1024, 4, 0.7f, 0.0f, 0.9f, 1.0f, D3DTADDRESS_CLAMP, false},
      {"blended over the target",                 600, 12, 150, 3, 0.01f, 0.1f, 1.0f, 0.9f, D3DTADDRESS_CLAMP, true},
      {"three and a half times, border",          70, 40, 20, 12, -0.2f, -0.1f, 1.3f, 1.2f, D3DTADDRESS_BORDER, false},
      {"twice over, wrap",                        64, 32, 16, 8, -0.5f, -0.5f, 1.5f, 1.5f, D3DTADDRESS_WRAP, false},
      {"eight times",                             200, 24, 25, 3, 0.0f, 0.0f, 1.0f, 1.0f, D3DTADDRESS_CLAMP, false},
      {"sixteen times, off the left edge",        256, 8, 16, 2, -0.05f, 0.0f, 0.95f, 1.0f, D3DTADDRESS_CLAMP, false},
      {"thirty-two times",                        512, 4, 16, 2, 0.0f, 0.0f, 1.0f, 1.0f, D3DTADDRESS_CLAMP, false},
      {"six times",                               240, 12, 40, 2, 0.0f, 0.0f, 1.0f, 1.0f, D3DTADDRESS_CLAMP, false},
      {"a texel a pixel",                         40, 20, 40, 20, 0.0f, 0.0f, 1.0f, 1.0f, D3DTADDRESS_CLAMP, false},
      {"minified",                                30, 20, 60, 40, 0.0f, 0.0f, 1.0f, 1.0f, D3DTADDRESS_CLAMP, false},
      {"enlarged down the rows only",             32, 64, 32, 16, 0.0f, 0.0f, 1.0f, 1.0f, D3DTADDRESS_CLAMP, false},
  };
  // clang-format on
  const auto draw = [](const Case& c, bool reuse) {
    setMagnifiedRowReuse(reuse);
    auto t = make2D(c.width, c.height);
    IDirect3DDevice9* d = t.device.get();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010u, 1.0f, 0);
    auto tex =
        makeTexture(d, c.texW, c.texH, 1, [](UINT, UINT x, UINT y) { return noiseTexel(x, y, 1); });
    d->SetTexture(0, tex.get());
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xC0306090u);
    if (c.blend) {
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    const auto q = quadList(-0.5f, -0.5f, float(c.width) - 0.5f, float(c.height) - 0.5f,
                            0xFFFFFFFFu, c.u0, c.v0, c.u1, c.v1);
    EXPECT_EQ(drawList(d, q.data(), 2), D3D_OK);
    return target(d).bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reused = draw(c, true);
    const auto alone = draw(c, false);
    EXPECT_EQ(reused, alone);
  }
  setMagnifiedRowReuse(true);
}

// What one draw weighed across is never another draw's: the same quad of the same texture drawn
// again after its texels changed shows the new texels. The texture has two rows, which the
// target's four rows all read, so the second draw's spans meet the first draw's positions over
// them while the first draw's rows are still kept.
TEST(D3dSampler, MagnifiedRowsOfAnEarlierDrawAreNotReused) {
  const auto draw = [](bool reuse) {
    setMagnifiedRowReuse(reuse);
    auto t = make2D(600, 4);
    IDirect3DDevice9* d = t.device.get();
    auto tex = makeTexture(d, 24, 2, 1, [](UINT, UINT x, UINT y) { return noiseTexel(x, y, 1); });
    d->SetTexture(0, tex.get());
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    const auto q = quadList(-0.5f, -0.5f, 599.5f, 3.5f, 0xFFFFFFFFu);
    EXPECT_EQ(drawList(d, q.data(), 2), D3D_OK);
    D3DLOCKED_RECT r{};
    EXPECT_EQ(tex->LockRect(0, &r, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 2; ++y) {
      for (UINT x = 0; x < 24; ++x) {
        const uint32_t v = noiseTexel(x, y, 2);
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &v, 4);
      }
    }
    tex->UnlockRect(0);
    EXPECT_EQ(drawList(d, q.data(), 2), D3D_OK);
    return target(d).bytes;
  };
  const auto reused = draw(true);
  EXPECT_EQ(reused, draw(false));
  setMagnifiedRowReuse(true);
}

}  // namespace
}  // namespace d3d9

namespace d3d9 {
namespace {

// Reads of several taps along one row of texels (a blur's, offset from one another along the
// row) sampled together by sampleRowTaps and one tap at a time by sampleSpan: the same words,
// dead pixels left as they were. Cases it must take (inside and past the edges by every address
// mode, along the row and down the texture, many weights across the row, dead pixels) and cases
// it must refuse.
TEST(D3dSampler, RowTapsSampleAsSpansDo) {
  struct Case {
    const char* name;
    UINT texW, texH;
    DWORD filter, address;
    float u0, du;  // pixel i of the first tap at u0 + du x i (float products)
    float offset;  // tap k offset by k x offset, added k times, the others by its negation
    uint32_t taps, count;
    bool someDead;
    bool takes;
    float vTexels = 13.4f;  // the row read, in texels down the texture
    float lastDu = 0.0f;    // not 0: the last tap at u0 + lastDu x i instead
  };
  // clang-format off
  const Case cases[] = {
      {"a blur's seven taps, border",     40, 30,  D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.0f,   1.0f / 40, 1.0f / 40,   7, 40,  false, true},
      {"the row past the top, border",    40, 30,  D3DTEXF_LINEAR, D3DTADDRESS_BORDER, -0.1f,  1.0f / 40, 2.0f / 40,   7, 45,  false, true, 0.3f},
      {"the last row, clamp",             40, 30,  D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,  -0.1f,  1.0f / 40, 2.0f / 40,   7, 45,  false, true, 29.8f},
      {"the row past the bottom, wrap",   37, 29,  D3DTEXF_LINEAR, D3DTADDRESS_WRAP,   -0.4f,  0.07f,     0.05f,      5, 27,  false, true, 28.9f},
      {"a span of 256, clamp",            320, 240, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,  0.3f,   1.0f / 320, 3.0f / 320, 7, 256, false, true},
      {"past both edges, wrap",           37, 29,  D3DTEXF_LINEAR, D3DTADDRESS_WRAP,   -0.4f,  0.07f,     0.05f,      5, 27,  false, true},
      {"many weights across, border",     61, 45,  D3DTEXF_LINEAR, D3DTADDRESS_BORDER, -0.13f, 0.0123f,   0.0071f,    6, 100, false, true},
      {"dead pixels",                     40, 30,  D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.0f,   1.0f / 40, 2.0f / 40,  7, 33,  true,  true},
      {"point filtering",                 40, 30,  D3DTEXF_POINT,  D3DTADDRESS_BORDER, 0.0f,   1.0f / 40, 1.0f / 40,  7, 40,  false, false},
      {"one tap",                         40, 30,  D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.0f,   1.0f / 40, 1.0f / 40,  1, 40,  false, false},
      // Positions at texels' corners (a blur's reads between two texels): the rounding of the
      // floats puts neighbouring pixels at neighbouring weights, runs of a few pixels each.
      {"texel corners, clamp",            320, 240, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,  0.5f / 320, 1.0f / 320, 1.5f / 320, 7, 256, false, true},
      {"texel corners, dead pixels",      320, 240, D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.5f / 320, 1.0f / 320, 1.5f / 320, 7, 203, true,  true},
      // A step a little over one texel: two or three weights along the span, long runs.
      {"weights drifting along, wrap",    320, 240, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,   -0.02f, 1.00002f / 320, 2.5f / 320, 5, 256, false, true},
      // The last tap drifts faster: weights the first taps read and others besides.
      {"a tap with more weights",         320, 240, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,  -0.02f, 1.00002f / 320, 0.0f,       3, 256, false, true, 13.4f, 1.00004f / 320},
      {"more columns than kept",          64, 8,   D3DTEXF_LINEAR, D3DTADDRESS_WRAP,   0.0f,   0.04f,     0.0f,       2, 256, false, false},
  };
  // clang-format on
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tex = bindNoiseTexture(d, c.texW, c.texH, 3, c.filter, c.address);
    SamplerSetup s;
    ASSERT_EQ(prepareSampler(d->state(), 0, s), D3D_OK);
    std::vector<std::vector<float>> us(c.taps, std::vector<float>(c.count));
    for (uint32_t i = 0; i < c.count; ++i) us[0][i] = c.u0 + c.du * float(i);
    for (uint32_t k = 1; k < c.taps; ++k) {
      const float add = k % 2 ? c.offset : -c.offset;
      for (uint32_t i = 0; i < c.count; ++i) {
        float u = us[0][i];
        for (uint32_t a = 0; a < (k + 1) / 2; ++a) u = u + add;
        us[k][i] = u;
      }
    }
    if (c.lastDu != 0.0f) {
      for (uint32_t i = 0; i < c.count; ++i) us[c.taps - 1][i] = c.u0 + c.lastDu * float(i);
    }
    std::vector<uint8_t> live(c.count, 1);
    if (c.someDead) {
      for (uint32_t i = 0; i < c.count; i += 3) live[i] = 0;
    }
    const float v = c.vTexels / float(c.texH);
    const std::vector<float> vs(c.count, v);
    for (const SimdLevel simd : {SimdLevel::Scalar, SimdLevel::Sse2}) {
      s.simd = simd;
      const bool takes = c.takes && simd == SimdLevel::Sse2 && D3D9_SSE2;
      std::vector<std::vector<uint32_t>> shared(c.taps,
                                                std::vector<uint32_t>(c.count, 0x5A5A5A5Au));
      std::vector<std::vector<uint32_t>> alone = shared;
      std::vector<const float*> uPointers;
      std::vector<uint32_t*> outPointers;
      for (uint32_t k = 0; k < c.taps; ++k) {
        uPointers.push_back(us[k].data());
        outPointers.push_back(shared[k].data());
        sampleSpan(s, us[k].data(), vs.data(), nullptr, 0.0f, live.data(), c.count,
                   alone[k].data());
      }
      ASSERT_EQ(
          sampleRowTaps(s, uPointers.data(), v, c.taps, live.data(), c.count, outPointers.data()),
          takes);
      if (!takes) continue;
      for (uint32_t k = 0; k < c.taps; ++k) EXPECT_EQ(shared[k], alone[k]) << "tap " << k;
      // As units: each live pixel's entry the channels of its word divided by 255, blue, green,
      // red and alpha, wherever the entry comes from (a span's run, its place in the runs, or
      // its copy).
      std::vector<float> rows(size_t(kRowWeights) * kRowColumns * 4, -1.0f);
      std::vector<std::vector<float>> copies(c.taps,
                                             std::vector<float>(size_t(c.count) * 4, -1.0f));
      std::vector<std::vector<uint32_t>> offsets(c.taps, std::vector<uint32_t>(kMaxSpan, ~0u));
      std::vector<float(*)[4]> copyPointers;
      std::vector<uint32_t*> offsetPointers;
      for (auto& copy : copies) copyPointers.push_back(reinterpret_cast<float(*)[4]>(copy.data()));
      for (auto& o : offsets) offsetPointers.push_back(o.data());
      std::vector<const float(*)[4]> units(c.taps, nullptr);
      std::vector<const uint32_t*> entries(c.taps, nullptr);
      ASSERT_TRUE(sampleRowTapUnits(s, uPointers.data(), v, c.taps, live.data(), c.count,
                                    reinterpret_cast<float(*)[4]>(rows.data()), copyPointers.data(),
                                    offsetPointers.data(), units.data(), entries.data()));
      for (uint32_t k = 0; k < c.taps; ++k) {
        ASSERT_NE(units[k], nullptr);
        const char* const base = reinterpret_cast<const char*>(units[k]);
        for (uint32_t i = 0; i < c.count; ++i) {
          if (!live[i]) continue;
          const float* entry = units[k][i];
          if (entries[k] != nullptr) {
            // Within the runs, at an entry's start.
            ASSERT_EQ(entries[k][i] % 16, 0u) << "tap " << k << ", pixel " << i;
            ASSERT_LT(entries[k][i], rows.size() * sizeof(float)) << "tap " << k << ", pixel " << i;
            entry = reinterpret_cast<const float*>(base + entries[k][i]);
          }
          for (uint32_t b = 0; b < 4; ++b) {
            ASSERT_EQ(entry[b], float(alone[k][i] >> (8 * b) & 255) / 255.0f)
                << "tap " << k << ", pixel " << i << ", byte " << b;
          }
        }
      }
    }
    // Turned off, it takes nothing.
    s.simd = SimdLevel::Sse2;
    setRowTapSharing(false);
    std::vector<uint32_t> out(c.count);
    std::vector<uint32_t*> outs(c.taps, out.data());
    std::vector<const float*> uPointers;
    for (const auto& u : us) uPointers.push_back(u.data());
    EXPECT_FALSE(sampleRowTaps(s, uPointers.data(), v, c.taps, live.data(), c.count, outs.data()));
    setRowTapSharing(true);
  }
}

// Reads of several taps at the same positions along a row, each on its own row of texels (a
// blur's down the texture), sampled together by sampleColumnTaps and one tap at a time by
// sampleSpan: the same words, dead pixels left as they were. Cases it must take (rows inside,
// rows and columns past the edges by every address mode, an odd count, dead pixels) and cases it
// must refuse. Positions a whole texel apart at one weight across (a screen pass over a target of
// the texture's size: u exact in floats, the texture 256 wide) take the rows as words: at texel
// corners and centres and between, from and to the level's edges, rows past its top and bottom,
// stretches of four and fewer inside, and runs that are not quite runs (a dead pixel, one
// position moved by 1/256 texel, weights drifting along the span).
TEST(D3dSampler, ColumnTapsSampleAsSpansDo) {
  struct Case {
    const char* name;
    UINT texW, texH;
    DWORD filter, address;
    float u0, du;  // pixel i at u0 + du x i (float products)
    float v0,
        offset;  // tap k at v0 offset by k x offset, added k times, the others by its negation
    uint32_t taps, count;
    bool someDead;
    bool takes;
    int32_t nudged = -1;  // not -1: this pixel's u a 1/256 texel further along
  };
  constexpr float kTexel = 1.0f / 256;  // the run cases' texture: 256 x 64
  // clang-format off
  const Case cases[] = {
      {"a blur's seven taps, border",   40, 30,   D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.0f,   1.0f / 40,  15.0f / 30, 1.0f / 30,  7, 40,  false, true},
      {"corners from the left edge, clamp",   256, 64, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,  0.0f,           kTexel,            32.0f / 64, 2.0f / 64,  6, 203, false, true},
      {"corners to the right edge, border",   256, 64, D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 56 * kTexel,    kTexel,            0.5f,       1.0f / 64,  6, 201, false, true},
      {"centres past the right edge, wrap",   256, 64, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,   0.5f * kTexel,  kTexel,            0.3f,       1.5f / 64,  5, 256, false, true},
      {"rows past top and bottom, border",    256, 64, D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.75f * kTexel, kTexel,            0.5f,       11.0f / 64, 7, 100, false, true},
      {"rows past top and bottom, wrap",      256, 64, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,   0.0f,           kTexel,            0.5f,       11.0f / 64, 7, 256, false, true},
      {"four inside of five, clamp",          256, 64, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,  0.0f,           kTexel,            0.5f,       2.0f / 64,  3, 5,   false, true},
      {"three inside of four, clamp",         256, 64, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,  0.0f,           kTexel,            0.5f,       2.0f / 64,  3, 4,   false, true},
      {"a run with dead pixels, clamp",       256, 64, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,  0.0f,           kTexel,            32.0f / 64, 2.0f / 64,  6, 120, true,  true},
      {"a run but for one pixel, border",     256, 64, D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.0f,           kTexel,            0.5f,       2.0f / 64,  6, 160, false, true, 77},
      {"weights drifting along, clamp",       256, 64, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,  0.5f * kTexel,  1.00002f * kTexel, 0.5f,       2.0f / 64,  6, 256, false, true},
      {"a span of 256, clamp",          320, 240, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,  0.1f,   1.0f / 320, 0.5f,       3.0f / 240, 7, 256, false, true},
      {"rows past the top, border",     40, 30,   D3DTEXF_LINEAR, D3DTADDRESS_BORDER, -0.1f,  0.03f,      0.02f,      1.0f / 30,  7, 41,  false, true},
      {"rows past the bottom, wrap",    37, 29,   D3DTEXF_LINEAR, D3DTADDRESS_WRAP,   -0.4f,  0.07f,      0.99f,      0.05f,      5, 27,  false, true},
      {"dead pixels, odd count",        61, 45,   D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,  -0.13f, 0.0123f,    0.4f,       0.0071f,    6, 99,  true,  true},
      {"point filtering",               40, 30,   D3DTEXF_POINT,  D3DTADDRESS_BORDER, 0.0f,   1.0f / 40,  0.5f,       1.0f / 30,  7, 40,  false, false},
      {"one tap",                       40, 30,   D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.0f,   1.0f / 40,  0.5f,       1.0f / 30,  1, 40,  false, false},
  };
  // clang-format on
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tex = bindNoiseTexture(d, c.texW, c.texH, 4, c.filter, c.address);
    SamplerSetup s;
    ASSERT_EQ(prepareSampler(d->state(), 0, s), D3D_OK);
    std::vector<float> u(c.count);
    for (uint32_t i = 0; i < c.count; ++i) u[i] = c.u0 + c.du * float(i);
    if (c.nudged >= 0) u[c.nudged] += 1.0f / (256.0f * float(c.texW));
    std::vector<float> vs(c.taps, c.v0);
    for (uint32_t k = 1; k < c.taps; ++k) {
      const float add = k % 2 ? c.offset : -c.offset;
      for (uint32_t a = 0; a < (k + 1) / 2; ++a) vs[k] = vs[k] + add;
    }
    std::vector<uint8_t> live(c.count, 1);
    if (c.someDead) {
      for (uint32_t i = 1; i < c.count; i += 4) live[i] = 0;
    }
    std::vector<std::vector<uint32_t>> shared(c.taps, std::vector<uint32_t>(c.count, 0x5A5A5A5Au));
    std::vector<std::vector<uint32_t>> alone = shared;
    std::vector<uint32_t*> outs;
    for (uint32_t k = 0; k < c.taps; ++k) {
      outs.push_back(shared[k].data());
      const std::vector<float> v(c.count, vs[k]);
      sampleSpan(s, u.data(), v.data(), nullptr, 0.0f, live.data(), c.count, alone[k].data());
    }
    for (const SimdLevel simd : {SimdLevel::Scalar, SimdLevel::Sse2}) {
      s.simd = simd;
      const bool takes = c.takes && simd == SimdLevel::Sse2 && D3D9_SSE2;
      ASSERT_EQ(sampleColumnTaps(s, u.data(), vs.data(), c.taps, live.data(), c.count, outs.data()),
                takes);
    }
    if (c.takes && D3D9_SSE2) {
      for (uint32_t k = 0; k < c.taps; ++k) EXPECT_EQ(shared[k], alone[k]) << "tap " << k;
    }
    setRowTapSharing(false);
    EXPECT_FALSE(
        sampleColumnTaps(s, u.data(), vs.data(), c.taps, live.data(), c.count, outs.data()));
    setRowTapSharing(true);
  }
}

// A screen pass's column taps over a target of the texture's size, the way a quad's spans come
// (each screen row split at the diagonal, the left span first, rows top to bottom), sampled by
// sampleColumnTaps one span after another under one preparation, and each span compared with
// sampleSpan. The rows a span weighs across are kept for the later spans of the draw: spans
// further left or right than the spans before them, the same rows read at other weights across
// in the same draw, and the texture's texels rewritten where they lie and prepared again (the
// rows read last before read first after) must each read what sampleSpan reads.
TEST(D3dSampler, ColumnTapsOfADrawsSpansInTurnSampleAsSpansDo) {
  constexpr UINT kW = 256, kH = 64;
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  auto tex = bindNoiseTexture(d, kW, kH, 5, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  // Spans [x0, x1) of screen rows, their pixels at u = (x + across) / 256, across `left` or
  // `right` of the diagonal, each with six taps at v = (y + 2 x k - 5) / 64 for k of 0 to 5:
  // texel corners both ways where `across` is 0. The rows top to bottom, or bottom to top.
  const auto spans = [&](const SamplerSetup& s, float left, float right, bool upward) {
    SCOPED_TRACE(::testing::Message() << "across " << left << " and " << right);
    for (uint32_t row = 0; row < kH; ++row) {
      const uint32_t y = upward ? kH - 1 - row : row;
      const uint32_t diagonal = 4 * y + 2;
      for (const auto& [x0, x1, across] :
           {std::tuple{0u, diagonal, left}, std::tuple{diagonal, kW, right}}) {
        const uint32_t count = x1 - x0;
        if (count == 0) continue;
        SCOPED_TRACE(::testing::Message() << "row " << y << ", pixels " << x0 << " to " << x1);
        std::vector<float> u(count);
        for (uint32_t i = 0; i < count; ++i) u[i] = (float(x0 + i) + across) / float(kW);
        constexpr uint32_t kTaps = 6;
        std::vector<float> vs(kTaps);
        for (uint32_t k = 0; k < kTaps; ++k) vs[k] = float(int32_t(y + 2 * k) - 5) / float(kH);
        const std::vector<uint8_t> live(count, 1);
        std::vector<std::vector<uint32_t>> shared(kTaps, std::vector<uint32_t>(count, 0u));
        std::vector<std::vector<uint32_t>> alone = shared;
        std::vector<uint32_t*> outs;
        for (uint32_t k = 0; k < kTaps; ++k) {
          outs.push_back(shared[k].data());
          const std::vector<float> v(count, vs[k]);
          sampleSpan(s, u.data(), v.data(), nullptr, 0.0f, live.data(), count, alone[k].data());
        }
        ASSERT_EQ(sampleColumnTaps(s, u.data(), vs.data(), kTaps, live.data(), count, outs.data()),
                  bool(D3D9_SSE2));
        if (!D3D9_SSE2) continue;
        for (uint32_t k = 0; k < kTaps; ++k) ASSERT_EQ(shared[k], alone[k]) << "tap " << k;
      }
    }
  };
  SamplerSetup first;
  ASSERT_EQ(prepareSampler(d->state(), 0, first), D3D_OK);
  first.simd = SimdLevel::Sse2;
  spans(first, 0.0f, 0.0f, false);
  // Other weights across in the same draw, one on each side of the diagonal, from the bottom
  // rows, whose rows at the first weight are kept.
  spans(first, 0.25f, 0.5f, true);
  // The same texture's texels rewritten where they lie, and the pass drawn again.
  D3DLOCKED_RECT r;
  ASSERT_EQ(tex->LockRect(0, &r, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < kH; ++y) {
    for (UINT x = 0; x < kW; ++x) {
      const uint32_t v = noiseTexel(x, y, 6);
      std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &v, 4);
    }
  }
  tex->UnlockRect(0);
  SamplerSetup again;
  ASSERT_EQ(prepareSampler(d->state(), 0, again), D3D_OK);
  again.simd = SimdLevel::Sse2;
  ASSERT_EQ(again.levels[0].texels, first.levels[0].texels);
  SCOPED_TRACE("texels rewritten");
  spans(again, 0.25f, 0.5f, false);
}

}  // namespace
}  // namespace d3d9
