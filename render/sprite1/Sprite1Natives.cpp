// The natives: images, fonts and renderers already made, rect creation from a table of keys,
// and the rect's properties.

#include "render/sprite1/Sprite1Natives.h"

#include "foundation/math/Radians.h"
#include "script/ScriptAngle.h"
#include "script/ScriptNative.h"

namespace {

using namespace sprite1;

using ImageArg = ScriptHandleArg<Image, kSprite1ImageHandle>;
using FontArg = ScriptHandleArg<Font, kSprite1FontHandle>;
using RendererArg = ScriptHandleArg<Renderer, kSprite1RendererHandle>;
using RectArg = ScriptHandleArg<Rect, kSprite1RectHandle>;

// Builds a script table with width and height slots. posTable and posSizeTable build x and y slots
// the same way for the getters below.
ScriptObject sizeTable(HSQUIRRELVM vm, int32_t width, int32_t height) {
  ScriptObject t = ScriptObject::newTable(vm);
  t.setIntegerSlot(u"width", width);
  t.setIntegerSlot(u"height", height);
  return t;
}

ScriptObject posTable(HSQUIRRELVM vm, int32_t x, int32_t y) {
  ScriptObject t = ScriptObject::newTable(vm);
  t.setIntegerSlot(u"x", x);
  t.setIntegerSlot(u"y", y);
  return t;
}

ScriptObject posSizeTable(HSQUIRRELVM vm, int32_t x, int32_t y, int32_t w, int32_t h) {
  ScriptObject t = posTable(vm, x, y);
  t.setIntegerSlot(u"width", w);
  t.setIntegerSlot(u"height", h);
  return t;
}

// Setters only mark a rect, and rendererDraw recomputes its positions or texture coordinates the
// next time it draws an enabled rect.
void drawDirty(Rect* r) { r->flags |= SPRITE1_RECT_DIRTY_DRAW; }
void mapDirty(Rect* r) { r->flags |= SPRITE1_RECT_DIRTY_MAP; }

// Sets or clears only the given bits of flags and leaves the others untouched.
void setFlag(Rect* r, uint32_t flag, bool on) {
  r->flags = on ? (r->flags | flag) : (r->flags & ~flag);
}

// Images, fonts and renderers.
void spriteDestroyImage(ImageArg image) { imageDestroy(image); }
// Gives the image's stored size in pixels as a table.
ScriptObject spriteGetImageSize(HSQUIRRELVM vm, ImageArg image) {
  return sizeTable(vm, image->width, image->height);
}
// Writes text into the image's texture and returns the measured size. The height counts every
// line, so it can exceed the texture when the text has more lines than fit.
ScriptObject spriteDrawImageText(HSQUIRRELVM vm, ImageArg image, FontArg font,
                                 const char16_t* text) {
  const auto [w, h] = imageDrawText(image, font, text);
  return sizeTable(vm, w, h);
}
// Destroying a font, renderer or image forwards the handle's object to the matching destroy call.
void spriteDestroyFont(FontArg font) { fontDestroy(font); }
void spriteDestroyRenderer(RendererArg r) { rendererDestroy(r); }
// Gives the renderer's logical size, the area the orthographic projection spans.
ScriptObject spriteGetRendererSize(HSQUIRRELVM vm, RendererArg r) {
  return sizeTable(vm, r->width, r->height);
}

// Rect creation. A key counts when its value is not null; the "base" keys name rects.
bool present(const ScriptObject& t, const char16_t* key) {
  // A non-table argument makes every key absent, so all defaults stay in place.
  return t.getType() == OT_TABLE && t.hasSlot(key) && t.getSlot(key).getType() != OT_NULL;
}

// Reads key as a rect handle. An absent key gives null silently, and a non-integer value reports
// an invalid rect handle and gives null. Otherwise the result is whatever the handle table holds
// for that number under the rect type.
const Rect* baseRect(const ScriptObject& t, const char16_t* key) {
  if (!present(t, key)) return nullptr;
  const ScriptObject v = t.getSlot(key);
  if (v.getType() != OT_INTEGER) {
    ScriptHandleTable::reportInvalid(0, kSprite1RectHandle);
    return nullptr;
  }
  return static_cast<const Rect*>(scriptHandles().get(v.toInteger(), kSprite1RectHandle));
}

// Integer keys also accept floats, truncated toward zero: 2.7 gives 2 and -2.7 gives -2. Any other
// type falls back to value.
int32_t intKey(const ScriptObject& t, const char16_t* key, int32_t value) {
  if (!present(t, key)) return value;
  const ScriptObject v = t.getSlot(key);
  if (v.getType() == OT_INTEGER) return v.toInteger();
  if (v.getType() == OT_FLOAT) return static_cast<int32_t>(v.toFloat());
  return value;
}

// Float keys also accept integers; any other type falls back to value.
float floatKey(const ScriptObject& t, const char16_t* key, float value) {
  if (!present(t, key)) return value;
  const ScriptObject v = t.getSlot(key);
  if (v.getType() == OT_FLOAT) return v.toFloat();
  if (v.getType() == OT_INTEGER) return static_cast<float>(v.toInteger());
  return value;
}

// Collects the values for a new rect before the rect exists. widthGiven and heightGiven record
// whether a base or a key set the draw size; when neither did, the draw size follows the map size.
struct RectValues {
  int32_t level = 0;
  int32_t mapX = 0, mapY = 0, mapWidth = 0, mapHeight = 0;
  int32_t pivotX = 0, pivotY = 0;
  int32_t drawX = 0, drawY = 0, drawWidth = 0, drawHeight = 0;
  bool widthGiven = false, heightGiven = false;
  float rotation = 0.0f;
  int32_t blend = 0;

