#pragma once

// The keys that the desktop toolkit's own windows receive (the settings dialog and its modal
// windows, drawn by the GTK dialog backend), kept as key codes of the 256-byte keyboard state. A
// toolkit window has the keyboard focus while a person works in it, and then no other input path
// of the program hears the keyboard: the dialog backend publishes each key going down or up here,
// and lets every key go when its windows lose the focus or go away. A keyboard device reads this
// state while none of the game's own windows has the focus.
//
// A key pressed and let go between two reads of one reader still reads as down once: readers
// poll at their own pace (the key window ten times a second), and a quick tap must not be lost
// between two polls. Every reader keeps its own count of the presses it has seen, so readers do
// not take taps from each other. Safe to use from any thread.

#include <cstdint>

namespace dinput {

// The key code of a Linux input event code (KEY_ESC, KEY_A, KEY_UP ... of
// linux/input-event-codes.h: the positions of the keys on the keyboard, which X11 and Wayland
// report as their key codes less 8); 0 for a key the keyboard state has no code for.
uint8_t keyCodeOfLinuxKey(uint32_t linuxKey);

// What the toolkit's windows hear. Code 0 is no key and is ignored.
void publishDesktopKey(uint8_t code, bool down);
// Every key is let go (the windows lost the focus or went away).
void releaseDesktopKeys();

class DesktopKeyReader {
 public:
  DesktopKeyReader();
  // The 256-byte keyboard state: 0x80 for each key that is down now or was pressed since this
  // reader's last read, 0 for the others.
  void read(uint8_t (&keys)[256]);

 private:
  uint32_t seen_[256];
};

}  // namespace dinput
