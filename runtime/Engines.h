#pragma once

#include "host/engine/EngineFactory.h"

#include <vector>

// Registers every engine this executable holds and names the first engine of a run. Each
// engine also takes the screenshot settings of the environment: GAME_DRAW_SAVE names a path
// prefix (relative to the game's folder) and GAME_DRAW_SAVE_SPAN the number of frames between
// two screenshots. GAME_RANDOM_SEED fixes the seed of every round that has no network session,
// and of the renderer's generator (the effects' scatter) at every engine's start.
void registerEngines();

// Every engine under engines/, in the order of their folders' names: written by the build
// (runtime/CMakeLists.txt), one registration function call per folder.
std::vector<EngineRegistration> engineRegistrations();
