/*
 * Provides GDI-style font and glyph calls on top of FreeType. CreateFontIndirectW maps a face name
 * to a font file, sizes a face and fills TEXTMETRICW, and registers the Font in a live set that
 * every handle is checked against. SelectObject puts a font into a DeviceContext and counts how
 * many contexts hold it; DeleteObject frees the font only when that count is zero. Glyph calls
 * render through the selected font and cache each character's metrics, ABC widths and 17-level
 * grey bitmap with 4-byte-aligned rows.
 */
#include "platform/glyph/Gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace gdi {

namespace {

// One rendered glyph in the layout GetGlyphOutlineW hands out.
struct Glyph {
  // Set only after a successful load; a failed character stays cached with ok false.
  bool ok = false;
  GLYPHMETRICS metrics{};
  ABC abc{};
  std::vector<uint8_t> bitmap;  // pitch x black box height bytes; empty for a blank glyph
};

// Initialised once on first use; null from then on if FreeType failed to start.
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return lib;
}

// Rounds half up for non-negative values. For example, 880 units at em 16 with 1000 units per em
// gives (14080 + 500) / 1000 = 14.
int32_t scaled(int64_t units, int64_t em, int64_t unitsPerEm) {
  return static_cast<int32_t>((units * em + unitsPerEm / 2) / unitsPerEm);
}

// The 8-bit coverage FreeType gives, brought to GDI's 17 grey levels with rounding.
uint8_t greyLevel(uint8_t coverage) { return static_cast<uint8_t>((coverage * 16u + 127u) / 255u); }

}  // namespace

struct Font {
  FT_Face face = nullptr;
  TEXTMETRICW metrics{};
  std::map<uint32_t, Glyph> glyphs;
  // A font is deleted only when this is zero; DeleteDC and SelectObject lower it.
  uint32_t selections = 0;  // contexts that hold the font

  ~Font() {
    if (face != nullptr) FT_Done_Face(face);
  }

  // The map entry is created before loading, so a character that fails to load is remembered and
  // not loaded again.
  const Glyph& glyph(uint32_t character) {
    auto found = glyphs.find(character);
    if (found != glyphs.end()) return found->second;
    Glyph& g = glyphs[character];
    if (FT_Load_Char(face, character, FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) return g;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // The advance is 26.6 fixed point, rounded to whole pixels. For example, 1024 becomes (1024 +
    // 32) >> 6 = 16.
    const int32_t advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    g.metrics.gmCellIncX = static_cast<int16_t>(advance);
    g.metrics.gmCellIncY = 0;
    // An empty or non-grey bitmap becomes a 1x1 box at the origin with no bitmap bytes, so its
    // size query returns 0.
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) {
      g.metrics.gmBlackBoxX = 1;
      g.metrics.gmBlackBoxY = 1;
      g.metrics.gmptGlyphOrigin = {0, 0};
    } else {
      g.metrics.gmBlackBoxX = bm.width;
      g.metrics.gmBlackBoxY = bm.rows;
      g.metrics.gmptGlyphOrigin = {slot->bitmap_left, slot->bitmap_top};
      // Rows are padded to a multiple of 4 bytes (width 13 gives pitch 16), and the padding stays
      // 0.
      const uint32_t pitch = (bm.width + 3u) & ~3u;
      g.bitmap.assign(static_cast<size_t>(pitch) * bm.rows, 0);
      for (uint32_t y = 0; y < bm.rows; ++y) {
        const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        for (uint32_t x = 0; x < bm.width; ++x) g.bitmap[y * pitch + x] = greyLevel(src[x]);
      }
    }
    g.abc.abcA = g.metrics.gmptGlyphOrigin.x;
    g.abc.abcB = g.metrics.gmBlackBoxX;
    // C takes up whatever is left, so A + B + C always equals the rounded advance.
    g.abc.abcC = advance - g.abc.abcA - static_cast<int32_t>(g.abc.abcB);
    g.ok = true;
    return g;
  }
};

struct DeviceContext {
  Font* font = nullptr;
};

