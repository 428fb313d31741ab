// The natives: object creation and release, texts, the sprite tree and sprite properties.

#include "render/sprite2/Sprite2Natives.h"

#include "foundation/math/Radians.h"
#include "foundation/omb/file/ombPath.h"
#include "foundation/omb/ombLog.h"
#include "render/sprite/ombSpriteText.h"
#include "script/ScriptContext.h"
#include "script/ScriptNative.h"

namespace {

using Image = ScriptHandleArg<OmbSpriteImage, kSpriteImageHandle>;
using Renderer = ScriptHandleArg<OmbSpriteRenderer, kSpriteRendererHandle>;
using Format = ScriptHandleArg<OmbSpriteTextFormat, kSpriteTextFormatHandle>;
using FormatOrNull = ScriptHandleOrNull<OmbSpriteTextFormat, kSpriteTextFormatHandle>;
using Rect = ScriptHandleArg<OmbSpriteRect, kSpriteRectHandle>;
using RectOrNull = ScriptHandleOrNull<OmbSpriteRect, kSpriteRectHandle>;
using Sprite = ScriptHandleArg<OmbSprite, kSpriteHandle>;
using SpriteOrNull = ScriptHandleOrNull<OmbSprite, kSpriteHandle>;

// Filled by registerSprite2Api. Called with a VM, it gives that VM's device set or null, and every
// native that creates an object checks for null before using it.
ScriptResolverSlot<OmbSpriteDeviceSet> deviceSet;

// The message is a format string with one %s, which receives the tag.
void failed(const char16_t* message, const char* tag) { ombLogPrintf(OMB_LOG_ERROR, message, tag); }

// Table values: absent keys keep the fallback; numbers convert either way.
bool has(const ScriptObject& t, const char16_t* key) {
  // A value that is not a table gives false here, so every helper below falls back to its default
  // when the script passes null or a number instead of a table.
  return t.getType() == OT_TABLE && t.hasSlot(key);
}

// A float is truncated toward zero by the cast, so 2.9 gives 2 and -2.9 gives -2. A string, bool
// or any other type gives the fallback, just as a missing key does.
int32_t intOr(const ScriptObject& t, const char16_t* key, int32_t fallback) {
  if (!has(t, key)) return fallback;
  const ScriptObject v = t.getSlot(key);
  if (v.getType() == OT_INTEGER) return v.toInteger();
  if (v.getType() == OT_FLOAT) return static_cast<int32_t>(v.toFloat());
  return fallback;
}

// The mirror of intOr: an integer is widened to float, and any non-number keeps the fallback.
float floatOr(const ScriptObject& t, const char16_t* key, float fallback) {
  if (!has(t, key)) return fallback;
  const ScriptObject v = t.getSlot(key);
  if (v.getType() == OT_FLOAT) return v.toFloat();
  if (v.getType() == OT_INTEGER) return static_cast<float>(v.toInteger());
  return fallback;
}

// Only a bool true is true.
bool boolOf(const ScriptObject& t, const char16_t* key) {
  // An integer 1 or a non-empty string counts as false; only a script bool holding true passes
  // both checks.
  return has(t, key) && t.getSlot(key).getType() == OT_BOOL && t.getBoolSlot(key);
}

template <class T>
T* objectOf(const ScriptObject& t, const char16_t* key, const ScriptHandleKind& kind) {
  // A missing key, a non-number or a handle of 0 gives null without a lookup. Any other value is
  // looked up in the handle table as the given kind.
  const int32_t h = intOr(t, key, 0);
  return h == 0 ? nullptr : static_cast<T*>(scriptHandles().get(h, kind));
}

// Builds the {width, height} table that the size getters return.
ScriptObject sizeTable(HSQUIRRELVM vm, uint32_t width, uint32_t height) {
  ScriptObject t = ScriptObject::newTable(vm);
  t.setIntegerSlot(u"width", static_cast<int32_t>(width));
  t.setIntegerSlot(u"height", static_cast<int32_t>(height));
  return t;
}

// Stores whatever objects it is given, so the same helper returns float pairs for position and
// scale and bool pairs for the reverse flags.
ScriptObject pairTable(HSQUIRRELVM vm, const ScriptObject& x, const ScriptObject& y) {
  ScriptObject t = ScriptObject::newTable(vm);
  t.setSlot(u"x", x.getObject());
  t.setSlot(u"y", y.getObject());
  return t;
}

// Each setter in this file that writes a sprite field directly ends with this call. Changes made
// through ombSpriteSet* calls are not marked here.
void dirty(OmbSprite* s) { s->flags |= OMB_SPRITE_DIRTY; }

// Images.
int32_t spriteImageLoad(HSQUIRRELVM vm, const char16_t* path) {
  // A relative path is resolved against the directory of the calling script's context. With no
  // context, null is passed as the base directory.
  const ScriptContext* context = scriptFindContext(vm);
  // Zeroed so that the buffer starts as an empty, terminated string of OMB_SPRITE_PATH_UNITS
  // units.
  char16_t resolved[OMB_SPRITE_PATH_UNITS] = {};
  ombPathResolve(resolved, context != nullptr ? context->dir : nullptr, OMB_SPRITE_PATH_UNITS,
                 path);
  OmbSpriteDeviceSet* set = deviceSet(vm);
  // With no device set the load is skipped and is treated as a failed load.
  OmbSpriteImage* image = set != nullptr ? ombSpriteLoadImage(resolved, set) : nullptr;
  // The log names the resolved path, not the one the script passed, so a wrong base directory
  // shows up in the message.
  if (image == nullptr) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] スプライトイメージの読み込みに失敗しました(%ls)",
                 "`anonymous-namespace'::spriteImageLoad", resolved);
  }
  // A failed load still reaches scriptHandleOf, with a null image.
  return scriptHandleOf(kSpriteImageHandle, image);
}

