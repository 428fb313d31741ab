// What a presentation shows and keeps, over the swap effects, presentation intervals, back buffer
// formats and raster thread counts: the front buffer (and GetFrontBufferData) is the presented
// back buffer decoded to A8R8G8B8, the back buffer keeps its pixels, and a presentation copies
// them only when they changed since the last one.

#include "platform/d3d9/Device.h"
#include "platform/d3d9/raster/RasterWorkers.h"
#include "platform/d3d9/tests/D3dDrawHelpers.h"
#include "platform/d3d9/tests/D3dTestDevice.h"
#include "platform/window/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace d3d9 {
namespace {

struct Case {
  D3DSWAPEFFECT swap;
  UINT interval;
  D3DFORMAT format;
};

constexpr uint32_t kPresentWidth = 640, kPresentHeight = 480;
// Channels all 0 or 255, so that every format keeps them; the alpha only A8R8G8B8 keeps.
constexpr uint32_t kRed = 0x80FF0000u, kGreen = 0x4000FF00u, kBlue = 0xC00000FFu;
constexpr RECT kFirst{10, 20, 300, 400};     // green in the first frame
constexpr RECT kSecond{200, 300, 640, 480};  // blue in the second

bool inside(const RECT& r, uint32_t x, uint32_t y) {
  return int(x) >= r.left && int(x) < r.right && int(y) >= r.top && int(y) < r.bottom;
}

// What a back buffer of the format shows of an A8R8G8B8 colour: the alpha only A8R8G8B8 keeps.
uint32_t shownIn(D3DFORMAT format, uint32_t colour) {
  return format == D3DFMT_A8R8G8B8 ? colour : colour | 0xFF000000u;
}

// The first frame: red with a green rectangle.
uint32_t firstFrame(D3DFORMAT format, uint32_t x, uint32_t y) {
  return shownIn(format, inside(kFirst, x, y) ? kGreen : kRed);
}

// The second frame: the first with a blue rectangle and one opaque blue pixel at (5, 5).
uint32_t secondFrame(D3DFORMAT format, uint32_t x, uint32_t y) {
  if (x == 5 && y == 5) return 0xFF0000FFu;
  if (inside(kSecond, x, y)) return shownIn(format, kBlue);
  return firstFrame(format, x, y);
}

// A frame's pixels as the bytes of the front buffer's A8R8G8B8 rows (least significant first).
std::vector<uint8_t> frameBytes(D3DFORMAT format,
                                uint32_t (*frame)(D3DFORMAT, uint32_t, uint32_t)) {
  std::vector<uint8_t> bytes(size_t(kPresentWidth) * kPresentHeight * 4);
  for (uint32_t y = 0; y < kPresentHeight; ++y) {
    for (uint32_t x = 0; x < kPresentWidth; ++x) {
      const uint32_t v = frame(format, x, y);
      for (int i = 0; i < 4; ++i)
        bytes[(size_t(y) * kPresentWidth + x) * 4 + i] = uint8_t(v >> 8 * i);
    }
  }
  return bytes;
}

// The pixels of an A8R8G8B8 store that are not those of `want` (frameBytes).
uint32_t wrongPixelsOf(const PixelStore& store, const std::vector<uint8_t>& want) {
  uint32_t wrong = 0;
  const size_t rowBytes = size_t(kPresentWidth) * 4;
  for (uint32_t y = 0; y < kPresentHeight; ++y) {
    const uint8_t* expected = want.data() + y * rowBytes;
    if (std::memcmp(store.row(y), expected, rowBytes) == 0) continue;
    for (uint32_t x = 0; x < kPresentWidth; ++x) {
      wrong += std::memcmp(store.row(y) + x * 4, expected + x * 4, 4) != 0;
    }
  }
  return wrong;
}

TEST(D3dPresent, TheFrontBufferIsThePresentedFrameOverSwapEffectsIntervalsAndFormats) {
  struct RestoreRasterThreads {
    ~RestoreRasterThreads() { setRasterThreads(0); }
  } restore;
  const D3DSWAPEFFECT swaps[] = {D3DSWAPEFFECT_DISCARD, D3DSWAPEFFECT_FLIP, D3DSWAPEFFECT_COPY};
  const UINT intervals[] = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_ONE};
  const D3DFORMAT formats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
  // The two frames of each format, worked out once for all the cases of that format.
  std::map<D3DFORMAT, std::vector<uint8_t>> firstBytes, secondBytes;
  for (const D3DFORMAT format : formats) {
    firstBytes[format] = frameBytes(format, firstFrame);
    secondBytes[format] = frameBytes(format, secondFrame);
  }
  for (const uint32_t threads : {1u, 3u}) {
    setRasterThreads(threads);
    for (const D3DSWAPEFFECT swap : swaps) {
      for (const UINT interval : intervals) {
        for (const D3DFORMAT format : formats) {
          SCOPED_TRACE(::testing::Message() << "threads " << threads << ", swap effect " << swap
                                            << ", interval " << interval << ", format " << format);
          auto profile = profileBySpec("default");
          ASSERT_TRUE(profile.has_value());
          testing::Ref<IDirect3D9> d3d(createDirect3D(*profile));
          D3DPRESENT_PARAMETERS pp = testing::windowedParams(kPresentWidth, kPresentHeight);
          pp.Windowed = FALSE;
          pp.BackBufferFormat = format;
          pp.SwapEffect = swap;
          pp.PresentationInterval = interval;
          pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
          pp.EnableAutoDepthStencil = FALSE;
          IDirect3DDevice9* created = nullptr;
          ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &created),
                    D3D_OK);
          testing::Ref<IDirect3DDevice9> device(created);
          IDirect3DDevice9* d = device.get();
          IDirect3DSurface9* readBack = nullptr;
          ASSERT_EQ(d->CreateOffscreenPlainSurface(kPresentWidth, kPresentHeight, D3DFMT_A8R8G8B8,
                                                   D3DPOOL_SYSTEMMEM, &readBack, nullptr),
                    D3D_OK);
          testing::Ref<IDirect3DSurface9> frontCopy(readBack);
          // Counts the pixels of the front buffer, and of GetFrontBufferData's copy, that are not
          // those of the frame.
          auto wrongPixels = [&](const std::vector<uint8_t>& frame) {
            EXPECT_EQ(d->GetFrontBufferData(0, frontCopy.get()), D3D_OK);
            return wrongPixelsOf(d->frontBuffer(), frame) +
                   wrongPixelsOf(frontCopy->store(), frame);
          };

          ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0), D3D_OK);
          ASSERT_EQ(d->Clear(1, &kFirst, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
          ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
          EXPECT_EQ(wrongPixels(firstBytes[format]), 0u);

          // The second frame writes only a blue rectangle and one pixel through a lock: the rest
          // shows the first frame.
          ASSERT_EQ(d->Clear(1, &kSecond, D3DCLEAR_TARGET, kBlue, 1.0f, 0), D3D_OK);
          EXPECT_EQ(wrongPixels(firstBytes[format]), 0u) << "changed before the presentation";
          IDirect3DSurface9* back = nullptr;
          ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
          D3DLOCKED_RECT locked{};
          ASSERT_EQ(back->LockRect(&locked, nullptr, 0), D3D_OK);
          // Opaque blue in the format's own bits, at (5, 5).
          uint8_t* at = static_cast<uint8_t*>(locked.pBits) + 5 * locked.Pitch;
          if (format == D3DFMT_R5G6B5) {
            const uint16_t blue = 0x001F;
            std::memcpy(at + 5 * 2, &blue, 2);
          } else {
            const uint32_t blue = 0xFF0000FFu;
            std::memcpy(at + 5 * 4, &blue, 4);
          }
          ASSERT_EQ(back->UnlockRect(), D3D_OK);
          back->Release();
          ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
          EXPECT_EQ(wrongPixels(secondBytes[format]), 0u);

          // Presented again unchanged: the same frame, not copied again; then a read-only lock
          // changes nothing either.
          ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
          EXPECT_EQ(wrongPixels(secondBytes[format]), 0u);
          ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
          ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
          ASSERT_EQ(back->UnlockRect(), D3D_OK);
          back->Release();
          ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
          EXPECT_EQ(wrongPixels(secondBytes[format]), 0u);
          EXPECT_EQ(d->presentCount(), 4u);
          EXPECT_EQ(d->presentCopyCount(), 2u);
        }
      }
    }
  }
}

