/*
 * Reads the rond engine's set-up table into an EngineSetup and registers the engine under "rond".
 * readEngineSetup takes the system, sound and stage directories, up to two player names, per-slot
 * controller entries, draw targets and the input-history and draw-save options, then moves the
 * result into start.setup. Player and controller entries of the wrong type are skipped, leaving
 * that slot's defaults.
 */
#include "engines/rond/EngineSetup.h"

#include "engines/rond/RondEngine.h"
#include "host/engine/EngineSetupReaders.h"
#include "host/globals/GlobalNatives.h"
#include "host/system/System.h"

namespace rond {

namespace {

// An integer slot that also takes a float (truncated); 0 for anything else.
int32_t integerSlot(const ScriptObject& table, const char16_t* key) {
  const ScriptObject value = table.findSlot(key);
  if (value.getType() == OT_INTEGER || value.getType() == OT_FLOAT) return value.toInteger();
  return 0;
}

}  // namespace

void readEngineSetup(HSQUIRRELVM vm, const ScriptObject& table, EngineStart& start) {
  System& system = callerSystem(vm);
  EngineSetup setup;
  setup.systemDirectory = setupString(table, u"system");
  setup.seDirectory = setupString(table, u"se");
  setup.stageDirectory = setupString(table, u"stage");
  if (table.hasSlot(u"players")) {
    const ScriptObject players = table.findSlot(u"players");
    // Only indices 0 and 1 are read, and any further entries are ignored.
    for (int32_t i = 0; i < 2; ++i) {
      const ScriptObject item = players.findSlotByIndex(i);
      if (item.getType() == OT_STRING) setup.players[i] = item.toString();
    }
  }
  if (table.hasSlot(u"controllers")) {
    const ScriptObject controllers = table.findSlot(u"controllers");
    for (int32_t i = 0; i < 2; ++i) {
      const ScriptObject entry = controllers.findSlotByIndex(i);
      if (entry.getType() != OT_TABLE) continue;
      EngineSetup::ControllerEntry& c = setup.controllers[i];
      const ScriptObject device = entry.findSlot(u"device");
      // A device is taken only when the system has a tracker for that slot; otherwise c.device
      // keeps its default.
      if (setupIsTrue(device) && system.tracker(uint32_t(i)) != nullptr) {
        c.device = system.trackerHolder(uint32_t(i));
      }
      // hasBrain follows only the key's presence, whatever value the key holds.
      if (entry.hasSlot(u"brain")) {
        c.hasBrain = true;
        c.brain = setupString(entry, u"brain");
      }
      // brainLevel is read even when there is no brain key, and is 0 when missing.
      c.brainLevel = integerSlot(entry, u"brainLevel");
    }
  }
  if (table.hasSlot(u"drawTargets")) {
    const ScriptObject targets = table.findSlot(u"drawTargets");
    for (int32_t i = 0; i < 2; ++i) {
      setup.drawTargets[i] = setupIsTrue(targets.findSlotByIndex(i));
    }
  }
  setup.inputHistorySave = setupString(table, u"inputHistorySave");
  setup.inputHistoryReplay = setupString(table, u"inputHistoryReplay");
  setup.drawSave = setupString(table, u"drawSave");
  setup.drawSaveSpan = integerSlot(table, u"drawSaveSpan");
  // Moved in last, so start receives the complete set-up in one step.
  start.setup = std::move(setup);
}

EngineRegistration engineRegistration() { return {u"rond", &createEngine, &readEngineSetup}; }

}  // namespace rond