int32_t spriteImageCreateText(HSQUIRRELVM vm, int32_t width, int32_t height) {
  OmbSpriteDeviceSet* set = deviceSet(vm);
  // Zero and negative sizes are refused before the cast, so -1 never turns into 4294967295 pixels.
  OmbSpriteImage* image = set != nullptr && width > 0 && height > 0
                              ? ombSpriteCreateTextImage(static_cast<uint32_t>(width),
                                                         static_cast<uint32_t>(height), set)
                              : nullptr;
  if (image == nullptr) {
    failed(u"Error: [%s] テキストイメージの作成に失敗しました。",
           "`anonymous-namespace'::spriteImageCreateText");
  }
  return scriptHandleOf(kSpriteImageHandle, image);
}

// The Image parameter type turns the script's handle into the image before the call.
void spriteImageRelease(Image image) { ombSpriteReleaseImage(image); }

ScriptObject spriteImageGetSize(HSQUIRRELVM vm, Image image) {
  uint32_t w = 0, h = 0;
  // The size is asked of the device set's surface operation, not read from fields of the image.
  image->set->ops.surfaceSize(&w, &h, image->surface);
  return sizeTable(vm, w, h);
}

// Renderers.
int32_t spriteRendererCreate(HSQUIRRELVM vm, int32_t width, int32_t height, int32_t levels) {
  OmbSpriteDeviceSet* set = deviceSet(vm);
  // Unlike text images, a zero width, height or level count is let through here; only negative
  // values and a missing device set are refused.
  OmbSpriteRenderer* r =
      set != nullptr && width >= 0 && height >= 0 && levels >= 0
          ? ombSpriteCreateRenderer(set, static_cast<uint32_t>(width),
                                    static_cast<uint32_t>(height), static_cast<uint32_t>(levels))
          : nullptr;
  if (r == nullptr) {
    failed(u"Error: [%s] レンダラーの作成に失敗しました。",
           "`anonymous-namespace'::spriteRendererCreate");
  }
  return scriptHandleOf(kSpriteRendererHandle, r);
}

void spriteRendererDestroy(Renderer r) { ombSpriteDestroyRenderer(r); }
void spriteRendererSetSpeed(Renderer r, float speed) { ombSpriteSetRendererSpeed(r, speed); }
// True while at least one rect of this renderer still has text waiting.
bool spriteRendererIsAllTextExists(Renderer r) { return r->pendingTexts.count != 0; }

void spriteRendererCancelAllTexts(Renderer r) {
  // The loop ends only because each ombSpriteCancelText call takes its rect off pendingTexts. It
  // always cancels the first element after the list's head node, which ombListElement maps back to
  // its rect.
  while (r->pendingTexts.count != 0) {
    ombSpriteCancelText(
        static_cast<OmbSpriteRect*>(ombListElement(&r->pendingTexts, r->pendingTexts.head.next)));
  }
}

void spriteRendererFlushAllTexts(Renderer r) { ombSpriteFlushAllTexts(r); }

