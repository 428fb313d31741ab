// The draw mode of the map's layers: layer 0 leaves its blended meshes to the depth-sorted list
// when any Z-sort bit of the pass is set and draws them at once otherwise; the further layers
// always draw them at once. The valley's meadow is given a model whose one mesh is blended (a
// shader of a kind that does not set the map's own sort bit) as layer 0 and as layer 1.

#include "engines/vell/map/Map.h"
#include "engines/vell/tests/FieldDeviceFixture.h"
#include "testsupport/ModelFileBuilder.h"
#include "testsupport/ModelSample.h"

#include <string>
#include <vector>

namespace {

using Step = vell::Engine::DrawStep;

std::vector<uint8_t> blendedModel() {
  modelfile::Model m = modelfile::untexturedModel("start");
  m.records.shaders[0].kind = 0;   // not a sorted kind: the map's update sets no bit
  m.records.shaders[0].blend = 1;  // but blended: not drawn with the opaque meshes
  return modelfile::scrambled(modelfile::write(m));
}

struct Case {
  const char* name;
  bool mapMode;
  uint32_t flags;
  uint32_t sortedByMap;  // meshes the map's draw leaves in the depth-sorted list
};

class MapLayerDrawTest : public fieldtest::FieldDeviceTest,
                         public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    bringUpValley();
    pack->Add("valley/map/meadow/meadow.dgo", blendedModel());
    pack->Add("valley/map/meadow/meadow_layer0.dgo", blendedModel());
    start(u"valley");
    for (int frame = 0; frame < 5; ++frame) engine->runFrame(Engine::FrameDraw::Skip);
  }
};

TEST_P(MapLayerDrawTest, LayerZeroSortsItsBlendedMeshesOnlyWhenThePassHasASortBit) {
  const Case c = GetParam();
  vell::Map* map = engine->map();
  ASSERT_NE(map, nullptr);
  ASSERT_TRUE(map->layers[0].present());
  ASSERT_TRUE(map->layers[1].present()) << "the meadow's second layer";
  map->setShow(true);
  L3DZsdList& zsd = system->renderer()->GetZsd();
  uint32_t before = 0;
  uint32_t after = 0;
  bool drawn = false;
  engine->setDrawWatcher([&](Step step) {
    if (drawn) return;
    if (step == Step::Map) before = zsd.GetGroupCount();
    if (step == Step::FirstObjects) {
      after = zsd.GetGroupCount();
      drawn = true;
    }
  });
  engine->camera()->camera.mapMode = c.mapMode;
  engine->addFrameFlags(c.flags);
  ASSERT_EQ(engine->frameFlags(), c.flags) << "no sort bit of the valley's own frames";
  engine->drawScene();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(after - before, c.sortedByMap);
  EXPECT_TRUE(errors().empty()) << errors().front();
}

INSTANTIATE_TEST_SUITE_P(
    Passes, MapLayerDrawTest,
    ::testing::Values(Case{"NothingSorted", false, 0, 0},
                      Case{"ObjectSorted", false, vell::Engine::kObjectSortBit, 1},
                      Case{"MapModeMapSorted", true,
                           vell::Engine::kMapSortBit | vell::Engine::kObjectSortBit, 1},
                      // The map camera's pass keeps only the map's bit: nothing sorted there.
                      Case{"MapModeObjectSorted", true, vell::Engine::kObjectSortBit, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
