// The random natives' arithmetic on generator words.

#include "host/globals/GlobalNatives.h"
#include "model/math/EngineRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr float kBelowOne = 0.99999994f;  // the largest float below 1

TEST(RandomNatives, UnitValuesStayBelowOne) {
  struct Case {
    uint32_t word;
    float value;
  } cases[] = {
      {0, 0.0f},
      {0x80000000u, 0.5f},
      {0x40000000u, 0.25f},
      // The last word that single precision keeps below 1.
      {0xFFFFFF7Fu, kBelowOne},
      // Words that would round to 1.0.
      {0xFFFFFF80u, kBelowOne},
      {0xFFFFFFFFu, kBelowOne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(randomUnitFloat(c.word), c.value);
    EXPECT_LT(randomUnitFloat(c.word), 1.0f);
  }
  EXPECT_EQ(std::nextafter(1.0f, 0.0f), kBelowOne);
}

// The range native maps one word to min(a, b) + floor(word * (|b - a| + 1) / 2^32), as the
// action engines do; the expected values are that formula worked by hand.
TEST(RandomNatives, RangesScaleTheWordAndIncludeBothEnds) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    uint32_t word;
    int32_t a, b;
    int32_t value;
  } cases[] = {
      {0, 3, 7, 3},
      // Small words stay at the low end: 4 * 5 / 2^32 < 1 (a remainder would give 7).
      {4, 3, 7, 3},
      {5, 3, 7, 3},
      // Half way: 2^31 * 5 / 2^32 = 2.5.
      {0x80000000u, 3, 7, 5},
      {0x80000000u, 7, 3, 5},
      // The top word reaches the high end: (2^32 - 1) * 5 / 2^32 = 4.99...
      {0xFFFFFFFFu, 3, 7, 7},
      {0xFFFFFFFFu, 7, 3, 7},
      {123, 5, 5, 5},
      // Thirds of -1..1: 0x55555555 * 3 = 2^32 - 1, 0x55555556 * 3 = 2^32 + 2.
      {0x55555555u, -1, 1, -1},
      {0x55555556u, -1, 1, 0},
      {0xAAAAAAABu, -1, 1, 1},
      // The whole integer range: a span of 2^32 that 32 bits would wrap to 0.
      {0, kMin, kMax, kMin},
      {0xFFFFFFFFu, kMax, kMin, kMax},
      {0x80000000u, kMin, kMax, 0},
      // A span just above 2^31: 2^31 * (2^31 + 1) / 2^32 = 2^30 + 1/2.
      {0x80000000u, -1, kMax, (1 << 30) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.word << " in " << c.a << ".." << c.b);
    EXPECT_EQ(randomRangeOfWord(c.word, c.a, c.b), c.value);
  }
}

}  // namespace
