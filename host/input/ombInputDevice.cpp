/*
 * Turns the input settings into polled device records for the keyboard and the pads. The two
 * constructors open a DirectInput device on the window. They copy the key codes or decode the
 * pad's assignment codes, and for pads they read each axis's range into a centre and a half range.
 * ombInputPollDevice reads the device state once per call and writes one value between 0 and 1 per
 * button, which the getters and the InputSource callbacks hand out. Both constructors draw on one
 * DirectInput object made on first use and kept until ombInputReleaseDirectInput, and records from
 * newRecord go back through ombInputDestroyDevice.
 */
#include "host/input/ombInputDevice.h"

#include "foundation/omb/ombLog.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A reference to a function-local static, so ombInputDirectInput and ombInputReleaseDirectInput
// both read and reset the same pointer.
dinput::IDirectInput8*& directInput() {
  static dinput::IDirectInput8* object = nullptr;
  return object;
}

// Set once creation has been tried, so a null result is not retried on every call until the object
// is released.
bool madeDirectInput = false;

constexpr float kDeadZone = 0.2f;
constexpr float kFull = 0.9f;
constexpr float kScale = 1.4285715f;
// Only the low 16 bits of a point-of-view reading are compared with this.
constexpr uint32_t kPovCentred = 0xFFFF;

// Assignment codes of the settings: 1-12 axis directions, 13-28 point-of-view directions,
// 29-60 pad buttons.
OMB_INPUT_ASSIGN decodeAssignment(uint32_t code, uint32_t flags) {
  // Code 33 gives button 4; the flags pass through unchanged.
  if (code >= 29 && code <= 60) return {OMB_INPUT_BUTTON, int32_t(code - 29), int32_t(flags)};
  if (code >= 1 && code <= 12) return {OMB_INPUT_AXIS, int32_t(code - 1), int32_t(flags)};
  if (code >= 13 && code <= 28) return {OMB_INPUT_POV, int32_t(code - 13), int32_t(flags)};
  // Codes outside 1-60, 0 included, decode as no assignment, and the pad constructor leaves them
  // out of its button count.
  return {OMB_INPUT_NONE, 0, 0};
}

// The settings keep a pad's instance identifier as four 32-bit words; the static_assert checks
// that they cover the GUID byte for byte before the copy.
dinput::GUID padInstance(const uint32_t (&words)[4]) {
  dinput::GUID guid;
  static_assert(sizeof guid == sizeof words);
  std::memcpy(&guid, words, sizeof guid);
  return guid;
}

// Zero-filled, so both device pointers are null and buttonCount is 0. Every axis calibration gets
// a half range of 0, which ombInputAxisValue treats as an unknown range.
OMB_INPUT_DEVICE* newRecord() {
  auto* device = new OMB_INPUT_DEVICE;
  std::memset(device, 0, sizeof *device);
  return device;
}

// axis is 0-5, in the order of the six axis fields; callers pass direction / 2 with direction
// below 12.
int32_t axisReading(const dinput::DIJOYSTATE& state, uint32_t axis) {
  const int32_t axes[6] = {state.lX, state.lY, state.lZ, state.lRx, state.lRy, state.lRz};
  return axes[axis];
}

}  // namespace

// Creation is tried only once; later calls return the same pointer, null included, until
// ombInputReleaseDirectInput clears the flag.
dinput::IDirectInput8* ombInputDirectInput() {
  if (!madeDirectInput) {
    madeDirectInput = true;
    directInput() = dinput::createDirectInput();
  }
  return directInput();
}

// Releases nothing for a null object, but still clears the flag so the next ombInputDirectInput
// call creates again.
void ombInputReleaseDirectInput() {
  if (directInput() != nullptr) directInput()->Release();
  directInput() = nullptr;
  madeDirectInput = false;
}

// window and settings must both be non-null; otherwise no DirectInput object is asked for and the
// call fails as a failed creation would.
OMB_INPUT_DEVICE* ombInputCreateKeyboard(const ConfigInputSettings* settings, void* window) {
  dinput::IDirectInput8* di =
      window != nullptr && settings != nullptr ? ombInputDirectInput() : nullptr;
  dinput::IDirectInputDevice8* keyboard = nullptr;
  // Creation, data format and cooperative level are tried in this order and stop at the first
  // failure. The keyboard is opened non-exclusive and read only while the window is in the
  // foreground.
  if (di == nullptr || dinput::failed(di->CreateDevice(dinput::GUID_SysKeyboard, &keyboard)) ||
      dinput::failed(keyboard->SetDataFormat(dinput::DataFormat::Keyboard)) ||
      dinput::failed(keyboard->SetCooperativeLevel(
          window, dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_FOREGROUND))) {
    // A device created before a later step failed is released here before returning null.
    if (keyboard != nullptr) keyboard->Release();
    ombLogPrintf(OMB_LOG_INFORMATION, u"キーボードの作成に失敗しました。");
    return nullptr;
  }
  OMB_INPUT_DEVICE* device = newRecord();
  device->keyboard = keyboard;
  device->type = int32_t(settings->keyboardType);
  for (uint32_t b = 0; b < OMB_INPUT_BUTTONS; ++b) {
    device->keys[b] = int32_t(settings->keyboardKeys[b]);
    // buttonCount is one past the highest button with a key, so gaps below it still count; keys
    // {0, 0, 0, 0x1C} give 4.
    if (settings->keyboardKeys[b] != 0) device->buttonCount = b + 1;
  }
  ombLogPrintf(OMB_LOG_INFORMATION, u"キーボードの作成に成功しました。");
  return device;
}

