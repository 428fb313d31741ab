#pragma once

// A surface: the back buffer, a depth-stencil surface, an off-screen plain surface or one level
// of a texture. A texture's level surfaces share the texture's reference count, as the renderer
// expects: taking a level surface keeps the whole texture alive.

#include "platform/d3d9/Resource.h"

namespace d3d9 {

class IDirect3DTexture9;

enum class SurfaceRole { Plain, RenderTarget, DepthStencil, TextureLevel };

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  uint32_t AddRef() override;
  uint32_t Release() override;
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_SURFACE; }

  HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect();

  // For the device and the rasteriser.
  static IDirect3DSurface9* create(std::shared_ptr<DeviceLink> link, SurfaceRole role,
                                   PixelStore store, D3DPOOL pool, DWORD usage, bool lockable,
                                   D3DMULTISAMPLE_TYPE samples, DWORD quality,
                                   IDirect3DTexture9* container, bool counted = true);
  // The pixels, once every draw still running on the raster threads is done (the device's
  // queue of draws is finished first).
  PixelStore& store();
  const PixelStore& store() const;
  // The pixels as they are, for the draws themselves.
  PixelStore& pixels() { return store_; }
  SurfaceRole role() const { return role_; }
  bool isRenderTarget() const;
  bool isLocked() const { return locked_; }
  IDirect3DTexture9* container() const { return container_; }
  // Depth values of a depth-stencil surface, one float per pixel, row after row; like store(),
  // once the draws running are done. Whoever takes them may write them: the surface then no
  // longer knows them to hold what a clear left (depthClearedTo).
  std::vector<float>& depth();
  std::vector<float>& depthValues() {
    depthCleared_ = false;
    return depth_;
  }
  // True when every depth value is still the float of bits `word` that a clear of the whole
  // surface wrote: nothing has taken the values since. A surface made with its values all 1.0
  // does not count as cleared.
  bool depthClearedTo(uint32_t word) const { return depthCleared_ && depthClearWord_ == word; }
  // Says that a clear of the whole surface has just written `word` into every depth value; for
  // the device's clear, which writes them through depth() first.
  void depthClearedWith(uint32_t word) {
    depthCleared_ = true;
    depthClearWord_ = word;
  }
  // Marks the pixels as changed by drawing, copying or filling.
  void touch() { ++store_.version; }
  // Destroys a level surface; only its texture calls this.
  void destroyLevel() { delete this; }

 private:
  IDirect3DSurface9(std::shared_ptr<DeviceLink> link, SurfaceRole role, PixelStore store,
                    D3DPOOL pool, DWORD usage, bool lockable, D3DMULTISAMPLE_TYPE samples,
                    DWORD quality, IDirect3DTexture9* container, bool counted);

  SurfaceRole role_;
  PixelStore store_;
  std::vector<float> depth_;
  bool depthCleared_ = false;
  uint32_t depthClearWord_ = 0;
  bool lockable_;
  bool locked_ = false;
  bool readOnlyLock_ = false;
  D3DMULTISAMPLE_TYPE samples_;
  DWORD quality_;
  IDirect3DTexture9* container_;

  void finishDraws() const;
};

// True when the rectangle (null: the whole surface) lies inside a width x height surface and is
// not empty; `blockAligned` also requires block-format edges on multiples of 4.
bool validRect(const RECT* rect, uint32_t width, uint32_t height, bool blockAligned);

}  // namespace d3d9
