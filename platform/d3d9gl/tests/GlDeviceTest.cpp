// The device with the OpenGL back end behaves as with the software pipeline: the same answers
// (refusals included), the same pictures within a small tolerance for textures of every format,
// render targets sampled by later draws, read-backs, states of the output merger, buffers and
// the device's life. Each case runs on a software device and on an OpenGL one side by side.

#include "platform/d3d9/tests/D3dDrawHelpers.h"
#include "platform/d3d9gl/GlBackend.h"
#include "platform/d3d9gl/tests/GlPictures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace d3d9 {
namespace {

using namespace testing;

constexpr uint32_t kSize = 64;

struct Pair {
  TestDevice soft = make2D(kSize, kSize);
  TestDevice gpu = make2D(kSize, kSize);
  Pair() {
    std::string why;
    EXPECT_TRUE(gl::useGl(*gpu.device, why)) << why;
  }
  template <class F>
  void both(F&& f) {
    f(soft.device.get());
    f(gpu.device.get());
  }
  void expectClose(const Tolerance& t, const std::string& name) {
    testing::expectClose(target(soft.device.get()), target(gpu.device.get()), t, name);
  }
};

// A texture of the format with a pattern every format shows (levels alike), filled through the
// format's own encoding; DXT levels get blocks of two colours.
Ref<IDirect3DTexture9> patternTexture(IDirect3DDevice9* d, D3DFORMAT format, UINT size) {
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(d->CreateTexture(size, size, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  if (!t) return Ref<IDirect3DTexture9>(nullptr);
  D3DLOCKED_RECT r{};
  EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
  const FormatInfo* info = formatInfo(format);
  auto* bytes = static_cast<uint8_t*>(r.pBits);
  if (info->blockBytes) {
    for (UINT by = 0; by < size / 4; ++by) {
      for (UINT bx = 0; bx < size / 4; ++bx) {
        uint8_t* b = bytes + by * r.Pitch + bx * info->blockBytes;
        uint8_t* colour = b + (info->blockBytes == 16 ? 8 : 0);
        if (info->blockBytes == 16) std::memset(b, (bx + by) & 1 ? 0xFF : 0x77, 8);  // alpha
        const uint16_t c0 = uint16_t(0xF800 | (bx * 4) << 5), c1 = uint16_t(0x001F | by << 11);
        std::memcpy(colour, &c0, 2);
        std::memcpy(colour + 2, &c1, 2);
        const uint32_t indices = 0x1B1B1B1Bu * ((bx ^ by) & 1 ? 1 : 2);
        std::memcpy(colour + 4, &indices, 4);
      }
    }
  } else {
    const PixelCodec codec = pixelCodec(format);
    std::vector<uint32_t> row(size);
    for (UINT y = 0; y < size; ++y) {
      for (UINT x = 0; x < size; ++x) {
        row[x] = uint32_t(((x + y) & 3) * 0x50) << 24 | (x * 255 / size) << 16 |
                 (y * 255 / size) << 8 | ((x ^ y) & 4 ? 0xF0u : 0x20u);
      }
      codec.encode(row.data(), size, bytes + y * r.Pitch);
    }
  }
  t->UnlockRect(0);
  return Ref<IDirect3DTexture9>(t);
}

// Every texture format the default profile takes, drawn with point filtering at twice its size
// and blended by its alpha: the texels as the stand-in decodes them.
TEST(GlDevice, DrawsEveryTextureFormat) {
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                           D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_DXT1, D3DFMT_DXT3}) {
    Pair p;
    p.both([&](IDirect3DDevice9* d) {
      auto tex = patternTexture(d, format, 32);
      d->SetTexture(0, tex.get());
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      blendDiffuse(d, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      // Texel edges between pixel centres (at a texel a pixel's width from them, rounding alone
      // would decide).
      const auto q = quadList(0, 0, 64, 64, 0xFFFFFFFFu, 0.01f, 0.01f, 1.01f, 1.01f);
      EXPECT_EQ(drawList(d, q.data(), 2), D3D_OK);
      d->SetTexture(0, nullptr);
    });
    p.expectClose({0.5, 0.005}, std::string("gl_format_") + formatInfo(format)->name);
  }
}

// A picture drawn into a render-target texture, then that texture drawn stretched and blended
// onto the back buffer, and the texture read back through GetRenderTargetData: what the post
// effects do.
TEST(GlDevice, RenderTargetTexturesAreDrawnSampledAndReadBack) {
  Pair p;
  std::vector<uint32_t> readBack[2];
  int which = 0;
  p.both([&](IDirect3DDevice9* d) {
    auto rt = makeRenderTexture(d, 32, 32);
    auto level = levelZero(rt.get());
    Ref<IDirect3DSurface9> back;
    {
      IDirect3DSurface9* b = nullptr;
      d->GetRenderTarget(0, &b);
      back.reset(b);
    }
    d->SetRenderTarget(0, level.get());
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080C0u, 1.0f, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    const TLVertex tri[3] = {{2, 2, 0.5f, 1, 0xFFFF0000u, 0, 0},
                             {30, 8, 0.5f, 1, 0xFF00FF00u, 0, 0},
                             {10, 30, 0.5f, 1, 0x800000FFu, 0, 0}};
    EXPECT_EQ(drawList(d, tri, 1), D3D_OK);
    d->SetRenderTarget(0, back.get());
    d->SetTexture(0, rt.get());
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    blendDiffuse(d, D3DBLEND_ONE, D3DBLEND_ONE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    const auto q = quadList(0, 0, 64, 64, 0xFFC0C0C0u);
    EXPECT_EQ(drawList(d, q.data(), 2), D3D_OK);
    d->SetTexture(0, nullptr);
    // Read back into system memory.
    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(
        d->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr),
        D3D_OK);
    Ref<IDirect3DSurface9> copy(plain);
    ASSERT_EQ(d->GetRenderTargetData(level.get(), copy.get()), D3D_OK);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(copy->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < 32; ++y) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch);
      readBack[which].insert(readBack[which].end(), row, row + 32);
    }
    copy->UnlockRect();
    ++which;
  });
  p.expectClose({0.5, 0.01}, "gl_render_target");
  const Difference d = difference(readBack[0], readBack[1]);
  EXPECT_LE(d.meanChannel, 0.5);
  EXPECT_LE(d.offShare, 0.01);
  // The triangle's red corner and the clear colour came back.
  EXPECT_EQ(readBack[1][3 * 32 + 4] & 0x00C0C0C0u, 0x00C00000u)
      << std::hex << readBack[1][3 * 32 + 4];
  EXPECT_EQ(readBack[1][31 * 32 + 31], 0xFF4080C0u);
}

