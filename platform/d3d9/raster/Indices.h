#pragma once

// Reading a draw's 16-bit indices: their least and greatest, and the indices widened to 32 bits
// less a base (the least, so that they number the vertices from the first one shaded), each in a
// plain loop and in an SSE2 loop of groups of eight that give the same numbers (Simd.h). A draw
// finds the bounds first, checks them, and then writes the widened indices where it keeps its
// triangles, reading the caller's indices twice rather than writing and reading them again.

#include "platform/d3d9/raster/Simd.h"

#include <cstdint>

namespace d3d9 {

struct IndexBounds {
  uint32_t low;
  uint32_t high;
};

// The least and greatest of `count` (at least 1) indices of 16 bits at `in` (any alignment).
IndexBounds indexBounds(SimdLevel simd, const uint8_t* in, uint64_t count);
// Writes each of `count` indices of 16 bits at `in` (any alignment), less `base` (at most the
// least of them), into `out`.
void widenIndices(SimdLevel simd, const uint8_t* in, uint64_t count, uint32_t base, uint32_t* out);

}  // namespace d3d9
