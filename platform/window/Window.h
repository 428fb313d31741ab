#pragma once

#include "platform/window/PixelLayout.h"
#include "platform/window/WindowMessage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::window {

// The window layer: one interface, backends registered by name. The headless backend (the
// default, and what every test uses) keeps the window's state for tests to query and takes its
// messages from a timed script; the SDL2 backend (platform/window/sdl) opens a real window. The
// code above the layer never knows which one runs.

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};

// A presented frame: rows of 32-bit A8R8G8B8 pixels (the Direct3D stand-in's front buffer).
struct FrameView {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;
};

// A window's own picture, which a presented frame is written into.
struct WindowPicture {
  uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;
  PixelLayout layout;
};

// A frame on its way to a window. The presenter (the Direct3D stand-in) keeps the frame and makes
// it when asked, on its own threads; a window that can take the frame at its size in its own
// layout hands over its picture, so that it is written in one pass over the frame's rows, and
// the frame's A8R8G8B8 pixels are made only when something reads them.
class PresentedFrame {
 public:
  // The frame's size in pixels.
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  // Writes the frame into the picture (of the frame's size) in its layout; nothing without one.
  // Called once for each presentation.
  virtual void make(const WindowPicture* picture) = 0;
  // Where the frame's A8R8G8B8 pixels are, made when first asked after make().
  virtual FrameView view() = 0;
  // The frame's top-left pixel as A8R8G8B8 (0 for an empty frame), after make(): what a window
  // that keeps no picture reports of a frame, without making the others.
  virtual uint32_t firstPixel() = 0;

 protected:
  ~PresentedFrame() = default;
};

// An OpenGL context that draws into a window's own framebuffer (OpenGL 3.3 core), made current
// on the thread that made it. It outlives its window harmlessly: once the window is gone it can
// no longer be made current, and swap does nothing.
class GlContext {
 public:
  virtual ~GlContext() = default;
  // Makes the context current on the calling thread; false when it cannot be (the window went).
  virtual bool makeCurrent() = 0;
  // The size of the window's framebuffer, and where in it a frame of the given size is shown
  // (rows counted from the top): all of it for a framed window, the largest rectangle of the
  // frame's aspect, centred, for a full-screen one (what showFrame does with a frame).
  virtual void frameArea(uint32_t frameWidth, uint32_t frameHeight, Point& framebuffer,
                         Rect& area) = 0;
  // Shows what was drawn into the window's framebuffer, a frame of the given size, after
  // `interval` vertical blanks (0: at once); the window counts it as a frame shown.
  virtual void swap(uint32_t frameWidth, uint32_t frameHeight, int interval) = 0;
};

struct CreateParams {
  std::u16string title;
  Rect frame;  // the whole window, decorations included
  // Full screen instead of a framed window. The frame's size is then the display mode the game
  // runs in; the window covers the whole display whatever its size, and shows each frame scaled
  // to fit with its aspect kept.
  bool fullScreen = false;
};

// What a window looks like from outside; tests read it.
struct WindowState {
  std::u16string title;
  Rect frame;
  bool fullScreen = false;
  bool visible = false;
  bool topMost = false;
  bool mouseCaptured = false;
  uint32_t frontRequests = 0;  // times the window was brought to the front
  uint64_t framesShown = 0;    // presented frames shown in the window
  uint32_t lastFrameWidth = 0;
  uint32_t lastFrameHeight = 0;
  uint32_t lastFramePixel = 0;  // the top-left pixel of the last frame (A8R8G8B8)
  intptr_t lastAnswer = 0;      // the procedure's answer to the last message that asks for one
};

