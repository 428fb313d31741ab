#include "platform/d3d9/shader/ShaderPixelStage.h"

#include "platform/d3d9/raster/ColourSpan.h"
#include "platform/d3d9/raster/PixelColour.h"
#include "platform/d3d9/shader/LaneLoops.h"
#include "platform/d3d9/shader/ShaderConstants.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <vector>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {

using namespace shader;

namespace {

uint32_t componentsOf(uint8_t mask) { return mask & 8 ? 4 : mask & 4 ? 3 : mask & 2 ? 2 : 1; }

std::atomic<bool> tablesAllowed{true};
std::atomic<bool> tapSumsAllowed{true};
std::atomic<bool> tapProgramsAllowed{true};

// What a register component depends on in the table analysis: bits 0 to 3 the channels (r, g,
// b, a) of the one texture read, kVarying anything else that varies per pixel.
constexpr uint8_t kVarying = 16;

// Where channel k (r, g, b, a) of a register lies in an A8R8G8B8 word.
constexpr uint32_t kShift[4] = {16, 8, 0, 24};
// The byte of a word in memory that holds its bits from `shift` up.
constexpr uint32_t byteOfShift(uint32_t shift) {
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? shift / 8 : 3 - shift / 8;
}

}  // namespace

// What a span's shading writes and reads within one call of shade() (the tables' making
// included): the words and coordinates of the reads, the rows of the computed-taps form's steps
// and the units of the weighted taps. Nothing in them is read by a later call, so every stage
// a thread shades with takes the thread's, made when it first shades: a new stage then costs
// what the draw keeps (its program's forms, its samplers and tables), and the stages of a
// frame's passes work in the same lines of the cache. The rows are a kilobyte long, so the same
// pixel of rows a multiple of 4 KB apart falls in the same set of a cache of 64 sets of 64 bytes
// (the first level of many processors): each array begins four lines further on than the one
// before, so that the rows of different arrays read at the same pixel fall in other sets.
struct ShaderPixelRows {
  alignas(64) uint32_t tapTexels[TapSum::kMaxTaps][kMaxSpan];
  uint8_t pad0[256];
  // The u of each tap read at computed coordinates, and the v of one tap at a time.
  float tapU[TapSum::kMaxTaps][kMaxSpan];
  uint8_t pad1[256];
  float tapV[kMaxSpan];
  uint8_t pad2[256];
  // The computed-taps form's v of each read and the rows of its steps.
  float tapVs[TapProgram::kMaxTaps][kMaxSpan];
  uint8_t pad3[256];
  float tapRows[TapProgram::kMaxSteps][kTapChunk];
  SpanScratch span;
  uint32_t texels[kMaxSpan];
  float lods[kMaxSpan];
  // The weighted taps' reads along a row as their channels divided by 255, their copies and
  // runs (made for the thread's first draw of uniform chains), and where each tap's reads lie in
  // the runs.
  std::unique_ptr<float[][4]> tapUnits;
  uint32_t tapEntries[TapSum::kMaxTaps][kMaxSpan];
};

static_assert(TapProgram::kMaxTaps <= TapSum::kMaxTaps);

namespace {

ShaderPixelRows& threadRows() {
  thread_local std::unique_ptr<ShaderPixelRows> rows;
  if (!rows) rows = std::make_unique<ShaderPixelRows>();
  return *rows;
}

}  // namespace

void setPixelShaderTables(bool on) { tablesAllowed.store(on, std::memory_order_relaxed); }

void setPixelShaderTapSums(bool on) { tapSumsAllowed.store(on, std::memory_order_relaxed); }

void setPixelShaderTapPrograms(bool on) { tapProgramsAllowed.store(on, std::memory_order_relaxed); }

bool ShaderPixelStage::analyseTaps() {
  uniformTaps_ = false;
  const Uniforms& u = uniforms_.uniforms();
  if (!analyseTapSum(program_->program, u.constants, u.constantCount, channels_.texComponents,
                     taps_)) {
    // Whether a program has the form does not depend on its constants' values: it is not
    // analysed again.
    tapForm_ = false;
    return false;
  }
  for (const TapSum::Tap& t : taps_.taps) {
    // Computed coordinates without gradients: only samplers that need no level of detail.
    if (t.direct ? channels_.tex[t.set] < 0 : samplers_[t.stage].needsLod) return false;
  }
  uniformTaps_ = simd_ == SimdLevel::Sse2 && uniformChains(taps_);
  return true;
}

