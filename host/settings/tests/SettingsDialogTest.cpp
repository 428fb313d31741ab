// The settings dialog with its video and controller pages, played by the headless driver over
// the Direct3D stand-in's profiles and scripted pads.

#include "foundation/omb/ombMswAppData.h"
#include "host/input/ombInputDevice.h"
#include "host/settings/ombInput.h"
#include "host/settings/ombMswConfig.h"
#include "host/settings/ombVideo.h"
#include "platform/d3d9/Profile.h"
#include "platform/dialog/DialogDriver.h"
#include "platform/input/ScriptedInput.h"
#include "platform/kernel/IniFile.h"
#include "platform/text/Utf8.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ReplaceFailures.h"
#include "testsupport/XdgHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the settings dialog end to end through a scripted dialog driver: each test calls run, which
// picks a Direct3D profile, restarts video and input over scripted pads, adds the video and
// controller pages to one OMB_MSW_CONFIG and runs it either shown or unseen. Results are read from
// three places: the run's return code and the driver's dump lines, the display and input structs
// the pages fill in, and the ini file read back through value or ini. LogCapture collects the
// logged report, warnings and errors, which count matches by substring. The first field of each
// entry is what videoColor saves: picking "Window 800x600" stores 2, and the dump lists these four
// in order as Fullscreen 32bpp 1280x1024 through Window 640x480.
constexpr ConfigDisplayEntry kTable[] = {
    {0, 1280, 1024, 0},
    {0, 1024, 768, 0},
    {2, 800, 600, 1},
    {2, 640, 480, 1},
};

// The keyboard's report names the last field of each button below as its key: 200, 208, 203 and
// 205 print as Up, Down, Left, Right, and 44 and 45 as Z and X.
char16_t kUp[] = u"上", kDown[] = u"下", kLeft[] = u"左", kRight[] = u"右", kA[] = u"決定",
         kB[] = u"取消", kC[] = u"補助", kD[] = u"加速", kNormal[] = u"通常", kSimple[] = u"簡易";
ConfigInputButton kButtons[] = {
    {kUp, CONFIG_BUTTON_DIRECTION, 200},
    {kDown, CONFIG_BUTTON_DIRECTION, 208},
    {kLeft, CONFIG_BUTTON_DIRECTION, 203},
    {kRight, CONFIG_BUTTON_DIRECTION, 205},
    {kA, 0, 44},
    {kB, 0, 45},
    {kC, CONFIG_BUTTON_OPTIONAL, 46},
    {kD, CONFIG_BUTTON_OPTIONAL | CONFIG_BUTTON_ANALOG, 47},
};
// Both types share one button array; 簡易 counts only the first 6, so its layout has no 補助 or 加速.
ConfigInputType kTypes[] = {{kNormal, kButtons, 8}, {kSimple, kButtons, 6}};

// result is ombMswConfigRun's return code; output holds the lines the driver recorded, which dump
// actions fill.
struct DialogRun {
  int32_t result = 0;
  std::vector<std::string> output;
};

class SettingsDialogTest : public testing::Test {
 protected:
  // Undoes what run set up, so the next test starts with no dialog backend, video and input shut
  // down and an empty profile name selected.
  ~SettingsDialogTest() override {
    dlg::setBackend(nullptr);
    ombVideoUninit();
    ombInputUninit();
    ombInputReleaseDirectInput();
    d3d9::selectProfile("");
  }

