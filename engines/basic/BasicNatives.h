#pragma once

#include "script/ScriptObject.h"

namespace basic {

// The basic engine's own native, registered after the natives of both script-only engines:
// engineGetArgsVar (the value the queueing engine handed over, or a new empty table).
void registerBasicApi(const ScriptObject& table);

}  // namespace basic
