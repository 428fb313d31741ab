/*
 * Text drawing for sprite rects. A format bundles a cached device font of one pixel size, a gamma
 * table, a colour, a per-character wait and pen and margin settings. A text copies a UTF-16 string
 * into a list of fixed-size chunks and walks it one unit at a time. ombSpriteDrawText attaches a
 * text to a rect and queues the rect on its renderer's pendingTexts; ombSpriteAdvanceText draws
 * characters as its budget allows. ombSpriteCancelText, reached at the terminating zero or called
 * directly, frees the text and unqueues the rect. A format lives while it has script references
 * (scriptRefs) or texts using it (textRefs), and is freed when both reach zero.
 */
#include "render/sprite/ombSpriteText.h"

#include "render/sprite/ombSpritePools.h"
#include "script/ScriptHandle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Font entries are shared per pixel size across a device set: a linear search returns an existing
// entry, otherwise a device font is made and cached. If the entry record cannot be allocated, the
// device font is destroyed at once so it is not left without an owner.
OmbSpriteFontEntry* findOrCreateFont(OmbSpriteDeviceSet* set, uint32_t size) {
  for (OMB_LIST_LINK* l = set->fonts.head.next; l != &set->fonts.head; l = l->next) {
    OmbSpriteFontEntry* entry = ombSpriteOf<OmbSpriteFontEntry>(&set->fonts, l);
    if (entry->pixelSize == size) {
      return entry;
    }
  }
  void* font = set->ops.createFont(set->ops.context, size, 4);
  if (font == nullptr) {
    return nullptr;
  }
  OmbSpriteFontEntry* entry = ombSpritePoolNew<OmbSpriteFontEntry>(ombSpritePools().fonts);
  if (entry == nullptr) {
    set->ops.destroyFont(font);
    return nullptr;
  }
  entry->pixelSize = size;
  entry->font = font;
  ombListAppend(&set->fonts, &entry->link);
  return entry;
}

// Unlinks the format from its renderer, drops its script handle and destroys the record; the
// cached font entry it points at stays in the set.
void freeFormat(OmbSpriteTextFormat* format) {
  ombListRemove(&format->renderer->formats, &format->link);
  scriptHandles().remove(format->handle);
  ombSpritePoolDelete(ombSpritePools().formats, format);
}

char16_t currentUnit(const OmbSpriteText* text) { return text->chunk->units[text->index]; }

// Moves to the following chunk when the index reaches the chunk size; the walk relies on a zero
// unit being met before the last chunk is passed.
void nextUnit(OmbSpriteText* text) {
  if (++text->index == OMB_SPRITE_TEXT_CHUNK_UNITS) {
    text->index = 0;
    text->chunk = ombSpriteOf<OmbSpriteTextChunk>(&text->chunks, text->chunk->link.next);
  }
}

}  // namespace

