#pragma once

// The mixed sound the runtime writes (GAME_SOUND_OUTPUT=wav:): a RIFF WAVE file of 16-bit PCM.
// Read as one level per frame of samples: the largest magnitude over the channels, 0 to 32768.

#include "foundation/bytes/Parsed.h"

#include <cstdint>
#include <span>
#include <vector>

struct Wave {
  uint32_t rate = 0;
  uint32_t channels = 0;
  std::vector<uint16_t> levels;  // one a sample frame
};

Parsed<Wave> parseWave(std::span<const uint8_t> bytes);
