#include "model/effect/L3DEffectManager.h"

#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "model/anim/L3DAnimWorkers.h"
#include "model/effect/L3DEffectAhead.h"
#include "model/effect/L3DEffectData.h"
#include "render/L3DRenderer.h"
#include "render/LResManager.h"
#include "sound/se/LSeManager.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kRootChunk = 128;
constexpr uint32_t kPartChunk = 256;
constexpr uint32_t kTrackerChunk = 256;
constexpr uint32_t kKeyGrowth = 64;
// Trails a share of the frame's trail samples holds: a few microseconds of work beside the cost
// of taking it (a storm's frame hands about fifty).
constexpr uint32_t kTrailShare = 32;
// The frame's trails take about a fifth of its step and the caller's own part the rest: one
// helper keeps up with the caller, and more would only be woken to wait.
constexpr uint32_t kTrailThreadsMost = 2;

// Pops a record from a free stack, first filling the stack with a new chunk of n when empty.
template <class T>
T* popFree(std::vector<std::unique_ptr<T[]>>& chunks, std::vector<T*>& stack, uint32_t n) {
  if (stack.empty()) {
    chunks.push_back(std::make_unique<T[]>(n));
    T* chunk = chunks.back().get();
    stack.reserve(stack.size() + n);
    for (uint32_t i = 0; i < n; ++i) stack.push_back(&chunk[n - 1 - i]);
  }
  T* record = stack.back();
  stack.pop_back();
  return record;
}

// The home slot of a key in a table of mask + 1 slots.
uint32_t keyHome(const void* key, uint32_t mask) {
  const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
  return uint32_t(h >> 32) & mask;
}

template <class V>
void freeAll(V& v) {
  v.clear();
  v.shrink_to_fit();
}

}  // namespace

L3DEffectManager::L3DEffectManager() = default;

L3DEffectManager::~L3DEffectManager() { Release(); }

void L3DEffectManager::Create(L3DRenderer* renderer) {
  m_renderer = renderer;
  m_pack = 0;
  m_name.clear();
  m_prop = L3DEffectProp{};
  m_playing = nullptr;
  m_keys.clear();
  m_keySlots.clear();
  m_frameFlags = 0;
}

void L3DEffectManager::Release() {
  _ReleaseAll();
  freeAll(m_batchVertices);
  freeAll(m_batchIndices);
  freeAll(m_zsdScratch.records);
  freeAll(m_zsdScratch.chunks);
  freeAll(m_zsdShares);
  m_trails.reset();
  freeAll(m_freeTrackers);
  freeAll(m_trackerChunks);
  freeAll(m_keys);
  freeAll(m_keySlots);
  freeAll(m_freeRoots);
  freeAll(m_rootChunks);
  freeAll(m_freeParts);
  freeAll(m_partChunks);
  freeAll(m_sets);
  m_prop = L3DEffectProp{};
  m_renderer = nullptr;
}

void L3DEffectManager::_ReleaseAll() {
  if (m_renderer == nullptr) return;
  while (m_playing != nullptr) _FreeWorkRoot(m_playing);
  for (dbtl::rcptr<L3D_EFFECT_DATA>& set : m_sets) {
    if (m_se != nullptr) {
      for (uint32_t i = 0; i < set->seGroups.count; ++i) {
        if (set->seGroups.groups[i] != nullptr) m_se->UnloadGroup(set->seGroups.groups[i]);
      }
    }
    set->seGroups = LSeGroupList{};
  }
  m_sets.clear();
  m_pack = 0;
  m_name.clear();
  m_prop = L3DEffectProp{};
}

void L3DEffectManager::SetProp(int32_t pack, const char* name) {
  _ReleaseAll();
  m_pack = pack;
  m_name.assign(name, strnlen(name, L3D_EFFECT_NAME_SIZE - 1));
  if (m_textures) {
    l3dLoadEffectProp(m_prop, pack, m_name.c_str(), m_textures);
  } else if (m_renderer != nullptr) {
    l3dLoadEffectProp(m_prop, pack, m_name.c_str(), l3dEffectRendererTextures(*m_renderer));
  } else {
    l3dLoadEffectProp(m_prop, pack, m_name.c_str(), {});
  }
}

