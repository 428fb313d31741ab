#pragma once

#include "script/ScriptNative.h"

#include <span>

// The versus engine's seven script tables, each one list of natives in the table's order
// (script/ScriptNative.h), which the engine registers into its tables and the README shows
// ("Native tables"). Every later table delegates to the common one.

namespace rond {

// RondNatives.cpp: the common table and the system table.
std::span<const ScriptNativeEntry> commonNatives();
std::span<const ScriptNativeEntry> systemNatives();
// CameraNatives.cpp, BrainNatives.cpp, GuideNatives.cpp, PlayerNatives.cpp, StageNatives.cpp.
std::span<const ScriptNativeEntry> cameraNatives();
std::span<const ScriptNativeEntry> brainNatives();
std::span<const ScriptNativeEntry> guideNatives();
std::span<const ScriptNativeEntry> playerNatives();
std::span<const ScriptNativeEntry> stageNatives();

// Parts of those lists kept beside the bullets (bullet/BulletNatives.cpp): the bullet natives of
// the player table, the runtime-resource and score-tip natives of the system table and the
// bullet report of the brain table.
std::span<const ScriptNativeEntry> bulletPlayerNatives();
std::span<const ScriptNativeEntry> runtimeResourceNatives();
std::span<const ScriptNativeEntry> bulletReportNatives();

}  // namespace rond
