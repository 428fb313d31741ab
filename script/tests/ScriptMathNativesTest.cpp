// The math natives against hand-computed values: degrees, single precision, and the wrapping and
// rounding rules at their edges.

#include "script/ScriptAngle.h"
#include "testsupport/script/ScriptTestSupport.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

using scripttest::ScriptTest;

// Tests the script math natives by evaluating expressions through the ScriptTest fixture and
// comparing them with hand-computed results. Angles are in degrees, results are single precision,
// angle wrapping keeps an exact turn at the upper end and turns infinities into NaN, and rounding
// saturates at the 32-bit integer limits. The case tables tag each failure with its expression,
// and each test then checks the error log.
class ScriptMathNativesTest : public ScriptTest {};

// Each case allows a tolerance of 1e-3, because degree-based trigonometry computed in float lands
// near values such as 0.5 but not always exactly on them.
TEST_F(ScriptMathNativesTest, FloatResults) {
  struct Case {
    const char* expression;
    float expected;
  };
  // Traced wrapping: 720 is two exact turns and lands on 360, while 0 stays 0. -90 plus one turn
  // is 270. -1e10 is -280 past whole turns, and adding 360 gives 80. In the 180 range, 190 minus
  // 360 is -170, -180 stays at the lower end, and 540 lands on the upper end, 180. mathAtan2 takes
  // y first: (1, -1) lies in the second quadrant at 135.
  const Case cases[] = {
      {"mathPow(2, 10)", 1024.0f},
      {"mathPow(9, 0.5)", 3.0f},
      {"mathSqrt(9)", 3.0f},
      {"mathRcp(4)", 0.25f},
      {"mathSin(30)", 0.5f},
      {"mathCos(60)", 0.5f},
      {"mathTan(45)", 1.0f},
      {"mathAsin(0.5)", 30.0f},
      {"mathAcos(0.5)", 60.0f},
      {"mathAtan(1)", 45.0f},
      {"mathAtan2(1, -1)", 135.0f},
      {"mathAtan2(-1, -1)", -135.0f},  // not wrapped
      {"mathGetAbsolute(-2.5)", 2.5f},
      {"mathRoundAngle360(360)", 360.0f},  // an exact turn stays at the upper end
      {"mathRoundAngle360(720)", 360.0f},
      {"mathRoundAngle360(-90)", 270.0f},
      {"mathRoundAngle360(0)", 0.0f},
      {"mathRoundAngle360(1e10)", 280.0f},  // 1e10 = 27777777 turns + 280
      {"mathRoundAngle360(-1e10)", 80.0f},
      {"mathRoundAngle180(190)", -170.0f},
      {"mathRoundAngle180(-180)", -180.0f},
      {"mathRoundAngle180(540)", 180.0f},
      {"mathRoundAngle180(-3e20)", -96.0f},  // the float -300000006012263202816 is -96 past a turn
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(evalFloat(c.expression), c.expected, 1e-3f) << c.expression;
  }
  // The log is checked once after all cases, so an error from any one valid input fails the test.
  EXPECT_TRUE(errors().empty());
}

// At -3e20, one float step is far larger than 360, so adding or subtracting a turn leaves the
// value unchanged. The direct call therefore checks only that the result lies between the bounds
// -180 and 180.
TEST_F(ScriptMathNativesTest, HugeAngleResultsLieInTheirRange) {
  const float wrapped = scriptWrapAngle(-3e20f, -180.0f, 180.0f, 360.0f);
  EXPECT_GE(wrapped, -180.0f);
  EXPECT_LE(wrapped, 180.0f);
  // Infinite angles give NaN instead of stepping forever.
  EXPECT_TRUE(std::isnan(evalFloat("mathRoundAngle360(mathRcp(0))")));
  EXPECT_TRUE(std::isnan(evalFloat("mathRoundAngle180(-mathRcp(0))")));
}

// mathRound rounds halves away from zero (2.5 to 3, -2.5 to -3) and clamps values beyond int32 to
// its limits. It maps NaN, made here from infinity times zero, to 0. The smallest int32 has no
// positive counterpart, so its absolute value comes back unchanged. A string given to
// mathGetAbsolute reads as integer 0.
TEST_F(ScriptMathNativesTest, RoundingAndAbsoluteValuesKeepTheirKinds) {
  struct Case {
    const char* expression;
    SQObjectType type;
    int32_t value;
  };
  const Case cases[] = {
      {"mathRound(2.5)", OT_INTEGER, 3},
      {"mathRound(-2.5)", OT_INTEGER, -3},
      {"mathRound(2.4)", OT_INTEGER, 2},
      {"mathRound(7)", OT_INTEGER, 7},
      {"mathRound(3e9)", OT_INTEGER, std::numeric_limits<int32_t>::max()},
      {"mathRound(-3e9)", OT_INTEGER, std::numeric_limits<int32_t>::min()},
      {"mathRound(mathRcp(0) * 0)", OT_INTEGER, 0},  // NaN
      {"mathGetAbsolute(-3)", OT_INTEGER, 3},
      {"mathGetAbsolute(-2147483647 - 1)", OT_INTEGER, std::numeric_limits<int32_t>::min()},
      {"mathGetAbsolute(\"x\")", OT_INTEGER, 0},
  };
  for (const Case& c : cases) {
    const ScriptObject value = eval(c.expression);
    EXPECT_EQ(value.getType(), c.type) << c.expression;
    EXPECT_EQ(value.toInteger(), c.value) << c.expression;
  }
  // A non-number given to mathRound comes back unchanged, with its type kept.
  EXPECT_EQ(scripttest::u8(eval("mathRound(\"text\")").toString()), "text");
}

// Slot numbers count from the frame base, where slot 1 is `this`. The string given to mathSqrt is
// therefore slot 2, and the null given as mathAtan2's second argument is slot 3.
TEST_F(ScriptMathNativesTest, ANonNumberIsABadFloatArgument) {
  eval("mathSqrt(\"four\")");
  eval("mathAtan2(1, null)");
  EXPECT_EQ(errors(), (std::vector<std::string>{"[] Script Error: get float from stack(2)",
                                                "[] Script Error: get float from stack(3)"}));
}

}  // namespace
