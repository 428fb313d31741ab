// Glyphs whose outline reaches far beyond their font's size come from a damaged font: they are
// refused before they are rendered, instead of allocating a bitmap of up to gigabytes for one
// character.

#include "render/sprite2/Sprite2Internal.h"
#include "render/sprite2/tests/Sprite2Fixture.h"
#include "testsupport/render/StrikeFont.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The font with its units per em replaced: every outline grows by the old value / the new one.
std::vector<uint8_t> withUnitsPerEm(std::vector<uint8_t> font, uint16_t unitsPerEm) {
  const uint16_t count = strikefont::readU16(font, 4);
  for (uint16_t t = 0; t < count; ++t) {
    const size_t record = 12 + size_t(t) * 16;
    if (std::string(reinterpret_cast<const char*>(&font[record]), 4) != "head") continue;
    const size_t at = strikefont::readU32(font, record + 8) + 18;
    font[at] = uint8_t(unitsPerEm >> 8);
    font[at + 1] = uint8_t(unitsPerEm);
    return font;
  }
  ADD_FAILURE() << "no head table";
  return {};
}

class Sprite2GlyphExtentTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { sprite2Term(); }

  // The result of rendering the character at the size with the font as the process font.
  int32_t render(const std::vector<uint8_t>& font, uint32_t size, char16_t c) {
    sprite2Term();
    sprite2InitFromBytes(font);
    auto set = std::make_unique<sprite2::DeviceSet>();
    void* f = sprite2::fontCreate(set.get(), size, 0);
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return 0;
    const int32_t result = sprite2::fontRender(f, c);
    if (result == 1) {
      const FT_Bitmap& bitmap = static_cast<sprite2::Font*>(f)->glyph->bitmap;
      EXPECT_LE(bitmap.width, 8 * size + 8);
      EXPECT_LE(bitmap.rows, 8 * size + 8);
    } else {
      EXPECT_EQ(static_cast<sprite2::Font*>(f)->glyph, nullptr);
    }
    sprite2::fontDestroy(f);
    return result;
  }
};

TEST_F(Sprite2GlyphExtentTest, OutlinesFarBeyondTheSizeAreRefused) {
  const std::vector<uint8_t> font = readFileBytes(kTestFont);
  ASSERT_FALSE(font.empty()) << "run tools/setup.sh: " << kTestFont;
  const uint16_t unitsPerEm = 2048;  // the fixture font's own
  struct Case {
    uint16_t unitsPerEm;
    uint32_t size;
    int32_t result;
  };
  // 16 units per em make "A" about 90 ems tall; 512 make it four, which a glyph may reach.
  for (const Case& c : {Case{unitsPerEm, 16, 1}, Case{unitsPerEm, 200, 1}, Case{512, 16, 1},
                        Case{16, 16, int32_t(0x80000006u)}, Case{16, 1, int32_t(0x80000006u)}}) {
    SCOPED_TRACE(testing::Message() << c.unitsPerEm << " units, size " << c.size);
    EXPECT_EQ(render(withUnitsPerEm(font, c.unitsPerEm), c.size, u'A'), c.result);
  }
}

}  // namespace
