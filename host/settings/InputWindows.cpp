// The controller page's modal windows: the controller window over a copy of the input
// settings, and the device, key and pad-button windows that poll the devices ten times a second
// and take the newly pressed key or input.

#include "foundation/omb/text/ombFormat.h"
#include "host/input/ombInputDevice.h"
#include "host/settings/InputPage.h"
#include "platform/ui/MessageService.h"

#include <cstring>
#include <memory>

namespace {

// Timer identifier of the polling sub-windows, each of which kills it on close; 100 ms gives ten
// polls a second.
constexpr uint32_t kPollTimer = 12345;
constexpr uint32_t kPollMilliseconds = 100;
using dlg::Control;
using dlg::Event;
using dlg::Notification;
using dlg::Window;

// Fails without a device, so controllers that are not attached are skipped by the pollers.
bool readJoy(InputController& c, dinput::DIJOYSTATE& state) {
  return c.device && ombInputReadDeviceState(c.device, &state, sizeof state);
}

std::u16string format(const char16_t* f, uint32_t a) {
  char16_t text[512];
  ombStrPrintf(text, 512, f, a);
  return text;
}

// The name is passed twice, so messages that mention it twice, like the optional pad-button
// prompt, fill both places.
std::u16string formatName(const char16_t* f, const char16_t* name) {
  char16_t text[512];
  ombStrPrintf(text, 512, f, name, name);
  return text;
}

}  // namespace

// The windows share the page's state; one object per controller window.
class InputWindows {
 public:
  // Edits go to a copy of the settings; only confirmController writes it back, so Cancel in the
  // controller window drops every change made through the sub-windows.
  InputWindows(InputPage& page, int32_t slot) : page_(page), slot_(slot), copy_(*page.settings_) {}

  void run() {
    // A slot_ of -1 is the keyboard; pad slots are shown counted from 1.
    const std::u16string title =
        slot_ < 0 ? u"キーボードの設定" : format(u"コントローラ%uの設定", slot_ + 1);
    _ombMswConfigRunModal(&page_, title, 256, 256,
                          [this](Window& w, const Notification& n) { controllerProc(w, n); });
  }

 private:
  uint32_t currentType() const { return slot_ < 0 ? copy_.keyboardType : copy_.padType[slot_]; }
  // A pad slot is bound while bit 0 of padValid is set; the keyboard never is.
  bool slotBound() const { return slot_ >= 0 && (copy_.padValid[slot_] & 1); }
  // Null when the slot is unbound or controllerOf finds no controller for its instance; callers
  // then show none.
  InputController* slotController() {
    return slotBound() ? page_.controllerOf(copy_.padInstance[slot_]) : nullptr;
  }
  // For pad slots only, since slot_ indexes the pad arrays.
  InputAssignment slotAssignment() const {
    InputAssignment a;
    std::memcpy(a.buttons, copy_.padButtons[slot_], sizeof a.buttons);
    std::memcpy(a.flags, copy_.padButtonFlags[slot_], sizeof a.flags);
    return a;
  }
  void setSlotAssignment(const InputAssignment& a) {
    std::memcpy(copy_.padButtons[slot_], a.buttons, sizeof a.buttons);
    std::memcpy(copy_.padButtonFlags[slot_], a.flags, sizeof a.flags);
  }
  // Clears a slot's binding, instance and every assignment; its type is kept.
  void unbind(uint32_t slot) {
    copy_.padValid[slot] = 0;
    std::memset(copy_.padInstance[slot], 0, sizeof copy_.padInstance[slot]);
    std::memset(copy_.padButtons[slot], 0, sizeof copy_.padButtons[slot]);
    std::memset(copy_.padButtonFlags[slot], 0, sizeof copy_.padButtonFlags[slot]);
  }

  // ---- The controller window.
  void controllerProc(Window& w, const Notification& n) {
    switch (n.event) {
      case Event::Create:
        createController(w);
        break;
      case Event::Click:
        // OK copies the edited settings to the page before the close is posted.
        if (n.control == ok_) {
          confirmController();
          w.post({Event::Close, nullptr, 0});
        } else if (n.control == cancel_) {
          w.post({Event::Close, nullptr, 0});
        } else if (n.control == deviceButton_) {
          runDeviceWindow();
          refreshController();
        } else {
          // Each entry button opens the key window for the keyboard or the pad-button window for a
          // pad.
          for (uint32_t b = 0; b < CONFIG_INPUT_BUTTONS; ++b) {
            if (n.control != entryButtons_[b]) continue;
            if (slot_ < 0) {
              runKeyWindow(b);
            } else {
              runPadButtonWindow(b);
            }
            refreshController();
          }
        }
        break;
      case Event::SelectionChange:
        if (n.control == typeCombo_) typeChanged();
        break;
      case Event::Close:
        w.quit();
        break;
      default:
        break;
    }
  }

