#include "platform/d3d9/shader/TapProgram.h"

#include "platform/d3d9/raster/PixelColour.h"
#include "platform/d3d9/shader/ShaderMachine.h"
#include "platform/d3d9/shader/TapSum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <type_traits>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9 {

using namespace shader;

namespace {

using Value = TapProgram::Value;
using Op = TapProgram::Op;

bool binary(Op op) { return op == Op::Add || op == Op::Mul; }

float saturated(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// Builds the steps, folding operations on two constants into a constant with the same float
// operation the interpreter would make on every lane.
class Builder {
 public:
  explicit Builder(TapProgram& t) : t_(t) {}

  bool failed() const { return failed_; }
  bool texel(const Value& v) const { return !v.constant && texel_[v.step]; }

  Value constant(float x) const {
    Value v;
    v.value = x;
    return v;
  }
  // Whether a value is never -0: a constant other than -0, a product of a value with itself,
  // a sum of two such values (a sum is -0 only of two -0), a read's channel (0 to 1).
  bool neverNegativeZero(const Value& v) const {
    return v.constant ? !std::signbit(v.value) || v.value != 0.0f : unsigned_[v.step];
  }
  Value push(Op op, uint8_t a, uint8_t b, Value x = {}, Value y = {}) {
    if (t_.steps.size() == TapProgram::kMaxSteps) {
      failed_ = true;
      return {};
    }
    const bool same = x.constant == y.constant && (x.constant ? std::bit_cast<uint32_t>(x.value) ==
                                                                    std::bit_cast<uint32_t>(y.value)
                                                              : x.step == y.step);
    unsigned_.push_back(op == Op::Channel || (op == Op::Mul && same) ||
                        (op == Op::Add && neverNegativeZero(x) && neverNegativeZero(y)));
    t_.steps.push_back({op, a, b, x, y});
    texel_.push_back(op == Op::Channel || texel(x) || texel(y));
    Value v;
    v.constant = false;
    v.step = uint16_t(t_.steps.size() - 1);
    return v;
  }
  Value negate(Value x) { return x.constant ? constant(-x.value) : push(Op::Negate, 0, 0, x); }
  Value add(Value x, Value y) {
    if (x.constant && y.constant) return constant(x.value + y.value);
    // x + 0 is x, bit for bit, unless x is -0 (a not-a-number stays the one it is): dp2add's
    // zero addend after a sum of squares.
    if (y.constant && std::bit_cast<uint32_t>(y.value) == 0 && neverNegativeZero(x)) return x;
    return push(Op::Add, 0, 0, x, y);
  }
  Value mul(Value x, Value y) {
    return x.constant && y.constant ? constant(x.value * y.value) : push(Op::Mul, 0, 0, x, y);
  }
  Value rcp(Value x) { return x.constant ? constant(shaderRcp(x.value)) : push(Op::Rcp, 0, 0, x); }
  Value rsq(Value x) { return x.constant ? constant(shaderRsq(x.value)) : push(Op::Rsq, 0, 0, x); }
  Value saturate(Value x) {
    return x.constant ? constant(saturated(x.value)) : push(Op::Saturate, 0, 0, x);
  }

 private:
  TapProgram& t_;
  std::vector<bool> texel_;     // per step: whether it depends on a read
  std::vector<bool> unsigned_;  // per step: neverNegativeZero
  bool failed_ = false;
};

}  // namespace

bool analyseTapProgram(const Program& p, const float* constants, uint32_t count,
                       const uint32_t (&texComponents)[8], TapProgram& out) {
  out = TapProgram{};
  if (p.kind != Kind::Pixel || p.version != 0x200) return false;
  Builder b(out);
  // Registers a program writes start at zero, as the stage clears them before a run.
  std::vector<std::array<Value, 4>> lanes(size_t(p.laneSlots) + 1);
  for (const InputBinding& in : p.inputs) {
    if (in.type != kTexture || in.slot >= lanes.size() || in.number >= 8) return false;
    for (uint32_t k = 0; k < 4; ++k) {
      lanes[in.slot][k] = k < texComponents[in.number]
                              ? b.push(Op::Coordinate, uint8_t(in.number), uint8_t(k))
                              : b.constant(k == 3 ? 1.0f : 0.0f);
    }
  }
  // Component c of a source after its swizzle and modifier (negation only).
  const auto source = [&](const Operand& o, uint32_t c, Value& v) {
    if (o.relative != Relative::None) return false;
    if (o.modifier != kModNone && o.modifier != kModNeg) return false;
    const uint32_t s = o.swizzle[c];
    if (o.file == File::Lane) {
      if (o.slot >= lanes.size()) return false;
      v = lanes[o.slot][s];
    } else if (o.file == File::Const) {
      v = b.constant(o.slot < count ? constants[size_t(o.slot) * 4 + s] : 0.0f);
    } else {
      return false;
    }
    if (o.modifier == kModNeg) v = b.negate(v);
    return true;
  };
  for (const Instruction& ins : p.code) {
    if (ins.coissue) return false;
    if (!runsPerLane(ins.opcode)) continue;
    const Destination& d = ins.dst;
    if (d.file != File::Lane || d.slot >= lanes.size() || d.shift != 0) return false;
    std::array<Value, 4>& dst = lanes[d.slot];
    std::array<Value, 4> next = dst;
    Value r[4];  // the result's components
    switch (ins.opcode) {
      case kTex: {
        const Operand& s = ins.src[0];
        TapRead read;
        if (out.taps.size() == TapProgram::kMaxTaps || !takeTapRead(ins, read)) return false;
        TapProgram::Tap tap;
        tap.stage = read.stage;
        tap.direct = read.direct;
        tap.set = read.set;
        if (!read.direct &&
            (!source(s, 0, tap.u) || !source(s, 1, tap.v) || b.texel(tap.u) || b.texel(tap.v))) {
          return false;  // a read at coordinates that depend on a read
        }
        const uint8_t index = uint8_t(out.taps.size());
        out.taps.push_back(tap);
        for (uint32_t c = 0; c < 4; ++c) {
          if (d.mask >> c & 1) r[c] = b.push(Op::Channel, index, uint8_t(c));
        }
        break;
      }
      case kMov:
      case kAdd:
      case kMul:
      case kMad:
        for (uint32_t c = 0; c < 4; ++c) {
          if (!(d.mask >> c & 1)) continue;
          Value x, y, z;
          if (!source(ins.src[0], c, x)) return false;
          if (ins.opcode != kMov && !source(ins.src[1], c, y)) return false;
          if (ins.opcode == kMad && !source(ins.src[2], c, z)) return false;
          r[c] = ins.opcode == kMov   ? x
                 : ins.opcode == kAdd ? b.add(x, y)
                 : ins.opcode == kMul ? b.mul(x, y)
                                      : b.add(b.mul(x, y), z);  // the product, then the sum
        }
        break;
      case kDp2add:
      case kRcp:
      case kRsq: {
        // One value for every component; the scalar ones read the last selector of the
        // swizzle, dp2add the addend's.
        Value v;
        if (ins.opcode == kDp2add) {
          Value x0, x1, y0, y1, z;
          if (!source(ins.src[0], 0, x0) || !source(ins.src[0], 1, x1) ||
              !source(ins.src[1], 0, y0) || !source(ins.src[1], 1, y1) ||
              !source(ins.src[2], 3, z)) {
            return false;
          }
          v = b.add(b.add(b.mul(x0, y0), b.mul(x1, y1)), z);
        } else {
          Value x;
          if (!source(ins.src[0], 3, x)) return false;
          v = ins.opcode == kRcp ? b.rcp(x) : b.rsq(x);
        }
        for (uint32_t c = 0; c < 4; ++c) r[c] = v;
        break;
      }
      default:
        return false;
    }
    for (uint32_t c = 0; c < 4; ++c) {
      if (d.mask >> c & 1) next[c] = d.saturate ? b.saturate(r[c]) : r[c];
    }
    if (b.failed()) return false;
    dst = next;
  }
  const int32_t colour = p.slotOf(kColorOut, 0);
  if (out.taps.empty() || colour < 0 || size_t(colour) >= lanes.size()) return false;
  // The packing clamps each channel to 0..1 as a saturation does (not a number to 0), so an
  // output's last saturation is left to it.
  for (uint32_t c = 0; c < 4; ++c) {
    out.out[c] = lanes[size_t(colour)][c];
    if (!out.out[c].constant && out.steps[out.out[c].step].op == Op::Saturate) {
      out.out[c] = out.steps[out.out[c].step].x;
    }
  }
  // The steps each part needs, followed back from the output, then from the coordinates of the
  // taps the output reads.
  const size_t steps = out.steps.size();
  std::vector<bool> forOutput(steps), forCoordinates(steps), sampled(out.taps.size());
  const auto mark = [](std::vector<bool>& marks, const Value& v) {
    if (!v.constant) marks[v.step] = true;
  };
  for (const Value& v : out.out) mark(forOutput, v);
  for (size_t s = steps; s-- > 0;) {
    if (!forOutput[s]) continue;
    const TapProgram::Step& step = out.steps[s];
    if (step.op == Op::Channel) sampled[step.a] = true;
    if (step.op == Op::Coordinate || step.op == Op::Channel) continue;
    mark(forOutput, step.x);
    mark(forOutput, step.y);
  }
  for (size_t k = 0; k < out.taps.size(); ++k) {
    if (!sampled[k]) continue;
    out.sampled.push_back(uint8_t(k));
    mark(forCoordinates, out.taps[k].u);
    mark(forCoordinates, out.taps[k].v);
  }
  for (size_t s = steps; s-- > 0;) {
    if (!forCoordinates[s]) continue;
    const TapProgram::Step& step = out.steps[s];
    if (step.op == Op::Coordinate || step.op == Op::Channel) continue;
    mark(forCoordinates, step.x);
    mark(forCoordinates, step.y);
  }
  for (size_t s = 0; s < steps; ++s) {
    if (forCoordinates[s]) out.coordinateSteps.push_back(uint16_t(s));
    if (forOutput[s]) out.outputSteps.push_back(uint16_t(s));
  }
  // An operand of an arithmetic step that is a read's channel is converted where it is read.
  for (size_t s = 0; s < steps; ++s) {
    TapProgram::Step& step = out.steps[s];
    if (!forOutput[s] || step.op == Op::Coordinate || step.op == Op::Channel) continue;
    for (Value* v : {&step.x, &step.y}) {
      if (v->constant || out.steps[v->step].op != Op::Channel) continue;
      v->channel = true;
      v->tap = out.steps[v->step].a;
      v->component = out.steps[v->step].b;
    }
  }
  // A channel's own row only where the output is the channel as it is.
  std::vector<bool> ownRow(steps);
  for (const Value& v : out.out) {
    if (!v.constant) ownRow[v.step] = true;
  }
  std::erase_if(out.outputSteps,
                [&](uint16_t s) { return out.steps[s].op == Op::Channel && !ownRow[s]; });
  // Output channels that are sums of reads' channels: followed back from the output through an
  // addition of a constant, then a product with a constant, then through additions whose second
  // operand is a channel, to the first channel. The product is commutative for these values
  // (the product's constant is the one operand that may not be a number, which either order
  // gives), so its constant may be either operand; the constant added may meet a product that
  // is not a number, so the addition keeps its order.
  for (uint32_t c = 0; c < 4; ++c) {
    Value v = out.out[c];
    if (v.constant) continue;
    TapProgram::ChannelSum sum;
    if (const TapProgram::Step& a = out.steps[v.step];
        a.op == Op::Add && a.x.constant != a.y.constant) {
      sum.offset = true;
      sum.offsetFirst = a.x.constant;
      sum.add = a.x.constant ? a.x.value : a.y.value;
      v = a.x.constant ? a.y : a.x;
    }
    if (const TapProgram::Step& m = out.steps[v.step]; m.op == Op::Mul) {
      if (m.x.constant == m.y.constant) continue;
      sum.scaled = true;
      sum.scale = m.x.constant ? m.x.value : m.y.value;
      v = m.x.constant ? m.y : m.x;
    }
    uint8_t taps[TapProgram::kMaxSumTerms], components[TapProgram::kMaxSumTerms];
    bool whole = false;
    while (sum.count < TapProgram::kMaxSumTerms) {
      if (v.channel) {
        taps[sum.count] = v.tap;
        components[sum.count++] = v.component;
        whole = true;
        break;
      }
      if (v.constant) break;
      const TapProgram::Step& a = out.steps[v.step];
      if (a.op != Op::Add || !a.y.channel) break;
      taps[sum.count] = a.y.tap;
      components[sum.count++] = a.y.component;
      v = a.x;
    }
    // A channel as it is keeps its own row.
    if (!whole || (sum.count < 2 && !sum.scaled && !sum.offset)) continue;
    for (uint32_t k = 0; k < sum.count; ++k) {
      sum.tap[k] = taps[sum.count - 1 - k];
      sum.component[k] = components[sum.count - 1 - k];
    }
    out.sum[c] = sum;
    out.sums = uint8_t(out.sums | 1u << c);
  }
  if (out.sums != 0) {
    std::vector<bool> rest(steps);
    for (uint32_t c = 0; c < 4; ++c) {
      if (!(out.sums >> c & 1)) mark(rest, out.out[c]);
    }
    for (size_t s = steps; s-- > 0;) {
      if (!rest[s]) continue;
      const TapProgram::Step& step = out.steps[s];
      if (step.op == Op::Coordinate || step.op == Op::Channel) continue;
      mark(rest, step.x);
      mark(rest, step.y);
    }
    for (const uint16_t s : out.outputSteps) {
      if (rest[s]) out.restSteps.push_back(s);
    }
  }
  return true;
}

namespace {

// Whether the n values hold one value (the same bits): four at a time where they can be, a
// difference mostly found in the first four.
bool oneValue(const float* values, uint32_t n) {
  const uint32_t first = std::bit_cast<uint32_t>(values[0]);
  uint32_t i = 1;
#if D3D9_SSE2
  const __m128i all = _mm_set1_epi32(int32_t(first));
  for (; i + 4 <= n; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, all)) != 0xFFFF) return false;
  }
