/*
 * Implements the input object over SDL2, with one device class serving both the keyboard (built
 * with a null controller) and game controllers (built with an opened SDL_GameController, which it
 * then owns and closes). The factory lists controllers fresh from SDL on every EnumDevices and
 * CreateDevice call, giving each a GUID derived from its SDL joystick GUID, and opens the one
 * whose GUID matches. Controller reads fill a DIJOYSTATE from SDL's axes and buttons, with the
 * d-pad folded into the first point of view. Keyboard reads map SDL scancodes to key codes, or
 * copy the desktop keys while no SDL window has the focus. createSdlDirectInput starts SDL's
 * game-controller subsystem, and the factory's destructor stops it.
 */
#include "platform/input/sdl/SdlInput.h"

#include "platform/input/DesktopKeyboard.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace dinput {
namespace {

// DirectInput key codes of SDL scancodes; 0 where the keyboard has no such key.
uint8_t keyCodeOf(SDL_Scancode scancode) {
  // SDL numbers A to Z contiguously, so the offset from SDL_SCANCODE_A indexes the 26-entry table
  // directly.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    static const uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return kLetters[scancode - SDL_SCANCODE_A];
  }
  // SDL orders the digit row 1 to 9 then 0, and the key codes run the same way: SDL_SCANCODE_0 is
  // 9 past SDL_SCANCODE_1 and gives 0x02 + 9 = 0x0B.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
    return uint8_t(0x02 + (scancode - SDL_SCANCODE_1));
  }
  // F1 to F10 are contiguous in both numberings, with F10 giving 0x3B + 9 = 0x44. F11 and F12 are
  // not contiguous with them, so they are cases of the switch.
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    return uint8_t(0x3B + (scancode - SDL_SCANCODE_F1));
  }
  switch (scancode) {
    case SDL_SCANCODE_ESCAPE:
      return 0x01;
    case SDL_SCANCODE_MINUS:
      return 0x0C;
    case SDL_SCANCODE_EQUALS:
      return 0x0D;
    case SDL_SCANCODE_BACKSPACE:
      return 0x0E;
    case SDL_SCANCODE_TAB:
      return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET:
      return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET:
      return 0x1B;
    case SDL_SCANCODE_RETURN:
      return 0x1C;
    case SDL_SCANCODE_LCTRL:
      return 0x1D;
    case SDL_SCANCODE_SEMICOLON:
      return 0x27;
    case SDL_SCANCODE_APOSTROPHE:
      return 0x28;
    case SDL_SCANCODE_GRAVE:
      return 0x29;
    case SDL_SCANCODE_LSHIFT:
      return 0x2A;
    case SDL_SCANCODE_BACKSLASH:
      return 0x2B;
    case SDL_SCANCODE_COMMA:
      return 0x33;
    case SDL_SCANCODE_PERIOD:
      return 0x34;
    case SDL_SCANCODE_SLASH:
      return 0x35;
    case SDL_SCANCODE_RSHIFT:
      return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY:
      return 0x37;
    case SDL_SCANCODE_LALT:
      return 0x38;
    case SDL_SCANCODE_SPACE:
      return 0x39;
    case SDL_SCANCODE_CAPSLOCK:
      return 0x3A;
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return 0x45;
    case SDL_SCANCODE_SCROLLLOCK:
      return 0x46;
    case SDL_SCANCODE_KP_7:
      return 0x47;
    case SDL_SCANCODE_KP_8:
      return 0x48;
    case SDL_SCANCODE_KP_9:
      return 0x49;
    case SDL_SCANCODE_KP_MINUS:
      return 0x4A;
    case SDL_SCANCODE_KP_4:
      return 0x4B;
    case SDL_SCANCODE_KP_5:
      return 0x4C;
    case SDL_SCANCODE_KP_6:
      return 0x4D;
    case SDL_SCANCODE_KP_PLUS:
      return 0x4E;
    case SDL_SCANCODE_KP_1:
      return 0x4F;
    case SDL_SCANCODE_KP_2:
      return 0x50;
    case SDL_SCANCODE_KP_3:
      return 0x51;
    case SDL_SCANCODE_KP_0:
      return 0x52;
    case SDL_SCANCODE_KP_PERIOD:
      return 0x53;
    case SDL_SCANCODE_F11:
      return 0x57;
    case SDL_SCANCODE_F12:
      return 0x58;
    case SDL_SCANCODE_KP_ENTER:
      return 0x9C;
    case SDL_SCANCODE_RCTRL:
      return 0x9D;
    case SDL_SCANCODE_KP_DIVIDE:
      return 0xB5;
    case SDL_SCANCODE_RALT:
      return 0xB8;
    case SDL_SCANCODE_HOME:
      return 0xC7;
    case SDL_SCANCODE_UP:
      return 0xC8;
    case SDL_SCANCODE_PAGEUP:
      return 0xC9;
    case SDL_SCANCODE_LEFT:
      return 0xCB;
    case SDL_SCANCODE_RIGHT:
      return 0xCD;
    case SDL_SCANCODE_END:
      return 0xCF;
    case SDL_SCANCODE_DOWN:
      return 0xD0;
    case SDL_SCANCODE_PAGEDOWN:
      return 0xD1;
    case SDL_SCANCODE_INSERT:
      return 0xD2;
    case SDL_SCANCODE_DELETE:
      return 0xD3;
    case SDL_SCANCODE_LGUI:
      return 0xDB;
    case SDL_SCANCODE_RGUI:
      return 0xDC;
    // Every other scancode gives 0, which GetDeviceState skips, so such keys never show as
    // pressed.
    default:
      return 0;
  }
}