  void createController(Window&) {
    InputPage* p = &page_;
    // The type combo is created only when there are two or more types; otherwise typeCombo_ stays
    // null and no selection change can come from it.
    if (page_.typeCount() >= 2) {
      _ombMswConfigAddLabel(p, 1, u"入力方法の種類");
      typeCombo_ = _ombMswConfigAddCombo(p);
      for (uint32_t t = 0; t < page_.typeCount(); ++t) {
        _ombMswConfigComboAdd(page_.type(t).name, typeCombo_, t);
      }
      _ombMswConfigComboSelectData(typeCombo_, currentType());
    }
    if (slot_ < 0) {
      _ombMswConfigAddLabel(p, 2, u"キーボードはコントローラ1として機能します。");
    } else {
      _ombMswConfigAddLabel(p, 1, u"使用するコントローラ");
      _ombMswConfigAddEditButton(p, &deviceButton_, &deviceEdit_);
      deviceButton_->text = u"設定";
    }
    _ombMswConfigAddLabel(p, 2, u"使用するボタン\r\n(*印は必須ボタンです)");
    // Eight rows of two entries create entries 0-15 in pairs, left then right.
    for (uint32_t row = 0; row < 8; ++row) {
      _ombMswConfigAddKeyRow(p, &entryButtons_[2 * row], &entryEdits_[2 * row],
                             &entryButtons_[2 * row + 1], &entryEdits_[2 * row + 1]);
    }
    _ombMswConfigAddOkCancel(p, &ok_, &cancel_);
    refreshController();
  }

  void refreshController() {
    const uint32_t t = currentType();
    const bool validType = t < page_.typeCount();
    const ConfigInputType* type = validType ? &page_.type(t) : nullptr;
    InputController* controller = slotController();
    // deviceEdit_ exists only for pad slots.
    if (deviceEdit_) deviceEdit_->text = controller ? controller->instance.productName : u"なし";
    // Optional buttons are enabled only when the controller has more usable codes than the type
    // has required buttons; with 10 of each they stay disabled.
    const bool spare = controller && type && controller->usableCount > inputRequiredCount(*type);
    for (uint32_t b = 0; b < CONFIG_INPUT_BUTTONS; ++b) {
      // Rows past the type's button count are hidden, and for an invalid type every row is.
      const bool shown = type && b < type->buttonCount;
      entryButtons_[b]->visible = entryEdits_[b]->visible = shown;
      if (!shown) continue;
      const ConfigInputButton& button = type->buttons[b];
      // Required buttons show a * after the name.
      const bool optional = button.flags & CONFIG_BUTTON_OPTIONAL;
      entryButtons_[b]->text = formatName(optional ? u"%ls" : u"%ls*", button.name);
      if (slot_ < 0) {
        entryEdits_[b]->text = inputKeyName(copy_.keyboardKeys[b]);
        entryButtons_[b]->enabled = true;
      } else if (!controller) {
        entryEdits_[b]->text = u"なし";
        entryButtons_[b]->enabled = false;
      } else {
        entryEdits_[b]->text = inputCodeText(copy_.padButtons[slot_][b], InputCodeStyle::Window);
        // Bit 0 of the flags marks an analog assignment.
        if (copy_.padButtonFlags[slot_][b] & 1) entryEdits_[b]->text += u"(アナログ)";
        entryButtons_[b]->enabled = !optional || spare;
      }
    }
  }

