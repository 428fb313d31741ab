#include "platform/d3d9/D3dx.h"
#include "platform/d3d9/raster/ShaderBackend.h"
#include "platform/d3d9/tests/D3dDrawHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace d3d9 {
namespace {

using namespace testing;

std::vector<uint32_t> snapshot(IDirect3DDevice9* d) {
  const PixelStore& s = target(d);
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < s.height; ++y) {
    for (uint32_t x = 0; x < s.width; ++x) out.push_back(pixelAt(s, x, y));
  }
  return out;
}

// The same two triangles through every drawing call and primitive type.
TEST(D3dDraw, EveryDrawCallGivesTheSamePicture) {
  const TLVertex corners[4] = {{0.3f, 0.6f, 0.5f, 1, 0xFFFF0000u, 0, 0},
                               {12.7f, 1.2f, 0.5f, 1, 0xFF00FF00u, 0, 0},
                               {1.1f, 13.3f, 0.5f, 1, 0xFF0000FFu, 0, 0},
                               {14.2f, 12.9f, 0.5f, 1, 0xFFFFFFFFu, 0, 0}};
  const TLVertex list[6] = {corners[0], corners[1], corners[2], corners[2], corners[1], corners[3]};
  // Fanned around corner 1: the triangles (1, 3, 2) and (1, 2, 0), the list's in turn.
  const TLVertex fan[4] = {corners[1], corners[3], corners[2], corners[0]};
  const uint16_t listIndices[6] = {0, 1, 2, 2, 1, 3};
  // The corners after four vertices the indices never name, which would cover the whole target
  // in grey: indices that do not start at 0 (the triangles number their vertices from the least
  // index), of 16 and 32 bits, for a list and a strip.
  TLVertex padded[8];
  for (int i = 0; i < 4; ++i) {
    padded[i] = {i % 2 ? 40.0f : -20.0f, i / 2 ? 40.0f : -20.0f, 0.5f, 1, 0xFF808080u, 0, 0};
    padded[4 + i] = corners[i];
  }
  const uint16_t paddedList[6] = {4, 5, 6, 6, 5, 7}, paddedStrip[4] = {4, 5, 6, 7};
  const uint32_t paddedList32[6] = {4, 5, 6, 6, 5, 7}, paddedStrip32[4] = {4, 5, 6, 7};
  auto reference = make2D(16, 16);
  ASSERT_EQ(drawList(reference.device.get(), list, 2), D3D_OK);
  const auto expected = snapshot(reference.device.get());
  ASSERT_GT(
      countPixels(target(reference.device.get()), [](uint32_t p) { return p != 0xFF000000u; }),
      100u);

  enum Method { Strip, Fan, IndexedUP, Buffer, IndexedBuffer, FromFour, FromFour32 };
  for (Method m : {Strip, Fan, IndexedUP, Buffer, IndexedBuffer, FromFour, FromFour32}) {
    SCOPED_TRACE(int(m));
    auto t = make2D(16, 16);
    IDirect3DDevice9* d = t.device.get();
    d->SetFVF(kTLFvf);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    void* p = nullptr;
    d->BeginScene();
    switch (m) {
      case Strip:
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, sizeof(TLVertex)), D3D_OK);
        break;
      case Fan:
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(TLVertex)), D3D_OK);
        break;
      case IndexedUP:
        ASSERT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, listIndices,
                                            D3DFMT_INDEX16, corners, sizeof(TLVertex)),
                  D3D_OK);
        break;
      case FromFour:
      case FromFour32: {
        const bool wide = m == FromFour32;
        const D3DFORMAT format = wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
        ASSERT_EQ(
            d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 4, 4, 2,
                                      wide ? static_cast<const void*>(paddedList32) : paddedList,
                                      format, padded, sizeof(TLVertex)),
            D3D_OK);
        EXPECT_EQ(snapshot(d), expected);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(
            d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 4, 4, 2,
                                      wide ? static_cast<const void*>(paddedStrip32) : paddedStrip,
                                      format, padded, sizeof(TLVertex)),
            D3D_OK);
        break;
      }
      case Buffer:
      case IndexedBuffer:
        // One spare vertex in front, skipped by the stream offset.
        ASSERT_EQ(
            d->CreateVertexBuffer(5 * sizeof(TLVertex), 0, kTLFvf, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
        vb->Lock(0, 0, &p, 0);
        std::memcpy(static_cast<uint8_t*>(p) + sizeof(TLVertex),
                    m == Buffer ? static_cast<const void*>(list) : corners, 4 * sizeof(TLVertex));
        vb->Unlock();
        d->SetStreamSource(0, vb, sizeof(TLVertex), sizeof(TLVertex));
        if (m == Buffer) {
          vb->Release();
          ASSERT_EQ(
              d->CreateVertexBuffer(7 * sizeof(TLVertex), 0, kTLFvf, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
          vb->Lock(0, 0, &p, 0);
          std::memcpy(static_cast<uint8_t*>(p) + sizeof(TLVertex), list, sizeof list);
          vb->Unlock();
          d->SetStreamSource(0, vb, 0, sizeof(TLVertex));
          ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2), D3D_OK);
        } else {
          ASSERT_EQ(d->CreateIndexBuffer(sizeof listIndices + 4, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                         &ib, nullptr),
                    D3D_OK);
          ib->Lock(0, 0, &p, 0);
          std::memcpy(static_cast<uint8_t*>(p) + 4, listIndices, sizeof listIndices);
          ib->Unlock();
          d->SetIndices(ib);
          ASSERT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 2, 2), D3D_OK);
        }
        break;
    }
    d->EndScene();
    if (vb) vb->Release();
    if (ib) ib->Release();
    EXPECT_EQ(snapshot(d), expected);
  }
}

