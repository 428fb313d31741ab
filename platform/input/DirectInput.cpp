/*
 * Chooses and builds the DirectInput object for each call to createDirectInput. A backend registry
 * keyed by name always starts with "scripted". A script in the environment comes first. Otherwise
 * a named or window-following backend is used, and when none can be used the scripted backend
 * without a description is the fallback.
 */
#include "platform/input/DirectInput.h"

#include "platform/backend/Registry.h"
#include "platform/input/ScriptedInput.h"
#include "platform/window/Window.h"

#include <cstdio>
#include <cstdlib>

namespace dinput {

namespace {

// An empty description, so no scripted input is ever pressed.
IDirectInput8* createUnscriptedInput() { return createScriptedDirectInput({}); }

platform::Registry<InputBackendFactory>& backends() {
  static platform::Registry<InputBackendFactory> registry{"input backend",
                                                          {{"scripted", &createUnscriptedInput}}};
  return registry;
}

}  // namespace

bool registerInputBackend(const std::string& name, InputBackendFactory factory) {
  return backends().add(name, factory);
}

void unregisterInputBackend(const std::string& name) { backends().remove(name); }

std::vector<std::string> inputBackendNames() { return backends().keys(); }

IDirectInput8* createDirectInput() {
  const char* script = std::getenv("GAME_INPUT_SCRIPT");
  // A malformed script yields null instead of a fallback, after printing the parse error.
  if (script != nullptr && *script != '\0') {
    std::string error;
    std::optional<ScriptedInputDescription> description = parseScriptedInput(script, &error);
    if (!description) {
      std::fprintf(stderr, "GAME_INPUT_SCRIPT: %s; no input devices\n", error.c_str());
      return nullptr;
    }
    return createScriptedDirectInput(std::move(*description));
  }
  const char* chosen = std::getenv("GAME_INPUT");
  const bool named = chosen != nullptr && *chosen != '\0';
  const std::string name = named ? std::string(chosen) : platform::window::followers().input;
  if (const std::optional<InputBackendFactory> factory = backends().find(name)) {
    if (IDirectInput8* object = (*factory)()) return object;
    std::fprintf(stderr, "input backend \"%s\" cannot start; no pads\n", name.c_str());
  } else if (named) {
    std::fprintf(stderr, "GAME_INPUT: no input backend \"%s\" in this program (%s); no pads\n",
                 name.c_str(), platform::nameChoice(inputBackendNames()).c_str());
  }
  return createUnscriptedInput();
}

}  // namespace dinput
