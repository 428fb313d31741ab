/*
 * Builds the controller settings page: it opens the keyboard and every usable game controller,
 * lays out one keyboard row and one row per pad slot, and moves keyboard keys and pad assignments
 * between the settings record and the settings file. init creates the devices and rows, then
 * either loads or applies defaults. While the dialog runs, show, hide and command drive the rows.
 * end saves only when the dialog was confirmed and init completed, then releases the devices. Pad
 * assignments are kept per controller GUID and type in remembered_, which load fills from the pad
 * section and save writes back as a numbered list ended by an empty guid entry.
 */
#include "host/settings/ombInput.h"

#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombLog.h"
#include "foundation/omb/text/ombFormat.h"
#include "host/input/ombInputDevice.h"
#include "host/settings/InputPage.h"
#include "platform/input/KeyNames.h"
#include "platform/kernel/IniFile.h"
#include "platform/text/Utf8.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Set by ombInputInit and cleared by ombInputUninit; while it is false, ombInputGetDirectInput
// returns null, which init, load and report treat as having no input layer.
bool ready = false;

// Holds the remembered pad list, apart from the page's own section, which holds keyboard keys and
// slot choices.
constexpr const char16_t* kPadSection = u"configInputPadButtonSetting";

// Formats a key name from a pattern with up to two numbers; ("button%u_%u", 2, 5) gives
// "button2_5", and patterns with one %u ignore b. snprintf truncates anything past 47 characters.
std::u16string key(const char* format, uint32_t a, uint32_t b = 0) {
  char text[48];
  std::snprintf(text, sizeof text, format, a, b);
  return platform::utf8ToUtf16(text);
}

std::u16string number(uint32_t value) { return platform::utf8ToUtf16(std::to_string(value)); }

// Writes the four words as lowercase hex without leading zeros, joined by underscores: the form
// parseGuid reads back. For example, {0x1, 0xab, 0, 0} becomes "1_ab_0_0".
std::u16string guidText(const uint32_t (&guid)[4]) {
  char text[48];
  std::snprintf(text, sizeof text, "%x_%x_%x_%x", guid[0], guid[1], guid[2], guid[3]);
  return platform::utf8ToUtf16(text);
}

// Succeeds only when all four words are read; empty text fails at once, and that failure is how
// load finds the end of the remembered list.
bool parseGuid(const std::u16string& text, uint32_t (&guid)[4]) {
  return !text.empty() && std::sscanf(platform::utf16ToUtf8(text).c_str(), "%x_%x_%x_%x", &guid[0],
                                      &guid[1], &guid[2], &guid[3]) == 4;
}

}  // namespace

// Copies the GUID's bytes as four native words; the static_assert stops the copy from running past
// either object if the sizes ever differ.
void inputGuidWords(const dinput::GUID& guid, uint32_t (&words)[4]) {
  static_assert(sizeof guid == sizeof words);
  std::memcpy(words, &guid, sizeof words);
}

// Compares bytewise, so two GUIDs match only when all four words are equal.
bool inputSameGuid(const uint32_t (&a)[4], const uint32_t (&b)[4]) {
  return std::memcmp(a, b, sizeof a) == 0;
}

// Returns "unknown" when the key table has no name for the code.
std::u16string inputKeyName(uint32_t key) {
  const char16_t* name = dinput::keyName(key);
  return name != nullptr ? name : u"unknown";
}

InputPage::InputPage(ConfigInputSettings* settings, const OMB_INPUT_LAYOUT& layout)
    : settings_(settings), layout_(layout) {
  // The settings record has four pad slots; a larger count from the script would index past
  // them.
  if (layout_.padCount > CONFIG_PAD_SLOTS) layout_.padCount = CONFIG_PAD_SLOTS;
  // Caps the type count the same way, so no check against typeCount can admit more than
  // CONFIG_INPUT_TYPES types.
  if (layout_.typeCount > CONFIG_INPUT_TYPES) layout_.typeCount = CONFIG_INPUT_TYPES;
}

InputPage::~InputPage() { releaseDevices(); }

