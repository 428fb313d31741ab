/*
 * Binds an animation to one object instance. _Create walks each part of the owner's model and
 * makes a motion for the part root, then one for each bone in pre-order. A motion is kept only
 * when _BindMotion finds it material bindings, keys or morph groups. _BindMotion looks up the
 * motion data and runs _CreateBindings, _BuildKeys and _BuildMorphGroups in turn. Key and pose
 * tables come from caches on the motion data, so instances that build identical tables share one.
 * _BuildKeys turns stored keys into per-interval interpolation coefficients with two tail keys for
 * the loop, and _BuildMorphGroups turns morph lists into item sequences with frame counts and a
 * loop index.
 */
#include "model/anim/L3DAnimInstance.h"

#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "model/L3DHandles.h"
#include "model/anim/L3DKeyMath.h"
#include "model/object/L3DObjectInstance.h"

#include <algorithm>
#include <string>

namespace {

// The key put at frame 0 when a motion's first stored key comes later: zero position, identity
// rotation {0, 0, 0, 1} and unit scale.
const L3D_ANIMDATA_KEY kRestKey{
    0, 0, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};

// Gives an empty string when the name has no text, so the result can always go to a %s.
std::string animName(const L3DAnimData& anim) {
  return anim.name.GetText() != nullptr ? anim.name.GetText() : "";
}

}  // namespace

// Empties the event set and rewinds it, drops every motion and the animation reference, and
// detaches from the owner; the destructor runs the same steps.
void L3DAnimInstance::Clear() {
  events.events.clear();
  events.Rewind();
  motions.clear();
  data.Reset();
  owner = nullptr;
}

void L3DAnimInstance::_Create(const dbtl::rcptr<L3DAnimData>& animData, L3DAnimInstance& a,
                              L3DObjectInstance* owner) {
  if (owner == nullptr) {
    lerrFatal("%s", lerrText(u"[L3DAnimInstance::_Create] オブジェクトがない").c_str());
  }
  if (!animData) lerrFatal("%s", lerrText(u"[L3DAnimInstance::_Create] データがない").c_str());
  a.owner = owner;
  // Every later step reads a.data, the model's answer to GetValidAnimData, not the animData passed
  // in.
  a.data = owner->GetObjectData()->GetValidAnimData(animData);

  dbtl::rcptr<L3DObjectData> object = owner->GetObjectData();
  // One motion per part root plus its matrixCount, e.g. two parts with 3 and 0 matrices reserve 5.
  size_t room = 0;
  for (auto it = object->parts.Begin(); it != object->parts.End(); it = dbtl::DListBase::Next(it)) {
    room += 1 + static_cast<size_t>(dbtl::DList<L3DPartData>::Get(it)->matrixCount);
  }
  a.motions.clear();
  // Transforms point at the motions: the vector never grows past this.
  a.motions.reserve(room);

  // The group is only checked inside the loop, so a model with no parts accepts an animation
  // without a part group.
  dbtl::rcptr<L3DPartGroupData> group = a.data->GetPartGroup();
  for (auto it = object->parts.Begin(); it != object->parts.End(); it = dbtl::DListBase::Next(it)) {
    dbtl::rcptr<L3DPartData> part = dbtl::DList<L3DPartData>::Get(it);
    // Every part hangs where the animation's part group says; without a group there is nothing
    // to look its entry up in.
    if (!group) {
      lerrFatal("[L3DAnimInstance::_Create] animation \"%s\" has no part group",
                animName(*a.data).c_str());
    }
    // The group entry gives the part root's pivot and is handed to _BindMotion as a second source
    // of shader options.
    dbtl::rcptr<L3DPartInfoData> entry = group->GetInfo(part);
    dbtl::rcptr<L3DPartInstance> partInstance = owner->GetPartInstance(part);
    {
      L3D_ANIMINST_MOT& m = a.motions.emplace_back();
      m.partInstance = partInstance;
      m.pivot[0] = entry->pivot.x;
      m.pivot[1] = entry->pivot.y;
      m.pivot[2] = entry->pivot.z;
      // A motion with no bindings, keys or morph groups is dropped at once, so motions holds only
      // motions with something to do; m is not touched after pop_back.
      if (!a._BindMotion(m, entry.Get())) a.motions.pop_back();
    }
    // Bones in pre-order, each before its children.
    auto walk = [&](auto& self, const dbtl::rcptr<L3D_PARTINST_BONE>& level,
                    uint32_t count) -> void {
      // The lambda takes itself as first argument to recurse; each level is an array of count
      // bones, and a bone's children are walked right after its own motion is appended.
      for (uint32_t i = 0; i < count; ++i) {
        L3D_ANIMINST_MOT& m = a.motions.emplace_back();
        m.partInstance = partInstance;
        m.boneInstance = l3dElement(level, i);
        for (int k = 0; k < 3; ++k) m.pivot[k] = level[i].pivot[k];
        // Bones pass no entry, and _CreateBindings and _BuildMorphGroups both return false for a
        // bone, so a bone motion survives only when _BuildKeys finds keys.
        if (!a._BindMotion(m, nullptr)) a.motions.pop_back();
        self(self, level[i].children, level[i].childCount);
      }
    };
    walk(walk, partInstance->bones, partInstance->boneCount);
  }
  // The event set is built last, from the animation's events and texture areas.
  owner->_CreateEvents(a.events, a.data->events, &a.data->texAreas);
}

