// The bullet manager's definitions, launches, the per-frame update with its returns, the removal
// of every bullet with the history it leaves, drawing and the state hash. One bullet's frame is
// in BulletFrame.cpp, the dynamic attacks and the hit notices in DynamicAttack.cpp.

#include "engines/vell/bullet/BulletManager.h"

#include "engines/vell/Engine.h"
#include "engines/vell/ModelCache.h"
#include "engines/vell/bullet/ScriptValues.h"
#include "engines/vell/map/Map.h"
#include "engines/vell/objects/FieldObject.h"
#include "foundation/bytes/StateHash.h"
#include "foundation/omb/file/ombPath.h"
#include "host/system/System.h"
#include "model/effect/L3DEffectManager.h"
#include "render/L3DRenderer.h"
#include "script/ScriptManager.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <utility>

namespace vell {

// Each define call registers what it makes under one of these kinds, and the destructor removes
// every such handle.
const ScriptHandleKind kBulletTypeHandleKind{u"bullet type"};
const ScriptHandleKind kBulletMotionHandleKind{u"bullet motion"};
const ScriptHandleKind kDynamicAttackHandleKind{u"dynamic attack"};

namespace {

// Attack is not standard layout (its sphere set holds a vector); g++ and clang compute offsetof
// for it as for any record without virtual bases.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const int32_t kAttackLinkOffset = static_cast<int32_t>(offsetof(Attack, link));
// Two links let an attack sit on hitAttacks_ (through hitLink) while it is also on one of the
// other lists (through link). Bullets use the same offsets because a Bullet is an Attack.
const int32_t kAttackHitLinkOffset = static_cast<int32_t>(offsetof(Attack, hitLink));
#pragma GCC diagnostic pop

// The size, in char16_t units, of the buffer that receives a model's resolved path.
constexpr uint32_t kPathUnits = 128;
// The number of Request blocks in each chunk of the request pool. The pool adds chunks as it needs
// them.
constexpr uint32_t kRequestsPerChunk = 256;
// The number of dynamic attacks made up front, all of them placed on freeDynamic_.
constexpr uint32_t kDynamicAttacksAtStart = 64;

// This helper maps a link back to its element through the list's offset and then downcasts. Only
// use it on lists that hold bullets: live_, removed_ and the types' free lists.
Bullet& bulletOf(OMB_LIST& list, OMB_LIST_LINK* link) {
  return static_cast<Bullet&>(*static_cast<Attack*>(ombListElement(&list, link)));
}

Attack& attackOf(OMB_LIST& list, OMB_LIST_LINK* link) {
  return *static_cast<Attack*>(ombListElement(&list, link));
}

}  // namespace

// All storage is set up here. Bullets come later, from defineType and shareType.
BulletManager::BulletManager(Engine& engine) : engine_(&engine) {
  ombMempoolInit(&requestPool_, kRequestsPerChunk, sizeof(Request), OMB_MEMPOOL_GROW);
  ombListInit(&pending_, static_cast<int32_t>(offsetof(Request, link)));
  for (OMB_LIST* list :
       {&live_, &removed_, &freeDynamic_, &activeDynamic_, &released_[0], &released_[1]}) {
    // These six lists share one link, so an attack is on at most one of them and moves between
    // them by a remove followed by an append.
    ombListInit(list, kAttackLinkOffset);
  }
  // hitAttacks_ threads the second link, so clearing it only unlinks attacks and never takes them
  // off their main list.
  ombListInit(&hitAttacks_, kAttackHitLinkOffset);
  for (uint32_t i = 0; i < kDynamicAttacksAtStart; ++i) {
    dynamicAttacks_.push_back(std::make_unique<Attack>());
    Attack& a = *dynamicAttacks_.back();
    // Each preallocated attack knows its manager and owns its item before it is first handed out.
    a.manager = this;
    a.item.setOwner(&a);
    ombListAppend(&freeDynamic_, &a.link);
  }
}

BulletManager::~BulletManager() {
  // Runs first so that every bullet drops its target and is torn down, and every queued request
  // drops its owner and target references. No history is built.
  removeAll(RemoveNotify::No);
  // The objects release their dynamic attacks before the map lets the manager go; one still
  // attached is torn down here and its object forgets it.
  while (activeDynamic_.count > 0) {
    Attack& a = attackOf(activeDynamic_, activeDynamic_.head.next);
    // The object's pointer is cleared only when it still names this attack, so an object that has
    // moved on to another attack is left alone.
    if (a.owner != nullptr && a.owner->dynamicAttack == &a) a.owner->dynamicAttack = nullptr;
    teardownAttack(a);
    ombListRemove(&activeDynamic_, &a.link);
  }
  // The unique_ptrs free every dynamic attack, whichever list it was on.
  dynamicAttacks_.clear();
  ModelCache& cache = engine_->modelCache();
  for (const std::unique_ptr<BulletType>& type : types_) {
    scriptHandles().remove(type->handle);
    // The bullets, and with them their instances of the model, are destroyed before the type gives
    // back its cache reference to the model.
    type->bullets.clear();
    if (type->model != nullptr) cache.release(type->model);
  }
  types_.clear();
  for (const std::unique_ptr<BulletMotion>& motion : motions_)
    scriptHandles().remove(motion->handle);
  motions_.clear();
  for (const std::unique_ptr<DynamicDefinition>& d : dynamicDefinitions_) {
    scriptHandles().remove(d->handle);
  }
  dynamicDefinitions_.clear();
  // Resetting both buffers drops the script arrays they held.
  history_[0] = ScriptObject();
  history_[1] = ScriptObject();
  // The pool is torn down last; removeAll has already released every request block.
  ombMempoolUninit(&requestPool_);
}

// Types live behind unique_ptr, so the pointer returned here and the handle stay valid while later
// types are added.
BulletType* BulletManager::defineType(const TypeDefinition& definition) {
  types_.push_back(std::make_unique<BulletType>());
  BulletType& type = *types_.back();
  ombListInit(&type.freeBullets, kAttackLinkOffset);
  type.notifies = definition.notifies;
  // A null or empty geometry name skips all model work. The type's bullets then have no instance
  // and are never drawn.
  if (definition.geometryName != nullptr && definition.geometryName[0] != 0) {
    char16_t path[kPathUnits];
    // A null directory is treated as empty.
    ombPathResolve(path, definition.directory != nullptr ? definition.directory : u"", kPathUnits,
                   definition.geometryName);
    ModelCache& cache = engine_->modelCache();
    type.model = cache.get(path);
    // Only on a cache miss is the model loaded. If the model services have no SE manager, the load
    // gets an empty group list.
    if (type.model == nullptr) {
      LSeGroupList groups;
      if (engine_->modelServices().seManager != nullptr) {
        Map* map = engine_->map();
        // The engine's SE and voice groups, then the map's. These are null entries when no map is
        // loaded.
        LSeManager::_GROUPINFO* list[4] = {engine_->seGroup(), engine_->voiceGroup(),
                                           map != nullptr ? map->seGroup : nullptr,
                                           map != nullptr ? map->voiceGroup : nullptr};
        groups.count = 4;
        groups.groups.Create(4);
        for (uint32_t i = 0; i < 4; ++i) groups.groups[i] = list[i];
      }
      type.model = cache.load(path, groups);
    }
    if (type.model != nullptr) {
      // A name that is not found leaves its slot empty, and makeBullets then skips that animation
      // for every bullet.
      static constexpr const char16_t* kNames[kAnimCount] = {u"normal", u"fadeout", u"hit"};
      for (uint32_t k = 0; k < kAnimCount; ++k) {
        type.anims[k] = ModelCache::findAnimation(*type.model, kNames[k]);
      }
      // A bullet can only have spheres when the model has its "normal" animation and the collision
      // group check passes.
      if (type.anims[kAnimNormal] && ModelCache::hasCollGroupType(*type.model, 4)) {
        type.flags |= kTypeHasSpheres;
      }
    }
  }
  // The count is stored so that shareType can add the same number again later.
  type.count = definition.count;
  makeBullets(type, type.count);
  type.handle = scriptHandles().add(kBulletTypeHandleKind, &type);
  return &type;
}

// Adds another batch of type.count bullets to the same type, which raises the number of its
// bullets that can be live at once.
void BulletManager::shareType(BulletType& type) { makeBullets(type, type.count); }

void BulletManager::makeBullets(BulletType& type, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    type.bullets.push_back(std::make_unique<Bullet>());
    Bullet& b = *type.bullets.back();
    b.manager = this;
    b.type = &type;
    // The attack item's owner is the Attack base of the bullet, the same pointer that attackOf
    // yields for the bullet.
    b.item.setOwner(static_cast<Attack*>(&b));
    if (type.model != nullptr) {
      // Every bullet gets its own instance of the shared model, so animation and effects are kept
      // per bullet.
      ModelCache::instantiate(b.geometry, *type.model);
      for (uint32_t k = 0; k < kAnimCount; ++k) {
        if (type.anims[k]) b.anims[k] = b.geometry.instance->GetAnimInstance(type.anims[k]);
      }
      // A new bullet starts on its "normal" animation from the first key.
      b.geometry.instance->SetAnim(b.anims[kAnimNormal], L3DObjectInstance::Restart::Yes);
    }
    // This assigns rather than ORs: a new bullet carries no other bullet flag.
    if (type.flags & kTypeHasSpheres) b.bulletFlags = kBulletHasSpheres;
    // A new bullet starts on its type's free list, ready to be claimed by a launch.
    ombListAppend(&type.freeBullets, &b.link);
  }
}