L3D_EFFECT_DATA* L3DEffectManager::LoadData(uintptr_t nnid, int32_t pack, const char* name) {
  if (nnid == 0) {
    lerrFatal(lerrText(u"[L3DEffectManager::LoadData] 無効なNNID(%u)").c_str(), 0u);
  }
  if (FindData(nnid)) {
    lerrFatal(lerrText(u"[L3DEffectManager::LoadData] すでに \"%s\" は読み込まれている").c_str(),
              name);
  }
  m_sets.push_back(l3dLoadEffectData(nnid, pack, name, m_prop));
  return m_sets.back().Get();
}

dbtl::rcptr<L3D_EFFECT_DATA> L3DEffectManager::GetFirstData() {
  return m_sets.empty() ? dbtl::rcptr<L3D_EFFECT_DATA>() : m_sets.front();
}

dbtl::rcptr<L3D_EFFECT_DATA> L3DEffectManager::FindData(uintptr_t nnid) const {
  for (const dbtl::rcptr<L3D_EFFECT_DATA>& set : m_sets) {
    if (set->nnid == nnid) return set;
  }
  return {};
}

dbtl::rcptr<L3D_EFFECT_DATA> L3DEffectManager::FindData(const L3D_RENDERER_NNID* nnid) {
  return FindData(reinterpret_cast<uintptr_t>(nnid));
}

void L3DEffectManager::LoadData(L3D_RENDERER_NNID* nnid, int32_t pack, const char* name) {
  LoadData(reinterpret_cast<uintptr_t>(nnid), pack, name);
}

void L3DEffectManager::SetDataSeGroups(L3D_EFFECT_DATA* data, const LSeGroupList& groups) {
  if (data == nullptr) {
    lerrFatal("%s", lerrText(u"[L3DEffectManager::Play] 無効なエフェクトデータ").c_str());
  }
  if (m_se != nullptr) m_se->UnloadGroups(data->seGroups);
  data->seGroups = LSeGroupList{};
  data->seGroups.count = groups.count;
  data->seGroups.groups.Create(groups.count);
  for (uint32_t i = 0; i < groups.count; ++i) {
    data->seGroups.groups[i] = groups.groups[i];
    if (groups.groups[i] != nullptr) ++groups.groups[i]->references;
  }
}

L3D_EFFECT_WORKROOT* L3DEffectManager::_AllocWorkRoot() {
  return popFree(m_rootChunks, m_freeRoots, kRootChunk);
}

L3D_EFFECT_TRACKER* L3DEffectManager::_AllocTracker() {
  return popFree(m_trackerChunks, m_freeTrackers, kTrackerChunk);
}

L3D_EFFECT_WORKPART* L3DEffectManager::_AllocWorkPart(L3D_EFFECT_WORKROOT* root,
                                                      const L3D_EFFECT_PARTDATA* data,
                                                      int32_t basePriority) {
  L3D_EFFECT_WORKPART* part = popFree(m_partChunks, m_freeParts, kPartChunk);
  _InitWorkPart(part, root, data, basePriority);
  return part;
}

void L3DEffectManager::Play(const L3D_EFFECT_DATA* data, uint32_t number, uint32_t delay,
                            int32_t life, const LVec3& position, const LQuat& rotation,
                            const LVec3& scale, L3DPoolRef tag, const void* key,
                            const float* attach, const float* trailA, const float* trailB) {
  dbtl::rcptr<L3D_EFFECT_DATA> shared;
  for (const dbtl::rcptr<L3D_EFFECT_DATA>& set : m_sets) {
    if (set.Get() == data) shared = set;
  }
  if (shared) {
    Play(shared, number, delay, life, position, rotation, scale, tag, key, attach, trailA, trailB);
    return;
  }
  _Play(data, {}, number, delay, life, position, rotation, scale, tag, key, attach, trailA, trailB);
}

void L3DEffectManager::Play(const dbtl::rcptr<L3D_EFFECT_DATA>& data, uint32_t number,
                            uint32_t delay, int32_t life, const LVec3& position,
                            const LQuat& rotation, const LVec3& scale, L3DPoolRef tag,
                            const void* key, const float* attach, const float* trailA,
                            const float* trailB) {
  _Play(data.Get(), data, number, delay, life, position, rotation, scale, tag, key, attach, trailA,
        trailB);
}

