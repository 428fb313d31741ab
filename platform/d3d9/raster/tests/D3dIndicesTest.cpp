// 16-bit indices, their least and greatest and their widening less the least: the SSE2 loops
// against the plain ones and against std::minmax_element and a subtraction in 32 bits, over
// lengths around their groups of eight and steps of four groups (with a last group that overlaps
// the one before), extremes at every place (in a group or in the tail),
// values either side of 0x8000 (where signed and unsigned comparisons part) and input at an odd
// address.

#include "platform/d3d9/raster/Indices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace d3d9 {
namespace {

void expectBothLoops(const std::vector<uint16_t>& indices) {
  // One byte in, so that the indices sit at an odd address.
  std::vector<uint8_t> bytes(1 + 2 * indices.size());
  std::memcpy(bytes.data() + 1, indices.data(), 2 * indices.size());
  const auto [low, high] = std::minmax_element(indices.begin(), indices.end());
  for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2}) {
    const IndexBounds b = indexBounds(level, bytes.data() + 1, indices.size());
    EXPECT_EQ(b.low, *low) << int(level);
    EXPECT_EQ(b.high, *high) << int(level);
    // Less the least, as a draw numbers its vertices, and less nothing.
    for (const uint32_t base : {uint32_t(*low), 0u}) {
      std::vector<uint32_t> out(indices.size() + 1, 0xDEADBEEFu);
      widenIndices(level, bytes.data() + 1, indices.size(), base, out.data());
      for (size_t i = 0; i < indices.size(); ++i) {
        ASSERT_EQ(out[i], uint32_t(indices[i]) - base) << int(level) << " at " << i;
      }
      EXPECT_EQ(out.back(), 0xDEADBEEFu) << int(level) << ": written past the end";
    }
  }
}

TEST(D3dIndices, WideningAgreesWithThePlainLoop) {
  const uint16_t fills[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
  const uint16_t extremes[][2] = {{0, 0xFFFF}, {0x7FFF, 0x8000}, {0x8000, 0x8001}, {3, 4}};
  for (const size_t length : {1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 40, 41, 47, 48, 63, 72, 73, 79}) {
    SCOPED_TRACE(length);
    for (const uint16_t fill : fills) {
      // Everything the same, then a least and a greatest at each pair of places.
      expectBothLoops(std::vector<uint16_t>(length, fill));
    }
    for (const auto& e : extremes) {
      for (size_t lowAt = 0; lowAt < length; ++lowAt) {
        for (size_t highAt = 0; highAt < length; highAt += 3) {
          if (highAt == lowAt) continue;
          std::vector<uint16_t> v(length);
          // Values between the extremes elsewhere.
          for (size_t i = 0; i < length; ++i) v[i] = uint16_t(e[0] + (e[1] - e[0]) / 2);
          v[lowAt] = e[0];
          v[highAt] = e[1];
          expectBothLoops(v);
        }
      }
    }
  }
}

}  // namespace
}  // namespace d3d9
