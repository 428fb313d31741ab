#include "platform/d3d9/shader/ShaderMachine.h"

#include "platform/d3d9/shader/LaneLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#if D3D9_SSE2
#include <emmintrin.h>
#endif

namespace d3d9::shader {
namespace {

// Loop and rep counts are bytes in the interface; nesting, calls and the instructions run per
// batch are bounded, so that any program and constants give a bounded run (a program past the
// budget stops where it is, as a runaway program would be cut off).
constexpr int32_t kMaxIterations = 255;
constexpr size_t kMaxDepth = 4;
constexpr uint32_t kMaxSteps = 1u << 16;

// Pixel shaders 1.x keep values within this range between instructions.
constexpr float kPixel1xRange = 8.0f;

struct Frame {
  uint32_t start;
  int32_t remaining;
  int32_t counter;  // aL of a loop
  int32_t step;
  int32_t outerCounter;
};

}  // namespace

void Machine::bind(const Program& program) {
  program_ = &program;
  newUniforms();
  lanes_.assign(size_t(std::max<uint32_t>(program.laneSlots, 1)) * 4 * kLanes, 0.0f);
  written_.clear();
  for (const auto& [key, slot] : program.slots) {
    const uint32_t type = key >> 11;
    const bool input = type == kInput || (type == kTexture && program.kind == Kind::Pixel &&
                                          program.version >= 0x104);
    if (!input) written_.push_back({slot, 0xF});
  }
  sameRows_.assign(program.code.size(), 0);
  // An instruction right after a matrix macro is reached from it alone: every jump lands after
  // an instruction of flow control. The rows are the same when the operand is, they are
  // constants (which no instruction writes), and the address register they are indexed by was
  // not written by the macro before.
  for (size_t i = 1; i < program.code.size(); ++i) {
    const Instruction& before = program.code[i - 1];
    const Instruction& ins = program.code[i];
    const Operand &a = before.src[1], &b = ins.src[1];
    const uint32_t rows = matrixRows(ins.opcode);
    sameRows_[i] = rows && rows <= matrixRows(before.opcode) && b.relative == Relative::Address &&
                   a.relative == b.relative && a.file == File::Const && b.file == File::Const &&
                   a.slot == b.slot && a.modifier == b.modifier &&
                   a.relativeSlot == b.relativeSlot && a.relativeComponent == b.relativeComponent &&
                   std::equal(std::begin(a.swizzle), std::end(a.swizzle), std::begin(b.swizzle)) &&
                   !(before.dst.file == File::Lane && before.dst.slot == b.relativeSlot);
  }
  directMasks_.resize(program.code.size());
  for (size_t i = 0; i < program.code.size(); ++i) {
    directMasks_[i] = uint8_t(directMask(program.code[i]));
  }
  fusedPair_.assign(program.code.size(), 0);
  for (size_t i = 0; i + 1 < program.code.size(); ++i) {
    const Instruction& f = program.code[i];
    const Instruction& g = program.code[i + 1];
    const Operand &m = f.src[1], &v = g.src[0];
    const bool lanes = f.dst.file == File::Lane && g.dst.file == File::Lane;
    fusedPair_[i] =
        sameRows_[i + 1] && (f.opcode == kM4x3 || f.opcode == kM4x4) && g.opcode == kM3x3 &&
        !g.coissue && !(i + 2 < program.code.size() && program.code[i + 2].coissue) &&
        m.modifier == kModNone && m.swizzle[0] == 0 && m.swizzle[1] == 1 && m.swizzle[2] == 2 &&
        m.swizzle[3] == 3 && !(v.file == File::Lane && v.relative != Relative::None) &&
        !(f.dst.file == File::Lane && v.file == File::Lane && v.slot == f.dst.slot) &&
        !(lanes && f.dst.slot == g.dst.slot);
  }
  // The components written so far and those read before a write, instruction by instruction
  // (a co-issued pair reads before either writes), in a program that runs straight through.
  // Reads are taken wide: every component a source's swizzle names, and the destination of
  // texkill.
  std::vector<uint8_t> written(program.laneSlots + 1, 0), needed(program.laneSlots + 1, 0);
  const auto reads = [&](const Instruction& ins) {
    const auto read = [&](uint32_t slot, uint32_t components) {
      if (slot < needed.size()) needed[slot] |= uint8_t(components & ~written[slot]);
    };
    for (uint32_t k = 0; k < ins.sourceCount; ++k) {
      const Operand& o = ins.src[k];
      if (o.file != File::Lane) continue;
      read(o.slot,
           1u << o.swizzle[0] | 1u << o.swizzle[1] | 1u << o.swizzle[2] | 1u << o.swizzle[3]);
      if (o.relative == Relative::Address) read(o.relativeSlot, 1u << o.relativeComponent);
    }
    if (ins.opcode == kTexkill && ins.dst.file == File::Lane) read(ins.dst.slot, 0xF);
  };
  const auto writes = [&](const Instruction& ins) {
    if (ins.dst.file != File::Lane || ins.dst.slot >= written.size()) return;
    uint32_t produced = matrixRows(ins.opcode) ? (1u << matrixRows(ins.opcode)) - 1 : 0xF;
    switch (ins.opcode) {
      case kTexkill:
        produced = 0;
        break;
      case kCrs:
        produced = 0x7;
        break;
      case kSincos:
        produced = 0x3;
        break;
      default:
        break;
    }
    written[ins.dst.slot] |= uint8_t(ins.dst.mask & produced);
  };
  const std::vector<Instruction>& code = program.code;
  for (size_t pc = 0; pc < code.size(); ++pc) {
    const Instruction& ins = code[pc];
    // A register indexed per lane may be any of several.
    for (uint32_t k = 0; k < ins.sourceCount; ++k) {
      if (ins.src[k].file == File::Lane && ins.src[k].relative != Relative::None) return;
    }
    // A matrix's rows in lane registers lie in the registers after the one named.
    if (matrixRows(ins.opcode) && ins.src[1].file == File::Lane) return;
    switch (ins.opcode) {
      case kCall:
      case kCallnz:
      case kLoopOp:
      case kRet:
      case kEndloop:
      case kLabelOp:
      case kRep:
      case kEndrep:
      case kIf:
      case kElse:
      case kEndif:
        return;  // read over several registers or not straight through: every component
      default:
        break;
    }
    const bool pair = pc + 1 < code.size() && code[pc + 1].coissue;
    reads(code[pc]);
    if (pair) reads(code[pc + 1]);
    writes(code[pc]);
    if (pair) writes(code[++pc]);
  }
  // After the run the stage reads the output: a component never written must be zero. In a
  // vertex program nothing but the program writes these registers (the stage writes the
  // inputs): a component it never writes keeps the zero the lanes were made with (above) from
  // run to run, and only those it reads before it writes them are cleared for each run.
  const bool vertex = program.kind == Kind::Vertex;
  for (Cleared& c : written_) {
    if (c.slot >= written.size()) {
      c.components = 0xF;
      continue;
    }
    const uint8_t never = uint8_t(~written[c.slot] & 0xF);
    c.components =
        vertex ? uint8_t(needed[c.slot] & written[c.slot]) : uint8_t(needed[c.slot] | never);
  }
  std::erase_if(written_, [](const Cleared& c) { return c.components == 0; });
}

const float* Machine::broadcast(uint32_t index, uint32_t component, uint8_t modifier, uint32_t n) {
  const uint32_t lanes = std::min<uint32_t>(kLanes, (n + 3) & ~3u);
  const auto widened = [this, lanes](uint32_t at) {
    Fill& f = fills_[at];
    float* const values = broadcasts_[at]->values;
    if (f.filled < lanes) {
#if D3D9_SSE2
      // Both ends are multiples of four and the array is aligned.
      const __m128 v = _mm_set1_ps(f.value);
      for (uint32_t i = f.filled; i < lanes; i += 4) _mm_store_ps(values + i, v);
#else
      std::fill(values + f.filled, values + lanes, f.value);
#endif
      f.filled = lanes;
    }
    return values;
  };
  if (broadcastsGeneration_ != generation_) {
    broadcastsGeneration_ = generation_;
    broadcastsUsed_ = 0;
    modifiedBroadcasts_.clear();
  }
  // Unmodified components by their place in a table, the few modified ones in a list.
  const uint32_t key = index * 4 + component;
  const uint32_t modifiedKey = key << 4 | modifier;
  if (modifier == kModNone) {
    if (key >= broadcastOf_.size()) {
      broadcastOf_.resize(key + 1, 0);
      broadcastGeneration_.resize(key + 1, 0);
    }
    if (broadcastGeneration_[key] == generation_) return widened(broadcastOf_[key]);
  } else {
    for (const auto& [held, at] : modifiedBroadcasts_) {
      if (held == modifiedKey) return widened(at);
    }
  }
  if (broadcastsUsed_ == kMaxBroadcasts) return nullptr;
  if (broadcastsUsed_ == broadcasts_.size()) {
    broadcasts_.push_back(std::make_unique<Broadcast>());
    fills_.emplace_back();
  }
  const Uniforms& u = *uniforms_;
  float v = index < u.constantCount ? u.constants[size_t(index) * 4 + component] : 0.0f;
  modifyLanes(SimdLevel::Scalar, modifier, &v, 1, &v);
  // An array is taken in the order the runs ask for constants, which is the same draw after
  // draw for one program: where it already holds the same value (bit for bit) from an earlier
  // generation, its lanes are kept, not filled again.
  Fill& f = fills_[broadcastsUsed_];
  if (std::memcmp(&f.value, &v, sizeof v) != 0) {
    f.value = v;
    f.filled = 0;
  }
  const float* values = widened(broadcastsUsed_);
  if (modifier == kModNone) {
    broadcastGeneration_[key] = generation_;
    broadcastOf_[key] = broadcastsUsed_;
  } else {
    modifiedBroadcasts_.emplace_back(modifiedKey, broadcastsUsed_);
  }
  ++broadcastsUsed_;
  return values;
}

void Machine::clearWritten(uint32_t n) {
  for (const Cleared& c : written_) {
    for (uint32_t k = 0; k < 4; ++k) {
      if (c.components & (1u << k)) std::fill_n(lane(c.slot, k), n, 0.0f);
    }
  }
}

void Machine::fetch(const Operand& o, uint32_t n, uint32_t position, const float* out[4],
                    uint32_t row, uint32_t need) {
  float(*s)[kLanes] = scratch_[position];
  const Uniforms& u = *uniforms_;
  // Division by z or w reads that component for every other; the other modifiers work on each
  // component alone, as it is copied.
  const bool divide = o.modifier == kModDz || o.modifier == kModDw;
  if (divide) need = 0xF;
  const uint8_t modifier = divide ? uint8_t(kModNone) : o.modifier;
  for (int c = 0; c < 4; ++c) out[c] = s[c];
  if (o.file == File::Lane) {
    // The following registers of a matrix have slots of their own (the decoder made them).
    const uint32_t slot = row ? uint32_t(program_->slotOf(o.type, o.number + row)) : o.slot;
    if (o.modifier == kModNone) {
      for (int c = 0; c < 4; ++c) out[c] = lane(slot, o.swizzle[c]);
      return;
    }
    for (int c = 0; c < 4; ++c) {
      if (need & (1u << c)) modifyLanes(simd_, modifier, lane(slot, o.swizzle[c]), n, s[c]);
    }
  } else if (o.relative == Relative::None) {
    const uint32_t index = uint32_t(o.slot) + row;
    // A run of a few lanes (a draw of a few vertices, a short span) fills them at once: that
    // costs less than looking the spread copy up.
    if (!divide && n > kFillAtOnce) {
      const float* b[4] = {};
      bool spread = true;
      for (int c = 0; c < 4; ++c) {
        if (need & (1u << c)) {
          spread = (b[c] = broadcast(index, o.swizzle[c], modifier, n)) != nullptr && spread;
        }
      }
      if (spread) {
        for (int c = 0; c < 4; ++c) out[c] = b[c] ? b[c] : s[c];
        return;
      }
    }
    const float* v = index < u.constantCount ? u.constants + size_t(index) * 4 : nullptr;
    for (int c = 0; c < 4; ++c) {
      if (!(need & (1u << c))) continue;
      float value = v ? v[o.swizzle[c]] : 0.0f;
      modifyLanes(SimdLevel::Scalar, modifier, &value, 1, &value);
      std::fill_n(s[c], n, value);
    }
  } else {
    // Each lane indexes with its own a0; aL is the same for all. Registers outside the table
    // read as zero.
    const float* a =
        o.relative == Relative::Address ? lane(o.relativeSlot, o.relativeComponent) : nullptr;
    const int64_t base = int64_t(o.slot) + row + (a ? 0 : loopCounter_);
    gatherConstants(simd_, u.constants, int64_t(u.constantCount), base, a, o.swizzle, n,
                    {s[0], s[1], s[2], s[3]});
    for (int c = 0; c < 4; ++c) {
      if (need & (1u << c)) modifyLanes(simd_, modifier, s[c], n, s[c]);
    }
  }
  if (divide) {
    // Divided by z or w; the divisor's own component last, so it divides with its old value.
    const int d = o.modifier == kModDz ? 2 : 3;
    for (uint32_t i = 0; i < n; ++i) {
      const float q = s[d][i];
      for (int k = 0; k < 4; ++k) s[k][i] = s[k][i] / q;
    }
  }
}

void Machine::write(const Instruction& ins, uint32_t produced, uint32_t n, float (*res)[kLanes]) {
  const Destination& d = ins.dst;
  if (d.file != File::Lane) return;
  const uint32_t mask = d.mask & produced;
  const float scale = d.shift ? std::ldexp(1.0f, d.shift) : 1.0f;
  const bool clamp1x = program_->pixel1x();
  const bool address = d.type == kAddr && program_->kind == Kind::Vertex;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(mask & (1u << c))) continue;
    float* out = lane(d.slot, c);
    const float* r = res[c];
    if (address) {
      // Version 1.1 moves into a0 rounding down; mova (2.0) rounds to the nearest integer.
      addressLanes(simd_, ins.opcode == kMova, r, n, out);
      continue;
    }
    writeLanes(simd_, r, scale, d.saturate, clamp1x ? kPixel1xRange : 0.0f, n, out);
  }
}