void L3DEffectManager::_Play(const L3D_EFFECT_DATA* data,
                             const dbtl::rcptr<L3D_EFFECT_DATA>& shared, uint32_t number,
                             uint32_t delay, int32_t life, const LVec3& position,
                             const LQuat& rotation, const LVec3& scale, L3DPoolRef tag,
                             const void* key, const float* attach, const float* trailA,
                             const float* trailB) {
  if (data == nullptr) {
    lerrWarning("%s", lerrText(u"[L3DEffectManager::Play] 無効なエフェクトデータ").c_str());
    return;
  }
  if (number >= data->rootCount) {
    lerrWarning(lerrText(u"[L3DEffectManager::Play] 無効なエフェクト番号(%d/%d)").c_str(),
                static_cast<int>(number), static_cast<int>(data->rootCount));
    return;
  }
  const L3D_EFFECT_ROOTDATA& rootData = data->roots[number];
  L3D_EFFECT_WORKROOT* root = _AllocWorkRoot();
  root->data = data;
  root->dataHold = shared;
  if (attach != nullptr) {
    // A transform block: the position first, the rotation after the previous and delta
    // positions.
    root->attachPosition = {attach[0], attach[1], attach[2]};
    root->attachRotation = {attach[9], attach[10], attach[11], attach[12]};
  } else {
    root->attachPosition = {};
    root->attachRotation = kQuatIdentity;
  }
  root->attach = (rootData.flags & L3D_EFFECT_ROOT_FOLLOW) != 0 ? attach : nullptr;
  root->trailA = trailA;
  root->trailB = trailB;

  LMat s;
  s.SetScaling(scale.x, scale.y, scale.z);
  LMat r;
  quatToMatrix(r, rotation);
  LMat t;
  t.SetTranslation(position.x, position.y, position.z);
  LMat::Mul(s, r, root->matrix);
  LMat::Mul(root->matrix, t, root->matrix);
  root->scale = s;
  root->rotation = rotation;
  root->tag = tag;
  root->delay = delay;
  root->holdFlags = 0;
  root->holdCount = 0;
  root->life = life;
  root->rootData = &rootData;
  root->children = nullptr;
  root->drawList = nullptr;
  root->childCount = 0;
  _InitWorkPart(&root->rootPart, root, &rootData.root, 0);

  root->prev = nullptr;
  root->next = m_playing;
  if (m_playing != nullptr) m_playing->prev = root;
  m_playing = root;
  root->keyIndex = -1;
  root->keyPrev = nullptr;
  root->keyNext = nullptr;

  const bool keyed = (rootData.flags & L3D_EFFECT_ROOT_KEYED) != 0 || root->attach != nullptr ||
                     trailA != nullptr || trailB != nullptr;
  if (key == nullptr || !keyed) return;
  const uint32_t index = _FindKey(key);
  if (index == m_keys.size()) {
    if (m_keys.size() >= 0xFFFFFFFEu) {
      lerrFatal("%s", lerrText(u"[L3DEffectManager::Play] キーリストの最大数に達しました").c_str());
    }
    if (m_keys.size() == m_keys.capacity()) m_keys.reserve(m_keys.size() + kKeyGrowth);
    m_keys.push_back({key, nullptr});
    _AddKeySlot(key, index);
  }
  L3D_EFFECT_KEY& entry = m_keys[index];
  root->keyIndex = static_cast<int32_t>(index);
  root->keyNext = entry.first;
  if (entry.first != nullptr) entry.first->keyPrev = root;
  entry.first = root;
}

void L3DEffectManager::PlayAttached(const float* attach, const void* key,
                                    const L3D_EFFECT_DATA* data, uint32_t number, int32_t life,
                                    const LVec3& position, const LQuat& rotation,
                                    const LVec3& scale) {
  Play(data, number, 0, life, position, rotation, scale, {}, key, attach, nullptr, nullptr);
}

void L3DEffectManager::Play(const L3DEffectPlayRequest& request) {
  Play(request.data, request.number, request.delay, static_cast<int32_t>(request.life),
       request.position, request.rotation, request.scale, request.tag, request.key, request.attach,
       request.trailA, request.trailB);
}

