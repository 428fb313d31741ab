/*
 * Hands the runtime the field engine's name, factory and set-up reader.
 */
#include "engines/vell/EngineSetup.h"

#include "engines/vell/Engine.h"
#include "host/engine/EngineSetupReaders.h"

namespace vell {

EngineRegistration engineRegistration() {
  return {u"vell", &createEngine, &engineReadDirectoryAndArgs};
}

}  // namespace vell
