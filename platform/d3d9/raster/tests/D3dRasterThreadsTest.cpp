// Drawing on several threads must give the picture and the depth buffer of drawing on one, bit
// for bit: the textured scenes of the golden test, and a dense mesh large enough that its
// vertices, its triangles and its rows are all shared out (its vertices shaded, its triangles
// gathered and drawn in one job; the scenes' few large triangles are gathered first, then
// shared by rows). The mesh is blended, so a row drawn twice or by two threads at once shows as
// well as a row left out.

#include "platform/d3d9/raster/RasterWorkers.h"
#include "platform/d3d9/raster/Simd.h"
#include "platform/d3d9/raster/tests/D3dScenes.h"
#include "platform/kernel/FloatControl.h"
#include "platform/window/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace d3d9 {
namespace {

using namespace testing;

// Numbers below a range from a seed, the same ones on every run: where the draws of a test go.
struct Numbers {
  uint32_t seed;
  uint32_t operator()(uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  }
};

// The scenes' pixel shader: the texel times the colour.
constexpr const char* kScenePixelShader = "ps_1_1\ntex t0\nmul r0, t0, v0";

// Restores the thread count that the process started with.
struct ThreadCountGuard {
  ~ThreadCountGuard() { setRasterThreads(0); }
};

struct Frame {
  std::vector<uint32_t> colours;
  std::vector<float> depth;
};

Frame readFrame(IDirect3DDevice9* d) {
  Frame f;
  const PixelStore& s = target(d);
  for (uint32_t y = 0; y < s.height; ++y) {
    for (uint32_t x = 0; x < s.width; ++x) f.colours.push_back(pixelAt(s, x, y));
  }
  IDirect3DSurface9* z = nullptr;
  EXPECT_EQ(d->GetDepthStencilSurface(&z), D3D_OK);
  if (z) {
    f.depth = z->depth();
    z->Release();
  }
  return f;
}

// Appends two triangles for each of `columns` x `rows` cells, their corners from `at(c, r)`.
template <typename Corner>
void appendCells(std::vector<SceneVertex>& v, int columns, int rows, const Corner& at) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const SceneVertex a = at(c, r), b = at(c + 1, r), e = at(c, r + 1), f = at(c + 1, r + 1);
      v.insert(v.end(), {a, b, e, e, b, f});
    }
  }
}

// The grids' texture and shaders bound, trilinear filtering, a depth test, no culling, blending
// by the source's alpha; `columns` the projection as the vertex shader's constants.
struct BlendedGrid {
  explicit BlendedGrid(IDirect3DDevice9* d)
      : texture(sceneTexture(d, 64, 64)),
        vs(vertexShader(d, kSceneVertexShader)),
        ps(pixelShader(d, kScenePixelShader)) {
    const D3DMATRIX proj = sceneProjection();
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) columns[r][c] = proj.m[c][r];
    }
    d->SetTexture(0, texture.get());
    trilinear(d, 0);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetVertexShader(vs.get());
    d->SetPixelShader(ps.get());
  }
  Ref<IDirect3DTexture9> texture;
  Ref<IDirect3DVertexShader9> vs;
  Ref<IDirect3DPixelShader9> ps;
  float columns[4][4];
};

// The scenes' vertices (position, colour, one texture coordinate), their colour modulating the
// texture's, behind equal depths too.
void modulateSceneVertices(IDirect3DDevice9* d) {
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
}

// A wavy grid of 96 x 48 cells (9216 triangles) in perspective through a vertex shader,
// textured with trilinear filtering and blended over the scenes, its colours and depth varying
// per vertex; drawn twice with an offset, the second time with a depth test that lets equal
// depths through.
void drawMesh(IDirect3DDevice9* d, uint32_t width, uint32_t height) {
  constexpr int kColumns = 96, kRows = 48;
  std::vector<SceneVertex> v;
  auto at = [](int c, int r) {
    const float x = float(c) / kColumns * 8.0f - 4.0f;
    const float y = float(r) / kRows * 6.0f - 3.0f;
    const float z = 5.0f + 1.5f * std::sin(x * 1.7f) * std::cos(y * 2.3f);
    const uint32_t colour =
        0x70000000u | uint32_t(c * 2) << 16 | uint32_t(r * 5) << 8 | uint32_t((c * r) & 0xFF);
    return SceneVertex{x, y, z, colour, float(c) / 8.0f, float(r) / 8.0f};
  };
  appendCells(v, kColumns, kRows, at);
  const D3DVIEWPORT9 viewport{0, 0, width, height, 0.0f, 1.0f};
  d->SetViewport(&viewport);
  const BlendedGrid bound(d);
  for (int pass = 0; pass < 2; ++pass) {
    d->SetRenderState(D3DRS_ZFUNC, pass == 0 ? D3DCMP_LESS : D3DCMP_LESSEQUAL);
    float columns[4][4];
    std::memcpy(columns, bound.columns, sizeof columns);
    columns[0][3] = pass == 0 ? 0.0f : 0.4f;  // the second pass moves right
    d->SetVertexShaderConstantF(0, &columns[0][0], 4);
    drawTransformed(d, v);
  }
  resetSceneStates(d);
}

Frame drawFrame(uint32_t threads, uint32_t width, uint32_t height) {
  setRasterThreads(threads);
  auto t = makeDevice("default", width, height);
  IDirect3DDevice9* d = t.device.get();
  d->SetRenderState(D3DRS_LIGHTING, 0);
  drawSceneQuadrants(d, width, height);
  drawMesh(d, width, height);
  return readFrame(d);
}

// The first pixel or depth that differs, as text; empty when none does.
std::string firstDifference(const Frame& a, const Frame& b, uint32_t width) {
  if (a.colours.size() != b.colours.size() || a.depth.size() != b.depth.size()) return "sizes";
  for (size_t i = 0; i < a.colours.size(); ++i) {
    if (a.colours[i] != b.colours[i]) {
      return "colour at (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ")";
    }
  }
  for (size_t i = 0; i < a.depth.size(); ++i) {
    if (std::memcmp(&a.depth[i], &b.depth[i], sizeof(float)) != 0) {
      return "depth at (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ")";
    }
  }
  return {};
}

TEST(D3dRasterThreads, EveryThreadCountDrawsTheSingleThreadedFrame) {
  ThreadCountGuard guard;
  // Odd sizes and counts, so that the shares of rows and of work do not divide evenly.
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{320, 240}, {203, 157}}) {
    const Frame reference = drawFrame(1, width, height);
    // The picture is not empty: the scenes and the mesh cover most of the target (about 70
    // per cent at both sizes).
    const size_t background =
        size_t(std::count(reference.colours.begin(), reference.colours.end(), 0xFF102030u));
    EXPECT_LT(background, reference.colours.size() / 2) << width << " x " << height;
    for (uint32_t threads : {2u, 3u, 8u, 13u}) {
      const Frame shared = drawFrame(threads, width, height);
      EXPECT_EQ(firstDifference(reference, shared, width), "")
          << threads << " threads, " << width << " x " << height;
    }
  }
}

// A floor of 64 x 24 cells (3072 triangles) from behind the camera to far in front of it, in
// one draw through the scenes' shaders, textured and blended: the rows that cross the near
// plane (depth 1) are cut, so the triangles clipping makes are drawn beside those drawn as they
// are, in a draw whose triangles are gathered and whose rows are drawn on every thread.
Frame drawFloor(uint32_t threads, uint32_t width, uint32_t height) {
  setRasterThreads(threads);
  auto t = makeDevice("default", width, height);
  IDirect3DDevice9* d = t.device.get();
  constexpr int kColumns = 64, kRows = 24;
  auto at = [](int c, int r) {
    const float x = float(c) / kColumns * 6.0f - 3.0f;
    const float z = float(r) / kRows * 9.0f - 1.0f;
    const float y = -0.5f + 0.1f * std::sin(x * 2.0f + z);
    const uint32_t colour = 0x90000000u | uint32_t(c * 4) << 16 | uint32_t(r * 10) << 8 | 0x40u;
    return SceneVertex{x, y, z, colour, float(c) / 4.0f, float(r) / 4.0f};
  };
  std::vector<SceneVertex> v;
  appendCells(v, kColumns, kRows, at);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
  const BlendedGrid bound(d);
  d->SetVertexShaderConstantF(0, &bound.columns[0][0], 4);
  drawTransformed(d, v);
  resetSceneStates(d);
  return readFrame(d);
}

TEST(D3dRasterThreads, ADrawCutByTheNearPlaneDrawsTheSingleThreadedFrame) {
  ThreadCountGuard guard;
  constexpr uint32_t kWidth = 240, kHeight = 180;
  const Frame reference = drawFloor(1, kWidth, kHeight);
  // Screen row = (1 - y / z) / 2 x 180. At depth 1, where the floor is cut, it lies at -0.6 to
  // -0.4: rows 126 to 144. Its first vertices in front of the plane lie at depth 1.25 and -0.6
  // to -0.4 (y / z -0.48 to -0.32): rows 119 to 133. Rows 134 to 144 are drawn by the cut
  // triangles alone, and nothing lies below row 144.
  auto drawnIn = [&](uint32_t firstRow, uint32_t endRow) {
    size_t n = 0;
    for (uint32_t y = firstRow; y < endRow; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) n += reference.colours[y * kWidth + x] != 0xFF102030u;
    }
    return n;
  };
  EXPECT_GT(drawnIn(134, 145), size_t(kWidth));
  EXPECT_EQ(drawnIn(146, kHeight), 0u);
  for (uint32_t threads : {2u, 3u, 8u}) {
    EXPECT_EQ(firstDifference(reference, drawFloor(threads, kWidth, kHeight), kWidth), "")
        << threads << " threads";
  }
}

