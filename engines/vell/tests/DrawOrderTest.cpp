// The order of the field engine's draw steps on the valley (a map, a platform carrying a
// collision map at the front of the object list, other objects, decals): the collision-map
// objects before the map's decals, the other objects after them, then bullets, effects, water
// and the depth-sorted list; in map mode two passes with their own cameras and Z-sort bits.
// Where the effects reach the screen: at their step when the pass sorts nothing, else in the
// list of the normal camera's pass, built under that camera.

#include "engines/vell/tests/FieldDeviceFixture.h"
#include "model/anim/L3DAnimWorkers.h"
#include "model/effect/L3DEffectManager.h"
#include "render/L3DRenderer.h"
#include "testsupport/EffectFileBuilder.h"

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Step = vell::Engine::DrawStep;

class DrawOrderTest : public fieldtest::FieldDeviceTest {
 protected:
  void SetUp() override {
    bringUpValley();
    start(u"valley");
    for (int frame = 0; frame < 5; ++frame) engine->runFrame(Engine::FrameDraw::Skip);
    engine->setDrawWatcher([this](Step step) { steps.emplace_back(step, engine->drawFlags()); });
  }

  // The steps of one drawScene with these Z-sort bits in the frame's flags.
  std::vector<std::pair<Step, uint32_t>> drawWith(uint32_t flags) {
    steps.clear();
    engine->addFrameFlags(flags);
    engine->drawScene();
    return steps;
  }

  std::vector<std::pair<Step, uint32_t>> steps;
};

TEST_F(DrawOrderTest, NormalCameraDrawsCollisionMapObjectsThenDecalsThenTheRest) {
  // The platform loads a collision map: it leads the object list.
  ASSERT_NE(engine->objects(), nullptr);
  const std::vector<std::pair<Step, uint32_t>> expected = {
      // clang-format off
      {Step::View, 8},         {Step::Background, 8}, {Step::Map, 8},
      {Step::FirstObjects, 8}, {Step::Decals, 8},     {Step::RestObjects, 8},
      {Step::Bullets, 8},      {Step::Effects, 8},    {Step::Water, 8},
      {Step::SortedList, 8}};
  // clang-format on
  EXPECT_EQ(drawWith(8), expected);
}

TEST_F(DrawOrderTest, MapModeDrawsTheMapPassThenTheNormalPassWithTheirOwnSortBits) {
  engine->camera()->camera.mapMode = true;
  // Bits 0 (effects), 1 (map) and 3 (bullets): the map camera's pass sees only the map's bit,
  // the normal camera's pass all but it.
  const std::vector<std::pair<Step, uint32_t>> expected = {
      // clang-format off
      {Step::MapView, 2},     {Step::Background, 2},  {Step::Map, 2},
      {Step::FirstObjects, 2}, {Step::Decals, 2},     {Step::Water, 2},
      {Step::SortedList, 2},  {Step::View, 9},        {Step::RestObjects, 9},
      {Step::Bullets, 9},     {Step::Effects, 9},     {Step::SortedList, 9}};
  // clang-format on
  EXPECT_EQ(drawWith(1 | 2 | 8), expected);
}

TEST_F(DrawOrderTest, MapModeWithoutTheMapBitDrawsTheMapPassUnsorted) {
  engine->camera()->camera.mapMode = true;
  const std::vector<std::pair<Step, uint32_t>> drawn = drawWith(4);
  ASSERT_EQ(drawn.size(), 12u);
  EXPECT_EQ(drawn[3], std::make_pair(Step::FirstObjects, 0u));
  EXPECT_EQ(drawn[8], std::make_pair(Step::RestObjects, 4u));
}

// One billboard of the engine's system effect data before the camera. Its draws are recorded
// with the draw step that was running and the vertices' bytes, and compared with the effect
// manager's own draw under the normal camera. Two animation threads, so that a depth-sorted
// build is handed over (while the machine's load lets the pool share it): a build begun under
// the map camera, joined after the list is drawn, or made for a pass that sorts nothing shows.
struct EffectsCase {
  const char* name;
  bool mapMode;
  uint32_t flags;
  // The step whose draws show the effects; the depth-sorted list's is the last step (the
  // normal camera's list, in map mode too).
  Step drawnIn;
};

void PrintTo(const EffectsCase& c, std::ostream* os) { *os << c.name; }