// Nulls the keyboard and empties the list after releasing them, so a second call (end, then the
// destructor) releases nothing twice.
void InputPage::releaseDevices() {
  for (InputController& c : controllers_) {
    if (c.device) c.device->Release();
  }
  controllers_.clear();
  if (keyboard_) keyboard_->Release();
  keyboard_ = nullptr;
}

// Returns 0 when the type or the button is out of range; with typeCount 2, defaultKey(3, 0) is 0.
uint32_t InputPage::defaultKey(uint32_t t, uint32_t button) const {
  if (t >= layout_.typeCount || button >= layout_.types[t].buttonCount) return 0;
  return static_cast<uint32_t>(layout_.types[t].buttons[button].key);
}

// Zeroing the whole record marks every pad slot invalid and leaves keyboardType at 0; the keys
// then come from type 0, and they are all 0 when typeCount is 0.
void InputPage::applyDefaults() {
  *settings_ = {};
  for (uint32_t b = 0; b < CONFIG_INPUT_BUTTONS; ++b) settings_->keyboardKeys[b] = defaultKey(0, b);
}

void InputPage::init(bool useDefaults) {
  // Going through ombInputGetDirectInput means that before ombInputInit, or after ombInputUninit,
  // the page sees no input object.
  dinput::IDirectInput8* di = ombInputGetDirectInput() ? ombInputDirectInput() : nullptr;
  if (!di) {
    ombLogPrintf(OMB_LOG_WARNING,
                 u"Warning: [%s] 使用可能なDirectInput8が見つかりません。\r\n"
                 u"最新のDirectXをインストールしてください。",
                 "pluginOnInit");
    // Returning before any row is built leaves initialised_ false, so show, command and save do
    // nothing, and report says initialisation failed.
    return;
  }
  // A keyboard that cannot be created leaves keyboard_ null; the page still goes on with the
  // controllers.
  if (!dinput::failed(di->CreateDevice(dinput::GUID_SysKeyboard, &keyboard_))) {
    keyboard_->SetDataFormat(dinput::DataFormat::Keyboard);
    keyboard_->SetCooperativeLevel(window, dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_BACKGROUND);
  } else {
    keyboard_ = nullptr;
  }
  // A controller is kept only if it is created and accepts the joystick format, exclusive
  // background use and the object listing; any failure releases it and skips it, so controllers_
  // holds only usable devices.
  for (const dinput::DIDEVICEINSTANCE& instance : di->EnumDevices(dinput::DI8DEVCLASS_GAMECTRL)) {
    InputController c;
    c.instance = instance;
    dinput::DIDEVICEOBJECTS objects;
    if (dinput::failed(di->CreateDevice(instance.guidInstance, &c.device))) continue;
    if (dinput::failed(c.device->SetDataFormat(dinput::DataFormat::Joystick)) ||
        dinput::failed(c.device->SetCooperativeLevel(
            window, dinput::DISCL_EXCLUSIVE | dinput::DISCL_BACKGROUND)) ||
        dinput::failed(c.device->GetObjects(&objects))) {
      c.device->Release();
      continue;
    }
    inputDescribeController(c, objects);
    controllers_.push_back(c);
  }

  // Half a text unit; with a unit of 16 this is 16 * 4 / 8 = 8 pixels between rows.
  const int32_t gap = ombMswConfigUnit() * 4 / 8;
  labels_[0] = _ombMswConfigAddLabel(this, 1, u"キーボード");
  _ombMswConfigAddEditButton(this, &buttons_[0], &edits_[0]);
  edits_[0]->text = u"（コントローラ1として機能します）";
  buttons_[0]->text = u"設定";
  layout.currentY += gap;
  for (uint32_t slot = 0; slot < layout_.padCount; ++slot) {
    char16_t text[32];
    ombStrPrintf(text, 32, u"コントローラ%u", slot + 1);
    labels_[1 + slot] = _ombMswConfigAddLabel(this, 1, text);
    _ombMswConfigAddEditButton(this, &buttons_[1 + slot], &edits_[1 + slot]);
    buttons_[1 + slot]->text = u"設定";
    layout.currentY += gap;
  }
  // Row 0 is the keyboard and row 1 + slot is each pad, so the bound <= padCount covers padCount +
  // 1 rows, which show and hide toggle together.
  for (uint32_t i = 0; i <= layout_.padCount; ++i) {
    rows_.insert(rows_.end(), {labels_[i], edits_[i], buttons_[i]});
  }
  if (useDefaults) {
    applyDefaults();
  } else {
    load();
  }
  initialised_ = true;
}

