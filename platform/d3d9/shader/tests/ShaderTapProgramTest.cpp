// Pixel shaders of the computed-taps form (reads at coordinates computed from the interpolated
// ones, outputs computed from the reads, the coordinates and constants: the post effects' zoom
// blur) shaded without the interpreter, against the interpreter: screen passes of odd and
// power-of-two sizes and rows wider than a span, point and linear filtering, every address mode,
// two sets of constants, pixel for pixel. Programs near the form that it must not take are drawn
// both ways as well, and for every program the analysis is asked whether it has the form: were a
// program taken that the form does not compute as the interpreter does, the pictures would
// differ.

#include "platform/d3d9/shader/ShaderConstants.h"
#include "platform/d3d9/shader/tests/ShaderTestKit.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace d3d9 {
namespace {

using namespace testing;

// c0: the zoom's centre, range and bias; c2: weights. Constants of the second set put the
// centre outside the texture and pull the reads away from it.
constexpr float kProgramConstants[2][3][4] = {
    {{0.43f, 0.61f, 0.1f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.25f, 0.1875f, 0.3f, 0.7f}},
    {{1.4f, -0.3f, 0.6f, -0.35f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, -0.75f, 2.5f, 0.125f}},
};

// The constants of `set`, with c1 as the zoom blur's pass sets it: one texel along u and v, the
// phase, the aspect.
void programConstants(uint32_t set, const PassSize& z, float (&c)[3][4]) {
  std::copy(&kProgramConstants[set][0][0], &kProgramConstants[set][0][0] + 12, &c[0][0]);
  c[1][0] = 1.0f / float(z.texW);
  c[1][1] = 1.0f / float(z.texH);
  c[1][3] = float(z.texW) / float(z.texH);
}

// Whether the analysis finds the form in the program with the first set's constants, and the
// form it finds in `form`.
bool hasTapProgramForm(const std::string& source, TapProgram& form) {
  const auto tokens = assembled(source);
  const shader::DecodeResult r = shader::decodeShader(tokens.data(), tokens.size());
  EXPECT_TRUE(r.ok) << r.error;
  if (!r.ok) return false;
  float host[3][4];
  programConstants(0, PassSize{37, 29, 1, 1}, host);
  shader::UniformTables uniforms;
  uniforms.gather(r.program, &host[0][0], 3, shader::ConstantRange::Full);
  uint32_t texComponents[8] = {};
  for (const shader::InputBinding& in : r.program.inputs) {
    if (in.type == shader::kTexture && in.number < 8) {
      texComponents[in.number] = in.mask & 8 ? 4 : in.mask & 4 ? 3 : in.mask & 2 ? 2 : 1;
    }
  }
  return analyseTapProgram(r.program, uniforms.uniforms().constants,
                           uniforms.uniforms().constantCount, texComponents, form);
}

std::string zoomBlurSource() {
  std::ifstream f(std::string(TEST_SOURCE_DIR) +
                  "/../testsupport/fixtures/shaders/post/zoomblur.psh");
  EXPECT_TRUE(f.good());
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The glow's reduction: the mean of a block of four reads less the threshold c0.x.
std::string reductionSource() {
  return "ps_2_0\ndcl t0.xy\ndcl t1.xy\ndcl t2.xy\ndcl t3.xy\ndcl_2d s0\n"
         "def c7, 0.25, 0.5, 0, 1\ntexld r0, t0, s0\ntexld r1, t1, s0\ntexld r2, t2, s0\n"
         "texld r3, t3, s0\nadd r0, r0, r1\nadd r0, r0, r2\nadd r0, r0, r3\nmul r0, r0, c7.x\n"
         "add_sat r0.rgb, r0, -c0.x\nmov r0.a, c7.w\nmov oC0, r0";
}

struct ProgramCase {
  const char* name;
  std::string source;
  bool form;  // whether the computed-taps form must take it
  // The output channels (bit 0 red to bit 3 alpha) it must compute as sums of reads' channels
  // without rows (TapProgram::sums).
  uint8_t sums = 0;
};

TEST(ShaderTapProgram, ScreenPassesMatchTheInterpreterPixelForPixel) {
  const std::string head = "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndcl_2d s1\n";
  const ProgramCase programs[] = {
      {"zoom blur", zoomBlurSource(), true, 0x7},
      {"sums of channels in an order of their own per channel, a channel read twice, one sum "
       "unscaled, one scaled by a constant before it and saturated (which the packing does)",
       head + "texld r0, t0, s0\nmad r1.xy, t0, c2.w, c2.x\ntexld r1, r1, s1\n"
              "add r2.xy, t0, c1\ntexld r2, r2, s0\nadd r3, r0.gbra, r1\nadd r3, r3, r2.bgra\n"
              "add r3, r3, r0\nmul_sat r3.rg, c2.z, r3\nmov oC0, r3",
       true, 0xF},
      {"sums that are not only reads' channels: a sum first, a coordinate, a saturated sum added "
       "on; and a sum with a constant added last",
       head + "texld r0, t0, s0\nadd r1.xy, t0, c1\ntexld r1, r1, s0\nadd r2, r0, r1\n"
              "add r3.r, r2.r, c2.y\nadd r3.g, r1.g, r2.g\nadd r3.b, r2.b, t0.x\n"
              "add_sat r4.a, r2.a, r1.a\nadd r3.a, r4.a, r0.a\nmov oC0, r3",
       true, 0x1},
      {"a reduction's mean less a threshold, saturated (which the packing does), a constant "
       "alpha",
       reductionSource(), true, 0x7},
      {"a constant added before the product, a constant first in the addition, one channel "
       "with a constant added, a constant added to a coordinate",
       head + "texld r0, t0, s0\nadd r1.xy, t0, c1\ntexld r1, r1, s0\nadd r2, r0, r1\n"
              "add r3.r, r2.r, c2.y\nmul r3.r, r3.r, c2.z\nadd r3.g, c2.w, r2.g\n"
              "mul r4.b, r2.b, c2.x\nadd r3.b, -c2.y, r4.b\nadd r3.a, r1.a, c2.z\n"
              "add r4.r, t0.x, c2.y\nmul r3.r, r3.r, r4.r\nmov oC0, r3",
       true, 0xE},
      {"a sum times a coordinate, a sum times a sum, a read's channel times a constant in a sum, "
       "a sum of three channels",
       head + "texld r0, t0, s0\nadd r1.xy, t0, c1\ntexld r1, r1, s0\nadd r2, r0, r1\n"
              "mul r3.r, r2.r, t0.y\nmul r3.g, r2.g, r2.b\nmad r3.b, r0.b, c2.x, r1.b\n"
              "add r3.a, r2.a, r1.a\nmov oC0, r3",
       true, 0x8},
      {"scaled and negated coordinates, a second sampler, swizzled channels, a constant alpha",
       head + "mad r1.xy, t0, c2.w, c2.x\ntexld r0, r1, s0\nmul r2.xy, -t0, c2.z\n"
              "texld r2, r2, s1\nadd r0, r0, r2.gbra\nmul r0, r0, c2.y\nmov r0.a, c2.x\n"
              "mov oC0, r0",
       true, 0x7},
      {"reciprocals and square roots of coordinates that cross zero, of a register's w",
       head + "rcp r1.x, t0.x\nrsq r1.y, t0.y\nmul r1.xy, r1, c2.x\ntexld r0, r1, s0\n"
              "mov r3, -t0.yyyx\nrsq r2.x, r3\nmul r0.a, r0.a, r2.x\nmov oC0, r0",
       true},
      {"dp2add, a coordinate minus another, saturated values computed on, a coordinate as output",
       head + "dp2add r1.x, t0, c1, c2.w\nadd r1.y, t0.y, -t0.x\ntexld r0, r1, s0\n"
              "add_sat r0.rgb, r0, c2.z\nmul r0.rgb, r0, c2.y\nmad_sat r0.a, t0.x, c2.w, -c2.x\n"
              "add r0.a, r0.a, -c2.y\nmov r0.g, t0.y\nmov oC0, r0",
       true},
      {"a direct read scaled and offset (a sum of one channel), a read's channel as it is",
       head + "texld r0, t0, s0\nadd r1.xy, t0, c1\ntexld r1, r1, s1\nmad r0.rgb, r0, c2.z, c2.w\n"
              "mov r0.a, r1.b\nmov oC0, r0",
       true, 0x7},
      {"a read at coordinates swapped (u one value along a row, v changing along it), one at "
       "constants",
       head + "mov r1.xy, t0.yx\ntexld r1, r1, s0\nmov r2.xy, c2.zw\ntexld r2, r2, s1\n"
              "add r0, r1, r2\nmov oC0, r0",
       true, 0xF},
      {"zero added to a product that is -0 (kept: -0 + 0 is +0), then its reciprocal",
       head + "texld r0, t0, s0\nmul r1.x, -t0.x, c1.z\nadd r1.x, r1.x, c1.z\nrcp r1.x, r1.x\n"
              "mul_sat r0.a, r1.x, c2.x\nmov oC0, r0",
       true},
      {"a read at coordinates taken from a read",
       head + "texld r1, t0, s0\nmad r2.xy, r1, c2.x, t0\ntexld r0, r2, s0\nmov oC0, r0", false},
      {"a projected read",
       "ps_2_0\ndcl t0\ndcl_2d s0\nmul r1, t0, c2.z\ntexldp r0, r1, s0\nmov oC0, r0", false},
      {"an instruction outside the form",
       head + "frc r1.xy, t0\ntexld r0, r1, s0\nmul r0, r0, c2.x\nmov oC0, r0", false},
      {"a comparison",
       head + "texld r0, t0, s0\nadd r1.xy, t0, c1\ntexld r1, r1, s0\ncmp r0, r1, r0, c2\n"
              "mov oC0, r0",
       false},
      {"a colour input",
       "ps_2_0\ndcl v0\ndcl t0.xy\ndcl_2d s0\nmul r1.xy, t0, c2.w\ntexld r0, r1, s0\n"
       "mul r0, r0, v0\nmov oC0, r0",
       false},
      {"a killed pixel", head + "mul r1.xy, t0, c2.w\ntexld r0, r1, s0\ntexkill t0\nmov oC0, r0",
       false},
  };
  // The last target's rows are wider than a span: its spans are cut, and a cut span's pixels
  // do not begin at the row's first.
  const PassSize sizes[] = {
      {37, 29, 61, 45}, {32, 16, 32, 16}, {40, 30, 10, 7}, {8, 8, 33, 3}, {83, 7, 301, 5}};
  const PassSampling passes[] = {
      {D3DTEXF_POINT, D3DTADDRESS_WRAP},   {D3DTEXF_LINEAR, D3DTADDRESS_WRAP},
      {D3DTEXF_LINEAR, D3DTADDRESS_CLAMP}, {D3DTEXF_LINEAR, D3DTADDRESS_BORDER},
      {D3DTEXF_POINT, D3DTADDRESS_BORDER},
  };
  for (const ProgramCase& program : programs) {
    SCOPED_TRACE(program.name);
    TapProgram form;
    EXPECT_EQ(hasTapProgramForm(program.source, form), program.form) << program.source;
    EXPECT_EQ(form.sums, program.sums) << program.source;
    for (uint32_t set = 0; set < 2; ++set) {
      for (const PassSize& z : sizes) {
        for (const PassSampling& pass : passes) {
          SCOPED_TRACE(::testing::Message()
                       << "constants " << set << ", texture " << z.texW << " x " << z.texH
                       << ", target " << z.width << " x " << z.height << ", filter " << pass.filter
                       << ", address " << pass.address);
          float constants[3][4];
          programConstants(set, z, constants);
          // Tables stay off, and with the form off the weighted-taps form too: the interpreter
          // draws.
          const std::vector<uint32_t> form = drawScreenPass(
              program.source, z, pass, constants, PixelForms{.tapSums = true, .tapPrograms = true});
          const std::vector<uint32_t> interpreter =
              drawScreenPass(program.source, z, pass, constants, PixelForms{});
          EXPECT_TRUE(testing::samePixels(form, interpreter, z.width));
        }
      }
    }
  }
}

}  // namespace
}  // namespace d3d9
