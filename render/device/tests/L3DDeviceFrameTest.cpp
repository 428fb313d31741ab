/*
 * Checks L3DDevice's frame-level work against the simulated Direct3D 9 device of DeviceFixture:
 * resets on window resizes, mode switches and device loss, depth surfaces shared by render
 * targets, viewport clamping, back-buffer capture and vertical-blank waits. Each test opens a
 * device with Open on a named profile, at times edited by a lambda, and then drives L3DDevice. It
 * then checks what reached Direct3D through D3d(), whose call log, loss counter and present count
 * record it. The call log is turned on only just before the step it checks, so calls made during
 * setup are not counted.
 */
#include "platform/d3d9/D3d9States.h"
#include "render/device/L3DDevice.h"
#include "testsupport/render/DeviceFixture.h"

#include <algorithm>
#include <chrono>

using namespace d3d9;

namespace {

// Asks the simulated device for back buffer 0 of swap chain 0 and gives back the reference that
// GetBackBuffer added; the device must have a back buffer when this is called.
D3DSURFACE_DESC BackBufferDesc(IDirect3DDevice9& device) {
  IDirect3DSurface9* back = nullptr;
  D3DSURFACE_DESC desc{};
  device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  back->GetDesc(&desc);
  back->Release();
  return desc;
}

// A desktop that the full-screen modes do not share: the window cannot be used.
void NoWindow(SystemProfile& p) { p.adapters[0].desktop.Format = D3DFMT_A2R10G10B10; }

// Reads a little-endian 32-bit value, the byte order of BMP header fields: bytes 40 01 00 00 give
// 320. The top byte is widened to uint32_t before its shift, so the value never passes through a
// signed int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

TEST_F(DeviceTest, AResizedWindowResetsWithTheNewClientSize) {
  struct Case {
    uint32_t width, height, backWidth, backHeight;
  };
  L3DDevice& device = Open(Profile("default"), L3DDEV_CREATE_WINDOW);
  // The 0 x 0 case shows that a collapsed client area still gets a 1 x 1 back buffer. Each case
  // checks that the simulated surface, the stored present parameters and the device's
  // render-target width agree.
  for (const Case& c : {Case{400, 300, 400, 300}, Case{0, 0, 1, 1}, Case{320, 240, 320, 240}}) {
    SetClientSize(c.width, c.height);
    // Reset(true) asks for windowed mode and takes the client size set just before.
    ASSERT_TRUE(device.Reset(true));
    EXPECT_EQ(BackBufferDesc(D3d()).Width, c.backWidth);
    EXPECT_EQ(BackBufferDesc(D3d()).Height, c.backHeight);
    EXPECT_EQ(device.GetPresentParameters().BackBufferWidth, c.backWidth);
    EXPECT_EQ(device.GetRenderTargetWidth(), c.backWidth);
  }
  // An unchanged window and a good device reset nothing.
  D3d().callLog().setEnabled(true);
  EXPECT_TRUE(device.Reset(true));
  // The count is of the Direct3D Reset call: zero entries mean L3DDevice found nothing to change
  // and returned true on its own.
  EXPECT_EQ(D3d().callLog().count("Reset"), 0u);
}

TEST_F(DeviceTest, ModeSwitchesFollowTheWantedModeAndRecomputeVsync) {
  L3DDevice& device = Open(Profile("default"), L3DDEV_CREATE_WINDOW);
  EXPECT_FALSE(device.GetFlags() & L3DDEV_FLAG_VSYNC_ACTIVE);
  // Reset(false) switches to full screen, whose mode in the default profile is 640 wide, and turns
  // vsync on; the return to a window turns it off again.
  ASSERT_TRUE(device.Reset(false));
  EXPECT_FALSE(device.IsWindowed());
  EXPECT_EQ(BackBufferDesc(D3d()).Width, 640u);
  EXPECT_TRUE(device.GetFlags() & L3DDEV_FLAG_VSYNC_ACTIVE);
  // ResetCurrentMode must succeed while in full screen, before the switch back.
  ASSERT_TRUE(device.ResetCurrentMode());
  ASSERT_TRUE(device.Reset(true));
  EXPECT_TRUE(device.IsWindowed());
  EXPECT_FALSE(device.GetFlags() & L3DDEV_FLAG_VSYNC_ACTIVE);
}

TEST_F(DeviceTest, TheWindowWantedWithoutAWindowModeResetsIntoFullScreen) {
  // Option 0 opens without L3DDEV_CREATE_WINDOW, and NoWindow leaves the desktop unusable, so a
  // wanted window falls back to a full-screen mode.
  L3DDevice& device = Open(Profile("default", NoWindow), 0);
  // simulateLoss(0) loses the device in such a way that the first Reset already restores it.
  D3d().simulateLoss(0);
  ASSERT_TRUE(device.Reset(true));
  EXPECT_FALSE(device.IsWindowed());
  EXPECT_FALSE(device.IsLost());
}

TEST_F(DeviceTest, ALostDeviceIsResetOnceItCanBe) {
  L3DDevice& device = Open(Profile("default"), L3DDEV_CREATE_WINDOW);
  ASSERT_TRUE(device.Present());
  // simulateLoss(2) keeps the device lost through two Reset attempts, and Present fails while it
  // is lost. The count of 2 therefore holds only the present before the loss and the one after
  // recovery.
  D3d().simulateLoss(2);
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_FALSE(device.Reset(true));
    EXPECT_TRUE(device.IsLost());
    EXPECT_FALSE(device.Present());
  }
  EXPECT_TRUE(device.Reset(true));
  EXPECT_FALSE(device.IsLost());
  EXPECT_TRUE(device.Present());
  EXPECT_EQ(D3d().presentCount(), 2u);
}

