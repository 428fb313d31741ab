// Input devices over scripted DirectInput devices: assignments, axis calibration, point of view.

#include "host/input/ombInputDevice.h"

#include "host/input/tests/InputTestSupport.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using inputtest::ScriptedDevices;

// The calibration makes f equal to the reading / 1000. A reading of 200 sits on the dead-zone edge
// and gives 0, 900 is the last reading that is scaled, 950 is in the full zone, and the
// wrong-direction cases give 0.
TEST(InputAxis, DeadZoneAndFullRangeByDirection) {
  const OMB_INPUT_AXIS_CALIBRATION axis{0.0f, 1000.0f};
  struct Case {
    int32_t reading;
    bool positive;
    float expected;
  } cases[] = {
      // clang-format off
      {100, true, 0.0f},     {200, true, 0.0f},    {500, true, 0.42857146f},
      {900, true, (0.9f - 0.2f) * 1.4285715f},     {950, true, 1.0f},
      {-950, false, 1.0f},   {-500, false, 0.42857146f}, {-100, false, 0.0f},
      {500, false, 0.0f},    {-950, true, 0.0f},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading);
    // The 1e-6 tolerance absorbs float rounding in the scale product.
    EXPECT_NEAR(ombInputAxisValue(c.reading, axis, c.positive), c.expected, 1e-6f);
  }
  // An axis whose range could not be read has no half range and never divides by it.
  EXPECT_EQ(ombInputAxisValue(1000, {0.0f, 0.0f}, true), 0.0f);
}

// Angles are hundredths of a degree. 6800 is the last angle that up still covers, while 6801 gives
// right only; both centred forms, with and without high bits, press nothing.
TEST(InputPov, SectorsOfEachDirection) {
  struct Case {
    uint32_t pov;
    bool up, down, left, right;
  } cases[] = {
      // clang-format off
      {0, true, false, false, false},       {4500, true, false, false, true},
      {9000, false, false, false, true},    {13500, false, true, false, true},
      {18000, false, true, false, false},   {27000, false, false, true, false},
      {31500, true, false, true, false},    {6800, true, false, false, true},
      {6801, false, false, false, true},    {0xFFFFFFFFu, false, false, false, false},
      // clang-format on
      {0x0000FFFFu, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pov);
    EXPECT_EQ(ombInputPovPressed(c.pov, 0), c.up);
    EXPECT_EQ(ombInputPovPressed(c.pov, 1), c.down);
    EXPECT_EQ(ombInputPovPressed(c.pov, 2), c.left);
    EXPECT_EQ(ombInputPovPressed(c.pov, 3), c.right);
  }
}

TEST(InputKeyboard, ButtonCountFollowsTheHighestAssignedKey) {
  // The scripted keyboard holds key 0x1C from poll 0 and releases it at poll 2, which the three
  // expected values follow.
  ScriptedDevices devices("0 key 0x1C 1; 2 key 0x1C 0");
  LogCapture log;
  ConfigInputSettings settings{};
  settings.keyboardType = 2;
  // Only button 3 gets a key, yet the count is 4 because it runs to the highest assigned button.
  settings.keyboardKeys[3] = 0x1C;
  int window = 0;
  OMB_INPUT_DEVICE* keyboard = ombInputCreateKeyboard(&settings, &window);
  ASSERT_NE(keyboard, nullptr);
  EXPECT_EQ(keyboard->buttonCount, 4u);
  EXPECT_EQ(keyboard->type, 2);
  EXPECT_EQ(LogCapture::messages().back().text, u"キーボードの作成に成功しました。");
  const float expected[] = {1.0f, 1.0f, 0.0f};
  for (float value : expected) {
    ombInputPollDevice(keyboard);
    EXPECT_EQ(ombInputGetButtonValue(keyboard, 3), value);
    // Button 0 has no key, so it stays 0 whatever is held.
    EXPECT_EQ(ombInputGetButtonValue(keyboard, 0), 0.0f);
  }
  // A keyboard record never reports flags.
  EXPECT_EQ(ombInputGetButtonFlag(keyboard, 3), 0);
  ombInputDestroyDevice(keyboard);
  // Without a window there is no keyboard.
  EXPECT_EQ(ombInputCreateKeyboard(&settings, nullptr), nullptr);
  EXPECT_EQ(LogCapture::messages().back().text, u"キーボードの作成に失敗しました。");
}

