// Glyphs of a font that carries an embedded bitmap strike: at the strike's size the strike's
// packed pixels (1, 2 or 4 bits) become coverage, each row read at its pitch; at other sizes
// the outline is drawn.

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

  static inline std::vector<uint8_t> outline;
};

struct FaceAtSize {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FaceAtSize(const std::vector<uint8_t>& font, uint32_t size) {
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Memory_Face(library, font.data(), FT_Long(font.size()), 0, &face), 0);
    if (face != nullptr) {
      EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, size), 0);
    }
  }
  ~FaceAtSize() {
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

// At the strike's size the glyph is the strike's picture, each packed value v of a pixel drawn
// as the alpha v x 255 / (2^depth - 1) with the gamma 1.0 table; at another size the outline
// is drawn, exactly as by the same font without the strike.
TEST_F(Sprite2StrikeFontTest, StrikeGlyphsAreDrawnAsCoverageAtTheStrikeSize) {
  struct Case {
    uint8_t depth;
    FT_Pixel_Mode mode;   // how FreeType hands the strike out
    uint8_t edge, inner;  // the alphas of the box's edge and of the column inside it
  };
  const Case cases[] = {
      {1, FT_PIXEL_MODE_MONO, 255, 0},
      {2, FT_PIXEL_MODE_GRAY2, 255, 85},
      {4, FT_PIXEL_MODE_GRAY4, 255, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.depth));
    const std::vector<uint8_t> strike = strikefont::withStrike(outline, kStrikeSize, 200, c.depth);
    ASSERT_FALSE(strike.empty());

    // The fixture: FreeType loads the strike's bitmap with the flags the fonts use (rendered,
    // auto-hinted), and gives the size's ascender, by which the glyph is placed.
    int32_t ascender = 0;
    {
      FaceAtSize at(strike, kStrikeSize);
      ASSERT_NE(at.face, nullptr);
      EXPECT_EQ(at.face->num_fixed_sizes, 1);
      const FT_UInt index = FT_Get_Char_Index(at.face, 'A');
      ASSERT_GT(index, 0u);
      ASSERT_LE(index, 200u);
      ASSERT_EQ(FT_Load_Glyph(at.face, index, FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT), 0);
      EXPECT_EQ(at.face->glyph->bitmap.pixel_mode, c.mode);
      EXPECT_EQ(at.face->glyph->bitmap.width, strikefont::kWidth);
      ascender = int32_t(at.face->size->metrics.ascender >> 6);
    }

    // Drawn at (4, 4): the picture's top left corner at x 4 + bearing x, y 4 + ascender -
    // bearing y; pixels outside it keep the surface's 0.
    const int32_t left = 4 + strikefont::kBearingX;
    const int32_t top = 4 + ascender - strikefont::kBearingY;
    ASSERT_GE(top, 0);
    ASSERT_LE(top + strikefont::kHeight, 32);
    std::vector<uint8_t> expected(32 * 32, 0);
    for (int32_t y = 0; y < strikefont::kHeight; ++y) {
      for (int32_t x = 0; x < strikefont::kWidth; ++x) {
        const bool edge =
            x == 0 || y == 0 || x == strikefont::kWidth - 1 || y == strikefont::kHeight - 1;
        expected[size_t(top + y) * 32 + size_t(left + x)] = edge ? c.edge : x == 1 ? c.inner : 0;
      }
    }
    EXPECT_EQ(draw(strike, kStrikeSize, u'A'), expected);

    const std::vector<uint8_t> plain = draw(outline, 20, u'A');
    ASSERT_EQ(plain.size(), 32u * 32u);
    // Anti-aliased edges: some pixels are partly covered.
    EXPECT_TRUE(
        std::any_of(plain.begin(), plain.end(), [](uint8_t a) { return a > 0 && a < 255; }));
    EXPECT_EQ(draw(strike, 20, u'A'), plain);
  }
}

}  // namespace
