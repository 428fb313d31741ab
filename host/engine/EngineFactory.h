#pragma once

#include "foundation/omb/containers/ombArray.h"
#include "script/ScriptObject.h"
#include "squirrel/squirrel.h"

#include <any>
#include <functional>
#include <string>
#include <string_view>

class Engine;
class System;

// What a new engine starts from: the script directory and the serialised arguments of the
// engines that take them, and the engine's own start record in `setup` (the versus engine's
// players and controllers, for one), which only that engine reads. The factory takes the
// argument buffer over and empties the field; a buffer still here is freed with the record.
struct EngineStart {
  EngineStart() = default;
  EngineStart(const EngineStart&) = delete;
  EngineStart& operator=(const EngineStart&) = delete;
  ~EngineStart();

  std::u16string directory;
  OMB_ARRAY* args = nullptr;
  std::any setup;
};

// Creates the engine, calls its set-up and returns it ready to be queued.
using EngineFactory = std::function<Engine*(System& system, EngineStart& start)>;
// Reads the table a script handed to the engine's queueing native into the start record. `vm`
// is the calling machine.
using EngineSetupReader = void (*)(HSQUIRRELVM vm, const ScriptObject& table, EngineStart& start);

// An engine as it plugs into the host: the name the queueing natives and the runtime know it by,
// its factory and its set-up reader (both required). The host never names an engine itself:
// the runtime registers every engine it holds before the host runs.
struct EngineRegistration {
  std::u16string name;
  EngineFactory factory;
  EngineSetupReader readSetup = nullptr;
};

// Adds the engine. A name registered already is a level-0 error; the first registration stays.
void engineRegister(EngineRegistration registration);
// Removes the engine of that name, if any (tests that register engines of their own).
void engineUnregister(std::u16string_view name);
// The set-up reader of the engine of that name; null when none is registered.
EngineSetupReader engineSetupReader(std::u16string_view name);

// The engine of that name; a name without a registration is a level-0 error (null when the
// hook returns). A buffer left in `start` is freed.
Engine* engineCreate(std::u16string_view name, System& system, EngineStart& start);

// The engine that starts every run (in the directory "start"), named by the runtime.
void engineSetFirst(std::u16string_view name);
const std::u16string& engineFirst();
