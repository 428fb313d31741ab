/*
 * Checks how L3DDevice makes textures: sizes fitted to the adapter's caps, and colour, alpha and
 * render-target formats chosen from the desktop depth and format support. It also covers the name
 * registry, mip chains, filling from DImage images, render-target textures, and what a reset or
 * the device's release does to them. Texel reads one 32-bit texel back; render targets live in the
 * default pool, so for them it copies through system memory and needs gDevice set to the test's
 * device first. Profile names pick adapter rules, and a ",pad=N" suffix adds row padding so that
 * the pitch differs from the width times four.
 */
#include "image/DImage.h"
#include "platform/d3d9/D3d9States.h"
#include "render/device/L3DDevice.h"
#include "testsupport/render/DeviceFixture.h"

#include <cstring>

using namespace d3d9;

namespace {

// The device of the running test, for reading render targets.
IDirect3DDevice9* gDevice = nullptr;

// Texel (x, y) of a level as its 32-bit word (the formats of these tests are 32-bit). Render
// targets cannot be locked; they are read through a copy in system memory, as a screenshot is.
uint32_t Texel(IDirect3DTexture9* texture, uint32_t level, uint32_t x, uint32_t y) {
  IDirect3DSurface9* surface = nullptr;
  IDirect3DSurface9* copy = nullptr;
  if (FAILED(texture->GetSurfaceLevel(level, &surface))) {
    ADD_FAILURE() << "no level " << level;
    return 0;
  }
  IDirect3DSurface9* readable = surface;
  // Only the default pool needs the copy; managed textures are locked directly.
  if (texture->pool() == D3DPOOL_DEFAULT) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    IDirect3DDevice9* device = gDevice;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                  D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(surface, copy), D3D_OK);
    readable = copy;
  }
  D3DLOCKED_RECT locked{};
  uint32_t value = 0;
  if (SUCCEEDED(readable->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    // Stepping by Pitch rather than by width times 4 keeps padded rows right.
    std::memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    readable->UnlockRect();
  } else {
    ADD_FAILURE() << "level " << level << " cannot be read";
  }
  // copy stays null for managed textures, hence safeRelease; surface got past the check above and
  // is released directly.
  safeRelease(copy);
  surface->Release();
  return value;
}

// Adds plain texture support with no usage bits, so the format cannot serve as a render target.
void AddTextureFormat(AdapterProfile& a, D3DFORMAT format) {
  a.formats.push_back({format, D3DRTYPE_TEXTURE, 0});
}

}  // namespace

TEST_F(DeviceTest, SizeRulesFollowTheAdapter) {
  struct Case {
    const char* profile;
    DWORD maxWidth;
    DWORD maxHeight;
    uint32_t width, height, expectedWidth, expectedHeight;
  };
  // default keeps the size, while pow2 rounds each side up to a power of two (100 to 128, 20 to
  // 32, 0 to 1). pow2square then uses the larger side for both. A maximum of 64 cuts the rounded
  // side, and under pow2square the smaller limit sets both sides.
  const Case cases[] = {
      {"default", 4096, 4096, 100, 20, 100, 20},
      {"pow2", 4096, 4096, 100, 20, 128, 32},
      {"pow2", 4096, 4096, 0, 1, 1, 1},
      {"pow2square", 4096, 4096, 100, 20, 128, 128},
      {"pow2", 64, 4096, 100, 20, 64, 32},
      // Square after the clamp as well: the smaller side wins.
      {"pow2square", 4096, 64, 100, 20, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.maxWidth) + "x" +
                 std::to_string(c.maxHeight));
    L3DDevice& device = Open(Profile(c.profile,
                                     [&](SystemProfile& p) {
                                       p.adapters[0].caps.MaxTextureWidth =
                                           std::max<DWORD>(c.maxWidth, 1024);
                                     }),
                             L3DDEV_CREATE_WINDOW);
    // The adapter list needs 1024 texels; the device's own copy of the caps is narrowed here.
    const_cast<D3DCAPS9&>(device.GetCaps()).MaxTextureWidth = c.maxWidth;
    const_cast<D3DCAPS9&>(device.GetCaps()).MaxTextureHeight = c.maxHeight;
    uint32_t w = 0, h = 0;
    device._AdjustTextureSize(c.width, c.height, w, h);
    EXPECT_EQ(w, c.expectedWidth);
    EXPECT_EQ(h, c.expectedHeight);
    // Close ends this device so that the next case opens a fresh one.
    Close();
  }
}

