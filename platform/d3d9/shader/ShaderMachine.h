#pragma once

// The interpreter of decoded shaders. It runs one program over up to kLanes vertices or pixels
// at once: every register that varies holds kLanes values per component, and each instruction
// runs over all lanes before the next, so decoding and dispatch cost once per batch or span,
// not per vertex or pixel. Flow control (vertex shaders 2.0) depends only on constants and so
// is the same for every lane.

#include "platform/d3d9/raster/Simd.h"
#include "platform/d3d9/shader/ShaderProgram.h"

#include <memory>
#include <utility>
#include <vector>

namespace d3d9::shader {

constexpr uint32_t kLanes = 256;

// The values a program reads that do not vary per lane.
struct Uniforms {
  const float* constants = nullptr;  // float4 registers, defined constants already applied
  uint32_t constantCount = 0;
  const int32_t* integers = nullptr;  // 16 x int4
  const bool* booleans = nullptr;     // 16
};

class Machine;

// The texture instructions (tex, texld, texcoord, texcrd, texkill), which need the pixel
// stage's samplers and interpolated coordinates.
class TextureUnit {
 public:
  virtual ~TextureUnit() = default;
  // Fills `result` for the instruction and answers the components it produced (0 for
  // texkill, which clears lanes instead). For a read at unprojected coordinates `result` may be
  // the lanes of a register the instruction reads: every source is read before it is written.
  virtual uint32_t texture(const Instruction& ins, Machine& m, uint32_t n,
                           float (*result)[kLanes]) = 0;
};

class Machine {
 public:
  // Sizes the lane file for the program; the program must outlive the runs.
  void bind(const Program& program);
  // The arithmetic of the following runs (Simd.h).
  void setSimdLevel(SimdLevel simd) { simd_ = simd; }
  const Program& program() const { return *program_; }

  float* lane(uint32_t slot, uint32_t component) {
    return &lanes_[(size_t(slot) * 4 + component) * kLanes];
  }
  // Zeroes the registers the program writes (temporaries and outputs) for `n` lanes, as a run
  // must find them: of a pixel program, which runs straight through, only the components it may
  // read before it writes them and those it never writes.
  void clearWritten(uint32_t n);

  // Says that the uniforms of the following runs hold other values than those of the runs
  // before (a new draw): constants read so far are read again.
  void newUniforms() { ++generation_; }

  // Runs the program over lanes 0 to n - 1 (n at most kLanes).
  void run(uint32_t n, const Uniforms& u, TextureUnit* textures);

  // The values of a source operand after swizzle and modifier, `row` registers past the one
  // named (the matrix macros); the pointers stay valid until the next fetch of the same
  // operand position. Only the components in `need` are filled: the others point at values
  // that must not be read.
  void fetch(const Operand& o, uint32_t n, uint32_t position, const float* out[4], uint32_t row = 0,
             uint32_t need = 0xF);

 private:
  // Computes the instruction into `res` and answers the components produced; an instruction
  // that works component by component computes only those its destination keeps.
  uint32_t compute(const Instruction& ins, uint32_t n, float (*res)[kLanes]);
  // Answers the components of a component-by-component instruction or a matrix macro that can
  // be computed straight into its destination register, 0 when it must go through a result
  // buffer (another kind of instruction, a destination that is not a lane register, a source
  // reading a component of the destination that an earlier component would have overwritten,
  // or a macro whose vector is its destination or whose destination drops a row).
  uint32_t directMask(const Instruction& ins) const;
  void write(const Instruction& ins, uint32_t produced, uint32_t n, float (*res)[kLanes]);
  uint32_t matrix(const Instruction& ins, uint32_t n, float (*res)[kLanes]);
  // Runs the pair of macros at `pc` and pc + 1 (fusedPair_) and writes both results; false,
  // having changed no register, where the pass does not apply.
  bool matrixPair(size_t pc, uint32_t n);
  // A result computed straight into its destination (`direct`, its components) scaled and
  // clamped there, or written from `res`.
  void finish(const Instruction& ins, uint32_t direct, uint32_t produced, uint32_t n,
              float (*res)[kLanes]);
  // Component `component` of constant `index` (0 outside the table) under a source modifier
  // other than the divisions, in lanes 0 to n - 1 (and on to the next multiple of four, which
  // the four-lane loops read), filled once for each set of uniforms (not again where the array
  // it gets held the same value before) and widened when a later run has more lanes; null when
  // too many are held already.
  const float* broadcast(uint32_t index, uint32_t component, uint8_t modifier, uint32_t n);

