#include "platform/dsound/DeviceOptions.h"

#include "platform/backend/Registry.h"
#include "platform/dsound/MixSink.h"
#include "platform/window/Window.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace dsound {

namespace {

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

std::optional<DeviceOptions> parseDeviceOptions(const char* output, const char* clock,
                                                std::string_view windowFollower,
                                                std::string* error) {
  DeviceOptions options;
  const std::string given = output ? output : "";
  // A person who sees the game in a real window expects to hear it too: the window's own output
  // plays unless another is named. A program without that output stays silent.
  const std::string out = given.empty() && outputRegistered(std::string(windowFollower))
                              ? std::string(windowFollower)
                              : given;
  if (out.starts_with(kWavOutputPrefix) && out.size() > kWavOutputPrefix.size()) {
    options.output = MixOutput::WavFile;
    options.wavPath = out.substr(kWavOutputPrefix.size());
  } else if (!out.empty() && out != kNullOutput) {
    if (!outputRegistered(out)) {
      std::vector<std::string> known{std::string(kNullOutput), "wav:<path>"};
      for (std::string& name : outputNames()) known.push_back(std::move(name));
      setError(error, std::string(kOutputVariable) + ": no sound output \"" + out +
                          "\" in this program (" + platform::nameChoice(known) + ")");
      return std::nullopt;
    }
    options.output = MixOutput::Device;
    options.deviceName = out;
  }
  const std::string_view c = clock ? clock : "";
  if (c == "manual") {
    options.clock = MixClock::Manual;
  } else if (c == "frame") {
    options.clock = MixClock::Frame;
  } else if (!c.empty() && c != "realtime") {
    setError(error, std::string(kClockVariable) + ": no clock \"" + std::string(c) +
                        "\" (realtime, manual or frame)");
    return std::nullopt;
  }
  return options;
}

std::optional<DeviceOptions> deviceOptionsFromEnvironment(std::string* error) {
  const char* output = std::getenv(kOutputVariable);
  // The window backend is asked only when it decides, since asking chooses it.
  const std::string follower =
      output == nullptr || *output == '\0' ? platform::window::followers().soundOutput : "";
  return parseDeviceOptions(output, std::getenv(kClockVariable), follower, error);
}

}  // namespace dsound
