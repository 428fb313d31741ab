#include "model/object/L3DObjectInstance.h"

#include "foundation/math/DetMath.h"
#include "foundation/math/LQuat.h"
#include "model/object/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using objtest::key;
using objtest::motion;

namespace {

// "walk" moves the root and the hip over 20 frames; "nod" moves only the head bone.
dbtl::rcptr<L3DObjectData> walkAndNod() {
  modelfile::Model m = objtest::bodyModel();
  m.anims = {objtest::anim("normal", 20, 0,
                           {motion(1, 0, {key(0, 0.0f), key(10, 10.0f), key(20, 0.0f)}),
                            motion(1, 1, {key(0, 0.0f), key(20, 5.0f)}), motion(1, 2)}),
             objtest::anim("nod", 8, 0,
                           {motion(1, 0), motion(1, 1), motion(1, 2, {key(0), key(8, 1.0f)})})};
  return loadModel(m);
}

void forward(L3DObjectInstance& inst, int frames) {
  for (int i = 0; i < frames; ++i) inst.ForwardAnimFrame();
}

TEST(ObjectInstance, CreateAnimFindsNamesWithoutCaseAndStopsOnAnUnknownOne) {
  auto inst = objtest::instance(walkAndNod());
  auto a = inst->CreateAnim("NORMAL");
  EXPECT_EQ(std::string(a->data->name.GetText()), "normal");
  EXPECT_EQ(inst->GetAnimInstance(a->data).Get(), a.Get());
  LerrCapture capture;
  const std::u16string text = capture.FatalText([&] { inst->CreateAnim("run"); });
  EXPECT_EQ(text,
            u"[L3DObjectInstance::CreateAnim] 指定されたアニメーション\"run\"が見つかりません");
}

TEST(ObjectInstance, RootFollowsItsKeysAndLoops) {
  auto inst = objtest::instance(walkAndNod());
  inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
  inst->ResetAnimFrame();
  std::vector<float> xs;
  for (int f = 0; f < 24; ++f) {
    inst->ForwardAnimFrame();
    xs.push_back(objtest::part(*inst).root.position[0]);
  }
  EXPECT_FLOAT_EQ(xs[0], 0.0f);
  EXPECT_FLOAT_EQ(xs[5], 5.0f);
  EXPECT_FLOAT_EQ(xs[10], 10.0f);
  EXPECT_FLOAT_EQ(xs[15], 5.0f);
  // Past frame 20 the motion runs on from the key at 10 placed at frame 30.
  EXPECT_FLOAT_EQ(xs[20], 0.0f);
  EXPECT_FLOAT_EQ(xs[23], 3.0f);
  // The first frame after a reset reports no movement.
  inst->ResetAnimFrame();
  inst->ForwardAnimFrame();
  EXPECT_EQ(objtest::part(*inst).root.deltaPosition[0], 0.0f);
  // The palette slot of the root holds its world matrix: with the pivot at the origin, its
  // translation is the root's position.
  EXPECT_EQ(objtest::part(*inst).palette[0].m[3][0], objtest::part(*inst).root.position[0]);
}

TEST(ObjectInstance, LayeredAnimationLeavesTheBodysCursorAlone) {
  auto inst = objtest::instance(walkAndNod());
  inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
  forward(*inst, 7);
  const L3D_PARTINST_TRANSFORM& hip = objtest::bone(*inst, 0);
  const L3D_ANIMINST_MOT* hipMotion = hip.motion;
  const uint32_t keyIndex = hip.keyIndex, framesLeft = hip.framesLeft;
  const float rootX = objtest::part(*inst).root.position[0];

  inst->SetAnim(inst->CreateAnim("nod"), L3DObjectInstance::Restart::No);
  EXPECT_EQ(hip.motion, hipMotion);
  EXPECT_EQ(hip.keyIndex, keyIndex);
  EXPECT_EQ(hip.framesLeft, framesLeft);
  EXPECT_EQ(objtest::part(*inst).root.position[0], rootX);
  EXPECT_NE(objtest::bone(*inst, 1).motion, nullptr);
  inst->ForwardAnimFrame();
  EXPECT_FLOAT_EQ(objtest::part(*inst).root.position[0], 7.0f);
}

TEST(ObjectInstance, SetAnimNullRestoresTheIdentityPoseAndOwnMaterials) {
  modelfile::Model m = objtest::bodyModel();
  modelfile::Shader shader;
  shader.kind = 1;  // drawn through the sorted list
  m.anims = {objtest::anim(
      "normal", 10, 0, {motion(1, 0, {key(0, 4.0f), key(10, 8.0f)}), motion(1, 1), motion(1, 2)})};
  m.anims[0].records.shaders = {shader};
  modelfile::Event jump;
  jump.type = 5;
  jump.frame = 3;
  m.anims[0].records.events = {jump};
  auto inst = objtest::instance(loadModel(m));
  L3D_PARTINST_MAT& mat = objtest::part(*inst).mats[0];

  auto a = inst->CreateAnim("normal");
  inst->SetAnim(a, L3DObjectInstance::Restart::Yes);
  EXPECT_NE(mat.currentMaterial, &mat.ownMaterial);
  EXPECT_EQ(inst->materialFlags, 1u);
  EXPECT_EQ(inst->eventSets.size(), 2u);
  forward(*inst, 3);
  EXPECT_NE(objtest::part(*inst).root.position[0], 0.0f);

  inst->SetAnim({}, L3DObjectInstance::Restart::Yes);
  EXPECT_EQ(mat.currentMaterial, &mat.ownMaterial);
  EXPECT_EQ(inst->materialFlags, 0u);
  ASSERT_EQ(inst->eventSets.size(), 1u);
  EXPECT_EQ(inst->eventSets[0], &inst->objectEvents);
  inst->ForwardAnimFrame();
  const L3D_PARTINST_TRANSFORM& root = objtest::part(*inst).root;
  EXPECT_EQ(root.position[0], 0.0f);
  EXPECT_EQ(root.motion, nullptr);
  LMat identity;
  identity.SetIdentity();
  EXPECT_EQ(std::memcmp(&root.localMatrix(), &identity, sizeof identity), 0);
}

TEST(ObjectInstance, MorphWithTwoFramesReachesItsTargetOnFrameThree) {
  auto inst = objtest::instance(loadModel(objtest::morphingBodyModel()));
  inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
  inst->ResetAnimFrame();
  // Item 1 takes frames 1, 2 and 3 (frames = 2): two steps of a third, then the target.
  const float expected[] = {1.0f, 11.0f, 21.0f, 31.0f, 31.0f};
  for (float x : expected) {
    inst->ForwardAnimFrame();
    EXPECT_FLOAT_EQ(objtest::part(*inst).mats[0].vertices[1].x, x);
  }
  EXPECT_NE(objtest::part(*inst).mats[0].flags & L3D_PARTINST_MAT_MORPHED, 0u);
}

TEST(ObjectInstance, BoundsFollowEnabledGroupsAndStartWithoutAJump) {
  modelfile::Model m = objtest::bodyModel();
  modelfile::Coll body;
  body.name = "body";
  body.type = 3;
  body.flags = 1;
  modelfile::Sphere s1, s2;
  s1.part = 1;
  s1.centre = {0, 0, 0};
  s1.radius = 1.0f;
  s2.part = 1;
  s2.centre = {4, 0, 0};
  s2.radius = 1.0f;
  body.spheres = {s1, s2};
  m.colls = {body};
  m.anims = {objtest::anim(
      "normal", 10, 0, {motion(1, 0, {key(0, 0.0f), key(10, 10.0f)}), motion(1, 1), motion(1, 2)})};
  auto inst = objtest::instance(loadModel(m));
  EXPECT_FLOAT_EQ(inst->bounds[3].centre.x, 2.0f);
  EXPECT_FLOAT_EQ(inst->bounds[3].radius, 3.0f);
  EXPECT_FLOAT_EQ(inst->previousBounds[3].centre.x, 2.0f);
  for (uint32_t j : {0u, 1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(inst->bounds[j].radius, 0.0f) << j;

  inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
  inst->ResetAnimFrame();
  forward(*inst, 3);
  EXPECT_FLOAT_EQ(inst->bounds[3].centre.x, 4.0f);
  EXPECT_FLOAT_EQ(inst->previousBounds[3].centre.x, 3.0f);

  // A slot whose group is turned off is cleared, and its previous bounds follow a frame later.
  inst->collGroups.Front()->flags = 0;
  inst->ForwardAnimFrame();
  EXPECT_EQ(inst->bounds[3].radius, 0.0f);
  EXPECT_EQ(inst->bounds[3].centre.x, 0.0f);
  EXPECT_FLOAT_EQ(inst->previousBounds[3].centre.x, 4.0f);
  EXPECT_FLOAT_EQ(inst->previousBounds[3].radius, 3.0f);
  inst->ForwardAnimFrame();
  EXPECT_EQ(inst->previousBounds[3].centre.x, 0.0f);
  EXPECT_EQ(inst->previousBounds[3].radius, 0.0f);
}

TEST(ObjectInstance, TwoInstancesShareDataButNotVertexCopies) {
  auto data = walkAndNod();
  auto a = objtest::instance(data);
  auto b = objtest::instance(data);
  EXPECT_EQ(a->data.Get(), b->data.Get());
  EXPECT_NE(objtest::part(*a).mats[0].vertices.Get(), objtest::part(*b).mats[0].vertices.Get());
  EXPECT_NE(objtest::part(*a).palette.Get(), objtest::part(*b).palette.Get());
}

TEST(ObjectInstance, FindTransform) {
  auto inst = objtest::instance(walkAndNod());
  auto ref = [](const char* s) { return L3DPoolRef{s, static_cast<uint32_t>(std::strlen(s))}; };
  EXPECT_EQ(inst->_FindTransform(ref("BODY"), {}), &objtest::part(*inst).root);
  EXPECT_EQ(inst->_FindTransform(ref("body"), ref("head")), &objtest::bone(*inst, 1));
  EXPECT_EQ(inst->_FindTransform(ref("arm"), {}), nullptr);
  EXPECT_EQ(inst->_FindTransform(ref("body"), ref("tail")), nullptr);
}

}  // namespace

namespace {

// A key with a rotation of `angle` radians about the unit axis (ax, ay, az), a position and a
// scale.
modelfile::Key turn(uint32_t frame, uint32_t flags, float x, float ax, float ay, float az,
                    float angle, float scale = 1.0f) {
  modelfile::Key k;
  k.frame = frame;
  k.flags = flags;
  k.values[0] = x;
  k.values[1] = 0.5f * x;
  const float s = detmath::sin(angle / 2);
  k.values[3] = ax * s;
  k.values[4] = ay * s;
  k.values[5] = az * s;
  k.values[6] = detmath::cos(angle / 2);
  k.values[7] = k.values[8] = k.values[9] = scale;
  return k;
}

// FNV-1a over the bits of the floats.
void hashFloats(uint64_t& h, const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    for (int b = 0; b < 4; ++b) {
      h ^= (bits >> (8 * b)) & 0xFFu;
      h *= 0x100000001B3ull;
    }
  }
}

}  // namespace

// Replays and network play compare poses bit for bit, so the key evaluation must not change
// its results when it is made faster. Cubic keys with small and large turns (arcs blended by
// sines, by the linear fallback, and past a quarter turn), linear keys whose shorter arc needs a
// sign flip, and a loop, hashed over every frame.
TEST(ObjectInstance, PosesOverALoopAreBitForBitTheSame) {
  constexpr uint32_t kCubic = 2;
  modelfile::Model m = objtest::bodyModel();
  m.anims = {objtest::anim(
      "normal", 60, 12,
      {motion(1, 0,
              {turn(0, kCubic, 0.0f, 0, 0, 1, 0.0f), turn(12, kCubic, 2.0f, 0, 0, 1, 0.3f),
               turn(30, kCubic, -1.0f, 0.6f, 0, 0.8f, 2.8f, 1.5f),
               turn(45, kCubic, 0.5f, 0, 1, 0, -1.2f), turn(60, kCubic, 0.0f, 0, 0, 1, 0.0f)}),
       motion(1, 1,
              {turn(0, 0, 1.0f, 1, 0, 0, 0.4f), turn(20, 0, 3.0f, 1, 0, 0, 6.0f, 0.5f),
               turn(40, 0, -2.0f, 0, 1, 0, 0.0001f)}),
       motion(1, 2,
              {turn(0, kCubic, 0.0f, 0, 1, 0, 1.0f), turn(7, kCubic, 0.25f, 0, 1, 0, 1.0004f),
               turn(33, kCubic, 1.0f, 0.8f, 0.6f, 0, -2.2f, 2.0f)})})};
  auto inst = objtest::instance(loadModel(m));
  inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
  inst->ResetAnimFrame();
  uint64_t h = 0xCBF29CE484222325ull;
  for (int f = 0; f < 150; ++f) {
    inst->ForwardAnimFrame();
    for (const L3D_PARTINST_TRANSFORM* t :
         {&objtest::part(*inst).root, &objtest::bone(*inst, 0), &objtest::bone(*inst, 1)}) {
      hashFloats(h, &t->world().m[0][0], 16);
      hashFloats(h, t->rotation, 4);
      hashFloats(h, t->localScale(), 3);
    }
  }
  EXPECT_EQ(h, 0xF5924580EC8F49A0ull) << std::hex << h;
}

// A motion of one key holds its transform still: each frame keeps the key's flags, which a
// rebound motion, a restart or a reset of the frame takes again from the new key (a bone's
// without the hidden flag, which only a part's root carries).
TEST(ObjectInstance, OneKeyMotionsGiveTheirKeysFlagsAfterEveryRebindAndReset) {
  modelfile::Model m = objtest::bodyModel();
  m.anims = {
      objtest::anim("hidden", 10, 0,
                    {motion(1, 0, {key(0, 2.0f, L3D_ANIMKEY_HIDDEN)}),
                     motion(1, 1, {key(0, 0.0f, L3D_ANIMKEY_HIDDEN)}), motion(1, 2)}),
      objtest::anim("shown", 10, 0,
                    {motion(1, 0, {key(0, 3.0f)}), motion(1, 1, {key(0, 1.0f)}), motion(1, 2)})};
  auto inst = objtest::instance(loadModel(m));
  auto hidden = inst->CreateAnim("hidden");
  auto shown = inst->CreateAnim("shown");
  const L3D_PARTINST_TRANSFORM& root = objtest::part(*inst).root;
  const L3D_PARTINST_TRANSFORM& hip = objtest::bone(*inst, 0);
  enum Step { RestartHidden, RestartShown, SwitchToHidden, SwitchToShown, ResetFrame };
  const struct {
    Step step;
    uint32_t rootFlags;
    float rootX;
  } steps[] = {
      {RestartHidden, L3D_ANIMKEY_HIDDEN, 2.0f},
      {RestartShown, 0, 3.0f},
      {SwitchToHidden, L3D_ANIMKEY_HIDDEN, 2.0f},
      {ResetFrame, L3D_ANIMKEY_HIDDEN, 2.0f},
      {SwitchToShown, 0, 3.0f},
      {ResetFrame, 0, 3.0f},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(int(s.step));
    switch (s.step) {
      case RestartHidden:
        inst->SetAnim(hidden, L3DObjectInstance::Restart::Yes);
        break;
      case RestartShown:
        inst->SetAnim(shown, L3DObjectInstance::Restart::Yes);
        break;
      case SwitchToHidden:
        inst->SetAnim(hidden, L3DObjectInstance::Restart::No);
        break;
      case SwitchToShown:
        inst->SetAnim(shown, L3DObjectInstance::Restart::No);
        break;
      case ResetFrame:
        inst->ResetAnimFrame();
        break;
    }
    for (int frame = 0; frame < 3; ++frame) {
      inst->ForwardAnimFrame();
      EXPECT_EQ(root.keyFlags, s.rootFlags);
      EXPECT_EQ(hip.keyFlags, 0u);
      EXPECT_FLOAT_EQ(root.position[0], s.rootX);
    }
  }
}

// The instance's world is its scale times its turn, moved by its position: the place added to
// the last row's first three elements alone, bit for bit as the plain sums make them (a -0 of the
// place over the product's +0 gives +0, over its -0 stays -0), and the product's fourth element
// kept as it is.
TEST(ObjectInstance, TheWorldMatrixIsTheScaledTurnMovedByThePosition) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float position[3];
    float rotation[4];
    float scale[3];
  };
  const Case cases[] = {
      {"a place on each axis",
       {3.0f, -2.0f, 5.0f},
       {0.0f, 0.3162278f, 0.0f, 0.9486833f},
       {2, 1, 0.5f}},
      {"-0s in the place", {-0.0f, 7.0f, -0.0f}, {0.6f, 0.0f, 0.0f, 0.8f}, {1, 1, 1}},
      {"a NaN in the place", {1.0f, nan, -4.0f}, {0, 0, 0, 1}, {1, 1, 1}},
      {"a scale of -0", {0.25f, 0.5f, 0.75f}, {0, 0, 0, 1}, {-0.0f, 1, 1}},
  };
  const dbtl::rcptr<L3DObjectInstance> inst = objtest::instance(walkAndNod());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(inst->transform.position, c.position, sizeof c.position);
    std::memcpy(inst->transform.rotation, c.rotation, sizeof c.rotation);
    std::memcpy(inst->transform.scale, c.scale, sizeof c.scale);
    LMat s, r, expected;
    s.SetScaling(c.scale[0], c.scale[1], c.scale[2]);
    quatToMatrix(r, LQuat{c.rotation[0], c.rotation[1], c.rotation[2], c.rotation[3]});
    LMat::Mul(s, r, expected);
    for (int a = 0; a < 3; ++a) expected.m[3][a] += c.position[a];
    const LMat world = inst->_CalcWorldMatrix();
    EXPECT_EQ(std::memcmp(&world, &expected, sizeof world), 0);
  }
}