#endif
  for (; i < n; ++i) {
    if (std::bit_cast<uint32_t>(values[i]) != first) return false;
  }
  return true;
}

// Where channel k (red, green, blue, alpha) lies in an A8R8G8B8 word.
constexpr uint32_t kChannelShift[4] = {16, 8, 0, 24};

// One pixel in the interpreter's scalar arithmetic.
struct One {
  using T = float;
  static constexpr uint32_t kWidth = 1;
  static T set(float x) { return x; }
  static T load(const float* p, uint32_t i) { return p[i]; }
  static void store(float* p, uint32_t i, T x) { p[i] = x; }
  static T channel(const uint32_t* words, uint32_t i, uint32_t k) {
    return float(words[i] >> kChannelShift[k] & 255) / 255.0f;
  }
  static T loadInput(const float* p, uint32_t i, uint32_t) { return p[i]; }
  static T channelInput(const uint32_t* words, uint32_t i, uint32_t k, uint32_t) {
    return channel(words, i, k);
  }
  static void storeOutput(float* p, uint32_t i, T x, uint32_t) { p[i] = x; }
  static T negate(T x) { return -x; }
  static T add(T x, T y) { return x + y; }
  static T mul(T x, T y) { return x * y; }
  static T rcp(T x) { return shaderRcp(x); }
  static T rsq(T x) { return shaderRsq(x); }
  static T saturate(T x) { return saturated(x); }
  static void pack(const T (&rgba)[4], uint32_t* argb, uint32_t i) {
    uint32_t word = 0;
    for (uint32_t c = 0; c < 4; ++c) word |= toByte(rgba[c]) << kChannelShift[c];
    argb[i] = word;
  }
  static void packOutput(const T (&rgba)[4], uint32_t* argb, uint32_t i, uint32_t) {
    pack(rgba, argb, i);
  }
};

