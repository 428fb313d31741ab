// A drawn versus frame checked as pixels: the fixture match (the test scripts, both slots drawn
// side by side) with a coloured body model and a floor for the stage written by the test's
// model writer, drawn through the host's own frame by the device stand-in's software
// rasteriser, and compared with the reviewed picture golden/versus_split.bmp.
// ENGINES_WRITE_GOLDEN=1 writes it anew (on purpose only). Also on this device: the order of a
// view's draws, effects drawn farthest first, and the sound-effect groups a player's models
// search.

#include "engines/rond/RondEngine.h"
#include "engines/rond/bullet/BulletManager.h"
#include "engines/rond/tests/MatchSetup.h"
#include "foundation/dbtl/DFile.h"
#include "foundation/lfm/lfmPack.h"
#include "foundation/omb/ombMsw.h"
#include "foundation/startup/Dmath.h"
#include "host/system/System.h"
#include "host/window/ombMswWindow.h"
#include "model/effect/L3DEffectManager.h"
#include "model/object/L3DObjectInstance.h"
#include "platform/d3d9/Profile.h"
#include "render/L3DRenderer.h"
#include "sound/se/LSeManager.h"
#include "testsupport/DMemorySource.h"
#include "testsupport/EffectFileBuilder.h"
#include "testsupport/GoldenPicture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/MemoryPack.h"
#include "testsupport/ModelSample.h"
#include "testsupport/host/HostUp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

uint32_t drawnSeed() { return 7; }

// The fighter's body: a red, green and blue triangle two units high, both windings, so it shows
// from either side.
std::vector<uint8_t> bodyModel() {
  modelfile::Model m;
  modelfile::Part part = modelfile::trianglePart("body", {modelfile::bone("hip")});
  part.meshes[0].vertices = {{-0.5f, 0.0f, 0.0f, 0xFFFF0000u},
                             {0.5f, 0.0f, 0.0f, 0xFF00FF00u},
                             {0.0f, 1.5f, 0.0f, 0xFF0000FFu}};
  part.meshes[0].indexBytes = {0, 0, 1, 0, 2, 0, 0, 0, 2, 0, 1, 0};
  part.meshes[0].primitiveCount = 2;
  m.parts = {part};
  return modelfile::scrambled(modelfile::write(m));
}

// The stage: a dark grey floor six units wide at height 0, seen from above, held still by its
// animation "start". Four vertices, so its draws tell apart from the bodies' and bullets'.
std::vector<uint8_t> floorModel() {
  modelfile::Model m;
  modelfile::Part part = modelfile::trianglePart("floor", {modelfile::bone("root")});
  constexpr uint32_t kGrey = 0xFF404040u;
  part.meshes[0].vertices = {{-3.0f, 0.0f, -3.0f, kGrey},
                             {3.0f, 0.0f, -3.0f, kGrey},
                             {-3.0f, 0.0f, 3.0f, kGrey},
                             {3.0f, 0.0f, 3.0f, kGrey}};
  part.meshes[0].indexBytes = {0, 0, 2, 0, 1, 0, 1, 0, 2, 0, 3, 0};
  part.meshes[0].primitiveCount = 2;
  m.parts = {part};
  m.groups = {modelfile::groupOfFirstPart("all")};
  m.anims = {modelfile::restAnim("start", 60)};
  return modelfile::scrambled(modelfile::write(m));
}

// A bullet: one triangle with the animations a bullet type plays.
std::vector<uint8_t> shotModel() {
  modelfile::Model m;
  m.parts = {modelfile::trianglePart("body", {modelfile::bone("hip")})};
  m.groups = {modelfile::groupOfFirstPart("all")};
  for (const char* name : {"normal", "fadeout", "hit", "erase"}) {
    m.anims.push_back(modelfile::restAnim(name, 4, 2, false));
  }
  return modelfile::scrambled(modelfile::write(m));
}

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// A 2 x 2 white picture (24-bit BMP, bottom row first).
std::vector<uint8_t> whiteBmp() {
  std::vector<uint8_t> b(54 + 16, 0);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, uint32_t(b.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, 2, 4);
  put(22, 2, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, 16, 4);
  for (size_t row = 0; row < 2; ++row) {
    for (size_t i = 0; i < 6; ++i) b[54 + row * 8 + i] = 0xFF;
  }
  return b;
}

// The system effects: effect 0 shows image 0 (texture 0, blending by adding) until frame 50.
void addSystemEffects(MemoryPack& pack) {
  effectfile::Prop prop;
  prop.textures = {0};
  prop.images.resize(1);
  prop.images[0].blend = 1;
  effectfile::Data data;
  data.roots.resize(1);
  data.roots[0].root.events = {{0, 3, {0, uint32_t(-1), 0}}, {50, 0, {}}};
  pack.Add("sys/effect/effdef.dat", Scrambled(effectfile::write(prop)));
  pack.Add("sys/effect/effdata.dat", Scrambled(effectfile::write(data)));
  pack.Add("sys/effect/effdef0.bmp", whiteBmp());
}

