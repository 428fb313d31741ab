// The clip codes of positions: the SSE2 loop against the scalar one over positions with zeros of
// both signs, infinities, NaN and numbers near the float range, for the planes the pipeline uses
// and for planes with coefficients of every sign; and a few codes worked out by hand.

#include "platform/d3d9/raster/Clipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace d3d9 {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The planes of clip space as the pipeline sets them (guard band 1.5), and four screen planes.
const std::vector<ClipPlane> kClipSpace = {
    {0, 0, 1, 0, 0},    {0, 0, -1, 1, 0},    {0, 0, 0, 1, -1e-6f}, {-1, 0, 0, 1.5f, 0},
    {1, 0, 0, 1.5f, 0}, {0, -1, 0, 1.5f, 0}, {0, 1, 0, 1.5f, 0}};
const std::vector<ClipPlane> kScreen = {
    {1, 0, 0, 0, 100}, {-1, 0, 0, 0, 100}, {0, 1, 0, 0, 100}, {0, -1, 0, 0, 100}};
const std::vector<ClipPlane> kMixed = {{0.3f, -2.0f, 1e-3f, 7.0f, -0.25f},
                                       {-1e20f, 1e20f, 0.5f, -0.5f, 1.0f},
                                       {0, 0, 0, 0, 0},
                                       {0, 0, 0, 0, -1e-30f},
                                       {1, 1, 1, 1, 1},
                                       {-0.0f, 0.0f, -1.0f, 0.0f, 0.0f}};

std::vector<float> positions() {
  const float values[] = {0.0f,  -0.0f,  1.0f,  -1.0f, 0.5f,  1.5f, -1.5f,  1e-6f,
                          1e30f, -1e30f, 3e38f, kInf,  -kInf, kNaN, 1e-40f, 2.0f};
  std::vector<float> out;
  // Each value in each coordinate, the others ordinary, and then mixes of the values.
  for (int k = 0; k < 4; ++k) {
    for (float v : values) {
      float p[4] = {0.25f, -0.5f, 0.5f, 1.0f};
      p[k] = v;
      out.insert(out.end(), p, p + 4);
    }
  }
  const size_t n = std::size(values);
  for (size_t i = 0; i < n * n; ++i) {
    out.insert(out.end(),
               {values[i % n], values[(i * 7) % n], values[(i / n) % n], values[(i * 3 + 1) % n]});
  }
  return out;
}

TEST(D3dClipper, Sse2CodesAreTheScalarCodes) {
  if (bestSimdLevel() != SimdLevel::Sse2) GTEST_SKIP() << "no SSE2 on this processor";
  const std::vector<float> p = positions();
  const uint32_t count = uint32_t(p.size() / 4);
  for (const auto* planes : {&kClipSpace, &kScreen, &kMixed}) {
    // Every count of planes from one up, so that the lanes past the last plane show.
    for (uint32_t used = 1; used <= planes->size(); ++used) {
      std::vector<uint8_t> scalar(count), wide(count);
      outcodes(SimdLevel::Scalar, p.data(), 4, count, planes->data(), used, scalar.data());
      outcodes(SimdLevel::Sse2, p.data(), 4, count, planes->data(), used, wide.data());
      for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(scalar[i], wide[i])
            << "position " << i << " (" << p[4 * i] << ", " << p[4 * i + 1] << ", " << p[4 * i + 2]
            << ", " << p[4 * i + 3] << "), " << used << " planes";
      }
    }
  }
}

TEST(D3dClipper, CodesByHand) {
  struct Case {
    const char* name;
    float position[4];
    uint8_t code;
  };
  const Case cases[] = {
      {"inside", {0, 0, 0.5f, 1}, 0},
      {"right of the band", {2, 0, 0.5f, 1}, 1 << 3},
      {"below and behind", {0, -2, -0.5f, 1}, 1 << 0 | 1 << 6},
      {"beyond the far plane", {0, 0, 2, 1}, 1 << 1},
      {"w at zero", {0, 0, 0, 0}, 1 << 2},
      {"on the near plane", {0, 0, -0.0f, 1}, 0},
      // A NaN spreads through every plane's sum, zero coefficients included.
      {"not a number", {kNaN, 0, 0.5f, 1}, 0x7F},
      // Zero times infinity is NaN as well: only the plane x + 1.5 w >= 0 keeps x = infinity.
      {"infinite", {kInf, 0, 0.5f, 1}, 0x7F & ~(1 << 4)},
  };
  for (SimdLevel simd : {SimdLevel::Scalar, bestSimdLevel()}) {
    for (const Case& c : cases) {
      uint8_t code = 0xFF;
      outcodes(simd, c.position, 4, 1, kClipSpace.data(), uint32_t(kClipSpace.size()), &code);
      EXPECT_EQ(code, c.code) << c.name;
    }
  }
}

}  // namespace
}  // namespace d3d9
