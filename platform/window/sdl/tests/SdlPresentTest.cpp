// What a device's Present leaves in an SDL window's own picture, for each layout a window can
// have: SDL's dummy driver (32-bit) and the X11 driver on virtual displays (Xvfb, started by the
// test) of 15, 16 and 24 bits a pixel; and that every presented frame reaches the window system,
// although the window hands them over on a thread of its own.

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/WindowedDevice.h"
#include "platform/window/sdl/SdlBackend.h"
#include "testsupport/VirtualDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// SDL's X11 driver opens a D-Bus connection, which the library keeps for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace pw = platform::window;

namespace {

struct WindowKind {
  const char* name;
  const char* driver;
  int depth;             // of the virtual display (x11 only)
  uint32_t format;       // the window picture's SDL format on it
  uint32_t expected[3];  // kColours in that format, worked out by hand
};

void PrintTo(const WindowKind& kind, std::ostream* out) { *out << kind.name; }

// Three colours whose channels lose different low bits in the 15- and 16-bit layouts.
constexpr uint32_t kColours[3] = {0xFFFF7F01, 0xFF345678, 0xFFDCBA98};

const WindowKind kKinds[] = {
    {"dummy", "dummy", 0, SDL_PIXELFORMAT_RGB888, {0x00FF7F01, 0x00345678, 0x00DCBA98}},
    {"x11_24", "x11", 24, SDL_PIXELFORMAT_RGB888, {0x00FF7F01, 0x00345678, 0x00DCBA98}},
    {"x11_16", "x11", 16, SDL_PIXELFORMAT_RGB565, {0xFBE0, 0x32AF, 0xDDD3}},
    {"x11_15", "x11", 15, SDL_PIXELFORMAT_RGB555, {0x7DE0, 0x194F, 0x6EF3}},
};

class SdlPresentTest : public testing::TestWithParam<WindowKind> {
 protected:
  void SetUp() override {
    const WindowKind& kind = GetParam();
    if (kind.depth != 0) {
      display_ = std::make_unique<VirtualDisplay>("64x64x" + std::to_string(kind.depth));
      if (display_->name().empty()) GTEST_SKIP() << display_->why();
      setenv("DISPLAY", display_->name().c_str(), 1);
    }
    setenv("SDL_VIDEODRIVER", kind.driver, 1);
    backend_ = pw::createSdlBackend();
    ASSERT_NE(backend_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    backend_.reset();
    display_.reset();
  }

  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<pw::Backend> backend_;
};

TEST_P(SdlPresentTest, TheWindowShowsThePresentedFrameInItsOwnLayout) {
  const WindowKind& kind = GetParam();
  constexpr uint32_t kWidth = 37, kHeight = 23;  // odd, so that rows end between vector steps
  pw::CreateParams params;
  params.title = u"present";
  params.frame = {0, 0, int32_t(kWidth), int32_t(kHeight)};
  std::unique_ptr<pw::Window> window = backend_->create(params);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  window->show();
  SDL_Window* sdlWindow = nullptr;
  for (uint32_t id = 1; id < 64 && !sdlWindow; ++id) sdlWindow = SDL_GetWindowFromID(id);
  ASSERT_NE(sdlWindow, nullptr);

  d3d9::IDirect3D9* direct3d = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
  ASSERT_NE(direct3d, nullptr);
  d3d9::D3DPRESENT_PARAMETERS pp = d3d9::windowedParameters(kWidth, kHeight);
  pp.hDeviceWindow = window->handle();
  d3d9::IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(direct3d->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, window->handle(),
                                   d3d9::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            d3d9::D3D_OK);
  // Colour 0 everywhere, colour 1 on the left part of the upper rows, colour 2 on one column.
  const d3d9::RECT upperLeft{0, 0, 20, 11};
  const d3d9::RECT column{30, 0, 31, int32_t(kHeight)};
  auto colourAt = [&](uint32_t x, uint32_t y) {
    if (x == 30) return 2;
    return x < 20 && y < 11 ? 1 : 0;
  };
  // Two frames: the second must replace the first everywhere.
  for (int frame = 0; frame < 2; ++frame) {
    const uint32_t base = kColours[frame == 0 ? 1 : 0];
    ASSERT_EQ(device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, base, 1.0f, 0), d3d9::D3D_OK);
    if (frame == 1) {
      ASSERT_EQ(device->Clear(1, &upperLeft, d3d9::D3DCLEAR_TARGET, kColours[1], 1.0f, 0),
                d3d9::D3D_OK);
      ASSERT_EQ(device->Clear(1, &column, d3d9::D3DCLEAR_TARGET, kColours[2], 1.0f, 0),
                d3d9::D3D_OK);
    }
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), d3d9::D3D_OK);
  }
  EXPECT_EQ(window->state().framesShown, 2u);

  SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  ASSERT_EQ(surface->format->format, kind.format)
      << SDL_GetPixelFormatName(surface->format->format);
  ASSERT_EQ(uint32_t(surface->w), kWidth);
  ASSERT_EQ(uint32_t(surface->h), kHeight);
  const uint32_t bytes = surface->format->BytesPerPixel;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint32_t got = 0;
      std::memcpy(&got,
                  static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * bytes,
                  bytes);
      ASSERT_EQ(got, kind.expected[colourAt(x, y)]) << "at " << x << ", " << y;
    }
  }
  device->Release();
  direct3d->Release();
  window.reset();
}