class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The opaque handle under which other layers (the Direct3D stand-in) name this window.
  void* handle() { return this; }

  // True when getMessage has something to give (a message, a quit or a failure).
  virtual bool peekMessage() = 0;
  // Takes the next message. The quit request is given only once the queue holds no message.
  virtual ReadResult getMessage(Message& out) = 0;
  // Adds a message at the end of the queue (any thread).
  virtual void post(const Message& message) = 0;
  // The window procedure's answer to a message that asks for one (power queries).
  virtual void answer(const Message& message, intptr_t result) = 0;

  // Shows the window: framed windows normally, full-screen windows above all others.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void moveTo(int32_t x, int32_t y) = 0;
  virtual void setMouseCapture(bool on) = 0;
  virtual void bringToFront() = 0;
  // Shows a presented frame, scaled to the client area (full screen: to fit, with its aspect
  // kept and black bars beside it); calls frame.make() once.
  virtual void showFrame(PresentedFrame& frame) = 0;
  virtual WindowState state() const = 0;
  // An OpenGL context that draws into this window. Null with `why` empty when windows of this
  // backend have none (headless); null with the reason when this one cannot be made.
  virtual std::unique_ptr<GlContext> makeGlContext(std::string& why) {
    why.clear();
    return nullptr;
  }
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;
  // Null when the window cannot be created.
  virtual std::unique_ptr<Window> create(const CreateParams& params) = 0;
  // The window rectangle of a framed (or, full screen, borderless) window whose client area is
  // the given rectangle.
  virtual Rect adjustRect(const Rect& client, bool fullScreen) const = 0;
  // The screen area framed windows are placed in (the display without the desktop's panels).
  virtual Point screenSize() const = 0;
  // The whole display, the desktop's own size: what a full-screen window covers.
  virtual Point displaySize() const = 0;
  // The mouse cursor on the screen; over a full-screen window, in the pixels of the frames it
  // shows, as in a full-screen display mode of that size.
  virtual Point cursorPosition() const = 0;
  // Keeps the display and the system awake while the game runs; false when refused.
  virtual bool keepAwake() = 0;
};

// The backends of the other layers that go with a window backend, each taken when the
// environment names none of its own (GAME_INPUT, GAME_SOUND_OUTPUT, GAME_DIALOG): the one place
// that decides which backends follow the window. A follower the program does not offer leaves
// that layer's headless default in force.
struct Followers {
  std::string input;        // the input backend (registerInputBackend)
  std::string soundOutput;  // the sound device's output (dsound::registerOutput)
  std::string dialog;       // the dialog backend (dlg::registerBackend)
};

// A window backend as it plugs into the layer.
using BackendFactory = std::unique_ptr<Backend> (*)();
struct BackendEntry {
  // Null when the backend cannot start.
  BackendFactory factory = nullptr;
  // Taken only when a display is present (DISPLAY, WAYLAND_DISPLAY, or SDL_VIDEODRIVER naming a
  // driver of its own).
  bool needsDisplay = true;
  Followers followers;
};

// The headless backend's name, and its followers: the scripted input, the null sound output,
// the headless dialog driver.
inline constexpr const char* kHeadless = "headless";

// The backend in force, chosen at the first call: the name given to selectBackend, else the
// environment variable GAME_WINDOW, else headless. A backend that needs a display is taken only
// when one is present and it starts; otherwise the choice falls back to headless with a line on
// standard error (which names the registered backends when the name is none of them).
Backend& backend();
// Chooses the backend for the next backend() call; an empty name goes back to the environment.
// The current backend must have no window left.
void selectBackend(const std::string& name);
// The followers of the backend in force (choosing it when nothing did).
Followers followers();

// A backend linked only into some programs (SDL2) registers itself by name; a name registered
// already (headless is, from the start) is refused with a line on standard error.
bool registerBackend(const std::string& name, BackendEntry entry);
// Takes a registration away (tests that register backends of their own).
void unregisterBackend(const std::string& name);
// The registration of that name, if any.
std::optional<BackendEntry> findBackend(const std::string& name);
// The registered names, headless among them, in order.
std::vector<std::string> backendNames();
// Whether a display is present for a backend that needs one.
bool displayPresent();

// SIGINT and SIGTERM become the program's quit request, read by the window that pumps next
// (programs opt in; without it the signals end the process as usual).
void quitOnTerminationSignals();
// True once for each such signal.
bool takeTerminationSignal();

// Shows a presented frame in the window with that handle; a handle that names no live window
// is ignored (the frame is still made), so devices of tests that name no window present as
// before.
void presentToWindow(void* handle, PresentedFrame& frame);

// Whether windows made from now on are made so that they can have OpenGL contexts (a drawer that
// draws through OpenGL may be chosen): set before the window opens, since a window system picks
// a window's pixel layout when it makes the window. Off by default.
void setGlWindows(bool on);
bool glWindows();

// An OpenGL context that draws into the window with that handle (Window::makeGlContext); null
// with `why` empty when the handle names no live window or one without OpenGL contexts.
std::unique_ptr<GlContext> makeGlContext(void* handle, std::string& why);

}  // namespace platform::window
