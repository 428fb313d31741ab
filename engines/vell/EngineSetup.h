#pragma once

#include "host/engine/EngineFactory.h"

namespace vell {

// The field engine as the runtime registers it: "vell", createEngine, and the host's set-up reader
// of a table with "dir" and "args".
EngineRegistration engineRegistration();

}  // namespace vell