BulletMotion* BulletManager::defineMotion(const MotionDefinition& definition) {
  motions_.push_back(std::make_unique<BulletMotion>());
  BulletMotion& motion = *motions_.back();
  motion.type = definition.type;
  motion.notifies = definition.notifies;
  motion.attack.flags = definition.flags;
  motion.attack.timeout = definition.timeout;
  // The definition's own notifies are used only when they have a VM and are not null. Otherwise
  // the type's notifies are used, unless there is no type, in which case the definition's value is
  // kept as it is.
  const bool own = definition.notifies.getVm() != nullptr && !definition.notifies.isNull();
  motion.attack.notifies =
      own || definition.type == nullptr ? definition.notifies : definition.type->notifies;
  // Parses the key-frame texts into the event list that runMotionEvents walks.
  motion.events = BulletMotion::parse(definition.keyFrames);
  motion.handle = scriptHandles().add(kBulletMotionHandleKind, &motion);
  return &motion;
}

DynamicDefinition* BulletManager::defineDynamic(int32_t flags, int32_t timeout,
                                                const ScriptObject& notifies) {
  dynamicDefinitions_.push_back(std::make_unique<DynamicDefinition>());
  DynamicDefinition& d = *dynamicDefinitions_.back();
  d.attack = {flags, timeout, notifies};
  d.handle = scriptHandles().add(kDynamicAttackHandleKind, &d);
  return &d;
}

