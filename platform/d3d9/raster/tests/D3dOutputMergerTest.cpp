// The output merger's SSE2 loops against its scalar loops, which are the reference: the same
// target bytes and depths for every blend factor pair (also with separate alpha factors), write
// mask, alpha test and target format, over spans whose colours include the edge bytes 0, 1, 127,
// 128, 254 and 255, with dead pixels among the live ones and lengths that leave a tail after the
// groups of four.

#include "platform/d3d9/raster/OutputMerger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace d3d9 {
namespace {

constexpr uint32_t kWidth = 41;

// Colours of every kind of byte, in every channel position, and a few ordinary ones.
std::vector<uint32_t> colours(uint32_t seed) {
  static constexpr uint8_t kEdges[] = {0, 1, 127, 128, 254, 255};
  std::vector<uint32_t> out;
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t i = 0; i < kWidth; ++i) {
    x = x * 1664525u + 1013904223u;
    uint32_t c = x;
    if (i % 3 != 2) {
      // Each channel an edge byte, chosen by the bits of x.
      c = 0;
      for (int k = 0; k < 4; ++k) c |= uint32_t(kEdges[(x >> (k * 5 + 3)) % 6]) << (k * 8);
    }
    out.push_back(c);
  }
  out[0] = 0xFFFFFFFFu;
  out[1] = 0;
  return out;
}

struct Target {
  PixelStore colour;
  std::vector<float> depth;
};

Target makeTarget(D3DFORMAT format) {
  Target t{*PixelStore::make(format, kWidth + 3, 2, 0), std::vector<float>((kWidth + 3) * 2, 0.5f)};
  const std::vector<uint32_t> row = colours(7);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t i = 0; i < kWidth; ++i) {
      std::memcpy(t.colour.row(y) + (i + 3) * 4, &row[(i + y) % kWidth], 4);
    }
  }
  return t;
}

struct Merge {
  DWORD src = D3DBLEND_ONE, dst = D3DBLEND_ZERO;
  DWORD srcAlpha = 0, dstAlpha = 0;  // 0: the colour factors
  bool blend = false;
  DWORD mask = 0xF;
  DWORD alphaFunc = 0;  // 0: no alpha test
  DWORD alphaRef = 0;
  bool depthWrite = false;
};

// A merge of the vector loops' tables, named.
struct MergeCase {
  const char* name;
  Merge merge;
};

// How the source's alphas lie in the span's groups of four.
enum class Alphas {
  Mixed,    // as colours() makes them
  Grouped,  // groups wholly of alpha 255, wholly of alpha 0 and mixed, in turn
  Halves,   // groups whose even pixels are of alpha 255 or, every other group, 0; odd ones mixed
};

// colours(), with the alphas of the groups of four set by `alphas`.
std::vector<uint32_t> sourceColours(Alphas alphas) {
  std::vector<uint32_t> out = colours(3);
  if (alphas == Alphas::Grouped) {
    for (uint32_t i = 0; i < kWidth; ++i) {
      const uint32_t group = i / 4 % 3;
      if (group == 0) out[i] |= 0xFF000000u;
      if (group == 1) out[i] &= 0x00FFFFFFu;
    }
  }
  if (alphas == Alphas::Halves) {
    for (uint32_t i = 0; i < kWidth; i += 2) {
      if (i / 4 % 2 == 0) out[i] |= 0xFF000000u;
      if (i / 4 % 2 == 1) out[i] &= 0x00FFFFFFu;
    }
  }
  return out;
}

// How the dead pixels lie in the spans.
enum class Lives {
  Scattered,  // one in five, never four together
  Grouped,    // groups of four wholly dead, wholly live and half live, in turn
  All,        // every pixel live, as a screen pass draws them
};