namespace {

// Every font handle that is still live; handles not in this set are rejected.
std::set<const Font*>& liveFonts() {
  static std::set<const Font*> fonts;
  return fonts;
}

// A deleted or unknown handle gives null, so callers can refuse it without dereferencing it.
Font* fontOf(HGDIOBJ object) {
  Font* f = static_cast<Font*>(object);
  return liveFonts().count(f) != 0 ? f : nullptr;
}

bool fileExists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

bool isGothicFace(const std::u16string& face) {
  static const char16_t* const kGothic[] = {u"ＭＳ ゴシック", u"ＭＳ Ｐゴシック", u"MS Gothic",
                                            u"MS PGothic", u"IPAGothic"};
  for (const char16_t* name : kGothic) {
    if (face == name) return true;
  }
  return face.find(u"ゴシック") != std::u16string::npos;
}

// The first TrueType or OpenType file under a folder, in path order, so every run on a
// machine picks the same one.
std::string firstFontUnder(const std::string& folder) {
  std::error_code error;
  std::vector<std::string> found;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string ext = it->path().extension().string();
    if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.front();
}

}  // namespace

// The choice, including an empty path when no font exists, is remembered per face. The returned
// pointer stays valid because map entries are never erased.
const char* FontFileForFace(const char16_t* faceName) {
  static std::map<std::u16string, std::string> chosen;
  const std::u16string face = faceName != nullptr ? faceName : u"";
  auto found = chosen.find(face);
  if (found != chosen.end()) return found->second.c_str();
  std::vector<std::string> candidates = {
      "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
      "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
      "/usr/share/fonts/truetype/ipafont/ipag.ttf",
  };
  // Faces that are not gothic try DejaVu Sans first and fall back to the gothic files.
  if (!isGothicFace(face)) {
    candidates.insert(candidates.begin(), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  }
  std::string path;
  for (const std::string& c : candidates) {
    if (fileExists(c)) {
      path = c;
      break;
    }
  }
  if (path.empty()) path = firstFontUnder("/usr/share/fonts");
  return chosen.emplace(face, path).first->second.c_str();
}

HDC CreateCompatibleDC(HDC reference) {
  // Only a context with no reference is made.
  if (reference != nullptr) return nullptr;
  return new DeviceContext;
}

bool DeleteDC(HDC dc) {
  if (dc == nullptr) return false;
  // Releases this context's hold on its font so the font can then be deleted.
  if (dc->font != nullptr) --dc->font->selections;
  delete dc;
  return true;
}

HFONT CreateFontIndirectW(const LOGFONTW* logfont) {
  FT_Library lib = library();
  if (logfont == nullptr || lib == nullptr || logfont->lfHeight == 0) return nullptr;
  char16_t face[33] = {};
  std::memcpy(face, logfont->lfFaceName, sizeof logfont->lfFaceName);
  const char* file = FontFileForFace(face);
  if (file == nullptr || file[0] == 0) return nullptr;
  // Held in a unique_ptr so every early return frees the face through ~Font.
  auto font = std::make_unique<Font>();
  if (FT_New_Face(lib, file, 0, &font->face) != 0) {
    // Cleared so ~Font does not pass a face that was never opened to FT_Done_Face.
    font->face = nullptr;
    return nullptr;
  }
  FT_Face f = font->face;
  const int64_t upem = f->units_per_EM != 0 ? f->units_per_EM : 1000;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  int64_t ascentUnits = f->ascender;
  int64_t descentUnits = -f->descender;
  // The OS/2 Windows ascent and descent take priority when their sum is nonzero; otherwise the
  // face's own ascender and descender are used.
  if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent != 0) {
    ascentUnits = os2->usWinAscent;
    descentUnits = os2->usWinDescent;
  }
  // A negative height is the em size; a positive one the whole cell (ascent + descent).
  int64_t em = -static_cast<int64_t>(logfont->lfHeight);
  if (logfont->lfHeight > 0) {
    // The cell height is turned into an em size with rounding. For example, height 16 with 2048
    // units per em and 2400 cell units gives (32768 + 1200) / 2400 = 14.
    em = (static_cast<int64_t>(logfont->lfHeight) * upem + (ascentUnits + descentUnits) / 2) /
         std::max<int64_t>(1, ascentUnits + descentUnits);
  }
  // Em sizes above 4096 pixels are refused, as is any size FreeType rejects.
  if (em <= 0 || em > 4096 || FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(em)) != 0) {
    return nullptr;
  }
  TEXTMETRICW& tm = font->metrics;
  tm.tmAscent = scaled(ascentUnits, em, upem);
  tm.tmDescent = scaled(descentUnits, em, upem);
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // Internal leading is the part of the cell above the em, never below 0.
  tm.tmInternalLeading = std::max<int32_t>(0, tm.tmHeight - static_cast<int32_t>(em));
  const int64_t lineUnits = f->height;  // ascender - descender + line gap
  tm.tmExternalLeading =
      std::max<int32_t>(0, scaled(lineUnits - (ascentUnits + descentUnits), em, upem));
  // Without an OS/2 table, the average width is taken as half the em.
  tm.tmAveCharWidth =
      os2 != nullptr ? scaled(os2->xAvgCharWidth, em, upem) : static_cast<int32_t>(em / 2);
  tm.tmMaxCharWidth = scaled(f->max_advance_width, em, upem);
  tm.tmWeight = logfont->lfWeight != 0 ? logfont->lfWeight : FW_NORMAL;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmPitchAndFamily = logfont->lfPitchAndFamily;
  tm.tmCharSet = logfont->lfCharSet;
  // Ownership passes to the live set until DeleteObject.
  Font* made = font.release();
  liveFonts().insert(made);
  return made;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Font* font = fontOf(object);
  // An unknown font or a null context leaves the context unchanged.
  if (dc == nullptr || font == nullptr) return nullptr;
  Font* previous = dc->font;
  if (previous != nullptr) --previous->selections;
  dc->font = font;
  ++font->selections;
  // Returns the font that was selected before, or null when none was.
  return previous;
}

