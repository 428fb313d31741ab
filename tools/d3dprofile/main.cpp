// Prints what a device profile reports: adapters, capabilities, display modes and the answers
// to the format questions the runtime's set-up asks. For people who tune profiles.
//
//   d3dprofile            the profile D3D9_PROFILE (or the default) selects
//   d3dprofile NAME       a built-in profile, "NAME" or "NAME,pad=N"
//   d3dprofile --list     the names of the built-in profiles

#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/Format.h"

#include "../common/Usage.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

using namespace d3d9;

constexpr char kUsage[] = "usage: d3dprofile [NAME[,pad=N] | --list]\n";

// Maps an HRESULT onto the words printed for the yes-or-no checks.
const char* yesNo(HRESULT hr) { return SUCCEEDED(hr) ? "yes" : "no"; }

// Takes the format's name from the format table; formats the table lacks print as "unknown".
const char* name(D3DFORMAT f) {
  const FormatInfo* info = formatInfo(f);
  return info ? info->name : "unknown";
}

// The three queries' results are not checked; their structs start zeroed, so a query that fills
// nothing prints zeros.
void printAdapter(const IDirect3D9& d3d, UINT i) {
  D3DADAPTER_IDENTIFIER9 id{};
  D3DCAPS9 caps{};
  D3DDISPLAYMODE desk{};
  d3d.GetAdapterIdentifier(i, 0, &id);
  d3d.GetDeviceCaps(i, D3DDEVTYPE_HAL, &caps);
  d3d.GetAdapterDisplayMode(i, &desk);
  // Prints four 16-bit parts from high to low: 0x0001000200030004 prints v1.2.3.4.
  const auto v = uint64_t(id.DriverVersion);
  std::printf("adapter %u: %s (%s v%u.%u.%u.%u)\n", i, id.Description, id.Driver, unsigned(v >> 48),
              unsigned(v >> 32 & 0xFFFF), unsigned(v >> 16 & 0xFFFF), unsigned(v & 0xFFFF));
  std::printf("  identifier %08x_%04x_%04x, device name %s\n", id.DeviceIdentifier.Data1,
              id.DeviceIdentifier.Data2, id.DeviceIdentifier.Data3, id.DeviceName);
  std::printf("  desktop %ux%u %u Hz %s\n", desk.Width, desk.Height, desk.RefreshRate,
              name(desk.Format));
  std::printf("  caps %08x devcaps %08x misc %08x texture %08x max texture %ux%u\n", caps.Caps,
              caps.DevCaps, caps.PrimitiveMiscCaps, caps.TextureCaps, caps.MaxTextureWidth,
              caps.MaxTextureHeight);
  // Each version keeps its major number in bits 8 to 15 and its minor in bits 0 to 7: 0xFFFE0300
  // prints 3.0.
  std::printf("  vertex shader %u.%u (%u constants), pixel shader %u.%u\n",
              unsigned(caps.VertexShaderVersion >> 8 & 0xFF),
              unsigned(caps.VertexShaderVersion & 0xFF), caps.MaxVertexShaderConst,
              unsigned(caps.PixelShaderVersion >> 8 & 0xFF),
              unsigned(caps.PixelShaderVersion & 0xFF));
  // Prints a format's mode line only when it has at least one mode.
  for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A2R10G10B10}) {
    const UINT n = d3d.GetAdapterModeCount(i, f);
    if (n == 0) continue;
    std::printf("  modes %s:", name(f));
    for (UINT m = 0; m < n; ++m) {
      D3DDISPLAYMODE mode{};
      d3d.EnumAdapterModes(i, f, m, &mode);
      std::printf(" %ux%u@%u", mode.Width, mode.Height, mode.RefreshRate);
    }
    std::printf("\n");
  }
  // Asks about a windowed device whose adapter and back-buffer formats are both the desktop
  // format.
  std::printf("  windowed back buffer %s: %s\n", name(desk.Format),
              yesNo(d3d.CheckDeviceType(i, D3DDEVTYPE_HAL, desk.Format, desk.Format, TRUE)));
  std::printf("  textures:");
  for (D3DFORMAT f : {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8B8G8R8,
                      D3DFMT_A8B8G8R8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                      D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4, D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
    // Each format is checked as a plain texture (usage 0) against the desktop format as the
    // adapter format.
    if (SUCCEEDED(d3d.CheckDeviceFormat(i, D3DDEVTYPE_HAL, desk.Format, 0, D3DRTYPE_TEXTURE, f))) {
      std::printf(" %s", name(f));
    }
  }
  std::printf("\n  render-target textures:");
  for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8R8G8B8}) {
    if (SUCCEEDED(d3d.CheckDeviceFormat(i, D3DDEVTYPE_HAL, desk.Format, D3DUSAGE_RENDERTARGET,
                                        D3DRTYPE_TEXTURE, f))) {
      std::printf(" %s", name(f));
    }
  }
  std::printf("\n  depth-stencil:");
  for (D3DFORMAT f :
       {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D24S8, D3DFMT_D32}) {
    // Lists the depth formats that match a desktop-format render target on a desktop-format
    // adapter.
    if (SUCCEEDED(d3d.CheckDepthStencilMatch(i, D3DDEVTYPE_HAL, desk.Format, desk.Format, f))) {
      std::printf(" %s", name(f));
    }
  }
  std::printf("\n  multisample:");
  // Tries sample counts 2 to 16, windowed; the number in brackets is the quality-level count q
  // that the profile reports.
  for (UINT s = 2; s <= 16; ++s) {
    DWORD q = 0;
    if (SUCCEEDED(d3d.CheckDeviceMultiSampleType(i, D3DDEVTYPE_HAL, desk.Format, TRUE,
                                                 D3DMULTISAMPLE_TYPE(s), &q))) {
      std::printf(" %u(%u)", s, q);
    }
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (tools::helpAsked(argc, argv, kUsage)) return 0;
  // "--list" is recognised only as the first argument, and before any profile lookup.
  if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
    for (const auto& n : profileNames()) std::printf("%s\n", n.c_str());
    return 0;
  }
  // Without an argument the profile comes from currentProfile, which the usage text above ties to
  // D3D9_PROFILE or the default.
  const std::optional<SystemProfile> profile = argc > 1 ? profileBySpec(argv[1]) : currentProfile();
  if (!profile) {
    std::fprintf(stderr, "d3dprofile: unknown profile (try --list)\n");
    // An unknown profile gets the same exit code as bad arguments.
    return 2;
  }
  std::printf("profile %s, row padding %u bytes\n", profile->name.c_str(), profile->pitchPadding);
  IDirect3D9* d3d = createDirect3D(*profile);
  // A profile without Direct3D is reported on standard output and still ends with exit code 0.
  if (!d3d) {
    std::printf("no Direct3D on this profile\n");
    return 0;
  }
  for (UINT i = 0; i < d3d->GetAdapterCount(); ++i) printAdapter(*d3d, i);
  d3d->Release();
  return 0;
}
