/*
 * Collects the collision spheres of one slot from a model instance into a reusable array, together
 * with a bounding sphere, and tests two such sets for contact. collect walks the instance's
 * enabled collision groups whose data type equals the slot, converts each sphere to fixed point
 * and appends it, then takes the bound from the instance's bounds for that slot. overlaps rejects
 * on the two bounds first and only then tries every pair of spheres.
 */
#include "engines/rond/SphereSet.h"

#include "model/instance/L3DCollGroupInstance.h"
#include "model/object/L3DObjectInstance.h"

namespace rond {

namespace {

// append grows the array to the next multiple of this above its size: 0 becomes 16, 16 becomes 32.
constexpr uint32_t kGrowStep = 16;

// The subtraction is done in 64 bits so that coordinates far apart cannot overflow int32 before
// they become floats.
float delta(int32_t a, int32_t b) {
  return static_cast<float>(int64_t(a) - int64_t(b)) * kFixedToFloat;
}

// (ra + rb)^2 >= |ca - cb|^2 in world units.
bool meet(int32_t ax, int32_t ay, int32_t az, int32_t ar, int32_t bx, int32_t by, int32_t bz,
          int32_t br) {
  const float dx = delta(ax, bx);
  const float dy = delta(ay, by);
  const float dz = delta(az, bz);
  // The radii are summed in 64 bits for the same reason.
  const float r = static_cast<float>(int64_t(ar) + int64_t(br)) * kFixedToFloat;
  return r * r >= (dx * dx + dy * dy) + dz * dz;
}

}  // namespace

// Only the count is reset; the array keeps its storage and is overwritten by later appends.
void SphereSet::clear(const FixedVec3& position) {
  centre = position;
  radius = 0;
  count = 0;
}

void SphereSet::append(const Sphere& sphere) {
  if (count == items.size()) {
    const size_t grown = (items.size() / kGrowStep + 1) * kGrowStep;
    items.resize(grown);
  }
  items[count++] = sphere;
}

void SphereSet::collect(L3DObjectInstance* instance, uint32_t slot, const FixedVec3& position) {
  clear(position);
  if (instance == nullptr) return;
  // The groups through the instance's array: a walk of the list takes and drops a reference on
  // every node, group and sphere array it passes, each a write to a block of its own.
  for (const L3DCollGroupInstance* group : instance->CollGroupsInOrder()) {
    if ((group->flags & L3D_COLLINST_ENABLED) == 0 || !group->data || group->data->type != slot) {
      continue;
    }
    const L3D_COLLINST_SPHERE* spheres = group->spheres.Get();
    for (uint32_t i = 0; i < group->sphereCount && spheres != nullptr; ++i) {
      const FixedVec3 c =
          vec3ToFixed(spheres[i].centre.x, spheres[i].centre.y, spheres[i].centre.z);
      append({c.x, c.y, c.z, floatToFixed(spheres[i].radius)});
    }
  }
  // The bound is taken only when some sphere was collected and the slot has a bound; otherwise the
  // set keeps the given position and radius 0.
  if (count > 0 && slot < L3D_OBJINST_BOUND_SLOTS) {
    const L3DBoundSphere& bound = instance->bounds[slot];
    centre = vec3ToFixed(bound.centre.x, bound.centre.y, bound.centre.z);
    radius = floatToFixed(bound.radius);
  }
}

bool overlaps(const SphereSet& a, const SphereSet& b) {
  // An empty set never overlaps anything.
  if (a.count == 0 || b.count == 0) return false;
  if (!meet(a.centre.x, a.centre.y, a.centre.z, a.radius, b.centre.x, b.centre.y, b.centre.z,
            b.radius)) {
    return false;
  }
  for (uint32_t i = 0; i < a.count; ++i) {
    const Sphere& s = a.items[i];
    for (uint32_t j = 0; j < b.count; ++j) {
      const Sphere& t = b.items[j];
      if (meet(s.x, s.y, s.z, s.radius, t.x, t.y, t.z, t.radius)) return true;
    }
  }
  return false;
}

}  // namespace rond
