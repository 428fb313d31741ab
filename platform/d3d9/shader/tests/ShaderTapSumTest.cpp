// Pixel shaders of the weighted-taps form (reads at interpolated coordinates with constants
// added, summed with constant weights: the post effects' blurs) shaded without the interpreter,
// against the interpreter: screen passes of several sizes over textures of odd and
// power-of-two sizes, point and linear filtering, every address mode, pixel for pixel. Programs
// near the form that it must not take are drawn both ways as well: were they taken, the
// pictures would differ.

#include "platform/d3d9/shader/tests/ShaderTestKit.h"

#include <algorithm>

namespace d3d9 {
namespace {

using namespace testing;

// c0 steps one texel along u, c1 one along v, c2 holds weights.
void tapConstants(const PassSize& z, float (&c)[3][4]) {
  const float constants[3][4] = {{1.0f / float(z.texW), 0.0f, 0.0f, 0.0f},
                                 {0.0f, 1.0f / float(z.texH), 0.0f, 0.0f},
                                 {0.25f, 0.1875f, 0.3f, 0.7f}};
  std::copy(&constants[0][0], &constants[0][0] + 12, &c[0][0]);
}

// Seven taps along the axis of c0 (or c1), `scale` texels apart, as the blurs read.
std::string tapBlur(const char* axis, const char* scale) {
  return std::string(
             "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndef c4, 0.0625, 0.25, 0.1875, 0.125\n"
             "def c5, 1, 4, 0.37, 0\n") +
         "mul r6.xy, " + axis + ", " + scale +
         "\n"
         "texld r0, t0, s0\nmul r0, r0, c4.y\n"
         "add r1.xy, t0, r6\ntexld r2, r1, s0\nmad r0, r2, c4.z, r0\n"
         "add r1.xy, t0, -r6\ntexld r2, r1, s0\nmad r0, r2, c4.z, r0\n"
         "add r1.xy, t0, r6\nadd r1.xy, r1, r6\ntexld r2, r1, s0\nmad r0, r2, c4.w, r0\n"
         "add r1.xy, t0, -r6\nadd r1.xy, r1, -r6\ntexld r2, r1, s0\nmad r0, r2, c4.w, r0\n"
         "add r3.xy, r6, r6\nadd r1.xy, r3, r6\nadd r3.xy, t0, r1\ntexld r2, r3, s0\n"
         "mad r0, r2, c4.x, r0\n"
         "add r3.xy, t0, -r1\ntexld r2, r3, s0\nmad r0, r2, c4.x, r0\nmov oC0, r0";
}

TEST(ShaderTapSum, ScreenPassesMatchTheInterpreterPixelForPixel) {
  const std::string sources[] = {
      // The blurs: along u and along v, by one texel, by four and by a fraction of one.
      tapBlur("c0", "c5.x"),
      tapBlur("c1", "c5.x"),
      tapBlur("c0", "c5.y"),
      tapBlur("c1", "c5.z"),
      // Reads along two rows (a box over two texel rows), each row's a group of its own.
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c2.x\n"
      "add r1.xy, t0, c0\ntexld r2, r1, s0\nmad r0, r2, c2.y, r0\n"
      "add r1.xy, t0, -c0\ntexld r2, r1, s0\nmad r0, r2, c2.y, r0\n"
      "add r1.xy, t0, c1\nadd r3.xy, r1, c0\ntexld r2, r3, s0\nmad r0, r2, c2.x, r0\n"
      "add r3.xy, r1, -c0\ntexld r2, r3, s0\nmad r0, r2, c2.x, r0\nmov oC0, r0",
      // Weights that sum past one (saturated on packing), channels swapped between reads, a
      // second sampler, a constant alpha, and a read's channel as it is.
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndcl_2d s1\ndef c5, 0.75, 0.5, 1, 0\n"
      "texld r0, t0, s0\nadd r1.xy, t0, c0\nadd r1.xy, r1, c1\ntexld r2, r1, s1\n"
      "mul r0, r0, c5.x\nmad r0, r2.gbra, c5.y, r0\nmov r0.a, c5.z\nmov oC0, r0",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\nadd r1, c0, t0\ntexld r2, r1, s0\n"
      "mov r0.rb, r2\nmul r0.g, r2.a, c2.z\nmov oC0, r0",
      // Two different constants added to a coordinate in turn: the sums' last bits depend on
      // their order.
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c2.x\n"
      "add r1.xy, t0, c0\nadd r1.xy, r1, c2.z\ntexld r2, r1, s0\nmad r0, r2, c2.y, r0\n"
      "mov oC0, r0",
      // Near the form, not of it (the computed-taps form takes them): coordinates scaled, a sum
      // of two reads, a chain scaled, a saturated read, a chain added to a constant.
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\nmul r1, t0, c2.w\ntexld r0, r1, s0\nmov oC0, r0",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nadd r1, t0, c0\ntexld r1, r1, s0\n"
      "add r0, r0, r1\nmul r0, r0, c2.x\nmov oC0, r0",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c2.z\nmul r0, r0, c2.w\n"
      "mov oC0, r0",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\nadd r1, t0, c0\ntexld_sat r0, r1, s0\nmul r0, r0, c2.w\n"
      "mov oC0, r0",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmad r0, r0, c2.z, c2.w\nmov oC0, r0",
  };
  // The last two cover their textures exactly, a pixel a texel, as the blurs of the post effects
  // read: on the texel centres and half a texel off them.
  const PassSize sizes[] = {
      {37, 29, 61, 45},
      {32, 16, 32, 16},
      {40, 30, 10, 7},
      {8, 8, 33, 3},
      {32, 16, 32, 16, 0.0f, 0.0f, 1.0f, 1.0f},
      {40, 30, 40, 30, -0.5f / 40, -0.5f / 30, 1.0f - 0.5f / 40, 1.0f - 0.5f / 30}};
  const PassSampling passes[] = {
      {D3DTEXF_POINT, D3DTADDRESS_WRAP},   {D3DTEXF_LINEAR, D3DTADDRESS_WRAP},
      {D3DTEXF_LINEAR, D3DTADDRESS_CLAMP}, {D3DTEXF_LINEAR, D3DTADDRESS_BORDER},
      {D3DTEXF_POINT, D3DTADDRESS_BORDER},
  };
  for (const std::string& source : sources) {
    for (const PassSize& z : sizes) {
      for (const PassSampling& pass : passes) {
        SCOPED_TRACE(::testing::Message()
                     << source << "\ntexture " << z.texW << " x " << z.texH << ", target "
                     << z.width << " x " << z.height << ", filter " << pass.filter << ", address "
                     << pass.address);
        float constants[3][4];
        tapConstants(z, constants);
        // Tables stay off: a program of one read would take them instead; so does the
        // computed-taps form without the weighted-taps one.
        const std::vector<uint32_t> taps = drawScreenPass(
            source, z, pass, constants, PixelForms{.tapSums = true, .tapPrograms = true});
        const std::vector<uint32_t> interpreter =
            drawScreenPass(source, z, pass, constants, PixelForms{});
        EXPECT_TRUE(testing::samePixels(taps, interpreter, z.width));
      }
    }
  }
}

}  // namespace
}  // namespace d3d9