TEST_F(DeviceTest, RenderTargetsShareDepthSurfacesBySize) {
  L3DDevice& device = Open(Profile("default"), L3DDEV_CREATE_WINDOW);
  dbtl::rcptr<L3DTexture> a = device.CreateTextureBack(64, 64);
  dbtl::rcptr<L3DTexture> b = device.CreateTextureBack(64, 64);
  dbtl::rcptr<L3DTexture> c = device.CreateTextureBack(128, 32);
  ASSERT_TRUE(device.SetRenderTarget(true, a));
  IDirect3DSurface9* depthOfA = D3d().currentDepthStencil();
  ASSERT_TRUE(device.SetRenderTarget(true, b));
  // b has the size of a, so it takes the same cached depth surface and the cache still holds one.
  // c's new size of 128 x 32 adds a second surface and sets the viewport to the target.
  EXPECT_EQ(D3d().currentDepthStencil(), depthOfA);
  EXPECT_EQ(device.GetDepthSurfaceCount(), 1u);
  ASSERT_TRUE(device.SetRenderTarget(true, c));
  EXPECT_EQ(device.GetDepthSurfaceCount(), 2u);
  EXPECT_EQ(device.GetRenderTargetWidth(), 128u);
  D3DVIEWPORT9 viewport{};
  D3d().GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, 128u);
  EXPECT_EQ(viewport.Height, 32u);
  // With false the target is bound without any depth surface.
  ASSERT_TRUE(device.SetRenderTarget(false, a));
  EXPECT_EQ(D3d().currentDepthStencil(), nullptr);

  // The cached surfaces come back after a reset, and the back buffer is current again.
  D3d().simulateLoss(0);
  ASSERT_TRUE(device.Reset(true));
  // The cached depth surfaces survive the reset, and c gets one again when bound.
  EXPECT_EQ(device.GetDepthSurfaceCount(), 2u);
  ASSERT_TRUE(device.SetRenderTarget(true, c));
  EXPECT_NE(D3d().currentDepthStencil(), nullptr);

  // An empty handle selects the back buffer. With it already current, asking for it again with
  // depth off sends no Direct3D call at all.
  ASSERT_TRUE(device.SetRenderTarget(true, {}));
  D3d().callLog().setEnabled(true);
  EXPECT_TRUE(device.SetRenderTarget(false, {}));
  EXPECT_EQ(D3d().callLog().lines(), std::vector<std::string>{});
  dbtl::rcptr<L3DTexture> managed = device.CreateTexture("plain", 8, 8);
  // A texture from CreateTexture is managed, not a render target, so SetRenderTarget refuses it.
  EXPECT_FALSE(device.SetRenderTarget(true, managed));
}

