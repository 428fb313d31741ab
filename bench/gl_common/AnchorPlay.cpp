/*
 * Helpers for the benchmarks that set a captured game play beside the anchor. capturePlay runs the
 * caller's play with a hook that opens and closes a DrawCapture frame around each frame the play
 * reports, then copies out the replay, draw counts and pictures. The anchor then draws those
 * captured frames again: timeReplay times every frame of the replay once per iteration, and
 * replayLabel and writeSideBySide describe and picture the result. runGameBenchmarks drives the
 * benchmark library and hands the kept times to a callback.
 */
#include "bench/gl_common/AnchorPlay.h"

#include "bench/gl_common/DrawCapture.h"
#include "platform/kernel/HeapRetention.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace {

// Takes every `every`-th frame into the capture.
class CaptureHook final : public FrameHook {
 public:
  CaptureHook(DrawCapture& capture, long every) : capture_(capture), every_(every) {}
  // Frame numbers that are multiples of every_ are taken: with every_ 3, frames 0, 3 and 6 are
  // taken and the rest are only drawn.
  void before(long frame) override { capture_.beginFrame(frame % every_ == 0); }
  void after() override { capture_.endFrame(); }

 private:
  DrawCapture& capture_;
  long every_;
};

}  // namespace

CapturedPlay capturePlay(d3d9::IDirect3DDevice9& device, long every, bool keepPictures,
                         const std::function<void(FrameHook&)>& play) {
  // The capture exists only for this call; its results are copied out before its destructor
  // restores the device's shader back end and call log.
  DrawCapture capture(device);
  if (keepPictures) capture.keepPictures();
  CaptureHook hook(capture, every);
  play(hook);
  CapturedPlay captured;
  captured.replay = capture.replay();
  captured.made = capture.drawsMade();
  captured.taken = capture.drawsTaken();
  captured.pictures = capture.pictures();
  return captured;
}

std::unique_ptr<GlAnchor> anchorOrSkip(benchmark::State& state, uint32_t width, uint32_t height) {
  std::string why;
  std::unique_ptr<GlAnchor> anchor = makeGlAnchor(width, height, why);
  if (!anchor) state.SkipWithError(("the anchor is missing: " + why).c_str());
  return anchor;
}

ReplayRun timeReplay(benchmark::State& state, GlAnchor& anchor, uint32_t frameCount) {
  using Clock = std::chrono::steady_clock;
  ReplayRun run;
  // Page faults are counted once over all iterations together, not per iteration.
  const PageFaults before = PageFaults::now();
  for (auto _ : state) {
    const auto start = Clock::now();
    for (uint32_t f = 0; f < frameCount; ++f) anchor.replayFrame(f);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.frames += frameCount;
    run.seconds += seconds;
    // The iteration's reported time is only the replay loop, not the benchmark library's own
    // bookkeeping.
    state.SetIterationTime(seconds);
  }
  run.faults = PageFaults::now().since(before);
  return run;
}

std::string replayLabel(const GlAnchor& anchor, const CapturedPlay& play) {
  const uint32_t frameCount = uint32_t(play.replay.frames.size());
  return anchor.renderer() + ", " + std::to_string(frameCount) + " frames, " +
         std::to_string(play.taken) + " of " + std::to_string(play.made) + " draws, " +
         std::to_string(play.replay.vertices.size() / 3 / std::max<uint32_t>(frameCount, 1)) +
         " triangles a frame";
}

void writeSideBySide(const std::string& path, uint32_t width, uint32_t height,
                     const std::vector<uint32_t>& left, const std::vector<uint32_t>& right) {
  std::ofstream out(path, std::ios::binary);
  // Each row holds the left picture followed by the right one, so the header's width is doubled.
  out << "P6\n" << 2 * width << " " << height << "\n255\n";
  for (uint32_t y = 0; y < height; ++y) {
    for (const auto* picture : {&left, &right}) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t c = (*picture)[size_t(y) * width + x];
        // A8R8G8B8 puts red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; alpha is
        // dropped because PPM has no alpha channel.
        const char rgb[3] = {char(c >> 16), char(c >> 8), char(c)};
        out.write(rgb, 3);
      }
    }
  }
}

int runGameBenchmarks(int argc, char** argv,
                      const std::function<void(const RunTimesReporter&)>& after) {
  // Freed memory is kept before any benchmark runs.
  platform::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RunTimesReporter reporter(pickCounter("ms_per_frame"));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The callback sees the reporter's kept times before the library shuts down.
  after(reporter);
  benchmark::Shutdown();
  return 0;
}
