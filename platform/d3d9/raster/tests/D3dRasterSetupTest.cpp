// A triangle's set-up as the pixel stage sees it: the values, gradients and flat channels of the
// spans the rasteriser hands over, worked by hand for small triangles, and the same bits (of the
// spans and of the planes themselves) from the SSE2 set-up as from the plain one over many
// triangles and from corners snapped beforehand as from the rasteriser's own snapping; and the
// rounding of positions to sub-pixel steps, seen through the rows a vertex reaches.

#include "platform/d3d9/raster/Rasteriser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace d3d9 {
namespace {

// Records every span it is given: rows, w, each channel's values (one when flat), flags and
// gradients, as the bits of the floats. Every pixel is written black.
class RecordingStage : public PixelStage {
 public:
  // With `coordinates`, channels 0 and 1 are texture set 0, whose gradients samplers read; with
  // `steppedRows` too, the stage steps them, row by row without perspective.
  RecordingStage(uint32_t channels, bool coordinates, bool steppedRows = false) {
    map_.count = channels;
    if (coordinates) {
      map_.tex[0] = 0;
      map_.texComponents[0] = 2;
    }
    if (steppedRows) {
      map_.stepped = 3;
      map_.steppedRows = true;
    }
  }
  const ChannelMap& channels() const override { return map_; }
  void shade(const PixelSpan& span, uint32_t* argb) override {
    put(span.count);
    put(span.rowCount);
    for (uint32_t r = 0; r < span.rowCount; ++r) {
      put(span.rows[r].x);
      put(span.rows[r].y);
      put(span.rows[r].begin);
      put(span.rows[r].count);
    }
    put(span.rhwGradX);
    put(span.rhwGradY);
    // Without perspective w is given once.
    const bool oneW = span.rhwGradX == 0.0f && span.rhwGradY == 0.0f;
    if (oneW) put(span.w[0]);
    for (uint32_t i = 0; i < span.count; ++i) {
      put(uint32_t(span.live[i]));
      if (span.live[i] && !oneW) put(span.w[i]);
    }
    for (uint32_t c = 0; c < map_.count; ++c) {
      put(uint32_t(span.flat[c]));
      put(span.gradX[c]);
      put(span.gradY[c]);
      for (uint32_t i = 0; i < (span.flat[c] ? 1 : span.count); ++i) {
        if (span.flat[c] || span.live[i]) put(span.channel[c][i]);
      }
    }
    for (uint32_t i = 0; i < span.count; ++i) argb[i] = 0xFF000000u;
  }
  std::vector<uint32_t> record;

