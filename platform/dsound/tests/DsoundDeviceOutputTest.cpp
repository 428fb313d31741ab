// The mixer driven by an audio device that plays at its own pace: a fake device whose
// consumption the test moves by hand, and the ring between the mixer and a device's callback.

#include "platform/dsound/MixSink.h"
#include "platform/dsound/SampleRing.h"
#include "platform/kernel/Event.h"

#include "DsoundTestDevice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace dsoundtest;
using platform::Event;
using platform::EventInitial;
using platform::EventReset;

class FakeDevice;

// What the fake device has been given, what the test says it has played, and how often the
// mixer looked at its counts (once each time it wakes to see whether there is room).
struct FakeDeviceState {
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> consumed{0};
  std::atomic<uint64_t> looks{0};
  std::atomic<FakeDevice*> device{nullptr};
};
FakeDeviceState fakeState;

class FakeDevice final : public MixSink {
 public:
  void write(std::span<const int16_t> samples, uint16_t channels, uint32_t) override {
    fakeState.written += samples.size() / channels;
  }
  std::string description() const override { return "fake device output"; }
  bool paced() const override { return true; }
  uint64_t writtenFrames() const override { return fakeState.written.load(); }
  uint64_t consumedFrames() const override {
    ++fakeState.looks;
    return fakeState.consumed.load();
  }
  // What a device's callback does after taking frames.
  void took() const { tookFrames(); }
};

std::unique_ptr<MixSink> openFakeDevice(std::string*) {
  fakeState.written = 0;
  fakeState.consumed = 0;
  fakeState.looks = 0;
  auto device = std::make_unique<FakeDevice>();
  fakeState.device = device.get();
  return device;
}

// The fake device has played up to the output frame `upTo`.
void play(uint64_t upTo) {
  fakeState.consumed = upTo;
  fakeState.device.load()->took();
}

DeviceOptions fakeDeviceOptions() {
  if (!outputRegistered("test-device")) registerOutput("test-device", &openFakeDevice);
  DeviceOptions options;
  options.output = MixOutput::Device;
  options.deviceName = "test-device";
  return options;
}

