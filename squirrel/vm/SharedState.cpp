/*
 * Builds the values all machines of a state share. The constructor interns the metamethod names,
 * type names, constructor name and missing-index message once, so later checks can compare string
 * objects by identity. It also creates empty registry and constant tables. typeIndex turns a raw
 * type into the position that indexes both type-name arrays.
 */
#include "squirrel/vm/SharedState.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace sqvm {

namespace {

// Position i is the index metaMethodIndex returns for the name stored there.
const char* const kMetaMethodNames[MT_LAST] = {
    // clang-format off
    "_add", "_sub",   "_mul",     "_div",    "_unm",   "_modulo",  "_set",       "_get",     "_typeof",
    "_nexti", "_cmp", "_call",    "_cloned", "_newslot", "_delslot", "_tostring", "_newmember",
    "_inherited"};

// Indexed by typeIndex; entry 17 is the fallback for anything that is not one known bit.
const char* const kTypeNames[18] = {"null",     "integer",  "float",   "bool",     "string",
                                    "table",    "array",    "userdata", "function", "function",
                                    "generator", "userdata", "thread",  "function", "class",
                                    "instance", "weakref",  "unknown"};
// clang-format on

}  // namespace

int typeIndex(SQObjectType t) {
  const uint32_t raw = t & 0x00FFFFFFu;
  // Zero, several bits or a bit above _RT_WEAKREF give 17; otherwise the result is the bit's
  // position, e.g. raw 0x20 gives 5, "table".
  if (raw == 0 || (raw & (raw - 1)) != 0 || raw > _RT_WEAKREF) return 17;
  return std::countr_zero(raw);
}

const char* typeNameAscii(SQObjectType t) { return kTypeNames[typeIndex(t)]; }

Paths SharedState::defaultPaths() {
  // A function-local static, so the environment is read once per process, at the first call.
  static const Paths paths = [] {
    const char* v = std::getenv("SQUIRREL_PLAIN_PATHS");
    return v != nullptr && std::strcmp(v, "1") == 0 ? Paths::Plain : Paths::Fast;
  }();
  return paths;
}

SharedState::SharedState() {
  for (int i = 0; i < MT_LAST; ++i) metaMethodNames[i] = str(kMetaMethodNames[i]);
  for (int i = 0; i < 18; ++i) typeNames[i] = str(kTypeNames[i]);
  constructorName = str("constructor");
  indexMissing = str("the index doesn't exist");
  registry = Value(OT_TABLE, new Table(this, 0));
  constTable = Value(OT_TABLE, new Table(this, 0));
}

SharedState::~SharedState() = default;

Value SharedState::str(const char* ascii) {
  // Each byte becomes one unit; the unsigned char cast keeps a byte above 0x7F from
  // sign-extending.
  std::u16string s;
  while (*ascii) s.push_back(static_cast<unsigned char>(*ascii++));
  return str(std::u16string_view(s));
}

int SharedState::metaMethodIndex(const SQObject& key) const {
  if (key._type != OT_STRING) return -1;
  for (int i = 0; i < MT_LAST; ++i) {
    // Pointer equality suffices because equal texts are one interned object.
    if (metaMethodNames[i]._unVal.pRefCounted == key._unVal.pRefCounted) return i;
  }
  return -1;
}

const Value& SharedState::typeName(SQObjectType t) const { return typeNames[typeIndex(t)]; }

const Value& SharedState::defaultDelegate(SQObjectType t) const {
  // Static so the returned reference stays valid for types without a delegate.
  static const Value none;
  switch (t) {
    case OT_TABLE:
      return tableDelegate;
    case OT_ARRAY:
      return arrayDelegate;
    case OT_STRING:
      return stringDelegate;
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL:
      return numberDelegate;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
      return closureDelegate;
    case OT_GENERATOR:
      return generatorDelegate;
    case OT_THREAD:
      return threadDelegate;
    case OT_CLASS:
      return classDelegate;
    case OT_INSTANCE:
      return instanceDelegate;
    case OT_WEAKREF:
      return weakRefDelegate;
    default:
      return none;
  }
}

}  // namespace sqvm
