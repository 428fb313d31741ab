// The colour loops of the pixel stages: each SSE2 loop against its scalar loop, and the scalar
// loops against the byte arithmetic of one pixel (PixelColour.h), over spans whose lengths leave
// tails after the groups of four, with the edge bytes 0, 1, 127, 128, 254 and 255 in every
// channel, float channels from NaN and the infinities to values past 1, and flat rows.

#include "platform/d3d9/raster/ColourSpan.h"
#include "platform/d3d9/raster/PixelColour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace d3d9 {
namespace {

constexpr uint32_t kCount = 39;
constexpr float kSpanInf = std::numeric_limits<float>::infinity();
constexpr float kSpanNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<uint32_t> words(uint32_t seed) {
  static constexpr uint8_t kEdges[] = {0, 1, 127, 128, 254, 255};
  std::vector<uint32_t> out;
  uint32_t x = seed * 2654435761u + 7;
  for (uint32_t i = 0; i < kCount; ++i) {
    x = x * 1664525u + 1013904223u;
    uint32_t c = x;
    if (i % 4 != 3) {
      c = 0;
      for (int k = 0; k < 4; ++k) c |= uint32_t(kEdges[(x >> (k * 5 + 2)) % 6]) << (k * 8);
    }
    out.push_back(c);
  }
  out[0] = 0xFFFFFFFFu;
  out[1] = 0;
  return out;
}

std::vector<float> floats(uint32_t seed) {
  static constexpr float kEdges[] = {
      0.0f,     -0.0f,  1.0f,        -1.0f,      0.5f,   1.5f,   kSpanInf, -kSpanInf,
      kSpanNaN, 1e-40f, 0.99803925f, 0.0019607f, 0.998f, 0.999f, 2e9f,     127.5f / 255.0f};
  std::vector<float> out;
  uint32_t x = seed * 40503u + 3;
  for (uint32_t i = 0; i < kCount; ++i) {
    x = x * 1664525u + 1013904223u;
    out.push_back(i % 2 ? kEdges[(x >> 8) % std::size(kEdges)] : float(x >> 8) / 16777216.0f);
  }
  return out;
}

bool hasSse2() { return bestSimdLevel() == SimdLevel::Sse2; }

TEST(D3dColourSpan, PackAndUnpackMatchTheScalarLoopsAndTheBytes) {
  if (!hasSse2()) GTEST_SKIP() << "no SSE2 on this processor";
  const std::vector<float> r = floats(1), g = floats(2), b = floats(3), a = floats(4);
  for (bool flatAlpha : {false, true}) {
    const ChannelRow rows[4] = {
        {r.data(), false}, {g.data(), false}, {b.data(), false}, {a.data(), flatAlpha}};
    std::vector<uint32_t> scalar(kCount), wide(kCount);
    packColours(SimdLevel::Scalar, rows, kCount, scalar.data());
    packColours(SimdLevel::Sse2, rows, kCount, wide.data());
    EXPECT_EQ(scalar, wide) << "flat alpha " << flatAlpha;
    for (uint32_t i = 0; i < kCount; ++i) {
      const uint32_t expected = toByte(a[flatAlpha ? 0 : i]) << 24 | toByte(r[i]) << 16 |
                                toByte(g[i]) << 8 | toByte(b[i]);
      EXPECT_EQ(scalar[i], expected) << i;
    }
  }
  // Spans of one to three pixels are all tail: every value of the rows passes through it, from
  // each start, with the channels apart (a swapped lane shows).
  for (uint32_t n = 1; n <= 3; ++n) {
    for (uint32_t start = 0; start + n <= kCount; ++start) {
      const ChannelRow rows[4] = {{r.data() + start, false},
                                  {g.data() + start, false},
                                  {b.data() + start, false},
                                  {a.data() + start, false}};
      uint32_t out[3] = {};
      packColours(SimdLevel::Sse2, rows, n, out);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = start + i;
        const uint32_t expected =
            toByte(a[j]) << 24 | toByte(r[j]) << 16 | toByte(g[j]) << 8 | toByte(b[j]);
        EXPECT_EQ(out[i], expected) << n << " pixels from " << start << ", pixel " << i;
      }
    }
  }
  const std::vector<uint32_t> w = words(5);
  std::vector<float> s[4], v[4];
  for (auto* set : {s, v}) {
    for (int k = 0; k < 4; ++k) set[k].assign(kCount, -1.0f);
  }
  unpackColours(SimdLevel::Scalar, w.data(), kCount,
                {s[0].data(), s[1].data(), s[2].data(), s[3].data()});
  unpackColours(SimdLevel::Sse2, w.data(), kCount,
                {v[0].data(), v[1].data(), v[2].data(), v[3].data()});
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(0, std::memcmp(s[k].data(), v[k].data(), kCount * sizeof(float))) << "channel " << k;
  }
  EXPECT_EQ(s[3][0], 1.0f);  // alpha of white
  EXPECT_EQ(s[0][1], 0.0f);  // red of black
}

