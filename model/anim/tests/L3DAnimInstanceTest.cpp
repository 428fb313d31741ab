#include "model/anim/L3DAnimInstance.h"

#include "model/object/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using objtest::key;
using objtest::motion;

namespace {

// The body model with one animation: the root gets keys, hip and head none.
dbtl::rcptr<L3DObjectData> modelWithRootKeys(std::vector<modelfile::Key> keys, uint32_t end,
                                             uint32_t loop) {
  modelfile::Model m = objtest::bodyModel();
  m.anims = {
      objtest::anim("a", end, loop, {motion(1, 0, std::move(keys)), motion(1, 1), motion(1, 2)})};
  return loadModel(m);
}

const L3D_ANIMINST_MOT& rootMotion(L3DObjectInstance& inst) {
  auto a = inst.CreateAnim("a");
  for (const L3D_ANIMINST_MOT& m : a->motions) {
    if (!m.boneInstance) return m;
  }
  ADD_FAILURE() << "no root motion";
  return a->motions.front();
}

struct KeyTableCase {
  const char* name;
  std::vector<uint32_t> frames;
  uint32_t end, loop;
  std::vector<uint32_t> keyFrames;  // frames of each run-time key
  uint32_t loopKeyIndex;
};

TEST(AnimInstance, KeyTables) {
  const KeyTableCase cases[] = {
      // The last key runs towards a copy of the key at 10 placed at 30.
      {"loop to the start", {0, 10, 20}, 20, 0, {10, 10, 10}, 1},
      // A rest key at frame 0 leads to the first key.
      {"rest key", {5, 15}, 15, 0, {5, 10, 5}, 1},
      // No key after the loop frame: the last key holds towards a copy of itself 60 later.
      {"hold at the end", {0, 10}, 10, 10, {10, 60}, 1},
      // Two keys at one frame: the interval runs to the end frame.
      {"equal frames", {0, 4, 4}, 12, 12, {4, 8, 68}, 2},
      // ... and lasts 1 frame when they stand on the end frame; the tail key is at 4 + 60.
      {"equal frames at the end", {0, 4, 4}, 4, 4, {4, 1, 60}, 2},
      // Past the end frame 12 the interval is 12 - 20, wrapped; the tails are copies of the
      // keys at 20 (the first after the loop frame 12) and of the one after it, both at
      // 20 + (12 - 12) = 20, so the last interval is of 0 frames and wraps the same way.
      {"equal frames past the end", {0, 20, 20}, 12, 12, {20, 0xFFFFFFF8u, 0xFFFFFFF8u}, 1},
      // Keys out of order: 10 to 5 wraps to 2^32 - 5 frames. The tails copy the key at 10 (the
      // first after loop frame 0) to 10 + 10 = 20 and the one after it, at 5, to 5 + 10 = 15.
      {"keys out of order", {0, 10, 5}, 10, 0, {10, 0xFFFFFFFBu, 15}, 1},
  };
  for (const KeyTableCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<modelfile::Key> keys;
    for (uint32_t f : c.frames) keys.push_back(key(f, static_cast<float>(f)));
    auto inst = objtest::instance(modelWithRootKeys(keys, c.end, c.loop));
    const L3D_ANIMINST_MOT& m = rootMotion(*inst);
    ASSERT_NE(m.keys, nullptr);
    std::vector<uint32_t> frames;
    for (const L3D_ANIMINST_KEY& k : m.keys->keys) frames.push_back(k.frames);
    EXPECT_EQ(frames, c.keyFrames);
    EXPECT_EQ(m.keys->loopKeyIndex, c.loopKeyIndex);
    inst->SetAnim(inst->CreateAnim("a"), L3DObjectInstance::Restart::Yes);
    inst->ResetAnimFrame();
    for (int f = 0; f < 40; ++f) inst->ForwardAnimFrame();
  }
}

TEST(AnimInstance, RestKeyStartsFromTheIdentity) {
  auto inst = objtest::instance(modelWithRootKeys({key(5, 3.0f), key(15, 6.0f)}, 15, 0));
  const L3D_ANIMINST_MOT& m = rootMotion(*inst);
  ASSERT_EQ(m.keyCount(), 3u);
  const L3D_ANIMINST_KEY& rest = m.keys->keys[0];
  EXPECT_EQ(rest.position[0][0], 0.0f);
  EXPECT_EQ(rest.position[1][0], 3.0f);
  EXPECT_EQ(rest.q0.w, 1.0f);
  EXPECT_EQ(rest.scale[0][0], 1.0f);
}

TEST(AnimInstance, CollinearCubicKeysHaveNoHigherTerms) {
  std::vector<modelfile::Key> keys;
  for (uint32_t f : {0u, 10u, 20u, 30u, 40u})
    keys.push_back(key(f, static_cast<float>(f) * 2, L3D_ANIMKEY_CUBIC));
  auto inst = objtest::instance(modelWithRootKeys(keys, 40, 0));
  const L3D_ANIMINST_MOT& m = rootMotion(*inst);
  ASSERT_EQ(m.keyCount(), 5u);
  for (uint32_t i : {1u, 2u}) {
    const L3D_ANIMINST_KEY& k = m.keys->keys[i];
    EXPECT_NEAR(k.position[0][0], 0.0f, 1e-4f) << i;
    EXPECT_NEAR(k.position[1][0], 0.0f, 1e-4f) << i;
    EXPECT_NEAR(k.position[2][0], 20.0f, 1e-4f) << i;
  }
}

TEST(AnimInstance, MotionsWithoutKeysMorphsOrBindingsTakeNoSlot) {
  auto inst = objtest::instance(modelWithRootKeys({key(0), key(10)}, 10, 0));
  EXPECT_EQ(inst->CreateAnim("a")->motionCount(), 1u);
}

TEST(AnimInstance, MorphItemsAndLoopIndex) {
  modelfile::Model m = objtest::bodyModel();
  modelfile::Map map;
  map.name = "smile";
  m.parts[0].morphMaps = {map, map};
  modelfile::Motion root = motion(1, 0);
  root.morphGroups = {{"g", {{0, 1}, {10, 2}}}};
  m.anims = {objtest::anim("a", 20, 0, {root, motion(1, 1), motion(1, 2)})};
  auto inst = objtest::instance(loadModel(m));
  const L3D_ANIMINST_MOT& mot = rootMotion(*inst);
  ASSERT_EQ(mot.morphGroups.size(), 1u);
  const L3D_ANIMINST_MORPHGROUP& g = mot.morphGroups[0];
  ASSERT_EQ(g.itemCount(), 2u);
  EXPECT_EQ(g.items[0].frames, 0u);
  EXPECT_EQ(g.items[0].morphMap.Get(), &objtest::part(*inst).mmaps[0]);
  EXPECT_EQ(g.items[1].frames, 9u);
  EXPECT_EQ(g.items[1].morphMap.Get(), &objtest::part(*inst).mmaps[1]);
  EXPECT_EQ(g.loopIndex, 2u);
}

// Tables that stored files may hold are built as they are: the frame counts wrap in 32 bits and
// the animation still plays.
TEST(AnimInstance, WrappedFrameCountsAreKept) {
  // Loop frame 18 past the end frame 15: the first key after the loop frame is the one at 20;
  // the tails go to 20 + (15 - 18) = 17 and 20 + 2 * (15 - 18) = 14, so the last key's count
  // wraps to 17 - 20 = 2^32 - 3.
  auto inst = objtest::instance(modelWithRootKeys({key(0), key(10), key(20)}, 15, 18));
  const L3D_ANIMINST_MOT& keyed = rootMotion(*inst);
  ASSERT_NE(keyed.keys, nullptr);
  std::vector<uint32_t> frames;
  for (const L3D_ANIMINST_KEY& k : keyed.keys->keys) frames.push_back(k.frames);
  EXPECT_EQ(frames, (std::vector<uint32_t>{10, 10, 0xFFFFFFFDu}));
  EXPECT_EQ(keyed.keys->loopKeyIndex, 2u);
  inst->SetAnim(inst->CreateAnim("a"), L3DObjectInstance::Restart::Yes);
  inst->ResetAnimFrame();
  for (int f = 0; f < 30; ++f) inst->ForwardAnimFrame();

  // Two morphs at frame 10: the second takes 10 - 10 - 1 = 2^32 - 1 frames. The first morph after
  // loop frame 0 is the one at 10 and not the last, so a wrap item towards its map follows,
  // 10 + 20 - 10 - 0 - 1 = 19 frames, and the loop goes on after the morphs before it.
  modelfile::Model m = objtest::bodyModel();
  modelfile::Map map;
  map.name = "smile";
  m.parts[0].morphMaps = {map, map};
  modelfile::Motion root = motion(1, 0);
  root.morphGroups = {{"g", {{0, 1}, {10, 2}, {10, 1}}}};
  m.anims = {objtest::anim("a", 20, 0, {root, motion(1, 1), motion(1, 2)})};
  auto morphed = objtest::instance(loadModel(m));
  const L3D_ANIMINST_MOT& mot = rootMotion(*morphed);
  ASSERT_EQ(mot.morphGroups.size(), 1u);
  const L3D_ANIMINST_MORPHGROUP& g = mot.morphGroups[0];
  ASSERT_EQ(g.itemCount(), 4u);
  const L3D_PARTINST_MMAP* maps = &objtest::part(*morphed).mmaps[0];
  const struct {
    uint32_t frames;
    const L3D_PARTINST_MMAP* map;
  } items[] = {{0, &maps[0]}, {9, &maps[1]}, {0xFFFFFFFFu, &maps[0]}, {19, &maps[1]}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g.items[i].frames, items[i].frames) << i;
    EXPECT_EQ(g.items[i].morphMap.Get(), items[i].map) << i;
  }
  EXPECT_EQ(g.loopIndex, 2u);
  morphed->SetAnim(morphed->CreateAnim("a"), L3DObjectInstance::Restart::Yes);
  morphed->ResetAnimFrame();
  for (int f = 0; f < 30; ++f) morphed->ForwardAnimFrame();
}