  void typeChanged() {
    const auto t = static_cast<uint32_t>(_ombMswConfigComboGetData(typeCombo_));
    if (t >= page_.typeCount()) return;
    // The keyboard takes the new type's default keys in place of its current ones.
    if (slot_ < 0) {
      copy_.keyboardType = t;
      for (uint32_t b = 0; b < CONFIG_INPUT_BUTTONS; ++b) {
        copy_.keyboardKeys[b] = page_.defaultKey(t, b);
      }
    } else if (slotBound()) {
      // A bound pad takes its remembered layout for this type. Without one the slot is unbound, so
      // the controller has to be chosen again.
      const InputRemembered* r = page_.remembered(copy_.padInstance[slot_], t);
      if (r) {
        copy_.padType[slot_] = t;
        setSlotAssignment(r->assignment);
      } else {
        unbind(static_cast<uint32_t>(slot_));
        copy_.padType[slot_] = t;
      }
    } else {
      copy_.padType[slot_] = t;
    }
    refreshController();
  }

  void confirmController() {
    const uint32_t t = currentType();
    const uint32_t count = t < page_.typeCount() ? page_.type(t).buttonCount : 0;
    // Entries beyond the type's button count are cleared; an invalid type clears them all.
    for (uint32_t b = count; b < CONFIG_INPUT_BUTTONS; ++b) {
      if (slot_ < 0) {
        copy_.keyboardKeys[b] = 0;
      } else {
        copy_.padButtons[slot_][b] = copy_.padButtonFlags[slot_][b] = 0;
      }
    }
    // A bound pad's layout is remembered per controller and type, which typeChanged and
    // confirmDevice reuse.
    if (slotBound()) {
      InputRemembered r;
      std::memcpy(r.guid, copy_.padInstance[slot_], sizeof r.guid);
      r.type = t;
      r.assignment = slotAssignment();
      page_.remember(r);
    }
    *page_.settings_ = copy_;
  }

  // ---- The device window.
  void runDeviceWindow() {
    // The slot's current controller is the starting candidate.
    candidate_ = slotController();
    _ombMswConfigRunModal(&page_, u"コントローラの設定", 248, 128,
                          [this](Window& w, const Notification& n) { deviceProc(w, n); });
  }

  void deviceProc(Window& w, const Notification& n) {
    InputPage* p = &page_;
    switch (n.event) {
      case Event::Create: {
        _ombMswConfigAddLabel(p, 5, twice(slot_ + 1));
        statusLabel_ = _ombMswConfigAddLabel(p, 1, u"現在設定されているコントローラ");
        nameEdit_ = _ombMswConfigAddEdit(p);
        noneButton_ = _ombMswConfigAddButton(p, u"コントローラを使わない");
        _ombMswConfigAddOkCancel(p, &deviceOk_, &deviceCancel_);
        // Every attached controller is moved to this window in exclusive background mode so it is
        // read whatever has focus. Its state goes into last so buttons already held are not taken
        // as new presses.
        for (InputController& c : page_.controllers_) {
          if (!c.device) continue;
          c.device->Unacquire();
          c.device->SetCooperativeLevel(&w, dinput::DISCL_EXCLUSIVE | dinput::DISCL_BACKGROUND);
          readJoy(c, c.last);
        }
        w.setTimer(kPollTimer, kPollMilliseconds);
        refreshDevice();
        break;
      }
      case Event::Timer: {
        for (InputController& c : page_.controllers_) {
          dinput::DIJOYSTATE now{};
          if (!readJoy(c, now)) continue;
          // A code pressed now but not at the last poll makes this controller the candidate; if
          // several change in one tick, the last one in the list wins.
          const InputCodeSet before = inputPressedCodes(c, c.last);
          const InputCodeSet after = inputPressedCodes(c, now);
          for (uint32_t code = 1; code <= INPUT_CODE_LAST; ++code) {
            if (after[code] && !before[code]) candidate_ = &c;
          }
          c.last = now;
        }
        refreshDevice();
        break;
      }
      case Event::Click:
        // None clears the candidate; OK then unbinds the slot.
        if (n.control == noneButton_) {
          candidate_ = nullptr;
          refreshDevice();
        } else if (n.control == deviceOk_) {
          confirmDevice();
          w.post({Event::Close, nullptr, 0});
        } else if (n.control == deviceCancel_) {
          w.post({Event::Close, nullptr, 0});
        }
        break;
      case Event::Close:
        w.killTimer(kPollTimer);
        for (InputController& c : page_.controllers_) {
          if (!c.device) continue;
          c.device->Unacquire();
          // Each controller goes back to the page's window with the same flags.
          c.device->SetCooperativeLevel(page_.window,
                                        dinput::DISCL_EXCLUSIVE | dinput::DISCL_BACKGROUND);
        }
        w.quit();
        break;
      default:
        break;
    }
  }

