#include "model/anim/L3DPoseCache.h"

#include "foundation/math/DetMath.h"
#include "model/anim/L3DAnimInstance.h"
#include "model/anim/L3DAnimWorkers.h"
#include "model/object/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>
#include <pmmintrin.h>
#include <xmmintrin.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kPoseCubic = 2;

modelfile::Key poseTurn(uint32_t frame, uint32_t flags, float x, float angle, float scale = 1.0f) {
  modelfile::Key k;
  k.frame = frame;
  k.flags = flags;
  k.values[0] = x;
  k.values[2] = -0.5f * x;
  k.values[3] = 0.6f * detmath::sin(angle / 2);
  k.values[5] = 0.8f * detmath::sin(angle / 2);
  k.values[6] = detmath::cos(angle / 2);
  k.values[7] = k.values[8] = k.values[9] = scale;
  return k;
}

// 400 frames with a loop from 100: longer than the cache has slots for, so frames share slots.
dbtl::rcptr<L3DObjectData> longWalk() {
  modelfile::Model m = objtest::bodyModel();
  m.anims = {objtest::anim(
      "normal", 400, 100,
      {objtest::motion(
           1, 0,
           {poseTurn(0, kPoseCubic, 0.0f, 0.0f), poseTurn(90, kPoseCubic, 2.0f, 0.7f),
            poseTurn(230, kPoseCubic, -1.0f, 2.6f, 1.5f), poseTurn(400, kPoseCubic, 0.0f, 0.0f)}),
       objtest::motion(1, 1, {poseTurn(0, 0, 1.0f, 0.4f), poseTurn(300, 0, 3.0f, 5.0f, 0.5f)}),
       objtest::motion(
           1, 2, {poseTurn(0, kPoseCubic, 0.0f, 1.0f), poseTurn(17, kPoseCubic, 0.25f, -1.0f)})})};
  return loadModel(m);
}

// The body held still by motions of one key: the root 1.5 along x, the hip `hip`, the head -1.
dbtl::rcptr<L3DObjectData> stillBody(float hip) {
  modelfile::Model m = objtest::bodyModel();
  m.anims = {objtest::anim("normal", 10, 0,
                           {objtest::motion(1, 0, {objtest::key(0, 1.5f)}),
                            objtest::motion(1, 1, {objtest::key(0, hip)}),
                            objtest::motion(1, 2, {objtest::key(0, -1.0f)})})};
  return loadModel(m);
}

bool samePoseBits(const float* a, const float* b, size_t count) {
  return std::memcmp(a, b, count * sizeof(float)) == 0;
}

// Root, hip and head of an instance agree bit for bit with those of the reference.
void expectSamePose(L3DObjectInstance& inst, L3DObjectInstance& reference, int frame) {
  for (uint32_t i = 0; i < 3; ++i) {
    const L3D_PARTINST_TRANSFORM& t =
        i == 0 ? objtest::part(inst).root : objtest::bone(inst, i - 1);
    const L3D_PARTINST_TRANSFORM& r =
        i == 0 ? objtest::part(reference).root : objtest::bone(reference, i - 1);
    ASSERT_TRUE(samePoseBits(&t.world().m[0][0], &r.world().m[0][0], 16))
        << "frame " << frame << " transform " << i;
    ASSERT_TRUE(samePoseBits(&t.localMatrix().m[0][0], &r.localMatrix().m[0][0], 16));
    ASSERT_TRUE(samePoseBits(t.localPosition, r.localPosition, 3));
    ASSERT_TRUE(samePoseBits(t.localRotation(), r.localRotation(), 4));
    ASSERT_TRUE(samePoseBits(t.localScale(), r.localScale(), 3));
    ASSERT_TRUE(samePoseBits(t.rotation, r.rotation, 4));
  }
}

// The float control as it was when made, put back when it goes.
struct RestoreFloatControl {
  unsigned saved = _mm_getcsr();
  ~RestoreFloatControl() { _mm_setcsr(saved); }
};

// An instance of the still body playing "normal", stepped once: its motions are found still.
dbtl::rcptr<L3DObjectInstance> stillInstance(const dbtl::rcptr<L3DObjectData>& data) {
  dbtl::rcptr<L3DObjectInstance> inst = objtest::instance(data);
  inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
  inst->ForwardAnimFrame();
  return inst;
}