namespace {

// The enabled groups' spheres of each slot as the plain sums and compares bound them: the box of
// the spheres (a corner replaced only by a value beyond it, so never by a NaN), its middle as the
// centre, the farthest sphere's reach as the radius; a slot without spheres at the origin.
std::vector<L3DBoundSphere> plainBounds(L3DObjectInstance& inst) {
  std::vector<L3DBoundSphere> out(L3D_OBJINST_BOUND_SLOTS);
  for (uint32_t j = 0; j < L3D_OBJINST_BOUND_SLOTS; ++j) {
    std::vector<const L3D_COLLINST_SPHERE*> spheres;
    for (const L3DCollGroupInstance* g : inst.CollGroupsInOrder()) {
      if ((g->flags & L3D_COLLINST_ENABLED) == 0 || g->data->type != j) continue;
      for (uint32_t s = 0; s < g->sphereCount; ++s) spheres.push_back(&g->spheres[s]);
    }
    if (spheres.empty()) continue;
    float lo[3], hi[3];
    for (size_t k = 0; k < spheres.size(); ++k) {
      const float q[3] = {spheres[k]->centre.x, spheres[k]->centre.y, spheres[k]->centre.z};
      for (int a = 0; a < 3; ++a) {
        const float low = q[a] - spheres[k]->radius, high = q[a] + spheres[k]->radius;
        if (k == 0 || low < lo[a]) lo[a] = low;
        if (k == 0 || high > hi[a]) hi[a] = high;
      }
    }
    out[j].centre = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    for (const L3D_COLLINST_SPHERE* s : spheres) {
      const float d[3] = {s->centre.x - out[j].centre.x, s->centre.y - out[j].centre.y,
                          s->centre.z - out[j].centre.z};
      const float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + s->radius;
      if (r > out[j].radius) out[j].radius = r;
    }
  }
  return out;
}

}  // namespace