// The output merger's states: alpha test functions, blend factor pairs, the colour write mask,
// culling, fog and depth functions, each a case of overlapping triangles.
struct MergeCase {
  const char* name;
  void (*set)(IDirect3DDevice9*);
};

const MergeCase kMergeCases[] = {
    {"AlphaTestGreater",
     [](IDirect3DDevice9* d) {
       d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
       d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
       d->SetRenderState(D3DRS_ALPHAREF, 0x80);
     }},
    {"AlphaTestEqual",
     [](IDirect3DDevice9* d) {
       d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
       d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
       d->SetRenderState(D3DRS_ALPHAREF, 0x60);
     }},
    {"BlendSourceAlpha",
     [](IDirect3DDevice9* d) { blendDiffuse(d, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); }},
    {"BlendAdd", [](IDirect3DDevice9* d) { blendDiffuse(d, D3DBLEND_ONE, D3DBLEND_ONE); }},
    {"BlendDestColour",
     [](IDirect3DDevice9* d) { blendDiffuse(d, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR); }},
    {"BlendInverse",
     [](IDirect3DDevice9* d) { blendDiffuse(d, D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR); }},
    {"WriteMaskGreen", [](IDirect3DDevice9* d) { d->SetRenderState(D3DRS_COLORWRITEENABLE, 2); }},
    {"CullClockwise", [](IDirect3DDevice9* d) { d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW); }},
    {"CullCounterClockwise",
     [](IDirect3DDevice9* d) { d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW); }},
    {"Fog",
     [](IDirect3DDevice9* d) {
       d->SetRenderState(D3DRS_FOGENABLE, 1);
       d->SetRenderState(D3DRS_FOGCOLOR, 0xFF20A040u);
     }},
    {"DepthGreater",
     [](IDirect3DDevice9* d) {
       d->SetRenderState(D3DRS_ZENABLE, 1);
       d->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
       d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.4f, 0);
     }},
    {"DepthNoWrite",
     [](IDirect3DDevice9* d) {
       d->SetRenderState(D3DRS_ZENABLE, 1);
       d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
       d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
     }},
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class GlMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(GlMerge, DrawsAsTheSoftwarePipeline) {
  Pair p;
  p.both([&](IDirect3DDevice9* d) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF306090u, 1.0f, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    GetParam().set(d);
    struct V {
      float x, y, z, rhw;
      uint32_t diffuse, specular;
    };
    // One clockwise, one counter-clockwise triangle, crossing in depth; alpha and fog vary.
    const V v[6] = {
        {4, 4, 0.2f, 1, 0x20FF0000u, 0x00000000u},   {60, 10, 0.8f, 1, 0xE000FF00u, 0x80000000u},
        {10, 60, 0.5f, 1, 0x900000FFu, 0xFF000000u}, {60, 60, 0.3f, 1, 0xFFFFFF00u, 0xFF000000u},
        {56, 2, 0.3f, 1, 0x40FF00FFu, 0x40000000u},  {2, 50, 0.6f, 1, 0xA000FFFFu, 0xC0000000u}};
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
    d->BeginScene();
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(V)), D3D_OK);
    d->EndScene();
  });
  p.expectClose({0.5, 0.01}, std::string("gl_merge_") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(States, GlMerge, ::testing::ValuesIn(kMergeCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) {
                           return std::string(info.param.name);
                         });

// States the stand-in does not draw are refused with its codes, and leave no pixel.
TEST(GlDevice, RefusesWhatTheSoftwarePipelineRefuses) {
  struct Refusal {
    void (*set)(IDirect3DDevice9*);
    HRESULT expected;
  };
  const Refusal refusals[] = {
      {[](IDirect3DDevice9* d) { d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X); },
       D3DERR_UNSUPPORTEDCOLOROPERATION},
      {[](IDirect3DDevice9* d) { d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR); },
       D3DERR_UNSUPPORTEDTEXTUREFILTER},
      {[](IDirect3DDevice9* d) {
         blendDiffuse(d, D3DBLEND_ONE, D3DBLEND_ONE);
         d->SetRenderState(D3DRS_BLENDOP, 2);  // subtract
       },
       D3DERR_UNSUPPORTEDFACTORVALUE},
  };
  for (const Refusal& r : refusals) {
    Pair p;
    p.both([&](IDirect3DDevice9* d) {
      auto tex = patternTexture(d, D3DFMT_A8R8G8B8, 8);
      d->SetTexture(0, tex.get());
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      r.set(d);
      const auto q = quadList(0, 0, 64, 64, 0xFFFFFFFFu);
      EXPECT_EQ(drawList(d, q.data(), 2), r.expected);
      d->SetTexture(0, nullptr);
      EXPECT_EQ(countPixels(target(d), [](uint32_t c) { return (c & 0xFFFFFF) != 0; }), 0u);
    });
  }
}

