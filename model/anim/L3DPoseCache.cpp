#include "model/anim/L3DPoseCache.h"

#include "model/L3DAnimData.h"
#include "model/anim/L3DAnimInstance.h"
#include "model/anim/L3DKeyMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

bool sameBits(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

}  // namespace

namespace {

// The position and scale of the key at `at`.
void evaluateRows(const L3D_ANIMINST_KEY& key, float at, L3DKeyPose& out) {
  if ((key.flags & L3D_ANIMKEY_CUBIC) != 0) {
    const float t2 = at * at;
    const float t3 = t2 * at;
    for (int i = 0; i < 3; ++i) {
      out.position[i] = key.position[0][i] * t3 + key.position[1][i] * t2 +
                        key.position[2][i] * at + key.position[3][i];
      out.scale[i] =
          key.scale[0][i] * t3 + key.scale[1][i] * t2 + key.scale[2][i] * at + key.scale[3][i];
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      out.position[i] = key.position[0][i] + key.position[1][i] * at;
      out.scale[i] = key.scale[0][i] + key.scale[1][i] * at;
    }
  }
}

// The rotation into the pose, and the pose matrix from the position, scale and rotation.
void finishPose(const LQuat& rotation, const LMat& baseMatrix, L3DKeyPose& out) {
  out.rotation[0] = rotation.x;
  out.rotation[1] = rotation.y;
  out.rotation[2] = rotation.z;
  out.rotation[3] = rotation.w;
  LMat r;
  quatToMatrix(r, rotation);
  l3dComposePoseMatrix(baseMatrix, out.scale, r, out.position, out.matrix);
}

bool cubic(const L3D_ANIMINST_KEY& key) { return (key.flags & L3D_ANIMKEY_CUBIC) != 0; }

}  // namespace

void l3dEvaluateKey(const L3D_ANIMINST_KEY& key, const LMat& baseMatrix, float at,
                    L3DKeyPose& out) {
  evaluateRows(key, at, out);
  finishPose(cubic(key) ? l3dSquadAt(key.outer, key.inner, at) : l3dSlerpAt(key.outer, at),
             baseMatrix, out);
}

void l3dEvaluateKeyPair(const L3D_ANIMINST_KEY* const key[2], const LMat* const baseMatrix[2],
                        const float at[2], L3DKeyPose* const out[2]) {
  if (!cubic(*key[0]) || !cubic(*key[1])) {
    for (int k = 0; k < 2; ++k) l3dEvaluateKey(*key[k], *baseMatrix[k], at[k], *out[k]);
    return;
  }
  const L3DSlerpArc* const outer[2] = {&key[0]->outer, &key[1]->outer};
  const L3DSlerpArc* const inner[2] = {&key[0]->inner, &key[1]->inner};
  LQuat rotation[2];
  l3dSquadAtPair(outer, inner, at, rotation);
  for (int k = 0; k < 2; ++k) {
    evaluateRows(*key[k], at[k], *out[k]);
    finishPose(rotation[k], *baseMatrix[k], *out[k]);
  }
}

namespace {

bool isTranslation(const LMat& m) {
  // The bits of the identity's first three rows and of its last element.
  constexpr uint32_t kOne = 0x3F800000u;
  constexpr uint32_t kIdentity[12] = {kOne, 0, 0, 0, 0, kOne, 0, 0, 0, 0, kOne, 0};
  uint64_t words[6], identity[6];
  std::memcpy(words, m.m, sizeof words);
  std::memcpy(identity, kIdentity, sizeof identity);
  uint32_t last;
  std::memcpy(&last, &m.m[3][3], sizeof last);
  return ((words[0] ^ identity[0]) | (words[1] ^ identity[1]) | (words[2] ^ identity[2]) |
          (words[3] ^ identity[3]) | (words[4] ^ identity[4]) | (words[5] ^ identity[5]) |
          (last ^ kOne)) == 0;
}

// Whether one of the values is an infinity or NaN (all exponent bits set).
bool anyNotFinite(const float* v, int count) {
  uint32_t high = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &v[i], sizeof bits);
    high |= (bits & 0x7F800000u) + 0x00800000u;
  }
  return (high & 0x80000000u) != 0;
}