void ShaderPixelStage::shadeTaps(const PixelSpan& span, uint32_t* argb) {
  const uint32_t n = span.count;
  if (uniformTaps_ && !rows_->tapUnits) {
    rows_->tapUnits = std::make_unique_for_overwrite<float[][4]>(
        size_t(TapSum::kMaxTaps) * kMaxSpan + size_t(kRowWeights) * kRowColumns);
  }
  const uint32_t* words[TapSum::kMaxTaps];
  // Taps whose reads along a row come as their channels divided by 255 (uniform chains only).
  const float(*units[TapSum::kMaxTaps])[4] = {};
  const uint32_t* entries[TapSum::kMaxTaps] = {};
  bool unitsTaken = false;
  const auto coordinates = [&](const TapSum::Coordinate& c, float* out) {
    const int32_t channel = channels_.tex[c.set] + int32_t(c.component);
    const float* in = span.channel[channel];
    const bool flat = span.flat[channel];
    // The constants added one after the other, as the program adds them.
    uint32_t i = 0;
#if D3D9_SSE2
    if (simd_ == SimdLevel::Sse2) {
      // One or two constants (a blur's offsets) held in registers over the span.
      if (!flat && c.adds == 1) {
        const __m128 a = _mm_set1_ps(c.add[0]);
        for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(in + i), a));
      } else if (!flat && c.adds == 2) {
        const __m128 a = _mm_set1_ps(c.add[0]), b = _mm_set1_ps(c.add[1]);
        for (; i + 4 <= n; i += 4) {
          _mm_storeu_ps(out + i, _mm_add_ps(_mm_add_ps(_mm_loadu_ps(in + i), a), b));
        }
      }
      for (; i + 4 <= n; i += 4) {
        __m128 x = flat ? _mm_set1_ps(in[0]) : _mm_loadu_ps(in + i);
        for (uint32_t k = 0; k < c.adds; ++k) x = _mm_add_ps(x, _mm_set1_ps(c.add[k]));
        _mm_storeu_ps(out + i, x);
      }
    }
#endif
    for (; i < n; ++i) {
      float x = in[flat ? 0 : i];
      for (uint32_t k = 0; k < c.adds; ++k) x = x + c.add[k];
      out[i] = x;
    }
  };
  // Whether the n values hold one value (the same bits).
  const auto oneValue = [n](const float* values) {
    uint32_t i = 1;
#if D3D9_SSE2
    const __m128i first = _mm_set1_epi32(std::bit_cast<int32_t>(values[0]));
    for (; i + 4 <= n; i += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, first)) != 0xFFFF) return false;
    }