// All three builders run even after one succeeds, since each fills its own part of m; poses are
// fetched only when keys were built, through the motion data's pose cache, so motions sharing a
// key table share poses too.
bool L3DAnimInstance::_BindMotion(L3D_ANIMINST_MOT& m, const L3DPartInfoData* entry) {
  m.owner = this;
  // Bone motions look their data up by the bone's data, root motions by an empty bone pointer.
  m.data = data->GetMotion(m.partInstance->data, m.boneInstance ? m.boneInstance->data
                                                                : dbtl::rcptr<L3D_PARTDATA_BONE>());
  const bool bound = _CreateBindings(m, entry);
  const bool keyed = _BuildKeys(m, *data);
  if (keyed) m.poses = l3dSharedPoseCache(m.data->poseCache, m.keys);
  const bool morphed = _BuildMorphGroups(m, *data);
  return bound || keyed || morphed;
}

// Only a part root gets bindings: for each material record the owner creates the animation's
// material, first with the animation's shader options, then, if that fails and the entry names a
// part, with the entry's options; a record that neither creates stays unbound.
bool L3DAnimInstance::_CreateBindings(L3D_ANIMINST_MOT& m, const L3DPartInfoData* entry) {
  m.bindings.clear();
  if (m.boneInstance) return false;
  L3DPartInstance& part = *m.partInstance;
  const char* partName = part.data->name.GetText() != nullptr ? part.data->name.GetText() : "";
  m.bindings.reserve(part.matCount);
  for (uint32_t i = 0; i < part.matCount; ++i) {
    L3D_PARTINST_MAT& record = part.mats[i];
    // Both branches yield a temporary (the material is copied when present), whose lifetime the
    // const reference extends to the end of the iteration.
    const L3D_PARTDATA_MAT& matData =
        record.mesh->material != nullptr ? *record.mesh->material : L3D_PARTDATA_MAT{};
    L3D_ANIMINST_MESHMAT binding;
    binding.record = &record;
    bool ok =
        owner->CreateMaterial(binding.material, data->shaderOptions, record, partName, matData);
    if (!ok && entry != nullptr && entry->part) {
      ok = owner->CreateMaterial(binding.material,
                                 const_cast<L3DPartInfoData*>(entry)->shaderOptions, record,
                                 partName, matData);
    }
    if (ok) m.bindings.push_back(std::move(binding));
  }
  return !m.bindings.empty();
}

