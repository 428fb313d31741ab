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
  Device,   // played by an audio device output registered by name (registerOutput, MixSink.h),
            // "sdl" for SDL2's
};

struct DeviceOptions {
  MixClock clock = MixClock::RealTime;
  MixOutput output = MixOutput::Null;
  std::string wavPath;
  std::string deviceName;  // for MixOutput::Device
};

inline constexpr const char* kOutputVariable = "GAME_SOUND_OUTPUT";
inline constexpr const char* kClockVariable = "GAME_SOUND_CLOCK";
inline constexpr std::string_view kNullOutput = "null";
inline constexpr std::string_view kWavOutputPrefix = "wav:";

// The options from the two values: output "null", "wav:<path>" or the name of a registered
// audio device output (unset or empty: `windowFollower`, the output that follows the window
// backend in force, when it is registered, else "null"); clock "realtime" (or unset/empty),
// "manual" or "frame". nullopt for anything else, with the reason in `error` (for an unknown
// output, the outputs this program knows).
std::optional<DeviceOptions> parseDeviceOptions(const char* output, const char* clock,
                                                std::string_view windowFollower = {},
                                                std::string* error = nullptr);

// parseDeviceOptions of GAME_SOUND_OUTPUT and GAME_SOUND_CLOCK, with the output that follows
// the window backend in force.
std::optional<DeviceOptions> deviceOptionsFromEnvironment(std::string* error = nullptr);

}  // namespace dsound
