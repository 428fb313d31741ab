// Pixel shaders shaded through tables (one texture read, each output channel a function of one
// channel of the texel) against the interpreter: a screen-aligned pass of an odd size over an
// odd-sized texture, every filter and address mode, pixel for pixel. Programs the tables must
// not take (channels mixed, colours read, several reads) are drawn both ways as well: were
// they taken, the pictures would differ.

#include "platform/d3d9/shader/tests/ShaderTestKit.h"

#include <cstring>

namespace d3d9 {
namespace {

using namespace testing;

constexpr uint32_t kTexW = 37, kTexH = 29;     // texture
constexpr uint32_t kWidth = 61, kHeight = 45;  // target

// The colour passes' constants.
constexpr float kConstants[3][4] = {
    {0.8f, 0.3f, 0.55f, 0.75f}, {0.4f, 1.4f, 0.9f, 0.25f}, {0.0f, 1.0f, 0.5f, 1.0f}};

TEST(ShaderTables, ScreenPassesMatchTheInterpreterPixelForPixel) {
  const char* sources[] = {
      // The post effects' colour passes: hard light, overlay (cmp), soft light (pow).
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndef c7, 0, 1, 0, 0\ntexld r0, t0, s0\nmul r1, r0, c0\n"
      "add r1, r1, r1\nadd r2, c7.y, -r0\nmul r2, r2, c1\nadd r2, c7.y, -r2\nlrp r3, c2, r2, r1\n"
      "lrp r4.rgb, c0.a, r3, r0\nmov r4.a, c7.y\nmov oC0, r4",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndef c7, 0.5, 1, 2, 0\ntexld r0, t0, s0\nmul r1, r0, c0\n"
      "add r1, r1, r1\nadd r2, c7.y, -r0\nmul r2, r2, c1\nadd r2, c7.y, -r2\nadd r3, r0, -c7.x\n"
      "cmp r1, r3, r2, r1\nlrp r4.rgb, c0.a, r1, r0\nmov r4.a, c7.y\nmov oC0, r4",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndef c7, 0, 1, 0, 0\ntexld r0, t0, s0\npow r1.r, r0.r, c0.r\n"
      "pow r1.g, r0.g, c0.g\npow r1.b, r0.b, c0.b\nlrp r2.rgb, c0.a, r1, r0\nmov r2.a, c7.y\n"
      "mov oC0, r2",
      // Channels moved: each output channel from another channel of the texel.
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0.wzyx",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nrcp r1.r, r0.g\nmul_sat r1.g, r0.r, c1.y\n"
      "mov r1.ba, r0.b\nmov oC0, r1",
      // Saturated, scaled and held within the range of versions 1.x.
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld_sat r0, t0, s0\nmad_sat r0, r0, c1, -c0\nmov oC0, r0",
      "ps_1_1\ntex t0\nmul_x2 r0, t0, c1",
      "ps_1_4\ntexld r0, t0\nmul_x4 r0, r0, c1",
      // Green and blue constant, red and alpha each from its own channel of the texel.
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov r0.gb, c0.yz\nmov oC0, r0",
      // Not tables: channels mixed, the diffuse colour read, two reads, computed coordinates.
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\ndp3 r1, r0, c0\nmov oC0, r1",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0.rgb, r0, r0.a\nmov oC0, r0",
      "ps_2_0\ndcl v0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\ntexld r1, t0, s1\n"
      "mul r0, r0, r1\n"
      "mov oC0, r0",
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\nadd r1, t0, c2.z\ntexld r0, r1, s0\nmov oC0, r0",
  };
  const PassSampling passes[] = {
      {D3DTEXF_POINT, D3DTADDRESS_WRAP},    {D3DTEXF_POINT, D3DTADDRESS_CLAMP},
      {D3DTEXF_LINEAR, D3DTADDRESS_WRAP},   {D3DTEXF_LINEAR, D3DTADDRESS_CLAMP},
      {D3DTEXF_LINEAR, D3DTADDRESS_BORDER},
  };
  for (const char* source : sources) {
    for (const PassSampling& pass : passes) {
      SCOPED_TRACE(::testing::Message()
                   << source << "\nfilter " << pass.filter << ", address " << pass.address);
      const PassSize z{kTexW, kTexH, kWidth, kHeight};
      const std::vector<uint32_t> tables =
          drawScreenPass(source, z, pass, kConstants, PixelForms{.tables = true});
      const std::vector<uint32_t> interpreter =
          drawScreenPass(source, z, pass, kConstants, PixelForms{});
      EXPECT_TRUE(testing::samePixels(tables, interpreter, kWidth));
    }
  }
}

}  // namespace
}  // namespace d3d9