// Merges two rows of `length` pixels (the second with one pixel fewer, unless it would have
// none) as the rows of one span, and answers the target's bytes and the depths.
std::pair<std::vector<uint8_t>, std::vector<float>> run(const Merge& c, D3DFORMAT format,
                                                        SimdLevel simd,
                                                        Alphas alphas = Alphas::Mixed,
                                                        Lives lives = Lives::Scattered,
                                                        uint32_t length = kWidth) {
  DeviceState state;
  resetStateValues(state, true);
  state.render[D3DRS_ALPHABLENDENABLE] = c.blend;
  state.render[D3DRS_SRCBLEND] = c.src;
  state.render[D3DRS_DESTBLEND] = c.dst;
  if (c.srcAlpha) {
    state.render[D3DRS_SEPARATEALPHABLENDENABLE] = 1;
    state.render[D3DRS_SRCBLENDALPHA] = c.srcAlpha;
    state.render[D3DRS_DESTBLENDALPHA] = c.dstAlpha;
  }
  state.render[D3DRS_COLORWRITEENABLE] = c.mask;
  state.render[D3DRS_ALPHATESTENABLE] = c.alphaFunc != 0;
  if (c.alphaFunc) state.render[D3DRS_ALPHAFUNC] = c.alphaFunc;
  state.render[D3DRS_ALPHAREF] = c.alphaRef;
  Target t = makeTarget(format);
  MergeSetup m;
  EXPECT_EQ(prepareMerge(state, t.colour, m), D3D_OK);
  m.simd = simd;
  DepthSetup depth;
  depth.write = c.depthWrite;
  depth.values = t.depth.data();
  depth.pitch = kWidth + 3;
  // Each row's colours and depths the same, from index kWidth x y of the span.
  const std::vector<uint32_t> row = sourceColours(alphas);
  std::vector<uint32_t> argb(2 * kWidth);
  std::vector<float> z(2 * kWidth);
  std::vector<uint8_t> live(2 * kWidth);
  SpanRow rows[2];
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t i = 0; i < kWidth; ++i) {
      const uint32_t group = (i / 4 + y) % 3;
      argb[y * kWidth + i] = row[i];
      z[y * kWidth + i] = 0.01f * float(i);
      live[y * kWidth + i] = lives == Lives::All         ? 1
                             : lives == Lives::Scattered ? (i * 7 + y) % 5 != 0
                                                         : group == 1 || (group == 2 && i % 2 == 0);
    }
    rows[y] = {3, y, y * kWidth, length > 1 ? length - y : length};
  }
  std::vector<uint32_t> scratch(kWidth);
  mergeRows(m, depth, rows, 2, live.data(), argb.data(), z.data(), scratch.data());
  return {t.colour.bytes, t.depth};
}

void expectSameAsScalar(const Merge& c, const std::string& name, Alphas alphas = Alphas::Mixed,
                        Lives lives = Lives::Scattered, uint32_t length = kWidth) {
  if (bestSimdLevel() != SimdLevel::Sse2) GTEST_SKIP() << "no SSE2 on this processor";
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
    const auto scalar = run(c, format, SimdLevel::Scalar, alphas, lives, length);
    const auto wide = run(c, format, SimdLevel::Sse2, alphas, lives, length);
    EXPECT_EQ(scalar.first, wide.first) << name << ", format " << format;
    EXPECT_EQ(scalar.second, wide.second) << name << ", format " << format;
  }
}

TEST(D3dOutputMerger, Sse2BlendsEveryFactorPairAsTheScalarLoop) {
  for (DWORD src = D3DBLEND_ZERO; src <= D3DBLEND_INVDESTCOLOR; ++src) {
    for (DWORD dst = D3DBLEND_ZERO; dst <= D3DBLEND_INVDESTCOLOR; ++dst) {
      Merge c;
      c.blend = true;
      c.src = src;
      c.dst = dst;
      expectSameAsScalar(c, "factors " + std::to_string(src) + ", " + std::to_string(dst));
      // The alpha channel by other factors than the colours.
      c.srcAlpha = D3DBLEND_INVDESTCOLOR + D3DBLEND_ZERO - src;
      c.dstAlpha = dst == D3DBLEND_DESTALPHA ? D3DBLEND_SRCCOLOR : D3DBLEND_DESTALPHA;
      expectSameAsScalar(c, "separate alpha " + std::to_string(src) + ", " + std::to_string(dst));
    }
  }
}

TEST(D3dOutputMerger, Sse2MasksTestsAndWritesDepthAsTheScalarLoop) {
  // clang-format off
  const MergeCase cases[] = {
      {"straight copy",                {}},
      {"copy with depth",              {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0xF, 0, 0, true}},
      {"red and alpha only",           {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0x9}},
      {"nothing written",              {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0x0}},
      {"colour without alpha",         {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0x7}},
      {"blend, green and blue",        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0, true, 0x6}},
      {"never",                        {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0xF, D3DCMP_NEVER, 0, true}},
      {"less than 128",                {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0xF, D3DCMP_LESS, 128, true}},
      {"equal to 255",                 {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0xF, D3DCMP_EQUAL, 255}},
      {"at most 0",                    {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0xF, D3DCMP_LESSEQUAL, 0}},
      {"greater than 0, blended",      {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0, 0, true, 0xF, D3DCMP_GREATER, 0, true}},
      {"not 128",                      {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0xF, D3DCMP_NOTEQUAL, 128}},
      {"at least 127, masked",         {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0x3, D3DCMP_GREATEREQUAL, 127}},
      {"always",                       {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0xF, D3DCMP_ALWAYS, 0, true}},
  };
  // clang-format on
  for (const MergeCase& c : cases) expectSameAsScalar(c.merge, c.name);
}

