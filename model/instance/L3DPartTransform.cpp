#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "model/anim/L3DAnimInstance.h"
#include "model/anim/L3DKeyMath.h"
#include "model/anim/L3DPoseCache.h"
#include "model/instance/L3DPartInstance.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

// The block that voices and effects follow is read as position, previous position, delta,
// rotation, ... from a pointer to the position.
static_assert(offsetof(L3D_PARTINST_TRANSFORM, previousPosition) ==
              offsetof(L3D_PARTINST_TRANSFORM, position) + 3 * sizeof(float));
static_assert(offsetof(L3D_PARTINST_TRANSFORM, deltaPosition) ==
              offsetof(L3D_PARTINST_TRANSFORM, position) + 6 * sizeof(float));
static_assert(offsetof(L3D_PARTINST_TRANSFORM, rotation) ==
              offsetof(L3D_PARTINST_TRANSFORM, position) + 9 * sizeof(float));
// The frame step moves the fields from position to previousScale with stores of four floats
// going forward through them.
static_assert(offsetof(L3D_PARTINST_TRANSFORM, previousRotation) ==
              offsetof(L3D_PARTINST_TRANSFORM, position) + 13 * sizeof(float));
static_assert(offsetof(L3D_PARTINST_TRANSFORM, scale) ==
              offsetof(L3D_PARTINST_TRANSFORM, position) + 17 * sizeof(float));
static_assert(offsetof(L3D_PARTINST_TRANSFORM, previousScale) ==
              offsetof(L3D_PARTINST_TRANSFORM, position) + 20 * sizeof(float));

namespace {

// True when the bound motion is known to hold the transform still (L3D_PARTINST_TRANSFORM_STILL).
bool heldStill(const L3D_PARTINST_TRANSFORM& t) {
  return (t.flags & (L3D_PARTINST_TRANSFORM_STILL | L3D_PARTINST_TRANSFORM_DIRTY)) ==
         L3D_PARTINST_TRANSFORM_STILL;
}

// The transform's own copy of a pose, for poses that are not shared or not kept. Binding a keyed
// motion makes it (see _EvaluateTransforms), so the frame step finds it there and allocates
// nothing; making it here stays the fallback.
L3DKeyPose& ownPose(L3D_PARTINST_TRANSFORM& t) {
  if (!t.ownPose) t.ownPose = std::make_unique<L3DKeyPose>();
  return *t.ownPose;
}

void usePose(L3D_PARTINST_TRANSFORM& t, const L3DKeyPose& pose) {
  for (int i = 0; i < 3; ++i) t.localPosition[i] = pose.position[i] - t.pivot[i];
  t.pose = &pose;
}

#if defined(__SSE2__)
// True for a pose that turns nothing: its rotation is (0, 0, 0, 1) and its matrix's first three
// rows are the identity's, bit for bit, and its last element is 1.
bool onlyTranslates(const L3DKeyPose& key) {
  const __m128i one = _mm_set_epi32(0, 0, 0, 0x3f800000);
  const __m128i rotation = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.rotation));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(rotation, _mm_slli_si128(one, 12))) != 0xffff) return false;
  const LMat& pose = key.matrix;
  const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pose.m[0]));
  const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pose.m[1]));
  const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pose.m[2]));
  const __m128i same = _mm_and_si128(
      _mm_and_si128(_mm_cmpeq_epi32(p0, one), _mm_cmpeq_epi32(p1, _mm_slli_si128(one, 4))),
      _mm_cmpeq_epi32(p2, _mm_slli_si128(one, 8)));
  uint32_t w;
  std::memcpy(&w, &pose.m[3][3], sizeof w);
  return _mm_movemask_epi8(same) == 0xffff && w == 0x3f800000u;
}

// The values with which a product of zero gives a NaN (not finite), a sum turns a -0 into +0,
// or the float control's denormals-are-zero (the game's) reads a denormal as a zero: every
// value whose exponent is all ones or all zeros, +0 aside.
__m128i unsafeLanes(__m128i row) {
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  const __m128i e = _mm_and_si128(row, exponent);
  const __m128i zeroExponent = _mm_cmpeq_epi32(e, _mm_setzero_si128());
  return _mm_or_si128(_mm_cmpeq_epi32(e, exponent),
                      _mm_andnot_si128(_mm_cmpeq_epi32(row, _mm_setzero_si128()), zeroExponent));
}

