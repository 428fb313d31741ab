#pragma once

// Operands for the tests that hold the vector paths to the bits of the plain sums.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

// Floats of wide exponents: one of `specials` now and then (one chance in `outOf` each), else a
// mantissa in [-2, 2) scaled by two to an exponent in [-range, range].
class WideFloats {
 public:
  WideFloats(uint32_t seed, int range, std::initializer_list<float> specials, int outOf)
      : random_(seed), exponent_(-range, range), pick_(0, outOf - 1), specials_(specials) {}

  float operator()() {
    const size_t pick = size_t(pick_(random_));
    if (pick < specials_.size()) return specials_[pick];
    return std::ldexp(mantissa_(random_), exponent_(random_));
  }

 private:
  std::mt19937 random_;
  std::uniform_real_distribution<float> mantissa_{-2.0f, 2.0f};
  std::uniform_int_distribution<int> exponent_;
  std::uniform_int_distribution<int> pick_;
  std::vector<float> specials_;
};

// The same bits, or no number on both sides (whose payloads may differ).
inline testing::AssertionResult SameBits(float got, float expected) {
  if (std::isnan(expected) ? std::isnan(got)
                           : std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(expected)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << got << " (bits " << std::hex << std::bit_cast<uint32_t>(got) << ") against " << expected
         << " (bits " << std::bit_cast<uint32_t>(expected) << ")";
}
