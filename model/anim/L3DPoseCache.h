#pragma once

#include "foundation/math/LMat.h"
#include "model/anim/L3DKeyTable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Position 0, no rotation, scale 1, the identity matrix: the pose of a transform without keys.
const L3DKeyPose& l3dRestPose();

// The time in [0, 1) of a key frames long with framesLeft (0 .. frames - 1) frames to go.
inline float l3dKeyTime(uint32_t frames, uint32_t framesLeft) {
  return 1.0f - static_cast<float>(framesLeft + 1) / static_cast<float>(frames);
}

// base x scaling x rotation x translation by position, each product with the bits of LMat::Mul
// (rotation's fourth row and column must be those of the identity, as quatToMatrix makes them).
// A base that only translates takes a short form with the same bits.
void l3dComposePoseMatrix(const LMat& base, const float scale[3], const LMat& rotation,
                          const float position[3], LMat& out);
// The same with the portable short form, what l3dComposePoseMatrix runs on a processor without
// SSE; compiled on every processor, so that the tests compare it with the SSE form and the full
// products here too.
void l3dComposePoseMatrixScalar(const LMat& base, const float scale[3], const LMat& rotation,
                                const float position[3], LMat& out);

// Evaluates key at t in [0, 1) over the motion's base matrix.
void l3dEvaluateKey(const L3D_ANIMINST_KEY& key, const LMat& baseMatrix, float t, L3DKeyPose& out);
// l3dEvaluateKey of two keys at once (their longest dependent steps side by side), each into its
// own pose.
void l3dEvaluateKeyPair(const L3D_ANIMINST_KEY* const key[2], const LMat* const baseMatrix[2],
                        const float t[2], L3DKeyPose* const out[2]);

// Fills the table's still poses (L3DKeyTable::StillPose) from its keys and base matrix.
void l3dFindStillPoses(L3DKeyTable& table);

// The poses of one motion's key table, shared by every instance of a model that plays the
// animation, so that the instances that stand on the same frame evaluate it once. A pose is a
// pure function of the key table (with its base matrix) and the frame, so a stored pose carries
// the same bits as a fresh evaluation: sharing changes the speed, never a result.
//
// Frames are counted from the table's first key; a frame's slot is its number modulo the slot
// count, and the slot keeps the number of the frame it holds. Tables up to kMaxSlots frames
// long get a slot for every frame; longer ones keep the last frame evaluated in each slot, which
// bounds the memory of long animations. The slots are allocated on the first look-up.
//
// Instances step on several threads at once (L3DAnimWorkers.h), so look-ups may come from
// several threads: a slot once filled is read without a lock, and filling one takes the cache's
// lock. In a cache that keeps every frame a filled slot never changes; in one that does not, a
// slot may be refilled with another frame while another thread reads it, so there a look-up
// copies the pose out under the lock.
class L3DPoseCache {
 public:
  static constexpr uint32_t kMaxSlots = 256;

  explicit L3DPoseCache(std::shared_ptr<const L3DKeyTable> table);
  L3DPoseCache(const L3DPoseCache&) = delete;
  L3DPoseCache& operator=(const L3DPoseCache&) = delete;

  // The pose of key k with framesLeft frames to go (0 .. frames - 1), evaluated at
  // l3dKeyTime(frames, framesLeft) and stored on the first request. When the cache keeps every
  // frame the answer is the stored pose, which stays until the cache goes; else it is `copy`,
  // filled with the pose. Null when the frame lies outside the key (the caller evaluates).
  const L3DKeyPose* Get(uint32_t k, uint32_t framesLeft, L3DKeyPose& copy);

  // The table the poses come from, which the cache keeps alive.
  const L3DKeyTable& Table() const { return *table_; }

  // Whether every frame of the table has a slot of its own: then a pose, once stored, stays
  // until the cache goes, and callers may keep pointers to it instead of copies.
  bool KeepsEveryFrame() const { return keepsEveryFrame_; }

  // Look-ups that evaluated the key (the others were answered from a slot).
  uint64_t Misses() const { return misses_.load(std::memory_order_relaxed); }

 private:
  // Allocates the slots on the first look-up.
  void Allocate();
  // Evaluates the frame into `out`.
  void Evaluate(uint32_t k, uint32_t framesLeft, L3DKeyPose& out) const;

  std::shared_ptr<const L3DKeyTable> table_;
  std::vector<uint64_t> keyStart_;  // the table's frame number of each key's first frame
  uint32_t slotCount_ = 0;
  bool keepsEveryFrame_ = false;
  std::mutex mutex_;  // taken to allocate or fill a slot, and to read one that may be refilled
  std::atomic<bool> allocated_{false};
  // Frame number + 1 of the pose in each slot, 0 when empty; stored after the pose.
  std::unique_ptr<std::atomic<uint64_t>[]> tags_;
  std::vector<L3DKeyPose> poses_;
  std::atomic<uint64_t> misses_{0};
};

// The cache of table: the one held in slot when it was made for that very table, else a new one
// that slot then names (slot only observes: the motion instances own their caches). Tables are
// shared, so the instances that play one motion hold one table and find one cache.
std::shared_ptr<L3DPoseCache> l3dSharedPoseCache(std::weak_ptr<L3DPoseCache>& slot,
                                                 const std::shared_ptr<const L3DKeyTable>& table);