// The game thread draws under its own floating-point control (denormals flushed to zero), set
// again at every frame. A full-screen triangle pair whose depth runs from 0 to a few times the
// smallest normal float writes denormal depths unless they are flushed: the helpers, started
// before the control changed, must flush as the caller does.
TEST(D3dRasterThreads, HelpersDrawUnderTheCallersFloatControl) {
  ThreadCountGuard guard;
  std::fenv_t saved;
  std::fegetenv(&saved);
  // Without a clear and a read, the draw may still be running when the next one comes.
  auto draw = [](IDirect3DDevice9* d, float deep, bool alone = true) {
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    if (alone) d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    struct V {
      float x, y, z, rhw;
      uint32_t diffuse;
    };
    const V v[6] = {{0, 0, 0, 1, 0xFFFF0000u},      {256, 0, deep, 1, 0xFF00FF00u},
                    {0, 256, deep, 1, 0xFF0000FFu}, {0, 256, deep, 1, 0xFF0000FFu},
                    {256, 0, deep, 1, 0xFF00FF00u}, {256, 256, 0, 1, 0xFFFFFFFFu}};
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    d->BeginScene();
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(V)), D3D_OK);
    d->EndScene();
    return alone ? readFrame(d) : Frame{};
  };
  constexpr float kDeep = 4e-38f;
  setRasterThreads(4);
  auto t = makeDevice("default", 256, 256);
  draw(t.device.get(), 0.5f);  // starts the helpers under the process's first control
  platform::applyGameFloatControl();
  const Frame shared = draw(t.device.get(), kDeep);
  // The control changes between two draws running on the helpers: the second is drawn under
  // the new one.
  std::fesetenv(&saved);
  auto u = makeDevice("default", 256, 256);
  u.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  draw(u.device.get(), 0.5f, false);
  platform::applyGameFloatControl();
  draw(u.device.get(), kDeep, false);
  const Frame overlapped = readFrame(u.device.get());
  setRasterThreads(1);
  auto single = makeDevice("default", 256, 256);
  const Frame reference = draw(single.device.get(), kDeep);
  std::fesetenv(&saved);
  // Flushed, the depths of the denormal range are 0: the picture tells flushed from kept.
  EXPECT_GT(std::count(reference.depth.begin(), reference.depth.end(), 0.0f), 1000);
  EXPECT_EQ(firstDifference(reference, shared, 256), "");
  EXPECT_EQ(firstDifference(reference, overlapped, 256), "");
}

// The threads of this process.
size_t processThreads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

// A draw of two large triangles through the fixed stages goes to the helpers with the small
// draws, whose batches they draw by bands of rows: the helpers start with it.
TEST(D3dRasterThreads, ADrawOfFewLargeTrianglesSharesItsRows) {
  ThreadCountGuard guard;
  setRasterThreads(4);
  // A clear of this target is too small to be shared among the threads.
  auto t = make2D(200, 150);
  IDirect3DDevice9* d = t.device.get();
  const size_t before = processThreads();
  const auto quad = quadList(0, 0, 200, 150, 0xFF80C040u);
  ASSERT_EQ(drawList(d, quad.data(), 2), D3D_OK);
  EXPECT_EQ(countPixels(target(d), [](uint32_t p) { return p != 0xFF000000u; }), 200u * 150u);
  EXPECT_EQ(processThreads(), before + 3);
}

// A storm of small draws, as a game's bullets make them: 600 draws of one quad each (12 to 40
// pixels a side, or 4 to 15 when `tiny`), too small for a job of their own, each with states of
// its own (textured or not, four blendings, the depth test on or off, depths crossing), so that
// every draw of a batch, whose bands of rows several threads draw at once, draws with the stages
// prepared for it and after the draw before it; the quads cross the bands' edges, and at some
// counts the last rows' band is the first band again. Every 150 draws the blended mesh's large
// draw comes between them (a job of its own, its rows dealt out in shares of groups interleaved
// otherwise than the bands), and a few quads cross the target's edges. Tiny quads on a tall
// target take runs of 64 rows on two threads in the jobs after the first mesh (their triangles
// found small in the job before), whose fifth run (rows 256 on) is the first band's again.
Frame drawStorm(uint32_t threads, uint32_t width, uint32_t height, bool tiny = false) {
  setRasterThreads(threads);
  auto t = makeDevice("default", width, height);
  IDirect3DDevice9* d = t.device.get();
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
  const Ref<IDirect3DTexture9> texture = sceneTexture(d, 32, 32);
  constexpr D3DBLEND kBlends[4][2] = {{D3DBLEND_ONE, D3DBLEND_ZERO},
                                      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                      {D3DBLEND_ONE, D3DBLEND_ONE},
                                      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO}};
  Numbers next{12345};
  for (int i = 0; i < 600; ++i) {
    if (i % 150 == 75) {
      drawMesh(d, width, height);
      d->SetRenderState(D3DRS_LIGHTING, 0);
    }
    const float size = tiny ? float(4 + next(12)) : float(12 + next(29));
    const float x = float(next(width + 20)) - 20.0f, y = float(next(height + 20)) - 20.0f;
    const uint32_t colour = (0x40u + next(0xC0)) << 24 | next(0x1000000);
    const auto quad = quadList(x, y, x + size, y + size * 0.75f, colour, 0, 0, size / 16.0f,
                               size / 20.0f, float(next(1000)) / 1000.0f);
    const D3DBLEND* blend = kBlends[next(4)];
    d->SetRenderState(D3DRS_ALPHABLENDENABLE,
                      blend[0] != D3DBLEND_ONE || blend[1] != D3DBLEND_ZERO);
    d->SetRenderState(D3DRS_SRCBLEND, blend[0]);
    d->SetRenderState(D3DRS_DESTBLEND, blend[1]);
    d->SetRenderState(D3DRS_ZENABLE, next(2));
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetTexture(0, next(2) ? texture.get() : nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    EXPECT_EQ(drawList(d, quad.data(), 2), D3D_OK);
  }
  d->SetTexture(0, nullptr);
  return readFrame(d);
}

TEST(D3dRasterThreads, AStormOfSmallDrawsDrawsTheSingleThreadedFrame) {
  ThreadCountGuard guard;
  struct Case {
    uint32_t width, height;
    bool tiny;
  };
  for (const auto& [width, height, tiny] :
       {Case{320, 240, false}, Case{203, 157, false}, Case{96, 800, true}}) {
    const Frame reference = drawStorm(1, width, height, tiny);
    for (uint32_t threads : {2u, 3u, 8u}) {
      EXPECT_EQ(firstDifference(reference, drawStorm(threads, width, height, tiny), width), "")
          << threads << " threads, " << width << " x " << height << (tiny ? ", tiny" : "");
    }
  }
}

// More batches of small draws between two waits for the queue than it keeps records for: most
// drawn by bands, and every few one drawn whole by one thread, as a draw through a pixel shader
// (whose stage the bands cannot share) makes its batch. The bands after a batch drawn whole wait
// for its rows, and its record is taken for another batch only once every band has passed it.
// The quads are blended over one another, so a quad drawn out of order or twice shows.
Frame drawManyBatches(uint32_t threads) {
  setRasterThreads(threads);
  auto t = make2D(160, 120);
  IDirect3DDevice9* d = t.device.get();
  const Ref<IDirect3DTexture9> texture = sceneTexture(d, 16, 16);
  const Ref<IDirect3DPixelShader9> ps = pixelShader(d, kScenePixelShader);
  d->SetTexture(0, texture.get());
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  Numbers next{777};
  for (int i = 0; i < 10000; ++i) {
    const float x = float(next(156)), y = float(next(114)), w = float(3 + next(6));
    const uint32_t colour = (0x60u + next(0x9F)) << 24 | next(0x1000000);
    const auto quad = quadList(x, y, x + w, y + w, colour, 0, 0, w / 8.0f, w / 8.0f);
    d->SetPixelShader(i % 97 == 0 ? ps.get() : nullptr);
    EXPECT_EQ(drawList(d, quad.data(), 2), D3D_OK);
  }
  d->SetPixelShader(nullptr);
  return readFrame(d);
}

TEST(D3dRasterThreads, ManyBatchesSomeDrawnWholeDrawTheSingleThreadedFrame) {
  ThreadCountGuard guard;
  const Frame reference = drawManyBatches(1);
  for (uint32_t threads : {2u, 3u, 5u}) {
    EXPECT_EQ(firstDifference(reference, drawManyBatches(threads), 160), "")
        << threads << " threads";
  }
}

