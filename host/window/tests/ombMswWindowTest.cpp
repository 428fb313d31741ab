// The main window module over the headless window layer.

#include "host/window/ombMswWindow.h"

#include "foundation/omb/ombCore.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/InstanceChannel.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

namespace pw = platform::window;

namespace {

// The framework core comes up before the log capture replaces its output.
struct CoreUp {
  // Declared before the log capture in the fixture, so the core starts first.
  CoreUp() { ombCoreInit(); }
};

pw::Message message(pw::MessageKind kind, uint32_t param = 0) {
  pw::Message m;
  m.kind = kind;
  m.param = param;
  return m;
}

class MainWindowTest : public testing::Test {
 protected:
  MainWindowTest() {
    // Clears scripted input left by an earlier test; a test sets its script before creating the
    // window.
    unsetenv("GAME_WINDOW_SCRIPT");
    // Every test runs on the headless backend, whose border, caption and screen constants give the
    // expected frames.
    pw::selectBackend("headless");
    ombMswWindowInit();
  }
  ~MainWindowTest() override {
    // Destroys whatever window a test left, then uninit drops the class registration and instance
    // claim before the next test.
    ombMswWindowDestroy(window);
    ombMswWindowUninit();
    unsetenv("GAME_WINDOW_SCRIPT");
  }

  OMB_MSW_WINDOW* create(int32_t width, int32_t height, bool fullScreen = false) {
    OMB_MSW_WINDOW_DESC description;
    description.title = u"タイトル";
    description.width = width;
    description.height = height;
    description.fullScreen = fullScreen;
    // Every created window has the key hook flag, which the key test depends on.
    description.flags = OMB_MSW_WINDOW_KEY_HOOK;
    window = ombMswWindowCreate(&description);
    return window;
  }
  pw::WindowState state() const { return window->window->state(); }
  void post(const pw::Message& m) { window->window->post(m); }

