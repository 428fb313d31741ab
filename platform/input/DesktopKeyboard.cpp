#include "platform/input/DesktopKeyboard.h"

#include <linux/input-event-codes.h>

#include <mutex>

namespace dinput {

namespace {

struct DesktopKeys {
  std::mutex lock;
  bool down[256] = {};
  uint32_t presses[256] = {};  // wraps; readers only compare
};

DesktopKeys& desktopKeys() {
  static DesktopKeys keys;
  return keys;
}

}  // namespace

uint8_t keyCodeOfLinuxKey(uint32_t linuxKey) {
  // The main block, the function keys up to F10 and the numeric pad (without its Enter and its
  // slash) are numbered as the keyboard state numbers them, from Esc (1) to the pad's full stop
  // (83); so are the key beside the left Shift of international keyboards, F11 and F12.
  if ((linuxKey >= KEY_ESC && linuxKey <= KEY_KPDOT) ||
      (linuxKey >= KEY_102ND && linuxKey <= KEY_F12)) {
    return uint8_t(linuxKey);
  }
  // The others, among them the keys that send the extended prefix (at 0x80 above their plain
  // key in the keyboard state).
  switch (linuxKey) {
    case KEY_RO:
      return 0x73;
    case KEY_KATAKANAHIRAGANA:
      return 0x70;
    case KEY_HENKAN:
      return 0x79;
    case KEY_MUHENKAN:
      return 0x7B;
    case KEY_YEN:
      return 0x7D;
    case KEY_ZENKAKUHANKAKU:
      return 0x94;
    case KEY_KPENTER:
      return 0x9C;
    case KEY_RIGHTCTRL:
      return 0x9D;
    case KEY_KPCOMMA:
      return 0xB3;
    case KEY_KPSLASH:
      return 0xB5;
    case KEY_SYSRQ:
      return 0xB7;
    case KEY_RIGHTALT:
      return 0xB8;
    case KEY_PAUSE:
      return 0xC5;
    case KEY_HOME:
      return 0xC7;
    case KEY_UP:
      return 0xC8;
    case KEY_PAGEUP:
      return 0xC9;
    case KEY_LEFT:
      return 0xCB;
    case KEY_RIGHT:
      return 0xCD;
    case KEY_END:
      return 0xCF;
    case KEY_DOWN:
      return 0xD0;
    case KEY_PAGEDOWN:
      return 0xD1;
    case KEY_INSERT:
      return 0xD2;
    case KEY_DELETE:
      return 0xD3;
    case KEY_LEFTMETA:
      return 0xDB;
    case KEY_RIGHTMETA:
      return 0xDC;
    case KEY_COMPOSE:
      return 0xDD;
    case KEY_F13:
      return 0x64;
    case KEY_F14:
      return 0x65;
    case KEY_F15:
      return 0x66;
    default:
      return 0;
  }
}

void publishDesktopKey(uint8_t code, bool down) {
  if (code == 0) return;
  DesktopKeys& keys = desktopKeys();
  std::lock_guard<std::mutex> guard(keys.lock);
  // A key that repeats while held counts as one press.
  if (down && !keys.down[code]) ++keys.presses[code];
  keys.down[code] = down;
}

void releaseDesktopKeys() {
  DesktopKeys& keys = desktopKeys();
  std::lock_guard<std::mutex> guard(keys.lock);
  for (bool& key : keys.down) key = false;
}

DesktopKeyReader::DesktopKeyReader() {
  // Taps before the reader existed are not its own.
  DesktopKeys& keys = desktopKeys();
  std::lock_guard<std::mutex> guard(keys.lock);
  for (int k = 0; k < 256; ++k) seen_[k] = keys.presses[k];
}

void DesktopKeyReader::read(uint8_t (&out)[256]) {
  DesktopKeys& keys = desktopKeys();
  std::lock_guard<std::mutex> guard(keys.lock);
  for (int k = 0; k < 256; ++k) {
    out[k] = keys.down[k] || keys.presses[k] != seen_[k] ? 0x80 : 0;
    seen_[k] = keys.presses[k];
  }
}

}  // namespace dinput