void L3DEffectManager::_UnlinkKey(L3D_EFFECT_WORKROOT* root) {
  if (root->keyIndex == -1) return;
  const uint32_t index = static_cast<uint32_t>(root->keyIndex);
  L3D_EFFECT_KEY& entry = m_keys[index];
  if (root->keyPrev != nullptr) {
    root->keyPrev->keyNext = root->keyNext;
  } else {
    entry.first = root->keyNext;
  }
  if (root->keyNext != nullptr) root->keyNext->keyPrev = root->keyPrev;
  root->keyIndex = -1;
  root->keyPrev = nullptr;
  root->keyNext = nullptr;
  if (entry.first != nullptr) return;
  _RemoveKeySlot(entry.key);
  const uint32_t last = static_cast<uint32_t>(m_keys.size()) - 1;
  if (index < last) {
    for (L3D_EFFECT_WORKROOT* r = m_keys[last].first; r != nullptr; r = r->keyNext) {
      r->keyIndex = static_cast<int32_t>(index);
    }
    m_keys[index] = m_keys[last];
    m_keySlots[_KeySlot(m_keys[index].key)].index = index;
  }
  m_keys.pop_back();
}

uint32_t L3DEffectManager::_KeySlot(const void* key) const {
  const uint32_t mask = static_cast<uint32_t>(m_keySlots.size()) - 1;
  uint32_t slot = keyHome(key, mask);
  while (m_keySlots[slot].key != nullptr && m_keySlots[slot].key != key) slot = (slot + 1) & mask;
  return slot;
}

uint32_t L3DEffectManager::_FindKey(const void* key) const {
  const uint32_t none = static_cast<uint32_t>(m_keys.size());
  if (key == nullptr || m_keySlots.empty()) return none;
  const KeySlot& found = m_keySlots[_KeySlot(key)];
  return found.key == key ? found.index : none;
}

void L3DEffectManager::_AddKeySlot(const void* key, uint32_t index) {
  // At most half full: the table doubles (and every key is placed anew) before it would be more.
  if (2 * size_t(m_keys.size()) > m_keySlots.size()) {
    std::vector<KeySlot> old = std::move(m_keySlots);
    m_keySlots.assign(std::max<size_t>(2 * old.size(), 2 * kKeyGrowth), KeySlot{nullptr, 0});
    for (const KeySlot& s : old) {
      if (s.key != nullptr) m_keySlots[_KeySlot(s.key)] = s;
    }
  }
  m_keySlots[_KeySlot(key)] = {key, index};
}

void L3DEffectManager::_RemoveKeySlot(const void* key) {
  // The slots after the freed one, up to the next empty slot, move back into it unless their
  // home lies after it: every key stays reachable from its home without an empty slot between.
  const uint32_t mask = static_cast<uint32_t>(m_keySlots.size()) - 1;
  uint32_t freed = _KeySlot(key);
  for (uint32_t slot = (freed + 1) & mask; m_keySlots[slot].key != nullptr;
       slot = (slot + 1) & mask) {
    const uint32_t home = keyHome(m_keySlots[slot].key, mask);
    const bool stays = freed <= slot ? freed < home && home <= slot : freed < home || home <= slot;
    if (stays) continue;
    m_keySlots[freed] = m_keySlots[slot];
    freed = slot;
  }
  m_keySlots[freed] = {nullptr, 0};
}

void L3DEffectManager::_FreeWorkRoot(L3D_EFFECT_WORKROOT* root) {
  _UnlinkKey(root);
  if (root->prev != nullptr) {
    root->prev->next = root->next;
  } else {
    m_playing = root->next;
  }
  if (root->next != nullptr) root->next->prev = root->prev;
  root->prev = root->next = nullptr;
  m_freeRoots.push_back(root);
  while (root->children != nullptr) _FreeWorkPart(root->children);
  _FreeWorkPart(&root->rootPart);
  root->dataHold.Reset();
}

void L3DEffectManager::StopKey(const void* key) {
  const uint32_t index = _FindKey(key);
  if (index == m_keys.size()) return;
  L3D_EFFECT_WORKROOT* root = m_keys[index].first;
  while (root != nullptr) {
    L3D_EFFECT_WORKROOT* next = root->keyNext;
    root->attach = nullptr;
    root->trailA = nullptr;
    root->trailB = nullptr;
    if ((root->rootData->flags & L3D_EFFECT_ROOT_KEYSTOP) != 0) {
      _FreeWorkRoot(root);
    } else {
      L3D_EFFECT_WORKPART* part = root->children;
      while (part != nullptr) {
        L3D_EFFECT_WORKPART* following = part->childNext;
        if ((part->data->flags & L3D_EFFECT_PART_KEYSTOP) != 0) _FreeWorkPart(part);
        part = following;
      }
    }
    root = next;
  }
}