  // The slot number fills both sentences that name it.
  std::u16string twice(int32_t number) const {
    char16_t text[512];
    ombStrPrintf(text, 512,
                 u"コントローラ%uとして使用するコントローラのボタンを押してください。\r\n"
                 u"コントローラ%uを使用しない場合、「コントローラを使わない」を押してください。\r\n"
                 u"(ボタン数が足りないコントローラなどは使用できません)\r\n",
                 number, number);
    return text;
  }

  void refreshDevice() {
    nameEdit_->text = candidate_ ? candidate_->instance.productName : u"なし";
    const uint32_t t = currentType();
    const uint32_t required = t < page_.typeCount() ? inputRequiredCount(page_.type(t)) : 0;
    // OK is disabled only when a candidate has fewer usable codes than the type's required
    // buttons; choosing none is always allowed.
    const bool tooFew = candidate_ && candidate_->usableCount < required;
    deviceOk_->enabled = !tooFew;
    statusLabel_->text = tooFew ? u"現在設定されているコントローラ(ボタンが足りません)"
                                : u"現在設定されているコントローラ";
  }

  void confirmDevice() {
    const auto slot = static_cast<uint32_t>(slot_);
    if (!candidate_) {
      unbind(slot);
      return;
    }
    uint32_t guid[4];
    inputGuidWords(candidate_->instance.guidInstance, guid);
    // A pad serves one slot at a time: any other slot bound to the same instance is unbound.
    for (uint32_t other = 0; other < CONFIG_PAD_SLOTS; ++other) {
      if (other != slot && (copy_.padValid[other] & 1) &&
          inputSameGuid(copy_.padInstance[other], guid)) {
        unbind(other);
      }
    }
    const uint32_t t = currentType();
    // The slot is cleared before rebinding, so assignments from the previous controller do not
    // carry over.
    unbind(slot);
    copy_.padValid[slot] = 1;
    std::memcpy(copy_.padInstance[slot], guid, sizeof guid);
    copy_.padType[slot] = t;
    // With an invalid type the slot is bound but gets no assignments.
    if (t >= page_.typeCount()) return;
    InputAssignment a;
    if (const InputRemembered* r = page_.remembered(guid, t)) {
      a = r->assignment;
    } else {
      inputAutoAssign(a, page_.type(t), *candidate_);
    }
    // -1 excludes no button, so any optional assignment may move into an empty required one.
    inputCompleteRequired(a, page_.type(t), -1);
    setSlotAssignment(a);
  }

  // ---- The key window.
  void runKeyWindow(uint32_t button) {
    button_ = button;
    // The current key is the starting candidate, so OK without a press keeps it.
    keyCandidate_ = copy_.keyboardKeys[button];
    _ombMswConfigRunModal(&page_, u"ボタンの設定", 248, 128,
                          [this](Window& w, const Notification& n) { keyProc(w, n); });
  }