// Text formats and rects.
int32_t spriteRectTextFormatCreate(Renderer r, ScriptObject t) {
  // Keys that are absent or not numbers keep their defaults: gamma 1.5, white colour, and zero for
  // size, pen, margins, speed and flags.
  OmbSpriteTextFormatParams p{};
  // The script key "flag" fills clearFlags.
  p.clearFlags = static_cast<uint32_t>(intOr(t, u"flag", 0));
  p.fontSize = static_cast<uint32_t>(intOr(t, u"fontSize", 0));
  p.gamma = floatOr(t, u"fontGamma", 1.5f);
  const int32_t speed = intOr(t, u"speed", 0);
  // Negative speeds become 0, so -5 gives 0 and 3 stays 3.
  p.speed = speed > 0 ? static_cast<uint32_t>(speed) : 0u;
  p.red = floatOr(t, u"colorRed", 1.0f);
  p.green = floatOr(t, u"colorGreen", 1.0f);
  p.blue = floatOr(t, u"colorBlue", 1.0f);
  // The alpha is always 0 here; the table is not read for it.
  p.alpha = 0.0f;
  p.penX = intOr(t, u"drawX", 0);
  p.penY = intOr(t, u"drawY", 0);
  p.marginX = intOr(t, u"marginX", 0);
  p.marginY = intOr(t, u"marginY", 0);
  OmbSpriteTextFormat* f = ombSpriteCreateTextFormat(r, p);
  if (f == nullptr) {
    failed(u"Error: [%s] テキスト書式の作成に失敗しました",
           "`anonymous-namespace'::spriteRectTextFormatCreate");
  }
  return scriptHandleOf(kSpriteTextFormatHandle, f);
}

void spriteRectTextFormatRelease(Format f) { ombSpriteReleaseTextFormat(f); }

// Width and height default to the image's surface size, so a table with no keys, or no table at
// all, covers the whole image from (0, 0).
int32_t spriteRectCreate(Renderer r, Image image, ScriptObject t) {
  uint32_t w = 0, h = 0;
  image->set->ops.surfaceSize(&w, &h, image->surface);
  // Negative values clamp to 0: {width = -10} gives width 0, and a missing width gives the surface
  // width w. The origins are read signed and are not clamped.
  const auto unsignedOr = [&](const char16_t* key, uint32_t fallback) {
    const int32_t v = intOr(t, key, static_cast<int32_t>(fallback));
    return v < 0 ? 0u : static_cast<uint32_t>(v);
  };
  OmbSpriteRect* rect =
      image->set == r->set ? ombSpriteCreateRect(image, r, unsignedOr(u"x", 0), unsignedOr(u"y", 0),
                                                 unsignedOr(u"width", w), unsignedOr(u"height", h),
                                                 intOr(t, u"originX", 0), intOr(t, u"originY", 0))
                           : nullptr;
  if (rect == nullptr) {
    failed(u"Error: [%s] 矩形の作成に失敗しました", "`anonymous-namespace'::spriteRectCreate");
  }
  return scriptHandleOf(kSpriteRectHandle, rect);
}

void spriteRectRelease(Rect rect) { ombSpriteReleaseRect(rect); }

// A null format is passed on to ombSpriteDrawText as it is. A format from another renderer does
// not draw; it cancels any text the rect was already showing.
void spriteRectDrawText(Rect rect, FormatOrNull format, const char16_t* text) {
  if (format && format->renderer != rect->renderer) {
    ombSpriteCancelText(rect);  // a format of another renderer never reaches this rect
    return;
  }
  ombSpriteDrawText(rect, format, text);
}

// True while the rect still holds text.
bool spriteRectIsTextExist(Rect rect) { return rect->text != nullptr; }
void spriteRectCancelText(Rect rect) { ombSpriteCancelText(rect); }
void spriteRectFlushText(Rect rect) { ombSpriteFlushText(rect); }

ScriptObject spriteRectGetDrawedTextSize(HSQUIRRELVM vm, Rect rect) {
  // Reports the drawn extent that the rect records, not the rect's own size.
  return sizeTable(vm, rect->drawnWidth, rect->drawnHeight);
}

// Sprites.
void setTransformFrom(OmbSprite* s, const ScriptObject& array) {
  // Anything other than an array, including null, clears the sprite's transform.
  if (array.getType() != OT_ARRAY) {
    ombSpriteSetTransform(s, nullptr);
    return;
  }
  // Zeroed first, so any entries of the matrix outside the 3 by 4 block read below stay 0.
  OmbSpriteMatrix m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // The array holds 3 rows of 4 values, and entry r*4+c goes to m[c][r]. For example, index 6
      // (row 1, column 2) lands in m[2][1]. Entries that are missing or not floats read as 0.
      m.m[c][r] = array.getFloatSlotByIndex(r * 4 + c, 0.0f);
    }
  }
  ombSpriteSetTransform(s, &m);
}

