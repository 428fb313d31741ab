/*
 * Tests how an effect definition, written by effectfile::write and read back by l3dLoadEffectProp
 * or l3dParseEffectProp, becomes the runtime tables of L3DEffectProp. The load path goes from the
 * pack file, through texture requests made via the fake loader, to the per-texture blend keys, the
 * image fields and the narrowed model indices. Other cases cover empty tables, a missing file that
 * only logs, entries that load but cannot be drawn, and broken bytes whose parse becomes a fatal
 * error with a fixed message.
 */
#include "model/effect/L3DEffectProp.h"

#include "foundation/lerr/lerrParsed.h"
#include "model/effect/tests/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using effectfile::Prop;

TEST(L3DEffectProp, LoadsTexturesImagesAndModelsFromThePack) {
  LerrCapture capture;
  lerrSetThreshold(3);
  EffectPack files;
  Prop p;
  // Each texture row stores a number that is passed on as the request's option: row 1 stores 7,
  // which the request for "fx/def1" must carry.
  p.textures = {0, 7};
  effectfile::Image image;
  image.texture = 1;
  image.uv[0] = 0.25f;
  image.uv[3] = 0.75f;
  image.pivot[0] = 0.125f;
  image.pivot[1] = 1.0f;
  image.color[3] = 0.5f;
  image.blend = 11;
  // Image 0 is left at its defaults, so the checks on image 1 show that the position in the table
  // is kept.
  p.images = {effectfile::Image{}, image};
  effectfile::Model model;
  model.vertices.resize(3);
  model.vertices[2].position[1] = 2.5f;
  model.vertices[2].color[0] = 0.25f;
  model.vertices[2].s = 1.0f;
  // Stored indices are u32 and kept as their low 16 bits.
  model.indices = {0x10000, 1, 0x20002};
  p.models = {model};
  files.Add("fx/def.dat", effectfile::write(p));

  FakeTextures textures;
  L3DEffectProp prop;
  // The name is given without ".dat", and each texture is requested as that name plus its row
  // number, so "fx/def0" and "fx/def1".
  l3dLoadEffectProp(prop, files.pack.Number(), "fx/def", textures.Loader());

  ASSERT_EQ(textures.requests.size(), 2u);
  EXPECT_EQ(textures.requests[0].name, "fx/def0");
  EXPECT_EQ(textures.requests[1].name, "fx/def1");
  EXPECT_EQ(textures.requests[1].option, 7);
  EXPECT_EQ(textures.requests[1].pack, files.pack.Number());
  ASSERT_EQ(prop.textureCount, 2u);
  for (uint32_t t = 0; t < 2; ++t) {
    // Every texture row gets one key per blend mode, so an image finds its key from its blend
    // index alone.
    for (uint32_t b = 0; b < L3D_EFFECT_BLEND_COUNT; ++b) {
      EXPECT_EQ(prop.textures[t].keys[b].blend, b);
      EXPECT_EQ(prop.textures[t].keys[b].texture, textures.made[t]->texture);
    }
  }

  ASSERT_EQ(prop.imageCount, 2u);
  const L3D_EFFECT_IMAGE& i = prop.images[1];
  EXPECT_EQ(i.texture, 1u);
  EXPECT_EQ(i.u0, 0.25f);
  EXPECT_EQ(i.v1, 0.75f);
  EXPECT_EQ(i.cx, 0.125f);
  EXPECT_EQ(i.cy, 1.0f);
  EXPECT_EQ(i.color[3], 0.5f);
  // BatchKey resolves to the key at the image's texture row and blend, here row 1 and blend 11.
  EXPECT_EQ(prop.BatchKey(i), &prop.textures[1].keys[11]);

  ASSERT_EQ(prop.modelCount, 1u);
  const L3D_EFFECT_MODEL& m = prop.models[0];
  ASSERT_EQ(m.vertexCount, 3u);
  EXPECT_EQ(m.vertices[2].y, 2.5f);
  EXPECT_EQ(m.vertices[2].color[0], 0.25f);
  EXPECT_EQ(m.vertices[2].s, 1.0f);
  ASSERT_EQ(m.indexCount, 3u);
  EXPECT_EQ(m.indices[0], 0);
  EXPECT_EQ(m.indices[1], 1);
  EXPECT_EQ(m.indices[2], 2);
  // The three narrowed indices, 0, 1 and 2, are all below the vertex count of 3.
  EXPECT_TRUE(m.indicesInRange);
  EXPECT_NE(capture.Log().find("[L3DEffectManager::_LoadProp] load define prop \""),
            std::string::npos);
}

TEST(L3DEffectProp, EmptyTablesLoad) {
  L3DEffectProp prop;
  const std::vector<uint8_t> bytes = effectfile::write(Prop{});
  // Empty tables parse without error and leave the texture array unallocated.
  lerrFatalIfFailed(l3dParseEffectProp(prop, bytes.data(), bytes.size(), "def", 0, "def", {}));
  EXPECT_EQ(prop.textureCount + prop.imageCount + prop.modelCount, 0u);
  EXPECT_FALSE(prop.textures);
}

