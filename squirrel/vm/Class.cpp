/*
 * Keeps each class's members in a table whose integer entries carry a flag (kMemberField or
 * kMemberMethod) and an index into the fields or methods vector, while metamethods live in a
 * separate array with no entry. A derived class starts from copies of its base's table, vectors,
 * metamethods and hooks. Creating an instance locks the class and all its bases, after which
 * newSlot refuses changes and the constructor's entry can be cached. An instance copies the field
 * defaults into Values stored right after it in one allocation. The two miss functions resolve a
 * key through an instance's class and record the entry in a MemberCache.
 */
#include "squirrel/vm/Class.h"

#include "squirrel/vm/SharedState.h"
#include "squirrel/vm/WeakRef.h"

namespace sqvm {

namespace {

// Script and native closures count as functions, while classes do not.
bool isFunction(const Value& v) { return v._type == OT_CLOSURE || v._type == OT_NATIVECLOSURE; }

}  // namespace

Class::Class(SharedState* s, Class* baseClass) : Collectable(s), base(baseClass) {
  if (base) {
    addRef(base);
    // The members table is cloned, so slots added to the derived class leave the base untouched.
    // The copied vectors keep the cloned entries' indices valid.
    members = base->members->clone();
    fields = base->fields;
    methods = base->methods;
    for (int i = 0; i < MT_LAST; ++i) metaMethods[i] = base->metaMethods[i];
    typeTag = base->typeTag;
    userDataSize = base->userDataSize;
    hook = base->hook;
  } else {
    members = new Table(s, 0);
  }
  addRef(members);
}

Class::~Class() {
  // The hook runs with the type tag before the members and base are released.
  if (hook) hook(typeTag, 0);
  if (members) decRef(members);
  if (base) decRef(base);
}

// Releases every value the class holds and its base. The base pointer is cleared before decRef, so
// the destructor does not release it again.
void Class::finalize() {
  std::vector<ClassMember>().swap(fields);
  std::vector<ClassMember>().swap(methods);
  for (Value& v : metaMethods) v.setNull();
  attributes.setNull();
  members->finalize();
  if (Class* b = base) {
    base = nullptr;
    decRef(b);
  }
}

void Class::markChildren(Marker& m) {
  m.mark(members);
  m.mark(base);
  for (const ClassMember& f : fields) {
    m.mark(f.val);
    m.mark(f.attrs);
  }
  for (const ClassMember& f : methods) {
    m.mark(f.val);
    m.mark(f.attrs);
  }
  for (const Value& v : metaMethods) m.mark(v);
  m.mark(attributes);
}

// A locked class takes no slots. A known field is overwritten whatever the value. A function named
// like a metamethod goes to metaMethods with no members entry. Other functions and static values
// become methods, and anything else appends a field. For example, the first two fields get entries
// kMemberField|0 and kMemberField|1.
bool Class::newSlot(const Value& key, const Value& val, bool isStatic) {
  if (locked) return false;
  Value idx;
  const bool known = members->get(key, idx);
  if (known && (idx.i() & kMemberField)) {
    fields[idx.i() & kMemberIndexMask].val = val;
    return true;
  }
  if (isFunction(val) || isStatic) {
    // Only functions can become metamethods, so a static non-function under such a name is stored
    // as a method.
    const int mm = isFunction(val) ? ss->metaMethodIndex(key) : -1;
    if (mm >= 0) {
      metaMethods[mm] = val;
    } else if (!known) {
      members->newSlot(key, Value::integer(kMemberMethod | static_cast<SQInteger>(methods.size())));
      methods.push_back({val, Value()});
    } else {
      methods[idx.i() & kMemberIndexMask].val = val;
    }
    return true;
  }
  members->newSlot(key, Value::integer(kMemberField | static_cast<SQInteger>(fields.size())));
  fields.push_back({val, Value()});
  return true;
}

bool Class::get(const SQObject& key, Value& out) const {
  Value idx;
  if (!members->get(key, idx)) return false;
  const SQInteger i = idx.i() & kMemberIndexMask;
  // Weak references are dereferenced on the way out. Metamethods are never found here because they
  // have no entry.
  out = derefWeak((idx.i() & kMemberField) ? fields[i].val : methods[i].val);
  return true;
}

bool Class::setAttributes(const SQObject& key, const Value& attrs) {
  // A null key addresses the class's own attributes. An unknown member key fails.
  if (key._type == OT_NULL) {
    attributes = attrs;
    return true;
  }
  Value idx;
  if (!members->get(key, idx)) return false;
  const SQInteger i = idx.i() & kMemberIndexMask;
  ((idx.i() & kMemberField) ? fields[i] : methods[i]).attrs = attrs;
  return true;
}

bool Class::getAttributes(const SQObject& key, Value& out) const {
  if (key._type == OT_NULL) {
    out = attributes;
    return true;
  }
  Value idx;
  if (!members->get(key, idx)) return false;
  const SQInteger i = idx.i() & kMemberIndexMask;
  out = ((idx.i() & kMemberField) ? fields[i] : methods[i]).attrs;
  return true;
}

// An unlocked class looks the constructor up on each call. A locked one can gain no slots, so its
// entry, or -1 when absent, is cached once, while the value is still read fresh from fields or
// methods.
void Class::constructor(Value& out) {
  out.setNull();
  if (!locked) {
    get(ss->constructorName, out);
    return;
  }
  // A locked class's members keep their entries.
  if (!constructorKnown) {
    const Table::Node* n = members->find(ss->constructorName);
    constructorEntry = n ? n->val.i() : -1;
    constructorKnown = true;
  }
  if (constructorEntry < 0) return;
  const SQInteger i = constructorEntry & kMemberIndexMask;
  out = derefWeak((constructorEntry & kMemberField) ? fields[i].val : methods[i].val);
}

Instance* Class::createInstance() {
  // Locking every base fixes fields.size(), which Instance::make uses to size the instance's
  // block.
  for (Class* c = this; c; c = c->base) c->locked = true;
  return Instance::make(ss, this);
}

Instance* Instance::make(SharedState* s, Class* c) {
  const size_t count = c->fields.size();
  // The Instance and its count field Values share one block, with the Values placed directly after
  // the object.
  void* block = ::operator new(sizeof(Instance) + count * sizeof(Value));
  return new (block) Instance(s, c);
}

Instance::Instance(SharedState* s, Class* c) : Collectable(s), cls(c) {
  static_assert(sizeof(Instance) % alignof(Value) == 0);
  addRef(c);
  fields.data_ = reinterpret_cast<Value*>(this + 1);
  for (const ClassMember& f : c->fields) {
    // size_ grows only after each Value is constructed, so it always counts constructed fields.
    new (fields.data_ + fields.size_) Value(f.val);
    ++fields.size_;
  }
  if (c->userDataSize > 0) {
    // The user data is zeroed and rounded up to 8-byte words, so a userDataSize of 12 gets 2
    // words.
    userData.reset(new uint64_t[(static_cast<size_t>(c->userDataSize) + 7) / 8]());
    userPointer = userData.get();
  }
}

Instance::~Instance() {
  if (hook) hook(userPointer, 0);
  if (cls) decRef(cls);
  // The fields go after the class, first to last.
  const uint32_t n = fields.size_;
  fields.size_ = 0;
  for (uint32_t i = 0; i < n; ++i) fields.data_[i].~Value();
}

void Instance::finalize() {
  // As with the destructor, nothing sees the fields while they are released.
  const uint32_t n = fields.size_;
  // size_ is zeroed first, so no code reading the fields sees them while they are being nulled.
  fields.size_ = 0;
  for (uint32_t i = 0; i < n; ++i) fields.data_[i].setNull();
  if (Class* c = cls) {
    cls = nullptr;
    decRef(c);
  }
}

void Instance::markChildren(Marker& m) {
  m.mark(cls);
  for (const Value& v : fields) m.mark(v);
}

Instance* Instance::clone() const {
  // The copy is built from the class's defaults and then takes every field value of the source.
  // Both share one class, so the counts match.
  Instance* copy = cls->createInstance();
  for (size_t i = 0; i < fields.size(); ++i) copy->fields[i] = fields[i];
  return copy;
}

bool cachedMemberMiss(const Instance* inst, const SQObject& key, MemberCache& cache, Value& out) {
  const Class* cls = inst->cls;
  // A finalized instance has no class and misses. On a hit, the class, its serial and the entry
  // are recorded, and the value is read through the entry.
  if (!cls) return false;
  const Value* e = inst->memberEntry(key);
  if (!e) return false;
  cache.cls = cls;
  cache.serial = cls->serial;
  cache.member = e->i();
  out = memberValue(inst, cache.member);
  return true;
}

bool registerKeyMiss(const Instance* inst, const SQObject& key, MemberCache& cache,
                     SQInteger& member) {
  const Class* cls = inst->cls;
  // Only string keys are cached here. The key's pointer and serial are recorded with the class,
  // and the entry, not the value, is returned.
  if (!cls || key._type != OT_STRING) return false;
  const Value* e = inst->memberEntry(key);
  if (!e) return false;
  cache.cls = cls;
  cache.serial = cls->serial;
  cache.member = e->i();
  cache.key = key._unVal.pRefCounted;
  cache.keySerial = key._unVal.pRefCounted->serial;
  member = cache.member;
  return true;
}

}  // namespace sqvm