// The view-space distance of the centre of each effect quad an effect batch draws, in order.
class QuadDistances : public L3DEffectDrawObserver {
 public:
  void OnDraw(const L3D_EFFECT_BATCHKEY&, const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
              const uint16_t*, uint32_t) override {
    std::vector<float> batch;
    for (uint32_t q = 0; q + 4 <= vertexCount; q += 4) {
      float c[3] = {0.0f, 0.0f, 0.0f};
      for (uint32_t v = q; v < q + 4; ++v) {
        c[0] += vertices[v].x * 0.25f;
        c[1] += vertices[v].y * 0.25f;
        c[2] += vertices[v].z * 0.25f;
      }
      batch.push_back(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
    }
    batches.push_back(batch);
  }
  std::vector<std::vector<float>> batches;
};

class DrawnFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DmathEnsureTables();
    engineSetSeedSource(&drawnSeed);
    m_pack.Create(1);
    m_pack->Add("fighter/body.dgo", bodyModel());
    m_pack->Add("shooter/body.dgo", bodyModel());
    m_pack->Add("shooter/shot.dgo", shotModel());
    m_pack->Add("stages/arena01/main.dgo", floorModel());
    // The host's files (shaders, font) come from the test archive.
    HostOptions options;
    options.archives = {TEST_SCRIPTS_ARCHIVE};
    options.width = kWidth;
    options.height = kHeight;
    options.files = m_pack;
    options.profile = d3d9::profileBySpec("default");
    options.window = HostWindow::Drawing;
    m_host.emplace(options);
    // The window layer routes the log to its own output: the capture comes after it.
    log.emplace();
  }
  void TearDown() override {
    m_engine.reset();
    log.reset();
    m_host.reset();
  }

  std::vector<uint8_t> capture() {
    dbtl::rcptr<DMemorySource> out;
    out.Create(1);
    dbtl::DFile file;
    file.OpenOverride("frame.bmp", out);
    EXPECT_TRUE(system().device().CaptureBackBuffer(file));
    file.Close();
    return out->data;
  }

  // A match of two players of the directory, both slots drawn.
  rond::Engine& start(const char16_t* players) {
    m_engine.reset();
    m_engine = rondtest::startMatch(system(), rondtest::matchSetup(players, true));
    return *m_engine;
  }

  System& system() { return m_host->system(); }

  dbtl::rcptr<MemoryPack> m_pack;
  std::optional<HostUp> m_host;
  std::optional<LogCapture> log;
  std::unique_ptr<rond::Engine> m_engine;
};

TEST_F(DrawnFrameTest, BothPlayersFromTheirCamerasSideBySide) {
  start(u"fighter");
  ASSERT_EQ(m_engine->drawType(), 2);
  for (int32_t slot = 0; slot < 2; ++slot) {
    rond::Player& player = *m_engine->player(slot);
    rond::Geometry* body = player.loadGeometry(u"body");
    ASSERT_NE(body, nullptr);
    player.setAnimation(body->defaultEntry);
  }
  for (int frame = 0; frame < 3; ++frame) {
    m_engine->runFrame(frame == 2 ? Engine::FrameDraw::Draw : Engine::FrameDraw::Skip);
  }
  const std::vector<uint8_t> picture = capture();
  ASSERT_GT(picture.size(), 54u);
  expectGoldenPicture(picture, std::string(TEST_SOURCE_DIR) + "/tests/golden/versus_split.bmp",
                      "ENGINES_WRITE_GOLDEN");
  for (const auto& m : LogCapture::messages()) EXPECT_NE(m.level, OMB_LOG_ERROR) << m.text.size();
}

TEST_F(DrawnFrameTest, AViewDrawsPlayersBulletsThenTheStage) {
  // The shooter's script adds three bullets when its parameter 4 is 1.
  rond::Engine& e = start(u"shooter");
  for (int32_t slot = 0; slot < 2; ++slot) {
    rond::Player& player = *e.player(slot);
    player.setAnimation(player.loadGeometry(u"body")->defaultEntry);
  }
  e.player(0)->parameters.at(4).value = 1;
  e.runFrame(Engine::FrameDraw::Skip);
  ASSERT_EQ(e.player(0)->parameters.at(1).value, 3) << "bullets added";

  // The model draws of a drawn frame by their vertex counts: 3 a body or a bullet ("m"), 9 the
  // three bullets of one model drawn together ("b"), 4 the stage's floor ("s").
  d3d9::IDirect3DDevice9& d3d = *system().device().GetDevice();
  auto frameDraws = [&] {
    d3d.callLog().clear();
    d3d.callLog().setEnabled(true);
    e.runFrame(Engine::FrameDraw::Draw);
    d3d.callLog().setEnabled(false);
    std::string draws;
    for (const d3d9::CallRecord& r : d3d.callLog().records()) {
      const std::string name = r.name;
      uint64_t vertices = 0;
      if (name == "DrawIndexedPrimitive") vertices = r.args[3];
      if (name == "DrawIndexedPrimitiveUP") vertices = r.args[2];
      if (vertices == 3) draws += 'm';
      if (vertices == 9) draws += 'b';
      if (vertices == 4) draws += 's';
    }
    return draws;
  };
  // Per view: the two players, the three bullets, then the stage under its fog; the bullets in
  // one draw, or one draw each when the renderer does not merge them.
  EXPECT_EQ(frameDraws(), "mmbsmmbs");
  system().renderer()->SetDrawMerging(false);
  EXPECT_EQ(frameDraws(), "mmmmmsmmmmms");
  for (const auto& m : LogCapture::messages()) EXPECT_NE(m.level, OMB_LOG_ERROR) << m.text.size();
}

