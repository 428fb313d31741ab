#include "foundation/math/DetMath.h"
#include "testsupport/Sanitized.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

// The faster paths of DetMath must give the bits of the plain evaluation they replaced, for
// every input: replays recorded before them must play back the same. The plain evaluation is
// kept here as the reference, and the new code is compared with it bit for bit over every
// float of the ranges the animation uses, a dense sweep of the rest and random bit patterns.
// Under the sanitizers each sweep walks every kThin-th of its floats (still every exponent and
// every path), and a kThin-th of the random patterns.

namespace {

constexpr uint32_t kThin = testsupport::exhaustiveStep(61);

namespace reference {

constexpr double kPiOver2 = 0x1.921fb54442d18p+0;
constexpr double kPiOver4 = 0x1.921fb54442d18p-1;

constexpr uint32_t kTwoOverPi[8] = {0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0,
                                    0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561};

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

unsigned __int128 twoOverPiWindow(int first) {
  const int bit = first - 1;
  const int word = bit / 32;
  const int offset = bit % 32;
  unsigned __int128 w = 0;
  for (int i = 0; i < 4; ++i) w = w << 32 | kTwoOverPi[word + i];
  constexpr unsigned __int128 kLow96 = (static_cast<unsigned __int128>(1) << 96) - 1;
  return (w >> (32 - offset)) & kLow96;
}

double reduce(float ax, int* quadrant) {
  const uint32_t bits = bitsOf(ax);
  const int biased = static_cast<int>(bits >> 23);
  const uint64_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
  const int e = biased - 150;
  const int first = e - 1 > 1 ? e - 1 : 1;
  const int shift = first + 95 - e;
  const unsigned __int128 product =
      static_cast<unsigned __int128>(mantissa) * twoOverPiWindow(first);
  const unsigned __int128 one = static_cast<unsigned __int128>(1) << shift;
  int q = static_cast<int>((product >> shift) & 3u);
  __int128 fraction = static_cast<__int128>(product & (one - 1));
  if (fraction >= static_cast<__int128>(one >> 1)) {
    fraction -= static_cast<__int128>(one);
    q = (q + 1) & 3;
  }
  *quadrant = q;
  return std::ldexp(static_cast<double>(fraction), -shift) * kPiOver2;
}

double sinPoly(double r) {
  constexpr double s1 = -1.0 / 6.0, s2 = 1.0 / 120.0, s3 = -1.0 / 5040.0, s4 = 1.0 / 362880.0,
                   s5 = -1.0 / 39916800.0, s6 = 1.0 / 6227020800.0, s7 = -1.0 / 1307674368000.0,
                   s8 = 1.0 / 355687428096000.0;
  const double z = r * r;
  const double p = s1 + z * (s2 + z * (s3 + z * (s4 + z * (s5 + z * (s6 + z * (s7 + z * s8))))));
  return r + r * (z * p);
}

double cosPoly(double r) {
  constexpr double c1 = -1.0 / 2.0, c2 = 1.0 / 24.0, c3 = -1.0 / 720.0, c4 = 1.0 / 40320.0,
                   c5 = -1.0 / 3628800.0, c6 = 1.0 / 479001600.0, c7 = -1.0 / 87178291200.0,
                   c8 = 1.0 / 20922789888000.0;
  const double z = r * r;
  const double p = c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * (c6 + z * (c7 + z * c8))))));
  return 1.0 + z * p;
}

void reduceArgument(float x, double* r, int* q) {
  const float ax = std::fabs(x);
  *r = x;
  *q = 0;
  if (ax > static_cast<float>(kPiOver4)) {
    *r = reduce(ax, q);
    if (x < 0.0f) {
      *r = -*r;
      *q = (4 - *q) & 3;
    }
  }
}

double sinReduced(double r) { return r == 0.0 ? r : sinPoly(r); }