bool BulletManager::add(const Launch& launch) {
  // A motion without a bullet type has nothing to launch.
  if (launch.motion == nullptr || launch.motion->type == nullptr) return false;
  BulletType& type = *launch.motion->type;
  // The type's pending count reserves free bullets for queued launches. With 3 free bullets, the
  // third request is accepted (2 pending + 1 ≤ 3) and a fourth is refused (3 + 1 > 3).
  if (int32_t(type.freeBullets.count) < type.pending + 1) return false;
  void* block = ombMempoolAllocateBlock(&requestPool_);
  // When the pool cannot give a block, the call is refused and nothing has been changed yet.
  if (block == nullptr) {
    ombMempoolReportExhausted();
    return false;
  }
  type.pending += 1;
  // The Request is built in place inside the pool block and is released in releaseRequest, which
  // hands the block back.
  auto* request = new (block) Request{};
  request->launch = launch;
  ombListAppend(&pending_, &request->link);
  // These references keep the owner and target alive while the request waits. releaseRequest drops
  // them through releaseHandle.
  if (launch.owner != nullptr) launch.owner->references += 1;
  if (launch.target != nullptr) launch.target->references += 1;
  return true;
}

void BulletManager::releaseRequest(Request& request) {
  ombListRemove(&pending_, &request.link);
  // The pointers are read out first because the block that holds them is given back before they
  // are used.
  Object* owner = request.launch.owner;
  Object* target = request.launch.target;
  ombMempoolReleaseBlock(&requestPool_, &request);
  if (owner != nullptr) owner->releaseHandle();
  if (target != nullptr) target->releaseHandle();
}

