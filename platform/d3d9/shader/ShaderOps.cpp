// The arithmetic instructions of the interpreter, each over all lanes of a batch.

#include "platform/d3d9/shader/LaneLoops.h"
#include "platform/d3d9/shader/ShaderMachine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

namespace d3d9::shader {

float shaderRcp(float x) { return x == 1.0f ? 1.0f : 1.0f / x; }  // 1 / 0 is +infinity

float shaderRsq(float x) {
  const float a = std::fabs(x);
  return a == 1.0f ? 1.0f : 1.0f / std::sqrt(a);
}

// The logarithm of the magnitude; zero gives the most negative float rather than -infinity.
float shaderLog2(float x) {
  const float a = std::fabs(x);
  return a == 0.0f ? -FLT_MAX : std::log2(a);
}

float shaderExp2(float x) { return std::exp2(x); }

namespace {

using Lanes = const float* [4];

inline float dot3(Lanes a, Lanes b, uint32_t i) {
  return a[0][i] * b[0][i] + a[1][i] * b[1][i] + a[2][i] * b[2][i];
}
inline float dot4(Lanes a, Lanes b, uint32_t i) { return dot3(a, b, i) + a[3][i] * b[3][i]; }

// Scalar instructions read the last selector of the source swizzle (the replicated one, or w
// when none was written) and write the result to every component.
template <class F>
uint32_t scalar(Lanes a, uint32_t n, float (*r)[kLanes], F f) {
  for (uint32_t i = 0; i < n; ++i) r[0][i] = r[1][i] = r[2][i] = r[3][i] = f(a[3][i]);
  return 0xF;
}

// The components in `mask`, each over all lanes, in order.
template <class F>
uint32_t forComponents(uint32_t mask, uint32_t n, float (*r)[kLanes], F f) {
  for (int c = 0; c < 4; ++c) {
    if (!(mask & (1u << c))) continue;
    for (uint32_t i = 0; i < n; ++i) r[c][i] = f(c, i);
  }
  return mask;
}

// The partial-precision forms of version 1.1 fill four components with the pieces of the
// result; later versions replicate the scalar like exp and log.
uint32_t expp(Lanes a, uint32_t n, float (*r)[kLanes], bool pieces) {
  if (!pieces) return scalar(a, n, r, shaderExp2);
  for (uint32_t i = 0; i < n; ++i) {
    const float w = a[3][i], f = std::floor(w);
    r[0][i] = std::exp2(f);
    r[1][i] = w - f;
    r[2][i] = std::exp2(w);
    r[3][i] = 1.0f;
  }
  return 0xF;
}

uint32_t logp(Lanes a, uint32_t n, float (*r)[kLanes], bool pieces) {
  if (!pieces) return scalar(a, n, r, shaderLog2);
  for (uint32_t i = 0; i < n; ++i) {
    const float v = std::fabs(a[3][i]);
    if (v == 0.0f) {
      r[0][i] = r[1][i] = r[2][i] = -FLT_MAX;
    } else {
      int exponent = 0;
      const float mantissa = std::frexp(v, &exponent);  // v = mantissa x 2^exponent, 0.5..1
      r[0][i] = float(exponent - 1);
      r[1][i] = mantissa * 2.0f;
      r[2][i] = std::log2(v);
    }
    r[3][i] = 1.0f;
  }
  return 0xF;
}

uint32_t lit(Lanes a, uint32_t n, float (*r)[kLanes]) {
  constexpr float kMaxPower = 127.9961f;
  for (uint32_t i = 0; i < n; ++i) {
    const float x = a[0][i], y = a[1][i];
    float power = a[3][i];
    power = power > -kMaxPower ? (power < kMaxPower ? power : kMaxPower) : -kMaxPower;
    r[0][i] = 1.0f;
    r[1][i] = x > 0.0f ? x : 0.0f;
    r[2][i] = x > 0.0f && y > 0.0f ? std::pow(y, power) : 0.0f;
    r[3][i] = 1.0f;
  }
  return 0xF;
}

}  // namespace

uint32_t Machine::matrix(const Instruction& ins, uint32_t n, float (*r)[kLanes]) {
  const float* a[4];
  fetch(ins.src[0], n, 0, a);
  const uint32_t rows = matrixRows(ins.opcode);
  // m4xN take four components of the vector, m3xN three.
  const bool four = ins.opcode == kM4x4 || ins.opcode == kM4x3;
  // Rows indexed per lane are gathered into positions of their own, kept for the next
  // instruction, which reads them again when it is a matrix macro over the same rows
  // (sameRows_).
  const Operand& m = ins.src[1];
  const bool indexed = m.relative == Relative::Address;
  const size_t at = size_t(&ins - program_->code.data());
  const bool same = sameRows_[at] != 0;
  // Unswizzled, unmodified rows indexed per lane are gathered and multiplied in one pass; the
  // next instruction's rows are kept only when it reads them again.
  if (indexed && !same && simd_ == SimdLevel::Sse2 && m.file == File::Const &&
      m.modifier == kModNone && m.swizzle[0] == 0 && m.swizzle[1] == 1 && m.swizzle[2] == 2 &&
      m.swizzle[3] == 3) {
    const bool keep = at + 1 < sameRows_.size() && sameRows_[at + 1];
    float(*kept[4])[kLanes] = {scratch_[4], scratch_[5], scratch_[6], scratch_[7]};
    const Uniforms& u = *uniforms_;
    if (indexedMatrixSse2(u.constants, int64_t(u.constantCount), int64_t(m.slot),
                          lane(m.relativeSlot, m.relativeComponent), a, four, rows, n, r,
                          keep ? kept : nullptr)) {
      for (uint32_t k = 0; k < rows; ++k) {
        for (uint32_t c = 0; c < 4; ++c) matrixRows_[k][c] = scratch_[4 + k][c];
      }
      return (1u << rows) - 1;
    }
  }
  // Unindexed, unmodified constant rows: each component one value, multiplied without
  // spreading it over the lanes first.
  if (!same && m.file == File::Const && m.relative == Relative::None && m.modifier == kModNone) {
    const Uniforms& u = *uniforms_;
    float values[4][4];
    for (uint32_t k = 0; k < rows; ++k) {
      const uint32_t index = uint32_t(m.slot) + k;
      const float* v = index < u.constantCount ? u.constants + size_t(index) * 4 : nullptr;
      for (uint32_t c = 0; c < 4; ++c) values[k][c] = v ? v[m.swizzle[c]] : 0.0f;
    }
    if (uniformMatrixLanes(simd_, a, values, rows, four, n, r)) return (1u << rows) - 1;
  }
  // A short run fills each row's constants into a copy: one row at a time in one position, the
  // copies of all rows would take more lines than the run's own values.
  if (!same && !indexed && m.file == File::Const && n <= kFillAtOnce) {
    for (uint32_t k = 0; k < rows; ++k) {
      const float* row[4];
      fetch(m, n, 1, row, k);
      dotLanes(simd_, a, row, four, n, r[k]);
    }
    return (1u << rows) - 1;
  }
  // The rows first (each in a position of its own), then all of them in one pass.
  const float* row[4][4];
  for (uint32_t k = 0; k < rows; ++k) {
    if (same) {
      std::copy(std::begin(matrixRows_[k]), std::end(matrixRows_[k]), row[k]);
    } else {
      fetch(ins.src[1], n, 4 + k, row[k], k);
      if (indexed) std::copy(row[k], row[k] + 4, matrixRows_[k]);
    }
  }
  matrixLanes(simd_, a, row, rows, four, n, r);
  return (1u << rows) - 1;
}

uint32_t Machine::compute(const Instruction& ins, uint32_t n, float (*r)[kLanes]) {
  if (matrixRows(ins.opcode)) return matrix(ins, n, r);
  // An instruction that works component by component computes what its destination keeps.
  const uint32_t mask =
      componentWise(ins.opcode) && ins.dst.file == File::Lane ? ins.dst.mask : 0xF;
  const float* a[4] = {};
  const float* b[4] = {};
  const float* c[4] = {};
  if (ins.sourceCount > 0) fetch(ins.src[0], n, 0, a, 0, mask);
  if (ins.sourceCount > 1) fetch(ins.src[1], n, 1, b, 0, mask);
  if (ins.sourceCount > 2) fetch(ins.src[2], n, 2, c, 0, mask);
  if (simd_ == SimdLevel::Sse2) {
    if (const int32_t produced = computeLanesSse2(ins.opcode, mask, a, b, c, n, r); produced >= 0) {
      return uint32_t(produced);
    }
  }
  const bool pieces = program_->version < 0x200;
  const auto perComponent = [&](auto f) { return forComponents(mask, n, r, f); };
  switch (ins.opcode) {
    case kMov:
    case kMova:
      return perComponent([&](int k, uint32_t i) { return a[k][i]; });
    case kAdd:
      return perComponent([&](int k, uint32_t i) { return a[k][i] + b[k][i]; });
    case kSub:
      return perComponent([&](int k, uint32_t i) { return a[k][i] - b[k][i]; });
    case kMul:
      return perComponent([&](int k, uint32_t i) { return a[k][i] * b[k][i]; });
    case kMad:
      return perComponent([&](int k, uint32_t i) { return a[k][i] * b[k][i] + c[k][i]; });
    case kMin:
      return perComponent([&](int k, uint32_t i) { return a[k][i] < b[k][i] ? a[k][i] : b[k][i]; });
    case kMax:
      return perComponent(
          [&](int k, uint32_t i) { return a[k][i] >= b[k][i] ? a[k][i] : b[k][i]; });
    case kSlt:
      return perComponent([&](int k, uint32_t i) { return a[k][i] < b[k][i] ? 1.0f : 0.0f; });
    case kSge:
      return perComponent([&](int k, uint32_t i) { return a[k][i] >= b[k][i] ? 1.0f : 0.0f; });
    case kAbs:
      return perComponent([&](int k, uint32_t i) { return std::fabs(a[k][i]); });
    case kFrc:
      return perComponent([&](int k, uint32_t i) { return a[k][i] - std::floor(a[k][i]); });
    case kSgn:
      return perComponent([&](int k, uint32_t i) {
        return a[k][i] > 0.0f ? 1.0f : a[k][i] < 0.0f ? -1.0f : 0.0f;
      });
    case kLrp:
      return perComponent(
          [&](int k, uint32_t i) { return a[k][i] * b[k][i] + (1.0f - a[k][i]) * c[k][i]; });
    case kCnd:
      return perComponent([&](int k, uint32_t i) { return a[k][i] > 0.5f ? b[k][i] : c[k][i]; });
    case kCmp:
      return perComponent([&](int k, uint32_t i) { return a[k][i] >= 0.0f ? b[k][i] : c[k][i]; });
    case kDp3:
      for (uint32_t i = 0; i < n; ++i) r[0][i] = r[1][i] = r[2][i] = r[3][i] = dot3(a, b, i);
      return 0xF;
    case kDp4:
      for (uint32_t i = 0; i < n; ++i) r[0][i] = r[1][i] = r[2][i] = r[3][i] = dot4(a, b, i);
      return 0xF;
    case kDp2add:
      for (uint32_t i = 0; i < n; ++i) {
        r[0][i] = r[1][i] = r[2][i] = r[3][i] = a[0][i] * b[0][i] + a[1][i] * b[1][i] + c[3][i];
      }
      return 0xF;
    case kRcp:
      return scalar(a, n, r, shaderRcp);
    case kRsq:
      return scalar(a, n, r, shaderRsq);
    case kExp:
      return scalar(a, n, r, shaderExp2);
    case kLog:
      return scalar(a, n, r, shaderLog2);
    case kExpp:
      return expp(a, n, r, pieces);
    case kLogp:
      return logp(a, n, r, pieces);
    case kPow:
      for (uint32_t i = 0; i < n; ++i) {
        r[0][i] = r[1][i] = r[2][i] = r[3][i] = std::pow(std::fabs(a[3][i]), b[3][i]);
      }
      return 0xF;
    case kLit:
      return lit(a, n, r);
    case kDst:
      for (uint32_t i = 0; i < n; ++i) {
        r[0][i] = 1.0f;
        r[1][i] = a[1][i] * b[1][i];
        r[2][i] = a[2][i];
        r[3][i] = b[3][i];
      }
      return 0xF;
    case kCrs:
      for (uint32_t i = 0; i < n; ++i) {
        r[0][i] = a[1][i] * b[2][i] - a[2][i] * b[1][i];
        r[1][i] = a[2][i] * b[0][i] - a[0][i] * b[2][i];
        r[2][i] = a[0][i] * b[1][i] - a[1][i] * b[0][i];
      }
      return 0x7;
    case kNrm:
      for (uint32_t i = 0; i < n; ++i) {
        const float f = shaderRsq(dot3(a, a, i));
        for (int k = 0; k < 4; ++k) r[k][i] = a[k][i] * f;
      }
      return 0xF;
    case kSincos:
      for (uint32_t i = 0; i < n; ++i) {
        r[0][i] = std::cos(a[3][i]);
        r[1][i] = std::sin(a[3][i]);
      }
      return 0x3;
    default:
      return 0;
  }
}

}  // namespace d3d9::shader
