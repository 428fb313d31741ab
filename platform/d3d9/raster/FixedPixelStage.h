#pragma once

// The fixed-function texture stages: each active stage combines its arguments (texture, current
// colour, diffuse colour) with disable, select, modulate or add, for colour and alpha apart;
// vertex fog is mixed in at the end. Ops and arguments the renderer never uses are refused at
// draw time with the interface's "unsupported" codes rather than drawn wrongly.

#include "platform/d3d9/raster/SpanSampling.h"
#include "platform/d3d9/raster/Stages.h"

#include <vector>

namespace d3d9 {

// Whether the fixed stages skip the pixels whose texture reads alone make them fail the alpha
// test (on unless turned off; tests compare both ways).
void setSkipTransparentReads(bool on);

class FixedPixelStage final : public PixelStage {
 public:
  HRESULT prepare(const DeviceState& state);
  // Appends to `key` every value prepare() reads: the states of the stages up to the first
  // disabled one, the sampler states and the texels of the stages that sample (the texture, and
  // each level's view and version), the alpha test and fog states, the SIMD level and whether
  // transparent reads are skipped. Two draws that append the same words prepare the same stage.
  static void describe(const DeviceState& state, std::vector<uint64_t>& key);
  // Bit k set when a read of stage k's texture at a transparent place (TransparentReads) makes
  // the pixel's alpha zero, which the draw's alpha test refuses: such pixels are taken off a
  // span before any sampling or colour work, as if refused.
  uint32_t refusingStages() const { return refusing_; }
  // What prepare answers, without reading the textures.
  static HRESULT check(const DeviceState& state);
  const ChannelMap& channels() const override { return channels_; }
  void shade(const PixelSpan& span, uint32_t* argb) override { shadeWith(span, argb, scratch_); }

  // What shading one span writes besides the colours: sampled texels per stage, levels of
  // detail, filled-in coordinates, and the words of the diffuse colour and of stage results.
  // Apart from the prepared stage, so that several threads shade with one preparation, each
  // with scratch of its own (SharedFixedStage).
  struct Scratch {
    uint32_t texels[kStageCount][kMaxSpan] = {};
    SpanScratch span = {};
    uint32_t diffuse[kMaxSpan] = {};
    // The span's diffuse word when every pixel has it (no diffuse channel: white), else none.
    // `diffuse` is then filled with it only once some operation reads it word by word.
    bool diffuseFlat = false;
    bool diffuseFilled = false;
    uint32_t flatDiffuse = 0;
    uint32_t colour[kMaxSpan] = {};
    uint32_t alpha[kMaxSpan] = {};
    uint32_t current[2][kMaxSpan] = {};
  };
  // shade() with `scratch` for what it writes: the stage itself is only read.
  void shadeWith(const PixelSpan& span, uint32_t* argb, Scratch& scratch) const;

 private:
  struct Stage {
    uint32_t colourOp, colourArg1, colourArg2;
    uint32_t alphaOp, alphaArg1, alphaArg2;
    bool samples;
    uint32_t texSet;
  };
  Stage stages_[kStageCount] = {};
  uint32_t stageCount_ = 0;
  SamplerSetup samplers_[kStageCount];
  uint32_t refusing_ = 0;
  // Every pixel's colour is its diffuse colour packed into a word (before fog): each stage's
  // colour and alpha select the diffuse or current colour, or modulate it by the white of a stage
  // without a texture, and no pixel is refused. shadeWith then packs the diffuse channels
  // straight into the span's words.
  bool diffuseOnly_ = false;
  // One stage whose colour is its texture's (selected, or modulated by the diffuse colour,
  // `textureTimesDiffuse`, which leaves it as it is where that is white in red, green and blue)
  // and whose alpha is the texture's (kKeep), the diffuse alpha (kReplace) or their product
  // (kTimes), without fog or refused pixels: where the span's diffuse colour is flat and such,
  // shadeWith has the sampler write the span's words with that alpha step (AlphaStep).
  bool textureColour_ = false;
  bool textureTimesDiffuse_ = false;
  AlphaStep::Kind alphaStep_ = AlphaStep::kKeep;
  TransparentReads transparent_[kStageCount];
  ChannelMap channels_;
  bool fog_ = false;
  uint32_t fogColour_ = 0;
  SimdLevel simd_ = SimdLevel::Scalar;

  // One stage operation on the words of two arguments: the argument itself for the selections,
  // else `out` filled with the results. Of the result only the channels of `kept` (a mask of
  // whole bytes) are used: a modulation by a span's flat diffuse colour whose kept channels are
  // all 255 is its other argument (x times 255 is x in that arithmetic).
  const uint32_t* combine(uint32_t op, const uint32_t* a, const uint32_t* b, uint32_t n,
                          uint32_t kept, Scratch& scratch, uint32_t* out) const;
  // `words` itself, with the span's flat diffuse colour filled in first when it is that.
  const uint32_t* filled(const uint32_t* words, uint32_t n, Scratch& scratch) const;

  Scratch scratch_;
};

// The pixel stage of a thread that shades with a stage another thread prepared: several threads
// draw the rows of one draw through the draw's one preparation, each through one of these, with
// scratch of its own.
class SharedFixedStage final : public PixelStage {
 public:
  void use(const FixedPixelStage& prepared) { prepared_ = &prepared; }
  const FixedPixelStage& prepared() const { return *prepared_; }
  const ChannelMap& channels() const override { return prepared_->channels(); }
  void shade(const PixelSpan& span, uint32_t* argb) override {
    prepared_->shadeWith(span, argb, scratch_);
  }

 private:
  const FixedPixelStage* prepared_ = nullptr;
  FixedPixelStage::Scratch scratch_;
};

}  // namespace d3d9
