#pragma once

#include "script/ScriptNative.h"

#include <span>

namespace basic {

// The basic engine's table in its order (the README's "Native tables"): sprite layer 2's natives,
// those of both script-only engines, and its own engineGetArgsVar (the value the queueing engine
// handed over, or a new empty table).
std::span<const ScriptNativeEntry> basicNatives();

}  // namespace basic
