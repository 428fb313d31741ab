#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dsound {

enum class MixClock {
  RealTime,  // a thread of the device mixes in step with the monotonic clock
  Manual,    // nothing moves until a test advances the output (advanceMix)
  Frame,     // the game's frames move it: each ended frame mixes its share of a second
             // (advanceFrame)
};

enum class MixOutput {
  Null,     // mixed and dropped
  WavFile,  // written to a 16-bit PCM WAVE file, complete when the device is released
  Device,   // played by an audio device registered by name (registerOutput), "sdl" for SDL2's
};

struct DeviceOptions {
  MixClock clock = MixClock::RealTime;
  MixOutput output = MixOutput::Null;
  std::string wavPath;
  std::string deviceName;  // for MixOutput::Device
};

inline constexpr const char* kOutputVariable = "GAME_SOUND_OUTPUT";
inline constexpr const char* kClockVariable = "GAME_SOUND_CLOCK";

// The options from the two values: output "null", "wav:<path>" or "sdl" (unset or empty: "sdl"
// when the window backend in force is SDL2's, else "null"); clock "realtime" (or unset/empty),
// "manual" or "frame". nullopt for anything else.
std::optional<DeviceOptions> parseDeviceOptions(const char* output, const char* clock,
                                                std::string_view windowBackend = {});

// parseDeviceOptions of GAME_SOUND_OUTPUT and GAME_SOUND_CLOCK, with the window backend in
// force.
std::optional<DeviceOptions> deviceOptionsFromEnvironment();

}  // namespace dsound
