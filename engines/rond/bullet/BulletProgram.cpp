// The per-frame interpreter of a bullet's motion program and its child generator.

#include "engines/rond/bullet/BulletProgram.h"

#include "engines/rond/bullet/BulletRotation.h"
#include "foundation/math/LMat.h"
#include "model/math/EngineRandom.h"

#include <cmath>

namespace rond {
namespace {

// A rotation by a drawn angle about a drawn axis: the angle first, then (only when it is not
// tiny) the axis in x, y, z order; the identity when either is too small.
LQuat drawRotation(const BulletOp& op, OMB_RANDOM* random) {
  // The angle is drawn first. A tiny angle consumes one random draw, otherwise the axis adds three
  // more, so the random stream advances by 1 or 4.
  const float angle = wrapRadians(op.angle + op.angleRange * randomFloat(random));
  if (std::fabs(angle) < kRotationEpsilon) return kQuatIdentity;
  LVec3 axis;
  axis.x = op.axis.x + op.axisRange.x * randomFloat(random);
  axis.y = op.axis.y + op.axisRange.y * randomFloat(random);
  axis.z = op.axis.z + op.axisRange.z * randomFloat(random);
  // When the drawn axis is too short to normalise, the result is the identity even though all four
  // draws were used.
  if (isTinyAxis(axis)) return kQuatIdentity;
  return quatFromAxisAngle(axis, angle);
}

// Turns the rotation so that its up axis points along +Y.
void turnUpright(LQuat& rotation) {
  // Row 1 is the rotation's up axis. When it is already parallel to +Y, up or down, the cross
  // product is tiny and nothing turns.
  const LVec3 up = quatRow(rotation, 1);
  const LVec3 y{0.0f, 1.0f, 0.0f};
  const LVec3 axis = vec3Cross(up, y);
  if (isTinyAxis(axis)) return;
  quatMultiply(rotation, quatFromAxisAngle(axis, angleBetween(y, up)), rotation);
}

void startGenerator(BulletProgramState& state, const BulletOp& op) {
  // Any running generator is stopped first, so an op without binds simply ends the previous
  // generator.
  state.generator = BulletOpKind::None;
  state.remaining = 0;
  state.binds = nullptr;
  if (op.binds.empty()) return;
  state.binds = &op.binds;
  state.generator = op.kind;
  // A collision generator has no count or interval; it waits for a move result on its axes.
  if (op.kind == BulletOpKind::GenColl) {
    state.collAxis = op.collAxis;
    state.collFlags = op.collFlags;
    return;
  }
  // A count of zero for the other generators starts nothing.
  if (op.count == 0) {
    state.generator = BulletOpKind::None;
    state.binds = nullptr;
    return;
  }
  state.remaining = op.count;
  state.interval = op.interval;
  // With countdown 0, the first spawn happens on the generator's first run after the op.
  state.countdown = 0;
  // For a pattern generator the index selects a direction set; the set and random generators start
  // at the first bind.
  state.index = op.kind == BulletOpKind::GenPat ? uint32_t(op.set) : 0;
}

void runOp(BulletProgramState& state, const BulletOp& op, LQuat& oneFrame, OMB_RANDOM* random) {
  switch (op.kind) {
    case BulletOpKind::Move:
      state.speed = op.speed;
      state.targetSpeed = op.targetSpeed;
      state.speedStep = op.speedStep;
      break;
    case BulletOpKind::Lockon:
      state.lockFlags = kLockActive;
      if (op.lockFlags & kLockonOpContinue) state.lockFlags |= kLockContinue;
      if (op.lockFlags & kLockonOpXz) state.lockFlags |= kLockXz;
      if (op.lockFlags & kLockonOpRotX) state.lockFlags |= kLockRotX;
      // The bias scales rate, limit and change together, so it speeds up or slows down the whole
      // homing curve.
      state.rate = op.rate * state.lockonBias;
      state.rateLimit = op.limit * state.lockonBias;
      state.rateChange = op.change * state.lockonBias;
      break;
    case BulletOpKind::Rot:
      // Rot lasts only for the frame it runs in, while Drot replaces the turn that is applied
      // every frame.
      oneFrame = drawRotation(op, random);
      break;
    case BulletOpKind::Drot:
      state.turn = drawRotation(op, random);
      break;
    case BulletOpKind::RotYTop:
      turnUpright(state.rotation);
      break;
    case BulletOpKind::GenRand:
    case BulletOpKind::GenSet:
    case BulletOpKind::GenPat:
    case BulletOpKind::GenColl:
      startGenerator(state, op);
      break;
    case BulletOpKind::None:
      break;
  }
}

// The direction to the aim point, in world units, before its xz and rotx adjustments.
LVec3 directionToTarget(const BulletProgramState& state, const BulletAim& aim) {
  LMat m;
  quatToMatrix(m, state.rotation);
  const float offset[3] = {aim.targetOffset.x, aim.targetOffset.y, aim.targetOffset.z};
  float turned[3];
  vec3TransformCoord(m, offset, turned);
  const FixedVec3 add = vec3ToFixed(turned[0], turned[1], turned[2]);
  const FixedVec3& base = *aim.targetBase;
  // The offset is turned by the bullet's rotation and added to the target base in fixed point. The
  // bullet position is then subtracted, and the result is converted to float units.
  const LVec3 delta{float(base.x + add.x - aim.position.x) * kFixedToFloat,
                    float(base.y + add.y - aim.position.y) * kFixedToFloat,
                    float(base.z + add.z - aim.position.z) * kFixedToFloat};
  LVec3 d;
  vec3Normalize(d, delta);
  return d;
}

void homingTurn(BulletProgramState& state, LVec3 d) {
  // In xz mode the vertical part of the direction is dropped. In rotx mode the part along the
  // bullet's x axis is removed, so the turn stays about that axis.
  if (state.lockFlags & kLockXz) {
    d.y = 0.0f;
    vec3Normalize(d, d);
  }
  if (state.lockFlags & kLockRotX) {
    const LVec3 x = quatRow(state.rotation, 0);
    const float along = vec3Dot(d, x);
    d = {d.x - x.x * along, d.y - x.y * along, d.z - x.z * along};
    vec3Normalize(d, d);
  }
  const LVec3 forward = quatRow(state.rotation, 2);
  float t = angleBetween(forward, d);
  if (t < kRotationEpsilon) return;
  // A target straight behind gives no axis to turn about (and a zero axis would scale the
  // rotation instead of turning it): the turn waits for a frame with a direction.
  const LVec3 axis = vec3Cross(forward, d);
  if (isTinyAxis(axis)) return;
  // The turn in each frame is limited to the current rate.
  if (t > state.rate) t = state.rate;
  if (t < -state.rate) t = -state.rate;
  quatMultiply(state.rotation, quatFromAxisAngle(axis, t), state.rotation);
}

void stepLockon(BulletProgramState& state, const BulletAim& aim) {
  if (!(state.lockFlags & kLockActive)) return;
  // The rate moves by `rateChange` each frame and stops at the limit. For example, rate 0.1,
  // change 0.05 and limit 0.2 give 0.15, then 0.2, then 0.2.
  state.rate += state.rateChange;
  if ((state.rateChange > 0.0f && state.rate > state.rateLimit) ||
      (state.rateChange <= 0.0f && state.rate < state.rateLimit)) {
    state.rate = state.rateLimit;
  }
  // When both the rate and its change are zero the lock can never turn again, so it ends.
  if (state.rate == 0.0f && state.rateChange == 0.0f) {
    state.lockFlags = 0;
    return;
  }
  // Without a target that can be homed on there is no direction this frame: nothing turns and
  // the direction check waits.
  if (!aim.targetBase) return;
  const LVec3 d = directionToTarget(state, aim);
  homingTurn(state, d);
  if (state.lockFlags & kLockContinue) return;
  // The first homed direction is stored. On later frames the lock ends once the target direction
  // is 90 degrees or more from it, which happens once the bullet has passed the target.
  if (!(state.lockFlags & kLockFirstStored)) {
    state.firstDirection = d;
    state.lockFlags |= kLockFirstStored;
  } else if (vec3Dot(d, state.firstDirection) <= 0.0f) {
    state.lockFlags = 0;
  }
}

void spawn(const BulletProgramState& state, const BulletBind& bind, const LQuat& rotation,
           const FixedVec3& position, BulletSpawner& spawner) {
  LMat m;
  quatToMatrix(m, state.rotation);
  // The bind offset is in the parent's local frame. It is turned to world axes and rounded to
  // fixed point before being added to the spawn position.
  const float offset[3] = {float(bind.offset.x), float(bind.offset.y), float(bind.offset.z)};
  float turned[3];
  vec3TransformCoord(m, offset, turned);
  BulletSpawnRequest request;
  request.program = bind.program;
  request.position = {position.x + roundFixed(turned[0]), position.y + roundFixed(turned[1]),
                      position.z + roundFixed(turned[2])};
  // The child's rotation is the parent's rotation followed by the bind's or pattern's own
  // rotation.
  quatMultiply(request.rotation, state.rotation, rotation);
  request.targetOffset = bind.targetOffset;
  spawner.spawn(request);
}

// These are bits of the move result; XOrZ is the X bit and the Z bit together (1 + 64).
uint32_t collisionMask(BulletCollAxis axis) {
  switch (axis) {
    case BulletCollAxis::X:
      return 1;
    case BulletCollAxis::Y:
      return 8;
    case BulletCollAxis::Z:
      return 64;
    case BulletCollAxis::XOrZ:
      return 65;
    case BulletCollAxis::None:
      break;
  }
  return 0;
}

}  // namespace

void runBulletProgram(BulletProgramState& state, const std::vector<BulletOp>& ops, uint32_t frame,
                      const BulletAim& aim, OMB_RANDOM* random) {
  LQuat oneFrame = kQuatIdentity;
  // `pc` persists between frames, so each op runs once, on the first frame at or after its own.
  // Ops stop at the first op that is still in the future.
  while (state.pc < ops.size() && uint32_t(ops[state.pc].frame) <= frame) {
    runOp(state, ops[state.pc], oneFrame, random);
    ++state.pc;
  }
  LQuat turn;
  // The one-frame rotation and the persistent turn are applied on the right side, so they act in
  // the bullet's own frame. Homing follows, using the updated rotation.
  quatMultiply(turn, oneFrame, state.turn);
  quatMultiply(state.rotation, state.rotation, turn);
  stepLockon(state, aim);
}

bool runBulletGenerator(BulletProgramState& state, uint32_t moveResult, const FixedVec3& position,
                        const BulletDirectionSets& sets, BulletSpawner& spawner,
                        OMB_RANDOM* random) {
  if (state.generator == BulletOpKind::GenColl) {
    // Until the move result has a bit on the watched axes, the generator keeps waiting and the
    // result stays true.
    if (!(moveResult & collisionMask(state.collAxis))) return true;
    for (const BulletBind& bind : *state.binds)
      spawn(state, bind, bind.rotation, position, spawner);
    state.generator = BulletOpKind::None;
    state.binds = nullptr;
    // After firing all its binds once, the collision generator ends. The result is false only when
    // the op's exit flag is set.
    return !(state.collFlags & kGenCollExit);
  }
  // A spawn resets the countdown to the interval, and the loop then spends one tick of it in the
  // same run. With interval 2 and count 3, spawns happen on runs 1, 3 and 5. Interval 0 spawns the
  // whole count in a single run.
  while (state.remaining != 0) {
    if (state.countdown != 0) {
      --state.countdown;
      return true;
    }
    state.countdown = state.interval;
    --state.remaining;
    const std::vector<BulletBind>& binds = *state.binds;
    const int32_t last = int32_t(binds.size()) - 1;
    switch (state.generator) {
      case BulletOpKind::GenRand: {
        const BulletBind& bind = binds[size_t(randomRange(0, last, random))];
        spawn(state, bind, bind.rotation, position, spawner);
        break;
      }
      case BulletOpKind::GenSet: {
        // The index wraps to the first bind when it runs past the end, so the binds repeat in
        // order.
        if (state.index >= binds.size()) state.index = 0;
        const BulletBind& bind = binds[state.index++];
        spawn(state, bind, bind.rotation, position, spawner);
        break;
      }
      case BulletOpKind::GenPat:
        // A pattern spawns one bullet per direction of its set, each with a randomly chosen bind.
        for (const LQuat& p : sets[state.index]) {
          const BulletBind& bind = binds[size_t(randomRange(0, last, random))];
          LQuat rotation;
          quatMultiply(rotation, p, bind.rotation);
          spawn(state, bind, rotation, position, spawner);
        }
        break;
      default:
        // Any other kind stops the generator by clearing the remaining count.
        state.remaining = 0;
        break;
    }
  }
  return true;
}

}  // namespace rond
