// Frames a second of the engine loop's pacing at 60 frames a second, without any work in the
// frame, on the real clock:
//   - BM_SleepOnlyLoop: the anchor, the loop of a device that does not present in step with the
//     blank (a window): the frame controller sleeps until each frame is due.
//   - BM_VsyncPacedLoop/1: the full-screen loop of the default mode (presentation interval one):
//     it sleeps until 6 ms before the frame is due and lets Present wait for the vertical blank.
//   - BM_VsyncPacedLoop/0: the same loop when Present does not wait (an immediate interval, which
//     is what every Present of the stand-in did before it simulated the wait).
// Each prints "fps" and "core_busy", the share of a core the loop's thread used while it paced
// (processor time over wall time: what its waits cost, since the frames do no work), and
// "process_busy", the same for every thread of the process (the raster helpers that share the
// presentation's copy with the loop's thread among them); 180 frames take 3 s at 60 frames a
// second.

#include "foundation/omb/ombFrameController.h"
#include "foundation/omb/ombTimer.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/Profile.h"
#include "platform/d3d9/WindowedDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

using namespace d3d9;

constexpr int kFrames = 180;

double cpuSeconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
double threadSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
double processSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

template <typename Frame>
void runFrames(benchmark::State& state, Frame frame) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadSeconds();
    const double processStart = processSeconds();
    for (int i = 0; i < kFrames; ++i) frame();
    const double cpu = threadSeconds() - cpuStart;
    const double process = processSeconds() - processStart;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.counters["fps"] = kFrames / took.count();
    state.counters["core_busy"] = cpu / took.count();
    state.counters["process_busy"] = process / took.count();
  }
}

void BM_SleepOnlyLoop(benchmark::State& state) {
  ombTimerInit();
  OMB_FRAMECONTROLLER frames;
  ombFrameControllerInit(&frames, 60);
  ombFrameControllerReset(&frames);
  runFrames(state, [&] {
    ombFrameControllerUpdate(&frames);
    ombFrameControllerWait(&frames);
  });
  ombTimerUninit();
}
BENCHMARK(BM_SleepOnlyLoop)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VsyncPacedLoop(benchmark::State& state) {
  ombTimerInit();
  IDirect3D9* d3d = createDirect3D(*profileBySpec("noraster"));
  D3DPRESENT_PARAMETERS pp = windowedParameters(1024, 768);
  pp.Windowed = FALSE;
  pp.FullScreen_RefreshRateInHz = 60;
  pp.PresentationInterval =
      state.range(0) ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                        &device) != D3D_OK) {
    state.SkipWithError("no full-screen device");
    d3d->Release();
    return;
  }
  OMB_FRAMECONTROLLER frames;
  ombFrameControllerInit(&frames, 60);
  ombFrameControllerReset(&frames);
  const uint64_t margin = ombTimerGetFrequency64() * 6 / 1000;
  bool skip = false;
  runFrames(state, [&] {
    // The engine loop's case for a device that presents in step with the blank.
    if (!skip) {
      const uint64_t interval = frames.interval >> 16;
      const uint64_t elapsed = ombTimerGetCount64() - frames.lastDraw;
      const uint64_t left = elapsed < interval ? interval - elapsed : 0;
      if (left > margin) ombTimerSleep64(int64_t(left - margin));
      device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    skip = ombFrameControllerUpdate(&frames);
  });
  device->Release();
  d3d->Release();
  ombTimerUninit();
}
BENCHMARK(BM_VsyncPacedLoop)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