// The body's root, hip and head each placed as the full products place it under the one before
// (the root under world and rotation), bit for bit.
void expectFullProductsDownTheBody(L3DObjectInstance& inst, const L3DPartInstance& part,
                                   const LMat& world, const float* rotation) {
  const LMat* parentWorld = &world;
  const float* parentRotation = rotation;
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const L3D_PARTINST_TRANSFORM& t = i == 0 ? part.root : objtest::bone(inst, i - 1);
    LMat full;
    LMat::Mul(t.pose->matrix, *parentWorld, full);
    LQuat turn;
    const float* r = t.pose->rotation;
    quatMultiply(turn,
                 LQuat{parentRotation[0], parentRotation[1], parentRotation[2], parentRotation[3]},
                 LQuat{r[0], r[1], r[2], r[3]});
    EXPECT_TRUE(samePoseBits(&t.world().m[0][0], &full.m[0][0], 16));
    EXPECT_TRUE(samePoseBits(t.rotation, &turn.x, 4));
    parentWorld = &t.world();
    parentRotation = t.rotation;
  }
}

}  // namespace

// Instances at other phases write the shared slots between the steps of the one compared; its
// poses must stay those of an instance that evaluates every key itself, through the loop.
TEST(PoseCache, SharedPosesAreThoseOfAFreshEvaluationAtEveryPhase) {
  dbtl::rcptr<L3DObjectData> data = longWalk();
  auto start = [&](int lead) {
    auto inst = objtest::instance(data);
    inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
    for (int f = 0; f < lead; ++f) inst->ForwardAnimFrame();
    return inst;
  };
  auto reference = start(0);
  for (L3D_ANIMINST_MOT& m : reference->anims[0]->motions) m.poses.reset();
  auto shared = start(0);
  auto ahead = start(137);
  auto further = start(256);

  const L3D_ANIMINST_MOT& root = shared->anims[0]->motions[0];
  ASSERT_NE(root.poses, nullptr);
  EXPECT_EQ(root.poses, ahead->anims[0]->motions[0].poses);

  for (int f = 0; f < 700; ++f) {
    ahead->ForwardAnimFrame();
    shared->ForwardAnimFrame();
    further->ForwardAnimFrame();
    reference->ForwardAnimFrame();
    expectSamePose(*shared, *reference, f);
    if (HasFatalFailure()) return;
  }
  // One look-up a step of each of the three sharing instances: some were answered from a slot.
  const uint64_t lookups = 137 + 256 + 3 * 700;
  EXPECT_LT(root.poses->Misses(), lookups);
}

// A frame outside its key is not one of the table's and is left to the caller.
TEST(PoseCache, RefusesFramesOutsideTheKey) {
  auto table = std::make_shared<L3DKeyTable>();
  table->keys.resize(1);
  table->keys[0].frames = 4;
  table->keys[0].q0 = table->keys[0].q1 = kQuatIdentity;
  l3dSetKeyArcs(table->keys[0]);
  table->baseMatrix.SetIdentity();
  L3DPoseCache cache(table);
  L3DKeyPose copy;
  EXPECT_EQ(cache.Get(0, 4, copy), nullptr);
  EXPECT_EQ(cache.Get(1, 0, copy), nullptr);
  EXPECT_NE(cache.Get(0, 3, copy), nullptr);
}