// Small draws, each too small to pay for a job of its own, are handed to the helpers in batches
// rather than all drawn on the caller's thread: they start the helpers, and draw what one thread
// draws.
TEST(D3dRasterThreads, SmallDrawsAreHandedToTheHelpers) {
  ThreadCountGuard guard;
  auto draw = [](IDirect3DDevice9* d) {
    for (int i = 0; i < 100; ++i) {
      const float x = float(i % 10) * 20.0f, y = float(i / 10) * 15.0f;
      const auto quad = quadList(x, y, x + 10.0f, y + 10.0f, 0xFF000000u | uint32_t(i) * 0x020301u);
      EXPECT_EQ(drawList(d, quad.data(), 2), D3D_OK);
    }
  };
  setRasterThreads(1);
  auto single = make2D(200, 150);
  draw(single.device.get());
  const PixelStore& reference = target(single.device.get());
  setRasterThreads(4);
  auto t = make2D(200, 150);
  const size_t before = processThreads();
  draw(t.device.get());
  const PixelStore& shared = target(t.device.get());
  // 100 quads of 10 x 10 pixels (the top-left rule), the first one black.
  EXPECT_EQ(countPixels(shared, [](uint32_t p) { return p != 0xFF000000u; }), 100u * 99u);
  EXPECT_EQ(processThreads(), before + 3);
  for (uint32_t y = 0; y < 150; ++y) {
    for (uint32_t x = 0; x < 200; ++x) {
      ASSERT_EQ(pixelAt(shared, x, y), pixelAt(reference, x, y)) << x << ", " << y;
    }
  }
}

TEST(D3dRasterThreads, TheCountComesFromTheCallerOrTheDefault) {
  ThreadCountGuard guard;
  const uint32_t byDefault = setRasterThreads(0);
  EXPECT_GE(byDefault, 1u);
  EXPECT_EQ(setRasterThreads(3), 3u);
  EXPECT_EQ(rasterThreads(), 3u);
  EXPECT_EQ(setRasterThreads(1000), kMaxRasterThreads);
  EXPECT_EQ(setRasterThreads(0), byDefault);
}

// Every item of every job runs exactly once, on a lane below the thread count, also when jobs
// follow one another quickly with different counts (a helper still busy with one job must take
// nothing from the next).
TEST(D3dRasterThreads, WorkersRunEveryItemOnceOnALaneOfTheJob) {
  RasterWorkers workers;
  for (uint32_t round = 0; round < 300; ++round) {
    const uint32_t threads = 1 + round % 7, items = round % 37;
    std::vector<std::atomic<uint32_t>> runs(items);
    std::atomic<uint32_t> badLanes{0};
    workers.run(threads, items, [&](uint32_t item, uint32_t lane) {
      runs[item].fetch_add(1);
      if (lane >= threads) badLanes.fetch_add(1);
    });
    for (uint32_t i = 0; i < items; ++i) {
      ASSERT_EQ(runs[i].load(), 1u) << "item " << i << " of round " << round;
    }
    ASSERT_EQ(badLanes.load(), 0u) << "round " << round;
  }
}

// Draws shared among the threads run on after their call returns, each overlapping the next;
// whatever reads or changes what a draw still running uses must wait for it. Each case draws
// a wavy grid twice (2304 triangles each, textured, blended, depth-tested; the second with
// other constants and depth function), with something between the two draws, then presents:
// the back buffer, the depth buffer, the front buffer and what the case read must be those of
// one thread.
namespace overlap {

constexpr uint32_t kWidth = 203, kHeight = 157;

std::vector<SceneVertex> grid(float bend, uint32_t tint) {
  constexpr int kColumns = 48, kRows = 24;
  std::vector<SceneVertex> v;
  auto at = [&](int c, int r) {
    const float x = float(c) / kColumns * 12.0f - 6.0f;
    const float y = float(r) / kRows * 9.0f - 4.5f;
    const float z = 5.0f + bend * std::sin(x * 0.9f) * std::cos(y * 1.3f);
    const uint32_t colour = 0x80000000u | uint32_t(c * 5) << 16 | uint32_t(r * 9) << 8 | tint;
    return SceneVertex{x, y, z, colour, float(c) / 6.0f, float(r) / 6.0f};
  };
  appendCells(v, kColumns, kRows, at);
  return v;
}

struct Scene {
  TestDevice t;
  IDirect3DDevice9* d = nullptr;
  Ref<IDirect3DVertexBuffer9> buffer;
  Ref<IDirect3DTexture9> texture;
  Ref<IDirect3DVertexShader9> vs;
  Ref<IDirect3DPixelShader9> ps;
  Ref<IDirect3DTexture9> targetTexture;
  std::vector<SceneVertex> memory;  // the caller's vertices of a draw from memory
  bool firstFromMemory = false;
  std::vector<uint32_t> read;  // pixels a case read between the draws
};

Ref<IDirect3DVertexBuffer9> vertexBuffer(IDirect3DDevice9* d, const std::vector<SceneVertex>& v) {
  IDirect3DVertexBuffer9* b = nullptr;
  const UINT bytes = UINT(v.size() * sizeof(SceneVertex));
  EXPECT_EQ(d->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
  void* p = nullptr;
  EXPECT_EQ(b->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p, v.data(), bytes);
  b->Unlock();
  return Ref<IDirect3DVertexBuffer9>(b);
}

void bind(Scene& s) {
  IDirect3DDevice9* d = s.d;
  d->SetStreamSource(0, s.buffer.get(), 0, sizeof(SceneVertex));
  d->SetTexture(0, s.texture.get());
  d->SetVertexShader(s.vs.get());
  d->SetPixelShader(s.ps.get());
}

void makeResources(Scene& s) {
  s.buffer = vertexBuffer(s.d, grid(1.5f, 0x40));
  s.texture = sceneTexture(s.d, 64, 64);
  s.vs = vertexShader(s.d, kSceneVertexShader);
  s.ps = pixelShader(s.d, kScenePixelShader);
  bind(s);
}

// The projection, moved right by `shift`, into c0 to c3.
void setView(IDirect3DDevice9* d, float shift) {
  const D3DMATRIX proj = sceneProjection();
  float columns[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) columns[r][c] = proj.m[c][r];
  }
  columns[0][3] = shift;
  d->SetVertexShaderConstantF(0, &columns[0][0], 4);
}

void drawGrid(Scene& s, bool fromMemory) {
  IDirect3DDevice9* d = s.d;
  d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const UINT triangles = UINT(grid(0, 0).size() / 3);
  if (fromMemory) {
    EXPECT_EQ(
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, s.memory.data(), sizeof(SceneVertex)),
        D3D_OK);
  } else {
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles), D3D_OK);
  }
}

std::vector<uint32_t> pixelsOf(const PixelStore& s) {
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < s.height; ++y) {
    for (uint32_t x = 0; x < s.width; ++x) out.push_back(pixelAt(s, x, y));
  }
  return out;
}

struct Result {
  Frame back;
  std::vector<uint32_t> front;
  std::vector<uint32_t> read;
};

Result drawPair(uint32_t threads, void (*between)(Scene&), bool firstFromMemory) {
  setRasterThreads(threads);
  Scene s;
  s.t = makeDevice("default", kWidth, kHeight);
  s.d = s.t.device.get();
  IDirect3DDevice9* d = s.d;
  makeResources(s);
  s.memory = grid(1.2f, 0x90);
  s.firstFromMemory = firstFromMemory;
  const D3DVIEWPORT9 viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
  d->SetViewport(&viewport);
  trilinear(d, 0);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
  d->BeginScene();
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  setView(d, 0.0f);
  drawGrid(s, firstFromMemory);
  between(s);
  // A draw from the caller's memory unbinds the stream.
  d->SetStreamSource(0, s.buffer.get(), 0, sizeof(SceneVertex));
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  setView(d, 0.4f);
  drawGrid(s, false);
  d->EndScene();
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  Result r;
  r.front = pixelsOf(d->frontBuffer());
  r.back = readFrame(d);
  r.read = s.read;
  return r;
}

void nothing(Scene&) {}

// Six more draws, each blended over the others whatever the depth: every pixel shows their order.
void moreDraws(Scene& s) {
  s.d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  for (int k = 0; k < 6; ++k) {
    setView(s.d, 0.15f * float(k) - 0.4f);
    drawGrid(s, false);
  }
}

void rewriteBuffer(Scene& s) {
  const auto v = grid(-2.0f, 0xC0);
  void* p = nullptr;
  ASSERT_EQ(s.buffer->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p, v.data(), v.size() * sizeof(SceneVertex));
  s.buffer->Unlock();
}

void rewriteTexture(Scene& s) {
  for (DWORD l = 0; l < s.texture->GetLevelCount(); ++l) {
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT r{};
    s.texture->GetLevelDesc(l, &desc);
    ASSERT_EQ(s.texture->LockRect(l, &r, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch);
      for (UINT x = 0; x < desc.Width; ++x) row[x] ^= 0x00FFFFFFu;
    }
    s.texture->UnlockRect(l);
  }
}

void clearBoth(Scene& s) {
  s.d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF605040u, 1.0f, 0);
}

void rewriteMemory(Scene& s) {
  const auto v = grid(-1.0f, 0x10);
  std::copy(v.begin(), v.end(), s.memory.begin());
}

// Every binding dropped and every object released: the draw running holds what it uses. New
// objects (likely at the same addresses) take their place.
void releaseAll(Scene& s) {
  IDirect3DDevice9* d = s.d;
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetTexture(0, nullptr);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  s.buffer.reset();
  s.texture.reset();
  s.vs.reset();
  s.ps.reset();
  makeResources(s);
}