// The presented frame is copied a row at a time, in vectors where the row allows it: rows of
// every width from one pixel to past four vectors, starting at every 32-bit word of a vector
// (odd widths, or a padded pitch), 16- and 32-bit pixels, frames large enough to be shared
// among raster threads, and two presentations in a row, each read back through the front
// buffer. A row copied a vector too far or too short, or from the wrong place, shows as wrong
// pixels.
TEST(D3dPresent, EveryRowOfThePresentedFrameIsCopiedWhateverItsWidthAndAlignment) {
  struct RestoreRasterThreads {
    ~RestoreRasterThreads() { setRasterThreads(0); }
  } restore;
  // Each pixel one of eight colours whose channels are all 0 or all 1s, so that every format
  // keeps them; neighbouring pixels and rows differ, and so do the two frames.
  auto colourIndex = [](uint32_t x, uint32_t y, uint32_t frame) {
    return (x * 5 + y * 3 + frame) & 7;
  };
  auto shown = [](uint32_t k) {
    return 0xFF000000u | (k & 1 ? 0xFF0000u : 0) | (k & 2 ? 0xFF00u : 0) | (k & 4 ? 0xFFu : 0);
  };
  struct Case {
    const char* profile;
    D3DFORMAT format;
    uint32_t width, height;
  };
  std::vector<Case> cases;
  // In a window, where any size is a back buffer's (32-bit pixels only).
  for (const uint32_t width : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 31u, 33u, 41u})
    cases.push_back({"default", D3DFMT_X8R8G8B8, width, 9});
  cases.push_back({"default", D3DFMT_X8R8G8B8, 641, 130});
  // Full screen, where 16-bit pixels are a back buffer's: rows 1,284 bytes apart.
  cases.push_back({"default,pad=4", D3DFMT_R5G6B5, 640, 480});
  cases.push_back({"default,pad=4", D3DFMT_X8R8G8B8, 640, 480});
  for (const uint32_t threads : {1u, 3u}) {
    setRasterThreads(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "threads " << threads << ", " << c.profile << ", format "
                                        << c.format << ", " << c.width << " x " << c.height);
      const D3DFORMAT format = c.format;
      auto profile = profileBySpec(c.profile);
      ASSERT_TRUE(profile.has_value());
      testing::Ref<IDirect3D9> d3d(createDirect3D(*profile));
      D3DPRESENT_PARAMETERS pp = testing::windowedParams(c.width, c.height);
      pp.Windowed = format == D3DFMT_R5G6B5 ? FALSE : TRUE;
      pp.BackBufferFormat = format;
      pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
      pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
      pp.EnableAutoDepthStencil = FALSE;
      IDirect3DDevice9* created = nullptr;
      ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                  &pp, &created),
                D3D_OK);
      testing::Ref<IDirect3DDevice9> device(created);
      IDirect3DDevice9* d = device.get();
      for (uint32_t frame = 0; frame < 2; ++frame) {
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(back->LockRect(&locked, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < c.height; ++y) {
          uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
          for (uint32_t x = 0; x < c.width; ++x) {
            const uint32_t k = colourIndex(x, y, frame);
            if (format == D3DFMT_R5G6B5) {
              const uint16_t v =
                  uint16_t((k & 1 ? 0xF800 : 0) | (k & 2 ? 0x07E0 : 0) | (k & 4 ? 0x001F : 0));
              std::memcpy(row + x * 2, &v, 2);
            } else {
              const uint32_t v = shown(k) & 0x00FFFFFFu;  // the unused byte left 0
              std::memcpy(row + x * 4, &v, 4);
            }
          }
        }
        ASSERT_EQ(back->UnlockRect(), D3D_OK);
        back->Release();
        ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const PixelStore& front = d->frontBuffer();
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < c.height; ++y) {
          for (uint32_t x = 0; x < c.width; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, front.row(y) + x * 4, 4);
            wrong += pixel != shown(colourIndex(x, y, frame));
          }
        }
        EXPECT_EQ(wrong, 0u) << "frame " << frame;
      }
      EXPECT_EQ(d->presentCopyCount(), 2u);
    }
  }
}