TEST(D3dColourSpan, ModulateAndAddMatchTheScalarLoopsAndTheBytes) {
  if (!hasSse2()) GTEST_SKIP() << "no SSE2 on this processor";
  const std::vector<uint32_t> a = words(11), b = words(12);
  std::vector<uint32_t> scalar(kCount), wide(kCount);
  modulateColours(SimdLevel::Scalar, a.data(), b.data(), kCount, scalar.data());
  modulateColours(SimdLevel::Sse2, a.data(), b.data(), kCount, wide.data());
  EXPECT_EQ(scalar, wide);
  for (uint32_t i = 0; i < kCount; ++i) {
    uint32_t expected = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      expected |= mul255(a[i] >> shift & 255, b[i] >> shift & 255) << shift;
    }
    EXPECT_EQ(scalar[i], expected) << i;
  }
  // By one word: the same as by a span of its copies, the edge bytes and white among the words.
  // Words whose red, green and blue are 255 modulate the alphas alone.
  for (const uint32_t word :
       {b[2], b[5], 0xFFFFFFFFu, 0u, 0x80FF0001u, 0x80FFFFFFu, 0x00FFFFFFu, 0x01FFFFFFu}) {
    const std::vector<uint32_t> copies(kCount, word);
    modulateColours(SimdLevel::Scalar, a.data(), copies.data(), kCount, scalar.data());
    for (const SimdLevel simd : {SimdLevel::Scalar, SimdLevel::Sse2}) {
      modulateByWord(simd, a.data(), word, kCount, wide.data());
      EXPECT_EQ(scalar, wide) << "word " << word << ", simd " << int(simd);
    }
  }
  // Every product of two bytes, in each channel, as mul255 rounds it.
  std::vector<uint32_t> bytes(256), products(256);
  for (uint32_t x = 0; x < 256; ++x) bytes[x] = x * 0x01010101u;
  for (uint32_t y = 0; y < 256; ++y) {
    const uint32_t word = y << 24 | (255 - y) << 16 | y << 8 | (y ^ 0x5A);
    for (const SimdLevel simd : {SimdLevel::Scalar, SimdLevel::Sse2}) {
      modulateByWord(simd, bytes.data(), word, 256, products.data());
      for (uint32_t x = 0; x < 256; ++x) {
        uint32_t expected = 0;
        for (int shift = 0; shift < 32; shift += 8)
          expected |= mul255(x, word >> shift & 255) << shift;
        ASSERT_EQ(products[x], expected) << x << " by " << word << ", simd " << int(simd);
      }
    }
  }
  addColours(SimdLevel::Scalar, a.data(), b.data(), kCount, scalar.data());
  addColours(SimdLevel::Sse2, a.data(), b.data(), kCount, wide.data());
  EXPECT_EQ(scalar, wide);
  for (uint32_t i = 0; i < kCount; ++i) {
    uint32_t expected = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      expected |= std::min<uint32_t>((a[i] >> shift & 255) + (b[i] >> shift & 255), 255) << shift;
    }
    EXPECT_EQ(scalar[i], expected) << i;
  }
}

