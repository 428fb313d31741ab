/*
 * Provides a DirectInput-shaped input object whose keyboard and pads replay a timeline of changes
 * parsed from text. parseScriptedInput turns the text into a ScriptedInputDescription of declared
 * pads and per-frame changes, and createScriptedDirectInput wraps that description. CreateDevice
 * then hands out ScriptedDevice objects, numbered 0 for the keyboard and n + 1 for pad n. Each
 * device keeps its own state and read counter: every GetDeviceState call that passes its checks
 * applies the next frame's changes before copying the state out. Devices read the factory's
 * description through a reference, so they must be released before the factory.
 */
#include "platform/input/ScriptedInput.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace dinput {

namespace {

// Current values of one device: the keyboard's key bytes, the joystick state, and whether a Lost
// change is in force.
struct DeviceState {
  uint8_t keys[kKeyboardStateSize] = {};
  DIJOYSTATE joy{};
  bool lost = false;
};

class ScriptedDevice : public IDirectInputDevice8 {
 public:
  // Device 0 is the keyboard, and a positive device is pad device - 1 of the description.
  // CreateDevice only passes 0 or n + 1 for an existing pad n.
  ScriptedDevice(const ScriptedInputDescription& description, int32_t device)
      : description_(description), device_(device) {
    // Every point of view starts at 0xFFFFFFFF, the value the SDL backend's povOf gives for a
    // d-pad with no direction pressed.
    for (uint32_t& pov : state_.joy.rgdwPOV) pov = 0xFFFFFFFFu;
    // Only pads have axes to centre. Integer division truncates, so a range of -32768 to 32767
    // centres at 0 and one of 0 to 255 at 127.
    if (device_ > 0) {
      const ScriptedPad& pad = description_.pads[size_t(device_ - 1)];
      int32_t* axes[6] = {&state_.joy.lX,  &state_.joy.lY,  &state_.joy.lZ,
                          &state_.joy.lRx, &state_.joy.lRy, &state_.joy.lRz};
      // Axes rest at the centre of their range.
      for (int i = 0; i < 6; ++i) *axes[i] = (pad.ranges[i].lMin + pad.ranges[i].lMax) / 2;
    }
  }