#endif
    for (; i < n; ++i) {
      if (std::bit_cast<uint32_t>(values[i]) != std::bit_cast<uint32_t>(values[0])) return false;
    }
    return true;
  };
  // Whether two coordinates hold the same bits at every pixel: the same interpolated component
  // with the same constants added, those of -0 left out (x + -0 is x, bit for bit, for every x;
  // x + +0 is not, at x = -0).
  const auto sameBitsAdded = [](const TapSum::Coordinate& x, const TapSum::Coordinate& y) {
    if (x.set != y.set || x.component != y.component) return false;
    const auto identity = [](float a) { return std::bit_cast<uint32_t>(a) == 0x80000000u; };
    uint32_t i = 0, j = 0;
    while (true) {
      while (i < x.adds && identity(x.add[i])) ++i;
      while (j < y.adds && identity(y.add[j])) ++j;
      if (i == x.adds || j == y.adds) return i == x.adds && j == y.adds;
      if (std::bit_cast<uint32_t>(x.add[i++]) != std::bit_cast<uint32_t>(y.add[j++])) return false;
    }
  };
  // Each tap's u along the span; a tap whose u an earlier tap computed reads that one's (a pass
  // down the columns reads at the same u for most of its taps).
  const float* tapU[TapSum::kMaxTaps];
  // Taps at computed coordinates that keep one v along the span (the reads of a pass along
  // the screen's rows, offset along them) wait to be sampled together by their sampler and v.
  uint32_t rowTaps[TapSum::kMaxTaps];
  float rowV[TapSum::kMaxTaps];
  uint32_t rowCount = 0;
  // The interpolated channels looked at for one value along the span, and those that hold one.
  static_assert(kMaxChannels <= 64);
  uint64_t vTried = 0, vOne = 0;
  for (size_t k = 0; k < taps_.taps.size(); ++k) {
    const TapSum::Tap& t = taps_.taps[k];
    uint32_t* out = rows_->tapTexels[k];
    words[k] = out;
    if (t.direct) {
      sampleInterpolated(samplers_[t.stage], span, channels_.tex[t.set], rows_->span, out);
      continue;
    }
    tapU[k] = nullptr;
    for (size_t j = 0; j < k && !tapU[k]; ++j) {
      if (!taps_.taps[j].direct && sameBitsAdded(taps_.taps[j].u, t.u)) tapU[k] = tapU[j];
    }
    if (!tapU[k]) {
      coordinates(t.u, rows_->tapU[k]);
      tapU[k] = rows_->tapU[k];
    }
    const uint32_t vChannel = uint32_t(channels_.tex[t.v.set]) + t.v.component;
    if (n >= 8 && !(vTried >> vChannel & 1)) {
      vTried |= uint64_t(1) << vChannel;
      if (span.flat[vChannel] || oneValue(span.channel[vChannel])) vOne |= uint64_t(1) << vChannel;
    }
    if (n >= 8 && (vOne >> vChannel & 1)) {
      // An interpolated v that holds one value along the span (as along a screen row): its
      // constants added once, in the program's order, give the bits of every pixel's sum.
      float v = span.channel[vChannel][0];
      for (uint32_t a = 0; a < t.v.adds; ++a) v = v + t.v.add[a];
      rowTaps[rowCount] = uint32_t(k);
      rowV[rowCount++] = v;
      continue;
    }
    coordinates(t.v, rows_->tapV);
    if (n >= 8 && oneValue(rows_->tapV)) {
      rowTaps[rowCount] = uint32_t(k);
      rowV[rowCount++] = rows_->tapV[0];
      continue;
    }
    sampleSpan(samplers_[t.stage], tapU[k], rows_->tapV, nullptr, 0.0f, span.live, n, out);
  }
  // First those of one sampler and one v, whose reads are offset along the row (a pass along
  // the rows), then those of one sampler and the same u, whose reads are offset down the texture
  // (a pass down the columns); the rest one by one.
  bool done[TapSum::kMaxTaps] = {};
  // The same u along the span: the same interpolated component with the same constants added,
  // those of zero left out (adding a zero of either sign changes no position: at most the sign
  // of a zero).
  const auto sameU = [&](uint32_t a, uint32_t b) {
    const TapSum::Coordinate& x = taps_.taps[rowTaps[a]].u;
    const TapSum::Coordinate& y = taps_.taps[rowTaps[b]].u;
    if (x.set != y.set || x.component != y.component) return false;
    uint32_t i = 0, j = 0;
    while (true) {
      while (i < x.adds && x.add[i] == 0.0f) ++i;
      while (j < y.adds && y.add[j] == 0.0f) ++j;
      if (i == x.adds || j == y.adds) return i == x.adds && j == y.adds;
      if (std::bit_cast<uint32_t>(x.add[i++]) != std::bit_cast<uint32_t>(y.add[j++])) return false;
    }
  };
  for (uint32_t pass = 0; pass < 2; ++pass) {
    bool grouped[TapSum::kMaxTaps] = {};  // tried in a group of this pass
    for (uint32_t a = 0; a < rowCount; ++a) {
      if (done[a] || grouped[a]) continue;
      const uint32_t stage = taps_.taps[rowTaps[a]].stage;
      const float* us[TapSum::kMaxTaps];
      float vs[TapSum::kMaxTaps];
      uint32_t* outs[TapSum::kMaxTaps];
      uint32_t members[TapSum::kMaxTaps];
      uint32_t group = 0;
      for (uint32_t b = a; b < rowCount; ++b) {
        if (done[b] || taps_.taps[rowTaps[b]].stage != stage) continue;
        if (pass == 0 ? std::bit_cast<uint32_t>(rowV[b]) != std::bit_cast<uint32_t>(rowV[a])
                      : !sameU(a, b)) {
          continue;
        }
        grouped[b] = true;
        members[group] = b;
        us[group] = tapU[rowTaps[b]];
        vs[group] = rowV[b];
        outs[group++] = rows_->tapTexels[rowTaps[b]];
      }
      // The first group along a row may take its reads as units: the runs they point into
      // are the stage's, and a second group's would overwrite them.
      const bool asUnits = pass == 0 && uniformTaps_ && !unitsTaken;
      float(*copies[TapSum::kMaxTaps])[4];
      uint32_t* offsets[TapSum::kMaxTaps];
      const float(*groupUnits[TapSum::kMaxTaps])[4];
      const uint32_t* groupEntries[TapSum::kMaxTaps];
      for (uint32_t g = 0; asUnits && g < group; ++g) {
        copies[g] = rows_->tapUnits.get() + size_t(rowTaps[members[g]]) * kMaxSpan;
        offsets[g] = rows_->tapEntries[rowTaps[members[g]]];
      }
      const bool shared =
          pass == 0
              ? (asUnits ? sampleRowTapUnits(
                               samplers_[stage], us, rowV[a], group, span.live, n,
                               rows_->tapUnits.get() + size_t(TapSum::kMaxTaps) * kMaxSpan, copies,
                               offsets, groupUnits, groupEntries)
                         : sampleRowTaps(samplers_[stage], us, rowV[a], group, span.live, n, outs))
              : sampleColumnTaps(samplers_[stage], us[0], vs, group, span.live, n, outs);
      if (shared) {
        for (uint32_t g = 0; g < group; ++g) done[members[g]] = true;
        if (asUnits) {
          unitsTaken = true;
          for (uint32_t g = 0; g < group; ++g) {
            units[rowTaps[members[g]]] = groupUnits[g];
            entries[rowTaps[members[g]]] = groupEntries[g];
          }
        }
      } else if (pass == 1) {
        for (uint32_t g = 0; g < group; ++g) {
          std::fill(rows_->tapV, rows_->tapV + n, vs[g]);
          sampleSpan(samplers_[stage], us[g], rows_->tapV, nullptr, 0.0f, span.live, n, outs[g]);
          done[members[g]] = true;
        }
      }
    }
  }
  if (uniformTaps_) {
    sumUniformTaps(taps_, words, units, entries, n, argb);
  } else {
    sumTaps(simd_, taps_, words, n, argb);
  }
}