// The blends by the source's alpha take groups of four opaque source pixels (and, over the
// target, four clear ones) without multiplying: the same bytes as the scalar loop's products.
TEST(D3dOutputMerger, Sse2BlendsGroupsOfOpaqueAndClearSourcesAsTheScalarLoop) {
  // clang-format off
  const MergeCase cases[] = {
      {"over",                {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0, true}},
      {"over, no alpha",      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0, true, 0x7}},
      {"added",               {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0, 0, true}},
      {"added, red only",     {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0, 0, true, 0x1}},
      {"added, alpha apart",  {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ONE, true}},
      {"added, alpha kept",   {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE, true}},
      {"over, alpha thinned", {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, true}},
      {"inverse added",       {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_SRCALPHA, true}},
      {"under, alpha zero",   {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, D3DBLEND_ZERO, D3DBLEND_ZERO, true, 0xB}},
  };
  // clang-format on
  for (const MergeCase& c : cases) expectSameAsScalar(c.merge, c.name, Alphas::Grouped);
}

// Groups of four dead pixels beside live ones: the vector loop leaves them alone on a target
// without bits to set, and must still rewrite them (with alpha set) on an X8R8G8B8 one, as the
// scalar loop rewrites every pixel of a span with a live one. Then groups half live whose live
// pixels are all opaque or all clear and whose dead ones are neither: a blend by the source's
// alpha takes the live pixels' shortcut.
TEST(D3dOutputMerger, Sse2MergesSpansWithDeadGroupsAsTheScalarLoop) {
  // clang-format off
  const MergeCase cases[] = {
      {"straight copy",                {}},
      {"over, with depth",             {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0, true, 0xF, 0, 0, true}},
      {"added",                        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0, 0, true}},
      {"source colour, dest alpha",    {D3DBLEND_SRCCOLOR, D3DBLEND_INVDESTALPHA, 0, 0, true}},
      {"colour without alpha",         {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0x7}},
      {"over, greater than 0",         {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0, true, 0xF, D3DCMP_GREATER, 0}},
  };
  // clang-format on
  for (const MergeCase& c : cases) {
    expectSameAsScalar(c.merge, c.name, Alphas::Grouped, Lives::Grouped);
    expectSameAsScalar(c.merge, std::string(c.name) + ", halves", Alphas::Halves, Lives::Grouped);
  }
}

// Merges that write no depths test the alpha with their groups of four where the target has no
// bits to set: every alpha function, at references on and beside the sources' edge alphas, with
// blends by the source's alpha whose factors are one or not in each place, a blend by other
// values, and no blend under a write mask; the same bytes as the scalar loop, which tests the
// alpha first. (The X8R8G8B8 runs, and those that write depths, test it first as before.)
TEST(D3dOutputMerger, Sse2TestsTheAlphaWithTheGroupsAsTheScalarLoop) {
  const Merge blends[] = {
      {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0, 0, true},
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0, true},
      {D3DBLEND_ONE, D3DBLEND_ONE, 0, 0, true},
      {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, 0, 0, true},
      {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, 0, 0, true},
      {D3DBLEND_ZERO, D3DBLEND_SRCALPHA, 0, 0, true},
      {D3DBLEND_SRCCOLOR, D3DBLEND_INVDESTALPHA, 0, 0, true},
      {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0x7},
  };
  for (const Merge& blend : blends) {
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func) {
      for (const DWORD ref : {0u, 1u, 127u, 128u, 255u}) {
        Merge c = blend;
        c.alphaFunc = func;
        c.alphaRef = ref;
        const std::string name = "factors " + std::to_string(c.src) + ", " + std::to_string(c.dst) +
                                 ", alpha function " + std::to_string(func) + ", reference " +
                                 std::to_string(ref);
        expectSameAsScalar(c, name);
        expectSameAsScalar(c, name + ", grouped", Alphas::Grouped, Lives::Grouped);
        expectSameAsScalar(c, name + ", all live", Alphas::Halves, Lives::All, 23);
      }
    }
  }
}

