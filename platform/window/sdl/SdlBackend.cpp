#include "platform/window/sdl/SdlBackend.h"

#include "platform/kernel/CurrentThread.h"
#include "platform/text/Utf8.h"
#include "platform/window/MessageQueue.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform::window {
namespace {

class SdlWindow;

// Windows by SDL window id. SDL delivers the events of every window through one queue on the
// thread that pumps it; whichever window pumps hands each event to its window.
std::map<uint32_t, SdlWindow*>& windows() {
  static std::map<uint32_t, SdlWindow*> table;
  return table;
}

// Handing the window's picture to the window system waits, on X11, until the server has read it
// (a shared-memory put and a round trip: about a millisecond for 1280 x 960 on a virtual
// display). That wait runs on a thread of the window's own while the game goes on with its next
// frame; whatever writes the picture or changes the window waits for it to end first. The event
// pump does not: SDL makes Xlib safe for threads, and of what the pump writes the update reads
// only the window's size (to clip the rectangle handed over) and whether the picture still fits
// the window (after a resize SDL refuses the update, and the next frame makes a new picture).
class SurfaceUpdater {
 public:
  explicit SurfaceUpdater(SDL_Window* window) : window_(window) {}
  ~SurfaceUpdater() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  SurfaceUpdater(const SurfaceUpdater&) = delete;
  SurfaceUpdater& operator=(const SurfaceUpdater&) = delete;

  // Starts the update of the picture, of the size given; the caller waits for the one before
  // first. The size is the picture's own: the window's may change meanwhile (the pump follows
  // the window system), and SDL would then hand over a rectangle the picture does not have.
  void start(int width, int height) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    area_ = {0, 0, width, height};
    pending_ = true;
    wake_.notify_one();
  }

  // Returns once no update is pending or running.
  void wait() {
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [&] { return !pending_; });
  }

 private:
  void loop() {
    // Not on the game thread's one processor, which the thread would otherwise inherit.
    platform::useProcessAffinity();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return pending_ || stop_; });
      if (!pending_) {
        // Stopped, with nothing left to show. SDL keeps per-thread data (its error text) for
        // threads it did not make until they say they are done.
        hold.unlock();
        SDL_TLSCleanup();
        return;
      }
      const SDL_Rect area = area_;
      hold.unlock();
      SDL_UpdateWindowSurfaceRects(window_, &area, 1);
      hold.lock();
      pending_ = false;
      done_.notify_all();
    }
  }

  SDL_Window* window_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  SDL_Rect area_{};
  bool pending_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Where a frame of the given size is shown in a client area of the given size: all of it for a
// framed window (the frame is scaled to the client area), and for a full-screen window the
// largest rectangle of the frame's aspect, centred, with bars beside it or above and below.
SDL_Rect frameArea(int clientWidth, int clientHeight, int frameWidth, int frameHeight,
                   bool fullScreen) {
  if (!fullScreen || frameWidth <= 0 || frameHeight <= 0) {
    return {0, 0, clientWidth, clientHeight};
  }
  const int64_t wide = int64_t(clientWidth) * frameHeight;
  const int64_t tall = int64_t(clientHeight) * frameWidth;
  SDL_Rect area{0, 0, clientWidth, clientHeight};
  if (wide > tall) {
    area.w = int((tall + frameHeight / 2) / frameHeight);
    area.x = (clientWidth - area.w) / 2;
  } else if (wide < tall) {
    area.h = int((wide + frameWidth / 2) / frameWidth);
    area.y = (clientHeight - area.h) / 2;
  }
  return area;
}

class SdlGlContext;

class SdlWindow final : public Window {
 public:
  // `frameSize` is the size of the frames the window expects (a full-screen window's display
  // mode) until the first one comes.
  SdlWindow(SDL_Window* window, bool fullScreen, Point frameSize)
      : window_(window), fullScreen_(fullScreen), frameSize_(frameSize), updater_(window) {
    windows()[SDL_GetWindowID(window_)] = this;
  }
  ~SdlWindow() override;