// The grid drawn into a texture, which the second draw then samples.
void drawIntoTexture(Scene& s) {
  IDirect3DDevice9* d = s.d;
  s.targetTexture = makeRenderTexture(d, kWidth, kHeight);
  auto level = levelZero(s.targetTexture.get());
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(d->GetRenderTarget(0, &back), D3D_OK);
  ASSERT_EQ(d->SetRenderTarget(0, level.get()), D3D_OK);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  setView(d, -0.3f);
  drawGrid(s, false);
  ASSERT_EQ(d->SetRenderTarget(0, back), D3D_OK);
  back->Release();
  d->SetTexture(0, s.targetTexture.get());
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  s.read = pixelsOf(level->store());
}

// The frame so far copied out of the target.
void copyTarget(Scene& s) {
  IDirect3DDevice9* d = s.d;
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(d->GetRenderTarget(0, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  ASSERT_EQ(d->CreateOffscreenPlainSurface(kWidth, kHeight, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                           nullptr),
            D3D_OK);
  EXPECT_EQ(d->GetRenderTargetData(back, copy), D3D_OK);
  s.read = pixelsOf(copy->store());
  copy->Release();
  back->Release();
}

// An indexed grid of 48 x 24 cells (2304 triangles, several parts of a shared draw) whose
// vertices are shared by their cells, behind 100 vertices that no index names: its 16-bit
// indices start at 100, so the vertex numbers of the triangles are the indices less 100.
constexpr uint16_t kUnnamed = 100;

struct IndexedGrid {
  std::vector<SceneVertex> vertices;
  std::vector<uint16_t> indices;
};

IndexedGrid indexedGrid(float bend, uint32_t tint) {
  constexpr int kColumns = 48, kRows = 24;
  IndexedGrid g;
  g.vertices.assign(kUnnamed, SceneVertex{0, 0, 5, 0xFFFFFFFFu, 0, 0});
  for (int r = 0; r <= kRows; ++r) {
    for (int c = 0; c <= kColumns; ++c) {
      const float x = float(c) / kColumns * 12.0f - 6.0f;
      const float y = float(r) / kRows * 9.0f - 4.5f;
      const float z = 5.0f + bend * std::sin(x * 0.9f) * std::cos(y * 1.3f);
      const uint32_t colour = 0x80000000u | uint32_t(c * 5) << 16 | uint32_t(r * 9) << 8 | tint;
      g.vertices.push_back({x, y, z, colour, float(c) / 6.0f, float(r) / 6.0f});
    }
  }
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const auto a = uint16_t(kUnnamed + r * (kColumns + 1) + c), b = uint16_t(a + 1),
                 e = uint16_t(a + kColumns + 1), f = uint16_t(e + 1);
      g.indices.insert(g.indices.end(), {a, b, e, e, b, f});
    }
  }
  return g;
}

// The grid's triangles in the opposite order: blended, the picture shows the order.
void reverseTriangles(uint16_t* indices, size_t count) {
  for (size_t i = 0, j = count - 3; i < j; i += 3, j -= 3) {
    for (size_t k = 0; k < 3; ++k) std::swap(indices[i + k], indices[j + k]);
  }
}

}  // namespace overlap

// Draws of 16-bit indices shared among threads read the indices as they were at the call: from
// the caller's memory, which the caller rewrites as soon as the call returns, and from an index
// buffer (after 30 indices the draw skips), which is locked and rewritten between the draws.
// Each grid is drawn twice, blended, the second time after the rewriting.
overlap::Result drawIndexedPair(uint32_t threads, bool fromMemory) {
  setRasterThreads(threads);
  overlap::Scene s;
  s.t = makeDevice("default", overlap::kWidth, overlap::kHeight);
  s.d = s.t.device.get();
  IDirect3DDevice9* d = s.d;
  overlap::makeResources(s);
  const D3DVIEWPORT9 viewport{0, 0, overlap::kWidth, overlap::kHeight, 0.0f, 1.0f};
  d->SetViewport(&viewport);
  trilinear(d, 0);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  overlap::IndexedGrid g = overlap::indexedGrid(1.5f, 0x40);
  const UINT vertices = UINT(g.vertices.size()) - overlap::kUnnamed;
  const UINT triangles = UINT(g.indices.size() / 3);
  constexpr UINT kSkipped = 30;
  Ref<IDirect3DIndexBuffer9> ib;
  if (!fromMemory) {
    s.buffer = overlap::vertexBuffer(d, g.vertices);
    IDirect3DIndexBuffer9* b = nullptr;
    const UINT bytes = UINT((kSkipped + g.indices.size()) * sizeof(uint16_t));
    EXPECT_EQ(d->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
    ib = Ref<IDirect3DIndexBuffer9>(b);
    void* p = nullptr;
    EXPECT_EQ(b->Lock(0, 0, &p, 0), D3D_OK);
    std::memset(p, 0xFF, kSkipped * sizeof(uint16_t));  // far outside the vertices
    std::memcpy(static_cast<uint16_t*>(p) + kSkipped, g.indices.data(),
                g.indices.size() * sizeof(uint16_t));
    b->Unlock();
    d->SetStreamSource(0, s.buffer.get(), 0, sizeof(SceneVertex));
    d->SetIndices(b);
  }
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
  d->BeginScene();
  for (int pass = 0; pass < 2; ++pass) {
    overlap::setView(d, 0.3f * float(pass));
    if (fromMemory) {
      EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, overlap::kUnnamed, vertices,
                                          triangles, g.indices.data(), D3DFMT_INDEX16,
                                          g.vertices.data(), sizeof(SceneVertex)),
                D3D_OK);
      // The caller's memory is the caller's again.
      const overlap::IndexedGrid other = overlap::indexedGrid(-1.0f, 0x10);
      std::copy(other.vertices.begin(), other.vertices.end(), g.vertices.begin());
      overlap::reverseTriangles(g.indices.data(), g.indices.size());
    } else {
      EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, overlap::kUnnamed, vertices,
                                        kSkipped, triangles),
                D3D_OK);
      void* p = nullptr;
      EXPECT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
      overlap::reverseTriangles(static_cast<uint16_t*>(p) + kSkipped, g.indices.size());
      ib->Unlock();
    }
  }
  d->EndScene();
  overlap::Result r;
  r.back = readFrame(d);
  return r;
}

TEST(D3dRasterThreads, IndexedDrawsReadTheirIndicesAsTheyWereAtTheCall) {
  ThreadCountGuard guard;
  for (const bool fromMemory : {true, false}) {
    SCOPED_TRACE(fromMemory ? "the caller's memory" : "an index buffer");
    const overlap::Result reference = drawIndexedPair(1, fromMemory);
    const size_t background = size_t(
        std::count(reference.back.colours.begin(), reference.back.colours.end(), 0xFF102030u));
    EXPECT_LT(background, reference.back.colours.size() / 2);
    for (const uint32_t threads : {3u, 8u}) {
      const overlap::Result shared = drawIndexedPair(threads, fromMemory);
      EXPECT_EQ(firstDifference(reference.back, shared.back, overlap::kWidth), "")
          << threads << " threads";
    }
  }
}

