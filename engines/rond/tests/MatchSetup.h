#pragma once

// A match on the test scripts as the versus tests start it: the system "Sys", the sound-effect
// groups of "se", the stage "stages/arena01" and both players from one directory.

#include "engines/rond/EngineSetup.h"
#include "engines/rond/RondEngine.h"
#include "host/system/System.h"

#include <memory>
#include <string>

namespace rondtest {

// Both slots drawn, or neither.
inline rond::EngineSetup matchSetup(const std::u16string& players, bool drawn = false) {
  rond::EngineSetup setup;
  setup.systemDirectory = u"Sys";
  setup.seDirectory = u"se";
  setup.stageDirectory = u"stages/arena01";
  setup.players[0] = players;
  setup.players[1] = players;
  setup.drawTargets[0] = drawn;
  setup.drawTargets[1] = drawn;
  return setup;
}

// The engine set up on the host's System and its resources loaded, as the host does before the
// first frame. A caller that replaces an engine ends the old one first, as the host does.
inline std::unique_ptr<rond::Engine> startMatch(System& system, const rond::EngineSetup& setup) {
  auto engine = std::make_unique<rond::Engine>();
  engine->setup(&system, setup);
  engine->setupResources();
  return engine;
}

}  // namespace rondtest