  // One run of the dialog: the Direct3D profile, the scripted pads, the driver's actions.
  DialogRun run(const std::string& actions, bool shown = true,
                const std::string& profile = "default", const std::string& pads = "",
                uint32_t padCount = 2) {
    // The profile is selected before video restarts, so the restarted video reads that profile's
    // adapters.
    d3d9::selectProfile(profile);
    ombVideoUninit();
    ombVideoInit();
    // An empty pads argument still installs a script, "pad none", and input is released before it
    // restarts so it picks up this script.
    home.set("GAME_INPUT_SCRIPT", pads.empty() ? std::string("pad none") : pads);
    ombInputReleaseDirectInput();
    ombInputInit();
    std::string error;
    auto driver = dlg::DialogDriver::fromText(actions, &error);
    EXPECT_TRUE(driver) << error;
    dlg::setBackend(&*driver);
    OMB_MSW_CONFIG dialog;
    dialog.title = u"Settings";
    dialog.section = u"Config";
    dialog.header = u"Header\r\n";
    OMB_VIDEO_TABLE table;
    table.entries = kTable;
    table.count = std::size(kTable);
    table.minimumTexture = 1024;
    table.multisample = true;
    // The video page is added before the controller page, both to the same dialog and both filling
    // fixture fields that tests read after run returns.
    ombVideoAddConfigPlugin(&display, &dialog, table);
    OMB_INPUT_LAYOUT layout;
    layout.types = kTypes;
    layout.typeCount = 2;
    layout.padCount = padCount;
    ombInputAddConfigPlugin(&input, &dialog, layout);
    DialogRun r;
    r.result = ombMswConfigRun(&dialog, shown);
    // Every page is expected to be removed from the dialog by the time ombMswConfigRun returns,
    // whether it was confirmed, cancelled or refused.
    EXPECT_TRUE(dialog.pages.empty());
    r.output = driver->output();
    dlg::setBackend(nullptr);
    return r;
  }

  // A missing file leaves the stream unopened, so nothing is copied and the result is "", which is
  // how tests check that nothing was saved.
  std::string ini() const {
    std::ifstream in(platform::utf16ToUtf8(ombMswIniFileName()));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::u16string value(const char16_t* key, const char16_t* section = u"Config") const {
    char16_t text[256];
    platform::getPrivateProfileString(section, key, u"<none>", text, 256,
                                      platform::utf16ToUtf8(ombMswIniFileName()));
    return text;
  }
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Counts messages containing part anywhere, so a report fragment can be checked to appear
  // exactly once.
  static int count(const std::vector<LogCapture::Message>& messages, const std::u16string& part) {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [&](const auto& m) {
      return m.text.find(part) != std::u16string::npos;
    }));
  }

  XdgHome home;
  LogCapture log;
  ConfigDisplaySettings display{};
  ConfigInputSettings input{};
};

// An unseen run confirms without the driver: it returns 1, saves default=1 and the first table
// entry's width 1280, and gives the first keyboard button its key 200.
TEST_F(SettingsDialogTest, UnseenRunConfirmsTheDefaultsAndLogsTheReport) {
  const DialogRun r = run("", false);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(value(u"default"), u"1");
  EXPECT_EQ(value(u"videoWidth"), u"1280");
  EXPECT_EQ(display.flags, CONFIG_DISPLAY_VALID);
  EXPECT_EQ(input.keyboardKeys[0], 200u);
  EXPECT_EQ(count(LogCapture::messages(), u"Configuration Lists.\r\nHeader\r\n"), 1);
  EXPECT_EQ(count(LogCapture::messages(), u"Video Setting\r\n  Adaptor: Software Raster"), 1);
  EXPECT_TRUE(r.output.empty());  // nothing was shown, nothing was asked of the driver
}

TEST_F(SettingsDialogTest, KeyboardKeysShowTheirNames) {
  // The report names each button's key; so does the keyboard's controller window.
  const DialogRun r = run("tab コントローラ\nclick 設定\ndump\nclick OK\nclick OK\n");
  EXPECT_EQ(r.result, 1);
  // clang-format off
  EXPECT_EQ(count(LogCapture::messages(), u"    上: Up\r\n    下: Down\r\n    左: Left\r\n"
                                          u"    右: Right\r\n    決定: Z\r\n    取消: X\r\n"),
            1);
  // clang-format on
  EXPECT_TRUE(has(r.output, "  edit \"Up\"")) << testing::PrintToString(r.output);
  EXPECT_TRUE(has(r.output, "  edit \"Z\""));
  EXPECT_FALSE(has(r.output, "unknown"));
}

