// The SDL2 backend's display and full-screen windows, on a virtual display larger than the game's
// display mode (Xvfb, started by the test) and on SDL's dummy driver (1024 x 768): the Direct3D
// stand-in's desktop is the display's, a full-screen window covers the display, shows each frame
// scaled to fit between black bars (read back from the X server's screen: what a person sees),
// and takes mouse positions back into the frame's pixels.

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/Profile.h"
#include "platform/d3d9/WindowedDevice.h"
#include "platform/window/sdl/SdlBackend.h"
#include "testsupport/VirtualDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Last, and without the macros that would rename what follows.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Bool
#undef False
#undef None
#undef Status
#undef True

namespace pw = platform::window;

namespace {

struct Size {
  int w, h;
};

// A display: SDL's dummy driver (always 1024 x 768) or Xvfb with that screen.
struct DisplayKind {
  const char* name;
  const char* driver;
  Size display;
};

constexpr DisplayKind kWide{"x11_1920x1080", "x11", {1920, 1080}};
constexpr DisplayKind kDummy{"dummy", "dummy", {1024, 768}};

class SdlDisplay {
 public:
  // False (with the reason in `why`) when the display cannot be had here.
  bool open(const DisplayKind& kind, std::string& why) {
    if (std::string(kind.driver) == "x11") {
      xvfb_ = std::make_unique<VirtualDisplay>(std::to_string(kind.display.w) + "x" +
                                               std::to_string(kind.display.h) + "x24");
      if (xvfb_->name().empty()) {
        why = xvfb_->why();
        return false;
      }
      setenv("DISPLAY", xvfb_->name().c_str(), 1);
    }
    setenv("SDL_VIDEODRIVER", kind.driver, 1);
    if (!pw::findBackend("sdl")) pw::registerSdlBackend();
    pw::selectBackend("sdl");
    return true;
  }
  ~SdlDisplay() {
    pw::selectBackend("");
    xvfb_.reset();
  }

 private:
  std::unique_ptr<VirtualDisplay> xvfb_;
};

// Pumps the window's messages until `done` holds; false after a minute (a hang, not a load).
template <class F>
bool pumpUntil(pw::Window& window, F done, std::vector<pw::Message>* messages = nullptr) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    while (window.peekMessage()) {
      pw::Message m;
      if (window.getMessage(m) == pw::ReadResult::Message && messages) messages->push_back(m);
    }
    if (done()) break;
    if (std::chrono::steady_clock::now() > until) return false;
    SDL_Delay(5);
  }
  return true;
}

SDL_Window* onlyWindow() {
  for (uint32_t id = 1; id < 64; ++id) {
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  }
  return nullptr;
}

bool listed(d3d9::IDirect3D9& d3d, d3d9::D3DFORMAT format, Size size) {
  const d3d9::UINT count = d3d.GetAdapterModeCount(0, format);
  for (d3d9::UINT i = 0; i < count; ++i) {
    d3d9::D3DDISPLAYMODE m{};
    if (d3d.EnumAdapterModes(0, format, i, &m) == d3d9::D3D_OK && int(m.Width) == size.w &&
        int(m.Height) == size.h && m.RefreshRate == 60) {
      return true;
    }
  }
  return false;
}

// With the SDL2 window backend up, the stand-in's adapter shows the display's desktop, and the
// game's 4:3 mode is listed when the display can hold it.
TEST(SdlDisplay, TheAdaptersDesktopIsTheDisplays) {
  const struct {
    DisplayKind kind;
    bool fourThree;  // 1280 x 960 fits on the display
  } cases[] = {{kWide, true}, {kDummy, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind.name);
    SdlDisplay display;
    std::string why;
    if (!display.open(c.kind, why)) {
      std::printf("%s skipped: %s\n", c.kind.name, why.c_str());
      continue;
    }
    ASSERT_STREQ(pw::backend().name(), "sdl");
    d3d9::IDirect3D9* d3d = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    d3d9::D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), d3d9::D3D_OK);
    EXPECT_EQ(int(desktop.Width), c.kind.display.w);
    EXPECT_EQ(int(desktop.Height), c.kind.display.h);
    for (d3d9::D3DFORMAT f : {d3d9::D3DFMT_X8R8G8B8, d3d9::D3DFMT_R5G6B5}) {
      EXPECT_TRUE(listed(*d3d, f, c.kind.display)) << f;
      EXPECT_EQ(listed(*d3d, f, {1280, 960}), c.fourThree) << f;
      EXPECT_TRUE(listed(*d3d, f, {640, 480})) << f;
    }
    d3d->Release();
  }
}

