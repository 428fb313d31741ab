#pragma once

// The framework core, brought up first by the field fixtures: before the log capture replaces the
// log output. One definition for both fixtures, which a test program may include together.

#include "foundation/omb/ombCore.h"

namespace fieldtest {

struct CoreUp {
  CoreUp() { ombCoreInit(); }
};

}  // namespace fieldtest
