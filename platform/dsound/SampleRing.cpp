/*
 * A mutex-guarded ring of interleaved 16-bit samples. push appends on the mixer's side and pull
 * drains on the device callback's side, and both keep the frame counters, so written minus
 * consumed always equals the frames still queued. Overflow drops the oldest samples, and a short
 * pull is padded with silence.
 */
#include "platform/dsound/SampleRing.h"

#include <algorithm>

namespace dsound {

void SampleRing::reset(uint16_t channels, uint32_t capacityFrames) {
  std::lock_guard<std::mutex> guard(lock_);
  // This is counted with the old channel count before it changes, so written minus consumed falls
  // to zero along with the ring.
  consumed_ += queued_ / channels_.load();
  channels_ = std::max<uint16_t>(1, channels);
  samples_.assign(size_t(std::max<uint32_t>(1, capacityFrames)) * channels_.load(), 0);
  head_ = 0;
  queued_ = 0;
}

void SampleRing::push(std::span<const int16_t> in) {
  std::lock_guard<std::mutex> guard(lock_);
  const size_t channels = channels_.load();
  const size_t capacity = samples_.size();
  in = in.first(in.size() - in.size() % channels);
  if (in.size() > capacity) {
    // More than the ring holds: only the newest part can stay.
    consumed_ += (in.size() - capacity) / channels;
    written_ += (in.size() - capacity) / channels;
    in = in.last(capacity);
  }
  if (queued_ + in.size() > capacity) {
    // The oldest samples are dropped from the head. With capacity 8, 6 queued and 4 arriving, drop
    // is 2 and the head moves 2. Drop stays a multiple of channels because every term is.
    const size_t drop = queued_ + in.size() - capacity;
    head_ = (head_ + drop) % capacity;
    queued_ -= drop;
    consumed_ += drop / channels;
  }
  size_t tail = (head_ + queued_) % capacity;
  for (int16_t s : in) {
    samples_[tail] = s;
    tail = tail + 1 == capacity ? 0 : tail + 1;
  }
  queued_ += in.size();
  written_ += in.size() / channels;
}

void SampleRing::pull(int16_t* out, uint32_t frames) {
  std::lock_guard<std::mutex> guard(lock_);
  const size_t channels = channels_.load();
  const size_t wanted = size_t(frames) * channels;
  const size_t taken = std::min(wanted, queued_);
  const size_t capacity = samples_.size();
  for (size_t i = 0; i < taken; ++i) {
    out[i] = samples_[head_];
    head_ = head_ + 1 == capacity ? 0 : head_ + 1;
  }
  std::fill(out + taken, out + wanted, int16_t(0));
  queued_ -= taken;
  consumed_ += taken / channels;
  // Silence played before the first push is not an underrun.
  if (taken < wanted && written_.load() != 0) ++underruns_;
}

}  // namespace dsound