bool ShaderPixelStage::analyseComputedTaps() {
  const Uniforms& u = uniforms_.uniforms();
  if (!analyseTapProgram(program_->program, u.constants, u.constantCount, channels_.texComponents,
                         tapProgram_)) {
    // As for the weighted-taps form, whether a program has it does not depend on its
    // constants' values.
    programForm_ = false;
    return false;
  }
  for (const uint8_t k : tapProgram_.sampled) {
    const TapProgram::Tap& t = tapProgram_.taps[k];
    // Computed coordinates without gradients: only samplers that need no level of detail.
    if (t.direct ? channels_.tex[t.set] < 0 : samplers_[t.stage].needsLod) return false;
  }
  return true;
}

void ShaderPixelStage::shadeComputedTaps(const PixelSpan& span, uint32_t* argb) {
  const uint32_t n = span.count;
  TapProgramInputs in;
  for (uint32_t set = 0; set < 8; ++set) {
    const int32_t c = channels_.tex[set];
    for (uint32_t k = 0; c >= 0 && k < channels_.texComponents[set]; ++k) {
      in.coordinate[set][k] = span.channel[c + int32_t(k)];
      in.flat[set][k] = span.flat[c + int32_t(k)];
    }
  }
  float* u[TapProgram::kMaxTaps];
  float* v[TapProgram::kMaxTaps];
  for (uint32_t k = 0; k < TapProgram::kMaxTaps; ++k) {
    u[k] = rows_->tapU[k];
    v[k] = rows_->tapVs[k];
    in.texels[k] = rows_->tapTexels[k];
  }
  const float* atU[TapProgram::kMaxTaps];
  const float* atV[TapProgram::kMaxTaps];
  bool oneV[TapProgram::kMaxTaps];
  computeTapCoordinates(simd_, tapProgram_, in, n, u, v, rows_->tapRows, atU, atV, oneV);
  for (const uint8_t k : tapProgram_.sampled) {
    const TapProgram::Tap& t = tapProgram_.taps[k];
    if (t.direct) {
      sampleInterpolated(samplers_[t.stage], span, channels_.tex[t.set], rows_->span,
                         rows_->tapTexels[k]);
    } else {
      sampleSpan(samplers_[t.stage], atU[k], atV[k], nullptr, 0.0f, span.live, n,
                 rows_->tapTexels[k], oneV[k]);
    }
  }
  computeTapOutput(simd_, tapProgram_, in, n, argb, rows_->tapRows);
}

