/*
 * Tests the bullet program interpreter: runBulletProgram advances a BulletProgramState through a
 * list of BulletOps for one frame, and runBulletGenerator then lets whatever generator that run
 * left in the state emit children through a BulletSpawner. The tests call the two in that order
 * each frame and pass an explicit frame number and BulletAim. Recorder acts as the spawner and
 * stamps each request with a frame the caller sets. Every test builds its own seeded OMB_RANDOM,
 * so draws repeat from run to run, and a second generator with the same seed can count how many
 * draws an op made.
 */
#include "engines/rond/bullet/BulletProgram.h"

#include "engines/rond/bullet/BulletRotation.h"
#include "foundation/math/DetMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace rond {
namespace {

// Degrees to radians, so expected angles can be written in degrees.
constexpr float kDeg = 0.017453292f;

// Releases the generator with std::free so that Random can own what ombRandomCreate returns.
struct RandomDeleter {
  void operator()(OMB_RANDOM* r) const { std::free(r); }
};
using Random = std::unique_ptr<OMB_RANDOM, RandomDeleter>;
// A fixed default seed keeps every draw the same from run to run.
Random makeRandom(uint32_t seed = 7) { return Random(ombRandomCreate(seed)); }

// Keeps spawns in call order. The caller must set frame before each generator run, or every
// request is stamped with the last value set.
struct Recorder : BulletSpawner {
  std::vector<std::pair<uint32_t, BulletSpawnRequest>> spawns;
  uint32_t frame = 0;
  void spawn(const BulletSpawnRequest& request) override { spawns.push_back({frame, request}); }
};

// Returns a copy of op that is due at the given frame.
BulletOp at(int32_t frame, BulletOp op) {
  op.frame = frame;
  return op;
}

// A NaN or infinite component makes the norm non-finite, so the check fails.
bool isUnit(const LQuat& q) {
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  return std::isfinite(n) && std::fabs(n - 1.0f) < 1e-4f;
}

// The frame-10 op is listed first, so the program counter stays at 0 through frame 9 even though
// the frame-5 op behind it is already due.
TEST(BulletProgramTest, OpsListedAfterALaterFrameWaitForIt) {
  std::vector<BulletOp> ops{at(10, parseBulletMove(u"3")), at(5, parseBulletMove(u"1"))};
  BulletProgramState state;
  const auto random = makeRandom();
  for (uint32_t frame = 0; frame < 10; ++frame)
    runBulletProgram(state, ops, frame, {}, random.get());
  EXPECT_EQ(state.speed, 0);
  EXPECT_EQ(state.pc, 0u);
  // Move "3" sets 3072, then move "1" sets 1024, which is one unit in fixed point.
  runBulletProgram(state, ops, 10, {}, random.get());
  EXPECT_EQ(state.speed, 1024);  // both ran, in list order
  EXPECT_EQ(state.pc, 2u);
}

// "0 1 0 -30 0 1 0 60" is axis +Y at -30 degrees with a width of 60, so draws fall in -30..30. A
// width of 30 gives -30..0.
TEST(BulletProgramTest, RangedRotationsDrawInsideTheirRange) {
  struct Case {
    const char16_t* text;
    float low, high;  // degrees, signed
  } cases[] = {{u"0 1 0 -30 0 1 0 60", -30, 30}, {u"0 1 0 -30 0 1 0 30", -30, 0}};
  for (const Case& c : cases) {
    const std::vector<BulletOp> ops{parseBulletRot(c.text, BulletOpKind::Rot)};
    const auto random = makeRandom();
    float seenLow = 999, seenHigh = -999;
    for (int i = 0; i < 300; ++i) {
      BulletProgramState state;
      runBulletProgram(state, ops, 0, {}, random.get());
      ASSERT_TRUE(isUnit(state.rotation));
      ASSERT_NEAR(state.rotation.x, 0.0f, 1e-6);
      ASSERT_NEAR(state.rotation.z, 0.0f, 1e-6);
      // For a rotation about +Y the quaternion's y is sin(a/2) and its w is cos(a/2), so twice
      // atan2(y, w) recovers a. The next step folds the result into -180..180.
      const float degrees = 2.0f * detmath::atan2(state.rotation.y, state.rotation.w) / kDeg;
      const float signedDegrees = degrees > 180    ? degrees - 360
                                  : degrees < -180 ? degrees + 360
                                                   : degrees;
      seenLow = std::min(seenLow, signedDegrees);
      seenHigh = std::max(seenHigh, signedDegrees);
    }
    // The ends are checked with 0.01 degrees of slack, and 300 draws must come within 3 degrees of
    // each end.
    EXPECT_GE(seenLow, c.low - 0.01f);
    EXPECT_LE(seenHigh, c.high + 0.01f);
    EXPECT_LT(seenLow, c.low + 3);
    EXPECT_GT(seenHigh, c.high - 3);
  }
}

// The 360-degree case gives w = cos(180 degrees) = -1. This is the same orientation as the
// identity, but a different quaternion.
TEST(BulletProgramTest, TinyAnglesAndAxesGiveTheIdentityWithoutNaN) {
  // A zero angle draws once (the angle) and stops; a zero axis draws all four. A whole turn
  // is no tiny angle: it is a rotation by 2 pi.
  struct Case {
    const char16_t* text;
    int draws;
    float w;
  } cases[] = {{u"0 1 0 0", 1, 1.0f}, {u"0 0 0 30", 4, 1.0f}, {u"0 1 0 360", 4, -1.0f}};
  for (const Case& c : cases) {
    const auto random = makeRandom(3), reference = makeRandom(3);
    BulletProgramState state;
    // Drot writes its per-frame turn into state.turn, and its w is checked against c.w.
    state.turn = {0, 0, 0, 1};
    runBulletProgram(state, {parseBulletRot(c.text, BulletOpKind::Drot)}, 0, {}, random.get());
    EXPECT_FLOAT_EQ(state.turn.w, c.w);
    EXPECT_TRUE(isUnit(state.rotation));
    // Advancing the reference by the expected number of draws must leave both generators on the
    // same next value, which pins down exactly how many draws the op made.
    for (int i = 0; i < c.draws; ++i) ombRandomGetU32(reference.get());
    EXPECT_EQ(ombRandomGetU32(random.get()), ombRandomGetU32(reference.get())) << c.draws;
  }
}

// NaN maps to 0, a huge angle still ends inside 0..2 pi, and -pi wraps up to +pi.
TEST(BulletProgramTest, FarOffAnglesWrapWithoutEndlessLoops) {
  EXPECT_EQ(wrapRadians(std::nanf("")), 0.0f);
  const float far = wrapRadians(1e30f);
  EXPECT_GE(far, 0.0f);
  EXPECT_LE(far, kTwoPi);
  EXPECT_FLOAT_EQ(wrapRadians(-kPi), kPi);
}

// Drot applies again on every frame: 9 x 10 = 90 degrees about +Y, whose quaternion has y = sin 45
// and w = cos 45.
TEST(BulletProgramTest, DrotTurnsEveryFrame) {
  BulletProgramState state;
  const auto random = makeRandom();
  const std::vector<BulletOp> ops{parseBulletRot(u"0 1 0 10", BulletOpKind::Drot)};
  for (uint32_t frame = 0; frame < 9; ++frame)
    runBulletProgram(state, ops, frame, {}, random.get());
  // Nine turns of 10 degrees about +Y.
  EXPECT_NEAR(state.rotation.y, detmath::sin(45 * kDeg), 1e-5);
  EXPECT_NEAR(state.rotation.w, detmath::cos(45 * kDeg), 1e-5);
}

// Row 1 of the rotation is the bullet's up axis. After RotYTop it must point along world +Y,
// despite the 60-degree tilt about X.
TEST(BulletProgramTest, RotYTopStandsTheBulletUpright) {
  BulletProgramState state;
  state.rotation = quatFromAxisAngle({1, 0, 0}, 60 * kDeg);
  BulletOp op;
  op.kind = BulletOpKind::RotYTop;
  const auto random = makeRandom();
  runBulletProgram(state, {op}, 0, {}, random.get());
  const LVec3 up = quatRow(state.rotation, 1);
  EXPECT_NEAR(up.y, 1.0f, 1e-5);
}

// Row 2 is the forward axis. The target lies 90 degrees off, so the first frame turns exactly the
// 10-degree rate, and the following frames finish the turn well inside the 12 frames run.
TEST(BulletProgramTest, LockonTurnsTowardTheTargetAtItsRate) {
  BulletProgramState state;  // facing +Z
  BulletAim aim;
  aim.targetBase = FixedVec3{100 * 1024, 0, 0};  // far along +X
  const std::vector<BulletOp> ops{parseBulletLockon(u"10")};
  const auto random = makeRandom();
  runBulletProgram(state, ops, 0, aim, random.get());
  EXPECT_NEAR(angleBetween(quatRow(state.rotation, 2), {0, 0, 1}), 10 * kDeg, 1e-4);
  for (uint32_t frame = 1; frame < 12; ++frame)
    runBulletProgram(state, ops, frame, aim, random.get());
  const LVec3 forward = quatRow(state.rotation, 2);
  EXPECT_NEAR(forward.x, 1.0f, 1e-4);
  EXPECT_TRUE(isUnit(state.rotation));
  EXPECT_EQ(state.lockFlags, kLockActive | kLockFirstStored);

  // The target passes behind the first direction: the lock-on ends.
  aim.targetBase = FixedVec3{-100 * 1024, 0, 0};
  runBulletProgram(state, ops, 12, aim, random.get());
  EXPECT_EQ(state.lockFlags, 0u);
}

// A target exactly opposite the facing leaves no single turning axis, and the result must still be
// a unit quaternion.
TEST(BulletProgramTest, LockonOnATargetStraightBehindStaysARotation) {
  BulletProgramState state;
  BulletAim aim;
  aim.targetBase = FixedVec3{0, 0, -50 * 1024};
  const auto random = makeRandom();
  runBulletProgram(state, {parseBulletLockon(u"30 continue")}, 0, aim, random.get());
  EXPECT_TRUE(isUnit(state.rotation));
}

// "1 3 1" is rate 1, limit 3 and change 1, in degrees. The change already applies in the first
// frame, giving rate 2, and two more frames stop at the limit of 3. A rate of 0 leaves lockFlags
// clear.
TEST(BulletProgramTest, LockonRateChangesUpToItsLimitAndEndsAtZero) {
  BulletProgramState state;
  const auto random = makeRandom();
  runBulletProgram(state, {parseBulletLockon(u"1 3 1")}, 0, {}, random.get());
  EXPECT_FLOAT_EQ(state.rate, 2 * kDeg);
  runBulletProgram(state, {parseBulletLockon(u"1 3 1")}, 1, {}, random.get());
  runBulletProgram(state, {parseBulletLockon(u"1 3 1")}, 2, {}, random.get());
  EXPECT_FLOAT_EQ(state.rate, 3 * kDeg);
  BulletProgramState stopping;
  runBulletProgram(stopping, {parseBulletLockon(u"0")}, 0, {}, random.get());
  EXPECT_EQ(stopping.lockFlags, 0u);
}

// Binds programs 0 to binds - 1, with no offset, rotation or target offset.
BulletOp generator(const char16_t* text, BulletOpKind kind, size_t binds) {
  BulletOp op = parseBulletGenerator(text, kind);
  for (size_t i = 0; i < binds; ++i)
    op.binds.push_back(makeBulletBind(int32_t(i), {}, std::nullopt, 0, {}));
  return op;
}

// Runs op from frame 3 onward for the given number of frames, program then generator, with a move
// result of 0, and returns the frame of each spawn. The generator must never end the bullet here.
std::vector<uint32_t> spawnFrames(const BulletOp& op, uint32_t frames) {
  BulletProgramState state;
  const std::vector<BulletOp> ops{at(3, op)};
  const auto random = makeRandom();
  Recorder recorder;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    recorder.frame = frame;
    runBulletProgram(state, ops, frame, {}, random.get());
    EXPECT_TRUE(runBulletGenerator(state, 0, {}, {}, recorder, random.get()));
  }
  std::vector<uint32_t> out;
  for (const auto& [frame, request] : recorder.spawns) out.push_back(frame);
  return out;
}

