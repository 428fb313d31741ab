#include "platform/dsound/MixSink.h"

#include "platform/dsound/WavFileSink.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace dsound {

namespace {

struct Outputs {
  std::mutex lock;
  std::map<std::string, OutputFactory> table;
};

Outputs& outputs() {
  static Outputs registry;
  return registry;
}

}  // namespace

void registerOutput(const std::string& name, OutputFactory factory) {
  std::lock_guard<std::mutex> guard(outputs().lock);
  outputs().table[name] = factory;
}

std::unique_ptr<MixSink> openSink(const DeviceOptions& options) {
  if (options.output == MixOutput::WavFile) return WavFileSink::open(options.wavPath);
  if (options.output == MixOutput::Device) {
    OutputFactory factory = nullptr;
    {
      std::lock_guard<std::mutex> guard(outputs().lock);
      const auto found = outputs().table.find(options.deviceName);
      if (found != outputs().table.end()) factory = found->second;
    }
    std::string error = "this program has no such output";
    if (factory) {
      error.clear();
      if (std::unique_ptr<MixSink> sink = factory(&error)) return sink;
    }
    std::fprintf(stderr, "[dsound] the %s audio device cannot be opened (%s); the mix is dropped\n",
                 options.deviceName.c_str(), error.c_str());
  }
  return std::make_unique<NullSink>();
}

}  // namespace dsound