TEST(D3dRasterThreads, OverlappingDrawsWaitWhereTheirDataIsReadOrChanged) {
  ThreadCountGuard guard;
  struct Case {
    const char* name;
    void (*between)(overlap::Scene&);
    bool firstFromMemory;
  };
  const Case cases[] = {
      {"nothing between", overlap::nothing, false},
      {"six more draws between", overlap::moreDraws, false},
      {"the vertex buffer rewritten", overlap::rewriteBuffer, false},
      {"the texture rewritten", overlap::rewriteTexture, false},
      {"a clear", overlap::clearBoth, false},
      {"the caller's vertices rewritten", overlap::rewriteMemory, true},
      {"every object released", overlap::releaseAll, false},
      {"a draw into a texture the next draw samples", overlap::drawIntoTexture, false},
      {"the target copied out", overlap::copyTarget, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const overlap::Result reference = overlap::drawPair(1, c.between, c.firstFromMemory);
    const size_t background = size_t(
        std::count(reference.back.colours.begin(), reference.back.colours.end(), 0xFF102030u));
    EXPECT_LT(background, reference.back.colours.size() / 2);
    for (const uint32_t threads : {3u, 8u}) {
      const overlap::Result shared = overlap::drawPair(threads, c.between, c.firstFromMemory);
      EXPECT_EQ(firstDifference(reference.back, shared.back, overlap::kWidth), "")
          << threads << " threads";
      EXPECT_TRUE(reference.front == shared.front) << threads << " threads: the front buffer";
      EXPECT_TRUE(reference.read == shared.read) << threads << " threads: what was read";
    }
  }
}

// A 160 x 120 device drawing on `threads` threads, its viewport the whole target, unlit, cleared
// to 0xFF102030 with the depths at 1.
TestDevice clearedDevice(uint32_t threads) {
  constexpr uint32_t kWidth = 160, kHeight = 120;
  setRasterThreads(threads);
  TestDevice t = makeDevice("default", kWidth, kHeight);
  IDirect3DDevice9* d = t.device.get();
  const D3DVIEWPORT9 viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
  d->SetViewport(&viewport);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
  return t;
}

// Small draws through the fixed pixel stage are shaded, clipped and gathered on the helpers
// after their call returned. What the caller changes between two of them must reach the draws
// after the change and none before: the vertex shader's projection, moved for every draw; the
// vertices in its memory, overwritten as soon as a call returns; a vertex buffer locked and
// rewritten for every third draw. 500 quads (two triangles each) lean back in perspective
// through the scenes' vertex shader, textured and blended, some crossing the near plane (depth
// 1), which cuts them on the thread that gathers them.
Frame drawSmallDrawsShadedLater(uint32_t threads) {
  TestDevice t = clearedDevice(threads);
  IDirect3DDevice9* d = t.device.get();
  const BlendedGrid bound(d);
  d->SetPixelShader(nullptr);
  modulateSceneVertices(d);
  const Ref<IDirect3DVertexBuffer9> buffer =
      overlap::vertexBuffer(d, std::vector<SceneVertex>(6, SceneVertex{}));
  std::vector<SceneVertex> memory(6);
  Numbers next{4242};
  d->BeginScene();
  for (int i = 0; i < 500; ++i) {
    // Depth 2 to 9 at the near edge, a fifth of them from depth 0.5 (behind the near plane).
    const float z = i % 5 == 0 ? 0.5f : 2.0f + float(next(70)) / 10.0f;
    const float x = (float(next(200)) / 100.0f - 1.0f) * z,
                y = (float(next(160)) / 100.0f - 0.8f) * z;
    const float w = 0.25f * z + float(next(30)) / 100.0f, deep = 0.5f + float(next(20)) / 10.0f;
    const uint32_t colour = (0x50u + next(0xB0)) << 24 | next(0x1000000);
    const SceneVertex a{x, y, z, colour, 0, 0}, b{x + w, y, z, colour, 1, 0},
        c{x, y + w, z + deep, colour, 0, 1}, e{x + w, y + w, z + deep, colour, 1, 1};
    const SceneVertex quad[6] = {a, b, c, c, b, e};
    float columns[4][4];
    std::memcpy(columns, bound.columns, sizeof columns);
    columns[0][3] = float(next(41)) / 100.0f - 0.2f;
    d->SetVertexShaderConstantF(0, &columns[0][0], 4);
    if (i % 3 == 0) {
      void* p = nullptr;
      EXPECT_EQ(buffer->Lock(0, 0, &p, 0), D3D_OK);
      std::memcpy(p, quad, sizeof quad);
      buffer->Unlock();
      d->SetStreamSource(0, buffer.get(), 0, sizeof(SceneVertex));
      EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    } else {
      std::copy(std::begin(quad), std::end(quad), memory.begin());
      EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, memory.data(), sizeof(SceneVertex)),
                D3D_OK);
      // The caller's memory is the caller's again: a quad over the whole screen.
      std::fill(memory.begin(), memory.end(), SceneVertex{0, 0, 2, 0xFFFFFFFFu, 0, 0});
      memory[1].x = memory[4].x = memory[5].x = 40.0f;
      memory[2].y = memory[3].y = memory[5].y = 40.0f;
    }
  }
  d->EndScene();
  return readFrame(d);
}

// The frames `draw` makes on 2, 3 and 5 threads are the single thread's bit for bit; its draws
// cover more than half of the single thread's frame (160 pixels wide).
template <class Draw>
void expectEveryThreadCountAlike(const Draw& draw) {
  ThreadCountGuard guard;
  const Frame reference = draw(1);
  const size_t background =
      size_t(std::count(reference.colours.begin(), reference.colours.end(), 0xFF102030u));
  EXPECT_LT(background, reference.colours.size() / 2);
  for (const uint32_t threads : {2u, 3u, 5u}) {
    EXPECT_EQ(firstDifference(reference, draw(threads), 160), "") << threads << " threads";
  }
}

TEST(D3dRasterThreads, SmallDrawsShadedOnTheHelpersReadWhatTheCallGave) {
  expectEveryThreadCountAlike(drawSmallDrawsShadedLater);
}

// A batch's bands, and a batch drawn whole, begin only once every draw of the batch is shaded
// and gathered. 400 draws from the caller's memory with no wait for the queue between them, in
// runs of eight: a grid of 448 small triangles, whose preparation takes far longer than a
// quad's, then a grid of 576 (a job of its own, which hands the batch before it over at once),
// then six quads, the first through the scenes' pixel shader every other run (its batch then
// drawn whole). Blended, a draw drawn before its preparation ends shows, missing or drawn with
// what its pipeline's draw before left.
Frame drawSlowPreparations(uint32_t threads) {
  TestDevice t = clearedDevice(threads);
  IDirect3DDevice9* d = t.device.get();
  const BlendedGrid bound(d);
  modulateSceneVertices(d);
  d->SetVertexShaderConstantF(0, &bound.columns[0][0], 4);
  Numbers next{999};
  std::vector<SceneVertex> v;
  d->BeginScene();
  for (int i = 0; i < 400; ++i) {
    const float z = 2.0f + float(next(70)) / 10.0f;
    const float x = (float(next(200)) / 100.0f - 1.0f) * z,
                y = (float(next(160)) / 100.0f - 0.8f) * z;
    const float w = 0.3f * z;
    const uint32_t colour = (0x50u + next(0xB0)) << 24 | next(0x1000000);
    const int columns = i % 8 == 0 ? 16 : i % 8 == 1 ? 24 : 1;
    const int rows = i % 8 == 0 ? 14 : i % 8 == 1 ? 12 : 1;
    v.clear();
    appendCells(v, columns, rows, [&](int c, int r) {
      const float u = float(c) / float(columns), t = float(r) / float(rows);
      return SceneVertex{x + w * u, y + w * t, z + t, colour, u, t};
    });
    d->SetPixelShader(i % 16 == 2 ? bound.ps.get() : nullptr);
    EXPECT_EQ(
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(), sizeof(SceneVertex)),
        D3D_OK);
  }
  d->EndScene();
  d->SetPixelShader(nullptr);
  return readFrame(d);
}

TEST(D3dRasterThreads, BatchesWaitForTheirDrawsPreparations) {
  expectEveryThreadCountAlike(drawSlowPreparations);
}

// Draws shared among the threads in a job of their own, each from the same memory of the caller,
// which the caller overwrites as soon as a call returns: 60 grids of 576 triangles with no wait
// for the queue between them, so that each call hands its vertex blocks over while the parts and
// row shares of the draws before it are still to run. Each must be shaded from what its call
// gave: blended, a grid shaded from the next one's vertices or from the opaque white sheet in
// front of everything (written after every call) shows.
Frame drawLargeDrawsFromOneMemory(uint32_t threads) {
  TestDevice t = clearedDevice(threads);
  IDirect3DDevice9* d = t.device.get();
  const BlendedGrid bound(d);
  d->SetPixelShader(nullptr);
  modulateSceneVertices(d);
  d->SetVertexShaderConstantF(0, &bound.columns[0][0], 4);
  constexpr int kColumns = 24, kRows = 12;
  Numbers next{2718};
  std::vector<SceneVertex> memory;
  d->BeginScene();
  for (int i = 0; i < 60; ++i) {
    const float z = 2.0f + float(next(70)) / 10.0f;
    const float x = (float(next(200)) / 100.0f - 1.2f) * z,
                y = (float(next(160)) / 100.0f - 1.0f) * z;
    const float w = 0.6f * z;
    const uint32_t colour = (0x50u + next(0xB0)) << 24 | next(0x1000000);
    memory.clear();
    appendCells(memory, kColumns, kRows, [&](int c, int r) {
      const float u = float(c) / float(kColumns), v = float(r) / float(kRows);
      return SceneVertex{x + w * u, y + w * v, z + v, colour, u, v};
    });
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(memory.size() / 3), memory.data(),
                                 sizeof(SceneVertex)),
              D3D_OK);
    // The caller's memory is the caller's again: the same cells as a white sheet in front of
    // every grid, wider than the screen.
    for (SceneVertex& v : memory) {
      v = SceneVertex{v.u * 8.0f - 4.0f, v.v * 8.0f - 4.0f, 1.5f, 0xFFFFFFFFu, v.u, v.v};
    }
  }
  d->EndScene();
  return readFrame(d);
}

TEST(D3dRasterThreads, LargeDrawsFromTheCallersMemoryReadWhatTheirCallGave) {
  expectEveryThreadCountAlike(drawLargeDrawsFromOneMemory);
}

