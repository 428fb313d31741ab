#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "model/L3DHandles.h"
#include "model/object/L3DObjectInstance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Animation control and the per-frame step of an object instance.

namespace {

// Shader kinds that the renderer draws through its depth-sorted list.
bool isSortedKind(uint32_t kind) {
  return kind == 1 || kind == 3 || kind == 4 || kind == 5 || kind == 6 || kind == 10 || kind == 11;
}

template <class T, class F>
void forEach(dbtl::DList<T>& list, F f) {
  for (auto it = list.Begin(); it != list.End(); it = dbtl::DListBase::Next(it)) {
    f(*dbtl::DList<T>::Get(it));
  }
}

}  // namespace

dbtl::rcptr<L3DAnimInstance> L3DObjectInstance::CreateAnim(const char* name) {
  const uint32_t length = static_cast<uint32_t>(std::strlen(name));
  for (auto it = data->anims.Begin(); it != data->anims.End(); it = dbtl::DListBase::Next(it)) {
    dbtl::rcptr<L3DAnimData> anim = dbtl::DList<L3DAnimData>::Get(it);
    const char* text = anim->name.GetText() != nullptr ? anim->name.GetText() : "";
    if (l3dNameEquals(text, static_cast<uint32_t>(std::strlen(text)), name, length)) {
      return GetAnimInstance(anim);
    }
  }
  lerrFatal(
      lerrText(u"[L3DObjectInstance::CreateAnim] 指定されたアニメーション\"%s\"が見つかりません")
          .c_str(),
      name);
}

dbtl::rcptr<L3DAnimInstance> L3DObjectInstance::GetAnimInstance(
    const dbtl::rcptr<L3DAnimData>& anim) {
  for (const auto& a : anims) {
    if (a->data.Get() == anim.Get()) return a;
  }
  auto created = l3dNewObject<L3DAnimInstance>();
  L3DAnimInstance::_Create(anim, *created, this);
  anims.push_back(created);
  return created;
}

void L3DObjectInstance::StopServiceKeys() {
  if (services.seManager != nullptr) services.seManager->DetachOwner(this);
  if (services.effects != nullptr) services.effects->StopKey(this);
}

