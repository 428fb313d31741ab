/*
 * Drives the emulated Direct3D 9 device through its life: scripted loss and reset, what blocks a
 * reset and which states and contents it restores, fills, stretches and read-backs between
 * surfaces, presenting, clears clipped to the viewport and split among raster threads, scene
 * nesting, the beam's position, the call log and the checks made when a device is created. Most
 * tests make their own device from a named profile with makeDevice; the others build an IDirect3D9
 * from a profile, some altered first, with createDirect3D. Colours are read back through pixelAt
 * on a surface's store, depth through a depth surface's depth().
 */
#include "platform/d3d9/raster/RasterWorkers.h"
#include "platform/d3d9/tests/D3dTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace d3d9 {
namespace {

using testing::levelZero;
using testing::makeDevice;
using testing::makeRenderTexture;
using testing::pixelAt;
using testing::Ref;
using testing::windowedParams;

TEST(D3dDeviceLife, ScriptedLossThenNotResetThenReset) {
  auto t = makeDevice("default");
  IDirect3DDevice9* d = t.device.get();
  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
  // From here the loss is reported as DEVICELOST by the two cooperative-level queries below and by
  // the Present and Reset between them; only after that does it turn to DEVICENOTRESET, the state
  // in which a Reset is accepted.
  d->simulateLoss(2);
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS pp = windowedParams(64, 64);
  EXPECT_EQ(d->Reset(&pp), D3DERR_DEVICELOST);  // too early: the device is still lost
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICELOST);
  // Querying does not clear the not-reset state: it holds until a Reset succeeds.
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  ASSERT_EQ(d->Reset(&pp), D3D_OK);
  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST(D3dDeviceLife, ResetRefusedWhileDefaultPoolObjectsLive) {
  auto t = makeDevice("default");
  IDirect3DDevice9* d = t.device.get();
  D3DPRESENT_PARAMETERS pp = windowedParams(32, 16);
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                             &target, nullptr),
            D3D_OK);
  IDirect3DTexture9* managed = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr),
            D3D_OK);
  // The Ref releases the managed texture when the test ends; the render-target texture is released
  // by hand because it has to be gone before a Reset can succeed.
  Ref<IDirect3DTexture9> keep(managed);
  D3DLOCKED_RECT l{};
  managed->LockRect(0, &l, nullptr, 0);
  // 16 bytes are one row of the 4 x 4 texture (four texels of four bytes); the byte at 15, checked
  // after the reset, is the last of them.
  std::memset(l.pBits, 0x5A, 16);
  managed->UnlockRect(0);

  // A render target bound to the device is one more reason to refuse.
  IDirect3DSurface9* level = nullptr;
  target->GetSurfaceLevel(0, &level);
  d->SetRenderTarget(0, level);
  // The surface reference is dropped, yet the target stays bound to the device and its texture is
  // still held, so the Reset below is refused.
  level->Release();
  EXPECT_EQ(d->Reset(&pp), D3DERR_INVALIDCALL);
  // A refused Reset leaves the device waiting for one.
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  target->Release();

  // Holding the back buffer blocks a reset too.
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(d->Reset(&pp), D3DERR_INVALIDCALL);
  back->Release();
  // With the back buffer let go the Reset succeeds, even though a level of the released target
  // texture was bound earlier.
  ASSERT_EQ(d->Reset(&pp), D3D_OK);

  // The Reset takes the new 32 x 16 size for both the viewport and the back buffer.
  D3DVIEWPORT9 vp{};
  d->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 32u);
  EXPECT_EQ(vp.Height, 16u);
  ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  back->Release();
  EXPECT_EQ(desc.Width, 32u);
  // Managed resources keep their contents across the reset.
  managed->LockRect(0, &l, nullptr, D3DLOCK_READONLY);
  EXPECT_EQ(static_cast<uint8_t*>(l.pBits)[15], 0x5A);
  managed->UnlockRect(0);
}

TEST(D3dDeviceLife, ResetRestoresDefaultStates) {
  auto t = makeDevice("default");
  IDirect3DDevice9* d = t.device.get();
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  D3DPRESENT_PARAMETERS pp = windowedParams(64, 64);
  ASSERT_EQ(d->Reset(&pp), D3D_OK);
  DWORD v = 0;
  d->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 0u);
  d->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, 1u);  // an automatic depth buffer turns depth testing on
  d->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
  EXPECT_EQ(v, DWORD(D3DTEXF_POINT));
  d->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_DISABLE));
  // State types the device does not know are refused rather than stored.
  EXPECT_EQ(d->SetRenderState(D3DRENDERSTATETYPE(12), 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->SetSamplerState(0, D3DSAMPLERSTATETYPE(0), 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(12), 0), D3DERR_INVALIDCALL);
}