// Rounding to nearest, which the copies below need: under rounding down, +0 plus a product of
// -0 is -0.
bool roundsToNearest() { return (_mm_getcsr() & _MM_ROUND_MASK) == _MM_ROUND_NEAREST; }

// A parent under which a transform whose pose only translates keeps the parent's turning rows and
// rotation as they are (see translatedProduct): every element of the first three rows and of the
// rotation finite, none -0 or denormal, and the float control rounding to nearest (under rounding
// down, +0 plus a product of -0 is -0). Its last row is checked apart, as it changes from parent to
// child.
bool turnsCopyExactly(const LMat& parent, const float rotation[4]) {
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(parent.m[0]));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(parent.m[1]));
  const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(parent.m[2]));
  const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rotation));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(unsafeLanes(b0), unsafeLanes(b1)),
                                        _mm_or_si128(unsafeLanes(b2), unsafeLanes(r)))) == 0 &&
         roundsToNearest();
}

// world = pose x parent for a pose that only translates, under a parent that turnsCopyExactly:
// the first three rows of the product are the parent's own, as long as its last row is finite too
// (0 x inf is a NaN). The last row is the product's, in the same order; its last term is 1 x the
// parent's last row.
bool translatedProduct(const LMat& pose, const LMat& parent, LMat& out) {
  const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(parent.m[3]));
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(b3, exponent), exponent)) != 0) return false;
  const __m128 q0 = _mm_loadu_ps(parent.m[0]), q1 = _mm_loadu_ps(parent.m[1]);
  const __m128 q2 = _mm_loadu_ps(parent.m[2]);
  __m128 r = _mm_mul_ps(_mm_set1_ps(pose.m[3][0]), q0);
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(pose.m[3][1]), q1));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(pose.m[3][2]), q2));
  r = _mm_add_ps(r, _mm_castsi128_ps(b3));
  _mm_storeu_ps(out.m[0], q0);
  _mm_storeu_ps(out.m[1], q1);
  _mm_storeu_ps(out.m[2], q2);
  _mm_storeu_ps(out.m[3], r);
  return true;
}
#else
bool onlyTranslates(const L3DKeyPose&) { return false; }
bool turnsCopyExactly(const LMat&, const float*) { return false; }
bool translatedProduct(const LMat&, const LMat&, LMat&) { return false; }
#endif

}  // namespace

void L3DPartInstance::_calcInterpolatedKey(uint32_t k, L3D_PARTINST_TRANSFORM& t, float at) {
  const L3D_ANIMINST_MOT* motion = t.motion;
  if (motion == nullptr) {
    lerrFatal("%s", lerrText(u"[L3DPartInstance::_calcInterpolatedKey] モーションがない").c_str());
  }
  if (k >= motion->keyCount()) {
    lerrFatal(
        lerrText(u"[L3DPartInstance::_calcInterpolatedKey] モーションキーが異常(%u/%u)").c_str(), k,
        motion->keyCount());
  }
  L3DKeyPose& pose = ownPose(t);
  l3dEvaluateKey(motion->keys->keys[k], motion->keys->baseMatrix, at, pose);
  usePose(t, pose);
}

void L3DPartInstance::_UpdateTransform(L3D_PARTINST_TRANSFORM& t, uint32_t n,
                                       const LMat& parentWorld, const float parentRotation[4],
                                       const dbtl::rcptr<L3D_PARTINST_BONE>& children,
                                       uint32_t childCount) {
  _StepTransform(t, n, parentWorld, parentRotation);
  for (uint32_t c = 0; c < childCount; ++c) {
    L3D_PARTINST_BONE& child = children[c];
    _UpdateTransform(child.transform, n, t.world(), t.rotation, child.children, child.childCount);
  }
}

