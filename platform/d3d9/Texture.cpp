/*
 * Builds a texture as a chain of level surfaces and serves each level to the sampler as A8R8G8B8
 * words. create makes one pixel store per level and hands each to a surface that points back at
 * the texture. texels either views an A8R8G8B8 level's bytes in place or decodes the level into a
 * per-level cache, which it rebuilds only when the store's version differs from the cached one.
 * Lock, unlock and the level queries pass straight to the level's surface after a bounds check.
 */
#include "platform/d3d9/Texture.h"

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Format.h"

#include <atomic>

namespace d3d9 {
namespace {

// Shared by all textures. fetch_add returns the old value, so adding 1 makes the first serial 1
// and none 0; relaxed order is enough because only distinctness is used.
std::atomic<uint64_t> textureSerials{0};

}  // namespace

IDirect3DTexture9::IDirect3DTexture9(std::shared_ptr<DeviceLink> link, DWORD usage,
                                     D3DFORMAT format, D3DPOOL pool)
    : IDirect3DBaseTexture9(std::move(link), pool, usage),
      format_(format),
      serial_(textureSerials.fetch_add(1, std::memory_order_relaxed) + 1) {}

IDirect3DTexture9::~IDirect3DTexture9() {
  // Levels are destroyed with the texture rather than released.
  for (IDirect3DSurface9* s : levels_) s->destroyLevel();
}

uint32_t IDirect3DTexture9::fullChainLength(uint32_t width, uint32_t height) {
  uint32_t n = 1;
  // Counts halvings of the longer side: for 8 x 3, side runs 8, 4, 2, 1, giving 4 levels.
  for (uint32_t side = width > height ? width : height; side > 1; side >>= 1) ++n;
  return n;
}

IDirect3DTexture9* IDirect3DTexture9::create(std::shared_ptr<DeviceLink> link, uint32_t width,
                                             uint32_t height, uint32_t levels, DWORD usage,
                                             D3DFORMAT format, D3DPOOL pool) {
  // Without a link, rows get no padding.
  const uint32_t padding = link ? link->pitchPadding : 0;
  auto* tex = new IDirect3DTexture9(link, usage, format, pool);
  // Render targets and default-pool textures without the dynamic usage cannot be locked.
  const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
  const auto role =
      (usage & D3DUSAGE_RENDERTARGET) ? SurfaceRole::RenderTarget : SurfaceRole::TextureLevel;
  for (uint32_t i = 0; i < levels; ++i) {
    // Each side halves per level but never drops below 1: for 8 x 3 at level 2, width is 2 and
    // height is 1, since 3 >> 2 is 0.
    const uint32_t w = width >> i ? width >> i : 1, h = height >> i ? height >> i : 1;
    auto store = PixelStore::make(format, w, h, padding);
    if (!store) {
      // One level that cannot be allocated fails the whole texture.
      tex->Release();
      return nullptr;
    }
    tex->levels_.push_back(IDirect3DSurface9::create(link, role, std::move(*store), pool, usage,
                                                     lockable, D3DMULTISAMPLE_NONE, 0, tex));
  }
  // One cache entry per level, with version 0, so the first texels call decodes.
  tex->decoded_.resize(levels);
  return tex;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->GetDesc(desc);
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface || level >= levels_.size()) return D3DERR_INVALIDCALL;
  *surface = levels_[level];
  // The count taken is the texture's, which owns the surface.
  AddRef();
  return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                    DWORD flags) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->LockRect(locked, rect, flags);
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->UnlockRect();
}

bool IDirect3DTexture9::sampledInPlace(uint32_t level) const {
  const PixelStore& s = levels_[level]->pixels();
  // The view's pitch is counted in words, so the row pitch in bytes must divide by 4.
  if (s.format != D3DFMT_A8R8G8B8 || s.pitch % 4 != 0) return false;
  // A draw that samples the level it draws into reads the level as it was before the draw.
  const IDirect3DDevice9* device = link_ ? link_->device : nullptr;
  return device == nullptr || device->currentRenderTarget() != levels_[level];
}

const TexelLevel& IDirect3DTexture9::texels(uint32_t level) {
  Decoded& d = decoded_[level];
  const PixelStore& s = levels_[level]->pixels();
  if (sampledInPlace(level)) {
    // The bytes are already the sampler's words. Whatever changes them waits for the draws that
    // read them, so draws read them where they are, without a copy per change; the view is
    // made anew each time, since the store may have been replaced.
    d.view = {reinterpret_cast<const uint32_t*>(s.bytes.data()), s.pitch / 4, s.width, s.height};
    d.version = 0;  // no copy: a store's version starts at 1
    return d.view;
  }
  // Unchanged since the last decode: the cached words still hold.
  if (d.version == s.version) return d.view;
  d.words.resize(size_t(s.width) * s.height);
  const FormatInfo* info = formatInfo(s.format);
  if (info && info->blockBytes) {
    uint32_t block[16];
    // Blocks cover 4 x 4 texels, rounded up: width 5 takes 2 block columns, and texels past the
    // edge are dropped.
    for (uint32_t by = 0; by < (s.height + 3) / 4; ++by) {
      const uint8_t* src = s.row(by);
      for (uint32_t bx = 0; bx < (s.width + 3) / 4; ++bx, src += info->blockBytes) {
        decodeDxtBlock(s.format, src, block);
        for (uint32_t i = 0; i < 16; ++i) {
          const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
          if (x < s.width && y < s.height) d.words[size_t(y) * s.width + x] = block[i];
        }
      }
    }
  } else {
    const PixelCodec codec = pixelCodec(s.format);
    for (uint32_t y = 0; y < s.height; ++y) {
      // A format with neither a block size nor a decoder leaves the words unwritten by this call.
      if (codec.decode) {
        codec.decode(s.row(y), s.width, d.words.data() + size_t(y) * s.width);
      }
    }
  }
  // Decoded rows are packed, so the pitch equals the width.
  d.view = {d.words.data(), s.width, s.width, s.height};
  d.version = s.version;
  return d.view;
}

}  // namespace d3d9
