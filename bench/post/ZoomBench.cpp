// The zoom blur's frame at the game's own size, 1280 x 960, through the software rasteriser:
// the scene reduced to a quarter, four zoom-blur passes over it, the result blended over the
// scene and the copy to the back buffer, as the valley's frames 200-240 draw them, with the
// post-effect shaders of the render tests assembled at build time. The frame without effects
// is the anchor of the same run. Raster threads follow D3D9_RASTER_THREADS; on one thread the
// counts of a frame's instructions (callgrind) do not depend on the machine's load.

#include "bench/common/Anchors.h"
#include "foundation/omb/ombCore.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/Profile.h"
#include "render/L3DRenderer.h"
#include "render/device/L3DDevice.h"
#include "render/device/l3dInit.h"
#include "render/post/PostEffect.h"
#include "testsupport/MemoryPack.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 960;

struct Host : L3DWindow, L3DPack {
  void GetClientSize(d3d9::HWND, uint32_t& width, uint32_t& height) const override {
    width = kWidth;
    height = kHeight;
  }
  int32_t GetRegisteredPack() const override { return PackScope::current(); }
};

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Fixture {
  Fixture() {
    std::unique_ptr<d3d9::IDirect3D9, void (*)(d3d9::IDirect3D9*)> d3d(
        d3d9::createDirect3D(*d3d9::profileBySpec("default")),
        [](d3d9::IDirect3D9* p) { p->Release(); });
    l3dInit(d3d.get());
    for (const char* kind : {"vsh", "psh"}) {
      for (const auto& file :
           std::filesystem::directory_iterator(std::filesystem::path(BENCH_SHADER_DIR) / kind)) {
        pack.Add("sys/posteffect/" + file.path().stem().string() + "." + kind,
                 readFile(file.path()));
      }
    }
    device = std::make_unique<L3DDevice>(&host, &host);
    device->Create(0, &window, 0, kWidth, kHeight, 0, L3DDEV_CREATE_WINDOW);
    PostEffectConfig config;
    config.device = device.get();
    config.width = kWidth;
    config.height = kHeight;
    config.pack = pack.Number();
    ok = effect.init(config);
    // The valley's zoom blur, kept at its full weight (it ends after 40 frames in the game).
    if (ok) effect.setZoomBlur(0.5f, 0.5f, 0.2f, 0.5f, 0.3f, 20, 1 << 30, (1 << 30) + 1);
  }
  ~Fixture() {
    effect.release();
    device.reset();
    l3dTerm();
  }

  void frame(bool effects) {
    d3d9::IDirect3DDevice9* d = device->GetDevice();
    d->BeginScene();
    if (effects) effect.begin();
    d->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF202860u, 1.0f, 0);
    const d3d9::RECT rects[] = {{80, 80, 240, 240}, {320, 40, 360, 440}, {400, 200, 600, 260}};
    d->Clear(3, rects, d3d9::D3DCLEAR_TARGET, 0xFFF0F0F0u, 1.0f, 0);
    if (effects) {
      effect.update();
      effect.apply();
    }
    d->EndScene();
  }

  Host host;
  int window = 0;
  PackScope pack;
  std::unique_ptr<L3DDevice> device;
  PostEffect effect;
  bool ok = false;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Processor time of the process: a loaded machine stretches the wall clock, not this.
// Processor seconds of one memcpy of a frame.
double memcpySeconds() {
  static std::vector<char> a(kWidth * kHeight * 4, 1), b(kWidth * kHeight * 4);
  const int rounds = 400;
  const double start = processCpuSeconds();
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  return (processCpuSeconds() - start) / rounds;
}

double g_plainSeconds = 0.0;
double g_zoomSeconds = 0.0;
double g_anchorSeconds = 0.0;

void BM_PlainFrame(benchmark::State& state) {
  Fixture& f = fixture();
  const double start = processCpuSeconds();
  for (auto _ : state) f.frame(false);
  g_plainSeconds = (processCpuSeconds() - start) / double(state.iterations());
}
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMillisecond);

void BM_ZoomBlurFrame1280x960(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("the post effect could not be made");
    return;
  }
  const double start = processCpuSeconds();
  for (auto _ : state) f.frame(true);
  g_zoomSeconds = (processCpuSeconds() - start) / double(state.iterations());
  g_anchorSeconds = memcpySeconds();
  state.counters["cpu_ms_per_frame"] = g_zoomSeconds * 1e3;
  state.counters["x_memcpy"] = g_zoomSeconds / g_anchorSeconds;
}
BENCHMARK(BM_ZoomBlurFrame1280x960)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_zoomSeconds > 0.0 && g_anchorSeconds > 0.0) {
    std::printf(
        "zoom blur at 1280x960: %.2f ms of processor time a frame; %.0f x a 1280x960x4 "
        "memcpy",
        g_zoomSeconds * 1e3, g_zoomSeconds / g_anchorSeconds);
    if (g_plainSeconds > 0.0) {
      std::printf("; %.0f x the frame without effects", g_zoomSeconds / g_plainSeconds);
    }
    std::printf("\n");
  }
  return 0;
}
