#pragma once

// Shared by the tools and benchmarks that run engines outside the game's own start-up: the
// host's modules and layers brought up by the game's own steps (appInitModules, appInitLayers),
// without what only a game has (its system archives and base script) and without what only the
// game's run does (process priority, debug-log route, queued game-library errors).

#include "host/app/AppMain.h"

#include <cstdint>

namespace tools {

// Brings the modules up, runs `beforePacks` (a log output, the archives to read: the window
// layer routes the log to its own output, so a log output is set after it), then the pack layer
// read through the registered archives as the game reads them, the device and sprite layers.
// Returns the pack's number.
template <class BeforePacks>
int32_t toolHostInit(BeforePacks&& beforePacks) {
  appInitModules(AppGameFiles::Skip);
  beforePacks();
  return appInitLayers();
}

// The shut-down after a run, in the order the game's own ends.
inline void toolHostTerm() {
  appTermLayers();
  appTermModules();
}

}  // namespace tools
