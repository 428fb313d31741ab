/*
 * Chooses and keeps the process's window backend, and tracks which Window objects are alive.
 * backend() makes the choice on first use: a name given to selectBackend, else the GAME_WINDOW
 * environment variable, else headless. It falls back to headless, with a note on stderr, when the
 * name is unknown, needs a display that is absent, or its factory returns null. One mutex guards
 * the choice, the selected name and the live-window set, so presentToWindow and makeGlContext
 * reach a window only while it cannot be destroyed. Termination signals only set an atomic flag,
 * which takeTerminationSignal reads and clears.
 */
#include "platform/backend/Registry.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Window.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace platform::window {
namespace {

std::atomic<bool> terminationSignal{false};

// Only stores to an atomic flag, which keeps the handler to work a signal handler may do.
void onTerminationSignal(int) { terminationSignal = true; }

std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}

Registry<BackendEntry>& backends() {
  // The registry starts with the headless entry only, which needs no display.
  static Registry<BackendEntry> registry{
      "window backend",
      {{kHeadless, BackendEntry{&createHeadlessBackend, false, {"scripted", "null", kHeadless}}}}};
  return registry;
}

// Live windows by handle, so that a presentation naming a handle reaches only a real window.
std::set<Window*>& liveWindows() {
  static std::set<Window*> windows;
  return windows;
}

std::string& selected() {
  static std::string name;
  return name;
}

struct Current {
  std::unique_ptr<Backend> backend;
  Followers followers;
};

Current& current() {
  static Current chosen;
  return chosen;
}

// Runs with registryLock held by backend() and always leaves a backend in current(), since the
// last step builds headless whatever happened; kHeadless must stay registered, because its entry
// is dereferenced without a check.
void choose() {
  std::string name = selected();
  if (name.empty()) {
    const char* variable = std::getenv("GAME_WINDOW");
    name = variable ? variable : "";
  }
  // An empty GAME_WINDOW counts as unset.
  if (name.empty()) name = kHeadless;
  const std::optional<BackendEntry> found = backends().find(name);
  if (!found) {
    std::fprintf(stderr, "window: no backend \"%s\" in this program (%s); headless instead\n",
                 name.c_str(), nameChoice(backendNames()).c_str());
  } else if (found->needsDisplay && !displayPresent()) {
    std::fprintf(stderr, "window: no display for \"%s\"; headless instead\n", name.c_str());
  } else if (std::unique_ptr<Backend> backend = found->factory()) {
    // The followers are stored with the backend, so followers() reports those of the backend
    // actually running.
    current() = {std::move(backend), found->followers};
    return;
  } else {
    std::fprintf(stderr, "window: \"%s\" does not start; headless instead\n", name.c_str());
  }
  current() = {createHeadlessBackend(), backends().find(kHeadless)->followers};
}

}  // namespace

Window::Window() {
  std::lock_guard<std::mutex> hold(registryLock());
  liveWindows().insert(this);
}

Window::~Window() {
  std::lock_guard<std::mutex> hold(registryLock());
  liveWindows().erase(this);
}

Backend& backend() {
  std::lock_guard<std::mutex> hold(registryLock());
  if (!current().backend) choose();
  return *current().backend;
}

Followers followers() {
  backend();
  std::lock_guard<std::mutex> hold(registryLock());
  return current().followers;
}

void selectBackend(const std::string& name) {
  std::lock_guard<std::mutex> hold(registryLock());
  selected() = name;
  // Destroys the current backend so that the next backend() call chooses again using the new name.
  current() = {};
}

bool registerBackend(const std::string& name, BackendEntry entry) {
  return backends().add(name, entry);
}

void unregisterBackend(const std::string& name) { backends().remove(name); }

std::optional<BackendEntry> findBackend(const std::string& name) { return backends().find(name); }

std::vector<std::string> backendNames() { return backends().keys(); }

// Any of the three variables being non-empty counts as a display.
bool displayPresent() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return true;
  }
  return false;
}

void quitOnTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// exchange reads and clears in one step, so each signal is taken by one caller only.
bool takeTerminationSignal() { return terminationSignal.exchange(false); }

void presentToWindow(void* handle, PresentedFrame& frame) {
  // The lock stays held while the frame is shown, so the window cannot be destroyed meanwhile.
  std::lock_guard<std::mutex> hold(registryLock());
  auto* window = static_cast<Window*>(handle);
  if (handle && liveWindows().count(window)) {
    window->showFrame(frame);
  } else {
    // A null or dead handle still gets frame.make(nullptr), the same first call
    // HeadlessWindow::showFrame makes.
    frame.make(nullptr);
  }
}

namespace {
std::atomic<bool> gGlWindows{false};
}  // namespace

void setGlWindows(bool on) { gGlWindows = on; }
bool glWindows() { return gGlWindows; }

std::unique_ptr<GlContext> makeGlContext(void* handle, std::string& why) {
  // why is cleared first, so a null result for a null or dead handle comes with an empty reason.
  why.clear();
  std::lock_guard<std::mutex> hold(registryLock());
  auto* window = static_cast<Window*>(handle);
  if (!handle || !liveWindows().count(window)) return nullptr;
  return window->makeGlContext(why);
}

}  // namespace platform::window
