// Sound outputs plugged in by name: an output registered by a test is chosen by
// GAME_SOUND_OUTPUT as the runtime's own are, and a name cannot be registered twice.

#include "platform/dsound/DirectSound.h"
#include "platform/dsound/MixSink.h"

#include "DsoundTestDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace dsound;

// What the capturing output has been given.
std::atomic<uint64_t> capturedFrames{0};
// Counts calls to openCapture. Tests compare it with a snapshot taken beforehand, because earlier
// tests in the same process also open the output.
std::atomic<int> capturesOpened{0};

class CaptureSink final : public MixSink {
 public:
  // Samples arrive interleaved, so one frame is `channels` samples: 882 stereo samples add 441
  // frames. The last argument is unused.
  void write(std::span<const int16_t> samples, uint16_t channels, uint32_t) override {
    capturedFrames += samples.size() / channels;
  }
  // Enumeration shows this text in parentheses after the mixer's own name.
  std::string description() const override { return "capture output"; }
};

std::unique_ptr<MixSink> openCapture(std::string*) {
  ++capturesOpened;
  return std::make_unique<CaptureSink>();
}

// A factory that fails with an error text; every registration of it in these tests is expected to
// be refused.
std::unique_ptr<MixSink> openNothing(std::string* error) {
  *error = "the second registration was taken";
  return nullptr;
}

// The callback returns 0, so only the first, primary entry is read and its description returned.
std::string describedOutput() {
  std::string description;
  DirectSoundEnumerateA(
      [](dsound::GUID*, const char* text, const char*, void* context) -> int {
        *static_cast<std::string*>(context) = text;
        return 0;
      },
      &description);
  return description;
}

class DsoundOutputRegistry : public testing::Test {
 protected:
  // Unregistering first makes the registration succeed even if "capture" is still present;
  // TearDown removes it so that other tests do not see it.
  void SetUp() override {
    unregisterOutput("capture");
    ASSERT_TRUE(registerOutput("capture", &openCapture));
  }
  void TearDown() override { unregisterOutput("capture"); }
};

TEST_F(DsoundOutputRegistry, ARegisteredOutputIsChosenByItsName) {
  dsoundtest::SoundEnvironment environment("capture", "manual");
  const int opened = capturesOpened;
  capturedFrames = 0;
  IDirectSound* device = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  EXPECT_EQ(capturesOpened.load(), opened + 1);
  EXPECT_EQ(describedOutput(), "Software mixer (capture output)");
  std::vector<int16_t> mixed;
  // Advancing 441 frames must deliver exactly 441 frames to the capture output, since the counter
  // was reset before creation.
  ASSERT_EQ(advanceMix(device, 441, &mixed), DS_OK);
  EXPECT_EQ(capturedFrames.load(), 441u);  // the mix went to the registered output
  device->Release();
}

TEST_F(DsoundOutputRegistry, ANameIsRegisteredOnce) {
  testing::internal::CaptureStderr();
  // A taken name is refused with a message on stderr. "null", names starting with "wav:" and the
  // empty name are refused as well, because the options already give them a meaning.
  EXPECT_FALSE(registerOutput("capture", &openNothing));
  // The names the options give a meaning of their own are never an output's.
  EXPECT_FALSE(registerOutput("null", &openNothing));
  EXPECT_FALSE(registerOutput("wav:speakers", &openNothing));
  EXPECT_FALSE(registerOutput("", &openNothing));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("sound output \"capture\" is registered twice"), std::string::npos) << said;
  // The first registration stays.
  dsoundtest::SoundEnvironment environment("capture", "manual");
  const int opened = capturesOpened;
  IDirectSound* device = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  EXPECT_EQ(capturesOpened.load(), opened + 1);
  device->Release();
}

TEST_F(DsoundOutputRegistry, AnUnknownNameFailsTheCreationNamingTheOutputsThereAre) {
  dsoundtest::SoundEnvironment environment("pulse", "manual");
  testing::internal::CaptureStderr();
  IDirectSound* device = nullptr;
  EXPECT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(device, nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  // The message logged at creation starts with "[dsound] " and then has the same wording as the
  // parser's error; registered names such as "capture" appear in its list.
  EXPECT_EQ(said.find("[dsound] GAME_SOUND_OUTPUT: no sound output \"pulse\" in this program "
                      "(null, wav:<path>"),
            0u)
      << said;
  EXPECT_NE(said.find("capture"), std::string::npos) << said;
}

}  // namespace
