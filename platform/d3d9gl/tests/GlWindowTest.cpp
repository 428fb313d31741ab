// The OpenGL drawing backend chosen through the drawing registry, in an SDL2 window on a virtual
// display (Xvfb, started by the test) and without one: in the window the device draws in the
// window's own OpenGL context and Present swaps the frame in, read back from the X server's
// screen, while the back buffer's bytes are read back only when asked for (a lock); without a
// window it draws on EGL; and a context that cannot be made leaves the software rasteriser, with
// the reason in the one line the log gets.

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/DrawingBackend.h"
#include "platform/d3d9/Profile.h"
#include "platform/d3d9/WindowedDevice.h"
#include "platform/d3d9gl/GlBackend.h"
#include "platform/window/sdl/SdlBackend.h"
#include "testsupport/VirtualDisplay.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

// Last, and without the macros that would rename what follows.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Bool
#undef False
#undef None
#undef Status
#undef True

// SDL's X11 driver opens a D-Bus connection, and Mesa's OpenGL (GLX and EGL, the gallium driver
// and its LLVM) and the X library keep caches, for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX_mesa.so\nleak:libEGL_mesa.so\n"
         "leak:libgallium\nleak:libLLVM\nleak:libglapi.so\nleak:swrast_dri.so\n";
}

