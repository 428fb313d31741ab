#include "platform/d3d9/raster/FixedPixelStage.h"

#include "platform/d3d9/Surface.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/raster/ColourSpan.h"
#include "platform/d3d9/raster/OutputMerger.h"
#include "platform/d3d9/raster/PixelColour.h"

#include <algorithm>
#include <atomic>

namespace d3d9 {
namespace {

bool opSupported(uint32_t op) {
  return op == D3DTOP_DISABLE || op == D3DTOP_SELECTARG1 || op == D3DTOP_SELECTARG2 ||
         op == D3DTOP_MODULATE || op == D3DTOP_ADD;
}

bool argSupported(uint32_t arg) {
  return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT || arg == D3DTA_TEXTURE;
}

bool opReads(uint32_t op, int which) {
  switch (op) {
    case D3DTOP_SELECTARG1:
      return which == 1;
    case D3DTOP_SELECTARG2:
      return which == 2;
    case D3DTOP_MODULATE:
    case D3DTOP_ADD:
      return true;
    default:
      return false;
  }
}

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The texture argument of a stage that samples nothing.
struct Whites {
  uint32_t words[kMaxSpan];
  constexpr Whites() : words() {
    for (uint32_t& w : words) w = kWhite;
  }
};
constexpr Whites kWhites{};

std::atomic<bool> skipTransparent{true};

}  // namespace

void setSkipTransparentReads(bool on) { skipTransparent.store(on, std::memory_order_relaxed); }

HRESULT FixedPixelStage::check(const DeviceState& state) {
  for (uint32_t i = 0; i < kStageCount; ++i) {
    const auto& ts = state.stage[i];
    const uint32_t colourOp = ts[D3DTSS_COLOROP], colourArg1 = ts[D3DTSS_COLORARG1],
                   colourArg2 = ts[D3DTSS_COLORARG2];
    uint32_t alphaOp = ts[D3DTSS_ALPHAOP], alphaArg1 = ts[D3DTSS_ALPHAARG1],
             alphaArg2 = ts[D3DTSS_ALPHAARG2];
    if (colourOp == D3DTOP_DISABLE) break;
    if (!opSupported(colourOp)) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    if (!opSupported(alphaOp)) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    if (!argSupported(colourArg1) || !argSupported(colourArg2)) {
      return D3DERR_UNSUPPORTEDCOLORARG;
    }
    if (!argSupported(alphaArg1) || !argSupported(alphaArg2)) return D3DERR_UNSUPPORTEDALPHAARG;
    if (ts[D3DTSS_RESULTARG] != D3DTA_CURRENT || ts[D3DTSS_TEXTURETRANSFORMFLAGS] != 0 ||
        ts[D3DTSS_TEXCOORDINDEX] >= 8) {
      return D3DERR_UNSUPPORTEDCOLOROPERATION;
    }
    if (alphaOp == D3DTOP_DISABLE) {
      alphaOp = D3DTOP_SELECTARG2;
      alphaArg2 = D3DTA_CURRENT;
    }
    const auto reads = [](uint32_t op, uint32_t a1, uint32_t a2) {
      return (opReads(op, 1) && a1 == D3DTA_TEXTURE) || (opReads(op, 2) && a2 == D3DTA_TEXTURE);
    };
    if (reads(colourOp, colourArg1, colourArg2) || reads(alphaOp, alphaArg1, alphaArg2)) {
      if (const HRESULT hr = checkSampler(state, i); FAILED(hr)) return hr;
    }
  }
  return D3D_OK;
}

void FixedPixelStage::describe(const DeviceState& state, std::vector<uint64_t>& key) {
  const auto pair = [&](uint32_t a, uint32_t b) { key.push_back(uint64_t(a) << 32 | b); };
  const auto& rs = state.render;
  pair(uint32_t(simdLevel()), skipTransparent.load(std::memory_order_relaxed));
  pair(rs[D3DRS_ALPHATESTENABLE], rs[D3DRS_ALPHAFUNC]);
  pair(rs[D3DRS_ALPHAREF], rs[D3DRS_FOGENABLE]);
  pair(rs[D3DRS_FOGCOLOR], 0);
  for (uint32_t i = 0; i < kStageCount; ++i) {
    const auto& ts = state.stage[i];
    const uint32_t colourOp = ts[D3DTSS_COLOROP], colourArg1 = ts[D3DTSS_COLORARG1],
                   colourArg2 = ts[D3DTSS_COLORARG2];
    const uint32_t alphaOp = ts[D3DTSS_ALPHAOP], alphaArg1 = ts[D3DTSS_ALPHAARG1],
                   alphaArg2 = ts[D3DTSS_ALPHAARG2];
    pair(colourOp, colourArg1);
    if (colourOp == D3DTOP_DISABLE) break;
    pair(colourArg2, alphaOp);
    pair(alphaArg1, alphaArg2);
    pair(ts[D3DTSS_RESULTARG], ts[D3DTSS_TEXTURETRANSFORMFLAGS]);
    pair(ts[D3DTSS_TEXCOORDINDEX], 0);
    // Whether the stage samples, as prepare finds it.
    const bool alphaOff = alphaOp == D3DTOP_DISABLE;
    const auto reads = [](uint32_t op, uint32_t a1, uint32_t a2) {
      return (opReads(op, 1) && a1 == D3DTA_TEXTURE) || (opReads(op, 2) && a2 == D3DTA_TEXTURE);
    };
    if (!reads(colourOp, colourArg1, colourArg2) &&
        !reads(alphaOff ? D3DTOP_SELECTARG2 : alphaOp, alphaArg1,
               alphaOff ? D3DTA_CURRENT : alphaArg2)) {
      continue;
    }
    const auto& ss = state.sampler[i];
    pair(ss[D3DSAMP_ADDRESSU], ss[D3DSAMP_ADDRESSV]);
    pair(ss[D3DSAMP_BORDERCOLOR], ss[D3DSAMP_MAGFILTER]);
    pair(ss[D3DSAMP_MINFILTER], ss[D3DSAMP_MIPFILTER]);
    pair(ss[D3DSAMP_MIPMAPLODBIAS], ss[D3DSAMP_MAXMIPLEVEL]);
    IDirect3DBaseTexture9* base = state.textures[i];
    key.push_back(reinterpret_cast<uintptr_t>(base));
    // A sampler refused, or no texture: prepare reads no texel.
    if (!base || FAILED(checkSampler(state, i))) continue;
    auto* tex = static_cast<IDirect3DTexture9*>(base);
    const uint32_t levels = std::min<uint32_t>(tex->GetLevelCount(), 16);
    pair(uint32_t(tex->serial() >> 32), uint32_t(tex->serial()));
    key.push_back(levels);
    for (uint32_t l = 0; l < levels; ++l) {
      const TexelLevel& view = tex->texels(l);
      key.push_back(reinterpret_cast<uintptr_t>(view.texels));
      pair(view.pitch, view.width);
      pair(view.height, 0);
      key.push_back(tex->level(l)->pixels().version);
    }
  }
}

HRESULT FixedPixelStage::prepare(const DeviceState& state) {
  channels_ = ChannelMap{};
  stageCount_ = 0;
  bool needDiffuse = false;
  for (uint32_t i = 0; i < kStageCount; ++i) {
    const auto& ts = state.stage[i];
    Stage s{ts[D3DTSS_COLOROP],
            ts[D3DTSS_COLORARG1],
            ts[D3DTSS_COLORARG2],
            ts[D3DTSS_ALPHAOP],
            ts[D3DTSS_ALPHAARG1],
            ts[D3DTSS_ALPHAARG2],
            false,
            ts[D3DTSS_TEXCOORDINDEX]};
    if (s.colourOp == D3DTOP_DISABLE) break;
    if (!opSupported(s.colourOp)) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    if (!opSupported(s.alphaOp)) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    if (!argSupported(s.colourArg1) || !argSupported(s.colourArg2)) {
      return D3DERR_UNSUPPORTEDCOLORARG;
    }
    if (!argSupported(s.alphaArg1) || !argSupported(s.alphaArg2)) {
      return D3DERR_UNSUPPORTEDALPHAARG;
    }
    if (ts[D3DTSS_RESULTARG] != D3DTA_CURRENT || ts[D3DTSS_TEXTURETRANSFORMFLAGS] != 0 ||
        s.texSet >= 8) {
      return D3DERR_UNSUPPORTEDCOLOROPERATION;
    }
    // Stage 0's current colour is the diffuse colour.
    auto reads = [&](uint32_t op, uint32_t a1, uint32_t a2, uint32_t arg) {
      return (opReads(op, 1) && a1 == arg) || (opReads(op, 2) && a2 == arg);
    };
    const uint32_t alphaOp = s.alphaOp == D3DTOP_DISABLE ? D3DTOP_SELECTARG2 : s.alphaOp;
    if (s.alphaOp == D3DTOP_DISABLE) s.alphaArg2 = D3DTA_CURRENT;
    s.alphaOp = alphaOp;
    for (uint32_t arg : {D3DTA_DIFFUSE, D3DTA_CURRENT}) {
      if (reads(s.colourOp, s.colourArg1, s.colourArg2, arg) ||
          reads(s.alphaOp, s.alphaArg1, s.alphaArg2, arg)) {
        needDiffuse |= arg == D3DTA_DIFFUSE || i == 0;
      }
    }
    s.samples = reads(s.colourOp, s.colourArg1, s.colourArg2, D3DTA_TEXTURE) ||
                reads(s.alphaOp, s.alphaArg1, s.alphaArg2, D3DTA_TEXTURE);
    if (s.samples) {
      if (const HRESULT hr = prepareSampler(state, i, samplers_[i]); FAILED(hr)) return hr;
      if (samplers_[i].bound && channels_.tex[s.texSet] < 0) {
        channels_.tex[s.texSet] = channels_.add(2);
        channels_.texComponents[s.texSet] = 2;
        channels_.stepped |= uint64_t(3) << channels_.tex[s.texSet];
      }
    }
    stages_[stageCount_++] = s;
  }
  // A last stage that gives the current colour back unchanged, in colour and in alpha (selects
  // it, or modulates it by the white of a stage without a texture, mul255(c, 255) being c), is
  // left out: the stage before it then writes the span's words itself. Stage 0's current colour
  // is the diffuse colour, which it may have to pack: it stays.
  const auto passesCurrent = [&](const Stage& s, uint32_t k, uint32_t op, uint32_t a1,
                                 uint32_t a2) {
    const bool white = !(s.samples && samplers_[k].bound);
    switch (op) {
      case D3DTOP_SELECTARG1:
        return a1 == D3DTA_CURRENT;
      case D3DTOP_SELECTARG2:
        return a2 == D3DTA_CURRENT;
      case D3DTOP_MODULATE:
        return white && ((a1 == D3DTA_CURRENT && a2 == D3DTA_TEXTURE) ||
                         (a1 == D3DTA_TEXTURE && a2 == D3DTA_CURRENT));
      default:
        return false;
    }
  };
  while (stageCount_ > 1) {
    const uint32_t k = stageCount_ - 1;
    const Stage& s = stages_[k];
    if (!passesCurrent(s, k, s.colourOp, s.colourArg1, s.colourArg2) ||
        !passesCurrent(s, k, s.alphaOp, s.alphaArg1, s.alphaArg2)) {
      break;
    }
    --stageCount_;
  }
  // Spans without perspective are sampled row by row, each from its first pixel's coordinates.
  channels_.steppedRows = true;
  // A stage without a bound texture reads white (kWhites): the colour then comes from the
  // diffuse and fog channels alone.
  channels_.uniformWhenFlat = true;
  for (uint32_t k = 0; k < stageCount_; ++k) {
    if (stages_[k].samples && samplers_[k].bound) channels_.uniformWhenFlat = false;
  }
  // A pixel whose alpha is zero fails an alpha test that refuses zero, and then writes nothing:
  // no colour, no depth. Which stages' texture reads the result's alpha is a product of, so that
  // its alpha is zero where such a read is transparent: a modulation is zero where either
  // argument is, a sum where both are, a selection where its argument is; the diffuse colour
  // (stage 0's current) and the white of a stage without a texture never are. Fog leaves alpha.
  refusing_ = 0;
  if (skipTransparent.load(std::memory_order_relaxed) && state.render[D3DRS_ALPHATESTENABLE] != 0 &&
      !compare(state.render[D3DRS_ALPHAFUNC], 0.0f, float(state.render[D3DRS_ALPHAREF] & 255))) {
    uint32_t current = 0;
    for (uint32_t k = 0; k < stageCount_; ++k) {
      const Stage& s = stages_[k];
      const uint32_t texture = s.samples && samplers_[k].bound ? 1u << k : 0;
      const auto zeroWith = [&](uint32_t arg) {
        return arg == D3DTA_TEXTURE ? texture : arg == D3DTA_CURRENT ? current : 0u;
      };
      switch (s.alphaOp) {
        case D3DTOP_SELECTARG1:
          current = zeroWith(s.alphaArg1);
          break;
        case D3DTOP_SELECTARG2:
          current = zeroWith(s.alphaArg2);
          break;
        case D3DTOP_MODULATE:
          current = zeroWith(s.alphaArg1) | zeroWith(s.alphaArg2);
          break;
        default:  // D3DTOP_ADD
          current = zeroWith(s.alphaArg1) & zeroWith(s.alphaArg2);
          break;
      }
    }
    for (uint32_t k = 0; k < stageCount_; ++k) {
      if ((current >> k & 1) && findTransparentReads(samplers_[k], transparent_[k])) {
        refusing_ |= 1u << k;
        const TransparentReads& t = transparent_[k];
        if (channels_.window.channel < 0) {
          const SamplerSetup& sampler = samplers_[k];
          ChannelMap::Window& w = channels_.window;
          w = {channels_.tex[stages_[k].texSet], t.uLo, t.uHi, t.vLo, t.vHi};
          if (sampler.needsLod) {
            const TransparentReads::Range& r =
                t.levels[sampler.baseLevel][sampler.magFilter == D3DTEXF_LINEAR];
            w.magnified[0] = r.uLo;
            w.magnified[1] = r.uHi;
            w.magnified[2] = r.vLo;
            w.magnified[3] = r.vHi;
            w.levelWidth = float(sampler.levels[0].width);
            w.levelHeight = float(sampler.levels[0].height);
            w.lodBias = sampler.lodBias;
          }
        }
      }
    }
  }
  // Whether each stage's colour and alpha come out as the diffuse colour: the current colour is
  // that from stage 0 on while every stage before gave it back, and white (a stage without a
  // texture) is the identity of modulation.
  diffuseOnly_ = refusing_ == 0;
  for (uint32_t k = 0; k < stageCount_ && diffuseOnly_; ++k) {
    const Stage& s = stages_[k];
    const bool white = !(s.samples && samplers_[k].bound);
    enum Value { kIsDiffuse, kIsWhite, kIsOther };
    const auto value = [&](uint32_t arg) {
      return arg == D3DTA_TEXTURE ? (white ? kIsWhite : kIsOther) : kIsDiffuse;
    };
    const auto result = [&](uint32_t op, uint32_t a1, uint32_t a2) {
      const Value x = value(a1), y = value(a2);
      switch (op) {
        case D3DTOP_SELECTARG1:
          return x;
        case D3DTOP_SELECTARG2:
          return y;
        case D3DTOP_MODULATE:
          return x == kIsWhite ? y : y == kIsWhite ? x : kIsOther;
        default:  // D3DTOP_ADD: the diffuse colour only with black, which no argument is
          return kIsOther;
      }
    };
    diffuseOnly_ = result(s.colourOp, s.colourArg1, s.colourArg2) == kIsDiffuse &&
                   result(s.alphaOp, s.alphaArg1, s.alphaArg2) == kIsDiffuse;
  }
  textureColour_ = false;
  if (stageCount_ == 1 && refusing_ == 0 && !diffuseOnly_ && stages_[0].samples &&
      samplers_[0].bound) {
    // Stage 0's current colour is the diffuse colour.
    const Stage& s = stages_[0];
    const auto isDiffuse = [](uint32_t arg) {
      return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT;
    };
    const auto selected = [](uint32_t op, uint32_t a1, uint32_t a2) {
      return op == D3DTOP_SELECTARG1 ? a1 : op == D3DTOP_SELECTARG2 ? a2 : ~0u;
    };
    const auto textureTimesDiffuse = [&](uint32_t op, uint32_t a1, uint32_t a2) {
      return op == D3DTOP_MODULATE &&
             ((a1 == D3DTA_TEXTURE && isDiffuse(a2)) || (isDiffuse(a1) && a2 == D3DTA_TEXTURE));
    };
    const uint32_t colour = selected(s.colourOp, s.colourArg1, s.colourArg2);
    const uint32_t alpha = selected(s.alphaOp, s.alphaArg1, s.alphaArg2);
    textureTimesDiffuse_ = textureTimesDiffuse(s.colourOp, s.colourArg1, s.colourArg2);
    textureColour_ = colour == D3DTA_TEXTURE || textureTimesDiffuse_;
    if (alpha == D3DTA_TEXTURE) {
      alphaStep_ = AlphaStep::kKeep;
    } else if (isDiffuse(alpha)) {
      alphaStep_ = AlphaStep::kReplace;
    } else if (textureTimesDiffuse(s.alphaOp, s.alphaArg1, s.alphaArg2)) {
      alphaStep_ = AlphaStep::kTimes;
    } else {
      textureColour_ = false;
    }
  }
  if (stageCount_ == 0) needDiffuse = true;  // no stage: the diffuse colour is the result
  if (needDiffuse) channels_.diffuse = channels_.add(4);
  simd_ = simdLevel();
  fog_ = state.render[D3DRS_FOGENABLE] != 0;
  fogColour_ = state.render[D3DRS_FOGCOLOR];
  if (fog_) channels_.fog = channels_.add(1);
  channels_.packsDiffuse = diffuseOnly_ && !fog_;
  textureColour_ = textureColour_ && !fog_;
  return D3D_OK;
}

const uint32_t* FixedPixelStage::filled(const uint32_t* words, uint32_t n, Scratch& scratch) const {
  if (words == scratch.diffuse && !scratch.diffuseFilled) {
    fillColours(simd_, scratch.flatDiffuse, n, scratch.diffuse);
    scratch.diffuseFilled = true;
  }
  return words;
}

const uint32_t* FixedPixelStage::combine(uint32_t op, const uint32_t* a, const uint32_t* b,
                                         uint32_t n, uint32_t kept, Scratch& scratch,
                                         uint32_t* out) const {
  switch (op) {
    case D3DTOP_SELECTARG1:
      return a;
    case D3DTOP_SELECTARG2:
      return b;
    case D3DTOP_MODULATE:
      if (scratch.diffuseFlat && (scratch.flatDiffuse & kept) == kept) {
        if (a == scratch.diffuse) return b;
        if (b == scratch.diffuse) return a;
      }
      // White leaves the other argument as it is (mul255(c, 255) is c).
      if (a == kWhites.words) return b;
      if (b == kWhites.words) return a;
      // A flat diffuse colour modulates as one word, without its span of copies.
      if (scratch.diffuseFlat && (a == scratch.diffuse) != (b == scratch.diffuse)) {
        modulateByWord(simd_, filled(a == scratch.diffuse ? b : a, n, scratch), scratch.flatDiffuse,
                       n, out);
        return out;
      }
      modulateColours(simd_, filled(a, n, scratch), filled(b, n, scratch), n, out);
      return out;
    default:
      addColours(simd_, filled(a, n, scratch), filled(b, n, scratch), n, out);
      return out;  // D3DTOP_ADD
  }
}

void FixedPixelStage::shadeWith(const PixelSpan& span, uint32_t* argb, Scratch& scratch) const {
  const uint32_t n = span.count;
  const int32_t d = channels_.diffuse;
  if (diffuseOnly_) {
    // The diffuse channels packed into the span's words (as the stages' path packs them before
    // passing them through), then fog.
    const ChannelRow rows[4] = {{span.channel[d], span.flat[d]},
                                {span.channel[d + 1], span.flat[d + 1]},
                                {span.channel[d + 2], span.flat[d + 2]},
                                {span.channel[d + 3], span.flat[d + 3]}};
    packColours(simd_, rows, n, argb);
    if (fog_) {
      fogColours(simd_, {span.channel[channels_.fog], span.flat[channels_.fog]}, fogColour_, n,
                 argb);
    }
    return;
  }
  // The span's diffuse word when every pixel has it, converted once.
  scratch.diffuseFlat =
      d < 0 || (span.flat[d] && span.flat[d + 1] && span.flat[d + 2] && span.flat[d + 3]);
  scratch.diffuseFilled = !scratch.diffuseFlat;
  if (d < 0) {
    scratch.flatDiffuse = kWhite;
  } else if (scratch.diffuseFlat) {
    scratch.flatDiffuse = toByte(span.channel[d + 3][0]) << 24 | toByte(span.channel[d][0]) << 16 |
                          toByte(span.channel[d + 1][0]) << 8 | toByte(span.channel[d + 2][0]);
  }
  if (textureColour_ && scratch.diffuseFlat &&
      (!textureTimesDiffuse_ || (scratch.flatDiffuse & 0x00FFFFFFu) == 0x00FFFFFFu)) {
    // The texture's colours with the diffuse alpha or the texture's times it: the sampler makes
    // that step as it writes them (a modulation by 255 leaves a channel as it is).
    AlphaStep step{alphaStep_, scratch.flatDiffuse >> 24};
    if (step.kind == AlphaStep::kTimes && step.alpha == 255) step.kind = AlphaStep::kKeep;
    sampleInterpolated(samplers_[0], span, channels_.tex[stages_[0].texSet], scratch.span, argb,
                       nullptr, step);
    return;
  }
  // The stages whose transparent reads refuse a pixel sample first and take such pixels off the
  // span; when none is left, nothing of the span is written and its colours are not needed.
  for (uint32_t k = 0; k < stageCount_; ++k) {
    if ((refusing_ >> k & 1) &&
        !sampleInterpolated(samplers_[k], span, channels_.tex[stages_[k].texSet], scratch.span,
                            scratch.texels[k], &transparent_[k])) {
      return;
    }
  }
  for (uint32_t k = 0; k < stageCount_; ++k) {
    const Stage& s = stages_[k];
    // A stage without a texture reads opaque white: its argument is kWhites, not a sampled span.
    if (s.samples && samplers_[k].bound && !(refusing_ >> k & 1)) {
      sampleInterpolated(samplers_[k], span, channels_.tex[s.texSet], scratch.span,
                         scratch.texels[k]);
    }
  }
  // The stages work a whole span at a time, each on the words of its arguments.
  uint32_t* const diffuse = scratch.diffuse;
  if (!scratch.diffuseFlat) {
    // A channel flat on its own (the alpha of a triangle with one alpha and several colours)
    // carries only its first value.
    const ChannelRow rows[4] = {{span.channel[d], span.flat[d]},
                                {span.channel[d + 1], span.flat[d + 1]},
                                {span.channel[d + 2], span.flat[d + 2]},
                                {span.channel[d + 3], span.flat[d + 3]}};
    packColours(simd_, rows, n, diffuse);
  }
  // Arguments by D3DTA_DIFFUSE (0), D3DTA_CURRENT (1) and D3DTA_TEXTURE (2); stage 0's current
  // colour is the diffuse colour. The last stage writes its result into argb itself.
  const uint32_t* current = diffuse;
  for (uint32_t k = 0; k < stageCount_; ++k) {
    const Stage& s = stages_[k];
    const bool last = k + 1 == stageCount_;
    const uint32_t* args[3] = {diffuse, current,
                               s.samples && samplers_[k].bound ? scratch.texels[k] : kWhites.words};
    const bool sameAlpha =
        s.alphaOp == s.colourOp && s.alphaArg1 == s.colourArg1 && s.alphaArg2 == s.colourArg2;
    // Apart, the colour's alpha and the alpha's colour are not used. The alpha's operation may
    // still read the current colour: the colour is then not written over it.
    uint32_t* const colourOut = last && sameAlpha                        ? argb
                                : sameAlpha || current != scratch.colour ? scratch.colour
                                                                         : scratch.current[k & 1];
    const uint32_t* colour = combine(s.colourOp, args[s.colourArg1], args[s.colourArg2], n,
                                     sameAlpha ? 0xFFFFFFFFu : 0x00FFFFFFu, scratch, colourOut);
    const uint32_t* alpha = sameAlpha ? colour
                                      : combine(s.alphaOp, args[s.alphaArg1], args[s.alphaArg2], n,
                                                0xFF000000u, scratch, scratch.alpha);
    if (colour == alpha) {
      current = colour;
      continue;
    }
    uint32_t* merged = last ? argb : scratch.current[k & 1];
    if (scratch.diffuseFlat && alpha == scratch.diffuse) {
      // One alpha for the span (a copy's colours with the diffuse colour's alpha).
      joinAlphaWord(simd_, filled(colour, n, scratch), scratch.flatDiffuse, n, merged);
    } else {
      joinAlpha(simd_, filled(colour, n, scratch), filled(alpha, n, scratch), n, merged);
    }
    current = merged;
  }
  if (current != argb) {
    filled(current, n, scratch);
    std::copy(current, current + n, argb);
  }
  if (fog_)
    fogColours(simd_, {span.channel[channels_.fog], span.flat[channels_.fog]}, fogColour_, n, argb);
}

}  // namespace d3d9