OmbSpriteTextFormat* ombSpriteCreateTextFormat(OmbSpriteRenderer* renderer,
                                               const OmbSpriteTextFormatParams& params) {
  OmbSpriteFontEntry* font = findOrCreateFont(renderer->set, params.fontSize);
  if (font == nullptr) {
    return nullptr;
  }
  OmbSpriteTextFormat* f = ombSpritePoolNew<OmbSpriteTextFormat>(ombSpritePools().formats);
  if (f == nullptr) {
    return nullptr;
  }
  // The caller's reference; texts count theirs separately in textRefs through ombSpriteDrawText.
  f->scriptRefs = 1;
  f->clearFlags = params.clearFlags;
  f->font = font;
  // A gamma of zero or below falls back to 1, which makes the table the identity: i = 64 gives
  // 64.5, stored as 64. With gamma 2.2, i = 64 gives (64/255)^(1/2.2) * 255 + 0.5, about 136.5,
  // stored as 136.
  const double g = params.gamma > 0.0f ? params.gamma : 1.0;
  for (int i = 0; i < 256; ++i) {
    const double value = std::pow(i / 255.0, 1.0 / g) * 255.0 + 0.5;
    f->gamma[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
  }
  // The wait is kept in 32 bits; a delay beyond its range waits as long as it can.
  const uint64_t wait = static_cast<uint64_t>(params.speed) * 256u;
  // For example a speed of 20 gives a wait of 5120; the product is formed in 64 bits so the clamp
  // can see values past 32 bits.
  f->wait = wait > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(wait);
  f->color[0] = params.red;
  f->color[1] = params.green;
  f->color[2] = params.blue;
  f->color[3] = params.alpha;
  f->penX = params.penX;
  f->penY = params.penY;
  f->marginX = params.marginX;
  f->marginY = params.marginY;
  f->renderer = renderer;
  ombListAppend(&renderer->formats, &f->link);
  return f;
}

// Frees the format whatever its reference counts, unlike ombSpriteReleaseTextFormat.
void ombSpriteDestroyTextFormat(OmbSpriteTextFormat* format) { freeFormat(format); }

void ombSpriteReleaseTextFormat(OmbSpriteTextFormat* format) {
  // A count already at zero is not decremented; the format is freed only when the last script
  // reference goes and no text still uses it.
  if (format->scriptRefs != 0 && --format->scriptRefs == 0 && format->textRefs == 0) {
    freeFormat(format);
  }
}

void ombSpriteFreeTextFormats(OmbSpriteRenderer* renderer) {
  // freeFormat unlinks the head each time, so the loop ends when the list is empty.
  while (renderer->formats.count != 0) {
    freeFormat(ombSpriteOf<OmbSpriteTextFormat>(&renderer->formats, renderer->formats.head.next));
  }
}

void ombSpriteDestroyFontEntries(OmbSpriteDeviceSet* set) {
  while (set->fonts.count != 0) {
    OmbSpriteFontEntry* entry = ombSpriteOf<OmbSpriteFontEntry>(&set->fonts, set->fonts.head.next);
    ombListRemove(&set->fonts, &entry->link);
    // The device font is destroyed along with its entry; formats that point at the entry are not
    // touched here.
    set->ops.destroyFont(entry->font);
    ombSpritePoolDelete(ombSpritePools().fonts, entry);
  }
}

int32_t ombSpriteDrawText(OmbSpriteRect* rect, OmbSpriteTextFormat* format, const char16_t* text) {
  // Any text already on the rect is cancelled first, which also takes the rect off pendingTexts,
  // so the append at the end does not link it twice.
  ombSpriteCancelText(rect);
  if (format == nullptr) {
    // Every path returns 1, including a null format and an exhausted pool; in those cases the rect
    // is left without a text.
    return 1;
  }
  OmbSpriteText* t = ombSpritePoolNew<OmbSpriteText>(ombSpritePools().texts);
  if (t == nullptr) {
    return 1;
  }
  // The text's reference keeps the format alive even if the script releases it while the text is
  // pending.
  ++format->textRefs;
  t->format = format;
  ombListInit(&t->chunks, offsetof(OmbSpriteTextChunk, link));
  const char16_t empty[1] = {0};
  // A null string is drawn as the empty string: one chunk whose first unit is the zero.
  const char16_t* units = text != nullptr ? text : empty;
  std::size_t i = 0;
  // Copies units into chunks up to and including the terminating zero; a string that exactly fills
  // a chunk needs one more chunk holding only the zero.
  for (;;) {
    OmbSpriteTextChunk* chunk = ombSpritePoolNew<OmbSpriteTextChunk>(ombSpritePools().chunks);
    if (chunk == nullptr) {
      break;
    }
    ombListAppend(&t->chunks, &chunk->link);
    bool ended = false;
    for (uint32_t k = 0; k < OMB_SPRITE_TEXT_CHUNK_UNITS; ++k) {
      chunk->units[k] = units[i];
      if (units[i++] == 0) {
        ended = true;
        break;
      }
    }
    if (ended) {
      break;
    }
  }
  t->chunk = ombSpriteOf<OmbSpriteTextChunk>(&t->chunks, t->chunks.head.next);
  t->index = 0;
  t->clearFlags = format->clearFlags;
  // No wait before the first character, so the first advance with any budget draws it.
  t->wait = 0;
  t->penX = format->penX;
  t->penY = format->penY;
  rect->text = t;
  // Drawn extents restart from zero for the new text; ombSpriteAdvanceText grows them.
  rect->drawnWidth = 0;
  rect->drawnHeight = 0;
  ombListAppend(&rect->renderer->pendingTexts, &rect->textLink);
  return 1;
}

void ombSpriteCancelText(OmbSpriteRect* rect) {
  OmbSpriteText* t = rect->text;
  if (t == nullptr) {
    return;
  }
  OmbSpriteTextFormat* format = t->format;
  // Drops this text's reference; the format is freed here only if the script has already released
  // it.
  if (format->textRefs != 0 && --format->textRefs == 0 && format->scriptRefs == 0) {
    freeFormat(format);
  }
  while (t->chunks.count != 0) {
    OmbSpriteTextChunk* chunk = ombSpriteOf<OmbSpriteTextChunk>(&t->chunks, t->chunks.head.next);
    ombListRemove(&t->chunks, &chunk->link);
    ombSpritePoolDelete(ombSpritePools().chunks, chunk);
  }
  ombSpritePoolDelete(ombSpritePools().texts, t);
  rect->text = nullptr;
  ombListRemove(&rect->renderer->pendingTexts, &rect->textLink);
}

// t->wait is what must still be paid before the current character; each character pays it and then
// resets it to the format's wait. With a format wait of 512 and a budget of 1000 on a fresh text,
// the first character costs 0 and the second 512, leaving 488. The third then stops with 24 still
// owed, which the next call pays first.
void ombSpriteAdvanceText(OmbSpriteRect* rect, uint32_t budget) {
  OmbSpriteText* t = rect->text;
  if (t == nullptr) {
    return;
  }
  OmbSpriteTextFormat* f = t->format;
  const OmbSpriteDeviceOps& ops = rect->renderer->set->ops;
  void* surface = rect->image->surface;
  void* font = f->font->font;
  ops.beginEdit(surface);
  // The clear happens once per text because the flags are zeroed before the fill. With
  // OMB_SPRITE_CLEAR_ALONE that call does nothing but clear, leaving the budget unused.
  if (t->clearFlags != 0) {
    const uint32_t flags = t->clearFlags;
    t->clearFlags = 0;
    ops.fillSurface(surface, rect->x, rect->y, rect->width, rect->height, f->color[0], f->color[1],
                    f->color[2], f->color[3]);
    if (flags & OMB_SPRITE_CLEAR_ALONE) {
      ops.endEdit(surface);
      return;
    }
  }
  // Positions are computed in 64 bits: pens and margins come from scripts and may be far
  // outside the rect.
  const int64_t right = static_cast<int64_t>(rect->x) + rect->width;
  const int64_t bottom = static_cast<int64_t>(rect->y) + rect->height;
  for (;;) {
    const char16_t c = currentUnit(t);
    // The terminating zero finishes the text: cancelling frees it and sets rect->text to null,
    // which is what ends ombSpriteFlushText's loop.
    if (c == 0) {
      ops.endEdit(surface);
      ombSpriteCancelText(rect);
      return;
    }
    // Newlines and skipped characters pay the wait the same as drawn ones.
    if (budget < t->wait) {
      t->wait -= budget;
      ops.endEdit(surface);
      return;
    }
    budget -= t->wait;
    t->wait = f->wait;
    uint32_t advance = 0;
    uint32_t lineHeight = 0;
    // With line height 16 and marginY 2 from a starting penY of 0, drawnHeight becomes 16 and the
    // pen moves to penY 18 at the format's starting penX.
    if (c == u'\n') {
      ops.fontMetrics(&advance, &lineHeight, font);
      rect->drawnHeight =
          static_cast<uint32_t>(t->penY - f->penY + static_cast<int64_t>(lineHeight));
      t->penX = f->penX;
      t->penY += f->marginY + static_cast<int32_t>(lineHeight);
    } else {
      // left and top are clamped to the far edges, so a pen at or past the right or bottom edge
      // gives zero available space and the character is skipped.
      const int64_t left = std::min<int64_t>(rect->x + static_cast<int64_t>(t->penX), right);
      const int64_t top = std::min<int64_t>(rect->y + static_cast<int64_t>(t->penY), bottom);
      const int64_t availableWidth = right - left;
      const int64_t availableHeight = bottom - top;
      // A pen left of or above the rect has no place on the surface: the character is skipped.
      if (availableWidth != 0 && availableHeight != 0 && left >= 0 && top >= 0 && left >= rect->x &&
          top >= rect->y) {
        ops.renderGlyph(font, c);
        // The glyph box runs from the pen to the rect's right and bottom edges.
        ops.drawGlyph(surface, static_cast<uint32_t>(left), static_cast<uint32_t>(top),
                      static_cast<uint32_t>(availableWidth), static_cast<uint32_t>(availableHeight),
                      f->color[0], f->color[1], f->color[2], font, f->gamma);
        ops.fontMetrics(&advance, &lineHeight, font);
        // With advance 10 and marginX 2 from penX 0, the first character makes drawnWidth 10 and
        // moves the pen to 12; the second gives an extent of 22. A zero advance leaves pen and
        // extents where they were.
        if (advance != 0) {
          const int64_t extent = static_cast<int64_t>(t->penX) - f->penX + advance;
          rect->drawnWidth = std::max<uint32_t>(rect->drawnWidth, static_cast<uint32_t>(extent));
          rect->drawnHeight =
              static_cast<uint32_t>(t->penY - f->penY + static_cast<int64_t>(lineHeight));
          t->penX += f->marginX + static_cast<int32_t>(advance);
        }
      }
    }
    nextUnit(t);
  }
}

void ombSpriteFlushText(OmbSpriteRect* rect) {
  while (rect->text != nullptr) {
    // The largest budget may still not finish in one call, since the clear-alone case returns
    // early and each wait is subtracted from the budget, so the call repeats until the text is
    // gone.
    ombSpriteAdvanceText(rect, 0xFFFFFFFFu);
  }
}

void ombSpriteFlushAllTexts(OmbSpriteRenderer* renderer) {
  // Flushing a rect's text removes the rect from pendingTexts, so the head is a different rect
  // each time.
  while (renderer->pendingTexts.count != 0) {
    ombSpriteFlushText(
        ombSpriteOf<OmbSpriteRect>(&renderer->pendingTexts, renderer->pendingTexts.head.next));
  }
}
