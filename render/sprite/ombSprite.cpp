/*
 * Holds the sprite module's shared state and the lifetimes of device sets, images, renderers and
 * rects. One lazily built Module keeps the list of live device sets and the object pools.
 * ombSpriteInit sets them up once and registers ombSpriteUninit to run at exit, and creating a
 * device set calls it first. Destruction runs downward and ignores reference counts: a set takes
 * its renderers, font entries and images; a renderer takes its sprites, rects and text formats.
 * Images and rects carry two counts each, and their release functions destroy only when both reach
 * zero.
 */
#include "render/sprite/ombSprite.h"

#include "foundation/omb/ombLog.h"
#include "foundation/omb/text/ombChar.h"
#include "render/sprite/ombSpritePools.h"
#include "render/sprite/ombSpriteText.h"
#include "script/ScriptHandle.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// State shared by every device set; initialised keeps setup and teardown from running twice.
struct Module {
  bool initialised = false;
  OMB_LIST sets;
  OmbSpritePools pools;
};

// A function-local static, so it is built on the first call from any file rather than in
// static-initialisation order.
Module& module() {
  static Module m;
  return m;
}

// Unit x, y and z rows; value-initialisation leaves the translation row at zero.
OmbSpriteMatrix identity() {
  OmbSpriteMatrix m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
  return m;
}

}  // namespace

OmbSpritePools& ombSpritePools() { return module().pools; }

void ombSpriteInit() {
  Module& m = module();
  if (m.initialised) {
    return;
  }
  // The offset lets the list turn a link back into the OmbSpriteDeviceSet that contains it.
  ombListInit(&m.sets, offsetof(OmbSpriteDeviceSet, link));
  OmbSpritePools& p = m.pools;
  // Each pool serves one struct type, and objects must be returned to the pool of their own type.
  ombMempoolInit(&p.images, 128, sizeof(OmbSpriteImage), OMB_MEMPOOL_GROW);
  ombMempoolInit(&p.renderers, 4, sizeof(OmbSpriteRenderer), OMB_MEMPOOL_GROW);
  ombMempoolInit(&p.sprites, 512, sizeof(OmbSprite), OMB_MEMPOOL_GROW);
  ombMempoolInit(&p.rects, 256, sizeof(OmbSpriteRect), OMB_MEMPOOL_GROW);
  ombMempoolInit(&p.fonts, 8, sizeof(OmbSpriteFontEntry), OMB_MEMPOOL_GROW);
  ombMempoolInit(&p.chunks, 16, sizeof(OmbSpriteTextChunk), OMB_MEMPOOL_GROW);
  ombMempoolInit(&p.formats, 32, sizeof(OmbSpriteTextFormat), OMB_MEMPOOL_GROW);
  ombMempoolInit(&p.texts, 8, sizeof(OmbSpriteText), OMB_MEMPOOL_GROW);
  m.initialised = true;
  // The handle table must outlive the module's shut-down, which retires handles.
  scriptHandles();
  // A failed registration is only logged; the module stays initialised, and nothing else tears it
  // down.
  if (std::atexit(&ombSpriteUninit) != 0) {
    ombLogPuts(OMB_LOG_ERROR, u"Error: Can't initialized.");
  }
}

void ombSpriteUninit() {
  Module& m = module();
  if (!m.initialised) {
    return;
  }
  // Each destroyed set unlinks itself from m.sets, so taking the head each time empties the list.
  while (m.sets.count != 0) {
    ombSpriteDestroyDeviceSet(ombSpriteOf<OmbSpriteDeviceSet>(&m.sets, m.sets.head.next));
  }
  // The pools are released only after every set and everything it owned have been returned to
  // them.
  OmbSpritePools& p = m.pools;
  for (OMB_MEMPOOL* pool :
       {&p.images, &p.renderers, &p.sprites, &p.rects, &p.fonts, &p.chunks, &p.formats, &p.texts}) {
    ombMempoolUninit(pool);
  }
  // Cleared so that a later ombSpriteInit builds the module again.
  m.initialised = false;
}

