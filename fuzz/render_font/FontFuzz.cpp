// Loads the game's font ("sys/font.ttf") from arbitrary bytes through the sprite layer's font
// set-up, then creates fonts of a few pixel sizes and renders glyphs as text surfaces ask for
// them. Level-0 reports return here (as under a hook that does not end the game), so a font
// that cannot be opened leaves the layer without glyphs. The sanitizers watch FreeType's
// reading of the file; the checks hold the layer to what its drawing relies on: a rendered
// glyph is coverage of 8 bits or packed strike pixels of 1, 2 or 4 bits, each row inside the
// pitch, whose edges are read here as the drawing reads them; a failed render leaves no glyph
// behind.
//
// Input: byte 0 the pixel size (1 to 64), bytes 1 and 2 a character (big-endian) rendered
// besides "A", "B", U+3042 and a space; the rest is the font file.

#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombLog.h"
#include "render/sprite2/Sprite2Internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void discard(int32_t, const char16_t*) {}
void keepGoing(int32_t) {}

void setup() {
  static const bool ready = [] {
    ombCoreInit();
    ombLogSetOutput(&discard);
    ombLogSetErrorHook(&keepGoing);
    return true;
  }();
  (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  setup();
  sprite2InitFromBytes(std::span<const uint8_t>(data + 3, size - 3));
  auto set = std::make_unique<sprite2::DeviceSet>();
  const uint32_t sizes[] = {1u + data[0] % 64, 16, 3};
  const char16_t characters[] = {u'A', u'B', u'\u3042', u' ', char16_t(data[1] << 8 | data[2])};
  uint64_t sum = 0;
  for (uint32_t pixelSize : sizes) {
    void* font = sprite2::fontCreate(set.get(), pixelSize, 0);
    if (font == nullptr) continue;
    const sprite2::Font* f = static_cast<const sprite2::Font*>(font);
    for (char16_t c : characters) {
      const int32_t result = sprite2::fontRender(font, c);
      if (result != 1) {
        require(f->glyph == nullptr && f->advance == 0);
        continue;
      }
      require(f->glyph != nullptr);
      const FT_Bitmap& bitmap = f->glyph->bitmap;
      if (bitmap.width == 0 || bitmap.rows == 0) continue;
      const uint32_t bits = sprite2::coverageBits(bitmap);
      require(bits != 0);
      // The first and last pixel of every row and every pixel of the first and last rows: the
      // edges a read past the buffer would cross, without the cost of a whole giant glyph.
      const auto at = [&](unsigned x, unsigned y) {
        return sprite2::coverageAt(bitmap.buffer + size_t(y) * unsigned(bitmap.pitch), x, bits);
      };
      for (unsigned y = 0; y < bitmap.rows; ++y) sum += at(0, y) + at(bitmap.width - 1, y);
      for (unsigned x = 0; x < bitmap.width; ++x) sum += at(x, 0) + at(x, bitmap.rows - 1);
      uint32_t advance = 0, lineHeight = 0;
      sprite2::fontMetrics(&advance, &lineHeight, font);
    }
    sprite2::fontDestroy(font);
  }
  require(set->fonts.empty());
  sprite2Term();
  return sum == UINT64_MAX;  // keeps the reads
}