// A window that keeps no picture (the headless one) reports the top-left pixel of each frame
// presented to it, decoded from the back buffer's format, and keeps reporting it while the back
// buffer is drawn on until the next presentation.
TEST(D3dPresent, AWindowWithoutAPictureReportsThePresentedTopLeftPixel) {
  struct RestoreRasterThreads {
    ~RestoreRasterThreads() { setRasterThreads(0); }
  } restore;
  constexpr RECT kCorner{0, 0, 1, 1};  // blue; the pixel beside it red
  for (const uint32_t threads : {1u, 3u}) {
    setRasterThreads(threads);
    for (const D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}) {
      SCOPED_TRACE(::testing::Message() << "threads " << threads << ", format " << format);
      std::unique_ptr<platform::window::Backend> backend =
          platform::window::createHeadlessBackend();
      std::unique_ptr<platform::window::Window> window = backend->create(
          {u"present", {0, 0, int32_t(kPresentWidth), int32_t(kPresentHeight)}, false});
      auto profile = profileBySpec("default");
      ASSERT_TRUE(profile.has_value());
      testing::Ref<IDirect3D9> d3d(createDirect3D(*profile));
      D3DPRESENT_PARAMETERS pp = testing::windowedParams(kPresentWidth, kPresentHeight);
      // Full screen, where every format of the table is a back buffer format.
      pp.Windowed = FALSE;
      pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
      pp.BackBufferFormat = format;
      pp.hDeviceWindow = window->handle();
      pp.EnableAutoDepthStencil = FALSE;
      IDirect3DDevice9* created = nullptr;
      ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window->handle(),
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &created),
                D3D_OK);
      testing::Ref<IDirect3DDevice9> device(created);
      IDirect3DDevice9* d = device.get();

      ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0), D3D_OK);
      ASSERT_EQ(d->Clear(1, &kCorner, D3DCLEAR_TARGET, kBlue, 1.0f, 0), D3D_OK);
      ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
      platform::window::WindowState state = window->state();
      EXPECT_EQ(state.framesShown, 1u);
      EXPECT_EQ(state.lastFrameWidth, kPresentWidth);
      EXPECT_EQ(state.lastFrameHeight, kPresentHeight);
      EXPECT_EQ(state.lastFramePixel, shownIn(format, kBlue));

      ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      EXPECT_EQ(d->frontBuffer().width, kPresentWidth);  // finishes the presentation
      state = window->state();
      EXPECT_EQ(state.framesShown, 2u);
      EXPECT_EQ(state.lastFramePixel, shownIn(format, kGreen));
    }
  }
}