  // The format may only change while unacquired, and each device accepts only its own: Keyboard
  // for device 0, Joystick for pads.
  HRESULT SetDataFormat(DataFormat format) override {
    if (acquired_) return DIERR_INVALIDPARAM;
    const DataFormat own = device_ == 0 ? DataFormat::Keyboard : DataFormat::Joystick;
    if (format != own) return DIERR_INVALIDPARAM;
    format_ = format;
    return DI_OK;
  }
  // Requires exactly one of exclusive and non-exclusive, and exactly one of foreground and
  // background; both bits set, or neither, returns DIERR_INVALIDPARAM. A foreground level also
  // needs a window.
  HRESULT SetCooperativeLevel(void* window, uint32_t flags) override {
    const bool exclusive = (flags & DISCL_EXCLUSIVE) != 0;
    const bool shared = (flags & DISCL_NONEXCLUSIVE) != 0;
    const bool fore = (flags & DISCL_FOREGROUND) != 0;
    const bool back = (flags & DISCL_BACKGROUND) != 0;
    if (exclusive == shared || fore == back) return DIERR_INVALIDPARAM;
    if (fore && window == nullptr) return DIERR_INVALIDPARAM;
    cooperative_ = flags;
    return DI_OK;
  }
  // Needs a data format first, since GetDeviceState picks its size and source from format_.
  // Acquire does not clear a Lost change, so a device acquired again after DIERR_INPUTLOST stays
  // lost until a later frame sets lost back to 0.
  HRESULT Acquire() override {
    if (format_ == DataFormat::None) return DIERR_INVALIDPARAM;
    acquired_ = true;
    return DI_OK;
  }
  HRESULT Unacquire() override {
    acquired_ = false;
    return DI_OK;
  }
  HRESULT Poll() override { return acquired_ ? DI_OK : DIERR_NOTACQUIRED; }
  HRESULT GetDeviceState(uint32_t size, void* data) override {
    if (!acquired_) return DIERR_NOTACQUIRED;
    const uint32_t expected =
        format_ == DataFormat::Keyboard ? kKeyboardStateSize : uint32_t(sizeof(DIJOYSTATE));
    if (size != expected || data == nullptr) return DIERR_INVALIDPARAM;
    // The frame counter advances only on reads that pass the checks above: the first good read
    // applies frame 0, the second frame 1, and so on. The Lost check comes afterwards, so a lost
    // read still uses up its frame.
    applyFrame(reads_++);
    if (state_.lost) {
      // Losing input unacquires the device, so the caller must Acquire again before the next read.
      acquired_ = false;
      return DIERR_INPUTLOST;
    }
    if (format_ == DataFormat::Keyboard) {
      std::memcpy(data, state_.keys, size);
    } else {
      std::memcpy(data, &state_.joy, size);
    }
    return DI_OK;
  }
  // offset / 4 picks the axis in the order lX, lY, lZ, lRx, lRy, lRz that the constructor and
  // pad.ranges share, so an offset of 8 means lZ. The keyboard, unaligned offsets, offsets of 24
  // or more and axes marked norange are all unsupported.
  HRESULT GetRange(uint32_t offset, DIPROPRANGE* range) override {
    if (device_ == 0 || range == nullptr || offset % 4 != 0 || offset / 4 >= 6) {
      return DIERR_UNSUPPORTED;
    }
    const ScriptedPad& pad = description_.pads[size_t(device_ - 1)];
    if (!pad.hasRange[offset / 4]) return DIERR_UNSUPPORTED;
    *range = pad.ranges[offset / 4];
    return DI_OK;
  }
  HRESULT GetObjects(DIDEVICEOBJECTS* objects) override {
    if (device_ == 0 || objects == nullptr) return DIERR_UNSUPPORTED;
    const ScriptedPad& pad = description_.pads[size_t(device_ - 1)];
    // axes is a count of up to 6, turned into a mask of that many low bits: 3 axes give 0b111.
    objects->axes = (1u << pad.axes) - 1;
    objects->povs = pad.povs;
    objects->buttons = pad.buttons;
    return DI_OK;
  }
  void Release() override { delete this; }

 private:
  // Scans the whole timeline on each read and applies every change for this frame and device in
  // timeline order. A later line for the same control in the same frame therefore overrides an
  // earlier one, and out-of-range indices are ignored.
  void applyFrame(uint32_t frame) {
    for (const ScriptedChange& change : description_.timeline) {
      if (change.frame != frame || change.device != device_) continue;
      switch (change.control) {
        case ScriptedControl::Key:
          if (change.index < kKeyboardStateSize)
            state_.keys[change.index] = change.value ? 0x80 : 0;
          break;
        case ScriptedControl::Button:
          if (change.index < 32) state_.joy.rgbButtons[change.index] = change.value ? 0x80 : 0;
          break;
        case ScriptedControl::Axis: {
          int32_t* axes[6] = {&state_.joy.lX,  &state_.joy.lY,  &state_.joy.lZ,
                              &state_.joy.lRx, &state_.joy.lRy, &state_.joy.lRz};
          if (change.index < 6) *axes[change.index] = change.value;
          break;
        }
        case ScriptedControl::Pov:
          if (change.index < 4) state_.joy.rgdwPOV[change.index] = uint32_t(change.value);
          break;
        case ScriptedControl::Lost:
          state_.lost = change.value != 0;
          break;
      }
    }
  }

  const ScriptedInputDescription& description_;
  int32_t device_;
  DataFormat format_ = DataFormat::None;
  uint32_t cooperative_ = 0;
  bool acquired_ = false;
  // The number of reads that got past GetDeviceState's checks, which is also the next frame to
  // apply.
  uint32_t reads_ = 0;
  DeviceState state_;
};

class ScriptedDirectInput : public IDirectInput8 {
 public:
  explicit ScriptedDirectInput(ScriptedInputDescription description)
      : description_(std::move(description)) {}