// With everything false, only the rect, parent, level, visibility, blend, alpha test, colour,
// reverse flags and transform are copied. With everything true, position, scale, rotation, scaling
// and animation speed are copied as well. Rotations are copied as the radians stored in b, with no
// degree conversion.
void copyBase(OmbSprite* s, const OmbSprite* b, bool everything) {
  ombSpriteSetRect(s, b->rect);
  ombSpriteSetParent(s, b->parent);
  ombSpriteSetLevel(s, b->level);
  ombSpriteSetShow(s, (b->flags & OMB_SPRITE_SHOW) != 0);
  if (everything) {
    s->posX = b->posX;
    s->posY = b->posY;
    s->scaleX = b->scaleX;
    s->scaleY = b->scaleY;
    ombSpriteSetRotationX(s, b->rotationX);
    ombSpriteSetRotationY(s, b->rotationY);
    ombSpriteSetRotationZ(s, b->rotationZ);
    s->scaling = b->scaling;
    s->animationSpeed = b->animationSpeed;
  }
  s->blend = b->blend;
  s->alphaTest = b->alphaTest;
  s->threshold = b->threshold;
  for (int i = 0; i < 4; ++i) s->color[i] = b->color[i];
  ombSpriteSetReverse(s, (b->flags & OMB_SPRITE_REVERSE_X) != 0,
                      (b->flags & OMB_SPRITE_REVERSE_Y) != 0);
  // The transform is copied only if b has one; otherwise s loses its own.
  ombSpriteSetTransform(s, (b->flags & OMB_SPRITE_TRANSFORM) ? &b->transform : nullptr);
  ombSpriteSetRectReverse(s, (b->flags & OMB_SPRITE_RECT_REVERSE_X) != 0,
                          (b->flags & OMB_SPRITE_RECT_REVERSE_Y) != 0);
  dirty(s);
}

void applySpriteTable(OmbSprite* s, const ScriptObject& t) {
  // The whole-sprite bases come first, then the partial ones, then the single keys. So a later
  // source overrides an earlier one: baseBase overrides the shared fields taken from base, and an
  // explicit posX overrides basePos.
  if (const OmbSprite* b = objectOf<OmbSprite>(t, u"base", kSpriteHandle)) copyBase(s, b, true);
  if (const OmbSprite* b = objectOf<OmbSprite>(t, u"baseBase", kSpriteHandle))
    copyBase(s, b, false);
  if (const OmbSprite* b = objectOf<OmbSprite>(t, u"basePos", kSpriteHandle)) {
    s->posX = b->posX;
    s->posY = b->posY;
  }
  if (const OmbSprite* b = objectOf<OmbSprite>(t, u"baseScale", kSpriteHandle)) {
    s->scaleX = b->scaleX;
    s->scaleY = b->scaleY;
    s->scaling = b->scaling;
  }
  if (const OmbSprite* b = objectOf<OmbSprite>(t, u"baseRotation", kSpriteHandle)) {
    ombSpriteSetRotationX(s, b->rotationX);
    ombSpriteSetRotationY(s, b->rotationY);
    ombSpriteSetRotationZ(s, b->rotationZ);
  }
  if (const OmbSprite* b = objectOf<OmbSprite>(t, u"baseAnimation", kSpriteHandle)) {
    s->animationSpeed = b->animationSpeed;
  }
  // A rect key of 0 or a non-number resolves to null, which detaches the sprite's rect; an absent
  // key leaves the rect alone. The parentSprite key works the same way.
  if (has(t, u"rect")) ombSpriteSetRect(s, objectOf<OmbSpriteRect>(t, u"rect", kSpriteRectHandle));
  if (has(t, u"parentSprite")) {
    ombSpriteSetParent(s, objectOf<OmbSprite>(t, u"parentSprite", kSpriteHandle));
  }
  if (has(t, u"level")) ombSpriteSetLevel(s, static_cast<uint32_t>(intOr(t, u"level", 0)));
  if (has(t, u"show")) ombSpriteSetShow(s, boolOf(t, u"show"));
  // The current value is the fallback, so an absent or non-numeric key leaves the field unchanged.
  s->posX = floatOr(t, u"posX", s->posX);
  s->posY = floatOr(t, u"posY", s->posY);
  s->scaleX = floatOr(t, u"scaleX", s->scaleX);
  s->scaleY = floatOr(t, u"scaleY", s->scaleY);
  // Script rotations are in degrees and are stored in radians: 180 becomes about 3.14159.
  if (has(t, u"rotationX"))
    ombSpriteSetRotationX(s, floatOr(t, u"rotationX", 0) * kDegreesToRadians);
  if (has(t, u"rotationY"))
    ombSpriteSetRotationY(s, floatOr(t, u"rotationY", 0) * kDegreesToRadians);
  if (has(t, u"rotationZ"))
    ombSpriteSetRotationZ(s, floatOr(t, u"rotationZ", 0) * kDegreesToRadians);
  // The script keys are "alphatest" and "alphatestThreshold", in that casing.
  s->blend = intOr(t, u"blend", s->blend);
  s->alphaTest = intOr(t, u"alphatest", s->alphaTest);
  s->threshold = floatOr(t, u"alphatestThreshold", s->threshold);
  s->scaling = intOr(t, u"scaling", s->scaling);
  s->color[0] = floatOr(t, u"colorRed", s->color[0]);
  s->color[1] = floatOr(t, u"colorGreen", s->color[1]);
  s->color[2] = floatOr(t, u"colorBlue", s->color[2]);
  s->color[3] = floatOr(t, u"alpha", s->color[3]);
  // When only one axis is given, the other keeps its current flag. For example, {reverseX = true}
  // on a sprite already reversed in Y gives (true, true).
  if (has(t, u"reverseX") || has(t, u"reverseY")) {
    ombSpriteSetReverse(
        s, has(t, u"reverseX") ? boolOf(t, u"reverseX") : (s->flags & OMB_SPRITE_REVERSE_X) != 0,
        has(t, u"reverseY") ? boolOf(t, u"reverseY") : (s->flags & OMB_SPRITE_REVERSE_Y) != 0);
  }
  // A transform key holding null or any non-array clears the transform instead of leaving it.
  if (has(t, u"transform")) setTransformFrom(s, t.getSlot(u"transform"));
  if (has(t, u"rectReverseX") || has(t, u"rectReverseY")) {
    ombSpriteSetRectReverse(s,
                            has(t, u"rectReverseX") ? boolOf(t, u"rectReverseX")
                                                    : (s->flags & OMB_SPRITE_RECT_REVERSE_X) != 0,
                            has(t, u"rectReverseY") ? boolOf(t, u"rectReverseY")
                                                    : (s->flags & OMB_SPRITE_RECT_REVERSE_Y) != 0);
  }
  s->animationSpeed = floatOr(t, u"animationSpeed", s->animationSpeed);
  // A single mark after every field is written, including those set directly above.
  dirty(s);
}