void BulletManager::update() {
  // Scripts were reading history_[current_]. It is cleared, and after the flip the buffer filled
  // since the last update becomes visible. For example, with current_ 0, removals went to buffer
  // 1; buffer 0 is cleared and becomes the one written next.
  history_[current_] = ScriptObject();
  current_ ^= 1;
  // Hits recorded during the last frame are unlinked, and the attacks themselves stay where they
  // are.
  ombListClear(&hitAttacks_);
  // Bullets removed during the previous frame only return now, so no bullet is reused within the
  // frame it ended in.
  while (removed_.count > 0) {
    Bullet& b = bulletOf(removed_, removed_.head.next);
    ombListRemove(&removed_, &b.link);
    ombListAppend(&b.type->freeBullets, &b.link);
  }
  // The flip comes before the drain, so each released list is drained every other update, in turn.
  releaseTarget_ ^= 1;
  OMB_LIST& back = released_[releaseTarget_];
  while (back.count > 0) {
    Attack& a = attackOf(back, back.head.next);
    ombListRemove(&back, &a.link);
    ombListAppend(&freeDynamic_, &a.link);
  }
  // An object that exits is not updated any more, so its attack cannot see it go: the attack
  // stops here and lets the object go on to its deletion.
  for (OMB_LIST_LINK* link = activeDynamic_.head.next; link != &activeDynamic_.head;) {
    Attack& a = attackOf(activeDynamic_, link);
    // The next link is read first because teardownAttack may change this attack's links.
    link = link->next;
    if (a.owner != nullptr && a.owner->status != kObjectLive) teardownAttack(a);
  }
  for (OMB_LIST_LINK* link = live_.head.next; link != &live_.head;) {
    Bullet& b = bulletOf(live_, link);
    // The next link is read before the frame runs, because removeBullet moves this bullet onto
    // removed_ and rewrites its links.
    link = link->next;
    if (!frame(b)) removeBullet(b);
  }
  // Children spawned by the frames above, or by the first frames of the bullets started here,
  // join the list behind and start in the same loop.
  while (pending_.count > 0) {
    auto* request = static_cast<Request*>(ombListGetFirst(&pending_));
    // start reads the launch while the request still holds the owner and target references.
    // releaseRequest then unlinks the request, gives back its block and drops those references.
    start(*request);
    releaseRequest(*request);
  }
}

void BulletManager::releaseBullet(Bullet& b) {
  // The pointer is cleared before the handle is released, so the bullet never keeps a target it no
  // longer references.
  if (b.target != nullptr) std::exchange(b.target, nullptr)->releaseHandle();
  if (b.geometry.instance) {
    // The instance's address is the key under which effects and sounds were tied to this bullet.
    // Both are stopped when a system is present.
    const void* key = b.geometry.instance.Get();
    if (System* sys = engine_->system()) {
      if (L3DEffectManager* effects = sys->effectManager()) effects->StopKey(key);
      if (LSeManager* se = sys->seManager()) se->DetachOwner(key);
    }
  }
  // The attack part is torn down last, after the bullet-only resources have gone.
  teardownAttack(b);
}

// A removed bullet is only relinked and is never freed; update or returnAll hands it back to its
// type.
void BulletManager::removeBullet(Bullet& b) {
  releaseBullet(b);
  ombListRemove(&live_, &b.link);
  ombListAppend(&removed_, &b.link);
}

void BulletManager::appendHistory(const Bullet& b) {
  const HSQUIRRELVM vm = engine_->scriptManager()->vm.vm;
  const EngineScriptKeys& common = *engine_->scriptKeys().common;
  // The write buffer is the one that history() does not show yet; it becomes visible at the next
  // update.
  ScriptObject& buffer = history_[current_ ^ 1];
  // The array is created lazily at the first removal since it was reset, so a frame without
  // removals leaves the history null.
  if (buffer.getVm() == nullptr || buffer.isNull()) buffer = ScriptObject::newArray(vm, 0);
  const ScriptObject pos = ScriptObject::newTable(vm);
  // The history records the bullet's world position, not the position in its motion state.
  pos.setFloatSlotByKey(common.x.getObject(), b.worldPosition.x);
  pos.setFloatSlotByKey(common.y.getObject(), b.worldPosition.y);
  pos.setFloatSlotByKey(common.z.getObject(), b.worldPosition.z);
  const ScriptObject entry = ScriptObject::newTable(vm);
  setSlotByKey(entry, engine_->scriptKeys().values[kKeyPos], pos);
  appendToArray(buffer, entry);
}

// Does the same returns as update, but drains both released lists at once and flips neither
// releaseTarget_ nor the history buffers.
void BulletManager::returnAll() {
  ombListClear(&hitAttacks_);
  while (removed_.count > 0) {
    Bullet& b = bulletOf(removed_, removed_.head.next);
    ombListRemove(&removed_, &b.link);
    ombListAppend(&b.type->freeBullets, &b.link);
  }
  for (OMB_LIST& list : released_) {
    while (list.count > 0) {
      Attack& a = attackOf(list, list.head.next);
      ombListRemove(&list, &a.link);
      ombListAppend(&freeDynamic_, &a.link);
    }
  }
}

