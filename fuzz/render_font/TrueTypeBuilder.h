/*
 * Builds a whole TrueType file in memory with big-endian writers. Outlines are encoded by
 * simpleGlyph and compositeGlyph, then font() packs them into glyf with a short-offset loca and
 * adds head, hhea, hmtx, maxp, cmap, name and post. Tables gather in a std::map keyed by tag, so
 * the directory comes out sorted by tag, and each record's checksum comes from
 * strikefont::checksum.
 */
#pragma once

// A small TrueType font written in code for the font fuzz target's seeds: a box "A", a "B" with
// a quadratic curve, and U+3042 as a composite of both, each 1024 units to the em.

#include "testsupport/render/StrikeFont.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ttfbuild {

using Bytes = std::vector<uint8_t>;

// Only the low 16 bits of v are written, high byte first; u32 is two of these calls.
inline void u16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void u32(Bytes& b, uint32_t v) {
  u16(b, v >> 16);
  u16(b, v & 0xFFFF);
}

struct Point {
  int16_t x, y;
  bool onCurve;
};

// A simple glyph of one contour per vector, coordinates as 16-bit deltas.
inline Bytes simpleGlyph(const std::vector<std::vector<Point>>& contours) {
  // Bounds start at the opposite extremes so the first point sets them; with no contours they stay
  // inverted.
  int16_t xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
  std::vector<Point> points;
  Bytes ends;
  for (const auto& contour : contours) {
    points.insert(points.end(), contour.begin(), contour.end());
    // Each contour's end index is the running point count less one: for the A's two 4-point
    // contours, 3 then 7.
    u16(ends, uint32_t(points.size() - 1));
  }
  for (const Point& p : points) {
    xMin = p.x < xMin ? p.x : xMin;
    yMin = p.y < yMin ? p.y : yMin;
    xMax = p.x > xMax ? p.x : xMax;
    yMax = p.y > yMax ? p.y : yMax;
  }
  Bytes g;
  u16(g, uint32_t(contours.size()));
  for (int16_t v : {xMin, yMin, xMax, yMax}) u16(g, uint16_t(v));
  g.insert(g.end(), ends.begin(), ends.end());
  u16(g, 0);  // no instructions
  // Flags carry only the on-curve bit, with no short or repeat forms, so every coordinate below is
  // a full word.
  for (const Point& p : points) g.push_back(p.onCurve ? 1 : 0);
  int16_t last = 0;
  for (const Point& p : points) {
    // Deltas run from the previous point, starting at 0: x values 100, 100, 600 give 100, 0, 500.
    u16(g, uint16_t(int16_t(p.x - last)));
    last = p.x;
  }
  last = 0;
  for (const Point& p : points) {
    u16(g, uint16_t(int16_t(p.y - last)));
    last = p.y;
  }
  return g;
}

// A composite of glyphs placed at offsets (words, x and y values).
inline Bytes compositeGlyph(
    const std::vector<std::pair<uint16_t, std::pair<int16_t, int16_t>>>& parts) {
  Bytes g;
  u16(g, 0xFFFF);  // -1 contours
  // The composite's box is the font-wide box also written into head, not one computed from its
  // parts.
  for (int16_t v : {0, -200, 1800, 900}) u16(g, uint16_t(v));
  for (size_t i = 0; i < parts.size(); ++i) {
    // Word arguments and x/y values on every part, plus more-components on all but the last.
    u16(g, 0x0001 | 0x0002 | (i + 1 < parts.size() ? 0x0020 : 0));
    u16(g, parts[i].first);
    u16(g, uint16_t(parts[i].second.first));
    u16(g, uint16_t(parts[i].second.second));
  }
  return g;
}

using strikefont::checksum;

