// The field engine's models and the System's effect manager: the valley on a System with a
// device, given effect files of its own and a model whose animation starts one effect of the
// engine's system effect data and one of the effect data beside the model. Objects and bullets
// take their instances from the model cache as this test does.

#include "engines/vell/ModelCache.h"
#include "engines/vell/tests/FieldDeviceFixture.h"
#include "model/effect/L3DEffectManager.h"
#include "model/effect/L3DEffectWork.h"
#include "testsupport/EffectFileBuilder.h"
#include "tools/eventwrite/EventWriter.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class ModelEffectsTest : public fieldtest::FieldDeviceTest {
 protected:
  void SetUp() override {
    bringUpValley();
    // One white texture, one image; effect 0: a billboard of it that follows its point and ends
    // when its key stops (root flags 3), looping at frame 200.
    effectfile::Prop prop;
    prop.textures = {0};
    prop.images.resize(1);
    effectfile::Data data;
    data.roots.resize(1);
    data.roots[0].flags = 3;
    data.roots[0].root.events = {{0, 3, {0, 0xFFFFFFFCu, 1}}, {200, 1, {1, 0xFFFFFFFFu}}};
    const std::string built =
        std::filesystem::path(TEST_VALLEY_ARCHIVE).parent_path().string() + "/valley";
    pack->Add("valley/effect/effdef.dat", Scrambled(effectfile::write(prop)));
    pack->Add("valley/effect/effdef0.bmp", readFileBytes(built + "/valley/sys/mark.bmp"));
    pack->Add("valley/effect/effdata.dat", Scrambled(effectfile::write(data)));
    pack->Add("valley/glow/effdata.dat", Scrambled(effectfile::write(data)));
    // "normal" starts effect 0 of the system effect data (event type 2) and effect 0 of the
    // model's own (type 3) in its first frame.
    modelfile::Model model = eventwrite::modelFromDescription(
        "part core\nsquare -0.1 -0.1 0.1 0.1 0\nanim normal 10 0\neffect normal 0 0 core\n");
    modelfile::Event own = model.anims[0].records.events[0];
    own.type = 3;
    model.anims[0].records.events.push_back(own);
    pack->Add("valley/glow/glow.dgo", modelfile::scrambled(modelfile::write(model)));
  }

  // The names of the effect data sets of the effects playing under the key, sorted.
  std::vector<std::string> playing(const void* key) const {
    std::vector<std::string> names;
    for (const L3D_EFFECT_WORKROOT* r = system->effectManager()->GetPlaying(); r != nullptr;
         r = r->next) {
      if (r->attach != nullptr && r->data != nullptr && keyed(r, key)) {
        names.push_back(r->data->name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  bool keyed(const L3D_EFFECT_WORKROOT* root, const void* key) const {
    const L3DEffectManager& effects = *system->effectManager();
    return root->keyIndex >= 0 && uint32_t(root->keyIndex) < effects.GetKeyCount() &&
           effects.GetKey(uint32_t(root->keyIndex)).key == key;
  }
};

TEST_F(ModelEffectsTest, AnimationEventsPlayTheSystemAndTheModelsEffectsUntilTheInstanceGoes) {
  start(u"valley");
  vell::ModelCache& cache = engine->modelCache();
  vell::CacheEntry* entry = cache.loadPlain(u"valley/glow/glow");
  ASSERT_NE(entry, nullptr);
  Da3dObject glow;
  vell::ModelCache::instantiate(glow, *entry);
  const void* key = glow.instance.Get();
  glow.instance->SetAnim(glow.instance->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
  glow.instance->ForwardAnimFrame();
  EXPECT_EQ(playing(key),
            (std::vector<std::string>{"valley/effect/effdata.dat", "valley/glow/effdata.dat"}));
  EXPECT_TRUE(errors().empty()) << errors().front();
  // Released, the instance takes its effects with it: nothing may go on following its blocks.
  glow.reset();
  EXPECT_TRUE(playing(key).empty());
  EXPECT_EQ(system->effectManager()->GetPlaying(), nullptr);
  cache.release(entry);
}

}  // namespace
