#pragma once

#include "platform/dsound/DeviceOptions.h"
#include "platform/dsound/DsoundInterfaces.h"

#include <cstdint>
#include <vector>

// Entry points of the sound device. The output (null or a WAVE file) and the clock (real time,
// manual or the game's frames) come from the environment for DirectSoundCreate (see
// DeviceOptions.h and README.md), or from the caller for createDirectSound.
namespace dsound {

// Opens the one device (a null GUID or DSDEVID_SoftwareMixer). An unrecognised option value or
// an output file that cannot be opened makes it fail with DSERR_NODRIVER and a line on standard
// error.
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** directSound, IUnknown* outer);

// Calls back for the primary device entry (null GUID) and then for the device. The description
// names the output of the device made last in this process ("Software mixer (null output)",
// the audio device's own name, ...); before any, the output the environment names.
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context);

HRESULT createDirectSound(const DeviceOptions& options, IDirectSound** directSound);

// For a device on the manual clock: mixes the next `frames` output frames, signals the
// notifications the cursors reach on the way (in the order reached for each buffer), feeds the
// output and returns the mixed samples, interleaved 16-bit with the primary format's channels.
// DSERR_INVALIDCALL for a real-time device.
HRESULT advanceMix(IDirectSound* directSound, uint32_t frames, std::vector<int16_t>* samples);

// For a device on the frame clock: one frame of a game running at `framesPerSecond` has ended.
// Mixes the frame's share of the primary format's rate, carrying the fraction to the next frame
// (at 22050 Hz and 60 frames a second, 367 and 368 output frames in turn, so that 60 frames are
// exactly one second), signals the notifications reached and feeds the output, as advanceMix.
// `mixedFrames` (may be null) receives the output frames mixed. DSERR_INVALIDCALL for a device
// on another clock, DSERR_INVALIDPARAM for 0 frames a second.
HRESULT advanceFrame(IDirectSound* directSound, uint32_t framesPerSecond,
                     uint32_t* mixedFrames = nullptr);

// Whether the device's mix moves with the game's frames (advanceFrame).
bool followsFrames(IDirectSound* directSound);

// Makes every buffer of the device lost, as when another program takes the device: they stop,
// and Lock and Play answer DSERR_BUFFERLOST until Restore. For tests of the callers' recovery.
HRESULT loseBuffers(IDirectSound* directSound);

}  // namespace dsound