// Collects the stored keys into s, with the rest key ahead when the first is not at frame 0, then
// appends two tail keys so that every key i has neighbours s[i - 1], s[i + 1] and s[i + 2]; the
// table gets one entry per key of s except the two tails.
bool L3DAnimInstance::_BuildKeys(L3D_ANIMINST_MOT& m, const L3DAnimData& anim) {
  m.keys.reset();
  m.poses.reset();
  // Without motion data or keys no table is built, and keys and poses stay null.
  if (!m.data || m.data->keys.GetCount() == 0) return false;

  const uint32_t L = anim.loopFrame;
  const uint32_t E = anim.endFrame;
  std::vector<L3D_ANIMDATA_KEY> s;
  s.reserve(m.data->keys.GetCount() + 3);
  for (auto it = m.data->keys.Begin(); it != m.data->keys.End(); it = dbtl::DListBase::Next(it)) {
    const L3D_ANIMDATA_KEY& key = *dbtl::DList<L3D_ANIMDATA_KEY>::Get(it);
    if (s.empty() && key.frame != 0) s.push_back(kRestKey);
    s.push_back(key);
  }
  // Tail keys: past the end the motion runs on into its loop; without a key after the loop
  // frame it holds its last pose.
  size_t k1 = s.size();
  // k1 is the first key after the loop frame, the key playback runs into after wrapping.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i].frame > L) {
      k1 = i;
      break;
    }
  }
  L3D_ANIMDATA_KEY tailA, tailB;
  // With no key after the loop frame, the last key is copied at E + 60 and E + 120, so the final
  // interval has zero deltas and holds.
  if (k1 == s.size()) {
    tailA = tailB = s.back();
    tailA.frame = E + 60;
    tailB.frame = E + 120;
  } else {
    // E.g. L = 10, E = 40, keys at 0, 20, 30: tailA copies the key at 20 to 50 and tailB the key
    // at 30 to 60, so the key at 30 heads for the pose the loop reaches 10 frames after the wrap.
    tailA = s[k1];
    tailA.frame = s[k1].frame + (E - L);
    if (k1 + 1 < s.size()) {
      tailB = s[k1 + 1];
      tailB.frame = s[k1 + 1].frame + (E - L);
    } else {
      tailB = s[k1];
      // With just one key after the loop frame, tailB repeats it one more loop length later.
      tailB.frame = s[k1].frame + 2 * (E - L);
    }
  }
  s.push_back(tailA);
  s.push_back(tailB);

  auto table = std::make_shared<L3DKeyTable>();
  // The base matrix moves by minus the pivot, and positions below get the pivot added back (the a0
  // row or the linear start), so each pivot builds its own table.
  table->baseMatrix.SetIdentity();
  table->baseMatrix.m[3][0] = -m.pivot[0];
  table->baseMatrix.m[3][1] = -m.pivot[1];
  table->baseMatrix.m[3][2] = -m.pivot[2];
  const size_t n = s.size() - 2;
  table->keys.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // The first key is its own previous neighbour, so dPrev is 0 and l3dHermite takes the plain
    // forward tangent d - c.
    const L3D_ANIMDATA_KEY& prev = s[i == 0 ? 0 : i - 1];
    const L3D_ANIMDATA_KEY& cur = s[i];
    const L3D_ANIMDATA_KEY& next = s[i + 1];
    const L3D_ANIMDATA_KEY& after = s[i + 2];
    const uint32_t dPrev = cur.frame - prev.frame;
    const uint32_t dCur = next.frame - cur.frame;
    const uint32_t dNext = after.frame - next.frame;
    L3D_ANIMINST_KEY& key = table->keys[i];
    // Keys out of order, or equal keys past the end frame, wrap to counts near 2^32: the
    // interval then lasts that long and the pose holds.
    key.frames = dCur;
    // Two keys on one frame make the interval last to the end frame instead, and at least one
    // frame.
    if (key.frames == 0) key.frames = E - cur.frame;
    if (key.frames == 0) key.frames = 1;
    key.flags = cur.flags;
    const float cp[3] = {cur.position.x, cur.position.y, cur.position.z};
    const float np[3] = {next.position.x, next.position.y, next.position.z};
    const float cs[3] = {cur.scale.x, cur.scale.y, cur.scale.z};
    const float ns[3] = {next.scale.x, next.scale.y, next.scale.z};
    // Cubic keys store Hermite rows {a3, a2, a1, a0} per axis for position and scale, plus squad
    // rotations: q3 and q2 are the interval's ends, q0 and q1 their inner controls.
    if ((cur.flags & L3D_ANIMKEY_CUBIC) != 0) {
      const float pp[3] = {prev.position.x, prev.position.y, prev.position.z};
      const float ap[3] = {after.position.x, after.position.y, after.position.z};
      const float ps[3] = {prev.scale.x, prev.scale.y, prev.scale.z};
      const float as[3] = {after.scale.x, after.scale.y, after.scale.z};
      for (int axis = 0; axis < 3; ++axis) {
        const float p = m.pivot[axis];
        float rows[4];
        l3dHermite(pp[axis] + p, cp[axis] + p, np[axis] + p, ap[axis] + p, dPrev, dCur, dNext,
                   rows);
        for (int r = 0; r < 4; ++r) key.position[r][axis] = rows[r];
        l3dHermite(ps[axis], cs[axis], ns[axis], as[axis], dPrev, dCur, dNext, rows);
        for (int r = 0; r < 4; ++r) key.scale[r][axis] = rows[r];
      }
      key.q0 = l3dSquadControl(prev.rotation, cur.rotation, next.rotation);
      key.q1 = l3dSquadControl(cur.rotation, next.rotation, after.rotation);
      key.q2 = next.rotation;
      key.q3 = cur.rotation;
    } else {
      // Linear keys store start and delta, so a frame evaluates start + delta t; the rotation ends
      // go to q0 and q1.
      for (int axis = 0; axis < 3; ++axis) {
        key.position[0][axis] = cp[axis] + m.pivot[axis];
        key.position[1][axis] = np[axis] - cp[axis];
        key.scale[0][axis] = cs[axis];
        key.scale[1][axis] = ns[axis] - cs[axis];
      }
      key.q0 = cur.rotation;
      key.q1 = next.rotation;
    }
    // The arcs follow from q0 to q3 and the flags, so they are set after those fields.
    l3dSetKeyArcs(key);
  }
  // The loop key is the first table key past the loop frame, else the last; n - 1 cannot underflow
  // since s holds at least one key and the two tails.
  table->loopKeyIndex = static_cast<uint32_t>(n - 1);
  for (size_t i = 0; i < n; ++i) {
    if (s[i].frame > L) {
      table->loopKeyIndex = static_cast<uint32_t>(i);
      break;
    }
  }
  // Still poses are marked before sharing, since a shared table is const; the motion data's slot
  // gives back a live table with the same bits instead of this one.
  l3dFindStillPoses(*table);
  m.keys = l3dSharedKeyTable(m.data->keyTable, std::move(table));
  return true;
}

