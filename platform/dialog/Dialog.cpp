/*
 * Keeps the list of live windows, picks the backend in force and runs the modal loops that deliver
 * their notifications and timers. Each Window adds itself to a shared list when built and leaves
 * it when destroyed, and Layer reads that list. Layer::run calls dispatchPending over and over.
 * Each call delivers one queued notification from any live window, or else fires one due timer.
 * When neither exists, run asks the backend for the person's next action on the newest window, and
 * failing that sleeps until the next timer. The backend is settled on first use: an installed one
 * wins, else one is picked from environment variables and the registry, with the headless driver
 * as the fallback.
 */
#include "platform/dialog/Dialog.h"

#include "platform/backend/Registry.h"
#include "platform/dialog/DialogDriver.h"
#include "platform/kernel/Clock.h"
#include "platform/text/Utf8.h"
#include "platform/window/Window.h"

#include <spawn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Passed to posix_spawnp so that xdg-open inherits this program's environment.
extern char** environ;

namespace dlg {

namespace {

// Live windows in construction order: the constructor appends and the destructor erases, so back()
// is the newest window, the one run() hands to the backend.
std::vector<Window*>& alive() {
  static std::vector<Window*> windows;
  return windows;
}

// Set by setBackend and not owned; while it is non-null it takes precedence over chosen()
// everywhere.
Backend* installed = nullptr;

// Modal loops (Layer::run) running now, nested ones included.
int modalLoops = 0;

// Never destroyed: windows held in statics reach it while the program's statics are torn down.
std::unique_ptr<Backend>& chosen() {
  static auto* backend = new std::unique_ptr<Backend>();
  return *backend;
}

// The backend windows are presented by, without making a choice.
Backend* presenting() { return installed ? installed : chosen().get(); }

// An empty GAME_DIALOG_SCRIPT is treated as unset. A file that cannot be read or parsed prints its
// error and falls back to an empty script, which confirms every window through its default button.
std::unique_ptr<Backend> headlessDriver() {
  std::string error;
  if (const char* path = std::getenv("GAME_DIALOG_SCRIPT"); path && *path) {
    if (auto driver = DialogDriver::fromFile(path, &error)) {
      return std::make_unique<DialogDriver>(std::move(*driver));
    }
    std::fprintf(stderr, "dialog: %s\n", error.c_str());
  }
  return std::make_unique<DialogDriver>(std::vector<DriverAction>{});
}

// Starts with only "headless" mapped to headlessDriver; other backends join through
// registerBackend.
platform::Registry<BackendFactory>& factories() {
  static platform::Registry<BackendFactory> registry{"dialog backend",
                                                     {{"headless", &headlessDriver}}};
  return registry;
}

// Example: GAME_DIALOG="gtk" with no "gtk" registered prints the registered names and falls back
// to headless. If the follower names an unregistered backend and GAME_DIALOG is unset, the
// fallback is silent. A factory that returns null is reported and also falls back.
std::unique_ptr<Backend> choose() {
  const char* explicitName = std::getenv("GAME_DIALOG");
  const std::string name = chooseBackendName(std::getenv("GAME_DIALOG_SCRIPT"), explicitName,
                                             platform::window::followers().dialog);
  const std::optional<BackendFactory> found = factories().find(name);
  if (!found) {
    // A desktop backend that this program does not offer is only worth a line when asked for.
    if (explicitName && *explicitName) {
      std::fprintf(stderr, "dialog: no backend \"%s\" in this program (%s); headless instead\n",
                   name.c_str(), platform::nameChoice(backendNames()).c_str());
    }
  } else if (std::unique_ptr<Backend> backend = (*found)()) {
    return backend;
  } else {
    std::fprintf(stderr, "dialog: \"%s\" does not start; headless instead\n", name.c_str());
  }
  return headlessDriver();
}

// Time left until a millisecond deadline of the wrapping clock (negative once passed).
int32_t remaining(uint32_t due, uint32_t now) { return static_cast<int32_t>(due - now); }

}  // namespace

Window::Window(std::u16string title, int32_t width, int32_t height, Window* owner, Handler handler)
    : title_(std::move(title)),
      width_(width),
      height_(height),
      owner_(owner),
      handler_(std::move(handler)) {
  alive().push_back(this);
}

Window::~Window() {
  // Uses presenting() rather than backend(), so destroying a window never triggers the backend
  // choice; if no backend exists yet, there is nothing to tell.
  if (Backend* b = presenting()) b->destroyed(*this);
  std::erase(alive(), this);
}

Control* Window::add(ControlKind kind, std::u16string_view text, int32_t x, int32_t y,
                     int32_t width, int32_t height, int32_t id) {
  // Each control is owned through a unique_ptr, so the returned pointer stays valid for the
  // window's lifetime even when later adds reallocate controls_.
  auto control = std::make_unique<Control>();
  control->kind = kind;
  control->window = this;
  control->id = id;
  control->x = x;
  control->y = y;
  control->width = width;
  control->height = height;
  control->text = text;
  controls_.push_back(std::move(control));
  return controls_.back().get();
}

// Delivered later by dispatchPending, one per call, in FIFO order.
void Window::post(const Notification& notification) { queue_.push_back(notification); }

void Window::send(const Notification& notification) {
  // Without a handler the notification is dropped.
  if (handler_) handler_(*this, notification);
}

// killTimer first keeps each id unique in timers_. The first firing comes one full period from
// now, and a period of 0 makes the timer due on every dispatch.
void Window::setTimer(uint32_t id, uint32_t milliseconds) {
  killTimer(id);
  timers_.push_back({id, milliseconds, platform::clock().milliseconds() + milliseconds});
}

void Window::killTimer(uint32_t id) {
  std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

std::unique_ptr<Window> Layer::create(std::u16string title, int32_t clientWidth,
                                      int32_t clientHeight, Window* owner,
                                      Window::Handler handler) {
  auto window = std::make_unique<Window>(std::move(title), clientWidth, clientHeight, owner,
                                         std::move(handler));
  // A refused window is destroyed here, which removes it from alive() and calls the backend's
  // destroyed(); it never receives Create.
  if (!backend().canCreate(*window)) return nullptr;
  window->send({Event::Create, nullptr, 0});
  return window;
}

// Order: backend input first, then modelessAction only when no modal loop runs, then the oldest
// window's first queued notification, else the first due timer. It returns after a single
// delivery, so run() re-checks quit between deliveries.
bool Layer::dispatchPending(Window& window) {
  backend().pollActions();
  if (modalLoops == 0) backend().modelessAction(window);
  // Like a thread's message loop, a modal loop delivers what any window of the thread has.
  const std::vector<Window*> windows = alive();
  for (Window* w : windows) {
    if (!w->queue_.empty()) {
      const Notification n = w->queue_.front();
      w->queue_.erase(w->queue_.begin());
      w->send(n);
      return true;
    }
  }
  const uint32_t now = platform::clock().milliseconds();
  for (Window* w : windows) {
    for (Window::Timer& t : w->timers_) {
      if (remaining(t.due, now) > 0) continue;
      // Rescheduled from now, not from the old due time, so a late timer fires once instead of
      // catching up: period 100, due 1000, now 1250 gives a next due of 1350.
      t.due = now + t.period;
      w->send({Event::Timer, nullptr, t.id});
      return true;
    }
  }
  return false;
}

void Layer::run(Window& window) {
  // Counted while it runs, also when a handler throws out of it.
  struct Counted {
    Counted() { ++modalLoops; }
    ~Counted() { --modalLoops; }
  } counted;
  // The quit flag is checked before every single delivery.
  while (!window.quitRequested_) {
    if (dispatchPending(window)) continue;
    // The backend is only consulted when nothing is queued or due.
    if (backend().nextAction(*alive().back())) continue;
    // Nothing to do but wait for the next timer.
    const int32_t wait = timeToNextTimer();
    if (wait < 0) {
      // No person and no timer can ever end this loop.
      break;
    }
    platform::sleepMilliseconds(static_cast<uint32_t>(wait));
  }
  // Cleared so the same window can be run again later.
  window.quitRequested_ = false;
}

// Takes the smallest remaining time across all windows' timers, with overdue ones clamped to 0.
int32_t Layer::timeToNextTimer() {
  const uint32_t now = platform::clock().milliseconds();
  int32_t wait = -1;
  for (Window* w : alive()) {
    for (const Window::Timer& t : w->timers_) {
      const int32_t left = std::max(0, remaining(t.due, now));
      if (wait < 0 || left < wait) wait = left;
    }
  }
  return wait;
}

int32_t Layer::textHeight() { return backend().textHeight(); }

int Layer::messageBox(std::u16string_view text, std::u16string_view caption, unsigned type) {
  return backend().messageBox(text, caption, type);
}

const std::vector<Window*>& Layer::windows() { return alive(); }

void Layer::refresh(Window& window) { backend().refresh(window); }

void Layer::openUrl(std::u16string_view url) { backend().openUrl(url); }

void Backend::openUrl(std::u16string_view url) {
  const std::string text = platform::utf16ToUtf8(url);
  // The child is started and not waited for; a spawn failure is only reported on standard error.
  char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(text.c_str()), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "dialog: cannot start xdg-open for %s\n", text.c_str());
  }
}