void ShaderPixelStage::analyseTables() {
  tabulable_ = false;
  const Program& p = program_->program;
  std::vector<std::array<uint8_t, 4>> deps(size_t(p.laneSlots) + 1, {0, 0, 0, 0});
  for (const InputBinding& in : p.inputs) {
    if (in.slot < deps.size()) deps[in.slot] = {kVarying, kVarying, kVarying, kVarying};
  }
  const auto depOf = [&](const Operand& o, uint32_t component) -> uint8_t {
    return o.file == File::Lane && o.slot < deps.size() ? deps[o.slot][component] : 0;
  };
  bool read = false;
  for (const Instruction& ins : p.code) {
    if (ins.coissue) return;
    switch (ins.opcode) {
      case kNop:
      case kPhase:
        continue;
      case kTex: {
        // One read, at interpolated coordinates as texture() reads them without computing.
        if (read || ins.dst.file != File::Lane || ins.dst.slot >= deps.size()) return;
        if (p.version < 0x104) {
          tableStage_ = tableSet_ = ins.dst.number;
        } else {
          const Operand& s = ins.src[0];
          if (s.type != kTexture || s.modifier != kModNone || s.swizzle[0] != 0 ||
              s.swizzle[1] != 1 || ins.control != 0 || s.relative != Relative::None) {
            return;
          }
          tableStage_ = p.version >= 0x200 ? ins.src[1].number : ins.dst.number;
          tableSet_ = s.number;
        }
        read = true;
        for (uint32_t c = 0; c < 4; ++c) {
          if (ins.dst.mask >> c & 1) deps[ins.dst.slot][c] = uint8_t(1u << c);
        }
        continue;
      }
      case kTexcoord:
      case kTexkill:
      case kIf:
      case kElse:
      case kEndif:
      case kCall:
      case kCallnz:
      case kRet:
      case kLabelOp:
      case kRep:
      case kEndrep:
      case kLoopOp:
      case kEndloop:
        return;
      default:
        break;
    }
    bool wise = componentWise(ins.opcode);
    for (uint32_t k = 0; k < ins.sourceCount; ++k) {
      const Operand& o = ins.src[k];
      if (o.relative != Relative::None) return;
      if (o.modifier == kModDz || o.modifier == kModDw) wise = false;
    }
    // A matrix's rows in lane registers lie in the registers after the one named.
    if (matrixRows(ins.opcode) && ins.src[1].file == File::Lane) return;
    if (ins.dst.file != File::Lane || ins.dst.slot >= deps.size()) continue;
    uint8_t all = 0;
    for (uint32_t k = 0; k < ins.sourceCount; ++k) {
      for (uint32_t c = 0; c < 4; ++c) all |= depOf(ins.src[k], ins.src[k].swizzle[c]);
    }
    std::array<uint8_t, 4>& d = deps[ins.dst.slot];
    std::array<uint8_t, 4> next = d;
    for (uint32_t c = 0; c < 4; ++c) {
      if (!(ins.dst.mask >> c & 1)) continue;
      if (!wise) {
        // Components an instruction does not produce keep what they held.
        next[c] = uint8_t(d[c] | all);
        continue;
      }
      uint8_t v = 0;
      for (uint32_t k = 0; k < ins.sourceCount; ++k) v |= depOf(ins.src[k], ins.src[k].swizzle[c]);
      next[c] = v;
    }
    d = next;
  }
  const int32_t out = p.pixel1x() ? p.slotOf(kTemp, 0) : p.slotOf(kColorOut, 0);
  if (!read || out < 0 || size_t(out) >= deps.size()) return;
  for (uint32_t c = 0; c < 4; ++c) {
    const uint8_t d = deps[size_t(out)][c];
    if ((d & kVarying) || (d & (d - 1))) return;  // varying, or of two channels
    tableSource_[c] = int8_t(d ? __builtin_ctz(d) : -1);
  }
  tabulable_ = true;
}

void ShaderPixelStage::buildTables() {
  // Lane i reads i in every channel of the texel; the coordinates and colours the inputs hold
  // reach no output channel.
  for (uint32_t i = 0; i < kLanes; ++i) rows_->texels[i] = i * 0x01010101u;
  tabulating_ = true;
  machine_.clearWritten(kLanes);
  machine_.run(kLanes, uniforms_.uniforms(), this);
  tabulating_ = false;
  uint32_t words[kLanes];
  const ChannelRow rgba[4] = {{machine_.lane(output_, 0), false},
                              {machine_.lane(output_, 1), false},
                              {machine_.lane(output_, 2), false},
                              {machine_.lane(output_, 3), false}};
  packColours(simd_, rgba, kLanes, words);
  uint32_t base = 0;
  for (uint32_t c = 0; c < 4; ++c) {
    const uint32_t mask = 255u << kShift[c];
    if (tableSource_[c] < 0) {
      base |= words[0] & mask;
      std::fill_n(tables_[c], 256, 0u);
      continue;
    }
    for (uint32_t i = 0; i < 256; ++i) tables_[c][i] = words[i] & mask;
  }
  // The constant channels' bits lie in no other channel's entries: every lookup reads the blue
  // table, so they are part of each of its entries.
  for (uint32_t& entry : tables_[2]) entry |= base;
}

