#pragma once

// Pixel programs of the computed-taps form (zoom and radial blurs): texture reads at the
// interpolated coordinates of a set or at coordinates computed from them and constants, and
// output channels computed from the reads' channels, the coordinates and constants with `add`,
// `mul`, `mad`, `dp2add`, `rcp` and `rsq`, negation of a source and saturation. Such a program
// is shaded without the interpreter: its arithmetic becomes a list of steps, each one float
// operation of the interpreter's (a `mad` a product, then a sum; a `dp2add` two products and two
// sums in its order), evaluated four pixels at a time in the interpreter's order, and the reads
// are sampled by the calls the interpreter makes, so every pixel gets the same bits.

#include "platform/d3d9/raster/Simd.h"
#include "platform/d3d9/shader/ShaderProgram.h"

#include <cstdint>
#include <vector>

namespace d3d9 {

struct TapProgram {
  static constexpr uint32_t kMaxTaps = 16;
  static constexpr uint32_t kMaxSteps = 128;

  // A step's operand: a constant of the draw, or the value of an earlier step. An operand of
  // an arithmetic step that is a read's channel is converted from the read's words where it is
  // read (`channel`: channel `component` of tap `tap`).
  struct Value {
    bool constant = true;
    bool channel = false;
    uint8_t tap = 0, component = 0;
    uint16_t step = 0;
    float value = 0.0f;
  };
  enum class Op : uint8_t {
    Coordinate,  // component `b` of interpolated coordinate set `a`
    Channel,     // channel `b` (0 red, 1 green, 2 blue, 3 alpha) of tap `a`, byte / 255
    Negate,      // -x, by the sign bit
    Add,         // x + y
    Mul,         // x * y
    Rcp,         // 1 / x
    Rsq,         // 1 / sqrt(|x|)
    Saturate,    // x clamped to 0..1, not a number 0
  };
  struct Step {
    Op op = Op::Coordinate;
    uint8_t a = 0, b = 0;
    Value x, y;
  };
  struct Tap {
    uint8_t stage = 0;
    // Read at the interpolated coordinates of `set` (the level of detail from their gradients)
    // rather than at computed ones.
    bool direct = false;
    uint8_t set = 0;
    Value u, v;
  };

  std::vector<Step> steps;
  // The steps the taps' coordinates need and those the output needs, each in program order
  // (a step both need is in both lists).
  std::vector<uint16_t> coordinateSteps, outputSteps;
  std::vector<Tap> taps;
  // Taps whose channels reach the output; the others are not sampled.
  std::vector<uint8_t> sampled;
  Value out[4];  // red, green, blue, alpha

  // An output channel that is a sum of reads' channels, each added to the sum of those before
  // it, then times a constant or not, then with a constant added or not (a box of taps: the
  // zoom blur's colour, a reduction's mean less a threshold). Such channels are computed a group
  // of pixels at a time straight from the reads' words, without rows for their steps: the same
  // operations in the same order.
  static constexpr uint32_t kMaxSumTerms = 16;
  struct ChannelSum {
    uint8_t count = 0;
    uint8_t tap[kMaxSumTerms] = {}, component[kMaxSumTerms] = {};
    bool scaled = false;
    float scale = 0.0f;
    // The constant added last, and whether it is the addition's first operand (which of two
    // operands that are not numbers the sum gives).
    bool offset = false, offsetFirst = false;
    float add = 0.0f;
  };
  uint8_t sums = 0;  // bit c: out[c] is sum[c]
  ChannelSum sum[4];
  // The output steps the channels that are not such sums need, in program order.
  std::vector<uint16_t> restSteps;
};

// Whether a pixel program 2.0 has the computed-taps form with these constants (the host's with
// the program's definitions applied, `count` registers), and its form in `out`. Coordinate
// components at or past texComponents[set] read 0 (w: 1), as the stage fills them.
bool analyseTapProgram(const shader::Program& p, const float* constants, uint32_t count,
                       const uint32_t (&texComponents)[8], TapProgram& out);

// Where the steps read a span's values: each coordinate component's values (coordinate[set][k],
// its first value for every pixel when flat) and each sampled tap's words.
struct TapProgramInputs {
  const float* coordinate[8][4] = {};
  bool flat[8][4] = {};
  const uint32_t* texels[TapProgram::kMaxTaps] = {};
  // Whether a component's values over a piece of the span are one value, once the coordinates'
  // evaluation has looked (-1: not looked at yet), for the output's evaluation of the same piece.
  mutable int8_t one[8][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1},
                              {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1},
                              {-1, -1, -1, -1}, {-1, -1, -1, -1}};
};

// The steps are evaluated a piece of the span at a time, each over the piece before the next,
// into rows of the caller's: rows[step][pixel of the piece]. A piece holds a whole span (up to
// kMaxSpan pixels): each step's choices (whether its value is one for all pixels, where its
// operands lie) are made once a span, which in pieces of 64 cost about a tenth of the zoom blur's
// passes.
inline constexpr uint32_t kTapChunk = 256;
using TapRows = float (*)[kTapChunk];

// The coordinates of each sampled tap that is not direct for n pixels: atU[tap] and atV[tap] point
// to its n values of u and v. A span of one piece (n up to kTapChunk) leaves them in the rows of
// the steps that computed them, so they stay valid until the rows are written again (by
// computeTapOutput); a coordinate with one value for every pixel, and every coordinate of a
// longer span, is written to the tap's own arrays (u[tap], v[tap], n values each). oneV[tap]:
// whether its n values of v are one value (the same bits), as found for the span; then only
// atV[tap][0] is written, which is all the sampler reads of them (sampleSpan's oneV).
void computeTapCoordinates(SimdLevel simd, const TapProgram& t, const TapProgramInputs& in,
                           uint32_t n, float* const* u, float* const* v, TapRows rows,
                           const float** atU, const float** atV, bool* oneV);

// The colours of n pixels, packed as the stage packs the output register.
void computeTapOutput(SimdLevel simd, const TapProgram& t, const TapProgramInputs& in, uint32_t n,
                      uint32_t* argb, TapRows rows);

}  // namespace d3d9
