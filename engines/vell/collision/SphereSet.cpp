/*
 * Fills a SphereSet from a model instance's collision groups and derives its fixed-point box and
 * bounding sphere. Both builders go through collectItems, which copies the spheres of the enabled
 * groups of one type into the reused items vector, and emptyBox, which collapses the box when no
 * bounding radius is found. sphereSetBuild sweeps from the previous frame's bound sphere of the
 * type to the current one; sphereSetBuildStatic uses only the current one of type 4.
 */
#include "engines/vell/collision/SphereSet.h"

#include "model/L3DGroupData.h"
#include "model/instance/L3DCollGroupInstance.h"
#include "model/object/L3DObjectInstance.h"

#include <algorithm>

namespace vell {

namespace {

constexpr uint32_t kStaticType = 4;

LVec3 toWorld(const FixedVec3& p) {
  return {fixedToFloat(p.x), fixedToFloat(p.y), fixedToFloat(p.z)};
}

float axis(const LVec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
int32_t& axis(FixedVec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

enum class Sweep { Moving, Static };

// The items of the enabled groups of the type; returns their count.
uint32_t collectItems(SphereSet& set, const L3DObjectInstance& instance, uint32_t type,
                      Sweep sweep) {
  uint32_t count = 0;
  // The group list is walked through non-const calls; the loop only reads it.
  auto& groups = const_cast<L3DObjectInstance&>(instance).collGroups;
  using List = dbtl::DList<L3DCollGroupInstance>;
  for (auto it = groups.Begin(); it != groups.End(); it = List::Next(it)) {
    const dbtl::rcptr<L3DCollGroupInstance> group = List::Get(it);
    // Skips null groups, groups with bit 0 of flags clear, and groups with no data or of another
    // type.
    if (!group || !(group->flags & 1) || !group->data || group->data->type != type) continue;
    for (uint32_t i = 0; i < group->sphereCount; ++i) {
      const L3D_COLLINST_SPHERE& s = group->spheres[i];
      // items only grows, so a longer earlier build leaves stale entries past count; itemCount,
      // not items.size(), bounds the valid ones.
      if (set.items.size() <= count) set.items.resize(count + 1);
      // In a static build start and end are both the current centre, so the sphere does not move.
      set.items[count] = {sweep == Sweep::Moving ? s.previousCentre : s.centre, s.centre, s.radius};
      count += 1;
    }
  }
  return count;
}

void emptyBox(SphereSet& set, const FixedVec3& position) {
  set.boxMin = {0, 0, 0};
  set.boxMax = {0, 0, 0};
  set.boundCentre = toWorld(position);
  set.boundRadius = 0.0f;
}

}  // namespace

void sphereSetBuild(SphereSet& set, const L3DObjectInstance& instance, uint32_t type,
                    const FixedVec3& position) {
  set.itemCount = collectItems(set, instance, type, Sweep::Moving);
  set.sweepStart = set.sweepEnd = toWorld(position);
  set.sweepRadius = 0.0f;
  // Without items, a valid slot or a current radius the sweep stays a point at position with
  // radius 0, which the check below turns into an empty box.
  if (type < L3D_OBJINST_BOUND_SLOTS && set.itemCount > 0 && instance.bounds[type].radius > 0.0f) {
    const L3DBoundSphere& now = instance.bounds[type];
    const L3DBoundSphere& before = instance.previousBounds[type];
    // A previous bound with no radius leaves nothing to sweep from: start and end are both the
    // current centre.
    if (before.radius <= 0.0f) {
      set.sweepStart = set.sweepEnd = now.centre;
      set.sweepRadius = now.radius;
    } else {
      set.sweepStart = before.centre;
      set.sweepEnd = now.centre;
      set.sweepRadius = std::max(before.radius, now.radius);
    }
  }
  const float r = set.sweepRadius;
  if (!(r > 0.0f)) {
    emptyBox(set, position);
    return;
  }
  int32_t largest = 0;
  for (int i = 0; i < 3; ++i) {
    const float s = axis(set.sweepStart, i);
    const float e = axis(set.sweepEnd, i);
    // Example on one axis with start 2, end 5 and r 1: lo comes from min(4, 1) - 1 = 0 and hi from
    // max(3, 6) + 1 = 7, so the centre is 3.5 and the half extent 3.5.
    const int32_t lo = floatToFixed(std::min(e - r, s - r) - 1.0f);
    const int32_t hi = floatToFixed(std::max(s + r, e + r) + 1.0f);
    axis(set.boxMin, i) = lo;
    axis(set.boxMax, i) = hi;
    // The half span is a shift in fixed point, so on an odd span the centre lo + half lies one
    // fixed unit below the exact middle.
    const int32_t half = (hi - lo) >> 1;
    largest = std::max(largest, half);
    const float centre = fixedToFloat(lo + half);
    (i == 0 ? set.boundCentre.x : i == 1 ? set.boundCentre.y : set.boundCentre.z) = centre;
  }
  // The largest half extent, not the half diagonal.
  set.boundRadius = fixedToFloat(largest);
}

void sphereSetBuildStatic(SphereSet& set, const L3DObjectInstance& instance,
                          const FixedVec3& position) {
  set.itemCount = collectItems(set, instance, kStaticType, Sweep::Static);
  set.sweepStart = set.sweepEnd = toWorld(position);
  set.sweepRadius = 0.0f;
  const L3DBoundSphere& now = instance.bounds[kStaticType];
  if (set.itemCount > 0 && now.radius > 0.0f) {
    set.sweepStart = set.sweepEnd = now.centre;
    set.sweepRadius = now.radius;
  }
  const float e = set.sweepRadius;
  if (!(e > 0.0f)) {
    emptyBox(set, position);
    return;
  }
  // The box is the current bound sphere padded by one unit on every side.
  for (int i = 0; i < 3; ++i) {
    const float c = axis(set.sweepEnd, i);
    axis(set.boxMin, i) = floatToFixed(c - e - 1.0f);
    // The upper bound adds two separate conversions, so its rounding can differ by a fixed unit
    // from the lower bound's single one.
    axis(set.boxMax, i) = floatToFixed(c + 1.0f) + floatToFixed(e);
  }
  // Unlike the moving build, the bounding sphere is the bound sphere itself and not the box's
  // largest half extent.
  set.boundCentre = set.sweepEnd;
  set.boundRadius = e;
}

}  // namespace vell
