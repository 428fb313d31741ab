/*
 * Works out pad assignment codes for the settings dialog: which codes a controller can produce,
 * which are pressed in a joystick state, and how a type's buttons get codes.
 * inputDescribeController comes first, since inputPressedCodes and inputAutoAssign read the usable
 * table and axis marks it sets. Codes 1-12 are axis directions, then four directions for each of
 * up to four hats, then up to 32 buttons through INPUT_CODE_LAST; 0 means unassigned.
 * inputAutoAssign fills empty buttons in four passes of falling priority, and
 * inputCompleteRequired moves optional assignments into empty required buttons.
 */
#include "host/settings/InputAssignment.h"

#include "foundation/omb/text/ombFormat.h"

namespace {

// Only the low 16 bits of a hat angle are compared with this.
constexpr uint32_t kHatCentred = 0xFFFF;

bool isOptional(const ConfigInputButton& b) { return (b.flags & CONFIG_BUTTON_OPTIONAL) != 0; }
bool isDirection(const ConfigInputButton& b) { return (b.flags & CONFIG_BUTTON_DIRECTION) != 0; }

enum class Kind { Axis, Hat, Button };

// Returns the lowest code in the kind's range that the controller can produce and that is not yet
// taken, or 0 when there is none.
uint32_t firstFree(const InputController& c, const bool (&used)[INPUT_CODE_LAST + 1], Kind kind) {
  const uint32_t from = kind == Kind::Axis  ? 1
                        : kind == Kind::Hat ? INPUT_CODE_FIRST_HAT
                                            : INPUT_CODE_FIRST_BUTTON;
  const uint32_t to = kind == Kind::Axis  ? INPUT_CODE_FIRST_HAT - 1
                      : kind == Kind::Hat ? INPUT_CODE_FIRST_BUTTON - 1
                                          : INPUT_CODE_LAST;
  for (uint32_t code = from; code <= to; ++code) {
    if (c.usable[code] && !used[code]) return code;
  }
  return 0;
}

}  // namespace

// Out-of-range codes, 0 included, read as none. Hat codes print as code - 12 and button codes as
// code - 28, and the List style uses shorter prefixes.
std::u16string inputCodeText(uint32_t code, InputCodeStyle style) {
  char16_t text[32];
  const bool list = style == InputCodeStyle::List;
  if (code == 0 || code > INPUT_CODE_LAST) return u"なし";
  if (code < INPUT_CODE_FIRST_HAT) {
    ombStrPrintf(text, 32, list ? u"方向%u" : u"方向ボタン%u", code);
  } else if (code < INPUT_CODE_FIRST_BUTTON) {
    ombStrPrintf(text, 32, list ? u"視点%u" : u"視点ボタン%u", code - 12);
  } else {
    ombStrPrintf(text, 32, u"ボタン%u", code - 28);
  }
  return text;
}

bool inputHatPressed(uint32_t angle, uint32_t direction) {
  if ((angle & 0xFFFF) == kHatCentred) return false;
  switch (direction) {
    case 0:
      // Up straddles the wrap at 36000, so it is the union of two ranges.
      return angle <= 6800 || (angle >= 29300 && angle <= 35999);
    case 1:
      return angle >= 11300 && angle <= 24800;
    case 2:
      return angle >= 20300 && angle <= 33800;
    case 3:
      return angle >= 2300 && angle <= 15800;
    default:
      return false;
  }
}

void inputDescribeController(InputController& c, const dinput::DIDEVICEOBJECTS& objects) {
  c.usable = {};
  for (uint32_t axis = 0; axis < 6; ++axis) {
    // Bit n of objects.axes marks axis n, which makes both of its direction codes usable.
    if (!(objects.axes & (1u << axis))) continue;
    c.usable[1 + 2 * axis] = c.usable[2 + 2 * axis] = true;
    dinput::DIPROPRANGE range;
    if (c.device && !dinput::failed(c.device->GetRange(axis * 4, &range))) {
      // 64-bit, so that a range spanning all of int32 cannot overflow.
      const int64_t quarter = (int64_t(range.lMax) - range.lMin) / 4;
      // The marks sit a quarter of the range in from each end: range 0..1000 gives a quarter of
      // 250, so lower is 250 and upper is 750.
      c.lower[axis] = static_cast<int32_t>(range.lMin + quarter);
      c.upper[axis] = static_cast<int32_t>(range.lMax - quarter);
    }
  }
  // Hats beyond four and buttons beyond 32 are ignored.
  for (uint32_t hat = 0; hat < objects.povs && hat < 4; ++hat) {
    for (uint32_t d = 0; d < 4; ++d) c.usable[INPUT_CODE_FIRST_HAT + 4 * hat + d] = true;
  }
  for (uint32_t b = 0; b < objects.buttons && b < 32; ++b)
    c.usable[INPUT_CODE_FIRST_BUTTON + b] = true;
  c.usableCount = 0;
  // Each true entry adds 1.
  for (bool u : c.usable) c.usableCount += u;
}