TEST(L3DEffectProp, MissingFileIsLoggedAndLeavesEmptyTables) {
  LerrCapture capture;
  lerrSetThreshold(3);
  EffectPack files;
  FakeTextures textures;
  L3DEffectProp prop;
  prop.imageCount = 5;  // a table from before is dropped
  l3dLoadEffectProp(prop, files.pack.Number(), "fx/none", textures.Loader());
  // Only a log line results: no texture is requested and no message box is raised, so a missing
  // file is not fatal.
  EXPECT_EQ(prop.imageCount, 0u);
  EXPECT_TRUE(textures.requests.empty());
  const std::string full = l3dEffectPackFileName(files.pack.Number(), "fx/none");
  EXPECT_NE(capture.Log().find("[L3DEffectManager::_LoadProp] \"" + full + "\" isn't exist."),
            std::string::npos)
      << capture.Log();
  EXPECT_TRUE(capture.Boxes().empty());
}

// One malformed definition: a label for failure output, the bytes to parse and the fatal text
// expected.
struct PropFailure {
  const char* what;
  std::vector<uint8_t> bytes;
  std::u16string message;
};

// Images and models are kept as stored whatever they name: only drawing needs a texture row, a
// blend mode of the table and indices inside the vertices, so a definition that lacks them loads
// and those images and models are not drawn.
TEST(L3DEffectProp, ImagesAndModelsThatCannotBeDrawnLoadAsStored) {
  Prop p;
  p.textures = {0};
  p.images.resize(4);
  p.images[1].texture = 1;  // one past the table
  p.images[2].blend = 12;
  // Texture and blend values outside the tables keep their full 32 bits, and BatchKey returns null
  // for them instead of indexing.
  p.images[3].texture = 0xFFFFFFFFu;
  p.images[3].blend = 0x80000000u;
  p.models.resize(2);
  p.models[0].vertices.resize(2);
  p.models[0].indices = {0, 1, 2};
  p.models[1].vertices.resize(2);
  p.models[1].indices = {1, 0x10001, 0x1FFFF};  // kept as 1, 1 and 65535
  const std::vector<uint8_t> bytes = effectfile::write(p);
  L3DEffectProp prop;
  ASSERT_TRUE(l3dParseEffectProp(prop, bytes.data(), bytes.size(), "def", 0, "def", {}).ok());
  ASSERT_EQ(prop.imageCount, 4u);
  const struct {
    uint32_t texture, blend;
    bool drawn;
  } images[] = {{0, 0, true}, {1, 0, false}, {0, 12, false}, {0xFFFFFFFFu, 0x80000000u, false}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(prop.images[i].texture, images[i].texture) << i;
    EXPECT_EQ(prop.images[i].blend, images[i].blend) << i;
    EXPECT_EQ(prop.BatchKey(prop.images[i]) != nullptr, images[i].drawn) << i;
  }
  ASSERT_EQ(prop.modelCount, 2u);
  EXPECT_EQ(std::vector<uint16_t>(prop.models[0].indices.Get(), prop.models[0].indices.Get() + 3),
            (std::vector<uint16_t>{0, 1, 2}));
  // Index 2 names a third vertex in a model that has two, so the flag is off even though the index
  // values are kept.
  EXPECT_FALSE(prop.models[0].indicesInRange);
  EXPECT_EQ(std::vector<uint16_t>(prop.models[1].indices.Get(), prop.models[1].indices.Get() + 3),
            (std::vector<uint16_t>{1, 1, 65535}));
  // 65535 is past the two vertices.
  EXPECT_FALSE(prop.models[1].indicesInRange);
}

TEST(L3DEffectProp, BrokenDefinitionsAreFatal) {
  const std::u16string shortRead = u"ファイル \"def\" を読み込めませんでした。";
  Prop badMagic;
  badMagic.magic = 0x54444645;
  Prop badVersion;
  badVersion.version = 1;
  Prop manyTextures;
  manyTextures.textures = {0, 0};
  std::vector<uint8_t> textureCountTooBig = effectfile::write(manyTextures);
  // Sets byte 8, in the texture count, to 200 so that the rows to read run past the end of the
  // data.
  textureCountTooBig[8] = 200;
  Prop manyVertices;
  manyVertices.models.resize(1);
  manyVertices.models[0].vertices.resize(1);
  std::vector<uint8_t> vertexCountTooBig = effectfile::write(manyVertices);
  vertexCountTooBig[20] = 0xFF;  // vertex count 0x...FF: 255 vertices of 36 bytes are not there
  std::vector<uint8_t> cut = effectfile::write(Prop{});
  // Dropping the final byte leaves the model count unfinished, which gives the short-read message.
  cut.pop_back();

  const std::vector<PropFailure> cases = {
      {"magic", effectfile::write(badMagic),
       u"[L3DEffectManager::SetProp] システム定義ファイル \"def\" のヘッダが異常"},
      {"version", effectfile::write(badVersion),
       u"[L3DEffectManager::SetProp] システム定義ファイル \"def\" のバージョンが異常"},
      {"texture count past the end", textureCountTooBig, shortRead},
      {"vertex count past the end", vertexCountTooBig, shortRead},
      {"cut in the model count", cut, shortRead},
  };
  for (const PropFailure& c : cases) {
    LerrCapture capture;
    L3DEffectProp prop;
    // FatalText runs the parse and returns the text of the fatal error that lerrFatalIfFailed
    // raises for the failed result.
    EXPECT_EQ(capture.FatalText([&] {
      lerrFatalIfFailed(
          l3dParseEffectProp(prop, c.bytes.data(), c.bytes.size(), "def", 0, "def", {}));
    }),
              c.message)
        << c.what;
  }
}

}  // namespace