OmbSpriteDeviceSet* ombSpriteCreateDeviceSet(const OmbSpriteDeviceOps* ops) {
  ombSpriteInit();
  // The operation table is copied by value, so the caller's table need not outlive this call.
  OmbSpriteDeviceSet* set = new OmbSpriteDeviceSet{};
  set->ops = *ops;
  ombListInit(&set->images, offsetof(OmbSpriteImage, link));
  ombListInit(&set->fonts, offsetof(OmbSpriteFontEntry, link));
  ombListInit(&set->renderers, offsetof(OmbSpriteRenderer, link));
  set->cache.reserve(256);
  ombListAppend(&module().sets, &set->link);
  return set;
}

void ombSpriteDestroyDeviceSet(OmbSpriteDeviceSet* set) {
  // Renderers go first because their rects hold rectRefs on the set's images. The images left
  // afterwards are destroyed whatever their counts are.
  while (set->renderers.count != 0) {
    ombSpriteDestroyRenderer(
        ombSpriteOf<OmbSpriteRenderer>(&set->renderers, set->renderers.head.next));
  }
  ombSpriteDestroyFontEntries(set);
  while (set->images.count != 0) {
    ombSpriteDestroyImage(ombSpriteOf<OmbSpriteImage>(&set->images, set->images.head.next));
  }
  ombSpriteUnlink(&module().sets, &set->link);
  delete set;
}

void ombSpriteUpdate(OmbSpriteDeviceSet* set) {
  // Renderers are visited in creation order, because sets append them.
  for (OMB_LIST_LINK* l = set->renderers.head.next; l != &set->renderers.head; l = l->next) {
    ombSpriteUpdateRenderer(ombSpriteOf<OmbSpriteRenderer>(&set->renderers, l));
  }
}

void ombSpriteDraw(OmbSpriteDeviceSet* set) {
  for (OMB_LIST_LINK* l = set->renderers.head.next; l != &set->renderers.head; l = l->next) {
    ombSpriteDrawRenderer(ombSpriteOf<OmbSpriteRenderer>(&set->renderers, l));
  }
}

OmbSpriteImage* ombSpriteLoadImage(const char16_t* path, OmbSpriteDeviceSet* set) {
  std::u16string key;
  // The key is folded with ombCharToLower and cut to 127 units. So "Img/A.png" and "img/a.PNG"
  // share one image, and so do paths that differ only after unit 127. The full path is still
  // passed to loadImage.
  for (uint32_t i = 0; path[i] != 0 && i + 1 < OMB_SPRITE_PATH_UNITS; ++i) {
    key.push_back(ombCharToLower(path[i]));
  }
  const auto hit = set->cache.find(key);
  // A hit loads nothing and gives the script one more reference to the shared image.
  if (hit != set->cache.end()) {
    ++hit->second->scriptRefs;
    return hit->second;
  }
  void* surface = set->ops.loadImage(set->ops.context, 0, path);
  if (surface == nullptr) {
    return nullptr;
  }
  OmbSpriteImage* image = ombSpritePoolNew<OmbSpriteImage>(ombSpritePools().images);
  if (image == nullptr) {
    // The surface is returned to the device when no image record can hold it, so a failure leaves
    // nothing allocated.
    set->ops.destroySurface(surface);
    return nullptr;
  }
  // The key is kept with its terminator so that destruction can erase the matching cache entry.
  image->key = new char16_t[key.size() + 1];
  std::memcpy(image->key, key.c_str(), (key.size() + 1) * sizeof(char16_t));
  image->scriptRefs = 1;
  image->surface = surface;
  image->set = set;
  set->cache.emplace(key, image);
  ombListAppend(&set->images, &image->link);
  return image;
}

// Text images get no key, so they are never cached or shared between callers.
OmbSpriteImage* ombSpriteCreateTextImage(uint32_t width, uint32_t height, OmbSpriteDeviceSet* set) {
  void* surface = set->ops.createTextSurface(set->ops.context, width, height);
  if (surface == nullptr) {
    return nullptr;
  }
  OmbSpriteImage* image = ombSpritePoolNew<OmbSpriteImage>(ombSpritePools().images);
  if (image == nullptr) {
    set->ops.destroySurface(surface);
    return nullptr;
  }
  image->scriptRefs = 1;
  image->surface = surface;
  image->set = set;
  ombListAppend(&set->images, &image->link);
  return image;
}