  CoreUp core;
  LogCapture log;
  OMB_MSW_WINDOW* window = nullptr;
};

TEST_F(MainWindowTest, SizesAndPlacesTheWindow) {
  struct Case {
    int32_t width, height;
    bool fullScreen;
    pw::Rect frame;
  };
  // Framed sizes add two borders to the width and two borders plus the caption to the height; full
  // screen adds nothing.
  const int32_t b = pw::kHeadlessBorder;
  const int32_t c = pw::kHeadlessCaption;
  const pw::Point s = pw::kHeadlessScreen;
  const Case cases[] = {
      // 0 x 0 is a 320 x 240 client area, framed and centred.
      {0,
       0,
       false,
       {(s.x - 320 - 2 * b) / 2, (s.y - 240 - 2 * b - c) / 2, (s.x - 320 - 2 * b) / 2 + 320 + 2 * b,
        (s.y - 240 - 2 * b - c) / 2 + 240 + 2 * b + c}},
      {640,
       480,
       true,
       {(s.x - 640) / 2, (s.y - 480) / 2, (s.x - 640) / 2 + 640, (s.y - 480) / 2 + 480}},
      // Larger than the screen: placed at 0, 0.
      {2000, 1500, false, {0, 0, 2000 + 2 * b, 1500 + 2 * b + c}},
  };
  for (const Case& k : cases) {
    // Each case creates a fresh window and destroys it again, so no two cases share a frame.
    ASSERT_NE(create(k.width, k.height, k.fullScreen), nullptr);
    const pw::WindowState st = state();
    EXPECT_EQ(st.title, u"タイトル");
    EXPECT_EQ(st.frame.left, k.frame.left);
    EXPECT_EQ(st.frame.top, k.frame.top);
    EXPECT_EQ(st.frame.right, k.frame.right);
    EXPECT_EQ(st.frame.bottom, k.frame.bottom);
    EXPECT_TRUE(st.visible);
    EXPECT_EQ(st.topMost, k.fullScreen);
    EXPECT_EQ(window->windowed, !k.fullScreen);
    ombMswWindowDestroy(window);
    window = nullptr;
  }
}

TEST_F(MainWindowTest, CloseCommandsBecomeACloseRequest) {
  ASSERT_NE(create(64, 48), nullptr);
  for (const pw::Message& m :
       {message(pw::MessageKind::Close), message(pw::MessageKind::SysCommand, pw::kScClose),
        message(pw::MessageKind::SysCommand, pw::kScDefault)}) {
    // Cleared before each message so that each one must set the request on its own; kScDefault
    // posts a Close that the same update handles.
    window->closeRequested = false;
    post(m);
    ombMswWindowUpdate(window);
    EXPECT_TRUE(window->closeRequested);
    // The window stays for the game loop to decide.
    EXPECT_TRUE(state().visible);
  }
  window->closeRequested = false;
  for (uint32_t command : {pw::kScMinimize, pw::kScMaximize, pw::kScScreenSave, pw::kScMonitorPower,
                           pw::kScRestore, pw::kScKeyMenu}) {
    // These are swallowed or answered without a close; kScRestore reaches defaultProc, which
    // answers 0.
    post(message(pw::MessageKind::SysCommand, command));
  }
  ombMswWindowUpdate(window);
  EXPECT_FALSE(window->closeRequested);
}

TEST_F(MainWindowTest, SuspendQueriesAreRefused) {
  ASSERT_NE(create(64, 48), nullptr);
  const struct {
    uint32_t event;
    intptr_t answer;
  } cases[] = {{pw::kPbtQuerySuspend, pw::kBroadcastQueryDeny},
               {pw::kPbtQueryStandby, pw::kBroadcastQueryDeny},
               {pw::kPbtResumeSuspend, 1}};
  for (const auto& c : cases) {
    // Each event is answered during the update, and the headless window records the last answer.
    post(message(pw::MessageKind::PowerBroadcast, c.event));
    ombMswWindowUpdate(window);
    EXPECT_EQ(state().lastAnswer, c.answer) << c.event;
  }
}

TEST_F(MainWindowTest, DraggingTheCaptionMovesTheWindowUntilTheButtonIsReleased) {
  FakeClock clock(1000);
  // At 0 ms the cursor is at 100, 100 and a move command arrives; at 20 ms the cursor is at 130,
  // 90.
  setenv("GAME_WINDOW_SCRIPT", "0 cursor 100 100; 0 syscommand move; 20 cursor 130 90", 1);
  ASSERT_NE(create(64, 48), nullptr);
  const pw::Rect start = state().frame;
  // The first frame starts the drag; the cursor has not moved yet, so the frame stays where it
  // was.
  ombMswWindowUpdate(window);
  EXPECT_TRUE(window->dragging);
  EXPECT_TRUE(state().mouseCaptured);
  EXPECT_EQ(state().frame.left, start.left);
  // The next frames follow the cursor, which moved by (30, -10).
  clock.advanceMilliseconds(20);
  ombMswWindowUpdate(window);
  EXPECT_EQ(state().frame.left, start.left + 30);
  EXPECT_EQ(state().frame.top, start.top - 10);
  // Releasing the button ends the drag and the capture; the window stays where it was moved.
  post(message(pw::MessageKind::LButtonUp));
  ombMswWindowUpdate(window);
  EXPECT_FALSE(window->dragging);
  EXPECT_FALSE(state().mouseCaptured);
  EXPECT_EQ(state().frame.left, start.left + 30);
}

TEST_F(MainWindowTest, WindowsKeysAreSwallowedOnlyWhileActive) {
  ASSERT_NE(create(64, 48), nullptr);
  EXPECT_EQ(ombMswWindowKeyboardHook(OMB_HC_ACTION, OMB_WM_KEYDOWN, OMB_VK_LWIN), 1);
  EXPECT_EQ(ombMswWindowKeyboardHook(OMB_HC_ACTION, OMB_WM_KEYUP, OMB_VK_RWIN), 1);
  // 0x41 is not one of the two Windows key codes, and code 1 is not HC_ACTION, so both pass
  // through.
  EXPECT_EQ(ombMswWindowKeyboardHook(OMB_HC_ACTION, OMB_WM_KEYDOWN, 0x41), 0);
  EXPECT_EQ(ombMswWindowKeyboardHook(1, OMB_WM_KEYDOWN, OMB_VK_LWIN), 0);
  // While the application is inactive the Windows keys pass through, until an activation arrives.
  post(message(pw::MessageKind::ActivateApp, 0));
  ombMswWindowUpdate(window);
  EXPECT_FALSE(ombMswWindowIsAppActive());
  EXPECT_EQ(ombMswWindowKeyboardHook(OMB_HC_ACTION, OMB_WM_KEYDOWN, OMB_VK_LWIN), 0);
  post(message(pw::MessageKind::ActivateApp, 1));
  ombMswWindowUpdate(window);
  EXPECT_EQ(ombMswWindowKeyboardHook(OMB_HC_ACTION, OMB_WM_KEYDOWN, OMB_VK_LWIN), 1);
}

TEST_F(MainWindowTest, AFailedReadIsNeverDispatchedAndAQuitIsKept) {
  // The script queues a failed read, then a close, then a quit.
  setenv("GAME_WINDOW_SCRIPT", "0 fail; 0 close; 0 quit", 1);
  ASSERT_NE(create(64, 48), nullptr);
  // The failed read ends this frame's pump: the close behind it waits for the next frame.
  ombMswWindowUpdate(window);
  EXPECT_FALSE(window->closeRequested);
  EXPECT_FALSE(window->quitRequested);
  // The quit comes after the waiting close, ends the pump and is kept for the game loop.
  ombMswWindowUpdate(window);
  EXPECT_TRUE(window->closeRequested);
  EXPECT_TRUE(window->quitRequested);
}

TEST_F(MainWindowTest, CopyDataReachesTheCallbackWithItsIdentifierOnly) {
  std::string received;
  OMB_MSW_WINDOW_DESC description;
  // A lambda without captures, so it converts to the plain callback pointer; it appends the data
  // and a ';' for each delivery.
  description.copyData = [](const void* data, uint32_t size, void* user) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size).append(";");
  };
  description.copyDataUser = &received;
  window = ombMswWindowCreate(&description);
  ASSERT_NE(window, nullptr);
  pw::Message m = message(pw::MessageKind::CopyData);
  m.data = {'o', 'k'};
  m.dataId = OMB_MSW_COPYDATA_ID;
  post(m);
  // The same data with a wrong identifier, which must not reach the callback.
  m.dataId = 1;
  post(m);
  ombMswWindowUpdate(window);
  EXPECT_EQ(received, "ok;");
}