// The end of a scene hands its draws to the raster threads, so that a game that waits for its
// frame's time between EndScene and Present has them drawn meanwhile: a draw of one quad (which
// joins a batch of small draws) and one of many small quads (whose later stages wait for the
// next draw) alike. Neither is held back after EndScene, and the frame presented is what they
// drew: green over the square they cover, the cleared black elsewhere.
TEST(D3dPresent, EndSceneHandsTheScenesDrawsToTheRasterThreads) {
  struct RestoreRasterThreads {
    ~RestoreRasterThreads() { setRasterThreads(0); }
  } restore;
  setRasterThreads(2);
  constexpr uint32_t kSize = 64;
  constexpr float kLeft = 8, kTop = 8, kSide = 32;  // the square the quads cover
  constexpr uint32_t kGreen = 0xFF00FF00u, kBlack = 0xFF000000u;
  for (const uint32_t across : {1u, 32u}) {  // quads along each side of the square
    SCOPED_TRACE(::testing::Message() << across << " x " << across << " quads");
    testing::TestDevice t = testing::make2D(kSize, kSize);
    IDirect3DDevice9* d = t.device.get();
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    std::vector<testing::TLVertex> vertices;
    const float step = kSide / float(across);
    for (uint32_t y = 0; y < across; ++y) {
      for (uint32_t x = 0; x < across; ++x) {
        const auto quad = testing::quadList(kLeft + x * step, kTop + y * step,
                                            kLeft + (x + 1) * step, kTop + (y + 1) * step, kGreen);
        vertices.insert(vertices.end(), quad.begin(), quad.end());
      }
    }
    const UINT bytes = UINT(vertices.size() * sizeof(testing::TLVertex));
    IDirect3DVertexBuffer9* made = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(bytes, 0, testing::kTLFvf, D3DPOOL_MANAGED, &made, nullptr),
              D3D_OK);
    testing::Ref<IDirect3DVertexBuffer9> buffer(made);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, vertices.data(), bytes);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    d->SetFVF(testing::kTLFvf);
    d->SetStreamSource(0, buffer.get(), 0, sizeof(testing::TLVertex));

    ASSERT_EQ(d->BeginScene(), D3D_OK);
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(vertices.size() / 3)), D3D_OK);
    // On two threads a draw made is held back until something hands it over.
    ASSERT_TRUE(d->drawsHeldBack());
    ASSERT_EQ(d->EndScene(), D3D_OK);
    EXPECT_FALSE(d->drawsHeldBack());
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const PixelStore& front = d->frontBuffer();
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        const bool inSquare = x >= kLeft && x < kLeft + kSide && y >= kTop && y < kTop + kSide;
        wrong += testing::pixelAt(front, x, y) != (inSquare ? kGreen : kBlack);
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
}  // namespace d3d9
