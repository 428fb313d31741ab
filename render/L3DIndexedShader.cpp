// Rewrites the token stream of a vertex shader 1.1 so that chosen constant registers are read
// relative to a0.x, which the program sets first from a spare input declared as the bone
// indices. Shader 1.1 streams carry no instruction lengths, so every instruction the model has
// is listed with its parameter count; anything else is refused.

#include "render/L3DIndexedShader.h"

#include <bit>

namespace {

constexpr uint32_t kVersion11 = 0xFFFE0101u;
constexpr uint32_t kEnd = 0x0000FFFFu;
constexpr uint32_t kComment = 0xFFFEu;
constexpr uint32_t kParam = 0x80000000u;
constexpr uint32_t kRelative = 1u << 13;

constexpr uint32_t kOpMov = 1, kOpMul = 5, kOpDcl = 31, kOpDef = 81;

constexpr uint32_t kTypeTemp = 0, kTypeInput = 1, kTypeConst = 2, kTypeAddr = 3;
constexpr uint32_t kUsageBlendIndices = 2;
constexpr uint32_t kTemps = 12, kInputs = 16;

uint32_t regType(uint32_t token) { return ((token >> 28) & 7) | ((token >> 8) & 0x18); }
uint32_t regNumber(uint32_t token) { return token & 0x7FF; }

// Sources of an instruction of vertex shaders 1.1 (every one but nop writes a destination);
// -1 for an opcode the model does not have.
int sourceCount(uint32_t opcode) {
  switch (opcode) {
    case 1:   // mov
    case 6:   // rcp
    case 7:   // rsq
    case 14:  // exp
    case 15:  // log
    case 16:  // lit
    case 19:  // frc
    case 78:  // expp
    case 79:  // logp
      return 1;
    case 2:   // add
    case 3:   // sub
    case 5:   // mul
    case 8:   // dp3
    case 9:   // dp4
    case 10:  // min
    case 11:  // max
    case 12:  // slt
    case 13:  // sge
    case 17:  // dst
    case 20:  // m4x4
    case 21:  // m4x3
    case 22:  // m3x4
    case 23:  // m3x3
    case 24:  // m3x2
      return 2;
    case 4:  // mad
      return 3;
    default:
      return -1;
  }
}

// Rows a matrix macro reads from its second source.
uint32_t matrixRows(uint32_t opcode) {
  switch (opcode) {
    case 20:
    case 22:
      return 4;
    case 21:
    case 23:
      return 3;
    case 24:
      return 2;
    default:
      return 1;
  }
}

uint32_t destToken(uint32_t type, uint32_t number, uint32_t mask) {
  return kParam | (type & 7) << 28 | (type & 0x18) << 8 | mask << 16 | number;
}

uint32_t sourceToken(uint32_t type, uint32_t number, uint32_t swizzle) {
  return kParam | (type & 7) << 28 | (type & 0x18) << 8 | swizzle << 16 | number;
}

bool inMask(uint32_t mask, uint32_t number) { return number < 32 && (mask >> number & 1) != 0; }

}  // namespace

namespace {

// What the first walk over a stream finds.
struct Scan {
  size_t firstInstruction = 0;
  uint32_t temps = 0;
  uint32_t inputs = 0;
  uint32_t constantsRead = 0;  // c0-c31, a matrix's rows included
  uint32_t defined = 0;        // c0-c31 defined by the program
  uint32_t definedTop = 0;     // one past the highest register defined
  bool blendIndices = false;
  // Writes a0 or reads relative to it.
  bool address = false;
  std::vector<std::pair<uint32_t, uint32_t>> matrixReads;  // first register, rows
};

bool scan(const uint32_t* tokens, size_t count, Scan& out) {
  if (count < 2 || tokens[0] != kVersion11) return false;
  size_t pos = 1;
  while (pos < count) {
    const uint32_t token = tokens[pos];
    if (token == kEnd) return out.firstInstruction != 0;
    if ((token & 0xFFFF) == kComment) {
      pos += 1 + ((token >> 16) & 0x7FFF);
      continue;
    }
    if ((token & kParam) != 0) return false;
    const uint32_t opcode = token & 0xFFFF;
    if (opcode == kOpDcl) {
      if (pos + 2 >= count) return false;
      const uint32_t usage = tokens[pos + 1], dest = tokens[pos + 2];
      if (regType(dest) != kTypeInput || regNumber(dest) >= kInputs) return false;
      if ((usage & 0x1F) == kUsageBlendIndices) out.blendIndices = true;
      out.inputs |= 1u << regNumber(dest);
      pos += 3;
      continue;
    }
    if (opcode == kOpDef) {
      if (pos + 5 >= count) return false;
      const uint32_t number = regNumber(tokens[pos + 1]);
      if (number < 32) out.defined |= 1u << number;
      if (number + 1 > out.definedTop) out.definedTop = number + 1;
      pos += 6;
      continue;
    }
    if (opcode == 0) {  // nop
      if (out.firstInstruction == 0) out.firstInstruction = pos;
      ++pos;
      continue;
    }
    const int sources = sourceCount(opcode);
    if (sources < 0 || pos + 1 + size_t(sources) >= count) return false;
    if (out.firstInstruction == 0) out.firstInstruction = pos;
    for (int p = 0; p <= sources; ++p) {
      const uint32_t param = tokens[pos + 1 + p];
      if ((param & kParam) == 0) return false;
      const uint32_t type = regType(param), number = regNumber(param);
      if (type == kTypeAddr || (param & kRelative) != 0) out.address = true;
      if (type == kTypeTemp) {
        if (number >= kTemps) return false;
        out.temps |= 1u << number;
      }
      if (p >= 1 && type == kTypeConst) {
        const uint32_t rows = p == 2 ? matrixRows(opcode) : 1;
        for (uint32_t r = 0; r < rows; ++r) {
          if (number + r < 32) out.constantsRead |= 1u << (number + r);
        }
        if (rows > 1) out.matrixReads.emplace_back(number, rows);
      }
    }
    pos += 2 + size_t(sources);
  }
  return false;
}

}  // namespace

