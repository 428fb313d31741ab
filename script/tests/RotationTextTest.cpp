// The rotation texts of effects and bullet motions: which texts give which numbers, and the
// turn they stand for.

#include "script/RotationText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string show(const char16_t* text) {
  std::string s;
  for (const char16_t* p = text; p != nullptr && *p != 0; ++p) {
    s += *p < 0x80 ? static_cast<char>(*p) : '?';
  }
  return s;
}

TEST(RotationTextTest, NumbersAreReadWhereTheyStartAndTheirTokenIsSkippedWhole) {
  struct Case {
    const char16_t* text;
    LVec3 axis;
    float degrees;
    bool ranged;
    LVec3 axisEnd;
    float degreesRange;
  } cases[] = {
      {u"0 1 0 90", {0, 1, 0}, 90, false, {}, 0},
      {u"  -1.5\t2e1\u3000+3 0.25", {-1.5f, 20, 3}, 0.25f, false, {}, 0},
      {u"0 1", {0, 1, 0}, 0, false, {}, 0},  // missing numbers read 0
      {u"1e 0 0 30", {1, 0, 0}, 30, false, {}, 0},
      // Whatever follows the number in its token goes with it: nothing after it shifts.
      {u"1,5 2 3 4", {1, 2, 3}, 4, false, {}, 0},
      {u"x 1 0 45", {0, 1, 0}, 45, false, {}, 0},
      {u"\"90\" 1 0 45", {0, 1, 0}, 45, false, {}, 0},
      // A word's "= value" part is skipped with the word.
      {u"axis=9 1 0 45", {0, 1, 0}, 45, false, {}, 0},
      // Line ends separate numbers like blanks.
      {u"0 1 0\n90", {0, 1, 0}, 90, false, {}, 0},
      {u"0\r\n1\n0 90\n", {0, 1, 0}, 90, false, {}, 0},
      // The second group: the far end of the axis and the width of the angle's range.
      {u"1 2 3 -30 2 2 5 60", {1, 2, 3}, -30, true, {2, 2, 5}, 60},
      {u"0 1 0 -30 0 1", {0, 1, 0}, -30, true, {0, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    const std::optional<RotationText> r = parseRotationText(c.text);
    ASSERT_TRUE(r.has_value()) << show(c.text);
    EXPECT_EQ(r->axis.x, c.axis.x) << show(c.text);
    EXPECT_EQ(r->axis.y, c.axis.y) << show(c.text);
    EXPECT_EQ(r->axis.z, c.axis.z) << show(c.text);
    EXPECT_EQ(r->degrees, c.degrees) << show(c.text);
    EXPECT_EQ(r->ranged, c.ranged) << show(c.text);
    EXPECT_EQ(r->axisEnd.x, c.axisEnd.x) << show(c.text);
    EXPECT_EQ(r->axisEnd.y, c.axisEnd.y) << show(c.text);
    EXPECT_EQ(r->axisEnd.z, c.axisEnd.z) << show(c.text);
    EXPECT_EQ(r->degreesRange, c.degreesRange) << show(c.text);
  }
}

TEST(RotationTextTest, AnEmptyTextHoldsNoRotation) {
  for (const char16_t* text : {static_cast<const char16_t*>(nullptr), u"", u" \t\u3000", u"\n\r"}) {
    EXPECT_FALSE(parseRotationText(text).has_value()) << show(text);
  }
}

TEST(RotationTextTest, TheTurnIsAboutTheNormalisedAxisByTheWrappedAngle) {
  // (axis * sin(a / 2), cos(a / 2)) with a in [0, 2 pi]; s45 = sin 45 = cos 45.
  constexpr float s45 = 0.70710677f;
  struct Case {
    const char16_t* text;
    LQuat turn;
  } cases[] = {
      {u"0 1 0 90", {0, s45, 0, s45}},
      {u"0 2 0 450", {0, s45, 0, s45}},    // 450 degrees are brought into one turn: 90
      {u"0 1 0 -90", {0, s45, 0, -s45}},   // -90 becomes 270: half of it is 135
      {u"3 0 4 180", {0.6f, 0, 0.8f, 0}},  // axis (3, 0, 4) / 5
      {u"1 0 0 30", {0.25881904f, 0, 0, 0.9659258f}},
      // A rotation about no axis turns nothing, whatever its angle.
      {u"0 0 0 90", {0, 0, 0, 1}},
      {u"0.0000001 0 -0.0000001 90", {0, 0, 0, 1}},
      {u"", {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const LQuat q = rotationTextTurn(c.text);
    EXPECT_NEAR(q.x, c.turn.x, 1e-6f) << show(c.text);
    EXPECT_NEAR(q.y, c.turn.y, 1e-6f) << show(c.text);
    EXPECT_NEAR(q.z, c.turn.z, 1e-6f) << show(c.text);
    EXPECT_NEAR(q.w, c.turn.w, 1e-6f) << show(c.text);
  }
}

}  // namespace