InputCodeSet inputPressedCodes(const InputController& c, const dinput::DIJOYSTATE& s) {
  InputCodeSet pressed{};
  const int32_t axes[6] = {s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz};
  for (uint32_t axis = 0; axis < 6; ++axis) {
    // An axis whose range is unknown has both marks at 0 and would always lean one way.
    if (c.lower[axis] == c.upper[axis]) continue;
    // A reading below the lower mark presses the odd code and one above the upper mark the even
    // code; X at 800 with marks 250 and 750 presses code 2.
    pressed[1 + 2 * axis] = axes[axis] < c.lower[axis];
    pressed[2 + 2 * axis] = axes[axis] > c.upper[axis];
  }
  for (uint32_t hat = 0; hat < 4; ++hat) {
    for (uint32_t d = 0; d < 4; ++d) {
      pressed[INPUT_CODE_FIRST_HAT + 4 * hat + d] = inputHatPressed(s.rgdwPOV[hat], d);
    }
  }
  for (uint32_t b = 0; b < 32; ++b)
    pressed[INPUT_CODE_FIRST_BUTTON + b] = (s.rgbButtons[b] & 0x80) != 0;
  // Codes the controller cannot produce are cleared, so missing hats or buttons never count as
  // pressed.
  for (uint32_t code = 1; code <= INPUT_CODE_LAST; ++code)
    pressed[code] = pressed[code] && c.usable[code];
  return pressed;
}

uint32_t inputRequiredCount(const ConfigInputType& type) {
  uint32_t count = 0;
  // buttonCount is capped at CONFIG_INPUT_BUTTONS.
  for (uint32_t b = 0; b < type.buttonCount && b < CONFIG_INPUT_BUTTONS; ++b) {
    count += !isOptional(type.buttons[b]);
  }
  return count;
}

void inputAutoAssign(InputAssignment& a, const ConfigInputType& type, const InputController& c) {
  const uint32_t count =
      type.buttonCount < CONFIG_INPUT_BUTTONS ? type.buttonCount : CONFIG_INPUT_BUTTONS;
  bool used[INPUT_CODE_LAST + 1] = {};
  for (uint32_t b = 0; b < count; ++b) {
    // Codes already assigned count as taken; codes above INPUT_CODE_LAST are skipped so they never
    // index past the table.
    if (a.buttons[b] <= INPUT_CODE_LAST) used[a.buttons[b]] = true;
  }
  // 0 marks unassigned buttons, not a taken code.
  used[0] = false;
  auto pass = [&](auto&& wanted, std::initializer_list<Kind> order, bool arrows) {
    for (uint32_t b = 0; b < count; ++b) {
      const ConfigInputButton& button = type.buttons[b];
      // Buttons that already have a code are kept; a pass fills only the empty buttons its
      // predicate accepts.
      if (a.buttons[b] != 0 || !wanted(button)) continue;
      uint32_t code = 0;
      if (arrows) {
        // Up, Down, Left, Right take the Y and X directions.
        static constexpr int32_t keys[4] = {200, 208, 203, 205};
        static constexpr uint32_t codes[4] = {3, 4, 1, 2};
        for (int i = 0; i < 4; ++i) {
          // An arrow key goes to its axis direction only when the controller has that direction
          // and it is free; for example, key 200 takes code 3.
          if (button.key == keys[i] && c.usable[codes[i]] && !used[codes[i]]) code = codes[i];
        }
      }
      for (const Kind kind : order) {
        // Otherwise the code comes from the first kind in the order that still has a free usable
        // code; a button with none stays empty.
        if (code == 0) code = firstFree(c, used, kind);
      }
      if (code == 0) continue;
      a.buttons[b] = code;
      // Automatic assignments are always digital.
      a.flags[b] = 0;
      used[code] = true;
    }
  };
  // The passes run from required directions, through the other required buttons and then optional
  // directions, to everything left. Axis codes are tried first for directions and last for the
  // rest.
  pass([](const ConfigInputButton& b) { return !isOptional(b) && isDirection(b); },
       {Kind::Axis, Kind::Hat, Kind::Button}, true);
  pass([](const ConfigInputButton& b) { return !isOptional(b); },
       {Kind::Button, Kind::Hat, Kind::Axis}, false);
  pass([](const ConfigInputButton& b) { return isDirection(b); },
       {Kind::Axis, Kind::Hat, Kind::Button}, false);
  pass([](const ConfigInputButton&) { return true; }, {Kind::Button, Kind::Hat, Kind::Axis}, false);
}

// justSet is a button index whose code is never moved, or -1 to exclude none.
void inputCompleteRequired(InputAssignment& a, const ConfigInputType& type, int32_t justSet) {
  const int32_t count = static_cast<int32_t>(
      type.buttonCount < CONFIG_INPUT_BUTTONS ? type.buttonCount : CONFIG_INPUT_BUTTONS);
  for (;;) {
    int32_t required = -1, optional = -1;
    for (int32_t b = 0; b < count; ++b) {
      // Each round picks the highest-indexed empty required button and the highest-indexed
      // assigned optional button other than justSet.
      if (!isOptional(type.buttons[b]) && a.buttons[b] == 0) required = b;
      if (isOptional(type.buttons[b]) && b != justSet && a.buttons[b] != 0) optional = b;
    }
    if (required < 0 || optional < 0) return;
    // The round moves the code and flag across and fills one required button, so the loop ends.
    // Required 2 empty and optional 5 holding 31 leave 2 with 31 and 5 with 0.
    a.buttons[required] = a.buttons[optional];
    a.flags[required] = a.flags[optional];
    a.buttons[optional] = 0;
    a.flags[optional] = 0;
  }
}