struct FullScreenCase {
  DisplayKind kind;
  Size mode;         // the game's display mode: the frames' size
  SDL_Rect picture;  // where the frame shows on the display, worked out by hand
  bool pointer;      // the driver follows a warped pointer (the dummy driver has none)
  struct Point {
    int x, y;            // on the display
    int frameX, frameY;  // the frame's pixel there, worked out by hand
  } points[3];
};

void PrintTo(const FullScreenCase& c, std::ostream* out) { *out << c.kind.name; }

// 1280 x 960 on 1920 x 1080: 1440 x 1080 (scale 9/8) with bars of 240 at the sides.
// 1280 x 720 on 1024 x 768: 1024 x 576 (scale 4/5) with bars of 96 above and below.
// A point maps back from the centre of its display pixel: (x - left + 0.5) / scale, rounded
// down; points on a bar go to the frame's nearest edge.
const FullScreenCase kCases[] = {
    {kWide,
     {1280, 960},
     {240, 0, 1440, 1080},
     true,
     {{300, 540, 53, 480}, {100, 10, 0, 9}, {1900, 1079, 1279, 959}}},
    {kDummy,
     {1280, 720},
     {0, 96, 1024, 576},
     false,
     {{512, 384, 640, 360}, {10, 50, 13, 0}, {1023, 767, 1279, 719}}},
};

class SdlFullScreenTest : public testing::TestWithParam<FullScreenCase> {
 protected:
  void SetUp() override {
    std::string why;
    if (!display_.open(GetParam().kind, why)) GTEST_SKIP() << why;
  }
  SdlDisplay display_;
};

constexpr uint32_t kLeft = 0xC03020;   // the frame's left half
constexpr uint32_t kRight = 0x2080E0;  // its right half

// What the display shows, as 0xRRGGBB rows: on X11 the server's screen (the root window's
// pixels), on the dummy driver the window's own picture, which is all there is.
std::vector<uint32_t> screen(const DisplayKind& kind, SDL_Window* window) {
  const int w = kind.display.w, h = kind.display.h;
  std::vector<uint32_t> rgb;
  if (std::string(kind.driver) == "x11") {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return rgb;
    XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, w, h, AllPlanes, ZPixmap);
    if (image) {
      for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w; ++i) {
          const unsigned long p = XGetPixel(image, i, y);
          rgb.push_back(uint32_t(p & (image->red_mask | image->green_mask | image->blue_mask)));
        }
      }
      XDestroyImage(image);
    }
    XCloseDisplay(x);
    return rgb;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface || surface->w != w || surface->h != h || surface->format->BytesPerPixel != 4) {
    return rgb;
  }
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < w; ++i) {
      uint32_t raw = 0;
      std::memcpy(&raw, static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + i * 4,
                  4);
      uint8_t r = 0, g = 0, b = 0;
      SDL_GetRGB(raw, surface->format, &r, &g, &b);
      rgb.push_back(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    }
  }
  return rgb;
}

// The first few pixels that differ from the picture expected (the filter blends the frame's two
// halves next to the line between them, which is left out); empty when all agree.
std::string differences(const std::vector<uint32_t>& rgb, Size display, const SDL_Rect& p) {
  if (rgb.size() != size_t(display.w) * display.h) return "no picture of the display";
  const int middle = p.x + p.w / 2;
  std::string out;
  int count = 0;
  for (int y = 0; y < display.h; ++y) {
    for (int x = 0; x < display.w; ++x) {
      const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
      if (inside && x >= middle - 2 && x < middle + 2) continue;
      const uint32_t expected = !inside ? 0 : x < middle ? kLeft : kRight;
      const uint32_t got = rgb[size_t(y) * display.w + x];
      if (got != expected && count++ < 5) {
        char line[96];
        std::snprintf(line, sizeof line, "at %d, %d: %06x for %06x; ", x, y, got, expected);
        out += line;
      }
    }
  }
  return count ? out + std::to_string(count) + " pixels differ" : "";
}

