#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace dsound {

// The frames between the mixer and an audio device's callback, which runs on the device's own
// thread. The counts are frames since the first reset and may be read from any thread.
class SampleRing {
 public:
  // Empties the ring for frames of `channels` samples, room for `capacityFrames`. Frames still
  // queued are dropped and counted as consumed.
  void reset(uint16_t channels, uint32_t capacityFrames);
  // Appends interleaved frames; should they not fit, the oldest queued frames are dropped (and
  // counted as consumed) to make room.
  void push(std::span<const int16_t> samples);
  // Fills `frames` frames of `out` with the oldest queued ones and silence after them. A pull
  // that falls short once frames have been pushed counts as an underrun.
  void pull(int16_t* out, uint32_t frames);

  uint16_t channels() const { return channels_.load(); }
  uint64_t written() const { return written_.load(); }
  uint64_t consumed() const { return consumed_.load(); }
  uint64_t underruns() const { return underruns_.load(); }

 private:
  std::mutex lock_;
  std::vector<int16_t> samples_;
  size_t head_ = 0;    // first queued sample
  size_t queued_ = 0;  // samples
  std::atomic<uint16_t> channels_{2};
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> consumed_{0};
  std::atomic<uint64_t> underruns_{0};
};

}  // namespace dsound