  void keyProc(Window& w, const Notification& n) {
    InputPage* p = &page_;
    dinput::IDirectInputDevice8* keyboard = page_.keyboard_;
    switch (n.event) {
      case Event::Create:
        _ombMswConfigAddLabel(
            p, 2,
            formatName(u"「%ls」として使用するキーボードのキーを押してください。\r\n",
                       buttonName(button_)));
        _ombMswConfigAddLabel(p, 1, u"現在設定されているキー");
        nameEdit_ = _ombMswConfigAddEdit(p);
        _ombMswConfigAddOkCancel(p, &deviceOk_, &deviceCancel_);
        if (keyboard) {
          keyboard->Unacquire();
          // Non-exclusive background mode lets the keyboard be read whatever has focus; lastKeys_
          // records the keys already held.
          keyboard->SetCooperativeLevel(&w, dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_BACKGROUND);
          ombInputReadDeviceState(keyboard, lastKeys_, sizeof lastKeys_);
        }
        w.setTimer(kPollTimer, kPollMilliseconds);
        nameEdit_->text = inputKeyName(keyCandidate_);
        break;
      case Event::Timer: {
        uint8_t keys[dinput::kKeyboardStateSize];
        if (keyboard && ombInputReadDeviceState(keyboard, keys, sizeof keys)) {
          for (uint32_t k = 0; k < sizeof keys; ++k) {
            // A key down now and up at the last poll becomes the candidate; if several go down in
            // one tick, the highest code wins.
            if ((keys[k] & 0x80) && !(lastKeys_[k] & 0x80)) keyCandidate_ = k;
          }
          std::memcpy(lastKeys_, keys, sizeof keys);
        }
        nameEdit_->text = inputKeyName(keyCandidate_);
        break;
      }
      case Event::Click:
        if (n.control == deviceOk_) {
          const uint32_t old = copy_.keyboardKeys[button_];
          for (uint32_t b = 0; b < CONFIG_INPUT_BUTTONS; ++b) {
            // Keys are swapped rather than shared. If button 0 has key A and button 3 key B,
            // choosing B for button 0 gives button 3 key A.
            if (b != button_ && copy_.keyboardKeys[b] == keyCandidate_) copy_.keyboardKeys[b] = old;
          }
          copy_.keyboardKeys[button_] = keyCandidate_;
          w.post({Event::Close, nullptr, 0});
        } else if (n.control == deviceCancel_) {
          w.post({Event::Close, nullptr, 0});
        }
        break;
      case Event::Close:
        w.killTimer(kPollTimer);
        if (keyboard) {
          keyboard->Unacquire();
          // The keyboard goes back to the page's window with the same flags.
          keyboard->SetCooperativeLevel(page_.window,
                                        dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_BACKGROUND);
        }
        w.quit();
        break;
      default:
        break;
    }
  }

  // ---- The pad button window.
  void runPadButtonWindow(uint32_t button) {
    InputController* c = slotController();
    // No window opens without a controller, and refreshController disables the entries in that
    // case too.
    if (!c) return;
    button_ = button;
    // The current code and flag are the starting candidate, so OK without a press keeps them.
    padCandidate_ = copy_.padButtons[slot_][button];
    padFlag_ = copy_.padButtonFlags[slot_][button];
    _ombMswConfigRunModal(&page_, u"ボタンの設定", 248, 128,
                          [this, c](Window& w, const Notification& n) { padProc(w, n, *c); });
  }

  void padProc(Window& w, const Notification& n, InputController& c) {
    InputPage* p = &page_;
    const uint32_t t = currentType();
    const ConfigInputButton& button = page_.type(t).buttons[button_];
    const bool optional = button.flags & CONFIG_BUTTON_OPTIONAL;
    switch (n.event) {
      case Event::Create:
        // Optional buttons get a second sentence and a button that clears the assignment.
        _ombMswConfigAddLabel(
            p, optional ? 3 : 2,
            formatName(
                optional
                    ? u"「%ls」として使用するコントローラのボタンを押してください。\r\n"
                      u"「%ls」を使用しない場合、「このボタンを使わない」を押してください。\r\n"
                    : u"「%ls」として使用するコントローラのボタンを押してください。\r\n",
                button.name));
        _ombMswConfigAddLabel(p, 1, u"現在設定されているボタン");
        nameEdit_ = _ombMswConfigAddEdit(p);
        noneButton_ = optional ? _ombMswConfigAddButton(p, u"このボタンを使わない") : nullptr;
        _ombMswConfigAddOkCancel(p, &deviceOk_, &deviceCancel_);
        c.device->Unacquire();
        // As in the device window, the controller is moved to this window and its state
        // snapshotted, so held inputs are not taken as new presses.
        c.device->SetCooperativeLevel(&w, dinput::DISCL_EXCLUSIVE | dinput::DISCL_BACKGROUND);
        readJoy(c, c.last);
        w.setTimer(kPollTimer, kPollMilliseconds);
        nameEdit_->text = inputCodeText(padCandidate_, InputCodeStyle::Window);
        break;
      case Event::Timer: {
        dinput::DIJOYSTATE now{};
        if (readJoy(c, now)) {
          const InputCodeSet before = inputPressedCodes(c, c.last);
          const InputCodeSet after = inputPressedCodes(c, now);
          for (uint32_t code = 1; code <= INPUT_CODE_LAST; ++code) {
            if (after[code] && !before[code]) {
              padCandidate_ = code;
              // A new press starts out digital; confirmPadButton may ask about analog.
              padFlag_ = 0;
            }
          }
          c.last = now;
        }
        nameEdit_->text = inputCodeText(padCandidate_, InputCodeStyle::Window);
        break;
      }
      case Event::Click:
        if (noneButton_ && n.control == noneButton_) {
          // Clearing is offered only for optional buttons, since noneButton_ is null otherwise.
          padCandidate_ = 0;
          padFlag_ = 0;
          nameEdit_->text = inputCodeText(0, InputCodeStyle::Window);
        } else if (n.control == deviceOk_) {
          confirmPadButton(t);
          w.post({Event::Close, nullptr, 0});
        } else if (n.control == deviceCancel_) {
          w.post({Event::Close, nullptr, 0});
        }
        break;
      case Event::Close:
        w.killTimer(kPollTimer);
        c.device->Unacquire();
        c.device->SetCooperativeLevel(page_.window,
                                      dinput::DISCL_EXCLUSIVE | dinput::DISCL_BACKGROUND);
        w.quit();
        break;
      default:
        break;
    }
  }

