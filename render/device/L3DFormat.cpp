/*
 * Holds one table of colour, compressed and depth formats and answers adapter questions by walking
 * it up to the row with an empty name. Each query turns a list index into an adapter ordinal
 * through adapterOrdinal, then asks Direct3D about display and back-buffer pairs, depth formats or
 * DXT support. Row order decides preference: the first row the adapter accepts wins. That is why
 * an alpha back buffer is tried before its plain twin, and D24X8 before the other depth formats.
 */
#include "render/device/L3DFormat.h"

#include "render/device/l3dInit.h"

#include <cstring>

using namespace d3d9;

namespace {

// A display format with an alpha variant has two rows, the alpha back buffer first.
const L3D_FORMAT_INFO kFormats[] = {
    {D3DFMT_R5G6B5, 16, 0, 0, true, D3DFMT_R5G6B5, "R5G6B5"},
    {D3DFMT_X1R5G5B5, 16, 0, 0, true, D3DFMT_A1R5G5B5, "X1R5G5B5"},
    {D3DFMT_X1R5G5B5, 16, 0, 0, true, D3DFMT_X1R5G5B5, "X1R5G5B5"},
    {D3DFMT_A1R5G5B5, 16, 0, 0, false, D3DFMT_UNKNOWN, "A1R5G5B5"},
    {D3DFMT_X4R4G4B4, 16, 0, 0, true, D3DFMT_A4R4G4B4, "X4R4G4B4"},
    {D3DFMT_X4R4G4B4, 16, 0, 0, true, D3DFMT_X4R4G4B4, "X4R4G4B4"},
    {D3DFMT_A4R4G4B4, 16, 0, 0, false, D3DFMT_UNKNOWN, "A4R4G4B4"},
    {D3DFMT_X8R8G8B8, 32, 0, 0, true, D3DFMT_A8R8G8B8, "X8R8G8B8"},
    {D3DFMT_X8R8G8B8, 32, 0, 0, true, D3DFMT_X8R8G8B8, "X8R8G8B8"},
    {D3DFMT_A8R8G8B8, 32, 0, 0, false, D3DFMT_UNKNOWN, "A8R8G8B8"},
    {D3DFMT_X8B8G8R8, 32, 0, 0, true, D3DFMT_A8B8G8R8, "X8B8G8R8"},
    {D3DFMT_X8B8G8R8, 32, 0, 0, true, D3DFMT_X8B8G8R8, "X8B8G8R8"},
    {D3DFMT_A8B8G8R8, 32, 0, 0, false, D3DFMT_UNKNOWN, "A8B8G8R8"},
    {D3DFMT_R8G8B8, 24, 0, 0, true, D3DFMT_R8G8B8, "R8G8B8"},
    {D3DFMT_DXT1, 0, 0, 0, false, D3DFMT_UNKNOWN, "DXT1"},
    {D3DFMT_DXT3, 0, 0, 0, false, D3DFMT_UNKNOWN, "DXT3"},
    {D3DFMT_D15S1, 0, 15, 1, false, D3DFMT_UNKNOWN, "D15S1"},
    {D3DFMT_D16, 0, 16, 0, false, D3DFMT_UNKNOWN, "D16"},
    {D3DFMT_D24X8, 0, 24, 0, false, D3DFMT_UNKNOWN, "D24X8"},
    {D3DFMT_D24X4S4, 0, 24, 4, false, D3DFMT_UNKNOWN, "D24X4S4"},
    {D3DFMT_D24S8, 0, 24, 8, false, D3DFMT_UNKNOWN, "D24S8"},
    {D3DFMT_D32, 0, 32, 0, false, D3DFMT_UNKNOWN, "D32"},
    {D3DFMT_UNKNOWN, 0, 0, 0, false, D3DFMT_UNKNOWN, ""},
};

// The adapter's ordinal and the Direct3D object, or false for an index outside the list.
bool adapterOrdinal(uint32_t adapter, IDirect3D9*& d3d, UINT& ordinal) {
  const L3D_ADAPTER_LIST& list = l3dGetAdapterList();
  d3d = l3dGetDirect3D();
  // Also false when there is no Direct3D object.
  if (d3d == nullptr || adapter >= list.count) return false;
  ordinal = list.adapters[adapter].caps.AdapterOrdinal;
  return true;
}

}  // namespace

const L3D_FORMAT_INFO* l3dFormatTable() { return kFormats; }

// True when any row pairs the format with that colour depth: (16, R5G6B5) is true and (32, R5G6B5)
// is false. Depth and compressed rows have 0 colour bits.
bool l3dHasFormatBits(uint32_t bits, D3DFORMAT format) {
  for (const L3D_FORMAT_INFO* row = kFormats; row->name[0] != '\0'; ++row) {
    if (row->format == format && row->colorBits == bits) return true;
  }
  return false;
}

// Asks whether a HAL device can run in a window with the current desktop format as both display
// and back-buffer format.
bool l3dCanUseDesktopWindowed(uint32_t adapter) {
  IDirect3D9* d3d = nullptr;
  UINT ordinal = 0;
  if (!adapterOrdinal(adapter, d3d, ordinal)) return false;
  D3DDISPLAYMODE mode{};
  if (FAILED(d3d->GetAdapterDisplayMode(ordinal, &mode))) return false;
  return SUCCEEDED(d3d->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, mode.Format, mode.Format, TRUE));
}

