/*
 * Checks that each system profile, picked by name string or through the process environment,
 * shapes what the created IDirect3D9 object reports: adapter count, desktop mode, format and
 * multisample support, caps, mode lists and whether device creation succeeds. Most tests build the
 * object with createDirect3D from profileBySpec and hold it in Ref so it is released at scope end.
 * The environment tests set or unset D3D9_PROFILE before calling Direct3DCreate9, which shows that
 * the variable is consulted on each call.
 */
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/tests/D3dTestDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <vector>

namespace d3d9 {
namespace {

using testing::Ref;

// What the set-up code asks of each profile, side by side with the answer it must get.
struct ProfileCase {
  // Profile name passed to profileBySpec, and also the trace label that tells which row failed.
  const char* spec;
  // Expected adapter count; the checks below run on the last adapter, so 2 means ordinal 1 is the
  // one examined.
  UINT adapters;
  D3DFORMAT desktop;
  bool dxt;
  // Bits that must be set in TextureCaps; 0 checks nothing, since caps & 0 == 0 always holds.
  DWORD textureCapsSet;
  // Exact expected version; 0 for the profile with no vertex shaders.
  DWORD vertexShader;
  DWORD pixelShader;
  // Whether 4-sample multisampling on a windowed X8R8G8B8 surface must succeed.
  bool fourSamples;
  // Whether CreateDevice with mixed vertex processing must succeed; in this table only "novs"
  // expects it to fail.
  bool mixedProcessing;
};

TEST(D3dProfile, EachProfileAnswersItsRoad) {
  const ProfileCase cases[] = {
      {"default", 1, D3DFMT_X8R8G8B8, true, D3DPTEXTURECAPS_MIPMAP, D3DVS_VERSION(2, 0),
       D3DPS_VERSION(2, 0), false, true},
      {"desktop16", 1, D3DFMT_R5G6B5, true, 0, D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), false,
       true},
      {"pow2", 1, D3DFMT_X8R8G8B8, true, D3DPTEXTURECAPS_POW2, D3DVS_VERSION(2, 0),
       D3DPS_VERSION(2, 0), false, true},
      {"pow2square", 1, D3DFMT_X8R8G8B8, true, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY,
       D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), false, true},
      {"novs", 1, D3DFMT_X8R8G8B8, true, 0, 0, D3DPS_VERSION(2, 0), false, false},
      {"ps11", 1, D3DFMT_X8R8G8B8, true, 0, D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 1), false, true},
      {"msaa", 1, D3DFMT_X8R8G8B8, true, 0, D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), true, true},
      {"twoadapters", 2, D3DFMT_X8R8G8B8, true, 0, D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), false,
       true},
      {"nodxt", 1, D3DFMT_X8R8G8B8, false, 0, D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), false,
       true},
  };
  // SCOPED_TRACE tags every failure inside this iteration with the spec, because the assertions
  // are shared by all rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    Ref<IDirect3D9> d3d(createDirect3D(*profileBySpec(c.spec)));
    ASSERT_TRUE(d3d);
    EXPECT_EQ(d3d->GetAdapterCount(), c.adapters);
    // For "twoadapters" this is 1, so it is the second adapter's desktop, caps and device that are
    // checked.
    const UINT last = c.adapters - 1;
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(last, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Format, c.desktop);
    // A windowed check with the desktop's own format as both display and back buffer format must
    // pass, even for the 16-bit desktop.
    EXPECT_EQ(d3d->CheckDeviceType(last, D3DDEVTYPE_HAL, c.desktop, c.desktop, TRUE), D3D_OK);
    const HRESULT dxt =
        d3d->CheckDeviceFormat(last, D3DDEVTYPE_HAL, c.desktop, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1);
    // Compared through SUCCEEDED, so any success code counts as support.
    EXPECT_EQ(SUCCEEDED(dxt), c.dxt);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(last, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.AdapterOrdinal, last);
    // Masking checks only that the listed bits are present; other texture caps may also be set.
    EXPECT_EQ(caps.TextureCaps & c.textureCapsSet, c.textureCapsSet);
    EXPECT_EQ(caps.VertexShaderVersion, c.vertexShader);
    EXPECT_EQ(caps.PixelShaderVersion, c.pixelShader);
    DWORD quality = 0;
    // The format is fixed at X8R8G8B8 for every row, including the 16-bit desktop; the quality
    // output is not checked.
    const HRESULT ms = d3d->CheckDeviceMultiSampleType(last, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                                       D3DMULTISAMPLE_TYPE(4), &quality);
    EXPECT_EQ(SUCCEEDED(ms), c.fourSamples);
    D3DPRESENT_PARAMETERS pp = testing::windowedParams(32, 32, false);
    // The back buffer takes the desktop format because, as the format test below shows, a windowed
    // device accepts only the desktop's format.
    pp.BackBufferFormat = c.desktop;
    IDirect3DDevice9* device = nullptr;
    const HRESULT created = d3d->CreateDevice(last, D3DDEVTYPE_HAL, nullptr,
                                              D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device);
    EXPECT_EQ(SUCCEEDED(created), c.mixedProcessing);
    // Released only when creation actually produced a device.
    if (device) device->Release();
  }
}

