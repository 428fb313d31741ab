// The SDL2 input backend over SDL's virtual joystick: identities, axes, buttons and the d-pad.

#include "platform/input/sdl/SdlInput.h"

#include "platform/input/DesktopKeyboard.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using namespace dinput;

class SdlInputTest : public testing::Test {
 protected:
  void SetUp() override {
    di_ = createSdlDirectInput();
    ASSERT_NE(di_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    for (int index : virtuals_) SDL_JoystickDetachVirtual(index);
    if (di_ != nullptr) di_->Release();
  }
  // A virtual game controller: 6 axes and 15 buttons, which SDL maps in the order of its
  // controller axes and buttons (the d-pad is buttons 11 to 14).
  int attach(int axes = 6, int buttons = 15) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    virtuals_.push_back(index);
    return index;
  }

  IDirectInput8* di_ = nullptr;
  std::vector<int> virtuals_;
};

TEST_F(SdlInputTest, TwoPadsOfOneModelGetDistinctStableIdentities) {
  attach();
  attach();
  std::vector<DIDEVICEINSTANCE> pads = di_->EnumDevices(DI8DEVCLASS_GAMECTRL);
  ASSERT_EQ(pads.size(), 2u);
  EXPECT_FALSE(pads[0].guidInstance == pads[1].guidInstance);
  // A second enumeration gives the same identities.
  std::vector<DIDEVICEINSTANCE> again = di_->EnumDevices(DI8DEVCLASS_GAMECTRL);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(again[0].guidInstance == pads[0].guidInstance);
  EXPECT_TRUE(again[1].guidInstance == pads[1].guidInstance);
  IDirectInputDevice8* device = nullptr;
  EXPECT_EQ(di_->CreateDevice(GUID{1, 2, 3, {}}, &device), DIERR_DEVICENOTREG);
}

TEST_F(SdlInputTest, ControllerStateReachesTheJoystickState) {
  const int index = attach();
  std::vector<DIDEVICEINSTANCE> pads = di_->EnumDevices(DI8DEVCLASS_GAMECTRL);
  ASSERT_EQ(pads.size(), 1u);
  IDirectInputDevice8* pad = nullptr;
  ASSERT_EQ(di_->CreateDevice(pads[0].guidInstance, &pad), DI_OK);
  int window = 0;
  ASSERT_EQ(pad->SetDataFormat(DataFormat::Joystick), DI_OK);
  ASSERT_EQ(pad->SetCooperativeLevel(&window, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  DIPROPRANGE range;
  ASSERT_EQ(pad->GetRange(DIJOFS_X, &range), DI_OK);
  EXPECT_EQ(range.lMin, -32768);
  EXPECT_EQ(range.lMax, 32767);

  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(joystick, nullptr);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 30000), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1), 0);
  ASSERT_EQ(pad->Acquire(), DI_OK);
  ASSERT_EQ(pad->Poll(), DI_OK);
  DIJOYSTATE state{};
  ASSERT_EQ(pad->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(state.lX, 30000);
  EXPECT_EQ(state.rgbButtons[SDL_CONTROLLER_BUTTON_B], 0x80);
  EXPECT_EQ(state.rgbButtons[SDL_CONTROLLER_BUTTON_A], 0);
  // The d-pad is the first point of view, not buttons.
  EXPECT_EQ(state.rgdwPOV[0], 4500u);
  EXPECT_EQ(state.rgbButtons[SDL_CONTROLLER_BUTTON_DPAD_UP], 0);
  EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);
  pad->Release();
}

