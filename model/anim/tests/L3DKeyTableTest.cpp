#include "model/anim/L3DKeyTable.h"

#include "foundation/math/DetMath.h"
#include "model/L3DAnimData.h"
#include "model/anim/L3DAnimInstance.h"
#include "model/object/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCubic = L3D_ANIMKEY_CUBIC;
constexpr uint32_t kHidden = L3D_ANIMKEY_HIDDEN;

modelfile::Key turn(uint32_t frame, uint32_t flags, float x, float angle, float scale = 1.0f) {
  modelfile::Key k;
  k.frame = frame;
  k.flags = flags;
  k.values[0] = x;
  k.values[1] = 0.25f * x;
  k.values[3] = 0.6f * detmath::sin(angle / 2);
  k.values[5] = 0.8f * detmath::sin(angle / 2);
  k.values[6] = detmath::cos(angle / 2);
  k.values[7] = k.values[8] = k.values[9] = scale;
  return k;
}

// The body model: a cubic root that starts from the rest key and loops from frame 30, a linear
// hip that hides on its first key, a short cubic head.
modelfile::Model walk() {
  modelfile::Model m = objtest::bodyModel();
  m.groups[0].entries[0].pivot = {0.5f, -1.0f, 0.25f};
  m.anims = {objtest::anim(
      "normal", 90, 30,
      {objtest::motion(1, 0,
                       {turn(6, kCubic, 1.0f, 0.4f), turn(40, kCubic, -2.0f, 2.9f, 1.5f),
                        turn(75, kCubic, 0.5f, -1.2f)}),
       objtest::motion(1, 1, {turn(0, kHidden, 1.0f, 0.4f), turn(50, 0, 3.0f, 5.0f, 0.5f)}),
       objtest::motion(1, 2, {turn(0, kCubic, 0.0f, 1.0f), turn(17, kCubic, 0.25f, -1.0f)})})};
  return m;
}

// A chain of bones with pivots, each keyed cubically with its own turns, in a part hung from
// the first part's second bone with a pivot of its own.
modelfile::Model chain() {
  constexpr uint32_t kBones = 6;
  modelfile::Model m = objtest::bodyModel();
  modelfile::Bone tail = modelfile::bone("t" + std::to_string(kBones - 1));
  tail.pivot = {0.0f, 1.0f, 0.0f};
  for (uint32_t b = kBones - 1; b-- > 0;) {
    modelfile::Bone link = modelfile::bone("t" + std::to_string(b), {tail});
    link.pivot = {0.1f * static_cast<float>(b), 1.0f, 0.0f};
    tail = link;
  }
  m.parts.push_back(modelfile::partWithBones("tail", {tail}));
  modelfile::GroupEntry hung;
  hung.part = 2;
  hung.parentPart = 1;
  hung.parentBone = 2;
  hung.pivot = {0.0f, 2.0f, -0.5f};
  m.groups[0].entries.push_back(hung);
  std::vector<modelfile::Motion> motions = {
      objtest::motion(1, 0, {turn(0, 0, 0.0f, 0.0f), turn(20, 0, 1.0f, 0.3f)}),
      objtest::motion(1, 1), objtest::motion(1, 2)};
  for (uint32_t b = 0; b <= kBones; ++b) {
    const float a = 0.2f * static_cast<float>(b + 1);
    motions.push_back(objtest::motion(2, b,
                                      {turn(0, kCubic, 0.0f, 0.0f), turn(20, kCubic, 1.0f, a),
                                       turn(40, kCubic, -1.0f, -a), turn(60, kCubic, 0.0f, 0.0f)}));
  }
  m.anims = {objtest::anim("normal", 60, 0, motions)};
  return m;
}

dbtl::rcptr<L3DObjectInstance> start(const dbtl::rcptr<L3DObjectData>& data, int lead,
                                     bool dropPoses) {
  auto inst = objtest::instance(data);
  inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
  if (dropPoses) {
    for (L3D_ANIMINST_MOT& m : inst->anims[0]->motions) m.poses.reset();
  }
  for (int f = 0; f < lead; ++f) inst->ForwardAnimFrame();
  return inst;
}