void L3DObjectInstance::SetAnim(const dbtl::rcptr<L3DAnimInstance>& anim, Restart restart,
                                KeyStops keyStops) {
  if (restart == Restart::Yes || !anim) {
    residents.clear();
    _ResetCollGroups();
    eventSets.clear();
    objectEvents.Rewind();
    eventSets.push_back(&objectEvents);
    if (keyStops == KeyStops::Now) StopServiceKeys();
  } else {
    eventSets.clear();
    eventSets.push_back(&objectEvents);
  }

  if (anim) {
    if (restart == Restart::Yes) {
      forEach(parts, [](L3DPartInstance& part) {
        part.root.flags |= L3D_PARTINST_TRANSFORM_DIRTY;
        part.root.motion = nullptr;
        L3DPartInstance::_UnbindMotions(part.bones, part.boneCount);
      });
    }
    currentPartGroup.Reset();
    if (anim->data->partGroup) {
      for (auto it = partGroups.Begin(); it != partGroups.End(); it = dbtl::DListBase::Next(it)) {
        dbtl::rcptr<L3DPartGroupInstance> group = dbtl::DList<L3DPartGroupInstance>::Get(it);
        if (group->data.Get() == anim->data->partGroup.Get()) {
          currentPartGroup = group;
          break;
        }
      }
    }
    for (L3D_ANIMINST_MOT& motion : anim->motions) {
      for (L3D_ANIMINST_MESHMAT& binding : motion.bindings) {
        L3D_PARTINST_MAT& record = *binding.record;
        // A texture placed by a texture-set event stays.
        const L3DTexture* current =
            record.currentMaterial != nullptr ? record.currentMaterial->texture.Get() : nullptr;
        if (record.currentTexture.Get() == current)
          record.currentTexture = binding.material.texture;
        record.currentMaterial = &binding.material;
      }
      if (motion.keyCount() == 0 && motion.morphGroups.empty()) continue;
      L3D_PARTINST_TRANSFORM& target =
          motion.boneInstance ? motion.boneInstance->transform : motion.partInstance->root;
      if (target.motion != &motion) {
        target.motion = &motion;
        target.flags |= L3D_PARTINST_TRANSFORM_DIRTY;
      }
    }
    if (anim->events.count() > 0) {
      anim->events.Rewind();
      eventSets.erase(std::remove(eventSets.begin(), eventSets.end(), &anim->events),
                      eventSets.end());
      eventSets.push_back(&anim->events);
    }
  } else {
    currentPartGroup.Reset();
    forEach(parts, [](L3DPartInstance& part) {
      part.root.flags |= L3D_PARTINST_TRANSFORM_DIRTY;
      part.root.motion = nullptr;
      L3DPartInstance::_UnbindMotions(part.bones, part.boneCount);
      for (uint32_t i = 0; i < part.matCount; ++i) {
        L3D_PARTINST_MAT& record = part.mats[i];
        record.currentMaterial = &record.ownMaterial;
        record.currentTexture = record.ownMaterial.texture;
      }
      part._RestoreUVs();
    });
  }

  materialFlags = 0;
  forEach(parts, [this](L3DPartInstance& part) {
    if ((part.root.flags & L3D_PARTINST_TRANSFORM_DIRTY) != 0) {
      part._Refresh();
      for (int k = 0; k < 3; ++k)
        part.root.pivot[k] = part.root.motion != nullptr ? part.root.motion->pivot[k] : 0.0f;
    }
    part._EvaluateTransforms(part.root, part.bones, part.boneCount);
    for (uint32_t i = 0; i < part.matCount; ++i) {
      const L3D_ANIMINST_MAT* material = part.mats[i].currentMaterial;
      if (material != nullptr && material->option && isSortedKind(material->option->kind)) {
        materialFlags |= 1;
      }
    }
  });
}

void L3DObjectInstance::ResetAnimFrame() {
  forEach(parts, [](L3DPartInstance& part) {
    part._Refresh();
    L3DPartInstance::_ResetTransform(part.root);
    L3DPartInstance::_ResetBones(part.bones, part.boneCount);
  });
  for (L3D_OBJINST_EVENTSET* set : eventSets) set->Rewind();
  residents.clear();
}

void L3DObjectInstance::_BuildPartSteps() {
  m_partSteps.clear();
  m_stepsGroup = currentPartGroup.Get();
  m_stepsValid = true;
  if (!currentPartGroup) {
    for (L3DPartInstance* part : m_drawParts) m_partSteps.push_back({part, nullptr});
    return;
  }
  forEach(currentPartGroup->levels, [&](L3D_PARTGROUPINST_DATASET& level) {
    for (uint32_t i = 0; i < level.count; ++i) {
      const L3D_PARTGROUPINST_ENTRY& entry = level.entries[i];
      const L3D_PARTINST_TRANSFORM* parent = nullptr;
      if (entry.parentBone) {
        parent = &entry.parentBone->transform;
      } else if (entry.parentPart) {
        parent = &entry.parentPart->root;
      }
      m_partSteps.push_back({entry.part.Get(), parent});
    }
  });
}

void L3DObjectInstance::PrefetchStepHead() const {
  const char* self = reinterpret_cast<const char*>(this);
#pragma GCC unroll 64
  for (size_t offset = 0; offset < sizeof *this; offset += 64) __builtin_prefetch(self + offset);
}

void L3DObjectInstance::PrefetchStepLists() const {
  __builtin_prefetch(m_partSteps.data());
  __builtin_prefetch(m_collGroups.data());
  __builtin_prefetch(m_drawParts.data());
  if (!spheres.empty()) __builtin_prefetch(spheres.data());
  if (!eventSets.empty()) __builtin_prefetch(eventSets.data());
}