// The frame step allocates nothing: a transform's own pose, which it uses when the cache does not
// keep its frame (the root's 400-frame table) or when the instance no longer shares (the cache
// dropped, as a long-lived instance may find), exists from the binding on and stays the same.
TEST(PoseCache, OwnPosesAreMadeWhenTheMotionIsBound) {
  dbtl::rcptr<L3DObjectData> data = longWalk();
  for (const bool dropCache : {false, true}) {
    SCOPED_TRACE(dropCache ? "cache dropped" : "cache shared");
    auto inst = objtest::instance(data);
    inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
    if (dropCache) {
      for (L3D_ANIMINST_MOT& m : inst->anims[0]->motions) m.poses.reset();
    }
    std::vector<const L3D_PARTINST_TRANSFORM*> transforms = {
        &objtest::part(*inst).root, &objtest::bone(*inst, 0), &objtest::bone(*inst, 1)};
    std::vector<const L3DKeyPose*> bound;
    for (const L3D_PARTINST_TRANSFORM* t : transforms) {
      ASSERT_NE(t->ownPose, nullptr);
      bound.push_back(t->ownPose.get());
    }
    bool rootUsedItsOwn = false;
    for (int f = 0; f < 450; ++f) {
      inst->ForwardAnimFrame();
      for (size_t i = 0; i < transforms.size(); ++i) {
        ASSERT_EQ(transforms[i]->ownPose.get(), bound[i]) << "frame " << f << " transform " << i;
      }
      rootUsedItsOwn = rootUsedItsOwn || transforms[0]->pose == bound[0];
    }
    EXPECT_TRUE(rootUsedItsOwn);
  }
}

// A motion of one key holds the key's pose at time 0 on every frame. The instances of a model
// read that pose from the table they share, not each from a copy of its own, and it places them
// as the key says: the root 1.5 along x under an instance at the origin.
TEST(PoseCache, InstancesShareTheStillPoseOfAOneKeyMotion) {
  dbtl::rcptr<L3DObjectData> data = stillBody(0.25f);
  auto first = objtest::instance(data);
  auto second = objtest::instance(data);
  for (L3DObjectInstance* inst : {first.Get(), second.Get()}) {
    inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
    for (int f = 0; f < 3; ++f) inst->ForwardAnimFrame();
  }
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const L3D_PARTINST_TRANSFORM& a =
        i == 0 ? objtest::part(*first).root : objtest::bone(*first, i - 1);
    const L3D_PARTINST_TRANSFORM& b =
        i == 0 ? objtest::part(*second).root : objtest::bone(*second, i - 1);
    EXPECT_EQ(a.pose, b.pose);
    EXPECT_NE(a.pose, a.ownPose.get());
  }
  EXPECT_EQ(objtest::part(*first).root.world().m[3][0], 1.5f);
  EXPECT_EQ(objtest::part(*second).root.world().m[3][0], 1.5f);
}

