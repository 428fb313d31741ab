/*
 * Keeps a process-wide list of engines by name and builds them on request. engineRegister appends
 * an entry unless the name is taken. engineCreate finds the entry, copies its factory and calls
 * it. engineSetFirst records the name that starts a run. On every path engineCreate leaves
 * start.args null, freeing any buffer still there when the name is unknown, when the factory
 * throws and when it returns.
 */
#include "host/engine/EngineFactory.h"

#include "foundation/omb/ombLog.h"
#include "script/ScriptValueSerial.h"

#include <utility>
#include <vector>

namespace {

// A handful of engines, looked up by name when one is created: a list in registration order.
std::vector<EngineRegistration>& registry() {
  static std::vector<EngineRegistration> engines;
  return engines;
}

std::u16string& firstEngine() {
  static std::u16string name;
  return name;
}

// This is a linear search that returns the first match, which is the only one because
// engineRegister refuses duplicates.
const EngineRegistration* find(std::u16string_view name) {
  for (const EngineRegistration& r : registry()) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

}  // namespace

EngineStart::~EngineStart() { freeScriptValueBuffer(std::exchange(args, nullptr)); }

void engineRegister(EngineRegistration registration) {
  // A duplicate is logged and dropped, so the entry registered first keeps its factory and reader.
  if (find(registration.name) != nullptr) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] the %ls engine is registered twice", "engineRegister",
                 registration.name.c_str());
    return;
  }
  registry().push_back(std::move(registration));
}

void engineUnregister(std::u16string_view name) {
  std::erase_if(registry(), [name](const EngineRegistration& r) { return r.name == name; });
}

EngineSetupReader engineSetupReader(std::u16string_view name) {
  const EngineRegistration* r = find(name);
  return r != nullptr ? r->readSetup : nullptr;
}

Engine* engineCreate(std::u16string_view name, System& system, EngineStart& start) {
  const EngineRegistration* r = find(name);
  if (r == nullptr) {
    freeScriptValueBuffer(std::exchange(start.args, nullptr));
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] the %ls engine is not available", "engineCreate",
                 std::u16string(name).c_str());
    return nullptr;
  }
  // A copy: a factory that queues or registers engines must not pull its own entry away.
  const EngineFactory factory = r->factory;
  Engine* engine = nullptr;
  try {
    engine = factory(system, start);
  } catch (...) {
    freeScriptValueBuffer(std::exchange(start.args, nullptr));
    throw;
  }
  // A factory that took the buffer over has already emptied the field; one that did not has its
  // buffer freed here.
  freeScriptValueBuffer(std::exchange(start.args, nullptr));
  return engine;
}

void engineSetFirst(std::u16string_view name) { firstEngine() = name; }

const std::u16string& engineFirst() { return firstEngine(); }
