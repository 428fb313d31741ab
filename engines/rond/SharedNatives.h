#pragma once

// Native bodies that more than one versus table registers: the controller flags and a
// player's parameter read by slot (system and guide tables), the common table's natives that
// change the match with the note of a script that does not run on every runtime (guide, camera
// and brain tables), and the creating sprite natives on the sprite set of the calling script
// (the system's or its guide's).

#include "render/sprite1/Sprite1Natives.h"
#include "render/sprite1/sprite1.h"
#include "script/ScriptNative.h"
#include "script/ScriptObject.h"
#include "script/ScriptResolver.h"
#include "squirrel/squirrel.h"

#include <algorithm>
#include <cstdint>

namespace rond {

// Flag byte index (0 to 47) of the slot's controller; false for a slot without a player.
bool ctrlGetEventOfSlot(HSQUIRRELVM vm, int32_t slot, int32_t index);
int32_t playerParameterOfSlot(HSQUIRRELVM vm, int32_t slot, int32_t index);

// The common table's natives that change the match: the next value of the match's generator
// times 2^-32, its range draw, the system parameter's value write.
float commonGetRandomValue(HSQUIRRELVM vm);
int32_t commonGetRandomRange(HSQUIRRELVM vm, int32_t a, int32_t b);
void systemSetParameterValue(HSQUIRRELVM vm, int32_t index, int32_t value);

// Every versus script may change the match. A script that runs on some runtimes of the match
// and not on others (a view's camera or guide, drawn where that view is drawn; a brain, which
// playback never runs) can make network peers or a match and its replay part ways when it does:
// the first time it does, the level-2 message "Message: [rond] the <script> of slot <n> changes
// the match (<native>), <why>" says so, and `given` is set so that it is said once per script.
void noteParting(bool& given, const char16_t* script, int32_t slot, const char16_t* native,
                 const char16_t* why);

// Called before a native of the common table changes the match, with the native's name: the
// table's note (noteParting) where its script may not run on every runtime.
using ChangeNote = void (*)(HSQUIRRELVM vm, const char16_t* native);

template <ChangeNote Note>
float notedRandomValue(HSQUIRRELVM vm) {
  Note(vm, u"commonGetRandomValue");
  return commonGetRandomValue(vm);
}

template <ChangeNote Note>
int32_t notedRandomRange(HSQUIRRELVM vm, int32_t a, int32_t b) {
  Note(vm, u"commonGetRandomRange");
  return commonGetRandomRange(vm, a, b);
}

template <ChangeNote Note>
void notedSetParameterValue(HSQUIRRELVM vm, int32_t index, int32_t value) {
  Note(vm, u"systemSetParameterValue");
  systemSetParameterValue(vm, index, value);
}

// The three natives above under the common table's names, a part of a table's list (after the
// common table's, so that they shadow them for the table's scripts): they do what the common
// table's do, after the note.
template <ChangeNote Note>
std::span<const ScriptNativeEntry> notedChangeNatives() {
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"commonGetRandomValue", &notedRandomValue<Note>),
      scriptNative(u"commonGetRandomRange", &notedRandomRange<Note>),
      scriptNative(u"systemSetParameterValue", &notedSetParameterValue<Note>),
  };
  return natives;
}

// The natives below take the resolver of the sprite set they create in (the system's or the
// calling guide's) as a template argument; it gives null where no renderer draws, and the
// natives then create nothing and return the null handle 0.

template <ScriptResolver<sprite1::System> Of>
int32_t spriteCreateDynamicImage(HSQUIRRELVM vm, int32_t width, int32_t height) {
  sprite1::System* sprites = Of(vm);
  if (sprites == nullptr) return 0;
  return sprite1ImageHandle(
      sprite1::imageCreateDynamic(sprites, std::max(width, 0), std::max(height, 0)));
}

template <ScriptResolver<sprite1::System> Of>
int32_t spriteCreateFont(HSQUIRRELVM vm, int32_t size) {
  sprite1::System* sprites = Of(vm);
  return sprites != nullptr ? sprite1FontHandle(sprite1::fontHandleCreate(sprites, size)) : 0;
}

template <ScriptResolver<sprite1::System> Of>
int32_t spriteCreateRenderer(HSQUIRRELVM vm, int32_t width, int32_t height, int32_t levels) {
  sprite1::System* sprites = Of(vm);
  if (sprites == nullptr) return 0;
  return sprite1RendererHandle(sprite1::rendererCreate(sprites, width, height, levels));
}

// An image of a directory in the sprite set.
template <ScriptResolver<sprite1::System> Of>
int32_t imageOf(HSQUIRRELVM vm, const char16_t* directory, const char16_t* path) {
  sprite1::System* sprites = Of(vm);
  return sprites != nullptr ? sprite1ImageHandle(sprite1::imageLoad(directory, sprites, path)) : 0;
}

}  // namespace rond