  // `glFailure`: why the window was made without OpenGL although it was asked for.
  void setGlFailure(std::string why) { glFailure_ = std::move(why); }
  std::unique_ptr<GlContext> makeGlContext(std::string& why) override;
  void contextGone(SdlGlContext* context) {
    if (context_ == context) context_ = nullptr;
  }
  SDL_Window* sdlWindow() const { return window_; }

  // A frame drawn through the window's OpenGL context was shown.
  void glFrameShown(uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> hold(lock_);
    frameSize_ = {int32_t(width), int32_t(height)};
    ++framesShown_;
    lastWidth_ = width;
    lastHeight_ = height;
  }

  bool peekMessage() override {
    pump();
    return queue_.waiting();
  }

  ReadResult getMessage(Message& out) override {
    pump();
    return queue_.take(out);
  }

  void post(const Message& message) override { queue_.post(message); }

  void answer(const Message&, intptr_t result) override {
    std::lock_guard<std::mutex> hold(lock_);
    lastAnswer_ = result;
  }

  void show() override {
    updater_.wait();
    SDL_ShowWindow(window_);
    if (fullScreen_) SDL_SetWindowAlwaysOnTop(window_, SDL_TRUE);
  }
  void hide() override {
    updater_.wait();
    SDL_HideWindow(window_);
  }
  void moveTo(int32_t x, int32_t y) override {
    updater_.wait();
    SDL_SetWindowPosition(window_, x, y);
  }
  void setMouseCapture(bool on) override {
    updater_.wait();
    SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
  }
  void bringToFront() override {
    updater_.wait();
    SDL_RaiseWindow(window_);
    std::lock_guard<std::mutex> hold(lock_);
    ++frontRequests_;
  }

  void showFrame(PresentedFrame& presented) override {
    updater_.wait();
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    const uint32_t width = presented.width();
    const uint32_t height = presented.height();
    if (!target || width == 0 || height == 0) {
      presented.make(nullptr);
      return;
    }
    // A picture of the frame's size in a layout of its own kind is written by the presenter
    // while it makes the frame; anything else is copied from the frame by SDL, scaled.
    const std::optional<WindowPicture> picture = pictureOf(target, width, height);
    presented.make(picture ? &*picture : nullptr);
    const SDL_Rect area = frameArea(target->w, target->h, int(width), int(height), fullScreen_);
    if (!picture) {
      const FrameView frame = presented.view();
      if (!frame.pixels || !copyScaled(frame, target, area)) return;
    }
    const uint32_t topLeft = readPixel(target, area.x, area.y);
    updater_.start(target->w, target->h);
    // The window's first picture is waited for. The window system reads a picture's memory for
    // the first time then (on X11 the server takes the shared segment's pages one fault at a
    // time: 4 to 12 ms for 1280 x 960, up to 70 while the processors are busy), and meanwhile
    // the display connection is held: the next event pump or picture would wait for it, in a
    // frame that counts. The first picture comes while the game starts, where a wait costs no
    // frame.
    if (framesShown() == 0) updater_.wait();
    std::lock_guard<std::mutex> hold(lock_);
    frameSize_ = {int32_t(width), int32_t(height)};
    ++framesShown_;
    lastWidth_ = width;
    lastHeight_ = height;
    lastPixel_ = topLeft;
  }