// The font: glyph 0 empty, 1 "A", 2 "B", 3 U+3042.
inline Bytes font() {
  const std::vector<Bytes> glyphs = {
      {},
      simpleGlyph({{{100, 0, true}, {100, 700, true}, {600, 700, true}, {600, 0, true}},
                   {{200, 100, true}, {500, 100, true}, {500, 600, true}, {200, 600, true}}}),
      simpleGlyph({{{100, 0, true},
                    {100, 700, true},
                    {700, 700, false},
                    {700, 350, true},
                    {700, -100, false}}}),
      compositeGlyph({{1, {0, 0}}, {2, {900, 150}}}),
  };
  const uint16_t count = uint16_t(glyphs.size());
  std::map<std::string, Bytes> t;

  Bytes& glyf = t["glyf"];
  Bytes& loca = t["loca"];
  for (const Bytes& g : glyphs) {
    // A short loca holds offset/2, so glyph data is padded to even length; empty glyph 0 gives two
    // equal entries, and one final entry marks the end.
    u16(loca, uint32_t(glyf.size() / 2));
    glyf.insert(glyf.end(), g.begin(), g.end());
    if (glyf.size() % 2) glyf.push_back(0);
  }
  u16(loca, uint32_t(glyf.size() / 2));

  Bytes& head = t["head"];
  u32(head, 0x00010000);
  u32(head, 0x00010000);
  u32(head, 0);  // checksum adjustment
  u32(head, 0x5F0F3CF5);
  u16(head, 0x000B);
  u16(head, 1024);
  for (int i = 0; i < 4; ++i) u32(head, 0);  // created, modified
  for (int16_t v : {0, -200, 1800, 900}) u16(head, uint16_t(v));
  u16(head, 0);  // mac style
  u16(head, 8);  // lowest size
  u16(head, 2);  // direction hint
  u16(head, 0);  // short offsets
  u16(head, 0);

  Bytes& hhea = t["hhea"];
  u32(hhea, 0x00010000);
  u16(hhea, 800);
  u16(hhea, uint16_t(int16_t(-200)));
  u16(hhea, 0);
  u16(hhea, 1900);  // advance max
  u16(hhea, 0);
  u16(hhea, 0);
  u16(hhea, 1800);
  u16(hhea, 1);
  u16(hhea, 0);
  u16(hhea, 0);
  for (int i = 0; i < 4; ++i) u16(hhea, 0);
  u16(hhea, 0);
  u16(hhea, count);

  Bytes& hmtx = t["hmtx"];
  for (uint16_t g = 0; g < count; ++g) {
    // Advance 800 and bearing 100, except bearing 0 for the empty glyph 0 and advance 1900 for the
    // composite.
    u16(hmtx, g == 3 ? 1900 : 800);
    u16(hmtx, g == 0 ? 0 : 100);
  }

  Bytes& maxp = t["maxp"];
  u32(maxp, 0x00010000);
  u16(maxp, count);
  for (uint16_t v : {16, 4, 16, 4, 2, 0, 0, 0, 0, 0, 0, 2, 1}) u16(maxp, v);

  // cmap: format 4 with "A" and "B", U+3042 and the closing segment.
  Bytes sub;
  const uint16_t starts[] = {0x41, 0x3042, 0xFFFF};
  const uint16_t ends[] = {0x42, 0x3042, 0xFFFF};
  // idDelta maps codes to glyphs modulo 65536: 0x41 gives 1, 0x42 gives 2, and the closing 0xFFFF
  // with delta 1 gives 0.
  const uint16_t deltas[] = {uint16_t(1 - 0x41), uint16_t(3 - 0x3042), 1};
  const uint16_t segments = 3;
  u16(sub, 4);
  // 16 fixed bytes (header and reserved pad) plus four 2-byte arrays per segment: 40 for three
  // segments.
  u16(sub, 16 + 8u * segments);
  u16(sub, 0);
  u16(sub, segments * 2);
  u16(sub, 4);  // search range: 2 * 2^floor(log2(3))
  u16(sub, 1);
  u16(sub, segments * 2 - 4);
  for (uint16_t e : ends) u16(sub, e);
  u16(sub, 0);
  for (uint16_t s : starts) u16(sub, s);
  for (uint16_t d : deltas) u16(sub, d);
  for (uint16_t i = 0; i < segments; ++i) u16(sub, 0);
  Bytes& cmap = t["cmap"];
  // One encoding record, platform 3 encoding 1, at offset 12: past the 4-byte header and the
  // 8-byte record.
  u16(cmap, 0);
  u16(cmap, 1);
  u16(cmap, 3);
  u16(cmap, 1);
  u32(cmap, 12);
  cmap.insert(cmap.end(), sub.begin(), sub.end());

  Bytes& name = t["name"];
  u16(name, 0);
  u16(name, 0);
  u16(name, 6);

  Bytes& post = t["post"];
  u32(post, 0x00030000);
  u32(post, 0);
  u16(post, uint16_t(int16_t(-100)));
  u16(post, 50);
  for (int i = 0; i < 5; ++i) u32(post, 0);

  // The directory in tag order, each table on a four-byte boundary.
  const uint16_t n = uint16_t(t.size());
  // power is the largest power of two not above n; for these 9 tables, 8 and log 3, so search
  // range 128 and range shift 16.
  uint16_t power = 1, log = 0;
  while (power * 2 <= n) power *= 2, ++log;
  Bytes out;
  u32(out, 0x00010000);
  u16(out, n);
  u16(out, power * 16u);
  u16(out, log);
  u16(out, n * 16u - power * 16u);
  size_t record = out.size();
  // Records are reserved first and filled as tables are appended, so each offset is the output
  // size at that moment.
  out.resize(record + size_t(n) * 16);
  for (const auto& [tag, table] : t) {
    const uint32_t offset = uint32_t(out.size());
    std::memcpy(&out[record], tag.data(), 4);
    for (int i = 0; i < 4; ++i) {
      out[record + 4 + i] = uint8_t(checksum(table) >> (24 - 8 * i));
      out[record + 8 + i] = uint8_t(offset >> (24 - 8 * i));
      out[record + 12 + i] = uint8_t(table.size() >> (24 - 8 * i));
    }
    // Padding after each table keeps the next offset on four bytes, while the recorded length
    // stays unpadded.
    out.insert(out.end(), table.begin(), table.end());
    while (out.size() % 4 != 0) out.push_back(0);
    record += 16;
  }
  return out;
}

}  // namespace ttfbuild
