/*
 * Answers the adapter, mode, format and multisample queries of the Direct3D 9 interface from a
 * SystemProfile held by value, and creates devices. Each query here first calls adapterAt, which
 * accepts only an index in range and the HAL device type, then reads that AdapterProfile's lists.
 * validatePresentation combines the mode list with CheckDeviceType, CheckDeviceMultiSampleType and
 * CheckDepthStencilMatch, and may rewrite the parameters it is given. CreateDevice validates a
 * copy of the caller's parameters and writes it back only when every check passes. It then passes
 * each new device to the hook set by setDeviceCreatedHook.
 */
#include "platform/d3d9/Direct3D9.h"

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Format.h"
#include "platform/window/Window.h"

#include <cstdio>
#include <cstdlib>

namespace d3d9 {
namespace {

// Linear search; only an exact display and back buffer pair in the list counts.
bool hasPair(const std::vector<FormatPair>& pairs, D3DFORMAT display, D3DFORMAT back) {
  for (const auto& p : pairs) {
    if (p.display == display && p.back == back) return true;
  }
  return false;
}

// A format can be displayed when it is the desktop's or the display side of any full-screen pair.
bool isDisplayFormat(const AdapterProfile& a, D3DFORMAT f) {
  if (f == a.desktop.Format) return true;
  for (const auto& p : a.fullscreenPairs) {
    if (p.display == f) return true;
  }
  return false;
}

// Usages that never decide whether a format is taken.
constexpr DWORD kNeutralUsages =
    D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING;

}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  // Any other version gives null before the profile is even looked at.
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  auto profile = currentProfile();
  // An empty profile is reported on standard error and gives null.
  if (!profile) {
    std::fprintf(stderr, "d3d9: D3D9_PROFILE names no known profile\n");
    return nullptr;
  }
  // The adapters show the desktop of the window layer's display: with a real window backend
  // the display's own size, headless a fixed one.
  const platform::window::Point display = platform::window::backend().displaySize();
  // A zero or negative size leaves each adapter's desktop as the profile gives it.
  if (display.x > 0 && display.y > 0) {
    for (AdapterProfile& a : profile->adapters) setDesktopSize(a, display.x, display.y);
  }
  // This can still give null when the profile has no Direct3D.
  return createDirect3D(std::move(*profile));
}

IDirect3D9* createDirect3D(SystemProfile profile) {
  if (!profile.direct3dAvailable) return nullptr;
  return new IDirect3D9(std::move(profile));
}

const AdapterProfile* IDirect3D9::adapterAt(UINT adapter, D3DDEVTYPE type) const {
  // Any device type other than HAL is refused, so every query made with one fails or counts 0.
  if (adapter >= profile_.adapters.size() || type != D3DDEVTYPE_HAL) return nullptr;
  return &profile_.adapters[adapter];
}

HRESULT IDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) const {
  const AdapterProfile* a = adapterAt(adapter, D3DDEVTYPE_HAL);
  if (!a || !id) return D3DERR_INVALIDCALL;
  *id = a->identifier;
  return D3D_OK;
}