int32_t spriteCreate(Renderer r, ScriptObject t) {
  // On failure this returns 0 directly and makes no handle.
  OmbSprite* s = ombSpriteCreate(r);
  if (s == nullptr) {
    failed(u"Error: [%s] スプライトの作成に失敗しました", "`anonymous-namespace'::spriteCreate");
    return 0;
  }
  // The handle is made before the table is applied. A non-table argument, such as null, creates a
  // sprite with its defaults.
  const int32_t handle = scriptHandleOf(kSpriteHandle, s);
  if (t.getType() == OT_TABLE) applySpriteTable(s, t);
  return handle;
}

void spriteRelease(Sprite s) { ombSpriteRelease(s); }
// Gives the handle of the sprite's current rect, which may be null when no rect is set.
int32_t spriteGetRect(Sprite s) { return scriptHandleOf(kSpriteRectHandle, s->rect); }
void spriteSetRect(Sprite s, RectOrNull rect) { ombSpriteSetRect(s, rect); }
int32_t spriteGetParent(Sprite s) { return scriptHandleOf(kSpriteHandle, s->parent); }
void spriteSetParent(Sprite s, SpriteOrNull parent) { ombSpriteSetParent(s, parent); }
int32_t spriteGetLevel(Sprite s) { return static_cast<int32_t>(s->level); }
void spriteSetLevel(Sprite s, int32_t level) {
  // A negative level is ignored without a message, and the old level stays.
  if (level >= 0) ombSpriteSetLevel(s, static_cast<uint32_t>(level));
}
bool spriteIsShow(Sprite s) { return (s->flags & OMB_SPRITE_SHOW) != 0; }
void spriteSetShow(Sprite s, bool show) { ombSpriteSetShow(s, show); }