void sinCosDouble(float x, double* s, double* c) {
  double r = 0.0;
  int q = 0;
  reduceArgument(x, &r, &q);
  const double sr = sinReduced(r);
  const double cr = cosPoly(r);
  switch (q) {
    case 0:
      *s = sr;
      *c = cr;
      break;
    case 1:
      *s = cr;
      *c = -sr;
      break;
    case 2:
      *s = -sr;
      *c = -cr;
      break;
    default:
      *s = -cr;
      *c = sr;
      break;
  }
}

float sin(float x) {
  if (!std::isfinite(x)) return std::numeric_limits<float>::quiet_NaN();
  double s = 0.0, c = 0.0;
  sinCosDouble(x, &s, &c);
  return static_cast<float>(s);
}

// sin, cos and tan of x from one evaluation: the sine as sin gives it, the cosine c and the
// tangent s / c of the same evaluation, NaN for all three when x is not finite.
void sinCosTan(float x, float* sine, float* cosine, float* tangent) {
  if (!std::isfinite(x)) {
    *sine = *cosine = *tangent = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  double s = 0.0, c = 0.0;
  sinCosDouble(x, &s, &c);
  *sine = static_cast<float>(s);
  *cosine = static_cast<float>(c);
  *tangent = static_cast<float>(s / c);
}

}  // namespace reference

uint32_t bitsOf(float f) { return reference::bitsOf(f); }

uint64_t bitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

float floatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Counts the inputs whose reduction or function values differ from the reference and reports
// the first few.
struct Mismatches {
  int count = 0;

  void Reduction(float x) {
    if (!std::isfinite(x)) return;
    double r = 0.0, want = 0.0;
    int q = -1, wantQ = 0;
    detmath::reduceQuarterTurns(x, &r, &q);
    reference::reduceArgument(x, &want, &wantQ);
    if ((bitsOf(r) != bitsOf(want) || q != wantQ) && count++ < 5) {
      ADD_FAILURE() << std::hexfloat << "x = " << x << ": r = " << r << ", q = " << q << " (want "
                    << want << ", " << wantQ << ")";
    }
  }

  void Functions(float x) {
    float s = 0.0f, c = 0.0f;
    detmath::sincos(x, &s, &c);
    const float got[4] = {detmath::sin(x), detmath::cos(x), s, c};
    float sine = 0.0f, cosine = 0.0f, tangent = 0.0f;
    reference::sinCosTan(x, &sine, &cosine, &tangent);
    const float want[4] = {sine, cosine, sine, cosine};
    bool same = bitsOf(detmath::tan(x)) == bitsOf(tangent);
    for (int i = 0; i < 4; ++i) same = same && bitsOf(got[i]) == bitsOf(want[i]);
    // Side by side with its negation and a neighbour, and with a value that takes the same path
    // as x or maybe another one.
    const float neighbour = std::nextafter(x, 0.0f);
    const float wantLanes[3] = {sine, reference::sin(-x), reference::sin(neighbour)};
    for (const float other : {x * 0.25f, x * 4.0f}) {
      const float lanes[4] = {x, -x, neighbour, other};
      float sines[4] = {};
      detmath::sin4(lanes, sines);
      for (int i = 0; i < 3; ++i) same = same && bitsOf(sines[i]) == bitsOf(wantLanes[i]);
      same = same && bitsOf(sines[3]) == bitsOf(reference::sin(other));
    }
    if (!same && count++ < 5) {
      ADD_FAILURE() << std::hexfloat << "x = " << x << ": sin " << got[0] << " (want " << want[0]
                    << "), cos " << got[1] << " (want " << want[1] << ")";
    }
  }

  // The floats from lo to hi (bit patterns) in steps of step, both signs.
  void Sweep(uint32_t lo, uint32_t hi, uint32_t step) {
    for (uint64_t bits = lo; bits <= hi; bits += step) {
      const float x = floatOf(static_cast<uint32_t>(bits));
      Reduction(x);
      Reduction(-x);
    }
  }
};

}  // namespace

TEST(DetMathSameBits, ReductionOfEveryFloatUpTo16) {
  // Slerp weights are sines of 0 .. pi, and angles of a few turns are common: every float of
  // pi/4 .. 16 of both signs (below pi/4 nothing is reduced, which the sweep's start checks).
  Mismatches m;
  m.Sweep(bitsOf(0.78f), bitsOf(16.0f), kThin);
  EXPECT_EQ(m.count, 0);
}

