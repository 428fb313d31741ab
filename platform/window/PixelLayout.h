#pragma once

#include <cstdint>
#include <optional>

namespace platform::window {

// One channel of a layout: taken from the A8R8G8B8 word by shifting right by `from` and masking
// with `mask`, then shifted left by `to`.
struct PixelChannel {
  uint32_t from = 0;
  uint32_t mask = 0;
  uint32_t to = 0;
};

// The layout of a window picture's pixels: 2 or 4 bytes each, in the machine's byte order, the
// red, green, blue and (when present) alpha channels each a run of at most 8 bits given by its
// mask. Every layout a window system gives a 15-, 16-, 24- or 32-bit display is one of these.
class PixelLayout {
 public:
  // A8R8G8B8 itself.
  PixelLayout() = default;

  // Null when the masks are not such a layout (overlapping or broken runs, a channel wider than
  // 8 bits, bits beyond the pixel, a missing colour channel, another pixel size).
  static std::optional<PixelLayout> fromMasks(uint32_t bytesPerPixel, uint32_t red, uint32_t green,
                                              uint32_t blue, uint32_t alpha);

  uint32_t bytesPerPixel() const { return bytes_; }

  // Writes `count` A8R8G8B8 pixels in this layout: each channel keeps its highest bits (alpha
  // only when the layout has it); bits of no channel are 0.
  void convertRow(const uint32_t* argb, uint32_t count, uint8_t* out) const;

 private:
  uint32_t bytes_ = 4;
  uint32_t keep_ = 0xFFFFFFFFu;  // not 0: the channels stay in place, the other bits go
  PixelChannel channels_[4] = {{16, 0xFF, 16}, {8, 0xFF, 8}, {0, 0xFF, 0}, {24, 0xFF, 24}};
};

}  // namespace platform::window