// Every transform of every part: the root, then the bones each before its children.
std::vector<const L3D_PARTINST_TRANSFORM*> transforms(L3DObjectInstance& inst) {
  std::vector<const L3D_PARTINST_TRANSFORM*> out;
  auto walk = [&](auto& self, const dbtl::rcptr<L3D_PARTINST_BONE>& level, uint32_t count) -> void {
    for (uint32_t i = 0; i < count; ++i) {
      out.push_back(&level[i].transform);
      self(self, level[i].children, level[i].childCount);
    }
  };
  for (auto it = inst.parts.Begin(); it != inst.parts.End(); it = dbtl::DListBase::Next(it)) {
    L3DPartInstance& part = *dbtl::DList<L3DPartInstance>::Get(it);
    out.push_back(&part.root);
    walk(walk, part.bones, part.boneCount);
  }
  return out;
}

bool sameBits(const float* a, const float* b, size_t count) {
  return std::memcmp(a, b, count * sizeof(float)) == 0;
}

// Every transform of inst agrees bit for bit with the one of reference.
void expectSamePoses(L3DObjectInstance& inst, L3DObjectInstance& reference, int frame) {
  const std::vector<const L3D_PARTINST_TRANSFORM*> a = transforms(inst);
  const std::vector<const L3D_PARTINST_TRANSFORM*> b = transforms(reference);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const L3D_PARTINST_TRANSFORM& t = *a[i];
    const L3D_PARTINST_TRANSFORM& r = *b[i];
    ASSERT_TRUE(sameBits(&t.world().m[0][0], &r.world().m[0][0], 16))
        << "frame " << frame << " transform " << i;
    ASSERT_TRUE(sameBits(&t.localMatrix().m[0][0], &r.localMatrix().m[0][0], 16))
        << "frame " << frame << " transform " << i;
    ASSERT_TRUE(sameBits(t.localPosition, r.localPosition, 3));
    ASSERT_TRUE(sameBits(t.localRotation(), r.localRotation(), 4));
    ASSERT_TRUE(sameBits(t.localScale(), r.localScale(), 3));
    ASSERT_TRUE(sameBits(t.position, r.position, 3));
    ASSERT_TRUE(sameBits(t.rotation, r.rotation, 4));
    ASSERT_EQ(t.keyFlags, r.keyFlags);
  }
}

}  // namespace

// A table is shared only with one that gives the same poses and moves the cursor the same way.
TEST(KeyTable, IsSharedOnlyWhenBitIdentical) {
  L3DKeyTable table;
  table.keys.resize(2);
  for (uint32_t i = 0; i < 2; ++i) {
    L3D_ANIMINST_KEY& k = table.keys[i];
    k.frames = 10 + i;
    k.flags = kCubic;
    k.position[3][0] = 1.0f + static_cast<float>(i);
    k.scale[3][0] = k.scale[3][1] = k.scale[3][2] = 1.0f;
    k.q0 = k.q1 = k.q2 = k.q3 = kQuatIdentity;
    l3dSetKeyArcs(k);
  }
  table.baseMatrix.SetTranslation(-1.0f, 0.0f, 0.0f);

  struct Case {
    const char* name;
    std::function<void(L3DKeyTable&)> change;
    bool shared;
  };
  const Case cases[] = {
      {"the same table", [](L3DKeyTable&) {}, true},
      {"another pivot", [](L3DKeyTable& t) { t.baseMatrix.m[3][0] = -2.0f; }, false},
      {"another frame count", [](L3DKeyTable& t) { t.keys[1].frames = 12; }, false},
      {"linear instead of cubic", [](L3DKeyTable& t) { t.keys[0].flags = 0; }, false},
      {"hidden", [](L3DKeyTable& t) { t.keys[0].flags |= kHidden; }, false},
      {"a scale row", [](L3DKeyTable& t) { t.keys[1].scale[0][2] = 0.5f; }, false},
      {"-0 for 0 in a position row", [](L3DKeyTable& t) { t.keys[0].position[2][1] = -0.0f; },
       false},
      {"a control rotation", [](L3DKeyTable& t) { t.keys[1].q1.w = -1.0f; }, false},
      {"one key fewer", [](L3DKeyTable& t) { t.keys.pop_back(); }, false},
      {"another loop key", [](L3DKeyTable& t) { t.loopKeyIndex = 1; }, false},
  };
  for (const Case& c : cases) {
    std::weak_ptr<const L3DKeyTable> slot;
    const std::shared_ptr<const L3DKeyTable> first =
        l3dSharedKeyTable(slot, std::make_shared<L3DKeyTable>(table));
    auto other = std::make_shared<L3DKeyTable>(table);
    c.change(*other);
    const std::shared_ptr<const L3DKeyTable> second = l3dSharedKeyTable(slot, other);
    EXPECT_EQ(first == second, c.shared) << c.name;
    // The slot names the latest table, so a third instance finds the one just built.
    EXPECT_EQ(slot.lock(), second) << c.name;
  }
}

