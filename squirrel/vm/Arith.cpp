// Arithmetic, bitwise operators, negation, equality and ordering.

#include "squirrel/vm/VM.h"

#include <bit>
#include <cmath>

namespace sqvm {

namespace {

// The NaN that an invalid operation produces on the original platform (printed "-1.#IND").
float defaultNaN() { return std::bit_cast<float>(0xFFC00000u); }

// Any operator other than '+', '-', '*' and '/' maps to MT_MODULO, so callers pass only the five
// arithmetic operator characters.
MetaMethod arithMetaMethod(uint8_t op) {
  switch (op) {
    case '+':
      return MT_ADD;
    case '-':
      return MT_SUB;
    case '*':
      return MT_MUL;
    case '/':
      return MT_DIV;
    default:
      return MT_MODULO;
  }
}

}  // namespace

// Values of one type go to rawEqual. An integer and a float are both narrowed to single precision
// before comparing, so 16777217 equals 16777216.0, because the integer rounds to 16777216 as a
// float. Any other mix of types is unequal.
bool isEqual(const SQObject& a, const SQObject& b) {
  if (a._type == b._type) return rawEqual(a, b);
  if ((a._type & SQOBJECT_NUMERIC) && (b._type & SQOBJECT_NUMERIC)) {
    const float fa =
        a._type == OT_INTEGER ? static_cast<float>(a._unVal.nInteger) : a._unVal.fFloat;
    const float fb =
        b._type == OT_INTEGER ? static_cast<float>(b._unVal.nInteger) : b._unVal.fFloat;
    return fa == fb;
  }
  return false;
}

// Two integers use integer arithmetic, and any other pair of numbers uses float arithmetic.
// Otherwise '+' with a string operand concatenates. A table, userdata or instance on the left
// tries its metamethod. Only the left operand is checked for one, so 1 + table raises the type
// error.
bool VM::arith(uint8_t op, Value& target, const Value& a, const Value& b) {
  if (a.isNumeric() && b.isNumeric()) {
    if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
      SQInteger r;
      // When integerArith declines, the message is chosen by the operator alone.
      if (integerArith(op, a.i(), b.i(), r)) {
        target = Value::integer(r);
        return true;
      }
      if (op == '/') return raise("division by zero");
      if (op == '%') return raise("modulo by zero");
      return raise("invalid arithmetic operator");
    }
    // Both operands are converted to float, so 2.5 + 7 gives 9.5.
    const float x = a.toFloat();
    const float y = b.toFloat();
    switch (op) {
      case '+':
        target = Value::number(x + y);
        return true;
      case '-':
        target = Value::number(x - y);
        return true;
      case '*':
        target = Value::number(x * y);
        return true;
      case '/':
        target = Value::number(x / y);
        return true;
      case '%': {
        // The remainder is taken in double and narrowed, so 7 % 2.5 gives 2. A NaN from two
        // non-NaN operands, such as x % 0.0, becomes defaultNaN. A NaN operand keeps the NaN that
        // fmod returns.
        float r = static_cast<float>(std::fmod(static_cast<double>(x), static_cast<double>(y)));
        if (std::isnan(r) && !std::isnan(x) && !std::isnan(y)) r = defaultNaN();
        target = Value::number(r);
        return true;
      }
      default:
        return raise("invalid arithmetic operator");
    }
  }
  // This is reached only when one side is not numeric, so "a" + 1 concatenates, while "a" - 1
  // falls through to the error.
  if (op == '+' && (a._type == OT_STRING || b._type == OT_STRING)) {
    return stringConcat(a, b, target);
  }
  if (a._type == OT_TABLE || a._type == OT_USERDATA || a._type == OT_INSTANCE) {
    // Absent means no metamethod was found and falls through to the error. Otherwise the call
    // succeeds only when tryMeta reports Done.
    const Meta m = tryMeta(a, arithMetaMethod(op), target, a, b);
    if (m != Meta::Absent) return m == Meta::Done;
  }
  return raiseFormat("arith op %c on between '%s' and '%s'", op, typeNameAscii(a._type),
                     typeNameAscii(b._type));
}

