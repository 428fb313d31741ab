// The bullet manager: types and programs, the request queue, the live lists, the frame's bullet
// phase (update, leaving the box, hits, erosion) and the nearest-bullet report.

#include "engines/rond/bullet/BulletManager.h"

#include "engines/rond/Geometry.h"
#include "engines/rond/NativeCaller.h"
#include "engines/rond/Player.h"
#include "engines/rond/RondEngine.h"
#include "engines/rond/ScoreTip.h"
#include "engines/rond/ScriptIndex.h"
#include "engines/rond/bullet/BulletRotation.h"
#include "foundation/bytes/StateHash.h"
#include "foundation/math/DetMath.h"
#include "foundation/math/LMat.h"
#include "model/anim/L3DAnimWorkers.h"
#include "model/object/L3DObjectInstance.h"
#include "render/L3DRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rond {

const ScriptHandleKind kBulletTypeHandle{u"bullet type", &engineHandles};
const ScriptHandleKind kBulletMotionHandle{u"bullet motion", &engineHandles};

namespace {

// Asks for the cache line at `p`. GCC drops a __builtin_prefetch of an address loaded from an
// array once the function holding it is inlined into a loop that does nothing else with the load;
// the instruction written out stays.
inline void prefetchLine(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

// Appends a bullet to its side's order of this update.
void remember(std::vector<Bullet*>& order, Bullet& bullet) {
  bullet.orderIndex = uint32_t(order.size());
  order.push_back(&bullet);
}

}  // namespace

void leaveGroups(Bullet& bullet) {
  if (bullet.victimGroup != nullptr) bullet.victimGroup->victims.erase(&bullet);
  if (bullet.erosionGroup != nullptr) bullet.erosionGroup->eroders.erase(&bullet);
  bullet.victimGroup = nullptr;
  bullet.erosionGroup = nullptr;
}

BulletManager::BulletManager(Engine* engine) : engine_(engine), sets_(makeBulletDirectionSets()) {}

BulletManager::~BulletManager() {
  removeAll();
  removeSide(0);
  removeSide(1);
}

LevelGroup* BulletManager::group(Groups& groups, int32_t level) {
  auto it = std::find_if(groups.begin(), groups.end(),
                         [level](const auto& g) { return g->level >= level; });
  if (it != groups.end() && (*it)->level == level) return it->get();
  auto made = std::make_unique<LevelGroup>();
  made->level = level;
  return groups.insert(it, std::move(made))->get();
}

void BulletManager::levelGroups(int32_t side, int32_t victimLevel, int32_t erosionLevel,
                                int32_t erosionCost, LevelGroup*& victim, LevelGroup*& erosion) {
  victim = victimLevel >= 0 && victimLevel < kUnlimited ? group(victimGroups_[side], victimLevel)
                                                        : nullptr;
  erosion =
      erosionLevel > 0 && erosionCost >= 1 ? group(erosionGroups_[side], erosionLevel) : nullptr;
}

BulletType* BulletManager::defineType(int32_t side, const AttackDefinition& attack, int32_t count,
                                      const char16_t* directory, const char16_t* geometryName) {
  auto type = std::make_unique<BulletType>();
  type->side = side;
  type->attack.copy(attack, AttackInherit::No);
  AttackDefinition& a = type->attack;
  for (int32_t* v : {&a.victimLevel, &a.victimCost, &a.erosionLevel, &a.erosionCost}) {
    if (*v < 0) *v = 0;
  }
  type->count = count < 0 ? 0 : count;
  const bool made = allocateForScript(count, u"bullet count", [&] {
    type->bullets.reserve(size_t(type->count));
    for (int32_t i = 0; i < type->count; ++i) {
      auto bullet = std::make_unique<Bullet>();
      bullet->type = type.get();
      bullet->setupGeometry(engine_, directory, geometryName,
                            i == 0 ? nullptr : type->bullets.front().get());
      type->bullets.push_back(std::move(bullet));
    }
    // The erosion pass's scratch holds every bullet there is, so play never grows it.
    size_t total = type->bullets.size();
    for (const auto& t : types_) total += t->bullets.size();
    victims_.reserve(total);
    sorted_.reserve(total);
    for (std::vector<Bullet*>& order : order_) order.reserve(total);
    marks_.reserve((total + 63) / 64);
    types_.reserve(types_.size() + 1);
  });
  if (!made) return nullptr;
  // A type's erosion group exists with its level; its programs drop it when their cost is 0.
  type->victimGroup =
      a.victimLevel < kUnlimited ? group(victimGroups_[side], a.victimLevel) : nullptr;
  type->erosionGroup = a.erosionLevel > 0 ? group(erosionGroups_[side], a.erosionLevel) : nullptr;
  for (const auto& bullet : type->bullets) type->pool.pushBack(bullet.get());
  type->flags = kTypeNoCollision;
  if (!type->bullets.empty()) {
    const Geometry* g = type->bullets.front()->currentGeometry();
    if (g != nullptr && g->hasCollisionKind(4)) type->flags &= ~kTypeNoCollision;
  }
  types_.push_back(std::move(type));
  return types_.back().get();
}

BulletMotion* BulletManager::defineMotion(BulletType* type, uint32_t flags, int32_t timeout,
                                          const AttackDefinition& attack,
                                          std::vector<BulletOp> ops) {
  auto program = std::make_unique<BulletMotion>();
  program->type = type;
  program->flags = flags | (type->flags & kTypeNoCollision);
  program->timeout = timeout;
  program->attack.copy(attack, AttackInherit::Yes);
  AttackDefinition& a = program->attack;
  const AttackDefinition& t = type->attack;
  if (a.victimLevel < 0 && a.victimCost < 0 && a.erosionLevel < 0 && a.erosionCost < 0) {
    a.victimLevel = t.victimLevel;
    a.victimCost = t.victimCost;
    a.erosionLevel = t.erosionLevel;
    a.erosionCost = t.erosionCost;
    program->victimGroup = type->victimGroup;
    program->erosionGroup = type->erosionGroup;
  } else {
    if (a.victimLevel < 0) a.victimLevel = t.victimLevel;
    if (a.victimCost < 0) a.victimCost = t.victimCost;
    if (a.erosionLevel < 0) a.erosionLevel = t.erosionLevel;
    if (a.erosionCost < 0) a.erosionCost = t.erosionCost;
    levelGroups(type->side, a.victimLevel, a.erosionLevel, 1, program->victimGroup,
                program->erosionGroup);
  }
  if (a.erosionCost < 1) program->erosionGroup = nullptr;
  program->ops = std::move(ops);
  programs_.push_back(std::move(program));
  return programs_.back().get();
}

SpawnRequest* BulletManager::takeRequest() {
  if (free_ == nullptr) {
    auto chunk = std::make_unique<SpawnRequest[]>(kRequestsPerChunk);
    for (uint32_t i = 0; i < kRequestsPerChunk; ++i) {
      chunk[i].next = free_;
      free_ = &chunk[i];
    }
    chunks_.push_back(std::move(chunk));
  }
  SpawnRequest* r = free_;
  free_ = r->next;
  *r = SpawnRequest{};
  return r;
}

void BulletManager::returnRequest(SpawnRequest* request) {
  request->next = free_;
  free_ = request;
}

bool BulletManager::requestSpawn(const LQuat& rotation, BulletMotion* program, int32_t mode,
                                 const FixedVec3& position, Object* target,
                                 const FixedVec3& targetOffset, float lockonBias) {
  if (!canAdd(*program)) return false;
  ++program->type->pending;
  SpawnRequest* r = takeRequest();
  r->program = program;
  r->mode = mode;
  r->position = position;
  r->rotation = rotation;
  r->target = target;
  r->targetOffset = targetOffset;
  r->lockonBias = lockonBias;
  if (tail_ != nullptr) {
    tail_->next = r;
  } else {
    head_ = r;
  }
  tail_ = r;
  ++requestCount_;
  return true;
}

void BulletManager::joinGroups(Bullet& bullet) {
  const BulletMotion& program = *bullet.program;
  if ((program.flags & kMotionNoCollision) != 0) return;
  if (program.victimGroup != nullptr) {
    program.victimGroup->victims.pushBack(&bullet);
    bullet.victimGroup = program.victimGroup;
  }
  if (program.erosionGroup != nullptr) {
    program.erosionGroup->eroders.pushBack(&bullet);
    bullet.erosionGroup = program.erosionGroup;
    bullet.budget = program.attack.erosionCost;
  }
}

void BulletManager::spawn(Bullet& bullet, const SpawnRequest& request) {
  BulletType& type = *request.program->type;
  bullet.program = request.program;
  LQuat local = request.rotation;
  bullet.mode = kBulletFree;
  bullet.moveFlags = 0;
  if (request.mode == kSpawnFree) {
    bullet.position = request.position;
  } else if (request.mode == kSpawnRelative) {
    const Player* p = engine_->player(type.side);
    if (p != nullptr) {
      LMat m;
      quatToMatrix(m, p->rotation);
      const float offset[3] = {fixedToFloat(request.position.x), fixedToFloat(request.position.y),
                               fixedToFloat(request.position.z)};
      float turned[3];
      vec3TransformCoord(m, offset, turned);
      bullet.position = {
          int32_t(uint32_t(p->position.x) + uint32_t(roundFixed(turned[0] * 1024.0f))),
          int32_t(uint32_t(p->position.y) + uint32_t(roundFixed(turned[1] * 1024.0f))),
          int32_t(uint32_t(p->position.z) + uint32_t(roundFixed(turned[2] * 1024.0f)))};
      quatMultiply(local, p->rotation, request.rotation);
    } else {
      bullet.position = request.position;
    }
  } else {
    const Player* p = engine_->player(type.side);
    bullet.trackOffset = request.position;
    if (p != nullptr) {
      bullet.mode = type.side;
      bullet.position = trackedPosition(*p, bullet.trackOffset, &bullet.rotation, local);
      bullet.moveFlags = kMoveWorldSpace;
    } else {
      bullet.position = request.position;
    }
  }
  bullet.state.rotation = local;
  if (bullet.mode == kBulletFree) bullet.rotation = local;
  bullet.velocity = bullet.target = bullet.acceleration = FixedVec3{0, 0, 0};
  bullet.bias = FixedVec3{kFixedOne, kFixedOne, kFixedOne};
  bullet.targetObject = request.target;
  bullet.targetOffset = {fixedToFloat(request.targetOffset.x), fixedToFloat(request.targetOffset.y),
                         fixedToFloat(request.targetOffset.z)};
  bullet.state.lockonBias = request.lockonBias;
  bullet.lastMove = FixedVec3{0, 0, 0};
  bullet.canHit = 1;
  bullet.pendingEnd = 0;
  bullet.setSlot(kSlotNormal);
  if ((bullet.flags & kObjectOwnerLinked) == 0) {
    bullet.flags |= kObjectOwnerLinked;
    bullet.owner = &bullet;
  }
}

void BulletManager::processRequests() {
  // Requests that the bullets spawned here make join the queue and are taken in the same pass;
  // a type refuses requests beyond its pool, so the pass ends.
  while (head_ != nullptr) {
    SpawnRequest* r = head_;
    head_ = r->next;
    if (head_ == nullptr) tail_ = nullptr;
    --requestCount_;
    const SpawnRequest request = *r;
    returnRequest(r);
    BulletType& type = *request.program->type;
    --type.pending;
    Bullet* bullet = type.pool.popFront();
    if (bullet == nullptr) continue;
    live_[type.side].pushBack(bullet);
    bullet->program = request.program;
    joinGroups(*bullet);
    spawn(*bullet, request);
    if (bullet->update(*this)) {
      remember(order_[type.side], *bullet);
    } else {
      eraseBullet(*bullet);
    }
  }
}

namespace {

const L3DObjectInstance* instanceOf(const Bullet* b) {
  const Geometry* g = b != nullptr ? b->currentGeometry() : nullptr;
  return g != nullptr ? g->model.instance.Get() : nullptr;
}

// The bullets that follow one in a live list, as far as `size`: ahead[k] is the bullet k + 1
// places after it. Only for asking for their blocks early: an update that ends a bullet moves
// it to its pool, and the walk then follows the pool, which costs a useless fetch, nothing else.
template <int size>
struct Ahead {
  Bullet* at[size] = {};
  void fill(Bullet* b) {
    for (int k = 0; k < size; ++k) {
      Bullet* before = k == 0 ? b : at[k - 1];
      at[k] = before != nullptr ? BulletManager::LiveList::next(before) : nullptr;
    }
  }
  // Onto the bullet after `b`; the ring is filled again when `next` is not the one it expects.
  void step(Bullet* next) {
    if (at[0] != next) {
      fill(next);
      return;
    }
    for (int k = 0; k + 1 < size; ++k) at[k] = at[k + 1];
    at[size - 1] = at[size - 2] != nullptr ? BulletManager::LiveList::next(at[size - 2]) : nullptr;
  }
};

}  // namespace

void BulletManager::update() {
  // Not while other work holds the helpers off their processors (the throttle), nor on the
  // processors the raster helpers hold while they draw the frame before: a pose helper there
  // takes their time (on two processors the drawn storm was slower with the poses shared), and
  // the caller would wait for poses a helper began.
  const uint32_t threads = l3dAnimThreads();
  L3DAnimWorkers& workers = L3DAnimWorkers::Shared();
  update(threads > 1 ? workers.ThreadsBesideOthers(workers.ThreadsNow(threads)) : 1);
}

void BulletManager::update(uint32_t threads) {
  reports_[0].done = reports_[1].done = false;
  if (threads <= 1) {
    walk(nullptr);
  } else {
    // Each bullet's pose steps on the animation threads while the walk goes on with the bullets
    // after it; what reads the poses or reaches the services follows once all have stepped, in
    // the walk's order. The walk spawns nothing (its requests wait for processRequests), so it
    // steps at most the bullets live now.
    later_.steps.clear();
    later_.poses = &poses_;
    poses_.Begin(threads, size_t(live_[0].size()) + live_[1].size());
    try {
      walk(&later_);
    } catch (...) {
      poses_.Abandon();
      throw;
    }
    poses_.Finish();
    runLaterSteps();
  }
  processRequests();
}

void BulletManager::walk(LaterSteps* later) {
  // As in draw: each level of the bullets' models (the bullet, its geometry, the instance, the
  // lists the instance's step walks) is asked for a few bullets ahead, one level per step. With
  // the poses stepped apart the walk writes only the instance's transform block.
  constexpr int kGap = 2;
  for (int32_t side = 0; side < 2; ++side) {
    LiveList& list = live_[side];
    std::vector<Bullet*>& order = order_[side];
    order.clear();
    Ahead<3 * kGap + 1> ahead;
    ahead.fill(list.front());
    for (Bullet* b = list.front(); b != nullptr;) {
      if (const Bullet* farthest = ahead.at[3 * kGap]) farthest->prefetchGeometry();
      if (const Bullet* far = ahead.at[2 * kGap]) {
        if (const Geometry* g = far->currentGeometry()) __builtin_prefetch(&g->model.instance);
      }
      if (const L3DObjectInstance* i = instanceOf(ahead.at[kGap])) {
        if (later != nullptr) {
          __builtin_prefetch(&i->transform);
        } else {
          i->PrefetchStepHead();
        }
      }
      if (later == nullptr) {
        if (const L3DObjectInstance* i = instanceOf(ahead.at[0])) i->PrefetchStepLists();
      }
      Bullet* next = LiveList::next(b);
      if (b->update(*this, later)) {
        remember(order, *b);
      } else {
        eraseBullet(*b, later);
      }
      b = next;
      ahead.step(next);
    }
  }
}

void BulletManager::runLaterSteps() {
  static_assert(LaterStep{}.pose == L3DPoseSteps::kNotHanded);
  const std::vector<LaterStep>& steps = later_.steps;
  constexpr size_t kAhead = 4;
  for (size_t k = 0; k < steps.size(); ++k) {
    if (k + kAhead < steps.size()) {
      const LaterStep& ahead = steps[k + kAhead];
      if (ahead.kind == LaterStep::Kind::AfterPose && ahead.instance != nullptr &&
          !poses_.AfterPoseDone(ahead.pose)) {
        ahead.instance->PrefetchStepLists();
      }
    }
    const LaterStep& step = steps[k];
    switch (step.kind) {
      case LaterStep::Kind::StopKeys:
        Object::stopKeys(step.instance);
        break;
      case LaterStep::Kind::RestartKeys:
        step.instance->StopServiceKeys();
        break;
      case LaterStep::Kind::AfterPose:
        // Those that reach nothing outside their instance ran with their pose.
        if (poses_.AfterPoseDone(step.pose)) break;
        if (step.instance != nullptr) step.instance->_ForwardAfterPoses();
        static_cast<Bullet*>(step.object)->collectSpheres(step.instance);
        break;
    }
  }
  later_.steps.clear();
}

void BulletManager::prefetchAhead(int32_t side, const Bullet& bullet) const {
  // Far enough that a dozen fetches are on their way while a pass looks at one bullet (a few
  // dozen instructions each).
  constexpr size_t kDistance = 12;
  const std::vector<Bullet*>& order = order_[side];
  const size_t at = size_t(bullet.orderIndex) + kDistance;
  if (at >= order.size()) return;
  // The lines that the passes read: the links, the flags and the spheres' bound.
  const Bullet* b = order[at];
  prefetchLine(&b->node);
  prefetchLine(&b->attackSpheres);
}

void BulletManager::eraseOutOfBox(const Box& box) {
  for (int32_t side = 0; side < 2; ++side) {
    for (Bullet* b = live_[side].front(); b != nullptr; b = LiveList::next(b)) {
      prefetchAhead(side, *b);
      if (b->canHit == 0 || (b->program->flags & kMotionStaysOutside) != 0 ||
          b->slot != kSlotNormal) {
        continue;
      }
      const int64_t r = b->attackSpheres.radius;
      const FixedVec3& c = b->attackSpheres.centre;
      const bool inside = c.x + r >= box.min.x && box.max.x >= c.x - r && c.y + r >= box.min.y &&
                          box.max.y >= c.y - r && c.z + r >= box.min.z && box.max.z >= c.z - r;
      if (!inside) b->pendingEnd |= kBulletLeftBox;
    }
  }
}

void BulletManager::hitPlayer(Player& player) {
  if (player.bodySpheres.radius == 0) return;
  const int32_t side = 1 - player.slot();
  if (side != 0 && side != 1) return;
  for (Bullet* b = live_[side].front(); b != nullptr; b = LiveList::next(b)) {
    prefetchAhead(side, *b);
    if (b->canHit == 0 || (b->program->flags & (kMotionNoCollision | kMotionNoPlayerHit)) != 0 ||
        b->attackSpheres.radius == 0 || !overlaps(b->attackSpheres, player.bodySpheres)) {
      continue;
    }
    if (b->slot == kSlotNormal) b->pendingEnd |= kBulletHit;
    Player::applyDamage(player, b->program->notifyPlayers(), b->lastMove);
  }
}

void BulletManager::draw(const float lightDirection[3], const float multiplier[4],
                         const float offset[4]) {
  // Bullets of one model follow one another in the lists: the renderer draws their rigid
  // meshes together while nothing else comes between them.
  L3DMergedDraws merged(engine_ != nullptr ? engine_->renderer() : nullptr);
  // A bullet's model is a chain of blocks (the bullet, its geometry, the instance, the list of
  // parts, the parts, their vertex sets), each found through the one before it and seldom in the
  // cache after the update. The bullets ahead are asked for one level each, the farthest the first
  // level, so that every level's fetch has a bullet's draw to arrive in.
  // Two bullets' draws lie between one level and the next.
  constexpr int kGap = 2;
  // Every bullet is drawn under the same light, which Object::draw gives the renderer before each
  // object: it is given once here, before the first bullet drawn.
  float light[3];
  Object::drawLight(lightDirection, light);
  L3DRenderer* lit = nullptr;
  for (LiveList& list : live_) {
    Ahead<6 * kGap + 1> ahead;
    ahead.fill(list.front());
    for (Bullet* b = list.front(); b != nullptr;) {
      if (const Bullet* farthest = ahead.at[6 * kGap]) farthest->prefetchGeometry();
      if (const Bullet* far = ahead.at[5 * kGap]) {
        if (const Geometry* g = far->currentGeometry()) __builtin_prefetch(&g->model.instance);
      }
      if (const L3DObjectInstance* i = instanceOf(ahead.at[4 * kGap])) i->PrefetchDrawHead();
      if (const L3DObjectInstance* i = instanceOf(ahead.at[3 * kGap])) i->PrefetchDrawList();
      if (const L3DObjectInstance* i = instanceOf(ahead.at[2 * kGap])) i->PrefetchDraw();
      if (const L3DObjectInstance* i = instanceOf(ahead.at[kGap])) i->PrefetchDrawSets();
      if (const Bullet* near = ahead.at[kGap]) near->prefetchDrawn();
      if (const L3DObjectInstance* i = instanceOf(ahead.at[0])) i->PrefetchDrawVertices();
      L3DRenderer* renderer = nullptr;
      if (L3DObjectInstance* instance = b->drawnInstance(renderer)) {
        if (renderer != lit) {
          renderer->SetLightDirection(light);
          lit = renderer;
        }
        renderer->DrawObjectInstance(*instance, multiplier, offset, 0);
      }
      b = ahead.at[0];
      ahead.step(b);
    }
  }
  merged.End();
}

const BulletReport& BulletManager::nearestReport(const Player& player) {
  const int32_t s = player.slot();
  BulletReport& report = reports_[s];
  if (report.done) return report;
  report.done = true;
  report.count = 0;
  const LVec3 centre{fixedToFloat(player.centre.x), fixedToFloat(player.centre.y),
                     fixedToFloat(player.centre.z)};
  for (Bullet* b = live_[1 - s].front(); b != nullptr; b = LiveList::next(b)) {
    prefetchAhead(1 - s, *b);
    if (b->canHit == 0 || (b->program->flags & kMotionNoCollision) != 0 ||
        b->attackSpheres.radius == 0) {
      continue;
    }
    BulletReportEntry e;
    e.position = {fixedToFloat(b->position.x), fixedToFloat(b->position.y),
                  fixedToFloat(b->position.z)};
    const float dx = e.position.x - centre.x, dy = e.position.y - centre.y,
                dz = e.position.z - centre.z;
    e.distanceSq = (dx * dx + dy * dy) + dz * dz;
    e.distance = std::sqrt(e.distanceSq);
    e.forward = quatRow(b->rotation, 2);
    e.speed = fixedToFloat(b->velocity.z);
    uint32_t at = 0;
    while (at < report.count && report.entries[at].distanceSq <= e.distanceSq) ++at;
    if (at >= 4) continue;
    const uint32_t last = report.count < 4 ? report.count : 3;
    for (uint32_t i = last; i > at; --i) report.entries[i] = report.entries[i - 1];
    report.entries[at] = e;
    if (report.count < 4) ++report.count;
  }
  return report;
}

void BulletManager::eraseBullet(Bullet& bullet, LaterSteps* later) {
  leaveGroups(bullet);
  bullet.stopAnimationKeys(later);
  live_[bullet.type->side].erase(&bullet);
  bullet.type->pool.pushBack(&bullet);
}

void BulletManager::removeAll() {
  for (LiveList& list : live_) {
    while (Bullet* b = list.front()) eraseBullet(*b);
  }
  while (head_ != nullptr) {
    SpawnRequest* r = head_;
    head_ = r->next;
    returnRequest(r);
  }
  tail_ = nullptr;
  requestCount_ = 0;
  for (const auto& type : types_) type->pending = 0;
  // removeSide may destroy the bullets next.
  for (std::vector<Bullet*>& order : order_) order.clear();
}

void BulletManager::removeSide(int32_t side) {
  removeAll();
  ScriptHandleTable& handles = engine_->handles();
  std::erase_if(programs_, [&](const auto& p) {
    if (p->type->side != side) return false;
    handles.remove(p->handle);
    return true;
  });
  std::erase_if(types_, [&](const auto& t) {
    if (t->side != side) return false;
    handles.remove(t->handle);
    return true;
  });
  victimGroups_[side].clear();
  erosionGroups_[side].clear();
}

void BulletManager::hash(StateHash& h) const {
  h.u32(requestCount_);
  for (const auto& type : types_) h.i32(type->pending).u32(type->pool.size());
  for (const LiveList& list : live_) {
    h.u32(list.size());
    for (const Bullet* b = list.front(); b != nullptr; b = LiveList::next(b)) {
      h.i32(b->position.x).i32(b->position.y).i32(b->position.z);
      h.f32(b->rotation.x).f32(b->rotation.y).f32(b->rotation.z).f32(b->rotation.w);
      h.f32(b->state.rotation.x).f32(b->state.rotation.y).f32(b->state.rotation.z);
      h.f32(b->state.rotation.w);
      h.i32(b->state.speed).u32(b->state.pc).u32(b->state.lockFlags).i32(b->state.remaining);
      h.i32(b->slot).u32(b->frame).u32(b->pendingEnd).u32(b->canHit).i32(b->budget);
      h.i32(b->attackSpheres.radius);
    }
  }
}

}  // namespace rond