TEST(D3dDraw, UserMemoryDrawsUnbindStreamAndIndices) {
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  d->CreateVertexBuffer(256, 0, kTLFvf, D3DPOOL_MANAGED, &vb, nullptr);
  d->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
  d->SetStreamSource(0, vb, 0, sizeof(TLVertex));
  d->SetIndices(ib);
  const auto q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
  ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
  EXPECT_EQ(d->state().stream, nullptr);
  EXPECT_EQ(d->state().indices, nullptr);
  EXPECT_EQ(vb->Release(), 0u);  // the device let go of its reference
  EXPECT_EQ(ib->Release(), 0u);
}

TEST(D3dDraw, OutOfRangeVerticesAndMisuseAreRefused) {
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  d->SetFVF(kTLFvf);
  IDirect3DVertexBuffer9* vb = nullptr;
  d->CreateVertexBuffer(4 * sizeof(TLVertex), 0, kTLFvf, D3DPOOL_MANAGED, &vb, nullptr);
  Ref<IDirect3DVertexBuffer9> vbRef(vb);
  IDirect3DIndexBuffer9* ib = nullptr;
  d->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
  Ref<IDirect3DIndexBuffer9> ibRef(ib);
  void* p = nullptr;
  ib->Lock(0, 0, &p, 0);
  const uint16_t bad[3] = {0, 1, 4};  // vertex 4 is past the buffer
  std::memcpy(p, bad, sizeof bad);
  ib->Unlock();
  const auto q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q.data(), sizeof(TLVertex)),
            D3DERR_INVALIDCALL);  // outside a scene
  d->BeginScene();
  d->SetStreamSource(0, vb, 0, sizeof(TLVertex));
  d->SetIndices(ib);
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);
  const uint16_t outside[3] = {0, 1, 5};
  EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, outside, D3DFMT_INDEX16,
                                      q.data(), sizeof(TLVertex)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_LINELIST, 1, q.data(), sizeof(TLVertex)), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, q.data(), 8), D3DERR_INVALIDCALL);
  d->EndScene();
  EXPECT_EQ(pixelAt(target(d), 1, 1), 0xFF000000u);

  // A lost device takes the draw and ignores it.
  d->simulateLoss(1);
  d->BeginScene();
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q.data(), sizeof(TLVertex)), D3D_OK);
  d->EndScene();
  EXPECT_EQ(pixelAt(target(d), 1, 1), 0xFF000000u);
}

