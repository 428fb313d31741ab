#pragma once

// The SDL2 audio output of the sound device: the mix is played by SDL's audio device, which
// takes it from a ring of at most four 10 ms periods through its callback and paces the mixer
// (see MixSink::paced). The device is opened in the primary buffer's format (22050 Hz, 16 bits,
// stereo until the game sets another) and again when that changes; SDL converts when the
// hardware wants another format. A shortfall in the callback (underrun) plays silence, is
// counted and is logged once.
//
// Lives in its own library (platform_dsound_sdl); a program calls registerSdlAudioOutput
// once, and the output is then chosen by name ("sdl", see DeviceOptions.h).

#include "platform/dsound/MixSink.h"

#include <memory>
#include <string>

namespace dsound {

void registerSdlAudioOutput();
// The output, or null with the reason in `error` when SDL's audio device cannot be opened.
std::unique_ptr<MixSink> openSdlAudioOutput(std::string* error);

}  // namespace dsound