float spriteGetPosX(Sprite s) { return s->posX; }
void spriteSetPosX(Sprite s, float v) {
  s->posX = v;
  dirty(s);
}
float spriteGetPosY(Sprite s) { return s->posY; }
void spriteSetPosY(Sprite s, float v) {
  s->posY = v;
  dirty(s);
}
ScriptObject spriteGetPos(HSQUIRRELVM vm, Sprite s) {
  return pairTable(vm, ScriptObject::newFloat(vm, s->posX), ScriptObject::newFloat(vm, s->posY));
}
void spriteSetPos(Sprite s, float x, float y) {
  s->posX = x;
  s->posY = y;
  dirty(s);
}
float spriteGetScaleX(Sprite s) { return s->scaleX; }
void spriteSetScaleX(Sprite s, float v) {
  s->scaleX = v;
  dirty(s);
}
float spriteGetScaleY(Sprite s) { return s->scaleY; }
void spriteSetScaleY(Sprite s, float v) {
  s->scaleY = v;
  dirty(s);
}
ScriptObject spriteGetScale(HSQUIRRELVM vm, Sprite s) {
  return pairTable(vm, ScriptObject::newFloat(vm, s->scaleX),
                   ScriptObject::newFloat(vm, s->scaleY));
}
void spriteSetScale(Sprite s, float x, float y) {
  s->scaleX = x;
  s->scaleY = y;
  dirty(s);
}
// Rotations are stored in radians and returned in degrees: a stored π/2 reads back as 90.
float spriteGetRotationX(Sprite s) { return s->rotationX * kRadiansToDegrees; }
void spriteSetRotationX(Sprite s, float d) { ombSpriteSetRotationX(s, d * kDegreesToRadians); }
float spriteGetRotationY(Sprite s) { return s->rotationY * kRadiansToDegrees; }
void spriteSetRotationY(Sprite s, float d) { ombSpriteSetRotationY(s, d * kDegreesToRadians); }
float spriteGetRotationZ(Sprite s) { return s->rotationZ * kRadiansToDegrees; }
void spriteSetRotationZ(Sprite s, float d) { ombSpriteSetRotationZ(s, d * kDegreesToRadians); }
int32_t spriteGetBlend(Sprite s) { return s->blend; }
void spriteSetBlend(Sprite s, int32_t v) {
  s->blend = v;
  dirty(s);
}
int32_t spriteGetAlphatest(Sprite s) { return s->alphaTest; }
float spriteGetAlphatestThreshold(Sprite s) { return s->threshold; }
// The mode and the threshold are always set together; there is no separate setter for the
// threshold.
void spriteSetAlphatest(Sprite s, int32_t mode, float threshold) {
  s->alphaTest = mode;
  s->threshold = threshold;
  dirty(s);
}
int32_t spriteGetScaling(Sprite s) { return s->scaling; }
void spriteSetScaling(Sprite s, int32_t v) {
  s->scaling = v;
  dirty(s);
}
float spriteGetColorRed(Sprite s) { return s->color[0]; }
void spriteSetColorRed(Sprite s, float v) {
  s->color[0] = v;
  dirty(s);
}
float spriteGetColorGreen(Sprite s) { return s->color[1]; }
void spriteSetColorGreen(Sprite s, float v) {
  s->color[1] = v;
  dirty(s);
}
float spriteGetColorBlue(Sprite s) { return s->color[2]; }
void spriteSetColorBlue(Sprite s, float v) {
  s->color[2] = v;
  dirty(s);
}
ScriptObject spriteGetColor(HSQUIRRELVM vm, Sprite s) {
  // Only the three colour channels are returned; alpha is read through spriteGetAlpha.
  ScriptObject t = ScriptObject::newTable(vm);
  t.setSlot(u"red", ScriptObject::newFloat(vm, s->color[0]).getObject());
  t.setSlot(u"green", ScriptObject::newFloat(vm, s->color[1]).getObject());
  t.setSlot(u"blue", ScriptObject::newFloat(vm, s->color[2]).getObject());
  return t;
}
void spriteSetColor(Sprite s, float r, float g, float b) {
  s->color[0] = r;
  s->color[1] = g;
  s->color[2] = b;
  dirty(s);
}
float spriteGetAlpha(Sprite s) { return s->color[3]; }
void spriteSetAlpha(Sprite s, float v) {
  s->color[3] = v;
  dirty(s);
}

