// The device: creation and enumeration, the primary buffer, the output options, the WAVE file
// output and the real-time clock.
#include "platform/acm/tests/AcmWaveFixture.h"
#include "platform/dsound/DirectSound.h"
#include "platform/dsound/MixSink.h"
#include "platform/kernel/Event.h"

#include "DsoundTestDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace dsound;
using namespace dsoundtest;
using platform::Event;

// Checks the argument checks of DirectSoundCreate. A non-null outer pointer gives
// DSERR_NOAGGREGATION and writes nullptr to the out pointer. A device GUID other than the software
// mixer's gives DSERR_NODRIVER. A null out pointer gives DSERR_INVALIDPARAM.
TEST(DsoundDevice, CreateOpensTheDefaultDeviceOnly) {
  // ds starts non-null, so the check after the first call shows that a refused creation clears it.
  IDirectSound* ds = reinterpret_cast<IDirectSound*>(1);
  // The outer pointer is the address of a local, not a real IUnknown; the expected refusal rests
  // only on it being non-null.
  auto* outer = reinterpret_cast<IUnknown*>(&ds);
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, outer), DSERR_NOAGGREGATION);
  EXPECT_EQ(ds, nullptr);
  // IID_IDirectSound is used here only as some GUID that differs from DSDEVID_SoftwareMixer.
  const GUID other = IID_IDirectSound;
  EXPECT_EQ(DirectSoundCreate(&other, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(DirectSoundCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
  ASSERT_EQ(DirectSoundCreate(&DSDEVID_SoftwareMixer, &ds, nullptr), DS_OK);
  IDirectSound* same = nullptr;
  // Querying the same interface gives back the same object with one more reference, so the count
  // reaches 2 and the two Releases report 1 and then 0.
  ASSERT_EQ(ds->QueryInterface(IID_IDirectSound, reinterpret_cast<void**>(&same)), DS_OK);
  EXPECT_EQ(same, ds);
  EXPECT_EQ(same->Release(), 1u);
  EXPECT_EQ(ds->Release(), 0u);
}

// The callback's return value steers the enumeration: 0 stops after the first entry, nonzero goes
// on. The first entry has a null GUID and a non-empty description; continuing yields exactly one
// more entry, with a non-null GUID.
TEST(DsoundDevice, EnumerationGivesThePrimaryEntryFirstAndStopsOnZero) {
  // Holds one flag per callback call (whether its GUID was null), the last description seen, and
  // the value the callback returns.
  struct Seen {
    std::vector<bool> nullGuid;
    std::string description;
    int answer;
  };
  const auto callback = [](GUID* guid, const char* description, const char* module,
                           void* context) -> int {
    auto* seen = static_cast<Seen*>(context);
    seen->nullGuid.push_back(guid == nullptr);
    seen->description = description;
    EXPECT_NE(module, nullptr);
    return seen->answer;
  };
  Seen stopAtFirst{{}, {}, 0};
  ASSERT_EQ(DirectSoundEnumerateA(callback, &stopAtFirst), DS_OK);
  EXPECT_EQ(stopAtFirst.nullGuid, std::vector<bool>{true});
  EXPECT_FALSE(stopAtFirst.description.empty());
  Seen all{{}, {}, 1};
  ASSERT_EQ(DirectSoundEnumerateA(callback, &all), DS_OK);
  EXPECT_EQ(all.nullGuid, (std::vector<bool>{true, false}));
}

// A factory for the "headphones" output that leaves the error untouched and returns a NullSink, so
// that choosing a device output opens nothing real.
std::unique_ptr<MixSink> openHeadphones(std::string*) { return std::make_unique<NullSink>(); }

// Output registration lasts for the whole process and a second registration of a name is refused,
// so each test registers "headphones" only when it is absent.
TEST(DsoundDevice, OptionsComeFromTwoValues) {
  // An audio device output of this program; SDL2's is not in it.
  if (!outputRegistered("headphones")) {
    ASSERT_TRUE(registerOutput("headphones", &openHeadphones));
  }
  // output and clock are the two option strings, and null stands for unset. follower is the output
  // that the window backend would choose, and valid says whether parsing must succeed.
  struct OptionCase {
    const char* output;
    const char* clock;
    bool valid;
    MixOutput expectedOutput;
    MixClock expectedClock;
    const char* path;           // the WAVE file's, or the device output's name
    const char* follower = "";  // the output that follows the window backend in force
  };
  // Unset or empty strings give the Null output and the real-time clock. An explicitly named
  // output, including "null" and "wav:", wins over the follower. A follower that is not registered
  // ("sdl") quietly gives Null. When such a name is given explicitly, parsing fails. Names are
  // case-sensitive, and "wav:" with an empty path is refused.
  const OptionCase cases[] = {
      {nullptr, nullptr, true, MixOutput::Null, MixClock::RealTime, ""},
      {"", "", true, MixOutput::Null, MixClock::RealTime, ""},
      {"null", "manual", true, MixOutput::Null, MixClock::Manual, ""},
      {"wav:/tmp/mix.wav", "frame", true, MixOutput::WavFile, MixClock::Frame, "/tmp/mix.wav"},
      {"wav:/tmp/mix.wav", "realtime", true, MixOutput::WavFile, MixClock::RealTime,
       "/tmp/mix.wav"},
      // Any registered output, by its name.
      {"headphones", nullptr, true, MixOutput::Device, MixClock::RealTime, "headphones"},
      // A real window brings real sound, unless an output is named.
      {nullptr, nullptr, true, MixOutput::Device, MixClock::RealTime, "headphones", "headphones"},
      {"", nullptr, true, MixOutput::Device, MixClock::RealTime, "headphones", "headphones"},
      {"null", nullptr, true, MixOutput::Null, MixClock::RealTime, "", "headphones"},
      {"wav:/tmp/mix.wav", nullptr, true, MixOutput::WavFile, MixClock::RealTime, "/tmp/mix.wav",
       "headphones"},
      // The window's output is not in this program: nothing is heard, and that is no error.
      {nullptr, nullptr, true, MixOutput::Null, MixClock::RealTime, "", "sdl"},
      {"wav:", nullptr, false, MixOutput::Null, MixClock::RealTime, ""},
      {"sdl", nullptr, false, MixOutput::Null, MixClock::RealTime, ""},
      {"Headphones", nullptr, false, MixOutput::Null, MixClock::RealTime, ""},
      {nullptr, "fast", false, MixOutput::Null, MixClock::RealTime, ""},
      {nullptr, "Frame", false, MixOutput::Null, MixClock::RealTime, ""},
  };
  for (const OptionCase& c : cases) {
    // The label holds the output (or "-") and the follower, so that a failing case can be found.
    // The clock string is not part of it.
    const std::string label = std::string(c.output ? c.output : "-") + " " + c.follower;
    std::string error;
    const auto options = parseDeviceOptions(c.output, c.clock, c.follower, &error);
    ASSERT_EQ(options.has_value(), c.valid) << label;
    // The error text must be set exactly when parsing fails and stay empty when it succeeds.
    EXPECT_EQ(error.empty(), c.valid) << label << ": " << error;
    if (!options) continue;
    EXPECT_EQ(options->output, c.expectedOutput) << label;
    EXPECT_EQ(options->clock, c.expectedClock);
    // Only the field that belongs to the chosen output carries c.path; wavPath and deviceName must
    // otherwise stay empty.
    EXPECT_EQ(options->wavPath, c.expectedOutput == MixOutput::WavFile ? c.path : "") << label;
    EXPECT_EQ(options->deviceName, c.expectedOutput == MixOutput::Device ? c.path : "") << label;
  }
}

// Checks the error wording. The unknown output's message starts with the option name and the
// quoted value, then lists the built-in choices and also the registered names. The clock message
// lists the three clock names.
TEST(DsoundDevice, AnUnknownOutputOrClockIsNamedWithWhatThereIs) {
  if (!outputRegistered("headphones")) {
    ASSERT_TRUE(registerOutput("headphones", &openHeadphones));
  }
  std::string error;
  EXPECT_FALSE(parseDeviceOptions("pulse", nullptr, {}, &error));
  EXPECT_EQ(error.find("GAME_SOUND_OUTPUT: no sound output \"pulse\" in this program (null, "
                       "wav:<path>"),
            0u)
      << error;
  EXPECT_NE(error.find("headphones"), std::string::npos) << error;
  EXPECT_FALSE(parseDeviceOptions(nullptr, "fast", {}, &error));
  EXPECT_EQ(error, "GAME_SOUND_CLOCK: no clock \"fast\" (realtime, manual or frame)");
}

// The device created with default arguments takes its output and clock from the SoundEnvironment
// values. On the manual clock, 100 stereo frames are 200 samples, which the WAVE file holds as 400
// data bytes. The file is read only after the block has released the device.
TEST(DsoundDevice, CreateTakesItsOptionsFromTheEnvironment) {
  const std::string path = wavefixture::scratchPath("from-environment.wav");
  {
    dsoundtest::SoundEnvironment environment(("wav:" + path).c_str(), "manual");
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    std::vector<int16_t> mixed;
    EXPECT_EQ(advanceMix(ds, 100, &mixed), DS_OK);  // the manual clock
    EXPECT_EQ(mixed.size(), 200u);
    ds->Release();
  }
  const auto wave = wavefixture::readWaveFile(path);  // the file output
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->data.size(), 400u);

  // "speakers" is neither built in nor registered, so creation fails with DSERR_NODRIVER and
  // leaves ds null.
  dsoundtest::SoundEnvironment unknown("speakers", "");
  IDirectSound* ds = nullptr;
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
}

TEST(DsoundDevice, PrimaryBufferHoldsTheOutputFormat) {
  IDirectSound* ds = nullptr;
  ASSERT_EQ(createDirectSound(ManualDevice::manualOptions(), &ds), DS_OK);
  const DSBUFFERDESC primaryDescription = describe(DSBCAPS_PRIMARYBUFFER, 0, nullptr);
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&primaryDescription, &primary, nullptr), DS_OK);
  IDirectSoundBuffer* again = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&primaryDescription, &again, nullptr), DS_OK);
  // A second primary description returns the same buffer with an extra reference, which is
  // released at once.
  EXPECT_EQ(again, primary);
  again->Release();

  // Before anybody sets it, the output is 22050 Hz, 8 bits, stereo.
  const WAVEFORMATEX defaultFormat = pcmFormat(2, 22050, 8);
  WAVEFORMATEX format{};
  ASSERT_EQ(primary->GetFormat(&format, sizeof format, nullptr), DS_OK);
  // memcmp covers every field, cbSize included, so the default must match pcmFormat's output
  // exactly.
  EXPECT_EQ(std::memcmp(&format, &defaultFormat, sizeof format), 0);

  const WAVEFORMATEX wanted = pcmFormat(2, 22050, 16);
  // Changing the primary format is refused until the cooperative level is DSSCL_PRIORITY.
  EXPECT_EQ(primary->SetFormat(&wanted), DSERR_PRIOLEVELNEEDED);
  ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  WAVEFORMATEX bad = wanted;
  // nAvgBytesPerSec must agree with 22050 × 4 bytes = 88200 for 16-bit stereo, so 1 gives
  // DSERR_BADFORMAT even at priority level.
  bad.nAvgBytesPerSec = 1;
  EXPECT_EQ(primary->SetFormat(&bad), DSERR_BADFORMAT);
  ASSERT_EQ(primary->SetFormat(&wanted), DS_OK);
  ASSERT_EQ(primary->GetFormat(&format, sizeof format, nullptr), DS_OK);
  EXPECT_EQ(std::memcmp(&format, &wanted, sizeof format), 0);
  EXPECT_EQ(ds->SetCooperativeLevel(nullptr, 9), DSERR_INVALIDPARAM);

  // Its samples are the mix: nothing to lock, position or duplicate.
  void* p = nullptr;
  uint32_t n = 0;
  // Only failure is checked here, not which error code is returned.
  EXPECT_TRUE(FAILED(primary->Lock(0, 4, &p, &n, nullptr, nullptr, 0)));
  IDirectSoundBuffer* copy = nullptr;
  EXPECT_EQ(ds->DuplicateSoundBuffer(primary, &copy), DSERR_INVALIDCALL);
  EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // A primary description must not give a size; 100 bytes makes it invalid.
  const DSBUFFERDESC sized = describe(DSBCAPS_PRIMARYBUFFER, 100, nullptr);
  EXPECT_EQ(ds->CreateSoundBuffer(&sized, &again, nullptr), DSERR_INVALIDPARAM);
  primary->Release();
  ds->Release();
}