UINT IDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format) const {
  const AdapterProfile* a = adapterAt(adapter, D3DDEVTYPE_HAL);
  if (!a) return 0;
  UINT n = 0;
  // The comparison adds 1 per mode of exactly that format; modes of other formats are not counted.
  for (const auto& m : a->modes) n += m.Format == format;
  return n;
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                     D3DDISPLAYMODE* out) const {
  const AdapterProfile* a = adapterAt(adapter, D3DDEVTYPE_HAL);
  if (!a || !out) return D3DERR_INVALIDCALL;
  for (const auto& m : a->modes) {
    if (m.Format != format) continue;
    // Counts down over matching modes only: mode 2 returns the third mode of that format, whatever
    // other formats lie between. An index past the last one fails.
    if (mode-- == 0) {
      *out = m;
      return D3D_OK;
    }
  }
  return D3DERR_INVALIDCALL;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) const {
  const AdapterProfile* a = adapterAt(adapter, D3DDEVTYPE_HAL);
  if (!a || !mode) return D3DERR_INVALIDCALL;
  *mode = a->desktop;
  return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display,
                                    D3DFORMAT back, BOOL windowed) const {
  const AdapterProfile* a = adapterAt(adapter, type);
  if (!a) return D3DERR_INVALIDCALL;
  if (windowed) {
    // A window shows on the desktop as it is: only the desktop's format can be the display.
    if (display != a->desktop.Format) return D3DERR_NOTAVAILABLE;
    return hasPair(a->windowedPairs, display, back) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  // Full screen accepts any listed pair, even one whose display format is not the desktop's.
  return hasPair(a->fullscreenPairs, display, back) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      DWORD usage, D3DRESOURCETYPE resource,
                                      D3DFORMAT format) const {
  const AdapterProfile* a = adapterAt(adapter, type);
  if (!a) return D3DERR_INVALIDCALL;
  // The adapter format must be one the adapter can display; only then is the resource format
  // looked up.
  if (!isDisplayFormat(*a, adapterFormat)) return D3DERR_NOTAVAILABLE;
  for (const auto& s : a->formats) {
    // Each requested usage bit must be listed by the entry or be neutral. For example,
    // RENDERTARGET|DYNAMIC passes an entry listing RENDERTARGET, but DEPTHSTENCIL does not.
    if (s.format == format && s.type == resource && (usage & ~(s.usages | kNeutralUsages)) == 0) {
      return D3D_OK;
    }
  }
  return D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                               BOOL, D3DMULTISAMPLE_TYPE samples,
                                               DWORD* qualityLevels) const {
  const AdapterProfile* a = adapterAt(adapter, type);
  // More than 16 samples is an invalid call on any adapter; the windowed flag is not consulted.
  if (!a || samples > 16) return D3DERR_INVALIDCALL;
  // Only formats in the format table can be multisampled.
  if (!formatInfo(format)) return D3DERR_NOTAVAILABLE;
  if (samples == D3DMULTISAMPLE_NONE) {
    // No multisampling always reports exactly one quality level.
    if (qualityLevels) *qualityLevels = 1;
    return D3D_OK;
  }
  // NONMASKABLE needs an adapter that can multisample at all; a counted type is compared with
  // maxSamples. For example, 4 samples pass with maxSamples 8 and fail with 2.
  const bool ok = samples == D3DMULTISAMPLE_NONMASKABLE ? a->maxSamples > 1
                                                        : uint32_t(samples) <= a->maxSamples;
  if (!ok) return D3DERR_NOTAVAILABLE;
  if (qualityLevels) *qualityLevels = a->sampleQualityLevels;
  return D3D_OK;
}

HRESULT IDirect3D9::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTarget, D3DFORMAT depthStencil) const {
  // The depth format must be usable as a depth-stencil surface with this adapter format.
  if (FAILED(CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                               D3DRTYPE_SURFACE, depthStencil))) {
    return D3DERR_NOTAVAILABLE;
  }
  const FormatInfo* rt = formatInfo(renderTarget);
  // The render target needs only to be a known colour format that is not block-compressed; bit
  // depths are not compared.
  return rt && !rt->depth && !rt->blockBytes ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const {
  const AdapterProfile* a = adapterAt(adapter, type);
  if (!a || !caps) return D3DERR_INVALIDCALL;
  *caps = a->caps;
  return D3D_OK;
}