// Waits for the mixer thread to reach a state (no time limit but the test's own).
template <typename Condition>
void waitFor(Condition condition) {
  while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void setNotifications(IDirectSoundBuffer* b, std::vector<DSBPOSITIONNOTIFY> positions) {
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
  EXPECT_EQ(notify->SetNotificationPositions(uint32_t(positions.size()), positions.data()), DS_OK);
  notify->Release();
}

std::pair<uint32_t, uint32_t> cursors(IDirectSoundBuffer* b) {
  uint32_t play = 0, write = 0;
  EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
  return {play, write};
}

bool signalled(Event& e) { return e.wait(0) == Event::kSignalled; }

TEST(DsoundDeviceOutput, CursorsAndNotificationsFollowWhatTheDevicePlayed) {
  ManualDevice dev(2, fakeDeviceOptions());  // a real-time mixer, paced by the fake device
  // A period is 220 frames at 22050 Hz; the mixer stays at most three periods ahead of what the
  // device played, so with nothing played it stops after 660 frames of silence.
  waitFor([] { return fakeState.written.load() == 660; });

  IDirectSoundBuffer* b = dev.buffer(std::vector<int16_t>(2205, 1000));  // mono, 2 bytes a frame
  Event early(EventReset::Manual, EventInitial::NonSignalled);
  Event late(EventReset::Manual, EventInitial::NonSignalled);
  setNotifications(b, {{200, &early}, {600, &late}});  // frames 100 and 300
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(cursors(b), std::make_pair(0u, 0u));  // nothing of it mixed yet

  // The device plays one period: the mixer mixes the buffer's frames 0..219 into output frames
  // 660..879. Frame 100 is read, but the device has not played it.
  play(220);
  waitFor([] { return fakeState.written.load() == 880; });
  EXPECT_FALSE(signalled(early));
  EXPECT_EQ(cursors(b), std::make_pair(0u, 440u));  // played: none of it; read: 220 frames

  // The device plays up to output frame 770 (the buffer's frame 110): the mixer refills to 1320
  // (the buffer's frame 660); frame 100 has been played, frame 300 not yet.
  play(770);
  waitFor([&] { return signalled(early); });
  waitFor([] { return fakeState.written.load() == 1320; });
  EXPECT_FALSE(signalled(late));
  EXPECT_EQ(cursors(b), std::make_pair(220u, 1320u));

  play(1320);
  waitFor([&] { return signalled(late); });
  ASSERT_EQ(b->Stop(), DS_OK);
}

// A mixer with a device that plays nothing has nothing to do: after filling the device's three
// periods it sleeps until the device takes frames, and each period the device then takes wakes
// it once to mix one more. The idle spans are long enough for a mixer that polled every few
// milliseconds to look dozens of times; a mixer that sleeps looks exactly as often whatever the
// span and the machine's load.
TEST(DsoundDeviceOutput, TheMixerSleepsUntilTheDeviceTakesFrames) {
  ManualDevice dev(2, fakeDeviceOptions());
  // Three looks that mix a period each (220 frames at 22050 Hz), and a fourth that finds no room.
  waitFor([] { return fakeState.written.load() == 660 && fakeState.looks.load() >= 4; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(fakeState.looks.load(), 4u);
  EXPECT_EQ(fakeState.written.load(), 660u);

  // The device takes one period: one look mixes the next period, the one after finds no room.
  play(220);
  waitFor([] { return fakeState.written.load() == 880 && fakeState.looks.load() >= 6; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(fakeState.looks.load(), 6u);

  // Releasing the device wakes the sleeping mixer so that it ends (the test would hang if not).
}

TEST(DsoundDeviceOutput, AnOutputThatCannotOpenGivesTheNullOutputWithOneLine) {
  unregisterOutput("broken-device");
  registerOutput("broken-device", [](std::string* error) -> std::unique_ptr<MixSink> {
    *error = "no such hardware";
    return nullptr;
  });
  for (const char* name : {"broken-device", "unregistered-device"}) {
    DeviceOptions options;
    options.output = MixOutput::Device;
    options.deviceName = name;
    testing::internal::CaptureStderr();
    IDirectSound* device = nullptr;
    EXPECT_EQ(createDirectSound(options, &device), DS_OK) << name;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("[dsound] the " + std::string(name) + " audio device cannot be opened"), 0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // The null output still plays on the mixer's own clock: a short sound reaches its end.
    ASSERT_NE(device, nullptr);
    struct Releaser {
      IDirectSound* device;
      ~Releaser() { device->Release(); }
    } releaser{device};
    const WAVEFORMATEX format = pcmFormat(1, 22050, 16);
    const DSBUFFERDESC d = describe(kStreamFlags, 441 * 2, &format);
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    Event stopped(EventReset::Manual, EventInitial::NonSignalled);
    setNotifications(b, {{DSBPN_OFFSETSTOP, &stopped}});
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(stopped.wait(Event::kInfinite), Event::kSignalled);
    b->Release();
  }
}

// What the enumeration describes (the sound layer's log line of the device) is the output the
// device made plays to, whatever the environment names: a device that could not be opened is the
// null output.
TEST(DsoundDeviceOutput, EnumerationNamesTheOutputOfTheDeviceMade) {
  unregisterOutput("broken-device");
  registerOutput("broken-device", [](std::string*) -> std::unique_ptr<MixSink> { return nullptr; });
  struct Case {
    MixOutput output;
    std::string name;  // the device's or the file's
    const char* description;
  };
  const std::string wav = testing::TempDir() + "enumerated-" + std::to_string(getpid()) + ".wav";
  const Case cases[] = {
      {MixOutput::Null, "", "Software mixer (null output)"},
      {MixOutput::WavFile, wav, "Software mixer (WAVE file output)"},
      {MixOutput::Device, "test-device", "Software mixer (fake device output)"},
      {MixOutput::Device, "broken-device", "Software mixer (null output)"},
  };
  fakeDeviceOptions();  // registers the fake device
  for (const Case& c : cases) {
    DeviceOptions options;
    options.output = c.output;
    (c.output == MixOutput::WavFile ? options.wavPath : options.deviceName) = c.name;
    testing::internal::CaptureStderr();
    IDirectSound* device = nullptr;
    ASSERT_EQ(createDirectSound(options, &device), DS_OK) << c.description;
    testing::internal::GetCapturedStderr();
    std::vector<std::string> seen;
    ASSERT_EQ(DirectSoundEnumerateA(
                  [](dsound::GUID*, const char* description, const char*, void* context) -> int {
                    static_cast<std::vector<std::string>*>(context)->push_back(description);
                    return 1;
                  },
                  &seen),
              DS_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{c.description, c.description}));
    device->Release();
  }
  std::remove(wav.c_str());
}

TEST(DsoundDeviceOutput, RingCountsWhatTheDeviceTookDroppedAndMissed) {
  SampleRing ring;
  ring.reset(2, 4);
  int16_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ring.pull(out, 2);  // nothing pushed yet: silence, but no underrun (the device just started)
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), std::vector<int16_t>(4, 0));
  EXPECT_EQ(ring.underruns(), 0u);

  const int16_t frames[] = {1, -1, 2, -2, 3, -3};
  ring.push(frames);
  ring.pull(out, 2);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{1, -1, 2, -2}));
  ring.pull(out, 2);  // one frame left: it, then silence, and an underrun
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{3, -3, 0, 0}));
  EXPECT_EQ(ring.underruns(), 1u);
  EXPECT_EQ(ring.written(), 3u);
  EXPECT_EQ(ring.consumed(), 3u);

  // Five frames into room for four: the oldest is dropped and counted as consumed; the ring
  // wraps around its end.
  const int16_t more[] = {4, -4, 5, -5, 6, -6, 7, -7, 8, -8};
  ring.push(more);
  EXPECT_EQ(ring.written(), 8u);
  EXPECT_EQ(ring.consumed(), 4u);
  ring.pull(out, 4);
  EXPECT_EQ(std::vector<int16_t>(out, out + 8), (std::vector<int16_t>{5, -5, 6, -6, 7, -7, 8, -8}));
  EXPECT_EQ(ring.consumed(), 8u);
  EXPECT_EQ(ring.underruns(), 1u);

  // Opening the device again for another format drops what is queued.
  ring.push(std::span<const int16_t>(frames, 4));
  ring.reset(1, 8);
  EXPECT_EQ(ring.written(), ring.consumed());
  EXPECT_EQ(ring.channels(), 1u);
}

}  // namespace
