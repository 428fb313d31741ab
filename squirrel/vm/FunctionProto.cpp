#include "squirrel/vm/FunctionProto.h"

#include "squirrel/vm/ProtoCheck.h"
#include "squirrel/vm/String.h"

namespace sqvm {

namespace {

Value literalValue(const sqformat::Literal& l, StringTable& strings) {
  if (const int32_t* i = std::get_if<int32_t>(&l)) return Value::integer(*i);
  if (const float* f = std::get_if<float>(&l)) return Value::number(*f);
  if (const std::u16string* s = std::get_if<std::u16string>(&l)) return makeString(strings, *s);
  return Value();
}

sqformat::Literal dataLiteral(const Value& v) {
  switch (v._type) {
    case OT_INTEGER:
      return v.i();
    case OT_FLOAT:
      return v.f();
    case OT_STRING:
      return std::u16string(asString(v)->view());
    default:
      return sqformat::Null{};
  }
}

// The forms by a constant key that hold only for a string, picked once the literals are known.
void specialiseStringKeys(FunctionProto& p) {
  for (Instruction& in : p.code) {
    if (in.op == OP_PREPCALLK && p.literals[static_cast<size_t>(in.arg1)]._type == OT_STRING) {
      in.op = OP_PREPCALLK_STRING;
    }
    // The joined reads take both names as strings without testing them again.
    if (in.op == OP_GETK_THEN_GETK &&
        (p.literals[static_cast<size_t>(in.arg1)]._type != OT_STRING ||
         p.literals[static_cast<size_t>((&in)[1].arg1)]._type != OT_STRING)) {
      in.op = OP_GETK;
    }
    if (in.op == OP_GETK && p.literals[static_cast<size_t>(in.arg1)]._type == OT_STRING) {
      in.op = OP_GETK_STRING;
    }
  }
}

bool isCompareJump(uint8_t op) { return op >= OP_CMPGJZ && op <= OP_CMPLEJZ; }

// A pair of reads tested for inequality and, where they differ, the same pair read again and
// ordered (`if (a.k != b.k) return a.k < b.k ? -1 : 1;`), at `i`: GETK_THEN_GETK and its second
// read (both names strings), NEJZ of the two targets and its JZ, the same two reads, CMP..JZ of
// the first target against the second and its JZ. The targets differ, and neither they nor the
// test's result overwrite an object register before the second reads, so these read what the
// first ones read.
bool isFieldOrderTest(const std::vector<Instruction>& code, size_t i) {
  if (i + 8 > code.size()) return false;
  const Instruction* at = &code[i];
  const Instruction &first = at[0], &second = at[1], &ne = at[2], &cmp = at[6];
  if (first.op != OP_GETK_THEN_GETK || ne.op != OP_NEJZ || ne.arg3 != 0 ||
      at[4].op != OP_GETK_THEN_GETK || !isCompareJump(cmp.op)) {
    return false;
  }
  const auto sameRead = [](const Instruction& a, const Instruction& b) {
    return a.arg0 == b.arg0 && a.arg1 == b.arg1 && a.arg2 == b.arg2;
  };
  if (!sameRead(first, at[4]) || !sameRead(second, at[5])) return false;
  const uint8_t a = first.arg0, b = second.arg0;
  const auto isObject = [&](uint8_t r) { return r == first.arg2 || r == second.arg2; };
  if (a == b || isObject(a) || isObject(b) || isObject(ne.arg0)) return false;
  const bool testsBoth = (ne.arg2 == a && ne.arg1 == b) || (ne.arg2 == b && ne.arg1 == a);
  return testsBoth && cmp.arg2 == a && cmp.arg1 == b;
}

void joinFieldOrderTests(std::vector<Instruction>& code) {
  for (size_t i = 0; i < code.size(); ++i) {
    if (isFieldOrderTest(code, i)) code[i].op = OP_GETK_PAIR_ORDER;
  }
}

FunctionProto* convert(const sqformat::FunctionData& d, StringTable& strings, Paths paths) {
  FunctionProto* p = new FunctionProto();
  p->sourceName = literalValue(d.sourceName, strings);
  p->name = literalValue(d.functionName, strings);
  p->literals.reserve(d.literals.size());
  for (const auto& l : d.literals) p->literals.push_back(literalValue(l, strings));
  for (const Value& l : p->literals) setLiteralKeyHint(l, 0);
  for (const auto& l : d.parameters) p->parameters.push_back(literalValue(l, strings));
  for (const auto& o : d.outerValues) {
    p->outers.push_back({o.kind, literalValue(o.source, strings), literalValue(o.name, strings)});
  }
  for (const auto& l : d.localVarInfos) {
    p->locals.push_back(
        {makeString(strings, l.name), l.reg, l.firstInstruction, l.lastInstruction});
  }
  p->lines = d.lineInfos;
  p->defaultParams = d.defaultParams;
  p->code = d.instructions;
  p->instructionCount = static_cast<uint32_t>(d.instructions.size());
  Instruction end;
  end.op = OP_RETURN;
  end.arg0 = 0xFF;
  p->code.push_back(end);
  if (paths == Paths::Plain) {
    plainCode(p->code);
  } else {
    specialiseCode(p->code);
    specialiseStringKeys(*p);
    joinFieldOrderTests(p->code);
  }
  p->stackSize = d.stackSize;
  p->generator = d.isGenerator;
  p->plainCallArgs = p->generator ? -1 : p->parameterCount();
  p->varargs = d.hasVarargs;
  p->functions.reserve(d.functions.size());
  for (const auto& f : d.functions) {
    FunctionProto* child = convert(*f, strings, paths);
    addRef(child);
    p->functions.push_back(child);
  }
  return p;
}

// An integer constant joined with the comparison-and-jump after it.
bool isConstantCompareJump(uint8_t op) {
  for (const int first : {OP_INTK_THEN, OP_INTK_STORE_THEN}) {
    if (op >= first + (OP_CMPGJZ - OP_ADD) && op <= first + (OP_CMPLEJZ - OP_ADD)) return true;
  }
  return false;
}

// A constant load joined with the form after it, whose arg2 and arg3 carry that form's operands.
bool isConstantOperandForm(uint8_t op) {
  return (op >= OP_INTK_THEN && op < OP_INCL_THEN_LOOP) ||
         (op >= OP_INTK_STORE_THEN && op < OP_K_STORE_THEN_END);
}

// Whether register `reg`, from the instruction at `at` on, reaches through MOVEs of it and
// JMPs (in their final forms) a RETURN that gives it back; `passed` is increased by the
// instructions passed, the RETURN included.
bool reachesReturn(const std::vector<Instruction>& code, int64_t at, uint8_t reg, int& passed) {
  const auto size = static_cast<int64_t>(code.size());
  // A few steps are enough for the shapes a conditional expression leaves; the bound also
  // stops at a loop of jumps.
  for (int step = 0; step < 8 && at >= 0 && at < size; ++step) {
    const Instruction& in = code[static_cast<size_t>(at)];
    ++passed;
    switch (in.op) {
      case OP_MOVE:
      case OP_MOVE_THEN_RETURN:
        if (in.arg1 != reg || in.arg0 == 0xFF) return false;
        reg = in.arg0;
        ++at;
        break;
      case OP_JMP:
      case OP_JMP_THEN_RETURN:
        at += 1 + in.arg1;
        break;
      case OP_RETURN:
        return in.arg0 != 0xFF && in.arg1 == reg;
      default:
        return false;
    }
  }
  return false;
}

// For a LOADINT at `i` (arg2 and arg3 zero, as the compiler writes them): whether its register,
// negated by a NEG of itself right after it or not, reaches a RETURN that gives it back
// (reachesReturn). `negated` says whether there is such a NEG; `passed` counts the instructions
// from the one after the load to the RETURN, both included.
bool loadReturnedAsIs(const std::vector<Instruction>& code, size_t i, bool& negated, int& passed) {
  const Instruction& load = code[i];
  if (load.arg2 != 0 || load.arg3 != 0) return false;
  const uint8_t reg = load.arg0;
  auto at = static_cast<int64_t>(i) + 1;
  const auto size = static_cast<int64_t>(code.size());
  negated = at < size && code[at].op == OP_NEG && code[at].arg0 == reg && code[at].arg1 == reg;
  passed = 0;
  if (negated) {
    ++at;
    ++passed;
  }
  return reachesReturn(code, at, reg, passed);
}

// Whether the instructions at `head` test the local that `step` increments, as the stepped
// loop form expects: an integer constant joined with a comparison of the local against it
// (the constant's register is not the local), or a comparison of
// the local against another register; then the JZ of the comparison. The step's target must
// not be the local, so the comparison sees the stepped value.
bool isLoopTest(const std::vector<Instruction>& code, int64_t head, const Instruction& step) {
  if (step.arg0 == step.arg1 || head < 0) return false;
  auto at = static_cast<size_t>(head);
  bool constant = false;
  uint8_t constantReg = 0;
  if (at < code.size() && isConstantCompareJump(code[at].op)) {
    constant = true;
    constantReg = code[at].arg0;
    if (constantReg == step.arg1) return false;
    ++at;
  }
  if (at + 1 >= code.size()) return false;
  const Instruction& cmp = code[at];
  if (!isCompareJump(cmp.op) || cmp.arg2 != step.arg1) return false;
  if (constant && cmp.arg1 != constantReg) return false;
  return code[at + 1].op == OP_JZ && code[at + 1].arg0 == cmp.arg0;
}

}  // namespace

namespace {

#define SQ_STREAM_ROW(NAME, STREAM) OP_##STREAM,
#define SQ_STREAM_FORM(KIND_STREAM, FORM, STREAM, CLASS, CODE) OP_##KIND_STREAM,
#define SQ_STREAM_KIND(KIND, STREAM) SQ_OPERATOR_FORMS(SQ_STREAM_FORM, STREAM)
constexpr uint8_t kStreamOpcode[] = {SQ_OPCODE_TABLE(SQ_STREAM_ROW, SQ_STREAM_KIND)};
#undef SQ_STREAM_KIND
#undef SQ_STREAM_FORM
#undef SQ_STREAM_ROW
static_assert(sizeof kStreamOpcode == OP_INTERNAL_END);

}  // namespace

uint8_t streamOpcode(uint8_t op) { return op < OP_INTERNAL_END ? kStreamOpcode[op] : op; }

void plainCode(std::vector<Instruction>& code) {
  for (Instruction& in : code) {
    switch (in.op) {
#define SQ_PLAIN_CASE(a, STREAM) \
  case OP_##STREAM:              \
    in.op = OP_PLAIN_##STREAM;   \
    break;
      SQ_PLAIN_FORMS(SQ_PLAIN_CASE, _)
#undef SQ_PLAIN_CASE
      default:
        break;
    }
  }
}

void specialiseCode(std::vector<Instruction>& code) {
  for (size_t i = 0; i < code.size(); ++i) {
    Instruction& in = code[i];
    if (in.op == OP_ARITH) {
      switch (in.arg3) {
        case '+':
          in.op = OP_ADD;
          break;
        case '-':
          in.op = OP_SUB;
          break;
        case '*':
          in.op = OP_MUL;
          break;
        case '/':
          in.op = OP_DIV;
          break;
        case '%':
          in.op = OP_MOD;
          break;
        default:
          break;
      }
    } else if (in.op == OP_BITW) {
      switch (in.arg3) {
        case 0:
          in.op = OP_BAND;
          break;
        case 2:
          in.op = OP_BOR;
          break;
        case 3:
          in.op = OP_BXOR;
          break;
        case 4:
          in.op = OP_SHL;
          break;
        case 5:
          in.op = OP_SHR;
          break;
        case 6:
          in.op = OP_USHR;
          break;
        default:
          break;
      }
    } else if (in.op == OP_COMPARITHL) {
      switch (in.arg3) {
        case '+':
          in.op = OP_ADDL;
          break;
        case '-':
          in.op = OP_SUBL;
          break;
        case '*':
          in.op = OP_MULL;
          break;
        case '/':
          in.op = OP_DIVL;
          break;
        case '%':
          in.op = OP_MODL;
          break;
        default:
          break;
      }
    } else if (in.op == OP_CMP) {
      switch (in.arg3) {
        case 0:
          in.op = OP_CMPG;
          break;
        case 2:
          in.op = OP_CMPGE;
          break;
        case 3:
          in.op = OP_CMPL;
          break;
        case 4:
          in.op = OP_CMPLE;
          break;
        default:
          break;
      }
      const bool testedNext =
          i + 1 < code.size() && code[i + 1].op == OP_JZ && code[i + 1].arg0 == in.arg0;
      if (in.op != OP_CMP && testedNext) in.op = static_cast<uint8_t>(in.op - OP_CMPG + OP_CMPGJZ);
    } else if (in.op == OP_EQ || in.op == OP_NE) {
      if (i + 1 < code.size() && code[i + 1].op == OP_JZ && code[i + 1].arg0 == in.arg0)
        in.op = in.op == OP_EQ ? OP_EQJZ : OP_NEJZ;
    } else if (in.op == OP_JMP) {
      const int64_t target = static_cast<int64_t>(i) + 1 + in.arg1;
      if (target >= 0 && target < static_cast<int64_t>(code.size()) &&
          code[target].op == OP_RETURN) {
        in.op = OP_JMP_THEN_RETURN;
      }
    }
  }
  // Second pass: the forms above are final now.
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    Instruction& in = code[i];
    const uint8_t next = code[i + 1].op;
    if ((in.op == OP_LOADINT || in.op == OP_LOADFLOAT) && next >= OP_ADD && next <= OP_CMPLEJZ) {
      const Instruction& form = code[i + 1];
      // A constant that is only the right operand is taken from the load, which keeps the
      // form's left operand and target in its arg2 and arg3. Only loads whose arg2 and arg3
      // are zero, as the compiler writes them, are joined so, which lets writing the function
      // out restore them. An integer divisor of 0 or -1 stays with the general form, so that
      // the joined one divides without testing for them.
      const bool plainDivisor = in.op == OP_LOADFLOAT || (next != OP_DIV && next != OP_MOD) ||
                                (in.arg1 != 0 && in.arg1 != -1);
      const bool rightOnly = form.arg1 == in.arg0 && form.arg2 != in.arg0 && in.arg2 == 0 &&
                             in.arg3 == 0 && plainDivisor;
      const bool store = form.arg0 != in.arg0;
      if (rightOnly) {
        in.arg2 = form.arg2;
        in.arg3 = form.arg0;
      }
      int first;
      if (in.op == OP_LOADINT) {
        first = !rightOnly ? OP_LOADINT_THEN : store ? OP_INTK_STORE_THEN : OP_INTK_THEN;
      } else {
        first = !rightOnly ? OP_LOADFLOAT_THEN : store ? OP_FLOATK_STORE_THEN : OP_FLOATK_THEN;
      }
      in.op = static_cast<uint8_t>(first + (next - OP_ADD));
    } else if (in.op == OP_GETK && next == OP_GETK) {
      in.op = OP_GETK_THEN_GETK;
    } else if ((in.op == OP_INCL || in.op == OP_PINCL) && next == OP_JMP) {
      in.op = in.op == OP_INCL ? OP_INCL_THEN_JMP : OP_PINCL_THEN_JMP;
    } else if (in.op == OP_MOVE && in.arg0 != 0xFF) {
      // Joined only when the return gives back the moved register, through further moves
      // of it and jumps (`return x < lo ? lo : x`), so that the form can return the move's
      // source.
      int passed = 0;
      if (reachesReturn(code, static_cast<int64_t>(i) + 1, in.arg0, passed))
        in.op = OP_MOVE_THEN_RETURN;
    }
  }
  // Third pass: loop steps whose jump lands on the loop's test of the stepped local.
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    Instruction& in = code[i];
    if (in.op != OP_INCL_THEN_JMP && in.op != OP_PINCL_THEN_JMP) continue;
    const int64_t head = static_cast<int64_t>(i) + 2 + code[i + 1].arg1;
    if (!isLoopTest(code, head, in)) continue;
    const bool prefix = in.op == OP_INCL_THEN_JMP;
    in.op = prefix ? OP_INCL_THEN_LOOP : OP_PINCL_THEN_LOOP;
    // The shorter form when one register takes the step's result, the limit and the test's
    // result, and the test is near enough before the step for arg2 (which the compiler leaves
    // zero) to reach it.
    const int64_t back = static_cast<int64_t>(i) - head;
    const auto at = static_cast<size_t>(head);
    if (back < 1 || back > 255 || in.arg2 != 0 || !isConstantCompareJump(code[at].op) ||
        code[at].arg0 != in.arg0 || code[at + 1].arg0 != in.arg0) {
      continue;
    }
    const int comparison = code[at + 1].op - OP_CMPGJZ;
    in.op =
        static_cast<uint8_t>((prefix ? OP_INCL_THEN_LOOPK_G : OP_PINCL_THEN_LOOPK_G) + comparison);
    in.arg2 = static_cast<uint8_t>(back);
  }
  // Last: arithmetic whose result the next instruction returns (`return a + b`). A joined load
  // before it runs the plain form by name, so this needs no care of them.
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    Instruction& in = code[i];
    const Instruction& ret = code[i + 1];
    if (in.op >= OP_ADD && in.op <= OP_MOD && ret.op == OP_RETURN && ret.arg0 != 0xFF &&
        ret.arg1 == in.arg0) {
      in.op = static_cast<uint8_t>(OP_ADD_THEN_RETURN + (in.op - OP_ADD));
    }
  }
  // Integer constants returned through moves and jumps (`return a < b ? -1 : 1`). The forms
  // they pass are final: none of them is changed here.
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    Instruction& in = code[i];
    bool negated;
    int passed;
    if (in.op == OP_LOADINT && loadReturnedAsIs(code, i, negated, passed)) {
      in.op = negated ? OP_LOADNEGINT_THEN_RETURN : OP_LOADINT_THEN_RETURN;
      in.arg2 = static_cast<uint8_t>(passed);
    }
  }
}