bool L3DPartInstance::_AdvancePose(L3D_PARTINST_TRANSFORM& t, uint32_t n, float& at) {
  // A motion of one key or none leaves the cursor and the pose as they are.
  if (heldStill(t)) return false;
  const L3D_ANIMINST_MOT* motion = t.motion;
  L3DPoseCache* poses = motion != nullptr ? motion->poses.get() : nullptr;
  const L3DKeyTable* table = motion != nullptr ? motion->keys.get() : nullptr;
  const uint32_t keyCount = table != nullptr ? table->count() : 0;
  if (keyCount <= 1) return false;
  const std::vector<L3D_ANIMINST_KEY>& keys = table->keys;
  uint32_t m = n;
  while (t.framesLeft < m) {
    m -= t.framesLeft;
    t.keyIndex += 1;
    if (t.keyIndex >= keyCount) t.keyIndex = table->loopKeyIndex;
    t.framesLeft = keys[t.keyIndex].frames;
  }
  t.framesLeft -= m;
  // A still key has its one pose in the table. Else a cache that keeps every frame answers
  // with its own pose; one whose slots take other frames later on copies the pose into the
  // transform's own.
  const L3DKeyPose* pose = table->StillPose(t.keyIndex);
  if (pose == nullptr && poses != nullptr) pose = poses->Get(t.keyIndex, t.framesLeft, ownPose(t));
  if (pose != nullptr) {
    usePose(t, *pose);
    return false;
  }
  at = l3dKeyTime(keys[t.keyIndex].frames, t.framesLeft);
  return true;
}

void L3DPartInstance::_StepTransform(L3D_PARTINST_TRANSFORM& t, uint32_t n, const LMat& parentWorld,
                                     const float parentRotation[4]) {
  float at = 0.0f;
  if (_AdvancePose(t, n, at)) _calcInterpolatedKey(t.keyIndex, t, at);
  _PlaceTransform(t, n, parentWorld, parentRotation);
}

