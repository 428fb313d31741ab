#pragma once

#include "platform/dsound/DeviceOptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace dsound {

// Where the mixed output goes. The mixer calls write from one thread at a time, and close once
// when the device goes away.
class MixSink {
 public:
  virtual ~MixSink() = default;
  // Interleaved 16-bit frames of `channels` samples at `rate`.
  virtual void write(std::span<const int16_t> samples, uint16_t channels, uint32_t rate) = 0;
  virtual void close() {}
  // What the mix goes to, as the device's description names it ("null output").
  virtual std::string description() const = 0;

  // An audio device that plays the output at its own pace. The real-time mixer then mixes a
  // period only when the device has room for it, and signals the notifications of a frame once
  // the device has taken it. The counts are output frames since the sink was opened: every
  // written frame is counted as consumed once the device took it (or once it was dropped, when
  // the device was opened again for another format). Other sinks take whatever comes, as fast as
  // the mixer's own clock gives it.
  virtual bool paced() const { return false; }
  virtual uint64_t writtenFrames() const { return 0; }
  virtual uint64_t consumedFrames() const { return 0; }

  // Set by the mixer before its first write: a paced sink calls `wake` from the device's thread
  // each time the device has taken frames, so that a mixer waiting for room sleeps until then
  // instead of looking again and again.
  void wakeOnConsumed(std::function<void()> wake) { wakeOnConsumed_ = std::move(wake); }

 protected:
  // The device took frames (consumedFrames grew).
  void tookFrames() const {
    if (wakeOnConsumed_) wakeOnConsumed_();
  }

 private:
  std::function<void()> wakeOnConsumed_;
};

// The headless default: the mix is made and dropped.
class NullSink final : public MixSink {
 public:
  void write(std::span<const int16_t>, uint16_t, uint32_t) override {}
  std::string description() const override { return "null output"; }
};

// An audio device output linked only into some programs (SDL2's) registers itself by name. The
// factory returns null and says why in `error` when the device cannot be opened. A name
// registered already is refused with a line on standard error, as are the names the options
// give a meaning of their own ("null", and those that begin with "wav:").
using OutputFactory = std::unique_ptr<MixSink> (*)(std::string* error);
bool registerOutput(const std::string& name, OutputFactory factory);
// Takes a registration away (tests that register outputs of their own).
void unregisterOutput(const std::string& name);
// Whether an output of that name is registered.
bool outputRegistered(const std::string& name);
// The registered names, in order.
std::vector<std::string> outputNames();

// The sink the options ask for; null when a WAVE file cannot be opened (a line on standard error
// says why). An audio device that is not registered or cannot be opened gives the null output,
// with one line on standard error.
std::unique_ptr<MixSink> openSink(const DeviceOptions& options);

}  // namespace dsound