TEST_F(SettingsDialogTest, LaterRunsLoadTheSavedChoice) {
  DialogRun first = run("tab ビデオ\nselect Window 800x600\nclick フリップを行わない\nclick OK\n");
  ASSERT_EQ(first.result, 1);
  EXPECT_EQ(value(u"videoColor"), u"2");
  EXPECT_EQ(value(u"videoNoFlip"), u"1");
  // display is cleared so the width 800 checked at the end can only come from the saved file.
  display = {};
  const DialogRun second = run("tab ビデオ\ndump\nclick キャンセル\n");
  // Cancelling returns 0x8000000b, the same code the cancel and close-box test expects.
  EXPECT_EQ(second.result, int32_t(0x8000000b));
  EXPECT_TRUE(has(second.output,
                  "  combo \"Window 800x600\" (Fullscreen 32bpp 1280x1024|"
                  "Fullscreen 32bpp 1024x768|Window 800x600|Window 640x480)"))
      << testing::PrintToString(second.output);
  EXPECT_TRUE(has(second.output, "  check [x] \"フリップを行わない\""));
  EXPECT_EQ(display.width, 800);
}

TEST_F(SettingsDialogTest, CancelAndTheCloseBoxSaveNothing) {
  for (const char* actions : {"tab ビデオ\nclick フリップを行わない\nclick キャンセル\n",
                              "tab ビデオ\nclick フリップを行わない\nclose\n"}) {
    const DialogRun r = run(actions);
    EXPECT_EQ(r.result, int32_t(0x8000000b)) << actions;
    // Neither cancel nor the close box writes the file or logs the report.
    EXPECT_EQ(ini(), "") << actions;
    EXPECT_EQ(count(LogCapture::messages(), u"Configuration Lists."), 0);
  }
}

