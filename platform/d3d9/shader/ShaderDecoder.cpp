/*
 * Decodes a Direct3D 9 shader token stream into a Program in one forward pass, or reports why and
 * where it stopped. A Decoder reads the version token in header(), then run() walks the stream. It
 * skips comment blocks and hands each other token to instruction(), which parses a declaration, a
 * definition, or a destination and its sources, then checks the whole instruction in semantics().
 * Only after the end token does flowControl() pair the block instructions and resolve calls. All
 * steps share the cursor pos_, the Program being built and the error text, and fail() reports that
 * text with pos_ as the offending token.
 */
#include "platform/d3d9/shader/ShaderProgram.h"

#include <cstdio>
#include <cstring>

namespace d3d9::shader {
namespace {

// Cap on stored instructions, checked before each instruction is parsed; comments are not stored
// and do not count, but declarations and definitions do, since they stay in the code as nops.
constexpr size_t kMaxInstructions = 65536;

// Both numbers are always passed, so a format may use zero, one or two %u; text longer than the
// 159 characters the buffer holds is cut off by snprintf.
std::string format(const char* fmt, uint32_t a = 0, uint32_t b = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// Used once per stream: construct over the tokens, call run() once, and the program is moved out
// of it.
class Decoder {
 public:
  Decoder(const uint32_t* tokens, size_t count) : t_(tokens), count_(count) {}

  DecodeResult run() {
    DecodeResult r;
    if (!header()) return fail();
    while (true) {
      if (pos_ >= count_) {
        error_ = "the token stream ends without an end token";
        return fail();
      }
      const uint32_t token = t_[pos_];
      if (token == kEndToken) break;
      if ((token & kOpcodeMask) == kComment) {
        const size_t length = (token >> 16) & 0x7FFF;
        // The comment token plus its length words must fit: with count_ 10 and pos_ 7, length 2
        // passes and moves pos_ to 10 (then the missing end token is reported), while length 3
        // fails here.
        if (length >= count_ - pos_) {
          error_ = "a comment runs past the end of the stream";
          return fail();
        }
        pos_ += 1 + length;
        continue;
      }
      // Up to kMaxInstructions instructions are accepted; the check precedes parsing, so the next
      // one fails.
      if (p_.code.size() >= kMaxInstructions) {
        error_ = "too many instructions";
        return fail();
      }
      if (!instruction()) return fail();
    }
    // Flow control is checked only once every instruction is known, because a call may name a
    // label that comes later.
    if (!flowControl()) return fail();
    r.ok = true;
    r.program = std::move(p_);
    return r;
  }

 private:
  // The reported token is pos_ as left by the failing step; the steps that fail on an instruction
  // or parameter token step pos_ back so it names that token.
  DecodeResult fail() {
    DecodeResult r;
    r.error = error_;
    r.token = pos_;
    return r;
  }

  // The high half of the version token picks vertex or pixel; the low half is the version with the
  // major number in its high byte and the minor in its low byte, so 0x104 prints as 1.4.
  bool header() {
    if (count_ == 0) {
      error_ = "the stream is empty";
      return false;
    }
    const uint32_t high = t_[0] >> 16;
    if (high != kVertexVersionHigh && high != kPixelVersionHigh) {
      error_ = "the first token is not a version token";
      return false;
    }
    p_.kind = high == kVertexVersionHigh ? Kind::Vertex : Kind::Pixel;
    p_.version = t_[0] & 0xFFFF;
    if (!versionSupported(p_.kind, p_.version)) {
      error_ = format("shader model %u.%u is not supported", p_.version >> 8, p_.version & 255);
      return false;
    }
    pos_ = 1;
    return true;
  }

  // Reads the next parameter token; a token without the parameter marker bit is refused and pos_
  // stepped back onto it.
  bool take(uint32_t& token) {
    if (pos_ >= count_) {
      error_ = "an instruction runs past the end of the stream";
      return false;
    }
    token = t_[pos_++];
    if (!(token & kParamBit)) {
      error_ = "a parameter token lacks its marker bit";
      --pos_;
      return false;
    }
    return true;
  }

  // Lane slots are numbered in the order registers are first met; the key packs the register type
  // above bit 11 with its number, so a register seen again gets its old slot.
  uint16_t slotFor(uint32_t type, uint32_t number) {
    const int32_t s = p_.slotOf(type, number);
    if (s >= 0) return uint16_t(s);
    p_.slots.emplace_back(type << 11 | number, uint16_t(p_.laneSlots));
    return uint16_t(p_.laneSlots++);
  }

  bool pixel14() const { return p_.kind == Kind::Pixel && p_.version == 0x104; }
  bool pixel1x() const { return p_.pixel1x(); }
  bool vertex() const { return p_.kind == Kind::Vertex; }

  // Reading an input registers where its values come from.
  void bindInput(uint32_t type, uint32_t number, uint16_t slot) {
    // A register already bound, by a declaration or an earlier read, keeps its binding.
    for (const auto& in : p_.inputs) {
      if (in.type == type && in.number == number) return;
    }
    // Registers read without a declaration are bound as colour inputs (v#) or texture coordinates,
    // with the register number as usage index and all four components.
    const uint8_t usage = type == kInput ? kUsageColor : kUsageTexcoord;
    p_.inputs.push_back({slot, uint8_t(type), uint8_t(number), usage, uint8_t(number), 0xF});
  }

  // Uniform and control registers use their number directly as the slot and take no lane slot;
  // only lane registers go through slotFor.
  bool laneRegister(uint32_t type, uint32_t number, File& file, uint16_t& slot, bool write) {
    switch (type) {
      case kConst:
        file = File::Const;
        slot = uint16_t(number);
        // Only reads raise constantsRead, to the highest constant number plus one: reading c7
        // makes it at least 8.
        if (!write && number + 1 > p_.constantsRead) p_.constantsRead = number + 1;
        return true;
      case kConstInt:
        file = File::Int;
        slot = uint16_t(number);
        return true;
      case kConstBool:
        file = File::Bool;
        slot = uint16_t(number);
        return true;
      case kLoop:
        file = File::Loop;
        slot = 0;
        return true;
      case kSampler:
        file = File::Sampler;
        slot = uint16_t(number);
        return true;
      case kLabel:
        file = File::Label;
        slot = uint16_t(number);
        return true;
      default:
        break;
    }
    file = File::Lane;
    slot = slotFor(type, number);
    // Writes take a slot but never bind an input.
    if (write) return true;
    if (p_.kind == Kind::Pixel &&
        (type == kInput || (type == kTexture && !pixel1x()) || (type == kTexture && pixel14()))) {
      bindInput(type, number, slot);
    }
    // A vertex input must be declared before it is read; the match is on the number alone.
    if (vertex() && type == kInput) {
      for (const auto& in : p_.inputs) {
        if (in.number == number) return true;
      }
      error_ = format("input v%u is read without a declaration", number);
      return false;
    }
    return true;
  }

  bool destination(Instruction& ins, bool declaration) {
    uint32_t token;
    if (!take(token)) return false;
    const uint32_t type = regType(token), number = regNumber(token);
    // Declarations and definitions name registers the shader only reads.
    const uint32_t limit = registerLimit(p_.kind, p_.version, type, !declaration);
    if (number >= limit) {
      error_ = format("destination register type %u number %u is out of range", type, number);
      return false;
    }
    if (token & kRelativeBit) {
      error_ = "relative addressing of a destination";
      return false;
    }
    Destination& d = ins.dst;
    d.type = uint8_t(type);
    d.number = uint16_t(number);
    d.mask = uint8_t((token >> kWriteMaskShift) & 0xF);
    if (d.mask == 0) {
      error_ = "an empty write mask";
      return false;
    }
    const uint32_t mods = (token >> kResultModShift) & 0xF;
    if (mods & ~(kResultSaturate | kResultPartial | kResultCentroid)) {
      error_ = "an unknown result modifier";
      return false;
    }
    d.saturate = mods & kResultSaturate;
    const uint32_t shift = (token >> kResultShiftShift) & 0xF;
    if (shift && !pixel1x()) {
      error_ = "a result shift outside pixel shaders 1.x";
      return false;
    }
    // The shift field holds 0 to 3 for left shifts and 13 to 15 for right shifts; 4 to 12 are
    // refused.
    if (shift > 3 && shift < 13) {
      error_ = "an unknown result shift";
      return false;
    }
    // The right shifts become negative: 15 gives -1 and 13 gives -3.
    d.shift = int8_t(shift < 8 ? int(shift) : int(shift) - 16);
    // Declarations and definitions stop before a lane slot is taken; declaration() takes its own.
    if (declaration) return true;
    File f;
    if (!laneRegister(type, number, f, d.slot, true)) return false;
    d.file = f;
    return true;
  }

  // Negation is allowed everywhere; the other modifiers only in pixel shaders 1.x, those up to
  // kModComp in every 1.x version (this relies on their order), the x2 forms only in 1.4, and the
  // divisions only for 1.4's texld and texcrd.
  bool modifierAllowed(uint32_t mod, uint16_t opcode) const {
    if (mod == kModNone || mod == kModNeg) return true;
    if (!pixel1x()) return false;
    if (mod <= kModComp) return true;
    if (mod == kModX2 || mod == kModX2Neg) return pixel14();
    if (mod == kModDz || mod == kModDw) return pixel14() && (opcode == kTex || opcode == kTexcoord);
    return false;
  }

  bool source(Instruction& ins, Operand& o) {
    uint32_t token;
    if (!take(token)) return false;
    const uint32_t type = regType(token), number = regNumber(token);
    if (number >= registerLimit(p_.kind, p_.version, type, false)) {
      error_ = format("source register type %u number %u is out of range", type, number);
      return false;
    }
    o.type = uint8_t(type);
    o.number = uint16_t(number);
    o.modifier = uint8_t((token >> kSourceModShift) & 0xF);
    if (!modifierAllowed(o.modifier, ins.opcode)) {
      error_ = format("source modifier %u is not allowed here", o.modifier);
      return false;
    }
    const uint32_t swizzle = (token >> kSwizzleShift) & 0xFF;
    // Two bits per component: component c selects from bits 2c and 2c+1 of the swizzle field.
    for (int c = 0; c < 4; ++c) o.swizzle[c] = uint8_t((swizzle >> (2 * c)) & 3);
    // The register is bound before the relative check, so c[a0.x + 5] still counts c5 as read.
    if (!laneRegister(type, number, o.file, o.slot, false)) return false;
    if (!(token & kRelativeBit)) return true;
    if (type != kConst || !vertex()) {
      error_ = "relative addressing is only allowed for vertex shader constants";
      return false;
    }
    // With relative addressing any constant may be reached, which makes UniformTables::gather copy
    // the whole host table.
    p_.relativeConstants = true;
    if (p_.version < 0x200) {
      // Version 1.1 always indexes with a0.x and has no address token.
      o.relative = Relative::Address;
      o.relativeSlot = slotFor(kAddr, 0);
      o.relativeComponent = 0;
      return true;
    }
    uint32_t address;
    // From 2.0 on, the index register follows as its own token; its component is the first
    // selector of that token's swizzle field.
    if (!take(address)) return false;
    const uint32_t at = regType(address);
    if ((at != kAddr && at != kLoop) || regNumber(address) != 0) {
      error_ = "relative addressing through a register other than a0 or aL";
      return false;
    }
    o.relative = at == kAddr ? Relative::Address : Relative::Loop;
    // aL has no lane slot, so its relative slot is left 0.
    o.relativeSlot = at == kAddr ? slotFor(kAddr, 0) : 0;
    o.relativeComponent = uint8_t((address >> kSwizzleShift) & 3);
    return true;
  }

  bool declaration(Instruction& ins) {
    uint32_t usage;
    // The usage token comes before the register token.
    if (!take(usage)) return false;
    if (!destination(ins, true)) return false;
    const uint32_t type = ins.dst.type, number = ins.dst.number;
    if (type == kSampler) {
      // Bits 27 to 30 of the usage token give the sampler's texture type; samplers take no input
      // binding.
      const uint32_t texture = (usage >> 27) & 0xF;
      if (texture != kSampler2D) {
        error_ = "only two-dimensional samplers are supported";
        return false;
      }
      return true;
    }
    const bool input = type == kInput || (p_.kind == Kind::Pixel && type == kTexture);
    if (!input) {
      error_ = "a declaration of a register that is not an input";
      return false;
    }
    // The slot is taken before the duplicate check, so a refused duplicate has already claimed
    // one.
    const uint16_t slot = slotFor(type, number);
    for (const auto& in : p_.inputs) {
      if (in.type == type && in.number == number) {
        error_ = format("input register %u is declared twice", number);
        return false;
      }
    }
    InputBinding b{slot, uint8_t(type), uint8_t(number), 0, 0, ins.dst.mask};
    if (vertex()) {
      // Vertex usage is the low five bits of the usage token and its index bits 16 to 19; pixel
      // inputs take theirs from the register type and number.
      b.usage = uint8_t(usage & 0x1F);
      b.usageIndex = uint8_t((usage >> 16) & 0xF);
      if (b.usage >= kUsageCount) {
        error_ = format("unknown declaration usage %u", b.usage);
        return false;
      }
    } else {
      b.usage = type == kInput ? kUsageColor : kUsageTexcoord;
      b.usageIndex = uint8_t(number);
    }
    p_.inputs.push_back(b);
    ins.opcode = kNop;  // nothing left to do when running
    return true;
  }

  bool definition(Instruction& ins, uint32_t opcode) {
    if (!destination(ins, true)) return false;
    const uint32_t want = opcode == kDef ? kConst : opcode == kDefi ? kConstInt : kConstBool;
    if (ins.dst.type != want) {
      error_ = "a definition of the wrong register type";
      return false;
    }
    const size_t values = opcode == kDefb ? 1 : 4;
    // A definition needs four more words (one for defb) before the stream's end.
    if (values > count_ - pos_) {
      error_ = "a definition runs past the end of the stream";
      return false;
    }
    const uint32_t* v = t_ + pos_;
    pos_ += values;
    if (opcode == kDef) {
      ConstantDef d{ins.dst.number, {}};
      // The words are copied bit for bit, so def's floats keep their exact encoding; defb takes
      // any nonzero word as true.
      std::memcpy(d.value, v, sizeof d.value);
      p_.constants.push_back(d);
    } else if (opcode == kDefi) {
      IntegerDef d{ins.dst.number, {}};
      std::memcpy(d.value, v, sizeof d.value);
      p_.integers.push_back(d);
    } else {
      p_.booleans.emplace_back(ins.dst.number, v[0] != 0);
    }
    // The values are applied later by UniformTables::gather, not by running the instruction.
    ins.opcode = kNop;
    return true;
  }

  bool instruction() {
    const size_t start = pos_;
    const uint32_t token = t_[pos_++];
    const uint32_t opcode = token & kOpcodeMask;
    // The parameter marker and bits 28 and 29 must all be clear on an opcode token.
    if (token & (kParamBit | 1u << 28 | 1u << 29)) {
      error_ = "an instruction token with reserved or predication bits";
      --pos_;
      return false;
    }
    const OpcodeInfo* info = opcodeInfo(p_.kind, p_.version, opcode);
    if (!info) {
      error_ = format("opcode %u is not part of this shader model", opcode);
      --pos_;
      return false;
    }
    Instruction ins;
    ins.opcode = uint16_t(opcode);
    ins.control = uint8_t((token >> kControlShift) & 0xFF);
    ins.coissue = token & kCoissueBit;
    // A co-issued instruction pairs with the one before it, so it cannot be the first.
    if (ins.coissue && (!pixel1x() || p_.code.empty())) {
      error_ = "co-issue outside pixel shaders 1.x";
      --pos_;
      return false;
    }
    // Only texld from 2.0 on may carry controls, and then 1 or 2 but not 3; every other
    // instruction must have 0.
    const uint32_t allowedControl = opcode == kTex && p_.version >= 0x200 ? 3 : 0;
    if (ins.control > allowedControl || (ins.control & allowedControl) == 3) {
      error_ = "unknown instruction controls";
      --pos_;
      return false;
    }
    bool ok;
    if (opcode == kDcl) {
      ok = declaration(ins);
    } else if (opcode == kDef || opcode == kDefi || opcode == kDefb) {
      ok = definition(ins, opcode);
    } else {
      // texkill's destination is parsed like a declaration's, without a slot; semantics() decides
      // what it reads.
      ok = !info->dst || destination(ins, opcode == kTexkill);
      ins.sourceCount = info->src;
      for (uint32_t i = 0; ok && i < info->src; ++i) ok = source(ins, ins.src[i]);
      if (ok) ok = semantics(ins);
    }
    if (!ok) return false;
    const uint32_t length = (token >> kLengthShift) & 0xF;
    // The parameter tokens consumed after the opcode: a four-operand mad uses 4 and a def 5.
    const size_t used = pos_ - start - 1;
    // Versions 2.0 and later carry the length; 1.x streams may leave it zero.
    if (length != used && (p_.version >= 0x200 || length != 0)) {
      error_ = format("instruction length %u where its parameters take %u", length, uint32_t(used));
      // On a length mismatch the reported token is the instruction's own.
      pos_ = start;
      return false;
    }
    p_.code.push_back(ins);
    return true;
  }

  // Flow-control operands name the register files their instructions read.
  bool flowOperands(const Instruction& ins) {
    // block and call instructions must take their operands from the register files they use; every
    // other instruction may name a sampler only as texld's second source.
    auto is = [&](int i, uint8_t type) { return ins.src[i].type == type; };
    bool ok = true;
    switch (ins.opcode) {
      case kIf:
        ok = is(0, kConstBool);
        break;
      case kRep:
        ok = is(0, kConstInt);
        break;
      case kLoopOp:
        ok = is(0, kLoop) && is(1, kConstInt);
        break;
      case kCall:
      case kLabelOp:
        ok = is(0, kLabel);
        break;
      case kCallnz:
        ok = is(0, kLabel) && is(1, kConstBool);
        break;
      default:
        // Elsewhere those registers have no values to read.
        for (uint32_t i = 0; i < ins.sourceCount; ++i) {
          ok &= !is(int(i), kConstBool) && !is(int(i), kConstInt) && !is(int(i), kLabel) &&
                !is(int(i), kLoop) && ((ins.opcode == kTex && i == 1) || !is(int(i), kSampler));
        }
        break;
    }
    if (!ok) error_ = "an operand of the wrong register type";
    return ok;
  }

  // Checks that depend on the instruction as a whole.
  bool semantics(Instruction& ins) {
    if (!flowOperands(ins)) return false;
    for (uint32_t i = 0; i < ins.sourceCount; ++i) {
      // Modifiers apply only to operands that are lane or constant values.
      if (ins.src[i].modifier != kModNone && ins.src[i].file != File::Lane &&
          ins.src[i].file != File::Const) {
        error_ = "a modifier on an operand that is not a value";
        return false;
      }
    }
    switch (ins.opcode) {
      case kM4x4:
      case kM4x3:
      case kM3x4:
      case kM3x3:
      case kM3x2: {
        // The matrix is the named register and those after it.
        const Operand& m = ins.src[1];
        const uint32_t rows = matrixRows(ins.opcode);
        if (m.number + rows > registerLimit(p_.kind, p_.version, m.type, false)) {
          error_ = "a matrix runs past the last register";
          return false;
        }
        // Its rows are read too: lane registers are bound and constants counted (the stages
        // copy the constants a program reads).
        for (uint32_t k = 1; k < rows && (m.file == File::Lane || m.file == File::Const); ++k) {
          File f;
          uint16_t slot;
          if (!laneRegister(m.type, m.number + k, f, slot, false)) return false;
        }
        return true;
      }
      case kTex:
        if (p_.version >= 0x200) {
          if (ins.src[1].file != File::Sampler) {
            error_ = "texld samples through a register that is not a sampler";
            return false;
          }
          // From 2.0 on, the sampler register names the sampler; in 1.x the destination's number
          // does, and 1.1 to 1.3 also read that coordinate set.
          p_.samplersUsed |= uint16_t(1u << ins.src[1].number);
        } else {
          p_.samplersUsed |= uint16_t(1u << ins.dst.number);
          if (!pixel14()) p_.coordinatesRead |= uint8_t(1u << ins.dst.number);
        }
        return true;
      case kTexcoord:
        if (!pixel14()) p_.coordinatesRead |= uint8_t(1u << ins.dst.number);
        return true;
      case kTexkill:
        // Versions 1.1 to 1.3 test the coordinate set; later ones the register, which is
        // read, not written.
        if (p_.version < 0x104) {
          p_.coordinatesRead |= uint8_t(1u << ins.dst.number);
        } else {
          File f;
          // From 1.4 on the register is bound as a read and the destination marked File::None, so
          // the instruction writes nothing.
          if (!laneRegister(ins.dst.type, ins.dst.number, f, ins.dst.slot, false)) return false;
          ins.dst.file = File::None;
        }
        return true;
      case kMov:
        if (ins.dst.type == kAddr && vertex() && p_.version >= 0x200) {
          error_ = "the address register is written by mova in version 2.0";
          return false;
        }
        return true;
      case kMova:
        if (ins.dst.type != kAddr) {
          error_ = "mova writes the address register only";
          return false;
        }
        return true;
      default:
        // In vertex shaders only mov or mova may write the address register.
        if (vertex() && ins.dst.file == File::Lane && ins.dst.type == kAddr) {
          error_ = "the address register is written only by mov or mova";
          return false;
        }
        return true;
    }
  }

  // Matches if/else/endif, rep/endrep, loop/endloop and resolves calls to their labels.
  bool flowControl() {
    // Indices of open if/else, rep and loop instructions; an else replaces its if on top.
    std::vector<uint32_t> open;
    std::vector<std::pair<uint32_t, uint32_t>> labels;
    for (uint32_t i = 0; i < p_.code.size(); ++i) {
      Instruction& ins = p_.code[i];
      switch (ins.opcode) {
        case kIf:
        case kRep:
        case kLoopOp:
          open.push_back(i);
          break;
        case kElse:
          if (open.empty() || p_.code[open.back()].opcode != kIf) return flowError();
          // The if points at its else, the else (or if) at the closing instruction, and that
          // instruction back at the head it closed.
          p_.code[open.back()].target = i;
          open.back() = i;
          break;
        case kEndif:
        case kEndrep:
        case kEndloop: {
          const uint16_t want = ins.opcode == kEndif ? kIf : ins.opcode == kEndrep ? kRep : kLoopOp;
          if (open.empty()) return flowError();
          Instruction& head = p_.code[open.back()];
          if (head.opcode != want && !(want == kIf && head.opcode == kElse)) return flowError();
          head.target = i;
          ins.target = open.back();
          open.pop_back();
          break;
        }
        case kLabelOp:
          labels.emplace_back(ins.src[0].number, i);
          break;
        default:
          break;
      }
    }
    if (!open.empty()) return flowError();
    for (Instruction& ins : p_.code) {
      if (ins.opcode != kCall && ins.opcode != kCallnz) continue;
      bool found = false;
      // Every label is searched, so when a label number appears twice the later one wins.
      for (const auto& [label, at] : labels) {
        if (label == ins.src[0].number) {
          ins.target = at;
          found = true;
        }
      }
      if (!found) {
        error_ = format("a call to the missing label l%u", ins.src[0].number);
        return false;
      }
    }
    return true;
  }

  bool flowError() {
    error_ = "unbalanced flow control";
    return false;
  }

  // The tokens are not owned and must outlive run().
  const uint32_t* t_;
  size_t count_;
  size_t pos_ = 0;
  Program p_;
  std::string error_;
};

}  // namespace

// A new Decoder each call; the stream is decoded exactly as run() describes.
DecodeResult decodeShader(const uint32_t* tokens, size_t count) {
  return Decoder(tokens, count).run();
}

}  // namespace d3d9::shader
