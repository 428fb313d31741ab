/*
 * Builds software-mixer devices and exposes the hooks that drive them. createDirectSound opens the
 * sink the options name, records its description for enumeration, starts a Mixer on the chosen
 * clock and wraps it in a Device. DirectSoundCreate takes its options from the environment,
 * printing the reason to stderr when they are bad. DirectSoundEnumerateA reports the device under
 * a null GUID and then under DSDEVID_SoftwareMixer, unless the callback stops after the first. The
 * remaining helpers accept only a Device from here, and each pacing call works only with its
 * matching clock.
 */
#include "platform/dsound/DirectSound.h"

#include "platform/dsound/Device.h"
#include "platform/dsound/Mixer.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace dsound {

namespace {

constexpr const char* kModule = "platform-dsound";

// Shared by every thread that creates or enumerates devices, so it is read and written only under
// `lock`.
struct MadeOutput {
  std::mutex lock;
  std::string description;  // empty before the first device
};

MadeOutput& madeOutput() {
  static MadeOutput made;
  return made;
}

// The output of the device made last; before any, the output the options name.
std::string describe(const DeviceOptions& options) {
  std::string output;
  {
    std::lock_guard<std::mutex> hold(madeOutput().lock);
    output = madeOutput().description;
  }
  // Before any device exists, the description is derived from the options alone.
  if (output.empty()) {
    switch (options.output) {
      case MixOutput::Null:
        output = "null output";
        break;
      case MixOutput::WavFile:
        output = "WAVE file output";
        break;
      case MixOutput::Device:
        output = options.deviceName + " audio device output";
        break;
    }
  }
  return "Software mixer (" + output + ")";
}

Device* asDevice(IDirectSound* directSound) { return dynamic_cast<Device*>(directSound); }

}  // namespace

HRESULT createDirectSound(const DeviceOptions& options, IDirectSound** directSound) {
  if (!directSound) return DSERR_INVALIDPARAM;
  *directSound = nullptr;
  // A sink that fails to open leaves the recorded description unchanged and reports no driver.
  std::unique_ptr<MixSink> sink = openSink(options);
  if (!sink) return DSERR_NODRIVER;
  {
    std::lock_guard<std::mutex> hold(madeOutput().lock);
    // Recorded before the mixer starts, so any later enumeration names the sink actually opened.
    madeOutput().description = sink->description();
  }
  auto mixer = std::make_shared<Mixer>(options.clock, std::move(sink));
  mixer->start();
  *directSound = new Device(std::move(mixer));
  return DS_OK;
}

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** directSound, IUnknown* outer) {
  if (!directSound) return DSERR_INVALIDPARAM;
  *directSound = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  // A null GUID asks for the default; any GUID other than the software mixer is refused.
  if (device && *device != DSDEVID_SoftwareMixer) return DSERR_NODRIVER;
  std::string error;
  const auto options = deviceOptionsFromEnvironment(&error);
  if (!options) {
    std::fprintf(stderr, "[dsound] %s\n", error.c_str());
    return DSERR_NODRIVER;
  }
  return createDirectSound(*options, directSound);
}

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context) {
  if (!callback) return DSERR_INVALIDPARAM;
  // Bad environment options fall back to defaults here, silently, so the device is still listed.
  const DeviceOptions options = deviceOptionsFromEnvironment().value_or(DeviceOptions{});
  const std::string description = describe(options);
  // A zero return from the callback ends enumeration after the default entry.
  if (callback(nullptr, description.c_str(), kModule, context) == 0) return DS_OK;
  GUID id = DSDEVID_SoftwareMixer;
  callback(&id, description.c_str(), kModule, context);
  return DS_OK;
}

HRESULT advanceMix(IDirectSound* directSound, uint32_t frames, std::vector<int16_t>* samples) {
  Device* device = asDevice(directSound);
  if (!device || !samples) return DSERR_INVALIDPARAM;
  // Only a device on the manual clock can be advanced by hand.
  if (!device->mixer().manual()) return DSERR_INVALIDCALL;
  *samples = device->mixer().advance(frames);
  return DS_OK;
}

HRESULT advanceFrame(IDirectSound* directSound, uint32_t framesPerSecond, uint32_t* mixedFrames) {
  Device* device = asDevice(directSound);
  // A zero frame rate is refused before reaching the mixer.
  if (!device || framesPerSecond == 0) return DSERR_INVALIDPARAM;
  if (!device->mixer().framePaced()) return DSERR_INVALIDCALL;
  const uint32_t mixed = device->mixer().advanceFrame(framesPerSecond);
  if (mixedFrames) *mixedFrames = mixed;
  return DS_OK;
}

bool followsFrames(IDirectSound* directSound) {
  Device* device = asDevice(directSound);
  return device && device->mixer().framePaced();
}

HRESULT loseBuffers(IDirectSound* directSound) {
  Device* device = asDevice(directSound);
  if (!device) return DSERR_INVALIDPARAM;
  // The mixer's lock is held while every buffer is marked lost.
  std::lock_guard<std::mutex> guard(device->mixer().lock());
  device->mixer().loseBuffers();
  return DS_OK;
}

}  // namespace dsound
