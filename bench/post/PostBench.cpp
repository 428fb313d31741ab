// The full glow chain (bright pass, four blurred levels, the up-sampling copies and the final
// add) over a 640 x 480 scene, per frame through the software rasteriser, with the same
// frame without effects and a memcpy of the frame's bytes as anchors of the same run: the
// printed ratios compare across machines and loads. The goal is at most 16 ms a frame on one
// core.

#include "bench/post/PostFrame.h"

namespace {

postbench::Fixture& fixture() {
  static postbench::Fixture f(640, 480, [](PostEffect& effect) {
    const int32_t levels[4] = {1, 2, 3, 3};
    const float alphas[4] = {0.8f, 0.6f, 0.5f, 0.4f};
    effect.addBright(0.5f, levels, alphas);
  });
  return f;
}

void BM_PlainFrame(benchmark::State& state) { postbench::timePlainFrames(state, fixture()); }
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMillisecond);

void BM_GlowFrame640x480(benchmark::State& state) { postbench::timeEffectFrames(state, fixture()); }
BENCHMARK(BM_GlowFrame640x480)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return postbench::main(argc, argv, "glow chain at 640x480", " (goal: at most 16 ms on one core)",
                         "640x480x4");
}