  void confirmPadButton(uint32_t t) {
    const ConfigInputButton& button = page_.type(t).buttons[button_];
    // The question is asked only when an axis code, from 1 up to the first hat code, goes to a
    // button marked analog-capable; Yes sets flag 1 and No sets 0.
    if ((button.flags & CONFIG_BUTTON_ANALOG) && padCandidate_ >= 1 &&
        padCandidate_ < INPUT_CODE_FIRST_HAT) {
      const int answer = dlg::Layer::messageBox(
          u"選んだボタンはアナログ対応ですか？\r\n\r\n"
          u"(アナログ非対応のコントローラで「アナログ対応」を選択した場合、\r\n"
          u" 移動が常にダッシュになってしまうなどの不具合が発生するので注意してください)",
          u"ボタンの種類選択", platform::kMessageBoxYesNo | platform::kMessageBoxIconQuestion);
      padFlag_ = answer == platform::kAnswerYes ? 1 : 0;
    }
    InputAssignment a = slotAssignment();
    for (uint32_t b = 0; b < CONFIG_INPUT_BUTTONS; ++b) {
      // Any other button holding the chosen code takes this button's old code and flag, so codes
      // are swapped, not shared; choosing none skips the swap.
      if (b != button_ && padCandidate_ != 0 && a.buttons[b] == padCandidate_) {
        a.buttons[b] = a.buttons[button_];
        a.flags[b] = a.flags[button_];
      }
    }
    a.buttons[button_] = padCandidate_;
    a.flags[button_] = padFlag_;
    // Passing button_ keeps the code just chosen where it is; otherwise an optional button set
    // here could be moved at once into an empty required one.
    inputCompleteRequired(a, page_.type(t), static_cast<int32_t>(button_));
    setSlotAssignment(a);
  }

  // Empty text for an invalid type or button.
  const char16_t* buttonName(uint32_t b) const {
    const uint32_t t = currentType();
    return t < page_.typeCount() && b < page_.type(t).buttonCount ? page_.type(t).buttons[b].name
                                                                  : u"";
  }

  InputPage& page_;
  int32_t slot_;
  ConfigInputSettings copy_;
  Control* typeCombo_ = nullptr;
  Control* deviceButton_ = nullptr;
  Control* deviceEdit_ = nullptr;
  Control* entryButtons_[CONFIG_INPUT_BUTTONS] = {};
  Control* entryEdits_[CONFIG_INPUT_BUTTONS] = {};
  Control* ok_ = nullptr;
  Control* cancel_ = nullptr;
  // The sub-window in progress.
  Control* statusLabel_ = nullptr;
  Control* nameEdit_ = nullptr;
  Control* noneButton_ = nullptr;
  Control* deviceOk_ = nullptr;
  Control* deviceCancel_ = nullptr;
  // The controller chosen in the device window, or null for none.
  InputController* candidate_ = nullptr;
  // The button being set in the key or pad-button window.
  uint32_t button_ = 0;
  uint32_t keyCandidate_ = 0;
  // Key state at the previous poll, compared to find new presses.
  uint8_t lastKeys_[dinput::kKeyboardStateSize] = {};
  // The code chosen in the pad-button window, 0 for none, with its flag below.
  uint32_t padCandidate_ = 0;
  uint32_t padFlag_ = 0;
};

// The windows object lives on the stack for the whole modal run, and its lambdas capture it by
// this.
void InputPage::runControllerWindow(int32_t slot) {
  InputWindows windows(*this, slot);
  windows.run();
}
