// The system, its images and renderers, rects and the chain of non-empty levels.

#include "render/L3DRenderer.h"
#include "render/device/L3DDevice.h"
#include "render/sprite1/sprite1.h"
#include "script/ScriptHandle.h"

#include <cstddef>
#include <new>

namespace sprite1 {

namespace {

// The number of rects per chunk of a renderer's pool; it goes to ombMempoolInit together with
// OMB_MEMPOOL_GROW.
constexpr uint32_t kRectsPerChunk = 64;

// Casts the first entry of an intrusive list to its record type. Each list was initialised with
// the offset of that type's link. The destroy loops below stop when this returns null on an empty
// list.
template <class T>
T* firstOf(OMB_LIST* list) {
  return static_cast<T*>(ombListGetFirst(list));
}

// Drops the script's handle from the table and zeroes the field, so a script still holding the
// number is refused. A field of 0 means no handle was ever asked for.
void retire(int32_t& handle) {
  scriptHandles().remove(handle);
  handle = 0;
}

}  // namespace

// Sets owned so that systemDestroy does its work once. Each list is given the offset of its
// record's link. The work buffers hold kWorkVertices (128) vertices and kWorkIndices (256)
// indices.
void systemCreate(System* system, const SystemConfig& config) {
  system->owned = true;
  system->config = config;
  ombListInit(&system->images, offsetof(Image, link));
  ombListInit(&system->fonts, offsetof(Font, link));
  ombListInit(&system->renderers, offsetof(Renderer, link));
  system->vertices = std::make_unique<L3D_RENDERER_VERTEX[]>(kWorkVertices);
  system->indices = std::make_unique<uint16_t[]>(kWorkIndices);
  system->blend = 0;
}

// Returns at once for a system that is not owned, so a second call does nothing.
void systemDestroy(System* system) {
  if (!system->owned) return;
  // Each destroy call unlinks its record, so taking the first entry until the list is empty frees
  // every one. Renderers go first: their rects point at images and hold texture references.
  system->vertices.reset();
  system->indices.reset();
  while (Renderer* r = firstOf<Renderer>(&system->renderers)) rendererDestroy(r);
  while (Font* f = firstOf<Font>(&system->fonts)) fontDestroy(f);
  while (Image* i = firstOf<Image>(&system->images)) imageDestroy(i);
  system->owned = false;
}

// Images.

void imageInit(Image* image, System* system, dbtl::rcptr<L3DTexture> texture, uint8_t dynamic) {
  image->owner = system;
  image->texture = std::move(texture);
  image->dynamic = dynamic;
  if (image->texture) {
    // Dynamic images are measured in texels, while file images are scaled by resourceScale. For
    // example, a 64 x 32 file texture with resourceScale 2 gives a logical size of 128 x 64. An
    // image without a texture is 1 x 1.
    const uint32_t scale = dynamic != 0 ? 1 : system->config.resourceScale;
    image->width = static_cast<int32_t>(image->texture->width * scale);
    image->height = static_cast<int32_t>(image->texture->height * scale);
  } else {
    image->width = image->height = 1;
  }
  ombListAppend(&system->images, &image->link);
}

Image* imageLoad(const char16_t* directory, System* system, const char16_t* name) {
  dbtl::rcptr<L3DTexture> texture;
  // Without a loader, or when it finds nothing, the image is still made and appended, with no
  // texture and a size of 1 x 1.
  if (system->config.loader != nullptr) {
    texture = system->config.loader->LoadTexture(directory, name);
  }
  Image* image = new Image;
  imageInit(image, system, std::move(texture), 0);
  return image;
}

Image* imageCreateDynamic(System* system, int32_t width, int32_t height) {
  L3DDevice& device = *system->config.renderer->GetDevice();
  Image* image = new Image;
  // A size a script got wrong (0 or negative) makes an image without a texture instead of a
  // texture of some four billion pixels.
  dbtl::rcptr<L3DTexture> texture;
  if (width > 0 && height > 0) {
    texture = device.CreateTexture("", static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }
  imageInit(image, system, std::move(texture), 1);
  return image;
}

// Retires the handle before unlinking from the owner's list and deleting.
void imageDestroy(Image* image) {
  retire(image->handle);
  ombListRemove(&image->owner->images, &image->link);
  delete image;
}

dbtl::rcptr<L3DTexture> imageGetTexture(const Image* image) { return image->texture; }

// Fonts.

Font* fontHandleCreate(System* system, int32_t size) {
  const L3DDevice& device = *system->config.renderer->GetDevice();
  Font* font = new Font;
  font->owner = system;
  // Every alpha texture kind except 5 asks for eight-bit coverage in the top byte; kind 5 takes
  // the top nibble.
  font->context = fontCreate(size, device.GetAlphaTextureKind() != 5);
  ombListAppend(&system->fonts, &font->link);
  return font;
}

void fontDestroy(Font* font) {
  retire(font->handle);
  fontContextDestroy(font->context);
  ombListRemove(&font->owner->fonts, &font->link);
  delete font;
}

// Renderers.

void rendererInit(Renderer* renderer, System* system, int32_t width, int32_t height,
                  int32_t levelCount) {
  renderer->owner = system;
  renderer->width = width;
  renderer->height = height;
  // A renderer always has a level 0, where every new rect starts.
  renderer->levelCount = levelCount > 0 ? levelCount : 1;
  renderer->levels = new Level[static_cast<size_t>(renderer->levelCount)];
  for (int32_t i = 0; i < renderer->levelCount; ++i) {
    ombListInit(&renderer->levels[i].rects, offsetof(Rect, levelLink));
  }
  // -1 means no level holds a rect yet; rectSetLevel sets the first non-empty level as rects
  // arrive.
  renderer->first = -1;
  const float w = static_cast<float>(system->config.screenWidth);
  const float h = static_cast<float>(system->config.screenHeight);
  // hx and hy are half the renderer's share of the configured screen. For example, a renderer 640
  // wide on a 1280-wide screen gives hx = 0.25.
  renderer->hx = static_cast<float>(width) / w * 0.5f;
  renderer->hy = static_cast<float>(height) / h * 0.5f;
  ombMempoolInit(&renderer->pool, kRectsPerChunk, sizeof(Rect), OMB_MEMPOOL_GROW);
  ombListAppend(&system->renderers, &renderer->link);
}

Renderer* rendererCreate(System* system, int32_t width, int32_t height, int32_t levelCount) {
  Renderer* renderer = new Renderer;
  rendererInit(renderer, system, width, height, levelCount);
  return renderer;
}

void rendererDestroy(Renderer* renderer) {
  retire(renderer->handle);
  // Each rectFree unlinks its rect. When a level's last rect leaves, first moves to the next
  // non-empty level, and it reaches -1 once every rect is freed. Only then is the pool
  // uninitialised.
  while (renderer->first >= 0) {
    rectFree(firstOf<Rect>(&renderer->levels[renderer->first].rects));
  }
  ombMempoolUninit(&renderer->pool);
  ombListRemove(&renderer->owner->renderers, &renderer->link);
  delete[] renderer->levels;
  delete renderer;
}

// Rects.

void rectInit(Rect* rect, Renderer* renderer, Image* image) {
  rect->owner = renderer;
  rect->image = image;
  // With a null image the rect has no texture and a 1 x 1 image size.
  rect->texture = image != nullptr ? image->texture : dbtl::rcptr<L3DTexture>();
  rect->imageWidth = image != nullptr ? image->width : 1;
  rect->imageHeight = image != nullptr ? image->height : 1;
  // -1 marks the rect as on no level, so the unlink inside rectSetLevel does nothing. owner must
  // already be set, because rectSetLevel reads the renderer's levels.
  rect->level = -1;
  rectSetLevel(rect, 0);
  for (L3D_RENDERER_VERTEX& v : rect->vertices) {
    v = L3D_RENDERER_VERTEX{};
    v.colour = 0xFFFFFFFFu;
  }
  // A new rect is enabled and has both dirty flags set, so its draw and map data are built on its
  // first draw.
  rect->flags = SPRITE1_RECT_ENABLE | SPRITE1_RECT_DIRTY_DRAW | SPRITE1_RECT_DIRTY_MAP;
  rect->pivotX = rect->pivotY = 0;
  rect->drawX = rect->drawY = rect->drawWidth = rect->drawHeight = 0;
  rect->rotation = 0.0f;
  rect->mapX = rect->mapY = rect->mapWidth = rect->mapHeight = 0;
  rect->blend = 0;
  rect->handle = 0;
}

Rect* rectCreate(Renderer* renderer, Image* image) {
  void* block = ombMempoolAllocateBlock(&renderer->pool);
  // Callers must check for null; the exhaustion is only reported.
  if (block == nullptr) {
    ombMempoolReportExhausted();
    return nullptr;
  }
  // The raw pool block is constructed as a Rect in place. rectFree runs the destructor explicitly
  // before handing the block back.
  Rect* rect = new (block) Rect;
  rectInit(rect, renderer, image);
  return rect;
}

void rectFree(Rect* rect) {
  retire(rect->handle);
  rectUnlinkLevel(rect);
  // The owner is read before the destructor ends the rect's lifetime; the pool release still needs
  // it.
  Renderer* renderer = rect->owner;
  rect->~Rect();
  ombMempoolReleaseBlock(&renderer->pool, rect);
}

// Does nothing for a rect on no level.
void rectUnlinkLevel(Rect* rect) {
  if (rect->level < 0) return;
  Renderer* r = rect->owner;
  Level& level = r->levels[rect->level];
  // The count is read before the removal, so 1 means this rect is the level's last. The level is
  // then spliced out of the chain. For example, with the chain 0 -> 3 -> 5, the last rect leaving
  // level 3 sets levels[0].next = 5 and levels[5].previous = 0.
  if (level.rects.count == 1) {
    if (level.previous >= 0) {
      r->levels[level.previous].next = level.next;
    } else {
      // With no predecessor the level was the head, so first moves to its successor, or to -1.
      r->first = level.next;
    }
    if (level.next >= 0) r->levels[level.next].previous = level.previous;
    level.previous = level.next = -1;
  }
  ombListRemove(&level.rects, &rect->levelLink);
  rect->level = -1;
}

void rectSetLevel(Rect* rect, int32_t index) {
  // The old level is unlinked first, so the neighbour search below already sees it emptied. This
  // also holds when the rect re-enters the same level.
  rectUnlinkLevel(rect);
  Renderer* r = rect->owner;
  // Clamping example: with levelCount 4, an index of 9 becomes 3 and an index of -2 becomes 0.
  if (index < 0) index = 0;
  if (index >= r->levelCount) index = r->levelCount - 1;
  rect->level = index;
  Level& level = r->levels[index];
  // A level that is empty before this append joins the chain after the nearest non-empty level
  // below it. For example, with the chain 1 -> 6 and level 4 taking its first rect: level 4's
  // previous is 1 and its next is 6, levels[1].next becomes 4, and levels[6].previous becomes 4.
  if (level.rects.count == 0) {
    int32_t below = index - 1;
    while (below >= 0 && r->levels[below].rects.count == 0) --below;
    if (below >= 0) {
      level.previous = below;
      level.next = r->levels[below].next;
      r->levels[below].next = index;
      if (level.next >= 0) r->levels[level.next].previous = index;
    } else {
      // No non-empty level lies below, so this one becomes the head, and its next is the nearest
      // non-empty level above it.
      level.previous = -1;
      r->first = index;
      int32_t above = index + 1;
      while (above < r->levelCount && r->levels[above].rects.count == 0) ++above;
      level.next = above < r->levelCount ? above : -1;
      if (level.next >= 0) r->levels[level.next].previous = index;
    }
  }
  ombListAppend(&level.rects, &rect->levelLink);
}

// Clamps to the range 0..1 and rounds to nearest. For example, 0.5 gives 127.5 + 0.5 = 128.
uint8_t colorFloatToByte(float value) {
  if (value <= 0.0f) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

void rectSetColor(Rect* rect, float r, float g, float b) {
  // The colour is packed as ARGB, and each vertex keeps its alpha byte. For example, (1, 0.5, 0)
  // sets the low 24 bits to 0xFF8000.
  const uint32_t rgb = uint32_t{colorFloatToByte(r)} << 16 | uint32_t{colorFloatToByte(g)} << 8 |
                       colorFloatToByte(b);
  for (L3D_RENDERER_VERTEX& v : rect->vertices) v.colour = (v.colour & 0xFF000000u) | rgb;
}

void rectSetAlpha(Rect* rect, float a) {
  // Replaces only the top byte, keeping each vertex's RGB.
  const uint32_t alpha = uint32_t{colorFloatToByte(a)} << 24;
  for (L3D_RENDERER_VERTEX& v : rect->vertices) v.colour = (v.colour & 0x00FFFFFFu) | alpha;
}

}  // namespace sprite1
