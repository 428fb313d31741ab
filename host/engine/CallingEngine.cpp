/*
 * Logs the fatal no-engine error, naming the engine kind when one is given, then throws through
 * lerrThrow.
 */
#include "host/engine/CallingEngine.h"

#include "foundation/lerr/lerr.h"
#include "foundation/omb/ombLog.h"

void failNoCallingEngine(const char* kind) {
  if (kind == nullptr || *kind == '\0') {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [caller] the script runs for no engine");
  } else {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [caller] the script runs for no %s engine", kind);
  }
  lerrThrow();
}