TEST_F(DeviceTest, TextureFormatsFollowTheColourDepth) {
  struct Case {
    const char* profile;
    bool withR8G8B8;
    D3DFORMAT color, alpha;
    uint32_t colorKind, alphaKind;
  };
  // A 16-bit desktop gives R5G6B5 colour and A4R4G4B4 alpha, and a 32-bit one gives X8R8G8B8 and
  // A8R8G8B8. Once R8G8B8 textures are supported, the colour format takes it.
  const Case cases[] = {
      {"desktop16", false, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, 6, 5},
      {"default", false, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 2, 2},
      {"default", true, D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + (c.withR8G8B8 ? " R8G8B8" : ""));
    L3DDevice& device = Open(Profile(c.profile,
                                     [&](SystemProfile& p) {
                                       if (c.withR8G8B8)
                                         AddTextureFormat(p.adapters[0], D3DFMT_R8G8B8);
                                     }),
                             L3DDEV_CREATE_WINDOW);
    EXPECT_EQ(device.GetColorTextureFormat(), c.color);
    EXPECT_EQ(device.GetColorTextureKind(), c.colorKind);
    EXPECT_EQ(device.GetAlphaTextureFormat(), c.alpha);
    EXPECT_EQ(device.GetAlphaTextureKind(), c.alphaKind);
    Close();
  }
}

TEST_F(DeviceTest, MissingTextureFormatsAreFatal) {
  // Removing every texture format but R5G6B5 leaves no alpha format, so Open itself stops with the
  // message of _CreateTexture.
  EXPECT_EQ(Fatal([this] {
              Open(Profile("default",
                           [](SystemProfile& p) {
                             std::erase_if(p.adapters[0].formats, [](const FormatSupport& s) {
                               return s.type == D3DRTYPE_TEXTURE && s.format != D3DFMT_R5G6B5;
                             });
                           }),
                   L3DDEV_CREATE_WINDOW);
            }),
            "[L3DDevice::_CreateTexture] アルファテクスチャフォーマットが見つかりません");
}

TEST_F(DeviceTest, TheRegistryFindsNamesWithoutRegardToCase) {
  L3DDevice& device = Open(Profile("default"), L3DDEV_CREATE_WINDOW);
  dbtl::rcptr<L3DTexture> stone = device.CreateTexture("tex/Stone", 8, 8);
  dbtl::rcptr<L3DTexture> target = device.CreateTextureBack(16, 16);
  // Lookup ignores the case of the name.
  EXPECT_EQ(device.FindTexture("TEX/stone"), stone);
  // The count is one after the lookup, so the registry holds no counted reference; that is why the
  // handle reset further down removes the name.
  EXPECT_EQ(stone.UseCount(), 1);
  // An empty name, a null name and a longer name with the same start all find nothing, and the
  // unnamed render target is not found by the empty name either.
  EXPECT_FALSE(device.FindTexture(""));
  EXPECT_FALSE(device.FindTexture(nullptr));
  EXPECT_FALSE(device.FindTexture("tex/Stone2"));
  // Names that differ only in case clash.
  EXPECT_EQ(Fatal([&] { device.CreateTexture("TEX/STONE", 4, 4); }),
            "[L3DDevice::_CreateTexture] テクスチャ\"TEX/STONE\"はすでに存在しています。");
  // The last handle takes the name out of the registry.
  stone.Reset();
  EXPECT_FALSE(device.FindTexture("tex/Stone"));
  EXPECT_TRUE(device.CreateTexture("tex/Stone", 8, 8));
}

TEST_F(DeviceTest, MipLevelsOnlyWithTheMipmapFlag) {
  struct Case {
    uint32_t options;
    uint32_t levels;
  };
  // With mipmaps, 64 x 32 has the 7 levels from 64 down to 1, counted along the longer side;
  // without L3DDEV_CREATE_MIPMAP the same request gets 1. The fifth argument of _CreateTexture
  // asks for mips and the fourth for alpha.
  for (const Case& c :
       {Case{L3DDEV_CREATE_WINDOW, 1}, Case{L3DDEV_CREATE_WINDOW | L3DDEV_CREATE_MIPMAP, 7}}) {
    L3DDevice& device = Open(Profile("default"), c.options);
    dbtl::rcptr<L3DTexture> texture = device._CreateTexture("a", 64, 32, false, true);
    EXPECT_EQ(texture->levels, c.levels);
    EXPECT_EQ(texture->texture->GetLevelCount(), c.levels);
    EXPECT_EQ(texture->type, L3DTEX_TYPE_MANAGED);
    texture.Reset();
    Close();
  }
  L3DDevice& device = Open(Profile("default"), L3DDEV_CREATE_WINDOW);
  // A zero width cannot be created and is fatal. The message shows mip false, because without
  // L3DDEV_CREATE_MIPMAP the mip request does not reach the creation.
  EXPECT_EQ(Fatal([&] { device._CreateTexture("empty", 0, 5, true, true); }),
            "[L3DDevice::CreateTexture] テクスチャが作成できません。(0x5)(alpha: true)(mip: "
            "false)(pri: 0)");
}