// Rows with no dead pixel: runs of sixteen copied whole, groups of four blended without their
// live masks, then the groups and the tail after the last run.
TEST(D3dOutputMerger, Sse2MergesRowsOfLivePixelsAsTheScalarLoop) {
  // clang-format off
  const MergeCase cases[] = {
      {"straight copy",        {}},
      {"copy with depth",      {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0xF, 0, 0, true}},
      {"colour without alpha", {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0x7}},
      {"over, with depth",     {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0, true, 0xF, 0, 0, true}},
      {"over, green and blue", {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0, true, 0x6}},
      {"added",                {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0, 0, true}},
      {"inverse added",        {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_SRCALPHA, true}},
      {"source colour",        {D3DBLEND_SRCCOLOR, D3DBLEND_INVDESTALPHA, 0, 0, true}},
      {"over, greater than 0", {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0, true, 0xF, D3DCMP_GREATER, 0}},
  };
  // clang-format on
  for (const MergeCase& c : cases) {
    for (const uint32_t length : {16u, 17u, 33u, kWidth}) {
      const std::string name = std::string(c.name) + ", length " + std::to_string(length);
      expectSameAsScalar(c.merge, name, Alphas::Mixed, Lives::All, length);
      expectSameAsScalar(c.merge, name + ", grouped", Alphas::Grouped, Lives::All, length);
    }
  }
}

// Every pair of a channel and a factor byte through the blend's products, which round x y / 255
// to the nearest whole number (no product lies halfway): a source byte s of the row's alpha a
// over a target byte d, for every a, s and d in step with s, on an A8R8G8B8 target.
TEST(D3dOutputMerger, BlendsRoundEveryProductOfTwoBytes) {
  struct Case {
    const char* name;
    DWORD src, dst;
    uint32_t (*expected)(uint32_t s, uint32_t a, uint32_t d, uint32_t da);
  };
  // Round x y / 255, half up.
  static constexpr auto kProduct = [](uint32_t x, uint32_t y) { return (2 * x * y + 255) / 510; };
  // The expected channel from the source's byte s and alpha a, the target's byte d and alpha da
  // (for the alpha channel, s is a and d is da).
  // clang-format off
  const Case cases[] = {
      {"over", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
       [](uint32_t s, uint32_t a, uint32_t d, uint32_t) { return kProduct(s, a) + kProduct(d, 255 - a); }},
      {"added", D3DBLEND_SRCALPHA, D3DBLEND_ONE,
       [](uint32_t s, uint32_t a, uint32_t d, uint32_t) { return kProduct(s, a) + d; }},
      {"inverse added", D3DBLEND_INVSRCALPHA, D3DBLEND_ONE,
       [](uint32_t s, uint32_t a, uint32_t d, uint32_t) { return kProduct(s, 255 - a) + d; }},
      {"inverse over destination alpha", D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA,
       [](uint32_t s, uint32_t a, uint32_t d, uint32_t da) { return kProduct(s, 255 - a) + kProduct(d, da); }},
      {"source colour", D3DBLEND_SRCCOLOR, D3DBLEND_ZERO,
       [](uint32_t s, uint32_t, uint32_t, uint32_t) { return kProduct(s, s); }},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (SimdLevel simd : {SimdLevel::Scalar, bestSimdLevel()}) {
      DeviceState state;
      resetStateValues(state, false);
      state.render[D3DRS_ALPHABLENDENABLE] = 1;
      state.render[D3DRS_SRCBLEND] = c.src;
      state.render[D3DRS_DESTBLEND] = c.dst;
      PixelStore target = *PixelStore::make(D3DFMT_A8R8G8B8, 256, 256, 0);
      // Row a, column i: the source's channels i, 255 - i and 37 i (mod 256) under alpha a; the
      // target's 255 - i, i and 91 i + a, alpha i.
      std::vector<uint32_t> argb(256 * 256), old(256 * 256);
      std::vector<uint8_t> live(256 * 256, 1);
      std::vector<SpanRow> rows(256);
      for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t i = 0; i < 256; ++i) {
          argb[a * 256 + i] = a << 24 | i << 16 | (255 - i) << 8 | (37 * i & 255);
          old[a * 256 + i] = i << 24 | (255 - i) << 16 | i << 8 | ((91 * i + a) & 255);
        }
        std::memcpy(target.row(a), &old[a * 256], 256 * 4);
        rows[a] = {0, a, a * 256, 256};
      }
      MergeSetup m;
      ASSERT_EQ(prepareMerge(state, target, m), D3D_OK);
      m.simd = simd;
      std::vector<uint32_t> scratch(256);
      const std::vector<float> z(256 * 256);
      mergeRows(m, DepthSetup{}, rows.data(), 256, live.data(), argb.data(), z.data(),
                scratch.data());
      uint32_t wrong = 0;
      for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t i = 0; i < 256; ++i) {
          uint32_t got;
          std::memcpy(&got, target.row(a) + i * 4, 4);
          const uint32_t s = argb[a * 256 + i], d = old[a * 256 + i];
          for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t want =
                std::min(c.expected(s >> shift & 255, a, d >> shift & 255, d >> 24), 255u);
            if ((got >> shift & 255) != want && wrong++ < 5) {
              ADD_FAILURE() << c.name << ", simd " << int(simd) << ": alpha " << a << ", column "
                            << i << ", shift " << shift << ": " << (got >> shift & 255) << ", not "
                            << want;
            }
          }
        }
      }
      EXPECT_EQ(wrong, 0u) << c.name << ", simd " << int(simd);
    }
  }
}