// With bits 0, the desktop format's rows are tried in table order, so X8R8G8B8 first tries an
// A8R8G8B8 back buffer. Otherwise every display row of that depth is tried, with 16 trying R5G6B5
// then the X1R5G5B5 and X4R4G4B4 pairs. Only modes of exactly width by height count, and the first
// pair a full-screen HAL device accepts is returned.
bool l3dFindDisplayMode(uint32_t adapter, uint32_t bits, uint32_t width, uint32_t height,
                        L3DDisplayFormats& out) {
  IDirect3D9* d3d = nullptr;
  UINT ordinal = 0;
  if (!adapterOrdinal(adapter, d3d, ordinal)) return false;
  if (bits == 0) {
    if (!l3dCanUseDesktopWindowed(adapter)) return false;
    D3DDISPLAYMODE desktop{};
    if (FAILED(d3d->GetAdapterDisplayMode(ordinal, &desktop))) return false;
    for (const L3D_FORMAT_INFO* row = kFormats; row->name[0] != '\0'; ++row) {
      if (!row->display || row->format != desktop.Format) continue;
      if (SUCCEEDED(d3d->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, row->format, row->back, TRUE))) {
        out = {row->format, row->back};
        return true;
      }
    }
    return false;
  }
  for (const L3D_FORMAT_INFO* row = kFormats; row->name[0] != '\0'; ++row) {
    if (!row->display || row->colorBits != bits) continue;
    const UINT modes = d3d->GetAdapterModeCount(ordinal, row->format);
    for (UINT i = 0; i < modes; ++i) {
      D3DDISPLAYMODE mode{};
      if (FAILED(d3d->EnumAdapterModes(ordinal, row->format, i, &mode))) continue;
      if (mode.Width != width || mode.Height != height) continue;
      if (SUCCEEDED(d3d->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, row->format, row->back, FALSE))) {
        out = {row->format, row->back};
        return true;
      }
    }
  }
  return false;
}

// Returns the first back format the adapter accepts in a window for this display format, with the
// alpha variant tried first.
bool l3dFindWindowBackFormat(uint32_t adapter, D3DFORMAT display, D3DFORMAT& back) {
  IDirect3D9* d3d = nullptr;
  UINT ordinal = 0;
  if (!adapterOrdinal(adapter, d3d, ordinal)) return false;
  for (const L3D_FORMAT_INFO* row = kFormats; row->name[0] != '\0'; ++row) {
    if (!row->display || row->format != display) continue;
    if (SUCCEEDED(d3d->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, display, row->back, TRUE))) {
      back = row->back;
      return true;
    }
  }
  return false;
}

// True only when a display mode exists and the adapter takes both DXT1 and DXT3 textures at that
// display format.
bool l3dCanUseCompressedTextures(uint32_t adapter, uint32_t bits, uint32_t width, uint32_t height) {
  L3DDisplayFormats mode;
  if (!l3dFindDisplayMode(adapter, bits, width, height, mode)) return false;
  IDirect3D9* d3d = nullptr;
  UINT ordinal = 0;
  // The result is ignored because l3dFindDisplayMode has already succeeded for the same index.
  adapterOrdinal(adapter, d3d, ordinal);
  for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3}) {
    if (FAILED(d3d->CheckDeviceFormat(ordinal, D3DDEVTYPE_HAL, mode.display, 0, D3DRTYPE_TEXTURE,
                                      f))) {
      return false;
    }
  }
  return true;
}

bool l3dFindDepthFormat(uint32_t adapter, uint32_t bits, uint32_t width, uint32_t height,
                        D3DFORMAT& depth) {
  L3DDisplayFormats mode;
  if (!l3dFindDisplayMode(adapter, bits, width, height, mode)) return false;
  IDirect3D9* d3d = nullptr;
  UINT ordinal = 0;
  adapterOrdinal(adapter, d3d, ordinal);
  // 15- and 16-bit depth buffers are never used: the renderer's depth ranges need 24 bits.
  for (const L3D_FORMAT_INFO* row = kFormats; row->name[0] != '\0'; ++row) {
    // Colour and compressed rows have 0 depth bits and are skipped here too, so only D24X8,
    // D24X4S4, D24S8 and D32 are tried, in that order.
    if (row->depthBits < 24) continue;
    if (FAILED(d3d->CheckDeviceFormat(ordinal, D3DDEVTYPE_HAL, mode.display, D3DUSAGE_DEPTHSTENCIL,
                                      D3DRTYPE_SURFACE, row->format))) {
      continue;
    }
    // The depth format must also match the chosen back-buffer format, not just be usable on the
    // display format.
    if (FAILED(d3d->CheckDepthStencilMatch(ordinal, D3DDEVTYPE_HAL, mode.display, mode.back,
                                           row->format))) {
      continue;
    }
    depth = row->format;
    return true;
  }
  return false;
}

// Duplicate rows share a name, so the first match is enough.
const char* l3dGetFormatName(D3DFORMAT format) {
  for (const L3D_FORMAT_INFO* row = kFormats; row->name[0] != '\0'; ++row) {
    if (row->format == format) return row->name;
  }
  return "unknown";
}

// X4R4G4B4 and A4R4G4B4 share a kind, as do each X and A pair; compressed and depth formats have
// no kind.
bool l3dFormatKind(D3DFORMAT format, uint32_t& kind) {
  switch (format) {
    case D3DFMT_R8G8B8:
      kind = 3;
      return true;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
      kind = 2;
      return true;
    case D3DFMT_X8B8G8R8:
    case D3DFMT_A8B8G8R8:
      kind = 0;
      return true;
    case D3DFMT_R5G6B5:
      kind = 6;
      return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      kind = 4;
      return true;
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A4R4G4B4:
      kind = 5;
      return true;
    default:
      return false;
  }
}
