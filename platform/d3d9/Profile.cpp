/*
 * Builds the built-in system profiles and keeps track of which one is chosen. makeProfile starts
 * each named profile from one fully capable adapter and changes its caps, formats, flags or
 * adapter count by name. setDesktopSize derives the full-screen mode list from the desktop size
 * and the display formats in fullscreenPairs. profileBySpec parses a name plus comma-separated
 * pad=N options onto such a profile. selectProfile and currentProfile share the chosen spec as
 * text under a mutex, so every currentProfile call rebuilds a fresh profile from that text.
 */
#include "platform/d3d9/Profile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace d3d9 {
namespace {

constexpr DWORD kTextureUsage = 0;
constexpr DWORD kRenderTextureUsage = D3DUSAGE_RENDERTARGET;

// Copies at most size - 1 characters and always writes a terminator into the last byte, so text
// too long for the field is cut short but still terminated; size must be at least 1.
void copyText(char* dst, size_t size, const char* text) {
  std::strncpy(dst, text, size - 1);
  dst[size - 1] = 0;
}

// Every built-in profile starts from this adapter. The ordinal is its only input and goes only
// into caps.AdapterOrdinal, so two calls give adapters that differ there alone until the caller
// edits them.
AdapterProfile capableAdapter(uint32_t ordinal) {
  AdapterProfile a;
  copyText(a.identifier.Driver, sizeof a.identifier.Driver, "swraster.drv");
  copyText(a.identifier.Description, sizeof a.identifier.Description, "Software Raster Adapter");
  copyText(a.identifier.DeviceName, sizeof a.identifier.DeviceName, "\\\\.\\DISPLAY1");
  a.identifier.DriverVersion = int64_t(0x0006000E000A1234);
  a.identifier.VendorId = 0x1AF4;
  a.identifier.DeviceId = 0x0009;
  a.identifier.DeviceIdentifier = {0x5A3D9001, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
  a.identifier.WHQLLevel = 1;

  D3DCAPS9& c = a.caps;
  c.DeviceType = D3DDEVTYPE_HAL;
  c.AdapterOrdinal = ordinal;
  c.Caps = D3DCAPS_READ_SCANLINE;
  c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  c.DevCaps =
      D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                        D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE |
                        D3DPMISCCAPS_SEPARATEALPHABLEND;
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
  c.MaxTextureWidth = 4096;
  c.MaxTextureHeight = 4096;
  c.MaxTextureAspectRatio = 4096;
  c.MaxTextureBlendStages = 8;
  c.MaxSimultaneousTextures = 8;
  c.MaxStreams = 1;
  c.MaxStreamStride = 256;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFFFF;
  c.VertexShaderVersion = D3DVS_VERSION(2, 0);
  c.MaxVertexShaderConst = 256;
  c.PixelShaderVersion = D3DPS_VERSION(2, 0);
  c.NumSimultaneousRTs = 1;

  a.desktop.Format = D3DFMT_X8R8G8B8;
  a.fullscreenPairs = {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
                       {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
                       {D3DFMT_R5G6B5, D3DFMT_R5G6B5}};
  a.windowedPairs = a.fullscreenPairs;
  // Must come after fullscreenPairs is set, because setDesktopSize takes its display formats from
  // them (X8R8G8B8, then R5G6B5). At 1280 x 1024, nine usual sizes fit, plus the extra 75 Hz 1024
  // x 768 mode, giving 10 modes per format and 20 in all.
  setDesktopSize(a, 1280, 1024);
  // Only the two 32-bit colour textures allow render-target usage; the others have no usage flags.
  a.formats = {
      {D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, kRenderTextureUsage},
      {D3DFMT_X8R8G8B8, D3DRTYPE_TEXTURE, kRenderTextureUsage},
      {D3DFMT_R5G6B5, D3DRTYPE_TEXTURE, kTextureUsage},
      {D3DFMT_X1R5G5B5, D3DRTYPE_TEXTURE, kTextureUsage},
      {D3DFMT_A1R5G5B5, D3DRTYPE_TEXTURE, kTextureUsage},
      {D3DFMT_A4R4G4B4, D3DRTYPE_TEXTURE, kTextureUsage},
      {D3DFMT_DXT1, D3DRTYPE_TEXTURE, kTextureUsage},
      {D3DFMT_DXT3, D3DRTYPE_TEXTURE, kTextureUsage},
      {D3DFMT_A8R8G8B8, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET},
      {D3DFMT_X8R8G8B8, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET},
      {D3DFMT_R5G6B5, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET},
      {D3DFMT_D16, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL},
      {D3DFMT_D24X8, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL},
      {D3DFMT_D24S8, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL},
  };
  return a;
}

// The sizes drivers list for monitors of the time, 4:3, 5:4, 16:10 and 16:9, by width and height.
constexpr uint32_t kUsualSizes[][2] = {
    {640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
    {1280, 768},  {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},
    {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050},
    {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160},
};

// Drops every entry of that format, whatever its resource type; a format not in the list leaves it
// unchanged.
void removeFormat(AdapterProfile& a, D3DFORMAT f) {
  std::erase_if(a.formats, [f](const FormatSupport& s) { return s.format == f; });
}

}  // namespace

void setDesktopSize(AdapterProfile& a, uint32_t width, uint32_t height) {
  a.desktop.Width = width;
  a.desktop.Height = height;
  a.desktop.RefreshRate = 60;
  // kUsualSizes is sorted by width, then height, so this filtered copy stays sorted and
  // lower_bound can place the desktop size. A size already in the table is not inserted twice. For
  // example, 1400 x 1050 keeps 11 table sizes and adds itself after 1366 x 768.
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (const auto& s : kUsualSizes) {
    if (s[0] <= width && s[1] <= height) sizes.emplace_back(s[0], s[1]);
  }
  const std::pair<uint32_t, uint32_t> desktop{width, height};
  const auto at = std::lower_bound(sizes.begin(), sizes.end(), desktop);
  if (at == sizes.end() || *at != desktop) sizes.insert(at, desktop);
  // Removes repeated display formats but keeps the order in which they first appear; the default
  // pairs list X8R8G8B8 twice but yield it once.
  std::vector<D3DFORMAT> formats;
  for (const FormatPair& p : a.fullscreenPairs) {
    if (std::find(formats.begin(), formats.end(), p.display) == formats.end()) {
      formats.push_back(p.display);
    }
  }
  // Clearing first makes a second call replace the modes rather than append to them. Looping
  // formats on the outside groups the modes by format.
  a.modes.clear();
  for (D3DFORMAT f : formats) {
    for (const auto& [w, h] : sizes) {
      a.modes.push_back({w, h, 60, f});
      // The 75 Hz entry follows its 60 Hz twin, which keeps each size's refresh rates in ascending
      // order.
      if (w == 1024 && h == 768) a.modes.push_back({w, h, 75, f});
    }
  }
}

namespace {

// An unknown name comes back with an empty name, which profileBySpec treats as failure; "default"
// returns the base adapter untouched.
SystemProfile makeProfile(std::string_view name) {
  SystemProfile p;
  p.name = std::string(name);
  p.adapters.push_back(capableAdapter(0));
  AdapterProfile& a = p.adapters[0];
  if (name == "default") return p;
  if (name == "desktop16") {
    a.desktop.Format = D3DFMT_R5G6B5;
  } else if (name == "pow2") {
    a.caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
  } else if (name == "pow2square") {
    a.caps.TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY;
  } else if (name == "novs") {
    a.caps.VertexShaderVersion = 0;
    a.caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    // Together with the removed hardware transform-and-lighting cap, this makes CreateDevice
    // refuse mixed vertex processing.
    a.refuseMixedVertexProcessing = true;
  } else if (name == "ps11") {
    a.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    a.caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
  } else if (name == "msaa") {
    a.maxSamples = 4;
    a.sampleQualityLevels = 2;
  } else if (name == "twoadapters") {
    // The first adapter lacks the texture size the runtime requires, so only the second is
    // usable and list indices no longer equal ordinals.
    a.caps.MaxTextureWidth = 512;
    a.caps.MaxTextureHeight = 512;
    copyText(a.identifier.Description, sizeof a.identifier.Description, "Small Raster Adapter");
    // Gives the first adapter a device identifier that differs from the second's.
    a.identifier.DeviceIdentifier.Data1 = 0x5A3D9000;
    p.adapters.push_back(capableAdapter(1));
    copyText(p.adapters[1].identifier.DeviceName, 32, "\\\\.\\DISPLAY2");
  } else if (name == "twin") {
    p.adapters.push_back(capableAdapter(1));
    copyText(p.adapters[1].identifier.DeviceName, 32, "\\\\.\\DISPLAY2");
  } else if (name == "nodxt") {
    removeFormat(a, D3DFMT_DXT1);
    removeFormat(a, D3DFMT_DXT3);
  } else if (name == "noraster") {
    a.nullRaster = true;
  } else if (name == "none") {
    p.direct3dAvailable = false;
    p.adapters.clear();
  } else {
    // An empty name is how this function reports an unknown profile name to profileBySpec.
    p.name.clear();
  }
  return p;
}

// gSelectionMutex guards gSelected, which holds a validated spec text; when it is empty, the
// environment or "default" decides.
std::mutex gSelectionMutex;
std::optional<std::string> gSelected;

}  // namespace

std::vector<std::string> profileNames() {
  return {"default", "desktop16",   "pow2", "pow2square", "novs",     "ps11",
          "msaa",    "twoadapters", "twin", "nodxt",      "noraster", "none"};
}

// The name is the text before the first comma. A trailing comma with nothing after it is accepted,
// but any empty or unknown option rejects the whole spec. When pad= appears more than once, the
// last value wins.
std::optional<SystemProfile> profileBySpec(std::string_view spec) {
  const size_t comma = spec.find(',');
  SystemProfile p = makeProfile(spec.substr(0, comma));
  if (p.name.empty()) return std::nullopt;
  std::string_view rest = comma == std::string_view::npos ? "" : spec.substr(comma + 1);
  while (!rest.empty()) {
    const size_t next = rest.find(',');
    const std::string_view option = rest.substr(0, next);
    rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
    // The length limit allows one to four digits, so the value read below stays under 10000 before
    // the range check.
    if (option.substr(0, 4) != "pad=" || option.size() == 4 || option.size() > 8) {
      return std::nullopt;
    }
    uint32_t pad = 0;
    for (char ch : option.substr(4)) {
      if (ch < '0' || ch > '9') return std::nullopt;
      pad = pad * 10 + uint32_t(ch - '0');
    }
    // For example, pad=5 becomes 8 and pad=4096 stays 4096; any value over 4096 rejects the spec.
    if (pad > 4096) return std::nullopt;
    p.pitchPadding = (pad + 3) / 4 * 4;  // rows stay aligned to whole 32-bit words
  }
  return p;
}

// The spec is checked by building its profile while the lock is held. Only a spec that builds is
// stored, and an empty spec clears the choice.
bool selectProfile(std::string_view spec) {
  std::lock_guard<std::mutex> guard(gSelectionMutex);
  if (spec.empty()) {
    gSelected.reset();
    return true;
  }
  if (!profileBySpec(spec)) return false;
  gSelected = std::string(spec);
  return true;
}

// The spec is copied under the lock and the profile is built after the lock is released. An empty
// D3D9_PROFILE is ignored, and an environment spec is not checked beforehand, so it can yield
// nullopt.
std::optional<SystemProfile> currentProfile() {
  std::string spec = "default";
  {
    std::lock_guard<std::mutex> guard(gSelectionMutex);
    if (gSelected) {
      spec = *gSelected;
    } else if (const char* env = std::getenv("D3D9_PROFILE"); env && *env) {
      spec = env;
    }
  }
  return profileBySpec(spec);
}

}  // namespace d3d9