// Destroys the image whatever its counts are. Removing the cache entry means a later load of the
// same path reads the file again. Any script handle is retired.
void ombSpriteDestroyImage(OmbSpriteImage* image) {
  OmbSpriteDeviceSet* set = image->set;
  ombSpriteUnlink(&set->images, &image->link);
  set->ops.destroySurface(image->surface);
  if (image->key != nullptr) {
    set->cache.erase(std::u16string(image->key));
    delete[] image->key;
  }
  scriptHandles().remove(image->handle);
  ombSpritePoolDelete(ombSpritePools().images, image);
}

void ombSpriteReleaseImage(OmbSpriteImage* image) {
  // The zero check keeps a second release from wrapping the count. Example: scriptRefs 1 and
  // rectRefs 2 leaves the image alive after this call, and the last ombSpriteDestroyRect frees it.
  if (image->scriptRefs != 0 && --image->scriptRefs == 0 && image->rectRefs == 0) {
    ombSpriteDestroyImage(image);
  }
}

OmbSpriteRenderer* ombSpriteCreateRenderer(OmbSpriteDeviceSet* set, uint32_t width, uint32_t height,
                                           uint32_t levelCount) {
  uint32_t screenWidth = 0;
  uint32_t screenHeight = 0;
  set->ops.screenSize(&screenWidth, &screenHeight, set->ops.context);
  OmbSpriteRenderer* r = ombSpritePoolNew<OmbSpriteRenderer>(ombSpritePools().renderers);
  if (r == nullptr) {
    return nullptr;
  }
  // A width or height of 0 takes the screen's size.
  r->width = width == 0 ? screenWidth : width;
  r->height = height == 0 ? screenHeight : height;
  // 256 is 1.0 in the budget's 8.8 fixed point.
  r->budget = 256;
  // Renderer units are scaled up to screen pixels. Example: a 640-wide renderer on a 1280-wide
  // screen gets sx 2.
  const float sx = r->width == screenWidth
                       ? 1.0f
                       : static_cast<float>(screenWidth) / static_cast<float>(r->width);
  const float sy = r->height == screenHeight
                       ? 1.0f
                       : static_cast<float>(screenHeight) / static_cast<float>(r->height);
  // The four roots serve sprites with no reverse, REVERSE_X, REVERSE_Y and both. A mirrored root's
  // negated axis is shifted back by the renderer's width or height. Once scaled, root 1's
  // translation is (width × sx, 0), which is the screen's right edge.
  const float shifts[4][2] = {{0.0f, 0.0f},
                              {static_cast<float>(r->width), 0.0f},
                              {0.0f, static_cast<float>(r->height)},
                              {static_cast<float>(r->width), static_cast<float>(r->height)}};
  for (int i = 0; i < 4; ++i) {
    OmbSpriteDerived& root = r->roots[i];
    root.world = identity();
    root.world.m[3][0] = shifts[i][0];
    root.world.m[3][1] = shifts[i][1];
    // Times diag(sx, sy, 0) on the right: columns scaled, the z column gone.
    for (int row = 0; row < 4; ++row) {
      root.world.m[row][0] *= sx;
      root.world.m[row][1] *= sy;
      root.world.m[row][2] = 0.0f;
    }
    root.blend = 0;
    root.alphaTest = 0;
    root.threshold = 1.0f;
    root.scaling = 0;
    root.color[0] = root.color[1] = root.color[2] = root.color[3] = 1.0f;
    root.speed = 1.0f;
  }
  ombListInit(&r->formats, offsetof(OmbSpriteTextFormat, link));
  ombListInit(&r->rects, offsetof(OmbSpriteRect, link));
  ombListInit(&r->pendingTexts, offsetof(OmbSpriteRect, textLink));
  ombListInit(&r->shownRoots, offsetof(OmbSprite, siblingLink));
  ombListInit(&r->hiddenRoots, offsetof(OmbSprite, siblingLink));
  r->levelCount = levelCount;
  // At least one list is allocated even for levelCount 0, but only the first levelCount lists are
  // initialised and drawn.
  r->levels = new OMB_LIST[levelCount == 0 ? 1 : levelCount];
  for (uint32_t i = 0; i < levelCount; ++i) {
    ombListInit(&r->levels[i], offsetof(OmbSprite, levelLink));
  }
  r->set = set;
  ombListAppend(&set->renderers, &r->link);
  return r;
}