bool L3DPartInstance::_PlaceTransform(L3D_PARTINST_TRANSFORM& t, uint32_t n,
                                      const LMat& parentWorld, const float parentRotation[4],
                                      bool parentTurnsChecked) {
  // A transform held still keeps its key flags, and its motion has no morph groups.
  const bool still = heldStill(t);
  const L3D_ANIMINST_MOT* motion = still ? nullptr : t.motion;
  const L3DKeyTable* table = motion != nullptr ? motion->keys.get() : nullptr;
  const std::vector<L3D_ANIMINST_KEY>* keys = table != nullptr ? &table->keys : nullptr;
  const uint32_t keyCount = table != nullptr ? table->count() : 0;

  // The product stays in registers for the palette entry, the point and the spheres (the output
  // could be any matrix as far as the compiler knows). A pose that only translates keeps the
  // parent's turning rows and rotation where the full products would give the same bits.
  const bool translates =
      (t.flags & (L3D_PARTINST_TRANSFORM_TRANSLATES | L3D_PARTINST_TRANSFORM_DIRTY)) ==
          L3D_PARTINST_TRANSFORM_TRANSLATES &&
      (parentTurnsChecked || turnsCopyExactly(parentWorld, parentRotation));
  LMat world;
  LQuat newRotation;
  const bool copied = translates && translatedProduct(t.pose->matrix, parentWorld, world);
  if (copied) {
    std::memcpy(&newRotation.x, parentRotation, sizeof newRotation);
  } else {
    LMat::Mul(t.pose->matrix, parentWorld, world);
    const LQuat parent{parentRotation[0], parentRotation[1], parentRotation[2], parentRotation[3]};
    const float* lr = t.pose->rotation;
    quatMultiply(newRotation, parent, LQuat{lr[0], lr[1], lr[2], lr[3]});
  }
  *t.output = world;
  float newPosition[4] = {};
  vec3TransformCoord(world, t.pivot, newPosition);
  const float rotation[4] = {newRotation.x, newRotation.y, newRotation.z, newRotation.w};

  if ((t.flags & L3D_PARTINST_TRANSFORM_FIRST) != 0) {
    t.flags &= ~L3D_PARTINST_TRANSFORM_FIRST;
    for (int i = 0; i < 3; ++i) {
      t.position[i] = t.previousPosition[i] = newPosition[i];
      t.deltaPosition[i] = 0.0f;
      t.scale[i] = t.previousScale[i] = 1.0f;
    }
    for (int i = 0; i < 4; ++i) t.rotation[i] = t.previousRotation[i] = rotation[i];
  } else {
#if defined(__SSE__)
    // The moves and the three subtractions of the loops below, four lanes at a time. A store of
    // a three-float field also writes the first float of the field after it, which the next
    // store then writes; the last field is stored as two floats and one.
    const __m128 oldPosition = _mm_loadu_ps(t.position);
    const __m128 oldRotation = _mm_loadu_ps(t.rotation);
    const __m128 oldScale = _mm_loadu_ps(t.scale);
    const __m128 moved = _mm_loadu_ps(newPosition);
    _mm_storeu_ps(t.position, moved);
    _mm_storeu_ps(t.previousPosition, oldPosition);
    _mm_storeu_ps(t.deltaPosition, _mm_sub_ps(moved, oldPosition));
    _mm_storeu_ps(t.rotation, _mm_loadu_ps(rotation));
    _mm_storeu_ps(t.previousRotation, oldRotation);
    _mm_storeu_ps(t.scale, _mm_set1_ps(1.0f));
    _mm_storel_pi(reinterpret_cast<__m64*>(t.previousScale), oldScale);
    _mm_store_ss(t.previousScale + 2, _mm_movehl_ps(oldScale, oldScale));
#else
    for (int i = 0; i < 3; ++i) {
      t.previousPosition[i] = t.position[i];
      t.position[i] = newPosition[i];
      t.deltaPosition[i] = t.position[i] - t.previousPosition[i];
      t.previousScale[i] = t.scale[i];
      t.scale[i] = 1.0f;
    }
    for (int i = 0; i < 4; ++i) {
      t.previousRotation[i] = t.rotation[i];
      t.rotation[i] = rotation[i];
    }
#endif
  }

  if (!still) {
    t.keyFlags = keyCount > 0 ? (*keys)[t.keyIndex].flags : 0;
    if (&t != &root) t.keyFlags &= ~L3D_ANIMKEY_HIDDEN;
    if (motion != nullptr && keyCount <= 1 && motion->morphGroups.empty()) {
      t.flags |= L3D_PARTINST_TRANSFORM_STILL;
      if (onlyTranslates(*t.pose)) t.flags |= L3D_PARTINST_TRANSFORM_TRANSLATES;
    }
  }

  if (motion != nullptr && !motion->morphGroups.empty()) {
    bool morphing = false;
    // The morph cursors belong to the bound motion's groups; the update writes them.
    auto& groups = const_cast<std::vector<L3D_ANIMINST_MORPHGROUP>&>(motion->morphGroups);
    for (L3D_ANIMINST_MORPHGROUP& g : groups) {
      if (g.currentIndex == g.itemCount()) continue;
      morphing = true;
      uint32_t m = n;
      while (m > 0) {
        L3D_ANIMINST_MORPH& item = g.items[g.currentIndex];
        if (g.framesLeft > 0 && g.framesLeft < m) {
          m -= g.framesLeft;
          g.framesLeft = 0;
          continue;
        }
        if (g.framesLeft >= m) {
          const float steps = static_cast<float>(m);
          if (item.morphMap) {
            for (uint32_t e = 0; e < item.morphMap->entryCount; ++e) {
              L3D_PARTINST_MMAPENTRY& entry = item.morphMap->entries[e];
              if (entry.vertex == nullptr) continue;
              entry.vertex->x += steps * entry.positionStep[0];
              entry.vertex->y += steps * entry.positionStep[1];
              entry.vertex->z += steps * entry.positionStep[2];
              entry.vertex->nx += steps * entry.normalStep[0];
              entry.vertex->ny += steps * entry.normalStep[1];
              entry.vertex->nz += steps * entry.normalStep[2];
            }
          }
          g.framesLeft -= m;
          break;
        }
        // framesLeft == 0: onto the exact target, then towards the next item.
        if (item.morphMap) {
          for (uint32_t e = 0; e < item.morphMap->entryCount; ++e) {
            L3D_PARTINST_MMAPENTRY& entry = item.morphMap->entries[e];
            if (entry.vertex == nullptr) continue;
            const LVec3 p = entry.entry->Position();
            const LVec3 q = entry.entry->Normal();
            entry.vertex->x = p.x;
            entry.vertex->y = p.y;
            entry.vertex->z = p.z;
            entry.vertex->nx = q.x;
            entry.vertex->ny = q.y;
            entry.vertex->nz = q.z;
          }
        }
        g.currentIndex += 1;
        if (g.currentIndex >= g.itemCount()) {
          g.currentIndex = g.loopIndex;
          if (g.currentIndex >= g.itemCount()) break;
        }
        L3D_ANIMINST_MORPH& nextItem = g.items[g.currentIndex];
        g.framesLeft = nextItem.frames;
        if (nextItem.morphMap) {
          const float divisor = static_cast<float>(nextItem.frames) + 1.0f;
          for (uint32_t e = 0; e < nextItem.morphMap->entryCount; ++e) {
            L3D_PARTINST_MMAPENTRY& entry = nextItem.morphMap->entries[e];
            if (entry.vertex == nullptr) continue;
            const LVec3 p = entry.entry->Position();
            const LVec3 q = entry.entry->Normal();
            entry.positionStep[0] = (p.x - entry.vertex->x) / divisor;
            entry.positionStep[1] = (p.y - entry.vertex->y) / divisor;
            entry.positionStep[2] = (p.z - entry.vertex->z) / divisor;
            entry.normalStep[0] = (q.x - entry.vertex->nx) / divisor;
            entry.normalStep[1] = (q.y - entry.vertex->ny) / divisor;
            entry.normalStep[2] = (q.z - entry.vertex->nz) / divisor;
          }
        }
        m -= 1;
      }
    }
    if (morphing) {
      for (L3D_PARTINST_MAT* record : motion->morphRecords) {
        record->flags |=
            L3D_PARTINST_MAT_DRAW_COPY | L3D_PARTINST_MAT_UPLOAD | L3D_PARTINST_MAT_MORPHED;
      }
    }
  }

  for (uint32_t s = 0; s < t.sphereCount; ++s) l3dPlaceSphere(*t.spheres[s], world);
  return copied;
}