// On "twoadapters", adapter 0 is narrower than 1024 texels while adapter 1 reaches it, and the two
// report different device identifiers.
TEST(D3dProfile, TwoAdaptersOneLacksTheTextureSize) {
  Ref<IDirect3D9> d3d(createDirect3D(*profileBySpec("twoadapters")));
  D3DCAPS9 first{}, second{};
  d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &first);
  d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &second);
  EXPECT_LT(first.MaxTextureWidth, 1024u);
  EXPECT_GE(second.MaxTextureWidth, 1024u);
  D3DADAPTER_IDENTIFIER9 a{}, b{};
  d3d->GetAdapterIdentifier(0, 0, &a);
  d3d->GetAdapterIdentifier(1, 0, &b);
  EXPECT_NE(a.DeviceIdentifier.Data1, b.DeviceIdentifier.Data1);
  // Ordinal 2 is one past the last of two adapters.
  EXPECT_EQ(d3d->GetDeviceCaps(2, D3DDEVTYPE_HAL, &first), D3DERR_INVALIDCALL);
}

TEST(D3dProfile, ModesAreListedPerFormatAndMatchedExactly) {
  Ref<IDirect3D9> d3d(createDirect3D(*profileBySpec("default")));
  const UINT count = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  ASSERT_GT(count, 0u);
  // A format with no listed modes gives a count of 0, not an error.
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A2R10G10B10), 0u);
  D3DDISPLAYMODE mode{};
  for (UINT i = 0; i < count; ++i) {
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  }
  // An index equal to the count is one past the end.
  EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, count, &mode), D3DERR_INVALIDCALL);
  // A full-screen device needs a listed mode of exactly its size.
  D3DPRESENT_PARAMETERS pp = testing::windowedParams(1024, 768);
  pp.Windowed = FALSE;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &device),
            D3D_OK);
  device->Release();
  // 1000 x 768 is not a listed mode, so creation is refused with NOTAVAILABLE rather than
  // INVALIDCALL.
  pp.BackBufferWidth = 1000;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &device),
            D3DERR_NOTAVAILABLE);
}

// Sizes the vector from the mode count on adapter 0 and fills each entry by index; failures are
// non-fatal EXPECTs, so a partly filled vector is still returned.
std::vector<D3DDISPLAYMODE> modesOf(const IDirect3D9& d3d, D3DFORMAT format) {
  std::vector<D3DDISPLAYMODE> modes(d3d.GetAdapterModeCount(0, format));
  for (UINT i = 0; i < modes.size(); ++i) {
    EXPECT_EQ(d3d.EnumAdapterModes(0, format, i, &modes[i]), D3D_OK);
  }
  return modes;
}