// The short forms of base x S x R x P for a base that only translates, with the zeros and ones
// of the translations and the scaling left out. In the full products the zeros still add terms
// x * 0: for finite x these are zeros that only decide the sign of a zero sum, which the "+ 0"
// below reproduce (a sum that ends on a +0 term is never -0, and a nonzero sum ignores zero
// terms); for an infinite or NaN x they are NaN, and so a short form serves (and answers true)
// only when every value that meets a zero is finite. Otherwise it leaves out alone.
bool composeTranslatedScalar(const LMat& base, const float scale[3], const LMat& rotation,
                             const float position[3], LMat& out) {
  const auto& R = rotation.m;
  float t1[3], diagonal[3];
  for (int k = 0; k < 3; ++k) {
    diagonal[k] = scale[k] + 0.0f;
    t1[k] = base.m[3][k] * scale[k] + 0.0f;
  }
  LMat m;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.m[i][j] = diagonal[i] * R[i][j] + 0.0f;
    m.m[i][3] = 0.0f;
  }
  for (int j = 0; j < 3; ++j)
    m.m[3][j] = ((t1[0] * R[0][j] + t1[1] * R[1][j]) + t1[2] * R[2][j]) + 0.0f;
  m.m[3][3] = 1.0f;
  const float inputs[] = {base.m[3][0], base.m[3][1], base.m[3][2], scale[0], scale[1], scale[2],
                          position[0],  position[1],  position[2],  R[0][0],  R[0][1],  R[0][2],
                          R[1][0],      R[1][1],      R[1][2],      R[2][0],  R[2][1],  R[2][2]};
  if (anyNotFinite(inputs, 18) || anyNotFinite(t1, 3) || anyNotFinite(m.m[0], 16)) return false;
  for (int j = 0; j < 3; ++j) m.m[3][j] = m.m[3][j] + position[j];
  out = m;
  return true;
}

#if defined(__SSE__)
// Four columns at once, each lane the scalar arithmetic of composeTranslatedScalar; the fourth
// lanes hold the zeros of the fourth column (R's fourth column is zero).
bool composeTranslatedSse(const LMat& base, const float scale[3], const LMat& rotation,
                          const float position[3], LMat& out) {
  const auto& R = rotation.m;
  const __m128 zero = _mm_setzero_ps();
  const __m128 r0 = _mm_loadu_ps(R[0]);
  const __m128 r1 = _mm_loadu_ps(R[1]);
  const __m128 r2 = _mm_loadu_ps(R[2]);
  const __m128 b3 = _mm_loadu_ps(base.m[3]);
  const __m128 s = _mm_set_ps(0.0f, scale[2], scale[1], scale[0]);
  const __m128 p = _mm_set_ps(0.0f, position[2], position[1], position[0]);
  const __m128 diagonal = _mm_add_ps(s, zero);            // (base x S) rows 0 .. 2
  const __m128 t1 = _mm_add_ps(_mm_mul_ps(b3, s), zero);  // (base x S) row 3
  const __m128 m0 = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(diagonal, diagonal, 0x00), r0), zero);
  const __m128 m1 = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(diagonal, diagonal, 0x55), r1), zero);
  const __m128 m2 = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(diagonal, diagonal, 0xAA), r2), zero);
  __m128 m3 = _mm_mul_ps(_mm_shuffle_ps(t1, t1, 0x00), r0);
  m3 = _mm_add_ps(m3, _mm_mul_ps(_mm_shuffle_ps(t1, t1, 0x55), r1));
  m3 = _mm_add_ps(m3, _mm_mul_ps(_mm_shuffle_ps(t1, t1, 0xAA), r2));
  m3 = _mm_add_ps(m3, zero);
  // v * 0 is NaN exactly where v is not finite.
  __m128 bad = zero;
  for (const __m128 v : {r0, r1, r2, b3, s, p, t1, m0, m1, m2, m3}) {
    const __m128 z = _mm_mul_ps(v, zero);
    bad = _mm_or_ps(bad, _mm_cmpunord_ps(z, z));
  }
  if (_mm_movemask_ps(bad) != 0) return false;
  _mm_storeu_ps(out.m[0], m0);
  _mm_storeu_ps(out.m[1], m1);
  _mm_storeu_ps(out.m[2], m2);
  _mm_storeu_ps(out.m[3], _mm_add_ps(m3, p));
  out.m[3][3] = 1.0f;
  return true;
}
#endif

