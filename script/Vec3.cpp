/*
 * Implements the script class Vec3: its registration, the operations bound to its methods and
 * metamethods, and the readers that turn a script value into an LVec3. Every operation that yields
 * a vector goes through create. create runs the manager's prepared Vec3 constructor call with
 * three floats, so each result is a fresh instance and the receiver is left unchanged. Angles come
 * in and go out in degrees, and the trigonometry uses detmath. The two angle getters wrap their
 * result into one turn starting at 0.
 */
#include "script/Vec3.h"

#include "foundation/math/DetMath.h"
#include "foundation/math/Radians.h"
#include "script/ScriptAngle.h"
#include "script/ScriptManager.h"
#include "script/ScriptNative.h"

#include <cmath>

namespace {

// Only the address of this variable is used, as the class's type tag.
char vec3Tag;

// The wrap and the conversion give the angle in degrees. For example atan2(1, 0) = pi/2 becomes
// 90.
float toDegrees0To360(float radians) {
  return scriptWrapAngle(radians, 0.0f, kTwoPi, kTwoPi) * kRadiansToDegrees;
}

}  // namespace

std::optional<LVec3> vec3Argument(const ScriptObject& value) {
  // For any value that is not a Vec3 instance, the tagged lookup gives null, which becomes nullopt
  // here.
  const auto* v = static_cast<const Vec3*>(value.getInstanceUp(Vec3::typeTag()));
  if (v == nullptr) return std::nullopt;
  return LVec3{v->x, v->y, v->z};
}

LVec3 vec3ArgumentOr(const ScriptObject& value, const LVec3& fallback) {
  return vec3Argument(value).value_or(fallback);
}

std::optional<LVec3> vec3IfPresent(const ScriptObject& value) {
  // Null is tested first, so an absent value never reaches the instance lookup and its error
  // report.
  if (value.isNull()) return std::nullopt;
  return vec3Argument(value);
}

SQUserPointer Vec3::typeTag() { return &vec3Tag; }

void Vec3::registerScriptClass(const ScriptObject& table) {
  // Both "constructor" and "set" bind construct, so set reassigns an existing instance in place.
  // The underscore names are Squirrel metamethods: member reads and writes, +, -, *, / and unary
  // minus.
  table.registerClass<Vec3>()
      .registerFunction(u"constructor", &Vec3::construct)
      .registerFunction(u"set", &Vec3::construct)
      .registerFunction(u"lengthSq", &Vec3::lengthSq)
      .registerFunction(u"length", &Vec3::length)
      .registerFunction(u"lengthXZSq", &Vec3::lengthXZSq)
      .registerFunction(u"lengthXZ", &Vec3::lengthXZ)
      .registerFunction(u"lengthYSq", &Vec3::lengthYSq)
      .registerFunction(u"lengthY", &Vec3::lengthY)
      .registerFunction(u"normalize", &Vec3::normalize)
      .registerFunction(u"rotateX", &Vec3::rotateX)
      .registerFunction(u"rotateY", &Vec3::rotateY)
      .registerFunction(u"rotateZ", &Vec3::rotateZ)
      .registerFunction(u"getAngleXZ", &Vec3::getAngleXZ)
      .registerFunction(u"getAngleY", &Vec3::getAngleY)
      .registerFunction(u"_set", &Vec3::setMember)
      .registerFunction(u"_get", &Vec3::getMember)
      .registerFunction(u"_add", &Vec3::add)
      .registerFunction(u"_sub", &Vec3::sub)
      .registerFunction(u"_mul", &Vec3::mul)
      .registerFunction(u"_div", &Vec3::div)
      .registerFunction(u"_unm", &Vec3::unm);
}

ScriptObject Vec3::create(HSQUIRRELVM vm, float x, float y, float z) {
  ScriptManager* manager = scriptGetManager(vm);
  // A machine with no manager gets a null object instead of a vector.
  if (!manager) {
    return ScriptObject::newNull(vm);
  }
  // The three pushed floats reach construct as three arguments, which is its case 3.
  return manager->prepareNewVec3().pushFloat(x).pushFloat(y).pushFloat(z).run();
}

void Vec3::construct(ScriptStack* stack) {
  // Index 1 holds `this`, so top - 1 is the argument count and the arguments start at index 2. For
  // example Vec3(1, 2, 3) has top 4, which is case 3.
  switch (stack->top - 1) {
    case 1:
      // A single instance argument is copied only when it carries the Vec3 tag. Any other single
      // value is read as one float for all three components.
      if (stack->getType(2) == OT_INSTANCE) {
        if (const auto* other = static_cast<const Vec3*>(stack->getInstanceUp(2, typeTag()))) {
          *this = *other;
        }
      } else {
        x = y = z = stack->getFloat(2);
      }
      break;
    case 3:
      x = stack->getFloat(2);
      y = stack->getFloat(3);
      z = stack->getFloat(4);
      break;
    default:
      break;
  }
}