  // The keyboard GUID gives device 0, and pad n's GUID from scriptedPadInstance gives device n +
  // 1. Any other GUID returns DIERR_DEVICENOTREG with *device left null.
  HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8** device) override {
    if (device == nullptr) return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (instance == GUID_SysKeyboard) {
      *device = new ScriptedDevice(description_, 0);
      return DI_OK;
    }
    for (uint32_t n = 0; n < description_.pads.size(); ++n) {
      if (instance == scriptedPadInstance(n)) {
        *device = new ScriptedDevice(description_, int32_t(n + 1));
        return DI_OK;
      }
    }
    return DIERR_DEVICENOTREG;
  }
  // A deviceClass of 0 lists every device; each pad reports its declared name as both of its
  // names.
  std::vector<DIDEVICEINSTANCE> EnumDevices(uint32_t deviceClass) override {
    std::vector<DIDEVICEINSTANCE> out;
    if (deviceClass == 0 || deviceClass == DI8DEVCLASS_KEYBOARD) {
      out.push_back({GUID_SysKeyboard, DI8DEVCLASS_KEYBOARD, u"Keyboard", u"Keyboard"});
    }
    if (deviceClass == 0 || deviceClass == DI8DEVCLASS_GAMECTRL) {
      for (uint32_t n = 0; n < description_.pads.size(); ++n) {
        const std::u16string& name = description_.pads[n].name;
        out.push_back({scriptedPadInstance(n), DI8DEVCLASS_GAMECTRL, name, name});
      }
    }
    return out;
  }
  void Release() override { delete this; }

 private:
  ScriptedInputDescription description_;
};

// Base 0 lets strtoll read decimal, 0x hex and leading-0 octal, and any trailing text fails.
// Values from INT32_MIN up to UINT32_MAX are accepted, and the cast wraps those above INT32_MAX:
// 0xFFFFFFFF is stored as -1, and a Pov change turns it back into 0xFFFFFFFF.
bool parseNumber(const std::string& word, int32_t& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const long long value = std::strtoll(word.c_str(), &end, 0);
  if (*end != '\0' || value < INT32_MIN || value > int64_t(UINT32_MAX)) return false;
  out = int32_t(value);
  return true;
}

// Maps axis names to the same 0 to 5 order as the state's axes; anything else gives -1.
int axisIndex(const std::string& name) {
  static const char* const kNames[6] = {"x", "y", "z", "rx", "ry", "rz"};
  for (int i = 0; i < 6; ++i) {
    if (name == kNames[i]) return i;
  }
  return -1;
}

}  // namespace

// Pad n's GUID differs from pad 0's only in its first field, which is increased by n, so every pad
// index gets its own GUID.
GUID scriptedPadInstance(uint32_t pad) {
  return GUID{0x50414430u + pad, 0x5343, 0x5250, {'s', 'c', 'r', 'i', 'p', 't', 'e', 'd'}};
}

IDirectInput8* createScriptedDirectInput(ScriptedInputDescription description) {
  return new ScriptedDirectInput(std::move(description));
}