// SDL's dummy driver writes each picture it is given to show into a BMP file of the working folder
// when SDL_VIDEO_DUMMY_SAVE_FRAMES is set: the files are what reached the "window system". The
// dummy driver, its frames saved, in an empty working folder of the test's own; back to the
// folder of before, and the files gone, however the test ends.
struct SavedFrames {
  SavedFrames() {
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
  }
  ~SavedFrames() {
    std::error_code ignored;
    unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
    std::filesystem::current_path(before, ignored);
    std::filesystem::remove_all(folder, ignored);
  }
  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      found.push_back(entry.path());
    return found;
  }

  const std::filesystem::path before = std::filesystem::current_path();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("sdl-present-" + std::to_string(getpid()));
};

TEST(SdlPresent, EveryFrameReachesTheWindowSystemTheLastOneToo) {
  namespace fs = std::filesystem;
  SavedFrames saved;
  // Windows closed at once after their frames, each time: the last frame's hand-over must
  // still end first. Two frames a window, a dozen windows, each frame a colour of its own.
  constexpr uint32_t kWindows = 12, kFramesEach = 2;
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < kWindows * kFramesEach; ++i)
    colours.push_back(0xFF000000 | i * 0x0A0B0C);
  {
    std::unique_ptr<pw::Backend> backend = pw::createSdlBackend();
    ASSERT_NE(backend, nullptr) << SDL_GetError();
    d3d9::IDirect3D9* direct3d = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    ASSERT_NE(direct3d, nullptr);
    for (uint32_t w = 0; w < kWindows; ++w) {
      pw::CreateParams params;
      params.frame = {0, 0, 8, 6};
      std::unique_ptr<pw::Window> window = backend->create(params);
      ASSERT_NE(window, nullptr) << SDL_GetError();
      d3d9::D3DPRESENT_PARAMETERS pp = d3d9::windowedParameters(8, 6);
      pp.hDeviceWindow = window->handle();
      d3d9::IDirect3DDevice9* device = nullptr;
      ASSERT_EQ(direct3d->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, window->handle(),
                                       d3d9::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
                d3d9::D3D_OK);
      for (uint32_t f = 0; f < kFramesEach; ++f) {
        ASSERT_EQ(
            device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, colours[w * kFramesEach + f], 1.0f, 0),
            d3d9::D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), d3d9::D3D_OK);
      }
      device->Release();
      window.reset();
    }
    direct3d->Release();
  }
  std::vector<fs::path> files = saved.files();
  // SDL numbers the frames of every window in one count, after the "-" of the name.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string().substr(a.filename().string().find('-')) <
           b.filename().string().substr(b.filename().string().find('-'));
  });
  ASSERT_EQ(files.size(), colours.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SDL_Surface* saved = SDL_LoadBMP(files[i].c_str());
    ASSERT_NE(saved, nullptr) << SDL_GetError();
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(saved, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(saved);
    ASSERT_NE(argb, nullptr) << SDL_GetError();
    uint32_t corner = 0, last = 0;
    std::memcpy(&corner, argb->pixels, 4);
    std::memcpy(&last, static_cast<const uint8_t*>(argb->pixels) + 5 * argb->pitch + 7 * 4, 4);
    SDL_FreeSurface(argb);
    EXPECT_EQ(corner & 0xFFFFFF, colours[i] & 0xFFFFFF) << "frame " << i;
    EXPECT_EQ(last & 0xFFFFFF, colours[i] & 0xFFFFFF) << "frame " << i;
  }
}

// A frame of one colour, as a presenter hands it over.
class PlainFrame final : public pw::PresentedFrame {
 public:
  PlainFrame(uint32_t width, uint32_t height, uint32_t colour)
      : width_(width), height_(height), pixels_(size_t(width) * height, colour) {}
  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  void make(const pw::WindowPicture* picture) override {
    if (!picture) return;
    for (uint32_t y = 0; y < height_; ++y) {
      picture->layout.convertRow(&pixels_[size_t(y) * width_], width_,
                                 picture->pixels + size_t(y) * picture->pitch);
    }
  }
  pw::FrameView view() override {
    return {reinterpret_cast<const uint8_t*>(pixels_.data()), width_, height_, width_ * 4};
  }
  uint32_t firstPixel() override { return pixels_.empty() ? 0 : pixels_[0]; }

 private:
  uint32_t width_, height_;
  std::vector<uint32_t> pixels_;
};

// The window's first picture is in the window system when showFrame returns (the window hands
// the later ones over on its own thread): a game's first frame, shown while it starts, takes the
// window system's first reading of the picture, not the frames after it.
TEST(SdlPresent, TheFirstPictureIsHandedOverBeforeShowFrameReturns) {
  SavedFrames saved;
  std::unique_ptr<pw::Backend> backend = pw::createSdlBackend();
  ASSERT_NE(backend, nullptr) << SDL_GetError();
  pw::CreateParams params;
  params.frame = {0, 0, 8, 6};
  std::unique_ptr<pw::Window> window = backend->create(params);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  PlainFrame frame(8, 6, kColours[1]);
  window->showFrame(frame);
  const std::vector<std::filesystem::path> files = saved.files();
  ASSERT_EQ(files.size(), 1u);
  SDL_Surface* shown = SDL_LoadBMP(files[0].c_str());
  ASSERT_NE(shown, nullptr) << SDL_GetError();
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(shown, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(shown);
  ASSERT_NE(argb, nullptr) << SDL_GetError();
  uint32_t corner = 0;
  std::memcpy(&corner, argb->pixels, 4);
  SDL_FreeSurface(argb);
  EXPECT_EQ(corner & 0xFFFFFF, kColours[1] & 0xFFFFFF);
  window.reset();
}

INSTANTIATE_TEST_SUITE_P(Windows, SdlPresentTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<WindowKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