// What a pad has: the axes SDL maps, the d-pad as one point of view, the other buttons
// numbered without gaps (a virtual controller's buttons follow SDL's order of controller
// buttons: A, B, X, Y, back, guide, start, the sticks, the shoulders, the d-pad at 11 to 14,
// then misc and four paddles; SDL maps no touchpad button of a virtual controller).
TEST_F(SdlInputTest, ObjectsAreWhatThePadHas) {
  struct Case {
    int axes, buttons;  // of the virtual controller
    uint32_t axisBits, povs, stateButtons;
  };
  const Case cases[] = {
      {6, 15, 0x3F, 1, 11},
      {6, 20, 0x3F, 1, 16},
      // Left stick only (X, Y) and A, B, X, Y: no d-pad, no range for the missing axes.
      {2, 4, 0x03, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.axes << " axes, " << c.buttons << " buttons");
    const int index = attach(c.axes, c.buttons);
    std::vector<DIDEVICEINSTANCE> pads = di_->EnumDevices(DI8DEVCLASS_GAMECTRL);
    ASSERT_EQ(pads.size(), 1u);
    IDirectInputDevice8* pad = nullptr;
    ASSERT_EQ(di_->CreateDevice(pads[0].guidInstance, &pad), DI_OK);
    DIDEVICEOBJECTS objects;
    ASSERT_EQ(pad->GetObjects(&objects), DI_OK);
    EXPECT_EQ(objects.axes, c.axisBits);
    EXPECT_EQ(objects.povs, c.povs);
    EXPECT_EQ(objects.buttons, c.stateButtons);
    DIPROPRANGE range;
    EXPECT_EQ(pad->GetRange(DIJOFS_Z, &range), c.axisBits & 4 ? DI_OK : DIERR_UNSUPPORTED);
    pad->Release();
    SDL_JoystickDetachVirtual(index);
    virtuals_.clear();
  }
}

// The triggers (Rx and Ry) rest at the centre of their range, so that a trigger let go leans
// nowhere and a trigger pressed fully reaches the maximum; a button after the d-pad takes the
// next button of the state.
TEST_F(SdlInputTest, TriggersRestAtTheCentreAndButtonsAfterTheDpadCloseUp) {
  const int index = attach(6, 20);
  std::vector<DIDEVICEINSTANCE> pads = di_->EnumDevices(DI8DEVCLASS_GAMECTRL);
  ASSERT_EQ(pads.size(), 1u);
  IDirectInputDevice8* pad = nullptr;
  ASSERT_EQ(di_->CreateDevice(pads[0].guidInstance, &pad), DI_OK);
  ASSERT_EQ(pad->SetDataFormat(DataFormat::Joystick), DI_OK);
  for (uint32_t offset : {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ}) {
    SCOPED_TRACE(offset);
    DIPROPRANGE range;
    ASSERT_EQ(pad->GetRange(offset, &range), DI_OK);
    EXPECT_EQ(range.lMin, -32768);
    EXPECT_EQ(range.lMax, 32767);
  }
  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(joystick, nullptr);
  // A virtual trigger's raw axis spans the whole range: its minimum is the trigger let go.
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_MISC1, 1), 0);
  ASSERT_EQ(pad->Acquire(), DI_OK);
  ASSERT_EQ(pad->Poll(), DI_OK);
  DIJOYSTATE state{};
  ASSERT_EQ(pad->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(state.lRx, 0);  // the left trigger, let go: the centre
  EXPECT_EQ(state.lRy, 32767);
  for (int b = 0; b < 32; ++b) EXPECT_EQ(state.rgbButtons[b], b == 11 ? 0x80 : 0) << b;
  pad->Release();
}

TEST_F(SdlInputTest, WithoutAFocusedWindowTheKeyboardHearsTheDesktopsKeys) {
  // No SDL window has the focus (none exists), as while the settings dialog is up: the keys a
  // person presses in the dialog's windows reach the keyboard device, a quick tap included.
  ASSERT_EQ(SDL_GetKeyboardFocus(), nullptr);
  releaseDesktopKeys();
  IDirectInputDevice8* keyboard = nullptr;
  ASSERT_EQ(di_->CreateDevice(GUID_SysKeyboard, &keyboard), DI_OK);
  ASSERT_EQ(keyboard->SetDataFormat(DataFormat::Keyboard), DI_OK);
  int window = 0;
  ASSERT_EQ(keyboard->SetCooperativeLevel(&window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  uint8_t keys[kKeyboardStateSize];
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
  EXPECT_EQ(keys[0x2F], 0);
  publishDesktopKey(0x2F, true);
  publishDesktopKey(0x2F, false);
  publishDesktopKey(0xCB, true);
  ASSERT_EQ(keyboard->Poll(), DI_OK);
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
  EXPECT_EQ(keys[0x2F], 0x80);
  EXPECT_EQ(keys[0xCB], 0x80);
  EXPECT_EQ(keys[0x2C], 0);
  releaseDesktopKeys();
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
  EXPECT_EQ(keys[0x2F], 0);
  EXPECT_EQ(keys[0xCB], 0);
  keyboard->Release();
}

}  // namespace