TEST_P(SdlFullScreenTest, CoversTheDisplayFitsTheFrameAndMapsTheMouseBack) {
  const FullScreenCase& c = GetParam();
  pw::Backend& backend = pw::backend();
  ASSERT_STREQ(backend.name(), "sdl");
  EXPECT_EQ(backend.displaySize().x, c.kind.display.w);
  EXPECT_EQ(backend.displaySize().y, c.kind.display.h);

  // Asked for at the mode's size, as the game asks, centred on the screen.
  pw::CreateParams params;
  params.title = u"full screen";
  params.frame = {100, 50, 100 + c.mode.w, 50 + c.mode.h};
  params.fullScreen = true;
  std::unique_ptr<pw::Window> window = backend.create(params);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  window->show();
  SDL_Window* sdlWindow = onlyWindow();
  ASSERT_NE(sdlWindow, nullptr);
  const pw::Rect frame = window->state().frame;
  EXPECT_EQ(frame.left, 0);
  EXPECT_EQ(frame.top, 0);
  EXPECT_EQ(frame.width(), c.kind.display.w);
  EXPECT_EQ(frame.height(), c.kind.display.h);

  // A full-screen device of the mode presents to the window: left half and right half.
  d3d9::IDirect3D9* d3d = d3d9::createDirect3D(*d3d9::profileBySpec("default"));
  ASSERT_NE(d3d, nullptr);
  d3d9::D3DPRESENT_PARAMETERS pp = d3d9::windowedParameters(c.mode.w, c.mode.h);
  pp.Windowed = d3d9::FALSE;
  pp.PresentationInterval = d3d9::D3DPRESENT_INTERVAL_IMMEDIATE;
  d3d9::IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, window->handle(),
                              d3d9::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            d3d9::D3D_OK);
  const d3d9::RECT right{c.mode.w / 2, 0, c.mode.w, c.mode.h};
  ASSERT_EQ(device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000 | kLeft, 1.0f, 0),
            d3d9::D3D_OK);
  ASSERT_EQ(device->Clear(1, &right, d3d9::D3DCLEAR_TARGET, 0xFF000000 | kRight, 1.0f, 0),
            d3d9::D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), d3d9::D3D_OK);
  device->Release();
  d3d->Release();
  const pw::WindowState state = window->state();
  EXPECT_EQ(state.framesShown, 1u);
  EXPECT_EQ(state.lastFrameWidth, uint32_t(c.mode.w));
  EXPECT_EQ(state.lastFramePixel & 0xFFFFFF, kLeft);

  // The display: black bars, the frame scaled into its rectangle. The window system takes the
  // picture on a thread of the window's own, so the screen is read until it shows it.
  std::string wrong;
  EXPECT_TRUE(pumpUntil(*window, [&] {
    wrong = differences(screen(c.kind, sdlWindow), c.kind.display, c.picture);
    return wrong.empty();
  })) << wrong;

  // The mouse over the display, in the frame's pixels: the cursor, and a button's release.
  for (const auto& point : c.points) {
    SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
    if (c.pointer) {
      SDL_WarpMouseInWindow(sdlWindow, point.x, point.y);
      pw::Point at;
      EXPECT_TRUE(pumpUntil(*window,
                            [&] {
                              at = backend.cursorPosition();
                              return at.x == point.frameX && at.y == point.frameY;
                            }))
          << "the cursor stayed at " << at.x << ", " << at.y;
    }
    SDL_Event release{};
    release.type = SDL_MOUSEBUTTONUP;
    release.button.windowID = SDL_GetWindowID(sdlWindow);
    release.button.button = SDL_BUTTON_LEFT;
    release.button.x = point.x;
    release.button.y = point.y;
    ASSERT_EQ(SDL_PushEvent(&release), 1);
    std::vector<pw::Message> messages;
    auto released = [&] {
      for (const pw::Message& m : messages) {
        if (m.kind == pw::MessageKind::LButtonUp) return true;
      }
      return false;
    };
    ASSERT_TRUE(pumpUntil(*window, released, &messages));
    for (const pw::Message& m : messages) {
      if (m.kind == pw::MessageKind::LButtonUp) {
        EXPECT_EQ(m.param, pw::mousePosition(point.frameX, point.frameY)) << std::hex << m.param;
      }
    }
  }
  window.reset();
}

INSTANTIATE_TEST_SUITE_P(Displays, SdlFullScreenTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FullScreenCase>& info) {
                           return std::string(info.param.kind.name);
                         });

}  // namespace