TEST(AnimInstance, AnAnimationWithoutAPartGroupIsRefusedWhenAPartNeedsIt) {
  modelfile::Model m = objtest::bodyModel();
  m.anims = {
      objtest::anim("a", 10, 0, {motion(1, 0, {key(0), key(10)}), motion(1, 1), motion(1, 2)})};
  m.anims[0].group = 0;
  auto inst = objtest::instance(loadModel(m));
  LerrCapture capture;
  const std::u16string text = capture.FatalText([&] { inst->CreateAnim("a"); });
  EXPECT_NE(std::string(text.begin(), text.end()).find("has no part group"), std::string::npos);

  // Without parts nothing is looked up in the group: the animation plays its events.
  RecordingEffects effects;
  effects.system = l3dNewObject<L3D_EFFECT_DATA>();
  modelfile::Model bare;
  bare.anims = {objtest::anim("a", 10, 0, {})};
  bare.anims[0].group = 0;
  bare.anims[0].records.events = {objtest::effect(0, 7)};
  auto plain = objtest::instance(loadModel(bare), &effects);
  plain->SetAnim(plain->CreateAnim("a"), L3DObjectInstance::Restart::Yes);
  plain->ResetAnimFrame();
  plain->ForwardAnimFrame();
  ASSERT_EQ(effects.plays.size(), 1u);
  EXPECT_EQ(effects.plays[0].number, 7u);
}

}  // namespace
