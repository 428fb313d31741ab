#pragma once

#include "host/engine/EngineFactory.h"

namespace simple {

// The simple engine as the runtime registers it: "simple", createEngine, and the host's set-up
// reader of a table with "dir".
EngineRegistration engineRegistration();

}  // namespace simple