TEST_F(MainWindowTest, ClassNameIsFixedByTheFirstWindowThatHoldsTheInstance) {
  // Points XDG_RUNTIME_DIR at a path that holds this process id, for the length of the test.
  const std::string runtime = "/main-window-test/" + std::to_string(getpid());
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(std::u16string(ombMswWindowGetClassName()), u"DARURA_ZOR_IDUVAZ_ARARU");
  ombMswWindowSetClassName(
      u"DARURA_ZOR_IDUVAZ_ARARU_RERADI_VUVODO_ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  // A name longer than the buffer is cut to 63 units, one short of the 64-unit capacity.
  EXPECT_EQ(std::u16string(ombMswWindowGetClassName()).size(), 63u);
  ombMswWindowSetClassName(u"Test_Class");
  // No window has claimed the name yet, so there is no running instance to ask.
  EXPECT_FALSE(ombMswWindowBringRunningToFront(u"Test_Class"));
  ASSERT_NE(create(64, 48), nullptr);
  // After create the name is fixed: the change is refused and logged.
  ombMswWindowSetClassName(u"Other");
  EXPECT_EQ(std::u16string(ombMswWindowGetClassName()), u"Test_Class");
  ASSERT_FALSE(LogCapture::messages().empty());
  EXPECT_EQ(LogCapture::messages().back().text,
            u"Information: [ombMswWindowSetClassName] can't set class name after window creation");

  // Another start finds this window: it comes to the front and the application is active.
  post(message(pw::MessageKind::ActivateApp, 0));
  ombMswWindowUpdate(window);
  EXPECT_TRUE(ombMswWindowBringRunningToFront(u"Test_Class"));
  // The request travels through the instance channel, so the test pumps up to 500 frames with 2 ms
  // pauses until it arrives.
  for (int i = 0; i < 500 && state().frontRequests == 0; ++i) {
    ombMswWindowUpdate(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(state().frontRequests, 1u);
  // The front request posts an activation, which undoes the ActivateApp 0 sent above.
  EXPECT_TRUE(ombMswWindowIsAppActive());
  ombMswWindowDestroy(window);
  window = nullptr;
  ombMswWindowUninit();
  // After destroy and uninit the claim is gone, so asking again finds nothing.
  EXPECT_FALSE(ombMswWindowBringRunningToFront(u"Test_Class"));
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
