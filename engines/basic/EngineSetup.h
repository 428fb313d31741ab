#pragma once

#include "host/engine/EngineFactory.h"

namespace basic {

// The basic engine as the runtime registers it: "basic", createEngine, and the host's set-up reader
// of a table with "dir" and "args".
EngineRegistration engineRegistration();

}  // namespace basic