void L3DEffectManager::StopAll() {
  while (m_playing != nullptr) _FreeWorkRoot(m_playing);
}

// The parts whose trails the frame samples on the animation threads, and the shares of them
// handed over: share k samples parts[ends[k - 1]] to parts[ends[k] - 1] (from 0 for the first).
// Both arrays are sized when the frame begins and never move while the helpers read them; a frame
// that steps more parts with trails than there were part records samples the rest at once. The
// pool's job opens with the first share, so that a frame of few trails samples them on the caller
// without waking a helper.
struct L3DEffectManager::TaskTrails {
  std::vector<L3D_EFFECT_WORKPART*> parts;
  std::vector<uint32_t> ends;
  uint32_t count = 0;   // parts noted
  uint32_t handed = 0;  // parts in the shares handed over, or sampled on the caller
  uint32_t shares = 0;
  uint32_t threads = 1;
  bool noting = false;  // the frame notes its trails
  bool open = false;    // the pool's job is open

  static void Run(void* context, uint32_t item, uint32_t) {
    const auto& trails = *static_cast<const TaskTrails*>(context);
    const uint32_t first = item == 0 ? 0 : trails.ends[item - 1];
    const uint32_t end = trails.ends[item];
    L3D_EFFECT_WORKPART* const* parts = trails.parts.data();
    // The trackers come from whichever thread sampled and drew them last: each is asked for a
    // few parts ahead, a level a step as in Task's walk (the part's tracker and image fields and
    // its root's first line, then the tracker's first line and the trail's ends, then its
    // samples). Only within the share: the parts noted after it may not be written yet.
    constexpr uint32_t kGap = 2;
    for (uint32_t i = first; i < end; ++i) {
      if (i + 3 * kGap < end) {
        const L3D_EFFECT_WORKPART* p = parts[i + 3 * kGap];
        __builtin_prefetch(&p->tracker);
        __builtin_prefetch(p->root);
      }
      if (i + 2 * kGap < end) {
        const L3D_EFFECT_WORKPART* p = parts[i + 2 * kGap];
        __builtin_prefetch(p->tracker);
        if (p->root->trailA != nullptr) __builtin_prefetch(p->root->trailA);
        if (p->root->trailB != nullptr) __builtin_prefetch(p->root->trailB);
      }
      if (i + kGap < end) l3deffect::prefetchTrackerSamples(parts[i + kGap]->tracker);
      _TrailUpdate(parts[i]);
    }
  }
  void Hand() {
    if (count == handed) return;
    if (!open) {
      open = L3DAnimWorkers::Shared().Open(threads, &Run, this);
      if (!open) {
        noting = false;
        SampleHere();
        return;
      }
    }
    ends[shares++] = count;
    handed = count;
    L3DAnimWorkers::Shared().AddOne();
  }
  // The trails noted and not handed over, sampled on the caller.
  void SampleHere() {
    for (; handed < count; ++handed) _TrailUpdate(parts[handed]);
  }
  // Every trail noted sampled: the last share handed and every share waited for, or the trails
  // of a frame that handed none sampled here. Raises nothing (sampling raises nothing).
  void Close() {
    if (!noting) return;
    noting = false;
    if (!open) {
      SampleHere();
      return;
    }
    Hand();
    open = false;
    L3DAnimWorkers::Shared().Finish();
  }
};

void L3DEffectManager::_PlaceLater(L3D_EFFECT_WORKPART* part) {
  _PlaceMatrices(part);
  if (part->tracker == nullptr) return;
  TaskTrails* trails = m_trails.get();
  if (trails == nullptr || !trails->noting || trails->count == trails->parts.size()) {
    _TrailUpdate(part);
    return;
  }
  trails->parts[trails->count++] = part;
  if (trails->count - trails->handed >= kTrailShare) trails->Hand();
}

void L3DEffectManager::Task() {
  // The throttle is asked only when there is something to share: its looks at the helpers'
  // scheduling come every few questions, and the frames without effects would change their pace
  // for the other jobs that ask it.
  if (m_playing == nullptr) {
    Task(1);
    return;
  }
  L3DAnimWorkers& workers = L3DAnimWorkers::Shared();
  // Not while other work holds the helpers off their processors (the throttle), nor beside the
  // helpers other pools have at work (a drawn frame's raster helpers on few processors): the
  // caller would wait at the end for a share a helper took and cannot run.
  Task(workers.ThreadsBesideOthers(workers.ThreadsNow(l3dAnimThreads())));
}

