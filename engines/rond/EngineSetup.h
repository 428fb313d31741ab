#pragma once

#include "host/engine/EngineFactory.h"
#include "script/ScriptObject.h"
#include "squirrel/squirrel.h"

#include <cstdint>
#include <string>

class ButtonStateHolder;

namespace rond {

// The versus engine's start parameters, read from the script's table by the queueing native
// (every field empty, zero or null when its key is absent).
struct EngineSetup {
  struct ControllerEntry {
    ButtonStateHolder* device = nullptr;  // the player slot's tracker, when asked for and present
    bool hasBrain = false;
    std::u16string brain;
    int32_t brainLevel = 0;
  };
  std::u16string systemDirectory;
  std::u16string seDirectory;
  std::u16string stageDirectory;
  std::u16string players[2];
  ControllerEntry controllers[2];
  bool drawTargets[2] = {};
  std::u16string inputHistorySave;
  std::u16string inputHistoryReplay;
  std::u16string drawSave;
  int32_t drawSaveSpan = 0;
};

// The engine's set-up reader: the table of globalPrepareNextRondEngine into an EngineSetup,
// left in `start.setup` for createEngine. The players, controllers and draw targets are read
// for the two player slots only, whatever the length of the script's arrays.
void readEngineSetup(HSQUIRRELVM vm, const ScriptObject& table, EngineStart& start);

// The versus engine as the runtime registers it: "rond", createEngine and readEngineSetup.
EngineRegistration engineRegistration();

}  // namespace rond