bool DeleteObject(HGDIOBJ object) {
  Font* font = fontOf(object);
  // Refused while any context holds the font; after erasure, a second delete of the same handle
  // returns false.
  if (font == nullptr || font->selections != 0) return false;
  liveFonts().erase(font);
  delete font;
  return true;
}

bool GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  if (dc == nullptr || dc->font == nullptr || metrics == nullptr) return false;
  *metrics = dc->font->metrics;
  return true;
}

uint32_t GetGlyphOutlineW(HDC dc, uint32_t character, uint32_t format, GLYPHMETRICS* metrics,
                          uint32_t bufferSize, void* buffer, const MAT2* matrix) {
  // Only the grey 4 format with the identity matrix is served; any scaling or rotation is refused.
  if (dc == nullptr || dc->font == nullptr || metrics == nullptr || matrix == nullptr ||
      format != GGO_GRAY4_BITMAP || std::memcmp(matrix, &kIdentityMat2, sizeof(MAT2)) != 0) {
    return kGdiError;
  }
  const Glyph& g = dc->font->glyph(character);
  if (!g.ok) return kGdiError;
  *metrics = g.metrics;
  const uint32_t size = static_cast<uint32_t>(g.bitmap.size());
  // A null buffer or a size of 0 asks only for the size; a blank glyph reports 0.
  if (buffer == nullptr || bufferSize == 0) return size;
  if (bufferSize < size) return kGdiError;
  std::memcpy(buffer, g.bitmap.data(), size);
  return size;
}

bool GetCharABCWidthsW(HDC dc, uint32_t first, uint32_t last, ABC* abc) {
  // The abc array must hold last - first + 1 entries.
  if (dc == nullptr || dc->font == nullptr || abc == nullptr || last < first) return false;
  for (uint32_t c = first; c <= last; ++c) {
    const Glyph& g = dc->font->glyph(c);
    // Stops at the first glyph that fails, leaving the entries before it already written.
    if (!g.ok) return false;
    abc[c - first] = g.abc;
  }
  return true;
}

}  // namespace gdi
