/*
 * Keeps the device's render-target and depth-stencil surfaces usable across a device reset.
 * _ReleaseSurfaces drops every surface the device holds but keeps the list of extra depth entries
 * and their sizes. _ResetSurfaces then takes the back buffer and default depth surface again and
 * rebuilds each listed depth surface at its recorded size. SetRenderTarget switches between the
 * back buffer and a render texture, and reuses or adds a depth surface of the texture's exact
 * size. m_renderTarget holds its own reference, while m_currentDepth only borrows one held by
 * m_defaultDepth or a list entry.
 */
#include "image/DImageHolder.h"
#include "image/file/DimgWriteBitmap.h"
#include "render/device/L3DDevice.h"

#include <algorithm>

using namespace d3d9;

// Uses the present parameters' auto depth format and multisample settings so the surface matches
// the back buffer it is paired with; the caller owns the returned reference, and nullptr means
// creation failed.
IDirect3DSurface9* L3DDevice::_CreateDepthSurface(uint32_t width, uint32_t height) {
  const D3DPRESENT_PARAMETERS& params = GetPresentParameters();
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(m_device->CreateDepthStencilSurface(width, height, params.AutoDepthStencilFormat,
                                                 params.MultiSampleType, params.MultiSampleQuality,
                                                 TRUE, &surface, nullptr))) {
    return nullptr;
  }
  return surface;
}

void L3DDevice::_ReleaseSurfaces() {
  safeRelease(m_backBuffer);
  safeRelease(m_renderTarget);
  safeRelease(m_defaultDepth);
  // m_currentDepth never holds a reference of its own, so it is only cleared, not released.
  m_currentDepth = nullptr;
  // The entries stay with their sizes: the surfaces are made again after a reset.
  for (auto it = m_depthSurfaces.Begin(); it != m_depthSurfaces.End();
       it = dbtl::DListBase::Next(it)) {
    safeRelease(static_cast<_L3DDEV_DEPTH_SURFACE*>(it->elementObject)->surface);
  }
}

// Returns false at the first step that fails; list entries after a failed one keep a null surface,
// and SetRenderTarget treats such an entry as absent.
bool L3DDevice::_ResetSurfaces() {
  _ReleaseSurfaces();
  if (FAILED(m_device->GetRenderTarget(0, &m_backBuffer))) return false;
  // m_renderTarget and m_backBuffer each hold a reference, which balances the two releases in
  // _ReleaseSurfaces.
  m_renderTarget = m_backBuffer;
  m_renderTarget->AddRef();
  D3DSURFACE_DESC desc{};
  m_backBuffer->GetDesc(&desc);
  // The target size is what ResetViewport and SetViewport clamp to.
  m_targetWidth = desc.Width;
  m_targetHeight = desc.Height;
  if (FAILED(m_device->GetDepthStencilSurface(&m_defaultDepth))) return false;
  m_currentDepth = m_defaultDepth;
  for (auto it = m_depthSurfaces.Begin(); it != m_depthSurfaces.End();
       it = dbtl::DListBase::Next(it)) {
    auto* entry = static_cast<_L3DDEV_DEPTH_SURFACE*>(it->elementObject);
    entry->surface = _CreateDepthSurface(entry->width, entry->height);
    if (entry->surface == nullptr) return false;
  }
  return true;
}

void L3DDevice::_UnbindAll() {
  for (uint32_t stage = 0; stage < L3DDEV_SAMPLERS; ++stage) SetStateTexture(stage, nullptr);
  ApplyState();
  if (m_vshader != nullptr) SetVShader(m_softwareVP, nullptr);
  if (m_pshader != nullptr) SetPShader(nullptr);
  if (m_stream != nullptr) SetStreamSource(nullptr, 0);
  if (m_indices != nullptr) SetIndices(nullptr);
  m_device->EvictManagedResources();
}

// Covers the whole current target; a zero size still gives a 1x1 viewport.
void L3DDevice::ResetViewport() {
  const D3DVIEWPORT9 viewport{0,    0,   std::max(m_targetWidth, 1u), std::max(m_targetHeight, 1u),
                              0.0f, 1.0f};
  m_device->SetViewport(&viewport);
}

// Clamped to the current target: with an 800x600 target, 1024x300 gives 800x300, and a zero side
// becomes 1.
void L3DDevice::SetViewport(uint32_t width, uint32_t height) {
  const D3DVIEWPORT9 viewport{0,
                              0,
                              std::max(std::min(width, m_targetWidth), 1u),
                              std::max(std::min(height, m_targetHeight), 1u),
                              0.0f,
                              1.0f};
  m_device->SetViewport(&viewport);
}