// The null-raster profile answers every draw as the full device does and logs it, but no
// pixel changes; the device's bindings and resources behave as on the full device.
TEST(D3dDraw, NullRasterAnswersAndLogsDrawsButLeavesThePixels) {
  struct Case {
    const char* profile;
    uint32_t drawnPixel;
  } cases[] = {{"default", 0xFFFFFFFFu}, {"noraster", 0xFF000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    auto t = make2D(4, 4, c.profile);
    IDirect3DDevice9* d = t.device.get();
    d->callLog().setEnabled(true);
    const auto q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(sizeof q, 0, kTLFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    Ref<IDirect3DVertexBuffer9> vbRef(vb);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, q.data(), sizeof q);
    vb->Unlock();
    d->SetFVF(kTLFvf);
    d->BeginScene();
    // Refusals come from the same checks.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q.data(), sizeof(TLVertex)),
              D3DERR_UNSUPPORTEDCOLOROPERATION);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    const uint16_t outside[3] = {0, 1, 6};
    EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 1, outside, D3DFMT_INDEX16,
                                        q.data(), sizeof(TLVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_LINELIST, 1, q.data(), sizeof(TLVertex)),
              D3DERR_INVALIDCALL);
    // A good draw from a buffer: accepted, the binding kept.
    d->SetStreamSource(0, vb, 0, sizeof(TLVertex));
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    EXPECT_EQ(d->state().stream, vb);
    d->EndScene();
    EXPECT_EQ(pixelAt(target(d), 1, 1), c.drawnPixel);
    EXPECT_EQ(d->callLog().count("DrawPrimitiveUP"), 2u);
    EXPECT_EQ(d->callLog().lines("DrawPrimitive"),
              std::vector<std::string>{"DrawPrimitive(4,0,2)"});
    // Clears still reach the target.
    EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(pixelAt(target(d), 1, 1), 0xFF102030u);
  }
}