// Axes of the joystick state: X and Y the left stick, Z and Rz the right stick, Rx and Ry the
// triggers (which SDL reports from 0 up).
constexpr SDL_GameControllerAxis kAxes[6] = {
    // clang-format off
    SDL_CONTROLLER_AXIS_LEFTX,        SDL_CONTROLLER_AXIS_LEFTY,
    SDL_CONTROLLER_AXIS_RIGHTX,       SDL_CONTROLLER_AXIS_TRIGGERLEFT,
    SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_CONTROLLER_AXIS_RIGHTY};
// clang-format on

// The d-pad is the first point of view; the controller's other buttons are the joystick state's
// buttons, in SDL's order, without gaps.
bool isDpad(int button) {
  // Relies on SDL's d-pad buttons being consecutive from DPAD_UP to DPAD_RIGHT.
  return button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
}

uint32_t povOf(SDL_GameController* pad) {
  const bool up = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
  const bool down = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  const bool left = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  const bool right = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  // x and y are each -1, 0 or 1, so pressing opposite directions together cancels them out.
  const int x = int(right) - int(left);
  const int y = int(up) - int(down);
  static const uint32_t kAngles[3][3] = {{22500, 27000, 31500},  // down-left, left, up-left
                                         {18000, 0xFFFFFFFFu, 0},
                                         {13500, 9000, 4500}};
  // Adding 1 turns x and y into indices. Angles are in hundredths of a degree clockwise from up:
  // up with right gives kAngles[2][2] = 4500, and no direction gives the middle entry, 0xFFFFFFFF.
  return kAngles[x + 1][y + 1];
}

// One attached controller: its instance identifier and its SDL instance id.
struct Attached {
  GUID instance;
  SDL_JoystickID id;
  // The SDL controller name widened byte by byte, or "controller" when SDL has none.
  std::u16string name;
};

// Lists every joystick that SDL reports as a game controller, in SDL's index order.
std::vector<Attached> attachedControllers() {
  std::vector<Attached> out;
  std::vector<SDL_JoystickGUID> seen;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!SDL_IsGameController(i)) continue;
    const SDL_JoystickGUID model = SDL_JoystickGetDeviceGUID(i);
    // Counts the controllers of the same model listed before this one, then XORs that count into
    // the GUID's last byte. The first of two identical pads keeps the SDL GUID, and the second has
    // its last byte XORed with 1, so the identities depend on SDL listing the pads in the same
    // order.
    uint8_t occurrence = 0;
    for (const SDL_JoystickGUID& other : seen) {
      occurrence += std::memcmp(&other, &model, sizeof model) == 0 ? 1 : 0;
    }
    seen.push_back(model);
    Attached a{};
    static_assert(sizeof a.instance == sizeof model);
    std::memcpy(static_cast<void*>(&a.instance), &model, sizeof model);
    a.instance.Data4[7] ^= occurrence;
    // Unlike the index, the instance id names this controller for as long as it stays attached;
    // CreateDevice uses it to find the index again.
    a.id = SDL_JoystickGetDeviceInstanceID(i);
    const char* name = SDL_GameControllerNameForIndex(i);
    for (const char* c = name != nullptr ? name : "controller"; *c != '\0'; ++c) {
      a.name.push_back(char16_t(uint8_t(*c)));
    }
    out.push_back(std::move(a));
  }
  return out;
}

