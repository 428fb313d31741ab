#include "platform/dsound/Mixer.h"

#include "platform/dsound/Voice.h"
#include "platform/kernel/CurrentThread.h"
#include "platform/kernel/Event.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace dsound {

namespace {

constexpr uint32_t kPeriodsPerSecond = 100;
// After a stall longer than this (a stopped process, a loaded machine) the clock starts afresh
// instead of mixing the whole gap at once.
constexpr auto kMaxLateness = std::chrono::milliseconds(200);
// An audio device gets at most this many periods ahead of what it has taken: with its own buffer
// of at most one period that keeps the latency under 50 ms.
constexpr uint32_t kDevicePeriods = 3;

}  // namespace

Mixer::Mixer(MixClock clock, std::unique_ptr<MixSink> sink)
    : clock_(clock), sink_(std::move(sink)) {
  sink_->wakeOnConsumed([this] { deviceTook_.set(); });
}

Mixer::~Mixer() { shutdown(); }

void Mixer::attachVoice(Voice* voice) { voices_.push_back(voice); }

void Mixer::detachVoice(Voice* voice) {
  forgetSignals(voice);
  voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
  playing_.erase(std::remove(playing_.begin(), playing_.end(), voice), playing_.end());
}

void Mixer::loseBuffers() {
  for (Voice* v : voices_) v->lose();
  playing_.clear();
  pending_.clear();
}

void Mixer::forgetSignals(const Voice* voice) {
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [voice](const PendingSignal& p) { return p.voice == voice; }),
                 pending_.end());
}

uint32_t Mixer::unplayedFrames(const Voice& voice) const {
  if (driven() || !sink_->paced()) return 0;
  const uint64_t written = sink_->writtenFrames();
  const uint64_t consumed = sink_->consumedFrames();
  // What is queued for the device, of which only the part mixed since the voice started is its.
  const uint64_t queued =
      std::min(written > consumed ? written - consumed : 0, voice.mixedSinceStart());
  const uint32_t rate = std::max<uint32_t>(1, primaryFormat_.nSamplesPerSec);
  return uint32_t(std::min<uint64_t>(queued * voice.rate() / rate, UINT32_MAX));
}

void Mixer::signalPlayed(uint64_t consumedFrames) {
  // Kept in the order reached, so that one buffer's events are signalled in cursor order.
  const auto played = std::stable_partition(
      pending_.begin(), pending_.end(),
      [consumedFrames](const PendingSignal& p) { return p.outputFrame < consumedFrames; });
  for (auto it = pending_.begin(); it != played; ++it) it->event->set();
  pending_.erase(pending_.begin(), played);
}

void Mixer::setMasterVolume(int32_t hundredthsOfDb) {
  masterVolume_ = hundredthsOfDb;
  masterGain_ = gainOfVolume(hundredthsOfDb);
}

void Mixer::startVoice(Voice* voice) {
  if (std::find(playing_.begin(), playing_.end(), voice) == playing_.end()) {
    playing_.push_back(voice);
  }
}

uint32_t Mixer::leadFrames() const {
  // An audio device's lead is what it has not played yet (unplayedFrames).
  if (driven() || sink_->paced()) return 0;
  return primaryFormat_.nSamplesPerSec / kPeriodsPerSecond;
}

void Mixer::start() {
  if (clock_ == MixClock::RealTime && !thread_.joinable()) {
    thread_ = std::thread([this] {
      // Started by the game thread, which is bound to one processor: the mixer is not.
      platform::useProcessAffinity();
      // Nothing may leave a thread's entry: should the mix fail (memory exhausted), the device
      // falls silent and says so, and the game goes on.
      try {
        run();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[dsound] the mixer stopped: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "[dsound] the mixer stopped\n");
      }
    });
  }
}

void Mixer::shutdown() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  deviceTook_.set();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> guard(lock_);
  open_ = false;
  for (Voice* v : playing_) v->stop();
  playing_.clear();
  pending_.clear();
  sink_->close();
}

