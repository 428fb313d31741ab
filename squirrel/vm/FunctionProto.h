#pragma once

// A function prototype as the machine runs it: built from the stream's neutral form and
// checked (every operand inside its function) before any of it runs.

#include "squirrel/format/FunctionData.h"
#include "squirrel/vm/OpcodeTable.h"
#include "squirrel/vm/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace sqvm {

using Instruction = sqformat::Instruction;

// The opcodes, made from the table (OpcodeTable.h).
#define SQ_ENUM_ROW(NAME, STREAM) OP_##NAME,
#define SQ_ENUM_FORM(KIND, FORM, STREAM, CLASS, CODE) OP_##KIND##_##FORM,
#define SQ_ENUM_KIND(KIND, STREAM) SQ_OPERATOR_FORMS(SQ_ENUM_FORM, KIND)
enum Opcode : uint8_t {
  SQ_OPCODE_TABLE(SQ_ENUM_ROW, SQ_ENUM_KIND) OP_INTERNAL_END,
  // The first of the machine's forms, and the first of each joined kind (the forms follow in
  // SQ_OPERATOR_FORMS order).
  OP_COUNT = OP_ADD,
  OP_LOADINT_THEN = OP_LOADINT_THEN_ADD,
  OP_LOADFLOAT_THEN = OP_LOADFLOAT_THEN_ADD,
  OP_INTK_THEN = OP_INTK_THEN_ADD,
  OP_FLOATK_THEN = OP_FLOATK_THEN_ADD,
  OP_INTK_STORE_THEN = OP_INTK_STORE_THEN_ADD,
  OP_FLOATK_STORE_THEN = OP_FLOATK_STORE_THEN_ADD,
  OP_K_STORE_THEN_END = OP_ADD_THEN_RETURN,
};
#undef SQ_ENUM_KIND
#undef SQ_ENUM_FORM
#undef SQ_ENUM_ROW
static_assert(OP_COUNT == 61 && OP_NEWSLOTA == 60, "the stream's instructions keep their numbers");
static_assert(OP_INTERNAL_END <= 255, "an opcode fits its byte, and 255 stays invalid");

// The stream's instruction for a machine or plain form (itself for every stream instruction).
uint8_t streamOpcode(uint8_t op);
// Replaces the instructions that have a machine form by it; every index stays where it was.
void specialiseCode(std::vector<Instruction>& code);

// Which paths the execution loop takes: its short paths and the machine's forms (the default),
// or the general path of every instruction alone (the plain forms), which the tests compare
// the short paths with. SharedState::paths holds a state's choice.
enum class Paths : uint8_t { Fast, Plain };
// Replaces the instructions that have short paths by their plain forms.
void plainCode(std::vector<Instruction>& code);

struct OuterInfo {
  sqformat::OuterKind kind;
  Value source;  // register or outer index (integer), or the symbol's name (string)
  Value name;
};

struct LocalInfo {
  Value name;
  uint32_t reg;
  uint32_t first;
  uint32_t last;
};

struct Class;

// What an instruction that reads a member by a constant name last found: the member table
// entry (field or method with its index) in a class. A class's members keep their entries once
// it has an instance (it is locked then), and only instances fill the cache, so the entry holds
// for as long as the class lives; the serial tells a new class at the same address apart.
// An instruction whose key is a register remembers the key string too, by address and serial
// (strings are interned, so an equal key is the same string while it lives).
struct MemberCache {
  const Class* cls = nullptr;
  uint32_t serial = 0;
  SQInteger member = 0;
  const RefCounted* key = nullptr;
  uint32_t keySerial = 0;
};

// What an instruction that fetches a function by a constant name to call it knows beyond an
// instance's members: the class whose instances lack the name and have no _get (a locked class
// keeps its members and metamethods, so that holds while the class lives; the serial tells a
// new class at the same address apart), and the index of the root table's node that last held
// the name (Table::findHinted checks it before it is used).
struct CallSiteCache {
  const Class* noMemberClass = nullptr;
  uint32_t noMemberSerial = 0;
  uint32_t slotHint = 0;
};

struct FunctionProto final : RefCounted {
  Value sourceName;
  Value name;
  std::vector<Value> literals;
  std::vector<Value> parameters;
  std::vector<OuterInfo> outers;
  std::vector<LocalInfo> locals;
  std::vector<sqformat::LineInfo> lines;
  std::vector<int32_t> defaultParams;
  // The instructions and, after them, one RETURN of null that nothing in the stream can jump
  // past, so running off the end of a function is a plain return.
  std::vector<Instruction> code;
  uint32_t instructionCount = 0;
  std::vector<FunctionProto*> functions;  // counted references
  // One per instruction, made when the first member lookup needs it (never written out).
  std::vector<MemberCache> memberCaches;
  // One per instruction, made when the first call by a constant name needs it (never written).
  std::vector<CallSiteCache> callSiteCaches;
  int32_t stackSize = 0;
  // The argument count of a call that may take the loop's short path: the parameter count, or
  // -1 for a generator (which never does).
  int32_t plainCallArgs = -1;
  bool generator = false;
  bool varargs = false;

  ~FunctionProto() override;
  int32_t parameterCount() const { return static_cast<int32_t>(parameters.size()); }
  // Line of the instruction at `index` (-1 when the function has no line information).
  int32_t lineAt(int32_t index) const;
  MemberCache& memberCacheAt(const Instruction* ip) {
    if (memberCaches.empty()) memberCaches.resize(code.size());
    return memberCaches[static_cast<size_t>(ip - code.data())];
  }
  CallSiteCache& callSiteAt(const Instruction* ip) {
    if (callSiteCaches.empty()) callSiteCaches.resize(code.size());
    return callSiteCaches[static_cast<size_t>(ip - code.data())];
  }
};

inline FunctionProto* asProto(const SQObject& o) {
  return static_cast<FunctionProto*>(o._unVal.pRefCounted);
}

class StringTable;

// Builds a prototype tree from the neutral form, checking it; null with `error` on refusal.
// Under Paths::Plain the code keeps the stream's instructions, those with short paths in their
// plain forms.
FunctionProto* buildProto(const sqformat::FunctionData& data, StringTable& strings,
                          std::u16string& error, Paths paths = Paths::Fast);
// The neutral form of a prototype (for writing it back).
std::unique_ptr<sqformat::FunctionData> protoToData(const FunctionProto& proto);

}  // namespace sqvm