namespace {

// SDL unloads the OpenGL libraries when its last window goes, before the leak check at exit runs:
// their caches would then come from unknown modules, which no suppression above can name. Held
// here for the life of the process, they stay mapped and named.
const bool kOpenGlLibrariesKept = [] {
  for (const char* name :
       {"libGL.so.1", "libGLX.so.0", "libGLX_mesa.so.0", "libEGL.so.1", "libEGL_mesa.so.0",
        "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
    dlopen(name, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  }
  return true;
}();

}  // namespace

namespace pw = platform::window;
using namespace d3d9;

namespace {

constexpr int kWidth = 64, kHeight = 48;

struct Released {
  void operator()(IUnknown* p) const {
    if (p) p->Release();
  }
};
template <class T>
using Ref = std::unique_ptr<T, Released>;

// An SDL2 window made for OpenGL on a virtual display, and a device presenting to it.
class GlWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<VirtualDisplay>("160x120x24");
    if (display_->name().empty()) GTEST_SKIP() << display_->why();
    setenv("DISPLAY", display_->name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!pw::findBackend("sdl")) pw::registerSdlBackend();
    if (!findDrawingBackend("gl")) gl::registerGlDrawing();
    pw::selectBackend("sdl");
    ASSERT_STREQ(pw::backend().name(), "sdl");
  }
  void TearDown() override {
    device_.reset();
    d3d_.reset();
    window_.reset();
    pw::setGlWindows(false);
    pw::selectBackend("");
    unsetenv("SDL_OPENGL_LIBRARY");
  }

  void open() {
    pw::setGlWindows(true);
    window_ = pw::backend().create({u"gl window", {0, 0, kWidth, kHeight}, false});
    ASSERT_NE(window_, nullptr);
    window_->show();
    d3d_.reset(createDirect3D(*profileBySpec("default")));
    D3DPRESENT_PARAMETERS pp = windowedParameters(kWidth, kHeight, true);
    pp.hDeviceWindow = window_->handle();
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_->handle(),
                                 D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
    device_.reset(device);
  }

  // The screen's pixel at this point of the window, X8R8G8B8.
  uint32_t screenAt(int x, int y) const {
    Display* display = XOpenDisplay(display_->name().c_str());
    if (!display) return 0;
    int left = 0, top = 0;
    for (uint32_t id = 1; id < 64; ++id) {
      if (SDL_Window* w = SDL_GetWindowFromID(id)) {
        SDL_GetWindowPosition(w, &left, &top);
        break;
      }
    }
    uint32_t rgb = 0;
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), left + x, top + y, 1, 1,
                                  AllPlanes, ZPixmap)) {
      const unsigned long p = XGetPixel(image, 0, 0);
      rgb = uint32_t(p & (image->red_mask | image->green_mask | image->blue_mask));
      XDestroyImage(image);
    }
    XCloseDisplay(display);
    return rgb;
  }
  uint32_t screenCentre() const { return screenAt(kWidth / 2, kHeight / 2); }

  // Clears the back buffer to the colour, its top eighth to kTop, and presents it, until the
  // screen shows the colour at the window's centre (a window manager-less X server shows a window
  // once it is mapped, which may follow the first frame); false after a minute (a hang).
  bool present(D3DCOLOR colour) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const RECT top{0, 0, kWidth, kHeight / 8};
    for (;;) {
      EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
      EXPECT_EQ(device_->Clear(1, &top, D3DCLEAR_TARGET, kTop, 1.0f, 0), D3D_OK);
      EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      if (screenCentre() == (colour & 0xFFFFFFu)) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      while (window_->peekMessage()) {
        pw::Message m;
        window_->getMessage(m);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static constexpr D3DCOLOR kTop = 0xFFF0E0D0;

  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<pw::Window> window_;
  Ref<IDirect3D9> d3d_;
  Ref<IDirect3DDevice9> device_;
};

TEST_F(GlWindow, FramesAreSwappedIntoTheWindowAndReadBackOnlyWhenAskedFor) {
  open();
  const std::string line = chooseDrawingBackend(*device_, "gl", true);
  ASSERT_EQ(line.rfind("renderer: gl (", 0), 0u) << line;
  ASSERT_NE(device_->drawBackend(), nullptr);
  constexpr D3DCOLOR kColour = 0xFF2080C0;
  ASSERT_TRUE(present(kColour)) << std::hex << screenCentre();
  // The frame's first rows are the window's top ones.
  EXPECT_EQ(screenAt(kWidth / 2, 1), kTop & 0xFFFFFFu);
  EXPECT_EQ(screenAt(kWidth / 2, kHeight - 2), kColour & 0xFFFFFFu);
  const pw::WindowState state = window_->state();
  EXPECT_GE(state.framesShown, 1u);
  EXPECT_EQ(state.lastFrameWidth, uint32_t(kWidth));
  EXPECT_EQ(state.lastFrameHeight, uint32_t(kHeight));
  // The frame went to the window without its pixels coming back into the back buffer's bytes.
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  Ref<IDirect3DSurface9> backBuffer(back);
  auto wordAt = [](const PixelStore& s, uint32_t x, uint32_t y) {
    uint32_t word = 0;
    std::memcpy(&word, s.row(y) + 4 * x, 4);
    return word;
  };
  EXPECT_NE(wordAt(back->pixels(), kWidth / 2, kHeight / 2) & 0xFFFFFFu, kColour & 0xFFFFFFu);
  // A lock (a screenshot) reads the frame back.
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint32_t word = 0;
  std::memcpy(
      &word,
      static_cast<const uint8_t*>(locked.pBits) + (kHeight / 2) * locked.Pitch + 4 * (kWidth / 2),
      4);
  back->UnlockRect();
  EXPECT_EQ(word & 0xFFFFFFu, kColour & 0xFFFFFFu);
}

// By default a window whose OpenGL is llvmpipe draws in software: the context made to ask goes,
// and the software frames reach the window made for OpenGL through its picture.
TEST_F(GlWindow, ASoftwareOpenGlLeavesTheSoftwareFramesByDefault) {
  open();
  EXPECT_EQ(chooseDrawingBackend(*device_, "", true), "renderer: software");
  EXPECT_EQ(device_->drawBackend(), nullptr);
  EXPECT_TRUE(present(0xFFC06010)) << std::hex << screenCentre();
  EXPECT_EQ(screenAt(kWidth / 2, 1), kTop & 0xFFFFFFu);
  EXPECT_GE(window_->state().framesShown, 1u);
}

TEST_F(GlWindow, AWindowWithoutOpenGlLeavesSoftwareAndSaysWhy) {
  // SDL loads the OpenGL library it is told to when it makes a window for OpenGL: one that is not
  // there leaves the window without OpenGL.
  setenv("SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1", 1);
  open();
  for (const char* asked : {"gl", ""}) {
    const std::string line = chooseDrawingBackend(*device_, asked, true);
    EXPECT_EQ(line.rfind("renderer: software (gl: no OpenGL window: ", 0), 0u) << line;
    EXPECT_EQ(device_->drawBackend(), nullptr);
  }
  // The software frames still reach the window.
  EXPECT_TRUE(present(0xFF40A020)) << std::hex << screenCentre();
}

// Without a window of its own the device draws on EGL's surfaceless context when asked to, in
// software by default; in a window whose OpenGL is Mesa's llvmpipe software is the default.
TEST(GlDrawingChoice, WithoutAWindowOpenGlOnlyWhenAskedFor) {
  if (!findDrawingBackend("gl")) gl::registerGlDrawing();
  struct Case {
    const char* asked;
    bool window;
    bool gl;
  };
  const Case cases[] = {
      {"", false, false}, {"software", true, false}, {"gl", false, true}, {"", true, false}};
  for (const Case& c : cases) {
    Ref<IDirect3D9> d3d(createDirect3D(*profileBySpec("default")));
    D3DPRESENT_PARAMETERS pp = windowedParameters(16, 16, true);
    IDirect3DDevice9* made = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                &pp, &made),
              D3D_OK);
    Ref<IDirect3DDevice9> device(made);
    const std::string line = chooseDrawingBackend(*device, c.asked, c.window);
    EXPECT_EQ(device->drawBackend() != nullptr, c.gl) << line;
    if (c.gl) {
      EXPECT_EQ(line.rfind("renderer: gl (", 0), 0u) << line;
      EXPECT_NE(line.find("llvmpipe"), std::string::npos) << line;
    } else {
      EXPECT_EQ(line, "renderer: software");
    }
  }
}

// GLVND finds EGL's drivers through the files this variable names, when EGL is first used: in a
// process of its own, none there means no context, and the device draws in software; the line
// says why.
TEST(GlDrawingChoice, NoEglContextLeavesSoftwareAndSaysWhy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json", 1);
        if (!findDrawingBackend("gl")) gl::registerGlDrawing();
        Ref<IDirect3D9> d3d(createDirect3D(*profileBySpec("default")));
        D3DPRESENT_PARAMETERS pp = windowedParameters(16, 16, true);
        IDirect3DDevice9* made = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                          &made);
        Ref<IDirect3DDevice9> device(made);
        const std::string line = device ? chooseDrawingBackend(*device, "gl", false) : "";
        std::fprintf(stderr, "%s\n", line.c_str());
        std::exit(device && !device->drawBackend() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^renderer: software \\(gl: [a-zA-Z ]+\\)\n$");
}

}  // namespace