// Splits the text into entries at ';' or newline, and each entry into words at whitespace. An
// entry is either "pad NAME" followed by options, or a change such as "FRAME key CODE VALUE" or
// "FRAME keyboard|padN lost V | button I V | axis NAME V | pov I V". The first bad entry stops
// parsing and returns nullopt; when error is non-null, a reason followed by that entry is stored
// in it.
std::optional<ScriptedInputDescription> parseScriptedInput(const std::string& text,
                                                           std::string* error) {
  ScriptedInputDescription out;
  std::string entry;
  std::string normalised = text;
  // Newlines become ';' so that one getline on ';' splits both kinds of separator.
  for (char& c : normalised) {
    if (c == '\n') c = ';';
  }
  std::istringstream entries(normalised);
  // Captures entry by reference, so the message quotes whichever entry is being parsed when fail
  // is called.
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why + ": \"" + entry + "\"";
    return std::nullopt;
  };
  while (std::getline(entries, entry, ';')) {
    std::istringstream in(entry);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w[0] == "pad") {
      if (w.size() < 2) return fail("pad without a name");
      ScriptedPad pad;
      // The name is a single word, widened one byte per char16_t.
      pad.name.assign(w[1].begin(), w[1].end());
      for (size_t i = 2; i < w.size();) {
        int32_t a = 0, b = 0;
        if (w[i] == "range" && i + 2 < w.size() && parseNumber(w[i + 1], a) &&
            parseNumber(w[i + 2], b)) {
          // range applies one minimum and maximum to all six axes. Options are read left to right,
          // so "range 0 255 norange z" keeps the range of every axis except lZ.
          for (DIPROPRANGE& r : pad.ranges) r = {a, b};
          i += 3;
        } else if ((w[i] == "axes" || w[i] == "buttons" || w[i] == "povs") && i + 1 < w.size() &&
                   parseNumber(w[i + 1], a)) {
          // The caps match the state's arrays: 6 axes, 32 buttons and 4 points of view, so for
          // example "buttons 33" fails.
          const int32_t most = w[i] == "axes" ? 6 : w[i] == "buttons" ? 32 : 4;
          if (a < 0 || a > most) return fail("bad object count");
          (w[i] == "axes" ? pad.axes : w[i] == "buttons" ? pad.buttons : pad.povs) = uint32_t(a);
          i += 2;
        } else if (w[i] == "norange" && i + 1 < w.size() && axisIndex(w[i + 1]) >= 0) {
          pad.hasRange[axisIndex(w[i + 1])] = false;
          i += 2;
        } else {
          return fail("unknown pad option");
        }
      }
      out.pads.push_back(std::move(pad));
      continue;
    }
    ScriptedChange change;
    int32_t frame = 0;
    // A change needs a frame of 0 or more and at least three words.
    if (!parseNumber(w[0], frame) || frame < 0 || w.size() < 3) return fail("bad change");
    change.frame = uint32_t(frame);
    size_t next = 2;
    // A key change always targets the keyboard: "5 key 0x1E 1" presses code 0x1E on the keyboard's
    // sixth good read.
    if (w[1] == "key") {
      change.device = 0;
      change.control = ScriptedControl::Key;
      next = 2;
      int32_t code = 0, value = 0;
      if (w.size() != 4 || !parseNumber(w[2], code) || !parseNumber(w[3], value)) {
        return fail("bad key change");
      }
      change.index = uint32_t(code);
      change.value = value;
      out.timeline.push_back(change);
      continue;
    }
    if (w[1] == "keyboard") {
      change.device = 0;
    } else if (w[1].rfind("pad", 0) == 0) {
      int32_t pad = 0;
      if (!parseNumber(w[1].substr(3), pad) || pad < 0) return fail("bad pad number");
      change.device = pad + 1;
    } else {
      return fail("unknown device");
    }
    const std::string& what = w[next];
    int32_t index = 0, value = 0;
    // Each control has a fixed word count: four for lost and five for the others. The axis index
    // comes from its name rather than a number.
    if (what == "lost" && w.size() == 4 && parseNumber(w[3], value)) {
      change.control = ScriptedControl::Lost;
    } else if (what == "button" && w.size() == 5 && parseNumber(w[3], index) &&
               parseNumber(w[4], value)) {
      change.control = ScriptedControl::Button;
    } else if (what == "axis" && w.size() == 5 && axisIndex(w[3]) >= 0 &&
               parseNumber(w[4], value)) {
      change.control = ScriptedControl::Axis;
      index = axisIndex(w[3]);
    } else if (what == "pov" && w.size() == 5 && parseNumber(w[3], index) &&
               parseNumber(w[4], value)) {
      change.control = ScriptedControl::Pov;
    } else {
      return fail("bad change");
    }
    change.index = uint32_t(index);
    change.value = value;
    out.timeline.push_back(change);
  }
  // Pads are checked only after the whole text is read, so changes may come before their pad's
  // declaration; device N needs at least N declared pads. entry is cleared because no single entry
  // is at fault, which leaves empty quotes in the message.
  for (const ScriptedChange& change : out.timeline) {
    if (change.device > int32_t(out.pads.size())) {
      entry.clear();
      return fail("change of an undeclared pad");
    }
  }
  return out;
}

}  // namespace dinput
