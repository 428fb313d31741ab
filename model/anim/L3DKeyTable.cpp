/*
 * Compares key tables bit for bit and lets motions that build the same table share one copy.
 * l3dSetKeyArcs fills a key's arcs from its rotations and flags. SameAs checks size, loop index,
 * base matrix and each key's stored fields, leaving out the arcs, which follow from those.
 * l3dSharedKeyTable keeps a weak slot, reusing the live table there when it is equal and otherwise
 * putting the new one in.
 */
#include "model/anim/L3DKeyTable.h"

#include "model/L3DAnimData.h"

#include <cstring>

namespace {

// memcmp tells -0 from 0 and counts identical NaN bits as equal, which float == would not.
bool sameBits(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

// The components are copied to plain arrays so only the four floats are compared.
bool sameQuat(const LQuat& a, const LQuat& b) {
  const float x[4] = {a.x, a.y, a.z, a.w};
  const float y[4] = {b.x, b.y, b.z, b.w};
  return sameBits(x, y, sizeof x);
}

// The arcs are worked out from q0 .. q3 and the flags, so the fields below decide the poses.
bool sameKey(const L3D_ANIMINST_KEY& a, const L3D_ANIMINST_KEY& b) {
  return a.frames == b.frames && a.flags == b.flags &&
         sameBits(a.position, b.position, sizeof a.position) &&
         sameBits(a.scale, b.scale, sizeof a.scale) && sameQuat(a.q0, b.q0) &&
         sameQuat(a.q1, b.q1) && sameQuat(a.q2, b.q2) && sameQuat(a.q3, b.q3);
}

}  // namespace

void l3dSetKeyArcs(L3D_ANIMINST_KEY& key) {
  if ((key.flags & L3D_ANIMKEY_CUBIC) != 0) {
    key.outer = l3dSlerpArc(key.q3, key.q2, L3DArc::Direct);
    key.inner = l3dSlerpArc(key.q0, key.q1, L3DArc::Direct);
  } else {
    key.outer = l3dSlerpArc(key.q0, key.q1, L3DArc::Shorter);
    key.inner = L3DSlerpArc{};
  }
}

bool L3DKeyTable::SameAs(const L3DKeyTable& other) const {
  if (keys.size() != other.keys.size() || loopKeyIndex != other.loopKeyIndex ||
      !sameBits(baseMatrix.m, other.baseMatrix.m, sizeof baseMatrix.m)) {
    return false;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!sameKey(keys[i], other.keys[i])) return false;
  }
  return true;
}

std::shared_ptr<const L3DKeyTable> l3dSharedKeyTable(std::weak_ptr<const L3DKeyTable>& slot,
                                                     std::shared_ptr<const L3DKeyTable> built) {
  std::shared_ptr<const L3DKeyTable> held = slot.lock();
  if (held && built && held->SameAs(*built)) return held;
  // A differing table takes the slot; the old one lives on only in the motions that still hold it.
  slot = built;
  return built;
}
