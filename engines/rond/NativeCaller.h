#pragma once

// Who calls a versus native: the engine the calling script runs for and, for player-table
// scripts, the player it drives. Either missing is the game's fatal error.

#include "squirrel/squirrel.h"

class ScriptHandleTable;

namespace rond {

class Engine;
class Player;

Engine& engineOf(HSQUIRRELVM vm);
Player& scriptPlayer(HSQUIRRELVM vm);
// The engine's own handle table, which the versus engine's handle kinds name (ScriptHandle.h).
ScriptHandleTable* engineHandles(HSQUIRRELVM vm);

}  // namespace rond