// A still pose that only moves (no turn) places its transform under any parent as the full
// products do, bit for bit: world = pose x parent and rotation = parent x pose's rotation, for
// parents with zeros of both signs, infinities and NaNs, in rows whose product differs from a
// copy of the parent's.
TEST(PoseCache, StillPosesThatOnlyMovePlaceAsTheFullProductsDo) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float denormal = std::numeric_limits<float>::denorm_min();
  // The float control the products run under: as the test found it, the game's (denormals read
  // as zero, results flushed to zero), rounding down.
  enum class Control { AsFound, Game, Down };
  struct Case {
    const char* name;
    LMat parent;
    float rotation[4];
    Control control = Control::AsFound;
  };
  const Case cases[] = {
      {"a turn about y with +0s",
       {{{0.8f, 0.0f, -0.6f, 0.0f},
         {0.0f, 1.0f, 0.0f, 0.0f},
         {0.6f, 0.0f, 0.8f, 0.0f},
         {3.0f, -2.0f, 5.0f, 1.0f}}},
       {0.0f, 0.3162278f, 0.0f, 0.9486833f}},
      // (-0) + (+0) is +0: the product's element is +0 where the parent's is -0.
      {"-0 over a positive column",
       {{{-0.0f, 0.0f, 0.0f, 0.0f},
         {2.0f, 1.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 1.0f, 0.0f},
         {1.0f, 1.0f, 1.0f, 1.0f}}},
       {0.0f, 0.0f, 0.0f, 1.0f}},
      // Only a column of signs all set keeps the -0.
      {"-0 over a negative column",
       {{{1.0f, -0.0f, 0.0f, 0.0f},
         {0.0f, -1.0f, 0.0f, 0.0f},
         {0.0f, -2.0f, 1.0f, 0.0f},
         {0.0f, -3.0f, 0.0f, 1.0f}}},
       {0.0f, 0.0f, 0.0f, 1.0f}},
      {"-0 in the last row",
       {{{1.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, 1.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 1.0f, 0.0f},
         {-0.0f, -0.0f, 4.0f, 1.0f}}},
       {0.0f, 0.0f, 0.0f, 1.0f}},
      // 0 x inf is a NaN in every row above.
      {"an infinity in the last row",
       {{{1.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, 1.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 1.0f, 0.0f},
         {inf, 0.0f, 0.0f, 1.0f}}},
       {0.0f, 0.0f, 0.0f, 1.0f}},
      {"a NaN in a turning row",
       {{{1.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, nan, 0.0f, 0.0f},
         {0.0f, 0.0f, 1.0f, 0.0f},
         {0.0f, 0.0f, 0.0f, 1.0f}}},
       {0.0f, 0.0f, 0.0f, 1.0f}},
      {"a rotation with -0",
       {{{1.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, 1.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 1.0f, 0.0f},
         {0.0f, 0.0f, 0.0f, 1.0f}}},
       {-0.0f, 0.0f, -0.0f, 1.0f}},
      {"a rotation with an infinity",
       {{{1.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, 1.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 1.0f, 0.0f},
         {0.0f, 0.0f, 0.0f, 1.0f}}},
       {0.0f, -inf, 0.0f, 1.0f}},
      // The game's float control reads the denormal as 0: the product's element is +0.
      {"a denormal in a row, denormals read as zero",
       {{{denormal, 0.0f, 0.0f, 0.0f},
         {0.0f, 1.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 1.0f, 0.0f},
         {0.0f, 0.0f, 0.0f, 1.0f}}},
       {denormal, 0.0f, 0.0f, 1.0f},
       Control::Game},
      // Rounding down, +0 + (-0) is -0: the product's element is -0 where the parent's is +0.
      {"+0 over a negative column, rounding down",
       {{{1.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, 1.0f, -1.0f, 0.0f},
         {-2.0f, 0.0f, 1.0f, 0.0f},
         {0.0f, 0.0f, 0.0f, 1.0f}}},
       {0.0f, -0.5f, 0.0f, 0.8660254f},
       Control::Down},
  };
  dbtl::rcptr<L3DObjectData> data = stillBody(0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dbtl::rcptr<L3DObjectInstance> inst = stillInstance(data);
    L3DPartInstance& part = objtest::part(*inst);
    ASSERT_NE(part.root.flags & L3D_PARTINST_TRANSFORM_TRANSLATES, 0u);
    // The case's float control for the frames and the products, the test's own again after.
    const RestoreFloatControl restore;
    if (c.control == Control::Game) {
      _mm_setcsr((restore.saved & ~_MM_ROUND_MASK) | _MM_ROUND_NEAREST | _MM_FLUSH_ZERO_ON |
                 _MM_DENORMALS_ZERO_ON);
    }
    if (c.control == Control::Down) _mm_setcsr((restore.saved & ~_MM_ROUND_MASK) | _MM_ROUND_DOWN);
    for (int f = 0; f < 2; ++f) part.ForwardFrame(c.parent, c.rotation);
    expectFullProductsDownTheBody(*inst, part, c.parent, c.rotation);
  }
}