// The bullets' draw gives the renderer the light once, before the first bullet it draws, as
// each object's draw gives it: normalised, (0, 3, 4) as (0, 0.6, 0.8). A hidden first bullet
// does not stop it, and with every bullet hidden the renderer's light stays as it was.
TEST_F(DrawnFrameTest, BulletsAreDrawnUnderTheLightGivenBeforeTheFirstDrawn) {
  rond::Engine& e = start(u"shooter");
  e.player(0)->parameters.at(4).value = 1;
  e.runFrame(Engine::FrameDraw::Skip);
  std::vector<rond::Bullet*> drawn;
  for (rond::Bullet* b = e.bullets().live(0).front(); b != nullptr;
       b = rond::BulletManager::LiveList::next(b)) {
    drawn.push_back(b);
  }
  ASSERT_EQ(drawn.size(), 3u);
  L3DRenderer& renderer = *system().renderer();
  const float light[3] = {0.0f, 3.0f, 4.0f};
  const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float offset[4] = {};
  const float across[3] = {1.0f, 0.0f, 0.0f};
  struct Case {
    uint32_t hidden;  // bit k: bullet k hidden
    float x, y, z;    // the renderer's light after the draw
  };
  const Case cases[] = {{0, 0.0f, 0.6f, 0.8f}, {3, 0.0f, 0.6f, 0.8f}, {7, 1.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden);
    for (size_t k = 0; k < drawn.size(); ++k) {
      drawn[k]->flags = (c.hidden >> k) & 1 ? rond::kObjectHidden : 0u;
    }
    renderer.SetLightDirection(across);
    e.bullets().draw(light, colour, offset);
    EXPECT_FLOAT_EQ(renderer.GetLightDirection()[0], c.x);
    EXPECT_FLOAT_EQ(renderer.GetLightDirection()[1], c.y);
    EXPECT_FLOAT_EQ(renderer.GetLightDirection()[2], c.z);
  }
}

TEST_F(DrawnFrameTest, EffectsAreDrawnFarthestFirst) {
  // Two effects on the line both cameras look along, the far one started first: drawn in the
  // order they were started (newest first) the near one would come first.
  addSystemEffects(*m_pack);
  rond::Engine& e = start(u"fighter");
  L3DEffectManager& effects = *e.effectManager();
  const dbtl::rcptr<L3D_EFFECT_DATA> data = effects.GetFirstData();
  ASSERT_TRUE(bool(data));
  for (float z : {20.0f, 3.0f}) {
    effects.Play(data, 0, 0, -1, LVec3{0.0f, 1.0f, z}, kQuatIdentity, LVec3{1.0f, 1.0f, 1.0f}, {},
                 nullptr, nullptr, nullptr, nullptr);
  }
  QuadDistances drawn;
  effects.SetDrawObserver(&drawn);
  e.runFrame(Engine::FrameDraw::Draw);
  effects.SetDrawObserver(nullptr);
  // One batch of both quads per view.
  ASSERT_EQ(drawn.batches.size(), 2u);
  for (const std::vector<float>& batch : drawn.batches) {
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_GT(batch[0], batch[1]);
  }
}

TEST_F(DrawnFrameTest, APlayersModelsSearchThePlayersSoundGroups) {
  // With sound, the groups of the lists are loaded; every group the lists name exists.
  for (const char* group : {"systemCommon", "systemarena01", "stagearena01", "systemfighter",
                            "playerfighterCommon", "playerfighterfighter", "playerfighterVoice"}) {
    m_pack->Add(std::string("se/") + group + ".prp", text("# no sounds\n"));
  }
  system().GetSoundManager().Create(system().mainWindow()->window->handle());
  system().resetRenderer();
  ASSERT_NE(system().seManager(), nullptr);
  rond::Engine& e = start(u"fighter");
  rond::Geometry* body = e.player(0)->loadGeometry(u"body");
  ASSERT_NE(body, nullptr);
  const LSeGroupList& groups = body->model.instance->seGroups;
  std::vector<std::pair<std::string, uint32_t>> seen;
  for (uint32_t i = 0; i < groups.count; ++i) {
    seen.emplace_back(groups.groups[i]->name, groups.groups[i]->type);
  }
  const std::vector<std::pair<std::string, uint32_t>> expected = {{"se/systemCommon", 1},
                                                                  {"se/systemfighter", 1},
                                                                  {"se/playerfighterCommon", 1},
                                                                  {"se/playerfighterfighter", 1},
                                                                  {"se/playerfighterVoice", 2}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