class SdlDevice : public IDirectInputDevice8 {
 public:
  // A null pad makes this the keyboard device. For a controller, the d-pad only sets hasDpad_, and
  // every other button SDL maps is appended in SDL's order, up to 32. With the 15 standard
  // buttons, the 11 before the d-pad become state buttons 0 to 10, and a MISC1 after the d-pad
  // becomes 11.
  explicit SdlDevice(SDL_GameController* pad) : pad_(pad) {
    if (pad_ == nullptr) return;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && buttons_.size() < 32; ++b) {
      if (isDpad(b)) {
        hasDpad_ = hasDpad_ || SDL_GameControllerHasButton(pad_, SDL_GameControllerButton(b));
      } else if (SDL_GameControllerHasButton(pad_, SDL_GameControllerButton(b))) {
        buttons_.push_back(SDL_GameControllerButton(b));
      }
    }
  }
  // The device owns the controller that CreateDevice opened.
  ~SdlDevice() override {
    if (pad_ != nullptr) SDL_GameControllerClose(pad_);
  }

  HRESULT SetDataFormat(DataFormat format) override {
    if (acquired_) return DIERR_INVALIDPARAM;
    if (format != (pad_ == nullptr ? DataFormat::Keyboard : DataFormat::Joystick)) {
      return DIERR_INVALIDPARAM;
    }
    format_ = format;
    return DI_OK;
  }
  // Checks the same rules as the scripted device (exactly one of each pair, and a window for
  // foreground) but keeps nothing, since reading does not depend on the level.
  HRESULT SetCooperativeLevel(void* window, uint32_t flags) override {
    if (((flags & DISCL_EXCLUSIVE) != 0) == ((flags & DISCL_NONEXCLUSIVE) != 0) ||
        ((flags & DISCL_FOREGROUND) != 0) == ((flags & DISCL_BACKGROUND) != 0) ||
        ((flags & DISCL_FOREGROUND) != 0 && window == nullptr)) {
      return DIERR_INVALIDPARAM;
    }
    return DI_OK;
  }
  HRESULT Acquire() override {
    if (format_ == DataFormat::None) return DIERR_INVALIDPARAM;
    // A controller unplugged since it was opened cannot be acquired.
    if (pad_ != nullptr && !SDL_GameControllerGetAttached(pad_)) return DIERR_INPUTLOST;
    acquired_ = true;
    return DI_OK;
  }
  HRESULT Unacquire() override {
    acquired_ = false;
    return DI_OK;
  }
  HRESULT Poll() override {
    if (!acquired_) return DIERR_NOTACQUIRED;
    // Only controllers are refreshed here; SDL's keyboard state is kept current by event
    // processing elsewhere.
    if (pad_ != nullptr) SDL_GameControllerUpdate();
    return DI_OK;
  }
  HRESULT GetDeviceState(uint32_t size, void* data) override {
    if (!acquired_) return DIERR_NOTACQUIRED;
    if (data == nullptr) return DIERR_INVALIDPARAM;
    if (pad_ == nullptr) {
      if (size != kKeyboardStateSize) return DIERR_INVALIDPARAM;
      auto* keys = static_cast<uint8_t*>(data);
      // SDL hears the keyboard only through a window of its own that has the focus; while none
      // has it (the settings dialog is up, or another program is in front), the keys are those
      // the desktop toolkit's windows heard. The desktop state is read either way, so that taps
      // from before SDL's window took the focus are not reported later.
      uint8_t desktop[kKeyboardStateSize];
      desktopKeys_.read(desktop);
      if (SDL_GetKeyboardFocus() == nullptr) {
        std::memcpy(keys, desktop, size);
        return DI_OK;
      }
      // Clears the buffer first, since only pressed keys with a code are written. Two scancodes
      // with the same code both just set 0x80.
      std::memset(keys, 0, size);
      int count = 0;
      const uint8_t* state = SDL_GetKeyboardState(&count);
      for (int s = 0; s < count; ++s) {
        const uint8_t code = keyCodeOf(SDL_Scancode(s));
        if (state[s] != 0 && code != 0) keys[code] = 0x80;
      }
      return DI_OK;
    }
    if (size != sizeof(DIJOYSTATE)) return DIERR_INVALIDPARAM;
    // Unplugging mid-session unacquires the device and reports the loss, so the caller must
    // Acquire again, which fails until the controller is back.
    if (!SDL_GameControllerGetAttached(pad_)) {
      acquired_ = false;
      return DIERR_INPUTLOST;
    }
    // Starts zeroed, so state buttons past buttons_ read 0.
    DIJOYSTATE state{};
    int32_t* axes[6] = {&state.lX, &state.lY, &state.lZ, &state.lRx, &state.lRy, &state.lRz};
    // These are SDL's raw values: sticks from -32768 to 32767 and triggers from 0 up, which
    // GetRange's shared range places at its centre when at rest.
    for (int i = 0; i < 6; ++i) *axes[i] = SDL_GameControllerGetAxis(pad_, kAxes[i]);
    for (uint32_t& pov : state.rgdwPOV) pov = 0xFFFFFFFFu;
    // Only the first point of view is used; the other three keep the value for no direction.
    state.rgdwPOV[0] = povOf(pad_);
    for (std::size_t b = 0; b < buttons_.size(); ++b) {
      state.rgbButtons[b] = SDL_GameControllerGetButton(pad_, buttons_[b]) ? 0x80 : 0;
    }
    std::memcpy(data, &state, size);
    return DI_OK;
  }
  HRESULT GetRange(uint32_t offset, DIPROPRANGE* range) override {
    if (pad_ == nullptr || range == nullptr || offset % 4 != 0 || offset / 4 >= 6) {
      return DIERR_UNSUPPORTED;
    }
    // A range is given only for axes SDL maps on this controller, so a pad with only a left stick
    // reports none for lZ.
    if (!SDL_GameControllerHasAxis(pad_, kAxes[offset / 4])) return DIERR_UNSUPPORTED;
    // Sticks and triggers alike: a trigger reads 0 to 32767 and so rests at the centre of the
    // range. Were its range 0 to 32767, the trigger at rest would lean fully towards its
    // minimum: a button bound to that direction would be held all the time, and the pad button
    // window would take that direction the moment the trigger is let go.
    *range = DIPROPRANGE{-32768, 32767};
    return DI_OK;
  }
  HRESULT GetObjects(DIDEVICEOBJECTS* objects) override {
    if (objects == nullptr) return DIERR_INVALIDPARAM;
    if (pad_ == nullptr) return DIERR_UNSUPPORTED;
    *objects = {};
    // Bit i stands for kAxes[i], so a left-stick-only controller gives 0x03.
    for (uint32_t axis = 0; axis < 6; ++axis) {
      if (SDL_GameControllerHasAxis(pad_, kAxes[axis])) objects->axes |= 1u << axis;
    }
    objects->povs = hasDpad_ ? 1 : 0;
    objects->buttons = uint32_t(buttons_.size());
    return DI_OK;
  }
  void Release() override { delete this; }

 private:
  SDL_GameController* pad_;
  std::vector<SDL_GameControllerButton> buttons_;  // the joystick state's buttons
  bool hasDpad_ = false;
  DesktopKeyReader desktopKeys_;  // the keyboard's, while no SDL window has the focus
  DataFormat format_ = DataFormat::None;
  bool acquired_ = false;
};

