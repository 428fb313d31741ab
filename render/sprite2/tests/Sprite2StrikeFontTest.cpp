// Glyphs of a font that carries an embedded 1-bit bitmap strike: the text surfaces take 8-bit
// coverage per pixel, so the glyphs must come from the outlines at every size, the strike's
// too.

#include "render/sprite2/tests/Sprite2Fixture.h"
#include "testsupport/render/StrikeFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

constexpr char kOutlineFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint8_t kStrikeSize = 16;

// The alpha of every pixel of a 32 x 32 text surface with the glyph drawn at (4, 4).
std::vector<uint8_t> drawnAlpha(OmbSpriteDeviceSet* set, OmbSpriteDeviceOps& ops, uint32_t fontSize,
                                char16_t character) {
  OmbSpriteRenderer* r = ombSpriteCreateRenderer(set, 0, 0, 1);
  OmbSpriteImage* image = ombSpriteCreateTextImage(32, 32, set);
  OmbSpriteTextFormatParams p{};
  p.fontSize = fontSize;
  p.gamma = 1.0f;
  OmbSpriteTextFormat* format = ombSpriteCreateTextFormat(r, p);
  std::vector<uint8_t> alpha;
  if (format == nullptr) return alpha;
  void* font = format->font->font;
  if (ops.renderGlyph(font, character) != 1) return alpha;
  const FT_Bitmap& bitmap = static_cast<sprite2::Font*>(font)->glyph->bitmap;
  EXPECT_EQ(bitmap.pixel_mode, FT_PIXEL_MODE_GRAY) << fontSize;
  EXPECT_EQ(ops.drawGlyph(image->surface, 4, 4, 28, 28, 1, 1, 1, font, format->gamma), 1);
  L3DTexture* t = static_cast<sprite2::Surface*>(image->surface)->texture.Get();
  int32_t pitch = 0;
  const uint8_t* bits = static_cast<const uint8_t*>(t->Lock(0, 0, 32, 32, pitch));
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) alpha.push_back(bits[size_t(y) * pitch + x * 4 + 3]);
  }
  t->texture->UnlockRect(0);
  return alpha;
}

class Sprite2StrikeFontTest : public Sprite2Test {
 protected:
  static void SetUpTestSuite() {
    outline = readFileBytes(kOutlineFont);
    ASSERT_FALSE(outline.empty()) << "run tools/setup.sh: " << kOutlineFont;
    strike = strikefont::withStrike(outline, kStrikeSize, 200);
    ASSERT_FALSE(strike.empty());
  }
  static void TearDownTestSuite() { sprite2Term(); }

  // The alphas drawn with one font loaded as the process font.
  std::vector<uint8_t> draw(const std::vector<uint8_t>& font, uint32_t size, char16_t c) {
    ombSpriteDestroyDeviceSet(set);
    sprite2DestroyDeviceSet(&ops);
    sprite2Term();
    sprite2InitFromBytes(font);
    sprite2CreateDeviceSet(&ops, sprite2::DeviceSetConfig{m_device.get(), kWidth, kHeight, 1});
    set = ombSpriteCreateDeviceSet(&ops);
    return drawnAlpha(set, ops, size, c);
  }

  static inline std::vector<uint8_t> outline, strike;
};

// The fixture itself: FreeType hands out the strike's 1-bit glyph at its size.
TEST_F(Sprite2StrikeFontTest, TheFixtureFontHasAOneBitStrike) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, strike.data(), FT_Long(strike.size()), 0, &face), 0);
  EXPECT_EQ(face->num_fixed_sizes, 1);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, kStrikeSize), 0);
  const FT_UInt index = FT_Get_Char_Index(face, 'A');
  ASSERT_GT(index, 0u);
  ASSERT_LE(index, 200u);
  ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_RENDER), 0);
  EXPECT_EQ(face->glyph->bitmap.pixel_mode, FT_PIXEL_MODE_MONO);
  EXPECT_EQ(face->glyph->bitmap.width, strikefont::kWidth);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// At the strike's size and beside it, the glyph drawn is the outline's, exactly as the same
// font without the strike draws it.
TEST_F(Sprite2StrikeFontTest, GlyphsComeFromTheOutlinesAtTheStrikeSize) {
  for (uint32_t size : {uint32_t(kStrikeSize), 20u}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> plain = draw(outline, size, u'A');
    ASSERT_EQ(plain.size(), 32u * 32u);
    // Anti-aliased edges: some pixels are partly covered.
    EXPECT_TRUE(
        std::any_of(plain.begin(), plain.end(), [](uint8_t a) { return a > 0 && a < 255; }));
    EXPECT_EQ(draw(strike, size, u'A'), plain);
  }
}

}  // namespace
