/*
 * Chooses the texture formats the adapter accepts, then creates, fills and tracks the device's
 * textures. Every texture record goes through _RegisterTexture, which links it into m_textures
 * through an rcptr_holder and keeps the list node in the record so _RemoveTexture can unlink it.
 * Managed textures are filled from images with a mip chain built level by level, while render
 * textures live in the default pool. On device loss only render textures give up their Direct3D
 * object, and _ResetTextures then calls each record's _Reset.
 */
#include "foundation/dbtl/Dstr.h"
#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "image/DImageHolder.h"
#include "image/resample/DimgResample.h"
#include "image/resample/DimgResampleMip.h"
#include "render/device/L3DDevice.h"
#include "render/device/L3DFormat.h"
#include "render/device/l3dInit.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

using namespace d3d9;

namespace {

// Returns the smallest power of two not below v: 0 and 1 give 1, 300 gives 512, and a value above
// 2^31 comes back unchanged.
uint32_t nextPowerOfTwo(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p < v ? v : p;
}

// A locked texture level seen as an image of the texture's kind.
struct LockedLevel {
  // The reference taken by GetSurfaceLevel, released by the destructor even when locking fails.
  IDirect3DSurface9* surface = nullptr;
  dbtl::DImageHolder image;
  uint32_t width = 0;
  uint32_t height = 0;
  // Set only after LockRect succeeds, so the destructor unlocks only what was locked.
  bool locked = false;

  // Returns false if the level cannot be taken, described, locked or attached as an image;
  // whatever was acquired is undone by the destructor.
  bool Lock(IDirect3DTexture9* texture, uint32_t level, uint32_t kind) {
    if (FAILED(texture->GetSurfaceLevel(level, &surface))) return false;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT rect{};
    if (FAILED(surface->GetDesc(&desc)) || FAILED(surface->LockRect(&rect, nullptr, 0)))
      return false;
    locked = true;
    width = desc.Width;
    height = desc.Height;
    return image.Attach(dbtl::rcptr<uint8_t>::Borrow(static_cast<uint8_t*>(rect.pBits)), width,
                        height, uint32_t(rect.Pitch), kind);
  }
  ~LockedLevel() {
    if (locked) surface->UnlockRect();
    safeRelease(surface);
  }
};

}  // namespace

// Picks the first colour and alpha formats the adapter accepts at the current display format,
// preferring formats of the current colour depth. Finding neither is fatal. The render format may
// stay D3DFMT_UNKNOWN, in which case _CreateRenderTexture refuses.
void L3DDevice::_CreateTextureManager() {
  IDirect3D9* d3d = l3dGetDirect3D();
  const UINT ordinal = m_caps.AdapterOrdinal;
  const D3DFORMAT adapterFormat = m_windowed ? m_windowDisplayFormat : m_fullDisplayFormat;
  auto accepted = [&](DWORD usage, D3DFORMAT format) {
    return SUCCEEDED(d3d->CheckDeviceFormat(ordinal, D3DDEVTYPE_HAL, adapterFormat, usage,
                                            D3DRTYPE_TEXTURE, format));
  };
  // Above 16 bits, 24- and 32-bit formats are tried first; otherwise 16-bit formats are tried
  // first.
  const bool deep = m_colorDepth > 16;
  // clang-format off
  static const D3DFORMAT kDeepColor[] = {D3DFMT_R8G8B8,   D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
                                         D3DFMT_X8B8G8R8, D3DFMT_A8B8G8R8, D3DFMT_R5G6B5,
                                         D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_X4R4G4B4,
                                         D3DFMT_A4R4G4B4};
  static const D3DFORMAT kShallowColor[] = {D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                                            D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4, D3DFMT_R8G8B8,
                                            D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8B8G8R8,
                                            D3DFMT_A8B8G8R8};
  // clang-format on
  static const D3DFORMAT kDeepAlpha[] = {D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_A4R4G4B4};
  static const D3DFORMAT kShallowAlpha[] = {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8};

  // The first candidate the adapter takes, or D3DFMT_UNKNOWN.
  auto first = [&](DWORD usage, std::span<const D3DFORMAT> candidates) {
    for (D3DFORMAT f : candidates) {
      if (accepted(usage, f)) return f;
    }
    return D3DFMT_UNKNOWN;
  };
  m_colorFormat = first(0, deep ? std::span(kDeepColor) : std::span(kShallowColor));
  // l3dFormatKind fails for D3DFMT_UNKNOWN, so the fatal error fires exactly when no candidate was
  // accepted; on success it also sets the kind used to fill such textures.
  if (!l3dFormatKind(m_colorFormat, m_colorKind)) {
    lerrFatal("%s",
              lerrText(u"[L3DDevice::_CreateTexture] カラーテクスチャフォーマットが見つかりません")
                  .c_str());
  }
  m_alphaFormat = first(0, deep ? std::span(kDeepAlpha) : std::span(kShallowAlpha));
  if (!l3dFormatKind(m_alphaFormat, m_alphaKind)) {
    lerrFatal(
        "%s",
        lerrText(u"[L3DDevice::_CreateTexture] アルファテクスチャフォーマットが見つかりません")
            .c_str());
  }
  static const D3DFORMAT kRender[] = {D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8};
  m_renderFormat = first(D3DUSAGE_RENDERTARGET, kRender);
  char text[256];
  std::snprintf(text, sizeof text,
                "[L3DDevice::_CreateTextureManager]\r\n\tColor texture format: %s\r\n\tAlpha "
                "texture format: %s\r\n\tRender texture format: %s\r\n",
                l3dGetFormatName(m_colorFormat), l3dGetFormatName(m_alphaFormat),
                l3dGetFormatName(m_renderFormat));
  lerrLog(0, "%s", text);
}