// The parts under an instance are placed with its world and rotation looked at once for all of
// them, and a transform that kept its parent's turning rows hands them to its children unlooked
// at: every transform must still agree bit for bit with the full products, whatever the instance's
// place, turn and scale (-0 in the rotation, rounding down under a turn, a last row that grows
// past the largest float one transform down).
TEST(PoseCache, StillPosesThatOnlyMovePlaceAsTheFullProductsDoUnderAnInstance) {
  struct Case {
    const char* name;
    float position[3];
    float rotation[4];
    float scale[3];
    bool roundDown = false;
  };
  const Case cases[] = {
      {"a turn about y", {3.0f, -2.0f, 5.0f}, {0.0f, 0.3162278f, 0.0f, 0.9486833f}, {1, 1, 1}},
      {"a rotation with -0", {0.0f, 0.0f, 0.0f}, {-0.0f, 0.0f, -0.0f, 1.0f}, {1, 1, 1}},
      // Column z of the world is (-0.87, +0, -0.5, -3): rounding down, the product's +0 is -0.
      {"a turn of 120 degrees about y, rounding down",
       {0.0f, 0.0f, -3.0f},
       {0.0f, 0.8660254f, 0.0f, 0.5f},
       {1, 1, 1},
       true},
      // The root's last row is 1.5 x 3e38 along x, an infinity: 0 x inf is a NaN in the rows of
      // the hip's product.
      {"a root whose last row overflows", {0.0f, 0.0f, 0.0f}, {0, 0, 0, 1}, {3e38f, 1, 1}},
  };
  dbtl::rcptr<L3DObjectData> data = stillBody(0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dbtl::rcptr<L3DObjectInstance> inst = stillInstance(data);
    L3DPartInstance& part = objtest::part(*inst);
    ASSERT_NE(part.root.flags & L3D_PARTINST_TRANSFORM_TRANSLATES, 0u);
    std::memcpy(inst->transform.position, c.position, sizeof c.position);
    std::memcpy(inst->transform.rotation, c.rotation, sizeof c.rotation);
    std::memcpy(inst->transform.scale, c.scale, sizeof c.scale);
    const RestoreFloatControl restore;
    if (c.roundDown) _mm_setcsr((restore.saved & ~_MM_ROUND_MASK) | _MM_ROUND_DOWN);
    for (int f = 0; f < 2; ++f) inst->ForwardAnimFrame();
    expectFullProductsDownTheBody(*inst, part, inst->_CalcWorldMatrix(), inst->transform.rotation);
  }
}

// Every transform's point is its pivot placed by its world (vec3TransformCoord), bit for bit, and
// the step moves the last point to the previous one and their difference to the delta: on the
// first frame after the motion is bound and on the frames after it, for still poses that only
// move and for poses that turn, under parents whose last column is not (0, 0, 0, 1) (the
// division by w) and with a NaN or an infinity in the place.
TEST(PoseCache, PointsAreThePivotsPlacedByTheWorlds) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float hip;  // the hip's key; not 0 turns it
    LMat parent;
  };
  const Case cases[] = {
      {"moves alone, w 1",
       0.0f,
       {{{0.8f, 0.0f, -0.6f, 0.0f},
         {0.0f, 1.0f, 0.0f, 0.0f},
         {0.6f, 0.0f, 0.8f, 0.0f},
         {3.0f, -2.0f, 5.0f, 1.0f}}}},
      {"moves alone, w from every row",
       0.0f,
       {{{1.0f, 0.0f, 0.0f, 0.25f},
         {0.0f, 1.0f, 0.0f, -0.5f},
         {0.0f, 0.0f, 1.0f, 0.125f},
         {3.0f, -2.0f, 5.0f, 3.0f}}}},
      {"a turning hip, w from every row",
       0.7f,
       {{{0.8f, 0.0f, -0.6f, 0.1f},
         {0.0f, 1.0f, 0.0f, 0.3f},
         {0.6f, 0.0f, 0.8f, -0.2f},
         {-1.0f, 4.0f, 2.0f, 7.0f}}}},
      {"a NaN and an infinity in the place",
       0.0f,
       {{{1.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, 1.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 1.0f, 0.0f},
         {nan, inf, 5.0f, 1.0f}}}},
  };
  const float pivots[3][3] = {{0.5f, -2.0f, 3.0f}, {-1.25f, 0.0f, 7.0f}, {2.0f, 3.0f, -0.75f}};
  const float rotation[4] = {0.0f, 0.3162278f, 0.0f, 0.9486833f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dbtl::rcptr<L3DObjectData> data = c.hip == 0.0f ? stillBody(0.0f) : longWalk();
    const dbtl::rcptr<L3DObjectInstance> inst = objtest::instance(data);
    L3DPartInstance& part = objtest::part(*inst);
    L3D_PARTINST_TRANSFORM* body[3] = {&part.root, &objtest::bone(*inst, 0),
                                       &objtest::bone(*inst, 1)};
    for (int i = 0; i < 3; ++i) std::memcpy(body[i]->pivot, pivots[i], sizeof pivots[i]);
    inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
    float last[3][3] = {};
    for (int f = 0; f < 3; ++f) {
      SCOPED_TRACE(f);
      // The first frame binds the motions (the instance's own step), the next ones are placed
      // under the case's parent.
      if (f == 0) {
        inst->ForwardAnimFrame();
      } else {
        part.ForwardFrame(c.parent, rotation);
      }
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const L3D_PARTINST_TRANSFORM& t = *body[i];
        float point[3];
        vec3TransformCoord(t.world(), t.pivot, point);
        EXPECT_TRUE(samePoseBits(t.position, point, 3));
        const float* previous = f == 0 ? point : last[i];
        EXPECT_TRUE(samePoseBits(t.previousPosition, previous, 3));
        float delta[3];
        for (int a = 0; a < 3; ++a) delta[a] = f == 0 ? 0.0f : point[a] - previous[a];
        EXPECT_TRUE(samePoseBits(t.deltaPosition, delta, 3));
        std::memcpy(last[i], point, sizeof point);
      }
    }
  }
}