bool flag(const OmbSprite* s, uint32_t f) { return (s->flags & f) != 0; }
bool spriteIsReverseX(Sprite s) { return flag(s, OMB_SPRITE_REVERSE_X); }
void spriteSetReverseX(Sprite s, bool v) {
  // Setting one axis rereads the other axis's current flag, so the two-axis ombSpriteSetReverse
  // call never changes it.
  ombSpriteSetReverse(s, v, flag(s, OMB_SPRITE_REVERSE_Y));
}
bool spriteIsReverseY(Sprite s) { return flag(s, OMB_SPRITE_REVERSE_Y); }
void spriteSetReverseY(Sprite s, bool v) {
  ombSpriteSetReverse(s, flag(s, OMB_SPRITE_REVERSE_X), v);
}
ScriptObject spriteIsReverse(HSQUIRRELVM vm, Sprite s) {
  return pairTable(vm, ScriptObject::newBool(vm, flag(s, OMB_SPRITE_REVERSE_X)),
                   ScriptObject::newBool(vm, flag(s, OMB_SPRITE_REVERSE_Y)));
}
void spriteSetReverse(Sprite s, bool x, bool y) { ombSpriteSetReverse(s, x, y); }

ScriptObject spriteGetTransform(HSQUIRRELVM vm, Sprite s) {
  // A sprite without a transform gives null, which setTransformFrom also takes as "no transform".
  if (!flag(s, OMB_SPRITE_TRANSFORM)) {
    return ScriptObject::newNull(vm);
  }
  ScriptObject a = ScriptObject::newArray(vm, 12);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Uses the same index-to-m[c][r] mapping as setTransformFrom, so the array returned can be
      // passed back unchanged.
      a.setSlotByIndex(r * 4 + c, ScriptObject::newFloat(vm, s->transform.m[c][r]).getObject());
    }
  }
  return a;
}
void spriteSetTransform(Sprite s, ScriptObject array) { setTransformFrom(s, array); }

bool spriteIsRectReverseX(Sprite s) { return flag(s, OMB_SPRITE_RECT_REVERSE_X); }
void spriteSetRectReverseX(Sprite s, bool v) {
  ombSpriteSetRectReverse(s, v, flag(s, OMB_SPRITE_RECT_REVERSE_Y));
}
bool spriteIsRectReverseY(Sprite s) { return flag(s, OMB_SPRITE_RECT_REVERSE_Y); }
void spriteSetRectReverseY(Sprite s, bool v) {
  ombSpriteSetRectReverse(s, flag(s, OMB_SPRITE_RECT_REVERSE_X), v);
}
ScriptObject spriteIsRectReverse(HSQUIRRELVM vm, Sprite s) {
  return pairTable(vm, ScriptObject::newBool(vm, flag(s, OMB_SPRITE_RECT_REVERSE_X)),
                   ScriptObject::newBool(vm, flag(s, OMB_SPRITE_RECT_REVERSE_Y)));
}
void spriteSetRectReverse(Sprite s, bool x, bool y) { ombSpriteSetRectReverse(s, x, y); }

}  // namespace