// Starts from defaults so that every key or slot the file lacks keeps its default, and stops there
// when there is no input object.
void InputPage::load() {
  applyDefaults();
  if (!ombInputGetDirectInput()) return;
  auto read = [&](const std::u16string& s, const std::u16string& name) {
    char16_t text[128];
    platform::getPrivateProfileString(s, name, u"", text, 128, iniPath);
    return std::u16string(text);
  };
  auto readNumber = [&](const std::u16string& s, const std::u16string& name, uint32_t fallback) {
    return static_cast<uint32_t>(
        platform::getPrivateProfileInt(s, name, static_cast<int32_t>(fallback), iniPath));
  };
  // typeCount is the fallback, so a missing entry counts as out of range and the keyboard stays on
  // its type-0 defaults.
  const uint32_t keyType = readNumber(section, u"inputKeyType", layout_.typeCount);
  if (keyType < layout_.typeCount) {
    settings_->keyboardType = keyType;
    for (uint32_t b = 0; b < CONFIG_INPUT_BUTTONS; ++b) {
      const uint32_t fallback = defaultKey(keyType, b);
      const uint32_t value = readNumber(section, key("inputKey%u", b), fallback);
      // A value above 255 falls back to the type's default key.
      settings_->keyboardKeys[b] = value > 255 ? fallback : value;
    }
  }
  // Reads guid0, guid1 and so on until one is missing or cannot be parsed; an entry with an
  // out-of-range type is skipped, but reading goes on with the next number.
  for (uint32_t n = 0;; ++n) {
    InputRemembered r;
    if (!parseGuid(read(kPadSection, key("guid%u", n)), r.guid)) break;
    r.type = readNumber(kPadSection, key("type%u", n), layout_.typeCount);
    if (r.type >= layout_.typeCount) continue;
    for (uint32_t b = 0; b < CONFIG_INPUT_BUTTONS; ++b) {
      const uint32_t code = readNumber(kPadSection, key("button%u_%u", n, b), 0);
      // Codes outside 1..INPUT_CODE_LAST become 0, meaning unassigned, and a flag is read only for
      // an assigned button.
      r.assignment.buttons[b] = code >= 1 && code <= INPUT_CODE_LAST ? code : 0;
      if (r.assignment.buttons[b]) {
        r.assignment.flags[b] = readNumber(kPadSection, key("buttonFlag%u_%u", n, b), 0);
      }
    }
    // When a guid and type pair appears twice, the later entry replaces the earlier one.
    remember(r);
  }
  bool missing = false;
  // A slot is restored only when its instance parses, its type is valid, its controller is
  // connected now and an assignment is remembered for that guid and type. Any other slot stays
  // invalid and triggers one warning; a slot with no instance text is skipped without it.
  for (uint32_t slot = 0; slot < CONFIG_PAD_SLOTS; ++slot) {
    const std::u16string instance = read(section, key("inputPad%uInstance", slot));
    if (instance.empty()) continue;
    uint32_t guid[4] = {};
    const uint32_t t = readNumber(section, key("inputPad%uType", slot), layout_.typeCount);
    const InputRemembered* found = nullptr;
    if (parseGuid(instance, guid) && t < layout_.typeCount && controllerOf(guid)) {
      found = remembered(guid, t);
    }
    if (!found) {
      missing = true;
      continue;
    }
    settings_->padValid[slot] = 1;
    std::memcpy(settings_->padInstance[slot], guid, sizeof guid);
    settings_->padType[slot] = t;
    std::memcpy(settings_->padButtons[slot], found->assignment.buttons,
                sizeof found->assignment.buttons);
    std::memcpy(settings_->padButtonFlags[slot], found->assignment.flags,
                sizeof found->assignment.flags);
  }
  if (missing) {
    ombLogPrintf(OMB_LOG_WARNING, u"Warning: [%s] 前回使用したコントローラが見つかりませんでした。",
                 "loadSetting");
  }
}

