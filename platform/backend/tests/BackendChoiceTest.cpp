// Backends plugged in by name: a window backend registered by a test is chosen by name, and the
// input, sound output and dialogs its registration names follow it; names are registered once.

#include "platform/dialog/Dialog.h"
#include "platform/dsound/DeviceOptions.h"
#include "platform/dsound/MixSink.h"
#include "platform/input/DirectInput.h"
#include "platform/input/ScriptedInput.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace pw = platform::window;

// A window backend of a test: the headless backend's windows under another name.
class FakeWindowBackend final : public pw::Backend {
 public:
  // The name the fixture registers this backend under; the tests read it back through
  // pw::backend().name() to see which backend was chosen.
  const char* name() const override { return "fakewin"; }
  // Every window call goes to the headless backend this object owns, so windows made here behave
  // like headless ones under another name.
  std::unique_ptr<pw::Window> create(const pw::CreateParams& params) override {
    return headless_->create(params);
  }
  pw::Rect adjustRect(const pw::Rect& client, bool fullScreen) const override {
    return headless_->adjustRect(client, fullScreen);
  }
  pw::Point screenSize() const override { return headless_->screenSize(); }
  pw::Point displaySize() const override { return headless_->displaySize(); }
  pw::Point cursorPosition() const override { return headless_->cursorPosition(); }
  // Reports success without asking the headless backend.
  bool keepAwake() override { return true; }

 private:
  std::unique_ptr<pw::Backend> headless_ = pw::createHeadlessBackend();
};

// Factories handed to pw::registerBackend; makeNoWindow returns no backend and is registered as
// "nowindow", the backend the fallback test expects not to start.
std::unique_ptr<pw::Backend> makeFakeWindow() { return std::make_unique<FakeWindowBackend>(); }
std::unique_ptr<pw::Backend> makeNoWindow() { return nullptr; }

// Counted so a test can tell whether createDirectInput went through the "fakepads" backend: it
// reads the count before a creation and compares after.
int fakePadsMade = 0;
dinput::IDirectInput8* makeFakePads() {
  ++fakePadsMade;
  // A scripted input with an empty script.
  return dinput::createScriptedDirectInput({});
}

// Ignores the string it is given and always opens a NullSink, so choosing "fakeout" never fails.
std::unique_ptr<dsound::MixSink> openFakeOutput(std::string*) {
  return std::make_unique<dsound::NullSink>();
}

// Clears the variables that name backends for one test and puts back what was there.
class NoBackendVariables {
 public:
  // Each variable's old value is kept, or nullopt when it was unset, before it is unset, so a test
  // sees only the variables it sets itself.
  NoBackendVariables() {
    for (const char* name :
         {"GAME_WINDOW", "GAME_INPUT", "GAME_INPUT_SCRIPT", "GAME_SOUND_OUTPUT", "GAME_DIALOG",
          "GAME_DIALOG_SCRIPT", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
  }
  // Puts back every variable that had a value, overwriting whatever a test set in its place.
  ~NoBackendVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
    }
  }

 private:
  // The names point at the string literals of the constructor's list, which live as long as the
  // program.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class BackendChoice : public testing::Test {
 protected:
  // A taken name fails the test here, so TearDown has to remove every name registered here before
  // the next test's SetUp.
  void SetUp() override {
    ASSERT_TRUE(pw::registerBackend(
        "fakewin", {&makeFakeWindow, false, {"fakepads", "fakeout", "fakedialogs"}}));
    ASSERT_TRUE(dinput::registerInputBackend("fakepads", &makeFakePads));
    ASSERT_TRUE(dsound::registerOutput("fakeout", &openFakeOutput));
  }
  void TearDown() override {
    // The choice goes back to the empty name before the backends are removed, so no later test
    // starts with this test's choice.
    pw::selectBackend("");
    pw::unregisterBackend("fakewin");
    // Registered by one test only; removed here as well so it goes even when that test stops at a
    // failed assertion.
    pw::unregisterBackend("fakedisplay");
    dinput::unregisterInputBackend("fakepads");
    dsound::unregisterOutput("fakeout");
  }
  // Made before SetUp and destroyed after TearDown, so the variables stay cleared for the whole
  // test.
  NoBackendVariables variables_;
};

TEST_F(BackendChoice, TheWindowChosenByNameBringsItsFollowers) {
  pw::selectBackend("fakewin");
  ASSERT_STREQ(pw::backend().name(), "fakewin");

  // With no GAME_INPUT set, input follows the chosen window backend, so one creation calls
  // makeFakePads once.
  const int made = fakePadsMade;
  dinput::IDirectInput8* input = dinput::createDirectInput();
  ASSERT_NE(input, nullptr);
  input->Release();
  EXPECT_EQ(fakePadsMade, made + 1);

  // With no GAME_SOUND_OUTPUT set, the follower "fakeout" comes back as device output with that
  // device name.
  const std::optional<dsound::DeviceOptions> sound = dsound::deviceOptionsFromEnvironment();
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->output, dsound::MixOutput::Device);
  EXPECT_EQ(sound->deviceName, "fakeout");

  EXPECT_EQ(pw::followers().dialog, "fakedialogs");
  // With both leading arguments null, the follower's name is what the dialog layer chooses.
  EXPECT_EQ(dlg::chooseBackendName(nullptr, nullptr, pw::followers().dialog), "fakedialogs");

  // A layer whose variable names a backend takes that one instead.
  ::setenv("GAME_INPUT", "scripted", 1);
  ::setenv("GAME_SOUND_OUTPUT", "null", 1);
  input = dinput::createDirectInput();
  ASSERT_NE(input, nullptr);
  input->Release();
  // The count stays where it was: the variable's "scripted" backend was used, not the follower.
  EXPECT_EQ(fakePadsMade, made + 1);
  EXPECT_EQ(dsound::deviceOptionsFromEnvironment()->output, dsound::MixOutput::Null);
}