void L3DObjectInstance::PrefetchStepItems() const {
  // Before the instance's first step, which builds the part steps, that list is empty.
  for (const PartStep& step : m_partSteps) step.part->PrefetchSelf();
  for (const L3D_OBJINST_EVENTSET* set : eventSets) __builtin_prefetch(set);
  for (const L3DCollGroupInstance* group : m_collGroups) __builtin_prefetch(group);
}

void L3DObjectInstance::_ForwardParts(const LMat& world) {
  if (!m_stepsValid || m_stepsGroup != currentPartGroup.Get()) _BuildPartSteps();
  // Every part is a block of its own, with its vertex sets, step order and bones in blocks of
  // theirs: all the parts are asked for at once, and each part's blocks while the one before it
  // is stepped, instead of meeting each miss in turn.
  const size_t count = m_partSteps.size();
  for (const PartStep& step : m_partSteps) step.part->PrefetchSelf();
  if (count > 0) m_partSteps[0].part->PrefetchFrame();
  // The parts placed under the instance's world look at its rows once, here.
  const bool worldTurnsChecked =
      count > 0 && L3DPartInstance::TurnsCopyExactly(world, transform.rotation);
  for (size_t i = 0; i < count; ++i) {
    const PartStep& step = m_partSteps[i];
    if (i + 1 < count) m_partSteps[i + 1].part->PrefetchFrame();
    if (step.parent != nullptr) {
      step.part->ForwardFrame(step.parent->world(), step.parent->rotation);
    } else {
      step.part->ForwardFrame(world, transform.rotation, worldTurnsChecked);
    }
  }
}

