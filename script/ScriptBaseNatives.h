#pragma once

#include "script/ScriptNative.h"
#include "script/ScriptObject.h"

#include <span>

// The natives every manager puts into its root table before any script runs, in their order:
// sysError, sysRun, sysGetRootDir, sysGetDebugTime, strConvert and the math natives (degrees,
// single precision), a part of the list kept in ScriptMathNatives.cpp.
std::span<const ScriptNativeEntry> scriptBaseNatives();
std::span<const ScriptNativeEntry> scriptMathNatives();
void scriptRegisterBaseNatives(const ScriptObject& table);