// A confirmed dialog whose settings cannot be saved is a level-0 error, not a confirmation,
// and names the file and the reason; the file keeps its old bytes (or, when only the folder's
// sync failed, has the new ones whole) and no temporary file is left beside it.
TEST_F(SettingsDialogTest, AFailedSaveIsAnErrorAndKeepsTheOldFile) {
  const std::u16string name = ombMswIniFileName();
  const std::filesystem::path file = platform::utf16ToUtf8(name);
  const std::string old = "[Config]\r\nvideoWidth=640\r\nmine=kept\r\n";
  const std::u16string quoted = u"\"" + name + u"\"";
  // Each row injects one kind of save failure; rows the platform cannot produce print a skip note
  // and are passed over.
  for (const ReplaceFailure& f : replaceFailures()) {
    SCOPED_TRACE(f.name);
    if (const std::string why = f.unavailable(); !why.empty()) {
      std::cout << "[ SKIPPED  ] row \"" << f.name << "\": " << why << "\n";
      continue;
    }
    std::filesystem::create_directories(file.parent_path());
    // The old bytes are written before each row so the check at the end compares against a known
    // file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << old;
    LogCapture::messages().clear();
    DialogRun r;
    {
      // The failure is active only around run, so reading the file back afterwards is not affected
      // by it.
      ScopedReplaceFailure failure(f, file.parent_path());
      r = run("", false);
    }
    EXPECT_EQ(r.result, int32_t(0x8000000b));
    // Create and Write rows have their own messages; every other row, Sync included, expects the
    // File::close text.
    const std::u16string error =
        f.result == platform::ReplaceResult::Create
            ? u"Error: [File::create] " + quoted + u"を開けません。"
        : f.result == platform::ReplaceResult::Write
            ? u"Error: [File::writeString] ファイル操作でエラーが発生しました。"
            : u"Error: [File::close] ファイル操作でエラーが発生しました。";
    EXPECT_EQ(LogCapture::errors(), std::vector<std::u16string>{error});
    const std::string reason = std::strerror(f.error);
    EXPECT_EQ(count(LogCapture::messages(), u"Message: [ombMswConfigRun] settings file " + quoted +
                                                u" not saved: " + platform::utf8ToUtf16(reason)),
              1);
    // When only the folder's sync failed, the new file is complete: it has default=1 and still
    // keeps the old mine=kept key.
    if (f.result == platform::ReplaceResult::Sync) {
      EXPECT_EQ(value(u"default"), u"1");
      EXPECT_EQ(value(u"mine"), u"kept");
    } else {
      EXPECT_EQ(ini(), old);
    }
    // No file with ".tmp" in its name may remain in the folder after any row.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(SettingsDialogTest, AWindowThatCannotBeMadeEndsEveryPage) {
  // The driver refuses to create the window titled Settings; the run returns 0x80000004 and writes
  // no file.
  const DialogRun r = run("refuse Settings\n");
  EXPECT_EQ(r.result, int32_t(0x80000004));
  EXPECT_EQ(ini(), "");
}

TEST_F(SettingsDialogTest, InformationTabShowsTheReportAndPagesClaimTheirLabels) {
  // The first dump, before any tab is chosen, starts with the window line and then the tab row,
  // which begins at 情報.
  const DialogRun r = run("dump\ntab ビデオ\ndump\nclick OK\n");
  ASSERT_GE(r.output.size(), 2u);
  EXPECT_EQ(r.output[0], "window \"Settings\"");
  EXPECT_NE(r.output[1].find("tab \"情報\""), std::string::npos);
  const auto report = std::find_if(r.output.begin(), r.output.end(), [](const std::string& l) {
    return l.rfind("  edit \"Header", 0) == 0;
  });
  EXPECT_NE(report, r.output.end());
  EXPECT_TRUE(has(r.output, "  label \"使用するビデオカード\""));
}

TEST_F(SettingsDialogTest, VideoPageOnTheProfiles) {
  struct Case {
    const char* profile;
    std::vector<std::string> shown;
    std::vector<std::u16string> logged;
  };
  // Each profile lists lines the dump must contain and messages that must be logged exactly once.
  const Case cases[] = {
      // The first adapter's textures are too small: only the second is offered.
      {"twoadapters", {"  combo \"Software Raster Adapter\" (Software Raster Adapter)"}, {}},
      {"nodxt", {"  check [ ] \"テクスチャの圧縮を行う\" disabled"}, {}},
      {"msaa",
       {"  combo \"なし\" (なし|2 samples|3 samples|4 samples)",
        "  check [ ] \"テクスチャの圧縮を行う\""},
       {}},
      {"none", {}, {u"Warning: [pluginOnInit] 使用可能なDirect3D9が見つかりません。"}},
  };
  for (const Case& c : cases) {
    // The log is cleared per case, so after the loop it holds only the last case, "none", which
    // the final check relies on.
    LogCapture::messages().clear();
    const DialogRun r = run("tab ビデオ\ndump\nclick OK\n", true, c.profile);
    EXPECT_EQ(r.result, 1) << c.profile;
    for (const std::string& line : c.shown) {
      EXPECT_TRUE(has(r.output, line)) << c.profile << ": " << line << "\n"
                                       << testing::PrintToString(r.output);
    }
    for (const std::u16string& text : c.logged) {
      EXPECT_EQ(count(LogCapture::messages(), text), 1) << c.profile;
    }
  }
  // Without Direct3D the page has no controls and its report says so.
  EXPECT_EQ(count(LogCapture::messages(), u"Direct3D9が見つかりません。\r\n\r\n"), 1);
}

TEST_F(SettingsDialogTest, MultisampleIsKeptOnlyWhereOffered) {
  // 4 samples is the fourth item of なし, 2, 3, 4 samples, so it saves index 3.
  DialogRun r = run("tab ビデオ\nselect 4 samples\nclick OK\n", true, "msaa");
  EXPECT_EQ(value(u"videoMultisample"), u"3");
  // Another resolution resets the level.
  r = run("tab ビデオ\nselect Window 640x480\ndump\nclick OK\n", true, "msaa");
  EXPECT_TRUE(has(r.output, "  combo \"なし\" (なし|2 samples|3 samples|4 samples)"));
  EXPECT_EQ(value(u"videoMultisample"), u"0");
  platform::writePrivateProfileString(u"Config", u"videoMultisample", u"3",
                                      platform::utf16ToUtf8(ombMswIniFileName()));
  // The same choice on a card without anti-aliasing reads as none.
  run("", false, "default");
  EXPECT_EQ(display.multisample, 0);
  EXPECT_EQ(display.width, 640);
}

// Two pads with 2 axes, no hats and 8 buttons each; with this shape automatic assignment gives 3,
// 4, 1, 2, 29, 30, 31, 32, the values checked below.
const std::string kTwoPads =
    "pad First axes 2 povs 0 buttons 8\npad Second axes 2 povs 0 buttons 8\n";

TEST_F(SettingsDialogTest, BindingAPadAutomaticallyAssignsItsInputs) {
  // Controller 1's window, then its device window; the second pad's button 3 goes down.
  const DialogRun r =
      run("tab コントローラ\nclick 設定 @2\nclick 設定\nwait 120\nclick OK\ndump\n"
          "click OK\nclick OK\n",
          true, "default", kTwoPads + "1 pad1 button 2 1\n");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(input.padValid[0], 1u);
  const uint32_t expected[8] = {3, 4, 1, 2, 29, 30, 31, 32};
  // Slot 0 is controller 1, opened with 設定 @2, and it took the second pad's automatic layout.
  EXPECT_TRUE(std::equal(expected, expected + 8, input.padButtons[0]));
  EXPECT_TRUE(has(r.output, "  edit \"Second\"")) << testing::PrintToString(r.output);
  EXPECT_TRUE(has(r.output, "  button \"上*\""));
  // Code 3 is the Y minimum direction, whose window text is 方向ボタン3; 上 is marked with an asterisk
  // in the dump.
  EXPECT_TRUE(has(r.output, "  edit \"方向ボタン3\""));
  EXPECT_EQ(value(u"guid0", u"configInputPadButtonSetting").empty(), false);
  EXPECT_EQ(value(u"button0_0", u"configInputPadButtonSetting"), u"3");
  // guid1 is written but empty, since only slot 0 has a pad.
  EXPECT_EQ(value(u"guid1", u"configInputPadButtonSetting"), u"");
}

TEST_F(SettingsDialogTest, BindingAPadBoundElsewhereUnbindsTheOtherSlot) {
  const std::string pads = kTwoPads + "1 pad0 button 0 1\n3 pad0 button 0 0\n5 pad0 button 1 1\n";
  // Slot 1 takes the first pad; then slot 2 takes it too.
  const DialogRun r =
      run("tab コントローラ\n"
          "click 設定 @2\nclick 設定\nwait 120\nclick OK\nclick OK\n"
          "click 設定 @3\nclick 設定\nwait 120\nwait 120\nwait 120\nwait 120\nclick OK\n"
          "click OK\ndump\nclick OK\n",
          true, "default", pads);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(input.padValid[0], 0u);
  EXPECT_EQ(input.padValid[1], 1u);
  // The unbound slot's device field reads なし while the other shows First.
  EXPECT_TRUE(has(r.output, "  edit \"なし\"")) << testing::PrintToString(r.output);
  EXPECT_TRUE(has(r.output, "  edit \"First\""));
}

TEST_F(SettingsDialogTest, PadButtonWindowSwapsCodesAndAsksAboutAnalogAxes) {
  // Bind the first pad to slot 1, then give 加速 (analog, optional) the X-minimum direction
  // that 左 holds: the two swap, and the answer makes it analog.
  const std::string pads = kTwoPads + "1 pad0 button 0 1\n3 pad0 axis x -900\n";
  const DialogRun r =
      run("tab コントローラ\nclick 設定 @2\nclick 設定\nwait 120\nclick OK\n"
          "click 加速\nwait 120\nclick OK\nanswer yes\ndump\nclick OK\nclick OK\n",
          true, "default", pads);
  EXPECT_EQ(r.result, 1);
  // 加速 is index 7; it now holds code 1, the X minimum direction, and the yes answer sets its
  // analog flag.
  EXPECT_EQ(input.padButtons[0][7], 1u);
  EXPECT_EQ(input.padButtonFlags[0][7], 1u);
  // The swap gives 左, index 2, the 32 that 加速 had from automatic assignment.
  EXPECT_EQ(input.padButtons[0][2], 32u);  // 左 took 加速's old input
  EXPECT_TRUE(has(r.output, "  edit \"方向ボタン1(アナログ)\""))
      << testing::PrintToString(r.output);
}

TEST_F(SettingsDialogTest, CancellingTheControllerWindowKeepsTheSettings) {
  const std::string pads = kTwoPads + "1 pad0 button 0 1\n";
  run("tab コントローラ\nclick 設定 @2\nclick 設定\nwait 120\nclick OK\nclick キャンセル\n"
      "click OK\n",
      true, "default", pads);
  // The confirmed device window is undone by cancelling the controller window: slot 0 stays
  // unbound and its instance key is saved empty.
  EXPECT_EQ(input.padValid[0], 0u);
  EXPECT_EQ(value(u"inputPad0Instance"), u"");
}

TEST_F(SettingsDialogTest, AMissingRememberedPadWarnsOnce) {
  const std::string path = platform::utf16ToUtf8(ombMswIniFileName());
  auto write = [&](const char16_t* section, const char16_t* key, const char16_t* text) {
    platform::writePrivateProfileString(section, key, text, path);
  };
  write(u"Config", u"default", u"1");
  write(u"Config", u"inputPad0Instance", u"1_2_3_4");
  write(u"Config", u"inputPad0Type", u"0");
  write(u"Config", u"inputPad1Instance", u"5_6_7_8");
  write(u"Config", u"inputPad1Type", u"0");
  write(u"configInputPadButtonSetting", u"guid0", u"1_2_3_4");
  write(u"configInputPadButtonSetting", u"type0", u"0");
  run("", false, "default", kTwoPads);
  // Two remembered pads are missing from the script, yet the warning is logged only once and
  // neither slot is bound.
  EXPECT_EQ(count(LogCapture::messages(),
                  u"Warning: [loadSetting] 前回使用したコントローラが見つかりませんでした。"),
            1);
  EXPECT_EQ(input.padValid[0] | input.padValid[1], 0u);
}

TEST_F(SettingsDialogTest, RememberedLayoutsReadTheirCodesAndStopAtAnEmptyGuid) {
  const std::string path = platform::utf16ToUtf8(ombMswIniFileName());
  auto write = [&](const char16_t* section, const char16_t* key, const std::u16string& text) {
    platform::writePrivateProfileString(section, key, text, path);
  };
  // Find the first scripted pad's identifier as the page writes it.
  run("tab コントローラ\nclick 設定 @2\nclick 設定\nwait 120\nclick OK\nclick OK\nclick OK\n", true,
      "default", kTwoPads + "1 pad0 button 0 1\n");
  const std::u16string guid = value(u"guid0", u"configInputPadButtonSetting");
  const char16_t* pad = u"configInputPadButtonSetting";
  // 61 is past the last code and reads as 0, 0 stays empty and 60, the last button, is kept.
  write(pad, u"button0_0", u"61");
  write(pad, u"button0_1", u"0");
  write(pad, u"button0_2", u"60");
  // An empty guid1 ends the reading of groups, so guid2 and type2 are never used.
  write(pad, u"guid1", u"");
  write(pad, u"guid2", guid);
  write(pad, u"type2", u"1");
  run("", false, "default", kTwoPads);
  EXPECT_EQ(input.padValid[0], 1u);
  EXPECT_EQ(input.padButtons[0][0], 0u);
  EXPECT_EQ(input.padButtons[0][1], 0u);
  EXPECT_EQ(input.padButtons[0][2], 60u);
  // The group after the empty identifier was dropped when the page saved again.
  EXPECT_EQ(value(u"guid1", pad), u"");
  // Saving again leaves type2's old value in the file.
  EXPECT_EQ(value(u"type2", pad), u"1");  // left in the file, never read
}

TEST_F(SettingsDialogTest, ThePadCountIsClampedToTheSlots) {
  // Asking for 9 pads still shows controllers only up to コントローラ4.
  const DialogRun r = run("tab コントローラ\ndump\nclick OK\n", true, "default", kTwoPads, 9);
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(has(r.output, "  label \"コントローラ4\""));
  EXPECT_FALSE(has(r.output, "  label \"コントローラ5\""));
}

}  // namespace