TEST_F(DeviceTest, ViewportsAreClampedToTheTarget) {
  L3DDevice& device = Open(Profile("default"), L3DDEV_CREATE_WINDOW);
  // The default window is 320 x 240: 1000 is cut to 320, a zero size is raised to 1, and
  // ResetViewport covers the whole target with MaxZ 1.
  device.SetViewport(1000, 10);
  D3DVIEWPORT9 viewport{};
  D3d().GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, 320u);
  EXPECT_EQ(viewport.Height, 10u);
  device.SetViewport(0, 0);
  D3d().GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, 1u);
  device.ResetViewport();
  D3d().GetViewport(&viewport);
  EXPECT_EQ(viewport.Height, 240u);
  EXPECT_EQ(viewport.MaxZ, 1.0f);
}

TEST_F(DeviceTest, CaptureWritesTheBackBufferAsABitmap) {
  L3DDevice& device = Open(Profile("default"), L3DDEV_CREATE_WINDOW);
  D3d().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204080, 1.0f, 0);
  const RECT corner{0, 239, 1, 240};  // the bottom-left pixel comes first in the file
  D3d().Clear(1, &corner, D3DCLEAR_TARGET, 0xFF0A0B0C, 1.0f, 0);
  dbtl::rcptr<DMemorySource> out;
  out.Create(1);
  dbtl::DFile file;
  file.OpenOverride("shot.bmp", out);
  ASSERT_TRUE(device.CaptureBackBuffer(file));
  const std::vector<uint8_t>& bmp = out->data;
  ASSERT_GT(bmp.size(), 60u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(U32(bmp, 18), 320u);
  EXPECT_EQ(U32(bmp, 22), 240u);
  EXPECT_EQ(bmp[28], 24);
  const size_t pixels = U32(bmp, 10);
  // BMP offsets 10, 18, 22 and 28 hold the pixel-data offset, width, height and bits per pixel.
  // The first six pixel bytes are the bottom-left pixel and its neighbour in blue, green, red
  // order: 0C 0B 0A from 0xFF0A0B0C, then 80 40 20 from 0xFF204080, with the alpha byte dropped.
  EXPECT_EQ((std::vector<uint8_t>(bmp.begin() + pixels, bmp.begin() + pixels + 6)),
            (std::vector<uint8_t>{0x0C, 0x0B, 0x0A, 0x80, 0x40, 0x20}));
}

TEST_F(DeviceTest, ABackBufferWithoutAnImageKindIsNotCaptured) {
  L3DDevice& device = Open(Profile("default",
                                   [](SystemProfile& p) {
                                     AdapterProfile& a = p.adapters[0];
                                     a.desktop.Format = D3DFMT_X4R4G4B4;
                                     // The only windowed pair is X4R4G4B4, so the back buffer must
                                     // take that format; capture then fails before writing a byte.
                                     a.windowedPairs = {{D3DFMT_X4R4G4B4, D3DFMT_X4R4G4B4}};
                                   }),
                           L3DDEV_CREATE_WINDOW);
  ASSERT_TRUE(device.IsWindowed());
  ASSERT_EQ(device.GetPresentParameters().BackBufferFormat, D3DFMT_X4R4G4B4);
  dbtl::rcptr<DMemorySource> out;
  out.Create(1);
  dbtl::DFile file;
  file.OpenOverride("shot.bmp", out);
  EXPECT_FALSE(device.CaptureBackBuffer(file));
  EXPECT_TRUE(out->data.empty());
}

TEST_F(DeviceTest, WaitVBlankNeedsTheScanLine) {
  // Caps = 0 clears the capability bits, among them the one that allows reading the scan line.
  // WaitVBlank then returns at once, so a hundred calls stay under 100 ms.
  L3DDevice& device =
      Open(Profile("default", [](SystemProfile& p) { p.adapters[0].caps.Caps = 0; }),
           L3DDEV_CREATE_WINDOW);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) device.WaitVBlank();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(DeviceTest, WaitVBlankWaitsAtMostAboutOneRefresh) {
  L3DDevice& device = Open(Profile("default"), L3DDEV_CREATE_WINDOW);
  device.WaitVBlank();
  // One refresh at 60 Hz is under 17 ms. The shortest of five waits is taken, so that a loaded
  // machine that stalls the process now and then does not count, while a wait that never ends
  // or counts in seconds still fails.
  auto shortest = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    device.WaitVBlank();
    shortest = std::min(shortest, std::chrono::steady_clock::now() - start);
  }
  EXPECT_LT(shortest, std::chrono::milliseconds(100));
}