void ombSpriteDestroyRenderer(OmbSpriteRenderer* r) {
  for (OMB_LIST* roots : {&r->hiddenRoots, &r->shownRoots}) {
    while (roots->count != 0) {
      ombSpriteDestroy(ombSpriteOf<OmbSprite>(roots, roots->head.next));
    }
  }
  // Children released while their parents went have been destroyed with them; children still
  // held by the script became roots and fell into the loops above. Both loops run again in
  // case a shown root's child became a hidden root after the hidden loop had finished.
  while (r->hiddenRoots.count != 0 || r->shownRoots.count != 0) {
    OMB_LIST* roots = r->hiddenRoots.count != 0 ? &r->hiddenRoots : &r->shownRoots;
    ombSpriteDestroy(ombSpriteOf<OmbSprite>(roots, roots->head.next));
  }
  // Freed only after every sprite is gone, since sprites are linked into these lists through
  // levelLink.
  delete[] r->levels;
  r->levels = nullptr;
  // Rects go after the sprites that reference them. Each rect may take its image with it if no
  // script holds that image.
  while (r->rects.count != 0) {
    ombSpriteDestroyRect(ombSpriteOf<OmbSpriteRect>(&r->rects, r->rects.head.next));
  }
  // Text formats go last because pending texts of the rects can hold them.
  ombSpriteFreeTextFormats(r);
  ombSpriteUnlink(&r->set->renderers, &r->link);
  scriptHandles().remove(r->handle);
  ombSpritePoolDelete(ombSpritePools().renderers, r);
}

void ombSpriteSetRendererSpeed(OmbSpriteRenderer* r, float speed) {
  for (OmbSpriteDerived& root : r->roots) {
    // Each root's speed multiplies into the derived speed of every sprite below it during the
    // update walk.
    root.speed = speed;
  }
  // The budget is speed × 256, rounded and clamped to the uint32 range. Example: 0.5 gives 128,
  // 1.5 gives 384, and negative speeds give 0.
  const float scaled = std::round(speed * 256.0f);
  r->budget = scaled <= 0.0f            ? 0u
              : scaled >= 4294967295.0f ? 0xFFFFFFFFu
                                        : static_cast<uint32_t>(scaled);
}

OmbSpriteRect* ombSpriteCreateRect(OmbSpriteImage* image, OmbSpriteRenderer* renderer, uint32_t x,
                                   uint32_t y, uint32_t width, uint32_t height, int32_t originX,
                                   int32_t originY) {
  uint32_t w = 0;
  uint32_t h = 0;
  image->set->ops.surfaceSize(&w, &h, image->surface);
  // Clipped in 64 bits: a huge width must not wrap round to a small one.
  x = x < w ? x : w;
  if (static_cast<uint64_t>(x) + width > w) {
    width = w - x;
  }
  y = y < h ? y : h;
  if (static_cast<uint64_t>(y) + height > h) {
    height = h - y;
  }
  OmbSpriteRect* rect = ombSpritePoolNew<OmbSpriteRect>(ombSpritePools().rects);
  if (rect == nullptr) {
    return nullptr;
  }
  rect->scriptRefs = 1;
  rect->image = image;
  // The rect holds its image, so the image outlives the script's release until this rect is
  // destroyed.
  ++image->rectRefs;
  rect->x = x;
  rect->y = y;
  rect->width = width;
  rect->height = height;
  rect->originX = originX;
  rect->originY = originY;
  rect->renderer = renderer;
  ombListAppend(&renderer->rects, &rect->link);
  return rect;
}

void ombSpriteDestroyRect(OmbSpriteRect* rect) {
  // Any text still pending on the rect is cancelled before the rect leaves its renderer and
  // returns to the pool.
  ombSpriteCancelText(rect);
  ombSpriteUnlink(&rect->renderer->rects, &rect->link);
  OmbSpriteImage* image = rect->image;
  // Drops the rect's image reference. The image goes only if no script holds it either. spriteRefs
  // is not consulted here.
  if (image->rectRefs != 0 && --image->rectRefs == 0 && image->scriptRefs == 0) {
    ombSpriteDestroyImage(image);
  }
  scriptHandles().remove(rect->handle);
  ombSpritePoolDelete(ombSpritePools().rects, rect);
}

void ombSpriteReleaseRect(OmbSpriteRect* rect) {
  // Same two-count rule as for images: the rect survives while any sprite still shows it.
  if (rect->scriptRefs != 0 && --rect->scriptRefs == 0 && rect->spriteRefs == 0) {
    ombSpriteDestroyRect(rect);
  }
}