TEST(D3dColourSpan, JoinAndFillMatchTheScalarLoops) {
  if (!hasSse2()) GTEST_SKIP() << "no SSE2 on this processor";
  const std::vector<uint32_t> colour = words(31), alpha = words(32);
  std::vector<uint32_t> scalar(kCount), wide(kCount);
  joinAlpha(SimdLevel::Scalar, colour.data(), alpha.data(), kCount, scalar.data());
  joinAlpha(SimdLevel::Sse2, colour.data(), alpha.data(), kCount, wide.data());
  EXPECT_EQ(scalar, wide);
  for (uint32_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(scalar[i], (colour[i] & 0x00FFFFFFu) | (alpha[i] & 0xFF000000u)) << i;
  }
  // With one alpha word: the alpha byte of the word, whatever its other bytes.
  for (const uint32_t word : {0xFFFFFFFFu, 0x00FFFFFFu, 0x80123456u, 0x01000000u}) {
    for (SimdLevel simd : {SimdLevel::Scalar, SimdLevel::Sse2}) {
      joinAlphaWord(simd, colour.data(), word, kCount, wide.data());
      for (uint32_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(wide[i], (colour[i] & 0x00FFFFFFu) | (word & 0xFF000000u))
            << "word " << word << ", simd " << int(simd) << ", pixel " << i;
      }
    }
  }
  // Filled up to the next multiple of four, and not beyond.
  for (SimdLevel simd : {SimdLevel::Scalar, SimdLevel::Sse2}) {
    std::vector<uint32_t> out(48, 0x12345678u);
    fillColours(simd, 0xFF00FF80u, kCount, out.data());
    for (uint32_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i], i < 40 ? 0xFF00FF80u : 0x12345678u) << i;
    }
  }
}

TEST(D3dColourSpan, FogMatchesTheScalarLoopAndThePixelMix) {
  const std::vector<uint32_t> colours = words(21);
  const std::vector<float> factors = floats(22);
  struct Case {
    const char* name;
    bool flat;
    float value;  // of a flat row
  };
  // Flat factors that are 255 as a byte (no fog at all) and others.
  const Case cases[] = {{"per pixel", false, 0.0f},        {"flat 1", true, 1.0f},
                        {"flat 0.999", true, 0.999f},      {"flat 2", true, 2.0f},
                        {"flat infinity", true, kSpanInf}, {"flat 0.998", true, 0.998f},
                        {"flat 0.5", true, 0.5f},          {"flat 0", true, 0.0f},
                        {"flat NaN", true, kSpanNaN}};
  for (const Case& c : cases) {
    const bool flat = c.flat;
    const float one = c.value;
    const ChannelRow fog = flat ? ChannelRow{&one, true} : ChannelRow{factors.data(), false};
    for (uint32_t fogColour : {0xFF808080u, 0x00FF00FFu, 0u, 0xFFFFFFFFu}) {
      std::vector<uint32_t> scalar = colours, wide = colours;
      fogColours(SimdLevel::Scalar, fog, fogColour, kCount, scalar.data());
      if (hasSse2()) {
        fogColours(SimdLevel::Sse2, fog, fogColour, kCount, wide.data());
        EXPECT_EQ(scalar, wide) << c.name;
      }
      for (uint32_t i = 0; i < kCount; ++i) {
        const uint32_t factor = toByte(flat ? one : factors[i]);
        EXPECT_EQ(scalar[i], applyFog(colours[i], factor, fogColour)) << c.name << ", " << i;
      }
    }
  }
}

}  // namespace
}  // namespace d3d9
