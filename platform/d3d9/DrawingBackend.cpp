/*
 * Keeps the process-wide registry of drawing backends and chooses a drawer for each new device.
 * The registry starts with a software entry whose factory makes no drawer. offerDrawingBackends
 * stores the requested name, window flag and log function in file-level globals and installs
 * created as the device-created hook, so every device made afterwards goes through
 * chooseDrawingBackend with those settings. askedDrawingBackend reads the request from the
 * environment and the command line.
 */
#include "platform/d3d9/DrawingBackend.h"

#include "platform/backend/Registry.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/window/Window.h"

#include <cstdlib>
#include <cstring>

namespace d3d9 {

namespace {

// Clears the reason so choosing software records no failure; null leaves the device with its own
// rasteriser.
std::unique_ptr<DrawBackend> softwareDrawer(IDirect3DDevice9&, std::string& why) {
  why.clear();
  return nullptr;
}

platform::Registry<DrawerFactory>& backends() {
  // A function-local static is built on first use, so a registration made during another
  // translation unit's static initialisation still finds it ready.
  static platform::Registry<DrawerFactory> registry{"drawing backend",
                                                    {{kSoftwareDrawing, &softwareDrawer}}};
  return registry;
}

constexpr char kOption[] = "--renderer=";

std::string gAsked;
bool gWindow = false;
void (*gLog)(const char*) = nullptr;

void created(IDirect3DDevice9& device) {
  const std::string line = chooseDrawingBackend(device, gAsked, gWindow);
  if (gLog) gLog(line.c_str());
}

}  // namespace

bool registerDrawingBackend(const std::string& name, DrawerFactory factory) {
  // A null factory is refused before the registry is touched.
  return factory != nullptr && backends().add(name, factory);
}

void unregisterDrawingBackend(const std::string& name) { backends().remove(name); }

DrawerFactory findDrawingBackend(const std::string& name) {
  return backends().find(name).value_or(nullptr);
}

std::vector<std::string> drawingBackendNames() { return backends().keys(); }

std::string askedDrawingBackend(int argc, char** argv) {
  const char* name = std::getenv("GAME_RENDERER");
  // The environment only gives the starting value; each matching argument overrides it, so the
  // last one wins. For example, GAME_RENDERER=gl with --renderer=software gives "software".
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kOption, sizeof kOption - 1) == 0) {
      name = argv[i] + sizeof kOption - 1;
    }
  }
  return name ? name : "";
}

std::string chooseDrawingBackend(IDirect3DDevice9& device, const std::string& asked, bool window) {
  // Software is used without trying any factory when asked for by name, or by default when there
  // is no window.
  if (asked == kSoftwareDrawing || (asked.empty() && !window)) return "renderer: software";
  std::vector<std::string> tried{asked};
  if (asked.empty()) {
    // The default tries every registered name in registry order, except software.
    tried = drawingBackendNames();
    std::erase(tried, std::string(kSoftwareDrawing));
  }
  std::string failure;
  for (const std::string& name : tried) {
    const DrawerFactory factory = findDrawingBackend(name);
    // Preset so that a missing factory reports this; a factory may replace or clear it.
    std::string why = "no such drawing backend";
    std::unique_ptr<DrawBackend> drawer = factory ? factory(device, why) : nullptr;
    if (!drawer) {
      // Only the first failure that has a reason is kept for the log line.
      if (failure.empty() && !why.empty()) failure = " (" + name + ": " + why + ")";
      continue;
    }
    // Only the default choice skips a drawer that draws on the processor, dropping it and trying
    // the next; a drawer asked for by name is kept.
    if (asked.empty() && drawer->processorDrawn()) continue;
    const std::string line = "renderer: " + drawer->name();
    device.setDrawBackend(std::move(drawer));
    return line;
  }
  return "renderer: software" + failure;
}

void offerDrawingBackends(const std::string& asked, bool window, void (*log)(const char* line)) {
  gAsked = asked;
  gWindow = window;
  gLog = log;
  // Mirrors the early return of chooseDrawingBackend: windows are made for OpenGL exactly when a
  // backend other than software may be chosen.
  platform::window::setGlWindows(asked != kSoftwareDrawing && (window || !asked.empty()));
  setDeviceCreatedHook(&created);
}

}  // namespace d3d9