// Rounds to powers of two when the caps demand it, squares when required, then clamps to the
// maximum size. With POW2 and SQUAREONLY and a maximum of 256, 300x100 becomes 512x128, then
// 512x512, then 256x256. The result can be smaller than the request.
void L3DDevice::_AdjustTextureSize(uint32_t width, uint32_t height, uint32_t& outWidth,
                                   uint32_t& outHeight) const {
  const DWORD caps = m_caps.TextureCaps;
  if (caps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL)) {
    width = nextPowerOfTwo(width);
    height = nextPowerOfTwo(height);
  }
  const bool square = (caps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
  if (square) width = height = std::max(width, height);
  width = std::min<uint32_t>(width, m_caps.MaxTextureWidth);
  height = std::min<uint32_t>(height, m_caps.MaxTextureHeight);
  // Clamping can leave the sides unequal when the maximum width and height differ, so the smaller
  // side keeps the texture square.
  if (square) width = height = std::min(width, height);
  outWidth = width;
  outHeight = height;
}

// Matches names without regard to case. A null or empty name, and records with empty names, never
// match.
dbtl::rcptr<L3DTexture> L3DDevice::FindTexture(const char* name) {
  if (name == nullptr || name[0] == '\0') return {};
  for (auto it = m_textures.Begin(); it != m_textures.End(); it = dbtl::DListBase::Next(it)) {
    const dbtl::rcptr_holder& holder = *static_cast<dbtl::rcptr_holder*>(it->elementObject);
    const auto* texture = static_cast<const L3DTexture*>(holder.object);
    if (texture->name[0] != '\0' && dbtl::DstrCompareNoCase(texture->name, name) == 0) {
      return holder.Get<L3DTexture>();
    }
  }
  return {};
}

// The record takes over the caller's reference to d3dTexture, which _ReleaseTextures or
// _LostTextures later release. The level count comes from the texture itself.
dbtl::rcptr<L3DTexture> L3DDevice::_RegisterTexture(IDirect3DTexture9* d3dTexture,
                                                    const char* name) {
  dbtl::rcptr<L3DTexture> texture;
  texture.Create(1);
  texture->owner = this;
  texture->texture = d3dTexture;
  dbtl::DstrCopyN(texture->name, name != nullptr ? name : "", sizeof texture->name);
  texture->levels = d3dTexture->GetLevelCount();
  dbtl::rcptr<dbtl::rcptr_holder> holder;
  holder.Create(1);
  *holder = dbtl::rcptr_holder(texture);
  // Storing the node lets _RemoveTexture erase this entry without searching the list.
  texture->node = m_textures.PushBack(holder);
  return texture;
}

// A duplicate name is fatal, but empty names may repeat. Mips are dropped unless the device has
// the mipmap flag, and a level count of 0 asks for a full chain. Failing to create the texture is
// fatal, so it never returns an empty handle.
dbtl::rcptr<L3DTexture> L3DDevice::_CreateTexture(const char* name, uint32_t width, uint32_t height,
                                                  bool alpha, bool mip) {
  if (FindTexture(name)) {
    lerrFatal(
        lerrText(u"[L3DDevice::_CreateTexture] テクスチャ\"%s\"はすでに存在しています。").c_str(),
        name);
  }
  uint32_t w, h;
  _AdjustTextureSize(width, height, w, h);
  if (!(m_flags & L3DDEV_FLAG_MIPMAP)) mip = false;
  const D3DFORMAT format = alpha ? m_alphaFormat : m_colorFormat;
  IDirect3DTexture9* d3dTexture = nullptr;
  if (m_device != nullptr &&
      SUCCEEDED(m_device->CreateTexture(w, h, mip ? 0 : 1, 0, format, D3DPOOL_MANAGED, &d3dTexture,
                                        nullptr))) {
    d3dTexture->SetPriority(0);
    dbtl::rcptr<L3DTexture> texture = _RegisterTexture(d3dTexture, name);
    texture->kind = alpha ? m_alphaKind : m_colorKind;
    texture->width = w;
    texture->height = h;
    texture->alpha = alpha;
    texture->type = L3DTEX_TYPE_MANAGED;
    return texture;
  }
  lerrFatal("[L3DDevice::CreateTexture] %s(%ux%u)(alpha: %s)(mip: %s)(pri: %d)",
            lerrText(u"テクスチャが作成できません。").c_str(), w, h, alpha ? "true" : "false",
            mip ? "true" : "false", 0);
}