void L3DObjectInstance::_CalcBounds() {
  std::memcpy(previousBounds, bounds, sizeof bounds);
  static_assert(L3D_OBJINST_BOUND_SLOTS == 7);
  uint32_t boxed = 0;  // a bit a slot
  auto eachSphere = [&](auto visit) {
    for (const L3DCollGroupInstance* group : m_collGroups) {
      if ((group->flags & L3D_COLLINST_ENABLED) == 0) continue;
      const uint32_t slot = group->data->type;
      if (slot >= L3D_OBJINST_BOUND_SLOTS) continue;
      for (uint32_t s = 0; s < group->sphereCount; ++s) visit(slot, group->spheres[s]);
    }
  };
  // A slot without spheres has its centre at the origin; every radius starts at zero.
  for (L3DBoundSphere& b : bounds) b = L3DBoundSphere{};
#if defined(__SSE__)
  // The boxes' corners as whole vectors (the fourth lane unused), so that no corner is written a
  // float at a time and read back wider. A lane keeps the box's value unless the sphere's is
  // beyond it, as the plain compares below do (a NaN never replaces a corner): min and max take
  // their second operand unless the first is lower, or higher.
  static_assert(offsetof(L3D_COLLINST_SPHERE, previousCentre) ==
                offsetof(L3D_COLLINST_SPHERE, centre) + sizeof(LVec3));
  static_assert(sizeof(L3DBoundSphere) == 4 * sizeof(float));
  __m128 lo[L3D_OBJINST_BOUND_SLOTS], hi[L3D_OBJINST_BOUND_SLOTS];
  eachSphere([&](uint32_t j, const L3D_COLLINST_SPHERE& s) {
    const __m128 q = _mm_loadu_ps(&s.centre.x);
    const __m128 r = _mm_set1_ps(s.radius);
    const __m128 low = _mm_sub_ps(q, r);
    const __m128 high = _mm_add_ps(q, r);
    if ((boxed & (1u << j)) == 0) {
      lo[j] = low;
      hi[j] = high;
    } else {
      lo[j] = _mm_min_ps(low, lo[j]);
      hi[j] = _mm_max_ps(high, hi[j]);
    }
    boxed |= 1u << j;
  });
  for (uint32_t m = boxed; m != 0; m &= m - 1) {
    const int j = std::countr_zero(m);
    const __m128 centre = _mm_mul_ps(_mm_add_ps(lo[j], hi[j]), _mm_set1_ps(0.5f));
    // The centre with a radius of zero in one store.
    const __m128 z = _mm_shuffle_ps(centre, _mm_setzero_ps(), _MM_SHUFFLE(0, 0, 2, 2));
    _mm_storeu_ps(&bounds[j].centre.x, _mm_shuffle_ps(centre, z, _MM_SHUFFLE(2, 0, 1, 0)));
  }
#else
  float lo[L3D_OBJINST_BOUND_SLOTS][3], hi[L3D_OBJINST_BOUND_SLOTS][3];
  eachSphere([&](uint32_t j, const L3D_COLLINST_SPHERE& s) {
    const float q[3] = {s.centre.x, s.centre.y, s.centre.z};
    const bool first = (boxed & (1u << j)) == 0;
    for (int a = 0; a < 3; ++a) {
      const float low = q[a] - s.radius;
      const float high = q[a] + s.radius;
      if (first || low < lo[j][a]) lo[j][a] = low;
      if (first || high > hi[j][a]) hi[j][a] = high;
    }
    boxed |= 1u << j;
  });
  for (uint32_t m = boxed; m != 0; m &= m - 1) {
    const int j = std::countr_zero(m);
    bounds[j].centre = LVec3{(lo[j][0] + hi[j][0]) * 0.5f, (lo[j][1] + hi[j][1]) * 0.5f,
                             (lo[j][2] + hi[j][2]) * 0.5f};
  }
#endif
  eachSphere([&](uint32_t j, const L3D_COLLINST_SPHERE& s) {
    const LVec3 d = vec3Subtract(s.centre, bounds[j].centre);
    const float r = std::sqrt(vec3Dot(d, d)) + s.radius;
    if (r > bounds[j].radius) bounds[j].radius = r;
  });
  // Once every slot has had its first bounds, there is nothing left to fill in.
  uint64_t valid = 0;
  std::memcpy(&valid, previousBoundsValid, sizeof previousBoundsValid);
  if (valid == 0x01010101010101u) return;
  for (uint32_t j = 0; j < L3D_OBJINST_BOUND_SLOTS; ++j) {
    if (previousBoundsValid[j] == 0) {
      previousBounds[j] = bounds[j];
      previousBoundsValid[j] = 1;
    }
  }
}

void L3DObjectInstance::ForwardAnimFrame() {
  _ForwardPoses();
  _ForwardAfterPoses();
}

void L3DObjectInstance::_ForwardPoses() {
  const LMat world = _CalcWorldMatrix();
  _ForwardParts(world);
  for (L3D_COLLINST_SPHERE* sphere : spheres) l3dPlaceSphere(*sphere, world);
}

bool L3DObjectInstance::_AfterPosesStayInside() const {
  // As _StepEvents finds the first event of the step, after its frame count steps.
  for (const L3D_OBJINST_EVENTSET* set : eventSets) {
    if (set->NextDueBy(set->currentFrame + 1)) return false;
  }
  // As _UploadVertices picks the sets it writes; the resident events write the instance's own
  // copies.
  for (const L3DPartInstance* part : m_drawParts) {
    const L3D_PARTINST_MAT* mats = part->mats.Get();
    for (uint32_t i = 0; i < part->matCount; ++i) {
      if (l3dUploadWritesBuffer(mats[i])) return false;
    }
  }
  return true;
}

void L3DObjectInstance::_ForwardAfterPoses() {
  // A step may not change the list it walks: events never add or remove sets.
  for (size_t i = 0; i < eventSets.size(); ++i) _StepEvents(*eventSets[i]);
  for (size_t i = 0; i < residents.size(); ++i) _ApplyResident(residents[i]);
  _CalcBounds();
  for (L3DPartInstance* part : m_drawParts) part->_UploadVertices();
}