// The instances of a model, each on its own frame, step over one table per motion; every pose
// must be the one an instance of a model of its own (its tables built for it alone) computes,
// with the shared poses and without them.
TEST(KeyTable, SharedTablesGiveThePosesOfPrivateOnes) {
  struct Case {
    const char* name;
    modelfile::Model model;
    int frames;
  };
  const Case cases[] = {{"walk", walk(), 200}, {"chain", chain(), 130}};
  const int leads[] = {0, 7, 45};
  for (const Case& c : cases) {
    for (const bool dropPoses : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (dropPoses ? ", poses dropped" : ", poses shared"));
      const std::vector<uint8_t> bytes = modelfile::write(c.model);
      dbtl::rcptr<L3DObjectData> data = loadBytes(bytes);
      std::vector<dbtl::rcptr<L3DObjectInstance>> shared, own;
      for (const int lead : leads) {
        shared.push_back(start(data, lead, dropPoses));
        own.push_back(start(loadBytes(bytes), lead, true));
      }
      const std::vector<L3D_ANIMINST_MOT>& first = shared[0]->anims[0]->motions;
      size_t keyed = 0;
      for (size_t i = 0; i < shared.size(); ++i) {
        const std::vector<L3D_ANIMINST_MOT>& motions = shared[i]->anims[0]->motions;
        const std::vector<L3D_ANIMINST_MOT>& private_ = own[i]->anims[0]->motions;
        ASSERT_EQ(motions.size(), first.size());
        ASSERT_EQ(private_.size(), first.size());
        for (size_t m = 0; m < motions.size(); ++m) {
          EXPECT_EQ(motions[m].keys, first[m].keys) << "instance " << i << " motion " << m;
          if (first[m].keys) {
            EXPECT_NE(private_[m].keys, first[m].keys) << "motion " << m;
          }
          keyed += first[m].keys ? 1 : 0;
        }
      }
      EXPECT_GE(keyed, 3u * shared.size());
      for (int f = 0; f < c.frames; ++f) {
        for (size_t i = 0; i < shared.size(); ++i) {
          shared[i]->ForwardAnimFrame();
          own[i]->ForwardAnimFrame();
          expectSamePoses(*shared[i], *own[i], f);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// A table lives while an instance steps over it: the instance that built it may be released and
// the model's handle dropped, and the others play on; a model loaded again builds its own.
TEST(KeyTable, OutlivesTheInstanceThatBuiltItAndTheModelHandle) {
  const std::vector<uint8_t> bytes = modelfile::write(chain());
  dbtl::rcptr<L3DObjectData> data = loadBytes(bytes);
  auto builder = start(data, 0, true);
  auto player = start(data, 0, true);
  auto reference = start(loadBytes(bytes), 0, true);
  std::vector<std::weak_ptr<const L3DKeyTable>> tables;
  for (const L3D_ANIMINST_MOT& m : builder->anims[0]->motions) {
    if (m.keys) tables.push_back(m.keys);
  }
  ASSERT_FALSE(tables.empty());

  builder->Release();
  builder.Reset();
  data.Reset();
  for (const std::weak_ptr<const L3DKeyTable>& table : tables) EXPECT_FALSE(table.expired());
  for (int f = 0; f < 25; ++f) {
    player->ForwardAnimFrame();
    reference->ForwardAnimFrame();
    expectSamePoses(*player, *reference, f);
    if (HasFatalFailure()) return;
  }

  auto reloaded = start(loadBytes(bytes), 25, true);
  for (const L3D_ANIMINST_MOT& m : reloaded->anims[0]->motions) {
    for (const std::weak_ptr<const L3DKeyTable>& table : tables) {
      EXPECT_NE(m.keys, table.lock());
    }
  }
  player->Release();
  player.Reset();
  for (int f = 25; f < 90; ++f) {
    reloaded->ForwardAnimFrame();
    reference->ForwardAnimFrame();
    expectSamePoses(*reloaded, *reference, f);
    if (HasFatalFailure()) return;
  }
}