// Always uses the alpha format and a single level.
dbtl::rcptr<L3DTexture> L3DDevice::CreateTexture(const char* name, uint32_t width,
                                                 uint32_t height) {
  return _CreateTexture(name, width, height, true, false);
}

// Resamples the image into level 0 at the texture's adjusted size, then builds each further level
// from the one before. If level 0 cannot be locked, the texture is returned unfilled.
dbtl::rcptr<L3DTexture> L3DDevice::_CreateTextureFromImage(const char* name,
                                                           const dbtl::DImage& image, bool alpha,
                                                           bool mip) {
  dbtl::rcptr<L3DTexture> texture =
      _CreateTexture(name, image.GetWidth(), image.GetHeight(), alpha, mip);
  // Every level stays locked while the chain is built: each is made from the one before.
  std::vector<LockedLevel> levels(texture->levels);
  if (!levels[0].Lock(texture->texture, 0, texture->kind)) return texture;
  DimgResample(levels[0].image, levels[0].width, levels[0].height, image, image.GetWidth(),
               image.GetHeight(), 0, 0);
  for (uint32_t i = 1; i < texture->levels; ++i) {
    if (!levels[i].Lock(texture->texture, i, texture->kind)) break;
  }
  // Stops at the first level that failed to lock, since every level needs the one before it.
  for (uint32_t i = 1; i < texture->levels && levels[i].locked; ++i) {
    DimgResampleMip(levels[i].image, levels[i].width, levels[i].height, levels[i - 1].image,
                    levels[i - 1].width, levels[i - 1].height, 0, 0);
  }
  // Levels 1 and up are unlocked first, level 0 last.
  while (levels.size() > 1) levels.pop_back();
  return texture;
}

// Makes a single-level render-target texture in the default pool after unbinding everything from
// the device; returns nullptr without a render format or device, or when creation fails.
IDirect3DTexture9* L3DDevice::_CreateRenderTexture(uint32_t width, uint32_t height) {
  if (m_renderFormat == D3DFMT_UNKNOWN || m_device == nullptr) return nullptr;
  _UnbindAll();
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(m_device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, m_renderFormat,
                                     D3DPOOL_DEFAULT, &texture, nullptr))) {
    return nullptr;
  }
  return texture;
}

// Returns empty if size adjustment would shrink the texture: a 3000-pixel request on a device with
// a 2048 maximum fails. A returned render texture is therefore always at least the requested size.
// contentsLost stays true until SetRenderTarget binds the texture.
dbtl::rcptr<L3DTexture> L3DDevice::CreateTextureBack(uint32_t width, uint32_t height) {
  uint32_t w, h;
  _AdjustTextureSize(width, height, w, h);
  if (w < width || h < height) return {};
  IDirect3DTexture9* d3dTexture = _CreateRenderTexture(w, h);
  if (d3dTexture == nullptr) return {};
  dbtl::rcptr<L3DTexture> texture = _RegisterTexture(d3dTexture, "");
  // The result is not checked: a render texture exists only with a render format taken from
  // kRender, and l3dFormatKind maps both of its formats.
  l3dFormatKind(m_renderFormat, texture->kind);
  texture->width = w;
  texture->height = h;
  texture->alpha = false;
  texture->type = L3DTEX_TYPE_RENDER;
  texture->contentsLost = true;
  return texture;
}

// Resetting the node marks the record as no longer in the device's list.
void L3DDevice::_RemoveTexture(L3DTexture* texture) {
  m_textures.Erase(texture->node);
  texture->node.Reset();
}

namespace {

L3DTexture* recordAt(const dbtl::DListBase::iterator& it) {
  return static_cast<L3DTexture*>(static_cast<dbtl::rcptr_holder*>(it->elementObject)->object);
}

}  // namespace

// Always takes the first entry, because _RemoveTexture erases it; clearing owner leaves a record
// that is still held elsewhere with no device pointer.
void L3DDevice::_ReleaseTextures() {
  while (m_textures.GetCount() != 0) {
    L3DTexture* texture = recordAt(m_textures.Begin());
    safeRelease(texture->texture);
    _RemoveTexture(texture);
    texture->owner = nullptr;
  }
  m_textures.Release();
}

// Only render textures lose their Direct3D object here; managed and compressed textures are kept,
// and every record stays listed.
void L3DDevice::_LostTextures() {
  for (auto it = m_textures.Begin(); it != m_textures.End(); it = dbtl::DListBase::Next(it)) {
    L3DTexture* texture = recordAt(it);
    if (texture->type == L3DTEX_TYPE_RENDER) safeRelease(texture->texture);
  }
}

void L3DDevice::_ResetTextures() {
  for (auto it = m_textures.Begin(); it != m_textures.End(); it = dbtl::DListBase::Next(it)) {
    recordAt(it)->_Reset();
  }
}
