#pragma once

// Reading a draw's 16-bit indices: widened to 32 bits, with their least and greatest, in a plain
// loop and in an SSE2 loop eight at a time that give the same numbers (Simd.h).

#include "platform/d3d9/raster/Simd.h"

#include <cstdint>

namespace d3d9 {

struct IndexBounds {
  uint32_t low;
  uint32_t high;
};

// Copies `count` (at least 1) indices of 16 bits from `in` (any alignment) into `out` and
// answers their least and greatest.
IndexBounds widenIndices(SimdLevel simd, const uint8_t* in, uint64_t count, uint32_t* out);

}  // namespace d3d9
