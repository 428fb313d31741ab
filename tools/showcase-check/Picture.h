#pragma once

// The screenshots the runtime saves: uncompressed BMP files of 24 or 32 bits a pixel, read into
// rows of RGB from the top.

#include "foundation/bytes/Parsed.h"

#include <cstdint>
#include <span>
#include <vector>

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Rgb> pixels;  // row by row from the top
  const Rgb& at(uint32_t x, uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
};

Parsed<Picture> parsePicture(std::span<const uint8_t> bytes);

// A pixel shows a colour when it is bright enough to tell (the sum of its channels at least
// 60) and its direction in RGB space lies within a few degrees of the colour's (cosine at least
// 0.97): light, ambient and fog change how bright a face is far more than its hue.
bool showsColour(const Rgb& pixel, const Rgb& colour);