FunctionProto::~FunctionProto() {
  for (FunctionProto* f : functions) decRef(f);
}

int32_t FunctionProto::lineAt(int32_t index) const {
  if (lines.empty()) return -1;
  int32_t line = lines[0].line;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].instruction > index) return line;
    line = lines[i].line;
  }
  return line;
}

FunctionProto* buildProto(const sqformat::FunctionData& data, StringTable& strings,
                          std::u16string& error, Paths paths) {
  if (!checkFunctionData(data, nullptr, error)) return nullptr;
  return convert(data, strings, paths);
}

std::unique_ptr<sqformat::FunctionData> protoToData(const FunctionProto& p) {
  auto d = std::make_unique<sqformat::FunctionData>();
  d->sourceName = dataLiteral(p.sourceName);
  d->functionName = dataLiteral(p.name);
  for (const Value& l : p.literals) d->literals.push_back(dataLiteral(l));
  for (const Value& l : p.parameters) d->parameters.push_back(dataLiteral(l));
  for (const OuterInfo& o : p.outers) {
    d->outerValues.push_back({o.kind, dataLiteral(o.source), dataLiteral(o.name)});
  }
  for (const LocalInfo& l : p.locals) {
    d->localVarInfos.push_back({std::u16string(asString(l.name)->view()), l.reg, l.first, l.last});
  }
  d->lineInfos = p.lines;
  d->defaultParams = p.defaultParams;
  d->instructions.assign(p.code.begin(), p.code.begin() + p.instructionCount);
  for (Instruction& in : d->instructions) {
    if (isConstantOperandForm(in.op)) {
      in.arg2 = 0;
      in.arg3 = 0;
    } else if ((in.op >= OP_INCL_THEN_LOOPK_G && in.op <= OP_PINCL_THEN_LOOPK_LE) ||
               in.op == OP_LOADINT_THEN_RETURN || in.op == OP_LOADNEGINT_THEN_RETURN) {
      in.arg2 = 0;
    }
    in.op = streamOpcode(in.op);
  }
  for (const FunctionProto* f : p.functions) d->functions.push_back(protoToData(*f));
  d->stackSize = p.stackSize;
  d->isGenerator = p.generator;
  d->hasVarargs = p.varargs;
  return d;
}

}  // namespace sqvm
