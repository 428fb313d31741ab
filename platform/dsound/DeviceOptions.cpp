#include "platform/dsound/DeviceOptions.h"

#include "platform/window/Window.h"

#include <cstdlib>
#include <string_view>

namespace dsound {

std::optional<DeviceOptions> parseDeviceOptions(const char* output, const char* clock,
                                                std::string_view windowBackend) {
  DeviceOptions options;
  // A person who sees the game in a real window expects to hear it too.
  constexpr std::string_view kSdl = "sdl";
  const std::string_view given = output ? output : "";
  const std::string_view out = given.empty() && windowBackend == kSdl ? kSdl : given;
  constexpr std::string_view kWav = "wav:";
  if (out.substr(0, kWav.size()) == kWav && out.size() > kWav.size()) {
    options.output = MixOutput::WavFile;
    options.wavPath = std::string(out.substr(kWav.size()));
  } else if (out == kSdl) {
    options.output = MixOutput::Device;
    options.deviceName = std::string(kSdl);
  } else if (!out.empty() && out != "null") {
    return std::nullopt;
  }
  const std::string_view c = clock ? clock : "";
  if (c == "manual") {
    options.clock = MixClock::Manual;
  } else if (c == "frame") {
    options.clock = MixClock::Frame;
  } else if (!c.empty() && c != "realtime") {
    return std::nullopt;
  }
  return options;
}

std::optional<DeviceOptions> deviceOptionsFromEnvironment() {
  const char* output = std::getenv(kOutputVariable);
  // The window backend is asked only when it decides, since asking chooses it.
  const std::string_view window =
      output == nullptr || *output == '\0' ? platform::window::backend().name() : "";
  return parseDeviceOptions(output, std::getenv(kClockVariable), window);
}

}  // namespace dsound