// Searches the connected controllers by instance GUID; null means the controller is absent, which
// load treats as missing and refreshRows shows as none.
InputController* InputPage::controllerOf(const uint32_t (&guid)[4]) {
  for (InputController& c : controllers_) {
    uint32_t words[4];
    inputGuidWords(c.instance.guidInstance, words);
    if (inputSameGuid(words, guid)) return &c;
  }
  return nullptr;
}

// Matches on both type and GUID, so one controller can have a separate assignment for each type.
const InputRemembered* InputPage::remembered(const uint32_t (&guid)[4], uint32_t t) const {
  for (const InputRemembered& r : remembered_) {
    if (r.type == t && inputSameGuid(r.guid, guid)) return &r;
  }
  return nullptr;
}

// Replaces an entry with the same GUID and type, otherwise appends one, so remembered_ holds at
// most one entry per pair.
void InputPage::remember(const InputRemembered& r) {
  for (InputRemembered& old : remembered_) {
    if (old.type == r.type && inputSameGuid(old.guid, r.guid)) {
      old = r;
      return;
    }
  }
  remembered_.push_back(r);
}

// Queues every value through the dialog; nothing reaches the file unless the whole dialog is
// confirmed.
void InputPage::save() {
  auto write = [&](const std::u16string& s, const std::u16string& name,
                   const std::u16string& value) { _ombMswConfigWrite(this, s, name, value); };
  write(section, u"inputKeyType", number(settings_->keyboardType));
  for (uint32_t b = 0; b < CONFIG_INPUT_BUTTONS; ++b) {
    write(section, key("inputKey%u", b), number(settings_->keyboardKeys[b]));
  }
  uint32_t n = 0;
  for (const InputRemembered& r : remembered_) {
    write(kPadSection, key("guid%u", n), guidText(r.guid));
    write(kPadSection, key("type%u", n), number(r.type));
    for (uint32_t b = 0; b < CONFIG_INPUT_BUTTONS; ++b) {
      write(kPadSection, key("button%u_%u", n, b), number(r.assignment.buttons[b]));
      write(kPadSection, key("buttonFlag%u_%u", n, b), number(r.assignment.flags[b]));
    }
    ++n;
  }
  // The empty entry after the last remembered one ends the list, so load stops here even if older,
  // higher-numbered entries are still in the file.
  write(kPadSection, key("guid%u", n), u"");
  for (uint32_t slot = 0; slot < CONFIG_PAD_SLOTS; ++slot) {
    write(section, key("inputPad%uInstance", slot), u"");
    // An invalid slot keeps only the empty instance, which load skips.
    if (settings_->padValid[slot] & 1) {
      write(section, key("inputPad%uInstance", slot), guidText(settings_->padInstance[slot]));
    }
    write(section, key("inputPad%uType", slot), number(settings_->padType[slot]));
  }
}

// Saves only when confirmed and fully initialised; it then forgets the assignments and releases
// the devices.
void InputPage::end(bool confirmed) {
  if (confirmed && initialised_) save();
  remembered_.clear();
  releaseDevices();
}

// Each pad row shows the connected controller's product name, or the none text when the slot is
// invalid or its controller is absent.
void InputPage::refreshRows() {
  for (uint32_t slot = 0; slot < layout_.padCount; ++slot) {
    std::u16string name = u"なし";
    if (settings_->padValid[slot] & 1) {
      if (const InputController* c = controllerOf(settings_->padInstance[slot])) {
        name = c->instance.productName;
      }
    }
    edits_[1 + slot]->text = name;
  }
}

void InputPage::show() {
  if (!initialised_) return;
  for (dlg::Control* c : rows_) c->visible = true;
  refreshRows();
}

