#pragma once

#include "script/ScriptNative.h"

#include <span>

// The field engine's five script tables, each one list of natives in the table's order
// (script/ScriptNative.h), which the engine registers into its tables and the README shows
// ("Native tables"). The other tables delegate to the root table.

namespace vell {

// Natives.cpp: the root, global, camera and map tables.
std::span<const ScriptNativeEntry> rootNatives();
std::span<const ScriptNativeEntry> globalNatives();
std::span<const ScriptNativeEntry> cameraNatives();
std::span<const ScriptNativeEntry> mapNatives();
// ObjectNatives.cpp: the object table.
std::span<const ScriptNativeEntry> objectNatives();

// Parts of the root table's list kept beside their natives: systemCreateDecal and the map's
// decal natives (DecalNatives.cpp), basePlaySe and the music natives (SoundNatives.cpp), the
// controllers' flags (ControlNatives.cpp), objectCreate (ObjectNatives.cpp) and the bullet
// natives (bullet/BulletNatives.cpp).
std::span<const ScriptNativeEntry> decalNatives();
std::span<const ScriptNativeEntry> mapDecalNatives();
std::span<const ScriptNativeEntry> basePlaySeNatives();
std::span<const ScriptNativeEntry> bgmNatives();
std::span<const ScriptNativeEntry> controlNatives();
std::span<const ScriptNativeEntry> objectCreateNatives();
std::span<const ScriptNativeEntry> bulletNatives();
// Parts of the object table's list: geometries and animations, effects, shadows and decals,
// moves (ObjectAnimationNatives.cpp, ObjectEffectNatives.cpp, ObjectMoveNatives.cpp).
std::span<const ScriptNativeEntry> objectAnimationNatives();
std::span<const ScriptNativeEntry> objectEffectNatives();
std::span<const ScriptNativeEntry> objectMoveNatives();

// The host's post-effect natives on the engine's own post effect (PostEffectNatives.cpp).
void registerPostEffectNatives(const ScriptObject& table);

}  // namespace vell
