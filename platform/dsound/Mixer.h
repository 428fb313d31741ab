#pragma once

#include "platform/dsound/DeviceOptions.h"
#include "platform/dsound/DsoundTypes.h"
#include "platform/dsound/MixSink.h"
#include "platform/dsound/Voice.h"
#include "platform/kernel/Event.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dsound {

// The device's mixer: the playing voices, the primary format, and the clock that moves them.
// One lock guards every voice and buffer field of the device; buffer calls take it for a few
// instructions, and the mixer holds it while it mixes one period (10 ms of output in real time).
class Mixer {
 public:
  Mixer(MixClock clock, std::unique_ptr<MixSink> sink);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  std::mutex& lock() { return lock_; }

  // Under the lock.
  bool open() const { return open_; }
  void attachVoice(Voice* voice);  // a buffer was made
  void detachVoice(Voice* voice);  // a buffer is going away
  void startVoice(Voice* voice);   // joins the mix (no effect when already in it)
  // Every buffer becomes lost (stopped, refusing Lock and Play until restored), as when another
  // program takes the device; lets the callers' recovery be tested.
  void loseBuffers();
  int32_t masterVolume() const { return masterVolume_; }
  void setMasterVolume(int32_t hundredthsOfDb);
  const WAVEFORMATEX& primaryFormat() const { return primaryFormat_; }
  void setPrimaryFormat(const WAVEFORMATEX& format) { primaryFormat_ = format; }
  uint32_t cooperativeLevel() const { return cooperativeLevel_; }
  void setCooperativeLevel(uint32_t level) { cooperativeLevel_ = level; }
  // How far ahead of the play cursor the mixer may already have read, in output frames.
  uint32_t leadFrames() const;
  // For an audio device that plays at its own pace: how many frames of the voice the mixer has
  // read that the device has not played yet (0 for other outputs, whose play cursor is where the
  // mixer reads).
  uint32_t unplayedFrames(const Voice& voice) const;
  // Drops the notifications of a voice that still wait for the device (its notifications
  // changed, or it is going away).
  void forgetSignals(const Voice* voice);

  // Starts the real-time thread (nothing for a manual or frame clock).
  void start();
  // Stops the thread, closes the sink and stops every voice; the mixer stays usable only for
  // calls that need no output. Called once, when the device is released.
  void shutdown();

  // Manual clock: mixes the next `frames` output frames, hands them to the sink and returns them
  // (interleaved, the primary format's channels). Empty for a real-time mixer.
  std::vector<int16_t> advance(uint32_t frames);

  // Frame clock: one frame of the game at `framesPerSecond` ended; mixes its share of the
  // primary rate (the fraction carried to the next frame), hands it to the sink and returns the
  // output frames mixed. 0 for another clock.
  uint32_t advanceFrame(uint32_t framesPerSecond);

  bool manual() const { return clock_ == MixClock::Manual; }
  bool framePaced() const { return clock_ == MixClock::Frame; }
  // Moved by its caller (manual or frame clock) rather than by a thread of its own.
  bool driven() const { return clock_ != MixClock::RealTime; }

 private:
  void mixLocked(uint32_t frames, std::vector<int16_t>& out, MixTarget& target,
                 const SignalQueue* queue = nullptr);
  void run();
  // One step of the mix for an audio device that paces it; false when the device has no room.
  bool mixForDevice(std::unique_lock<std::mutex>& guard, std::vector<int16_t>& out);
  void signalPlayed(uint64_t consumedFrames);

  const MixClock clock_;
  std::unique_ptr<MixSink> sink_;
  std::mutex lock_;
  bool open_ = true;
  std::vector<Voice*> voices_;
  std::vector<Voice*> playing_;
  int32_t masterVolume_ = 0;
  int32_t masterGain_ = 1 << 16;
  std::vector<int32_t> accumulator_;
  std::vector<PendingSignal> pending_;  // waiting for the device to play their frame
  // The primary buffer's format before anybody sets it: 22050 Hz, 8 bits, stereo.
  WAVEFORMATEX primaryFormat_{1, 2, 22050, 44100, 2, 8, 0};
  uint32_t cooperativeLevel_ = 0;
  // Frame clock: the fraction of an output frame carried between game frames, in 1/carryFps_
  // output frames; it starts afresh when the rate or the frame rate changes.
  uint32_t carry_ = 0;
  uint32_t carryRate_ = 0;
  uint32_t carryFps_ = 0;

  std::thread thread_;
  std::condition_variable wake_;
  bool stopping_ = false;
  // An audio device that paces the mix took frames (or the device is being released): a mixer
  // that found no room sleeps on it. Auto-reset, so a signal given while the mixer was busy
  // waits for its next sleep and is not lost.
  platform::Event deviceTook_{platform::EventReset::Auto, platform::EventInitial::NonSignalled};
};

}  // namespace dsound