namespace {

// Look-ups of one cache from several threads at once, each checked against a fresh evaluation.
struct ConcurrentLookups {
  L3DPoseCache* cache;
  std::vector<std::pair<uint32_t, uint32_t>> frames;  // key and frames left, by frame number
  std::atomic<uint32_t> wrong{0};
};

void lookUpMany(void* context, uint32_t item) {
  auto& job = *static_cast<ConcurrentLookups*>(context);
  const L3DKeyTable& table = job.cache->Table();
  const size_t count = job.frames.size();
  for (size_t j = 0; j < 300; ++j) {
    // Items walk the frames at different strides, so threads meet on slots that hold other
    // frames of theirs.
    const auto [k, left] = job.frames[(item * 37 + j * (item % 5 + 1)) % count];
    L3DKeyPose copy;
    const L3DKeyPose* pose = job.cache->Get(k, left, copy);
    L3DKeyPose fresh;
    l3dEvaluateKey(table.keys[k], table.baseMatrix, l3dKeyTime(table.keys[k].frames, left), fresh);
    if (pose == nullptr || std::memcmp(pose, &fresh, sizeof fresh) != 0) job.wrong.fetch_add(1);
  }
}

}  // namespace

// Threads that look up one cache at once (the batch frame step) get the poses of a fresh
// evaluation: in a cache whose slots are refilled with other frames and in one that keeps them.
TEST(PoseCache, LookUpsFromSeveralThreadsGetFreshPoses) {
  dbtl::rcptr<L3DObjectData> data = longWalk();
  auto inst = objtest::instance(data);
  inst->SetAnim(inst->CreateAnim("normal"), L3DObjectInstance::Restart::Yes);
  L3DAnimWorkers workers;
  // The root's 400 frames share 256 slots; the head's first key alone, 17 frames, has a slot
  // for each.
  auto headStart = std::make_shared<L3DKeyTable>(*inst->anims[0]->motions[2].keys);
  headStart->keys.resize(1);
  for (const std::shared_ptr<const L3DKeyTable>& table :
       {inst->anims[0]->motions[0].keys, std::shared_ptr<const L3DKeyTable>(headStart)}) {
    L3DPoseCache cache(table);
    ASSERT_EQ(cache.KeepsEveryFrame(), table == headStart);
    ConcurrentLookups job;
    job.cache = &cache;
    for (uint32_t k = 0; k < table->count(); ++k) {
      for (uint32_t left = 0; left < table->keys[k].frames; ++left) job.frames.push_back({k, left});
    }
    workers.Run(8, 64, &lookUpMany, &job);
    EXPECT_EQ(job.wrong.load(), 0u) << table->count() << " keys";
    EXPECT_GT(cache.Misses(), 0u);
  }
}

namespace {

struct StillRow {
  const char* what;
  bool cubic;
  float position[4][3];
  float scale[4][3];
  LQuat q[4];  // q0 .. q3
  bool still;
};

L3D_ANIMINST_KEY stillTestKey(const StillRow& row) {
  L3D_ANIMINST_KEY key;
  key.frames = 40;
  key.flags = row.cubic ? L3D_ANIMKEY_CUBIC : 0;
  std::memcpy(key.position, row.position, sizeof key.position);
  std::memcpy(key.scale, row.scale, sizeof key.scale);
  key.q0 = row.q[0];
  key.q1 = row.q[1];
  key.q2 = row.q[2];
  key.q3 = row.q[3];
  l3dSetKeyArcs(key);
  return key;
}

}  // namespace