void Mixer::mixLocked(uint32_t frames, std::vector<int16_t>& out, MixTarget& target,
                      const SignalQueue* queue) {
  target = {primaryFormat_.nChannels, primaryFormat_.nSamplesPerSec};
  const size_t samples = size_t(frames) * target.channels;
  accumulator_.assign(samples, 0);
  for (Voice* v : playing_) v->mixInto(accumulator_.data(), frames, target, queue);
  // Voices that reached their end have stopped; they leave the mix.
  playing_.erase(std::remove_if(playing_.begin(), playing_.end(),
                                [](const Voice* v) { return !v->playing(); }),
                 playing_.end());
  out.resize(samples);
  for (size_t i = 0; i < samples; ++i) {
    const int64_t v = (int64_t(accumulator_[i]) * masterGain_) >> 16;
    out[i] = int16_t(std::clamp<int64_t>(v, -32768, 32767));
  }
}

std::vector<int16_t> Mixer::advance(uint32_t frames) {
  std::vector<int16_t> out;
  if (clock_ != MixClock::Manual) return out;
  MixTarget target{};
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return out;
    mixLocked(frames, out, target);
  }
  sink_->write(out, target.channels, target.rate);
  return out;
}

uint32_t Mixer::advanceFrame(uint32_t framesPerSecond) {
  if (clock_ != MixClock::Frame || framesPerSecond == 0) return 0;
  std::vector<int16_t> out;
  MixTarget target{};
  uint32_t frames = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return 0;
    const uint32_t rate = primaryFormat_.nSamplesPerSec;
    if (rate != carryRate_ || framesPerSecond != carryFps_) {
      carry_ = 0;
      carryRate_ = rate;
      carryFps_ = framesPerSecond;
    }
    const uint64_t owed = uint64_t(rate) + carry_;
    frames = uint32_t(owed / framesPerSecond);
    carry_ = uint32_t(owed % framesPerSecond);
    if (frames == 0) return 0;
    mixLocked(frames, out, target);
  }
  sink_->write(out, target.channels, target.rate);
  return frames;
}

void Mixer::run() {
  using Clock = std::chrono::steady_clock;
  std::vector<int16_t> out;
  Clock::time_point base = Clock::now();
  uint64_t mixedFrames = 0;  // since `base`, at `baseRate`
  uint32_t baseRate = 0;
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_) {
    if (sink_->paced()) {
      baseRate = 0;  // should the device go, the clock starts afresh
      if (!mixForDevice(guard, out)) {
        // The device has no room: nothing to do until it takes frames. Buffer calls need the
        // lock meanwhile; a signal given since the last look makes the wait return at once.
        guard.unlock();
        deviceTook_.wait(platform::Event::kInfinite);
        guard.lock();
      }
      continue;
    }
    const uint32_t rate = primaryFormat_.nSamplesPerSec;
    const Clock::time_point now = Clock::now();
    // The deadline is computed from the frames mixed since the base, so the clock does not
    // drift by the rounding of each period.
    const auto lateness =
        now - (base + std::chrono::nanoseconds(mixedFrames * 1000000000ull / rate));
    if (rate != baseRate || lateness > kMaxLateness) {
      if (rate == baseRate) {
        // What a device would have played in that time is not in the mix (a file sink's sound
        // is that much shorter than the run): say so.
        std::fprintf(stderr,
                     "[dsound] the mixer fell %lld ms behind the clock; that time was not mixed\n",
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(lateness).count()));
      }
      base = now;
      mixedFrames = 0;
      baseRate = rate;
    }
    const uint32_t frames = std::max<uint32_t>(1, rate / kPeriodsPerSecond);
    MixTarget target{};
    mixLocked(frames, out, target);
    mixedFrames += frames;
    guard.unlock();
    sink_->write(out, target.channels, target.rate);
    guard.lock();
    const auto due = base + std::chrono::nanoseconds(mixedFrames * 1000000000ull / rate);
    wake_.wait_until(guard, due, [this] { return stopping_; });
  }
}

bool Mixer::mixForDevice(std::unique_lock<std::mutex>& guard, std::vector<int16_t>& out) {
  const uint64_t written = sink_->writtenFrames();
  const uint64_t consumed = sink_->consumedFrames();
  signalPlayed(consumed);
  const uint32_t frames = std::max<uint32_t>(1, primaryFormat_.nSamplesPerSec / kPeriodsPerSecond);
  const uint64_t queued = written > consumed ? written - consumed : 0;
  if (queued + frames > uint64_t(kDevicePeriods) * frames) return false;
  MixTarget target{};
  const SignalQueue queue{&pending_, written};
  mixLocked(frames, out, target, &queue);
  guard.unlock();
  sink_->write(out, target.channels, target.rate);
  guard.lock();
  return true;
}

}  // namespace dsound