std::span<const ScriptNativeEntry> sprite2Natives() {
  // Built once on the first call. The span returned points into this static array, so it stays
  // valid for the rest of the program. The first field of each entry is the name that scripts
  // call.
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"spriteImageLoad", &spriteImageLoad),
      scriptNative(u"spriteImageCreateText", &spriteImageCreateText),
      scriptNative(u"spriteImageRelease", &spriteImageRelease),
      scriptNative(u"spriteImageGetSize", &spriteImageGetSize),
      scriptNative(u"spriteRendererCreate", &spriteRendererCreate),
      scriptNative(u"spriteRendererDestroy", &spriteRendererDestroy),
      scriptNative(u"spriteRendererSetSpeed", &spriteRendererSetSpeed),
      scriptNative(u"spriteRendererIsAllTextExists", &spriteRendererIsAllTextExists),
      scriptNative(u"spriteRendererCancelAllTexts", &spriteRendererCancelAllTexts),
      scriptNative(u"spriteRendererFlushAllTexts", &spriteRendererFlushAllTexts),
      scriptNative(u"spriteRectTextFormatCreate", &spriteRectTextFormatCreate),
      scriptNative(u"spriteRectTextFormatRelease", &spriteRectTextFormatRelease),
      scriptNative(u"spriteRectCreate", &spriteRectCreate),
      scriptNative(u"spriteRectRelease", &spriteRectRelease),
      scriptNative(u"spriteRectDrawText", &spriteRectDrawText),
      scriptNative(u"spriteRectIsTextExist", &spriteRectIsTextExist),
      scriptNative(u"spriteRectCancelText", &spriteRectCancelText),
      scriptNative(u"spriteRectFlushText", &spriteRectFlushText),
      scriptNative(u"spriteRectGetDrawedTextSize", &spriteRectGetDrawedTextSize),
      scriptNative(u"spriteCreate", &spriteCreate),
      scriptNative(u"spriteRelease", &spriteRelease),
      scriptNative(u"spriteGetRect", &spriteGetRect),
      scriptNative(u"spriteSetRect", &spriteSetRect),
      scriptNative(u"spriteGetParent", &spriteGetParent),
      scriptNative(u"spriteSetParent", &spriteSetParent),
      scriptNative(u"spriteGetLevel", &spriteGetLevel),
      scriptNative(u"spriteSetLevel", &spriteSetLevel),
      scriptNative(u"spriteIsShow", &spriteIsShow),
      scriptNative(u"spriteSetShow", &spriteSetShow),
      scriptNative(u"spriteGetPosX", &spriteGetPosX),
      scriptNative(u"spriteSetPosX", &spriteSetPosX),
      scriptNative(u"spriteGetPosY", &spriteGetPosY),
      scriptNative(u"spriteSetPosY", &spriteSetPosY),
      scriptNative(u"spriteGetPos", &spriteGetPos),
      scriptNative(u"spriteSetPos", &spriteSetPos),
      scriptNative(u"spriteGetScaleX", &spriteGetScaleX),
      scriptNative(u"spriteSetScaleX", &spriteSetScaleX),
      scriptNative(u"spriteGetScaleY", &spriteGetScaleY),
      scriptNative(u"spriteSetScaleY", &spriteSetScaleY),
      scriptNative(u"spriteGetScale", &spriteGetScale),
      scriptNative(u"spriteSetScale", &spriteSetScale),
      scriptNative(u"spriteGetRotationX", &spriteGetRotationX),
      scriptNative(u"spriteSetRotationX", &spriteSetRotationX),
      scriptNative(u"spriteGetRotationY", &spriteGetRotationY),
      scriptNative(u"spriteSetRotationY", &spriteSetRotationY),
      scriptNative(u"spriteGetRotationZ", &spriteGetRotationZ),
      scriptNative(u"spriteSetRotationZ", &spriteSetRotationZ),
      scriptNative(u"spriteGetBlend", &spriteGetBlend),
      scriptNative(u"spriteSetBlend", &spriteSetBlend),
      scriptNative(u"spriteGetAlphatest", &spriteGetAlphatest),
      scriptNative(u"spriteGetAlphatestThreshold", &spriteGetAlphatestThreshold),
      scriptNative(u"spriteSetAlphatest", &spriteSetAlphatest),
      scriptNative(u"spriteGetScaling", &spriteGetScaling),
      scriptNative(u"spriteSetScaling", &spriteSetScaling),
      scriptNative(u"spriteGetColorRed", &spriteGetColorRed),
      scriptNative(u"spriteSetColorRed", &spriteSetColorRed),
      scriptNative(u"spriteGetColorGreen", &spriteGetColorGreen),
      scriptNative(u"spriteSetColorGreen", &spriteSetColorGreen),
      scriptNative(u"spriteGetColorBlue", &spriteGetColorBlue),
      scriptNative(u"spriteSetColorBlue", &spriteSetColorBlue),
      scriptNative(u"spriteGetColor", &spriteGetColor),
      scriptNative(u"spriteSetColor", &spriteSetColor),
      scriptNative(u"spriteGetAlpha", &spriteGetAlpha),
      scriptNative(u"spriteSetAlpha", &spriteSetAlpha),
      scriptNative(u"spriteIsReverseX", &spriteIsReverseX),
      scriptNative(u"spriteSetReverseX", &spriteSetReverseX),
      scriptNative(u"spriteIsReverseY", &spriteIsReverseY),
      scriptNative(u"spriteSetReverseY", &spriteSetReverseY),
      scriptNative(u"spriteIsReverse", &spriteIsReverse),
      scriptNative(u"spriteSetReverse", &spriteSetReverse),
      scriptNative(u"spriteGetTransform", &spriteGetTransform),
      scriptNative(u"spriteSetTransform", &spriteSetTransform),
      scriptNative(u"spriteIsRectReverseX", &spriteIsRectReverseX),
      scriptNative(u"spriteSetRectReverseX", &spriteSetRectReverseX),
      scriptNative(u"spriteIsRectReverseY", &spriteIsRectReverseY),
      scriptNative(u"spriteSetRectReverseY", &spriteSetRectReverseY),
      scriptNative(u"spriteIsRectReverse", &spriteIsRectReverse),
      scriptNative(u"spriteSetRectReverse", &spriteSetRectReverse),
  };
  return natives;
}

void registerSprite2Api(const ScriptObject& table, ScriptResolver<OmbSpriteDeviceSet> resolver) {
  // Stores the resolver in the single file-wide slot that deviceSet reads on every native call,
  // then adds the natives to the given table.
  deviceSet.set(resolver);
  registerNatives(table, sprite2Natives());
}
