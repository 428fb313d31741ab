#pragma once

// Pixel programs of the weighted-taps form (blurs, box filters): texture reads at the
// interpolated coordinates of one set, or at those coordinates with constants added, and every
// output channel a chain of products of one channel of a read by a constant (the first a `mul`,
// each further one a `mad` onto the chain), a read's channel as it is, or a constant. Such a
// program is shaded without the interpreter: the reads are sampled as the interpreter samples
// them, and the chains are computed four pixels at a time in the interpreter's order of float
// operations, so that every pixel gets the same bits.

#include "platform/d3d9/raster/Simd.h"
#include "platform/d3d9/shader/ShaderProgram.h"

#include <cstdint>
#include <vector>

namespace d3d9 {

struct TapSum {
  static constexpr uint32_t kMaxTaps = 16;
  static constexpr uint32_t kMaxAdds = 4;

  // One component of a read's coordinates: component `component` of coordinate set `set`, with
  // `adds` constants added one after the other.
  struct Coordinate {
    uint8_t set = 0;
    uint8_t component = 0;
    uint8_t adds = 0;
    float add[kMaxAdds] = {};
  };
  struct Tap {
    uint8_t stage = 0;
    // Read at the interpolated coordinates of `set` (the level of detail from their gradients)
    // rather than at computed ones.
    bool direct = false;
    uint8_t set = 0;
    Coordinate u, v;
  };
  struct Term {
    uint8_t tap;
    uint8_t channel;  // 0 red, 1 green, 2 blue, 3 alpha
    float weight;
  };
  enum class OutputKind : uint8_t { Constant, Channel, Chain };
  struct Output {
    OutputKind kind = OutputKind::Constant;
    float constant = 0.0f;
    uint8_t tap = 0, channel = 0;   // Channel
    uint16_t first = 0, count = 0;  // Chain: terms[first .. first + count)
  };

  std::vector<Tap> taps;
  std::vector<Term> terms;
  Output out[4];  // red, green, blue, alpha
};

// Whether a pixel program 2.0 has the weighted-taps form with these constants (the host's with
// the program's definitions applied, `count` registers), and its form in `out`. Coordinate
// components at or past texComponents[set] read 0 (w: 1), as the stage fills them.
bool analyseTapSum(const shader::Program& p, const float* constants, uint32_t count,
                   const uint32_t (&texComponents)[8], TapSum& out);

// A texture read as the tap forms (this one and TapProgram.h's) take it: a `tex` with no control
// bits, a sampler below 16 (its stage in `stage`) and plain coordinates (no relative address, no
// modifier). `direct` when it reads the interpolated coordinates of texture set `set` as they are
// (the .xy of a t register), which it answers false for past the eighth set.
struct TapRead {
  uint8_t stage = 0;
  bool direct = false;
  uint8_t set = 0;
};
bool takeTapRead(const shader::Instruction& ins, TapRead& read);

// The colours of n pixels from the sampled words of each tap (texels[tap][i]).
void sumTaps(SimdLevel simd, const TapSum& t, const uint32_t* const* texels, uint32_t n,
             uint32_t* argb);

// Whether every output channel is a chain over the same taps with the same weights, each term
// reading the output's own channel of its tap (the blurs): the four channels of a pixel then take
// the same float operations side by side.
bool uniformChains(const TapSum& t);

// sumTaps with SSE2 for a TapSum of uniform chains, a pixel's four channels at once, where each
// tap's reads come as sampled words (texels[tap]) or, where units[tap] is not null, as their
// channels divided by 255 in the order they lie in the word (sampleRowTapUnits): the same bits.
// A tap's units are pixel i's at units[tap][i], or, where entries is not null and entries[tap]
// is not, at byte offset entries[tap][i] from units[tap].
void sumUniformTaps(const TapSum& t, const uint32_t* const* texels, const float (*const* units)[4],
                    const uint32_t* const* entries, uint32_t n, uint32_t* argb);

}  // namespace d3d9
