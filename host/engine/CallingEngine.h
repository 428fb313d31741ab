#pragma once

// The engine a native's script runs for, as the engine type the native belongs to. Every
// engine type names itself for the error (`static constexpr const char* kKind`); a script that
// runs for no engine of that type (or for one without its System) is the game's fatal error,
// logged as "Error: [caller] the script runs for no <kind> engine" and thrown.

#include "host/engine/Engine.h"
#include "squirrel/squirrel.h"

[[noreturn]] void failNoCallingEngine(const char* kind);

template <class E>
E& callingEngine(HSQUIRRELVM vm) {
  auto* engine = dynamic_cast<E*>(Engine::fromVm(vm));
  if (engine == nullptr || engine->system() == nullptr) failNoCallingEngine(E::kKind);
  return *engine;
}
