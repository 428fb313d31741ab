/*
 * The per-buffer voice that the mixer resamples and sums, plus the format check and gain
 * conversion that buffers use. A voice reads its bytes from a shared SampleStore and keeps a 32.32
 * fixed-point cursor, a gain and its notification lists. mixFrames advances the cursor one output
 * frame at a time. Each notification the cursor passes is signalled at once or, when mixInto was
 * given a SignalQueue, appended to it with the output frame that reached it.
 */
#include "platform/dsound/Voice.h"

#include "platform/kernel/Event.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsound {

SampleStore::SampleStore(const WAVEFORMATEX& f, uint32_t size)
    : format(f), bytes(size, f.wBitsPerSample == 8 ? 0x80 : 0x00) {}

int32_t gainOfVolume(int32_t hundredthsOfDb) {
  if (hundredthsOfDb <= DSBVOLUME_MIN) return 0;
  // The value goes from hundredths of a decibel to 16.16. For example, -600 gives 65536 × 10^-0.3,
  // about 32846 (roughly half), and 0 gives 65536.
  return int32_t(std::lround(65536.0 * std::pow(10.0, hundredthsOfDb / 2000.0)));
}

bool isPlayableFormat(const WAVEFORMATEX& f) {
  // Example: 16-bit stereo has a 4-byte block, so 44100 Hz requires nAvgBytesPerSec 176400.
  const uint32_t align = uint32_t(f.nChannels) * f.wBitsPerSample / 8;
  return f.wFormatTag == acm::WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
         f.nSamplesPerSec >= DSBFREQUENCY_MIN && f.nSamplesPerSec <= DSBFREQUENCY_MAX &&
         f.nBlockAlign == align && f.nAvgBytesPerSec == f.nSamplesPerSec * align;
}

HRESULT copyFormat(const WAVEFORMATEX& f, WAVEFORMATEX* format, uint32_t sizeAllocated,
                   uint32_t* sizeWritten) {
  // Without a record, only the size is reported, and a size pointer is then required.
  if (!format) {
    if (!sizeWritten) return DSERR_INVALIDPARAM;
    *sizeWritten = sizeof f;
    return DS_OK;
  }
  // A smaller caller buffer receives a truncated copy rather than an error.
  const uint32_t n = std::min<uint32_t>(sizeAllocated, sizeof f);
  std::memcpy(format, &f, n);
  if (sizeWritten) *sizeWritten = n;
  return DS_OK;
}

Voice::Voice(std::shared_ptr<SampleStore> samples)
    : samples_(std::move(samples)),
      channels_(samples_->format.nChannels),
      bytesPerSample_(uint16_t(samples_->format.wBitsPerSample / 8)),
      blockAlign_(samples_->format.nBlockAlign),
      rate_(samples_->format.nSamplesPerSec) {
  // Bytes past the last whole frame are never played.
  frames_ = uint32_t(samples_->bytes.size() / blockAlign_);
}

void Voice::start(bool looping) {
  if (!playing_) mixedSinceStart_ = 0;
  playing_ = true;
  looping_ = looping;
}

void Voice::stop() {
  // Stopping an already stopped voice fires no stop events.
  if (!playing_) return;
  playing_ = false;
  fireStop();
}

void Voice::lose() {
  // Unlike stop, this fires no stop notifications.
  playing_ = false;
  lost_ = true;
}

void Voice::setPositionFrame(uint32_t frame) {
  position_ = uint64_t(frame) << 32;
  // The frame under the new cursor signals on the next mix, as though it had just been reached.
  reachPending_ = true;
}

void Voice::setVolume(int32_t hundredthsOfDb) {
  volume_ = hundredthsOfDb;
  gain_ = gainOfVolume(hundredthsOfDb);
}

void Voice::setNotifications(const DSBPOSITIONNOTIFY* positions, uint32_t count) {
  notifications_.clear();
  stopEvents_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (positions[i].dwOffset == DSBPN_OFFSETSTOP) {
      stopEvents_.push_back(positions[i].hEventNotify);
    } else {
      // Offsets are rounded down to frames, so an offset inside a frame fires with that frame. The
      // stable sort keeps equal frames in the order given.
      notifications_.push_back({positions[i].dwOffset / blockAlign_, positions[i].hEventNotify});
    }
  }
  std::stable_sort(notifications_.begin(), notifications_.end(),
                   [](const Notification& a, const Notification& b) { return a.frame < b.frame; });
}