void ShaderPixelStage::shadeFromTables(const PixelSpan& span, uint32_t* argb) {
  const int32_t c = channels_.tex[tableSet_];
  sampleInterpolated(samplers_[tableStage_], span, c < 0 ? 0 : c, rows_->span, rows_->texels);
  uint32_t shift[4];
  bool inPlace = true;  // every output channel from its own channel of the texel, or constant
  for (uint32_t k = 0; k < 4; ++k) {
    shift[k] = tableSource_[k] < 0 ? kShift[k] : kShift[tableSource_[k]];
    inPlace = inPlace && shift[k] == kShift[k];
  }
  const uint32_t *r = tables_[0], *g = tables_[1], *b = tables_[2], *a = tables_[3];
  // The count and the words in locals: for all the compiler knows, a store through argb could
  // change the span's count, which would then be read again at every pixel.
  const uint32_t n = span.count;
  const uint32_t* texels = rows_->texels;
  if (inPlace) {
    // Each channel's byte read where it lies in the texel's word, which is its table's index as
    // it is: no shifts and masks of a loaded word.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(texels);
    constexpr uint32_t kRed = byteOfShift(16), kGreen = byteOfShift(8), kBlue = byteOfShift(0),
                       kAlpha = byteOfShift(24);
    // A constant channel's table holds zeros (its value is in the blue table's entries): a
    // constant alpha, as the colour passes write it, is not looked up.
    if (tableSource_[3] < 0) {
#pragma GCC unroll 4
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* t = bytes + 4 * size_t(i);
        argb[i] = r[t[kRed]] | g[t[kGreen]] | b[t[kBlue]];
      }
      return;
    }
#pragma GCC unroll 4
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* t = bytes + 4 * size_t(i);
      argb[i] = r[t[kRed]] | g[t[kGreen]] | b[t[kBlue]] | a[t[kAlpha]];
    }
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t t = texels[i];
    argb[i] = r[t >> shift[0] & 255] | g[t >> shift[1] & 255] | b[t >> shift[2] & 255] |
              a[t >> shift[3] & 255];
  }
}

HRESULT ShaderPixelStage::prepare(const std::shared_ptr<ShaderProgram>& program,
                                  const DeviceState& state) {
  const Program& p = program->program;
  if (p.kind != Kind::Pixel) return D3DERR_INVALIDCALL;
  tablesOn_ = false;
  if (program_ != program) {
    program_ = program;
    machine_.bind(p);
    analyseTables();
    tapForm_ = true;  // until the first analysis with constants says otherwise
    programForm_ = true;
  }
  channels_ = ChannelMap{};
  for (const InputBinding& in : p.inputs) {
    if (in.type == kInput) {
      (in.number == 0 ? channels_.diffuse : channels_.specular) = channels_.add(4);
    } else if (channels_.tex[in.number] < 0) {
      channels_.texComponents[in.number] = componentsOf(in.mask);
      channels_.tex[in.number] = channels_.add(channels_.texComponents[in.number]);
    }
  }
  for (uint32_t set = 0; set < 8; ++set) {
    if ((p.coordinatesRead >> set & 1) && channels_.tex[set] < 0) {
      channels_.texComponents[set] = 3;
      channels_.tex[set] = channels_.add(3);
    }
  }
  for (uint32_t s = 0; s < 16; ++s) {
    samplers_[s] = SamplerSetup{};
    if (!(p.samplersUsed >> s & 1) || s >= kSamplerCount) continue;  // no texture: white
    if (const HRESULT hr = prepareSampler(state, s, samplers_[s]); FAILED(hr)) return hr;
  }
  output_ = p.pixel1x() ? p.slotOf(kTemp, 0) : p.slotOf(kColorOut, 0);
  uniforms_.gather(p, state.pixelConstants.data(), kPixelConstantCount,
                   p.pixel1x() ? ConstantRange::Pixel1x : ConstantRange::Full);
  machine_.newUniforms();
  simd_ = simdLevel();
  machine_.setSimdLevel(simd_);
  fog_ = state.render[D3DRS_FOGENABLE] != 0;
  fogColour_ = state.render[D3DRS_FOGCOLOR];
  if (fog_) channels_.fog = channels_.add(1);
  tablesOn_ = tabulable_ && output_ >= 0 && tablesAllowed.load(std::memory_order_relaxed);
  if (tablesOn_ && channels_.tex[tableSet_] >= 0) {
    // The program's one read at interpolated coordinates is all that reaches its colour
    // (analyseTables), and that read steps them from the first pixel of a span without
    // perspective (sampleInterpolated): the rasteriser need not interpolate them at every pixel.
    channels_.stepped |= uint64_t(3) << channels_.tex[tableSet_];
  }
  tapsOn_ = false;
  if (tapForm_ && !tablesOn_ && tapSumsAllowed.load(std::memory_order_relaxed)) {
    tapsOn_ = analyseTaps();
  }
  programOn_ = false;
  if (programForm_ && !tablesOn_ && !tapsOn_ &&
      tapProgramsAllowed.load(std::memory_order_relaxed)) {
    programOn_ = analyseComputedTaps();
  }
  tablesReady_ = false;
  pixelsShaded_ = 0;
  return D3D_OK;
}

