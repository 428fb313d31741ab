/*
 * Parses a RIFF WAVE file into one level per sample frame. After the RIFF and WAVE tags it walks
 * the chunks, reading the fmt chunk's format fields. At the first data chunk it returns the
 * levels; other chunks are passed over. A data chunk before fmt, or no data chunk at all, is an
 * error.
 */
#include "Wave.h"

#include "foundation/bytes/ByteReader.h"

#include <cstring>

Parsed<Wave> parseWave(std::span<const uint8_t> bytes) {
  return parseCatching<Wave>([&] {
    ByteReader in(bytes);
    const std::span<const uint8_t> riff = in.take(4);
    // The RIFF size is not checked.
    in.skip(4);
    const std::span<const uint8_t> wave = in.take(4);
    if (in.failed() || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(wave.data(), "WAVE", 4) != 0) {
      throwParse("not a RIFF WAVE file", 0);
    }
    Wave w;
    bool format = false;
    while (in.has(8)) {
      const std::span<const uint8_t> id = in.take(4);
      const uint32_t size = in.u32le();
      ByteReader chunk = in.sub(size);
      if (chunk.failed()) throwParse("a chunk is cut short", in.failOffset());
      // Odd-sized chunks carry one pad byte.
      if (size % 2 != 0) in.skip(1);
      if (std::memcmp(id.data(), "fmt ", 4) == 0) {
        const uint16_t tag = chunk.u16le();
        w.channels = chunk.u16le();
        w.rate = chunk.u32le();
        // Skips the byte rate and the block align.
        chunk.skip(6);
        const uint16_t bits = chunk.u16le();
        if (chunk.failed() || tag != 1 || bits != 16 || w.channels == 0 || w.channels > 8 ||
            w.rate == 0) {
          throwParse("only 16-bit PCM is read", 20);
        }
        format = true;
      } else if (std::memcmp(id.data(), "data", 4) == 0) {
        if (!format) throwParse("the data come before the format", in.offset());
        // 4000 bytes of stereo give 1000 frames; a trailing partial frame is dropped.
        const std::size_t frames = size / (2 * w.channels);
        w.levels.reserve(frames);
        for (std::size_t f = 0; f < frames; ++f) {
          uint16_t level = 0;
          for (uint32_t c = 0; c < w.channels; ++c) {
            const int32_t s = chunk.i16le();
            // Because s is 32-bit, -32768 gives 32768, which still fits.
            const uint16_t magnitude = uint16_t(s < 0 ? -s : s);
            if (magnitude > level) level = magnitude;
          }
          w.levels.push_back(level);
        }
        return w;
      }
    }
    throwParse("no data chunk", in.offset());
  });
}
