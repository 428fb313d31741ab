// The part timeline: one step of a work part runs its due events, animates its image, colour,
// scale, rotation and position, and composes its world matrix; its trail is sampled after
// (L3DEffectTrail.cpp), on whichever thread takes the trail's share.

#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "foundation/math/DetMath.h"
#include "model/effect/L3DEffectManager.h"
#include "render/L3DRandom.h"
#include "render/L3DRenderer.h"
#include "sound/se/LSeManager.h"

#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// What one step carries between its events.
struct L3DEffectManager::StepState {
  bool changed = false;     // image or colour changed: the final colour is refreshed
  bool jumpedBack = false;  // a jump has already sent the cursor back over itself
  bool stop = false;        // no more events this step
  bool end = false;         // the part ends
};

namespace {

// Takes exactly one draw from the shared generator, even when range is 0; with base 2, range 3 and
// a draw of 0.5 the result is 3.5.
float random(L3DRandom& r, float base, float range) { return base + r.NextFloat() * range; }

// Three draws in x, y, z order, so every call moves the shared stream on by three and the draw
// order decides which value lands on which axis.
LVec3 randomVec(L3DRandom& r, const LVec3& base, const LVec3& range) {
  LVec3 v;
  v.x = random(r, base.x, range.x);
  v.y = random(r, base.y, range.y);
  v.z = random(r, base.z, range.z);
  return v;
}

// Reads three consecutive float words: first 2 gives words 2, 3, 4 and first 5 gives 5, 6, 7, the
// base and range layout the events use.
LVec3 words3(const L3D_EFFECT_EVENT& e, uint32_t first) {
  return {e.F(first), e.F(first + 1), e.F(first + 2)};
}

// The vector as a row times the upper-left 3 x 3 of m.
LVec3 turn(const LVec3& v, const LMat& m) {
  // The translation row of m is not read, so only orientation and scale carry over; used to
  // express an offset in the part's current rotation.
  LVec3 out;
  out.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0];
  out.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1];
  out.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2];
  return out;
}

LVec3 add(const LVec3& a, const LVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// A NaN fails both tests and comes back unchanged.
float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// A periodic channel's countdown: true when the period ended in this step (and restarts).
bool countDown(int32_t& countdown, int32_t period) {
  // Starting from 0, as the events set it, the first call fires at once; with period 3 it then
  // fires every third call (2, 1, 0). A period of 0 or less fires on every call.
  --countdown;
  if (countdown >= 1) return false;
  countdown = period;
  return true;
}

// p times the translation by t, in place: LMat::Mul(p, T, p) with T from SetTranslation, the
// same products and sums in the same order (those by T's zeros and ones too, for the signs of
// zeros and for infinities), so the same bits, without T made in memory and read back.
void mulTranslation(LMat& p, const LVec3& t) {
#if defined(__SSE__)
  // b0 to b3 are the rows of the translation matrix, translation in the last row; each row of p
  // becomes (x + w*t.x, y + w*t.y, z + w*t.z, w), so (0, 0, 0, 1) with t = (1, 2, 3) gives (1, 2,
  // 3, 1).
  const __m128 b0 = _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f);
  const __m128 b1 = _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f);
  const __m128 b2 = _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f);
  const __m128 b3 = _mm_setr_ps(t.x, t.y, t.z, 1.0f);
  for (int i = 0; i < 4; ++i) {
    // Unaligned loads and stores, so the matrix rows need no 16-byte alignment.
    const __m128 ai = _mm_loadu_ps(p.m[i]);
    __m128 r = _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(0, 0, 0, 0)), b0);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(1, 1, 1, 1)), b1));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(2, 2, 2, 2)), b2));
    _mm_storeu_ps(p.m[i],
                  _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(ai, ai, _MM_SHUFFLE(3, 3, 3, 3)), b3)));
  }
#else
  LMat ta;
  ta.SetTranslation(t.x, t.y, t.z);
  LMat::Mul(p, ta, p);
#endif
}