// A frame presented while its draws still run on the helpers is kept and shown whole, and no
// later than whatever reads or changes the back buffer, reads the presented frame or ends the
// device: each case presents a frame of blended quads (the last, opaque, over the top-left
// corner) into a window, does one thing, then reads what was presented. On one thread the
// presentation is carried out before Present returns: the reference.
namespace presenting {

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr uint32_t kCleared = 0xFF00FF00u;

void drawFrame(IDirect3DDevice9* d) {
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  Numbers next{31337};
  for (int i = 0; i < 1000; ++i) {
    const float x = float(next(150)), y = float(next(110)), w = float(4 + next(8));
    const uint32_t colour = (0x60u + next(0x9F)) << 24 | next(0x1000000);
    const auto quad = quadList(x, y, x + w, y + w, colour);
    EXPECT_EQ(drawList(d, quad.data(), 2), D3D_OK);
  }
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  const auto corner = quadList(0, 0, 8, 8, 0xFF123456u);
  EXPECT_EQ(drawList(d, corner.data(), 2), D3D_OK);
}

struct Shown {
  std::vector<uint32_t> front;  // empty once the device is gone or reset
  platform::window::WindowState window;
  uint64_t presents = 0;  // right after Present returned
  uint64_t copies = 0;
};

struct Case {
  const char* name;
  void (*after)(TestDevice& t);
  uint64_t framesShown;
};

Shown present(uint32_t threads, const Case& c) {
  setRasterThreads(threads);
  std::unique_ptr<platform::window::Backend> backend = platform::window::createHeadlessBackend();
  std::unique_ptr<platform::window::Window> window =
      backend->create({u"present", {0, 0, int32_t(kWidth), int32_t(kHeight)}, false});
  TestDevice t;
  t.d3d.reset(createDirect3D(*profileBySpec("default")));
  D3DPRESENT_PARAMETERS pp = windowedParams(kWidth, kHeight);
  pp.hDeviceWindow = window->handle();
  pp.Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  IDirect3DDevice9* d = nullptr;
  EXPECT_EQ(t.d3d->CreateDevice(0, D3DDEVTYPE_HAL, window->handle(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d),
            D3D_OK);
  t.device.reset(d);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  drawFrame(d);
  Shown shown;
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  shown.presents = d->presentCount();
  c.after(t);
  if (t.device) {
    const PixelStore& front = t.device->frontBuffer();
    for (uint32_t y = 0; y < front.height; ++y) {
      for (uint32_t x = 0; x < front.width; ++x) shown.front.push_back(pixelAt(front, x, y));
    }
    shown.copies = t.device->presentCopyCount();
  }
  shown.window = window->state();
  t.device.reset();
  return shown;
}

IDirect3DSurface9* backBuffer(TestDevice& t) {
  IDirect3DSurface9* back = nullptr;
  EXPECT_EQ(t.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  back->Release();  // the device keeps its own reference
  return back;
}

const Case kCases[] = {
    {"read at once", [](TestDevice&) {}, 1},
    {"cleared",
     [](TestDevice& t) {
       EXPECT_EQ(t.device->Clear(0, nullptr, D3DCLEAR_TARGET, kCleared, 1.0f, 0), D3D_OK);
     },
     1},
    {"drawn over",
     [](TestDevice& t) {
       const auto quad = quadList(0, 0, float(kWidth), float(kHeight), kCleared);
       EXPECT_EQ(drawList(t.device.get(), quad.data(), 2), D3D_OK);
     },
     1},
    {"locked and written",
     [](TestDevice& t) {
       IDirect3DSurface9* back = backBuffer(t);
       D3DLOCKED_RECT locked{};
       ASSERT_EQ(back->LockRect(&locked, nullptr, 0), D3D_OK);
       std::memset(locked.pBits, 0x7F, size_t(locked.Pitch) * kHeight);
       EXPECT_EQ(back->UnlockRect(), D3D_OK);
     },
     1},
    {"filled",
     [](TestDevice& t) {
       EXPECT_EQ(t.device->ColorFill(backBuffer(t), nullptr, kCleared), D3D_OK);
     },
     1},
    // The second finds the back buffer unchanged: shown again, not copied again.
    {"presented again",
     [](TestDevice& t) {
       EXPECT_EQ(t.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
     },
     2},
    {"reset",
     [](TestDevice& t) {
       D3DPRESENT_PARAMETERS pp = windowedParams(kWidth, kHeight);
       pp.hDeviceWindow = t.device->deviceWindow();
       EXPECT_EQ(t.device->Reset(&pp), D3D_OK);
       t.device.reset();
     },
     1},
    {"released", [](TestDevice& t) { t.device.reset(); }, 1},
};

}  // namespace presenting

TEST(D3dRasterThreads, AFramePresentedWhileItsDrawsRunIsShownWhole) {
  using presenting::Case;
  using presenting::Shown;
  ThreadCountGuard guard;
  const Shown reference = presenting::present(1, presenting::kCases[0]);
  ASSERT_EQ(reference.front.size(), size_t(presenting::kWidth) * presenting::kHeight);
  EXPECT_EQ(reference.front[0], 0xFF123456u);
  EXPECT_EQ(reference.window.lastFramePixel, 0xFF123456u);
  for (const Case& c : presenting::kCases) {
    for (const uint32_t threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      const Shown shown = presenting::present(threads, c);
      EXPECT_EQ(shown.presents, 1u);
      EXPECT_EQ(shown.window.framesShown, c.framesShown);
      EXPECT_EQ(shown.window.lastFramePixel, 0xFF123456u);
      if (!shown.front.empty()) {
        EXPECT_EQ(shown.copies, 1u);
        EXPECT_TRUE(shown.front == reference.front);
      }
    }
  }
}

// A reset and the device's end wait for the draws running: a draw holds the back buffer, which a
// reset refuses to find held, and the pipelines that the device's end frees.
TEST(D3dRasterThreads, AResetOrTheDevicesEndWaitsForTheDrawsRunning) {
  ThreadCountGuard guard;
  setRasterThreads(8);
  overlap::Scene s;
  s.t = makeDevice("default", overlap::kWidth, overlap::kHeight);
  s.d = s.t.device.get();
  for (int round = 0; round < 2; ++round) {
    overlap::makeResources(s);
    s.d->SetRenderState(D3DRS_LIGHTING, 0);
    s.d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    s.d->BeginScene();
    overlap::setView(s.d, 0.0f);
    overlap::drawGrid(s, false);
    s.d->EndScene();
    if (round == 0) {
      D3DPRESENT_PARAMETERS pp = windowedParams(overlap::kWidth, overlap::kHeight);
      EXPECT_EQ(s.d->Reset(&pp), D3D_OK);
    }
  }
  s.buffer.reset();
  s.texture.reset();
  s.vs.reset();
  s.ps.reset();
  s.t.device.reset();
}

// What a draw fills, the helpers' stages and the interpreters pass from draw to draw: a draw
// takes what earlier draws gave back once they were done, whatever the pipeline, the size or the
// shaders of those draws. A frame of 300 blended grids from the caller's memory, their sizes
// taken in turn from 2, 6, 40, 300 and 1,200 triangles (the last shared out in a job of their
// own, their vertices shaded in blocks whose marks the parts wait for), through two vertex
// shaders and, every other draw, the scenes' pixel shader. The second of `frames` frames draws
// over the first without a clear, after a presentation, with what the first frame's draws gave
// back.
constexpr const char* kSwappedVertexShader = R"(vs_1_1
    dcl_position v0
    dcl_color v1
    dcl_texcoord v2
    m4x4 oPos, v0, c0
    mov oD0, v1
    mov oT0.xy, v2.yx)";

void drawSizes(IDirect3DDevice9* d, uint32_t seed) {
  const BlendedGrid bound(d);
  const Ref<IDirect3DVertexShader9> swapped = vertexShader(d, kSwappedVertexShader);
  modulateSceneVertices(d);
  d->SetVertexShaderConstantF(0, &bound.columns[0][0], 4);
  constexpr int kCells[5][2] = {{1, 1}, {3, 1}, {5, 4}, {15, 10}, {40, 15}};
  Numbers next{seed};
  std::vector<SceneVertex> v;
  d->BeginScene();
  for (int i = 0; i < 300; ++i) {
    const int* cells = kCells[(i + i / 5) % 5];
    const float z = 2.0f + float(next(70)) / 10.0f;
    const float x = (float(next(200)) / 100.0f - 1.2f) * z,
                y = (float(next(160)) / 100.0f - 1.0f) * z;
    const float w = (cells[0] > 10 ? 0.9f : 0.35f) * z;
    const uint32_t colour = (0x40u + next(0x80)) << 24 | next(0x1000000);
    v.clear();
    appendCells(v, cells[0], cells[1], [&](int c, int r) {
      const float u = float(c) / float(cells[0]), t = float(r) / float(cells[1]);
      return SceneVertex{x + w * u, y + w * t, z + t, colour, 2 * u, 3 * t};
    });
    d->SetVertexShader(i % 3 == 0 ? swapped.get() : bound.vs.get());
    d->SetPixelShader(i % 2 == 0 ? bound.ps.get() : nullptr);
    EXPECT_EQ(
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(), sizeof(SceneVertex)),
        D3D_OK);
  }
  d->EndScene();
  resetSceneStates(d);
}

Frame drawSizesTwice(uint32_t threads) {
  TestDevice t = clearedDevice(threads);
  IDirect3DDevice9* d = t.device.get();
  for (const uint32_t seed : {31u, 32u}) {
    drawSizes(d, seed);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  return readFrame(d);
}

TEST(D3dRasterThreads, DrawsTakeWhatEarlierDrawsOfOtherSizesAndShadersGaveBack) {
  expectEveryThreadCountAlike(drawSizesTwice);
}

// A draw whose vertex shader and vertex format were those an interpreter last prepared its
// stage for may find the stage prepared: the constants decide. Two passes of 320 draws, one cell
// of a 16 x 20 grid each, in runs of four: a draw through a shader whose colour is the constant
// c4, then three through one whose colour is the vertex's, in two vertex formats that place it
// apart, in turn, the constants left alone between them. Between runs c4 is changed, set again
// to what it holds, changed back to the value before, or left alone; every 24 draws c7, which no
// shader's output reads, takes one of 16 values, so that the tables of constants the draws have
// seen run out and are taken for others. Between the passes the vertex colour's shader goes and
// one that swaps its red and blue takes its place. Every cell must show its last draw's colour as
// its call gave it, on one thread as on several.
constexpr const char* kConstantColourShader = R"(vs_1_1
    dcl_position v0
    mov oPos, v0
    mov oD0, c4)";
constexpr const char* kVertexColourShader = R"(vs_1_1
    dcl_position v0
    dcl_color v1
    mov oPos, v0
    mov oD0, v1)";