void BulletManager::removeAll(RemoveNotify notify) {
  while (live_.count > 0) {
    Bullet& b = bulletOf(live_, live_.head.next);
    // The position is recorded before removeBullet tears the bullet down.
    if (notify == RemoveNotify::Yes) appendHistory(b);
    removeBullet(b);
  }
  // The bullets that were just removed go straight back to their free lists, without waiting for
  // an update.
  returnAll();
  while (pending_.count > 0) releaseRequest(*static_cast<Request*>(ombListGetFirst(&pending_)));
  // The requests that pending counted no longer exist, so every reservation is cleared.
  for (const std::unique_ptr<BulletType>& type : types_) type->pending = 0;
}

void BulletManager::draw(const float* lightDirection, const float* colour, const float* offset) {
  System* sys = engine_->system();
  L3DRenderer* renderer = sys != nullptr ? sys->renderer() : nullptr;
  // Without a system or a renderer, nothing is drawn.
  if (renderer == nullptr) return;
  float d[3] = {lightDirection[0], lightDirection[1], lightDirection[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A zero-length direction is passed on as it is. Any other is made unit length: (0, -2, 0)
  // becomes (0, -1, 0).
  if (length > 0.0f) {
    for (float& v : d) v /= length;
  }
  const uint32_t mode = engine_->drawFlags() == 0 ? 2 : 0;
  // Bullets of one type follow one another in the list: the renderer draws their rigid meshes
  // together while nothing else comes between them.
  L3DMergedDraws merged(renderer);
  // Every bullet is drawn under the same light, and drawing an instance leaves the renderer's
  // light as it was: it is given once, before the first bullet drawn.
  bool lit = false;
  for (OMB_LIST_LINK* link = live_.head.next; link != &live_.head; link = link->next) {
    Bullet& b = bulletOf(live_, link);
    // Bullets of a type without a model have no instance and are skipped.
    if (!b.geometry.instance) continue;
    if (!lit) {
      renderer->SetLightDirection(d);
      lit = true;
    }
    renderer->DrawObjectInstance(*b.geometry.instance, colour, offset, mode);
  }
  // Closes the merged batch opened above, after the last bullet has been drawn.
  merged.End();
}

void BulletManager::hash(StateHash& h) const {
  // The hash covers the queue size, which history buffer is current and which release list is
  // current, so two runs must also match in their bookkeeping.
  h.u32(nextSerial_).u32(pending_.count).u32(current_).u32(releaseTarget_);
  for (const std::unique_ptr<BulletType>& type : types_) {
    // Types are hashed in the order they were defined.
    h.i32(type->pending).u32(type->freeBullets.count);
  }
  // The const_cast is needed only because bulletOf takes a non-const list; nothing is changed
  // here.
  OMB_LIST& live = const_cast<OMB_LIST&>(live_);
  h.u32(live.count);
  // Live bullets are hashed in list order, so the order in which bullets were started affects the
  // hash.
  for (OMB_LIST_LINK* link = live.head.next; link != &live.head; link = link->next) {
    const Bullet& b = bulletOf(live, link);
    h.u32(b.serial).u32(b.flags).u32(b.bulletFlags).i32(b.phase).i32(b.life);
    h.f32(b.worldPosition.x).f32(b.worldPosition.y).f32(b.worldPosition.z);
    h.f32(b.worldRotation.x).f32(b.worldRotation.y).f32(b.worldRotation.z).f32(b.worldRotation.w);
    const BulletMotionState& s = b.state;
    h.i32(s.frame).u32(s.nextEvent).i32(s.speed).i32(s.speedLimit).i32(s.acceleration);
    h.f32(s.position.x).f32(s.position.y).f32(s.position.z);
    h.f32(s.rotation.x).f32(s.rotation.y).f32(s.rotation.z).f32(s.rotation.w);
    h.u32(s.flags).f32(s.rate).i32(static_cast<int32_t>(s.generator)).i32(s.count);
    h.i32(s.countdown).i32(s.cursor).i32(b.trackAngle);
    h.u32(b.hasHit() ? 1 : 0);
  }
  OMB_LIST& active = const_cast<OMB_LIST&>(activeDynamic_);
  h.u32(active.count);
  for (OMB_LIST_LINK* link = active.head.next; link != &active.head; link = link->next) {
    const Attack& a = attackOf(active, link);
    // Dynamic attacks are hashed in the order of the active list.
    h.u32(a.serial).u32(a.flags).u32(a.activeFrames).u32(a.hasHit() ? 1 : 0);
  }
}

}  // namespace vell