// Returns the index of the first event whose frame is not before the given frame: with event
// frames 0, 0, 5, 10 and frame 5 it returns 2, and past the last event it returns eventCount,
// which makes the part end on its step.
uint32_t firstEventFrom(const L3D_EFFECT_PARTDATA& data, int32_t frame) {
  uint32_t i = 0;
  while (i < data.eventCount && data.events[i].frame < frame) ++i;
  return i;
}

// Marked noreturn, so code after a call runs only for an index in range.
[[noreturn]] void badPart(int32_t number, uint32_t count) {
  lerrFatal(lerrText(u"[L3DEffectManager::_TaskPart] パーツ番号が範囲外(%d/%d)").c_str(),
            static_cast<int>(number), static_cast<int>(count));
}

}  // namespace

// Every random draw of the timeline comes from the renderer's one generator, so results depend on
// the order in which parts and events draw.
L3DRandom& L3DEffectManager::_Random() { return m_renderer->GetRandom(); }

// A child is pushed on the head of the root's child list and counted, while the root part is never
// linked. Frame -1 and cursor 0 make the first step run frame 0's events. Base, range, period and
// velocity fields are left as they are, because every event that turns a mode on writes them
// first.
bool L3DEffectManager::_InitWorkPart(L3D_EFFECT_WORKPART* part, L3D_EFFECT_WORKROOT* root,
                                     const L3D_EFFECT_PARTDATA* data, int32_t basePriority) {
  part->root = root;
  part->data = data;
  if (part == &root->rootPart) {
    part->childPrev = part->childNext = nullptr;
  } else {
    part->childPrev = nullptr;
    part->childNext = root->children;
    if (root->children != nullptr) root->children->childPrev = part;
    root->children = part;
    ++root->childCount;
  }
  part->drawPrev = part->drawNext = nullptr;
  part->cursor = 0;
  part->tracker = nullptr;
  part->imageMode = L3D_EFFECT_IMAGE_NONE;
  // -1 means no pending jump; _TaskPart reads this at the start of a step.
  part->jump = -1;
  part->frame = -1;
  part->image = -1;
  part->model = -1;
  part->basePriority = basePriority;
  part->priority = basePriority;
  for (int c = 0; c < 4; ++c) part->colour[c] = 1.0f;
  for (int c = 0; c < 4; ++c) part->finalColour[c] = 1.0f;
  part->colourMode = 0;
  part->position = {};
  part->positionMode = 0;
  part->scale = {1.0f, 1.0f, 1.0f};
  part->scaleMode = 0;
  part->rotation = kQuatIdentity;
  part->rotationMatrix.SetIdentity();
  part->rotationMode = 0;
  part->local.SetIdentity();
  part->parent.SetIdentity();
  part->world.SetIdentity();
  return true;
}

// A null root marks a part already freed, so a second call does nothing. The root part is unlinked
// and cleared but never returned to m_freeParts; only children are.
void L3DEffectManager::_FreeWorkPart(L3D_EFFECT_WORKPART* part) {
  L3D_EFFECT_WORKROOT* root = part->root;
  if (root == nullptr) return;
  if (m_se != nullptr) m_se->DetachOwner(part);
  // A part sits in the draw list exactly when its image mode is not NONE: image events insert it
  // before setting a mode, and event 7 only turns one set mode into another.
  if (part->imageMode != L3D_EFFECT_IMAGE_NONE) {
    if (part->drawPrev != nullptr) {
      part->drawPrev->drawNext = part->drawNext;
    } else {
      root->drawList = part->drawNext;
    }
    if (part->drawNext != nullptr) part->drawNext->drawPrev = part->drawPrev;
    part->drawPrev = part->drawNext = nullptr;
    part->imageMode = L3D_EFFECT_IMAGE_NONE;
  }
  if (part->tracker != nullptr) {
    m_freeTrackers.push_back(part->tracker);
    part->tracker = nullptr;
  }
  // Sounds are detached before the links go, since the part was passed to the sound manager as
  // their owner.
  if (part != &root->rootPart) {
    if (part->childPrev != nullptr) {
      part->childPrev->childNext = part->childNext;
    } else {
      root->children = part->childNext;
    }
    if (part->childNext != nullptr) part->childNext->childPrev = part->childPrev;
    part->childPrev = part->childNext = nullptr;
    --root->childCount;
    m_freeParts.push_back(part);
  }
  part->root = nullptr;
}

