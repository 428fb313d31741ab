#pragma once

#include "model/math/FixedPoint.h"

namespace fieldtest {

// A point of the map's fixed-point space from world units.
inline FixedVec3 fx(float x, float y, float z) { return vec3ToFixed(x, y, z); }

}  // namespace fieldtest
