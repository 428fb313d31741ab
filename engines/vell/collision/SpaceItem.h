#pragma once

#include "foundation/omb/trees/ombMortonTree.h"
#include "model/math/FixedPoint.h"

#include <cstdint>

// What an object files in the object collision space: its collision cylinder and the tree link
// (objects and bullets file items of this one layout, so the space has one link offset). The
// heights are relative to the position; the cylinder reaches from y + bottom to y + top.
//
// Every item says what owns it. A query under some mask may find items of either kind (the
// masks are bit sets, and nothing stops a mask from sharing bits with another kind's), so the
// owner is only reached through `objectOf` and `attackOf`, which give null for the other kind.
namespace vell {

struct Attack;
struct Object;

enum class SpaceOwner : uint32_t { None, Object, Attack };

struct SpaceItem {
  FixedVec3 position{};
  int32_t radius = 0;
  float radiusSquared = 0;  // in units²
  int32_t top = 0;
  int32_t bottom = 0;
  OMB_TREE_LINK link{};
  SpaceOwner ownerKind = SpaceOwner::None;
  void* owner = nullptr;  // of the kind above

  void setOwner(Object* object) {
    ownerKind = SpaceOwner::Object;
    owner = object;
  }
  void setOwner(Attack* attack) {
    ownerKind = SpaceOwner::Attack;
    owner = attack;
  }
};

inline Object* objectOf(const SpaceItem& item) {
  return item.ownerKind == SpaceOwner::Object ? static_cast<Object*>(item.owner) : nullptr;
}
inline Attack* attackOf(const SpaceItem& item) {
  return item.ownerKind == SpaceOwner::Attack ? static_cast<Attack*>(item.owner) : nullptr;
}

// The masks objects file themselves with: standing on land, or not.
inline constexpr uint32_t kSpaceMaskOnLand = 0x1000000;
inline constexpr uint32_t kSpaceMaskInAir = 0x2000000;
// Both: kept out of every attack's mask, so that no query for objects meets an attack.
inline constexpr uint32_t kSpaceObjectMasks = kSpaceMaskOnLand | kSpaceMaskInAir;

}  // namespace vell
