/*
 * Keeps a process-wide registry of named audio device outputs and chooses the sink that device
 * options ask for. A WAVE file goes to WavFileSink. A device output is looked up by name and
 * opened by its factory. Any other output, and a device that cannot be found or opened, gets the
 * null sink.
 */
#include "platform/dsound/MixSink.h"

#include "platform/backend/Registry.h"
#include "platform/dsound/WavFileSink.h"

#include <cstdio>

namespace dsound {

namespace {

// A function-local static is built on first use, so outputs that register from static initializers
// in other files find it ready.
platform::Registry<OutputFactory>& outputs() {
  static platform::Registry<OutputFactory> registry{"sound output"};
  return registry;
}

}  // namespace

bool registerOutput(const std::string& name, OutputFactory factory) {
  if (name.empty() || name == kNullOutput || name.starts_with(kWavOutputPrefix)) {
    std::fprintf(stderr,
                 "sound output \"%s\" cannot be registered: the name has a meaning of "
                 "its own\n",
                 name.c_str());
    return false;
  }
  return outputs().add(name, factory);
}

void unregisterOutput(const std::string& name) { outputs().remove(name); }

bool outputRegistered(const std::string& name) { return outputs().contains(name); }

std::vector<std::string> outputNames() { return outputs().keys(); }

std::unique_ptr<MixSink> openSink(const DeviceOptions& options) {
  if (options.output == MixOutput::WavFile) return WavFileSink::open(options.wavPath);
  if (options.output == MixOutput::Device) {
    const std::optional<OutputFactory> factory = outputs().find(options.deviceName);
    std::string error = "this program has no such output";
    if (factory) {
      // Cleared so that the message shown is the factory's own reason.
      error.clear();
      if (std::unique_ptr<MixSink> sink = (*factory)(&error)) return sink;
    }
    std::fprintf(stderr, "[dsound] the %s audio device cannot be opened (%s); the mix is dropped\n",
                 options.deviceName.c_str(), error.c_str());
  }
  return std::make_unique<NullSink>();
}

}  // namespace dsound