void composeFull(const LMat& base, const float scale[3], const LMat& rotation,
                 const float position[3], LMat& out) {
  LMat s, p;
  s.SetScaling(scale[0], scale[1], scale[2]);
  p.SetTranslation(position[0], position[1], position[2]);
  LMat::Mul(base, s, out);
  LMat::Mul(out, rotation, out);
  LMat::Mul(out, p, out);
}

}  // namespace

void l3dComposePoseMatrix(const LMat& base, const float scale[3], const LMat& rotation,
                          const float position[3], LMat& out) {
#if defined(__SSE__)
  if (isTranslation(base) && composeTranslatedSse(base, scale, rotation, position, out)) return;
#else
  if (isTranslation(base) && composeTranslatedScalar(base, scale, rotation, position, out)) return;
#endif
  composeFull(base, scale, rotation, position, out);
}

void l3dComposePoseMatrixScalar(const LMat& base, const float scale[3], const LMat& rotation,
                                const float position[3], LMat& out) {
  if (isTranslation(base) && composeTranslatedScalar(base, scale, rotation, position, out)) return;
  composeFull(base, scale, rotation, position, out);
}

namespace {

bool sameQuat(const LQuat& a, const LQuat& b) {
  const float x[4] = {a.x, a.y, a.z, a.w};
  const float y[4] = {b.x, b.y, b.z, b.w};
  return sameBits(x, y, sizeof x);
}

bool finite(const float* v, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

bool finiteQuat(const LQuat& q) {
  const float v[4] = {q.x, q.y, q.z, q.w};
  return finite(v, 4);
}

// Rows first .. last of the coefficients hold only zeros (of either sign).
bool zeroRows(const float (&rows)[4][3], int first, int last) {
  for (int r = first; r <= last; ++r) {
    for (int i = 0; i < 3; ++i) {
      if (rows[r][i] != 0.0f) return false;
    }
  }
  return true;
}

// An arc whose ends are the same finite rotation and which blends linearly: a + (b - a) t is a
// for every t, since b - a is +0 and +0 t is +0 for the times t >= 0 that keys are evaluated at.
bool stillArc(const L3DSlerpArc& arc) {
  return arc.linear && finiteQuat(arc.a) && sameQuat(arc.a, arc.b);
}

// Whether the key's evaluation gives the same bits at every t in [0, 1). Every coefficient that
// t multiplies is a zero, whose product with t >= 0 is a zero of the coefficient's sign whatever
// t; the rotation blends are linear between equal ends; the rest only meets t through those.
bool stillKey(const L3D_ANIMINST_KEY& key) {
  if (!finite(&key.position[0][0], 12) || !finite(&key.scale[0][0], 12)) return false;
  if ((key.flags & L3D_ANIMKEY_CUBIC) == 0) {
    return zeroRows(key.position, 1, 1) && zeroRows(key.scale, 1, 1) && stillArc(key.outer);
  }
  if (!zeroRows(key.position, 0, 2) || !zeroRows(key.scale, 0, 2)) return false;
  if (!stillArc(key.outer) || !stillArc(key.inner) || !sameQuat(key.outer.a, key.inner.a)) {
    return false;
  }
  // The squad's last blend is between the two (then equal) ends' rotations, at 2t(1 - t): it
  // too must be linear.
  const LQuat end = l3dSlerpAt(key.outer, 0.0f);
  return finiteQuat(end) && l3dSlerpArc(end, end, L3DArc::Direct).linear;
}

}  // namespace

void l3dFindStillPoses(L3DKeyTable& table) {
  table.stillIndex.assign(table.keys.size(), -1);
  table.stillPoses.clear();
  for (size_t k = 0; k < table.keys.size(); ++k) {
    if (!stillKey(table.keys[k])) continue;
    table.stillIndex[k] = static_cast<int32_t>(table.stillPoses.size());
    table.stillPoses.emplace_back();
    l3dEvaluateKey(table.keys[k], table.baseMatrix, 0.0f, table.stillPoses.back());
  }
}

L3DPoseCache::L3DPoseCache(std::shared_ptr<const L3DKeyTable> table) : table_(std::move(table)) {
  keyStart_.reserve(table_->keys.size());
  uint64_t frame = 0;
  for (const L3D_ANIMINST_KEY& key : table_->keys) {
    keyStart_.push_back(frame);
    frame += key.frames;
  }
  slotCount_ = static_cast<uint32_t>(std::min<uint64_t>(frame, kMaxSlots));
  keepsEveryFrame_ = frame <= kMaxSlots;
}

const L3DKeyPose& l3dRestPose() {
  static const L3DKeyPose pose = [] {
    L3DKeyPose p{};
    p.rotation[3] = 1.0f;
    p.scale[0] = p.scale[1] = p.scale[2] = 1.0f;
    p.matrix.SetIdentity();
    return p;
  }();
  return pose;
}

void L3DPoseCache::Allocate() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (allocated_.load(std::memory_order_relaxed)) return;
  tags_ = std::make_unique<std::atomic<uint64_t>[]>(slotCount_);
  for (uint32_t i = 0; i < slotCount_; ++i) tags_[i].store(0, std::memory_order_relaxed);
  poses_.resize(slotCount_);
  allocated_.store(true, std::memory_order_release);
}