// Bounds of two slots (three spheres in one, two in the other) bit for bit as the plain code makes
// them, whatever the spheres hold: corners that each axis takes from another sphere, -0 against
// +0 on either side, a NaN first or later, an infinite radius, and the second slot turned off.
TEST(ObjectInstance, BoundsAreThoseOfThePlainCompares) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Ball {
    float centre[3];
    float radius;
  };
  struct Case {
    const char* name;
    Ball balls[5];  // three in slot 1, two in slot 5
    bool secondOn = true;
  };
  const Case cases[] = {
      {"each axis from another sphere",
       {{{0, 5, -1}, 1}, {{-3, 0, 2}, 0.5f}, {{1, -4, 9}, 2}, {{7, 7, 7}, 1}, {{-7, 8, 0}, 3}}},
      {"-0 against +0",
       {{{-0.0f, 0.0f, -0.0f}, 0.0f},
        {{0.0f, -0.0f, 0.0f}, 0.0f},
        {{-0.0f, -0.0f, 0.0f}, 0.0f},
        {{0.0f, 0.0f, 0.0f}, -0.0f},
        {{-0.0f, -0.0f, -0.0f}, 0.0f}}},
      {"a NaN first, a NaN later",
       {{{nan, 1, 2}, 1}, {{3, 4, 5}, 1}, {{6, 7, 8}, 1}, {{1, 2, 3}, 1}, {{4, nan, 6}, 2}}},
      {"an infinite radius",
       {{{0, 0, 0}, inf}, {{3, 4, 5}, 1}, {{6, 7, 8}, 1}, {{1, 2, 3}, 1}, {{4, 5, 6}, 2}}},
      {"the second slot off",
       {{{0, 5, -1}, 1}, {{-3, 0, 2}, 0.5f}, {{1, -4, 9}, 2}, {{7, 7, 7}, 1}, {{-7, 8, 0}, 3}},
       false},
  };
  modelfile::Model m = objtest::bodyModel();
  modelfile::Coll first, second;
  first.name = "first";
  first.type = 1;
  first.flags = 1;
  first.spheres.resize(3);
  second.name = "second";
  second.type = 5;
  second.flags = 1;
  second.spheres.resize(2);
  m.colls = {first, second};
  auto inst = objtest::instance(loadModel(m));
  const std::vector<L3DCollGroupInstance*>& groups = inst->CollGroupsInOrder();
  ASSERT_EQ(groups.size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int b = 0; b < 5; ++b) {
      L3D_COLLINST_SPHERE& s = groups[b < 3 ? 0 : 1]->spheres[b < 3 ? b : b - 3];
      s.centre = {c.balls[b].centre[0], c.balls[b].centre[1], c.balls[b].centre[2]};
      s.radius = c.balls[b].radius;
    }
    groups[1]->flags = c.secondOn ? L3D_COLLINST_ENABLED : 0;
    inst->_ForwardAfterPoses();
    const std::vector<L3DBoundSphere> expected = plainBounds(*inst);
    for (uint32_t j = 0; j < L3D_OBJINST_BOUND_SLOTS; ++j) {
      EXPECT_EQ(std::memcmp(&inst->bounds[j], &expected[j], sizeof expected[j]), 0) << "slot " << j;
    }
  }
}
