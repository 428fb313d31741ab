/*
 * Registers the simple engine under "simple" with its factory and the host's directory reader.
 */
#include "engines/simple/EngineSetup.h"

#include "engines/simple/SimpleEngine.h"
#include "host/engine/EngineSetupReaders.h"

namespace simple {

EngineRegistration engineRegistration() { return {u"simple", &createEngine, &engineReadDirectory}; }

}  // namespace simple