 private:
  void put(uint32_t v) { record.push_back(v); }
  void put(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    record.push_back(bits);
  }
  ChannelMap map_;
};

// One rasteriser over a 64 x 64 A8R8G8B8 target, without depth, at a SIMD level.
struct SetupBench {
  explicit SetupBench(uint32_t channels, bool coordinates = false, bool steppedRows = false)
      : stage(channels, coordinates, steppedRows) {
    store = *PixelStore::make(D3DFMT_A8R8G8B8, 64, 64, 0);
    merge.target = &store;
    merge.bytesPerPixel = 4;
    merge.direct = true;
  }
  void draw(SimdLevel simd, const std::vector<std::vector<float>>& triangles) {
    const SimdLevel before = simdLevel();
    selectSimdLevel(simd);
    raster.begin(&stage, &merge, &depth, D3DCULL_NONE, ClipRect{0, 0, 64, 64});
    for (size_t t = 0; t + 3 <= triangles.size(); t += 3) {
      const float *a = triangles[t].data(), *b = triangles[t + 1].data(),
                  *c = triangles[t + 2].data();
      if (presnapped) {
        raster.triangle(a, b, c, snapPoint(a), snapPoint(b), snapPoint(c));
      } else {
        raster.triangle(a, b, c);
      }
      for (uint32_t i = 0; i < 2 + stage.channels().count; ++i) {
        const Rasteriser::Plane& p = raster.plane(i);
        for (const double d : {p.base, p.dx, p.dy}) {
          uint64_t bits;
          std::memcpy(&bits, &d, 8);
          planes.push_back(bits);
        }
      }
    }
    selectSimdLevel(before);
  }
  // The corners' positions snapped by snapPoint before the rasteriser is given them.
  bool presnapped = false;
  RecordingStage stage;
  std::vector<uint64_t> planes;  // the bits of every plane after each triangle
  PixelStore store;
  MergeSetup merge;
  DepthSetup depth;
  Rasteriser raster;
};

float floatOf(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// A span as RecordingStage wrote it down.
struct RecordedSpan {
  uint32_t count = 0;
  std::vector<SpanRow> rows;
  std::vector<bool> live;
  struct Channel {
    bool flat = false;
    float gradX = 0.0f, gradY = 0.0f;
    std::vector<float> values;  // one when flat, else one per pixel (0 for a dead one)
  };
  std::vector<Channel> channels;
};

// The spans of a record, in order.
std::vector<RecordedSpan> spansOf(const std::vector<uint32_t>& r, uint32_t channels) {
  std::vector<RecordedSpan> spans;
  size_t i = 0;
  while (i < r.size()) {
    RecordedSpan s;
    s.count = r[i++];
    const uint32_t rows = r[i++];
    for (uint32_t k = 0; k < rows; ++k, i += 4)
      s.rows.push_back({r[i], r[i + 1], r[i + 2], r[i + 3]});
    const bool oneW = floatOf(r[i]) == 0.0f && floatOf(r[i + 1]) == 0.0f;
    i += oneW ? 3 : 2;  // the gradients of rhw, and w when it is one
    for (uint32_t p = 0; p < s.count; ++p) {
      s.live.push_back(r[i++] != 0);
      if (s.live.back() && !oneW) ++i;  // w
    }
    for (uint32_t c = 0; c < channels; ++c) {
      RecordedSpan::Channel ch;
      ch.flat = r[i++] != 0;
      ch.gradX = floatOf(r[i++]);
      ch.gradY = floatOf(r[i++]);
      for (uint32_t p = 0; p < (ch.flat ? 1 : s.count); ++p) {
        ch.values.push_back(ch.flat || s.live[p] ? floatOf(r[i++]) : 0.0f);
      }
      s.channels.push_back(ch);
    }
    spans.push_back(s);
  }
  return spans;
}

// The rows of the triangle (0,0) (4,0) (0,4) in one span: row y holds 4 - y pixels from column 0
// (the long edge's centres are not the triangle's), each from an even index.
void expectCornerRows(const RecordedSpan& s) {
  ASSERT_EQ(s.rows.size(), 4u);
  for (uint32_t y = 0; y < 4; ++y) {
    const SpanRow& row = s.rows[y];
    EXPECT_EQ(row.x, 0u);
    EXPECT_EQ(row.y, y);
    EXPECT_EQ(row.count, 4 - y);
    EXPECT_EQ(row.begin % 2, 0u);
  }
}

// (0,0) (4,0) (0,4) without perspective: the channel 1 + 2x + 3y and a flat one of 5. With no
// coordinate to sample its rows come in one span.
TEST(D3dRasterSetup, PlanesAndFlatChannelsOfAHandWorkedTriangle) {
  for (const SimdLevel simd : {SimdLevel::Scalar, bestSimdLevel()}) {
    SCOPED_TRACE(simd == SimdLevel::Scalar ? "scalar" : "sse2");
    SetupBench b(2);
    b.draw(simd, {{0, 0, 0.5f, 1, 1, 5}, {4, 0, 0.5f, 1, 9, 5}, {0, 4, 0.5f, 1, 13, 5}});
    const std::vector<RecordedSpan> spans = spansOf(b.stage.record, 2);
    ASSERT_EQ(spans.size(), 1u);
    const RecordedSpan& s = spans[0];
    expectCornerRows(s);
    if (HasFatalFailure()) return;
    for (uint32_t y = 0; y < 4; ++y) {
      const SpanRow& row = s.rows[y];
      for (uint32_t i = 0; i < row.count; ++i) {
        ASSERT_TRUE(s.live[row.begin + i]);
        EXPECT_EQ(s.channels[0].values[row.begin + i], 1.0f + 2.0f * i + 3.0f * y);
      }
    }
    EXPECT_FALSE(s.channels[0].flat);
    EXPECT_EQ(s.channels[0].gradX, 2.0f);
    EXPECT_EQ(s.channels[0].gradY, 3.0f);
    EXPECT_TRUE(s.channels[1].flat);
    EXPECT_EQ(s.channels[1].values[0], 5.0f);
  }
}

// Without perspective a sampler steps a varying coordinate from a span's first pixel, so such a
// triangle's rows go one span each; flat coordinates, or none, let them go together.
TEST(D3dRasterSetup, RowsWithoutPerspectiveShareASpanUnlessACoordinateVaries) {
  const struct {
    const char* name;
    bool coordinates;
    float u1;  // u at (4,0); 0 at the other corners
    size_t spans;
  } cases[] = {
      {"no coordinates", false, 4.0f, 1},
      {"flat coordinates", true, 0.0f, 1},
      {"a varying coordinate", true, 4.0f, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const SimdLevel simd : {SimdLevel::Scalar, bestSimdLevel()}) {
      SetupBench b(2, c.coordinates);
      b.draw(simd, {{0, 0, 0.5f, 1, 0, 0}, {4, 0, 0.5f, 1, c.u1, 0}, {0, 4, 0.5f, 1, 0, 0}});
      const std::vector<RecordedSpan> spans = spansOf(b.stage.record, 2);
      ASSERT_EQ(spans.size(), c.spans);
      uint32_t pixels = 0;
      for (const RecordedSpan& s : spans) {
        for (const SpanRow& row : s.rows) pixels += row.count;
      }
      EXPECT_EQ(pixels, 10u);
    }
  }
}

// To a stage that steps each row from its first pixel, the rows of a triangle without perspective
// come in one span whatever its coordinates, each row's first values at its first index: over
// (0,0) (4,0) (0,4), u = 1 + x + 2y and v = 4y, row y from column 0 begins at u = 1 + 2y, v = 4y.
TEST(D3dRasterSetup, SteppedRowsWithoutPerspectiveShareASpan) {
  for (const SimdLevel simd : {SimdLevel::Scalar, bestSimdLevel()}) {
    SCOPED_TRACE(simd == SimdLevel::Scalar ? "scalar" : "sse2");
    SetupBench b(2, true, true);
    b.draw(simd, {{0, 0, 0.5f, 1, 1, 0}, {4, 0, 0.5f, 1, 5, 0}, {0, 4, 0.5f, 1, 9, 16}});
    const std::vector<RecordedSpan> spans = spansOf(b.stage.record, 2);
    ASSERT_EQ(spans.size(), 1u);
    const RecordedSpan& s = spans[0];
    expectCornerRows(s);
    if (HasFatalFailure()) return;
    for (uint32_t y = 0; y < 4; ++y) {
      const SpanRow& row = s.rows[y];
      ASSERT_TRUE(s.live[row.begin]);
      EXPECT_EQ(s.channels[0].values[row.begin], 1.0f + 2.0f * y);
      EXPECT_EQ(s.channels[1].values[row.begin], 4.0f * y);
    }
    EXPECT_FALSE(s.channels[0].flat);
    EXPECT_FALSE(s.channels[1].flat);
  }
}

// A channel is flat when the values at the vertices (divided by their rhw) are within a
// millionth of the first one's size (at least 1) of it.
TEST(D3dRasterSetup, FlatWithinAMillionthOfTheFirstValue) {
  struct Case {
    const char* name;
    float a, b, c;
    bool flat;
  } cases[] = {
      {"equal", 2.0f, 2.0f, 2.0f, true},
      {"within a millionth of 1 at 0", 0.0f, 0.9e-6f, -0.9e-6f, true},
      {"exactly a millionth of 1 from 0", 0.0f, 1e-6f, -1e-6f, true},
      {"more than a millionth of 1 apart at 0", 0.0f, 1.1e-6f, 0.0f, false},
      {"within a millionth of 1000", 1000.0f, 1000.0009f, 999.9991f, true},
      {"the third vertex apart", 1000.0f, 1000.0f, 1000.002f, false},
      {"negative values", -1000.0f, -1000.0009f, -999.9991f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const SimdLevel simd : {SimdLevel::Scalar, bestSimdLevel()}) {
      // The channel is given twice, so that the SSE2 set-up takes it in a pair; rhw 0.5.
      SetupBench b(2);
      b.draw(simd, {{0, 0, 0.5f, 0.5f, c.a * 0.5f, c.a * 0.5f},
                    {8, 0, 0.5f, 0.5f, c.b * 0.5f, c.b * 0.5f},
                    {0, 8, 0.5f, 0.5f, c.c * 0.5f, c.c * 0.5f}});
      const std::vector<RecordedSpan> spans = spansOf(b.stage.record, 2);
      ASSERT_FALSE(spans.empty());
      EXPECT_EQ(spans[0].channels[0].flat, c.flat)
          << (simd == SimdLevel::Scalar ? "scalar" : "sse2");
    }
  }
}

// A texture coordinate flat within the tolerance still has its gradients, from which samplers
// take the level of detail: u of 5 at two corners and 5 + 2^-18 at the third, 8 pixels away
// along x, after a triangle whose u and v step by 1 a pixel.
TEST(D3dRasterSetup, FlatTextureCoordinatesKeepTheirGradients) {
  const float u = 5.0f + 1.0f / 262144.0f;
  for (const SimdLevel simd : {SimdLevel::Scalar, bestSimdLevel()}) {
    SCOPED_TRACE(simd == SimdLevel::Scalar ? "scalar" : "sse2");
    SetupBench b(2, true);
    b.draw(simd, {{0, 0, 0.5f, 1, 0, 0}, {8, 0, 0.5f, 1, 8, 0}, {0, 8, 0.5f, 1, 0, 8}});
    b.stage.record.clear();
    b.draw(simd, {{0, 0, 0.5f, 1, 5, 7}, {8, 0, 0.5f, 1, u, 7}, {0, 8, 0.5f, 1, 5, 7}});
    const std::vector<RecordedSpan> spans = spansOf(b.stage.record, 2);
    ASSERT_FALSE(spans.empty());
    const RecordedSpan::Channel &u0 = spans[0].channels[0], &v0 = spans[0].channels[1];
    EXPECT_TRUE(u0.flat);
    EXPECT_EQ(u0.gradX, 1.0f / 2097152.0f);  // 2^-18 over 8 pixels
    EXPECT_EQ(u0.gradY, 0.0f);
    EXPECT_TRUE(v0.flat);
    EXPECT_EQ(v0.gradX, 0.0f);
    EXPECT_EQ(v0.gradY, 0.0f);
  }
}

// Many triangles, with and without perspective, flat and varying channels, an odd and an even
// number of them: the SSE2 set-up hands the pixel stage the same bits as the plain one.
TEST(D3dRasterSetup, Sse2SetupMatchesThePlainOne) {
  if (bestSimdLevel() == SimdLevel::Scalar) GTEST_SKIP() << "no SSE2 here";
  std::mt19937 random(7);
  std::uniform_real_distribution<float> position(-8.0f, 72.0f), value(-40.0f, 40.0f);
  std::uniform_real_distribution<float> rhw(0.05f, 2.0f), depth(0.0f, 1.0f);
  for (const uint32_t channels : {1u, 4u, 7u, 12u}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    std::vector<std::vector<float>> triangles;
    for (int t = 0; t < 200; ++t) {
      const bool perspective = t % 2 == 0;
      const float sharedRhw = rhw(random);
      std::vector<float> flatValues(channels);
      for (float& f : flatValues) f = value(random);
      for (int k = 0; k < 3; ++k) {
        std::vector<float> v{position(random), position(random), depth(random),
                             perspective ? rhw(random) : sharedRhw};
        for (uint32_t c = 0; c < channels; ++c) {
          // Every third channel is the same at the three vertices.
          v.push_back((c % 3 == 2 ? flatValues[c] : value(random)) * v[3]);
        }
        triangles.push_back(v);
      }
    }
    SetupBench plain(channels), wide(channels);
    plain.draw(SimdLevel::Scalar, triangles);
    wide.draw(SimdLevel::Sse2, triangles);
    ASSERT_GT(plain.stage.record.size(), 1000u);
    EXPECT_TRUE(plain.stage.record == wide.stage.record);
    EXPECT_TRUE(plain.planes == wide.planes);
  }
}

// Small triangles over a depth surface of varying depths, at every column up to the right edge
// (where a row's last values end the surface's row) and with each comparison: the SSE2 depth
// test passes the pixels the plain one does and writes the same depths, for rows of up to four
// pixels and for rows of several groups of four with a few pixels past the last.
TEST(D3dRasterSetup, Sse2DepthTestOfShortRowsMatchesThePlainOne) {
  if (bestSimdLevel() == SimdLevel::Scalar) GTEST_SKIP() << "no SSE2 here";
  for (const float size : {3.0f, 14.0f})
    for (const uint32_t func : {D3DCMP_LESS, D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_GREATEREQUAL,
                                D3DCMP_NOTEQUAL, D3DCMP_ALWAYS}) {
      SCOPED_TRACE(std::to_string(func) + " size " + std::to_string(size));
      std::mt19937 random(11);
      std::uniform_real_distribution<float> offset(0.0f, size), depth(0.0f, 1.0f);
      std::vector<std::vector<float>> triangles;
      for (int t = 0; t < 3000; ++t) {
        const float x = float(t % 66) - 1.0f, y = float(t / 66 % 64);
        for (int k = 0; k < 3; ++k)
          triangles.push_back(
              {x + offset(random), y + offset(random), depth(random), 1.0f, depth(random)});
      }
      std::vector<float> depths[2];
      SetupBench plain(1), wide(1);
      for (int k = 0; k < 2; ++k) {
        SetupBench& b = k == 0 ? plain : wide;
        depths[k].resize(64 * 64);
        // Steps of 1/8 repeating every 9 pixels.
        for (size_t i = 0; i < depths[k].size(); ++i) depths[k][i] = float(i % 9) / 8.0f;
        b.depth = DepthSetup{true, true, func, depths[k].data(), 64};
        b.draw(k == 0 ? SimdLevel::Scalar : SimdLevel::Sse2, triangles);
      }
      ASSERT_GT(plain.stage.record.size(), 5000u);
      EXPECT_TRUE(plain.stage.record == wide.stage.record);
      EXPECT_TRUE(depths[0] == depths[1]);
    }
}

// Corners at half steps of 1/256 pixel beside pixel centres, on both sides of zero, where rounding
// the other way moves a centre in or out of the triangle, and corners at the raster limit, past
// it and not numbers: the SSE2 set-up snaps and refuses them as the plain one does.
TEST(D3dRasterSetup, Sse2SnapsCornersAsThePlainOne) {
  if (bestSimdLevel() == SimdLevel::Scalar) GTEST_SKIP() << "no SSE2 here";
  std::vector<std::vector<float>> triangles;
  const auto add = [&](float x0, float y0, float x1, float y1, float x2, float y2) {
    for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}, std::pair{x2, y2}}) {
      triangles.push_back({x, y, 0.5f, 1.0f, x + y});
    }
  };
  for (const float centre : {-3.0f, 0.0f, 5.0f, 40.0f}) {
    for (const float half : {0.5f / 256, -0.5f / 256, 1.5f / 256, -1.5f / 256, 0.4f / 256}) {
      const float c = centre + half;
      add(c, c, c + 4, c, c, c + 4);  // corner on a centre's row and column
      add(c - 4, c, c, c - 4, c, c);  // right and bottom edges through the centre
      add(-c, c, -c + 3, c + 1, -c, c + 5);
    }
  }
  const float limit = kRasterLimit, past = std::nextafter(kRasterLimit, 2 * kRasterLimit);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  add(-limit, 10.5f, limit, 10.5f, 2.5f, 20.5f);  // drawable: crosses the target
  add(-past, 10.5f, 8.0f, 10.5f, 2.5f, 20.5f);    // not drawn
  add(1.0f, nan, 8.0f, 10.5f, 2.5f, 20.5f);       // not drawn
  add(1.0f, 1.0f, 8.0f, 1.0f, 1.0f, 8.0f);        // after them, drawn again
  SetupBench plain(1), wide(1);
  plain.draw(SimdLevel::Scalar, triangles);
  wide.draw(SimdLevel::Sse2, triangles);
  ASSERT_GT(plain.stage.record.size(), 500u);
  EXPECT_TRUE(plain.stage.record == wide.stage.record);
  EXPECT_TRUE(plain.planes == wide.planes);
}