  WindowState state() const override {
    WindowState s;
    const uint32_t flags = SDL_GetWindowFlags(window_);
    s.title = platform::utf8ToUtf16(SDL_GetWindowTitle(window_));
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    s.frame = {x, y, x + w, y + h};
    s.fullScreen = fullScreen_;
    s.visible = (flags & SDL_WINDOW_SHOWN) != 0;
    s.topMost = (flags & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
    s.mouseCaptured = (flags & SDL_WINDOW_MOUSE_CAPTURE) != 0;
    std::lock_guard<std::mutex> hold(lock_);
    s.frontRequests = frontRequests_;
    s.framesShown = framesShown_;
    s.lastFrameWidth = lastWidth_;
    s.lastFrameHeight = lastHeight_;
    s.lastFramePixel = lastPixel_;
    s.lastAnswer = lastAnswer_;
    return s;
  }

  bool fullScreen() const { return fullScreen_; }

  uint64_t framesShown() const {
    std::lock_guard<std::mutex> hold(lock_);
    return framesShown_;
  }

  // A point of the client area in the pixels of the frames shown: through the scaling of the
  // frame to the client area, and for a full-screen window through the bars beside it too (a
  // point on a bar is taken to the frame's nearest edge).
  Point toFrame(int x, int y) const {
    Point frame;
    {
      std::lock_guard<std::mutex> hold(lock_);
      frame = frameSize_;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w <= 0 || h <= 0 || frame.x <= 0 || frame.y <= 0) return {x, y};
    const SDL_Rect area = frameArea(w, h, frame.x, frame.y, fullScreen_);
    // The centre of the client pixel, in the frame's pixels, rounded down.
    auto map = [](int at, int start, int length, int frameLength) {
      const int64_t twice = (2 * int64_t(at - start) + 1) * frameLength;
      const int64_t pixel = twice < 0 ? -1 : twice / (2 * int64_t(length));
      return int32_t(std::clamp<int64_t>(pixel, 0, frameLength - 1));
    };
    return {map(x, area.x, area.w, frame.x), map(y, area.y, area.h, frame.y)};
  }

  void receive(const SDL_Event& event) {
    Message m;
    if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) {
      m.kind = MessageKind::LButtonUp;
      const Point at = toFrame(event.button.x, event.button.y);
      m.param = mousePosition(at.x, at.y);
    } else if (event.type == SDL_WINDOWEVENT) {
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          m.kind = MessageKind::Close;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          m.kind = MessageKind::ActivateApp;
          m.param = 1;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          m.kind = MessageKind::ActivateApp;
          m.param = 0;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          m.kind = MessageKind::Paint;
          break;
        default:
          return;  // moves and resizes are read from the window itself
      }
    } else {
      return;
    }
    post(m);
  }

  void requestQuit() { queue_.postQuit(); }

 private:
  static void pump() {
    if (takeTerminationSignal()) {
      for (auto& entry : windows()) entry.second->requestQuit();
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) {
        for (auto& entry : windows()) entry.second->requestQuit();
        continue;
      }
      const uint32_t id = event.type == SDL_WINDOWEVENT     ? event.window.windowID
                          : event.type == SDL_MOUSEBUTTONUP ? event.button.windowID
                                                            : 0;
      const auto found = windows().find(id);
      if (found != windows().end()) found->second->receive(event);
    }
  }

  static std::optional<WindowPicture> pictureOf(SDL_Surface* surface, uint32_t width,
                                                uint32_t height) {
    if (uint32_t(surface->w) != width || uint32_t(surface->h) != height || SDL_MUSTLOCK(surface)) {
      return std::nullopt;
    }
    const SDL_PixelFormat& format = *surface->format;
    const std::optional<PixelLayout> layout = PixelLayout::fromMasks(
        format.BytesPerPixel, format.Rmask, format.Gmask, format.Bmask, format.Amask);
    if (!layout) return std::nullopt;
    return WindowPicture{static_cast<uint8_t*>(surface->pixels), width, height,
                         uint32_t(surface->pitch), *layout};
  }

  // Copies the frame into the area of the target, scaled; the rest of a full-screen window's
  // target becomes black bars. A 32-bit target takes the frame filtered (its channels are the
  // frame's, so that the frame's words are read in the target's own format); others nearest.
  bool copyScaled(const FrameView& frame, SDL_Surface* target, const SDL_Rect& area) {
    const Uint32 format = target->format->format;
    const bool filtered = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(frame.pixels), static_cast<int>(frame.width),
        static_cast<int>(frame.height), 32, static_cast<int>(frame.pitch),
        filtered ? format : Uint32(SDL_PIXELFORMAT_ARGB8888));
    if (!source) return false;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    if (fullScreen_) {
      const Uint32 black = SDL_MapRGB(target->format, 0, 0, 0);
      const SDL_Rect bars[] = {
          {0, 0, area.x, target->h},
          {area.x + area.w, 0, target->w - area.x - area.w, target->h},
          {0, 0, target->w, area.y},
          {0, area.y + area.h, target->w, target->h - area.y - area.h},
      };
      for (const SDL_Rect& bar : bars) {
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(target, &bar, black);
      }
    }
    SDL_Rect to = area;
    if (filtered) {
      SDL_SoftStretchLinear(source, nullptr, target, &to);
    } else {
      SDL_BlitScaled(source, nullptr, target, &to);
    }
    SDL_FreeSurface(source);
    return true;
  }

  static uint32_t readPixel(SDL_Surface* surface, int x, int y) {
    if (x < 0 || y < 0 || x >= surface->w || y >= surface->h) return 0;
    if (SDL_LockSurface(surface) != 0) return 0;
    uint32_t raw = 0;
    const int bytes = surface->format->BytesPerPixel;
    std::memcpy(&raw, static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * bytes,
                bytes < 4 ? bytes : 4);
    SDL_UnlockSurface(surface);
    uint8_t r = 0, g = 0, b = 0, a = 0;
    SDL_GetRGBA(raw, surface->format, &r, &g, &b, &a);
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  }

  SDL_Window* window_;
  bool fullScreen_;
  std::string glFailure_;
  SdlGlContext* context_ = nullptr;
  mutable std::mutex lock_;
  Point frameSize_;
  MessageQueue queue_;
  uint32_t frontRequests_ = 0;
  uint64_t framesShown_ = 0;
  uint32_t lastWidth_ = 0;
  uint32_t lastHeight_ = 0;
  uint32_t lastPixel_ = 0;
  intptr_t lastAnswer_ = 0;
  SurfaceUpdater updater_;
};

