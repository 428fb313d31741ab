#pragma once

// A pixel shader as the draw pipeline's pixel stage: the interpolated colours and texture
// coordinates of a span fill the input registers, the interpreter runs over the span's pixels,
// and the output colour (r0 in versions 1.x, oC0 after) becomes the pixel, with vertex fog
// mixed in afterwards as for the fixed-function stages.
//
// A program whose output colour is a function of one texture read at interpolated coordinates,
// each output channel of at most one channel of the texel and of constants (the colour passes
// of the post effects: tints, overlays, powers), is a table per channel: once a draw has shaded
// enough pixels to pay for it, the interpreter runs once over the 256 values a channel can
// take, and the pixels after that are sampled and looked up. Every lane of the interpreter
// computes alone, so the table holds exactly the bits the interpreter gives each pixel.
//
// A program of the weighted-taps form (TapSum.h: blurs and box filters, reads at interpolated
// coordinates with constants added, summed with constant weights) is shaded without the
// interpreter, with the same sampling and the same float operations in the same order. So is
// one of the computed-taps form (TapProgram.h: zoom blurs, reads at coordinates computed from
// the interpolated ones, their channels and the coordinates in arithmetic of a few operations).

#include "platform/d3d9/raster/SpanSampling.h"
#include "platform/d3d9/shader/ShaderConstants.h"
#include "platform/d3d9/shader/TapProgram.h"
#include "platform/d3d9/shader/TapSum.h"

#include <memory>

namespace d3d9 {

// Whether stages prepared from now on may shade through tables (on by default); tests turn it
// off to compare the two ways.
void setPixelShaderTables(bool on);
// The same for the weighted-taps form.
void setPixelShaderTapSums(bool on);
// The same for the computed-taps form.
void setPixelShaderTapPrograms(bool on);

struct ShaderPixelRows;

// A pixel shader's stage for the draws of one pipeline lane. Its scratch rows are the shading
// thread's (ShaderPixelRows), shared by every stage that thread shades with.
class ShaderPixelStage final : public PixelStage, shader::TextureUnit {
 public:
  HRESULT prepare(const std::shared_ptr<ShaderProgram>& program, const DeviceState& state);
  const ChannelMap& channels() const override { return channels_; }
  void shade(const PixelSpan& span, uint32_t* argb) override;

 private:
  uint32_t texture(const shader::Instruction& ins, shader::Machine& m, uint32_t n,
                   float (*result)[shader::kLanes]) override;
  void sampleDirect(uint32_t stage, uint32_t set, uint32_t n, float (*result)[shader::kLanes]);
  void sampleAt(uint32_t stage, const float* const* coords, uint32_t n, const float* biases,
                float (*result)[shader::kLanes]);
  void fillInputs(const PixelSpan& span);
  // The sampled words in the rows' texels as the result of a texture instruction.
  void unpack(uint32_t n, float (*result)[shader::kLanes]) const;
  // The interpolated value of component k of texture set `set` for pixel i.
  float coordinate(uint32_t set, uint32_t k, uint32_t i) const;

  // Finds whether the bound program can be shaded through tables (tabulable_, and which texel
  // channel feeds each output channel).
  void analyseTables();
  // Runs the program over the 256 values of a channel into the tables.
  void buildTables();
  void shadeFromTables(const PixelSpan& span, uint32_t* argb);
  void shadeByInterpreter(const PixelSpan& span, uint32_t* argb);
  // Finds whether the bound program with the draw's constants has the weighted-taps form.
  bool analyseTaps();
  void shadeTaps(const PixelSpan& span, uint32_t* argb);
  // The same for the computed-taps form.
  bool analyseComputedTaps();
  void shadeComputedTaps(const PixelSpan& span, uint32_t* argb);

  std::shared_ptr<ShaderProgram> program_;
  // The table form: the one texture read's stage and coordinate set; per output channel
  // (r, g, b, a) the texel channel it is a function of (-1: a constant, whose bits every entry
  // of the blue table holds).
  bool tabulable_ = false;
  bool tablesOn_ = false;  // tabulable_, and tables allowed when the stage was prepared
  bool tablesReady_ = false;
  bool tabulating_ = false;  // the texture read answers the 256 values of a channel
  uint32_t tableStage_ = 0;
  uint32_t tableSet_ = 0;
  int8_t tableSource_[4] = {-1, -1, -1, -1};
  uint32_t pixelsShaded_ = 0;  // since the stage was prepared, until the tables are made
  uint32_t tables_[4][256] = {};
  // The weighted-taps form of the draw.
  bool tapForm_ = false;  // the bound program may have the form
  bool tapsOn_ = false;
  TapSum taps_;
  // The form's chains are uniform (uniformChains) and the stage's arithmetic SSE2: the reads
  // along a row come as their channels divided by 255 (sampleRowTapUnits), their runs, copies
  // and offsets into the runs in the thread's rows, and the sums take a pixel's four channels at
  // once.
  bool uniformTaps_ = false;
  // The computed-taps form of the draw.
  bool programForm_ = false;  // the bound program may have the form
  bool programOn_ = false;
  TapProgram tapProgram_;
  shader::Machine machine_;
  shader::UniformTables uniforms_;
  ChannelMap channels_;
  SamplerSetup samplers_[16];
  int32_t output_ = -1;
  bool fog_ = false;
  SimdLevel simd_ = SimdLevel::Scalar;
  uint32_t fogColour_ = 0;
  const PixelSpan* span_ = nullptr;
  // The shading thread's rows, during a call of shade().
  ShaderPixelRows* rows_ = nullptr;
};

}  // namespace d3d9
