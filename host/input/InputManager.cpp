/*
 * Turns the keyboard and the pads into a four-player by sixteen-button array of values that is
 * cleared and rebuilt on each update. init opens the devices and must run before update fills
 * anything. Without a mapping script the fixed rule copies pad rows and merges the keyboard into
 * player 0. With a script, update polls the devices and resumes the script, which reads the
 * devices and writes the states through natives. getControllerSource exposes one player's row as
 * an InputSource that reads those live values.
 */
#include "host/input/InputManager.h"

#include "script/ScriptContext.h"
#include "script/ScriptManager.h"
#include "script/ScriptNative.h"
#include "script/ScriptThread.h"

#include <algorithm>

namespace {

InputManager* managerOf(HSQUIRRELVM vm) {
  // The natives are registered only on the table setScript builds, and setScript hands this to
  // loadWithInit; the cast relies on the context's engine pointer being this manager.
  return static_cast<InputManager*>(scriptGetContext(vm)->engine);
}

int32_t nativeGetDeviceKeyboard(HSQUIRRELVM vm) { return managerOf(vm)->deviceKeyboard(); }
int32_t nativeGetDevicePad(HSQUIRRELVM vm, int32_t pad) { return managerOf(vm)->devicePad(pad); }
int32_t nativeGetDeviceButtonCount(HSQUIRRELVM vm, int32_t device) {
  return managerOf(vm)->deviceButtonCount(device);
}
float nativeGetDeviceButtonState(HSQUIRRELVM vm, int32_t device, int32_t button) {
  return managerOf(vm)->deviceButtonState(device, button);
}
int32_t nativeGetDeviceType(HSQUIRRELVM vm, int32_t device) {
  return managerOf(vm)->deviceType(device);
}
void nativeSetButtonState(HSQUIRRELVM vm, int32_t player, int32_t button, float value) {
  managerOf(vm)->setButtonState(player, button, value);
}

void pollSource(const InputSource& source) {
  // A slot whose device was never opened has a null context and is skipped.
  if (source.context != nullptr) source.poll(source.context);
}

}  // namespace

InputManager::~InputManager() {
  // The script goes first; then each device is destroyed and its source reset, so keyboard() and
  // pad() read null afterwards.
  delete script_;
  script_ = nullptr;
  for (InputSource& pad : pads_) {
    ombInputDestroyDevice(static_cast<OMB_INPUT_DEVICE*>(pad.context));
    pad = {};
  }
  ombInputDestroyDevice(static_cast<OMB_INPUT_DEVICE*>(keyboard_.context));
  keyboard_ = {};
}

void InputManager::init(const ConfigInputSettings& settings, void* window, InputSession session,
                        ScriptManager* scripts) {
  scripts_ = scripts;
  // Clears every state before the devices open, so players without a device read 0.
  std::fill(&states_[0][0], &states_[0][0] + INPUT_PLAYERS * INPUT_PLAYER_BUTTONS, 0.0f);
  if (OMB_INPUT_DEVICE* keyboard = ombInputCreateKeyboard(&settings, window)) {
    keyboard_ = ombInputDeviceSource(keyboard);
    keyboardType_ = keyboard->type;
  }
  // A network session opens pad 0 alone; slots 1 and up stay empty, so getControllerSource refuses
  // them.
  const uint32_t padCount = session == InputSession::Network ? 1 : CONFIG_PAD_SLOTS;
  for (uint32_t n = 0; n < padCount; ++n) {
    if (OMB_INPUT_DEVICE* pad = ombInputCreatePad(window, &settings, n)) {
      pads_[n] = ombInputDeviceSource(pad);
      padTypes_[n] = pad->type;
    }
  }
}

