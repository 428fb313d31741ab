#pragma once

// The frame both post-effect benchmarks draw: a cleared scene with three lighter rectangles,
// through the software rasteriser at a given size, with the post-effect shaders of the render
// tests (assembled at build time) in a memory pack, and the anchors of the same run: the frame
// without effects and a memcpy of the frame's bytes. Times are the process's processor time: a
// loaded machine stretches the wall clock, not this.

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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace postbench {

struct Host : L3DWindow, L3DPack {
  Host(uint32_t w, uint32_t h) : width(w), height(h) {}
  void GetClientSize(d3d9::HWND, uint32_t& w, uint32_t& h) const override {
    w = width;
    h = height;
  }
  int32_t GetRegisteredPack() const override { return PackScope::current(); }
  uint32_t width, height;
};

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Fixture {
 public:
  // `effects` registers the effects the frame draws on a post effect made at this size.
  Fixture(uint32_t width, uint32_t height, void (*effects)(PostEffect&)) : host(width, height) {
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
    device->Create(0, &window, 0, width, height, 0, L3DDEV_CREATE_WINDOW);
    PostEffectConfig config;
    config.device = device.get();
    config.width = width;
    config.height = height;
    ok = effect.init(config);
    if (ok) effects(effect);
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

// Processor seconds of one memcpy of `bytes` (the pages touched before the clock starts).
inline double memcpySeconds(size_t bytes) {
  std::vector<char> a(bytes, 1), b(bytes);
  std::memcpy(b.data(), a.data(), a.size());
  const int rounds = 400;
  const double start = processCpuSeconds();
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  return (processCpuSeconds() - start) / rounds;
}

// The figures of a run, printed by main().
inline double plainSeconds = 0.0;
inline double effectSeconds = 0.0;
inline double anchorSeconds = 0.0;

// The frame without effects, timed.
inline void timePlainFrames(benchmark::State& state, Fixture& f) {
  const double start = processCpuSeconds();
  for (auto _ : state) f.frame(false);
  plainSeconds = (processCpuSeconds() - start) / double(state.iterations());
}

// The frame with its effects, timed, then the memcpy anchor.
inline void timeEffectFrames(benchmark::State& state, Fixture& f) {
  if (!f.ok) {
    state.SkipWithError("the post effect could not be made");
    return;
  }
  const double start = processCpuSeconds();
  for (auto _ : state) f.frame(true);
  effectSeconds = (processCpuSeconds() - start) / double(state.iterations());
  anchorSeconds = memcpySeconds(size_t(f.host.width) * f.host.height * 4);
  state.counters["cpu_ms_per_frame"] = effectSeconds * 1e3;
  state.counters["x_memcpy"] = effectSeconds / anchorSeconds;
}

// Runs the benchmarks the arguments select, then prints "<what>: <ms> of processor time a
// frame<goal>; <ratio> x a <size> memcpy; <ratio> x the frame without effects".
inline int main(int argc, char** argv, const char* what, const char* goal, const char* size) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (effectSeconds > 0.0 && anchorSeconds > 0.0) {
    std::printf("%s: %.2f ms of processor time a frame%s; %.0f x a %s memcpy", what,
                effectSeconds * 1e3, goal, effectSeconds / anchorSeconds, size);
    if (plainSeconds > 0.0) {
      std::printf("; %.0f x the frame without effects", effectSeconds / plainSeconds);
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace postbench