int32_t Voice::sampleAt(uint32_t frame, uint16_t channel) const {
  const uint8_t* p =
      samples_->bytes.data() + size_t(frame) * blockAlign_ + size_t(channel) * bytesPerSample_;
  // 8-bit samples are centred and scaled to the 16-bit range: 255 gives 32512 and 0 gives -32768.
  if (bytesPerSample_ == 1) return (int32_t(p[0]) - 128) * 256;
  // 16-bit samples are read little-endian.
  return int16_t(uint16_t(p[0] | p[1] << 8));
}

void Voice::signal(platform::Event* event, uint32_t at) const {
  if (queue_) {
    // A queued signal is stamped with the absolute output frame instead of being set now.
    queue_->pending->push_back({this, event, queue_->firstFrame + at});
  } else {
    event->set();
  }
}

void Voice::fireFrames(uint32_t from, uint32_t to, uint32_t at) const {
  for (const Notification& n : notifications_) {
    // notifications_ is sorted, so the scan stops at the first frame past the range.
    if (n.frame > to) break;
    if (n.frame >= from) signal(n.event, at);
  }
}

void Voice::fireStop(uint32_t at) const {
  for (platform::Event* e : stopEvents_) signal(e, at);
}

void Voice::mixInto(int32_t* accumulator, uint32_t frames, const MixTarget& target,
                    const SignalQueue* queue) {
  queue_ = queue;
  if (playing_) mixedSinceStart_ += frames;
  mixFrames(accumulator, frames, target);
  queue_ = nullptr;
}

void Voice::mixFrames(int32_t* accumulator, uint32_t frames, const MixTarget& target) {
  const uint32_t rate = frequency_ != 0 ? frequency_ : rate_;
  // This is source frames per output frame in 32.32; for example, 11025 Hz into 44100 Hz gives a
  // quarter, 0x40000000.
  const uint64_t step = (uint64_t(rate) << 32) / target.rate;
  const uint64_t end = uint64_t(frames_) << 32;
  for (uint32_t i = 0; i < frames && playing_; ++i) {
    const uint32_t frame = uint32_t(position_ >> 32);
    if (reachPending_) {
      fireFrames(frame, frame, i);
      reachPending_ = false;
    }
    // Linear interpolation towards the next frame; at the end of a buffer played once the last
    // frame is held, in a looping one the first frame follows.
    const uint32_t fraction = uint32_t(position_);
    const uint32_t next = frame + 1 < frames_ ? frame + 1 : (looping_ ? 0 : frame);
    int32_t value[2] = {0, 0};
    for (uint16_t c = 0; c < channels_; ++c) {
      const int32_t a = sampleAt(frame, c);
      // Example: halfway between 100 and 200 (fraction 0x80000000) gives 150.
      value[c] = fraction == 0 ? a : a + int32_t((int64_t(sampleAt(next, c) - a) * fraction) >> 32);
      value[c] = int32_t((int64_t(value[c]) * gain_) >> 16);
    }
    int32_t* out = accumulator + size_t(i) * target.channels;
    if (target.channels == 1) {
      // Stereo into mono averages the two channels, and mono into stereo goes to both.
      out[0] += channels_ == 1 ? value[0] : (value[0] + value[1]) / 2;
    } else {
      out[0] += value[0];
      out[1] += channels_ == 1 ? value[0] : value[1];
    }

    // Advance and signal every frame passed over, wrapping or stopping at the end.
    const uint64_t advanced = position_ + step;
    // Example: the cursor at frame 10 with a step of 2.5 frames lands on 12.5, so frames 11 and 12
    // fire at output frame i.
    const uint64_t passedFrames = (advanced >> 32) - frame;  // frames reached after this one
    if (advanced < end) {
      if (passedFrames != 0) fireFrames(frame + 1, uint32_t(advanced >> 32), i);
      position_ = advanced;
      continue;
    }
    if (!looping_) {
      // A buffer played once fires the rest of its frames, then rewinds to 0 with reachPending
      // set, so the next Play starts from the beginning and signals frame 0 again.
      if (frame + 1 < frames_) fireFrames(frame + 1, frames_ - 1, i);
      position_ = 0;
      reachPending_ = true;
      playing_ = false;
      fireStop(i);
      break;
    }
    // When one step covers the whole buffer, each notification fires only once.
    if (passedFrames >= frames_) {
      fireFrames(0, frames_ - 1, i);  // a whole lap in one step: everything once
    } else {
      if (frame + 1 < frames_) fireFrames(frame + 1, frames_ - 1, i);
      // On a wrap, the frames from after the current one to the end fire, then those from the
      // start to where the cursor lands.
      fireFrames(0, uint32_t((advanced >> 32) - frames_), i);
    }
    position_ = advanced % end;
  }
}

}  // namespace dsound