TEST_F(DeviceTest, ImagesFillLevelZeroAndTheMipChain) {
  // A row padding that code ignoring the pitch would trip over.
  L3DDevice& device = Open(Profile("default,pad=12"), L3DDEV_CREATE_WINDOW | L3DDEV_CREATE_MIPMAP);
  dbtl::DImage image;
  ASSERT_TRUE(image.CreateDefaultPitch(4, 4, 1));  // R, G, B bytes
  // Red fills the left half, green 0x80 the top half and blue 0x10 everywhere, so each 2 x 2
  // quadrant is one colour and level 1 must hold exactly those four.
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      uint8_t* p = image.GetPixelAddress(x, y);
      p[0] = x < 2 ? 0xFF : 0x00;
      p[1] = y < 2 ? 0x80 : 0x00;
      p[2] = 0x10;
    }
  }
  dbtl::rcptr<L3DTexture> texture = device._CreateTextureFromImage("quad", image, false, true);
  // A 4 x 4 texture with mipmaps has levels 4, 2 and 1.
  ASSERT_EQ(texture->levels, 3u);
  // Texel words read as 0xAARRGGBB; the mask drops the alpha.
  EXPECT_EQ(Texel(texture->texture, 0, 0, 0) & 0xFFFFFF, 0xFF8010u);
  EXPECT_EQ(Texel(texture->texture, 0, 3, 3) & 0xFFFFFF, 0x000010u);
  EXPECT_EQ(Texel(texture->texture, 1, 0, 0) & 0xFFFFFF, 0xFF8010u);
  EXPECT_EQ(Texel(texture->texture, 1, 1, 0) & 0xFFFFFF, 0x008010u);
  EXPECT_EQ(Texel(texture->texture, 1, 0, 1) & 0xFFFFFF, 0xFF0010u);
}

TEST_F(DeviceTest, ImagesAreResampledToTheAdjustedSize) {
  L3DDevice& device = Open(Profile("pow2"), L3DDEV_CREATE_WINDOW);
  dbtl::DImage image;
  ASSERT_TRUE(image.CreateDefaultPitch(3, 3, 1));
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 3; ++x) std::memcpy(image.GetPixelAddress(x, y), "\x20\x40\x60", 3);
  }
  // pow2 raises 3 x 3 to 4 x 4. The image is one colour throughout, so any resampled texel keeps
  // it; the true argument asks for an alpha texture.
  dbtl::rcptr<L3DTexture> texture = device._CreateTextureFromImage("odd", image, true, false);
  EXPECT_EQ(texture->width, 4u);
  EXPECT_EQ(texture->height, 4u);
  EXPECT_TRUE(texture->alpha);
  EXPECT_EQ(Texel(texture->texture, 0, 3, 3) & 0xFFFFFF, 0x204060u);
}

TEST_F(DeviceTest, RenderTargetTexturesAreUnnamedBoundedAndFilled) {
  L3DDevice& device = Open(Profile("default"), L3DDEV_CREATE_WINDOW);
  const_cast<D3DCAPS9&>(device.GetCaps()).MaxTextureWidth = 256;
  // A render target larger than the caps is refused, while a plain texture is cut to 256.
  EXPECT_FALSE(device.CreateTextureBack(300, 16));
  EXPECT_EQ(device._CreateTexture("wide", 300, 16, false, false)->width, 256u);

  // Texel needs the device in order to read render targets.
  gDevice = device.GetDevice();
  dbtl::rcptr<L3DTexture> target = device.CreateTextureBack(64, 32);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->type, L3DTEX_TYPE_RENDER);
  // A new render target starts with contentsLost set and no name; FillColor clears the flag.
  EXPECT_TRUE(target->contentsLost);
  EXPECT_STREQ(target->name, "");
  target->FillColor(0xFF336699);
  EXPECT_FALSE(target->contentsLost);
  EXPECT_EQ(Texel(target->texture, 0, 63, 31), 0xFF336699u);

  // The copy takes the current viewport, clamped to the texture.
  D3d().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
  target->FillColor(0);
  // Only the viewport's first 32 columns are copied, and its 500 rows are cut to the texture's 32.
  // Column 31 gets the back-buffer colour, and column 32 keeps the fill of 0.
  device.SetViewport(32, 500);
  target->CopyBackBuffer();
  EXPECT_EQ(Texel(target->texture, 0, 31, 31) & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(Texel(target->texture, 0, 32, 0), 0u);

  dbtl::rcptr<L3DTexture> managed = device.CreateTexture("plain", 8, 8);
  // CopyBackBuffer and FillColor work on render targets only, and Lock is refused on one.
  EXPECT_EQ(Fatal([&] { managed->CopyBackBuffer(); }),
            "[L3DTexture::CopyBackBuffer] バックバッファテクスチャではありません");
  EXPECT_EQ(Fatal([&] { managed->FillColor(0); }),
            "[L3DTexture::FillColor] バックバッファテクスチャではありません");
  int32_t pitch = 0;
  EXPECT_EQ(Fatal([&] { target->Lock(0, 0, 1, 1, pitch); }),
            "[L3DTexture::Lock] テクスチャをロックできません");
}