// An empty texture selects the back buffer with the default depth surface. A render texture gets
// its own size-matched depth surface, or none when withDepth is false, which unbinds depth.
// Returns false and leaves the bindings unchanged on any failure.
bool L3DDevice::SetRenderTarget(bool withDepth, const dbtl::rcptr<L3DTexture>& texture) {
  IDirect3DSurface9* surface = nullptr;
  IDirect3DSurface9* depth = nullptr;
  // m_backBuffer is null between _ReleaseSurfaces and a successful _ResetSurfaces.
  if (m_device == nullptr || m_backBuffer == nullptr) return false;  // released, or lost
  if (!texture) {
    surface = m_backBuffer;
    // The AddRef gives this branch the same one reference that GetSurfaceLevel gives the other, so
    // the ownership code below treats both alike.
    surface->AddRef();
    depth = m_defaultDepth;
  } else {
    if (texture->type != L3DTEX_TYPE_RENDER || texture->texture == nullptr) return false;
    if (FAILED(texture->texture->GetSurfaceLevel(0, &surface))) return false;
    texture->contentsLost = false;
    if (withDepth) {
      _L3DDEV_DEPTH_SURFACE* found = nullptr;
      for (auto it = m_depthSurfaces.Begin(); it != m_depthSurfaces.End();
           it = dbtl::DListBase::Next(it)) {
        auto* entry = static_cast<_L3DDEV_DEPTH_SURFACE*>(it->elementObject);
        // Only an exact size match is reused: a 256x128 texture does not share a 256x256 depth
        // surface.
        if (entry->width == texture->width && entry->height == texture->height) {
          found = entry;
          break;
        }
      }
      if (found == nullptr || found->surface == nullptr) {
        depth = _CreateDepthSurface(texture->width, texture->height);
        if (depth == nullptr) {
          // Drops the level-0 reference taken above before failing.
          surface->Release();
          return false;
        }
        dbtl::rcptr<_L3DDEV_DEPTH_SURFACE> entry;
        entry.Create(1);
        *entry = {depth, texture->width, texture->height};
        // The new entry owns the depth reference, and _ResetSurfaces rebuilds it after a reset.
        m_depthSurfaces.PushBack(entry);
      } else {
        depth = found->surface;
      }
    }
  }
  // Rebinding the target already in use keeps the viewport that SetViewport set; only a real
  // change resets the size and viewport.
  if (surface != m_renderTarget) {
    m_device->SetRenderTarget(0, surface);
    safeRelease(m_renderTarget);
    m_renderTarget = surface;
    // Nulled because its reference has moved to m_renderTarget, so the safeRelease below must not
    // drop it.
    surface = nullptr;
    D3DSURFACE_DESC desc{};
    m_renderTarget->GetDesc(&desc);
    m_targetWidth = desc.Width;
    m_targetHeight = desc.Height;
    ResetViewport();
  }
  // When the target did not change, this drops the extra reference taken above.
  safeRelease(surface);
  if (depth != m_currentDepth) {
    m_device->SetDepthStencilSurface(depth);
    m_currentDepth = depth;
  }
  return true;
}

// Copies the back buffer into a system-memory surface, locks the copy and writes it as a bitmap.
// Returns true only when the bitmap was written; both surfaces are released on every path.
bool L3DDevice::CaptureBackBuffer(dbtl::DFile& file) {
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* copy = nullptr;
  bool written = false;
  D3DSURFACE_DESC desc{};
  D3DLOCKED_RECT locked{};
  uint32_t kind = 0;
  if (m_device != nullptr &&
      SUCCEEDED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
      SUCCEEDED(back->GetDesc(&desc)) &&
      SUCCEEDED(m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
      SUCCEEDED(m_device->GetRenderTargetData(back, copy)) &&
      SUCCEEDED(copy->LockRect(&locked, nullptr, 0))) {
    // For the formats listed, these kinds match l3dFormatKind's.
    switch (desc.Format) {
      case D3DFMT_R8G8B8:
        kind = 3;
        break;
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
        kind = 2;
        break;
      case D3DFMT_R5G6B5:
        kind = 6;
        break;
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5:
        kind = 4;
        break;
      case D3DFMT_A4R4G4B4:
        kind = 5;
        break;
      case D3DFMT_A8B8G8R8:
      case D3DFMT_X8B8G8R8:
        kind = 0;
        break;
      default:
        kind = 8;
        break;  // no image kind: nothing is written
    }
    dbtl::DImageHolder image;
    if (kind < 8 && image.Attach(dbtl::rcptr<uint8_t>::Borrow(static_cast<uint8_t*>(locked.pBits)),
                                 desc.Width, desc.Height, uint32_t(locked.Pitch), kind)) {
      written = DimgWriteBitmap(file, image);
    }
    // Unlocked only after writing, because the image reads straight from the locked bits.
    copy->UnlockRect();
  }
  safeRelease(copy);
  safeRelease(back);
  return written;
}

// Does nothing without a device or without scanline reading. When called during a blank, it first
// waits that blank out, so it returns as a fresh blank starts. A failing GetRasterStatus also ends
// either loop.
void L3DDevice::WaitVBlank() {
  if (m_device == nullptr || !(m_caps.Caps & D3DCAPS_READ_SCANLINE)) return;
  D3DRASTER_STATUS status{};
  // The current blank ends, then the next one begins.
  while (SUCCEEDED(m_device->GetRasterStatus(0, &status)) && status.InVBlank) {
  }
  while (SUCCEEDED(m_device->GetRasterStatus(0, &status)) && !status.InVBlank) {
  }
}