// Keeps the draw list in ascending priority; a part is put before the first entry of equal or
// higher priority, so among equals the newest is first: inserting 3 into 1, 3, 5 gives 1, new 3,
// old 3, 5.
void L3DEffectManager::_InsertDrawPart(L3D_EFFECT_WORKPART* part, int32_t priority) {
  L3D_EFFECT_WORKROOT* root = part->root;
  if (part->imageMode != L3D_EFFECT_IMAGE_NONE) {
    // An unchanged priority leaves the part where it is among its equals instead of moving it to
    // their front.
    if (part->priority == priority) return;
    if (part->drawPrev != nullptr) {
      part->drawPrev->drawNext = part->drawNext;
    } else {
      root->drawList = part->drawNext;
    }
    if (part->drawNext != nullptr) part->drawNext->drawPrev = part->drawPrev;
  }
  part->priority = priority;
  // The part's old draw links are not read from here on, so an unlisted part's stale links do no
  // harm.
  L3D_EFFECT_WORKPART* before = root->drawList;
  L3D_EFFECT_WORKPART* last = nullptr;
  while (before != nullptr && before->priority < priority) {
    last = before;
    before = before->drawNext;
  }
  part->drawNext = before;
  part->drawPrev = last;
  if (before != nullptr) before->drawPrev = part;
  if (last != nullptr) {
    last->drawNext = part;
  } else {
    root->drawList = part;
  }
}

// The angle is drawn first and the axis only when the angle is not near zero, so a call takes one
// or four draws. A near-zero axis gives no turn: a rate then becomes identity, and an added turn
// just rebuilds the matrix. An angle of pi about (0, 0, 2) gives the quaternion (0, 0, 1, 0) after
// normalising.
void L3DEffectManager::_RandomTurn(L3D_EFFECT_WORKPART* part, const LVec3& axisBase,
                                   const LVec3& axisRange, float angleBase, float angleRange,
                                   bool velocity) {
  L3DRandom& r = _Random();
  const float angle = random(r, angleBase, angleRange);
  bool made = false;
  LQuat q = kQuatIdentity;
  if (std::fabs(angle) >= 1e-6f) {
    LVec3 axis = randomVec(r, axisBase, axisRange);
    if (std::fabs(axis.x) + std::fabs(axis.y) + std::fabs(axis.z) >= 1e-6f) {
      vec3Normalize(axis, axis);
      const float half = angle / 2.0f;
      const float s = detmath::sin(half);
      q = {axis.x * s, axis.y * s, axis.z * s, detmath::cos(half)};
      made = true;
    }
  }
  if (velocity) {
    part->angularVelocity = made ? q : kQuatIdentity;
  } else {
    if (made) quatMultiply(part->rotation, part->rotation, q);
    quatToMatrix(part->rotationMatrix, part->rotation);
  }
}