// Both operands must be integers, so 2.0 & 1 raises the type error.
bool VM::bitwise(uint8_t op, Value& target, const Value& a, const Value& b) {
  if (a._type != OT_INTEGER || b._type != OT_INTEGER) {
    return raiseFormat("bitwise op between '%s' and '%s'", typeNameAscii(a._type),
                       typeNameAscii(b._type));
  }
  SQInteger r;
  if (!integerBitwise(op, a.i(), b.i(), r)) return raise("invalid bitwise operator");
  target = Value::integer(r);
  return true;
}

bool VM::negate(Value& target, const Value& a) {
  switch (a._type) {
    case OT_INTEGER:
      // The result is computed in unsigned 32-bit arithmetic and wraps instead of overflowing.
      target = Value::integer(static_cast<SQInteger>(0u - static_cast<uint32_t>(a.i())));
      return true;
    case OT_FLOAT:
      target = Value::number(-a.f());
      return true;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
      const Meta m = tryMeta(a, MT_UNM, target, a);
      if (m != Meta::Absent) return m == Meta::Done;
      break;
    }
    default:
      break;
  }
  return raiseFormat("attempt to negate a %s", typeNameAscii(a._type));
}

// The result is -1, 0 or 1. It first checks raw equality for same-type values, then orders them by
// type. Mixed numbers are ordered through double, null sorts below any other type, and any other
// mix raises.
bool VM::compare(const Value& a, const Value& b, int32_t& result) {
  const SQObjectType ta = a._type;
  const SQObjectType tb = b._type;
  if (ta == tb) {
    if (rawEqual(a, b)) {
      result = 0;
      return true;
    }
    switch (ta) {
      case OT_STRING:
        result = stringOrder(a, b);
        return true;
      case OT_INTEGER:
        result = integerOrder(a.i(), b.i());
        return true;
      case OT_FLOAT:
        result = floatOrder(a.f(), b.f());
        return true;
      case OT_BOOL:
        // Equal bools were already caught by rawEqual, so here false orders before true.
        result = a.i() < b.i() ? -1 : 1;
        return true;
      case OT_TABLE:
      case OT_USERDATA:
      case OT_INSTANCE: {
        Value r;
        const Meta m = tryMeta(a, MT_CMP, r, a, b);
        // A failed metamethod call fails the comparison. A missing one falls back to ordering by
        // identity below.
        if (m == Meta::Failed) return false;
        if (m == Meta::Done) {
          if (r._type != OT_INTEGER) return raiseCompareError(a, b);
          result = r.i();
          return true;
        }
        break;
      }
      default:
        break;
    }
    // Other objects order by identity: arbitrary but the same on every run.
    if (ISREFCOUNTED(ta)) {
      // Serials give refcounted objects a fixed order. Other values compare their raw bits.
      result = a.ref()->serial < b.ref()->serial ? -1 : 1;
    } else {
      result = a._unVal.raw < b._unVal.raw ? -1 : 1;
    }
    return true;
  }
  if (a.isNumeric() && b.isNumeric()) {
    // An integer and a float order exactly: a double holds every value of both, whereas in
    // single precision 2147483647 and 2147483648.0 would be equal. A NaN gives +1.
    const double x =
        a._type == OT_INTEGER ? static_cast<double>(a.i()) : static_cast<double>(a.f());
    const double y =
        b._type == OT_INTEGER ? static_cast<double>(b.i()) : static_cast<double>(b.f());
    // For 3 and 2.5, x is 3.0 and y is 2.5, so the result is 1.
    result = x == y ? 0 : (x < y ? -1 : 1);
    return true;
  }
  // Both null values were handled by the same-type branch, so null here is below any other type.
  if (ta == OT_NULL) {
    result = -1;
    return true;
  }
  if (tb == OT_NULL) {
    result = 1;
    return true;
  }
  return raiseCompareError(a, b);
}

// compareResult turns the three-way difference into the operator's boolean. A failed comparison
// propagates false.
bool VM::compareOp(uint8_t op, const Value& a, const Value& b, bool& result) {
  int32_t d;
  if (!compare(a, b, d)) return false;
  result = compareResult(op, d);
  return true;
}

}  // namespace sqvm