class SdlDirectInput : public IDirectInput8 {
 public:
  // Balances the SDL_InitSubSystem call in createSdlDirectInput.
  ~SdlDirectInput() override { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }

  HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8** device) override {
    if (device == nullptr) return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (instance == GUID_SysKeyboard) {
      *device = new SdlDevice(nullptr);
      return DI_OK;
    }
    // Lets SDL update its controllers before the list is built.
    SDL_GameControllerUpdate();
    for (const Attached& a : attachedControllers()) {
      if (!(a.instance == instance)) continue;
      // attachedControllers keeps only the instance id, so this loop finds the current index that
      // SDL_GameControllerOpen needs.
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) != a.id) continue;
        SDL_GameController* pad = SDL_GameControllerOpen(i);
        if (pad == nullptr) return DIERR_DEVICENOTREG;
        *device = new SdlDevice(pad);
        return DI_OK;
      }
    }
    return DIERR_DEVICENOTREG;
  }
  // Identifiers come from a fresh list each time, so they match what CreateDevice computes as long
  // as the same controllers are attached in the same order.
  std::vector<DIDEVICEINSTANCE> EnumDevices(uint32_t deviceClass) override {
    std::vector<DIDEVICEINSTANCE> out;
    if (deviceClass == 0 || deviceClass == DI8DEVCLASS_KEYBOARD) {
      out.push_back({GUID_SysKeyboard, DI8DEVCLASS_KEYBOARD, u"Keyboard", u"Keyboard"});
    }
    if (deviceClass == 0 || deviceClass == DI8DEVCLASS_GAMECTRL) {
      SDL_GameControllerUpdate();
      for (const Attached& a : attachedControllers()) {
        out.push_back({a.instance, DI8DEVCLASS_GAMECTRL, a.name, a.name});
      }
    }
    return out;
  }
  void Release() override { delete this; }
};

}  // namespace

IDirectInput8* createSdlDirectInput() {
  // SDL_InitSubSystem returns 0 on success; on failure no object is made and the caller gets null.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return nullptr;
  return new SdlDirectInput;
}

// Passes createSdlDirectInput to registerInputBackend under the name "sdl".
void registerSdlInputBackend() { registerInputBackend("sdl", &createSdlDirectInput); }

}  // namespace dinput