float Vec3::lengthSq() { return x * x + y * y + z * z; }

float Vec3::length() { return std::sqrt(lengthSq()); }

float Vec3::lengthXZSq() { return x * x + z * z; }

float Vec3::lengthXZ() { return std::sqrt(lengthXZSq()); }

float Vec3::lengthYSq() { return y * y; }

float Vec3::lengthY() { return std::fabs(y); }

ScriptObject Vec3::normalize(HSQUIRRELVM vm) {
  // A zero vector has length 0, so scale is infinite and 0 times infinity gives NaN components.
  const float scale = 1.0f / length();
  return create(vm, x * scale, y * scale, z * scale);
}

// Turns (y, z) about the X axis: (0, 1, 0) by 90 gives about (0, 0, 1).
ScriptObject Vec3::rotateX(HSQUIRRELVM vm, float degrees) {
  const float radians = degrees * kDegreesToRadians;
  const float s = detmath::sin(radians);
  const float c = detmath::cos(radians);
  return create(vm, x, c * y - s * z, s * y + c * z);
}

// About Y: (1, 0, 0) by 90 gives x' = 0 and z' = -1.
ScriptObject Vec3::rotateY(HSQUIRRELVM vm, float degrees) {
  const float radians = degrees * kDegreesToRadians;
  const float s = detmath::sin(radians);
  const float c = detmath::cos(radians);
  return create(vm, c * x + s * z, y, -s * x + c * z);
}

// About Z: (1, 0, 0) by 90 gives about (0, 1, 0).
ScriptObject Vec3::rotateZ(HSQUIRRELVM vm, float degrees) {
  const float radians = degrees * kDegreesToRadians;
  const float s = detmath::sin(radians);
  const float c = detmath::cos(radians);
  return create(vm, c * x - s * y, s * x + c * y, z);
}

// The angle is measured from +Z toward +X: (0, 0, 1) gives 0 and (1, 0, 0) gives 90.
float Vec3::getAngleXZ() { return toDegrees0To360(detmath::atan2(x, z)); }

// y is negated, so a downward vector is positive: (0, -1, 0) gives atan2(1, 0), which is 90.
float Vec3::getAngleY() { return toDegrees0To360(detmath::atan2(-y, lengthXZ())); }

float Vec3::getMember(const char16_t* key) {
  // key[1] is read only after key[0] is known to be non-zero, so the terminator is never passed.
  // Longer keys read 0.
  if (key && key[0] != 0 && key[1] == 0) {
    switch (key[0]) {
      case u'x':
        return x;
      case u'y':
        return y;
      case u'z':
        return z;
      default:
        break;
    }
  }
  return 0.0f;
}

float Vec3::setMember(const char16_t* key, float value) {
  if (key && key[0] != 0 && key[1] == 0) {
    switch (key[0]) {
      case u'x':
        x = value;
        break;
      case u'y':
        y = value;
        break;
      case u'z':
        z = value;
        break;
      default:
        break;
    }
  }
  // The value is returned even when the key is ignored.
  return value;
}

ScriptObject Vec3::add(HSQUIRRELVM vm, ScriptObject other) {
  // If the other operand is not a Vec3 instance, the result is null instead of a vector.
  const auto* b = static_cast<const Vec3*>(other.getInstanceUp(typeTag()));
  return b ? create(vm, x + b->x, y + b->y, z + b->z) : ScriptObject::newNull(vm);
}

ScriptObject Vec3::sub(HSQUIRRELVM vm, ScriptObject other) {
  const auto* b = static_cast<const Vec3*>(other.getInstanceUp(typeTag()));
  return b ? create(vm, x - b->x, y - b->y, z - b->z) : ScriptObject::newNull(vm);
}

ScriptObject Vec3::mul(HSQUIRRELVM vm, float factor) {
  return create(vm, x * factor, y * factor, z * factor);
}

ScriptObject Vec3::div(HSQUIRRELVM vm, float divisor) {
  // The components are multiplied by the reciprocal. A divisor of 0 makes it infinite.
  const float scale = 1.0f / divisor;
  return create(vm, x * scale, y * scale, z * scale);
}

ScriptObject Vec3::unm(HSQUIRRELVM vm) { return create(vm, -x, -y, -z); }