OMB_INPUT_DEVICE* ombInputCreatePad(void* window, const ConfigInputSettings* settings,
                                    uint32_t index) {
  // Bit 0 of padValid marks a configured slot. An index of CONFIG_PAD_SLOTS or above fails before
  // any settings array is read.
  const bool usable = window != nullptr && settings != nullptr && index < CONFIG_PAD_SLOTS &&
                      (settings->padValid[index] & 1) != 0;
  dinput::IDirectInput8* di = usable ? ombInputDirectInput() : nullptr;
  dinput::IDirectInputDevice8* pad = nullptr;
  if (di == nullptr ||
      dinput::failed(di->CreateDevice(padInstance(settings->padInstance[index]), &pad)) ||
      dinput::failed(pad->SetDataFormat(dinput::DataFormat::Joystick)) ||
      dinput::failed(
          pad->SetCooperativeLevel(window, dinput::DISCL_EXCLUSIVE | dinput::DISCL_FOREGROUND))) {
    if (pad != nullptr) pad->Release();
    ombLogPrintf(OMB_LOG_INFORMATION, u"%d番目の入力デバイスの作成に失敗しました。",
                 int(index + 1));
    return nullptr;
  }
  OMB_INPUT_DEVICE* device = newRecord();
  device->pad = pad;
  device->type = int32_t(settings->padType[index]);
  for (uint32_t b = 0; b < OMB_INPUT_BUTTONS; ++b) {
    device->assigns[b] =
        decodeAssignment(settings->padButtons[index][b], settings->padButtonFlags[index][b]);
    // With eight valid codes followed by 61, the count stops at 8.
    if (device->assigns[b].kind != OMB_INPUT_NONE) device->buttonCount = b + 1;
  }
  // Left unacquired here; ombInputReadDeviceState acquires it again on the first poll.
  pad->Unacquire();
  for (uint32_t direction = 0; direction < OMB_INPUT_AXIS_DIRECTIONS; ++direction) {
    dinput::DIPROPRANGE range;
    // Both directions of an axis share its range, asked for by the axis's offset.
    if (dinput::failed(pad->GetRange((direction / 2) * 4, &range))) continue;
    // A range of 0..65535 gives centre 32767.5 and half range 32767.5. A failed read skips the
    // direction and leaves both at 0 from newRecord.
    const float centre = (float(range.lMin) + float(range.lMax)) * 0.5f;
    device->axes[direction] = {centre, float(range.lMax) - centre};
  }
  ombLogPrintf(OMB_LOG_INFORMATION, u"%d番目の入力デバイスの作成に成功しました。", int(index + 1));
  return device;
}

// Acquire, Poll and GetDeviceState run in this order, and the first failure ends the call with
// false.
bool ombInputReadDeviceState(dinput::IDirectInputDevice8* device, void* buffer, uint32_t size) {
  return !dinput::failed(device->Acquire()) && !dinput::failed(device->Poll()) &&
         !dinput::failed(device->GetDeviceState(size, buffer));
}

float ombInputAxisValue(int32_t axis, const OMB_INPUT_AXIS_CALIBRATION& calibration,
                        bool positive) {
  // An axis whose range could not be read has no half range: it never presses its directions.
  if (calibration.halfRange == 0.0f) return 0.0f;
  // Example with centre 0 and half range 1000: reading 500 gives f = 0.5, a positive value of (0.5
  // - 0.2) * 1.4285715 ≈ 0.4286 and a negative value of 0. Reading -950 gives f = -0.95, so the
  // negative direction is 1.0.
  const float f = (float(axis) - calibration.centre) / calibration.halfRange;
  if (positive) return f > kFull ? 1.0f : (std::max(f, kDeadZone) - kDeadZone) * kScale;
  // Mirrors the positive side: min clamps to -0.2 inside the dead zone, giving 0, and multiplying
  // by -kScale keeps the result at or above 0.
  return f < -kFull ? 1.0f : (std::min(f, -kDeadZone) + kDeadZone) * -kScale;
}