HRESULT IDirect3D9::validatePresentation(UINT adapter, D3DPRESENT_PARAMETERS& pp) const {
  const AdapterProfile* a = adapterAt(adapter, D3DDEVTYPE_HAL);
  if (!a) return D3DERR_INVALIDCALL;
  // At most three back buffers, and the swap effect must lie in the range DISCARD to COPY.
  if (pp.BackBufferCount > 3 || pp.SwapEffect < D3DSWAPEFFECT_DISCARD ||
      pp.SwapEffect > D3DSWAPEFFECT_COPY) {
    return D3DERR_INVALIDCALL;
  }
  // No size is taken from a window: a zero width or height fails.
  if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
  // Starts as the desktop format; in full screen it becomes the chosen mode's format, which the
  // depth check below uses.
  D3DFORMAT display = a->desktop.Format;
  if (pp.Windowed) {
    // Written into the caller's parameters so that the device is built with the filled format.
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = a->desktop.Format;
    if (FAILED(CheckDeviceType(adapter, D3DDEVTYPE_HAL, display, pp.BackBufferFormat, TRUE))) {
      return D3DERR_NOTAVAILABLE;
    }
  } else {
    bool found = false;
    // The first mode in profile order wins when it matches the size, the refresh rate (0 matches
    // any) and has a full-screen pair with the back buffer format.
    for (const auto& m : a->modes) {
      if (m.Width == pp.BackBufferWidth && m.Height == pp.BackBufferHeight &&
          (pp.FullScreen_RefreshRateInHz == 0 || m.RefreshRate == pp.FullScreen_RefreshRateInHz) &&
          hasPair(a->fullscreenPairs, m.Format, pp.BackBufferFormat)) {
        display = m.Format;
        found = true;
        break;
      }
    }
    if (!found) return D3DERR_NOTAVAILABLE;
  }
  if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) {
    DWORD levels = 0;
    // Multisampling requires DISCARD, and the quality must be below the level count: 4 levels
    // allow qualities 0 to 3.
    if (pp.SwapEffect != D3DSWAPEFFECT_DISCARD ||
        FAILED(CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, pp.BackBufferFormat, pp.Windowed,
                                          pp.MultiSampleType, &levels)) ||
        pp.MultiSampleQuality >= levels) {
      return D3DERR_INVALIDCALL;
    }
  }
  if (pp.EnableAutoDepthStencil &&
      FAILED(CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, display, pp.BackBufferFormat,
                                    pp.AutoDepthStencilFormat))) {
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

namespace {
// One hook for the whole process; setDeviceCreatedHook replaces it, and null turns it off.
DeviceCreatedHook gDeviceCreated = nullptr;
}  // namespace

void setDeviceCreatedHook(DeviceCreatedHook hook) { gDeviceCreated = hook; }

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
  const AdapterProfile* a = adapterAt(adapter, type);
  if (!a || !params || !device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  // Exactly one of the three processing flags must be set; none, or two together, is an invalid
  // call.
  const DWORD processing =
      behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                  D3DCREATE_MIXED_VERTEXPROCESSING);
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
      processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      processing != D3DCREATE_MIXED_VERTEXPROCESSING) {
    return D3DERR_INVALIDCALL;
  }
  // Hardware and mixed processing both need the transform-and-lighting cap, and both are refused
  // when the profile sets refuseMixedVertexProcessing.
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
      (!(a->caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) || a->refuseMixedVertexProcessing)) {
    return D3DERR_NOTAVAILABLE;
  }
  // A copy is validated, so a failure leaves the caller's parameters untouched.
  D3DPRESENT_PARAMETERS pp = *params;
  if (const HRESULT hr = validatePresentation(adapter, pp); FAILED(hr)) return hr;
  if ((pp.Windowed && a->refuseWindowedDevice) || (!pp.Windowed && a->refuseFullscreenDevice)) {
    return D3DERR_NOTAVAILABLE;
  }
  *params = pp;
  D3DDEVICE_CREATION_PARAMETERS creation{adapter, type, focus, behavior};
  *device = IDirect3DDevice9::create(this, *a, creation, pp, profile_.pitchPadding);
  if (*device && gDeviceCreated) gDeviceCreated(**device);
  // A device that could not be made is reported as out of video memory.
  return *device ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

}  // namespace d3d9
