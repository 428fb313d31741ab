// The keys the desktop toolkit's windows hear: Linux key codes to keyboard-state codes, and
// what readers polling at their own pace see of presses, taps and let-go keys.

#include "platform/input/DesktopKeyboard.h"

#include "platform/input/KeyNames.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using dinput::DesktopKeyReader;

TEST(DesktopKeyboard, LinuxKeysBecomeKeyboardStateCodes) {
  struct Case {
    uint32_t linuxKey;
    uint8_t code;  // 0: no key of the keyboard state
  };
  // Codes by hand from the keyboard state's numbering (the key names' table).
  const Case cases[] = {
      // clang-format off
      {KEY_ESC, 0x01},       {KEY_1, 0x02},          {KEY_Q, 0x10},        {KEY_Z, 0x2C},
      {KEY_X, 0x2D},         {KEY_V, 0x2F},          {KEY_SPACE, 0x39},    {KEY_F10, 0x44},
      {KEY_KPDOT, 0x53},     {KEY_102ND, 0x56},      {KEY_F11, 0x57},      {KEY_F12, 0x58},
      {KEY_KPENTER, 0x9C},   {KEY_RIGHTCTRL, 0x9D},  {KEY_KPSLASH, 0xB5},  {KEY_RIGHTALT, 0xB8},
      {KEY_HOME, 0xC7},      {KEY_UP, 0xC8},         {KEY_LEFT, 0xCB},     {KEY_RIGHT, 0xCD},
      {KEY_DOWN, 0xD0},      {KEY_DELETE, 0xD3},     {KEY_LEFTMETA, 0xDB}, {KEY_COMPOSE, 0xDD},
      {KEY_YEN, 0x7D},       {KEY_HENKAN, 0x79},
      // clang-format on
      // Keys the keyboard state has no code for, the gap between the pad and F11, and nothing.
      {0, 0},
      {84, 0},
      {KEY_MUTE, 0},
      {KEY_MAX, 0},
      {0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linuxKey);
    EXPECT_EQ(dinput::keyCodeOfLinuxKey(c.linuxKey), c.code);
  }
}

TEST(DesktopKeyboard, EveryMappedKeyHasANameAndItsOwnCode) {
  // A key a person presses in a dialog is shown by its name; two keys on one code could not be
  // told apart in the game.
  std::vector<uint32_t> owner(256, 0);
  for (uint32_t key = 1; key <= KEY_MAX; ++key) {
    const uint8_t code = dinput::keyCodeOfLinuxKey(key);
    if (code == 0) continue;
    SCOPED_TRACE(key);
    EXPECT_NE(dinput::keyName(code), nullptr);
    EXPECT_EQ(owner[code], 0u) << "shared with " << owner[code];
    owner[code] = key;
  }
}

class DesktopKeyReaderTest : public testing::Test {
 protected:
  void SetUp() override { dinput::releaseDesktopKeys(); }
  void TearDown() override { dinput::releaseDesktopKeys(); }
  // The codes the reader sees down.
  static std::vector<int> down(DesktopKeyReader& reader) {
    uint8_t keys[256];
    std::memset(keys, 0x55, sizeof keys);
    reader.read(keys);
    std::vector<int> out;
    for (int k = 0; k < 256; ++k) {
      EXPECT_TRUE(keys[k] == 0 || keys[k] == 0x80) << k;
      if (keys[k] == 0x80) out.push_back(k);
    }
    return out;
  }
};

TEST_F(DesktopKeyReaderTest, HeldKeysReadDownUntilLetGo) {
  DesktopKeyReader reader;
  EXPECT_EQ(down(reader), std::vector<int>{});
  dinput::publishDesktopKey(0xC8, true);
  dinput::publishDesktopKey(0x2C, true);
  dinput::publishDesktopKey(0x2C, true);  // the key repeats while held
  EXPECT_EQ(down(reader), (std::vector<int>{0x2C, 0xC8}));
  EXPECT_EQ(down(reader), (std::vector<int>{0x2C, 0xC8}));
  dinput::publishDesktopKey(0x2C, false);
  EXPECT_EQ(down(reader), std::vector<int>{0xC8});
  // The windows lost the focus: whatever was held is let go.
  dinput::releaseDesktopKeys();
  EXPECT_EQ(down(reader), std::vector<int>{});
  // No key is no key.
  dinput::publishDesktopKey(0, true);
  EXPECT_EQ(down(reader), std::vector<int>{});
}

TEST_F(DesktopKeyReaderTest, ATapBetweenTwoReadsIsSeenOnceByEachReader) {
  DesktopKeyReader polling;
  DesktopKeyReader other;
  dinput::publishDesktopKey(0x2D, true);
  dinput::publishDesktopKey(0x2D, false);
  // A reader made after the tap did not miss it.
  DesktopKeyReader late;
  EXPECT_EQ(down(polling), std::vector<int>{0x2D});
  EXPECT_EQ(down(polling), std::vector<int>{});
  EXPECT_EQ(down(other), std::vector<int>{0x2D});
  EXPECT_EQ(down(late), std::vector<int>{});
  // A tap of a key let go by the focus leaving counts too; a repeat while held does not add one.
  dinput::publishDesktopKey(0x1E, true);
  dinput::publishDesktopKey(0x1E, true);
  dinput::releaseDesktopKeys();
  EXPECT_EQ(down(polling), std::vector<int>{0x1E});
  EXPECT_EQ(down(polling), std::vector<int>{});
}

}  // namespace