// Turns each non-empty morph group into items: a rest item when the first morph is later than
// frame 0, one item per morph, and, when the loop starts before the last morph, a closing item
// that morphs to the loop's first morph.
bool L3DAnimInstance::_BuildMorphGroups(L3D_ANIMINST_MOT& m, const L3DAnimData& anim) {
  m.morphGroups.clear();
  m.morphRecords.clear();
  if (m.boneInstance || !m.data || m.data->morphGroups.GetCount() == 0) return false;
  const uint32_t L = anim.loopFrame;
  const uint32_t E = anim.endFrame;
  L3DPartInstance& part = *m.partInstance;
  m.morphGroups.reserve(m.data->morphGroups.GetCount());
  for (auto g = m.data->morphGroups.Begin(); g != m.data->morphGroups.End();
       g = dbtl::DListBase::Next(g)) {
    dbtl::rcptr<L3D_ANIMDATA_MORPHGROUP> groupData = dbtl::DList<L3D_ANIMDATA_MORPHGROUP>::Get(g);
    std::vector<const L3D_ANIMDATA_MORPH*> morphs;
    for (auto it = groupData->morphs.Begin(); it != groupData->morphs.End();
         it = dbtl::DListBase::Next(it)) {
      morphs.push_back(dbtl::DList<L3D_ANIMDATA_MORPH>::Get(it).Get());
    }
    if (morphs.empty()) continue;
    L3D_ANIMINST_MORPHGROUP& group = m.morphGroups.emplace_back();
    group.data = groupData;
    group.items.reserve(morphs.size() + 2);
    auto mapOf = [&](const L3D_ANIMDATA_MORPH* morph) {
      return morph->morphMap ? part.GetMMap(morph->morphMap.Get())
                             : dbtl::rcptr<L3D_PARTINST_MMAP>();
    };
    // p is the first morph after the loop frame, else the last morph.
    size_t p = morphs.size() - 1;
    for (size_t i = 0; i < morphs.size(); ++i) {
      if (morphs[i]->frame > L) {
        p = i;
        break;
      }
    }
    // The first item takes no frames: the rest state when the first morph is past frame 0, else
    // that morph, which the loop below then skips.
    const bool restFirst = morphs.front()->frame != 0;
    group.items.push_back(
        {restFirst ? dbtl::rcptr<L3D_PARTINST_MMAP>() : mapOf(morphs.front()), 0});
    uint32_t prev = 0;
    for (size_t i = restFirst ? 0 : 1; i < morphs.size(); ++i) {
      // Frames count from the previous item's frame, e.g. morphs at 0, 10 and 25 give items of 0,
      // 9 and 14.
      group.items.push_back({mapOf(morphs[i]), morphs[i]->frame - prev - 1});
      prev = morphs[i]->frame;
    }
    // The closing item reaches morph p across the wrap, e.g. L = 5, E = 30, morphs at 0, 10, 25: p
    // is the morph at 10 and the item takes 10 + 30 - 25 - 5 - 1 = 9, five frames to the end and
    // five from the loop frame, minus one.
    if (p != morphs.size() - 1) {
      group.items.push_back(
          {mapOf(morphs[p]), morphs[p]->frame + E - morphs.back()->frame - L - 1});
    }
    // loopIndex is the item after morph p's own, where play goes on once the closing item has
    // reached p; when p is the last morph this equals itemCount, which min also caps it to.
    const uint32_t loop = (restFirst ? 1u : 0u) + static_cast<uint32_t>(p) + 1;
    group.loopIndex = std::min(loop, group.itemCount());
  }
  // Gathers each distinct material record any item's morph map touches, skipping indices past
  // matCount; std::find keeps duplicates out.
  for (const L3D_ANIMINST_MORPHGROUP& group : m.morphGroups) {
    for (const L3D_ANIMINST_MORPH& item : group.items) {
      if (!item.morphMap) continue;
      for (uint32_t e = 0; e < item.morphMap->entryCount; ++e) {
        const uint32_t index = item.morphMap->entries[e].entry->index0;
        if (index >= part.matCount) continue;
        L3D_PARTINST_MAT* record = &part.mats[index];
        if (std::find(m.morphRecords.begin(), m.morphRecords.end(), record) ==
            m.morphRecords.end()) {
          m.morphRecords.push_back(record);
        }
      }
    }
  }
  return !m.morphGroups.empty();
}