void L3DPoseCache::Evaluate(uint32_t k, uint32_t framesLeft, L3DKeyPose& out) const {
  const L3D_ANIMINST_KEY& key = table_->keys[k];
  l3dEvaluateKey(key, table_->baseMatrix, l3dKeyTime(key.frames, framesLeft), out);
}

const L3DKeyPose* L3DPoseCache::Get(uint32_t k, uint32_t framesLeft, L3DKeyPose& copy) {
  const std::vector<L3D_ANIMINST_KEY>& keys = table_->keys;
  if (k >= keys.size() || framesLeft >= keys[k].frames || slotCount_ == 0) return nullptr;
  if (!allocated_.load(std::memory_order_acquire)) Allocate();
  const uint64_t frame = keyStart_[k] + (keys[k].frames - 1 - framesLeft);
  const size_t slot = static_cast<size_t>(frame % slotCount_);
  L3DKeyPose& pose = poses_[slot];
  if (keepsEveryFrame_) {
    // The slot holds this frame or nothing, and once filled it stays.
    if (tags_[slot].load(std::memory_order_acquire) == frame + 1) return &pose;
    std::lock_guard<std::mutex> lock(mutex_);
    if (tags_[slot].load(std::memory_order_relaxed) != frame + 1) {
      misses_.fetch_add(1, std::memory_order_relaxed);
      Evaluate(k, framesLeft, pose);
      tags_[slot].store(frame + 1, std::memory_order_release);
    }
    return &pose;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tags_[slot].load(std::memory_order_relaxed) == frame + 1) {
      copy = pose;
      return &copy;
    }
  }
  // Evaluated outside the lock, so that other threads' look-ups of the cache do not wait for it.
  misses_.fetch_add(1, std::memory_order_relaxed);
  Evaluate(k, framesLeft, copy);
  std::lock_guard<std::mutex> lock(mutex_);
  pose = copy;
  tags_[slot].store(frame + 1, std::memory_order_relaxed);
  return &copy;
}

std::shared_ptr<L3DPoseCache> l3dSharedPoseCache(std::weak_ptr<L3DPoseCache>& slot,
                                                 const std::shared_ptr<const L3DKeyTable>& table) {
  std::shared_ptr<L3DPoseCache> cache = slot.lock();
  if (cache && &cache->Table() == table.get()) return cache;
  cache = std::make_shared<L3DPoseCache>(table);
  slot = cache;
  return cache;
}