// Vertex and index buffers: a dynamic buffer written again between draws (discarding), indexed
// strips and fans with a base vertex, 32-bit indices.
TEST(GlDevice, DrawsFromBuffersRewrittenBetweenDraws) {
  Pair p;
  p.both([&](IDirect3DDevice9* d) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(64 * sizeof(TLVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                    kTLFvf, D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    Ref<IDirect3DVertexBuffer9> vertices(vb);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(d->CreateIndexBuffer(16 * 4, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    Ref<IDirect3DIndexBuffer9> indices(ib);
    void* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    const uint32_t order[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(data, order, sizeof order);
    ib->Unlock();
    d->SetFVF(kTLFvf);
    d->SetStreamSource(0, vb, 0, sizeof(TLVertex));
    d->SetIndices(ib);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->BeginScene();
    for (int k = 0; k < 3; ++k) {
      vb->Lock(0, 0, &data, D3DLOCK_DISCARD);
      auto* v = static_cast<TLVertex*>(data);
      const float x = float(k * 20);
      // Vertices 10 to 15: a strip of a quad and a fan of a triangle pair.
      const uint32_t c = 0xFF000000u | (0x50u << (8 * k));
      v[10] = {x, 2, 0.5f, 1, c, 0, 0};
      v[11] = {x + 18, 2, 0.5f, 1, c, 0, 0};
      v[12] = {x, 30, 0.5f, 1, c | 0x202020u, 0, 0};
      v[13] = {x + 18, 30, 0.5f, 1, c, 0, 0};
      v[14] = {x + 9, 62, 0.5f, 1, 0xFFFFFFFFu, 0, 0};
      v[15] = {x + 1, 40, 0.5f, 1, c, 0, 0};
      vb->Unlock();
      EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 10, 0, 4, 0, 2), D3D_OK);
      EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLEFAN, 12, 0, 4, 0, 2), D3D_OK);
    }
    d->EndScene();
  });
  p.expectClose({0.2, 0.002}, "gl_buffers");
  // The third draw's strip is there in its own colour (red), and the first's (blue) too: each
  // draw read the vertices written just before it.
  const uint32_t third = pixelAt(target(p.gpu.device.get()), 45, 10);
  const uint32_t first = pixelAt(target(p.gpu.device.get()), 5, 10);
  EXPECT_GE(third >> 16 & 255, 0x50u);
  EXPECT_LT(third & 255, 0x20u);
  EXPECT_GE(first & 255, 0x50u);
  EXPECT_LT(first >> 16 & 255, 0x20u);
}

