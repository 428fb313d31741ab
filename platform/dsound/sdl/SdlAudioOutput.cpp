/*
 * Plays the mix through an SDL2 audio device. write pushes samples into a SampleRing, and the
 * device callback pulls them back out on SDL's audio thread, padding with silence when the ring
 * runs short. A change of channels or rate closes the device and opens a new one in the new
 * format, which resets the ring. The ring's written and consumed counts are reported as the sink's
 * frame counts, and the sink reports itself paced only while a device is open.
 */
#include "platform/dsound/sdl/SdlAudioOutput.h"

#include "platform/dsound/SampleRing.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

namespace dsound {

namespace {

constexpr uint32_t kPeriodsPerSecond = 100;
// The mixer keeps at most three periods queued; one more is room to spare.
constexpr uint32_t kRingPeriods = 4;

// SDL's own buffer: the largest power of two of frames within one period.
uint16_t deviceBufferFrames(uint32_t rate) {
  // Example: 44100 Hz gives a period of 441 frames and a device buffer of 256; 22050 Hz gives 220
  // and 128. The result stays between 64 and 4096.
  const uint32_t period = rate / kPeriodsPerSecond;
  uint32_t frames = 64;
  while (frames * 2 <= period && frames < 4096) frames *= 2;
  return uint16_t(frames);
}

class SdlAudioSink final : public MixSink {
 public:
  SdlAudioSink() = default;
  ~SdlAudioSink() override { close(); }

  bool start(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      *error = SDL_GetError();
      return false;
    }
    subsystem_ = true;
    // The primary buffer's output before the game sets its format.
    return openDevice(2, 22050, error);
  }

  void write(std::span<const int16_t> samples, uint16_t channels, uint32_t rate) override {
    // With no device, after start failed or a reopen failed, the mix is dropped.
    if (device_.load() == 0) return;
    if (channels != channels_ || rate != rate_) {
      closeDevice();
      std::string error;
      if (!openDevice(channels, rate, &error)) {
        std::fprintf(stderr,
                     "[dsound] the sdl audio device cannot be opened for %u Hz, %u channels (%s); "
                     "the mix is dropped\n",
                     unsigned(rate), unsigned(channels), error.c_str());
        return;
      }
    }
    ring_.push(samples);
    // The device opens paused and is unpaused only after the first push, so its first callback
    // finds samples queued.
    if (!playing_) {
      SDL_PauseAudioDevice(device_.load(), 0);
      playing_ = true;
    }
    if (!underrunLogged_ && ring_.underruns() != 0) {
      underrunLogged_ = true;
      std::fprintf(stderr,
                   "[dsound] the sdl audio device ran short of samples and played silence "
                   "(underruns are counted, this is said once)\n");
    }
  }

  void close() override {
    closeDevice();
    if (subsystem_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      subsystem_ = false;
    }
  }

  std::string description() const override {
    const char* driver = SDL_GetCurrentAudioDriver();
    return std::string("SDL2 audio device output, driver ") + (driver ? driver : "unknown");
  }

  bool paced() const override { return device_.load() != 0; }
  uint64_t writtenFrames() const override { return ring_.written(); }
  uint64_t consumedFrames() const override { return ring_.consumed(); }

 private:
  static void SDLCALL feed(void* self, Uint8* stream, int bytes) {
    SdlAudioSink& sink = *static_cast<SdlAudioSink*>(self);
    SampleRing& ring = sink.ring_;
    // The callback's byte count becomes frames; for example, 1024 bytes of 16-bit stereo are 256
    // frames.
    const uint32_t frameBytes = uint32_t(ring.channels()) * sizeof(int16_t);
    ring.pull(reinterpret_cast<int16_t*>(stream), uint32_t(bytes) / frameBytes);
    sink.tookFrames();
  }

  bool openDevice(uint16_t channels, uint32_t rate, std::string* error) {
    // This gives four periods of room, 1764 frames at 44100 Hz. The ring is reset while no device
    // is open, so no callback reads it meanwhile.
    ring_.reset(channels, kRingPeriods * std::max<uint32_t>(1, rate / kPeriodsPerSecond));
    SDL_AudioSpec wanted{};
    wanted.freq = int(rate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = uint8_t(channels);
    wanted.samples = deviceBufferFrames(rate);
    wanted.callback = &SdlAudioSink::feed;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No change allowed: SDL converts to whatever the hardware takes.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0) {
      *error = SDL_GetError();
      return false;
    }
    channels_ = channels;
    rate_ = rate;
    // A new device starts paused, and the next write unpauses it.
    playing_ = false;
    device_ = id;
    return true;
  }

  void closeDevice() {
    // The id is cleared first, so write and paced see no device while it closes.
    const SDL_AudioDeviceID id = device_.exchange(0);
    // Waits for a callback under way, so the ring is no longer read.
    if (id != 0) SDL_CloseAudioDevice(id);
  }

  SampleRing ring_;
  std::atomic<SDL_AudioDeviceID> device_{0};
  uint16_t channels_ = 0;
  uint32_t rate_ = 0;
  bool playing_ = false;
  bool underrunLogged_ = false;
  bool subsystem_ = false;
};

}  // namespace

std::unique_ptr<MixSink> openSdlAudioOutput(std::string* error) {
  auto sink = std::make_unique<SdlAudioSink>();
  if (!sink->start(error)) return nullptr;
  return sink;
}

// This adds the sink under the name "sdl" with the opener above.
void registerSdlAudioOutput() { registerOutput("sdl", &openSdlAudioOutput); }

}  // namespace dsound