// SDL's OpenGL context of a window made with SDL_WINDOW_OPENGL; the window's frames are then
// swapped in, not copied into its picture.
class SdlGlContext final : public GlContext {
 public:
  SdlGlContext(SdlWindow* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~SdlGlContext() override {
    if (window_) window_->contextGone(this);
    if (SDL_GL_GetCurrentContext() == context_) SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context_);
  }

  bool makeCurrent() override {
    if (!window_) return false;
    if (SDL_GL_GetCurrentContext() == context_ &&
        SDL_GL_GetCurrentWindow() == window_->sdlWindow()) {
      return true;
    }
    return SDL_GL_MakeCurrent(window_->sdlWindow(), context_) == 0;
  }

  void frameArea(uint32_t frameWidth, uint32_t frameHeight, Point& framebuffer,
                 Rect& area) override {
    int w = 0, h = 0;
    if (window_) SDL_GL_GetDrawableSize(window_->sdlWindow(), &w, &h);
    framebuffer = {w, h};
    const SDL_Rect a = platform::window::frameArea(w, h, int(frameWidth), int(frameHeight),
                                                   window_ && window_->fullScreen());
    area = {a.x, a.y, a.x + a.w, a.y + a.h};
  }

  void swap(uint32_t frameWidth, uint32_t frameHeight, int interval) override {
    if (!window_) return;
    if (interval != interval_) {
      // A driver that cannot wait for the vertical blank shows frames at once.
      SDL_GL_SetSwapInterval(interval);
      interval_ = interval;
    }
    SDL_GL_SwapWindow(window_->sdlWindow());
    window_->glFrameShown(frameWidth, frameHeight);
  }

  void windowGone() { window_ = nullptr; }

 private:
  SdlWindow* window_;
  SDL_GLContext context_;
  int interval_ = -1;
};

SdlWindow::~SdlWindow() {
  updater_.wait();
  if (context_) context_->windowGone();
  windows().erase(SDL_GetWindowID(window_));
  SDL_DestroyWindow(window_);
}