void L3DPartInstance::_BuildStepOrder() {
  m_steps.clear();
  m_steps.push_back({&root, -1});
  auto walk = [&](auto& self, const dbtl::rcptr<L3D_PARTINST_BONE>& level, uint32_t count,
                  int32_t parent) -> void {
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t index = static_cast<int32_t>(m_steps.size());
      m_steps.push_back({&level[i].transform, parent});
      self(self, level[i].children, level[i].childCount, index);
    }
  };
  walk(walk, bones, boneCount, 0);
  m_rootAndOneBone =
      m_steps.size() == 2 && m_steps[1].transform == &bones[0].transform && m_steps[1].parent == 0;
}

namespace {

// Asks for the cache lines of a transform that the next steps read, so that fetching the next
// bones overlaps the arithmetic of this one: every bone of every instance is in its own block,
// and a frame over many instances finds few of them in the cache.
template <size_t size>
void prefetchBlock(const void* p) {
  const char* c = static_cast<const char*>(p);
  // One request a line, without a loop: the sizes are the records', known when compiling.
#pragma GCC unroll 64
  for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(c + offset, 1);
  __builtin_prefetch(c + size - 1, 1);
}

void prefetchLinks(const L3D_PARTINST_TRANSFORM& t) {
  if (!heldStill(t) && t.motion != nullptr) __builtin_prefetch(t.motion);
  prefetchBlock<sizeof(LMat)>(t.output);
  if (t.sphereCount > 0) __builtin_prefetch(t.spheres.Get());
}

void prefetchSpheres(const L3D_PARTINST_TRANSFORM& t) {
  for (uint32_t s = 0; s < t.sphereCount; ++s) __builtin_prefetch(t.spheres[s], 1);
}

}  // namespace