// Spans shorter than a group of four, and a group with one to three pixels after it: the last
// pixels are read and written alone, and nothing past the span is touched.
TEST(D3dOutputMerger, Sse2MergesShortSpansAsTheScalarLoop) {
  // clang-format off
  const MergeCase cases[] = {
      {"straight copy",        {}},
      {"copy with depth",      {D3DBLEND_ONE, D3DBLEND_ZERO, 0, 0, false, 0xF, 0, 0, true}},
      {"added, alpha kept",    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE, true, 0xF, D3DCMP_GREATER, 0}},
      {"over, alpha thinned",  {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, true, 0xF, D3DCMP_GREATER, 0}},
      {"source colour",        {D3DBLEND_SRCCOLOR, D3DBLEND_INVDESTALPHA, 0, 0, true, 0x7}},
  };
  // clang-format on
  for (const MergeCase& c : cases) {
    for (uint32_t length = 1; length <= 7; ++length) {
      const std::string name = std::string(c.name) + ", length " + std::to_string(length);
      expectSameAsScalar(c.merge, name, Alphas::Mixed, Lives::Scattered, length);
      expectSameAsScalar(c.merge, name + ", grouped", Alphas::Grouped, Lives::Grouped, length);
    }
  }
}

// Default states but an alpha test passing alphas greater than `ref`, and (when `blend`) a
// blend of the source by its alpha with the target by `dest`.
DeviceState alphaTestedBlend(bool blend, DWORD dest, DWORD ref) {
  DeviceState state;
  resetStateValues(state, false);
  state.render[D3DRS_ALPHABLENDENABLE] = blend;
  state.render[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
  state.render[D3DRS_DESTBLEND] = dest;
  state.render[D3DRS_ALPHATESTENABLE] = 1;
  state.render[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
  state.render[D3DRS_ALPHAREF] = ref;
  return state;
}

// The scalar loop itself, by hand: source over destination by the source's alpha, and an alpha
// test that drops a pixel, on a target of one row.
TEST(D3dOutputMerger, ScalarBlendAndAlphaTestByHand) {
  for (SimdLevel simd : {SimdLevel::Scalar, bestSimdLevel()}) {
    const DeviceState state = alphaTestedBlend(true, D3DBLEND_INVSRCALPHA, 0x10);
    PixelStore target = *PixelStore::make(D3DFMT_A8R8G8B8, 5, 1, 0);
    const uint32_t old = 0xFF0000FFu;
    for (uint32_t i = 0; i < 5; ++i) std::memcpy(target.row(0) + i * 4, &old, 4);
    MergeSetup m;
    ASSERT_EQ(prepareMerge(state, target, m), D3D_OK);
    m.simd = simd;
    const uint32_t argb[5] = {0x80FF0000u, 0x10FFFFFFu, 0xFF00FF00u, 0x80FF0000u, 0x00000000u};
    uint8_t live[5] = {1, 1, 1, 0, 1};
    uint32_t scratch[5];
    mergeSpan(m, DepthSetup{}, 0, 0, 5, live, argb, nullptr, scratch);
    uint32_t got[5];
    std::memcpy(got, target.row(0), sizeof got);
    // Red 255 x 128/255 = 128; blue 255 x 127/255 = 127; alpha 128 x 128/255 = 64 plus
    // 255 x 127/255 = 127.
    EXPECT_EQ(got[0], 0xBF80007Fu);
    EXPECT_EQ(got[1], old);  // alpha 0x10 is not greater than the reference
    EXPECT_EQ(got[2], 0xFF00FF00u);
    EXPECT_EQ(got[3], old);  // dead
    EXPECT_EQ(got[4], old);  // alpha 0
    // The scalar loop tests the alpha first, into the live bytes (the vector loops may test it
    // with their groups instead where no depth is written).
    if (simd == SimdLevel::Scalar) {
      EXPECT_EQ(live[1], 0);
      EXPECT_EQ(live[4], 0);
    }
  }
}

// Rows laid out as the rasteriser gathers them: each from an even index, an odd row followed by
// a dead pad, and one row after a gap of two live pixels that belong to no row. Every row's
// pixels of alpha 0x40 fail the test (greater than 0x80) and keep the target's word; those of
// alpha 0xFF are copied, or added to the target (0x00102030 + 0xFF405060, alpha saturated), and
// write their depth when depths are written (the others keep theirs). The gap's live bytes are
// left as they were; where the alpha is tested before the rows (the scalar loop, or depths
// written) the rows' live bytes say which pixels passed.
TEST(D3dOutputMerger, AlphaTestOfPaddedRowsTakesEveryRow) {
  constexpr uint32_t kPass = 0xFF405060u, kFail = 0x40405060u, kOld = 0x00102030u;
  const SpanRow rows[] = {{0, 0, 0, 5}, {2, 1, 6, 3}, {1, 2, 10, 4}, {0, 3, 16, 7}};
  constexpr uint32_t kCount = 23;
  for (const bool add : {false, true}) {
    for (SimdLevel simd : {SimdLevel::Scalar, bestSimdLevel()}) {
      for (const bool depthWrite : {false, true}) {
        SCOPED_TRACE(::testing::Message() << (add ? "added" : "copied") << ", simd " << int(simd)
                                          << (depthWrite ? ", depths written" : ""));
        const DeviceState state = alphaTestedBlend(add, D3DBLEND_ONE, 0x80);
        PixelStore target = *PixelStore::make(D3DFMT_A8R8G8B8, 8, 4, 0);
        for (uint32_t y = 0; y < 4; ++y) {
          for (uint32_t x = 0; x < 8; ++x) std::memcpy(target.row(y) + x * 4, &kOld, 4);
        }
        MergeSetup m;
        ASSERT_EQ(prepareMerge(state, target, m), D3D_OK);
        m.simd = simd;
        uint32_t argb[kCount];
        uint8_t live[kCount];
        for (uint32_t i = 0; i < kCount; ++i) {
          argb[i] = i % 3 == 1 ? kFail : kPass;
          live[i] = i % 7 != 4;
        }
        live[5] = live[9] = 0;    // the pads after the odd rows
        live[14] = live[15] = 1;  // the gap
        argb[14] = argb[15] = kFail;
        uint8_t wasLive[kCount];
        std::memcpy(wasLive, live, kCount);
        uint32_t scratch[kCount];
        float z[kCount];
        std::fill(z, z + kCount, 0.25f);
        std::vector<float> depths(8 * 4, 0.5f);
        DepthSetup depth;
        depth.write = depthWrite;
        depth.values = depths.data();
        depth.pitch = 8;
        mergeRows(m, depth, rows, 4, live, argb, z, scratch);
        for (const SpanRow& row : rows) {
          for (uint32_t k = 0; k < row.count; ++k) {
            const uint32_t i = row.begin + k;
            const bool drawn = wasLive[i] && argb[i] == kPass;
            uint32_t got;
            std::memcpy(&got, target.row(row.y) + (row.x + k) * 4, 4);
            EXPECT_EQ(got, !drawn ? kOld
                           : add  ? 0xFF507090u
                                  : kPass)
                << "row " << row.y << ", " << k;
            EXPECT_EQ(depths[row.y * 8 + row.x + k], depthWrite && drawn ? 0.25f : 0.5f)
                << "row " << row.y << ", " << k;
            if (simd == SimdLevel::Scalar || depthWrite) {
              EXPECT_EQ(live[i], drawn ? 1 : 0) << "row " << row.y << ", " << k;
            }
          }
        }
        EXPECT_EQ(live[14], 1);
        EXPECT_EQ(live[15], 1);
      }
    }
  }
}

}  // namespace
}  // namespace d3d9
