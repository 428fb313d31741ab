// The video settings over the Direct3D stand-in's adapter profiles.

#include "host/settings/ombVideo.h"

#include "foundation/omb/ombCore.h"
#include "platform/d3d9/Profile.h"
#include "platform/kernel/IniFile.h"
#include "testsupport/LogCapture.h"
#include "testsupport/XdgHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each row is mode, width, height and a fourth field. The default profile's adapter has no 1600 x
// 1200 mode, so that first row is dropped, and its usable list starts with the 1280 x 960 row of
// mode 0. The last row, of mode 2 with the fourth field 1, is the one the saved settings below
// name.
constexpr ConfigDisplayEntry kTable[] = {
    {0, 1600, 1200, 0}, {0, 1280, 960, 0}, {0, 1280, 1024, 0},
    {1, 1024, 768, 0},  {2, 1280, 960, 0}, {2, 800, 600, 1},
};

// Builds a new descriptor over the static array on each call. Adapters whose textures cannot reach
// minimumTexture get no usable entries.
OMB_VIDEO_TABLE table() {
  OMB_VIDEO_TABLE t;
  t.entries = kTable;
  t.count = std::size(kTable);
  t.minimumTexture = 1024;
  t.multisample = true;
  return t;
}

class VideoSettingsTest : public testing::Test {
 protected:
  // The profile is selected before the re-initialisation, so the Direct3D object is built over it.
  // The uninit drops the object left by an earlier call.
  void use(const char* profile) {
    d3d9::selectProfile(profile);
    ombVideoUninit();
    ombVideoInit();
    ASSERT_NE(ombVideoGetDirect3D(), nullptr) << profile;
  }
  ~VideoSettingsTest() override {
    ombVideoUninit();
    d3d9::selectProfile("");
  }
  // Asks for entry n, counting up from 0, until the call gives false. The result holds the usable
  // entries in the order the call gives them.
  std::vector<ConfigDisplayEntry> usable(uint32_t adapter) {
    std::vector<ConfigDisplayEntry> entries;
    ConfigDisplayEntry e;
    for (uint32_t n = 0; ombVideoGetUsableEntry(ombVideoGetDirect3D(), adapter, table(), n, e);
         ++n) {
      entries.push_back(e);
    }
    return entries;
  }
  // Prints the 16-byte device identifier as four hexadecimal words in host order, joined by
  // underscores. videoGuid is saved in this form below.
  std::string guidOf(uint32_t adapter) {
    d3d9::D3DADAPTER_IDENTIFIER9 id{};
    ombVideoGetDirect3D()->GetAdapterIdentifier(adapter, 0, &id);
    uint32_t w[4];
    std::memcpy(w, &id.DeviceIdentifier, sizeof w);
    char text[64];
    std::snprintf(text, sizeof text, "%x_%x_%x_%x", w[0], w[1], w[2], w[3]);
    return text;
  }

  XdgHome home;
  LogCapture log;
};

TEST_F(VideoSettingsTest, UsableEntriesNeedTheAdaptersModesAndFormats) {
  use("default");
  const std::vector<ConfigDisplayEntry> entries = usable(0);
  // The 1280 x 1024 desktop has no 1600 x 1200 mode; windows of any size are usable.
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].mode, 0);
  EXPECT_EQ(entries[0].width, 1280);
  EXPECT_EQ(entries[0].height, 960);
  EXPECT_EQ(entries.back().mode, 2);
  EXPECT_EQ(entries.back().fourth, 1);
  for (const ConfigDisplayEntry& e : entries) EXPECT_FALSE(e.mode == 0 && e.height == 1200);
  EXPECT_TRUE(usable(1).empty());  // no such adapter
}

TEST_F(VideoSettingsTest, DefaultsSkipAnAdapterWithoutLargeTextures) {
  use("twoadapters");
  // Adapter 0 of this profile lacks the large textures, so the default setting passes over it to
  // adapter 1.
  EXPECT_TRUE(usable(0).empty());
  ConfigDisplaySettings s{};
  ombVideoDefaultSetting(ombVideoGetDirect3D(), table(), s);
  EXPECT_EQ(s.flags, CONFIG_DISPLAY_VALID);
  EXPECT_EQ(s.adapter, 1u);
}

TEST_F(VideoSettingsTest, SavedChoiceOfTheSecondTwinIsFoundAgain) {
  use("twin");
  const std::string path = (home.root / "settings.ini").string();
  const std::u16string section = u"Config";
  const std::string guid = guidOf(1);
  // Both twins share one identifier, so only videoNo tells them apart.
  ASSERT_EQ(guid, guidOf(0));
  platform::writePrivateProfileString(section, u"videoGuid",
                                      std::u16string(guid.begin(), guid.end()), path);
  platform::writePrivateProfileString(section, u"videoNo", u"1", path);
  platform::writePrivateProfileString(section, u"videoColor", u"2", path);
  platform::writePrivateProfileString(section, u"videoWidth", u"800", path);
  platform::writePrivateProfileString(section, u"videoHeight", u"600", path);
  platform::writePrivateProfileString(section, u"videoMultisample", u"99", path);
  platform::writePrivateProfileString(section, u"videoNoFlip", u"1", path);
  ConfigDisplaySettings s{};
  // The identifier together with videoNo 1 picks the second adapter that has it. The 800 x 600
  // window matches the table's last row, which supplies mode 2 and the fourth field.
  ombVideoLoadSetting(s, table(), path, section);
  EXPECT_EQ(s.adapter, 1u);
  EXPECT_EQ(s.mode, 2);
  EXPECT_EQ(s.width, 800);
  EXPECT_EQ(s.fourth, 1);
  EXPECT_EQ(s.flags, CONFIG_DISPLAY_VALID | CONFIG_DISPLAY_NO_FLIP);
  EXPECT_EQ(s.multisample, 0);  // 99 names no sample count
  EXPECT_TRUE(LogCapture::messages().empty());

  // A third twin does not exist: the defaults, with the warning.
  platform::writePrivateProfileString(section, u"videoNo", u"2", path);
  ombVideoLoadSetting(s, table(), path, section);
  // The adapter 0 and the width 1280 are the default setting's first usable entry.
  EXPECT_EQ(s.adapter, 0u);
  EXPECT_EQ(s.width, 1280);
  ASSERT_EQ(LogCapture::messages().size(), 1u);
  EXPECT_EQ(LogCapture::messages()[0].level, OMB_LOG_WARNING);
}

}  // namespace