// A looping buffer of 5 mono frames is mixed to stereo in three steps of 7 frames: 21 frames, or
// 42 samples. Output frame 5 starts at index 10 and repeats source frame 0 (100). The file exists
// only after the device is destroyed, and no ".part" file remains.
TEST(DsoundDevice, WavFileOutputHoldsExactlyTheMix) {
  const std::string path = wavefixture::scratchPath("mix.wav");
  DeviceOptions options = ManualDevice::manualOptions();
  options.output = MixOutput::WavFile;
  options.wavPath = path;
  std::vector<int16_t> mixed;
  {
    // The scope makes the device's destructor run before the file is read.
    ManualDevice dev(2, options);
    IDirectSoundBuffer* b = dev.buffer({100, -200, 300, -400, 500}, 1);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    for (int i = 0; i < 3; ++i) {
      const auto part = dev.advance(7);
      mixed.insert(mixed.end(), part.begin(), part.end());
    }
    EXPECT_FALSE(std::filesystem::exists(path));  // complete only once the device goes
  }
  const auto wave = wavefixture::readWaveFile(path);
  ASSERT_TRUE(wave);
  const WAVEFORMATEX expected = pcmFormat(2, 22050, 16);
  ASSERT_GE(wave->format.size(), 16u);
  // Only the 16 PCM bytes are compared, because the file's format chunk may be longer than that.
  EXPECT_EQ(std::memcmp(wave->format.data(), &expected, 16), 0);
  EXPECT_EQ(wavefixture::samplesOf(wave->data), mixed);
  EXPECT_EQ(mixed.size(), 42u);
  EXPECT_EQ(mixed[10], 100);  // frame 5 is frame 0 again
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

// A WAVE path inside a folder that does not exist makes creation fail with DSERR_NODRIVER, and ds
// stays null.
TEST(DsoundDevice, UnwritableOutputFileFailsTheCreation) {
  DeviceOptions options;
  options.output = MixOutput::WavFile;
  options.wavPath = wavefixture::scratchPath("no-such-folder/mix.wav");
  IDirectSound* ds = nullptr;
  EXPECT_EQ(createDirectSound(options, &ds), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
}

TEST(DsoundDevice, RealTimeClockPlaysAtTheOutputRate) {
  // A looping buffer of 1 s with notifications at its start and middle: on the real-time clock
  // they alternate, one every 500 ms. (The lap is long so that a waiter held off its processor
  // for a while still finds one notification at a time, not both.)
  DeviceOptions realTime;
  // Default DeviceOptions use the real-time clock, which is why advanceMix is refused below.
  ManualDevice dev(2, realTime);
  IDirectSoundBuffer* b = dev.buffer(std::vector<int16_t>(22050, 1000));
  Event start(platform::EventReset::Auto, platform::EventInitial::NonSignalled);
  Event half(platform::EventReset::Auto, platform::EventInitial::NonSignalled);
  IDirectSoundNotify* n = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), DS_OK);
  // Offsets are in bytes. The buffer is 22050 mono 16-bit frames, or 44100 bytes, so 22049 lies
  // half-way through the one-second lap.
  const DSBPOSITIONNOTIFY positions[] = {{0, &start}, {22049, &half}};
  ASSERT_EQ(n->SetNotificationPositions(2, positions), DS_OK);
  n->Release();
  std::vector<int16_t> ignored;  // advancing by hand is refused on this clock
  EXPECT_EQ(advanceMix(dev.device, 10, &ignored), DSERR_INVALIDCALL);

  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::string order;
  for (int i = 0; i < 6; ++i) {
    // waitForAny returns the index of the event that fired (0 for start, 1 for half), or kTimedOut
    // after 5000 ms.
    const uint32_t which = platform::waitForAny({&start, &half}, 5000);
    ASSERT_NE(which, Event::kTimedOut);
    order += which == 0 ? 'S' : 'H';
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(order, "SHSHSH");
  // Six notifications are two and a half laps: 2.5 s of sound (the first comes at once).
  EXPECT_GE(elapsed, std::chrono::milliseconds(2400));
  EXPECT_LT(elapsed, std::chrono::milliseconds(10000));
  uint32_t play = 0, write = 0;
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
  // The difference is taken modulo the 44100-byte buffer to survive the wrap. 22050 / 100 rounds
  // down to 220 frames, or 440 bytes.
  EXPECT_EQ((write + 44100 - play) % 44100, 220u * 2);  // one 10 ms period read ahead
}

// Releasing the device drops its count to 0 even though a buffer is still held. The playing buffer
// then reports status 0 and refuses Play with DSERR_NODRIVER, but still accepts SetVolume and its
// own Release.
TEST(DsoundDevice, BuffersOutliveTheDeviceButNoLongerPlay) {
  IDirectSound* ds = nullptr;
  ASSERT_EQ(createDirectSound(ManualDevice::manualOptions(), &ds), DS_OK);
  const WAVEFORMATEX format = pcmFormat(1, 22050, 16);
  const DSBUFFERDESC d = describe(kEffectFlags, 100, &format);
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(ds->Release(), 0u);
  EXPECT_EQ(status(b), 0u);
  EXPECT_EQ(b->Play(0, 0, 0), DSERR_NODRIVER);
  EXPECT_EQ(b->SetVolume(-100), DS_OK);
  EXPECT_EQ(b->Release(), 0u);
}

}  // namespace