TEST_F(BackendChoice, TheHeadlessWindowBringsTheHeadlessFollowers) {
  // The headless window's followers are scripted input, null sound output and headless dialogs.
  pw::selectBackend("headless");
  const pw::Followers followers = pw::followers();
  EXPECT_EQ(followers.input, "scripted");
  EXPECT_EQ(dsound::deviceOptionsFromEnvironment()->output, dsound::MixOutput::Null);
  EXPECT_EQ(dlg::chooseBackendName(nullptr, nullptr, followers.dialog), "headless");
}

TEST_F(BackendChoice, AWindowThatCannotBeHadFallsBackToHeadlessSayingWhy) {
  // The same fake window with the second field true; the expected line for it says there is no
  // display.
  ASSERT_TRUE(pw::registerBackend("fakedisplay", {&makeFakeWindow, true, {}}));
  ASSERT_TRUE(pw::registerBackend("nowindow", {&makeNoWindow, false, {}}));
  struct Case {
    const char* name;
    const char* said;
  };
  // Each case pairs a name with the start of what stderr must say; for the unknown "sld" the
  // registered names follow in key order, and only the first three are checked.
  const Case cases[] = {
      {"fakedisplay", "window: no display for \"fakedisplay\"; headless instead\n"},
      {"nowindow", "window: \"nowindow\" does not start; headless instead\n"},
      {"sld", "window: no backend \"sld\" in this program (fakedisplay, fakewin, headless"},
  };
  for (const Case& c : cases) {
    pw::selectBackend(c.name);
    // Capture starts after selectBackend and before backend(), so the fallback message is expected
    // from backend() itself.
    testing::internal::CaptureStderr();
    EXPECT_STREQ(pw::backend().name(), "headless") << c.name;
    const std::string said = testing::internal::GetCapturedStderr();
    // Position 0: the output has to begin with the expected text, not merely contain it.
    EXPECT_EQ(said.find(c.said), 0u) << said;
    // A fallback to headless also brings the headless followers.
    EXPECT_EQ(pw::followers().input, "scripted") << c.name;
  }
  // TearDown does not remove this name, so the test does.
  pw::unregisterBackend("nowindow");
}

TEST_F(BackendChoice, AnInputBackendNamedButNotRegisteredIsSaid) {
  ::setenv("GAME_INPUT", "joypad", 1);
  testing::internal::CaptureStderr();
  dinput::IDirectInput8* input = dinput::createDirectInput();
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(input, nullptr);  // the scripted backend, without pads
  input->Release();
  // The message starts with the variable's name and lists the registered input backends from
  // "fakepads"; "scripted" has to appear further on.
  EXPECT_EQ(said.find("GAME_INPUT: no input backend \"joypad\" in this program (fakepads"), 0u)
      << said;
  EXPECT_NE(said.find("scripted"), std::string::npos) << said;
}

// A name is registered once in every kind: the first registration stays, the second is refused
// with a line that names the kind and the name.
TEST_F(BackendChoice, ASecondRegistrationOfANameIsRefused) {
  // All five refusals are captured together, one line per kind.
  testing::internal::CaptureStderr();
  // Every name here is taken already: "headless" and "scripted" by the layers themselves,
  // "fakewin" and "fakeout" by SetUp.
  EXPECT_FALSE(pw::registerBackend("headless", {&makeFakeWindow, false, {}}));
  EXPECT_FALSE(pw::registerBackend("fakewin", {&makeNoWindow, false, {}}));
  EXPECT_FALSE(dinput::registerInputBackend("scripted", &makeFakePads));
  EXPECT_FALSE(dlg::registerBackend("headless", [] { return std::unique_ptr<dlg::Backend>(); }));
  EXPECT_FALSE(dsound::registerOutput("fakeout", &openFakeOutput));
  const std::string said = testing::internal::GetCapturedStderr();
  for (const char* line : {"window backend \"headless\" is registered twice",
                           "window backend \"fakewin\" is registered twice",
                           "input backend \"scripted\" is registered twice",
                           "dialog backend \"headless\" is registered twice",
                           "sound output \"fakeout\" is registered twice"}) {
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  }
  // The first registrations stay: "headless" is still itself and "fakewin" still starts instead of
  // falling back.
  pw::selectBackend("headless");
  EXPECT_STREQ(pw::backend().name(), "headless");
  pw::selectBackend("fakewin");
  EXPECT_STREQ(pw::backend().name(), "fakewin");
  ::setenv("GAME_INPUT", "scripted", 1);
  const int made = fakePadsMade;
  dinput::IDirectInput8* input = dinput::createDirectInput();
  ASSERT_NE(input, nullptr);
  input->Release();
  // "scripted" is still the scripted backend, so makeFakePads is not called.
  EXPECT_EQ(fakePadsMade, made);
}

}  // namespace
