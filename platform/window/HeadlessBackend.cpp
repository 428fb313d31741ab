/*
 * A window backend with no display. HeadlessWindow keeps its state in a WindowState that state()
 * returns as a copy, and it produces messages from a script read from the environment variable
 * named by kMessageScriptVariable. Script times are milliseconds since the window was created.
 * Every peekMessage and getMessage first calls advance(), which moves due script entries into the
 * window's MessageQueue and turns a pending termination signal into a quit. The cursor set by
 * script entries is a single process-wide value, shared by all windows and read by the backend
 * under cursorLock.
 */
#include "platform/window/HeadlessBackend.h"

#include "platform/kernel/Clock.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/MessageScript.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::window {
namespace {

std::mutex cursorLock;
Point cursor;

class HeadlessWindow final : public Window {
 public:
  // created_ is read once, and script times count from it.
  explicit HeadlessWindow(const CreateParams& params) : created_(platform::clock().milliseconds()) {
    state_.title = params.title;
    state_.frame = params.frame;
    state_.fullScreen = params.fullScreen;
    if (const char* text = std::getenv(kMessageScriptVariable)) {
      std::string error;
      script_ = parseMessageScript(text, error);
      if (!error.empty())
        std::fprintf(stderr, "window: %s; the script is ignored\n", error.c_str());
    }
  }

  bool peekMessage() override {
    advance();
    // Reports whether a message is ready without removing it.
    return queue_.waiting();
  }

  ReadResult getMessage(Message& out) override {
    advance();
    return queue_.take(out);
  }

  void post(const Message& message) override { queue_.post(message); }

  // Only the latest result is kept; the message itself is not read.
  void answer(const Message&, intptr_t result) override {
    std::lock_guard<std::mutex> hold(lock_);
    state_.lastAnswer = result;
  }

  void show() override {
    update([&] {
      state_.visible = true;
      // A full-screen window becomes top-most when shown.
      state_.topMost = state_.fullScreen;
    });
  }
  void hide() override {
    update([&] { state_.visible = false; });
  }
  void moveTo(int32_t x, int32_t y) override {
    // Moving keeps the size: the frame (10,10,110,60) moved to (0,0) becomes (0,0,100,50).
    update([&] {
      const int32_t w = state_.frame.width();
      const int32_t h = state_.frame.height();
      state_.frame = {x, y, x + w, y + h};
    });
  }
  void setMouseCapture(bool on) override {
    update([&] { state_.mouseCaptured = on; });
  }
  void bringToFront() override {
    update([&] { ++state_.frontRequests; });
  }

  void showFrame(PresentedFrame& presented) override {
    // The frame is made with a null target before its width, height and first pixel are read; only
    // those three values are kept.
    presented.make(nullptr);
    const uint32_t width = presented.width(), height = presented.height();
    const uint32_t pixel = presented.firstPixel();
    update([&] {
      ++state_.framesShown;
      state_.lastFrameWidth = width;
      state_.lastFrameHeight = height;
      state_.lastFramePixel = pixel;
    });
  }

  WindowState state() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return state_;
  }

 private:
  // Runs change under lock_, so state() never sees half of an update.
  template <class F>
  void update(F change) {
    std::lock_guard<std::mutex> hold(lock_);
    change();
  }

  // Moves the script entries that are due into the queue.
  void advance() {
    std::lock_guard<std::mutex> hold(lock_);
    if (takeTerminationSignal()) queue_.postQuit();
    const uint32_t now = platform::clock().milliseconds() - created_;
    // Entries are taken in order and the loop stops at the first one not yet due, so an entry
    // placed after a later-timed one waits for it.
    while (next_ < script_.size() && script_[next_].at <= now) {
      const ScriptEntry& e = script_[next_++];
      switch (e.action) {
        case ScriptEntry::Action::Post:
          queue_.post(e.message);
          break;
        case ScriptEntry::Action::Fail:
          queue_.postFailure();
          break;
        case ScriptEntry::Action::Quit:
          queue_.postQuit();
          break;
        case ScriptEntry::Action::Cursor: {
          // cursorLock is taken inside lock_, while cursorPosition takes cursorLock alone, so the
          // two locks are never taken in the opposite order.
          std::lock_guard<std::mutex> hold(cursorLock);
          cursor = e.cursor;
          break;
        }
      }
    }
  }

  mutable std::mutex lock_;
  WindowState state_;
  MessageQueue queue_;
  std::vector<ScriptEntry> script_;
  // Only grows, so each script entry fires once.
  std::size_t next_ = 0;
  uint32_t created_;
};

class HeadlessBackend final : public Backend {
 public:
  const char* name() const override { return "headless"; }
  std::unique_ptr<Window> create(const CreateParams& params) override {
    return std::make_unique<HeadlessWindow>(params);
  }
  Rect adjustRect(const Rect& client, bool fullScreen) const override {
    // A full-screen window has no frame; otherwise the border is added on every side and the
    // caption on top as well.
    if (fullScreen) return client;
    return {client.left - kHeadlessBorder, client.top - kHeadlessBorder - kHeadlessCaption,
            client.right + kHeadlessBorder, client.bottom + kHeadlessBorder};
  }
  Point screenSize() const override { return kHeadlessScreen; }
  Point displaySize() const override { return kHeadlessDisplay; }
  Point cursorPosition() const override {
    std::lock_guard<std::mutex> hold(cursorLock);
    return cursor;
  }
  // Returns true without doing anything.
  bool keepAwake() override { return true; }
};

}  // namespace

std::unique_ptr<Backend> createHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace platform::window
