#include "platform/window/PixelLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pw = platform::window;

namespace {

// Four A8R8G8B8 pixels whose channels differ in every bit a layout may drop.
constexpr uint32_t kSource[4] = {0x80FF7F01, 0x12345678, 0xFEDCBA98, 0x00070809};

struct LayoutCase {
  const char* name;
  uint32_t bytes;
  uint32_t red, green, blue, alpha;
  uint32_t expected[4];  // kSource in the layout, worked out by hand from the masks
};

const LayoutCase kLayouts[] = {
    // clang-format off
    // 32 bits: the channels moved whole; the byte of no channel is 0.
    {"A8R8G8B8", 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000,
     {0x80FF7F01, 0x12345678, 0xFEDCBA98, 0x00070809}},
    {"X8R8G8B8", 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0,
     {0x00FF7F01, 0x00345678, 0x00DCBA98, 0x00070809}},
    {"X8B8G8R8", 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0,
     {0x00017FFF, 0x00785634, 0x0098BADC, 0x00090807}},
    {"R8G8B8A8", 4, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF,
     {0xFF7F0180, 0x34567812, 0xDCBA98FE, 0x07080900}},
    // 16 bits: each channel keeps its highest bits (0xFF7F01 -> 31, 31, 0 in 5-6-5).
    {"R5G6B5", 2, 0xF800, 0x07E0, 0x001F, 0, {0xFBE0, 0x32AF, 0xDDD3, 0x0041}},
    {"B5G6R5", 2, 0x001F, 0x07E0, 0xF800, 0, {0x03FF, 0x7AA6, 0x9DDB, 0x0840}},
    {"X1R5G5B5", 2, 0x7C00, 0x03E0, 0x001F, 0, {0x7DE0, 0x194F, 0x6EF3, 0x0021}},
    {"A1R5G5B5", 2, 0x7C00, 0x03E0, 0x001F, 0x8000, {0xFDE0, 0x194F, 0xEEF3, 0x0021}},
    {"A4R4G4B4", 2, 0x0F00, 0x00F0, 0x000F, 0xF000, {0x8F70, 0x1357, 0xFDB9, 0x0000}},
    // clang-format on
};

TEST(PixelLayout, ConvertsEveryPixelOfARowToTheLayout) {
  // Rows of every width up to 21 pixels, so that whole vector steps and every remainder run:
  // pixel i is kSource[(i * 3 + width) % 4], so that each lane sees every source pixel. Each row
  // is written at every pixel's offset from a 16-byte boundary: rows that start on one and rows
  // that do not are written by different loops.
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const auto layout = pw::PixelLayout::fromMasks(c.bytes, c.red, c.green, c.blue, c.alpha);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->bytesPerPixel(), c.bytes);
    for (uint32_t width = 1; width <= 21; ++width) {
      std::vector<uint32_t> row(width);
      for (uint32_t i = 0; i < width; ++i) row[i] = kSource[(i * 3 + width) % 4];
      for (uint32_t offset = 0; offset < 16; offset += c.bytes) {
        SCOPED_TRACE(offset);
        // One guard pixel before and one past the row must stay as they were.
        alignas(16) uint8_t buffer[16 + 16 + 22 * 4];
        std::memset(buffer, 0xAB, sizeof(buffer));
        uint8_t* out = buffer + 16 + offset;
        layout->convertRow(row.data(), width, out);
        for (uint32_t i = 0; i < width; ++i) {
          uint32_t got = 0;
          std::memcpy(&got, out + i * c.bytes, c.bytes);
          ASSERT_EQ(got, c.expected[(i * 3 + width) % 4]) << "width " << width << " pixel " << i;
        }
        for (uint32_t b = 0; b < c.bytes; ++b) {
          ASSERT_EQ(out[width * c.bytes + b], 0xAB);
          ASSERT_EQ(*(out - 1 - b), 0xAB);
        }
      }
    }
  }
}

TEST(PixelLayout, TheDefaultLayoutIsTheFrameItself) {
  const pw::PixelLayout layout;
  uint32_t out[4] = {};
  layout.convertRow(kSource, 4, reinterpret_cast<uint8_t*>(out));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], kSource[i]);
}

TEST(PixelLayout, RefusesMasksThatAreNotSuchALayout) {
  struct Refused {
    const char* why;
    uint32_t bytes, red, green, blue, alpha;
  };
  const Refused refused[] = {
      // clang-format off
      {"10 bits a channel",      4, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
      {"red and green overlap",  4, 0x00FF0000, 0x00FFFF00, 0x000000FF, 0},
      {"alpha overlaps blue",    4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x000001FF},
      {"a broken run",           4, 0x00F0F000, 0x00000F00, 0x000000FF, 0},
      {"no blue",                4, 0x00FF0000, 0x0000FF00, 0, 0},
      {"red beyond 16 bits",     2, 0x00FF0000, 0x000007E0, 0x0000001F, 0},
      {"three bytes a pixel",    3, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
      {"one byte a pixel",       1, 0x000000E0, 0x0000001C, 0x00000003, 0},
      // clang-format on
  };
  for (const Refused& r : refused) {
    EXPECT_FALSE(pw::PixelLayout::fromMasks(r.bytes, r.red, r.green, r.blue, r.alpha).has_value())
        << r.why;
  }
}

}  // namespace