// Corners snapped beforehand (the pipeline snaps each vertex once for all its triangles) draw
// what the rasteriser's own snapping draws, at half steps beside pixel centres on both sides of
// zero and for each winding.
TEST(D3dRasterSetup, CornersSnappedBeforehandDrawAsTheRasterisersOwn) {
  std::vector<std::vector<float>> triangles;
  const auto add = [&](float x0, float y0, float x1, float y1, float x2, float y2) {
    for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}, std::pair{x2, y2}}) {
      triangles.push_back({x, y, 0.5f, 1.0f, x - y});
    }
  };
  for (const float centre : {-3.0f, 0.0f, 5.0f, 40.0f}) {
    for (const float half : {0.5f / 256, -0.5f / 256, 1.5f / 256, -1.5f / 256, 0.4f / 256}) {
      const float c = centre + half;
      add(c, c, c + 4, c, c, c + 4);
      add(c, c, c, c + 4, c + 4, c);  // the other winding
      add(c - 4, c, c, c - 4, c, c);
      add(c, 2.0f - c, c + 1, 2.0f - c, c, 3.0f - c);  // one pixel or none
    }
  }
  for (const SimdLevel simd : {SimdLevel::Scalar, bestSimdLevel()}) {
    SetupBench own(1), snapped(1);
    snapped.presnapped = true;
    own.draw(simd, triangles);
    snapped.draw(simd, triangles);
    ASSERT_GT(own.stage.record.size(), 500u);
    EXPECT_TRUE(own.stage.record == snapped.stage.record);
    EXPECT_TRUE(own.planes == snapped.planes);
  }
}

// Positions round to the nearest 1/256 pixel with halves away from zero; the rows a vertex
// reaches show where a position landed next to a pixel centre.
TEST(D3dRasterSetup, VertexRowsRoundHalfStepsAwayFromZero) {
  struct Case {
    float y;
    int64_t first, last;
  } cases[] = {
      {255.5f / 256, 1, 1},     // half a step below row 1: up onto it
      {255.4f / 256, 1, 0},     // less than half: stays below, no centre
      {-255.5f / 256, -1, -1},  // the same below zero: away from zero onto row -1
      {-255.4f / 256, 0, -1},  {0.5f / 256, 1, 0},  // half a step off row 0 either way leaves it
      {-0.5f / 256, 0, -1},    {0.4f / 256, 0, 0}, {3.0f, 3, 3}, {-1048575.5f, -1048575, -1048576},
  };
  for (const auto& c : cases) {
    const float v[4] = {0.0f, c.y, 0.0f, 1.0f};
    const SnappedPoint p = snapPoint(v);
    EXPECT_EQ(firstCentre(p.y), c.first) << c.y;
    EXPECT_EQ(lastCentre(p.y), c.last) << c.y;
  }
}

}  // namespace
}  // namespace d3d9
