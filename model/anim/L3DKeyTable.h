#pragma once

#include "foundation/math/LMat.h"
#include "model/anim/L3DKeyMath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A run-time key with its interpolation coefficients. Cubic keys: the position and scale rows
// are the coefficients of t^3, t^2, t and 1; q3 is the rotation at t = 0, q2 at t = 1, q0 and
// q1 the inner squad controls. Linear keys: row 0 is the value at t = 0, row 1 the change per
// unit of t; q0 and q1 the rotations at t = 0 and 1. The arcs are the slerps' fixed parts:
// cubic keys q3..q2 (outer) and q0..q1 (inner), linear keys q0..q1 along the shorter arc
// (outer); l3dSetKeyArcs fills them from the rotations.
//
// A frame step reads the fields up to the arcs, the key's first 192 bytes; the rotations (the
// arcs hold copies) come last.
struct L3D_ANIMINST_KEY {
  uint32_t frames = 0;  // at least 1
  uint32_t flags = 0;   // L3D_ANIMKEY_HIDDEN, L3D_ANIMKEY_CUBIC
  float position[4][3] = {};
  float scale[4][3] = {};
  L3DSlerpArc outer, inner;
  LQuat q0, q1, q2, q3;
};
// The bytes a frame step reads from a key.
inline constexpr size_t kAnimKeyHotBytes = offsetof(L3D_ANIMINST_KEY, q0);

void l3dSetKeyArcs(L3D_ANIMINST_KEY& key);

// The local pose of a motion at one frame of one key, before the transform's pivot is taken off
// the position: what the key evaluation computes from the key's rows, arcs and base matrix.
struct L3DKeyPose {
  float position[3];
  float rotation[4];
  float scale[3];
  LMat matrix;
};

// The run-time keys of one motion bound to one pivot: what an animation instance builds from
// the motion's keys, the animation's end and loop frames and the pivot, and what a frame step
// reads. Every instance of a model that plays the motion builds the same table, so they hold one
// copy (l3dSharedKeyTable) and keep only their cursors (the transforms' key index and frames
// left) to themselves: a model's instances then read one table instead of each its own.
//
// A table never changes once it is shared; everything that moves per instance lives elsewhere.
struct L3DKeyTable {
  std::vector<L3D_ANIMINST_KEY> keys;  // at least one
  uint32_t loopKeyIndex = 0;           // the key the cursor takes after the last one
  LMat baseMatrix{};                   // the translation by -pivot, under every pose

  // The poses of the still keys: keys whose pose is the same bits at every time, because the
  // time only ever meets zeros in them (no change of position or scale, one rotation with the
  // linear blends). l3dFindStillPoses fills them; a frame step on such a key takes its pose
  // instead of evaluating it.
  std::vector<int32_t> stillIndex;  // by key: the key's pose in stillPoses, or -1
  std::vector<L3DKeyPose> stillPoses;

  uint32_t count() const { return static_cast<uint32_t>(keys.size()); }

  // The pose of key k when it is still, else null.
  const L3DKeyPose* StillPose(uint32_t k) const {
    return k < stillIndex.size() && stillIndex[k] >= 0 ? &stillPoses[size_t(stillIndex[k])]
                                                       : nullptr;
  }

  // Whether the two give the same poses and cursor moves: the frame counts, flags, coefficients,
  // rotations, loop key and base matrix compared bit for bit (so -0 differs from 0).
  bool SameAs(const L3DKeyTable& other) const;
};

// Returns `built`, or the table that `slot` names when that one is the same (SameAs); `slot`
// then names the result. slot only observes: the motion instances own their tables, so a table
// lives while one of them does, whatever becomes of the instance that built it or of the model
// data.
std::shared_ptr<const L3DKeyTable> l3dSharedKeyTable(std::weak_ptr<const L3DKeyTable>& slot,
                                                     std::shared_ptr<const L3DKeyTable> built);