// The modes a desktop's size gives: the usual sizes that fit on it (1280 x 960, the one the
// games ask for first, among them when it fits) and the desktop's own, each once at 60 Hz, in
// both full-screen formats, ordered by width, height and refresh rate.
TEST(D3dProfile, ModesAreTheUsualSizesThatFitAndTheDesktopsOwn) {
  struct Size {
    UINT w, h;
  };
  // Each listed size must appear exactly once at 60 Hz and each absent one never; for example, on
  // a 1366 x 768 desktop, 1280 x 960 is absent because 960 > 768.
  const struct {
    Size desktop;
    std::vector<Size> listed;
    std::vector<Size> absent;
  } cases[] = {
      {{1280, 1024}, {{640, 480}, {1024, 768}, {1280, 960}, {1280, 1024}}, {{1360, 768}}},
      {{1920, 1080}, {{1280, 960}, {1280, 1024}, {1600, 900}, {1920, 1080}}, {{1600, 1200}}},
      {{1366, 768}, {{1024, 768}, {1280, 720}, {1366, 768}}, {{1280, 960}, {1280, 800}}},
      {{1024, 600}, {{640, 480}, {800, 600}, {1024, 600}}, {{1024, 768}, {1280, 960}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.desktop.w << " x " << c.desktop.h);
    // A copy of the default profile, so setDesktopSize changes only this case's desktop.
    SystemProfile profile = *profileBySpec("default");
    setDesktopSize(profile.adapters[0], c.desktop.w, c.desktop.h);
    Ref<IDirect3D9> d3d(createDirect3D(profile));
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Width, c.desktop.w);
    EXPECT_EQ(desktop.Height, c.desktop.h);
    EXPECT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
    const std::vector<D3DDISPLAYMODE> wide = modesOf(*d3d, D3DFMT_X8R8G8B8);
    const std::vector<D3DDISPLAYMODE> narrow = modesOf(*d3d, D3DFMT_R5G6B5);
    // Equal sizes are needed before the loop below compares the two lists index by index.
    ASSERT_EQ(wide.size(), narrow.size());
    // Counts only 60 Hz entries in the X8R8G8B8 list, so a size listed at another rate counts as
    // 0.
    auto count = [&](Size size) {
      int n = 0;
      for (const D3DDISPLAYMODE& m : wide)
        n += m.Width == size.w && m.Height == size.h && m.RefreshRate == 60;
      return n;
    };
    for (Size size : c.listed) EXPECT_EQ(count(size), 1) << size.w << " x " << size.h;
    for (Size size : c.absent) EXPECT_EQ(count(size), 0) << size.w << " x " << size.h;
    for (size_t i = 0; i < wide.size(); ++i) {
      const D3DDISPLAYMODE& m = wide[i];
      EXPECT_TRUE(m.Width <= c.desktop.w && m.Height <= c.desktop.h)
          << m.Width << " x " << m.Height;
      EXPECT_EQ(narrow[i].Width, m.Width);
      EXPECT_EQ(narrow[i].Height, m.Height);
      EXPECT_EQ(narrow[i].RefreshRate, m.RefreshRate);
      if (i > 0) {
        const D3DDISPLAYMODE& p = wide[i - 1];
        // std::tie compares width, then height, then rate; strict less also rules out duplicates.
        // For example, 1280 x 960 must come before 1280 x 1024.
        EXPECT_LT(std::tie(p.Width, p.Height, p.RefreshRate),
                  std::tie(m.Width, m.Height, m.RefreshRate))
            << "after " << p.Width << " x " << p.Height << " at " << p.RefreshRate;
      }
    }
  }
}