void L3DEffectManager::Task(uint32_t threads) {
  m_frameFlags = 0;
  TaskTrails* trails = nullptr;
  if (threads > 1 && m_playing != nullptr) {
    if (m_trails == nullptr) m_trails = std::make_unique<TaskTrails>();
    trails = m_trails.get();
    // Every part record there is now: the root parts and the pools' parts.
    const size_t records = m_rootChunks.size() * kRootChunk + m_partChunks.size() * kPartChunk;
    if (trails->parts.size() < records) trails->parts.resize(records);
    if (trails->ends.size() < records) trails->ends.resize(records);
    trails->count = trails->handed = trails->shares = 0;
    trails->threads = std::min(threads, kTrailThreadsMost);
    trails->noting = true;
    trails->open = false;
  }
  // An error of a step leaves with the trails of the parts stepped before it sampled, as on one
  // thread.
  struct Close {
    TaskTrails* trails;
    ~Close() {
      if (trails == nullptr) return;
      try {
        trails->Close();
      } catch (...) {
      }
    }
  } close{trails};

  // The roots ahead are asked for a level each (L3DEffectAhead.h): the farthest its block, the
  // next what it points to (the followed transform, its first child, the trackers' first lines),
  // the nearest its trails' samples. With the trails handed over, their ends and samples are read
  // by the threads that sample them, and not asked for here.
  const bool trailsHere = trails == nullptr;
  constexpr int kGap = 2;
  l3deffect::RootsAhead<3 * kGap> ahead;
  ahead.fill(m_playing);
  L3D_EFFECT_WORKROOT* next = nullptr;
  for (L3D_EFFECT_WORKROOT* root = m_playing; root != nullptr; root = next, ahead.step(next)) {
    if (const L3D_EFFECT_WORKROOT* far = ahead.at[3 * kGap - 1]) {
      l3deffect::prefetchBytes<sizeof *far>(far);
    }
    if (const L3D_EFFECT_WORKROOT* r = ahead.at[2 * kGap - 1]) {
      if (r->attach != nullptr) l3deffect::prefetchBytes<13 * sizeof(float)>(r->attach);
      if (trailsHere) {
        if (r->trailA != nullptr) __builtin_prefetch(r->trailA);
        if (r->trailB != nullptr) __builtin_prefetch(r->trailB);
        if (r->rootPart.tracker != nullptr) __builtin_prefetch(r->rootPart.tracker);
      }
      if (r->children != nullptr) l3deffect::prefetchBytes<sizeof *r->children>(r->children);
    }
    if (trailsHere) {
      if (const L3D_EFFECT_WORKROOT* r = ahead.at[kGap - 1]) {
        l3deffect::prefetchTrackerSamples(r->rootPart.tracker);
        if (r->children != nullptr) {
          if (const L3D_EFFECT_TRACKER* t = r->children->tracker) {
            __builtin_prefetch(t);
          }
        }
      }
    }
    next = root->next;
    if (root->holdFlags != 0) {
      if (root->holdCount >= 1) {
        --root->holdCount;
        if ((root->holdFlags & L3D_EFFECT_HOLD_STEP) != 0) {
          continue;
        }
      } else {
        root->holdFlags = 0;
      }
    }
    if ((root->rootData->flags & L3D_EFFECT_ROOT_FOLLOW) != 0 && root->attach != nullptr) {
      root->attachPosition = {root->attach[0], root->attach[1], root->attach[2]};
      root->attachRotation = {root->attach[9], root->attach[10], root->attach[11],
                              root->attach[12]};
    }
    if (root->life != -1) {
      if (root->life == 0) {
        _FreeWorkRoot(root);
        continue;
      }
      --root->life;
    }
    if (root->delay >= 1) {
      --root->delay;
      continue;
    }
    if (_TaskPart(&root->rootPart)) {
      _FreeWorkRoot(root);
    } else {
      L3D_EFFECT_WORKPART* part = root->children;
      while (part != nullptr) {
        L3D_EFFECT_WORKPART* following = part->childNext;
        _TaskPart(part);
        part = following;
      }
    }
  }
  if (trails != nullptr) trails->Close();
}