void L3DPartInstance::PrefetchSelf() const { prefetchBlock<sizeof *this>(this); }

void L3DPartInstance::PrefetchFrame() const {
  if (matCount > 0) __builtin_prefetch(mats.Get(), 1);
  if (!m_steps.empty() && !m_rootAndOneBone) __builtin_prefetch(m_steps.data());
  if (boneCount > 0) prefetchBlock<sizeof(L3D_PARTINST_BONE)>(bones.Get());
}

bool L3DPartInstance::TurnsCopyExactly(const LMat& parentWorld, const float parentRotation[4]) {
  return turnsCopyExactly(parentWorld, parentRotation);
}

void L3DPartInstance::ForwardFrame(const LMat& parentWorld, const float parentRotation[4],
                                   bool parentTurnsChecked) {
  for (uint32_t i = 0; i < matCount; ++i) {
    mats[i].flags &= ~(L3D_PARTINST_MAT_DRAW_COPY | L3D_PARTINST_MAT_TEXANIM);
  }
  if (m_steps.empty()) _BuildStepOrder();
  const size_t count = m_steps.size();
  const TransformStep* steps = m_steps.data();
  TransformStep rootAndBone[2];
  if (m_rootAndOneBone) {
    rootAndBone[0] = {&root, -1};
    rootAndBone[1] = {&bones[0].transform, 0};
    steps = rootAndBone;
  }
  for (size_t i = 0; i < count && i < 3; ++i)
    prefetchBlock<sizeof(L3D_PARTINST_TRANSFORM)>(steps[i].transform);
  if (count > 0) prefetchLinks(*steps[0].transform);
  auto fetchAhead = [&](size_t j) {
    if (j + 3 < count) prefetchBlock<sizeof(L3D_PARTINST_TRANSFORM)>(steps[j + 3].transform);
    if (j + 2 < count) prefetchLinks(*steps[j + 2].transform);
    if (j + 1 < count) prefetchSpheres(*steps[j + 1].transform);
  };
  // A bit a step (the first 64) for a transform that kept its checked parent's turning rows and
  // rotation: its children need not look at them again.
  uint64_t copiedTurns = 0;
  auto place = [&](size_t j) {
    const TransformStep& step = steps[j];
    bool copied;
    if (step.parent < 0) {
      copied = _PlaceTransform(*step.transform, 1, parentWorld, parentRotation, parentTurnsChecked);
    } else {
      const size_t p = static_cast<size_t>(step.parent);
      const L3D_PARTINST_TRANSFORM& parent = *steps[p].transform;
      copied = _PlaceTransform(*step.transform, 1, parent.world(), parent.rotation,
                               p < 64 && ((copiedTurns >> p) & 1) != 0);
    }
    if (copied && j < 64) copiedTurns |= uint64_t{1} << j;
  };
  // Two transforms at a time: their keys are evaluated side by side (a pose never depends on the
  // parent's), then each is placed under its parent in order. A transform held still has no key
  // to advance or evaluate.
  size_t i = 0;
  for (; i + 1 < count; i += 2) {
    fetchAhead(i);
    fetchAhead(i + 1);
    L3D_PARTINST_TRANSFORM& first = *steps[i].transform;
    L3D_PARTINST_TRANSFORM& second = *steps[i + 1].transform;
    if (!heldStill(first) || !heldStill(second)) _PosePair(first, second);
    place(i);
    place(i + 1);
  }
  if (i < count) {
    fetchAhead(i);
    L3D_PARTINST_TRANSFORM& last = *steps[i].transform;
    float at = 0.0f;
    if (!heldStill(last) && _AdvancePose(last, 1, at))
      _calcInterpolatedKey(last.keyIndex, last, at);
    place(i);
  }
}