// A key is still only when its evaluation gives the same bits at every frame of it; then the
// table's still pose is those bits, over a base that moves the pivot.
TEST(PoseCache, StillKeysArePosesOfEveryFrame) {
  const LQuat turned{0.6f, 0.0f, 0.0f, 0.8f};
  const LQuat other{0.0f, 0.6f, 0.0f, 0.8f};
  const LQuat oneUlpOff{0.6f, 0.0f, 0.0f, std::nextafter(0.8f, 1.0f)};
  const LQuat short_{0.5f, 0.0f, 0.0f, 0.5f};  // a . a = 0.5: blended along the arc, not linearly
  const float inf = std::numeric_limits<float>::infinity();
  const float z = -0.0f;
  // Linear keys: row 0 the value, row 1 the change. Cubic keys: rows 0 .. 2 by t^3, t^2, t.
  const StillRow rows[] = {
      {"linear, nothing moves", false, {{1, 2, 3}}, {{1, 1, 1}}, {turned, turned}, true},
      {"linear, changes of -0",
       false,
       {{1, 2, 3}, {z, z, 0}},
       {{2, 1, 1}, {0, z, z}},
       {turned, turned},
       true},
      {"linear, -0 in the values", false, {{z, 2, z}}, {{1, z, 1}}, {turned, turned}, true},
      {"linear, moving", false, {{1, 2, 3}, {0.5f, 0, 0}}, {{1, 1, 1}}, {turned, turned}, false},
      {"linear, scaling", false, {{1, 2, 3}}, {{1, 1, 1}, {0, 0, 1e-30f}}, {turned, turned}, false},
      {"linear, turning", false, {{1, 2, 3}}, {{1, 1, 1}}, {turned, other}, false},
      {"linear, a short rotation", false, {{1, 2, 3}}, {{1, 1, 1}}, {short_, short_}, false},
      {"linear, an infinite value", false, {{inf, 2, 3}}, {{1, 1, 1}}, {turned, turned}, false},
      {"cubic, nothing moves",
       true,
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
       {turned, turned, turned, turned},
       true},
      {"cubic, zeros of both signs",
       true,
       {{z, 0, z}, {0, z, 0}, {z, z, z}, {z, 2, 3}},
       {{0, z, 0}, {z, 0, 0}, {0, 0, z}, {1, 1, 1}},
       {turned, turned, turned, turned},
       true},
      {"cubic, a tangent",
       true,
       {{0, 0, 0}, {0, 0, 0}, {0, 1e-20f, 0}, {1, 2, 3}},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
       {turned, turned, turned, turned},
       false},
      {"cubic, a squad control one ulp off",
       true,
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
       {oneUlpOff, turned, turned, turned},
       false},
      {"cubic, controls apart from the ends",
       true,
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
       {other, other, turned, turned},
       false},
      {"cubic, a short rotation",
       true,
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
       {short_, short_, short_, short_},
       false},
  };
  L3DKeyTable table;
  for (const StillRow& row : rows) table.keys.push_back(stillTestKey(row));
  table.baseMatrix.SetIdentity();
  table.baseMatrix.m[3][0] = -0.5f;
  table.baseMatrix.m[3][1] = 1.0f;
  table.baseMatrix.m[3][2] = -0.25f;
  l3dFindStillPoses(table);
  for (uint32_t k = 0; k < table.count(); ++k) {
    SCOPED_TRACE(rows[k].what);
    const L3DKeyPose* still = table.StillPose(k);
    ASSERT_EQ(still != nullptr, rows[k].still);
    if (still == nullptr) continue;
    for (uint32_t left = 0; left < table.keys[k].frames; ++left) {
      L3DKeyPose fresh;
      l3dEvaluateKey(table.keys[k], table.baseMatrix, l3dKeyTime(40, left), fresh);
      ASSERT_EQ(std::memcmp(still, &fresh, sizeof fresh), 0) << left << " frames left";
    }
  }
}
