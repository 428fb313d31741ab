// Probes of the versus natives that need a renderer: the sprite natives of the system and guide
// tables (which set an image lands in, from which directory, at what size) and the player's
// attached effects (which effect, its life, place, turn and scale). The match runs on the
// device stand-in with the idle "probe" players (tests/scripts/probe).

#include "engines/rond/RondEngine.h"
#include "engines/rond/tests/MatchSetup.h"
#include "engines/rond/tests/StageModels.h"
#include "engines/rond/tests/TableScript.h"
#include "foundation/omb/containers/ombList.h"
#include "foundation/omb/ombMsw.h"
#include "foundation/startup/Dmath.h"
#include "host/system/System.h"
#include "host/window/ombMswWindow.h"
#include "model/effect/L3DEffectManager.h"
#include "platform/d3d9/Profile.h"
#include "sound/se/LSeManager.h"
#include "testsupport/EffectFileBuilder.h"
#include "testsupport/MemoryPack.h"
#include "testsupport/ModelSample.h"
#include "testsupport/host/HostUp.h"
#include "testsupport/image/DimgLoadTestSupport.h"
#include "testsupport/script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using rondtest::TableScript;

uint32_t deviceProbeSeed() { return 5; }

// A grey PNG of the size: each folder below holds a "face" of its own size, so the size tells
// which folder an image came from.
std::vector<uint8_t> png(uint32_t width, uint32_t height) {
  filetest::PngPicture picture;
  picture.width = width;
  picture.height = height;
  picture.rows.assign(size_t(width) * height * 3, 0x80);
  return filetest::WritePng(picture);
}

std::vector<uint8_t> deviceProbeBody() {
  modelfile::Model m;
  m.parts = {modelfile::trianglePart("body", {modelfile::bone("hip")})};
  m.groups = {modelfile::groupOfFirstPart("all")};
  m.anims = {modelfile::restAnim("default", 4, 2, false)};
  return modelfile::scrambled(modelfile::write(m));
}

// Effect data of roots without events: the system's three, the body's own one.
std::vector<uint8_t> effectData(size_t roots) {
  effectfile::Data d;
  d.roots.resize(roots);
  return Scrambled(effectfile::write(d));
}

// A short 16-bit mono PCM wave of a square tone.
std::vector<uint8_t> wave() {
  std::vector<uint8_t> bytes;
  auto u32 = [&bytes](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  };
  auto u16 = [&bytes](uint16_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  };
  const uint32_t frames = 4410;
  bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
  u32(36 + frames * 2);
  bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(1);
  u32(22050);
  u32(44100);
  u16(2);
  u16(16);
  bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
  u32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) u16(uint16_t((i / 25) % 2 != 0 ? 8000 : -8000));
  return bytes;
}

class NativeDeviceProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DmathEnsureTables();
    engineSetSeedSource(&deviceProbeSeed);
    m_pack.Create(1);
    m_pack->Add("probe/body.dgo", deviceProbeBody());
    rondtest::addStageModels(*m_pack);
    m_pack->Add("sys/effect/effdef.dat", Scrambled(effectfile::write(effectfile::Prop())));
    m_pack->Add("sys/effect/effdata.dat", effectData(3));
    m_pack->Add("probe/effdata.dat", effectData(1));
    m_pack->Add("sys/face.png", png(4, 2));
    m_pack->Add("stages/arena01/face.png", png(6, 3));
    m_pack->Add("probe/face.png", png(8, 5));
    const std::string group = "@se0 name=ding\n@se1\n";
    m_pack->Add("se/systemCommon.prp", std::vector<uint8_t>(group.begin(), group.end()));
    m_pack->Add("se/ding.wav", wave());
    // The other groups the match looks for, without sounds.
    for (const char* empty :
         {"se/systemarena01.prp", "se/systemprobe.prp", "se/stagearena01.prp",
          "se/playerprobeCommon.prp", "se/playerprobeprobe.prp", "se/playerprobeVoice.prp"}) {
      m_pack->Add(empty, std::vector<uint8_t>{'\n'});
    }
    // Sound on the null output, so that the renderer brings up its sound-effect manager.
    setenv("GAME_SOUND_OUTPUT", "null", 1);
    setenv("GAME_SOUND_CLOCK", "manual", 1);
    // The host's files (shaders, font) come from the test archive.
    HostOptions options;
    options.archives = {TEST_SCRIPTS_ARCHIVE};
    options.files = m_pack;
    options.profile = d3d9::profileBySpec("default");
    options.window = HostWindow::Drawing;
    options.sound = true;
    m_host.emplace(options);
    // The window layer routes the log to its own output: the capture comes after it.
    log.emplace();

    m_engine = rondtest::startMatch(m_host->system(), rondtest::matchSetup(u"probe", true));
    ASSERT_NE(m_engine->systemSprites(), nullptr);
    ASSERT_NE(m_engine->systemGuide()->sprites(), nullptr);
  }
  void TearDown() override {
    m_engine.reset();
    log.reset();
    m_host.reset();
  }

  static std::vector<std::u16string> errors() { return LogCapture::errors(); }

  dbtl::rcptr<MemoryPack> m_pack;
  std::optional<HostUp> m_host;
  std::optional<LogCapture> log;
  std::unique_ptr<rond::Engine> m_engine;
};

// The two tables whose scripts have sprite sets of their own (the system's and its guide's), with
// their sets.
struct SpriteTables {
  explicit SpriteTables(rond::Engine& e)
      : systemSet(e.systemSprites()),
        guideSet(e.systemGuide()->sprites()),
        system(e, e.systemTable(), &e),
        guide(e, e.guideTable(), e.systemGuide()) {}
  sprite1::System* systemSet;
  sprite1::System* guideSet;
  TableScript system;
  TableScript guide;
};

// The image made last in a sprite set.
const sprite1::Image* lastImage(sprite1::System* sprites) {
  if (sprites->images.count == 0) return nullptr;
  return static_cast<const sprite1::Image*>(
      ombListElement(&sprites->images, sprites->images.head.prev));
}

