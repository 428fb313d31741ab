#pragma once

// Handlers of the execution loop (included into VM::run, see Interpreter.cpp): reads, writes,
// compound assignments and steps of slots, fields and elements, new slots and deletes.

HANDLERS {
  // A read by a constant name: an instance's member it remembers, or a table's slot found by
  // `find` (a function of the table and the name), straight into the target, which may be the
  // object's own register: the object is not read after the store. A table's own slot is
  // read without calling out, so that path leaves the frame's `ip` as it is.
#define GETK_FAST_PATH(find)                                                    \
  {                                                                             \
    const Value& self = R(in.arg2());                                           \
    if (self._type == OT_INSTANCE) {                                            \
      SYNC_IP();                                                                \
      if (cachedMemberGet(asInstance(self), c->literals[in.arg1()],             \
                          c->proto->memberCacheAt(ip - 1), R(in.arg0()))) {     \
        NEXT();                                                                 \
      }                                                                         \
    } else if (self._type == OT_TABLE) {                                        \
      if (const Table::Node* n = find(asTable(self), c->literals[in.arg1()])) { \
        assignDerefWeak(R(in.arg0()), n->val);                                  \
        NEXT();                                                                 \
      }                                                                         \
    }                                                                           \
  }
L_OP_GETK : {
  GETK_FAST_PATH(findLiteralKey)
L_OP_PLAIN_GETK:
  SYNC_IP();
  Value tmp;
  if (!getWithRoot(R(in.arg2()), c->literals[in.arg1()], tmp)) {
    raiseIndexError(c->literals[in.arg1()]);
    return LoopExit::Error;
  }
  R(in.arg0()) = std::move(tmp);
  continue;
}
L_OP_GETK_STRING : {
  // As GETK, where a table's name needs no test of its type.
  GETK_FAST_PATH(findStringLiteralKey)
  goto L_OP_PLAIN_GETK;
}
#undef GETK_FAST_PATH
L_OP_GETK_THEN_GETK : {
  // The first read as GETK reads a table's slot or an instance's member it remembers, then
  // the second the same way when its object is of the same kind (read after the first's
  // target is written) and the read is as short; anything else goes on with the second
  // GETK alone.
  // Both names are strings (the loader joins no other reads). The second name is taken
  // before the first store, which the compiler cannot tell from the frame's literals.
  const Value& self = R(in.arg2());
  if (self._type == OT_TABLE) {
    const Value* const literals = c->literals;
    if (const Table::Node* n = asTable(self)->findLiteralString(literals[in.arg1()])) {
      const Instruction& second = *ip;
      const Value& secondName = literals[second.arg1];
      assignDerefWeak(R(in.arg0()), n->val);
      const Value& other = R(second.arg2);
      if (other._type == OT_TABLE) {
        if (const Table::Node* m = asTable(other)->findLiteralString(secondName)) {
          assignDerefWeak(R(second.arg0), m->val);
          // Both steps, and the instruction after the second dispatched with one move of
          // `ip`.
          budget::chargeStep();
          budget::chargeStep();
          const uint8_t afterOp = ip[1].op;
          ip += 2;
          goto* kJump[afterOp];
        }
      }
      NEXT();
    }
    goto L_OP_PLAIN_GETK;
  }
  if (self._type == OT_INSTANCE) {
    SYNC_IP();
    if (!cachedMemberGet(asInstance(self), c->literals[in.arg1()], c->proto->memberCacheAt(ip - 1),
                         R(in.arg0()))) {
      goto L_OP_PLAIN_GETK;
    }
    const Instruction& second = *ip;
    const Value& other = R(second.arg2);
    if (other._type == OT_INSTANCE) {
      const Instance* inst = asInstance(other);
      const MemberCache& member = c->proto->memberCacheAt(ip);
      if (inst->cls && member.cls == inst->cls && member.serial == inst->cls->serial) {
        readMember(inst, member.member, R(second.arg0));
        budget::chargeStep();
        ++ip;
      }
    }
    NEXT();
  }
  goto L_OP_PLAIN_GETK;
}
L_OP_GETK_PAIR_ORDER : {
  // The instructions from this one to the JZ after the comparison (see isFieldOrderTest) as
  // they would run: the first reads, their inequality's result and its jump; where the values
  // differ, the same reads again and the comparison's result and jump. Only the last value
  // each register takes is written (the test's result may be a target of the reads, the
  // comparison's most often is). Anything but two tables that have their keys and values of
  // one of the two types goes on with the first pair alone.
  const Instruction* const at = ip - 1;
  const Value& self = R(at->arg2);
  const Value& other = R(at[1].arg2);
  if (self._type == OT_TABLE && other._type == OT_TABLE) {
    const Value* const literals = c->literals;
    const Table::Node* n = asTable(self)->findLiteralString(literals[at->arg1]);
    const Table::Node* m = n ? asTable(other)->findLiteralString(literals[at[1].arg1]) : nullptr;
    if (m) {
      const Value& x = n->val;
      const Value& y = m->val;
      int32_t order;
      if (x._type == OT_INTEGER && y._type == OT_INTEGER) {
        order = integerOrder(x.i(), y.i());
      } else if (x._type == OT_STRING && y._type == OT_STRING) {
        // Equal texts are one string.
        order = x._unVal.raw == y._unVal.raw ? 0 : differentStringOrder(asString(x), asString(y));
      } else {
        goto L_OP_GETK_THEN_GETK;
      }
      const uint8_t a = at->arg0, b = at[1].arg0, test = at[2].arg0;
      // Equal integers have no wrapped difference.
      if (order == 0) {
        if (a != test) R(a) = x;
        if (b != test) R(b) = y;
        R(test).setBool(false);
        for (int k = 0; k < 3; ++k) budget::chargeStep();
        ip = at + 4 + at[3].arg1;
        NEXT();
      }
      const uint8_t result = at[6].arg0;
      if (test != a && test != b && test != result) R(test).setBool(true);
      if (a != result) R(a) = x;
      if (b != result) R(b) = y;
      const bool r = compareResult(at[6].arg3, order);
      R(result).setBool(r);
      for (int k = 0; k < 7; ++k) budget::chargeStep();
      ip = at + 8 + (r ? 0 : at[7].arg1);
      NEXT();
    }
  }
  goto L_OP_GETK_THEN_GETK;
}
L_OP_NEWSLOT:
  SYNC_IP();
  {
    if (!newSlot(R(in.arg1()), R(in.arg2()), R(in.arg3()), false)) return LoopExit::Error;
    if (in.arg0() != in.arg3()) R(in.arg0()) = R(in.arg3());
    continue;
  }
L_OP_DELETE:
  SYNC_IP();
  {
    Value removed;
    if (!deleteSlot(R(in.arg1()), R(in.arg2()), removed)) return LoopExit::Error;
    R(in.arg0()) = std::move(removed);
    continue;
  }
L_OP_SET:
  SYNC_IP();
  {
    // A field of an instance by a string key: written in place, the entry remembered.
    bool written = false;
    {
      const Value& self = R(in.arg1());
      SQInteger member;
      if (self._type == OT_INSTANCE &&
          registerKeyEntry(asInstance(self), R(in.arg2()), c->proto->memberCacheAt(ip - 1),
                           member) &&
          (member & kMemberField)) {
        Value val = R(in.arg3());
        asInstance(self)->fields[member & kMemberIndexMask] = val;
        if (in.arg0() != in.arg3()) R(in.arg0()) = std::move(val);
        written = true;
      }
    }
    if (!written && R(in.arg1())._type == OT_ARRAY && R(in.arg2())._type == OT_INTEGER) {
      // An array's element by an integer index within it.
      auto& vals = asArray(R(in.arg1()))->values;
      const SQInteger idx = R(in.arg2()).i();
      if (idx >= 0 && static_cast<size_t>(idx) < vals.size()) {
        Value val = R(in.arg3());
        vals[static_cast<size_t>(idx)] = val;
        if (in.arg0() != in.arg3()) R(in.arg0()) = std::move(val);
        written = true;
      }
    }
    if (!written && R(in.arg1())._type == OT_TABLE) {
      // An existing slot of the table itself is overwritten; no delegate is asked.
      if (Table::Node* n = asTable(R(in.arg1()))->find(R(in.arg2()))) {
        Value val = R(in.arg3());
        n->val = val;
        if (in.arg0() != in.arg3()) R(in.arg0()) = std::move(val);
        written = true;
      }
    }
    if (written) NEXT();
  }
L_OP_PLAIN_SET:
  SYNC_IP();
  {
    Value val = R(in.arg3());
    const Value& self = R(in.arg1());
    const bool field = self._type == OT_INSTANCE && asInstance(self)->set(R(in.arg2()), val);
    if (!field && !set(self, R(in.arg2()), val, true)) {
      raiseIndexError(R(in.arg2()));
      return LoopExit::Error;
    }
    if (in.arg0() != in.arg3()) R(in.arg0()) = std::move(val);
    continue;
  }
L_OP_GET:
  SYNC_IP();
  {
    const Value& self = R(in.arg1());
    SQInteger member;
    if (self._type == OT_INSTANCE &&
        registerKeyEntry(asInstance(self), R(in.arg2()), c->proto->memberCacheAt(ip - 1), member)) {
      readMember(asInstance(self), member, R(in.arg0()));
      NEXT();
    }
    // A table's own slot comes before its delegate and metamethods.
    if (self._type == OT_TABLE) {
      if (const Table::Node* n = asTable(self)->find(R(in.arg2()))) {
        assignDerefWeak(R(in.arg0()), n->val);
        NEXT();
      }
    }
    // An array's element by an integer index within it.
    const Value& key = R(in.arg2());
    if (self._type == OT_ARRAY && key._type == OT_INTEGER) {
      const auto& vals = asArray(self)->values;
      if (key.i() >= 0 && static_cast<size_t>(key.i()) < vals.size()) {
        assignDerefWeak(R(in.arg0()), vals[static_cast<size_t>(key.i())]);
        NEXT();
      }
    }
  }
L_OP_PLAIN_GET:
  SYNC_IP();
  {
    Value tmp;
    if (!getWithRoot(R(in.arg1()), R(in.arg2()), tmp)) {
      raiseIndexError(R(in.arg2()));
      return LoopExit::Error;
    }
    R(in.arg0()) = std::move(tmp);
    continue;
  }
  // A number field of an instance by a string key is updated in place; the instance has no
  // metamethod in the way (a field is found before any), and the field is the value that
  // the general get would read and the general set would write.
L_OP_COMPARITH:
  SYNC_IP();
  {
    const Value& self = R((in.arg1() >> 16) & 0xFFFF);
    SQInteger member;
    if (self._type == OT_INSTANCE &&
        registerKeyEntry(asInstance(self), R(in.arg2()), c->proto->memberCacheAt(ip - 1), member) &&
        (member & kMemberField)) {
      Value& field = asInstance(self)->fields[member & kMemberIndexMask];
      if (fastArith(in.arg3(), field, R(in.arg1() & 0xFFFF), field)) {
        R(in.arg0()) = field;
        NEXT();
      }
    }
    // So is a number in a table's own slot, which the general get reads and the general
    // set writes before any delegate.
    if (self._type == OT_TABLE) {
      if (Table::Node* n = asTable(self)->find(R(in.arg2()))) {
        if (fastArith(in.arg3(), n->val, R(in.arg1() & 0xFFFF), n->val)) {
          R(in.arg0()) = n->val;
          NEXT();
        }
      }
    }
  }
L_OP_PLAIN_COMPARITH:
L_OP_PLAIN_INC:
L_OP_PLAIN_PINC:
  SYNC_IP();
  if (!compoundSlot(in)) return LoopExit::Error;
  continue;
L_OP_INC:
L_OP_PINC:
  SYNC_IP();
  {
    const Value& self = R(in.arg1());
    SQInteger member;
    if (self._type == OT_INSTANCE &&
        registerKeyEntry(asInstance(self), R(in.arg2()), c->proto->memberCacheAt(ip - 1), member) &&
        (member & kMemberField)) {
      Value& field = asInstance(self)->fields[member & kMemberIndexMask];
      if (field._type == OT_INTEGER) {
        const SQInteger old = field.i();
        const SQInteger now = static_cast<SQInteger>(
            static_cast<uint32_t>(old) + static_cast<uint32_t>(static_cast<int8_t>(in.arg3())));
        field._unVal.raw = payloadOf(now);
        R(in.arg0()).setInteger(in.op() == OP_PINC ? old : now);
        NEXT();
      }
    }
    if (self._type == OT_TABLE) {
      if (Table::Node* n = asTable(self)->find(R(in.arg2())); n && n->val._type == OT_INTEGER) {
        const SQInteger old = n->val.i();
        const SQInteger now = static_cast<SQInteger>(
            static_cast<uint32_t>(old) + static_cast<uint32_t>(static_cast<int8_t>(in.arg3())));
        n->val._unVal.raw = payloadOf(now);
        R(in.arg0()).setInteger(in.op() == OP_PINC ? old : now);
        NEXT();
      }
    }
  }
  goto L_OP_PLAIN_INC;
}