TEST(InputPad, AssignmentsOfEveryKindFromTheSettingsCodes) {
  // Pad 0 holds button 4, sits at 500 on X and reports 4500 on its first point of view; from poll
  // 1 on it is lost.
  ScriptedDevices devices(
      "pad one; 0 pad0 button 4 1; 0 pad0 axis x 500; 0 pad0 pov 0 4500;"
      "1 pad0 lost 1");
  LogCapture log;
  ConfigInputSettings settings = inputtest::padSettings(0);
  settings.padType[0] = 3;
  // 29+4 and 29+5 are pad buttons 4 and 5. 2 is X positive (first analog, then digital) and 1 is X
  // negative. 13, 16 and 14 are the first point of view's up, right and down, and 61 is no
  // assignment.
  const uint32_t codes[] = {29 + 4, 2, 2, 1, 13, 16, 14, 29 + 5, 61};
  const uint32_t flags[] = {0, 1, 0, 0, 0, 0, 0, 0, 0};
  for (uint32_t b = 0; b < std::size(codes); ++b) {
    settings.padButtons[0][b] = codes[b];
    settings.padButtonFlags[0][b] = flags[b];
  }
  int window = 0;
  OMB_INPUT_DEVICE* pad = ombInputCreatePad(&window, &settings, 0);
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(LogCapture::messages().back().text, u"1番目の入力デバイスの作成に成功しました。");
  // Code 61 is no assignment: the count ends at the last valid one.
  EXPECT_EQ(pad->buttonCount, 8u);
  EXPECT_EQ(pad->type, 3);
  // Only button 1 carries the analog flag.
  EXPECT_EQ(ombInputGetButtonFlag(pad, 1), 1);
  ombInputPollDevice(pad);
  // button 4; X+ analog 0.43 and digital 0; X- 0; POV up; POV right; POV down; button 5.
  const float expected[] = {1.0f, 0.42857146f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
  for (uint32_t b = 0; b < 8; ++b) {
    SCOPED_TRACE(b);
    EXPECT_NEAR(ombInputGetButtonValue(pad, b), expected[b], 1e-6f);
  }
  // A lost device reads nothing for the frame.
  ombInputPollDevice(pad);
  for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(ombInputGetButtonValue(pad, b), 0.0f);
  ombInputDestroyDevice(pad);
}

TEST(InputPad, UnreadableRangeGivesZeroAndUnconfiguredSlotsAreLeftOut) {
  // The scripted pad's X range cannot be read, so its calibration keeps a half range of 0 while X
  // reads 1000.
  ScriptedDevices devices("pad one norange x; 0 pad0 axis x 1000");
  LogCapture log;
  ConfigInputSettings settings = inputtest::padSettings(0);
  settings.padButtons[0][0] = 2;  // X+
  settings.padButtonFlags[0][0] = 1;
  int window = 0;
  OMB_INPUT_DEVICE* pad = ombInputCreatePad(&window, &settings, 0);
  ASSERT_NE(pad, nullptr);
  ombInputPollDevice(pad);
  EXPECT_EQ(ombInputGetButtonValue(pad, 0), 0.0f);
  // The zero half range must yield 0 and not a value computed by dividing by it.
  EXPECT_FALSE(std::isnan(ombInputGetButtonValue(pad, 0)));
  ombInputDestroyDevice(pad);

  // Clearing bit 0 of padValid leaves the slot unconfigured.
  settings.padValid[0] = 0;
  EXPECT_EQ(ombInputCreatePad(&window, &settings, 0), nullptr);
  EXPECT_EQ(LogCapture::messages().back().text, u"1番目の入力デバイスの作成に失敗しました。");
  // Index 4 lies beyond the pad slots, yet the log still numbers it as the fifth device.
  EXPECT_EQ(ombInputCreatePad(&window, &settings, 4), nullptr);
  EXPECT_EQ(LogCapture::messages().back().text, u"5番目の入力デバイスの作成に失敗しました。");
  // A configured slot whose pad is not attached.
  ConfigInputSettings other = inputtest::padSettings(1);
  EXPECT_EQ(ombInputCreatePad(&window, &other, 1), nullptr);
}

}  // namespace
