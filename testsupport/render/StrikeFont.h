#pragma once

// A TrueType font with an embedded bitmap strike (1, 2 or 4 bits a pixel), made from an outline
// font: EBLC and EBDT tables are added that give every glyph from 1 to `last` the same 12 x 14
// picture at one pixel size. FreeType picks such a strike instead of the outline when the
// requested size matches.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace strikefont {

inline uint32_t readU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline uint16_t readU16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] << 8 | b[at + 1]);
}
inline void putU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline void putU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void setU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

inline uint32_t checksum(const std::vector<uint8_t>& table) {
  uint32_t sum = 0;
  for (size_t i = 0; i < table.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < table.size() ? table[i + k] : 0);
    sum += word;
  }
  return sum;
}

inline constexpr uint8_t kWidth = 12;
inline constexpr uint8_t kHeight = 14;
// Where the glyph's picture starts: right of the pen and above the baseline, in pixels.
inline constexpr uint8_t kBearingX = 1;
inline constexpr uint8_t kBearingY = 12;

// The value of pixel (x, y) of the glyph at `depth` bits a pixel: the box's edge at the highest
// value, the column inside its left edge at 1 when 1 is not the highest, the rest 0.
inline uint32_t pixel(uint32_t x, uint32_t y, uint8_t depth) {
  const uint32_t max = (1u << depth) - 1;
  if (x == 0 || y == 0 || x == kWidth - 1u || y == kHeight - 1u) return max;
  return x == 1 && max > 1 ? 1 : 0;
}

// The font's bytes with the strike at `ppem` pixels and `depth` (1, 2 or 4) bits a pixel added;
// empty when `font` is no TrueType font with a glyph beyond `last`.
inline std::vector<uint8_t> withStrike(const std::vector<uint8_t>& font, uint8_t ppem,
                                       uint16_t last, uint8_t depth = 1) {
  if (font.size() < 12 || readU32(font, 0) != 0x00010000u) return {};
  std::map<std::string, std::vector<uint8_t>> tables;
  const uint16_t count = readU16(font, 4);
  for (uint16_t t = 0; t < count; ++t) {
    const size_t record = 12 + size_t(t) * 16;
    const std::string tag(reinterpret_cast<const char*>(&font[record]), 4);
    const uint32_t offset = readU32(font, record + 8);
    const uint32_t length = readU32(font, record + 12);
    if (size_t(offset) + length > font.size()) return {};
    tables[tag].assign(font.begin() + offset, font.begin() + offset + length);
  }
  if (tables.count("maxp") == 0 || readU16(tables["maxp"], 4) <= last) return {};

  // EBDT: per glyph the small metrics (height, width, bearing x, bearing y, advance) and the
  // rows of the picture, byte-aligned, the leftmost pixel in the high bits.
  const uint16_t first = 1;
  const uint32_t glyphs = uint32_t(last) - first + 1;
  std::vector<uint8_t> glyph = {kHeight, kWidth, kBearingX, kBearingY, 14};
  const uint32_t rowBytes = (uint32_t(kWidth) * depth + 7) / 8;
  for (uint32_t y = 0; y < kHeight; ++y) {
    std::vector<uint8_t> row(rowBytes, 0);
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t bit = x * depth;
      row[bit >> 3] |= uint8_t(pixel(x, y, depth) << (8 - depth - (bit & 7)));
    }
    glyph.insert(glyph.end(), row.begin(), row.end());
  }
  std::vector<uint8_t> ebdt;
  putU32(ebdt, 0x00020000u);
  for (uint32_t g = 0; g < glyphs; ++g) ebdt.insert(ebdt.end(), glyph.begin(), glyph.end());

  // EBLC: one size record, one index subtable of format 1 (offsets) over image format 1.
  std::vector<uint8_t> eblc;
  putU32(eblc, 0x00020000u);
  putU32(eblc, 1);
  const uint32_t arrayOffset = 8 + 48;
  const uint32_t tablesSize = 8 + 8 + 4 * (glyphs + 1);
  putU32(eblc, arrayOffset);
  putU32(eblc, tablesSize);
  putU32(eblc, 1);  // index subtables
  putU32(eblc, 0);  // colour reference
  const int8_t line[12] = {12, -4, kWidth, 1, 0, 0, 0, 0, 12, -2, 0, 0};
  for (int direction = 0; direction < 2; ++direction) {
    for (int8_t v : line) eblc.push_back(uint8_t(v));
  }
  putU16(eblc, first);
  putU16(eblc, last);
  eblc.push_back(ppem);
  eblc.push_back(ppem);
  eblc.push_back(depth);  // bit depth
  eblc.push_back(1);      // horizontal metrics
  putU16(eblc, first);
  putU16(eblc, last);
  putU32(eblc, 8);  // the subtable follows the one-entry array
  putU16(eblc, 1);  // index format
  putU16(eblc, 1);  // image format
  putU32(eblc, 4);  // the images start after EBDT's version
  for (uint32_t g = 0; g <= glyphs; ++g) putU32(eblc, g * uint32_t(glyph.size()));
  tables["EBDT"] = ebdt;
  tables["EBLC"] = eblc;

  // The directory in tag order, each table on a four-byte boundary.
  const uint16_t n = uint16_t(tables.size());
  uint16_t power = 1, log = 0;
  while (power * 2 <= n) power *= 2, ++log;
  std::vector<uint8_t> out;
  putU32(out, 0x00010000u);
  putU16(out, n);
  putU16(out, uint16_t(power * 16));
  putU16(out, log);
  putU16(out, uint16_t(n * 16 - power * 16));
  const size_t directory = out.size();
  out.resize(directory + size_t(n) * 16);
  size_t record = directory;
  for (const auto& [tag, table] : tables) {
    const uint32_t offset = uint32_t(out.size());
    std::memcpy(&out[record], tag.data(), 4);
    setU32(out, record + 4, checksum(table));
    setU32(out, record + 8, offset);
    setU32(out, record + 12, uint32_t(table.size()));
    out.insert(out.end(), table.begin(), table.end());
    while (out.size() % 4 != 0) out.push_back(0);
    record += 16;
  }
  return out;
}

}  // namespace strikefont