TEST_F(NativeDeviceProbeTest, SpriteNativesCreateInTheCallersSetFromItsFolder) {
  SpriteTables t(*m_engine);
  struct Case {
    TableScript* script;
    sprite1::System* set;
    const char* call;
    int32_t width, height;
  } cases[] = {
      {&t.system, t.systemSet, "spriteCreateImage(\"face\")", 4, 2},
      {&t.system, t.systemSet, "spriteCreateDynamicImage(16, 8)", 16, 8},
      {&t.guide, t.guideSet, "spriteCreateSystemImage(\"face\")", 4, 2},
      {&t.guide, t.guideSet, "spriteCreateStageImage(\"face\")", 6, 3},
      {&t.guide, t.guideSet, "spriteCreatePlayerImage(1, \"face\")", 8, 5},
      {&t.guide, t.guideSet, "spriteCreateDynamicImage(12, 7)", 12, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const uint32_t before[2] = {t.systemSet->images.count, t.guideSet->images.count};
    const int32_t handle = c.script->evalInt(c.call);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(t.systemSet->images.count, before[0] + (c.set == t.systemSet ? 1 : 0));
    EXPECT_EQ(t.guideSet->images.count, before[1] + (c.set == t.guideSet ? 1 : 0));
    const sprite1::Image* image = lastImage(c.set);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->handle, handle);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    const std::string size = "spriteGetImageSize(" + std::to_string(handle) + ")";
    EXPECT_EQ(c.script->evalInt(size + ".width"), c.width);
    EXPECT_EQ(c.script->evalInt(size + ".height"), c.height);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeDeviceProbeTest, FontAndRendererNativesCreateInTheCallersSet) {
  SpriteTables t(*m_engine);
  struct Case {
    TableScript* script;
    sprite1::System* set;
  } cases[] = {{&t.system, t.systemSet}, {&t.guide, t.guideSet}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set == t.systemSet ? "system" : "guide");
    const uint32_t fonts[2] = {t.systemSet->fonts.count, t.guideSet->fonts.count};
    const uint32_t renderers[2] = {t.systemSet->renderers.count, t.guideSet->renderers.count};
    c.script->run(
        "::font <- spriteCreateFont(16); ::layer <- spriteCreateRenderer(64, 32, 3);"
        "::text <- spriteCreateDynamicImage(64, 32);");
    EXPECT_EQ(t.systemSet->fonts.count, fonts[0] + (c.set == t.systemSet ? 1 : 0));
    EXPECT_EQ(t.guideSet->fonts.count, fonts[1] + (c.set == t.guideSet ? 1 : 0));
    EXPECT_EQ(t.systemSet->renderers.count, renderers[0] + (c.set == t.systemSet ? 1 : 0));
    EXPECT_EQ(t.guideSet->renderers.count, renderers[1] + (c.set == t.guideSet ? 1 : 0));
    // The handles are of their kinds: the renderer has the size asked for, the font writes.
    EXPECT_EQ(c.script->evalInt("spriteGetRendererSize(::layer).width"), 64);
    EXPECT_EQ(c.script->evalInt("spriteGetRendererSize(::layer).height"), 32);
    EXPECT_GT(c.script->evalInt("spriteDrawImageText(::text, ::font, \"AB\").width"), 0);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(NativeDeviceProbeTest, SystemPlaySePlaysASoundOfTheSystemGroup) {
  rond::Engine& e = *m_engine;
  LSeManager* se = e.seManager();
  ASSERT_NE(se, nullptr);
  LSeManager::_GROUPINFO* group = e.systemCommonGroup();
  ASSERT_NE(group, nullptr);
  TableScript script(e, e.systemTable(), &e);
  // Sound 1 has no file, 2 and -1 are none: nothing plays.
  script.run("systemPlaySe(-1); systemPlaySe(1); systemPlaySe(2);");
  EXPECT_EQ(se->_GetActiveVoices(), nullptr);
  // From any table: the stage's here.
  TableScript stage(e, e.stageTable(), &e.stage());
  stage.run("systemPlaySe(0);");
  const LSeManager::_VOICEINFO* voice = se->_GetActiveVoices();
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->sound, LSeManager::_FindSound(group, 0));
  EXPECT_EQ(voice->next, nullptr);
  EXPECT_TRUE(errors().empty());
}

// The rotation about a unit axis by an angle in radians: (axis × sin(a/2), cos(a/2)).
LQuat about(float x, float y, float z, float radians) {
  const float s = std::sin(radians * 0.5f);
  return LQuat{x * s, y * s, z * s, std::cos(radians * 0.5f)};
}

TEST_F(NativeDeviceProbeTest, ShowEffectPlaysTheSystemEffectAttachedToThePlayer) {
  rond::Engine& e = *m_engine;
  L3DEffectManager* effects = e.effectManager();
  ASSERT_NE(effects, nullptr);
  const L3D_EFFECT_DATA* systemData = effects->GetFirstData().Get();
  ASSERT_NE(systemData, nullptr);
  ASSERT_EQ(systemData->rootCount, 3u);
  TableScript script(e, e.playerTable(), e.player(0));
  script.run("playerSetCurrentAnimation(playerGetAnimationDefault(playerLoadGeometry(\"body\")));");
  // A frame puts the body's instance where the player stands.
  e.update();
  const float half = std::sqrt(0.5f);
  struct Case {
    const char* table;
    uint32_t effect;
    int32_t life;
    LVec3 position;
    LQuat rotation;
    LVec3 scale;
  } cases[] = {
      {"{system = true, life = 30, pos = Vec3(0.5, 1.0, -0.25), rot = \"0 2 0 90\","
       " scale = Vec3(2.0, 3.0, 4.0)}",
       2,
       30,
       {0.5f, 1.0f, -0.25f},
       {0.0f, half, 0.0f, half},
       {2.0f, 3.0f, 4.0f}},
      {"{system = true}", 0, -1, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
      // A negative angle is wrapped into one turn: -90 degrees turns by 270.
      {"{system = true, rot = \"0 1 0 -90\"}",
       1,
       -1,
       {0.0f, 0.0f, 0.0f},
       about(0.0f, 1.0f, 0.0f, -1.5707964f + 6.2831855f),
       {1.0f, 1.0f, 1.0f}},
      // The turns of "rots" are multiplied in order: about y, then about x.
      {"{system = true, rots = [\"0 1 0 90\", \"1 0 0 90\"]}",
       1,
       -1,
       {0.0f, 0.0f, 0.0f},
       {0.5f, 0.5f, -0.5f, 0.5f},
       {1.0f, 1.0f, 1.0f}},
      // "rot" wins over "rots".
      {"{system = true, rot = \"1 0 0 90\", rots = [\"0 1 0 90\"]}",
       1,
       -1,
       {0.0f, 0.0f, 0.0f},
       {half, 0.0f, 0.0f, half},
       {1.0f, 1.0f, 1.0f}},
  };
  const FixedVec3 at = e.player(0)->position;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const L3D_EFFECT_WORKROOT* before = effects->GetPlaying();
    script.run("playerShowEffect(" + std::to_string(c.effect) + ", " + c.table + ");");
    const L3D_EFFECT_WORKROOT* root = effects->GetPlaying();
    ASSERT_NE(root, before) << "nothing played";
    EXPECT_EQ(root->data, systemData);
    EXPECT_EQ(root->rootData, &systemData->roots[c.effect]);
    EXPECT_EQ(root->life, c.life);
    EXPECT_NEAR(root->rotation.x, c.rotation.x, 1e-6f);
    EXPECT_NEAR(root->rotation.y, c.rotation.y, 1e-6f);
    EXPECT_NEAR(root->rotation.z, c.rotation.z, 1e-6f);
    EXPECT_NEAR(root->rotation.w, c.rotation.w, 1e-6f);
    EXPECT_FLOAT_EQ(root->scale.m[0][0], c.scale.x);
    EXPECT_FLOAT_EQ(root->scale.m[1][1], c.scale.y);
    EXPECT_FLOAT_EQ(root->scale.m[2][2], c.scale.z);
    EXPECT_FLOAT_EQ(root->matrix.m[3][0], c.position.x);
    EXPECT_FLOAT_EQ(root->matrix.m[3][1], c.position.y);
    EXPECT_FLOAT_EQ(root->matrix.m[3][2], c.position.z);
    // Played where the player's model stands.
    EXPECT_FLOAT_EQ(root->attachPosition.x, fixedToFloat(at.x));
    EXPECT_FLOAT_EQ(root->attachPosition.z, fixedToFloat(at.z));
  }

  // Without a boolean true the body's own set plays (its "effdata", one root).
  const L3D_EFFECT_DATA* ownData = e.player(0)->currentGeometry()->model.instance->ownEffects.Get();
  ASSERT_NE(ownData, nullptr);
  ASSERT_NE(ownData, systemData);
  ASSERT_EQ(ownData->rootCount, 1u);
  for (const char* table : {"{}", "{system = 1}", "{system = false}"}) {
    SCOPED_TRACE(table);
    const L3D_EFFECT_WORKROOT* before = effects->GetPlaying();
    script.run(std::string("playerShowEffect(0, ") + table + ");");
    const L3D_EFFECT_WORKROOT* root = effects->GetPlaying();
    ASSERT_NE(root, before) << "nothing played";
    EXPECT_EQ(root->data, ownData);
    EXPECT_EQ(root->rootData, &ownData->roots[0]);
  }
  const L3D_EFFECT_WORKROOT* last = effects->GetPlaying();
  // A player without a current geometry plays nothing.
  TableScript other(e, e.playerTable(), e.player(1));
  other.run("playerShowEffect(0, {system = true});");
  EXPECT_EQ(effects->GetPlaying(), last);
  EXPECT_TRUE(errors().empty());
}

}  // namespace