// A draw that is only checked answers from its indices' bounds alone: the same answers as a
// draw that is drawn, for indices of 16 and 32 bits, a declared range, a base vertex and a
// buffer's end.
TEST(D3dDraw, NullRasterRefusesTheIndicesTheFullDeviceRefuses) {
  enum Source { UP16, UP32, Buffer16, Buffer32 };
  struct Case {
    const char* what;
    Source source;
    D3DPRIMITIVETYPE type;
    uint32_t count;
    std::vector<uint32_t> indices;   // of the call (UP) or from startIndex on (the buffer's)
    uint32_t minIndex, vertexCount;  // the declared range of a call from user memory
    int32_t baseVertex;
    uint32_t startIndex;
    HRESULT expected;
  } cases[] = {
      {"16 bits in the declared range", UP16, D3DPT_TRIANGLELIST, 1, {1, 2, 3}, 1, 3, 0, 0, D3D_OK},
      {"16 bits below it", UP16, D3DPT_TRIANGLELIST, 1, {0, 1, 2}, 1, 3, 0, 0, D3DERR_INVALIDCALL},
      {"32 bits in the declared range", UP32, D3DPT_TRIANGLELIST, 1, {1, 2, 3}, 1, 3, 0, 0, D3D_OK},
      {"32 bits past it", UP32, D3DPT_TRIANGLELIST, 1, {1, 2, 4}, 1, 3, 0, 0, D3DERR_INVALIDCALL},
      {"a strip", UP16, D3DPT_TRIANGLESTRIP, 2, {0, 1, 2, 3}, 0, 4, 0, 0, D3D_OK},
      {"a fan past its range",
       UP16,
       D3DPT_TRIANGLEFAN,
       2,
       {0, 1, 2, 4},
       0,
       4,
       0,
       0,
       D3DERR_INVALIDCALL},
      // The buffer holds the indices 0, 1, 2, 3 and four vertices.
      {"base vertex 1 reaches the last vertex",
       Buffer16,
       D3DPT_TRIANGLELIST,
       1,
       {},
       0,
       0,
       1,
       0,
       D3D_OK},
      {"base vertex 2 passes it",
       Buffer16,
       D3DPT_TRIANGLELIST,
       1,
       {},
       0,
       0,
       2,
       0,
       D3DERR_INVALIDCALL},
      {"base vertex -1 comes before the first",
       Buffer16,
       D3DPT_TRIANGLELIST,
       1,
       {},
       0,
       0,
       -1,
       0,
       D3DERR_INVALIDCALL},
      {"a strip past the buffer's indices",
       Buffer16,
       D3DPT_TRIANGLESTRIP,
       2,
       {},
       0,
       0,
       0,
       1,
       D3DERR_INVALIDCALL},
      {"32 bits from index 1", Buffer32, D3DPT_TRIANGLELIST, 1, {}, 0, 0, 0, 1, D3D_OK},
      {"32 bits past the vertices",
       Buffer32,
       D3DPT_TRIANGLELIST,
       1,
       {},
       0,
       0,
       2,
       0,
       D3DERR_INVALIDCALL},
  };
  const auto q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
  for (const char* profile : {"default", "noraster"}) {
    auto t = make2D(4, 4, profile);
    IDirect3DDevice9* d = t.device.get();
    d->SetFVF(kTLFvf);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(4 * sizeof(TLVertex), 0, kTLFvf, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    Ref<IDirect3DVertexBuffer9> vbRef(vb);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, q.data(), 4 * sizeof(TLVertex));
    vb->Unlock();
    IDirect3DIndexBuffer9* buffers[2] = {};
    const uint16_t four16[4] = {0, 1, 2, 3};
    const uint32_t four32[4] = {0, 1, 2, 3};
    ASSERT_EQ(d->CreateIndexBuffer(8, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffers[0], nullptr),
              D3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(16, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &buffers[1], nullptr),
              D3D_OK);
    Ref<IDirect3DIndexBuffer9> ib16(buffers[0]), ib32(buffers[1]);
    buffers[0]->Lock(0, 0, &p, 0);
    std::memcpy(p, four16, sizeof four16);
    buffers[0]->Unlock();
    buffers[1]->Lock(0, 0, &p, 0);
    std::memcpy(p, four32, sizeof four32);
    buffers[1]->Unlock();
    d->BeginScene();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(profile) + ": " + c.what);
      HRESULT hr = E_FAIL;
      if (c.source == UP16) {
        const std::vector<uint16_t> narrow(c.indices.begin(), c.indices.end());
        hr = d->DrawIndexedPrimitiveUP(c.type, c.minIndex, c.vertexCount, c.count, narrow.data(),
                                       D3DFMT_INDEX16, q.data(), sizeof(TLVertex));
      } else if (c.source == UP32) {
        hr = d->DrawIndexedPrimitiveUP(c.type, c.minIndex, c.vertexCount, c.count, c.indices.data(),
                                       D3DFMT_INDEX32, q.data(), sizeof(TLVertex));
      } else {
        d->SetStreamSource(0, vb, 0, sizeof(TLVertex));
        d->SetIndices(c.source == Buffer16 ? buffers[0] : buffers[1]);
        hr = d->DrawIndexedPrimitive(c.type, c.baseVertex, 0, 4, c.startIndex, c.count);
      }
      EXPECT_EQ(hr, c.expected);
    }
    d->EndScene();
  }
}

// A back end standing in for the shader stages: vertices pass unchanged, pixels are one colour.
class FlatBackend final : public ShaderBackend, VertexStage, PixelStage {
 public:
  HRESULT vertexStage(IDirect3DVertexShader9&, const DeviceState&, const VertexLayout&,
                      VertexStage*& stage) override {
    stage = this;
    return D3D_OK;
  }
  HRESULT pixelStage(IDirect3DPixelShader9&, const DeviceState& state,
                     PixelStage*& stage) override {
    colour_ = floatBits(state.pixelConstants[0]);
    stage = this;
    return D3D_OK;
  }
  bool pretransformed() const override { return true; }
  void run(const VertexBatch& b, ShadedVertex* out) override {
    for (uint32_t i = 0; i < b.count; ++i) {
      out[i] = ShadedVertex{};
      std::memcpy(out[i].position, b.first + i * b.stride, 16);
    }
  }
  const ChannelMap& channels() const override { return map_; }
  void shade(const PixelSpan& span, uint32_t* argb) override {
    for (uint32_t i = 0; i < span.count; ++i) argb[i] = colour_;
  }

 private:
  ChannelMap map_;
  uint32_t colour_ = 0;
};