float ShaderPixelStage::coordinate(uint32_t set, uint32_t k, uint32_t i) const {
  const int32_t c = channels_.tex[set];
  if (c < 0 || k >= channels_.texComponents[set]) return k == 3 ? 1.0f : 0.0f;
  return span_->channel[c + k][span_->flat[c + k] ? 0 : i];
}

void ShaderPixelStage::fillInputs(const PixelSpan& span) {
  const uint32_t n = span.count;
  for (const InputBinding& in : program_->program.inputs) {
    const int32_t colour = in.number == 0 ? channels_.diffuse : channels_.specular;
    for (uint32_t k = 0; k < 4; ++k) {
      float* lane = machine_.lane(in.slot, k);
      int32_t c = -1;
      if (in.type != kTexture) {
        c = colour + int32_t(k);
      } else if (channels_.tex[in.number] >= 0 && k < channels_.texComponents[in.number]) {
        c = channels_.tex[in.number] + int32_t(k);
      }
      if (c < 0) {
        // A coordinate set or component the rasteriser does not carry: (0, 0, 0, 1).
        std::fill_n(lane, n, k == 3 ? 1.0f : 0.0f);
      } else if (in.type == kTexture) {
        // A stepped channel of a span without perspective carries its first value only; the
        // read that steps it does not take these lanes, which are given that value throughout.
        const bool first =
            (channels_.stepped >> c & 1) && span.rhwGradX == 0.0f && span.rhwGradY == 0.0f;
        if (span.flat[c] || first) {
          std::fill_n(lane, n, span.channel[c][0]);
        } else {
          std::copy_n(span.channel[c], n, lane);
        }
      } else {
        // Interpolated colours stay within 0..1 as the registers expect.
        clampLanes(simd_, span.channel[c], span.flat[c], 0.0f, 1.0f, n, lane);
      }
    }
  }
}

void ShaderPixelStage::sampleDirect(uint32_t stage, uint32_t set, uint32_t n,
                                    float (*result)[kLanes]) {
  const int32_t c = channels_.tex[set];
  sampleInterpolated(samplers_[stage], *span_, c < 0 ? 0 : c, rows_->span, rows_->texels);
  unpack(n, result);
}

void ShaderPixelStage::sampleAt(uint32_t stage, const float* const* coords, uint32_t n,
                                const float* biases, float (*result)[kLanes]) {
  const SamplerSetup& s = samplers_[stage];
  if (!s.bound) {
    std::fill_n(rows_->texels, n, 0xFFFFFFFFu);
    unpack(n, result);
    return;
  }
  // The coordinates are read where they are: the result is written only after sampling.
  const float* u = coords[0];
  const float* v = coords[1];
  const float* lods = nullptr;
  if (s.needsLod) {
    // Computed coordinates have no gradients: the level comes from the difference to the
    // neighbour in the row, per pair of pixels, taken alike along both screen axes.
    for (uint32_t r = 0; r < span_->rowCount; ++r) {
      const uint32_t first = span_->rows[r].begin, end = first + span_->rows[r].count;
      for (uint32_t i = first; i < end; i += 2) {
        const uint32_t a = i + 1 < end ? i : (i > first ? i - 1 : i), b = a + 1 < end ? a + 1 : a;
        const float du = u[b] - u[a], dv = v[b] - v[a];
        const float lod = samplerLod(s, du, dv, du, dv);
        rows_->lods[i] = lod + (biases ? biases[i] : 0.0f);
        if (i + 1 < end) rows_->lods[i + 1] = lod + (biases ? biases[i + 1] : 0.0f);
      }
    }
    lods = rows_->lods;
  }
  sampleSpan(s, u, v, lods, 0.0f, span_->live, n, rows_->texels);
  unpack(n, result);
}