// Headless, the global creation call gives the default adapter its fixed 1280 x 1024 desktop,
// and a full-screen device of 1280 x 960 at 60 Hz, as the games ask for it, is made.
TEST(D3dProfile, TheHeadlessDesktopTakesAFullScreen1280x960) {
  // Cleared so an earlier test's setting cannot pick another profile for the global creation call.
  ASSERT_EQ(::unsetenv("D3D9_PROFILE"), 0);
  Ref<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
  ASSERT_TRUE(d3d);
  D3DDISPLAYMODE desktop{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  EXPECT_EQ(desktop.Width, 1280u);
  EXPECT_EQ(desktop.Height, 1024u);
  // 1280 x 960 fits inside the 1280 x 1024 headless desktop, so it is among the listed modes.
  D3DPRESENT_PARAMETERS pp = testing::windowedParams(1280, 960);
  pp.Windowed = FALSE;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.FullScreen_RefreshRateInHz = 60;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &device),
            D3D_OK);
  device->Release();
}

TEST(D3dProfile, FormatChecksFollowUsageAndDepthMatch) {
  Ref<IDirect3D9> d3d(createDirect3D(*profileBySpec("default")));
  const D3DFORMAT desk = D3DFMT_X8R8G8B8;
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desk, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                   D3DFMT_A8R8G8B8),
            D3D_OK);
  // At a render-target usage, A4R4G4B4 is refused while A8R8G8B8 is accepted.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desk, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                   D3DFMT_A4R4G4B4),
            D3DERR_NOTAVAILABLE);
  // R8G8B8 is refused as a texture even without any usage flags.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desk, 0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desk, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                   D3DFMT_D24X8),
            D3D_OK);
  // D24X8 is accepted as a depth-stencil surface while D32 is not, and the match check below
  // agrees with this.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desk, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                   D3DFMT_D32),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, desk, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
            D3D_OK);
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, desk, D3DFMT_X8R8G8B8, D3DFMT_D32),
            D3DERR_NOTAVAILABLE);
  // Only the desktop's format can be a windowed display format.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE),
            D3DERR_NOTAVAILABLE);
  // The same 16-bit format is accepted full-screen; only the windowed case is tied to the desktop.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
  // The REF device type gives INVALIDCALL, not NOTAVAILABLE.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, desk, desk, TRUE), D3DERR_INVALIDCALL);
}

TEST(D3dProfile, SelectionBySpecAndEnvironment) {
  EXPECT_FALSE(profileBySpec("nosuch"));
  // A non-numeric pad value and an unknown key both make the spec fail to parse.
  EXPECT_FALSE(profileBySpec("default,pad=x"));
  EXPECT_FALSE(profileBySpec("default,colour=1"));
  // A requested padding of 6 is stored as 8, not as given.
  EXPECT_EQ(profileBySpec("default,pad=6")->pitchPadding, 8u);
  for (const auto& name : profileNames()) EXPECT_TRUE(profileBySpec(name)) << name;

  // "none" makes the global creation call return null.
  ASSERT_EQ(::setenv("D3D9_PROFILE", "none", 1), 0);
  EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
  // A selected profile overrides the environment, so creation succeeds with two adapters even
  // though the variable still says "none".
  ASSERT_TRUE(selectProfile("twoadapters"));
  Ref<IDirect3D9> chosen(Direct3DCreate9(D3D_SDK_VERSION));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->GetAdapterCount(), 2u);
  // A failed selection leaves the previous profile current.
  EXPECT_FALSE(selectProfile("bogus"));
  EXPECT_EQ(currentProfile()->name, "twoadapters");
  // An empty name clears the selection, so the environment decides again and "bogus" gives null.
  ASSERT_TRUE(selectProfile(""));
  ASSERT_EQ(::setenv("D3D9_PROFILE", "bogus", 1), 0);
  EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
  // With no selection and no variable, creation falls back to "default"; the test also leaves the
  // variable unset for whatever runs next.
  ASSERT_EQ(::unsetenv("D3D9_PROFILE"), 0);
  Ref<IDirect3D9> fallback(Direct3DCreate9(D3D_SDK_VERSION));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->profile().name, "default");
  // An SDK version other than D3D_SDK_VERSION, here 31, is refused with null.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
}

}  // namespace
}  // namespace d3d9