TEST(D3dDraw, BoundShadersRunThroughTheBackEnd) {
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  const DWORD vsTokens[] = {D3DVS_VERSION(1, 1), 0x0000FFFF};
  const DWORD psTokens[] = {D3DPS_VERSION(1, 1), 0x0000FFFF};
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(d->CreateVertexShader(vsTokens, &vs), D3D_OK);
  ASSERT_EQ(d->CreatePixelShader(psTokens, &ps), D3D_OK);
  d->SetVertexShader(vs);
  d->SetPixelShader(ps);
  vs->Release();
  ps->Release();
  const float c0[4] = {bitsFloat(0xFF123456u), 0, 0, 0};
  d->SetPixelShaderConstantF(0, c0, 1);
  const auto q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
  FlatBackend backend;
  setShaderBackend(&backend);
  EXPECT_EQ(drawList(d, q.data(), 2), D3D_OK);
  setShaderBackend(nullptr);
  EXPECT_EQ(pixelAt(target(d), 3, 3), 0xFF123456u);
}

TEST(D3dDraw, TransformedVerticesMapThroughTheViewport) {
  auto t = make2D(16, 8);
  IDirect3DDevice9* d = t.device.get();
  blendDiffuse(d, D3DBLEND_ONE, D3DBLEND_ONE);
  D3DXMATRIX ortho;
  D3DXMatrixOrthoOffCenterRH(&ortho, 0, 16, 8, 0, -1, 1);
  d->SetTransform(D3DTS_PROJECTION, &ortho);
  // The box edges (0..16, 0..8) land on pixel centres 0 and 16: the quad covers every pixel
  // exactly once.
  auto vertex = [](float x, float y) {
    return RendererVertex{x, y, 0, {1, 0, 0, 0}, 0, 0, 0, 1, 0x01010101u, 0, 0};
  };
  const RendererVertex quad[4] = {vertex(0, 0), vertex(16, 0), vertex(0, 8), vertex(16, 8)};
  d->SetFVF(0x815E);
  d->BeginScene();
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(RendererVertex)), D3D_OK);
  d->EndScene();
  EXPECT_EQ(countPixels(target(d), [](uint32_t p) { return (p & 0xFF) == 1; }), 16u * 8u);
}

TEST(D3dDraw, NearPlaneClipsTrianglesBehindTheEye) {
  auto t = make2D(8, 8);
  IDirect3DDevice9* d = t.device.get();
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  struct V {
    float x, y, z, w;
    uint32_t c;
  };
  d->SetFVF(D3DFVF_XYZW | D3DFVF_DIFFUSE);
  // Clip-space positions (identity transforms). The first triangle lies wholly behind the near
  // plane; the second crosses it, so only its front part is drawn: the left half of the screen.
  const V behind[3] = {{-1, -1, -0.5f, 1, 0xFFFFFFFFu},
                       {1, -1, -0.5f, 1, 0xFFFFFFFFu},
                       {-1, 1, -0.5f, 1, 0xFFFFFFFFu}};
  const V crossing[6] = {{-1, 1, 0.5f, 1, 0xFFFFFFFFu},  {1, 1, -0.5f, 1, 0xFFFFFFFFu},
                         {-1, -1, 0.5f, 1, 0xFFFFFFFFu}, {-1, -1, 0.5f, 1, 0xFFFFFFFFu},
                         {1, 1, -0.5f, 1, 0xFFFFFFFFu},  {1, -1, -0.5f, 1, 0xFFFFFFFFu}};
  d->BeginScene();
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, behind, sizeof(V)), D3D_OK);
  EXPECT_EQ(countPixels(target(d), [](uint32_t p) { return p != 0xFF000000u; }), 0u);
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, crossing, sizeof(V)), D3D_OK);
  d->EndScene();
  EXPECT_EQ(countPixels(target(d), [](uint32_t p) { return p != 0xFF000000u; }), 4u * 8u);
  EXPECT_NE(pixelAt(target(d), 3, 4), 0xFF000000u);
  EXPECT_EQ(pixelAt(target(d), 4, 4), 0xFF000000u);
}