void Machine::finish(const Instruction& ins, uint32_t direct, uint32_t produced, uint32_t n,
                     float (*res)[kLanes]) {
  if (!direct) {
    write(ins, produced, n, res);
    return;
  }
  const Destination& d = ins.dst;
  const float range = program_->pixel1x() ? kPixel1xRange : 0.0f;
  if (d.shift == 0 && !d.saturate && range == 0.0f) return;
  const float scale = d.shift ? std::ldexp(1.0f, d.shift) : 1.0f;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(direct & (1u << c))) continue;
    float* out = lane(d.slot, c);
    writeLanes(simd_, out, scale, d.saturate, range, n, out);
  }
}

bool Machine::matrixPair(size_t pc, uint32_t n) {
  if (simd_ != SimdLevel::Sse2) return false;
  const Instruction& f = program_->code[pc];
  const Instruction& g = program_->code[pc + 1];
  const Operand& m = f.src[1];
  const float* a[4];
  const float* b[4];
  fetch(f.src[0], n, 0, a);
  fetch(g.src[0], n, 1, b);
  // Each straight into its register where it may be: the first's register is not the second's
  // vector, and the pass reads both vectors of a group before it stores.
  const uint32_t direct = directMasks_[pc], direct2 = directMasks_[pc + 1];
  const auto into = [&](const Instruction& ins, uint32_t lanes, float(*res)[kLanes]) {
    return lanes ? reinterpret_cast<float(*)[kLanes]>(lane(ins.dst.slot, 0)) : res;
  };
  const bool keep = pc + 2 < sameRows_.size() && sameRows_[pc + 2];
  float(*kept[4])[kLanes] = {scratch_[4], scratch_[5], scratch_[6], scratch_[7]};
  const Uniforms& u = *uniforms_;
  const uint32_t rows = matrixRows(f.opcode), rows2 = matrixRows(g.opcode);
  if (!indexedMatrixPairSse2(u.constants, int64_t(u.constantCount), int64_t(m.slot),
                             lane(m.relativeSlot, m.relativeComponent), a, rows, b, rows2, n,
                             into(f, direct, results_[0]), into(g, direct2, results_[1]),
                             keep ? kept : nullptr)) {
    return false;
  }
  for (uint32_t k = 0; k < rows2; ++k) {
    for (uint32_t c = 0; c < 4; ++c) matrixRows_[k][c] = scratch_[4 + k][c];
  }
  finish(f, direct, (1u << rows) - 1, n, results_[0]);
  finish(g, direct2, (1u << rows2) - 1, n, results_[1]);
  return true;
}