std::unique_ptr<GlContext> SdlWindow::makeGlContext(std::string& why) {
  if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_OPENGL)) {
    why = glFailure_.empty() ? "the window was made without OpenGL" : glFailure_;
    return nullptr;
  }
  if (context_) {
    why = "the window has an OpenGL context already";
    return nullptr;
  }
  updater_.wait();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext made = SDL_GL_CreateContext(window_);
  if (!made) {
    why = std::string("no OpenGL 3.3 core context in the window: ") + SDL_GetError();
    return nullptr;
  }
  auto context = std::make_unique<SdlGlContext>(this, made);
  context_ = context.get();
  return context;
}

class SdlBackend final : public Backend {
 public:
  ~SdlBackend() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  const char* name() const override { return "sdl"; }

  std::unique_ptr<Window> create(const CreateParams& params) override {
    const Rect& f = params.frame;
    uint32_t flags = SDL_WINDOW_HIDDEN;
    SDL_Rect area{f.left, f.top, f.width(), f.height()};
    if (params.fullScreen) {
      // Full screen covers the display without changing its mode: a borderless window of the
      // display's bounds, which a window manager is asked to show full screen (without one,
      // SDL would leave it at the size it was created with).
      flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP;
      if (SDL_GetDisplayBounds(0, &area) != 0) area = {0, 0, f.width(), f.height()};
    }
    const std::string title = platform::utf16ToUtf8(params.title);
    // A window that may draw through OpenGL is made for it; where it cannot be (no OpenGL
    // library, no visual for it), it is made as the others, and says why when asked for a
    // context.
    std::string glFailure;
    SDL_Window* window = nullptr;
    if (glWindows()) {
      SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
      SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
      window = SDL_CreateWindow(title.c_str(), area.x, area.y, area.w, area.h,
                                flags | SDL_WINDOW_OPENGL);
      if (!window) glFailure = std::string("no OpenGL window: ") + SDL_GetError();
    }
    if (!window) window = SDL_CreateWindow(title.c_str(), area.x, area.y, area.w, area.h, flags);
    if (!window) return nullptr;
    auto made =
        std::make_unique<SdlWindow>(window, params.fullScreen, Point{f.width(), f.height()});
    made->setGlFailure(std::move(glFailure));
    return made;
  }

  // SDL places and sizes the client area; the decorations belong to the window manager.
  Rect adjustRect(const Rect& client, bool) const override { return client; }

  Point screenSize() const override {
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(0, &area) != 0) return {640, 480};
    return {area.w, area.h};
  }

  Point displaySize() const override {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
      return screenSize();
    }
    return {mode.w, mode.h};
  }

  Point cursorPosition() const override {
    int x = 0, y = 0;
    if (SDL_Window* focus = SDL_GetMouseFocus()) {
      const auto found = windows().find(SDL_GetWindowID(focus));
      if (found != windows().end() && found->second->fullScreen()) {
        // Over a full-screen window the screen is the game's display mode.
        SDL_GetMouseState(&x, &y);
        return found->second->toFrame(x, y);
      }
    }
    SDL_GetGlobalMouseState(&x, &y);
    return {x, y};
  }

  bool keepAwake() override {
    SDL_DisableScreenSaver();
    return true;
  }
};

}  // namespace

std::unique_ptr<Backend> createSdlBackend() {
  // A frame is drawn by the processor and only copied to the window: the window system's own
  // shared-memory picture does that, where SDL's default puts a 3D renderer in between (on a
  // machine without a graphics processor a software one that draws every frame again on the
  // game's thread). The environment variable of the same hint still decides when it is set.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  return std::make_unique<SdlBackend>();
}

void registerSdlBackend() {
  // A person who sees the game in a real window hears it and plays it with the keyboard and pads
  // too, and answers real dialogs.
  registerBackend("sdl", {&createSdlBackend, true, {"sdl", "sdl", "gtk"}});
}

}  // namespace platform::window