bool ombInputPovPressed(uint32_t pov, uint32_t direction) {
  // Readings are hundredths of a degree clockwise from up. Each direction covers a sector of
  // 13500, so a diagonal presses two directions; for example, 4500 presses up and right.
  if ((pov & 0xFFFF) == kPovCentred) return false;
  switch (direction) {
    case 0:
      // Up straddles the wrap from 36000 to 0, so it is the union of two ranges.
      return pov >= 29300 || pov <= 6800;
    case 1:
      return pov >= 11300 && pov <= 24800;
    case 2:
      return pov >= 20300 && pov <= 33800;
    case 3:
      return pov >= 2300 && pov <= 15800;
    default:
      return false;
  }
}

void ombInputPollDevice(OMB_INPUT_DEVICE* device) {
  // Cleared first, so a failed read or an unassigned button reports 0 for this poll.
  std::fill(std::begin(device->values), std::end(device->values), 0.0f);
  if (device->keyboard != nullptr) {
    uint8_t keys[dinput::kKeyboardStateSize];
    if (!ombInputReadDeviceState(device->keyboard, keys, sizeof keys)) return;
    for (uint32_t b = 0; b < OMB_INPUT_BUTTONS; ++b) {
      const int32_t key = device->keys[b];
      // Keys of 0 or at or past the state size are ignored; the high bit of a key's byte is set
      // while the key is down.
      if (key > 0 && key < int32_t(sizeof keys) && (keys[key] & 0x80) != 0) {
        device->values[b] = 1.0f;
      }
    }
    return;
  }
  // A record with neither device stays all zero.
  if (device->pad == nullptr) return;
  dinput::DIJOYSTATE state;
  if (!ombInputReadDeviceState(device->pad, &state, sizeof state)) return;
  // Only the first buttonCount assignments are read; later values stay 0.
  for (uint32_t b = 0; b < device->buttonCount; ++b) {
    const OMB_INPUT_ASSIGN& assign = device->assigns[b];
    float x = 0.0f;
    switch (assign.kind) {
      case OMB_INPUT_BUTTON:
        // The mask keeps the number within the 32 button bytes.
        x = (state.rgbButtons[assign.number & 31] & 0x80) != 0 ? 1.0f : 0.0f;
        break;
      case OMB_INPUT_AXIS: {
        // Odd directions are the positive side of axis direction / 2: direction 1 is X positive
        // and direction 2 is Y negative.
        const uint32_t direction = uint32_t(assign.number) % OMB_INPUT_AXIS_DIRECTIONS;
        x = ombInputAxisValue(axisReading(state, direction / 2), device->axes[direction],
                              direction % 2 == 1);
        break;
      }
      case OMB_INPUT_POV: {
        // n / 4 picks one of four point-of-view readings and n % 4 the direction; for example,
        // number 3 is right on the first reading.
        const uint32_t n = uint32_t(assign.number) % 16;
        x = ombInputPovPressed(state.rgdwPOV[n / 4], n % 4) ? 1.0f : 0.0f;
        break;
      }
      default:
        break;
    }
    // Without the analog flag the value is rounded to 0 or 1 at 0.5, so an axis at 0.43 reads 0.
    if ((assign.flags & OMB_INPUT_FLAG_ANALOG) == 0) x = x > 0.5f ? 1.0f : 0.0f;
    device->values[b] = std::max(device->values[b], x);
  }
}

int32_t ombInputGetButtonFlag(OMB_INPUT_DEVICE* device, uint32_t index) {
  // Keyboard records report no flags, and indexes of 16 or more give 0.
  if (device->pad == nullptr || index >= OMB_INPUT_BUTTONS) return 0;
  return device->assigns[index].flags;
}

float ombInputGetButtonValue(OMB_INPUT_DEVICE* device, uint32_t index) {
  return index < OMB_INPUT_BUTTONS ? device->values[index] : 0.0f;
}

// Accepts null. Releases whichever DirectInput device the record holds, then frees the record.
void ombInputDestroyDevice(OMB_INPUT_DEVICE* device) {
  if (device == nullptr) return;
  if (device->keyboard != nullptr) device->keyboard->Release();
  if (device->pad != nullptr) device->pad->Release();
  delete device;
}

// The lambdas capture nothing and take the record as context. Nothing here frees the record, so it
// has to outlive the source.
InputSource ombInputDeviceSource(OMB_INPUT_DEVICE* device) {
  InputSource source;
  source.context = device;
  source.poll = [](void* c) { ombInputPollDevice(static_cast<OMB_INPUT_DEVICE*>(c)); };
  source.count = [](void* c) { return static_cast<OMB_INPUT_DEVICE*>(c)->buttonCount; };
  source.flag = [](void* c, uint32_t i) {
    return ombInputGetButtonFlag(static_cast<OMB_INPUT_DEVICE*>(c), i);
  };
  source.value = [](void* c, uint32_t i) {
    return ombInputGetButtonValue(static_cast<OMB_INPUT_DEVICE*>(c), i);
  };
  return source;
}