uint32_t Machine::directMask(const Instruction& ins) const {
  const Destination& d = ins.dst;
  if (d.file != File::Lane) return 0;
  if (d.type == kAddr && program_->kind == Kind::Vertex) return 0;
  if (const uint32_t rows = matrixRows(ins.opcode)) {
    // A matrix macro writes its rows one after another, each reading the whole vector: the
    // vector must not be the destination, and the destination must keep every row.
    const uint32_t produced = (1u << rows) - 1;
    const Operand &v = ins.src[0], &m = ins.src[1];
    if ((d.mask & produced) != produced || m.file == File::Lane) return 0;
    if (v.file == File::Lane && (v.slot == d.slot || v.relative != Relative::None)) return 0;
    return produced;
  }
  if (!componentWise(ins.opcode)) return 0;
  // The components are computed one after another: a source that reads the destination
  // unmodified (modified sources are copies) must read each kept component from itself.
  for (uint32_t k = 0; k < ins.sourceCount; ++k) {
    const Operand& o = ins.src[k];
    if (o.file != File::Lane || o.slot != d.slot) continue;
    if (o.relative != Relative::None) return 0;
    if (o.modifier != kModNone) continue;
    for (uint32_t c = 0; c < 4; ++c) {
      if ((d.mask & (1u << c)) && o.swizzle[c] != c && (d.mask & (1u << o.swizzle[c]))) return 0;
    }
  }
  return d.mask;
}

