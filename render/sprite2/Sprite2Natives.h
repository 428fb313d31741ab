#pragma once

#include "render/sprite/ombSprite.h"
#include "script/ScriptHandle.h"
#include "script/ScriptNative.h"
#include "script/ScriptObject.h"
#include "script/ScriptResolver.h"

// The script natives of sprite layer 2. Scripts hold images, renderers, text formats, rects
// and sprites as checked handles of the kinds below.
inline constexpr ScriptHandleKind kSpriteImageHandle{u"sprite image"};
inline constexpr ScriptHandleKind kSpriteRendererHandle{u"sprite renderer"};
inline constexpr ScriptHandleKind kSpriteTextFormatHandle{u"sprite text format"};
inline constexpr ScriptHandleKind kSpriteRectHandle{u"sprite rect"};
inline constexpr ScriptHandleKind kSpriteHandle{u"sprite"};

// Registers the 78 natives in the table; the natives reach their device set through the
// resolver, which finds the device set of the engine a machine works for (one per process:
// every engine that uses this layer gives the same one).
// sprite2Natives is the layer's list of natives in their order, which registerSprite2Api walks.
std::span<const ScriptNativeEntry> sprite2Natives();
void registerSprite2Api(const ScriptObject& table, ScriptResolver<OmbSpriteDeviceSet> resolver);
