#pragma once

// The interpreter's loops over lanes that have an SSE2 form beside the scalar one, with the same
// results bit for bit (the same float operations in the same order; min, max and the
// comparisons chosen so that NaN and signed zeros come out as in the scalar code). The SSE2
// loops take four lanes at a time over n rounded up to a multiple of four: every lane array of
// the machine holds kLanes values, a multiple of four, and what they compute past n is never
// read.

#include "platform/d3d9/raster/Simd.h"
#include "platform/d3d9/shader/ShaderMachine.h"

#include <cstdint>

namespace d3d9::shader {

// out[i] = v > lo ? (v < hi ? v : hi) : lo for v = in[i] (in[0] for all lanes when flat): NaN
// becomes lo.
void clampLanes(SimdLevel simd, const float* in, bool flat, float lo, float hi, uint32_t n,
                float* out);

// out[i] = in[i] under a source modifier other than the divisions by z or w (negation, bias,
// sign, complement, x2, absolute value and their negations); `in` may be `out`.
void modifyLanes(SimdLevel simd, uint8_t modifier, const float* in, uint32_t n, float* out);

// out[i] = r[i] x scale, then clamped to 0..1 when saturating and to -range..range when range
// is not 0: a result written to a register.
void writeLanes(SimdLevel simd, const float* r, float scale, bool saturate, float range, uint32_t n,
                float* out);

// A result moved into the address register: rounded down (`nearest` false, version 1.1's mov)
// or to the nearest whole number, halves away from zero (mova), then clamped to
// -65536..65536, NaN becoming -65536.
void addressLanes(SimdLevel simd, bool nearest, const float* r, uint32_t n, float* out);

// out[i] = the dot product of a and b over their first three components, or four when `four`,
// summed in order as dp3 and dp4 do: one row of a matrix macro.
void dotLanes(SimdLevel simd, const float* const* a, const float* const* b, bool four, uint32_t n,
              float* out);

// Two matrix macros over the same rows indexed per lane, as indexedMatrixSse2 gives them one
// after the other: the first's `rows` rows multiplied by `a` into out, the first `rows2` of
// them by `b` into out2 (four components of a and three of b), in one pass: each group of four
// lanes reads both vectors before it stores anything, so the second's output may be the first's
// vector. `keep` as for indexedMatrixSse2, the first `rows2` rows. Answers false, doing
// nothing, for sizes other than three or four rows and three, or where indexedMatrixSse2
// would.
bool indexedMatrixPairSse2(const float* table, int64_t count, int64_t base, const float* offsets,
                           const float* const* a, uint32_t rows, const float* const* b,
                           uint32_t rows2, uint32_t n, float (*out)[kLanes], float (*out2)[kLanes],
                           float (*const* keep)[kLanes]);

// out[k][i] = dotLanes of a and rows[k] for k below `count` (one to four rows of a matrix
// macro), the vector read once for all rows.
void matrixLanes(SimdLevel simd, const float* const* a, const float* const (*rows)[4],
                 uint32_t count, bool four, uint32_t n, float (*out)[kLanes]);

// matrixLanes for rows that hold one value for every lane, row k's component c values[k][c]:
// the same products and sums in the same order as rows of lanes filled with those values.
// False, doing nothing, for the scalar level and for sizes matrixLanes has no SSE2 form of.
bool uniformMatrixLanes(SimdLevel simd, const float* const* a, const float (*values)[4],
                        uint32_t count, bool four, uint32_t n, float (*out)[kLanes]);

// Constant registers indexed per lane: for lane i the register base + offsets[i] (base alone
// without offsets) of a table of `count` registers, its components in the order of `swizzle`
// into out[0] to out[3], zero for a register outside the table. The offsets are whole numbers
// (address registers are rounded and clamped when written).
void gatherConstants(SimdLevel simd, const float* table, int64_t count, int64_t base,
                     const float* offsets, const uint8_t (&swizzle)[4], uint32_t n,
                     float* const (&out)[4]);

// The rows of a matrix macro indexed per lane (c[a0 + base]) and multiplied by the vector `a` in
// one pass with SSE2: for lane i the rows base + offsets[i] to base + offsets[i] + rows - 1 of a
// table of `count` registers (zero outside it), unswizzled and unmodified, each row's dot
// product with a's first three components, or four when `four`, into out[row], summed as
// dotLanes sums. When `keep` is given, row k's components go to keep[k][0..3] as
// gatherConstants would put them. Answers false, doing nothing, where it does not apply (no
// SSE2, or base and count beyond 30 bits).
bool indexedMatrixSse2(const float* table, int64_t count, int64_t base, const float* offsets,
                       const float* const* a, bool four, uint32_t rows, uint32_t n,
                       float (*out)[kLanes], float (*const* keep)[kLanes]);

// Whether each component of the instruction's result comes from the same component of its
// sources alone (mov, add, sub, mul, mad, min, max, slt, sge, abs, frc, sgn, lrp, cnd, cmp), so
// that components its destination does not keep need not be computed.
bool componentWise(uint16_t opcode);

// The common arithmetic instructions (mov, add, sub, mul, mad, min, max, slt, sge, lrp, cnd,
// cmp, dp3, dp4) over lanes with SSE2: the component-wise ones over the components in `mask`,
// the dot products over all four. Answers the components produced, or -1 for an opcode it
// leaves to the scalar loops.
int32_t computeLanesSse2(uint16_t opcode, uint32_t mask, const float* const* a,
                         const float* const* b, const float* const* c, uint32_t n,
                         float (*r)[kLanes]);

}  // namespace d3d9::shader