Backend& backend() {
  if (installed) return *installed;
  // Chosen once and cached. After setBackend(nullptr), this cached backend returns rather than a
  // fresh choice.
  if (!chosen()) chosen() = choose();
  return *chosen();
}

void setBackend(Backend* replacement) { installed = replacement; }

bool registerBackend(const std::string& name, BackendFactory factory) {
  return factories().add(name, factory);
}

void unregisterBackend(const std::string& name) { factories().remove(name); }

std::vector<std::string> backendNames() { return factories().keys(); }

// Precedence example: with a script set and dialog "gtk", the result is still "headless".
std::string chooseBackendName(const char* dialogScript, const char* dialog,
                              std::string_view windowFollower) {
  // A driver script is for the headless driver alone.
  if (dialogScript && *dialogScript) return "headless";
  if (dialog && *dialog) return dialog;
  // The window layer takes a real backend only when asked to and a display is present: a person
  // is there to answer real dialogs too. Test runs keep the headless window, so they stay with
  // its follower, the headless driver.
  return windowFollower.empty() ? "headless" : std::string(windowFollower);
}

std::string describe(const Control& c) {
  static const char* const kinds[] = {"label", "edit", "combo", "check", "button", "tab"};
  // The table is indexed by ControlKind's value, so its order has to match the enum.
  std::string line = kinds[static_cast<int>(c.kind)];
  auto quoted = [](std::u16string_view text) { return "\"" + platform::utf16ToUtf8(text) + "\""; };
  switch (c.kind) {
    case ControlKind::Combo:
      // Combo example: selection 1 of items a and b gives: combo "b" (a|b). A selection of -1 or
      // out of range shows "".
      line += " " + quoted(c.selection >= 0 && c.selection < static_cast<int32_t>(c.items.size())
                               ? c.items[c.selection].text
                               : u"");
      line += " (";
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        if (i) line += "|";
        line += platform::utf16ToUtf8(c.items[i].text);
      }
      line += ")";
      break;
    case ControlKind::Tab:
      line += " " + quoted(c.selection >= 0 && c.selection < static_cast<int32_t>(c.tabs.size())
                               ? c.tabs[c.selection]
                               : u"");
      break;
    case ControlKind::Check:
      // Example: check [x] "Save".
      line += c.checked ? " [x] " : " [ ] ";
      line += quoted(c.text);
      break;
    default:
      line += " " + quoted(c.text);
      break;
  }
  if (!c.enabled) line += " disabled";
  return line;
}

}  // namespace dlg