bool l3dConstantsRead(const uint32_t* tokens, size_t count, uint32_t& mask) {
  Scan found;
  if (!scan(tokens, count, found)) return false;
  mask = found.constantsRead;
  return true;
}

bool l3dIndexConstants(const uint32_t* tokens, size_t count, const L3DIndexedShaderLayout& layout,
                       std::vector<uint32_t>& out) {
  out.clear();
  if (layout.instanceMask == 0 || layout.stride != uint32_t(std::popcount(layout.instanceMask)) ||
      layout.scaleRegister < 32 - uint32_t(std::countl_zero(layout.instanceMask)) ||
      layout.blockBase <= layout.scaleRegister) {
    return false;
  }
  Scan found;
  // The program's own definitions win over the registers the layout writes.
  if (!scan(tokens, count, found) || found.blendIndices || found.address ||
      (found.defined & layout.instanceMask) != 0 || found.definedTop > layout.scaleRegister) {
    return false;
  }
  // A matrix reads its rows all from the block or all from the shared registers.
  for (const auto& [first, rows] : found.matrixReads) {
    for (uint32_t r = 1; r < rows; ++r) {
      if (inMask(layout.instanceMask, first + r) != inMask(layout.instanceMask, first))
        return false;
    }
  }
  const size_t firstInstruction = found.firstInstruction;
  uint32_t temp = kTemps, input = kInputs;
  for (uint32_t r = kTemps; r-- > 0;) {
    if ((found.temps >> r & 1) == 0) {
      temp = r;
      break;
    }
  }
  for (uint32_t v = kInputs; v-- > 0;) {
    if ((found.inputs >> v & 1) == 0) {
      input = v;
      break;
    }
  }
  if (temp == kTemps || input == kInputs) return false;

  // Second walk: copy, with the prologue before the first instruction and the mask's reads
  // turned into reads of the block.
  out.reserve(count + 12);
  out.insert(out.end(), tokens, tokens + firstInstruction);
  // dcl_blendindices v<input>; the first index byte is the packed colour's blue: z.
  out.push_back(kOpDcl);
  out.push_back(kParam | kUsageBlendIndices);
  out.push_back(destToken(kTypeInput, input, 0xF));
  // mul r<temp>.x, v<input>.z, c<scale>.x
  out.push_back(kOpMul);
  out.push_back(destToken(kTypeTemp, temp, 0x1));
  out.push_back(sourceToken(kTypeInput, input, 0xAA));
  out.push_back(sourceToken(kTypeConst, layout.scaleRegister, 0x00));
  // mov a0.x, r<temp>.x (rounds down)
  out.push_back(kOpMov);
  out.push_back(destToken(kTypeAddr, 0, 0x1));
  out.push_back(sourceToken(kTypeTemp, temp, 0x00));
  size_t pos = firstInstruction;
  while (pos < count) {
    const uint32_t token = tokens[pos];
    if (token == kEnd) break;
    if ((token & 0xFFFF) == kComment) {
      const size_t length = 1 + ((token >> 16) & 0x7FFF);
      out.insert(out.end(), tokens + pos, tokens + pos + length);
      pos += length;
      continue;
    }
    const uint32_t opcode = token & 0xFFFF;
    size_t length = 1;
    if (opcode == kOpDcl) {
      length = 3;
    } else if (opcode == kOpDef) {
      length = 6;
    } else if (opcode != 0) {
      length = 2 + size_t(sourceCount(opcode));
    }
    out.push_back(token);
    for (size_t p = 1; p < length; ++p) {
      uint32_t param = tokens[pos + p];
      const bool source = p >= 2 && opcode != kOpDcl && opcode != kOpDef;
      if (source && regType(param) == kTypeConst && inMask(layout.instanceMask, regNumber(param))) {
        const uint32_t number = regNumber(param);
        const uint32_t slot = uint32_t(std::popcount(layout.instanceMask & ((1u << number) - 1)));
        param = (param & ~0x7FFu) | kRelative | (layout.blockBase + slot);
      }
      out.push_back(param);
    }
    pos += length;
  }
  out.push_back(kEnd);
  return true;
}
