#pragma once

// The llvmpipe anchor of the benchmarks that play whole games (bench_showcase, bench_heavy): one
// play captured on the rasterising device, then every captured frame drawn again by the anchor
// each iteration.

#include "bench/common/RunTimes.h"
#include "bench/gl_common/GamePlay.h"
#include "bench/gl_common/GlAnchor.h"
#include "platform/d3d9/Device.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a captured play leaves: the frames for the anchor, the draws of the taken frames (made and
// taken), and with pictures kept, each taken frame as the device presented it.
struct CapturedPlay {
  AnchorReplay replay;
  uint64_t made = 0, taken = 0;
  std::vector<std::vector<uint32_t>> pictures;
};

// Runs `play` with a capture on the device that takes every `every`-th frame of the frames the
// hook sees (their number counted by drawFrames).
CapturedPlay capturePlay(d3d9::IDirect3DDevice9& device, long every, bool keepPictures,
                         const std::function<void(FrameHook&)>& play);

// The anchor at width x height, or null with the run skipped.
std::unique_ptr<GlAnchor> anchorOrSkip(benchmark::State& state, uint32_t width, uint32_t height);

// The frames replayed and their seconds over the iterations, with the page faults of them all.
struct ReplayRun {
  long frames = 0;
  double seconds = 0;
  PageFaults faults;
};
// Each iteration draws every frame of the anchor's replay, timed as the iteration's time.
ReplayRun timeReplay(benchmark::State& state, GlAnchor& anchor, uint32_t frameCount);

// "<renderer>, <n> frames, <taken> of <made> draws, <t> triangles a frame".
std::string replayLabel(const GlAnchor& anchor, const CapturedPlay& play);

// Two A8R8G8B8 pictures of width x height beside each other as a binary PPM.
void writeSideBySide(const std::string& path, uint32_t width, uint32_t height,
                     const std::vector<uint32_t>& left, const std::vector<uint32_t>& right);

// The main of a benchmark that plays games beside the anchor: with freed memory kept for reuse
// (the game's frames and llvmpipe's, as the runtime keeps it), runs the benchmarks the arguments
// select, keeping each run's ms_per_frame, then calls `after` with them. Returns main's exit
// code: 1 when the arguments were refused.
int runGameBenchmarks(int argc, char** argv,
                      const std::function<void(const RunTimesReporter&)>& after);