class EffectsDrawOrderTest : public fieldtest::FieldDeviceTest,
                             public ::testing::WithParamInterface<EffectsCase> {
 protected:
  struct Draw {
    size_t step;  // the index of the step that was running
    std::vector<uint8_t> bytes;
  };

  class Recorder : public L3DEffectDrawObserver {
   public:
    void OnDraw(const L3D_EFFECT_BATCHKEY&, const L3D_RENDERER_VERTEX* vertices,
                uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) override {
      Draw d{*step, {}};
      const auto* p = reinterpret_cast<const uint8_t*>(vertices);
      d.bytes.assign(p, p + sizeof(L3D_RENDERER_VERTEX) * vertexCount);
      const auto* q = reinterpret_cast<const uint8_t*>(indices);
      d.bytes.insert(d.bytes.end(), q, q + sizeof(uint16_t) * indexCount);
      draws.push_back(std::move(d));
    }
    const size_t* step = nullptr;
    std::vector<Draw> draws;
  };

  void SetUp() override {
    bringUpValley();
    effectfile::Prop prop;
    prop.textures = {0};
    prop.images.resize(1);
    prop.images[0].blend = 1;  // added: no Z-sort bit of its own
    effectfile::Data data;
    data.roots.resize(1);
    // A billboard (model -4) from frame 0, ending at frame 200.
    data.roots[0].root.events = {{0, 3, {0, uint32_t(-4), 0}}, {200, 0, {}}};
    const std::string built =
        std::filesystem::path(TEST_VALLEY_ARCHIVE).parent_path().string() + "/valley";
    pack->Add("valley/effect/effdef.dat", Scrambled(effectfile::write(prop)));
    pack->Add("valley/effect/effdef0.bmp", readFileBytes(built + "/valley/sys/mark.bmp"));
    pack->Add("valley/effect/effdata.dat", Scrambled(effectfile::write(data)));
    start(u"valley");
    for (int frame = 0; frame < 5; ++frame) engine->runFrame(Engine::FrameDraw::Skip);
    l3dSetAnimThreads(2);
    effects = system->effectManager();
    ASSERT_NE(effects, nullptr);
    ASSERT_NE(engine->effectData(), nullptr);
    effects->Play(engine->effectData(), 0, 0, -1, LVec3{0.0f, 0.0f, 0.0f}, kQuatIdentity,
                  LVec3{1.0f, 1.0f, 1.0f}, {}, nullptr, nullptr, nullptr, nullptr);
    engine->runFrame(Engine::FrameDraw::Skip);
    ASSERT_EQ(engine->frameFlags(), 0u) << "no sort bit of the valley's own frames";
    // The effect 5 ahead of the normal camera, the map camera elsewhere.
    Camera& cam = engine->camera()->camera;
    cam.view.SetTranslation(0.0f, 0.0f, 5.0f);
    cam.mapView.SetTranslation(2.0f, -1.0f, 9.0f);
    recorder.step = &current;
    effects->SetDrawObserver(&recorder);
  }

  void TearDown() override {
    if (effects != nullptr) effects->SetDrawObserver(nullptr);
    l3dSetAnimThreads(0);
    FieldDeviceTest::TearDown();
  }

  L3DEffectManager* effects = nullptr;
  Recorder recorder;
  size_t current = 0;
};

TEST_P(EffectsDrawOrderTest, EffectsAreDrawnInTheirPassesStepUnderTheNormalCamera) {
  const EffectsCase c = GetParam();
  const bool sorted = c.drawnIn == Step::SortedList;
  L3DRenderer* renderer = system->renderer();
  const Camera& cam = engine->camera()->camera;
  // The manager's own draw under the normal camera.
  renderer->SetViewProjection(cam.view, cam.projection);
  effects->Draw(sorted);
  if (sorted) renderer->DrawZsd();
  std::vector<Draw> expected = std::move(recorder.draws);
  recorder.draws.clear();
  ASSERT_FALSE(expected.empty());

  std::vector<Step> steps;
  engine->setDrawWatcher([&](Step step) {
    current = steps.size();
    steps.push_back(step);
  });
  engine->camera()->camera.mapMode = c.mapMode;
  engine->addFrameFlags(c.flags);
  engine->drawScene();
  ASSERT_FALSE(steps.empty());
  ASSERT_EQ(recorder.draws.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Draw& d = recorder.draws[i];
    EXPECT_EQ(int(steps[d.step]), int(c.drawnIn)) << "draw " << i << " in step " << d.step;
    if (sorted) {
      EXPECT_EQ(d.step + 1, steps.size()) << "draw " << i;
    }
    EXPECT_TRUE(d.bytes == expected[i].bytes) << "draw " << i;
  }
  EXPECT_FALSE(renderer->ZsdAside());
  EXPECT_EQ(renderer->GetZsd().GetGroupCount(), 0u) << "the list is drawn whole";
  EXPECT_TRUE(errors().empty()) << errors().front();
}

INSTANTIATE_TEST_SUITE_P(
    Passes, EffectsDrawOrderTest,
    ::testing::Values(
        EffectsCase{"NothingSorted", false, 0, Step::Effects},
        EffectsCase{"BulletsSorted", false, vell::Engine::kBulletSortBit, Step::SortedList},
        // The map camera's pass sorts the map; the normal camera's the objects, and the effects.
        EffectsCase{"MapModeObjectsSorted", true,
                    vell::Engine::kMapSortBit | vell::Engine::kObjectSortBit, Step::SortedList},
        // The normal camera's pass sorts nothing: the effects are drawn at once.
        EffectsCase{"MapModeOnlyTheMapSorted", true, vell::Engine::kMapSortBit, Step::Effects}),
    [](const ::testing::TestParamInfo<EffectsCase>& info) { return std::string(info.param.name); });

}  // namespace