// Event data words start at 2; each case reads its own layout. Per-step changes are left in step
// for _TaskPart, and an unknown kind is fatal.
void L3DEffectManager::_RunEvent(L3D_EFFECT_WORKPART* part, const L3D_EFFECT_EVENT& e,
                                 uint32_t index, StepState& step) {
  L3D_EFFECT_WORKROOT* root = part->root;
  const L3D_EFFECT_ROOTDATA& rootData = *root->rootData;
  L3DRandom& r = _Random();
  switch (e.kind) {
    case 0:
      step.end = true;
      break;
    // Word 3 picks the target: -1 this part now, -2 the root part at its next step, 0 and up every
    // live child made from that child data.
    case 1: {
      const int32_t target = e.I(2);
      const int32_t which = e.I(3);
      if (which == -1) {
        part->frame = target;
        // With one event at frame 0 jumping to frame 0: the first pass sets jumpedBack and reruns
        // it, the second sets stop, and frame 0 starts again in the next step.
        part->cursor = firstEventFrom(*part->data, target);
        // A jump that sends the cursor back over itself runs those events again in this step
        // once; the second time the step ends there and the loop goes on in the next frame, so
        // a jump to its own frame never hangs the game.
        if (part->cursor <= index) {
          if (step.jumpedBack) step.stop = true;
          step.jumpedBack = true;
        }
      } else if (which == -2) {
        // When the root part jumps itself this way, the jump waits for its next step and, unlike
        // -1, applies exactly once.
        root->rootPart.jump = target;
      } else if (which >= 0 && static_cast<uint32_t>(which) < rootData.childCount) {
        const L3D_EFFECT_PARTDATA* data = &rootData.children[static_cast<uint32_t>(which)];
        // Every live child made from that data gets the jump; none alive is not an error.
        for (L3D_EFFECT_WORKPART* c = root->children; c != nullptr; c = c->childNext) {
          if (c->data == data) c->jump = target;
        }
      } else {
        badPart(which, rootData.childCount);
      }
      break;
    }
    // The part number is checked before the cap, so a bad number is fatal even when the spawn
    // would be dropped.
    case 2: {
      const int32_t which = e.I(2);
      if (which < 0 || static_cast<uint32_t>(which) >= rootData.childCount) {
        badPart(which, rootData.childCount);
      }
      // A timeline that spawns its own kind would multiply without end; past the cap spawns
      // are dropped.
      if (root->childCount >= L3D_EFFECT_ROOT_PARTS_MAX) break;
      L3D_EFFECT_WORKPART* child =
          _AllocWorkPart(root, &rootData.children[static_cast<uint32_t>(which)], part->priority);
      // A child spawned by a child runs its first step at once; m_spawnDepth bounds chains of such
      // immediate steps, and a child spawned by the root part gets no step here.
      if (part != &root->rootPart && m_spawnDepth < L3D_EFFECT_SPAWN_DEPTH_MAX) {
        ++m_spawnDepth;
        _TaskPart(child);
        --m_spawnDepth;
      }
      break;
    }
    // _InsertDrawPart runs before the mode is set because it reads the old mode to decide whether
    // to unlink; basePriority 10 and word 4 of 2 give priority 12.
    case 3:
      _InsertDrawPart(part, part->basePriority + e.I(4));
      part->image = e.I(2);
      part->model = e.I(3);
      part->imageMode = L3D_EFFECT_IMAGE_FIXED;
      step.changed = true;
      break;
    // Kinds 4 (sequence) and 5 (random) share a layout. With countdown 0 the first tick falls in
    // this same step: the sequence starts at first - 1 and so shows first now; with first 3, last
    // 6 and 2 frames it shows 3, 4, 5, 6 every second step, then stays fixed.
    case 4:
    case 5:
      _InsertDrawPart(part, part->basePriority + e.I(6));
      part->imageFirst = e.I(2);
      part->imageLast = e.I(3);
      part->imageFrames = e.I(4);
      part->model = e.I(5);
      if (e.kind == 4) part->image = e.I(2) - 1;
      part->imageCountdown = 0;
      part->imageMode = e.kind == 4 ? L3D_EFFECT_IMAGE_SEQUENCE : L3D_EFFECT_IMAGE_RANDOM;
      break;
    case 6:
      _InsertDrawPart(part, part->basePriority + e.I(5));
      part->image = r.NextRange(e.I(2), e.I(3));
      part->model = e.I(4);
      part->imageMode = L3D_EFFECT_IMAGE_FIXED;
      step.changed = true;
      break;
    // The current image is kept and the part stays drawn.
    case 7:
      if (part->imageMode != L3D_EFFECT_IMAGE_NONE) part->imageMode = L3D_EFFECT_IMAGE_FIXED;
      break;
    case 8:
      for (uint32_t c = 0; c < 4; ++c) part->colour[c] = e.F(2 + c);
      part->colourMode = 0;
      step.changed = true;
      break;
    // Mode 1 adds colourBase every step, clamped to 0..1 in _TaskPart.
    case 9:
      for (uint32_t c = 0; c < 4; ++c) part->colourBase[c] = e.F(2 + c);
      part->colourMode = 1;
      break;
    // Mode 2 picks a new random colour on every tick of colourPeriod, starting this step.
    case 10:
      for (uint32_t c = 0; c < 4; ++c) part->colourBase[c] = e.F(2 + c);
      for (uint32_t c = 0; c < 4; ++c) part->colourRange[c] = e.F(6 + c);
      part->colourPeriod = e.I(10);
      part->colourCountdown = 0;
      part->colourMode = 2;
      break;
    case 11:
      for (uint32_t c = 0; c < 4; ++c) part->colour[c] = random(r, e.F(2 + c), e.F(6 + c));
      part->colourMode = 0;
      step.changed = true;
      break;
    // Stops colour animation; the current colour stays.
    case 12:
      part->colourMode = 0;
      break;
    case 13:
      part->position = words3(e, 2);
      part->positionMode = 0;
      break;
    // Mode 1 adds positionBase to the position every step.
    case 14:
      part->positionBase = words3(e, 2);
      part->positionMode = 1;
      break;
    // Kind 15 sets a fresh random position each period; kind 42 adds a random offset, turned by
    // the part's rotation, each period.
    case 15:
    case 42:
      part->positionBase = words3(e, 2);
      part->positionRange = words3(e, 5);
      part->positionPeriod = e.I(8);
      part->positionCountdown = 0;
      part->positionMode = e.kind == 15 ? 2 : 4;
      break;
    case 16:
      part->position = randomVec(r, words3(e, 2), words3(e, 5));
      part->positionMode = 0;
      break;
    case 17:
      part->positionMode = 0;
      break;
    // Scale events mirror the position ones: set, per-step rate, periodic random, random once,
    // stop.
    case 18:
      part->scale = words3(e, 2);
      part->scaleMode = 0;
      break;
    case 19:
      part->scaleBase = words3(e, 2);
      part->scaleMode = 1;
      break;
    case 20:
      part->scaleBase = words3(e, 2);
      part->scaleRange = words3(e, 5);
      part->scalePeriod = e.I(8);
      part->scaleCountdown = 0;
      part->scaleMode = 2;
      break;
    case 21:
      part->scale = randomVec(r, words3(e, 2), words3(e, 5));
      part->scaleMode = 0;
      break;
    case 22:
      part->scaleMode = 0;
      break;
    // The event's quaternion is applied on the right as given, with no normalising here.
    case 23: {
      const LQuat q{e.F(2), e.F(3), e.F(4), e.F(5)};
      quatMultiply(part->rotation, part->rotation, q);
      quatToMatrix(part->rotationMatrix, part->rotation);
      break;
    }
    // Mode 1 applies this quaternion every step.
    case 24:
      part->angularVelocity = {e.F(2), e.F(3), e.F(4), e.F(5)};
      part->rotationMode = 1;
      break;
    case 25:
      part->axisBase = words3(e, 2);
      part->axisRange = words3(e, 5);
      part->angleBase = e.F(8);
      part->angleRange = e.F(9);
      part->rotationPeriod = e.I(10);
      part->rotationCountdown = 0;
      part->rotationMode = 2;
      break;
    case 26:
      _RandomTurn(part, words3(e, 2), words3(e, 5), e.F(8), e.F(9), false);
      break;
    case 27:
      part->rotationMode = 0;
      break;
    // A group index out of range plays with no group; the part is the owner, which _FreeWorkPart
    // detaches.
    case 28:
      if (m_se != nullptr) {
        const LSeGroupList& groups = root->data->seGroups;
        LSeManager::_GROUPINFO* group = nullptr;
        const int32_t g = e.I(2);
        if (g >= 0 && static_cast<uint32_t>(g) < groups.count) {
          group = groups.groups[static_cast<uint32_t>(g)];
        }
        m_se->Play(e.U(3), group, part, nullptr);
      }
      break;
    case 29:
      for (uint32_t c = 0; c < 4; ++c) part->colourBase[c] = random(r, e.F(2 + c), e.F(6 + c));
      part->colourMode = 1;
      break;
    case 30:
      part->positionBase = randomVec(r, words3(e, 2), words3(e, 5));
      part->positionMode = 1;
      break;
    case 31:
      part->scaleBase = randomVec(r, words3(e, 2), words3(e, 5));
      part->scaleMode = 1;
      break;
    case 32:
      _RandomTurn(part, words3(e, 2), words3(e, 5), e.F(8), e.F(9), true);
      part->rotationMode = 1;
      break;
    // Mode 3 uses one draw for x and y and another for z; the y slots stay zero and are not read.
    case 33:
      part->scaleBase = {e.F(2), 0.0f, e.F(3)};
      part->scaleRange = {e.F(4), 0.0f, e.F(5)};
      part->scalePeriod = e.I(6);
      part->scaleCountdown = 0;
      part->scaleMode = 3;
      break;
    // One draw for x and y and one for z; kind 34 sets the scale once, kind 35 makes it a per-step
    // rate.
    case 34:
    case 35: {
      const float xy = random(r, e.F(2), e.F(4));
      const float z = random(r, e.F(3), e.F(5));
      (e.kind == 34 ? part->scale : part->scaleBase) = {xy, xy, z};
      part->scaleMode = e.kind == 34 ? 0 : 1;
      break;
    }
    // Mode 4 gives a uniform scale from one draw each period, using only the x slots.
    case 36:
      part->scaleBase = {e.F(2), 0.0f, 0.0f};
      part->scaleRange = {e.F(3), 0.0f, 0.0f};
      part->scalePeriod = e.I(4);
      part->scaleCountdown = 0;
      part->scaleMode = 4;
      break;
    case 37:
    case 38: {
      const float v = random(r, e.F(2), e.F(3));
      (e.kind == 37 ? part->scale : part->scaleBase) = {v, v, v};
      part->scaleMode = e.kind == 37 ? 0 : 1;
      break;
    }
    // An existing tracker is reused and restarted; a life of 0 gives inverseLife 0 instead of
    // dividing by zero.
    case 39: {
      if (part->tracker == nullptr) part->tracker = _AllocTracker();
      L3D_EFFECT_TRACKER& t = *part->tracker;
      t.countdown = 1;
      t.life = static_cast<float>(e.U(2));
      t.inverseLife = t.life > 0.0f ? 1.0f / t.life : 0.0f;
      t.interval = e.I(3);
      t.spacing = e.F(4);
      t.committed = 0;
      t.pending = 0;
      break;
    }
    // The offset is turned once by the current rotation; later turns do not move it.
    case 40:
      part->position = turn(words3(e, 2), part->rotationMatrix);
      part->positionMode = 0;
      break;
    // Mode 3 is a rate in the part's own frame, turned by the current rotation matrix every step.
    case 41:
      part->positionBase = words3(e, 2);
      part->positionMode = 3;
      break;
    case 43:
      part->position = turn(randomVec(r, words3(e, 2), words3(e, 5)), part->rotationMatrix);
      part->positionMode = 0;
      break;
    case 44:
      part->positionBase = randomVec(r, words3(e, 2), words3(e, 5));
      part->positionMode = 3;
      break;
    default:
      lerrFatal(lerrText(u"[L3DEffectManager::_TaskPart] 実装されていないイベント(%d)").c_str(),
                static_cast<int>(e.kind));
  }
}

