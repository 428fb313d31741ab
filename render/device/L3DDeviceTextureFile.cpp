/*
 * Creates textures from pack data. CreateTexturePack locates the file and asks l3dGetTextureData
 * for an entry. It hands that entry to CreateTextureDXTn on compressing devices or decodes it as
 * an image otherwise, and falls back to l3dLoadTextureImage when no entry is found.
 * CreateTextureDXTn creates a square DXT1 or DXT3 texture and copies each parsed mip level into it
 * row of blocks by row of blocks. Every failure here is fatal rather than returned.
 */
#include "foundation/dbtl/Dpath.h"
#include "foundation/dbtl/Dstr.h"
#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrParsed.h"
#include "foundation/lerr/lerrText.h"
#include "foundation/lfm/lfmPack.h"
#include "image/file/DimgLoad.h"
#include "render/device/L3DDevice.h"
#include "render/device/L3DTextureFile.h"

#include <cstring>
#include <vector>

using namespace d3d9;

dbtl::rcptr<L3DTexture> L3DDevice::CreateTexturePack(const char* name, int32_t pack,
                                                     const char* path, bool mip) {
  if (FindTexture(name)) {
    lerrFatal(lerrText(u"[L3DDevice::CreateTexturePack] テクスチャ\"%s\"はすでに存在しています。")
                  .c_str(),
              name);
  }
  char found[dbtl::DPATH_BUFFER_SIZE];
  lfmSearchPackData(found, pack, path, L3D_TEXTURE_EXTENSIONS);
  dbtl::DFile file;
  lfmOpenPackData(pack, file, found);
  dbtl::DFile entry;
  uint32_t edge = 0;
  bool alpha = false;
  const bool compressed = (m_flags & L3DDEV_FLAG_COMPRESS) != 0;
  dbtl::DImage image;
  if (l3dGetTextureData(file, entry, edge, alpha, compressed)) {
    if (compressed) return CreateTextureDXTn(name, entry, edge, alpha, mip);
    // The edge length of "spec" does not count here: the image's own size does.
    if (!DimgLoad(entry, image)) {
      lerrFatal(lerrText(u"[L3DDevice::CreateTexturePack] テクスチャファイル\"%s\"の形式が異常。")
                    .c_str(),
                file.GetPath());
    }
    // Only images taken from the container entry are alpha-inverted; the l3dLoadTextureImage path
    // below is not.
    l3dInvertAlpha(image);
  } else {
    // Closed because the fallback opens the data again by pack and path.
    file.Close();
    l3dLoadTextureImage(pack, path, image, alpha);
  }
  return _CreateTextureFromImage(name, image, alpha, mip);
}

// The edge must already meet the device's size rules: on a power-of-two device 512 passes but 300
// is fatal. Mip levels go down to 4x4, so an edge of 256 gives 7 levels (256 down to 4).
dbtl::rcptr<L3DTexture> L3DDevice::CreateTextureDXTn(const char* name, dbtl::DFile& file,
                                                     uint32_t edge, bool alpha, bool mip) {
  if (FindTexture(name)) {
    lerrFatal(lerrText(u"[L3DDevice::CreateTextureDXTn] テクスチャ\"%s\"はすでに存在しています。")
                  .c_str(),
              name);
  }
  if (!(m_flags & L3DDEV_FLAG_COMPRESS)) {
    lerrFatal(
        "%s",
        lerrText(u"[L3DDevice::CreateTextureDXTn] このパソコンは圧縮テクスチャに対応していません。")
            .c_str());
  }
  const std::string unreadable =
      lerrText(u"[L3DDevice::CreateTextureDXTn] テクスチャファイル\"%s\"を読み込めませんでした。");
  uint32_t width = 0, height = 0;
  _AdjustTextureSize(edge, edge, width, height);
  if (width != edge || height != edge) lerrFatal(unreadable.c_str(), file.GetPath());
  uint32_t levels = 1;
  if (mip && (m_flags & L3DDEV_FLAG_MIPMAP)) {
    for (uint32_t e = edge; e / 2 >= 4; e /= 2) ++levels;
  }
  IDirect3DTexture9* d3dTexture = nullptr;
  if (FAILED(m_device->CreateTexture(edge, edge, levels, 0, alpha ? D3DFMT_DXT3 : D3DFMT_DXT1,
                                     D3DPOOL_MANAGED, &d3dTexture, nullptr))) {
    lerrFatal(unreadable.c_str(), file.GetPath());
  }
  d3dTexture->SetPriority(0);
  // Registered before the levels are read, so that a fatal read releases the texture with its
  // handle.
  dbtl::rcptr<L3DTexture> texture = _RegisterTexture(d3dTexture, name);
  texture->kind = alpha ? 0 : 1;
  texture->width = texture->height = edge;
  texture->alpha = alpha;
  texture->levels = levels;
  texture->type = L3DTEX_TYPE_COMPRESSED;

  // All levels are read at once (the edge is within the device's limits) and laid out by the
  // parser, which refuses data that end early.
  const uint32_t blockBytes = alpha ? 16 : 8;
  // For a DXT1 edge of 256 with 7 levels: 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 = 43688 bytes.
  uint64_t total = 0;
  for (uint32_t level = 0, size = edge; level < levels; ++level, size /= 2) {
    total += uint64_t(size / 4) * (size / 4) * blockBytes;
  }
  std::vector<uint8_t> data(static_cast<size_t>(total));
  const int64_t got = data.empty() ? 0 : file.Read(data.data(), data.size());
  // A short or failed read shrinks the buffer to what was actually read, so the parser sees the
  // real length.
  data.resize(got > 0 ? static_cast<size_t>(got) : 0);
  const auto parsed = l3dParseDxtLevels(data, edge, alpha, levels, file.GetPath());
  // Fatal on a parse failure, so parsed.value() below is reached only after success.
  lerrFatalIfFailed(parsed);
  uint32_t size = edge;
  for (uint32_t level = 0; level < levels; ++level, size /= 2) {
    D3DLOCKED_RECT locked{};
    if (FAILED(d3dTexture->LockRect(level, &locked, nullptr, 0))) {
      lerrFatal(unreadable.c_str(), file.GetPath());
    }
    // The stored level is tight; the locked one may have a longer pitch per row of blocks.
    const size_t rowBytes = size_t(size / 4) * blockBytes;
    const uint8_t* from = parsed.value()[level].data();
    auto* row = static_cast<uint8_t*>(locked.pBits);
    // Each row of blocks covers four pixel rows; for DXT3 at size 256 it is 64 blocks of 16 bytes,
    // or 1024 bytes copied per row.
    for (uint32_t blockRow = 0; blockRow < size / 4; ++blockRow, row += locked.Pitch) {
      std::memcpy(row, from + size_t(blockRow) * rowBytes, rowBytes);
    }
    d3dTexture->UnlockRect(level);
  }
  return texture;
}