// Vertices far outside the screen, infinite or not a number, on screen (pre-transformed) and in
// clip space (identity transforms, so that clip (-0.5, 0.5) lands on pixel (4, 4) of 16 x 16).
// A triangle reaching far out is drawn where it covers the screen; one with a coordinate that is
// not a finite number has no sensible shape and is dropped whole. Each case is drawn with the
// plain loops and with SSE2, as a draw of its three vertices and as the first three of eight
// (the others one point, making a triangle without area), which the vertices' classification
// takes four at a time.
TEST(D3dDraw, FarInfiniteAndNaNVerticesAreClippedOrDropped) {
  constexpr float kFar = 1e30f;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  enum Space { Screen, Clip };
  enum Covers { Nothing, FromFourOn, BelowTwelve, Everything };
  struct Case {
    const char* name;
    Space space;
    float v[3][4];  // x, y, z, rhw on screen; x, y, z, w in clip space
    Covers covers;
  };
  const Case cases[] = {
      // The far vertices make a quarter plane of the screen from the near corner.
      {"screen +far", Screen, {{4, 4, .5f, 1}, {kFar, 4, .5f, 1}, {4, kFar, .5f, 1}}, FromFourOn},
      {"screen -far",
       Screen,
       {{12, 12, .5f, 1}, {-kFar, 12, .5f, 1}, {12, -kFar, .5f, 1}},
       BelowTwelve},
      // Every vertex far out, the screen inside: cutting edges between such vertices must not
      // move the cut onto the screen.
      {"screen all far",
       Screen,
       {{-kFar, -kFar, .5f, 1}, {3 * kFar, -kFar, .5f, 1}, {-kFar, 3 * kFar, .5f, 1}},
       Everything},
      {"screen +inf", Screen, {{4, 4, .5f, 1}, {kInf, 4, .5f, 1}, {4, 12, .5f, 1}}, Nothing},
      {"screen -inf", Screen, {{4, 4, .5f, 1}, {12, -kInf, .5f, 1}, {4, 12, .5f, 1}}, Nothing},
      {"screen nan", Screen, {{4, 4, .5f, 1}, {kNaN, 4, .5f, 1}, {4, 12, .5f, 1}}, Nothing},
      {"screen nan z", Screen, {{4, 4, kNaN, 1}, {12, 4, .5f, 1}, {4, 12, .5f, 1}}, Nothing},
      {"clip +far",
       Clip,
       {{-.5f, .5f, .5f, 1}, {kFar, .5f, .5f, 1}, {-.5f, -kFar, .5f, 1}},
       FromFourOn},
      {"clip -far",
       Clip,
       {{.5f, -.5f, .5f, 1}, {-kFar, -.5f, .5f, 1}, {.5f, kFar, .5f, 1}},
       BelowTwelve},
      // The same quarter plane with w spread over +-1e30: the far vertices' w is tiny next to
      // their x and y, so the clipper cuts across numbers of every size.
      {"clip far w",
       Clip,
       {{-.5f, .5f, .5f, 1},
        {kFar, .5f * 1e-20f, .5f * 1e-20f, 1e-20f},
        {-.5f * 1e-20f, -kFar, .5f * 1e-20f, 1e-20f}},
       FromFourOn},
      {"clip all far",
       Clip,
       {{-kFar, -kFar, .5f, 1}, {3 * kFar, -kFar, .5f, 1}, {-kFar, 3 * kFar, .5f, 1}},
       Everything},
      {"clip +inf",
       Clip,
       {{-.5f, .5f, .5f, 1}, {kInf, .5f, .5f, 1}, {-.5f, -.5f, .5f, 1}},
       Nothing},
      {"clip -inf w",
       Clip,
       {{-.5f, .5f, .5f, 1}, {.5f, .5f, .5f, -kInf}, {-.5f, -.5f, .5f, 1}},
       Nothing},
      {"clip nan", Clip, {{-.5f, .5f, .5f, 1}, {.5f, kNaN, .5f, 1}, {-.5f, -.5f, .5f, 1}}, Nothing},
      {"clip nan w",
       Clip,
       {{-.5f, .5f, .5f, 1}, {.5f, .5f, .5f, kNaN}, {-.5f, -.5f, .5f, 1}},
       Nothing},
  };
  struct V {
    float x, y, z, w;
    uint32_t c;
  };
  // The level in force before, again after each draw whatever its checks found.
  struct Restore {
    SimdLevel level = simdLevel();
    ~Restore() { selectSimdLevel(level); }
  };
  for (const Case& c : cases) {
    for (const SimdLevel simd : {SimdLevel::Scalar, bestSimdLevel()}) {
      for (const bool amongEight : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (simd == SimdLevel::Scalar ? ", scalar" : ", sse2") +
                     (amongEight ? ", among eight" : ""));
        const Restore restore;
        selectSimdLevel(simd);
        auto t = make2D(16, 16);
        IDirect3DDevice9* d = t.device.get();
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        d->SetFVF((c.space == Screen ? D3DFVF_XYZRHW : D3DFVF_XYZW) | D3DFVF_DIFFUSE);
        V v[8];
        for (int i = 0; i < 8; ++i) {
          const float* p = i < 3 ? c.v[i] : c.v[0];
          v[i] = {p[0], p[1], p[2], p[3], 0xFFFFFFFFu};
        }
        const uint16_t indices[6] = {0, 1, 2, 3, 4, 7};
        d->BeginScene();
        if (amongEight) {
          ASSERT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 8, 2, indices, D3DFMT_INDEX16,
                                              v, sizeof(V)),
                    D3D_OK);
        } else {
          ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(V)), D3D_OK);
        }
        d->EndScene();
        // Top-left rule: the near corner's edges are a top and a left edge in the first case (the
        // pixels on them drawn) and a bottom and a right edge in the second (left out).
        for (uint32_t y = 0; y < 16; ++y) {
          for (uint32_t x = 0; x < 16; ++x) {
            const bool expected = c.covers == Everything ||
                                  (c.covers == FromFourOn && x >= 4 && y >= 4) ||
                                  (c.covers == BelowTwelve && x < 12 && y < 12);
            ASSERT_EQ(pixelAt(target(d), x, y), expected ? 0xFFFFFFFFu : 0xFF000000u)
                << "pixel " << x << ", " << y;
          }
        }
      }
    }
  }
}