TEST(D3dDeviceLife, FillStretchAndReadBack) {
  auto t = makeDevice("default");
  IDirect3DDevice9* d = t.device.get();
  auto rt = makeRenderTexture(d, 32, 32);
  IDirect3DSurface9* back = nullptr;
  d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  Ref<IDirect3DSurface9> backRef(back);
  const RECT left{0, 0, 32, 64};
  // Filling the left rectangle, then everything black, then the left rectangle again leaves the
  // left 32 x 64 coloured and the rest black, so a stretch that read past its source rectangle
  // would bring black into the corners checked below.
  ASSERT_EQ(d->ColorFill(back, &left, 0xFF336699u), D3D_OK);
  ASSERT_EQ(d->ColorFill(back, nullptr, 0xFF000000u), D3D_OK);
  ASSERT_EQ(d->ColorFill(back, &left, 0xFF336699u), D3D_OK);
  auto levelRef = levelZero(rt.get());
  IDirect3DSurface9* level = levelRef.get();
  // Left half of the back buffer, squeezed to the 32 x 32 target.
  ASSERT_EQ(d->StretchRect(back, &left, level, nullptr, D3DTEXF_NONE), D3D_OK);
  IDirect3DSurface9* sys = nullptr;
  ASSERT_EQ(
      d->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr),
      D3D_OK);
  Ref<IDirect3DSurface9> sysRef(sys);
  ASSERT_EQ(d->GetRenderTargetData(level, sys), D3D_OK);
  D3DLOCKED_RECT l{};
  ASSERT_EQ(sys->LockRect(&l, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (uint32_t y : {0u, 31u}) {
    for (uint32_t x : {0u, 31u}) EXPECT_EQ(pixelAt(sys->store(), x, y), 0xFF336699u);
  }
  sys->UnlockRect();

  // Conversions between formats go through A8R8G8B8: a 5-6-5 surface reads back widened.
  IDirect3DSurface9* wrongSize = nullptr;
  // A 16 x 32 destination does not match the 32 x 32 target, so the read-back is refused.
  d->CreateOffscreenPlainSurface(16, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &wrongSize, nullptr);
  EXPECT_EQ(d->GetRenderTargetData(level, wrongSize), D3DERR_INVALIDCALL);
  wrongSize->Release();
  EXPECT_EQ(d->ColorFill(sys, nullptr, 0), D3DERR_INVALIDCALL);  // system memory
  // A stretch from a surface onto itself is refused.
  EXPECT_EQ(d->StretchRect(back, &left, back, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
}

TEST(D3dDeviceLife, PresentCountsFramesAndShowsTheBackBuffer) {
  auto t = makeDevice("default", 8, 4);
  IDirect3DDevice9* d = t.device.get();
  EXPECT_EQ(d->presentCount(), 0u);
  ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
  // Clearing the back buffer does not touch the front buffer, which still holds the first
  // presented frame until the next Present.
  EXPECT_EQ(pixelAt(d->frontBuffer(), 7, 3), 0xFF102030u);  // not yet presented
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(d->presentCount(), 2u);
  // The front buffer now shows the white frame; GetFrontBufferData copies it into a system-memory
  // surface.
  EXPECT_EQ(pixelAt(d->frontBuffer(), 0, 0), 0xFFFFFFFFu);
  IDirect3DSurface9* copy = nullptr;
  d->CreateOffscreenPlainSurface(8, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  ASSERT_EQ(d->GetFrontBufferData(0, copy), D3D_OK);
  EXPECT_EQ(pixelAt(copy->store(), 3, 2), 0xFFFFFFFFu);
  copy->Release();
}

TEST(D3dDeviceLife, ClearStaysInsideTheViewport) {
  auto t = makeDevice("default", 8, 8);
  IDirect3DDevice9* d = t.device.get();
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  const D3DVIEWPORT9 vp{2, 2, 4, 4, 0.0f, 1.0f};
  ASSERT_EQ(d->SetViewport(&vp), D3D_OK);
  const RECT r{0, 0, 3, 8};
  // The rectangle x 0 to 3 meets the viewport x 2 to 6 only at x 2, rows 2 to 5: (2, 2) turns
  // white, while (1, 2) lies left of the viewport, (3, 2) right of the rectangle and (2, 6) below
  // the viewport.
  ASSERT_EQ(d->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
  const PixelStore& s = d->currentRenderTarget()->store();
  EXPECT_EQ(pixelAt(s, 2, 2) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(pixelAt(s, 1, 2) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixelAt(s, 3, 2) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixelAt(s, 2, 6) & 0xFFFFFF, 0u);
  const D3DVIEWPORT9 tooWide{4, 0, 8, 8, 0.0f, 1.0f};
  // 4 + 8 reaches past the 8-pixel-wide target.
  EXPECT_EQ(d->SetViewport(&tooWide), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  // A count of one with no rectangle array is refused.
  EXPECT_EQ(d->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

// Clearing and presenting a frame large enough to be shared among the raster threads: every
// count clears exactly the rectangles inside the viewport (colour and depth) and presents every
// row, as one thread does.
TEST(D3dDeviceLife, ClearAndPresentCoverTheSameRowsOnAnyThreadCount) {
  struct RestoreRasterThreads {
    // The guard puts the thread count back to 0 however the test leaves, including through a
    // failed ASSERT.
    ~RestoreRasterThreads() { setRasterThreads(0); }
  } restore;
  constexpr uint32_t kWidth = 640, kHeight = 480;
  const uint32_t before = 0x102030u, after = 0xC0FFEEu;
  const D3DVIEWPORT9 vp{16, 8, 600, 461, 0.0f, 1.0f};
  // The first rectangle starts left of the target and the second ends past the viewport's right
  // edge (16 + 600 = 616), so both are clipped: the first to x 16 to 299 and rows 100 to 468, the
  // second to x 200 to 615 and rows 8 to 300.
  const RECT rects[2] = {{-5, 100, 300, 470}, {200, 0, 640, 301}};
  // Which pixels the clipped clear must reach: inside the viewport and inside either rectangle.
  auto cleared = [&](uint32_t x, uint32_t y) {
    if (x < vp.X || x >= vp.X + vp.Width || y < vp.Y || y >= vp.Y + vp.Height) return false;
    for (const RECT& r : rects) {
      if (int(x) >= r.left && int(x) < r.right && int(y) >= r.top && int(y) < r.bottom) return true;
    }
    return false;
  };
  for (const uint32_t threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    setRasterThreads(threads);
    auto t = makeDevice("default", kWidth, kHeight);
    IDirect3DDevice9* d = t.device.get();
    ASSERT_EQ(
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | before, 1.0f, 0),
        D3D_OK);
    ASSERT_EQ(d->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(d->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | after, 0.25f, 0),
              D3D_OK);
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface9* z = nullptr;
    ASSERT_EQ(d->GetDepthStencilSurface(&z), D3D_OK);
    const std::vector<float> depth = z->depth();
    z->Release();
    const PixelStore& back = d->currentRenderTarget()->store();
    uint32_t wrongColours = 0, wrongDepths = 0, wrongFront = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const bool in = cleared(x, y);
        wrongColours += (pixelAt(back, x, y) & 0xFFFFFF) != (in ? after : before);
        // An exact comparison: 0.25 and 1.0 are both exact in float, so a cleared depth must match
        // bit for bit.
        wrongDepths += depth[size_t(y) * kWidth + x] != (in ? 0.25f : 1.0f);
        // After Present the front buffer must match the back buffer row for row, whichever thread
        // copied a row.
        wrongFront += (pixelAt(d->frontBuffer(), x, y) & 0xFFFFFF) != (in ? after : before);
      }
    }
    EXPECT_EQ(wrongColours, 0u);
    EXPECT_EQ(wrongDepths, 0u);
    EXPECT_EQ(wrongFront, 0u);
  }
}

TEST(D3dDeviceLife, ScenesDoNotNest) {
  auto t = makeDevice("default");
  // EndScene without a BeginScene is refused, and so is a second BeginScene before the EndScene.
  EXPECT_EQ(t.device->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(t.device->BeginScene(), D3D_OK);
  EXPECT_EQ(t.device->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(t.device->EndScene(), D3D_OK);
}

TEST(D3dDeviceLife, RasterStatusMovesOverTime) {
  auto t = makeDevice("default", 64, 480);
  D3DRASTER_STATUS a{}, b{};
  ASSERT_EQ(t.device->GetRasterStatus(0, &a), D3D_OK);
  bool moved = false, blank = false;
  // The beam moves and passes through the vertical blank once per refresh period (17 ms); a
  // busy machine may hide a few periods from the polling, so it gets up to half a second.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // Both the scan line changing and a vertical blank must be seen before the half-second deadline.
  while (!(moved && blank) && std::chrono::steady_clock::now() < until) {
    t.device->GetRasterStatus(0, &b);
    moved |= b.ScanLine != a.ScanLine;
    blank |= b.InVBlank != 0;
    EXPECT_LT(b.ScanLine, 480u);
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(blank);

  auto profile = *profileBySpec("default");
  // Clearing the adapter's Caps removes the read-scanline capability, and GetRasterStatus on such
  // a device is refused.
  profile.adapters[0].caps.Caps = 0;
  Ref<IDirect3D9> d3d(createDirect3D(profile));
  D3DPRESENT_PARAMETERS pp = windowedParams(8, 8);
  IDirect3DDevice9* plain = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &plain),
            D3D_OK);
  EXPECT_EQ(plain->GetRasterStatus(0, &b), D3DERR_INVALIDCALL);
  plain->Release();
}

TEST(D3dDeviceLife, CallLogRecordsStateCallsInOrder) {
  auto t = makeDevice("default");
  IDirect3DDevice9* d = t.device.get();
  // Render state 7 is D3DRS_ZENABLE; calls made before the log is enabled leave no record.
  d->SetRenderState(D3DRS_ZENABLE, 0);  // before the log is on: not recorded
  d->callLog().setEnabled(true);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetFVF(0x815E);
  // Each line has the call's name and its arguments as decimal numbers: D3DRS_ALPHABLENDENABLE is
  // 27, and the FVF 0x815E prints as 33118.
  const std::vector<std::string> expected = {"SetRenderState(27,1)", "SetSamplerState(1,1,3)",
                                             "SetTextureStageState(0,4,4)", "SetFVF(33118)"};
  EXPECT_EQ(d->callLog().lines(), expected);
  EXPECT_EQ(d->callLog().count("SetRenderState"), 1u);
  d->callLog().clear();
  EXPECT_TRUE(d->callLog().records().empty());
}

TEST(D3dDeviceLife, DeviceCreationChecksBehaviourAndParameters) {
  Ref<IDirect3D9> d3d(createDirect3D(*profileBySpec("msaa")));
  IDirect3DDevice9* d = nullptr;
  D3DPRESENT_PARAMETERS pp = windowedParams(16, 16);
  // No vertex-processing flag among the behaviour flags: creation is refused.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &d), D3DERR_INVALIDCALL);
  EXPECT_EQ(
      d3d->CreateDevice(5, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d),
      D3DERR_INVALIDCALL);
  // Four samples with quality level 1 are accepted by the msaa profile.
  pp.MultiSampleType = D3DMULTISAMPLE_TYPE(4);
  pp.MultiSampleQuality = 1;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                              D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &d),
            D3D_OK);
  D3DDEVICE_CREATION_PARAMETERS cp{};
  d->GetCreationParameters(&cp);
  // The device reports back exactly the behaviour flags it was created with.
  EXPECT_EQ(cp.BehaviorFlags, DWORD(D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED));
  d->Release();
  pp.MultiSampleQuality = 2;  // only two quality levels exist
  EXPECT_EQ(
      d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d),
      D3DERR_INVALIDCALL);
  pp = windowedParams(16, 16);
  pp.BackBufferFormat = D3DFMT_UNKNOWN;  // a window takes the desktop's format
  ASSERT_EQ(
      d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d),
      D3D_OK);
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
  d->Release();

  auto profile = *profileBySpec("default");
  // An adapter set to refuse windowed devices answers D3DERR_NOTAVAILABLE instead of
  // D3DERR_INVALIDCALL.
  profile.adapters[0].refuseWindowedDevice = true;
  Ref<IDirect3D9> refusing(createDirect3D(profile));
  pp = windowedParams(16, 16);
  EXPECT_EQ(refusing->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                   &pp, &d),
            D3DERR_NOTAVAILABLE);
}

}  // namespace
}  // namespace d3d9
