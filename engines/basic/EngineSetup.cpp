/*
 * Registers the basic engine under "basic" with its factory and the host's directory-and-args
 * reader.
 */
#include "engines/basic/EngineSetup.h"

#include "engines/basic/BasicEngine.h"
#include "host/engine/EngineSetupReaders.h"

namespace basic {

EngineRegistration engineRegistration() {
  return {u"basic", &createEngine, &engineReadDirectoryAndArgs};
}

}  // namespace basic