// interval is the number of frames between children and count is their total. "2 3" spawns at
// frames 3, 5 and 7, interval 0 spawns all five children in the due frame, and count 0 spawns
// nothing.
TEST(BulletProgramTest, GeneratorIntervalsSpaceTheirChildren) {
  struct Case {
    const char16_t* text;
    std::vector<uint32_t> frames;
  } cases[] = {
      {u"0 5", {3, 3, 3, 3, 3}},
      {u"2 3", {3, 5, 7}},
      {u"1 3", {3, 4, 5}},
      {u"0 0", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spawnFrames(generator(c.text, BulletOpKind::GenRand, 2), 12), c.frames)
        << c.frames.size();
}

// GenSet walks its binds in turn, giving programs 0, 1, 0, 1, 0 for five children.
TEST(BulletProgramTest, GenSetCyclesAndGenPatSpawnsOnePerDirection) {
  BulletProgramState state;
  const auto random = makeRandom();
  Recorder recorder;
  // Running bullets point into their program's ops: the programs outlive them.
  const std::vector<BulletOp> cycle{generator(u"0 5", BulletOpKind::GenSet, 2)};
  runBulletProgram(state, cycle, 0, {}, random.get());
  runBulletGenerator(state, 0, {}, {}, recorder, random.get());
  ASSERT_EQ(recorder.spawns.size(), 5u);
  const int32_t order[] = {0, 1, 0, 1, 0};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(recorder.spawns[i].second.program, order[i]);

  // "r2" picks direction set 1. With two directions and a count of 2 that makes four children,
  // spawned direction by direction. Turns of 90 and 180 degrees about +Y give y = sin 45 and y =
  // sin 90 = 1.
  BulletDirectionSets sets;
  sets[1] = {quatFromAxisAngle({0, 1, 0}, 90 * kDeg), quatFromAxisAngle({0, 1, 0}, 180 * kDeg)};
  BulletProgramState pattern;
  Recorder fan;
  const std::vector<BulletOp> fanOps{generator(u"0 2 r2", BulletOpKind::GenPat, 1)};
  runBulletProgram(pattern, fanOps, 0, {}, random.get());
  runBulletGenerator(pattern, 0, {}, sets, fan, random.get());
  ASSERT_EQ(fan.spawns.size(), 4u);
  EXPECT_NEAR(fan.spawns[0].second.rotation.y, detmath::sin(45 * kDeg), 1e-6);
  EXPECT_NEAR(fan.spawns[1].second.rotation.y, 1.0f, 1e-6);
}

TEST(BulletProgramTest, ChildrenStartAtTheTurnedOffset) {
  BulletProgramState state;
  state.rotation = quatFromAxisAngle({0, 1, 0}, 90 * kDeg);
  BulletOp op = parseBulletGenerator(u"0 1", BulletOpKind::GenSet);
  op.binds = {makeBulletBind(4, {1, 0, 0}, std::nullopt, 0, {0, 0.5f, 0})};
  const auto random = makeRandom();
  Recorder recorder;
  const std::vector<BulletOp> ops{op};
  runBulletProgram(state, ops, 0, {}, random.get());
  runBulletGenerator(state, 0, {10, 20, 30}, {}, recorder, random.get());
  ASSERT_EQ(recorder.spawns.size(), 1u);
  const BulletSpawnRequest& child = recorder.spawns[0].second;
  EXPECT_EQ(child.position.x, 10);
  EXPECT_EQ(child.position.y, 20);
  EXPECT_EQ(child.position.z, 30 - 1024);  // +X turned 90 degrees about +Y is -Z
  EXPECT_EQ(child.targetOffset.y, 512);
  EXPECT_NEAR(child.rotation.y, state.rotation.y, 1e-7);
}

// In these cases move-result bit 8 counts as a Y cut, and bits 1 and 64 each satisfy "xz". A
// firing spawns one child per bind, two here, and "exit" makes the call return false, which ends
// the bullet.
TEST(BulletProgramTest, GenCollSpawnsWhenItsAxisIsCutAndMayEndTheBullet) {
  struct Case {
    const char16_t* text;
    uint32_t moveResult;
    size_t spawns;
    bool alive;
  } cases[] = {
      {u"y exit", 8, 2, false}, {u"y exit", 1 | 64, 0, true}, {u"y", 8, 2, true},
      {u"xz", 64, 2, true},     {u"xz", 1, 2, true},          {u"x", 8, 0, true},
  };
  for (const Case& c : cases) {
    BulletOp op = parseBulletCollision(c.text);
    op.binds = {makeBulletBind(1, {}, std::nullopt, 0, {}),
                makeBulletBind(2, {}, std::nullopt, 0, {})};
    BulletProgramState state;
    const auto random = makeRandom();
    Recorder recorder;
    const std::vector<BulletOp> ops{op};
    runBulletProgram(state, ops, 0, {}, random.get());
    EXPECT_EQ(runBulletGenerator(state, c.moveResult, {}, {}, recorder, random.get()), c.alive);
    EXPECT_EQ(recorder.spawns.size(), c.spawns);
    // Once fired the generator is gone.
    if (c.spawns != 0) {
      // A second call after a firing spawns nothing and returns true, even with exit set.
      EXPECT_TRUE(runBulletGenerator(state, c.moveResult, {}, {}, recorder, random.get()));
    }
    EXPECT_EQ(recorder.spawns.size(), c.spawns);
  }
}

}  // namespace
}  // namespace rond