TEST(D3dDraw, RenderTargetTexturesFeedLaterDraws) {
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  auto rt = makeRenderTexture(d, 4, 4);
  IDirect3DSurface9* back = nullptr;
  d->GetRenderTarget(0, &back);
  d->SetRenderTarget(0, levelZero(rt.get()).get());
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  auto q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0xFF20C040u);
  ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
  d->SetRenderTarget(0, back);
  back->Release();
  d->SetTexture(0, rt.get());
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu);
  ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
  EXPECT_EQ(pixelAt(target(d), 2, 1), 0xFF20C040u);
}

TEST(D3dDraw, DepthTestKeepsTheNearerSurface) {
  struct Case {
    DWORD func;
    bool write;
    uint32_t expected;  // what the later, farther quad leaves at the overlap
  } cases[] = {{D3DCMP_LESSEQUAL, true, 0xFFFF0000u},
               {D3DCMP_GREATER, true, 0xFF0000FFu},
               {D3DCMP_ALWAYS, true, 0xFF0000FFu}};
  for (const auto& c : cases) {
    auto t = make2D(8, 8);
    IDirect3DDevice9* d = t.device.get();
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, c.func);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
    // With the depth buffer at 0.5, GREATER passes the far quad only.
    const auto nearQuad = quadList(-0.5f, -0.5f, 5.5f, 5.5f, 0xFFFF0000u, 0, 0, 1, 1, 0.25f);
    const auto farQuad = quadList(1.5f, 1.5f, 7.5f, 7.5f, 0xFF0000FFu, 0, 0, 1, 1, 0.75f);
    ASSERT_EQ(drawList(d, nearQuad.data(), 2), D3D_OK);
    ASSERT_EQ(drawList(d, farQuad.data(), 2), D3D_OK);
    EXPECT_EQ(pixelAt(target(d), 3, 3), c.expected) << c.func;
  }
}