uint32_t ShaderPixelStage::texture(const Instruction& ins, Machine& m, uint32_t n,
                                   float (*result)[kLanes]) {
  if (tabulating_) {
    unpack(n, result);  // the one read, of the values in rows_->texels
    return 0xF;
  }
  const uint32_t version = program_->program.version;
  switch (ins.opcode) {
    case kTexkill: {
      // Versions 1.1 to 1.3 test x, y and z of the coordinate set; 1.4 those of the
      // register; 2.0 the components the mask names.
      const uint32_t mask = version >= 0x200   ? ins.dst.mask
                            : version == 0x104 ? ins.dst.mask & 7
                                               : 7;
      for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t k = 0; k < 4; ++k) {
          if (!(mask >> k & 1)) continue;
          const float v =
              version < 0x104 ? coordinate(ins.dst.number, k, i) : m.lane(ins.dst.slot, k)[i];
          if (v < 0.0f) span_->live[i] = 0;
        }
      }
      return 0;
    }
    case kTexcoord:
      if (version < 0x104) {
        for (uint32_t i = 0; i < n; ++i) {
          for (uint32_t k = 0; k < 3; ++k) {
            const float v = coordinate(ins.dst.number, k, i);
            result[k][i] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
          }
          result[3][i] = 1.0f;
        }
      } else {
        const float* c[4];
        m.fetch(ins.src[0], n, 0, c);
        for (uint32_t k = 0; k < 4; ++k) std::copy_n(c[k], n, result[k]);
      }
      return 0xF;
    default:
      break;
  }
  const uint32_t stage = version >= 0x200 ? ins.src[1].number : ins.dst.number;
  if (version < 0x104) {
    sampleDirect(stage, stage, n, result);
    return 0xF;
  }
  const Operand& s = ins.src[0];
  if (s.type == kTexture && s.modifier == kModNone && s.swizzle[0] == 0 && s.swizzle[1] == 1 &&
      ins.control == 0) {
    // Interpolated coordinates: the level of detail comes from their exact gradients.
    sampleDirect(stage, s.number, n, result);
    return 0xF;
  }
  const float* c[4];
  m.fetch(s, n, 0, c);
  if (ins.control & kTexldProject) {
    float* u = result[0];
    float* v = result[1];
    for (uint32_t i = 0; i < n; ++i) {
      u[i] = c[0][i] / c[3][i];
      v[i] = c[1][i] / c[3][i];
    }
    const float* projected[2] = {u, v};
    sampleAt(stage, projected, n, nullptr, result);
  } else {
    sampleAt(stage, c, n, ins.control & kTexldBias ? c[3] : nullptr, result);
  }
  return 0xF;
}

void ShaderPixelStage::shade(const PixelSpan& span, uint32_t* argb) {
  span_ = &span;
  rows_ = &threadRows();
  const uint32_t n = span.count;
  if (tablesOn_ && !tablesReady_ && pixelsShaded_ >= kLanes) {
    // The pixels shaded so far paid for a run over the lanes: the rest are looked up.
    buildTables();
    tablesReady_ = true;
  }
  if (tapsOn_) {
    shadeTaps(span, argb);
  } else if (programOn_) {
    shadeComputedTaps(span, argb);
  } else if (tablesReady_) {
    shadeFromTables(span, argb);
  } else {
    pixelsShaded_ += n;
    shadeByInterpreter(span, argb);
  }
  if (fog_) {
    fogColours(simd_, {span.channel[channels_.fog], span.flat[channels_.fog]}, fogColour_, n, argb);
  }
}

void ShaderPixelStage::shadeByInterpreter(const PixelSpan& span, uint32_t* argb) {
  const uint32_t n = span.count;
  machine_.clearWritten(n);
  fillInputs(span);
  machine_.run(n, uniforms_.uniforms(), this);
  if (output_ < 0) {
    std::fill_n(argb, n, 0u);
  } else {
    const ChannelRow rgba[4] = {{machine_.lane(output_, 0), false},
                                {machine_.lane(output_, 1), false},
                                {machine_.lane(output_, 2), false},
                                {machine_.lane(output_, 3), false}};
    packColours(simd_, rgba, n, argb);
  }
}

void ShaderPixelStage::unpack(uint32_t n, float (*result)[kLanes]) const {
  unpackColours(simd_, rows_->texels, n, {result[0], result[1], result[2], result[3]});
}

}  // namespace d3d9