void InputManager::update() {
  // Clearing every frame means a state the script or a device stops writing drops back to 0.
  std::fill(&states_[0][0], &states_[0][0] + INPUT_PLAYERS * INPUT_PLAYER_BUTTONS, 0.0f);
  if (script_ != nullptr) {
    for (const InputSource& pad : pads_) pollSource(pad);
    pollSource(keyboard_);
    // In script mode the fixed rule is skipped entirely: the script sees freshly polled devices
    // and writes the states itself.
    script_->resume();
    return;
  }
  for (uint32_t n = 0; n < CONFIG_PAD_SLOTS; ++n) {
    const InputSource& pad = pads_[n];
    if (pad.context == nullptr) continue;
    pad.poll(pad.context);
    // The count is clamped to 16, so a pad reporting 20 buttons fills only its first 16.
    const uint32_t count = std::min(pad.count(pad.context), INPUT_PLAYER_BUTTONS);
    for (uint32_t b = 0; b < count; ++b) states_[n][b] = pad.value(pad.context, b);
  }
  if (keyboard_.context != nullptr) {
    keyboard_.poll(keyboard_.context);
    const uint32_t count = std::min(keyboard_.count(keyboard_.context), INPUT_PLAYER_BUTTONS);
    for (uint32_t b = 0; b < count; ++b) {
      // The keyboard merges into player 0 by the larger value: pad 0.3 and key 1.0 give 1.0.
      states_[0][b] = std::max(states_[0][b], keyboard_.value(keyboard_.context, b));
    }
  }
}

bool InputManager::getControllerSource(uint32_t slot, InputSource& source) {
  if (slot >= INPUT_PLAYERS) return false;
  // Slot 0 is offered even without a pad, because the keyboard feeds it.
  if (slot != 0 && pads_[slot].context == nullptr) return false;
  // The source points at this manager's row, so it reads each frame's values and is only valid
  // while the manager exists.
  source.context = states_[slot];
  source.poll = [](void*) {};
  source.count = [](void*) { return INPUT_PLAYER_BUTTONS; };
  source.flag = [](void*, uint32_t) { return int32_t(0); };
  source.value = getButtonValue;
  return true;
}

float InputManager::getButtonValue(void* states, uint32_t index) {
  return index < INPUT_PLAYER_BUTTONS ? static_cast<const float*>(states)[index] : 0.0f;
}

void InputManager::setScript(const char16_t* name) {
  delete script_;
  script_ = nullptr;
  // The old script is dropped before this check, so an empty name leaves no script and update uses
  // the fixed rule.
  if (name == nullptr || name[0] == u'\0' || scripts_ == nullptr) return;
  ScriptObject table = scripts_->newTable(&scripts_->rootTable);
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"inputGetDeviceKeyboard", &nativeGetDeviceKeyboard),
      scriptNative(u"inputGetDevicePad", &nativeGetDevicePad),
      scriptNative(u"inputGetDeviceButtonCount", &nativeGetDeviceButtonCount),
      scriptNative(u"inputGetDeviceButtonState", &nativeGetDeviceButtonState),
      scriptNative(u"inputGetDeviceType", &nativeGetDeviceType),
      scriptNative(u"inputSetButtonState", &nativeSetButtonState),
  };
  registerNatives(table, natives);
  script_ = new ScriptThread(scripts_, table);
  script_->loadWithInit(name, this, this);
}

OMB_INPUT_DEVICE* InputManager::device(int32_t number) const {
  // Any number at or below 0 is the keyboard, -1 included; device n above 0 is pad n - 1.
  if (number <= 0) return keyboard();
  if (number > int32_t(CONFIG_PAD_SLOTS)) return nullptr;
  return pad(uint32_t(number - 1));
}

int32_t InputManager::deviceKeyboard() const { return keyboard() != nullptr ? 0 : -1; }

int32_t InputManager::devicePad(int32_t n) const {
  // Pad n is reported as device n + 1, so pad 2 is device 3; a pad that is out of range or not
  // opened gives -1.
  return n >= 0 && n < int32_t(CONFIG_PAD_SLOTS) && pad(uint32_t(n)) != nullptr ? n + 1 : -1;
}

int32_t InputManager::deviceButtonCount(int32_t number) const {
  const OMB_INPUT_DEVICE* d = device(number);
  return d != nullptr ? int32_t(d->buttonCount) : 0;
}

float InputManager::deviceButtonState(int32_t number, int32_t button) const {
  OMB_INPUT_DEVICE* d = device(number);
  // A negative button reads 0 without asking the device.
  if (d == nullptr || button < 0) return 0.0f;
  return ombInputGetButtonValue(d, uint32_t(button));
}

int32_t InputManager::deviceType(int32_t number) const {
  const OMB_INPUT_DEVICE* d = device(number);
  return d != nullptr ? d->type : 0;
}

void InputManager::setButtonState(int32_t player, int32_t button, float value) {
  // A write outside the four players or sixteen buttons is ignored.
  if (player < 0 || player >= int32_t(INPUT_PLAYERS) || button < 0 ||
      button >= int32_t(INPUT_PLAYER_BUTTONS)) {
    return;
  }
  states_[player][button] = value;
}