void Machine::run(uint32_t n, const Uniforms& u, TextureUnit* textures) {
  uniforms_ = &u;
  // Other tables are other values, whatever the stage said.
  if (u.constants != lastConstants_ || u.constantCount != lastConstantCount_) {
    lastConstants_ = u.constants;
    lastConstantCount_ = u.constantCount;
    newUniforms();
  }
  loopCounter_ = 0;
  const std::vector<Instruction>& code = program_->code;
  Frame loops[kMaxDepth];
  size_t loopDepth = 0;
  uint32_t calls[kMaxDepth];
  size_t callDepth = 0;
  auto integer = [&](const Operand& o, int k) { return u.integers[o.slot * 4 + k]; };
  uint32_t steps = 0;
  for (uint32_t pc = 0; pc < code.size(); ++pc) {
    if (++steps > kMaxSteps) return;
    const Instruction& ins = code[pc];
    switch (ins.opcode) {
      case kNop:
      case kEndif:
      case kPhase:
        continue;
      case kIf:
        if (!u.booleans[ins.src[0].slot]) pc = ins.target;
        continue;
      case kElse:
        pc = ins.target;
        continue;
      case kRep:
      case kLoopOp: {
        const Operand& count = ins.src[ins.opcode == kRep ? 0 : 1];
        const int32_t times = std::min(integer(count, 0), kMaxIterations);
        if (times <= 0 || loopDepth == kMaxDepth) {
          pc = ins.target;
          continue;
        }
        Frame f{pc, times, loopCounter_, 0, loopCounter_};
        if (ins.opcode == kLoopOp) {
          // The interface's ranges: start 0 to 255, step -128 to 127.
          f.counter = loopCounter_ = std::clamp(integer(count, 1), 0, 255);
          f.step = std::clamp(integer(count, 2), -128, 127);
        }
        loops[loopDepth++] = f;
        continue;
      }
      case kEndrep:
      case kEndloop: {
        Frame& f = loops[loopDepth - 1];
        if (--f.remaining > 0) {
          if (ins.opcode == kEndloop) loopCounter_ = f.counter += f.step;
          pc = f.start;
        } else {
          loopCounter_ = f.outerCounter;
          --loopDepth;
        }
        continue;
      }
      case kCallnz:
        if (!u.booleans[ins.src[1].slot]) continue;
        [[fallthrough]];
      case kCall:
        if (callDepth == kMaxDepth) return;
        calls[callDepth++] = pc;
        pc = ins.target;
        continue;
      case kRet:
        if (callDepth == 0) return;  // the main program's end
        pc = calls[--callDepth];
        continue;
      case kLabelOp:
        if (callDepth == 0) return;  // subroutines follow the main program
        continue;
      default:
        break;
    }
    if (fusedPair_[pc] && matrixPair(pc, n)) {
      ++pc;
      continue;
    }
    const bool pair = pc + 1 < code.size() && code[pc + 1].coissue;
    // Straight into the destination register, then scaled and clamped where it lies: the
    // arithmetic that allows it, and a texture read at unprojected coordinates into a whole
    // register (the texture unit reads its sources before it writes the result).
    const Destination& d = ins.dst;
    uint32_t direct = pair ? 0 : directMasks_[pc];
    if (direct) {
      compute(ins, n, reinterpret_cast<float(*)[kLanes]>(lane(d.slot, 0)));
    } else if (!pair && ins.opcode == kTex && textures && !(ins.control & kTexldProject) &&
               d.file == File::Lane && d.mask == 0xF) {
      direct =
          textures->texture(ins, *this, n, reinterpret_cast<float(*)[kLanes]>(lane(d.slot, 0)));
      if (!direct) continue;
    }
    if (direct) {
      finish(ins, direct, direct, n, nullptr);
      continue;
    }
    uint32_t produced = ins.opcode == kTex || ins.opcode == kTexcoord || ins.opcode == kTexkill
                            ? (textures ? textures->texture(ins, *this, n, results_[0]) : 0)
                            : compute(ins, n, results_[0]);
    if (!pair) {
      write(ins, produced, n, results_[0]);
      continue;
    }
    // A co-issued pair reads its sources before either writes.
    const Instruction& second = code[++pc];
    const uint32_t secondProduced = compute(second, n, results_[1]);
    write(ins, produced, n, results_[0]);
    write(second, secondProduced, n, results_[1]);
  }
}

}  // namespace d3d9::shader