TEST_F(DeviceTest, LockWritesIntoASingleLevelTexture) {
  L3DDevice& device = Open(Profile("default,pad=8"), L3DDEV_CREATE_WINDOW | L3DDEV_CREATE_MIPMAP);
  dbtl::rcptr<L3DTexture> texture = device.CreateTexture("sprite", 8, 8);
  int32_t pitch = 0;
  // Lock(2, 3, 4, 2) returns the address of texel (2, 3) and the padded pitch, so one row down and
  // one texel on is (3, 4). The test then unlocks level 0 through Direct3D itself.
  auto* bits = static_cast<uint8_t*>(texture->Lock(2, 3, 4, 2, pitch));
  const uint32_t red = 0xFFFF0000;
  std::memcpy(bits + pitch + 4, &red, 4);  // (3, 4) of the texture
  texture->texture->UnlockRect(0);
  EXPECT_EQ(Texel(texture->texture, 0, 3, 4), red);

  dbtl::rcptr<L3DTexture> mipped = device._CreateTexture("mipped", 8, 8, true, true);
  // Lock takes only single-level textures, so one with mips is refused.
  EXPECT_EQ(Fatal([&] { mipped->Lock(0, 0, 1, 1, pitch); }),
            "[L3DTexture::Lock] テクスチャをロックできません");
}

TEST_F(DeviceTest, ResetRemakesRenderTargetsEmptyAndKeepsManagedTextures) {
  L3DDevice& device = Open(Profile("default"), L3DDEV_CREATE_WINDOW);
  gDevice = device.GetDevice();
  dbtl::rcptr<L3DTexture> target = device.CreateTextureBack(32, 32);
  dbtl::rcptr<L3DTexture> managed = device.CreateTexture("kept", 8, 8);
  target->FillColor(0xFFFFFFFF);
  IDirect3DTexture9* managedBefore = managed->texture;
  ASSERT_TRUE(device.SetRenderTarget(true, target));
  // simulateLoss(1) makes the first Reset fail and the second succeed.
  D3d().simulateLoss(1);
  EXPECT_FALSE(device.Reset(true));
  EXPECT_TRUE(device.IsLost());
  ASSERT_TRUE(device.Reset(true));
  // The target is remade at its size, empty and marked lost, while the managed texture keeps its
  // very Direct3D object. The back buffer is current again, 320 wide.
  EXPECT_EQ(target->width, 32u);
  ASSERT_NE(target->texture, nullptr);
  EXPECT_TRUE(target->contentsLost);
  EXPECT_EQ(Texel(target->texture, 0, 0, 0), 0u);
  EXPECT_EQ(managed->texture, managedBefore);
  EXPECT_EQ(device.GetRenderTarget(), D3d().currentRenderTarget());
  EXPECT_EQ(device.GetRenderTargetWidth(), 320u);

  // Handles that outlive the device destroy their records without it.
  device.Release();
  // Release empties the records that still have handles: their texture and owner become null.
  EXPECT_EQ(target->texture, nullptr);
  EXPECT_EQ(target->owner, nullptr);
  target.Reset();
  managed.Reset();
}

TEST_F(DeviceTest, WithoutRenderTargetTexturesNoneAreMade) {
  L3DDevice& device = Open(Profile("default",
                                   [](SystemProfile& p) {
                                     // Every texture format loses its render-target usage.
                                     for (FormatSupport& s : p.adapters[0].formats) {
                                       if (s.type == D3DRTYPE_TEXTURE)
                                         s.usages &= ~D3DUSAGE_RENDERTARGET;
                                     }
                                   }),
                           L3DDEV_CREATE_WINDOW);
  // No render format is chosen, the choice is logged as unknown, and CreateTextureBack returns an
  // empty handle.
  EXPECT_EQ(device.GetRenderTextureFormat(), D3DFMT_UNKNOWN);
  EXPECT_NE(m_capture.Log().find("\tRender texture format: unknown\r\n"), std::string::npos);
  EXPECT_FALSE(device.CreateTextureBack(64, 64));
}