  void takeMap(const Rect* b) {
    mapX = b->mapX, mapY = b->mapY, mapWidth = b->mapWidth, mapHeight = b->mapHeight;
  }
  // Taking the draw side also takes the rotation and counts both sizes as given, so a later
  // mapWidth key does not resize the drawing.
  void takeDraw(const Rect* b) {
    drawX = b->drawX, drawY = b->drawY, drawWidth = b->drawWidth, drawHeight = b->drawHeight;
    widthGiven = heightGiven = true;
    rotation = b->rotation;
  }
};

// Creates a rect on renderer showing image. Values layer in order: defaults (map covers the whole
// image, level 0, blend 0), then everything from base, then each narrower base key, then the plain
// keys, so a plain key always wins. Returns the rect's handle, or 0 when rectCreate fails.
int32_t spriteCreateRect(RendererArg renderer, ImageArg image, ScriptObject t) {
  RectValues v;
  v.mapWidth = image->width;
  v.mapHeight = image->height;
  if (const Rect* b = baseRect(t, u"base")) {
    v.level = b->level;
    v.takeMap(b);
    v.pivotX = b->pivotX, v.pivotY = b->pivotY;
    v.takeDraw(b);
    v.blend = b->blend;
  }
  if (const Rect* b = baseRect(t, u"baseLevel")) v.level = b->level;
  if (const Rect* b = baseRect(t, u"baseMap")) v.takeMap(b);
  if (const Rect* b = baseRect(t, u"basePivot")) v.pivotX = b->pivotX, v.pivotY = b->pivotY;
  if (const Rect* b = baseRect(t, u"baseDraw")) v.takeDraw(b);
  if (const Rect* b = baseRect(t, u"baseBlend")) v.blend = b->blend;
  v.level = intKey(t, u"level", v.level);
  v.mapX = intKey(t, u"mapX", v.mapX);
  v.mapY = intKey(t, u"mapY", v.mapY);
  v.mapWidth = intKey(t, u"mapWidth", v.mapWidth);
  v.mapHeight = intKey(t, u"mapHeight", v.mapHeight);
  v.pivotX = intKey(t, u"pivotX", v.pivotX);
  v.pivotY = intKey(t, u"pivotY", v.pivotY);
  v.drawX = intKey(t, u"drawX", v.drawX);
  v.drawY = intKey(t, u"drawY", v.drawY);
  // A present drawWidth or drawHeight always counts as given. A value that is neither integer nor
  // float sets the size to 0.
  if (present(t, u"drawWidth")) v.drawWidth = intKey(t, u"drawWidth", 0), v.widthGiven = true;
  if (present(t, u"drawHeight")) v.drawHeight = intKey(t, u"drawHeight", 0), v.heightGiven = true;
  if (present(t, u"drawRotation")) {
    // Scripts give degrees and the rect stores radians, so 90 becomes about 1.5708.
    v.rotation = floatKey(t, u"drawRotation", 0.0f) * kDegreesToRadians;
  }
  v.blend = intKey(t, u"blend", v.blend);
  // With no draw size from a base or key, a map of 16 by 24 draws at 16 by 24; with a base it
  // keeps the base's draw size.
  if (!v.widthGiven) v.drawWidth = v.mapWidth;
  if (!v.heightGiven) v.drawHeight = v.mapHeight;

  Rect* rect = rectCreate(renderer, image);
  if (rect == nullptr) return 0;
  rectSetLevel(rect, v.level);
  // Both marks are set so the first rendererDraw builds all four vertices from the fields copied
  // below.
  rect->flags |= SPRITE1_RECT_DIRTY_DRAW | SPRITE1_RECT_DIRTY_MAP;
  rect->mapX = v.mapX, rect->mapY = v.mapY, rect->mapWidth = v.mapWidth;
  rect->mapHeight = v.mapHeight;
  rect->pivotX = v.pivotX, rect->pivotY = v.pivotY;
  rect->drawX = v.drawX, rect->drawY = v.drawY, rect->drawWidth = v.drawWidth;
  rect->drawHeight = v.drawHeight;
  rect->rotation = v.rotation;
  rect->blend = v.blend;
  return scriptHandleOf(kSprite1RectHandle, rect);
}

// A rect whose owner is null is not passed to rectFree.
void spriteDestroyRect(RectArg r) {
  if (r->owner != nullptr) rectFree(r);
}

int32_t spriteGetRectLevel(RectArg r) { return r->level; }
// Negative levels are stored as 0, so -3 becomes 0.
void spriteSetRectLevel(RectArg r, int32_t level) { rectSetLevel(r, level < 0 ? 0 : level); }
// A disabled rect stays in its level, but rendererDraw skips it.
void spriteSetRectEnable(RectArg r, bool on) { setFlag(r, SPRITE1_RECT_ENABLE, on); }

int32_t spriteGetRectPivotX(RectArg r) { return r->pivotX; }
int32_t spriteGetRectPivotY(RectArg r) { return r->pivotY; }
// The pivot offsets the corners from the draw position and is also the rotation centre, so
// positions are marked for rebuilding.
void spriteSetRectPivotX(RectArg r, int32_t v) { r->pivotX = v, drawDirty(r); }
void spriteSetRectPivotY(RectArg r, int32_t v) { r->pivotY = v, drawDirty(r); }
ScriptObject spriteGetRectPivotPos(HSQUIRRELVM vm, RectArg r) {
  return posTable(vm, r->pivotX, r->pivotY);
}
void spriteSetRectPivotPos(RectArg r, int32_t x, int32_t y) {
  r->pivotX = x, r->pivotY = y, drawDirty(r);
}

// Mirroring changes where the corners land on the renderer, so positions are rebuilt. The map
// reversal setters only swap texture coordinates.
void spriteSetRectDrawReverseX(RectArg r, bool on) {
  setFlag(r, SPRITE1_RECT_DRAW_REVERSE_X, on), drawDirty(r);
}
void spriteSetRectDrawReverseY(RectArg r, bool on) {
  setFlag(r, SPRITE1_RECT_DRAW_REVERSE_Y, on), drawDirty(r);
}
int32_t spriteGetRectDrawX(RectArg r) { return r->drawX; }
int32_t spriteGetRectDrawY(RectArg r) { return r->drawY; }
// The draw position is where the pivot lands on the renderer. For example, drawX 100 with pivotX
// 10 puts the left edge at 90.
void spriteSetRectDrawX(RectArg r, int32_t v) { r->drawX = v, drawDirty(r); }
void spriteSetRectDrawY(RectArg r, int32_t v) { r->drawY = v, drawDirty(r); }
ScriptObject spriteGetRectDrawPos(HSQUIRRELVM vm, RectArg r) {
  return posTable(vm, r->drawX, r->drawY);
}
void spriteSetRectDrawPos(RectArg r, int32_t x, int32_t y) {
  r->drawX = x, r->drawY = y, drawDirty(r);
}
int32_t spriteGetRectDrawWidth(RectArg r) { return r->drawWidth; }
int32_t spriteGetRectDrawHeight(RectArg r) { return r->drawHeight; }
// The draw size may differ from the map size, which stretches the mapped part to fit.
void spriteSetRectDrawWidth(RectArg r, int32_t v) { r->drawWidth = v, drawDirty(r); }
void spriteSetRectDrawHeight(RectArg r, int32_t v) { r->drawHeight = v, drawDirty(r); }
ScriptObject spriteGetRectDrawSize(HSQUIRRELVM vm, RectArg r) {
  return sizeTable(vm, r->drawWidth, r->drawHeight);
}
void spriteSetRectDrawSize(RectArg r, int32_t w, int32_t h) {
  r->drawWidth = w, r->drawHeight = h, drawDirty(r);
}
ScriptObject spriteGetRectDrawPosSize(HSQUIRRELVM vm, RectArg r) {
  return posSizeTable(vm, r->drawX, r->drawY, r->drawWidth, r->drawHeight);
}
void spriteSetRectDrawPosSize(RectArg r, int32_t x, int32_t y, int32_t w, int32_t h) {
  r->drawX = x, r->drawY = y, r->drawWidth = w, r->drawHeight = h, drawDirty(r);
}
// The getter converts the stored radians back to degrees, which can differ from the value set by
// float rounding.
float spriteGetRectDrawRotation(RectArg r) { return r->rotation * kRadiansToDegrees; }
void spriteSetRectDrawRotation(RectArg r, float degrees) {
  r->rotation = degrees * kDegreesToRadians, drawDirty(r);
}

// The map reversal setters mark only the texture coordinates, since corner positions do not
// change.
void spriteSetRectMapReverseX(RectArg r, bool on) {
  setFlag(r, SPRITE1_RECT_MAP_REVERSE_X, on), mapDirty(r);
}
void spriteSetRectMapReverseY(RectArg r, bool on) {
  setFlag(r, SPRITE1_RECT_MAP_REVERSE_Y, on), mapDirty(r);
}
int32_t spriteGetRectMapX(RectArg r) { return r->mapX; }
int32_t spriteGetRectMapY(RectArg r) { return r->mapY; }
// Map values are in image pixels and are divided by the image size only when the next draw
// rebuilds the coordinates.
void spriteSetRectMapX(RectArg r, int32_t v) { r->mapX = v, mapDirty(r); }
void spriteSetRectMapY(RectArg r, int32_t v) { r->mapY = v, mapDirty(r); }
ScriptObject spriteGetRectMapPos(HSQUIRRELVM vm, RectArg r) {
  return posTable(vm, r->mapX, r->mapY);
}
void spriteSetRectMapPos(RectArg r, int32_t x, int32_t y) { r->mapX = x, r->mapY = y, mapDirty(r); }
int32_t spriteGetRectMapWidth(RectArg r) { return r->mapWidth; }
int32_t spriteGetRectMapHeight(RectArg r) { return r->mapHeight; }
void spriteSetRectMapWidth(RectArg r, int32_t v) { r->mapWidth = v, mapDirty(r); }
void spriteSetRectMapHeight(RectArg r, int32_t v) { r->mapHeight = v, mapDirty(r); }
ScriptObject spriteGetRectMapSize(HSQUIRRELVM vm, RectArg r) {
  return sizeTable(vm, r->mapWidth, r->mapHeight);
}
void spriteSetRectMapSize(RectArg r, int32_t w, int32_t h) {
  r->mapWidth = w, r->mapHeight = h, mapDirty(r);
}
ScriptObject spriteGetRectMapPosSize(HSQUIRRELVM vm, RectArg r) {
  return posSizeTable(vm, r->mapX, r->mapY, r->mapWidth, r->mapHeight);
}
// Sets all four map values at once, so the coordinates are rebuilt a single time.
void spriteSetRectMapPosSize(RectArg r, int32_t x, int32_t y, int32_t w, int32_t h) {
  r->mapX = x, r->mapY = y, r->mapWidth = w, r->mapHeight = h, mapDirty(r);
}

// Colour and alpha go straight to rectSetColor and rectSetAlpha without either mark.
void spriteSetRectColor(RectArg r, float red, float green, float blue) {
  rectSetColor(r, red, green, blue);
}
void spriteSetRectAlpha(RectArg r, float a) { rectSetAlpha(r, a); }
int32_t spriteGetRectBlend(RectArg r) { return r->blend; }
// No mark is needed because rendererDraw reads blend on every call when it batches and sets the
// device state.
void spriteSetRectBlend(RectArg r, int32_t kind) { r->blend = kind; }

}  // namespace