#if D3D9_SSE2
// Four pixels in the interpreter's SSE2 lane loops: the same operations, so the same bits.
struct Four {
  using T = __m128;
  static constexpr uint32_t kWidth = 4;
  static T set(float x) { return _mm_set1_ps(x); }
  static T load(const float* p, uint32_t i) { return _mm_loadu_ps(p + i); }
  static void store(float* p, uint32_t i, T x) { _mm_storeu_ps(p + i, x); }
  static T channel(const uint32_t* words, uint32_t i, uint32_t k) {
    return channelOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i)), k);
  }
  static T channelOf(__m128i w, uint32_t k) {
    return _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(w, int(kChannelShift[k])),
                                                    _mm_set1_epi32(255))),
                      _mm_set1_ps(255.0f));
  }
  // The inputs of pixels i to i + 3 of which only those before `end` exist: the last group of
  // a piece whose length is not a multiple of four reads its last pixel in the lanes past it,
  // and nothing after it is read or written.
  template <class V>
  static void padded(const V* p, uint32_t i, uint32_t end, V (&out)[4]) {
    for (uint32_t k = 0; k < 4; ++k) out[k] = p[std::min(i + k, end - 1)];
  }
  static T loadInput(const float* p, uint32_t i, uint32_t end) {
    if (i + 4 <= end) return _mm_loadu_ps(p + i);
    float lanes[4];
    padded(p, i, end, lanes);
    return _mm_loadu_ps(lanes);
  }
  static T channelInput(const uint32_t* words, uint32_t i, uint32_t k, uint32_t end) {
    if (i + 4 <= end) return channel(words, i, k);
    uint32_t lanes[4];
    padded(words, i, end, lanes);
    return channelOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes)), k);
  }
  static void storeOutput(float* p, uint32_t i, T x, uint32_t end) {
    if (i + 4 <= end) {
      _mm_storeu_ps(p + i, x);
      return;
    }
    float lanes[4];
    _mm_storeu_ps(lanes, x);
    std::copy(lanes, lanes + (end - i), p + i);
  }
  static T negate(T x) { return _mm_xor_ps(x, _mm_set1_ps(-0.0f)); }
  static T add(T x, T y) { return _mm_add_ps(x, y); }
  static T mul(T x, T y) { return _mm_mul_ps(x, y); }
  // shaderRcp and shaderRsq: their answer of 1 for 1 is what the division gives.
  static T rcp(T x) { return _mm_div_ps(_mm_set1_ps(1.0f), x); }
  static T rsq(T x) {
    return _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x)));
  }
  // max and min return their second operand for not a number, which makes it 0.
  static T saturate(T x) { return _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }
  static void pack(const T (&rgba)[4], uint32_t* argb, uint32_t i) {
    __m128i word = _mm_setzero_si128();
#pragma GCC unroll 4  // the shifts as immediates
    for (uint32_t c = 0; c < 4; ++c) {
      const __m128i b = _mm_cvttps_epi32(
          _mm_add_ps(_mm_mul_ps(saturate(rgba[c]), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
      word = _mm_or_si128(word, _mm_slli_epi32(b, int(kChannelShift[c])));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(argb + i), word);
  }
  static void packOutput(const T (&rgba)[4], uint32_t* argb, uint32_t i, uint32_t end) {
    if (i + 4 <= end) {
      pack(rgba, argb, i);
      return;
    }
    uint32_t lanes[4];
    pack(rgba, lanes, 0);
    std::copy(lanes, lanes + (end - i), argb + i);
  }
};
#endif

// One step for one pixel from its operands' values, in the scalar arithmetic (the same bits as
// the lanes').
float stepAt(const TapProgram::Step& step, float x, float y) {
  switch (step.op) {
    case Op::Negate:
      return One::negate(x);
    case Op::Add:
      return One::add(x, y);
    case Op::Mul:
      return One::mul(x, y);
    case Op::Rcp:
      return One::rcp(x);
    case Op::Rsq:
      return One::rsq(x);
    default:
      return One::saturate(x);
  }
}

// The steps of `list` for pixels i0 + j, j from `begin` to `end` (L::kWidth at a time), each
// step over all of them before the next, into rows[step][j]. A step whose value is the same for
// every pixel of the piece (a coordinate that does not change along it, as v along a screen
// pass's row, and what is computed from such values and constants) is computed once, into
// rows[step][begin], and marked in `same`. When end - begin is not a multiple of L::kWidth the
// last group is partial: its lanes past `end` read the inputs of the last pixel (loadInput,
// channelInput), and their rows hold values no pixel takes.
template <class L>
void evaluate(const TapProgram& t, const std::vector<uint16_t>& list, const TapProgramInputs& in,
              uint32_t i0, uint32_t begin, uint32_t end, TapRows rows, bool* same) {
  const auto sameOf = [&](const Value& v) { return v.constant || (!v.channel && same[v.step]); };
  const auto scalarOf = [&](const Value& v) { return v.constant ? v.value : rows[v.step][begin]; };
  const uint32_t full = begin + (end - begin) / L::kWidth * L::kWidth;
  for (const uint16_t s : list) {
    const TapProgram::Step& step = t.steps[s];
    float* r = rows[s];
    // f(j, partial) for each group, `partial` (std::true_type) for a last group past `end`.
    const auto each = [&](auto f) {
#pragma GCC unroll 4
      for (uint32_t j = begin; j < full; j += L::kWidth) L::store(r, j, f(j, std::false_type{}));
      if (full < end) L::store(r, full, f(full, std::true_type{}));
    };
    // An input row read at group j: whole, or padded in a partial group.
    const auto input = [&](const float* p, uint32_t j, auto partial) {
      if constexpr (decltype(partial)::value) {
        return L::loadInput(p, j, end);
      } else {
        return L::load(p, j);
      }
    };
    const auto texels = [&](const uint32_t* words, uint32_t j, uint32_t k, auto partial) {
      if constexpr (decltype(partial)::value) {
        return L::channelInput(words, j, k, end);
      } else {
        return L::channel(words, j, k);
      }
    };
    switch (step.op) {
      case Op::Coordinate: {
        const float* p = in.coordinate[step.a][step.b];
        // The span's first piece is looked at once for both evaluations.
        int8_t& one = in.one[step.a][step.b];
        if (in.flat[step.a][step.b]) {
          same[s] = true;
        } else if (i0 == 0 && one >= 0) {
          same[s] = one != 0;
        } else {
          same[s] = oneValue(p + i0 + begin, end - begin);
          if (i0 == 0) one = int8_t(same[s]);
        }
        if (same[s]) {
          r[begin] = p[in.flat[step.a][step.b] ? 0 : i0 + begin];
        } else {
          each([&](uint32_t j, auto partial) { return input(p + i0, j, partial); });
        }
        continue;
      }
      case Op::Channel: {
        same[s] = false;
        const uint32_t* words = in.texels[step.a] + i0;
        each([&](uint32_t j, auto partial) { return texels(words, j, step.b, partial); });
        continue;
      }
      default:
        break;
    }
    same[s] = sameOf(step.x) && (!binary(step.op) || sameOf(step.y));
    if (same[s]) {
      r[begin] = stepAt(step, scalarOf(step.x), scalarOf(step.y));
      continue;
    }
    // An operand is read as a row, as one value for every pixel (a constant, or a step of the
    // same value), or, a read's channel, converted where it is read.
    const auto source = [&](const Value& v, auto f) {
      if (sameOf(v)) {
        f([x = L::set(scalarOf(v))](uint32_t, auto) { return x; });
      } else if (v.channel) {
        f([&, words = in.texels[v.tap] + i0, k = v.component](uint32_t j, auto partial) {
          return texels(words, j, k, partial);
        });
      } else {
        f([p = rows[v.step]](uint32_t j, auto) { return L::load(p, j); });
      }
    };
    const auto unary = [&](auto op) {
      source(step.x,
             [&](auto x) { each([&](uint32_t j, auto partial) { return op(x(j, partial)); }); });
    };
    const auto twice = [&](auto op) {
      source(step.x, [&](auto x) {
        source(step.y, [&](auto y) {
          each([&](uint32_t j, auto partial) { return op(x(j, partial), y(j, partial)); });
        });
      });
    };
    switch (step.op) {
      case Op::Negate:
        unary([](auto x) { return L::negate(x); });
        break;
      case Op::Add:
        twice([](auto x, auto y) { return L::add(x, y); });
        break;
      case Op::Mul:
        twice([](auto x, auto y) { return L::mul(x, y); });
        break;
      case Op::Rcp:
        unary([](auto x) { return L::rcp(x); });
        break;
      case Op::Rsq:
        unary([](auto x) { return L::rsq(x); });
        break;
      default:
        unary([](auto x) { return L::saturate(x); });
        break;
    }
  }
}

// Where a value of the program lies for the pixels from `begin` to `end` of the rows `evaluate`
// filled: its row, or, one value for all of them (a constant, or a step found the same), a row
// of `spare` filled with it.
template <class L>
const float* rowOf(const Value& v, TapRows rows, const bool* same, uint32_t begin, uint32_t end,
                   float* spare) {
  if (!v.constant && !same[v.step]) return rows[v.step];
  const typename L::T x = L::set(v.constant ? v.value : rows[v.step][begin]);
  for (uint32_t j = begin; j < end; j += L::kWidth) L::store(spare, j, x);  // a partial group too
  return spare;
}

// The n terms of a channel that is a sum (TapProgram::ChannelSum), for the pixels i0 + j, j from
// `begin` to `end`, into out[j]: the first term plus each next one, then the product, as the
// steps compute them. A partial last group reads its missing lanes from the last pixel, as
// `evaluate` does.
template <class L, uint32_t kTerms>
void sumTerms(const TapProgram::ChannelSum& m, const TapProgramInputs& in, uint32_t i0,
              uint32_t begin, uint32_t end, float* out) {
  const uint32_t n = kTerms == 0 ? m.count : kTerms;
  const uint32_t* words[TapProgram::kMaxSumTerms];
  uint32_t component[TapProgram::kMaxSumTerms];
  for (uint32_t k = 0; k < n; ++k) {
    words[k] = in.texels[m.tap[k]] + i0;
    component[k] = m.component[k];
  }
  const typename L::T scale = L::set(m.scale);
  const auto group = [&](auto term) {
    typename L::T x = term(0);
#pragma GCC unroll 16
    for (uint32_t k = 1; k < n; ++k) x = L::add(x, term(k));
    return m.scaled ? L::mul(x, scale) : x;
  };
  const uint32_t full = begin + (end - begin) / L::kWidth * L::kWidth;
  for (uint32_t j = begin; j < full; j += L::kWidth) {
    L::store(out, j, group([&](uint32_t k) { return L::channel(words[k], j, component[k]); }));
  }
  if (full < end) {
    L::store(out, full,
             group([&](uint32_t k) { return L::channelInput(words[k], full, component[k], end); }));
  }
}

// sumTerms with the count of the zoom blur's and the reductions' sums known to the compiler,
// then the constant added, if any, over the row the terms were summed into.
template <class L>
const float* sumRow(const TapProgram::ChannelSum& m, const TapProgramInputs& in, uint32_t i0,
                    uint32_t begin, uint32_t end, float* spare) {
  switch (m.count) {
    case 2:
      sumTerms<L, 2>(m, in, i0, begin, end, spare);
      break;
    case 3:
      sumTerms<L, 3>(m, in, i0, begin, end, spare);
      break;
    case 4:
      sumTerms<L, 4>(m, in, i0, begin, end, spare);
      break;
    default:
      sumTerms<L, 0>(m, in, i0, begin, end, spare);
      break;
  }
  if (m.offset) {
    const typename L::T add = L::set(m.add);
    // A partial last group's lanes past `end` hold values no pixel takes, as the sums leave them.
    if (m.offsetFirst) {
      for (uint32_t j = begin; j < end; j += L::kWidth) {
        L::store(spare, j, L::add(add, L::load(spare, j)));
      }
    } else {
      for (uint32_t j = begin; j < end; j += L::kWidth) {
        L::store(spare, j, L::add(L::load(spare, j), add));
      }
    }
  }
  return spare;
}

// Pixels from i0 in pieces of kTapChunk, each by L, its last group partial when its length is
// not a multiple of L::kWidth.
template <class L, class F>
void inChunks(uint32_t n, F f) {
  for (uint32_t i0 = 0; i0 < n; i0 += kTapChunk) f(L{}, i0, 0u, std::min(n - i0, kTapChunk));
}

// inChunks with the widest lanes the machine's level takes.
template <class F>
void inLanes(SimdLevel simd, uint32_t n, F f) {
#if D3D9_SSE2
  if (simd == SimdLevel::Sse2) {
    inChunks<Four>(n, f);
    return;
  }
#endif
  (void)simd;
  inChunks<One>(n, f);
}

}  // namespace

void computeTapCoordinates(SimdLevel simd, const TapProgram& t, const TapProgramInputs& in,
                           uint32_t n, float* const* u, float* const* v, TapRows rows,
                           const float** atU, const float** atV, bool* oneV) {
  const auto part = [&](auto lanes, uint32_t i0, uint32_t begin, uint32_t end) {
    using L = decltype(lanes);
    bool same[TapProgram::kMaxSteps];
    evaluate<L>(t, t.coordinateSteps, in, i0, begin, end, rows, same);
    for (const uint8_t k : t.sampled) {
      const TapProgram::Tap& tap = t.taps[k];
      if (tap.direct) continue;
      // One piece: a row of its own is read where it lies. A value the same for every pixel
      // is spread over the tap's array, as are the rows of every piece of a longer span; v of
      // one value over a span of one piece is written once, as the sampler reads it (oneV).
      const auto place = [&](const Value& c, float* own, const float*& where, bool once) {
        if (n <= kTapChunk && !c.constant && !same[c.step]) {
          where = rows[c.step] + begin;
          return;
        }
        float* const o = own + i0;
        if (c.constant || same[c.step]) {
          const float x = c.constant ? c.value : rows[c.step][begin];
          if (once && n <= kTapChunk) {
            o[begin] = x;
          } else {
            std::fill(o + begin, o + end, x);
          }
        } else {
          std::copy(rows[c.step] + begin, rows[c.step] + end, o + begin);
        }
        where = own;
      };
      place(tap.u, u[k], atU[k], false);
      place(tap.v, v[k], atV[k], true);
      // A value found the same over one piece is known for the whole span only when the span
      // is that piece.
      oneV[k] = tap.v.constant || (n <= kTapChunk && same[tap.v.step]);
    }
  };
  inLanes(simd, n, part);
}

void computeTapOutput(SimdLevel simd, const TapProgram& t, const TapProgramInputs& in, uint32_t n,
                      uint32_t* argb, TapRows rows) {
  const auto part = [&](auto lanes, uint32_t i0, uint32_t begin, uint32_t end) {
    using L = decltype(lanes);
    bool same[TapProgram::kMaxSteps];
    evaluate<L>(t, t.sums != 0 ? t.restSteps : t.outputSteps, in, i0, begin, end, rows, same);
    alignas(16) float spare[4][kTapChunk];
    const float* channel[4];
    for (uint32_t c = 0; c < 4; ++c) {
      channel[c] = t.sums >> c & 1 ? sumRow<L>(t.sum[c], in, i0, begin, end, spare[c])
                                   : rowOf<L>(t.out[c], rows, same, begin, end, spare[c]);
    }
    for (uint32_t j = begin; j < end; j += L::kWidth) {
      const typename L::T rgba[4] = {L::load(channel[0], j), L::load(channel[1], j),
                                     L::load(channel[2], j), L::load(channel[3], j)};
      L::packOutput(rgba, argb + i0, j, end);
    }
  };
  inLanes(simd, n, part);
}

}  // namespace d3d9