// Returns true when the part ended and was freed, false when it lives on and was handed to
// _PlaceLater. Position runs after rotation, so the turned position modes use this step's
// rotation.
bool L3DEffectManager::_TaskPart(L3D_EFFECT_WORKPART* part) {
  const L3D_EFFECT_PARTDATA& data = *part->data;
  // A pending jump replaces the frame step: the part is at the jump frame itself, not one past it.
  if (part->jump != -1) {
    part->frame = part->jump;
    part->jump = -1;
    part->cursor = firstEventFrom(data, part->frame);
  } else {
    ++part->frame;
  }

  StepState step;
  while (!step.stop && part->cursor < data.eventCount &&
         data.events[part->cursor].frame <= part->frame) {
    const uint32_t index = part->cursor++;
    _RunEvent(part, data.events[index], index, step);
    if (step.end) break;
  }
  // The part ends on event 0 or once its last event has run: with events at 0 and 5 it is freed at
  // frame 5, so a looping part needs a jump to stay alive.
  if (step.end || part->cursor >= data.eventCount) {
    _FreeWorkPart(part);
    return true;
  }

  L3DRandom& r = _Random();
  // A sequence becomes fixed on reaching imageLast; a random image is redrawn each tick.
  if (part->imageMode == L3D_EFFECT_IMAGE_SEQUENCE) {
    if (countDown(part->imageCountdown, part->imageFrames)) {
      ++part->image;
      if (part->image == part->imageLast) part->imageMode = L3D_EFFECT_IMAGE_FIXED;
      step.changed = true;
    }
  } else if (part->imageMode == L3D_EFFECT_IMAGE_RANDOM) {
    if (countDown(part->imageCountdown, part->imageFrames)) {
      part->image = r.NextRange(part->imageFirst, part->imageLast);
      step.changed = true;
    }
  }

  // Mode 1 sets changed on every step, so the final colour is refreshed each step.
  if (part->colourMode == 1) {
    for (int c = 0; c < 4; ++c) part->colour[c] = clamp01(part->colour[c] + part->colourBase[c]);
    step.changed = true;
  } else if (part->colourMode == 2 && countDown(part->colourCountdown, part->colourPeriod)) {
    for (int c = 0; c < 4; ++c)
      part->colour[c] = random(r, part->colourBase[c], part->colourRange[c]);
    step.changed = true;
  }

  switch (part->scaleMode) {
    case 1:
      part->scale = add(part->scale, part->scaleBase);
      break;
    case 2:
      if (countDown(part->scaleCountdown, part->scalePeriod)) {
        part->scale = randomVec(r, part->scaleBase, part->scaleRange);
      }
      break;
    case 3:
      if (countDown(part->scaleCountdown, part->scalePeriod)) {
        const float xy = random(r, part->scaleBase.x, part->scaleRange.x);
        const float z = random(r, part->scaleBase.z, part->scaleRange.z);
        part->scale = {xy, xy, z};
      }
      break;
    case 4:
      if (countDown(part->scaleCountdown, part->scalePeriod)) {
        const float v = random(r, part->scaleBase.x, part->scaleRange.x);
        part->scale = {v, v, v};
      }
      break;
    default:
      break;
  }

  // Mode 1 turns by the stored rate each step; mode 2 adds a random turn each period.
  if (part->rotationMode == 1) {
    quatMultiply(part->rotation, part->rotation, part->angularVelocity);
    quatToMatrix(part->rotationMatrix, part->rotation);
  } else if (part->rotationMode == 2 && countDown(part->rotationCountdown, part->rotationPeriod)) {
    _RandomTurn(part, part->axisBase, part->axisRange, part->angleBase, part->angleRange, false);
  }

  switch (part->positionMode) {
    case 1:
      part->position = add(part->position, part->positionBase);
      break;
    case 2:
      if (countDown(part->positionCountdown, part->positionPeriod)) {
        part->position = randomVec(r, part->positionBase, part->positionRange);
      }
      break;
    case 3:
      part->position = add(part->position, turn(part->positionBase, part->rotationMatrix));
      break;
    case 4:
      if (countDown(part->positionCountdown, part->positionPeriod)) {
        const LVec3 step4 = randomVec(r, part->positionBase, part->positionRange);
        part->position = add(part->position, turn(step4, part->rotationMatrix));
      }
      break;
    default:
      break;
  }

  // A part without an image (mode 0) is not drawn, so there is no image to take the factor
  // from yet; its first image event refreshes the final colour.
  const uint32_t imageCount = m_prop.imageCount;
  // The final colour is the image colour times the part colour, only when something changed: 0.5
  // times 0.8 gives 0.4.
  if (step.changed && part->imageMode != L3D_EFFECT_IMAGE_NONE) {
    if (part->image < 0 || static_cast<uint32_t>(part->image) >= imageCount) {
      // The error leaves the part as the step always has: its matrices placed, its trail not.
      _PlaceMatrices(part);
      lerrFatal(lerrText(u"[L3DEffectManager::_TaskPart] img番号が不正(%d/%d)").c_str(),
                static_cast<int>(part->image), static_cast<int>(imageCount));
    }
    const L3D_EFFECT_IMAGE& image = m_prop.images[static_cast<uint32_t>(part->image)];
    for (int c = 0; c < 4; ++c) part->finalColour[c] = image.color[c] * part->colour[c];
  }

  // Once one part of the frame has set the flag, the others' blends cannot change it.
  if ((m_frameFlags & 1) == 0 && part->imageMode != L3D_EFFECT_IMAGE_NONE && part->image >= 0 &&
      static_cast<uint32_t>(part->image) < imageCount) {
    // Seven blend values are in the mask; values of 32 or more are checked first so the shift
    // stays in range, and never set the flag.
    const uint32_t blend = m_prop.images[static_cast<uint32_t>(part->image)].blend;
    constexpr uint32_t kOrderDependent =
        (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 9) | (1u << 10);
    if (blend < 32 && ((kOrderDependent >> blend) & 1u) != 0) m_frameFlags |= 1;
  }

  // The part lives on, so its matrices are placed later rather than here.
  _PlaceLater(part);
  return false;
}

