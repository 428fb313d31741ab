#include "engines/vell/ModelCache.h"

#include "foundation/omb/ombCore.h"
#include "foundation/startup/Dmath.h"
#include "render/LResManager.h"
#include "script/ScriptManager.h"
#include "testsupport/MemoryPack.h"
#include "testsupport/ModelSample.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// A cache over a memory pack holding one model with two animations named "Walk" (the first
// looping at frame 10, the second at 20) and a collision group of type 4.
class ModelCacheTest : public ::testing::Test {
 protected:
  ModelCacheTest() {
    ombCoreInit();
    DmathEnsureTables();
    modelfile::Model m = modelfile::fullModel(16);
    m.parts[0].materials[0].texture = "";
    m.anims[0].name = "Walk";
    m.anims[0].loopFrame = 10;
    m.anims.push_back(m.anims[0]);
    m.anims[1].loopFrame = 20;
    pack.Add("obj/ball.dgo", modelfile::scrambled(modelfile::write(m)));
    services.names = &names;
    services.pack = pack.Number();
    cache.setServices(services);
  }

  PackScope pack;
  L3DNnidTable names;
  L3DModelServices services;
  ScriptManager scripts;
  vell::ModelCache cache{scripts, services};
};

TEST_F(ModelCacheTest, AnimationsAreFoundByNameWithoutCaseFirstOneWinning) {
  vell::CacheEntry* entry = cache.loadPlain(u"obj/ball");
  ASSERT_NE(entry, nullptr);
  const struct {
    const char16_t* name;
    uint32_t loopFrame;  // 0: none
  } cases[] = {{u"Walk", 10}, {u"wALK", 10}, {u"Wal", 0}, {u"Walks", 0}, {u"run", 0}};
  for (const auto& c : cases) {
    const dbtl::rcptr<L3DAnimData> anim = vell::ModelCache::findAnimation(*entry, c.name);
    if (c.loopFrame == 0) {
      EXPECT_FALSE(anim);
    } else {
      ASSERT_TRUE(anim);
      EXPECT_EQ(anim->loopFrame, c.loopFrame);
    }
  }
}

// Names are looked for as at most 128 code-page bytes: a longer name is cut at 128, or at 127
// when a double-byte character would straddle the 128th byte. "\x83\x41" is the code-page
// form of the katakana U+30A2, two bytes.
TEST_F(ModelCacheTest, AnimationNamesAreCutAt128Bytes) {
  modelfile::Model m = modelfile::fullModel(16);
  m.parts[0].materials[0].texture = "";
  const std::string a128(128, 'a');
  const std::string b127(127, 'b');
  const std::string c126 = std::string(126, 'c') + "\x83\x41";
  m.anims[0].name = a128;
  m.anims[0].loopFrame = 1;
  for (const auto& [name, loop] : {std::pair{b127, 2u}, std::pair{c126, 3u}}) {
    m.anims.push_back(m.anims[0]);
    m.anims.back().name = name;
    m.anims.back().loopFrame = loop;
  }
  pack.Add("obj/long.dgo", modelfile::scrambled(modelfile::write(m)));
  vell::CacheEntry* entry = cache.loadPlain(u"obj/long");
  ASSERT_NE(entry, nullptr);
  const std::u16string a(128, u'a');
  const std::u16string b(127, u'b');
  const std::u16string c(126, u'c');
  const struct {
    std::u16string name;
    uint32_t loopFrame;  // 0: none
  } cases[] = {
      {a, 1},                     // 128 bytes: whole
      {a + u"a", 1},              // 129: the first 128
      {a + u"xyz", 1},            // 131: the first 128
      {a.substr(1), 0},           // 127 bytes of a 128-byte name
      {b, 2},                     // 127 bytes
      {b + u"\u30A2", 2},         // 129: the double-byte character does not fit
      {c + u"\u30A2", 3},         // 128 with the double-byte character at its end
      {c + u"\u30A2" + u"c", 3},  // 129: the last byte does not fit
  };
  for (const auto& row : cases) {
    const dbtl::rcptr<L3DAnimData> anim = vell::ModelCache::findAnimation(*entry, row.name.c_str());
    SCOPED_TRACE(row.name.size());
    if (row.loopFrame == 0) {
      EXPECT_FALSE(anim);
    } else {
      ASSERT_TRUE(anim);
      EXPECT_EQ(anim->loopFrame, row.loopFrame);
    }
  }
}

TEST_F(ModelCacheTest, CollisionGroupTypes) {
  vell::CacheEntry* entry = cache.loadPlain(u"obj/ball");
  EXPECT_TRUE(vell::ModelCache::hasCollGroupType(*entry, 4));
  EXPECT_FALSE(vell::ModelCache::hasCollGroupType(*entry, 3));
}

TEST_F(ModelCacheTest, PurgeFreesOnlyUnheldEntries) {
  vell::CacheEntry* entry = cache.loadPlain(u"obj/ball");
  cache.purge();
  EXPECT_EQ(cache.get(u"OBJ/BALL"), entry);
  cache.release(entry);
  cache.release(entry);
  cache.purge();
  EXPECT_EQ(cache.get(u"obj/ball"), nullptr);
  // A new load reads the file again.
  cache.loadPlain(u"obj/ball");
  EXPECT_EQ(cache.loads(), 2u);
}

}  // namespace
