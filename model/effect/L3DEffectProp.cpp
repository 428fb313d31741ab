/*
 * Reads an effect definition file from a pack and fills an L3DEffectProp with its texture, image
 * and model tables. l3dLoadEffectProp finds and reads the file, then hands the bytes to
 * l3dParseEffectProp. The parser checks the magic and a version of 0, then reads the tables in
 * this order: textures, images, models. Textures come through an optional loader callback. Images
 * and model vertices are copied as stored, and model indices are narrowed while they are read.
 */
#include "model/effect/L3DEffectProp.h"

#include "foundation/dbtl/DFile.h"
#include "foundation/dbtl/Dpath.h"
#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrParsed.h"
#include "foundation/lerr/lerrText.h"
#include "foundation/lfm/lfmPack.h"
#include "model/file/L3DModelReader.h"
#include "render/L3DRenderer.h"

#include <vector>

namespace {

constexpr uint64_t kImageBytes = sizeof(L3D_EFFECT_IMAGE);
constexpr uint64_t kVertexBytes = sizeof(L3D_EFFECT_MODELVERTEX);
constexpr uint64_t kMinModelBytes = 8;  // vertex count and index count

// r.Fail does not return, so no reading continues after a bad header or version.
[[noreturn]] void failName(const L3DModelReader& r, const char16_t* format, const char* fullName) {
  r.Fail(lerrFormat(lerrText(format).c_str(), fullName));
}

// Texture i is requested as name followed by decimal i, so "fx" gives "fx0", "fx1" and so on.
// Without a loader every row keeps a null texture, and its keys hold null.
void loadTextures(L3DEffectProp& prop, L3DModelReader& r, int32_t pack, const char* name,
                  const L3DEffectTextureLoader& textures) {
  prop.textureCount = r.Count(1);
  prop.textures.Create(prop.textureCount);
  for (uint32_t i = 0; i < prop.textureCount; ++i) {
    const uint8_t option = r.U8();
    const std::string textureName = std::string(name) + std::to_string(static_cast<int>(i));
    L3D_EFFECT_TEXTURE& row = prop.textures[i];
    if (textures) row.texture = textures(pack, textureName.c_str(), option);
    // Key b carries blend mode b, so BatchKey can index keys directly with the image's blend.
    for (uint32_t b = 0; b < L3D_EFFECT_BLEND_COUNT; ++b) {
      row.keys[b].blend = b;
      row.keys[b].texture = row.texture ? row.texture->texture : nullptr;
    }
  }
}

// Images are kept as stored: a texture number past the table or a blend mode above 11 only
// keeps the image from being drawn (L3DEffectProp::BatchKey).
void loadImages(L3DEffectProp& prop, L3DModelReader& r) {
  prop.imageCount = r.Count(kImageBytes);
  prop.images.Create(prop.imageCount);
  for (uint32_t i = 0; i < prop.imageCount; ++i) r.Block(&prop.images[i], kImageBytes);
}

// Indices are stored as u32 and kept as their low 16 bits. One past the vertices keeps the
// model from being drawn.
void loadModel(L3D_EFFECT_MODEL& model, L3DModelReader& r) {
  model.vertexCount = r.Count(kVertexBytes);
  model.vertices.Create(model.vertexCount);
  // A model with no vertices reads no vertex block.
  if (model.vertexCount != 0) {
    r.Block(model.vertices.Get(), model.vertexCount * kVertexBytes);
  }
  model.indexCount = r.Count(4);
  model.indices.Create(model.indexCount);
  // Starts true and is cleared by any index that falls outside the vertices.
  model.indicesInRange = true;
  for (uint32_t k = 0; k < model.indexCount; ++k) {
    // Only the low 16 bits are kept: a stored 0x00010002 becomes 2, which is then checked against
    // vertexCount.
    const uint16_t index = static_cast<uint16_t>(r.U32());
    if (index >= model.vertexCount) model.indicesInRange = false;
    model.indices[k] = index;
  }
}

}  // namespace

std::string l3dEffectFileName(const char* name) {
  char out[L3D_EFFECT_NAME_SIZE];
  dbtl::DpathMake(out, nullptr, name, "dat");
  return out;
}

std::string l3dEffectPackFileName(int32_t pack, const char* name) {
  char out[L3D_EFFECT_NAME_SIZE];
  return lfmGetPackFileName(pack, out, name);
}

// The lambda captures the renderer by reference, so the renderer must outlive the returned loader.
// A nonzero option byte becomes true.
L3DEffectTextureLoader l3dEffectRendererTextures(L3DRenderer& renderer) {
  return [&renderer](int32_t pack, const char* name, uint8_t option) {
    dbtl::rcptr<L3DTexture> texture;
    renderer.LoadTexture(texture, pack, name, option != 0);
    return texture;
  };
}

Parsed<> l3dParseEffectProp(L3DEffectProp& prop, const uint8_t* bytes, size_t size,
                            const char* fullName, int32_t pack, const char* name,
                            const L3DEffectTextureLoader& textures) {
  // Reset first so no table from an earlier load survives. After a failure, prop keeps whatever
  // was filled before it.
  prop = L3DEffectProp{};
  return parseCatching<std::monostate>([&] {
    L3DModelReader r(bytes, size, fullName);
    if (r.U32() != L3D_EFFECT_PROP_MAGIC) {
      failName(r, u"[L3DEffectManager::SetProp] システム定義ファイル \"%s\" のヘッダが異常",
               fullName);
    }
    if (r.U32() != 0) {
      failName(r, u"[L3DEffectManager::SetProp] システム定義ファイル \"%s\" のバージョンが異常",
               fullName);
    }
    loadTextures(prop, r, pack, name, textures);
    loadImages(prop, r);
    const uint32_t modelCount = r.Count(kMinModelBytes);
    prop.models.Create(modelCount);
    prop.modelCount = modelCount;
    for (uint32_t m = 0; m < modelCount; ++m) loadModel(prop.models[m], r);
  });
}

void l3dLoadEffectProp(L3DEffectProp& prop, int32_t pack, const char* name,
                       const L3DEffectTextureLoader& textures) {
  // A missing file returns here with all counts at 0.
  prop = L3DEffectProp{};
  const std::string fileName = l3dEffectFileName(name);
  const std::string fullName = l3dEffectPackFileName(pack, name);
  lerrLog(3, "[L3DEffectManager::_LoadProp] load define prop \"%s\"", fullName.c_str());
  // A missing file is only logged, never treated as fatal.
  if (!lfmIsPackDataExist(pack, fileName.c_str())) {
    lerrLog(3, "[L3DEffectManager::_LoadProp] \"%s\" isn't exist.", fullName.c_str());
    return;
  }
  dbtl::DFile file;
  lfmOpenPackData(pack, file, fileName.c_str());
  // The whole rest of the file is read before closing, and the parser works only on this copy.
  const std::vector<uint8_t> bytes = l3dReadDescrambledRest(file);
  file.Close();
  // Any parse failure, header or table, ends the program through lerrFatalIfFailed.
  lerrFatalIfFailed(
      l3dParseEffectProp(prop, bytes.data(), bytes.size(), fullName.c_str(), pack, name, textures));
}