// Flattened: the products (LMat::Mul, twice a part) are inline here, where the compiler would
// otherwise call them.
[[gnu::flatten]] void L3DEffectManager::_PlaceMatrices(L3D_EFFECT_WORKPART* part) const {
  // Each rotation row is scaled by the scale on its axis, then the position fills the last row:
  // scale (2, 1, 1) with no rotation gives a first row of (2, 0, 0, 0).
  const float scale[3] = {part->scale.x, part->scale.y, part->scale.z};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      part->local.m[row][col] = part->rotationMatrix.m[row][col] * scale[row];
    }
  }
  part->local.m[3][0] = part->position.x;
  part->local.m[3][1] = part->position.y;
  part->local.m[3][2] = part->position.z;
  part->local.m[3][3] = 1.0f;

  L3D_EFFECT_WORKROOT* root = part->root;
  if (part == &root->rootPart) {
    // The root part's parent is the root matrix times the attach rotation, then the attach
    // translation; it is rebuilt every step with the follow flag, else only on frame 0, a jump
    // back to 0 included.
    if ((root->rootData->flags & L3D_EFFECT_ROOT_FOLLOW) != 0 || part->frame == 0) {
      LMat ra;
      quatToMatrix(ra, root->attachRotation);
      LMat::Mul(root->matrix, ra, part->parent);
      mulTranslation(part->parent, root->attachPosition);
    }
  } else if ((part->data->flags & L3D_EFFECT_PART_FOLLOW) != 0) {
    // A following child takes whatever the root part's world holds now; one that does not follow
    // keeps the root's parent from its frame 0 on.
    part->parent = root->rootPart.world;
  } else if (part->frame == 0) {
    part->parent = root->rootPart.parent;
  }
  // World is local times parent, local's rows taken first.
  LMat::Mul(part->local, part->parent, part->world);
}