void L3DPartInstance::_PosePair(L3D_PARTINST_TRANSFORM& first, L3D_PARTINST_TRANSFORM& second) {
  L3D_PARTINST_TRANSFORM* t[2] = {&first, &second};
  float at[2] = {0.0f, 0.0f};
  const bool evaluate[2] = {!heldStill(first) && _AdvancePose(first, 1, at[0]),
                            !heldStill(second) && _AdvancePose(second, 1, at[1])};
  if (evaluate[0] && evaluate[1]) {
    const L3D_ANIMINST_KEY* key[2];
    const LMat* base[2];
    L3DKeyPose* pose[2];
    for (int k = 0; k < 2; ++k) {
      const L3DKeyTable& table = *t[k]->motion->keys;
      key[k] = &table.keys[t[k]->keyIndex];
      base[k] = &table.baseMatrix;
      pose[k] = &ownPose(*t[k]);
    }
    l3dEvaluateKeyPair(key, base, at, pose);
    for (int k = 0; k < 2; ++k) usePose(*t[k], *pose[k]);
  } else {
    for (int k = 0; k < 2; ++k) {
      if (evaluate[k]) _calcInterpolatedKey(t[k]->keyIndex, *t[k], at[k]);
    }
  }
}

void L3DPartInstance::_ResetTransform(L3D_PARTINST_TRANSFORM& t) {
  t.flags |= L3D_PARTINST_TRANSFORM_FIRST;
  t.flags &= ~(L3D_PARTINST_TRANSFORM_STILL | L3D_PARTINST_TRANSFORM_TRANSLATES);
  t.keyIndex = 0;
  t.keyFlags = 0;
  if (t.motion == nullptr) return;
  if (t.motion->keyCount() > 0) t.framesLeft = t.motion->keys->keys[0].frames;
  auto& groups = const_cast<std::vector<L3D_ANIMINST_MORPHGROUP>&>(t.motion->morphGroups);
  for (L3D_ANIMINST_MORPHGROUP& g : groups) {
    g.currentIndex = 0;
    g.framesLeft = g.items.empty() ? 0 : g.items[0].frames;
  }
}

void L3DPartInstance::_ResetBones(const dbtl::rcptr<L3D_PARTINST_BONE>& bones, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    _ResetTransform(bones[i].transform);
    _ResetBones(bones[i].children, bones[i].childCount);
  }
}

void L3DPartInstance::_UnbindMotions(const dbtl::rcptr<L3D_PARTINST_BONE>& bones, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    bones[i].transform.flags |= L3D_PARTINST_TRANSFORM_DIRTY;
    bones[i].transform.motion = nullptr;
    _UnbindMotions(bones[i].children, bones[i].childCount);
  }
}

void L3DPartInstance::_EvaluateTransforms(L3D_PARTINST_TRANSFORM& t,
                                          const dbtl::rcptr<L3D_PARTINST_BONE>& children,
                                          uint32_t childCount) {
  if ((t.flags & L3D_PARTINST_TRANSFORM_DIRTY) != 0) {
    t.flags &= ~(L3D_PARTINST_TRANSFORM_DIRTY | L3D_PARTINST_TRANSFORM_STILL |
                 L3D_PARTINST_TRANSFORM_TRANSLATES);
    // The own pose is made here, while the motion is bound, rather than on the first frame
    // that needs it: the motion's shared poses may be dropped or outgrown later on, and the
    // frame step must not allocate.
    if (t.motion != nullptr && t.motion->keyCount() > 0) ownPose(t);
    if (t.motion == nullptr || t.motion->keyCount() == 0) {
      for (int i = 0; i < 3; ++i) t.localPosition[i] = 0.0f;
      t.pose = &l3dRestPose();
    } else if (t.motion->keyCount() == 1) {
      // One key is evaluated at time 0 alone. A still one has that pose in the shared table:
      // every instance of the model then reads the same copy each frame instead of its own.
      if (const L3DKeyPose* still = t.motion->keys->StillPose(0)) {
        usePose(t, *still);
      } else {
        _calcInterpolatedKey(0, t, 0.0f);
      }
    }
    _ResetTransform(t);
  }
  for (uint32_t c = 0; c < childCount; ++c) {
    _EvaluateTransforms(children[c].transform, children[c].children, children[c].childCount);
  }
}