// The OpenGL copy of a buffer follows what each kind of lock wrote: four quads (a strip of four
// vertices each) in a static vertex buffer are drawn, then quads 1 and 2 are written again
// through the case's locks and everything is drawn once more further down; an index buffer's
// second strip is rewritten by a lock of its range from quad 3 to quad 1, drawn added on top.
TEST(GlDevice, DrawsWhatEachKindOfLockWrote) {
  struct Lock {
    UINT firstQuad, quads;
    DWORD flags;
  };
  struct Case {
    const char* name;
    std::vector<Lock> locks;  // opened in order, closed in reverse
  };
  const Case cases[] = {
      {"range", {{1, 2, 0}}},
      {"no_overwrite", {{1, 2, D3DLOCK_NOOVERWRITE}}},
      {"discard", {{1, 2, D3DLOCK_DISCARD}}},
      {"nested", {{1, 1, 0}, {2, 1, D3DLOCK_NOOVERWRITE}}},
      {"read_only_between", {{0, 4, D3DLOCK_READONLY}, {1, 2, 0}}},
  };
  constexpr uint32_t kOld = 0xFF2040C0u, kNew = 0xFFE0C020u;
  const auto quad = [](TLVertex* v, UINT q, float y, uint32_t colour) {
    const float x = float(q * 16);
    v[0] = {x, y, 0.5f, 1, colour, 0, 0};
    v[1] = {x + 14, y, 0.5f, 1, colour, 0, 0};
    v[2] = {x, y + 14, 0.5f, 1, colour, 0, 0};
    v[3] = {x + 14, y + 14, 0.5f, 1, colour, 0, 0};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    p.both([&](IDirect3DDevice9* d) {
      IDirect3DVertexBuffer9* vb = nullptr;
      ASSERT_EQ(
          d->CreateVertexBuffer(16 * sizeof(TLVertex), 0, kTLFvf, D3DPOOL_MANAGED, &vb, nullptr),
          D3D_OK);
      Ref<IDirect3DVertexBuffer9> vertices(vb);
      IDirect3DIndexBuffer9* ib = nullptr;
      ASSERT_EQ(d->CreateIndexBuffer(8 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
                D3D_OK);
      Ref<IDirect3DIndexBuffer9> indices(ib);
      void* data = nullptr;
      ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
      for (UINT q = 0; q < 4; ++q) quad(static_cast<TLVertex*>(data) + 4 * q, q, 2, kOld);
      vb->Unlock();
      // Indices 0-3 and 4-7: quads 0 and 3, as strips.
      const uint16_t order[8] = {0, 1, 2, 3, 12, 13, 14, 15};
      ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
      std::memcpy(data, order, sizeof order);
      ib->Unlock();
      d->SetFVF(kTLFvf);
      d->SetStreamSource(0, vb, 0, sizeof(TLVertex));
      d->SetIndices(ib);
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
      d->BeginScene();
      for (UINT q = 0; q < 4; ++q)
        EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4 * q, 2), D3D_OK);
      for (const Lock& l : c.locks) {
        ASSERT_EQ(vb->Lock(l.firstQuad * 4 * sizeof(TLVertex), l.quads * 4 * sizeof(TLVertex),
                           &data, l.flags),
                  D3D_OK);
        if (l.flags & D3DLOCK_READONLY) continue;
        for (UINT q = 0; q < l.quads; ++q) {
          quad(static_cast<TLVertex*>(data) + 4 * q, l.firstQuad + q, 2, kNew);
        }
      }
      for (size_t k = 0; k < c.locks.size(); ++k) vb->Unlock();
      // The rewritten vertices again, moved down, from the buffer as it is now.
      ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
      for (UINT q = 0; q < 4; ++q) {
        auto* v = static_cast<TLVertex*>(data) + 4 * q;
        for (int k = 0; k < 4; ++k) v[k].y += 20;
      }
      vb->Unlock();
      for (UINT q = 0; q < 4; ++q)
        EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4 * q, 2), D3D_OK);
      // The index buffer's second strip now names quad 1.
      const uint16_t second[4] = {4, 5, 6, 7};
      ASSERT_EQ(ib->Lock(8, 8, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
      std::memcpy(data, second, sizeof second);
      ib->Unlock();
      d->SetStreamSource(0, vb, 4 * sizeof(TLVertex), sizeof(TLVertex));
      blendDiffuse(d, D3DBLEND_ONE, D3DBLEND_ONE);
      EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, -4, 0, 16, 4, 2), D3D_OK);
      d->EndScene();
    });
    p.expectClose({0.2, 0.002}, std::string("gl_locks_") + c.name);
    IDirect3DDevice9* gpu = p.gpu.device.get();
    for (UINT q = 0; q < 4; ++q) {
      // Quad 1 twice, added: each channel doubled and saturated.
      const uint32_t want = q == 1 ? 0xFFFFFF40u : q == 2 ? kNew : kOld;
      EXPECT_EQ(pixelAt(target(gpu), q * 16 + 7, 8), kOld) << "first draw, quad " << q;
      EXPECT_EQ(pixelAt(target(gpu), q * 16 + 7, 28), want) << "second draw, quad " << q;
    }
  }
}

