// The map and the engine's post effect: the valley on a System set up from a configured screen,
// as the game brings it up, so that the engine has a post effect. The map takes its water
// surface as the post effect's mesh, and a map reset clears what the post effect had
// registered.

#include "engines/vell/map/Map.h"
#include "engines/vell/tests/FieldDeviceFixture.h"
#include "render/post/PostEffect.h"

#include <filesystem>

namespace {

class MapPostEffectTest : public fieldtest::FieldDeviceTest {
 protected:
  // The valley's files with a water surface for the meadow ("_water", and the plain "_waterC"
  // model that only serves without a post effect), on a System made by its own set-up.
  void SetUp() override {
    const std::string built =
        std::filesystem::path(TEST_VALLEY_ARCHIVE).parent_path().string() + "/valley";
    pack->Add("sys/posteffect/noise.bmp", readFileBytes(built + "/valley/sys/mark.bmp"));
    const std::vector<uint8_t> surface = readFileBytes(built + "/valley/map/meadow/meadow.dgo");
    pack->Add("valley/map/meadow/meadow_water.dgo", surface);
    pack->Add("valley/map/meadow/meadow_waterc.dgo", surface);
    bringUpValley(HostWindow::Full);
  }
};

TEST_F(MapPostEffectTest, TheWaterSurfaceIsThePostEffectsMeshAndGoesWithTheMap) {
  start(u"valley");
  PostEffect* post = engine->postEffect();
  ASSERT_NE(post, nullptr) << "the configured screen gives the engine a post effect";
  vell::Map* map = engine->resetMap(u"meadow", u"meadow");
  EXPECT_NE(map->waterMesh, nullptr);
  EXPECT_FALSE(map->water.present()) << "the plain model is not loaded beside the mesh";
  // Drawn through the post effect with a water record (nothing without one).
  ASSERT_NE(post->setWater(0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.0f, 1.0f, u"noise", 1, 1, 0,
                           0, u"noise", 1, 1, 0, 0),
            nullptr);
  engine->runFrame(Engine::FrameDraw::Draw);
  // The sanitizer configuration's leak check sees the mesh freed with the map.
  engine->releaseMap();
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(MapPostEffectTest, AMapResetClearsTheRegisteredEffectsAndTheWater) {
  start(u"valley");
  PostEffect* post = engine->postEffect();
  ASSERT_NE(post, nullptr);
  engine->resetMap(u"meadow", u"meadow");
  ASSERT_NE(post->addOverlayColor(1.0f, 0.5f, 0.25f, 0.5f), nullptr);
  ASSERT_NE(post->setZoomBlur(0.5f, 0.5f, 0.2f, 1.0f, 0.5f, 0, 10, 20), nullptr);
  ASSERT_NE(post->setWater(0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.0f, 1.0f, u"noise", 1, 1, 0,
                           0, u"noise", 1, 1, 0, 0),
            nullptr);
  engine->resetMap(u"meadow", u"meadow");
  EXPECT_EQ(post->firstEntry(), nullptr);
  EXPECT_EQ(post->zoomBlur(), nullptr);
  EXPECT_EQ(post->shimmer(), nullptr);
  EXPECT_EQ(post->water(), nullptr);
}

}  // namespace