constexpr const char* kSwappedColourShader = R"(vs_1_1
    dcl_position v0
    dcl_color v1
    mov oPos, v0
    mov oD0, v1.zyxw)";

// The colour a draw gives, channels 0 or 1 by the bits of `k` (red, green, blue).
uint32_t cellColour(uint32_t k) {
  return 0xFF000000u | (k & 1 ? 0xFF0000u : 0) | (k & 2 ? 0xFF00u : 0) | (k & 4 ? 0xFFu : 0);
}

// Unlit, untested quads that show their vertices' diffuse colour as it is.
void showDiffuse(IDirect3DDevice9* d) {
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

// The cells of a grid of 16 x 20 over the 160 x 120 target, numbered row by row.
constexpr uint32_t kGridColumns = 16, kGridRows = 20, kGridCells = kGridColumns * kGridRows;

// The corners of cell `cell` in clip space: top left, top right, bottom left, bottom right.
std::array<std::array<float, 2>, 4> cellCorners(uint32_t cell) {
  const float x0 = -1.0f + 2.0f * float(cell % kGridColumns) / kGridColumns;
  const float y0 = 1.0f - 2.0f * float(cell / kGridColumns) / kGridRows;
  const float x1 = x0 + 2.0f / kGridColumns, y1 = y0 - 2.0f / kGridRows;
  return {{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
}

// Draws cell `cell` as two triangles between the vertices `vertex(x, y)` makes at its corners.
template <class MakeVertex>
HRESULT drawCell(IDirect3DDevice9* d, uint32_t cell, MakeVertex vertex) {
  using Vertex = decltype(vertex(0.0f, 0.0f));
  const auto corners = cellCorners(cell);
  Vertex v[4];
  for (int c = 0; c < 4; ++c) v[c] = vertex(corners[c][0], corners[c][1]);
  const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
  return d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, quad, D3DFMT_INDEX16, v,
                                   sizeof(Vertex));
}

// Each cell's centre pixel in the device's frame against the colour expected of it.
void expectCells(IDirect3DDevice9* d, const std::vector<uint32_t>& expected, uint32_t threads) {
  const Frame f = readFrame(d);
  const uint32_t width = 160, cellWidth = width / kGridColumns, cellHeight = 120 / kGridRows;
  for (uint32_t cell = 0; cell < expected.size(); ++cell) {
    const uint32_t x = cell % kGridColumns * cellWidth + cellWidth / 2;
    const uint32_t y = cell / kGridColumns * cellHeight + cellHeight / 2;
    ASSERT_EQ(f.colours[size_t(y) * width + x], expected[cell])
        << "cell " << cell << ", " << threads << " threads";
  }
}

TEST(D3dRasterThreads, ADrawsVertexStageIsPreparedForTheConstantsAndFormatAtItsCall) {
  ThreadCountGuard guard;
  struct Plain {
    float x, y, z;
    uint32_t colour;
  };
  struct WithNormal {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
  };
  constexpr uint32_t kCells = kGridCells;
  for (const uint32_t threads : {1u, 2u, 3u}) {
    TestDevice t = clearedDevice(threads);
    IDirect3DDevice9* d = t.device.get();
    const Ref<IDirect3DVertexShader9> byConstant = vertexShader(d, kConstantColourShader);
    Ref<IDirect3DVertexShader9> byVertex = vertexShader(d, kVertexColourShader);
    showDiffuse(d);
    std::vector<uint32_t> expected(kCells);
    uint32_t held = 0, before = 0;  // the colour numbers c4 holds and held before
    for (uint32_t pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        // The draws that hold the shader finish; the one in its place is made once it is gone.
        d->SetVertexShader(nullptr);
        EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        byVertex = {};
        byVertex = vertexShader(d, kSwappedColourShader);
      }
      d->BeginScene();
      for (uint32_t i = 0; i < kCells; ++i) {
        const uint32_t draw = pass * kCells + i;
        // The second pass takes the cells in another order.
        const uint32_t cell = pass == 0 ? i : (i * 7) % kCells;
        if (draw % 24 == 0) {
          const float c7[4] = {float(draw / 24 % 16), 0.0f, 0.0f, 0.0f};
          d->SetVertexShaderConstantF(7, c7, 1);
        }
        HRESULT hr;
        if (draw % 4 == 0) {
          const uint32_t run = draw / 4;
          uint32_t k = held;
          if (run % 4 == 0) k = (held + 1 + pass) % 8;  // changed
          if (run % 4 == 2) k = before;                 // changed back
          if (run % 4 != 3) {                           // else left alone
            const float c4[4] = {float(k & 1), float(k >> 1 & 1), float(k >> 2 & 1), 1.0f};
            d->SetVertexShaderConstantF(4, c4, 1);
          }
          if (k != held) before = held;
          held = k;
          expected[cell] = cellColour(k);
          d->SetVertexShader(byConstant.get());
          d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
          hr = drawCell(d, cell, [](float x, float y) { return Plain{x, y, 0.5f, 0u}; });
        } else {
          // The vertex's colour, another than c4's; the second pass's shader swaps red and
          // blue (bits 0 and 2).
          const uint32_t own = (held + draw % 4 + 2) % 8;
          const uint32_t shown = pass == 0 ? own : (own & 2) | (own >> 2 & 1) | (own & 1) << 2;
          expected[cell] = cellColour(shown);
          d->SetVertexShader(byVertex.get());
          if (draw % 2 == 1) {
            d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
            hr = drawCell(d, cell, [&](float x, float y) {
              return Plain{x, y, 0.5f, cellColour(own)};
            });
          } else {
            d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
            hr = drawCell(d, cell, [&](float x, float y) {
              return WithNormal{x, y, 0.5f, 1.0f, 0.0f, 0.0f, cellColour(own)};
            });
          }
        }
        ASSERT_EQ(hr, D3D_OK) << "draw " << draw;
      }
      d->EndScene();
    }
    expectCells(d, expected, threads);
  }
}

// A draw knows its constants are the draw before's when the device changed none since: a set of
// the values a register holds changes nothing, any other set does, also one that only turns +0
// into -0, which a reciprocal tells apart. The cells show 1 / c4.x: white for +0 (1 / +0 is
// +infinity, saturated), black for -0 (-infinity).
TEST(D3dRasterThreads, AConstantSetFromPlusZeroToMinusZeroReachesTheDraw) {
  ThreadCountGuard guard;
  constexpr const char* kReciprocalShader = R"(vs_1_1
    dcl_position v0
    mov oPos, v0
    rcp r0, c4.x
    mov oD0, r0)";
  struct Plain {
    float x, y, z;
    uint32_t colour;
  };
  // c4.x for each cell in turn: set again to what it holds, or to the other zero.
  const float kSigns[] = {0.0f, 0.0f, -0.0f, -0.0f, 0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f};
  for (const uint32_t threads : {1u, 2u, 3u}) {
    TestDevice t = clearedDevice(threads);
    IDirect3DDevice9* d = t.device.get();
    const Ref<IDirect3DVertexShader9> reciprocal = vertexShader(d, kReciprocalShader);
    showDiffuse(d);
    d->SetVertexShader(reciprocal.get());
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    std::vector<uint32_t> expected;
    d->BeginScene();
    for (uint32_t cell = 0; cell < std::size(kSigns); ++cell) {
      const float c4[4] = {kSigns[cell], 1.0f, 1.0f, 1.0f};
      d->SetVertexShaderConstantF(4, c4, 1);
      // The target keeps no alpha: it reads as opaque.
      expected.push_back(std::signbit(kSigns[cell]) ? 0xFF000000u : 0xFFFFFFFFu);
      ASSERT_EQ(drawCell(d, cell, [](float x, float y) { return Plain{x, y, 0.5f, 0u}; }), D3D_OK);
    }
    d->EndScene();
    expectCells(d, expected, threads);
  }
}

// A vertex stage found prepared for a draw writes what that draw's pixel stage reads, though the
// draw before it with the same shader and constants read less. The cells in turn: one showing
// its vertices' colour, whose pixel stage reads no texture coordinates, then one showing the
// texel its vertices' coordinates name in a 16 x 20 texture whose texels all differ (point
// sampled, every vertex of the cell at the centre of the cell's texel), through one shader that
// passes both on.
TEST(D3dRasterThreads, AVertexStageFoundPreparedWritesWhatItsDrawReads) {
  ThreadCountGuard guard;
  constexpr const char* kPassShader = R"(vs_1_1
    dcl_position v0
    dcl_color v1
    dcl_texcoord v2
    mov oPos, v0
    mov oD0, v1
    mov oT0, v2)";
  struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
  };
  const auto texel = [](uint32_t x, uint32_t y) {
    return 0xFF000040u | x * 16 << 16 | y * 12 << 8;
  };
  for (const uint32_t threads : {1u, 2u, 3u}) {
    TestDevice t = clearedDevice(threads);
    IDirect3DDevice9* d = t.device.get();
    const Ref<IDirect3DVertexShader9> pass = vertexShader(d, kPassShader);
    IDirect3DTexture9* made = nullptr;
    ASSERT_EQ(d->CreateTexture(kGridColumns, kGridRows, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                               &made, nullptr),
              D3D_OK);
    const Ref<IDirect3DTexture9> texture(made);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(texture->LockRect(0, &r, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < kGridRows; ++y) {
      for (uint32_t x = 0; x < kGridColumns; ++x) {
        const uint32_t c = texel(x, y);
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &c, 4);
      }
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    showDiffuse(d);
    d->SetTexture(0, texture.get());
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetVertexShader(pass.get());
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    std::vector<uint32_t> expected(kGridCells);
    d->BeginScene();
    for (uint32_t cell = 0; cell < kGridCells; ++cell) {
      const uint32_t x = cell % kGridColumns, y = cell / kGridColumns;
      const bool textured = cell % 2 == 1;
      const DWORD arg = textured ? D3DTA_TEXTURE : D3DTA_DIFFUSE;
      d->SetTextureStageState(0, D3DTSS_COLORARG1, arg);
      d->SetTextureStageState(0, D3DTSS_ALPHAARG1, arg);
      expected[cell] = textured ? texel(x, y) : cellColour(cell / 2 % 8);
      const auto corners = cellCorners(cell);
      Vertex v[4];
      for (int c = 0; c < 4; ++c) {
        v[c] = Vertex{corners[c][0],
                      corners[c][1],
                      0.5f,
                      cellColour(cell / 2 % 8),
                      (float(x) + 0.5f) / kGridColumns,
                      (float(y) + 0.5f) / kGridRows};
      }
      ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    }
    d->EndScene();
    expectCells(d, expected, threads);
    d->SetTexture(0, nullptr);
  }
}

