// The game's pad devices over SDL2's game controllers, with virtual pads attached by the test:
// the calibration of the axes, the values of stick, trigger, d-pad and button assignments by
// the rules of the input devices, and each slot reading the pad bound to it.

#include "host/input/ombInputDevice.h"
#include "platform/input/sdl/SdlInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class SdlPadDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = (dinput::registerSdlInputBackend(), true);
    (void)registered;
    unsetenv("GAME_INPUT_SCRIPT");
    setenv("GAME_INPUT", "sdl", 1);
    ombInputReleaseDirectInput();
    ASSERT_NE(ombInputDirectInput(), nullptr) << SDL_GetError();
  }
  void TearDown() override {
    for (OMB_INPUT_DEVICE* device : devices_) ombInputDestroyDevice(device);
    for (SDL_Joystick* joystick : opened_) SDL_JoystickClose(joystick);
    // Device indexes close up as pads go: the last attached goes first.
    for (auto index = virtuals_.rbegin(); index != virtuals_.rend(); ++index) {
      SDL_JoystickDetachVirtual(*index);
    }
    ombInputReleaseDirectInput();
    unsetenv("GAME_INPUT");
  }
  // A virtual game controller with both sticks, both triggers, 11 buttons and the d-pad.
  SDL_Joystick* attach() {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    virtuals_.push_back(index);
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    EXPECT_NE(joystick, nullptr) << SDL_GetError();
    opened_.push_back(joystick);
    // A virtual trigger's raw axis spans the whole range: its minimum is the trigger let go.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    return joystick;
  }
  OMB_INPUT_DEVICE* create(const ConfigInputSettings& settings, uint32_t slot) {
    OMB_INPUT_DEVICE* device = ombInputCreatePad(&window_, &settings, slot);
    if (device != nullptr) devices_.push_back(device);
    return device;
  }

  int window_ = 0;
  std::vector<int> virtuals_;
  std::vector<SDL_Joystick*> opened_;
  std::vector<OMB_INPUT_DEVICE*> devices_;
};

TEST_F(SdlPadDeviceTest, EachSlotReadsItsOwnPadByTheAssignmentRules) {
  SDL_Joystick* first = attach();
  SDL_Joystick* second = attach();
  const std::vector<dinput::DIDEVICEINSTANCE> pads =
      ombInputDirectInput()->EnumDevices(dinput::DI8DEVCLASS_GAMECTRL);
  ASSERT_EQ(pads.size(), 2u);

  // Both slots get one assignment; slot 0 the first pad, slot 1 the second.
  // Codes: 1-12 axis directions (X-, X+, Y-, Y+, Z-, Z+, Rx-, Rx+, Ry-, Ry+, ...), 13-16 the
  // d-pad's up, down, left, right, 29 on the buttons.
  const uint32_t codes[] = {3, 4, 1, 2, 29, 30, 7, 10, 13, 16, 14};
  const uint32_t analog[] = {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  ConfigInputSettings settings{};
  for (uint32_t slot = 0; slot < 2; ++slot) {
    settings.padValid[slot] = 1;
    static_assert(sizeof settings.padInstance[slot] == sizeof pads[slot].guidInstance);
    std::memcpy(settings.padInstance[slot], &pads[slot].guidInstance,
                sizeof settings.padInstance[slot]);
    for (uint32_t b = 0; b < std::size(codes); ++b) {
      settings.padButtons[slot][b] = codes[b];
      settings.padButtonFlags[slot][b] = analog[b];
    }
  }
  OMB_INPUT_DEVICE* slot0 = create(settings, 0);
  OMB_INPUT_DEVICE* slot1 = create(settings, 1);
  ASSERT_NE(slot0, nullptr);
  ASSERT_NE(slot1, nullptr);
  EXPECT_EQ(slot1->buttonCount, std::size(codes));
  // Every axis, triggers too, spans -32768 to 32767: centre -0.5, half range 32767.5.
  for (const OMB_INPUT_AXIS_CALIBRATION& axis : slot1->axes) {
    EXPECT_FLOAT_EQ(axis.centre, -0.5f);
    EXPECT_FLOAT_EQ(axis.halfRange, 32767.5f);
  }

  // The second pad: stick fully right and half up, A, the right trigger fully, the d-pad up and
  // right. The first pad: B only, its triggers let go.
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_LEFTX, 32767), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_LEFTY, -16384), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_A, 1), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_DPAD_UP, 1), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_B, 1), 0);
  ombInputPollDevice(slot0);
  ombInputPollDevice(slot1);

  // Up, analog: f = (-16384 + 0.5) / 32767.5 = -0.4999924, (f + 0.2) x -1.4285715 = 0.4285606.
  // The right trigger: f = 1, past 0.9: 1. The left trigger let go leans nowhere: 0.
  const float second_expected[] = {0.4285606f, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0};
  const float first_expected[] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  for (uint32_t b = 0; b < std::size(codes); ++b) {
    SCOPED_TRACE(b);
    EXPECT_NEAR(ombInputGetButtonValue(slot1, b), second_expected[b], 1e-5f);
    EXPECT_EQ(ombInputGetButtonValue(slot0, b), first_expected[b]);
  }
  EXPECT_EQ(ombInputGetButtonFlag(slot1, 0), 1);
  EXPECT_EQ(ombInputGetButtonFlag(slot1, 1), 0);

  // Unplugged, the pad's reads fail and its values fall to 0 for the frame.
  ASSERT_EQ(SDL_JoystickDetachVirtual(1), 0);
  virtuals_.pop_back();
  ombInputPollDevice(slot1);
  for (uint32_t b = 0; b < std::size(codes); ++b) EXPECT_EQ(ombInputGetButtonValue(slot1, b), 0);
}

}  // namespace
