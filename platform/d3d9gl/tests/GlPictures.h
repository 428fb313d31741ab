#pragma once

// Comparing a picture drawn by the OpenGL back end with the software pipeline's: the mean
// difference of the colour channels and the share of pixels with a channel off by more than a
// threshold, each within its bound. On a failure both pictures are written as BMP files beside
// the test's build files.

#include "platform/d3d9/Format.h"
#include "platform/d3d9/Resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace d3d9::testing {

// A pixel is "off" when one of its colour channels differs by more than this.
constexpr int kOffThreshold = 24;

struct Tolerance {
  double meanChannel;  // mean absolute difference of R, G and B over every pixel
  double offShare;     // share of the pixels that are off
};

struct Difference {
  double meanChannel = 0;
  double offShare = 0;
};

inline std::vector<uint32_t> argbOf(const PixelStore& s) {
  std::vector<uint32_t> out(size_t(s.width) * s.height);
  const PixelCodec codec = pixelCodec(s.format);
  for (uint32_t y = 0; y < s.height; ++y)
    codec.decode(s.row(y), s.width, &out[size_t(y) * s.width]);
  return out;
}

inline Difference difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  Difference d;
  if (a.size() != b.size() || a.empty()) return {255, 1};
  uint64_t sum = 0, off = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    bool isOff = false;
    for (int s = 0; s < 24; s += 8) {
      const int x = int(a[i] >> s & 255) - int(b[i] >> s & 255);
      sum += uint64_t(std::abs(x));
      isOff |= std::abs(x) > kOffThreshold;
    }
    off += isOff;
  }
  d.meanChannel = double(sum) / double(a.size() * 3);
  d.offShare = double(off) / double(a.size());
  return d;
}

inline void writeBmp(const std::string& path, const std::vector<uint32_t>& argb, uint32_t w,
                     uint32_t h) {
  std::vector<uint8_t> out{'B', 'M'};
  const auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t row = (w * 3 + 3) / 4 * 4;
  for (uint32_t v : {54 + row * h, 0u, 54u, 40u, w, h}) put(v, 4);
  put(1, 2);
  put(24, 2);
  for (uint32_t v : {0u, row * h, 2835u, 2835u, 0u, 0u}) put(v, 4);
  for (uint32_t y = h; y-- > 0;) {
    for (uint32_t x = 0; x < w; ++x) put(argb[size_t(y) * w + x], 3);
    out.resize(out.size() + (row - w * 3), 0);
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

inline void expectClose(const PixelStore& software, const PixelStore& gl, const Tolerance& t,
                        const std::string& name) {
  const auto a = argbOf(software), b = argbOf(gl);
  const Difference d = difference(a, b);
  const std::string base = std::string(TEST_BINARY_DIR) + "/" + name;
  if (std::getenv("GL_PICTURES")) {
    writeBmp(base + "_software.bmp", a, software.width, software.height);
    writeBmp(base + "_gl.bmp", b, gl.width, gl.height);
  }
  EXPECT_LE(d.meanChannel, t.meanChannel) << name << ": mean channel difference";
  EXPECT_LE(d.offShare, t.offShare)
      << name << ": share of pixels off by more than " << kOffThreshold;
  if (d.meanChannel > t.meanChannel || d.offShare > t.offShare) {
    writeBmp(base + "_software.bmp", a, software.width, software.height);
    writeBmp(base + "_gl.bmp", b, gl.width, gl.height);
    ADD_FAILURE() << "pictures: " << base << "_software.bmp, " << base << "_gl.bmp";
  }
  std::printf("%s: mean channel difference %.3f, pixels off by more than %d: %.4f\n", name.c_str(),
              d.meanChannel, kOffThreshold, d.offShare);
}

}  // namespace d3d9::testing
