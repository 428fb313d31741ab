#include "engines/vell/movement/LandMove.h"

#include "engines/vell/FieldMath.h"
#include "engines/vell/FixedArith.h"
#include "engines/vell/map/Map.h"
#include "foundation/math/DetMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>

namespace vell {

namespace {

constexpr float kEpsilon = 0.00001f;

LVec3 add(const LVec3& a, const LVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
LVec3 sub(const LVec3& a, const LVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
LVec3 scale(const LVec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(const LVec3& a, const LVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const LVec3& a) { return std::sqrt(dot(a, a)); }
LVec3 toFloat(const FixedVec3& p) {
  return {fixedToFloat(p.x), fixedToFloat(p.y), fixedToFloat(p.z)};
}
FixedVec3 toFixed(const LVec3& p) { return ::vec3ToFixed(p.x, p.y, p.z); }

// The outcome of one step inside a triangle.
struct Step {
  bool moved = false;
  CollTriangle* next = nullptr;
  FixedVec3 position{};
  int32_t consumed = 0;
};

bool wasVisited(const WalkStrategy& strategy, const CollTriangle* t) {
  for (uint32_t i = 0; i < strategy.visitedCount; ++i) {
    if (strategy.visited[i] == t) return true;
  }
  return false;
}

// The corner list's triangle that the requested direction leads into best: one it enters
// through two edges at once is taken outright; otherwise the last of the best rank.
CollTriangle* pickCorner(WalkStrategy& strategy, CollTriangle* const* corner,
                         const LVec3& requested) {
  CollTriangle* strong = nullptr;
  CollTriangle* weak = nullptr;
  CollTriangle* last = nullptr;
  for (uint32_t i = 0; i < kCornerCapacity && corner[i] != nullptr; ++i) {
    CollTriangle* t = corner[i];
    if (wasVisited(strategy, t)) continue;
    const LVec3 u = strategy.direction(strategy, *t, requested);
    const float c[3] = {dot(t->en0, u), dot(t->en1, u), dot(t->en2, u)};
    int negative = 0;
    int small = 0;
    for (float v : c) {
      if (v < 0.0f) {
        ++negative;
      } else if (v <= kEpsilon) {
        ++small;
      }
    }
    if (negative >= 2) return t;
    if (negative == 1 && small >= 1) {
      strong = t;
    } else if (negative == 0 && small >= 2) {
      weak = t;
    } else {
      last = t;
    }
  }
  return strong ? strong : weak ? weak : last;
}

// The end point E leaves the triangle across the edge from a to b (outward normal n, the end's
// distance dE, the start's dS).
Step edgeCase(WalkStrategy& strategy, const LVec3& s, const LVec3& e, const LVec3& a,
              const LVec3& b, const LVec3& n, float dE, float dS, CollTriangle* neighbour) {
  Step out;
  if (dS > -kEpsilon && dE > dS + kEpsilon) {
    out.next = neighbour;  // on the edge and heading further out: cross without moving
    return out;
  }
  const LVec3 p = sub(e, scale(n, dE));
  const LVec3 ab = sub(b, a);
  const float ax = std::fabs(ab.x), ay = std::fabs(ab.y), az = std::fabs(ab.z);
  float t = 0.0f;
  if (ax > ay && ax > az) {
    t = (p.x - a.x) / ab.x;
  } else if (ay > az) {
    t = (p.y - a.y) / ab.y;
  } else {
    t = (p.z - a.z) / ab.z;
  }
  LVec3 clipped{};
  if (t <= kEpsilon) {
    clipped = a;
  } else if (t >= 0.99999f) {
    clipped = b;
  } else {
    clipped = add(a, scale(ab, t));
  }
  out.moved = true;
  out.position = toFixed(clipped);
  out.consumed = strategy.distance(strategy, s, clipped);
  out.next = dS > -kEpsilon ? nullptr : neighbour;
  return out;
}

// The end point lies beyond both edges that meet at vertex v (fixed vp); dX, dY are the end's
// distances from them and hX, hY the start's.
Step cornerCase(WalkStrategy& strategy, const LVec3& requested, const LVec3& s, const LVec3& e,
                const LVec3& v, const FixedVec3& vp, float dX, float hX, float dY, float hY,
                CollTriangle* const* corner) {
  Step out;
  const bool beyondX = hX > -kEpsilon;
  const bool beyondY = hY > -kEpsilon;
  bool toVertex = false;
  bool pick = false;
  if (!beyondX && !beyondY) {
    toVertex = true;
    pick = true;
  } else if (beyondX && !beyondY) {
    toVertex = dX <= hX;
    pick = !toVertex;
  } else if (beyondY && !beyondX) {
    toVertex = dY <= hY;
    pick = !toVertex;
  } else {
    const LVec3 ev = sub(e, v), sv = sub(s, v);
    toVertex = dot(ev, ev) <= dot(sv, sv);
    pick = !toVertex;
  }
  if (toVertex) {
    out.moved = true;
    out.position = vp;
    out.consumed = strategy.distance(strategy, s, v);
  }
  if (pick) {
    out.next = pickCorner(strategy, corner, requested);
  }
  return out;
}

Step stepInTriangle(WalkStrategy& strategy, CollTriangle& t, const WalkState& state,
                    const LVec3& u) {
  const LVec3 s = toFloat(state.position);
  const LVec3 e = add(s, strategy.step(strategy, u, state.remaining));
  const float d0 = dot(t.en0, sub(e, t.f0));
  const float d1 = dot(t.en1, sub(e, t.f1));
  const float d2 = dot(t.en2, sub(e, t.f0));
  const float s0 = dot(t.en0, sub(s, t.f0));
  const float s1 = dot(t.en1, sub(s, t.f1));
  const float s2 = dot(t.en2, sub(s, t.f0));
  const bool out0 = d0 > -kEpsilon, out1 = d1 > -kEpsilon, out2 = d2 > -kEpsilon;
  const LVec3& requested = state.dir;
  if (out0 && out1) {
    return cornerCase(strategy, requested, s, e, t.f1, t.p1, d0, s0, d1, s1, t.corner1);
  }
  if (out0 && out2) {
    return cornerCase(strategy, requested, s, e, t.f0, t.p0, d2, s2, d0, s0, t.corner0);
  }
  if (out0) {
    return edgeCase(strategy, s, e, t.f0, t.f1, t.en0, d0, s0, t.link0);
  }
  if (out1 && out2) {
    return cornerCase(strategy, requested, s, e, t.f2, t.p2, d1, s1, d2, s2, t.corner2);
  }
  if (out1) {
    return edgeCase(strategy, s, e, t.f1, t.f2, t.en1, d1, s1, t.link1);
  }
  if (out2) {
    return edgeCase(strategy, s, e, t.f2, t.f0, t.en2, d2, s2, t.link2);
  }
  Step inside;
  inside.moved = true;
  inside.position = toFixed(e);
  inside.consumed = strategy.distance(strategy, s, e);
  return inside;
}

// The share of the distance still to go that `consumed` takes, for scaling the fall budget.
float keptShare(int32_t consumed, int32_t remaining) {
  if (remaining == 0) return 0.0f;
  return 1.0f - static_cast<float>(consumed) / static_cast<float>(remaining);
}

bool onSlip(const LandQuery& query, const CollTriangle& t) { return t.slope >= query.slipLimit; }

}  // namespace

void LandQuery::init(LandQuery& query, const LandMove& move, ObjectSpace* engine,
                     const FixedVec3& boundsMin, const FixedVec3& boundsMax, CollTree* tree,
                     int32_t* pushCounter) {
  query.engine = engine;
  query.self = move.self;
  query.radius = move.radius;
  query.height = move.height;
  query.slideLimit = (move.options & kLandOptionSlide) ? move.slideAngle : 0x7FFFFFFF;
  query.slipLimit = (move.options & kLandOptionSlip) ? move.slipAngle : 0x7FFFFFFF;
  query.startsOnSlip = move.startTriangle != nullptr && onSlip(query, *move.startTriangle);
  query.boundsMin = &boundsMin;
  query.boundsMax = &boundsMax;
  query.tree = tree;
  query.pushCounter = pushCounter;
}

void WalkStrategy::useWalk() {
  direction = walkDirection;
  step = walkStep;
  distance = walkDistance;
}

void WalkStrategy::useSlip() {
  direction = slipDirection;
  step = slipStep;
  distance = slipDistance;
}

LVec3 walkDirection(WalkStrategy&, const CollTriangle& triangle, const LVec3& requested) {
  const LVec3& n = triangle.normal;
  if (std::fabs(n.y) < kEpsilon) return requested;
  LVec3 d{requested.x, requested.y - dot(n, requested) / n.y, requested.z};
  const float len = length(d);
  if (len > 0.0f) d = scale(d, 1.0f / len);
  return d;
}

LVec3 walkStep(WalkStrategy&, const LVec3& direction, int32_t remaining) {
  return scale(direction, fixedToFloat(remaining));
}

int32_t walkDistance(WalkStrategy&, const LVec3& from, const LVec3& to) {
  return floatToFixed(length(sub(to, from)));
}

LVec3 slipDirection(WalkStrategy&, const CollTriangle& triangle, const LVec3&) {
  const LVec3& n = triangle.normal;
  const float q = n.x * n.x + n.z * n.z;
  if (q == 0.0f) return {0.0f, -1.0f, 0.0f};
  const LVec3 d{n.x * n.y / q, -1.0f, n.z * n.y / q};
  return scale(d, 1.0f / length(d));
}

LVec3 slipStep(WalkStrategy& strategy, const LVec3& u, int32_t remaining) {
  strategy.stepLength = fixedToFloat(remaining);
  const float h2 = u.x * u.x + u.z * u.z;
  if (h2 > kEpsilon) {
    const float s = strategy.stepLength / std::sqrt(h2);
    if (strategy.fall >= -u.y * s) return scale(u, s);
  }
  if (u.y * u.y > kEpsilon) return scale(u, strategy.fall / std::fabs(u.y));
  return scale(u, 1.0f / 1024.0f);
}

int32_t slipDistance(WalkStrategy& strategy, const LVec3& from, const LVec3& to) {
  if (strategy.fall < kEpsilon) return floatToFixed(strategy.stepLength);
  const LVec3 d = sub(to, from);
  const float h2 = d.x * d.x + d.z * d.z;
  const float v2 = d.y * d.y;
  // stepLength is above 0 here: a step of no length never reaches a second triangle.
  const float across =
      h2 > kEpsilon && strategy.stepLength > 0.0f ? std::sqrt(h2) / strategy.stepLength : 0.0f;
  const float down = v2 > kEpsilon ? std::sqrt(v2) / strategy.fall : 0.0f;
  return floatToFixed(std::max(across, down) * strategy.stepLength);
}

namespace {

// How one pass of the walker's loop ends: it crossed into another triangle without moving, or
// moved into another triangle with distance left (the walk goes on in both), or the call ends
// with false or true.
enum class Pass { kCrossed, kMovedOn, kFalse, kTrue };

Pass walkPass(const LandQuery& query, WalkState& state, WalkStrategy& strategy, int depth) {
  ++strategy.passes;
  CollTriangle* current = state.triangle;
  // The walk never crosses between ordinary and slippery ground.
  if (onSlip(query, *current) != query.startsOnSlip) return Pass::kFalse;
  strategy.fall = state.fall;
  const LVec3 u = strategy.direction(strategy, *current, state.dir);
  const Step step = stepInTriangle(strategy, *current, state, u);
  if (!step.moved) {
    if (step.next == nullptr) {
      state.flags |= kWalkStopped;
      return Pass::kFalse;
    }
    if (wasVisited(strategy, step.next) || strategy.visitedCount >= kWalkVisitedCapacity) {
      return Pass::kFalse;
    }
    strategy.visited[strategy.visitedCount++] = step.next;
    state.triangle = step.next;
    return Pass::kCrossed;
  }
  if (step.consumed == 0) {
    state.flags |= kWalkStopped;
    return Pass::kFalse;
  }

  // Walls, with the sphere resting 0.03 above the ground, then the other objects up to the
  // wall contact.
  FixedVec3 wallPosition{}, wallMove{};
  float wallAngle = 0.0f;
  const int wall = query.tree->sweepSphere(*query.boundsMin, *query.boundsMax, *query.pushCounter,
                                           state.position, step.position, query.radius, u,
                                           fixedAdd(query.radius, 31), wallPosition, wallMove,
                                           wallAngle, state.reflect);
  FixedVec3 objectPosition{}, objectMove{};
  const bool object = sweepObjects(objectPosition, objectMove, state.position,
                                   wall != 0 ? wallPosition : step.position, query.radius,
                                   query.height, query.engine, query.self);

  if (wall == 0 && !object) {
    const bool changed = step.next != nullptr && step.next != current;
    if (step.next != nullptr) state.triangle = step.next;
    state.position = step.position;
    state.fall *= keptShare(step.consumed, state.remaining);
    state.remaining -= step.consumed;
    strategy.resetVisited(state.triangle);
    if (changed && state.remaining > 0) return Pass::kMovedOn;
    return step.consumed > 1 ? Pass::kTrue : Pass::kFalse;
  }

  const FixedVec3 contact = object ? objectPosition : wallPosition;
  const FixedVec3 m = object ? objectMove : wallMove;
  const float angle = object ? 0.0f : wallAngle;
  if (floatToFixed(angle) < query.slideLimit) {
    state.position = contact;
    state.flags |= kWalkBlocked;
    state.remaining = 0;
    state.fall = 0.0f;
    strategy.resetVisited(state.triangle);
    return Pass::kFalse;
  }
  if (depth < 1) return Pass::kFalse;

  const LVec3 mf = toFloat(m);
  const float mLength = length(mf);
  const int32_t mFixed = floatToFixed(mLength);
  LVec3 h{0.0f, 0.0f, 0.0f};
  if (mFixed > 1) h = {mf.x / mLength, 0.0f, mf.z / mLength};
  const float vLength = length(walkDirection(strategy, *current, h));
  // A push straight up or down gives no slide direction: the mover stops at the contact as
  // for a push too short to slide.
  if (mFixed <= 1 || !(vLength > 0.0f)) {
    state.position = contact;
    state.fall *= keptShare(step.consumed, state.remaining);
    state.remaining -= step.consumed;
    strategy.resetVisited(state.triangle);
    return step.consumed > 1 ? Pass::kTrue : Pass::kFalse;
  }
  const float slide = mLength * mLength / (vLength * fixedToFloat(mFixed));

  const LVec3 startF = toFloat(state.position);
  const LVec3 contactF = toFloat(contact);
  const float before = static_cast<float>(strategy.distance(strategy, startF, contactF));
  const float k0 = state.remaining != 0
                       ? std::clamp(1.0f - before / static_cast<float>(state.remaining), 0.0f, 1.0f)
                       : 0.0f;
  WalkState along;
  along.triangle = current;
  along.position = contact;
  along.flags = 0;
  along.remaining = floatToFixed(slide);
  along.dir = h;
  along.reflect = state.reflect;
  along.fall = state.fall * k0;
  strategy.resetVisited(current);
  strategy.useWalk();
  const bool more = walkLand(query, along, strategy, depth - 1);

  const float path = length(sub(toFloat(step.position), startF));
  const float s = path > 0.0f ? length(sub(contactF, startF)) / path : 1.0f;
  const float g = length(sub(toFloat(along.position), contactF)) / slide;
  const float f = std::clamp(g * (1.0f - s) + s, 0.0f, 1.0f);
  state.triangle = along.triangle;
  state.position = along.position;
  state.reflect = along.reflect;
  const int32_t k = floatToFixed(fixedToFloat(step.consumed) * f);
  state.remaining -= k;
  state.flags |= along.flags;
  state.fall *= 1.0f - f;
  strategy.resetVisited(state.triangle);
  return more && k > 1 ? Pass::kTrue : Pass::kFalse;
}

bool sameBits(const void* a, const void* b, std::size_t size) {
  return std::memcmp(a, b, size) == 0;
}

// Finds laps in a walk that has come back to where it was a number of steps before: the same
// triangle, position, flags, reflection and push counter, and the same fall budget where the
// strategy reads it, with only the distance still to go smaller. Such a walk repeats the lap
// as long as each step decides as it did, and how a step decides depends on the distance to go
// only through comparisons that are linear in it: when one lap taken with much less distance
// left comes out exactly the same as the one just walked, every lap in between does too, and
// they are skipped at once. A long walk thus takes work by the laps its map allows, not by its
// distance; the last laps, where the distance left begins to matter, are walked.
class LapFinder {
 public:
  LapFinder(const LandQuery& query, bool fallMatters)
      : counter_(query.pushCounter), fallMatters_(fallMatters) {}

  // `state` has just finished a step after which the walk goes on; `lap` walks one more step
  // of a state and says whether the walk goes on after it.
  template <typename Lap>
  void after(WalkState& state, WalkStrategy& strategy, Lap lap) {
    ++steps_;
    if (saved_ && comesBack(*saved_, savedCounter_, state) && saved_->remaining > state.remaining) {
      const bool skipped = skip(state, strategy, lap);
      // After a lap that could not be skipped the next try waits twice as long, so that a walk
      // whose laps are about to change does not check them lap after lap.
      power_ = skipped ? 1 : power_ * 2;
      saved_.reset();
      steps_ = 0;
      return;
    }
    if (steps_ >= power_) {
      saved_ = state;
      savedCounter_ = *counter_;
      power_ *= 2;
      steps_ = 0;
    }
  }

 private:
  bool comesBack(const WalkState& a, int32_t counterA, const WalkState& b) const {
    return a.triangle == b.triangle && vec3iEqual(a.position, b.position) && a.flags == b.flags &&
           sameBits(&a.reflect, &b.reflect, sizeof a.reflect) &&
           sameBits(&a.dir, &b.dir, sizeof a.dir) && counterA == *counter_ &&
           (!fallMatters_ || sameBits(&a.fall, &b.fall, sizeof a.fall));
  }

  // The most whole laps that can be skipped, each lap of `steps_` steps using up `lapLength`:
  // the largest count whose next lap still comes out the same, by halving the interval.
  template <typename Lap>
  bool skip(WalkState& state, WalkStrategy& strategy, Lap lap) {
    const int64_t lapLength = int64_t{saved_->remaining} - state.remaining;
    int64_t low = 0;
    int64_t high = (int64_t{state.remaining} - 1) / lapLength;
    while (low < high) {
      const int64_t laps = high - (high - low) / 2;
      if (lapRepeats(state, strategy, lap, laps, lapLength)) {
        low = laps;
      } else {
        high = laps - 1;
      }
    }
    if (low == 0) return false;
    state.remaining = static_cast<int32_t>(state.remaining - low * lapLength);
    return true;
  }

  template <typename Lap>
  bool lapRepeats(const WalkState& state, WalkStrategy& strategy, Lap lap, int64_t laps,
                  int64_t lapLength) {
    WalkState trial = state;
    trial.remaining = static_cast<int32_t>(state.remaining - laps * lapLength);
    WalkStrategy trialStrategy = strategy;
    const int32_t counter = *counter_;
    bool goesOn = true;
    for (uint64_t i = 0; i < steps_ && goesOn; ++i) goesOn = lap(trial, trialStrategy);
    const bool repeats = goesOn && comesBack(state, counter, trial) &&
                         trial.remaining == int64_t{state.remaining} - (laps + 1) * lapLength;
    *counter_ = counter;
    strategy.passes = trialStrategy.passes;
    return repeats;
  }

  int32_t* counter_;
  bool fallMatters_;
  std::optional<WalkState> saved_;
  int32_t savedCounter_ = 0;
  uint64_t power_ = 1;
  uint64_t steps_ = 0;
};

}  // namespace

bool walkLand(const LandQuery& query, WalkState& state, WalkStrategy& strategy, int depth) {
  LapFinder laps(query, strategy.step == slipStep);
  // One step of a lap: the passes up to the next move into another triangle.
  const auto lap = [&](WalkState& s, WalkStrategy& st) {
    for (;;) {
      const Pass pass = walkPass(query, s, st, depth);
      if (pass == Pass::kMovedOn) return true;
      if (pass != Pass::kCrossed) return false;
    }
  };
  for (;;) {
    switch (walkPass(query, state, strategy, depth)) {
      case Pass::kCrossed:
        break;
      case Pass::kMovedOn:
        laps.after(state, strategy, lap);
        break;
      case Pass::kFalse:
        return false;
      case Pass::kTrue:
        return true;
    }
  }
}

void walkLandMove(const LandQuery& query, WalkState& state, WalkStrategy& strategy) {
  LapFinder laps(query, query.startsOnSlip);
  const auto call = [&](WalkState& s, WalkStrategy& st) {
    if (query.startsOnSlip) {
      st.useSlip();
    } else {
      st.useWalk();
    }
    return walkLand(query, s, st, 3) && s.remaining > 1;
  };
  while (state.remaining > 1 && call(state, strategy)) laps.after(state, strategy, call);
}

bool sweepObjects(FixedVec3& outPosition, FixedVec3& outMove, const FixedVec3& start,
                  const FixedVec3& end, int32_t radius, int32_t height, ObjectSpace* engine,
                  const SpaceItem* self) {
  if ((end.x == start.x && end.z == start.z) || engine == nullptr) return false;
  FixedVec3 lo{}, hi{};
  segmentBoxPadded(0, start, end, lo, hi);
  lo.x = fixedSub(lo.x, radius);
  hi.x = fixedAdd(hi.x, radius);
  lo.z = fixedSub(lo.z, radius);
  hi.z = fixedAdd(hi.z, radius);
  hi.y = fixedAdd(hi.y, height);
  const OMB_ARRAY& found = engine->query(lo, hi, kSpaceMaskOnLand);
  const LVec3 d{fixedDelta(end.x, start.x), fixedDelta(end.y, start.y), fixedDelta(end.z, start.z)};
  const LVec3 s = toFloat(start);
  const float dd = d.x * d.x + d.z * d.z;
  const SpaceItem* winner = nullptr;
  float best = 0.0f;
  for (uint32_t i = 0; i < found.count; ++i) {
    const auto* item = static_cast<const SpaceItem* const*>(found.items)[i];
    if (item == self) continue;
    const LVec3 at = toFloat(item->position);
    const float ox = at.x - s.x, oz = at.z - s.z;
    const float ahead = ox * d.x + oz * d.z;
    if (ahead <= 0.0f) continue;  // behind the start
    const float r = static_cast<float>(int64_t{radius} + item->radius) * kFixedToFloat;
    const float o2 = ox * ox + oz * oz;
    float t = 0.0f;
    if (o2 > r * r + kEpsilon) {
      // |o - tD|² = r²: the first root, where the circles first touch.
      const float c = o2 - r * r;
      const float disc = ahead * ahead - dd * c;
      if (disc < 0.0f) continue;
      t = (ahead - std::sqrt(disc)) / dd;
      if (t < 0.0f || t > 1.0f) continue;
    }
    if (winner != nullptr && !(t < best)) continue;
    const float low = s.y + t * d.y;
    const float high = low + fixedToFloat(height);
    const float itemLow = at.y + fixedToFloat(item->bottom);
    const float itemHigh = at.y + fixedToFloat(item->top);
    if (low > itemHigh || itemLow > high) continue;
    winner = item;
    best = t;
  }
  if (winner == nullptr) return false;
  outPosition = ::vec3ToFixed(s.x + best * d.x, s.y + best * d.y, s.z + best * d.z);
  outMove = fixedSub(end, outPosition);
  // Out of the other cylinder: along the horizontal line from its axis to the contact.
  const LVec3 at = toFloat(winner->position);
  const LVec3 p = toFloat(outPosition);
  LVec3 away{p.x - at.x, 0.0f, p.z - at.z};
  const float len = length(away);
  if (len > 0.0f) {
    away = scale(away, 1.0f / len);
    const float push = std::fabs(dot(toFloat(outMove), away)) + 0.03f;
    const FixedVec3 pushFixed = toFixed(scale(away, push));
    outMove = fixedAdd(outMove, pushFixed);
  }
  return true;
}

CollTriangle* landAtPoint(Map& map, const FixedVec3& p) {
  const std::optional<LandHit> hit = map.findLand(p);
  return hit && vec3iEqual(hit->point, p) ? hit->triangle : nullptr;
}

LandHit landPlacement(Map& map, const FixedVec3& p) {
  const std::optional<LandHit> hit = map.findLand(p);
  return hit ? *hit : LandHit{nullptr, p};
}

void moveObjectLand(Map& map, ObjectSpace* engine, LandMove& move) {
  move.endTriangle = move.startTriangle;
  move.endPosition = move.startPosition;
  move.resultFlags = 0;
  if (move.distance <= 0) return;
  // Without a land triangle there is nothing to walk on: the mover stays, as at an edge.
  if (move.startTriangle == nullptr) {
    move.resultFlags = kWalkStopped;
    return;
  }
  LandQuery query;
  LandQuery::init(query, move, engine, map.boundsMin(), map.boundsMax(), &map.tree(),
                  &map.tree().pushCounter);
  WalkState state;
  state.triangle = move.startTriangle;
  state.position = move.startPosition;
  state.remaining = move.distance;
  const float a = static_cast<float>(move.angle) / 1024.0f;
  state.dir = {detmath::sin(a), 0.0f, detmath::cos(a)};
  state.fall = fixedToFloat(move.slipFall);
  // Without a contact this move keeps the reflection of the last one.
  state.reflect = move.reflect;
  WalkStrategy strategy;
  strategy.resetVisited(state.triangle);
  walkLandMove(query, state, strategy);
  move.endTriangle = state.triangle;
  move.endPosition = state.position;
  move.resultFlags = state.flags;
  move.reflect = state.reflect;
  if (onSlip(query, *state.triangle)) move.resultFlags |= kWalkOnSlip;
}

}  // namespace vell