// Turns objects made elsewhere into script handles of the matching type, so other code can pass
// existing images, fonts, renderers and rects to scripts.
int32_t sprite1ImageHandle(Image* image) { return scriptHandleOf(kSprite1ImageHandle, image); }
int32_t sprite1FontHandle(Font* font) { return scriptHandleOf(kSprite1FontHandle, font); }
int32_t sprite1RendererHandle(Renderer* renderer) {
  return scriptHandleOf(kSprite1RendererHandle, renderer);
}
int32_t sprite1RectHandle(Rect* rect) { return scriptHandleOf(kSprite1RectHandle, rect); }

// The table is built on the first call and lives for the rest of the program, so the returned span
// stays valid. Each entry pairs the name scripts call with its native.
std::span<const ScriptNativeEntry> sprite1Natives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"spriteDestroyImage", &spriteDestroyImage),
      scriptNative(u"spriteGetImageSize", &spriteGetImageSize),
      scriptNative(u"spriteDrawImageText", &spriteDrawImageText),
      scriptNative(u"spriteDestroyFont", &spriteDestroyFont),
      scriptNative(u"spriteDestroyRenderer", &spriteDestroyRenderer),
      scriptNative(u"spriteGetRendererSize", &spriteGetRendererSize),
      scriptNative(u"spriteCreateRect", &spriteCreateRect),
      scriptNative(u"spriteDestroyRect", &spriteDestroyRect),
      scriptNative(u"spriteGetRectLevel", &spriteGetRectLevel),
      scriptNative(u"spriteSetRectLevel", &spriteSetRectLevel),
      scriptNative(u"spriteSetRectEnable", &spriteSetRectEnable),
      scriptNative(u"spriteGetRectPivotX", &spriteGetRectPivotX),
      scriptNative(u"spriteGetRectPivotY", &spriteGetRectPivotY),
      scriptNative(u"spriteSetRectPivotX", &spriteSetRectPivotX),
      scriptNative(u"spriteSetRectPivotY", &spriteSetRectPivotY),
      scriptNative(u"spriteGetRectPivotPos", &spriteGetRectPivotPos),
      scriptNative(u"spriteSetRectPivotPos", &spriteSetRectPivotPos),
      scriptNative(u"spriteSetRectDrawReverseX", &spriteSetRectDrawReverseX),
      scriptNative(u"spriteSetRectDrawReverseY", &spriteSetRectDrawReverseY),
      scriptNative(u"spriteGetRectDrawX", &spriteGetRectDrawX),
      scriptNative(u"spriteGetRectDrawY", &spriteGetRectDrawY),
      scriptNative(u"spriteSetRectDrawX", &spriteSetRectDrawX),
      scriptNative(u"spriteSetRectDrawY", &spriteSetRectDrawY),
      scriptNative(u"spriteGetRectDrawPos", &spriteGetRectDrawPos),
      scriptNative(u"spriteSetRectDrawPos", &spriteSetRectDrawPos),
      scriptNative(u"spriteGetRectDrawWidth", &spriteGetRectDrawWidth),
      scriptNative(u"spriteGetRectDrawHeight", &spriteGetRectDrawHeight),
      scriptNative(u"spriteSetRectDrawWidth", &spriteSetRectDrawWidth),
      scriptNative(u"spriteSetRectDrawHeight", &spriteSetRectDrawHeight),
      scriptNative(u"spriteGetRectDrawSize", &spriteGetRectDrawSize),
      scriptNative(u"spriteSetRectDrawSize", &spriteSetRectDrawSize),
      scriptNative(u"spriteGetRectDrawPosSize", &spriteGetRectDrawPosSize),
      scriptNative(u"spriteSetRectDrawPosSize", &spriteSetRectDrawPosSize),
      scriptNative(u"spriteGetRectDrawRotation", &spriteGetRectDrawRotation),
      scriptNative(u"spriteSetRectDrawRotation", &spriteSetRectDrawRotation),
      scriptNative(u"spriteSetRectMapReverseX", &spriteSetRectMapReverseX),
      scriptNative(u"spriteSetRectMapReverseY", &spriteSetRectMapReverseY),
      scriptNative(u"spriteGetRectMapX", &spriteGetRectMapX),
      scriptNative(u"spriteGetRectMapY", &spriteGetRectMapY),
      scriptNative(u"spriteSetRectMapX", &spriteSetRectMapX),
      scriptNative(u"spriteSetRectMapY", &spriteSetRectMapY),
      scriptNative(u"spriteGetRectMapPos", &spriteGetRectMapPos),
      scriptNative(u"spriteSetRectMapPos", &spriteSetRectMapPos),
      scriptNative(u"spriteGetRectMapWidth", &spriteGetRectMapWidth),
      scriptNative(u"spriteGetRectMapHeight", &spriteGetRectMapHeight),
      scriptNative(u"spriteSetRectMapWidth", &spriteSetRectMapWidth),
      scriptNative(u"spriteSetRectMapHeight", &spriteSetRectMapHeight),
      scriptNative(u"spriteGetRectMapSize", &spriteGetRectMapSize),
      scriptNative(u"spriteSetRectMapSize", &spriteSetRectMapSize),
      scriptNative(u"spriteGetRectMapPosSize", &spriteGetRectMapPosSize),
      scriptNative(u"spriteSetRectMapPosSize", &spriteSetRectMapPosSize),
      scriptNative(u"spriteSetRectColor", &spriteSetRectColor),
      scriptNative(u"spriteSetRectAlpha", &spriteSetRectAlpha),
      scriptNative(u"spriteGetRectBlend", &spriteGetRectBlend),
      scriptNative(u"spriteSetRectBlend", &spriteSetRectBlend),
  };
  return natives;
}

// Adds every entry of sprite1Natives to the given script table.
void registerSprite1Api(const ScriptObject& table) { registerNatives(table, sprite1Natives()); }
