/*
 * Turns a decoded shader program into GLSL source text, one Translator per call. code() walks the
 * instruction list with block(): the main program runs up to the first label, and each label's
 * instructions up to the next label become a void function. code() also fills functions_ with
 * helper functions and subroutines, so vertex() and pixel() call it before they append functions_.
 * Each instruction becomes a scoped block that computes `res0` from source expressions s0..s2 and
 * then writes the masked components. A co-issued pair computes both results before either write.
 * vertexGlsl calls findFog before vertex() so the fog varying is known.
 */
#include "platform/d3d9gl/GlslShader.h"

#include <cstdio>
#include <set>

namespace d3d9::gl {

using namespace shader;

// The pixel source reads these members through an instance `i` but does not declare that block, so
// the block with exactly these members has to be declared around it.
const char* const kVaryings = "vec4 vD0; vec4 vD1; vec4 vT[8]; float vFog;";

namespace {

// Formats a float as a GLSL float literal; "%.9g" gives enough digits to read back the same float.
// Infinity and NaN have no literal, so they become divisions. A whole number gets ".0" so GLSL
// types it float: 2.0f prints "2" and becomes "2.0", while "1e+10" already has an 'e' and is kept.
std::string num(float f) {
  char b[48];
  std::snprintf(b, sizeof b, "%.9g", double(f));
  std::string s = b;
  if (s == "inf") return "(1.0/0.0)";
  if (s == "-inf") return "(-1.0/0.0)";
  if (s == "nan" || s == "-nan") return "(0.0/0.0)";
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string str(uint32_t n) { return std::to_string(n); }

const char kComponents[] = "xyzw";

// Bit k selects component k: mask 0xB gives "xyw", and mask 0 gives "", which write() treats as
// writing nothing.
std::string maskText(uint32_t mask) {
  std::string m;
  for (int k = 0; k < 4; ++k) {
    if (mask >> k & 1) m += kComponents[k];
  }
  return m;
}

// Holds a reference to the program, so the Program must outlive it. loops_ and labels_ are filled
// while block() emits code.
class Translator {
 public:
  explicit Translator(const Program& p) : p_(p), pixel_(p.kind == Kind::Pixel) {}

  // Inputs are declared at attribute location equal to their register number. Colours are clamped
  // to 0..1 on the way out, and fog is 1.0 unless the program writes the fog register.
  std::string vertex() {
    std::string body = code();
    std::string s = "#version 330 core\n";
    s += "uniform vec4 vc[" + str(kVertexConstants) + "];\n";
    s += "uniform vec4 halfPixel;\n";  // xy: one pixel of the viewport in clip units
    for (const InputBinding& in : p_.inputs) {
      s += "layout(location = " + str(in.number) + ") in vec4 v" + str(in.number) + ";\n";
    }
    s += std::string("out Varyings { ") + kVaryings + " } o;\n";
    s += declarations();
    s += "vec4 oPos = vec4(0.0), oFog = vec4(1.0), oPts = vec4(0.0);\n";
    s += "vec4 oD0 = vec4(0.0), oD1 = vec4(0.0);\n";
    s += "vec4 oT[8] = vec4[8](vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), "
         "vec4(0.0), vec4(0.0), vec4(0.0));\n";
    s += functions_;
    s += "void run() {\n" + body + "}\n";
    s += "void main() {\n  run();\n";
    s += "  o.vD0 = clamp(oD0, 0.0, 1.0);\n  o.vD1 = clamp(oD1, 0.0, 1.0);\n";
    s += "  for (int k = 0; k < 8; ++k) o.vT[k] = oT[k];\n";
    s += std::string("  o.vFog = ") + (fogWritten_ ? "clamp(oFog.x, 0.0, 1.0)" : "1.0") + ";\n";
    // Direct3D's clip depth runs from 0 to w, its pixel centres lie on whole coordinates and
    // its rows go down: the position is moved onto OpenGL's rules here.
    s += "  gl_Position = vec4(oPos.x + oPos.w * halfPixel.x, -oPos.y + oPos.w * halfPixel.y, "
         "2.0 * oPos.z - oPos.w, oPos.w);\n}\n";
    return s;
  }

  // Has no #version line and no main(): it yields the declarations and shade(), for the back end
  // to complete.
  std::string pixel() {
    std::string body = code();
    std::string s = "uniform vec4 pc[" + str(kPixelConstants) + "];\n";
    s += "uniform sampler2D s[8];\n";
    s += declarations();
    s += "vec4 t[8];\nvec4 v[2];\nvec4 oC0 = vec4(0.0);\n";
    s += functions_;
    s += "void run() {\n" + body + "}\n";
    s += "vec4 shade() {\n";
    s += "  v[0] = i.vD0;\n  v[1] = i.vD1;\n";
    // Versions 2.0 and up and 1.4 copy the interpolated coordinates into t[]. Older versions start
    // t[] at zero, because their tex/texcoord instructions read i.vT directly in textureResult().
    s += "  for (int k = 0; k < 8; ++k) t[k] = " +
         std::string(p_.version >= 0x200 || p_.version == 0x104 ? "i.vT[k]" : "vec4(0.0)") + ";\n";
    s += "  r[0] = vec4(0.0);\n  run();\n";
    // Version 1.x leaves its colour in r[0], which is zeroed before run(); version 2.0 and up
    // returns oC0.
    s += std::string("  return ") + (p_.version >= 0x200 ? "oC0" : "r[0]") + ";\n}\n";
    return s;
  }

 private:
  // Vertex programs also get the address register a0 and the loop counter aL. cr/ir/br check the
  // shader's def constants first, in their order, so a def overrides the uniform with the same
  // number.
  std::string declarations() {
    std::string s;
    s += "vec4 r[32];\n";
    if (!pixel_) s += "vec4 a0 = vec4(0.0);\nint aL = 0;\n";
    // Defined constants win over the host's; the integer and boolean ones are the shader's alone.
    s += "vec4 cr(int n) {\n";
    for (const ConstantDef& d : p_.constants) {
      s += "  if (n == " + str(d.number) + ") return vec4(" + num(d.value[0]) + ", " +
           num(d.value[1]) + ", " + num(d.value[2]) + ", " + num(d.value[3]) + ");\n";
    }
    const uint32_t limit = pixel_ ? kPixelConstants : kVertexConstants;
    // A relative index can leave the array, for example c[0] addressed with a0.x = -1; such an
    // index reads zero instead of going out of bounds.
    s += std::string("  vec4 k = (n >= 0 && n < ") + str(limit) + ") ? " + (pixel_ ? "pc" : "vc") +
         "[n] : vec4(0.0);\n";
    // For programs where pixel1x() holds, constants are clamped to [-1, 1].
    s += p_.pixel1x() ? "  return clamp(k, -1.0, 1.0);\n}\n" : "  return k;\n}\n";
    s += "ivec4 ir(int n) {\n";
    for (const IntegerDef& d : p_.integers) {
      s += "  if (n == " + str(d.number) + ") return ivec4(" + std::to_string(d.value[0]) + ", " +
           std::to_string(d.value[1]) + ", " + std::to_string(d.value[2]) + ", " +
           std::to_string(d.value[3]) + ");\n";
    }
    s += "  return ivec4(0);\n}\n";
    s += "bool br(int n) {\n";
    for (const auto& [n, v] : p_.booleans) {
      s += "  if (n == " + str(n) + ") return " + (v ? "true" : "false") + ";\n";
    }
    s += "  return false;\n}\n";
    return s;
  }

  // The register an operand names, as a vec4 expression (before swizzle and modifier); `row`
  // is added to the register number (the rows of a matrix macro).
  std::string reg(const Operand& o, uint32_t row = 0) {
    // The relative index only matters for constant registers; every other register type uses n as
    // it stands.
    const uint32_t n = o.number + row;
    std::string index = str(n);
    if (o.relative == Relative::Address) {
      // The address component is truncated by int(), so a0.x = 2.0 with c[5] reads cr(5 + 2).
      index = str(n) + " + int(a0." + kComponents[o.relativeComponent] + ")";
    } else if (o.relative == Relative::Loop) {
      index = str(n) + " + aL";
    }
    switch (o.type) {
      case kTemp:
        return "r[" + str(n) + "]";
      case kInput:
        return pixel_ ? "v[" + str(n) + "]" : "v" + str(n);
      case kConst:
        return "cr(" + index + ")";
      case kAddr:
        // The same register type is t[n] in a pixel program and a0 in a vertex program.
        return pixel_ ? "t[" + str(n) + "]" : "a0";
      case kRastOut:
        return n == kOutPosition ? "oPos" : n == kOutFog ? "oFog" : "oPts";
      case kAttrOut:
        return n == 0 ? "oD0" : "oD1";
      case kTexCrdOut:
        return "oT[" + str(n) + "]";
      case kColorOut:
        return "oC0";
      case kConstInt:
        return "vec4(ir(" + str(n) + "))";
      case kConstBool:
        return "vec4(br(" + str(n) + ") ? 1.0 : 0.0)";
      case kLoop:
        return "vec4(float(aL))";
      default:
        return "vec4(0.0)";
    }
  }

  std::string source(const Operand& o, uint32_t row = 0) {
    std::string v = reg(o, row);
    const uint8_t* w = o.swizzle;
    // The identity swizzle xyzw is left out. For example, swizzle {3,3,3,3} on r0 gives
    // "(r[0]).wwww".
    if (!(w[0] == 0 && w[1] == 1 && w[2] == 2 && w[3] == 3)) {
      v = "(" + v + ")." + kComponents[w[0]] + kComponents[w[1]] + kComponents[w[2]] +
          kComponents[w[3]];
    }
    // Each modifier wraps the already swizzled expression. kModDz and kModDw divide by that
    // swizzled value's own z or w.
    switch (o.modifier) {
      case kModNeg:
        return "(-" + v + ")";
      case kModBias:
        return "(" + v + " - 0.5)";
      case kModBiasNeg:
        return "(0.5 - " + v + ")";
      case kModSign:
        return "(2.0 * " + v + " - 1.0)";
      case kModSignNeg:
        return "(1.0 - 2.0 * " + v + ")";
      case kModComp:
        return "(1.0 - " + v + ")";
      case kModX2:
        return "(2.0 * " + v + ")";
      case kModX2Neg:
        return "(-2.0 * " + v + ")";
      case kModDz:
        return "(" + v + " / (" + v + ").z)";
      case kModDw:
        return "(" + v + " / (" + v + ").w)";
      case kModAbs:
        return "abs(" + v + ")";
      case kModAbsNeg:
        return "(-abs(" + v + "))";
      default:
        return v;
    }
  }

  // Only the destination's type and number are used, so a destination is named with no relative
  // index.
  std::string dstName(const Destination& d) {
    Operand o;
    o.type = d.type;
    o.number = d.number;
    return reg(o);
  }

  // The result of an arithmetic or texture instruction as a vec4 expression of s0..s2.
  std::string result(const Instruction& ins) {
    // Row k is the register src[1].number + k. For example, m4x3 on c10 gives dots of s0 with c10,
    // c11 and c12, and 0.0 in w; `three` restricts the dots to xyz.
    const auto mat = [&](uint32_t rows, bool three) {
      std::string e = "vec4(";
      for (uint32_t k = 0; k < 4; ++k) {
        if (k) e += ", ";
        if (k < rows) {
          const std::string row = source(ins.src[1], k);
          e += three ? "dot(s0.xyz, (" + row + ").xyz)" : "dot(s0, " + row + ")";
        } else {
          e += "0.0";
        }
      }
      return e + ")";
    };
    // Vertex programs before 2.0 get the partial results of expp/logp in separate components;
    // every other case gets the full-precision value replicated.
    const bool pieces = !pixel_ && p_.version < 0x200;
    switch (ins.opcode) {
      case kMov:
      case kMova:
        return "s0";
      case kAdd:
        return "s0 + s1";
      case kSub:
        return "s0 - s1";
      case kMad:
        return "s0 * s1 + s2";
      case kMul:
        return "s0 * s1";
      case kRcp:
        return "vec4(1.0 / s0.w)";
      case kRsq:
        return "vec4(inversesqrt(abs(s0.w)))";
      case kDp3:
        return "vec4(dot(s0.xyz, s1.xyz))";
      case kDp4:
        return "vec4(dot(s0, s1))";
      case kMin:
        return "min(s0, s1)";
      case kMax:
        return "max(s0, s1)";
      case kSlt:
        return "vec4(lessThan(s0, s1))";
      case kSge:
        return "vec4(greaterThanEqual(s0, s1))";
      case kExp:
        return "vec4(exp2(s0.w))";
      case kLog:
        return "vec4(logOf(s0.w))";
      case kExpp:
        // For example, w = 2.5 gives (4, 0.5, 5.657, 1).
        return pieces ? "vec4(exp2(floor(s0.w)), s0.w - floor(s0.w), exp2(s0.w), 1.0)"
                      : "vec4(exp2(s0.w))";
      case kLogp:
        return pieces ? "logPieces(s0.w)" : "vec4(logOf(s0.w))";
      case kLit:
        return "litOf(s0)";
      case kDst:
        return "vec4(1.0, s0.y * s1.y, s0.z, s1.w)";
      case kLrp:
        return "s0 * (s1 - s2) + s2";
      case kFrc:
        return "s0 - floor(s0)";
      case kM4x4:
        return mat(4, false);
      case kM4x3:
        return mat(3, false);
      case kM3x4:
        return mat(4, true);
      case kM3x3:
        return mat(3, true);
      case kM3x2:
        return mat(2, true);
      case kPow:
        return "vec4(pow(abs(s0.w), s1.w))";
      case kCrs:
        return "vec4(cross(s0.xyz, s1.xyz), 0.0)";
      case kSgn:
        return "sign(s0)";
      case kAbs:
        return "abs(s0)";
      case kNrm:
        return "s0 * inversesqrt(dot(s0.xyz, s0.xyz))";
      case kSincos:
        return "vec4(cos(s0.w), sin(s0.w), 0.0, 0.0)";
      case kCnd:
        // Per component, s1 where s0 > 0.5 and s2 otherwise; cmp below tests s0 >= 0 instead.
        return "mix(s2, s1, vec4(greaterThan(s0, vec4(0.5))))";
      case kCmp:
        return "mix(s2, s1, vec4(greaterThanEqual(s0, vec4(0.0))))";
      case kDp2add:
        return "vec4(s0.x * s1.x + s0.y * s1.y + s2.w)";
      default:
        return "vec4(0.0)";
    }
  }

  // A texture instruction of a pixel program: its result as an expression.
  std::string textureResult(const Instruction& ins) {
    const uint32_t v = p_.version;
    if (ins.opcode == kTexcoord) {
      // Before 1.4, texcoord takes the stage's interpolated coordinate, clamped to 0..1, with w
      // set to 1.
      if (v < 0x104) {
        return "vec4(clamp(i.vT[" + str(ins.dst.number) + "].xyz, 0.0, 1.0), 1.0)";
      }
      return source(ins.src[0]);
    }
    // kTex: tex (1.1 to 1.3), texld (1.4, 2.0).
    if (v < 0x104) {
      const std::string n = str(ins.dst.number);
      return "texture(s[" + n + "], i.vT[" + n + "].xy)";
    }
    // Version 1.4 samples the stage named by the destination register; 2.0 and up sample the
    // sampler named by the second source.
    const std::string stage = str(v >= 0x200 ? ins.src[1].number : ins.dst.number);
    const std::string c = source(ins.src[0]);
    // Projection is tested first, so when both flags are set the bias is ignored.
    if (ins.control & kTexldProject) {
      return "texture(s[" + stage + "], (" + c + ").xy / (" + c + ").w)";
    }
    if (ins.control & kTexldBias) {
      return "texture(s[" + stage + "], (" + c + ").xy, (" + c + ").w)";
    }
    return "texture(s[" + stage + "], (" + c + ").xy)";
  }

  // The statements that compute an instruction's result into `res<k>`.
  std::string compute(const Instruction& ins, uint32_t k) {
    std::string s = "  vec4 res" + str(k) + ";\n  {\n";
    const bool texture = pixel_ && (ins.opcode == kTex || ins.opcode == kTexcoord);
    if (texture) {
      s += "    res" + str(k) + " = " + textureResult(ins) + ";\n";
    } else {
      // Matrix macros load only s0; mat() reads its rows straight from src[1]. At most three
      // sources are ever declared.
      const uint32_t sources = matrixRows(ins.opcode) ? 1 : ins.sourceCount;
      for (uint32_t i = 0; i < sources && i < 3; ++i) {
        s += "    vec4 s" + str(i) + " = " + source(ins.src[i]) + ";\n";
      }
      s += "    res" + str(k) + " = " + result(ins) + ";\n";
    }
    const Destination& d = ins.dst;
    if (d.shift) {
      // The shift is a power of two: shift 1 multiplies by 2.0, and shift -2 multiplies by 0.25.
      s += "    res" + str(k) +
           " *= " + num(d.shift > 0 ? float(1 << d.shift) : 1.0f / float(1 << -d.shift)) + ";\n";
    }
    if (d.saturate) s += "    res" + str(k) + " = clamp(res" + str(k) + ", 0.0, 1.0);\n";
    // The [-8, 8] clamp runs after saturate, so it only bites on unsaturated results.
    if (p_.pixel1x()) s += "    res" + str(k) + " = clamp(res" + str(k) + ", -8.0, 8.0);\n";
    s += "  }\n";
    return s;
  }

  std::string write(const Instruction& ins, uint32_t k) {
    const Destination& d = ins.dst;
    const std::string m = maskText(d.mask);
    // A zero mask emits no statement at all.
    if (m.empty()) return "";
    std::string value = "res" + str(k);
    if (!pixel_ && d.type == kAddr) {
      // 1.1's mov into a0 rounds down, 2.0's mova to the nearest.
      value = ins.opcode == kMova ? "floor(" + value + " + 0.5)" : "floor(" + value + ")";
    }
    // For example, mask 0x3 into r2 emits "r[2].xy = (res0).xy;".
    return "  " + dstName(d) + "." + m + " = (" + value + ")." + m + ";\n";
  }

  std::string kill(const Instruction& ins) {
    const uint32_t v = p_.version;
    // From 2.0 up the destination mask is used as it is; 1.4 keeps only its xyz bits; older
    // versions always test xyz of the stage's interpolated coordinate.
    const uint32_t mask = v >= 0x200 ? ins.dst.mask : v == 0x104 ? ins.dst.mask & 7 : 7;
    const std::string r = v < 0x104 ? "i.vT[" + str(ins.dst.number) + "]" : dstName(ins.dst);
    std::string s;
    for (uint32_t k = 0; k < 4; ++k) {
      if (mask >> k & 1) s += "  if ((" + r + ")." + kComponents[k] + " < 0.0) discard;\n";
    }
    return s;
  }

  // The statements of instructions [from, to), labels ending a function.
  std::string block(uint32_t from, uint32_t to) {
    std::string s;
    // The braces opened by if, rep and loop are closed only by the matching end instructions, so
    // the output is valid GLSL only when the code nests properly.
    for (uint32_t i = from; i < to; ++i) {
      const Instruction& ins = p_.code[i];
      switch (ins.opcode) {
        case kNop:
        case kPhase:
          continue;
        case kRet:
          s += "  return;\n";
          continue;
        case kLabelOp:
          return s;  // the main program ends at the first label
        case kIf:
          s += "  if (br(" + str(ins.src[0].number) + ")) {\n";
          continue;
        case kElse:
          s += "  } else {\n";
          continue;
        case kEndif:
        case kEndrep:
          s += "  }\n";
          continue;
        case kRep:
          // The repeat count comes from the x component of the integer constant, capped at 255
          // iterations.
          s += "  for (int rep" + str(i) + " = 0; rep" + str(i) + " < min(ir(" +
               str(ins.src[0].number) + ").x, 255); ++rep" + str(i) + ") {\n";
          continue;
        case kLoopOp: {
          const std::string n = str(ins.src[1].number);
          // aL is saved under a name built from this instruction's index, starts at the constant's
          // y and steps by its z.
          s += "  {\n  int saveL" + str(i) + " = aL;\n  aL = ir(" + n + ").y;\n  for (int rep" +
               str(i) + " = 0; rep" + str(i) + " < min(ir(" + n + ").x, 255); ++rep" + str(i) +
               ", aL += ir(" + n + ").z) {\n";
          loops_.push_back(i);
          continue;
        }
        case kEndloop: {
          const uint32_t head = ins.target;
          // The target has to be the index of the matching loop instruction, or saveL<target>
          // names no variable.
          s += "  }\n  aL = saveL" + str(head) + ";\n  }\n";
          continue;
        }
        case kCall:
          // Calls may come before the label's function is defined, because code() emits a
          // prototype for every label.
          s += "  label" + str(ins.src[0].number) + "();\n";
          labels_.insert(ins.src[0].number);
          continue;
        case kCallnz:
          s += "  if (br(" + str(ins.src[1].number) + ")) label" + str(ins.src[0].number) + "();\n";
          labels_.insert(ins.src[0].number);
          continue;
        case kTexkill:
          s += kill(ins);
          continue;
        default:
          break;
      }
      if (ins.dst.file == File::None && !(pixel_ && ins.opcode == kTex)) continue;
      // A co-issued pair reads before either writes.
      if (i + 1 < to && p_.code[i + 1].coissue) {
        s += "  {\n" + compute(ins, 0) + compute(p_.code[i + 1], 1) + write(ins, 0) +
             write(p_.code[i + 1], 1) + "  }\n";
        // Skips the co-issued partner, which has already been computed and written.
        ++i;
        continue;
      }
      s += "  {\n" + compute(ins, 0) + write(ins, 0) + "  }\n";
    }
    return s;
  }

  std::string code() {
    std::string main = block(0, uint32_t(p_.code.size()));
    // Subroutines: each label's code up to its ret.
    std::string prototypes, bodies;
    // Subroutine bodies are translated after the main body, and each one runs until the next
    // label.
    for (uint32_t i = 0; i < p_.code.size(); ++i) {
      const Instruction& ins = p_.code[i];
      if (ins.opcode != kLabelOp) continue;
      uint32_t end = i + 1;
      while (end < p_.code.size() && p_.code[end].opcode != kLabelOp) ++end;
      const std::string name = "label" + str(ins.src[0].number);
      prototypes += "void " + name + "();\n";
      inFunction_ = true;
      bodies += "void " + name + "() {\n" + block(i + 1, end) + "}\n";
      inFunction_ = false;
    }
    // logOf(0) and logPieces(0) give minus the largest float. For example, logPieces(10) gives (3,
    // 1.25, log2 10, 1). litOf clamps the power to about ±128.
    functions_ =
        "float logOf(float x) { return x == 0.0 ? -3.40282347e38 : log2(abs(x)); }\n"
        "vec4 logPieces(float w) {\n"
        "  float v = abs(w);\n"
        "  if (v == 0.0) return vec4(-3.40282347e38, -3.40282347e38, -3.40282347e38, 1.0);\n"
        "  float e = floor(log2(v));\n"
        "  return vec4(e, v / exp2(e), log2(v), 1.0);\n"
        "}\n"
        "vec4 litOf(vec4 a) {\n"
        "  float p = clamp(a.w, -127.9961, 127.9961);\n"
        "  return vec4(1.0, max(a.x, 0.0), a.x > 0.0 && a.y > 0.0 ? pow(a.y, p) : 0.0, 1.0);\n"
        "}\n" +
        prototypes + bodies;
    return main;
  }

  const Program& p_;
  bool pixel_;
  bool fogWritten_ = false;
  bool inFunction_ = false;
  std::vector<uint32_t> loops_;
  std::set<uint32_t> labels_;
  std::string functions_;

 public:
  // fogWritten_ is set when slotOf answers a non-negative slot for the fog output; only vertex()
  // reads it.
  void findFog() { fogWritten_ = p_.slotOf(kRastOut, kOutFog) >= 0; }
};

}  // namespace

// findFog has to run before vertex(), which bakes the fog choice into the source.
std::string vertexGlsl(const Program& p) {
  Translator t(p);
  t.findFog();
  return t.vertex();
}

std::string pixelGlsl(const Program& p) {
  Translator t(p);
  return t.pixel();
}

}  // namespace d3d9::gl