// A whole depth clear that repeats the last one leaves the values as they are; whatever wrote
// them in between (a draw with depth writes, a write through the surface's values, a clear of
// part of them, a whole clear of another value, of the other zero) is cleared again. Nothing
// reads the values between the two clears: reading them is taking them.
TEST(D3dDraw, ARepeatedDepthClearClearsWhatWasWrittenSince) {
  constexpr uint32_t kSize = 8;
  constexpr DWORD kBoth = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
  struct Case {
    const char* between;
    float first, second;
    DWORD secondFlags;
  } cases[] = {
      {"nothing", 0.5f, 0.5f, D3DCLEAR_ZBUFFER},
      {"nothing", 0.5f, 0.5f, kBoth},
      {"draw", 0.5f, 0.5f, kBoth},
      {"values", 0.5f, 0.5f, D3DCLEAR_ZBUFFER},
      {"part", 0.5f, 0.5f, kBoth},
      {"whole", 0.5f, 0.5f, D3DCLEAR_ZBUFFER},
      {"nothing", 0.5f, 1.0f, D3DCLEAR_ZBUFFER},
      {"nothing", 0.0f, -0.0f, D3DCLEAR_ZBUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.between) + " " + std::to_string(c.second) + " " +
                 std::to_string(c.secondFlags));
    auto t = make2D(kSize, kSize);
    IDirect3DDevice9* d = t.device.get();
    IDirect3DSurface9* z = nullptr;
    ASSERT_EQ(d->GetDepthStencilSurface(&z), D3D_OK);
    Ref<IDirect3DSurface9> zRef(z);
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, c.first, 0), D3D_OK);
    const std::string between = c.between;
    if (between == "draw") {
      d->SetRenderState(D3DRS_ZENABLE, 1);
      d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
      const auto quad = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFF0000u, 0, 0, 1, 1, 0.25f);
      ASSERT_EQ(drawList(d, quad.data(), 2), D3D_OK);
    } else if (between == "values") {
      z->depth()[size_t(kSize) * 5 + 6] = 0.75f;
    } else if (between == "part") {
      const RECT r{2, 3, 5, 7};
      ASSERT_EQ(d->Clear(1, &r, D3DCLEAR_ZBUFFER, 0, 0.125f, 0), D3D_OK);
    } else if (between == "whole") {
      ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.875f, 0), D3D_OK);
    }
    ASSERT_EQ(d->Clear(0, nullptr, c.secondFlags, 0xFF405060u, c.second, 0), D3D_OK);
    uint32_t want;
    std::memcpy(&want, &c.second, 4);
    uint32_t wrongDepths = 0;
    for (const float v : z->depth()) {
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      wrongDepths += bits != want;
    }
    EXPECT_EQ(wrongDepths, 0u);
    // The colour is cleared when asked for, also when the depth is left as it is.
    const uint32_t colour = c.secondFlags & D3DCLEAR_TARGET ? 0xFF405060u : 0xFF000000u;
    EXPECT_EQ(countPixels(target(d), [&](uint32_t p) { return p != colour; }), 0u);
  }
}

TEST(D3dDraw, SeparateAlphaBlendingAndTheDepthRange) {
  auto t = make2D(4, 4);
  IDirect3DDevice9* d = t.device.get();
  auto rt = makeRenderTexture(d, 4, 4);
  d->SetRenderTarget(0, levelZero(rt.get()).get());
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40000000u, 1.0f, 0);
  // Colour: source x alpha + destination x (1 - alpha); alpha: source + destination.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  const auto q = quadList(-0.5f, -0.5f, 3.5f, 3.5f, 0x80FFFFFFu);
  ASSERT_EQ(drawList(d, q.data(), 2), D3D_OK);
  const uint32_t p = pixelAt(target(d), 1, 1);
  EXPECT_EQ(p >> 24, 0xC0u);
  EXPECT_NEAR(double(p & 0xFF), 128.0, 1.0);

  // Transformed depth lands in the viewport's depth range.
  auto u = make2D(4, 4);
  IDirect3DDevice9* e = u.device.get();
  e->SetRenderState(D3DRS_ZENABLE, 1);
  e->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  const D3DVIEWPORT9 vp{0, 0, 4, 4, 0.5f, 1.0f};
  e->SetViewport(&vp);
  struct V {
    float x, y, z;
    uint32_t c;
  } full[4] = {{-1, 1, 0.5f, ~0u}, {1, 1, 0.5f, ~0u}, {-1, -1, 0.5f, ~0u}, {1, -1, 0.5f, ~0u}};
  e->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  e->BeginScene();
  ASSERT_EQ(e->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, full, sizeof(V)), D3D_OK);
  e->EndScene();
  EXPECT_FLOAT_EQ(e->currentDepthStencil()->depth()[5], 0.75f);
}

}  // namespace
}  // namespace d3d9
