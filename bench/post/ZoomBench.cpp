// The zoom blur's frame at the game's own size, 1280 x 960, through the software rasteriser:
// the scene reduced to a quarter, four zoom-blur passes over it, the result blended over the
// scene and the copy to the back buffer, as the valley's frames 200-240 draw them, with the
// post-effect shaders of the render tests assembled at build time. The frame without effects
// is the anchor of the same run. Raster threads follow D3D9_RASTER_THREADS; on one thread the
// counts of a frame's instructions (callgrind) do not depend on the machine's load.

#include "bench/post/PostFrame.h"

namespace {

postbench::Fixture& fixture() {
  // The valley's zoom blur, kept at its full weight (it ends after 40 frames in the game).
  static postbench::Fixture f(1280, 960, [](PostEffect& effect) {
    effect.setZoomBlur(0.5f, 0.5f, 0.2f, 0.5f, 0.3f, 20, 1 << 30, (1 << 30) + 1);
  });
  return f;
}

void BM_PlainFrame(benchmark::State& state) { postbench::timePlainFrames(state, fixture()); }
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMillisecond);

void BM_ZoomBlurFrame1280x960(benchmark::State& state) {
  postbench::timeEffectFrames(state, fixture());
}
BENCHMARK(BM_ZoomBlurFrame1280x960)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return postbench::main(argc, argv, "zoom blur at 1280x960", "", "1280x960x4");
}
