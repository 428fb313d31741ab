/*
 * Implements the device's render-target, depth-stencil, copy, fill, scene, clear and viewport
 * calls. SetRenderTarget and SetDepthStencilSurface wait for queued draws with finishDraws before
 * swapping their held references. Each copy between surfaces checks pool, role, shape and lock
 * state before it moves pixel rows, and ColorFill and StretchRect first require that the format
 * has the needed encoder or decoder. Clear either hands each clipped rectangle to the back end or
 * fills colour and depth rows in bands, and it records whole-surface depth clears so that an
 * identical repeat can skip the depth write.
 */
#include "platform/d3d9/Device.h"
#include "platform/d3d9/DrawBackend.h"
#include "platform/d3d9/Format.h"
#include "platform/d3d9/SurfaceOps.h"
#include "platform/d3d9/raster/DrawQueue.h"

#include <algorithm>
#include <cstring>

namespace d3d9 {
namespace {

uint64_t address(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

// Only these three formats count as having stencil, so a D3DCLEAR_STENCIL clear is refused for any
// other depth format.
bool hasStencil(D3DFORMAT f) {
  return f == D3DFMT_D24S8 || f == D3DFMT_D15S1 || f == D3DFMT_D24X4S4;
}

// Compares width, height and format only. The pitch may differ, which is why the copies below go
// row by row.
bool sameShape(const PixelStore& a, const PixelStore& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format;
}

}  // namespace

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                        IDirect3DSurface9** surface) {
  // Only swap chain 0, back buffer 0 and the mono type exist.
  if (!surface || swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO) {
    return D3DERR_INVALIDCALL;
  }
  *surface = backBuffer_;
  // The caller receives its own reference.
  backBuffer_->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (!surface || index != 0) return D3DERR_INVALIDCALL;
  *surface = renderTarget_;
  renderTarget_->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  log("SetRenderTarget", {index, address(surface)});
  // A null render target is refused, unlike the depth-stencil surface, which may be unbound.
  if (index != 0 || !surface || !surface->isRenderTarget()) return D3DERR_INVALIDCALL;
  // The new target may be a texture the draws running read.
  finishDraws();
  surface->AddRef();
  safeRelease(renderTarget_);
  renderTarget_ = surface;
  fullViewport();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = depthStencil_;
  // When there is no depth buffer, the output is still written (as null) before NOTFOUND is
  // returned.
  if (!depthStencil_) return D3DERR_NOTFOUND;
  depthStencil_->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  log("SetDepthStencilSurface", {address(surface)});
  // A null surface is accepted and unbinds the depth buffer; any other surface must have the
  // depth-stencil role.
  if (surface && surface->role() != SurfaceRole::DepthStencil) return D3DERR_INVALIDCALL;
  finishDraws();
  if (surface) surface->AddRef();
  safeRelease(depthStencil_);
  depthStencil_ = surface;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) {
  log("GetRenderTargetData", {address(target), address(dest)});
  // The destination must be a system-memory surface of the same shape, and it must not be locked.
  if (!target || !dest || !target->isRenderTarget() || dest->pool() != D3DPOOL_SYSTEMMEM ||
      !sameShape(target->store(), dest->store()) || dest->isLocked()) {
    return D3DERR_INVALIDCALL;
  }
  D3DSURFACE_DESC desc;
  target->GetDesc(&desc);
  // Multisampled targets cannot be copied out.
  if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  const PixelStore& s = target->store();
  PixelStore& d = dest->store();
  // Only the packed bytes of each row are copied, so the two stores' pitches may differ.
  const size_t rowBytes = *formatRowBytes(s.format, s.width);
  for (uint32_t y = 0; y < s.height; ++y) std::copy_n(s.row(y), rowBytes, d.row(y));
  dest->touch();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) {
  log("GetFrontBufferData", {swapChain, address(dest)});
  if (swapChain != 0 || !dest || dest->pool() != D3DPOOL_SYSTEMMEM ||
      !sameShape(front_, dest->store()) || dest->isLocked()) {
    return D3DERR_INVALIDCALL;
  }
  completePresentation();
  makeFront();
  PixelStore& d = dest->store();
  for (uint32_t y = 0; y < front_.height; ++y) {
    // Each front-buffer row is copied as width × 4 bytes.
    std::copy_n(front_.row(y), size_t(front_.width) * 4, d.row(y));
  }
  dest->touch();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                      IDirect3DSurface9* dest, const RECT* destRect,
                                      D3DTEXTUREFILTERTYPE filter) {
  log("StretchRect", {address(source), address(dest), filter});
  if (!source || !dest || filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  // Both surfaces live in video memory; the destination is a render target or a plain surface.
  if (source->pool() != D3DPOOL_DEFAULT || dest->pool() != D3DPOOL_DEFAULT ||
      source->role() == SurfaceRole::DepthStencil || dest->role() == SurfaceRole::DepthStencil ||
      (!dest->isRenderTarget() && dest->role() != SurfaceRole::Plain)) {
    return D3DERR_INVALIDCALL;
  }
  const PixelStore& s = source->store();
  PixelStore& d = dest->store();
  if (!validRect(sourceRect, s.width, s.height, false) ||
      !validRect(destRect, d.width, d.height, false) || source->isLocked() || dest->isLocked()) {
    return D3DERR_INVALIDCALL;
  }
  const PixelRect sr = wholeOr(sourceRect, s), dr = wholeOr(destRect, d);
  // Overlapping regions of one surface are refused. Because right and bottom are exclusive,
  // rectangles that only touch pass: source 0..10 and destination 10..20 share no pixel.
  if (source == dest && sr.left < dr.right && dr.left < sr.right && sr.top < dr.bottom &&
      dr.top < sr.bottom) {
    return D3DERR_INVALIDCALL;
  }
  if (!pixelCodec(s.format).decode || !pixelCodec(d.format).encode) return D3DERR_INVALIDCALL;
  stretchPixels(s, sr, d, dr, filter == D3DTEXF_LINEAR);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) {
  log("ColorFill", {address(surface), colour});
  if (!surface || surface->pool() != D3DPOOL_DEFAULT || surface->isLocked() ||
      (!surface->isRenderTarget() && surface->role() != SurfaceRole::Plain)) {
    return D3DERR_INVALIDCALL;
  }
  PixelStore& s = surface->store();
  if (!validRect(rect, s.width, s.height, false) || !pixelCodec(s.format).encode) {
    return D3DERR_INVALIDCALL;
  }
  fillPixels(s, wholeOr(rect, s), colour);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() {
  log("BeginScene", {});
  // Scenes do not nest.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
  log("EndScene", {});
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  // The scene's last draws go to the raster threads now rather than at the presentation: a game
  // paced to a frame rate waits between the two, and they are drawn meanwhile. Nothing more
  // comes before the next frame's work: the helpers sleep once they are drawn.
  draws_->flush();
  draws_->workers().rest();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour,
                                float z, DWORD stencil) {
  log("Clear", {count, flags, colour, floatBits(z), stencil});
  // A back end clears its own copies: nothing needs to come back into memory first.
  if (!backend_) finishDraws();
  // The count and the rectangle pointer must be given together: both zero and null, or both set.
  if ((count == 0) != (rects == nullptr)) return D3DERR_INVALIDCALL;
  if (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_) {
    return D3DERR_INVALIDCALL;
  }
  // depthStencil_ is non-null here, because the check above already refused any depth or stencil
  // flag without one.
  if ((flags & D3DCLEAR_STENCIL) && !hasStencil(depthStencil_->pixels().format)) {
    return D3DERR_INVALIDCALL;
  }
  if (z < 0.0f || z > 1.0f) return D3DERR_INVALIDCALL;
  if (loss_ != Loss::None) return D3D_OK;  // a lost device accepts and ignores work
  // Clears are bounded by the viewport, and by each rectangle when some are given.
  const D3DVIEWPORT9& vp = state_.viewport;
  // right and bottom are exclusive, so a viewport at X 10 with Width 100 covers columns 10..109.
  const PixelRect view{vp.X, vp.Y, vp.X + vp.Width, vp.Y + vp.Height};
  // With no rectangles, the loop makes one pass over the viewport.
  const DWORD n = count ? count : 1;
  for (DWORD i = 0; i < n; ++i) {
    PixelRect r = view;
    if (count) {
      // Each rectangle is clipped to the viewport. With viewport 0,0,640,480 and rectangle
      // -10,100,700,200, the result is left 0, top 100, right 640, bottom 200.
      r.left = std::max<int64_t>(r.left, rects[i].left);
      r.top = std::max<int64_t>(r.top, rects[i].top);
      r.right = uint32_t(std::clamp<int64_t>(rects[i].right, r.left, r.right));
      r.bottom = uint32_t(std::clamp<int64_t>(rects[i].bottom, r.top, r.bottom));
    }
    if (r.left >= r.right || r.top >= r.bottom) continue;
    if (backend_) {
      const uint32_t w = renderTarget_->pixels().width, h = renderTarget_->pixels().height;
      // The back end's rectangle is also clipped to the render target's own size.
      if (r.left >= w || r.top >= h) continue;
      backend_->clear(*renderTarget_, depthStencil_, r.left, r.top, std::min(r.right, w),
                      std::min(r.bottom, h), flags, colour, z);
      continue;
    }
    PixelStore& rt = renderTarget_->store();
    // The depth values are taken here, once: the bands only write them. A clear of the whole
    // surface that finds them still holding what the last one wrote (nothing has taken them
    // since: no depth test drew, nobody read them) writes nothing.
    uint32_t word;
    // z's bit pattern is the word written to every depth cell.
    std::memcpy(&word, &z, 4);
    float* depth = nullptr;
    uint32_t depthWidth = 0, depthRight = 0, depthBottom = 0;
    bool wholeDepth = false;
    if (flags & D3DCLEAR_ZBUFFER) {
      const PixelStore& ds = depthStencil_->pixels();
      depthWidth = ds.width;
      // The depth region is clipped to the depth surface, which may be smaller than the target.
      depthRight = std::min(r.right, ds.width);
      depthBottom = std::min(r.bottom, ds.height);
      wholeDepth = r.left == 0 && r.top == 0 && depthRight == ds.width && depthBottom == ds.height;
      if (!wholeDepth || !depthStencil_->depthClearedTo(word)) {
        depth = depthStencil_->depth().data();
      }
    }
    // Skips the rectangle when it has neither colour to write nor depth that needs writing.
    if (!(flags & D3DCLEAR_TARGET) && !depth) continue;
    bool written = false;
    // The lambda receives each band as rows [first, last) counted from r.top.
    shareRows(r.bottom - r.top, uint64_t(r.right - r.left) * (r.bottom - r.top),
              [&](uint32_t first, uint32_t last) {
                const uint32_t top = r.top + first, bottom = r.top + last;
                if (flags & D3DCLEAR_TARGET) {
                  // Every band answers the same (the format decides).
                  if (fillPixelRows(rt, {r.left, top, r.right, bottom}, colour) && first == 0) {
                    // Only band 0 records the answer, so written is set from one band alone.
                    written = true;
                  }
                }
                if (depth) {
                  const uint32_t end = std::min(bottom, depthBottom);
                  if (r.left == 0 && depthRight == depthWidth && top < end) {
                    // Whole rows lie one after another: one fill.
                    fillWords(depth + top * size_t(depthWidth), size_t(end - top) * depthRight,
                              word);
                  } else {
                    // The r.left < depthRight test skips the rows when the clear begins at or past
                    // the depth surface's right edge.
                    for (uint32_t y = top; y < end && r.left < depthRight; ++y) {
                      fillWords(depth + y * size_t(depthWidth) + r.left, depthRight - r.left, word);
                    }
                  }
                }
              });
    // Only whole-surface clears are recorded, because depthClearedTo is consulted only when
    // wholeDepth holds.
    if (depth && wholeDepth) depthStencil_->depthClearedWith(word);
    // The version rises once for each rectangle whose colour was written.
    if (written) ++rt.version;
  }
  // The null raster profile hands no draw to the raster threads: nothing follows a clear there.
  if (adapter_.nullRaster) draws_->workers().rest();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  log("SetViewport",
      {vp->X, vp->Y, vp->Width, vp->Height, floatBits(vp->MinZ), floatBits(vp->MaxZ)});
  const PixelStore& rt = renderTarget_->store();
  // The sums are taken in 64 bits so that X + Width cannot wrap. The negated tests also refuse NaN
  // depths. MinZ equal to MaxZ is allowed.
  if (vp->Width == 0 || vp->Height == 0 || uint64_t(vp->X) + vp->Width > rt.width ||
      uint64_t(vp->Y) + vp->Height > rt.height || !(vp->MinZ >= 0.0f) || !(vp->MaxZ <= 1.0f) ||
      vp->MinZ > vp->MaxZ) {
    return D3DERR_INVALIDCALL;
  }
  state_.viewport = *vp;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* vp) const {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = state_.viewport;
  return D3D_OK;
}

}  // namespace d3d9