TEST(DetMathSameBits, ReductionOfLargeArguments) {
  Mismatches m;
  // Up to 2^26, where the short reduction hands over to the general one, densely around the
  // border and sparsely up to the largest float.
  m.Sweep(bitsOf(16.0f), bitsOf(0x1p26f), 97 * kThin);
  m.Sweep(bitsOf(0x1p26f) - 200000, bitsOf(0x1p26f) + 200000, kThin);
  m.Sweep(bitsOf(0x1p26f), bitsOf(std::numeric_limits<float>::max()), 1013 * kThin);
  // The floats around multiples of pi/2, whose remainders cancel the most bits.
  for (double k = 1.0; k < 1e7; k = k < 1000.0 ? k + 1.0 : k * 1.001) {
    const float nearest = static_cast<float>(std::floor(k) * 0x1.921fb54442d18p+0);
    for (float x : {std::nextafter(nearest, 0.0f), nearest, std::nextafter(nearest, 1e30f)}) {
      m.Reduction(x);
      m.Reduction(-x);
    }
  }
  EXPECT_EQ(m.count, 0);
}

TEST(DetMathSameBits, SineCosineAndTangentOfRandomBitPatterns) {
  // Any bits at all: subnormals, zeros, infinities and NaN included.
  std::mt19937 random(20261212);
  Mismatches m;
  for (uint32_t i = 0; i < 2000000 / kThin; ++i) {
    const float x = floatOf(static_cast<uint32_t>(random()));
    m.Reduction(x);
    m.Functions(x);
  }
  for (float x :
       {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min()}) {
    m.Functions(x);
  }
  // And densely over the slerp range, where sin and cos take either polynomial.
  for (uint32_t bits = bitsOf(0.0001f); bits <= bitsOf(3.1416f); bits += 11 * kThin)
    m.Functions(floatOf(bits));
  EXPECT_EQ(m.count, 0);
}

TEST(DetMathSameBits, ArcCosinesInPairsAreThoseOfOneAtATime) {
  // Every float of 0.85 .. 1, where the series of both is evaluated at once, a sweep of the rest
  // of -1 .. 1 and values outside it, each beside its neighbour and beside a value that takes
  // the one-at-a-time path.
  int mismatches = 0;
  // The pair (a, b) against the one-at-a-time values wantA and wantB (each worked out once for
  // the pairs it is in).
  const auto checkWith = [&](float a, float b, float wantA, float wantB) {
    const float x[2] = {a, b};
    const float want[2] = {wantA, wantB};
    float got[2];
    detmath::acos2(x, got);
    for (int i = 0; i < 2; ++i) {
      if (bitsOf(got[i]) != bitsOf(want[i]) && mismatches++ < 5) {
        ADD_FAILURE() << std::hexfloat << "acos of " << x[i] << " beside " << x[1 - i] << ": "
                      << got[i] << " (want " << want[i] << ")";
      }
    }
  };
  const auto check = [&](float a, float b) { checkWith(a, b, detmath::acos(a), detmath::acos(b)); };
  const float half = detmath::acos(0.5f);
  for (uint32_t bits = bitsOf(0.85f); bits <= bitsOf(1.0f); bits += kThin) {
    const float x = floatOf(bits);
    const float below = std::nextafter(x, 0.0f);
    const float wantX = detmath::acos(x);
    checkWith(x, below, wantX, detmath::acos(below));
    checkWith(0.5f, x, half, wantX);
  }
  for (uint32_t bits = 0; bits <= bitsOf(1.0f); bits += 101 * kThin) {
    check(floatOf(bits), 0.99f);
    check(-floatOf(bits), floatOf(bits));
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const float x :
       {0.0f, -0.0f, 1.0f, -1.0f, std::nextafter(1.0f, 2.0f), 2.0f, nan,
        std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()}) {
    check(x, 0.95f);
    check(0.95f, x);
  }
  EXPECT_EQ(mismatches, 0);
}