// The fixed pixel stages and the merges the draws prepared are taken as they stand by later
// draws of the same states. 320 draws, one cell of the grid each, each through one of 24 textures
// of 4 x 4 texels of one colour, filtered and clamped, which the stage selects as it is (a
// filter between texels of one colour gives that colour), and one of three merges in
// turn: the colour as it is, added to the target, or written to red and alpha alone. Every 13th
// draw one texture is rewritten in another colour first, and before the 160th draw one is
// released and another made in its place (on one thread, likely where it lay). Each cell must
// show its draw's texture as it was at the call, merged as the call said, on one thread as on
// several, where the draws that hold a stage or a merge are still queued while others are made.
TEST(D3dRasterThreads, DrawsTakeTheTexelsAndMergesOfTheirCall) {
  ThreadCountGuard guard;
  struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
  };
  constexpr uint32_t kTextures = 24, kClear = 0xFF102030u;
  const auto added = [](uint32_t a, uint32_t b) {
    uint32_t sum = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      sum |= std::min(255u, (a >> shift & 255) + (b >> shift & 255)) << shift;
    }
    return sum;
  };
  for (const uint32_t threads : {1u, 2u, 3u}) {
    TestDevice t = clearedDevice(threads);
    IDirect3DDevice9* d = t.device.get();
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    // Clamped and filtered, a small level's texels are copied into the sampler's set-up with a
    // ring of its edges around them when it is prepared, and read there in perspective.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    std::vector<Ref<IDirect3DTexture9>> textures(kTextures);
    std::vector<uint32_t> colours(kTextures);
    const auto fill = [&](uint32_t k, uint32_t colour) {
      D3DLOCKED_RECT r{};
      ASSERT_EQ(textures[k]->LockRect(0, &r, nullptr, 0), D3D_OK);
      for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
          std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &colour, 4);
        }
      }
      ASSERT_EQ(textures[k]->UnlockRect(0), D3D_OK);
      colours[k] = colour;
    };
    const auto make = [&](uint32_t k, uint32_t colour) {
      IDirect3DTexture9* made = nullptr;
      ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made, nullptr),
                D3D_OK);
      textures[k] = Ref<IDirect3DTexture9>(made);
      fill(k, colour);
    };
    Numbers next{77};
    for (uint32_t k = 0; k < kTextures; ++k) make(k, 0xFF000000u | next(0x1000000));
    std::vector<uint32_t> expected(kGridCells);
    d->BeginScene();
    for (uint32_t cell = 0; cell < kGridCells; ++cell) {
      if (cell % 13 == 12) fill(next(kTextures), 0xFF000000u | next(0x1000000));
      if (cell == 160) {
        textures[5] = {};
        make(5, 0xFF000000u | next(0x1000000));
      }
      const uint32_t k = cell == 160 ? 5 : next(kTextures);
      d->SetTexture(0, textures[k].get());
      const uint32_t colour = colours[k];
      const uint32_t merge = cell % 3;
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, merge == 1);
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      // Bits 1, 2, 4 and 8 write red, green, blue and alpha.
      d->SetRenderState(D3DRS_COLORWRITEENABLE, merge == 2 ? 1 | 8 : 15);
      expected[cell] = merge == 0   ? colour
                       : merge == 1 ? added(colour, kClear)
                                    : (colour & 0xFFFF0000u) | (kClear & 0x0000FFFFu);
      // The cell's pixels on screen, their far side at half the near side's 1/w.
      const float x = float(cell % kGridColumns * 10) - 0.5f,
                  y = float(cell / kGridColumns * 6) - 0.5f;
      Vertex v[4];
      for (int c = 0; c < 4; ++c) {
        v[c] = Vertex{x + float(c & 1) * 10.0f,
                      y + float(c >> 1) * 6.0f,
                      0.5f,
                      c & 1 ? 0.5f : 1.0f,
                      0xFFFFFFFFu,
                      float(c & 1),
                      float(c >> 1)};
      }
      ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK)
          << "cell " << cell;
    }
    d->EndScene();
    expectCells(d, expected, threads);
    d->SetTexture(0, nullptr);
  }
}

// More vertex shaders than the spare interpreters kept (256): once they are all made, a draw
// whose shaders no spare ran takes an interpreter another shader ran last, prepared for the same
// constants and format. 300 shaders, each the colour of one of the constants c0 to c49 through
// one of six orders of its red, green and blue, each drawing a cell of a 16 x 20 grid, twice
// over, with no constant changed between the draws: each cell must show its shader's colour.
TEST(D3dRasterThreads, AnInterpreterTakenFromOtherShadersPreparesTheDrawsOwn) {
  ThreadCountGuard guard;
  struct Plain {
    float x, y, z;
    uint32_t colour;
  };
  constexpr uint32_t kShaders = 300, kRegisters = 50;
  static_assert(kShaders <= kGridCells);
  constexpr const char* kOrders[6] = {"xyzw", "yzxw", "zxyw", "xzyw", "yxzw", "zyxw"};
  for (const uint32_t threads : {1u, 2u}) {
    TestDevice t = clearedDevice(threads);
    IDirect3DDevice9* d = t.device.get();
    std::vector<Ref<IDirect3DVertexShader9>> shaders;
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < kShaders; ++i) {
      const uint32_t reg = i % kRegisters, order = i / kRegisters;
      shaders.push_back(vertexShader(d, "vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c" +
                                            std::to_string(reg) + "." + kOrders[order]));
      // Register r holds the bits of r as red, green and blue; the order picks them.
      const uint32_t bits[3] = {reg & 1, reg >> 1 & 1, reg >> 2 & 1};
      uint32_t k = 0;
      for (uint32_t c = 0; c < 3; ++c) k |= bits[kOrders[order][c] - 'x'] << c;
      expected.push_back(cellColour(k));
    }
    for (uint32_t reg = 0; reg < kRegisters; ++reg) {
      const float c[4] = {float(reg & 1), float(reg >> 1 & 1), float(reg >> 2 & 1), 1.0f};
      d->SetVertexShaderConstantF(reg, c, 1);
    }
    showDiffuse(d);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    d->BeginScene();
    for (uint32_t pass = 0; pass < 2; ++pass) {
      for (uint32_t i = 0; i < kShaders; ++i) {
        d->SetVertexShader(shaders[i].get());
        ASSERT_EQ(drawCell(d, i, [](float x, float y) { return Plain{x, y, 0.5f, 0u}; }), D3D_OK);
      }
    }
    d->EndScene();
    d->SetVertexShader(nullptr);
    expectCells(d, expected, threads);
  }
}

// One device drawing the same frame on a count of threads that changes from frame to frame, with
// a reset between two frames: each frame is the single thread's, whatever the earlier frames'
// draws left to those after them (lanes taken for more threads or fewer, what a reset made the
// queue take back).
TEST(D3dRasterThreads, AChangeOfThreadCountOrAResetBetweenFramesDrawsTheSingleThreadedFrame) {
  ThreadCountGuard guard;
  Frame reference;
  {
    TestDevice t = clearedDevice(1);
    drawSizes(t.device.get(), 77);
    reference = readFrame(t.device.get());
  }
  TestDevice t = clearedDevice(3);
  IDirect3DDevice9* d = t.device.get();
  struct Step {
    uint32_t threads;
    bool resetFirst;
  };
  for (const Step step : {Step{3, false}, Step{8, false}, Step{2, true}, Step{5, false},
                          Step{8, true}, Step{1, false}, Step{4, false}}) {
    setRasterThreads(step.threads);
    if (step.resetFirst) {
      D3DPRESENT_PARAMETERS pp = windowedParams(160, 120);
      EXPECT_EQ(d->Reset(&pp), D3D_OK);
      const D3DVIEWPORT9 viewport{0, 0, 160, 120, 0.0f, 1.0f};
      d->SetViewport(&viewport);
      d->SetRenderState(D3DRS_LIGHTING, 0);
    }
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    drawSizes(d, 77);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(firstDifference(reference, readFrame(d), 160), "")
        << step.threads << " threads" << (step.resetFirst ? ", after a reset" : "");
  }
}

}  // namespace
}  // namespace d3d9