  // Runs of at most this many lanes read constants without spreading them (fetch).
  static constexpr uint32_t kFillAtOnce = 16;

  const Program* program_ = nullptr;
  const Uniforms* uniforms_ = nullptr;
  SimdLevel simd_ = SimdLevel::Scalar;
  int32_t loopCounter_ = 0;  // aL
  std::vector<float> lanes_;
  struct Cleared {
    uint16_t slot;
    uint8_t components;  // a mask
  };
  std::vector<Cleared> written_;  // what is cleared before a run
  // Fetched operands that needed a copy: positions 0 to 3 for the sources, 4 to 7 for the rows
  // of a matrix macro (those of constants indexed per lane the next instruction may read again).
  float scratch_[8][4][kLanes] = {};
  // Per instruction: a matrix macro whose rows are those the matrix macro before it gathered
  // (the same registers indexed by the same unchanged address register), read again from
  // scratch_ instead of gathered anew, as the skinned vertex's m4x3 and m3x3 of one bone do.
  std::vector<uint8_t> sameRows_;
  // Per instruction: an m4x3 or m4x4 over constants indexed per lane (unswizzled, unmodified)
  // followed by an m3x3 over the same rows that reads neither its result nor shares its
  // destination, the two run in one pass (matrixPair), as a skinned vertex's position and
  // normal by one bone are.
  std::vector<uint8_t> fusedPair_;
  // Per instruction, directMask's answer, found once a bind.
  std::vector<uint8_t> directMasks_;
  const float* matrixRows_[4][4] = {};  // the rows of the last matrix macro
  float results_[2][4][kLanes] = {};
  // Constants spread over the lanes: the arrays (kept where they are, since the operands of one
  // instruction point into them) and, per constant component, the generation and the array it
  // was filled into. An array is filled only as far as the runs of its generation read: a draw
  // of a few vertices would otherwise spread every constant it reads over all kLanes lanes.
  // Each array's value and fill are kept together apart from the arrays, so that finding a
  // constant's array reads a line or two rather than one line an array.
  struct Broadcast {
    alignas(16) float values[kLanes];
  };
  struct Fill {
    float value = 0.0f;
    uint32_t filled = 0;  // lanes holding `value`
  };
  static constexpr uint32_t kMaxBroadcasts = 256;
  std::vector<std::unique_ptr<Broadcast>> broadcasts_;
  std::vector<Fill> fills_;
  uint32_t broadcastsUsed_ = 0;
  std::vector<uint32_t> broadcastGeneration_;
  std::vector<uint32_t> broadcastOf_;
  // The modified ones of this generation: (index x 4 + component) x 16 + modifier, and the array.
  std::vector<std::pair<uint32_t, uint32_t>> modifiedBroadcasts_;
  uint32_t generation_ = 1;
  uint32_t broadcastsGeneration_ = 0;  // the generation broadcastsUsed_ counts for
  const float* lastConstants_ = nullptr;
  uint32_t lastConstantCount_ = 0;
};

// Scalar helpers with the interface's special cases, shared by the operations.
float shaderRcp(float x);
float shaderRsq(float x);
float shaderLog2(float x);
float shaderExp2(float x);

}  // namespace d3d9::shader
