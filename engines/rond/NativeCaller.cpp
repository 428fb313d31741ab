/*
 * Finds what a versus native runs for. engineOf gives the calling engine, engineHandles gives that
 * engine's handle table, which the three handle kinds below name, and scriptPlayer gives the
 * player stored as the script context's self.
 */
#include "engines/rond/NativeCaller.h"

#include "engines/rond/Player.h"
#include "engines/rond/RondEngine.h"
#include "foundation/lerr/lerr.h"
#include "foundation/omb/ombLog.h"
#include "host/engine/CallingEngine.h"
#include "host/globals/GlobalNatives.h"
#include "script/ScriptContext.h"

namespace rond {

// The kinds of the engine's own table (RondEngine.h).
const ScriptHandleKind kAttackHandle{u"attack", &engineHandles};
const ScriptHandleKind kGeometryHandle{u"geometry", &engineHandles};
const ScriptHandleKind kAnimationHandle{u"animation", &engineHandles};

Engine& engineOf(HSQUIRRELVM vm) { return callingEngine<Engine>(vm); }

ScriptHandleTable* engineHandles(HSQUIRRELVM vm) { return &engineOf(vm).handles(); }

Player& scriptPlayer(HSQUIRRELVM vm) {
  // Called only for its check of the engine, which then comes before the player's.
  engineOf(vm);
  ScriptContext* context = scriptGetContext(vm);
  auto* player = context != nullptr ? static_cast<Player*>(context->self) : nullptr;
  // Having no context or no self is logged and thrown as the fatal error.
  if (player == nullptr) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] the script drives no player", "rond");
    lerrThrow();
  }
  return *player;
}

}  // namespace rond
