#include "foundation/math/LQuat.h"
#include "model/anim/L3DPoseCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

// The pose matrix skips the zeros and ones of its translations and scaling; it must keep the
// bits of the three full products it stands for, signed zeros, overflow and NaN included. Both
// short forms are held to that: the one this processor runs (SSE on x86) and the portable one.

namespace {

// The composition as the full products compute it.
void referenceCompose(const LMat& base, const float scale[3], const LMat& rotation,
                      const float position[3], LMat& out) {
  LMat s, p;
  s.SetScaling(scale[0], scale[1], scale[2]);
  p.SetTranslation(position[0], position[1], position[2]);
  LMat::Mul(base, s, out);
  LMat::Mul(out, rotation, out);
  LMat::Mul(out, p, out);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Mostly ordinary values, and often the ones that decide a zero's sign or spoil a product:
// zeros of both signs, tiny and huge magnitudes, infinities, NaN.
float pick(std::mt19937& random) {
  // clang-format off
  static const float specials[] = {0.0f,   -0.0f,  1.0f,  -1.0f, 1e-40f, -1e-40f, 3e38f,
                                   -3e38f, 1e20f,  kInf,  -kInf, kNaN,   0.5f,    -2.0f};
  // clang-format on
  const uint32_t r = random();
  if (r % 4 == 0) return specials[(r >> 8) % (sizeof specials / sizeof specials[0])];
  std::uniform_real_distribution<float> d(-4.0f, 4.0f);
  return d(random);
}

bool sameBits(const LMat& a, const LMat& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

using ComposeFunction = void (*)(const LMat&, const float[3], const LMat&, const float[3], LMat&);
struct Compose {
  const char* name;
  ComposeFunction compose;
};
const Compose kComposes[] = {{"l3dComposePoseMatrix", &l3dComposePoseMatrix},
                             {"l3dComposePoseMatrixScalar", &l3dComposePoseMatrixScalar}};

}  // namespace

TEST(PoseMatrix, ComposesWithTheBitsOfTheFullProducts) {
  for (const Compose& f : kComposes) {
    SCOPED_TRACE(f.name);
    std::mt19937 random(7);
    int reported = 0;
    for (int i = 0; i < 300000; ++i) {
      LMat base;
      base.SetIdentity();
      // The base of a motion translates by -pivot (so a zero pivot gives -0); now and then one
      // that is not a translation, which takes the full products.
      for (int k = 0; k < 3; ++k) base.m[3][k] = pick(random);
      if (i % 50 == 0) base.m[i % 3][(i / 3) % 4] = pick(random);
      // Unit rotations mostly, with zero components; sometimes anything at all.
      LQuat q{pick(random), pick(random), pick(random), pick(random)};
      if (i % 3 != 0) {
        const float axes[][4] = {{0, 0, 0, 1},
                                 {0, 1, 0, 0},
                                 {0, 0.6f, 0, 0.8f},
                                 {-0.0f, 0.6f, -0.0f, -0.8f},
                                 {0.5f, 0.5f, -0.5f, 0.5f}};
        const float* a = axes[static_cast<uint32_t>(random()) % 5];
        q = {a[0], a[1], a[2], a[3]};
      }
      LMat rotation;
      quatToMatrix(rotation, q);
      const float scale[3] = {pick(random), pick(random), pick(random)};
      const float position[3] = {pick(random), pick(random), pick(random)};
      LMat got, want;
      f.compose(base, scale, rotation, position, got);
      referenceCompose(base, scale, rotation, position, want);
      if (!sameBits(got, want) && reported++ < 5) {
        ADD_FAILURE() << "case " << i << ": scale " << scale[0] << " " << scale[1] << " "
                      << scale[2] << ", position " << position[0] << " " << position[1] << " "
                      << position[2] << ", quaternion " << q.x << " " << q.y << " " << q.z << " "
                      << q.w;
      }
    }
    EXPECT_EQ(reported, 0);
  }
}

// The cases that decide a zero's sign, one at a time: a -0 scale on the diagonal, a -0 pivot
// times a zero scale, negative zeros from the rotation, and an infinite position or a NaN
// scale, whose products with the zeros make NaN in the full form.
TEST(PoseMatrix, SignedZerosAndNonFiniteValues) {
  struct Case {
    const char* what;
    float pivot[3], scale[3], position[3];
    LQuat q;
  };
  const Case cases[] = {
      {"-0 scale", {0, 0, 0}, {-0.0f, 1, 1}, {0, 0, 0}, {0, 0, 0, 1}},
      {"-0 pivot, zero scale", {-0.0f, 1, 2}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0, 1}},
      {"negative pivot times -0 scale", {-3, 0, 0}, {-0.0f, 2, 2}, {-0.0f, 0, 0}, {0, 1, 0, 0}},
      {"half turn about y", {1, 2, 3}, {1, 1, 1}, {-0.0f, -0.0f, -0.0f}, {0, 1, 0, 0}},
      {"infinite position", {1, 2, 3}, {1, 1, 1}, {kInf, 0, 0}, {0, 0.6f, 0, 0.8f}},
      {"NaN scale", {1, 2, 3}, {kNaN, 1, 1}, {0, 0, 0}, {0, 0.6f, 0, 0.8f}},
      {"overflowing product", {3e38f, 0, 0}, {3e38f, 1, 1}, {0, 0, 0}, {0, 0, 0, 1}},
  };
  for (const Compose& f : kComposes) {
    for (const Case& c : cases) {
      LMat base;
      base.SetTranslation(-c.pivot[0], -c.pivot[1], -c.pivot[2]);
      LMat rotation;
      quatToMatrix(rotation, c.q);
      LMat got, want;
      f.compose(base, c.scale, rotation, c.position, got);
      referenceCompose(base, c.scale, rotation, c.position, want);
      EXPECT_TRUE(sameBits(got, want)) << f.name << ": " << c.what;
    }
  }
}