// A lost device ignores draws and clears, a reset brings it back, and drawing goes on through
// OpenGL into the new back buffer.
TEST(GlDevice, DrawsAgainAfterLossAndReset) {
  Pair p;
  p.both([&](IDirect3DDevice9* d) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    d->simulateLoss(1);
    EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICELOST);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS pp = windowedParams(kSize, kSize);
    ASSERT_EQ(d->Reset(&pp), D3D_OK);
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    const auto q = quadList(8, 8, 40, 40, 0xFF80FF40u);
    EXPECT_EQ(drawList(d, q.data(), 2), D3D_OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  });
  p.expectClose({0.01, 0.0}, "gl_reset");
  EXPECT_EQ(pixelAt(p.gpu.device->frontBuffer(), 20, 20), 0xFF80FF40u);
  EXPECT_EQ(pixelAt(p.gpu.device->frontBuffer(), 50, 50), 0xFF000000u);
}

// Clears bounded by the viewport and by rectangles, colour and depth apart.
TEST(GlDevice, ClearsRectanglesInsideTheViewport) {
  Pair p;
  p.both([&](IDirect3DDevice9* d) {
    const D3DVIEWPORT9 vp{4, 6, 50, 40, 0.0f, 1.0f};
    d->SetViewport(&vp);
    const RECT rects[2] = {{0, 0, 20, 20}, {30, 30, 64, 64}};
    d->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFE0A020u, 0.25f, 0);
    // Depth 0.25 inside the rectangles keeps the quad at 0.5 out of them.
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    const auto q = quadList(0, 0, 64, 64, 0xFF2040FFu);
    EXPECT_EQ(drawList(d, q.data(), 2), D3D_OK);
  });
  p.expectClose({0.01, 0.0}, "gl_clear");
}

}  // namespace
}  // namespace d3d9
