// The SDL2 audio output under SDL's "disk" audio driver, which writes what it would play to a
// file at the pace of a real device.

#include "platform/dsound/sdl/SdlAudioOutput.h"

#include "platform/dsound/DirectSound.h"
#include "platform/kernel/Event.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace dsound;
using platform::Event;
using platform::EventInitial;
using platform::EventReset;

WAVEFORMATEX pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  const uint16_t align = uint16_t(channels * bits / 8);
  return {acm::WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

DSBUFFERDESC describe(uint32_t flags, uint32_t bytes, const WAVEFORMATEX* format) {
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = flags;
  d.dwBufferBytes = bytes;
  d.lpwfxFormat = format;
  return d;
}

DeviceOptions sdlOptions() {
  DeviceOptions o;
  o.output = MixOutput::Device;
  o.deviceName = "sdl";
  return o;
}

// A known stereo sound without a silent frame: left rises in steps of 37, right is its negation.
std::vector<int16_t> knownSound(size_t frames) {
  std::vector<int16_t> s;
  for (size_t k = 0; k < frames; ++k) {
    const int16_t left = int16_t(1000 + int(k * 37 % 20000));
    s.push_back(left);
    s.push_back(int16_t(-left));
  }
  return s;
}

TEST(SdlAudioOutput, DiskDriverPlaysTheMixedSamplesOfAKnownSound) {
  const std::string file = testing::TempDir() + "sdl-audio-" + std::to_string(getpid()) + ".raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  if (!outputRegistered("sdl")) registerSdlAudioOutput();

  IDirectSound* device = nullptr;
  ASSERT_EQ(createDirectSound(sdlOptions(), &device), DS_OK);
  // The device's description (the sound layer's log line) names SDL's device and its driver.
  std::string described;
  ASSERT_EQ(DirectSoundEnumerateA(
                [](dsound::GUID*, const char* description, const char*, void* context) -> int {
                  *static_cast<std::string*>(context) = description;
                  return 0;
                },
                &described),
            DS_OK);
  EXPECT_EQ(described, "Software mixer (SDL2 audio device output, driver disk)");
  ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  IDirectSoundBuffer* primary = nullptr;
  const DSBUFFERDESC primaryDesc = describe(DSBCAPS_PRIMARYBUFFER, 0, nullptr);
  ASSERT_EQ(device->CreateSoundBuffer(&primaryDesc, &primary, nullptr), DS_OK);
  const WAVEFORMATEX output = pcmFormat(2, 22050, 16);
  ASSERT_EQ(primary->SetFormat(&output), DS_OK);

  constexpr uint32_t kFrames = 4410;  // 200 ms
  const std::vector<int16_t> sound = knownSound(kFrames);
  const WAVEFORMATEX format = pcmFormat(2, 22050, 16);
  const DSBUFFERDESC d =
      describe(DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS,
               kFrames * 4, &format);
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  void* p = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  std::memcpy(p, sound.data(), n);
  ASSERT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);

  Event start(EventReset::Auto, EventInitial::NonSignalled);
  Event half(EventReset::Auto, EventInitial::NonSignalled);
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
  const DSBPOSITIONNOTIFY positions[] = {{0, &start}, {kFrames * 2, &half}};
  ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
  notify->Release();
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

  ASSERT_EQ(start.wait(Event::kInfinite), Event::kSignalled);
  ASSERT_EQ(half.wait(Event::kInfinite), Event::kSignalled);
  // Once the device has played the middle, what the mixer has read beyond the play cursor is
  // at most the 50 ms the output may hold.
  uint32_t play = 0, write = 0;
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
  EXPECT_LE((write + kFrames * 4 - play) % (kFrames * 4), 22050u * 4 / 20) << play << " " << write;
  // The second lap's start has been played: the whole first lap has reached the device.
  ASSERT_EQ(start.wait(Event::kInfinite), Event::kSignalled);
  ASSERT_EQ(b->Stop(), DS_OK);
  b->Release();
  primary->Release();
  device->Release();  // closes the SDL device; the file is complete

  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::remove(file.c_str());
  ASSERT_EQ(bytes.size() % 4, 0u);
  // Silence comes before the play and after the stop, and fills any underrun; every other frame
  // is the sound's next frame, unchanged (full volume adds nothing and loses nothing).
  size_t heard = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    int16_t frame[2];
    std::memcpy(frame, bytes.data() + i, 4);
    if (frame[0] == 0 && frame[1] == 0) continue;
    const size_t k = heard % kFrames;
    ASSERT_EQ(frame[0], sound[2 * k]) << "frame " << heard;
    ASSERT_EQ(frame[1], sound[2 * k + 1]) << "frame " << heard;
    ++heard;
  }
  EXPECT_GE(heard, kFrames);
}

TEST(SdlAudioOutput, ADeviceThatCannotOpenGivesTheNullOutputWithOneLine) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  if (!outputRegistered("sdl")) registerSdlAudioOutput();
  testing::internal::CaptureStderr();
  IDirectSound* device = nullptr;
  ASSERT_EQ(createDirectSound(sdlOptions(), &device), DS_OK);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("[dsound] the sdl audio device cannot be opened (", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  device->Release();
}

}  // namespace
