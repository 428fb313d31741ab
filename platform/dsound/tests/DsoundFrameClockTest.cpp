// The device on the frame clock: every ended game frame mixes its share of a second, the fraction
// carried, and the cursors, notifications and output follow what was mixed.
#include "platform/acm/tests/AcmWaveFixture.h"
#include "platform/dsound/DirectSound.h"
#include "platform/kernel/Event.h"

#include "DsoundTestDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace dsoundtest;
using platform::Event;

DeviceOptions frameOptions() {
  DeviceOptions o;
  o.clock = MixClock::Frame;
  return o;
}

uint32_t endFrame(IDirectSound* device, uint32_t framesPerSecond = 60) {
  uint32_t mixed = 0;
  EXPECT_EQ(advanceFrame(device, framesPerSecond, &mixed), DS_OK);
  return mixed;
}

TEST(DsoundFrameClock, EachFrameMixesItsShareOfASecondWithTheFractionCarried) {
  struct RateCase {
    uint32_t rate;
    uint32_t framesPerSecond;
    std::vector<uint32_t> firstFrames;  // output frames of the first game frames, by hand
  };
  const RateCase cases[] = {
      {44100, 60, {735, 735, 735}},
      // 367.5 a frame: 367 with a half carried, then 368.
      {22050, 60, {367, 368, 367, 368}},
      // 183.75 a frame: the carry grows by 45/60 and wraps.
      {11025, 60, {183, 184, 184, 184, 183}},
      // 30 frames a second at 22050 Hz: 735 exactly.
      {22050, 30, {735, 735}},
  };
  for (const RateCase& c : cases) {
    ManualDevice dev(2, frameOptions());
    const WAVEFORMATEX output = pcmFormat(2, c.rate, 16);
    ASSERT_EQ(dev.primary->SetFormat(&output), DS_OK);
    std::vector<uint32_t> got;
    for (size_t i = 0; i < c.firstFrames.size(); ++i) {
      got.push_back(endFrame(dev.device, c.framesPerSecond));
    }
    EXPECT_EQ(got, c.firstFrames) << c.rate << " Hz, " << c.framesPerSecond << " frames a second";
    // A whole second of frames is exactly the rate, whatever the fraction did on the way.
    uint64_t total = 0;
    for (uint32_t n : got) total += n;
    for (uint32_t f = uint32_t(got.size()); f < 3 * c.framesPerSecond; ++f) {
      total += endFrame(dev.device, c.framesPerSecond);
    }
    EXPECT_EQ(total, 3ull * c.rate) << c.rate << " Hz, " << c.framesPerSecond << " frames a second";
  }
}

TEST(DsoundFrameClock, CursorsFollowTheFramesMixed) {
  // A looping mono buffer at the output rate (22050 Hz) of 1000 frames: the play cursor stands
  // where the mixer reads next, the write cursor with it (nothing is read ahead).
  ManualDevice dev(2, frameOptions());
  IDirectSoundBuffer* b = dev.buffer(std::vector<int16_t>(1000, 100));
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // After 1, 2 and 3 frames: 367, 735 and 1102 frames mixed, the last one past the wrap.
  const uint32_t expected[] = {367 * 2, 735 * 2, (1102 - 1000) * 2};
  for (uint32_t cursor : expected) {
    endFrame(dev.device);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, cursor);
    EXPECT_EQ(write, cursor);
  }
}

TEST(DsoundFrameClock, NotificationsFireInTheFrameThatReachesThem) {
  // Offsets at samples 366, 367 and 368 of a 22050 Hz buffer: the first frame (367 output
  // frames) brings the cursor to 367, so the first two fire in it; 368 is reached in the second
  // frame only.
  ManualDevice dev(2, frameOptions());
  IDirectSoundBuffer* b = dev.buffer(std::vector<int16_t>(4000, 100));
  Event before(platform::EventReset::Auto, platform::EventInitial::NonSignalled);
  Event at(platform::EventReset::Auto, platform::EventInitial::NonSignalled);
  Event after(platform::EventReset::Auto, platform::EventInitial::NonSignalled);
  IDirectSoundNotify* n = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), DS_OK);
  const DSBPOSITIONNOTIFY positions[] = {{366 * 2, &before}, {367 * 2, &at}, {368 * 2, &after}};
  ASSERT_EQ(n->SetNotificationPositions(3, positions), DS_OK);
  n->Release();
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  std::string log;
  for (int frame = 0; frame < 3; ++frame) {
    endFrame(dev.device);
    for (auto [name, event] :
         {std::pair{'B', &before}, std::pair{'A', &at}, std::pair{'N', &after}}) {
      if (event->wait(0) == Event::kSignalled) log += name + std::to_string(frame) + " ";
    }
  }
  EXPECT_EQ(log, "B0 A0 N1 ");
}

TEST(DsoundFrameClock, ASoundPlayedInFrameNStartsNFramesIntoTheOutput) {
  const std::string path = wavefixture::scratchPath("frame-clock.wav");
  DeviceOptions options = frameOptions();
  options.output = MixOutput::WavFile;
  options.wavPath = path;
  {
    ManualDevice dev(1, options);
    IDirectSoundBuffer* b = dev.buffer(std::vector<int16_t>(100, 1000));
    for (int frame = 0; frame < 5; ++frame) {
      if (frame == 3) {
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
      }
      endFrame(dev.device);
    }
  }
  const auto wave = wavefixture::readWaveFile(path);
  ASSERT_TRUE(wave);
  const std::vector<int16_t> mix = wavefixture::samplesOf(wave->data);
  // Five frames at 22050 Hz: 367 + 368 + 367 + 368 + 367; frame 3 starts after 1102.
  ASSERT_EQ(mix.size(), 1837u);
  for (size_t i = 0; i < mix.size(); ++i) {
    const int16_t expected = i >= 1102 && i < 1202 ? 1000 : 0;
    ASSERT_EQ(mix[i], expected) << "sample " << i;
  }
}

TEST(DsoundFrameClock, OnlyItsOwnClockIsAdvancedByFrames) {
  ManualDevice frame(2, frameOptions());
  ManualDevice manual;
  EXPECT_TRUE(followsFrames(frame.device));
  EXPECT_FALSE(followsFrames(manual.device));
  EXPECT_FALSE(followsFrames(nullptr));
  uint32_t mixed = 7;
  EXPECT_EQ(advanceFrame(manual.device, 60, &mixed), DSERR_INVALIDCALL);
  EXPECT_EQ(mixed, 7u);
  EXPECT_EQ(advanceFrame(frame.device, 0, &mixed), DSERR_INVALIDPARAM);
  EXPECT_EQ(advanceFrame(nullptr, 60, &mixed), DSERR_INVALIDPARAM);
  std::vector<int16_t> samples;
  EXPECT_EQ(advanceMix(frame.device, 10, &samples), DSERR_INVALIDCALL);
}

}  // namespace
