/*
 * Checks the row converter and the nearest-neighbour stepper against the reference model in the
 * test support. Steps drives DimgNearestStep and records the source index it gives for each
 * destination position; those indices are compared with hand-worked tables and with
 * RefStretchIndex. DimgConvertRows and DimgStretchRow run for every kind pair from ForEachPair,
 * with the pair fixed as template arguments. The whole destination buffer is compared, so writes
 * outside the expected pixels also fail. The fixture builds the YCbCr tables before each test.
 */
#include "image/RowConvert.h"

#include "image/NearestStep.h"
#include "image/tests/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using imgtest::RowOrder;
using imgtest::TestImage;

// Reads Index before each Advance, so the first entry is the start position and exactly d indices
// come back; d of 0 gives an empty vector.
std::vector<uint32_t> Steps(uint32_t s, uint32_t d) {
  std::vector<uint32_t> out;
  DimgNearestStep step(s, d);
  for (uint32_t i = 0; i < d; ++i) {
    out.push_back(step.Index());
    step.Advance();
  }
  return out;
}

struct StepCase {
  uint32_t s, d;
  std::vector<uint32_t> indices;
};

// Each row lists the source index for every destination position. For 2 to 4 the exact positions
// 0, 0.5, 1, 1.5 round halves down to 0, 0, 1, 1. For 2 to 6 the last position, 1.67, is held at S
// - 1 = 1.
TEST(NearestStep, WorkedTables) {
  const StepCase cases[] = {
      {2, 6, {0, 0, 1, 1, 1, 1}},
      {2, 3, {0, 1, 1}},
      {3, 4, {0, 1, 1, 2}},
      {7, 9, {0, 1, 2, 2, 3, 4, 5, 5, 6}},
      {4, 2, {0, 2}},
      {4, 3, {0, 1, 3}},
      {5, 3, {0, 2, 3}},
      {10, 4, {0, 2, 5, 7}},
      {3, 1, {0}},
      {2, 4, {0, 0, 1, 1}},
      {3, 2, {0, 1}},
      {5, 2, {0, 2}},
      {3, 5, {0, 1, 1, 2, 2}},
      {1, 3, {0, 0, 0}},
      {6, 12, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
      {10, 15, {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7, 8, 9, 9}},
  };
  for (const StepCase& c : cases) {
    EXPECT_EQ(Steps(c.s, c.d), c.indices) << c.s << " -> " << c.d;
  }
  // For 640 to 480 each step is 4/3 of a source pixel: 0, 1.33, 2.67, 4, 5.33, 6.67, 8, 9.33 round
  // to 0, 1, 3, 4, 5, 7, 8, 9; only the first eight are checked.
  const std::vector<uint32_t> begin640 = {0, 1, 3, 4, 5, 7, 8, 9};
  const auto all640 = Steps(640, 480);
  EXPECT_EQ(std::vector<uint32_t>(all640.begin(), all640.begin() + 8), begin640);
}

// d·S/D rounded to nearest with halves down, never past S - 1, for every small pair of lengths.
TEST(NearestStep, MatchesClosedForm) {
  for (uint32_t s = 1; s <= 40; ++s) {
    for (uint32_t d = 1; d <= 40; ++d) {
      const auto got = Steps(s, d);
      for (uint32_t i = 0; i < d; ++i) {
        ASSERT_EQ(got[i], imgtest::RefStretchIndex(s, d, i)) << s << " -> " << d << " at " << i;
      }
    }
  }
}

class RowConvert : public ::testing::Test {
 protected:
  // Runs before each test, so conversions that go through the YCbCr tables find them built
  // whatever order the tests run in.
  void SetUp() override { imgtest::EnsureYCbCrTables(); }
};

// Every pair, every combination of row orders: a random 5 x 3 source converted into a
// destination whose pixels and padding start out random/poisoned. The reference model gives
// each pixel; everything else of the destination buffer must be as it was.
TEST_F(RowConvert, AllPairsMatchReferenceModel) {
  std::mt19937 rng(11);
  const RowOrder orders[] = {RowOrder::TopDown, RowOrder::BottomUp};
  imgtest::ForEachPair([&](auto dk, auto sk) {
    // Calling the tags in a constant expression lets the kind pair become template arguments of
    // DimgConvertRows.
    constexpr uint32_t D = dk(), S = sk();
    for (RowOrder dOrder : orders) {
      for (RowOrder sOrder : orders) {
        TestImage src(S, 5, 3, 3, sOrder);
        TestImage dst(D, 5, 3, 5, dOrder);
        ASSERT_TRUE(src.created && dst.created);
        src.FillPixels(rng);
        dst.FillPixels(rng);
        // Expected starts as a copy of the whole destination, padding included, and only each
        // pixel's bytes are replaced, so any stray write elsewhere shows as a mismatch.
        std::vector<uint8_t> expected = dst.Memory();
        for (uint32_t y = 0; y < 3; ++y) {
          for (uint32_t x = 0; x < 5; ++x) {
            imgtest::RefConvert(D, S, src.Pixel(x, y), expected.data() + dst.Offset(x, y));
          }
        }
        // The snapshot catches any write into the source buffer.
        const std::vector<uint8_t> srcBefore = src.Memory();
        DimgConvertRows<D, S>(dst.Bits(), *dst.image, src.Bits(), *src.image, 5, 3, 0xEE);
        EXPECT_EQ(dst.Memory(), expected)
            << D << " <- " << S << " orders " << int(dOrder) << int(sOrder);
        EXPECT_EQ(src.Memory(), srcBefore) << D << " <- " << S;
      }
    }
  });
}

TEST_F(RowConvert, ZeroHeightOrWidthWritesNothing) {
  TestImage src(0, 4, 2, 0, RowOrder::TopDown);
  TestImage dst(0, 4, 2, 0, RowOrder::BottomUp);
  std::mt19937 rng(3);
  src.FillPixels(rng);
  const auto before = dst.Memory();
  // Height 0, then width 0, then width 0 with the same kind on both sides. The destination has
  // real rows, so only the zero length keeps these calls from writing.
  DimgConvertRows<2, 0>(dst.Bits(), *dst.image, src.Bits(), *src.image, 4, 0, 0);
  DimgConvertRows<2, 0>(dst.Bits(), *dst.image, src.Bits(), *src.image, 0, 2, 0);
  DimgConvertRows<0, 0>(dst.Bits(), *dst.image, src.Bits(), *src.image, 0, 2, 0);
  EXPECT_EQ(dst.Memory(), before);
}

// Every pair: a row stretched up and down against the reference model and the closed-form
// stepping; the bytes after the last written pixel stay poisoned.
TEST_F(RowConvert, StretchRowAllPairs) {
  std::mt19937 rng(5);
  struct Lengths {
    uint32_t s, d;
  };
  // Covers stretching up, shrinking, one source pixel repeated, and equal lengths.
  const Lengths lengths[] = {{2, 6}, {7, 3}, {3, 5}, {1, 4}, {4, 4}};
  imgtest::ForEachPair([&](auto dk, auto sk) {
    constexpr uint32_t D = dk(), S = sk();
    for (const Lengths& l : lengths) {
      TestImage src(S, l.s, 1, 0, RowOrder::TopDown);
      TestImage dst(D, l.d, 1, 6, RowOrder::TopDown);
      src.FillPixels(rng);
      dst.FillPixels(rng);
      // Same scheme on one row: each destination pixel comes from the source pixel RefStretchIndex
      // picks, and the row's trailing bytes keep their random values.
      std::vector<uint8_t> expected = dst.Memory();
      for (uint32_t x = 0; x < l.d; ++x) {
        imgtest::RefConvert(D, S, src.Pixel(imgtest::RefStretchIndex(l.s, l.d, x), 0),
                            expected.data() + dst.Offset(x, 0));
      }
      DimgStretchRow<D, S>(dst.Bits(), src.Bits(), l.s, l.d, 0x11);
      EXPECT_EQ(dst.Memory(), expected) << D << " <- " << S << ", " << l.s << " -> " << l.d;
    }
  });
}

TEST_F(RowConvert, StretchRowWithAnEmptySideWritesNothing) {
  TestImage src(7, 3, 1, 0, RowOrder::TopDown);
  TestImage dst(7, 3, 1, 0, RowOrder::TopDown);
  const auto before = dst.Memory();
  // First a destination length of 0, then a source length of 0.
  DimgStretchRow<7, 7>(dst.Bits(), src.Bits(), 3, 0, 0);
  DimgStretchRow<7, 7>(dst.Bits(), src.Bits(), 0, 3, 0);
  EXPECT_EQ(dst.Memory(), before);
}

}  // namespace