void InputPage::hide() {
  for (dlg::Control* c : rows_) c->visible = false;
}

bool InputPage::ownsLabel(const dlg::Control* control) const {
  for (const dlg::Control* l : labels_) {
    if (l && l == control) return true;
  }
  return false;
}

void InputPage::command(dlg::Event event, dlg::Control* control) {
  if (!initialised_ || event != dlg::Event::Click) return;
  // Button 0 is the keyboard, so i - 1 passes -1 for the keyboard and the slot index for each pad;
  // the rows are refreshed after the window returns.
  for (uint32_t i = 0; i <= layout_.padCount; ++i) {
    if (control == buttons_[i]) {
      runControllerWindow(static_cast<int32_t>(i) - 1);
      refreshRows();
      return;
    }
  }
}

// A slot whose controller is not connected reports an empty device name, and only the first
// CONFIG_INPUT_BUTTONS buttons of a type are listed.
std::u16string InputPage::report() const {
  if (!ombInputGetDirectInput()) {
    return u"-----\r\nController Setting\r\n  DirectInput8が見つかりません。\r\n\r\n";
  }
  if (!initialised_) return u"-----\r\nController Setting\r\n  初期化に失敗しました。\r\n\r\n";
  std::u16string text = u"-----\r\nController Setting\r\n  Keyboard: \r\n";
  const uint32_t keyType = settings_->keyboardType;
  if (keyType < layout_.typeCount) {
    const ConfigInputType& t = layout_.types[keyType];
    text += u"    Type: " + std::u16string(t.name) + u"\r\n";
    for (uint32_t b = 0; b < t.buttonCount && b < CONFIG_INPUT_BUTTONS; ++b) {
      text += u"    " + std::u16string(t.buttons[b].name) + u": " +
              inputKeyName(settings_->keyboardKeys[b]) + u"\r\n";
    }
  } else {
    text += u"    Type: Invalid\r\n";
  }
  for (uint32_t slot = 0; slot < layout_.padCount; ++slot) {
    text += key("  Controller%u: \r\n", slot + 1);
    if (!(settings_->padValid[slot] & 1)) {
      text += u"    Invalid.\r\n";
      continue;
    }
    const uint32_t t = settings_->padType[slot];
    if (t >= layout_.typeCount) {
      text += u"    Type: Invalid\r\n";
      continue;
    }
    text += u"    Type: " + std::u16string(layout_.types[t].name) + u"\r\n";
    std::u16string product;
    for (const InputController& c : controllers_) {
      uint32_t words[4];
      inputGuidWords(c.instance.guidInstance, words);
      if (inputSameGuid(words, settings_->padInstance[slot])) product = c.instance.productName;
    }
    text += u"    Device: " + product + u"\r\n";
    for (uint32_t b = 0; b < layout_.types[t].buttonCount && b < CONFIG_INPUT_BUTTONS; ++b) {
      text += u"    " + std::u16string(layout_.types[t].buttons[b].name) + u": " +
              inputCodeText(settings_->padButtons[slot][b], InputCodeStyle::List) +
              ((settings_->padButtonFlags[slot][b] & 1) ? u"(アナログ)" : u"") + u"\r\n";
    }
  }
  return text + u"\r\n";
}

// Runs once until ombInputUninit clears ready; the uninit hook is registered on every run that
// passes the check.
void ombInputInit() {
  if (ready) return;
  ready = true;
  // Made once here; a failed creation stays null until the object is released and made again.
  ombInputDirectInput();
  ombRegisterUninit(ombInputUninit);
}

void ombInputUninit() { ready = false; }

const void* ombInputGetDirectInput() { return ready ? ombInputDirectInput() : nullptr; }

// The page keeps the settings pointer, so the record must outlive the dialog's pages.
void ombInputAddConfigPlugin(ConfigInputSettings* settings, OMB_MSW_CONFIG* dialog,
                             const OMB_INPUT_LAYOUT& layout) {
  *settings = {};
  dialog->pages.push_back(std::make_unique<InputPage>(settings, layout));
}
